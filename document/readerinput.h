#pragma once

// The input side shared by the sequence readers (not part of the library's interface): byte
// classes, feeding a device to a line consumer in blocks, and the writer into the store.

#include "curve/nucleotideclass.h"
#include "document/composition.h"
#include "document/latin1.h"
#include "document/packedsequence.h"
#include "document/sequencereader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QIODevice>
#include <QString>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace readerinput {

using uchar = unsigned char;

// Read in blocks this large: big enough for few system calls, small enough to stay in cache.
inline constexpr qint64 BlockBytes = 1 << 20;
// The first block from a device of unknown size; each one filled makes the next 16 times as
// large, up to BlockBytes.
inline constexpr qint64 FirstBlockBytes = 1 << 12;
// Record names longer than this are cut.
inline constexpr qsizetype RecordNameBytes = 256;

// White space as QChar::isSpace sees the Latin-1 characters.
constexpr std::array<bool, 256> makeSpaceTable() {
    std::array<bool, 256> t{};
    for (int c = 9; c <= 13; ++c)
        t[c] = true;
    t[0x20] = t[0x85] = t[0xa0] = true;
    return t;
}
inline constexpr std::array<bool, 256> IsSpace = makeSpaceTable();

inline bool isSpace(uchar c) {
    return IsSpace[c];
}

// Appends to name the first word of a header line that comes in pieces [s, e), blanks before it
// skipped, up to RecordNameBytes; done is set once the word has ended.
inline void appendFirstWord(QByteArray& name, bool& done, const uchar* s, const uchar* e) {
    if (done)
        return;
    if (name.isEmpty())
        while (s < e && isSpace(*s))
            ++s;
    const uchar* t = s;
    while (t < e && !isSpace(*t) && name.size() + (t - s) < RecordNameBytes)
        ++t;
    name.append(reinterpret_cast<const char*>(s), t - s);
    done = t < e || name.size() >= RecordNameBytes;
}

inline bool isDigit(uchar c) {
    return c >= '0' && c <= '9';
}

// The first line end ('\n' or '\r') in [p, e), or e.
inline const uchar* findLineEnd(const uchar* p, const uchar* e) {
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < e && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// The first byte of [p, e) that is not white space, or e. Blanks are taken 16 at a time: the
// indented lines of a GenBank feature table start with 21 of them.
inline const uchar* skipSpace(const uchar* p, const uchar* e) {
#ifdef __SSE2__
    const __m128i blank = _mm_set1_epi8(' ');
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, blank));
        if (m != 0xffff) {
            p += __builtin_ctz(~static_cast<unsigned>(m));
            break;
        }
        p += 16;
    }
#endif
    while (p < e && isSpace(*p))
        ++p;
    return p;
}

// The first c in [p, e), or e; for the short pieces where a call to memchr costs more.
inline const uchar* findByte(const uchar* p, const uchar* e, uchar c) {
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(char(c));
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < e && *p != c)
        ++p;
    return p;
}

inline bool hasByteOrderMark(const uchar* p, qint64 size) {
    return size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf;
}

// Bytes still to come on a device of known size; -1 when the size is unknown.
inline qint64 bytesLeft(const QIODevice& in) {
    if (in.isSequential())
        return -1;
    return std::max<qint64>(0, in.size() - in.pos());
}

// Where a reader's characters go. Storing, it appends them to the compact store (and cuts back
// what a reader drops again); counting (no store), it only counts. Either way it can note the
// records the reader reports, store only one of them, and stop the reading: at the end of the
// chosen record, or before the store would pass the count limit or the memory budget (what the
// store holds, with the record table, as it grows).
//
// Positions (size(), truncate()) count every character of the pass, stored or not. A reader may
// append characters it might drop again (white space at a line end, a .kor number); only those
// it keeps (keep()) count against the limits, so a sequence exactly at a limit still fits.
class Sink {
public:
    using Limits = SequenceReader::Limits;
    using Status = SequenceReader::Status;

    // out == nullptr: counting only (a finished out is started afresh). chosen >= 0: only that
    // record (stored, or the last one scanned). records: where the records found are noted.
    Sink(PackedSequence* out, const Limits& limits, int chosen = -1, RecordTable* records = nullptr)
        : target(startAfresh(out)), initial(out ? size_t(out->size()) : 0),
          maxCount(size_t(std::max<qint64>(0, limits.maxCount))), budget(limits.memoryBytes),
          reserveAhead(limits.reserveCount), chosenRecord(chosen), found(records),
          bound(limits.countBound < 0 ? Unset : size_t(limits.countBound)), cancel(limits.cancel),
          compositionOut(out ? limits.composition : nullptr), base(chosen >= 0 && out ? Unset : 0) {
        // The store counts its bytes as it packs them: what this reading adds is what it
        // holds at the end less what it held at the start.
        if (compositionOut && target && initial > 0)
            countsBefore = target->classCounts();
        // A known count is reserved before anything else, so no small block is held beside it.
        if (reserveAhead >= 0)
            reserveFor(reserveAhead);
    }
    ~Sink() { finish(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    size_t size() const { return used; }
    bool stopped() const { return stop != Running || cancelled(); }
    Status status() const {
        if (cancelled())
            return Status::Failed;
        return stop == TooLong    ? Status::TooLong
               : stop == NoMemory ? Status::NoMemory
               : stop == Rejected ? Status::Malformed
                                  : Status::Ok;
    }
    // Why the reader rejected the file; empty unless status() is Malformed.
    const QString& problem() const { return rejection; }

    // The file breaks its format's rules: the reading stops, what it read is of no use.
    void reject(const QString& why) {
        if (stop != Running)
            return;
        stop = Rejected;
        rejection = why;
    }
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Whether append() would take n characters now, all of them, with no limit reached: a
    // reader may then hand over many lines in one piece rather than line by line, to the same
    // effect.
    bool takesWhole(size_t n) const {
        if (stop != Running || spill != Unset || cancelled())
            return false;
        return !storing() || (fits(n) && budgetAllows(n));
    }
    // Whether a counting pass is to end before its next block: the count has passed the bound
    // (and fewer than two records are known), or the reading is cancelled.
    bool pastBound() {
        if (cancelled())
            return true;
        if (bound == Unset || used <= bound || (found && found->size() >= 2))
            return false;
        cut = true;
        return true;
    }
    // Whether pastBound() ended the pass before the end of the data.
    bool wasCut() const { return cut; }
    // The characters the reading produced: in the store, or counted.
    size_t total() const { return target ? initial + stored() : used; }

    // Closes the last record and finishes the store; called once reading ends.
    void finish() {
        if (finished)
            return;
        if (recordOpen)
            endRecord();
        if (target)
            target->finish();
        if (compositionOut)
            *compositionOut = composition();
        finished = true;
    }

    void append(const uchar* p, size_t n) {
        if (stop != Running)
            return;
        if (storing()) {
            if (!fits(n) || !budgetAllows(n)) {
                spillAt(n);
                return;
            }
            target->append(reinterpret_cast<const char*>(p), qint64(n));
            checkHeld();
        }
        used += n;
    }

    // Appends all but the blanks (' ').
    void appendNoBlanks(const uchar* p, size_t n) {
        if (stop != Running)
            return;
        if (!storing()) {
            used += nonBlanks(p, n);
            return;
        }
        if (scratch.size() < n)
            scratch.resize(std::max(n, scratch.size() * 2));
        size_t w = 0;
        for (size_t i = 0; i < n; ++i) {
            scratch[w] = char(p[i]);
            w += p[i] != ' ';
        }
        if (!fits(w) || !budgetAllows(w)) {
            spillAt(w);
            return;
        }
        target->append(scratch.data(), qint64(w));
        used += w;
        checkHeld();
    }

    // Everything appended so far is kept; returns size(). Stops the reading when what is kept
    // could not be stored: past the count limit, or past the memory budget.
    size_t keep() {
        if (stop == Running && spill != Unset && used > spill)
            halt(initial + (used - base) > maxCount ? TooLong : NoMemory);
        return used;
    }

    // Drops everything after the first total characters.
    void truncate(size_t total) {
        if (stop != Running)
            return;
        const size_t before = stored();
        used = std::min(total, used);
        if (spill != Unset && used <= spill)
            spill = Unset;
        const size_t after = stored();
        if (target && after < before)
            target->truncate(qint64(initial + after));
    }

    // Room for about n more characters (the size of the rest of a file, say): a hint to the
    // store, within the limits. Limits::reserveCount wins over the estimate.
    void reserveFor(qint64 n) {
        if (!target || stop != Running)
            return;
        if (reserveAhead >= 0)
            n = reserveAhead;
        else if (chosenRecord >= 0)
            return; // one record of a file is no measure of the file
        if (n <= 0)
            return;
        qint64 want =
            qint64(initial) +
            qint64(std::min<size_t>(size_t(n), maxCount > initial ? maxCount - initial : 0));
        // No more than the budget could hold, a byte a character.
        if (budget >= 0)
            want = std::min(
                want,
                std::max<qint64>(budget - tableBytes() - PackedSequence::worstCaseBytes(0), 0));
        target->reserve(want);
    }

    // Record boundaries, reported by a reader at the start of a line (so everything before is
    // settled).
    bool inRecord() const { return recordOpen; }
    void beginRecord(QByteArrayView name) {
        if (stop != Running)
            return;
        if (recordOpen)
            endRecord();
        if (stop != Running)
            return;
        ++recordIndex;
        if (chosenRecord >= 0 && recordIndex > chosenRecord) {
            halt(Done);
            return;
        }
        recordOpen = true;
        recordStart = used;
        if (found) {
            found->append(name.first(std::min(name.size(), RecordNameBytes)));
            if (!heldFits()) {
                halt(NoMemory);
                return;
            }
        }
        if (chosenRecord >= 0 && recordIndex == chosenRecord && target)
            base = used;
    }
    // Another name of the record begun last (a GenBank VERSION or ACCESSION), for the table.
    void addRecordAlias(QByteArrayView alias) {
        if (found && recordOpen && stop == Running)
            found->addAlias(found->size() - 1,
                            alias.first(std::min(alias.size(), RecordNameBytes)));
    }
    void endRecord() {
        if (!recordOpen)
            return;
        recordOpen = false;
        if (found) {
            found->setLastLength(qint64(used - recordStart));
            if (!heldFits())
                halt(NoMemory);
        }
        if (chosenRecord >= 0 && recordIndex >= chosenRecord)
            halt(Done);
    }

private:
    static constexpr size_t Unset = SIZE_MAX;
    // The first room asked for without a size known ahead: a small input (a fuzzer's, a short
    // record) is not given a large block.
    static constexpr qint64 FirstCapacity = 1 << 10;
    enum Stop { Running, Done, TooLong, NoMemory, Rejected };

    static PackedSequence* startAfresh(PackedSequence* out) {
        if (out && out->isFinished())
            out->clear();
        return out;
    }

    static size_t nonBlanks(const uchar* p, size_t n) {
        size_t w = 0;
        for (size_t i = 0; i < n; ++i)
            w += p[i] != ' ';
        return w;
    }

    qint64 tableBytes() const { return found ? found->bytes() : 0; }
    // The store and the record table within the budget.
    bool heldFits() const {
        return budget < 0 || !target || target->heldBytes() + tableBytes() <= budget;
    }
    // Whether n more characters may be stored within the budget: the store's bound on what it
    // holds after them, whatever they are, with the record table.
    bool budgetAllows(size_t n) const {
        return budget < 0 || target->heldBytesAfter(qint64(n)) + tableBytes() <= budget;
    }
    // A store that grew past the budget all the same (its own steps are larger than the
    // characters added) ends the reading.
    void checkHeld() {
        if (!heldFits())
            halt(NoMemory);
    }

    // The composition of what this reading stored, from the store's counts.
    Composition composition() const {
        std::array<qint64, NucleotideClassCount> n{};
        if (target) {
            const std::array<qint64, NucleotideClassCount> now = target->classCounts();
            for (std::size_t k = 0; k < n.size(); ++k)
                n[k] = now[k] - countsBefore[k];
        }
        return compositionOf(n);
    }

    bool storing() const { return target && base != Unset && used >= base && spill == Unset; }
    size_t stored() const {
        if (base == Unset)
            return 0;
        const size_t end = spill == Unset ? used : spill;
        return end > base ? end - base : 0;
    }
    // Characters this reading has put in the store or meant to, so far.
    size_t have() const { return initial + (used - base); }

    bool fits(size_t n) const { return have() + n <= maxCount; }

    // From here on characters are counted, not stored: a bound is reached. Whether that matters
    // shows when they are kept.
    void spillAt(size_t n) {
        spill = used;
        used += n;
    }

    void halt(Stop why) {
        if (stop == Running)
            stop = why;
    }

    PackedSequence* const target;
    const size_t initial;
    const size_t maxCount;
    const qint64 budget;
    const qint64 reserveAhead;
    const int chosenRecord;
    RecordTable* found;
    const size_t bound;
    const std::atomic<bool>* const cancel;
    Composition* const compositionOut;
    // The store's counts when this reading began, when its composition is asked for.
    std::array<qint64, NucleotideClassCount> countsBefore{};
    // A line piece without its blanks, on its way to the store.
    std::vector<char> scratch;
    bool cut = false;
    // Position of the first stored character (Unset until the chosen record begins).
    size_t base;
    size_t used = 0;
    size_t spill = Unset;
    Stop stop = Running;
    bool finished = false;
    bool recordOpen = false;
    int recordIndex = -1;
    size_t recordStart = 0;
    QString rejection;
};

// Feeds the device to lines in blocks: lines.segment(s, e) receives the bytes of a line in one
// or more pieces (a line may span blocks), lines.endLine() follows each line end and the end of
// the data. Stops early, after the block, once sink has stopped. False when the device fails.
// Appends a piece [s, e) of a sequence line to sink. White space at the end of the piece is
// kept only if the line goes on after it: keep is the sink's size up to the line's last
// character that is no white space.
inline void appendLinePiece(Sink& sink, size_t& keep, const uchar* s, const uchar* e) {
    const uchar* q = e;
    while (q > s && isSpace(q[-1]))
        --q;
    if (q > s) {
        sink.append(s, size_t(q - s));
        keep = sink.keep();
    }
    if (q < e)
        sink.append(q, size_t(e - q));
}

template <class Lines> bool feedLines(QIODevice& in, Lines& lines, Sink& sink) {
    // A small input (a fuzzer's, say) needs no large block; one of unknown size gets a small
    // block first and the full one once that fills.
    const qint64 left = bytesLeft(in);
    qint64 blockBytes = left < 0 ? FirstBlockBytes : std::clamp<qint64>(left + 1, 4096, BlockBytes);
    // A first block that small lives on the stack: many small inputs, no allocation.
    alignas(64) uchar local[FirstBlockBytes];
    std::unique_ptr<uchar[]> heap;
    uchar* buf = local;
    if (blockBytes > FirstBlockBytes) {
        heap = std::make_unique_for_overwrite<uchar[]>(size_t(blockBytes));
        buf = heap.get();
    }
    qint64 sinceLook = 0;
    for (bool first = true, filled = false;; first = false) {
        if (filled && blockBytes < BlockBytes) {
            blockBytes = std::min(16 * blockBytes, BlockBytes);
            heap = std::make_unique_for_overwrite<uchar[]>(size_t(blockBytes));
            buf = heap.get();
        }
        qint64 got = in.read(reinterpret_cast<char*>(buf), blockBytes);
        filled = got == blockBytes;
        if (got < 0)
            return false;
        // The first block holds at least the three bytes of a byte-order mark, if there are
        // that many, however the device hands them out.
        while (first && got > 0 && got < 3) {
            const qint64 more = in.read(reinterpret_cast<char*>(buf) + got, blockBytes - got);
            if (more < 0)
                return false;
            if (more == 0)
                break;
            got += more;
        }
        if (got == 0)
            break;
        // More data after the bound: the count is past it, and its exact figure not needed.
        // From a device of unknown size, whose first blocks are small, the count is looked at
        // once a full block's worth has been taken since, as with full blocks from the start.
        if (left >= 0 || sinceLook >= BlockBytes) {
            sinceLook = 0;
            if (sink.pastBound())
                return true;
        } else if (sink.cancelled()) {
            return true;
        }
        uchar* p = buf;
        // Editors put a UTF-8 byte-order mark first; it belongs to no line.
        if (first && hasByteOrderMark(p, got))
            p += 3;
        uchar* const end = buf + got;
        while (p < end) {
            // A reader that can take plain lines many at a time does so from each line start.
            if constexpr (requires { lines.bulk(p, end); }) {
                p = lines.bulk(p, end);
                if (p == end)
                    break;
            }
            const uchar* eol = findLineEnd(p, end);
            if (eol > p)
                lines.segment(p, eol);
            if (eol == end)
                break;
            // CRLF ends one line and then an empty one, which no reader takes anything from.
            lines.endLine();
            p += eol - p + 1;
        }
        if (sink.stopped())
            return true;
        sinceLook += got;
    }
    lines.endLine();
    return true;
}

// The end of the plain sequence lines from p, a line start whose first byte is plain, up to
// end: just past the line end of the last whole line such that every line from p to there
// starts with neither white space nor, with headers, '>' or ';', and ends with no white space
// (empty lines between them are plain too). p when there is none.
uchar* plainLinesEnd(uchar* p, uchar* end, bool headers);
// Moves the bytes of [p, stop) other than line ends together at p; returns their end.
uchar* joinLines(uchar* p, uchar* stop);

// Lines stripped of white space at both ends and appended; with headers (FASTA), a line whose
// first non-blank character is '>' or ';' is skipped, and each '>' line begins a record named by
// its first word; a file whose first line is a GFF3 header ("##gff-version") is read from its
// ##FASTA line on. The .kor sequence is read without.
class StrippedLines {
public:
    StrippedLines(Sink& out, bool withHeaders) : sink(out), headers(withHeaders) {}

    void segment(const uchar* s, const uchar* e) {
        if (state == Start) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            const bool first = firstLine;
            firstLine = false;
            if (headers && inGff && *s != '>') {
                // A GFF3 file's features: its sequences follow its ##FASTA line.
                state = GffLine;
                probe.clear();
                probeLong = false;
            } else if (headers && first && *s == '#') {
                state = Probe;
                probe.clear();
            } else if (headers && *s == '>') {
                inGff = false;
                state = Header;
                name.clear();
                nameDone = false;
                ++s;
            } else if (headers && *s == ';') {
                state = Skip;
                return;
            } else {
                startContent();
            }
        }
        if (state == GffLine) {
            while (s < e && probe.size() < ProbeBytes)
                probe.append(char(*s++));
            // Only blanks may follow for the line to be the ##FASTA line.
            while (s < e && !probeLong)
                probeLong = !isSpace(*s++);
            return;
        }
        if (state == Probe) {
            while (s < e && probe.size() < GffVersion.size())
                probe.append(char(*s++));
            if (probe.size() < GffVersion.size())
                return;
            if (probe == GffVersion) {
                inGff = true;
                state = Skip;
                return;
            }
            probeAsContent();
        }
        if (state == Header)
            headerName(s, e);
        else if (state == Content)
            appendContent(s, e);
    }

    void endLine() {
        if (state == Probe)
            probeAsContent();
        if (state == GffLine && !probeLong) {
            qsizetype n = probe.size();
            while (n > 0 && isSpace(uchar(probe[n - 1])))
                --n;
            if (QByteArrayView(probe).first(n) == "##FASTA")
                inGff = false;
        }
        if (state == Content)
            sink.truncate(keep);
        else if (state == Header)
            sink.beginRecord(name);
        state = Start;
    }

    // The plain sequence lines from p (a line start) on, all at once: what segment() and
    // endLine() would make of each, an append of the whole line, is made of all of them with
    // one append, once they are moved together in place. Returns where the line by line
    // reading goes on: the first line of another kind, or the last one, whose end is not in
    // the block.
    uchar* bulk(uchar* p, uchar* end) {
        if (state != Start || firstLine || inGff || (headers && !sink.inRecord()) ||
            !plainStart(*p) || !sink.takesWhole(size_t(end - p)))
            return p;
        uchar* const stop = plainLinesEnd(p, end, headers);
        uchar* const joined = joinLines(p, stop);
        if (joined > p) {
            sink.append(p, size_t(joined - p));
            keep = sink.keep();
        }
        return stop;
    }

    // Continues the current line as sequence with what the sink already holds.
    void startContent() {
        // Sequence before the first header is a record of its own.
        if (headers && !sink.inRecord())
            sink.beginRecord({});
        state = Content;
        keep = sink.keep();
    }

private:
    // Whether a line starting with c is sequence from its first byte.
    bool plainStart(uchar c) const {
        return c != '\n' && c != '\r' && !isSpace(c) && !(headers && (c == '>' || c == ';'));
    }

    // The first word after '>', blanks before it skipped; the rest of the line is ignored.
    void headerName(const uchar* s, const uchar* e) { appendFirstWord(name, nameDone, s, e); }

    void appendContent(const uchar* s, const uchar* e) { appendLinePiece(sink, keep, s, e); }

    // A first line that began with '#' but is no GFF3 header: sequence as any other.
    void probeAsContent() {
        startContent();
        const auto* p = reinterpret_cast<const uchar*>(probe.constData());
        appendContent(p, p + probe.size());
    }

    // A GFF3 file's first line, and enough of its lines to see its ##FASTA line.
    static constexpr QByteArrayView GffVersion = "##gff-version";
    static constexpr qsizetype ProbeBytes = 16;

    enum State { Start, Skip, Header, Content, Probe, GffLine };
    Sink& sink;
    const bool headers;
    State state = Start;
    size_t keep = 0;
    QByteArray name;
    bool nameDone = false;
    bool firstLine = true;
    bool inGff = false;
    QByteArray probe;
    bool probeLong = false;
};

// One pass of each reader from the device into the sink, which the caller finishes. False when
// the device fails.
bool fastaPass(QIODevice& in, Sink& sink);
// features (when given): the FEATURES tables, read along.
class FeatureTable;
bool genBankPass(QIODevice& in, Sink& sink, bool* foundOrigin, FeatureTable* features = nullptr);
bool korPass(QIODevice& in, Sink& sink, KorviaData& data);
bool fastqPass(QIODevice& in, Sink& sink);
// foundSequence: whether an SQ line was met.
bool emblPass(QIODevice& in, Sink& sink, bool* foundSequence, FeatureTable* features = nullptr);

} // namespace readerinput
