#include "document/sequenceinput.h"

#include "document/composition.h"
#include "document/contentkind.h"
#include "document/fastaindex.h"
#include "document/gzipdevice.h"
#include "document/memorybudget.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

namespace SequenceInput {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SequenceInput", text);
}

// Counts as the figures in messages show them, grouped the same on every system.
QString grouped(qint64 n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// A head cut to its whole lines, unless that leaves less than half of it: a sequence of one
// long line is judged by the part of it there is.
void truncateToLines(QByteArray& head) {
    const qsizetype lines = head.lastIndexOf('\n') + 1;
    if (2 * lines >= head.size())
        head.truncate(lines);
}

// The characters the reader takes from head (whole lines only), and the records beginning in it.
std::pair<qint64, int> charactersOf(const QByteArray& head, SequenceFormat format) {
    QBuffer buffer;
    buffer.setData(head);
    if (!buffer.open(QIODevice::ReadOnly))
        return {-1, 0};
    if (format == SequenceFormat::Kor)
        return {SequenceReader::countCharacters(buffer, format), 1};
    bool ok = false;
    const RecordTable records = SequenceReader::scanRecords(buffer, format, &ok);
    if (!ok)
        return {-1, 0};
    return {records.totalLength(), int(records.size())};
}

// The most characters a store may hold within bytes, whatever their content.
qint64 largestStored(qint64 bytes) {
    if (PackedSequence::worstCaseBytes(0) > bytes)
        return 0;
    // The worst case grows with the count, so the largest count within bytes is found by halves.
    qint64 low = 0, high = std::max<qint64>(bytes, 1);
    while (low < high) {
        const qint64 mid = low + (high - low + 1) / 2;
        if (PackedSequence::worstCaseBytes(mid) <= bytes)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// The data of the file from its start, as often as needed: the file itself, or a fresh
// GzipDevice over it for each pass (the first one also serves the head).
class Input {
public:
    explicit Input(QIODevice& device) : raw(device) {}
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads the head; false when not even that can be read (failure() says why).
    bool inspect() {
        if (!raw.isOpen() || !raw.isReadable() || raw.isSequential() || !raw.seek(0)) {
            plainError = tr("The file cannot be read from its start.");
            return false;
        }
        estimate = raw.size();
        rawSize = estimate;
        // No more room than the file can fill (and one byte over, should it have grown).
        head.resize(std::min(SequenceReader::SniffBytes, std::max<qint64>(estimate, 0) + 1));
        qint64 got = 0;
        while (got < head.size()) {
            const qint64 n = raw.read(head.data() + got, head.size() - got);
            if (n < 0) {
                plainError = tr("The file could not be read: %1").arg(raw.errorString());
                return false;
            }
            if (n == 0)
                break;
            got += n;
        }
        head.truncate(got);
        compressed = GzipDevice::isGzip(head);
        if (!compressed)
            return true;
        // From here on only the device's threads touch raw.
        if (!openGzip())
            return false;
        estimate = gzip->sizeHint();
        // A small look first: a small file's data is all there is, without room for more.
        constexpr qint64 firstLook = 4 * 1024;
        head = gzip->peek(firstLook);
        if (head.size() == firstLook)
            head = gzip->peek(SequenceReader::SniffBytes);
        unread = true;
        return true;
    }

    // The data from its start, or nullptr (failure() says why).
    QIODevice* pass() {
        if (!compressed) {
            if (!raw.seek(0)) {
                plainError = tr("The file could not be read: %1").arg(raw.errorString());
                return nullptr;
            }
            return &raw;
        }
        if (unread) {
            unread = false;
            return gzip.get();
        }
        return openGzip() ? gzip.get() : nullptr;
    }

    // The bgzip data from the block that begins at offset of the file, or nullptr (failure()
    // says why).
    QIODevice* passFromBlock(qint64 offset) {
        unread = false;
        gzip.reset();
        gzip = std::make_unique<GzipDevice>(&raw);
        return gzip->openAtBlock(offset) ? gzip.get() : nullptr;
    }

    QString failure() const {
        if (compressed && gzip)
            return gzip->errorString();
        if (!plainError.isEmpty())
            return plainError;
        return tr("The file could not be read: %1").arg(raw.errorString());
    }

    QByteArray head;
    bool compressed = false;
    // Characters at most, as far as known ahead: a plain file's size, a compressed one's
    // stated size; -1 when unknown.
    qint64 estimate = -1;
    // The size of the file itself, compressed or not.
    qint64 rawSize = -1;
    QIODevice& raw;

private:
    bool openGzip() {
        gzip.reset();
        gzip = std::make_unique<GzipDevice>(&raw);
        return gzip->open(QIODevice::ReadOnly);
    }

    std::unique_ptr<GzipDevice> gzip;
    bool unread = false;
    QString plainError;
};

class Loader {
public:
    Loader(QIODevice& raw, const Request& request)
        : input(raw), limits(request.limits), judging(request.judgeContent) {}

    bool inspect(const QString& fileName, const Request& request) {
        if (!input.inspect())
            return fail(Status::Unreadable, input.failure());
        result.compressed = input.compressed;
        const QString name = input.compressed ? withoutCompressionSuffix(fileName) : fileName;
        result.format = request.format.value_or(SequenceReader::sniff(input.head, name));
        const bool binary = looksBinary(input.head);
        annotations = !binary && ContentKind::startsAsGff3(input.head);
        const QString kind = binary ? ContentKind::unreadableKind(input.head) : QString();
        // A plain file's size counts its line ends and headers too: from the share of its
        // start the reader takes, a file of just under the limit is not counted first (and so
        // read twice) for its size alone.
        if (!binary && !input.compressed && input.head.size() == SequenceReader::SniffBytes) {
            QByteArray lines = input.head;
            truncateToLines(lines);
            const qint64 characters =
                lines.isEmpty() ? -1 : charactersOf(lines, result.format).first;
            if (characters >= 0)
                input.estimate = qint64(
                    std::ceil(double(input.estimate) * double(characters) / double(lines.size())));
        }
        // Enough of the start to check an index's first record against.
        indexHead = input.head.left(IndexHeadBytes);
        // Not held while the data is read: one block buffer at a time keeps the heap compact.
        input.head = QByteArray();
        if (!kind.isEmpty())
            return fail(
                Status::Binary,
                ContentKind::isCompression(kind)
                    ? tr("The file is compressed with %1, which Korvia does not read.").arg(kind)
                    : tr("The file is %1 text, which Korvia does not read; save it as "
                         "UTF-8 or Latin-1.")
                          .arg(kind));
        if (binary)
            return fail(Status::Binary,
                        tr("The file is not a sequence file: it holds binary data."));
        return true;
    }

    void loadWhole() {
        // An index that says the file is too large refuses it before any reading.
        if (useIndex()) {
            if (!fits(result.count)) {
                refuse();
                return;
            }
            result.records.clear();
            result.count = -1;
            result.indexed = false;
        }
        const qint64 estimate = input.estimate;
        // The readers see no size of decompressed data: the size the file states stands in.
        limits.reserveCount = input.compressed ? estimate : -1;
        bool exact = false;
        // Too large to read as it stands, or not known to be small enough: count first.
        if (estimate > limits.maxCount || (estimate >= 0 && !fitsMemory(estimate))) {
            if (!scan(-1, largestCount()))
                return;
            if (!fits(result.count)) {
                refuse();
                return;
            }
            limits.reserveCount = result.count;
            exact = true;
        }
        for (bool retried = false;; retried = true) {
            QIODevice* in = input.pass();
            if (!in) {
                fail(Status::Unreadable, input.failure());
                return;
            }
            // The size a compressed file states is a claim (a gzip trailer holds it modulo
            // 4 GiB, and of the last member only): reading past it stops at once, before the
            // store grows on the strength of it, and a count tells the truth.
            SequenceReader::Limits reading = limits;
            Composition counts;
            reading.composition = &counts;
            const bool claimed = input.compressed && !exact && estimate >= 0;
            if (claimed)
                reading.maxCount = std::min(limits.maxCount, estimate);
            PackedSequence sequence;
            KorviaData data;
            bool origin = false;
            SequenceAnnotations annotations;
            QString problem;
            const auto status = SequenceReader::read(result.format, *in, sequence, data, reading,
                                                     &origin, &annotations, &problem);
            if (status == SequenceReader::Status::Ok) {
                succeed(std::move(sequence), counts);
                result.data = data;
                result.foundOrigin = origin;
                result.annotations = std::move(annotations);
                judge(-1);
                return;
            }
            if (status == SequenceReader::Status::Failed) {
                fail(Status::Unreadable, input.failure());
                return;
            }
            if (status == SequenceReader::Status::Malformed) {
                fail(Status::Unreadable, problem);
                return;
            }
            // What was read goes before the scan.
            sequence.clear();
            if (result.count < 0 && !scan(-1, largestCount()))
                return;
            // A store grown without a size known ahead may take more than one told the count
            // (and a stated size that was wrong tells too little): told the exact count, it
            // may fit.
            if (!retried && !exact && fits(result.count)) {
                limits.reserveCount = result.count;
                exact = true;
                continue;
            }
            refuse();
            return;
        }
    }

    void loadRecord(int record) {
        if (result.format == SequenceFormat::Kor) {
            fail(Status::NoRecord, tr("A .kor file holds no records."));
            return;
        }
        // With an index, once; again without it when it proves wrong about the record.
        for (;;) {
            if (!scan(record))
                return;
            if (qsizetype(result.records.size()) <= record) {
                fail(Status::NoRecord,
                     tr("The file has no record %1.").arg(grouped(qint64(record) + 1)));
                return;
            }
            const SequenceRecord chosen = result.records[record];
            const RecordTable aliases = std::move(result.records);
            result.records.clear();
            result.count = chosen.length;
            if (!fits(chosen.length)) {
                refuse();
                return;
            }
            limits.reserveCount = chosen.length;
            // With an index the reading starts at the record's header, as the record of its
            // own.
            bool seeking = false;
            const bool withIndex = index.has_value();
            QIODevice* in = recordData(record, seeking);
            if (!in) {
                if (withIndex)
                    continue;
                fail(Status::Unreadable, input.failure());
                return;
            }
            PackedSequence sequence;
            QString problem;
            Composition counts;
            SequenceReader::Limits reading = limits;
            reading.composition = &counts;
            const auto status = SequenceReader::readRecord(result.format, *in, seeking ? 0 : record,
                                                           sequence, reading, &problem);
            if (status == SequenceReader::Status::Failed) {
                fail(Status::Unreadable, input.failure());
                return;
            }
            if (status == SequenceReader::Status::Malformed) {
                fail(Status::Unreadable, problem);
                return;
            }
            if (status != SequenceReader::Status::Ok) {
                refuse();
                return;
            }
            if (seeking && qint64(sequence.size()) != chosen.length) {
                leaveIndex(tr("record %1 holds %2 bases, not %3")
                               .arg(chosen.name, grouped(qint64(sequence.size())),
                                    grouped(chosen.length)));
                continue;
            }
            succeed(std::move(sequence), counts);
            result.recordName = chosen.name;
            // The record keeps the other names it goes by (a GenBank VERSION or ACCESSION),
            // which annotation files may call it.
            result.annotations.records = RecordTable();
            result.annotations.records.append(chosen.name.toUtf8(), qint64(result.sequence.size()));
            for (qsizetype a = 0; a < aliases.aliasCount(); ++a)
                if (aliases.aliasRecord(a) == record)
                    result.annotations.records.addAlias(0, aliases.aliasName(a));
            judge(record);
            return;
        }
    }

    void listRecords() {
        if (result.format == SequenceFormat::Kor) {
            fail(Status::NoRecord, tr("A .kor file holds no records."));
            return;
        }
        // No bound: a first record longer than any count must not hide the records after it.
        if (!scan(-1))
            return;
        if (!fitsMemory(0, result.records.bytes())) {
            const qint64 bytes = result.records.bytes();
            result.records.clear();
            fail(Status::NoMemory,
                 MemoryBudget::refusal(tr("Listing the records"), bytes, limits.memoryBytes));
            return;
        }
        result.status = Status::Ok;
        result.error.clear();
    }

    // The data from its start after inspect(), or nullptr (result.error says why).
    QIODevice* data() {
        QIODevice* in = input.pass();
        if (!in)
            fail(Status::Unreadable, input.failure());
        return in;
    }
    bool compressed() const { return input.compressed; }
    qint64 estimate() const { return input.estimate; }
    QString failure() const { return input.failure(); }

    Result result;

private:
    // n characters in the store at worst, and beside them the record table (of the file, as
    // the scan found it).
    bool fitsMemory(qint64 n, qint64 tableBytes = 0) const {
        return limits.memoryBytes < 0 ||
               (tableBytes <= limits.memoryBytes &&
                PackedSequence::worstCaseBytes(n) <= limits.memoryBytes - tableBytes);
    }
    bool fits(qint64 n) const {
        return n <= limits.maxCount && fitsMemory(n, result.records.bytes());
    }

    bool fail(Status status, const QString& why) {
        result.status = status;
        result.error = why;
        return false;
    }

    // counts: the sequence's composition, as the reading counted it.
    void succeed(PackedSequence&& sequence, const Composition& counts) {
        result.status = Status::Ok;
        result.error.clear();
        result.records.clear();
        result.count = sequence.size();
        result.sequence = std::move(sequence);
        result.composition = counts;
        result.unplaced = counts.other;
    }

    // Counts the characters (and lists the records) without keeping them; up to the end of
    // lastRecord when it is given.
    // The most characters that could be read: a count beyond it needs no exact figure.
    qint64 largestCount() const {
        qint64 n = limits.maxCount;
        if (limits.memoryBytes >= 0)
            n = std::min(n, largestStored(limits.memoryBytes));
        return std::max<qint64>(n, 0);
    }

    // bound >= 0: the count may stop soon after it passes bound (countCut then tells), unless
    // the file shows several records, which are listed to the end.
    bool scan(int lastRecord, qint64 bound = -1) {
        if (useIndex(lastRecord))
            return true;
        QIODevice* in = input.pass();
        if (!in)
            return fail(Status::Unreadable, input.failure());
        SequenceReader::Limits counting;
        counting.countBound = bound;
        counting.cancel = limits.cancel;
        bool ok = false;
        QString problem;
        if (result.format == SequenceFormat::Kor) {
            result.count = SequenceReader::countCharacters(*in, result.format, counting, &countCut);
            ok = result.count >= 0;
        } else {
            result.records = SequenceReader::scanRecords(*in, result.format, &ok, lastRecord,
                                                         counting, &countCut, &problem);
            result.count = result.records.totalLength();
        }
        if (!ok) {
            result.records.clear();
            result.count = -1;
            return fail(Status::Unreadable, problem.isEmpty() ? input.failure() : problem);
        }
        return true;
    }

    // The records as the index beside a FASTA file lists them, when it is there and fits: a
    // genome's records at once, without reading it through. record >= 0: the index is kept
    // for reading that record.
    bool useIndex(int record = -1) {
        index.reset();
        if (result.format != SequenceFormat::Fasta || annotations || indexLeft)
            return false;
        const auto* file = qobject_cast<const QFile*>(&input.raw);
        if (!file || file->fileName().isEmpty())
            return false;
        std::optional<FastaIndex> found =
            FastaIndex::forFile(file->fileName(), input.raw, input.rawSize, input.compressed,
                                indexHead, &result.indexNote);
        if (!found)
            return false;
        result.records = found->table();
        result.count = result.records.totalLength();
        result.indexed = true;
        countCut = false;
        if (record >= 0 && size_t(record) < found->entries().size())
            index = std::move(found);
        return true;
    }

    // The index is wrong about a record: it is not used again, and the user is told why.
    void leaveIndex(const QString& why) {
        const auto* file = qobject_cast<const QFile*>(&input.raw);
        result.indexNote = FastaIndex::ignoredNote(file ? file->fileName() : QString(), why);
        result.indexed = false;
        indexLeft = true;
        index.reset();
    }

    // The data to read record from: at its header (seeking set) where the index places it
    // and the header there names it, else from the start. nullptr when the file cannot be
    // read, or when the index was left aside for the record (the records are then to be
    // listed anew).
    QIODevice* recordData(int record, bool& seeking) {
        seeking = false;
        if (!index)
            return input.pass();
        const FastaIndex::Entry& entry = index->entries()[size_t(record)];
        const QString name = QString::fromUtf8(entry.name);
        const QString notThere = tr("the header of %1 is not where it says").arg(name);
        if (!input.compressed) {
            const qint64 start = FastaIndex::headerStart(input.raw, entry.offset, entry.name);
            QIODevice* in = start >= 0 ? input.pass() : nullptr;
            if (in && !in->seek(start))
                in = nullptr;
            if (!in)
                leaveIndex(notThere);
            seeking = in != nullptr;
            return in;
        }
        // Only the block holding the header on is inflated; its header names the record.
        const qint64 from = entry.offset - FastaIndex::headerLook(entry.offset, entry.name);
        QIODevice* in = compressedFrom(from);
        const qint64 start =
            in ? FastaIndex::headerStart(in->read(entry.offset - from), entry.offset, entry.name)
               : -1;
        in = start >= 0 ? compressedFrom(start) : nullptr;
        // The block index's place of the header's block is checked too.
        if (in && in->peek(entry.name.size() + 1) != '>' + entry.name) {
            lastBlockProblem =
                tr("the block index does not place the header of %1 where it is").arg(name);
            in = nullptr;
        }
        if (!in)
            leaveIndex(lastBlockProblem.isEmpty() ? notThere : lastBlockProblem);
        seeking = in != nullptr;
        return in;
    }

    // The bgzip data from position at on, inflated from the block the index places it in;
    // nullptr (lastBlockProblem says why) when no block is there.
    QIODevice* compressedFrom(qint64 at) {
        lastBlockProblem.clear();
        const FastaIndex::Block block = index->blockFor(at);
        QIODevice* in = input.passFromBlock(block.compressed);
        if (!in) {
            lastBlockProblem = tr("the block index places a block at byte %1, where none begins")
                                   .arg(block.compressed);
            return nullptr;
        }
        const qint64 skip = at - block.uncompressed;
        if (in->skip(skip) != skip) {
            lastBlockProblem = tr("the block index places data beyond the file's");
            return nullptr;
        }
        return in;
    }

    void refuse() {
        result.sequence.clear();
        if (result.count > limits.maxCount) {
            result.status = Status::TooLong;
            result.error =
                (countCut ? tr("The sequence has more than %1 characters; Korvia opens at most %2.")
                                .arg(grouped(limits.maxCount))
                          : tr("The sequence has %1 characters; Korvia opens at most %2.")
                                .arg(grouped(result.count)))
                    .arg(grouped(limits.maxCount));
        } else {
            result.status = Status::NoMemory;
            result.error = MemoryBudget::refusal(tr("Opening"),
                                                 PackedSequence::worstCaseBytes(result.count) +
                                                     result.records.bytes(),
                                                 limits.memoryBytes);
        }
        // The records offered with the refusal come from a reading: the index beside the file
        // was left aside, and the user is told why.
        if (!result.indexNote.isEmpty())
            result.error += QLatin1Char(' ') + result.indexNote;
    }

    // What was read, judged once the reader is done, whatever the format: nothing to draw,
    // protein or other text is refused. A .kor file is the program's own and stands as it is.
    void judge(int record) {
        if (!judging || result.format == SequenceFormat::Kor)
            return;
        const RecordTable& records = result.annotations.records;
        if (result.sequence.empty()) {
            if (record >= 0)
                fail(Status::NoSequence,
                     tr("Record %1 holds no sequence.").arg(grouped(qint64(record) + 1)));
            else if (annotations && result.format == SequenceFormat::Fasta)
                // A GFF3 file without its ##FASTA section: features only.
                fail(Status::NotSequence,
                     tr("The file is not a sequence file: it holds text of another kind."));
            else if (result.format == SequenceFormat::GenBank && !result.foundOrigin)
                fail(Status::NoSequence,
                     tr("The file holds no sequence: no ORIGIN line was found."));
            else
                fail(Status::NoSequence, tr("The file holds no sequence."));
        } else {
            switch (ContentKind::judge(result.sequence, records)) {
            case ContentKind::Kind::Nucleotide:
                break;
            case ContentKind::Kind::Protein:
                fail(Status::Protein, tr("The file looks like protein (amino acids), not a "
                                         "nucleotide sequence; Korvia draws DNA and RNA."));
                break;
            case ContentKind::Kind::NotSequence:
                fail(Status::NotSequence,
                     tr("The file is not a sequence file: it holds text of another kind."));
                break;
            }
        }
        if (result.status != Status::Ok) {
            result.sequence.clear();
            result.composition = Composition();
            result.annotations = SequenceAnnotations();
            result.records.clear();
            result.count = -1;
            return;
        }
        for (qsizetype i = 0; i < records.size(); ++i)
            if (records.length(i) == 0)
                result.emptyRecords.push_back(records.name(i).isEmpty() ? QString::number(i + 1)
                                                                        : records.name(i));
    }

    Input input;
    SequenceReader::Limits limits;
    const bool judging;
    // The last scan stopped soon after its bound: result.count is a lower bound.
    bool countCut = false;
    // The file begins as a GFF3 file: without sequences it holds annotations, not nothing.
    bool annotations = false;
    static constexpr qsizetype IndexHeadBytes = 4096;
    QByteArray indexHead;
    // The index of the file while a record it lists is read.
    std::optional<FastaIndex> index;
    // The index was wrong about the record asked for: the file is read as without one.
    bool indexLeft = false;
    QString lastBlockProblem;
};

} // namespace

Result load(QIODevice& raw, const QString& fileName, const Request& request) {
    Loader loader(raw, request);
    if (loader.inspect(fileName, request)) {
        if (request.listRecords)
            loader.listRecords();
        else if (request.record >= 0)
            loader.loadRecord(request.record);
        else
            loader.loadWhole();
    }
    return std::move(loader.result);
}

Head readHead(QIODevice& raw, const QString& fileName, qint64 maxBytes) {
    Head head;
    Loader loader(raw, {});
    QIODevice* in = loader.inspect(fileName, {}) ? loader.data() : nullptr;
    head.compressed = loader.compressed();
    if (!in) {
        head.status = loader.result.status;
        head.error = loader.result.error;
        return head;
    }
    // A plain file's own size; a compressed one's stated size (characters are not asked here).
    head.size = loader.compressed() ? loader.estimate() : raw.size();
    // One byte more than asked tells whether anything is left out.
    const qint64 wanted = std::max<qint64>(maxBytes, 0) + 1;
    // A small file gets a small buffer; the estimate is only a first size.
    constexpr qint64 firstBuffer = 1 << 20;
    head.bytes.resize(std::min(wanted, head.size >= 0 ? head.size + 1 : firstBuffer));
    qint64 got = 0;
    for (;;) {
        if (got == head.bytes.size()) {
            if (got == wanted)
                break;
            head.bytes.resize(std::min(wanted, std::max(2 * got, firstBuffer)));
        }
        const qint64 n = in->read(head.bytes.data() + got, head.bytes.size() - got);
        if (n < 0) {
            head.bytes = QByteArray();
            head.status = Status::Unreadable;
            head.error = loader.failure();
            return head;
        }
        if (n == 0)
            break;
        got += n;
    }
    head.complete = got < wanted;
    if (head.complete)
        head.size = got;
    head.bytes.truncate(std::min(got, wanted - 1));
    head.status = Status::Ok;
    return head;
}

Outlook outlook(QIODevice& raw, const QString& fileName) {
    Outlook seen;
    Input input(raw);
    if (!input.inspect() || looksBinary(input.head))
        return seen;
    const QString name = input.compressed ? withoutCompressionSuffix(fileName) : fileName;
    const SequenceFormat format = SequenceReader::sniff(input.head, name);
    const bool whole = input.head.size() < SequenceReader::SniffBytes;
    QByteArray head = input.head;
    if (!whole)
        truncateToLines(head);
    const auto [characters, records] = charactersOf(head, format);
    if (characters < 0 || head.isEmpty())
        return seen;
    seen.records = records > 1;
    if (whole && !input.compressed) {
        seen.count = characters;
        return seen;
    }
    // A stated size below what the start already holds, or beyond what deflate can pack into
    // the file, is no measure (it is only the last member's, or modulo 4 GiB).
    qint64 size = input.estimate;
    if (input.compressed && (size < input.head.size() || size / 1032 > raw.size()))
        size = -1;
    if (size < 0)
        return seen;
    seen.count = qint64(double(size) * double(characters) / double(head.size()));
    return seen;
}

bool looksBinary(QByteArrayView head) {
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    head = head.first(std::min<qsizetype>(head.size(), BinaryCheckBytes));
    qsizetype control = 0;
    for (const char c : head) {
        const auto u = uchar(c);
        if (u == 0)
            return true;
        control += (u < 0x20 && (u < '\t' || u > '\r')) || u == 0x7f;
    }
    return control * 10 > head.size();
}

QString withoutCompressionSuffix(const QString& fileName) {
    for (const QLatin1String suffix : {QLatin1String(".gz"), QLatin1String(".bgz")}) {
        if (fileName.endsWith(suffix, Qt::CaseInsensitive))
            return fileName.chopped(suffix.size());
    }
    return fileName;
}

} // namespace SequenceInput
