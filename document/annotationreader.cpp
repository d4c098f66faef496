/*
 * Turns GFF3, GTF or BED text, plain or gzipped, into features placed on the records of a
 * document. read() fills a first block, settles the format from it, then cuts the stream into
 * lines for a Reader, which parses each one and passes positions, keys and texts to a Builder. The
 * Builder gathers parts of one feature across lines, so no feature is final until the input ends:
 * waiting exons are resolved first, then finish() sorts and assembles. Bad lines are recorded with
 * their numbers and reading goes on, while a failure of the whole input ends in the Result's error
 * text.
 */
#include "document/annotationreader.h"

#include "document/contentkind.h"
#include "document/gzipdevice.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace AnnotationReader {

namespace {

// Free functions have no class to give a translation context, so messages are looked up under this
// fixed one.
QString tr(const char* text) {
    return QCoreApplication::translate("AnnotationReader", text);
}

QString grouped(qint64 n) {
    // Fixed to US English whatever the user's locale: 1234567 becomes 1,234,567.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString text(QByteArrayView bytes) {
    // Bytes that are not valid UTF-8 are read as Latin-1, where every byte is a character, so a
    // name in either encoding gives some text.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// At most this much of a text in a message.
QString quoted(QByteArrayView bytes) {
    constexpr qsizetype shown = 60;
    QString t = text(bytes.first(std::min(bytes.size(), shown)));
    if (bytes.size() > shown)
        t += QStringLiteral("...");
    return u'"' + t + u'"';
}

// Size of one read, 1 MiB. sniff() also uses it to tell a whole small file from a head that may be
// cut in the middle of a line.
constexpr qint64 BlockBytes = 1 << 20;
// Data lines looked at to tell the format.
constexpr int SniffLines = 50;

QByteArrayView trimmed(QByteArrayView v) {
    // Only the view shrinks, nothing is copied, so the result is valid no longer than the bytes it
    // came from. A carriage return counts as a blank here.
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r'))
        v = v.sliced(1);
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.chop(1);
    return v;
}

// Splits line at sep into at most max fields (the last takes the rest); returns the count.
int splitFields(QByteArrayView line, char sep, QByteArrayView* fields, int max) {
    // Splitting a,b,c at commas with max 2 gives a and b,c. An empty line still gives one empty
    // field, so the count is at least 1. The fields array needs room for max views, and they point
    // into line.
    int n = 0;
    qsizetype from = 0;
    while (n < max - 1) {
        const qsizetype at = line.indexOf(sep, from);
        if (at < 0)
            break;
        fields[n++] = line.sliced(from, at - from);
        from = at + 1;
    }
    fields[n++] = line.sliced(from);
    return n;
}

// Fields separated by runs of blanks (BED written with spaces).
int splitBlanks(QByteArrayView line, QByteArrayView* fields, int max) {
    int n = 0;
    qsizetype i = 0;
    const qsizetype size = line.size();
    // Unlike splitFields, this gives no empty fields, since leading and repeated blanks are
    // skipped, and what follows the last wanted field is dropped instead of being joined to it.
    while (i < size && n < max) {
        while (i < size && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i == size)
            break;
        qsizetype j = i;
        while (j < size && line[j] != ' ' && line[j] != '\t')
            ++j;
        fields[n++] = line.sliced(i, j - i);
        i = j;
    }
    return n;
}

std::optional<qint64> toNumber(QByteArrayView v) {
    v = trimmed(v);
    // At most 18 characters keeps a value below 10^18, so the callers can add a few of them (start
    // + offset + size in BED) without overflowing qint64.
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    // from_chars takes a minus sign but no plus. Stopping before the end means trailing
    // characters, so 12a and 1.5 are refused. A negative number passes and is left to the caller
    // to judge.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end != v.data() + v.size())
        return std::nullopt;
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// GFF3 escapes (%3B, %2C, %20 ...) decoded; a '%' not followed by two hex digits stays.
QByteArray decoded(QByteArrayView v) {
    if (!v.contains('%'))
        return v.toByteArray();
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        // The bound makes sure both digits exist before they are read. %3B gives 3 * 16 + 11 = 59,
        // a semicolon, while %3 at the very end is kept as it stands. Callers must split at
        // separators before decoding, or an escaped separator would split a value.
        if (v[i] == '%' && i + 2 < v.size()) {
            const int hi = hexDigit(v[i + 1]), lo = hexDigit(v[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(v[i]);
    }
    return out;
}

bool isStrand(QByteArrayView v) {
    return v.size() == 1 && (v[0] == '+' || v[0] == '-' || v[0] == '.' || v[0] == '?');
}

// Whether a line of nine tab-separated columns looks like GFF (numbers at 4 and 5).
bool gffShape(QByteArrayView line, QByteArrayView* f) {
    // f needs room for nine views and is left filled for the caller. The count is tested first, so
    // a shorter line never reaches f[3], f[4] or f[6], which would be unset.
    return splitFields(line, '\t', f, 9) == 9 && toNumber(f[3]) && toNumber(f[4]) &&
           isStrand(trimmed(f[6]));
}

// What a single line looks like, as opposed to Format, the verdict on the whole file; None covers
// lines that fit nothing.
enum class Shape { None, Gff3, Gtf, Bed };

Shape lineShape(QByteArrayView line) {
    QByteArrayView f[12];
    if (gffShape(line, f)) {
        const QByteArrayView attributes = f[8];
        // GFF3 writes ID=g1 and GTF writes gene_id "g1", so a quote, or blanks without an equals
        // sign, points to GTF. A GFF3 line with a quote in a note is also counted as GTF; sniff()
        // lets the version line and the file name outweigh that.
        if (attributes.contains('"') || (!attributes.contains('=') && attributes.contains(' ')))
            return Shape::Gtf;
        return Shape::Gff3;
    }
    // Any tab makes tabs the separator, so a name with spaces in it stays one column.
    const int n = line.contains('\t') ? splitFields(line, '\t', f, 12) : splitBlanks(line, f, 12);
    if (n >= 3 && !trimmed(f[0]).isEmpty() && toNumber(f[1]) && toNumber(f[2]))
        return Shape::Bed;
    return Shape::None;
}

bool skippedBedLine(QByteArrayView line) {
    return line.startsWith("track") || line.startsWith("browser") || line.startsWith('#');
}

// One feature being gathered: what its lines said, its parts in the parts list.
struct Pending {
    // Index into the document's records. A feature lies on one record, and addPart() refuses parts
    // from another.
    int record = -1;
    // Index into Builder's kindNames, which keeps one copy of each type name however many features
    // share it.
    quint16 kind = 0;
    bool reversed = false;
    // Set once an exon has come as a part; finish() then leaves out the parts from the feature's
    // own lines.
    bool hasChildren = false;
    QByteArray name, locusTag, product, id;
    // The line that started the feature, named in messages about its later lines.
    qint64 line = 0;
};

struct PendingPart {
    // Index into Builder's pending list. That list only grows until finish(), so the index stays
    // valid.
    quint32 owner;
    bool reversed;
    // A part from the feature's own line, given up when exons come as its parts.
    bool own;
    // Joined positions as place() gives them, 1-based with both ends included.
    qint64 start;
    qint64 end;
    qint64 line;
};

// An exon whose parent had not been met yet when it was read.
struct Orphan {
    // The key in the form used by byKey, so "T:" and the transcript's id for GTF. It is a copy
    // because the buffer holding the line is reused long before orphans are resolved.
    QByteArray parent;
    int record;
    bool reversed;
    qint64 start, end, line;
    // Needed when no parent turns up and the exon becomes a feature of its own.
    quint16 kind;
    QByteArray name;
};

class Builder {
public:
    Builder(const Request& request, const QString& fileName) : file(fileName) {
        const RecordTable* records = request.records;
        if (!records)
            return;
        // Stays null when the request has no records. read() returns before any line is parsed in
        // that case, so place() may use it unchecked.
        table = records;
        // A document of one record without a name has nothing to match: every id is it.
        anyId = records->size() == 1 && records->name(0).isEmpty();
        // Inserting replaces an equal key, so with duplicates the last one counts, and an alias
        // wins over a record name of the same spelling.
        for (qsizetype i = 0; i < records->size(); ++i)
            ids.insert(records->name(i).toUtf8(), int(i));
        for (qsizetype a = 0; a < records->aliasCount(); ++a)
            ids.insert(records->aliasName(a), int(records->aliasRecord(a)));
    }

    void error(qint64 line, const QString& reason) {
        // Each error is counted but only the first MaxKeptErrors are stored, which bounds memory
        // on a file where every line is bad. errorLines() uses the difference to say how many more
        // there were.
        ++result.errorCount;
        if (result.errors.size() < size_t(MaxKeptErrors))
            result.errors.push_back({line, reason});
    }

    // The record of id, or -1 (told once per id).
    int recordOf(QByteArrayView id, qint64 line) {
        if (anyId)
            return 0;
        // Names are stored as they are while the file may escape them, so the id is decoded before
        // the lookup.
        const QByteArray key = decoded(id);
        if (const auto it = ids.constFind(key); it != ids.cend())
            return *it;
        // A file for another genome could repeat one unknown id on a great many lines. The first
        // is an error, the later ones only raise unmatchedLines, so they do not use up the room
        // for other messages.
        if (!unknown.contains(key)) {
            unknown.insert(key);
            error(line, tr("the sequence id %1 names no record of the document; its other lines "
                           "are left out without a message")
                            .arg(quoted(key)));
        } else {
            ++result.unmatchedLines;
        }
        return -1;
    }

    // The joined positions of local 1-based first..last on record, or false (reported).
    bool place(int record, qint64 first, qint64 last, qint64 line, qint64* start, qint64* end) {
        // Comparing last with first here also means that the one upper bound below covers both
        // ends.
        if (first < 1 || last < first) {
            error(
                line,
                first < 1
                    ? tr("the start %1 is not a position (they begin at 1)").arg(grouped(first))
                    : tr("the end %1 lies before the start %2").arg(grouped(last), grouped(first)));
            return false;
        }
        // The records lie one after another on a joined axis, and a span includes both its ends.
        // For a record at 1001 to 1500 the length is 500, and local 10 to 20 becomes 1010 to 1020.
        const SequenceSpan span = table->span(record);
        const qint64 length = span.end - span.start + 1;
        if (last > length) {
            error(line,
                  tr("the feature ends at %1, past the end of record %2 (%3 bases)")
                      .arg(grouped(last), quoted(table->name(record).toUtf8()), grouped(length)));
            return false;
        }
        *start = span.start - 1 + first;
        *end = span.start - 1 + last;
        return true;
    }

    quint16 kindOf(QByteArrayView kind) {
        // Gives an existing number or the next free one, without a limit of its own. Parsing code
        // calls kindRoom() first, since past 0xffff names the cast to quint16 would wrap onto
        // other kinds.
        if (const auto it = kinds.constFind(kind.toByteArray()); it != kinds.cend())
            return *it;
        const auto k = quint16(kindNames.size());
        kindNames.append(text(kind));
        kinds.insert(kind.toByteArray(), k);
        return k;
    }
    bool kindRoom(QByteArrayView kind, qint64 line) {
        // A kind already known needs no new number, so its lines are accepted even when the table
        // is full.
        if (kindNames.size() < 0xffff || kinds.contains(kind.toByteArray()))
            return true;
        error(line, tr("too many kinds of feature; %1 is left out").arg(quoted(kind)));
        return false;
    }

    // A new feature with its first part; key (when not empty) finds it again.
    quint32 add(const QByteArray& key, quint16 kind, int record, bool reversed, qint64 start,
                qint64 end, qint64 line) {
        // The index is the feature's handle for addPart() and setTexts(), and also the owner
        // stored with its parts.
        const auto index = quint32(pending.size());
        Pending p;
        p.record = record;
        p.kind = kind;
        p.reversed = reversed;
        p.line = line;
        pending.push_back(std::move(p));
        // Without a key no later line can join this feature, which is what BED lines and
        // parentless exons need.
        if (!key.isEmpty())
            byKey.insert(key, index);
        // The first part counts as the feature's own, so it gives way if exons arrive later.
        // resolveOrphans() clears the flag where that first part is itself an exon.
        parts.push_back({index, reversed, true, start, end, line});
        return index;
    }

    // The feature of key, or -1.
    qint64 find(const QByteArray& key) const {
        // Widened to qint64 so that -1 can stand beside the full range of quint32 indexes.
        const auto it = byKey.constFind(key);
        return it == byKey.cend() ? -1 : qint64(*it);
    }

    // One more part of feature index; false (reported) when it lies on another record.
    bool addPart(quint32 index, int record, bool reversed, qint64 start, qint64 end, qint64 line,
                 bool own, const QByteArray& key) {
        // Parts on two records could not form one feature on the joined axis. The line is refused
        // as a whole, so callers skip its texts too.
        if (pending[index].record != record) {
            error(line, tr("%1 continues on another record than its line %2")
                            .arg(quoted(key), grouped(pending[index].line)));
            return false;
        }
        // Must be set with every part that is not the feature's own. Otherwise finish() would keep
        // the full extent next to the exons.
        if (!own)
            pending[index].hasChildren = true;
        parts.push_back({index, reversed, own, start, end, line});
        return true;
    }

    // Parents may follow their exons in the file, so a missing one is no error until all lines
    // have been read.
    void orphan(Orphan o) { orphans.push_back(std::move(o)); }

    void setTexts(quint32 index, QByteArray name, QByteArray locusTag, QByteArray product,
                  QByteArray id) {
        // The first text that is not empty wins: a second line of the same feature can fill a gap
        // but not change a name already set. Each text is judged on its own, so name and product
        // may come from different lines.
        Pending& p = pending[index];
        // The list keeps texts up to its limit; longer ones are cut, and said so.
        if (std::max({name.size(), locusTag.size(), product.size(), id.size()}) >
            FeatureList::MaxTextBytes)
            error(p.line, tr("a name, product or ID is longer than %1 bytes and is cut there")
                              .arg(grouped(FeatureList::MaxTextBytes)));
        if (p.name.isEmpty())
            p.name = std::move(name);
        if (p.locusTag.isEmpty())
            p.locusTag = std::move(locusTag);
        if (p.product.isEmpty())
            p.product = std::move(product);
        if (p.id.isEmpty())
            p.id = std::move(id);
    }

    // Exons whose parent came later find it; the others are features of their own (GFF3) or
    // the transcript they name (GTF: transcriptKind).
    void resolveOrphans(const QString& transcriptKind) {
        // Runs after the last line, when each parent that the file holds is in byKey. Orphans are
        // taken in file order.
        for (Orphan& o : orphans) {
            qint64 at = find(o.parent);
            // For GTF the first exon creates the missing transcript under its key, and the next
            // exons with the same key find it. Three exons of T:x without a transcript line thus
            // give one feature of three parts.
            if (at < 0 && !transcriptKind.isEmpty()) {
                const quint32 t = add(o.parent, kindOf(transcriptKind.toUtf8()), o.record,
                                      o.reversed, o.start, o.end, o.line);
                pending[t].hasChildren = true;
                // add() marked this part as the feature's own, but it is an exon. Left so,
                // finish() would drop it because hasChildren is set.
                parts.back().own = false;
                pending[t].name = o.name;
                // Drops the two characters "T:" that gtfFeature() put before the transcript id.
                pending[t].id = o.parent.mid(2);
                continue;
            }
            if (at < 0) {
                // No key is given, so every exon without a parent stays a separate feature and
                // keeps its own kind.
                const quint32 f = add({}, o.kind, o.record, o.reversed, o.start, o.end, o.line);
                pending[f].name = o.name;
                continue;
            }
            addPart(quint32(at), o.record, o.reversed, o.start, o.end, o.line, false, o.parent);
        }
        orphans.clear();
    }

    FeatureList finish() {
        // Each feature's parts together, ascending along the sequence.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const PendingPart& a, const PendingPart& b) {
                             return a.owner != b.owner ? a.owner < b.owner : a.start < b.start;
                         });
        FeatureList list;
        SequenceFeature f;
        size_t at = 0;
        // Parts are sorted by owner and owners are looked at in the same order, so one cursor
        // passes once over all parts. It has to move past skipped parts too, or the next feature
        // would find none of its own.
        for (quint32 i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            f.key = kindNames[p.kind];
            f.parts.clear();
            f.reversedParts.clear();
            // Strand is kept for each part. The feature as a whole is complement only if all its
            // kept parts are reversed; with mixed strands only reversedParts tells them apart.
            bool anyReversed = false, anyForward = false;
            for (; at < parts.size() && parts[at].owner == i; ++at) {
                const PendingPart& part = parts[at];
                // A transcript at 100 to 900 with exons 100 to 200 and 800 to 900 keeps just the
                // two exons. Without exons it keeps 100 to 900.
                if (part.own && p.hasChildren)
                    continue;
                f.parts.push_back({part.start, part.end});
                f.reversedParts.push_back(part.reversed);
                (part.reversed ? anyReversed : anyForward) = true;
            }
            if (f.parts.empty())
                continue;
            // A span the positions allow: parts within 4 Gi bases of the first.
            f.complement = anyReversed && !anyForward;
            f.gene = text(p.name);
            f.locusTag = text(p.locusTag);
            f.product = text(p.product);
            f.id = text(p.id);
            list.append(f);
            // Frees this feature's texts at once, so the gathered copy shrinks while the list
            // grows.
            p = Pending();
        }
        // Swapping with an empty vector gives the memory back, which clear() would not do, before
        // the list does its final work.
        std::vector<Pending>().swap(pending);
        std::vector<PendingPart>().swap(parts);
        list.finish();
        return list;
    }

    Result result;
    const QString file;

private:
    const RecordTable* table = nullptr;
    // Set for a single unnamed record, where recordOf() answers 0 whatever id the line carries.
    bool anyId = false;
    QHash<QByteArray, int> ids;
    // Ids already reported as matching no record.
    QSet<QByteArray> unknown;
    QHash<QByteArray, quint16> kinds;
    QStringList kindNames;
    std::vector<Pending> pending;
    std::vector<PendingPart> parts;
    // Finds a feature by the key its format builds: GFF3 uses the ID or a parent and type pair,
    // GTF a prefixed id. Several lines meet in one feature through this table.
    QHash<QByteArray, quint32> byKey;
    std::vector<Orphan> orphans;
};

struct Attribute {
    // Both views point into the line being parsed, so anything kept longer has to be copied.
    QByteArrayView tag;
    QByteArrayView value;
};

// GFF3 attributes: tag=value pairs separated by ';'.
void gff3Attributes(QByteArrayView column, std::vector<Attribute>& out) {
    out.clear();
    qsizetype from = 0;
    // The bound includes the end so that the piece after the last semicolon is handled too. When
    // none is left, from becomes size + 1 and the loop ends; an empty piece from a trailing
    // semicolon is passed over.
    while (from <= column.size()) {
        qsizetype at = column.indexOf(';', from);
        if (at < 0)
            at = column.size();
        const QByteArrayView pair = trimmed(column.sliced(from, at - from));
        if (!pair.isEmpty()) {
            // Only the first equals sign divides, so a value may contain more of them. A pair
            // without a tag before the sign is kept whole as a tag with an empty value. Values are
            // still escaped here and callers decode them.
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0)
                out.push_back({trimmed(pair.first(eq)), trimmed(pair.sliced(eq + 1))});
            else
                out.push_back({pair, {}});
        }
        from = at + 1;
    }
}

// GTF attributes: tag "value"; pairs (or tag value;).
void gtfAttributes(QByteArrayView column, std::vector<Attribute>& out) {
    out.clear();
    qsizetype i = 0;
    const qsizetype n = column.size();
    while (i < n) {
        // Each round starts at a character that is neither blank nor semicolon, so the tag has at
        // least one character and the loop always moves forward.
        while (i < n && (column[i] == ' ' || column[i] == '\t' || column[i] == ';'))
            ++i;
        if (i == n)
            break;
        qsizetype t = i;
        while (t < n && column[t] != ' ' && column[t] != '\t' && column[t] != ';')
            ++t;
        const QByteArrayView tag = column.sliced(i, t - i);
        i = t;
        while (i < n && (column[i] == ' ' || column[i] == '\t'))
            ++i;
        QByteArrayView value;
        // Quotes protect semicolons: gene_id "a;b"; level 2; gives a;b and 2. A quote that is
        // never closed takes the rest of the column.
        if (i < n && column[i] == '"') {
            const qsizetype close = column.indexOf('"', i + 1);
            const qsizetype e = close < 0 ? n : close;
            value = column.sliced(i + 1, e - i - 1);
            i = close < 0 ? n : close + 1;
        } else {
            qsizetype e = i;
            while (e < n && column[e] != ';')
                ++e;
            value = trimmed(column.sliced(i, e - i));
            i = e;
        }
        out.push_back({tag, value});
    }
}

QByteArrayView attribute(const std::vector<Attribute>& attributes, const char* tag) {
    // The first of repeated tags counts. A missing tag and an empty value look the same to the
    // caller, and both are treated as nothing given.
    for (const Attribute& a : attributes)
        if (a.tag == tag)
            return a.value;
    return {};
}

class Reader {
public:
    // Holds the builder by reference, so the builder must outlive the reader.
    Reader(Builder& builder, Format format) : b(builder), format(format) {}

    // False once the rest of the file is no annotation (GFF3's ##FASTA).
    bool line(QByteArrayView line, qint64 lineNo) {
        // Blank lines and comments are counted as well; lineNo comes from the caller and is used
        // for messages.
        ++b.result.lines;
        if (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        if (trimmed(line).isEmpty())
            return true;
        switch (format) {
        case Format::Gff3:
        case Format::Gtf:
            return gffLine(line, lineNo);
        case Format::Bed:
            bedLine(line, lineNo);
            return true;
        }
        return true;
    }

    void end() {
        // Only GTF names a kind for a missing parent, because its exons carry the transcript id
        // themselves. The empty string tells resolveOrphans() to make GFF3 exons stand alone.
        b.resolveOrphans(format == Format::Gtf ? QStringLiteral("transcript") : QString());
    }

private:
    bool gffLine(QByteArrayView line, qint64 lineNo) {
        if (line.startsWith('#')) {
            // Sequences follow, not features.
            if (format == Format::Gff3 && trimmed(line) == "##FASTA")
                return false;
            return true;
        }
        if (line.startsWith('>')) {
            // FASTA without the ##FASTA line before it: the features have ended.
            if (format == Format::Gff3)
                return false;
        }
        QByteArrayView f[9];
        const int n = splitFields(line, '\t', f, 9);
        // The last field takes any further tabs, so only too few columns are an error, never too
        // many.
        if (n < 9) {
            b.error(lineNo,
                    tr("%1 tab-separated columns where %2 has 9").arg(n).arg(formatName(format)));
            return true;
        }
        // Columns are checked before the sequence id is looked up, so a malformed line is reported
        // as such even if its id is unknown.
        const auto first = toNumber(f[3]);
        const auto last = toNumber(f[4]);
        if (!first || !last) {
            b.error(
                lineNo,
                tr("the start %1 or end %2 is no whole number").arg(quoted(f[3]), quoted(f[4])));
            return true;
        }
        const QByteArrayView strand = trimmed(f[6]);
        if (!isStrand(strand)) {
            b.error(lineNo, tr("the strand %1 is none of +, -, . and ?").arg(quoted(strand)));
            return true;
        }
        const QByteArrayView type = trimmed(f[2]);
        // (A byte-order mark alone decodes to no text either.)
        if (type.isEmpty() || text(type).isEmpty()) {
            b.error(lineNo, tr("the feature has no type"));
            return true;
        }
        const int record = b.recordOf(trimmed(f[0]), lineNo);
        if (record < 0)
            return true;
        qint64 start = 0, end = 0;
        if (!b.place(record, *first, *last, lineNo, &start, &end))
            return true;
        // Has to come before the feature functions, since both call kindOf(), which hands out
        // numbers without checking the limit.
        if (!b.kindRoom(type, lineNo))
            return true;
        // Only a minus sign reverses; a dot and a question mark are treated as forward.
        const bool reversed = strand == "-";
        if (format == Format::Gff3)
            gff3Feature(f[8], type, record, reversed, start, end, lineNo);
        else
            gtfFeature(f[8], type, record, reversed, start, end, lineNo);
        return true;
    }

    void gff3Feature(QByteArrayView column, QByteArrayView type, int record, bool reversed,
                     qint64 start, qint64 end, qint64 lineNo) {
        gff3Attributes(column, attributes);
        const QByteArray id = decoded(attribute(attributes, "ID"));
        const QByteArrayView parents = attribute(attributes, "Parent");
        QByteArrayView nameView = attribute(attributes, "Name");
        // Fallbacks in this order, used when Name is missing or empty.
        for (const char* tag : {"gene_name", "gene"})
            if (nameView.isEmpty())
                nameView = attribute(attributes, tag);
        const quint16 kind = b.kindOf(type);
        if (type == "exon" && !parents.isEmpty()) {
            // An exon is a part of each transcript it belongs to.
            qsizetype from = 0;
            while (from <= parents.size()) {
                qsizetype at = parents.indexOf(',', from);
                if (at < 0)
                    at = parents.size();
                const QByteArray parent = decoded(trimmed(parents.sliced(from, at - from)));
                from = at + 1;
                if (parent.isEmpty())
                    continue;
                // Parent=t1,t2 adds the same stretch to both transcripts. Each parent is looked up
                // separately, so one may be found now while the other waits as an orphan. The
                // exon's own ID and texts are not kept when a parent is found.
                if (const qint64 owner = b.find(parent); owner >= 0)
                    b.addPart(quint32(owner), record, reversed, start, end, lineNo, false, parent);
                else
                    b.orphan(
                        {parent, record, reversed, start, end, lineNo, kind, decoded(nameView)});
            }
            return;
        }
        // An ID repeated on several lines means one feature in several pieces, so the ID itself is
        // the key.
        QByteArray key = id;
        if (key.isEmpty() && !parents.isEmpty()) {
            // Pieces without an ID (CDS, UTRs) gather by their parent and type.
            qsizetype comma = parents.indexOf(',');
            // Two CDS lines with Parent=t1 share one key and become one feature of two parts. The
            // control characters keep such keys apart from ordinary IDs in the same table. Only
            // the first parent is used, so a piece listed for two transcripts appears once.
            key = QByteArray("\x01") + type.toByteArray() + '\x01' +
                  decoded(comma < 0 ? parents : parents.first(comma));
        }
        quint32 index = 0;
        if (const qint64 known = key.isEmpty() ? -1 : b.find(key); known >= 0) {
            index = quint32(known);
            // Passed as the feature's own part, so it does not replace the pieces read before it.
            if (!b.addPart(index, record, reversed, start, end, lineNo, true,
                           id.isEmpty() ? type.toByteArray() : id))
                return;
        } else {
            index = b.add(key, kind, record, reversed, start, end, lineNo);
        }
        // Takes the raw ID, not the key, so a feature gathered by parent and type has no ID in the
        // list.
        b.setTexts(index, decoded(nameView), decoded(attribute(attributes, "locus_tag")),
                   decoded(attribute(attributes, "product")), id);
    }

    void gtfFeature(QByteArrayView column, QByteArrayView type, int record, bool reversed,
                    qint64 start, qint64 end, qint64 lineNo) {
        gtfAttributes(column, attributes);
        const QByteArrayView geneId = attribute(attributes, "gene_id");
        const QByteArrayView transcriptId = attribute(attributes, "transcript_id");
        QByteArrayView nameView = attribute(attributes, "gene_name");
        if (nameView.isEmpty())
            nameView = attribute(attributes, "gene");
        const quint16 kind = b.kindOf(type);
        // Prefixes keep the kinds of id apart: a gene and a transcript both called x are G:x and
        // T:x, and a CDS of that transcript is CDS:T:x. With neither id the key stays empty and
        // the line is a feature of its own.
        QByteArray key;
        QByteArrayView id;
        if (type == "gene" && !geneId.isEmpty()) {
            key = "G:" + geneId.toByteArray();
            id = geneId;
        } else if (type == "transcript" && !transcriptId.isEmpty()) {
            key = "T:" + transcriptId.toByteArray();
            id = transcriptId;
        } else if (type == "exon" && !transcriptId.isEmpty()) {
            // The same key as the transcript's, so the exon becomes a part of it and not a
            // feature.
            key = "T:" + transcriptId.toByteArray();
            if (const qint64 owner = b.find(key); owner >= 0)
                b.addPart(quint32(owner), record, reversed, start, end, lineNo, false, key);
            else
                b.orphan({key, record, reversed, start, end, lineNo, kind, nameView.toByteArray()});
            return;
        } else if (!transcriptId.isEmpty()) {
            key = type.toByteArray() + ":T:" + transcriptId.toByteArray();
            id = transcriptId;
        } else if (!geneId.isEmpty()) {
            key = type.toByteArray() + ":G:" + geneId.toByteArray();
            id = geneId;
        }
        quint32 index = 0;
        if (const qint64 known = key.isEmpty() ? -1 : b.find(key); known >= 0) {
            index = quint32(known);
            if (!b.addPart(index, record, reversed, start, end, lineNo, true, id.toByteArray()))
                return;
        } else {
            index = b.add(key, kind, record, reversed, start, end, lineNo);
        }
        // GTF texts are stored as written, without the % decoding of GFF3, and no locus tag or
        // product is looked for.
        b.setTexts(index, nameView.toByteArray(), {}, {}, id.toByteArray());
    }

    void bedLine(QByteArrayView line, qint64 lineNo) {
        if (line.startsWith("track")) {
            // A track line's name is the kind of the lines after it.
            const qsizetype at = line.indexOf("name=");
            if (at >= 0) {
                QByteArrayView rest = line.sliced(at + 5);
                qsizetype e = 0;
                if (rest.startsWith('"')) {
                    rest = rest.sliced(1);
                    e = rest.indexOf('"');
                } else {
                    e = rest.indexOf(' ');
                }
                // name="My genes" gives My genes, while a name without quotes ends at the first
                // blank. A closing quote or blank that never comes makes the name run to the end
                // of the line.
                const QByteArrayView name = trimmed(e < 0 ? rest : rest.first(e));
                // A track without a usable name leaves the previous kind in force.
                if (!text(name).isEmpty())
                    bedKind = name.toByteArray();
            }
            return;
        }
        // Track lines have been dealt with above, so this drops browser lines and comments.
        if (skippedBedLine(line))
            return;
        // One more than BED12 has, so that extra columns gather in the thirteenth and do not end
        // up in the block starts.
        QByteArrayView f[13];
        const int n =
            line.contains('\t') ? splitFields(line, '\t', f, 13) : splitBlanks(line, f, 13);
        if (n < 3) {
            b.error(lineNo, tr("%1 columns where BED has at least 3").arg(n));
            return;
        }
        const auto chromStart = toNumber(f[1]);
        const auto chromEnd = toNumber(f[2]);
        if (!chromStart || !chromEnd || *chromStart < 0) {
            b.error(
                lineNo,
                tr("the start %1 or end %2 is no whole number").arg(quoted(f[1]), quoted(f[2])));
            return;
        }
        // With a half-open interval equal ends cover nothing: 5 to 6 is one base, 5 to 5 is none.
        if (*chromEnd <= *chromStart) {
            b.error(lineNo, tr("the interval %1 to %2 covers no base")
                                .arg(grouped(*chromStart), grouped(*chromEnd)));
            return;
        }
        // The strand is optional in BED; a line with fewer than six columns counts as having none
        // and lies forward.
        const QByteArrayView strand = n >= 6 ? trimmed(f[5]) : QByteArrayView(".");
        if (!isStrand(strand)) {
            b.error(lineNo, tr("the strand %1 is none of +, - and .").arg(quoted(strand)));
            return;
        }
        const int record = b.recordOf(trimmed(f[0]), lineNo);
        if (record < 0)
            return;
        qint64 start = 0, end = 0;
        // 0-based and half-open: the bases chromStart + 1 to chromEnd.
        if (!b.place(record, *chromStart + 1, *chromEnd, lineNo, &start, &end))
            return;
        const bool reversed = strand == "-";
        std::vector<SequenceSpan> blocks;
        // Checked before anything is added to the builder, so a line with bad blocks leaves no
        // half-made feature behind.
        if (n >= 12 && !blocksOf(f, *chromStart, *chromEnd, start, lineNo, blocks))
            return;
        if (!b.kindRoom(bedKind, lineNo))
            return;
        const quint16 kind = b.kindOf(bedKind);
        const quint32 index = blocks.empty() ? b.add({}, kind, record, reversed, start, end, lineNo)
                                             : b.add({}, kind, record, reversed, blocks[0].start,
                                                     blocks[0].end, lineNo);
        // Own parts like the first one, so hasChildren stays false and finish() keeps them all.
        // The record is the same, so addPart() cannot refuse them and needs no key for a message.
        for (size_t i = 1; i < blocks.size(); ++i)
            b.addPart(index, record, reversed, blocks[i].start, blocks[i].end, lineNo, true, {});
        const QByteArrayView name = n >= 4 ? trimmed(f[3]) : QByteArrayView();
        // A dot stands for no name in BED.
        if (name != ".")
            b.setTexts(index, name.toByteArray(), {}, {}, {});
    }

    // BED12's blocks, joined positions; false (reported) when they contradict the line.
    bool blocksOf(const QByteArrayView* f, qint64 chromStart, qint64 chromEnd, qint64 start,
                  qint64 lineNo, std::vector<SequenceSpan>& blocks) {
        const auto count = toNumber(f[9]);
        auto list = [](QByteArrayView v) {
            std::vector<std::optional<qint64>> values;
            v = trimmed(v);
            // Lists are often written with a closing comma: 10,20, holds two values, not three.
            if (v.endsWith(','))
                v.chop(1);
            if (v.isEmpty())
                return values;
            qsizetype from = 0;
            while (from <= v.size()) {
                qsizetype at = v.indexOf(',', from);
                if (at < 0)
                    at = v.size();
                // An entry that is no number keeps its place as an empty optional. The counts
                // still match, and the loop below can say which block is wrong.
                values.push_back(toNumber(v.sliced(from, at - from)));
                from = at + 1;
            }
            return values;
        };
        const auto sizes = list(f[10]);
        const auto starts = list(f[11]);
        // The count is compared with the lists and never used to reserve memory, so a huge one
        // just fails to match.
        if (!count || *count < 1 || sizes.size() != size_t(*count) ||
            starts.size() != size_t(*count)) {
            b.error(lineNo, tr("the block count %1 does not match the %2 block sizes and %3 "
                               "block starts")
                                .arg(quoted(f[9]))
                                .arg(sizes.size())
                                .arg(starts.size()));
            return false;
        }
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (!sizes[i] || !starts[i] || *sizes[i] < 1 || *starts[i] < 0 ||
                chromStart + *starts[i] + *sizes[i] > chromEnd) {
                b.error(lineNo, tr("block %1 lies outside the line's interval").arg(i + 1));
                return false;
            }
            // With chromStart 1000, chromEnd 2000 and start 1001, sizes 100,200 and starts 0,800
            // give 1001 to 1100 and 1801 to 2000. start already has the step from 0-based to
            // 1-based in it, so only the end takes a - 1.
            const qint64 s = start + *starts[i];
            blocks.push_back({s, s + *sizes[i] - 1});
        }
        return true;
    }

    Builder& b;
    const Format format;
    std::vector<Attribute> attributes;
    QByteArray bedKind = "BED";
};

} // namespace

QString formatName(Format format) {
    switch (format) {
    case Format::Gff3:
        return QStringLiteral("GFF3");
    case Format::Gtf:
        return QStringLiteral("GTF");
    case Format::Bed:
        return QStringLiteral("BED");
    }
    return {};
}

std::optional<Format> sniff(QByteArrayView head, const QString& fileName) {
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    const QString name = SequenceInput::withoutCompressionSuffix(fileName).toLower();
    // The file name is only a hint, used when the content holds no data lines or leaves GFF3 and
    // GTF open.
    std::optional<Format> byName;
    if (name.endsWith(u".gff3") || name.endsWith(u".gff"))
        byName = Format::Gff3;
    else if (name.endsWith(u".gtf") || name.endsWith(u".gff2"))
        byName = Format::Gtf;
    else if (name.contains(u".bed"))
        byName = Format::Bed;
    int gff3 = 0, gtf = 0, bed = 0, other = 0, lines = 0;
    bool declaredGff3 = false, declaredGff2 = false;
    qsizetype from = 0;
    while (from < head.size() && lines < SniffLines) {
        qsizetype eol = head.indexOf('\n', from);
        // The last line of a cut head may be incomplete: it is not judged.
        if (eol < 0 && head.size() >= BlockBytes)
            break;
        if (eol < 0)
            eol = head.size();
        QByteArrayView raw = head.sliced(from, eol - from);
        from = eol + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QByteArrayView line = trimmed(raw);
        if (line.isEmpty())
            continue;
        if (line.startsWith("##gff-version")) {
            const QByteArrayView v = trimmed(line.sliced(13));
            declaredGff3 = v.startsWith('3');
            declaredGff2 = v.startsWith('2');
            continue;
        }
        // Sequences follow the features of a GFF3 file.
        if (line == "##FASTA" && (declaredGff3 || lines > 0))
            break;
        // These openings belong to sequence files (FASTA, GenBank, EMBL), which other code has to
        // read.
        if (line.startsWith('>') || line.startsWith("LOCUS") || line.startsWith("ID "))
            return std::nullopt;
        if (line.startsWith('#') || line.startsWith("track") || line.startsWith("browser"))
            continue;
        ++lines;
        // Judged on the untrimmed line: trimming would take away a tab at the end and with it an
        // empty last column.
        switch (lineShape(raw)) {
        case Shape::Gff3:
            ++gff3;
            break;
        case Shape::Gtf:
            ++gtf;
            break;
        case Shape::Bed:
            ++bed;
            break;
        case Shape::None:
            ++other;
            break;
        }
    }
    if (lines == 0) {
        // Only headers: a GFF3 file without features is still one; anything else says nothing.
        if (declaredGff3)
            return Format::Gff3;
        if (declaredGff2)
            return Format::Gtf;
        return byName;
    }
    // Many data lines must fit; the broken ones are reported by the reading.
    const int fitting = std::max({gff3, gtf, bed});
    if (fitting * 3 < lines || fitting == 0)
        return std::nullopt;
    // The two GFF shapes are counted together because their attributes are easily mixed up. A
    // version line decides between them, then the file name, then the larger count, with GFF3 on a
    // tie.
    if (gff3 + gtf >= bed) {
        if (declaredGff3)
            return Format::Gff3;
        if (declaredGff2)
            return Format::Gtf;
        if (byName == Format::Gff3 || byName == Format::Gtf)
            return byName;
        return gtf > gff3 ? Format::Gtf : Format::Gff3;
    }
    return Format::Bed;
}

qint64 estimateBytes(qint64 contentBytes) {
    // Gathering holds each line's part and texts until the list is made: about the text's
    // size, whatever the format.
    return std::max<qint64>(contentBytes, 0) + (qint64(1) << 20);
}

Result read(QIODevice& raw, const QString& fileName, const Request& request) {
    Builder builder(request, fileName);
    // A reference into the builder, so errors recorded during parsing land in the same object. It
    // is also why the returns use std::move: a reference would otherwise be copied.
    Result& result = builder.result;
    if (!request.records || request.records->empty()) {
        result.error = tr("The document holds no sequence to put features on.");
        return std::move(result);
    }
    if (!raw.isOpen() || !raw.isReadable()) {
        result.error = tr("The file cannot be read.");
        return std::move(result);
    }
    // The head tells gzip from plain data.
    QByteArray first(BlockBytes, Qt::Uninitialized);
    qint64 got = 0;
    std::unique_ptr<GzipDevice> gzip;
    QIODevice* in = &raw;
    {
        // peek() leaves the two bytes in place, so both the gzip device and a plain read start at
        // the beginning.
        const QByteArray magic = raw.peek(2);
        if (GzipDevice::isGzip(magic)) {
            gzip = std::make_unique<GzipDevice>(&raw);
            if (!gzip->open(QIODevice::ReadOnly)) {
                result.error = gzip->errorString();
                return std::move(result);
            }
            in = gzip.get();
            result.compressed = true;
        }
    }
    const qint64 total = raw.isSequential() ? -1 : raw.size();
    auto progress = [&] {
        // Progress is measured in bytes of the file itself, compressed ones for gzip, since total
        // is the file's size too. A sequential device has no known total and gets no percentage.
        const qint64 at = gzip ? gzip->compressedBytesRead() : raw.pos();
        // Relaxed order is enough: the number stands alone and no other data is published through
        // it.
        if (request.bytesRead)
            request.bytesRead->store(at, std::memory_order_relaxed);
        if (request.job && total > 0)
            request.job->setProgress(int(std::min<qint64>(at * 100 / total, 100)));
    };
    auto cancelled = [&] {
        return (request.cancel && request.cancel->load(std::memory_order_relaxed)) ||
               (request.job && request.job->isCancelled());
    };
    // A single read may return less than asked for, above all through gzip. Filling the block
    // gives the checks below as much text as there is and lets sniff() trust that a short head is
    // the whole file.
    while (got < first.size()) {
        const qint64 n = in->read(first.data() + got, first.size() - got);
        if (n < 0) {
            result.error = gzip ? gzip->errorString()
                                : tr("The file could not be read: %1").arg(raw.errorString());
            return std::move(result);
        }
        if (n == 0)
            break;
        got += n;
    }
    first.truncate(got);
    // Looks at the unpacked content. It runs even when the caller has named the format, so binary
    // data does not become a long run of line errors.
    if (SequenceInput::looksBinary(first)) {
        const QString kind = ContentKind::unreadableKind(first);
        result.error =
            kind.isEmpty() ? tr("The file is not an annotation file: it holds binary data.")
            : ContentKind::isCompression(kind)
                ? tr("The file is compressed with %1, which Korvia does not read.").arg(kind)
                : tr("The file is %1 text, which Korvia does not read; save it as UTF-8 or "
                     "Latin-1.")
                      .arg(kind);
        return std::move(result);
    }
    const std::optional<Format> format = request.format ? request.format : sniff(first, fileName);
    if (!format) {
        result.error = tr("The file is not an annotation file: Korvia reads GFF3, GTF and BED.");
        return std::move(result);
    }
    result.format = *format;
    // Memory: the content's size as far as known ahead.
    qint64 content = gzip ? gzip->sizeHint() : raw.size();
    // Without a size from the gzip device, the text is assumed to be eight times the compressed
    // size.
    if (gzip && content < 0 && raw.size() > 0)
        content = raw.size() * 8;
    // A negative limit means none is set. Checked before the reading loop, where most of the
    // memory would be used.
    if (request.memoryBytes >= 0 && estimateBytes(content) > request.memoryBytes) {
        result.error = MemoryBudget::refusal(tr("Reading the annotations"), estimateBytes(content),
                                             request.memoryBytes);
        return std::move(result);
    }

    Reader reader(builder, *format);
    // The head already read becomes the first block, so the device is not rewound and sequential
    // input works.
    QByteArray block = std::move(first);
    // The start of a line whose end lies in a later block. A line longer than a block grows here
    // over several reads.
    QByteArray carry;
    qint64 lineNumber = 0;
    bool reading = true;
    const qint64 blockBytes = BlockBytes;
    while (reading) {
        const char* p = block.constData();
        const char* const e = p + block.size();
        // A byte-order mark would otherwise become part of the first sequence id or hide a leading
        // #.
        if (lineNumber == 0 && block.startsWith("\xef\xbb\xbf"))
            p += 3;
        while (reading && p < e) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
            if (!eol) {
                carry.append(p, e - p);
                break;
            }
            // Counted at the line's end, so a line spread over two blocks has one number.
            ++lineNumber;
            if (!carry.isEmpty()) {
                carry.append(p, eol - p);
                reading = reader.line(carry, lineNumber);
                carry.clear();
            } else {
                // No copy is made for a line that lies within the block. The view dies with the
                // next read, which is why the builder stores byte arrays.
                reading = reader.line(QByteArrayView(p, eol - p), lineNumber);
            }
            p = eol + 1;
        }
        // The annotation has ended, so the rest, possibly a whole genome, is not read.
        if (!reading)
            break;
        progress();
        // Asked once per block, so a cancel waits for at most about 1 MiB of parsing.
        if (cancelled()) {
            result.cancelled = true;
            result.error = tr("Reading the annotations was cancelled.");
            // A fresh Result, so that a stopped read hands out no partial lines or errors.
            Result stopped;
            stopped.cancelled = true;
            stopped.error = tr("Reading the annotations was cancelled.");
            return stopped;
        }
        block.resize(blockBytes);
        const qint64 n = in->read(block.data(), blockBytes);
        if (n < 0) {
            const QString why = gzip ? gzip->errorString()
                                     : tr("The file could not be read: %1").arg(raw.errorString());
            Result failed;
            failed.error = why;
            return failed;
        }
        if (n == 0) {
            // The last line may lack a newline. It is still in carry and gets the next number; its
            // answer does not matter, as nothing follows.
            if (!carry.isEmpty()) {
                ++lineNumber;
                reader.line(carry, lineNumber);
            }
            break;
        }
        block.truncate(n);
    }
    progress();
    // Must come before finish(), which empties the lists that orphans are matched against.
    // finish() in turn must precede the sort of errors, since resolving orphans can add some.
    reader.end();
    if (cancelled()) {
        Result stopped;
        stopped.cancelled = true;
        stopped.error = tr("Reading the annotations was cancelled.");
        return stopped;
    }
    result.features = builder.finish();
    // Exons whose transcript came later are judged at the end: their errors go to their lines.
    std::stable_sort(result.errors.begin(), result.errors.end(),
                     [](const LineError& a, const LineError& b) { return a.line < b.line; });
    result.ok = true;
    return std::move(result);
}

Result readFile(const QString& path, const Request& request) {
    // The file has to stay open through read(), which borrows the device.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = tr("The file could not be opened: %1").arg(file.errorString());
        return result;
    }
    if (QFileInfo(path).isDir()) {
        Result result;
        result.error = tr("The path is a folder, not a file.");
        return result;
    }
    // Only the bare name is passed on, so a folder called x.bed has no say in the format.
    return read(file, QFileInfo(path).fileName(), request);
}

QStringList errorLines(const QString& fileName, const Result& result, int max) {
    QStringList lines;
    for (const LineError& e : result.errors) {
        // max limits the error lines alone; the closing line about the rest comes on top of them.
        if (lines.size() >= max)
            break;
        lines.append(QStringLiteral("%1:%2: %3").arg(fileName).arg(e.line).arg(e.reason));
    }
    // Counts both errors beyond max and those that were never stored: with 250 errors and 20
    // listed it says 230 more.
    const qint64 more = result.errorCount - lines.size();
    if (more > 0)
        lines.append(tr("and %1 more").arg(grouped(more)));
    return lines;
}

} // namespace AnnotationReader
