/*
 * Turns the index files beside a FASTA file into a table of record positions, and refuses them
 * when they contradict themselves or the data. Control starts in forFile(), which runs parse() on
 * the .fai text, setBlocks() on the .gzi bytes of compressed data, then fits(), and for plain data
 * looks up the last record's header. The first check that fails ends the attempt with a reason
 * passed back through an optional string. The lookups at the end rely on what the checks
 * established: records in file order and blocks in ascending order.
 */
#include "document/fastaindex.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace {

// The fixed context files the texts of the free helpers and of the class together for translation;
// the class is no QObject and has no tr() of its own.
QString tr(const char* text) {
    return QCoreApplication::translate("FastaIndex", text);
}

// Returns false whatever happens, so that a bool check can store its reason and fail in one
// statement. Callers that return an optional ignore the result.
bool setProblem(QString* problem, const QString& why) {
    if (problem)
        *problem = why;
    return false;
}

// A whole non-negative decimal number of at most 18 digits: no sign, no space, no overflow.
std::optional<qint64> number(QByteArrayView field) {
    // Eighteen digits reach at most 999999999999999999, well below the qint64 limit of about
    // 9.22e18, so the loop needs no overflow test; nineteen digits could pass it.
    if (field.isEmpty() || field.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads eight bytes, which the caller must have checked are there, from the most significant down,
// so the host's byte order does not matter. The bytes 01 02 followed by six zeros give 0x0201, or
// 513. The uchar cast keeps bytes from 0x80 up from being sign-extended into the higher bits.
quint64 littleEndian(const char* at) {
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uchar(at[i]);
    return v;
}

// The bytes of a record of length bases in lines of lineBases bases and lineWidth bytes.
qint64 spanOf(qint64 length, qint64 lineBases, qint64 lineWidth) {
    if (length == 0)
        return 0;
    const qint64 full = length / lineBases;
    const qint64 rest = length % lineBases;
    // A last, shorter line is counted with its line end too. With 130 bases in lines of 60 bases
    // and 61 bytes: two full lines make 122 bytes, the remaining 10 bases and their line end 11,
    // together 133.
    return full * lineWidth + (rest ? rest + (lineWidth - lineBases) : 0);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Whether the line before offset in text (text ends at offset) is the header of name.
bool headerBefore(QByteArrayView text, const QByteArray& name) {
    // The first base must directly follow a line feed; an offset pointing into the middle of a
    // line fails here.
    if (text.isEmpty() || text.back() != '\n')
        return false;
    QByteArrayView line = text.first(text.size() - 1);
    if (line.endsWith('\r'))
        line.chop(1);
    // When no earlier line feed exists, lastIndexOf() gives -1 and the slice starts at 0: the
    // header is then the first line of text.
    line = line.sliced(line.lastIndexOf('\n') + 1);
    if (!line.startsWith('>'))
        return false;
    line = line.sliced(1);
    // The name must end where the header's first word ends: for chr1, ">chr1 some text" matches
    // and ">chr10" does not. The size comparison comes first because it keeps the index within the
    // line.
    return line.startsWith(name) && (line.size() == name.size() || isSpace(line[name.size()]));
}

} // namespace

std::optional<FastaIndex> FastaIndex::parse(QByteArrayView text, QString* problem) {
    FastaIndex index;
    qint64 lineNumber = 0;
    qint64 nextFree = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // The last line may lack its line feed. When it has one, the loop ends with nothing after
        // it, so no empty line is seen; a blank line anywhere is refused below.
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        const auto bad = [&](const QString& why) {
            setProblem(problem, tr("line %1 of the index %2").arg(lineNumber).arg(why));
            return std::nullopt;
        };
        if (line.isEmpty())
            return bad(tr("is empty"));
        QByteArrayView fields[5];
        int count = 0;
        qsizetype from = 0;
        for (;;) {
            const qsizetype tab = line.indexOf('\t', from);
            // Tested before storing, so a sixth field is reported instead of being written past
            // the array.
            if (count == 5)
                return bad(tr("has more than five fields"));
            fields[count++] = line.sliced(from, (tab < 0 ? line.size() : tab) - from);
            if (tab < 0)
                break;
            from = tab + 1;
        }
        if (count != 5)
            return bad(tr("has %1 fields instead of five").arg(count));
        Entry entry;
        entry.name = fields[0].toByteArray();
        // A header's name stops at its first white space, so a name containing some could not
        // match in headerBefore().
        if (entry.name.isEmpty() || std::any_of(entry.name.cbegin(), entry.name.cend(), isSpace))
            return bad(tr("has no record name of one word"));
        const auto length = number(fields[1]);
        const auto offset = number(fields[2]);
        const auto lineBases = number(fields[3]);
        const auto lineWidth = number(fields[4]);
        if (!length || !offset || !lineBases || !lineWidth)
            return bad(tr("has a field that is not a whole number"));
        entry.length = *length;
        entry.offset = *offset;
        entry.lineBases = *lineBases;
        entry.lineWidth = *lineWidth;
        // A line end is one byte or two (CR LF); a record with bases has lines of some.
        if (entry.length > 0 && (entry.lineBases == 0 || entry.lineWidth < entry.lineBases + 1 ||
                                 entry.lineWidth > entry.lineBases + 2))
            return bad(tr("gives lines of %1 bases in %2 bytes")
                           .arg(entry.lineBases)
                           .arg(entry.lineWidth));
        // A header of at least ">x" and its line end lies between two records.
        if (entry.offset < nextFree)
            return bad(tr("places record %1 before the end of the one above")
                           .arg(QString::fromUtf8(entry.name)));
        // The width check above allows at most two extra bytes a line, and a line holds at least
        // one base, so the span is at most three times the length, under 3e18, and cannot
        // overflow.
        const qint64 span = spanOf(entry.length, std::max<qint64>(entry.lineBases, 1),
                                   std::max<qint64>(entry.lineWidth, 1));
        if (span > std::numeric_limits<qint64>::max() / 2 - entry.offset)
            return bad(tr("places record %1 beyond any file").arg(QString::fromUtf8(entry.name)));
        // The three bytes are the shortest header, ">x" and a line feed. A record at offset 6 with
        // a span of 133 ends at 139, so the next one's bases can start at 142 at the earliest.
        nextFree = entry.offset + span + 3;
        index.records.push_back(std::move(entry));
    }
    // An index that parse() returns thus has at least one entry, which forFile() relies on when it
    // takes the last one.
    if (index.records.empty()) {
        setProblem(problem, tr("the index lists no record"));
        return std::nullopt;
    }
    return index;
}

// Earlier blocks are dropped first, so after a failure hasBlocks() is false and the list is empty.
// A count of zero is valid: the data then lies in the one unlisted block.
bool FastaIndex::setBlocks(QByteArrayView gzi, QString* problem) {
    gziBlocks.clear();
    blocksRead = false;
    if (gzi.size() < 8)
        return setProblem(problem, tr("the block index is shorter than its count"));
    const quint64 count = littleEndian(gzi.data());
    // The division bounds count before it is multiplied, so a huge count cannot wrap round to a
    // matching size. The size must then match exactly: two blocks need 8 + 32 = 40 bytes.
    if (count > quint64(gzi.size() - 8) / 16 || qint64(count) * 16 != gzi.size() - 8)
        return setProblem(
            problem, tr("the block index says %1 blocks in %2 bytes").arg(count).arg(gzi.size()));
    // The first block, at the start of both, is not listed.
    Block previous;
    for (quint64 i = 0; i < count; ++i) {
        const char* at = gzi.data() + 8 + 16 * i;
        const quint64 compressed = littleEndian(at);
        const quint64 uncompressed = littleEndian(at + 8);
        // The unsigned range tests must come before the casts, which would otherwise turn large
        // offsets negative. Both offsets must rise strictly from one block to the next, the order
        // that the binary search in blockFor() needs.
        if (compressed > quint64(std::numeric_limits<qint64>::max()) ||
            uncompressed > quint64(std::numeric_limits<qint64>::max()) ||
            qint64(compressed) <= previous.compressed ||
            qint64(uncompressed) <= previous.uncompressed ||
            qint64(uncompressed) - previous.uncompressed > MaxBlockData) {
            gziBlocks.clear();
            return setProblem(problem, tr("block %1 of the block index does not follow the one "
                                          "before it")
                                           .arg(i + 1));
        }
        previous = {qint64(compressed), qint64(uncompressed)};
        gziBlocks.push_back(previous);
    }
    blocksRead = true;
    return true;
}

bool FastaIndex::fits(qint64 dataSize, QByteArrayView head, qint64 compressedSize,
                      QString* problem) const {
    if (records.empty())
        return setProblem(problem, tr("the index lists no record"));
    const Entry& last = records.back();
    // The last line may go without its line end.
    const qint64 lastEnd = last.offset + spanBytes(qsizetype(records.size()) - 1) -
                           (last.length > 0 ? last.lineWidth - last.lineBases : 0);
    // For a last record at offset 6 with a span of 133 and one-byte line ends, lastEnd is 138, so
    // a file of 138 bytes without a final line feed still fits.
    if (dataSize >= 0 && lastEnd > dataSize)
        return setProblem(
            problem,
            tr("its last record ends at byte %1, beyond the file's %2").arg(lastEnd).arg(dataSize));
    if (blocksRead) {
        if (!gziBlocks.empty() && compressedSize >= 0 &&
            gziBlocks.back().compressed >= compressedSize)
            return setProblem(problem, tr("the block index places a block beyond the file"));
        // The list tells where the last block starts but not how much it holds, so the largest
        // possible block is assumed. With an empty list the bound is 65536 bytes.
        const qint64 bound = (gziBlocks.empty() ? 0 : gziBlocks.back().uncompressed) + MaxBlockData;
        if (lastEnd > bound)
            return setProblem(problem,
                              tr("its last record ends beyond the blocks the block index lists"));
    }
    // Text before the first header would be a record of its own, which the index leaves out.
    const Entry& first = records.front();
    // When head stops short of the first record's bases its header cannot be judged, and this
    // check is passed over.
    if (first.offset <= head.size()) {
        const QByteArrayView before = head.first(first.offset);
        if (!headerBefore(before, first.name) || before.indexOf('\n') != before.size() - 1)
            return setProblem(problem, tr("the file does not begin with the header of %1")
                                           .arg(QString::fromUtf8(first.name)));
    }
    return true;
}

std::optional<FastaIndex> FastaIndex::forFile(const QString& path, QIODevice& raw, qint64 rawSize,
                                              bool compressed, QByteArrayView head, QString* note) {
    if (note)
        note->clear();
    const QString faiPath = path + QStringLiteral(".fai");
    const QFileInfo fileInfo(path);
    const QFileInfo faiInfo(faiPath);
    // Having no index is no problem to report: the note stays empty.
    if (!faiInfo.isFile())
        return std::nullopt;
    const auto ignored = [&](const QString& why) {
        setProblem(note, ignoredNote(path, why));
        return std::nullopt;
    };
    // Strictly older: an index with the same modification time as the file is accepted.
    const auto older = [&](const QFileInfo& info) {
        return info.lastModified() < fileInfo.lastModified();
    };
    if (older(faiInfo))
        return ignored(tr("it is older than the file"));
    if (faiInfo.size() > MaxIndexBytes)
        return ignored(tr("it is larger than any index of a file Korvia opens"));
    QFile fai(faiPath);
    if (!fai.open(QIODevice::ReadOnly))
        return ignored(tr("it cannot be read (%1)").arg(fai.errorString()));
    const QByteArray text = fai.readAll();
    // Catches a read that failed part way, and a file whose size changed since it was looked up; a
    // cut-off text could otherwise still parse as a shorter list.
    if (text.size() != faiInfo.size())
        return ignored(tr("it could not be read whole"));
    QString problem;
    std::optional<FastaIndex> index = parse(text, &problem);
    if (!index)
        return ignored(problem);
    // Stays -1 for compressed data, whose unpacked size is not known here; fits() then goes by the
    // blocks instead.
    qint64 dataSize = -1;
    if (compressed) {
        const QFileInfo gziInfo(path + QStringLiteral(".gzi"));
        if (!gziInfo.isFile())
            return ignored(tr("the data is compressed and there is no block index %1 beside it")
                               .arg(gziInfo.fileName()));
        if (older(gziInfo))
            return ignored(tr("the block index %1 is older than the file").arg(gziInfo.fileName()));
        QFile gzi(gziInfo.filePath());
        // 16 bytes a block, and a block takes at least 28 bytes of the file (its header, the
        // least deflate data and its trailer): a larger block index is none of it.
        if (gziInfo.size() > 8 + 16 * (rawSize / 28) || !gzi.open(QIODevice::ReadOnly))
            return ignored(
                tr("the block index %1 cannot be that of the file").arg(gziInfo.fileName()));
        if (!index->setBlocks(gzi.readAll(), &problem))
            return ignored(problem);
        // The first and last blocks it lists begin where a bgzip block begins. The file is read
        // here on a device of its own: raw is the decompressing device's.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return ignored(tr("the file cannot be read (%1)").arg(file.errorString()));
        const std::vector<Block>& blocks = index->blocks();
        constexpr size_t looked = 8;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Past sixteen blocks the middle is skipped to limit the seeks: with 20 blocks, 0 to 7
            // are tested, then 12 to 19. With sixteen or fewer all are tested.
            if (i == looked && blocks.size() > 2 * looked)
                i = blocks.size() - looked;
            if (!file.seek(blocks[i].compressed) ||
                !file.read(16).startsWith(QByteArrayView("\x1f\x8b\x08\x04", 4)))
                return ignored(
                    tr("block %1 of the block index is not where a block begins").arg(i + 1));
        }
    } else {
        dataSize = rawSize;
    }
    if (!index->fits(dataSize, head, compressed ? rawSize : -1, &problem))
        return ignored(problem);
    // The last record's header where its offset says, in a plain file.
    if (!compressed) {
        // fits() sees just the start of the data, so this tests the far end, where an error in any
        // earlier record's length would tend to show.
        const Entry& last = index->records.back();
        if (headerStart(raw, last.offset, last.name) < 0)
            return ignored(
                tr("the header of %1 is not where it says").arg(QString::fromUtf8(last.name)));
    }
    return index;
}

// Puts the device back where it was whether or not the seek worked. A failed seek leaves before
// empty, which the overload below answers with -1.
qint64 FastaIndex::headerStart(QIODevice& plain, qint64 offset, const QByteArray& name) {
    const qint64 look = headerLook(offset, name);
    const qint64 back = plain.pos();
    QByteArray before;
    if (plain.seek(offset - look))
        before = plain.read(look);
    plain.seek(back);
    return headerStart(before, offset, name);
}

qint64 FastaIndex::headerStart(QByteArrayView before, qint64 offset, const QByteArray& name) {
    const qint64 look = headerLook(offset, name);
    if (before.size() != look || !headerBefore(before, name))
        return -1;
    // The search starts before the final line feed, which ends the header itself. For "ACGT", a
    // line feed, ">chr2 x" and a line feed, with offset 13, it finds the one at 4 and the result
    // is 5.
    const qsizetype lineStart = before.lastIndexOf('\n', before.size() - 2) + 1;
    // A header cut off by the look is not known to start where it seems.
    if (lineStart == 0 && offset - look > 0)
        return -1;
    return offset - look + lineStart;
}

qint64 FastaIndex::headerLook(qint64 offset, const QByteArray& name) {
    // The header holds the name and a description: a few KiB is plenty.
    return std::clamp<qint64>(offset, 0, name.size() + 4096);
}

QString FastaIndex::ignoredNote(const QString& path, const QString& why) {
    return tr("The index %1 is not used: %2.")
        .arg(QFileInfo(path + QStringLiteral(".fai")).fileName(), why);
}

RecordTable FastaIndex::table() const {
    RecordTable table;
    for (const Entry& entry : records)
        table.append(entry.name, entry.length);
    return table;
}

// The index i is not checked and must be that of an entry. The last line's end is included even if
// the file leaves it out; fits() subtracts it for that reason.
qint64 FastaIndex::spanBytes(qsizetype i) const {
    const Entry& entry = records[size_t(i)];
    return spanOf(entry.length, std::max<qint64>(entry.lineBases, 1),
                  std::max<qint64>(entry.lineWidth, 1));
}

FastaIndex::Block FastaIndex::blockFor(qint64 at) const {
    const auto after = std::upper_bound(
        gziBlocks.begin(), gziBlocks.end(), at,
        [](qint64 position, const Block& block) { return position < block.uncompressed; });
    // The block before the first one that starts after the position holds it. With blocks listed
    // at 65280 and 130560, position 65280 gives the first of them, and 65279 gives a zero Block,
    // the unlisted one at the start. A position past the data still gives the last block.
    return after == gziBlocks.begin() ? Block() : *(after - 1);
}
