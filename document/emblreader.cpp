#include "document/sequencereader.h"

#include "document/featuretable.h"
#include "document/readerinput.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace readerinput {

namespace {

// EMBL lines, each led by a two-letter code: an ID line begins a record named by its first
// word (without the ';' after it); FT lines hold the feature table; an SQ line starts the
// sequence, whose lines are taken stripped at both ends, without blanks and without the
// position number that ends each of them, up to the "//" line that ends the record (which ends a
// record without sequence too). An SQ outside any record begins one without a name.
//
// FT lines have the columns of a GenBank feature table once their code is read as two blanks
// (keys at column 6, qualifiers at column 22), so the feature table takes them as they are,
// between a FEATURES line and a keyword line of its own.
class EmblLines {
public:
    EmblLines(Sink& out, FeatureTable* features) : sink(out), table(features) {}

    bool foundSequence() const { return found; }

    void segment(const uchar* s, const uchar* e) {
        if (phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            codeSize = 0;
            // Sequence lines, the lines met most, need no code unless they may be "//".
            if (inSequence && *s != '/') {
                phase = Content;
                keep = sink.keep();
            } else {
                phase = Code;
            }
        }
        if (phase == Code) {
            while (s < e && !isSpace(*s) && codeSize < CodeBytes)
                code[size_t(codeSize++)] = char(*s++);
            if (codeView().startsWith("//")) {
                phase = RecordEnd;
                return;
            }
            if (codeSize < CodeBytes && s == e)
                return;
            startLine(s < e || codeSize == CodeBytes);
        }
        switch (phase) {
        case Feature:
            table->segment(s, e);
            break;
        case IdGap:
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            phase = IdName;
            [[fallthrough]];
        case IdName: {
            const uchar* t = s;
            while (t < e && !isSpace(*t) && name.size() + (t - s) <= RecordNameBytes)
                ++t;
            name.append(reinterpret_cast<const char*>(s), t - s);
            if (t < e || name.size() > RecordNameBytes)
                phase = IdDone;
            break;
        }
        case Content:
            appendPiece(s, e);
            break;
        default:
            break;
        }
    }

    void endLine() {
        // A code that the line's end cuts short ("ID" alone, say).
        if (phase == Code)
            startLine(true);
        switch (phase) {
        case Lead:
            return;
        case Feature:
            table->endLine();
            break;
        case IdGap:
        case IdName:
        case IdDone:
            idLine();
            break;
        case SqLine:
            inSequence = found = true;
            if (!sink.inRecord())
                sink.beginRecord({});
            break;
        case Content:
            dropTail();
            break;
        case RecordEnd:
            recordEnd();
            break;
        default:
            break;
        }
        phase = Lead;
    }

    // The reading has ended: the last record's features are placed.
    void finish() {
        if (table)
            table->closeRecord(qint64(sink.size()));
    }

private:
    // Longer than every code looked for: a word this long is none of them.
    static constexpr qsizetype CodeBytes = 3;

    QByteArrayView codeView() const { return QByteArrayView(code.data(), codeSize); }

    enum Phase { Lead, Code, IdGap, IdName, IdDone, Feature, SqLine, Content, RecordEnd, Skip };

    // The line's code is read (whole: the line goes on after it, or ends).
    void startLine(bool whole) {
        const bool is2 = whole && codeSize == 2;
        if (inSequence) {
            phase = Content;
            keep = sink.keep();
            // The code was the line's first bases.
            appendPiece(reinterpret_cast<const uchar*>(code.data()),
                        reinterpret_cast<const uchar*>(code.data()) + codeSize);
            return;
        }
        const bool feature = is2 && codeView() == "FT";
        if (table && tableOpen && !feature)
            closeTable();
        if (is2 && codeView() == "ID") {
            phase = IdGap;
            name.clear();
        } else if (is2 && codeView() == "SQ") {
            phase = SqLine;
        } else if (feature && table) {
            openTable();
            phase = Feature;
            // The code stands for the two columns it takes.
            static const uchar blanks[] = {' ', ' '};
            table->segment(blanks, blanks + 2);
        } else {
            phase = Skip;
        }
    }

    void openTable() {
        if (!table->isOpen())
            table->openRecord(qint64(sink.size()));
        if (tableOpen)
            return;
        tableOpen = true;
        feed("FEATURES");
    }
    void closeTable() {
        tableOpen = false;
        feed("XX");
    }
    // A whole line of the table's own.
    void feed(QByteArrayView line) {
        const auto* s = reinterpret_cast<const uchar*>(line.data());
        table->segment(s, s + line.size());
        table->endLine();
    }

    void idLine() {
        if (name.endsWith(';'))
            name.chop(1);
        if (table) {
            const qint64 at = qint64(sink.size());
            table->closeRecord(at);
            table->openRecord(at);
            tableOpen = false;
        }
        sink.beginRecord(name);
    }

    void recordEnd() {
        if (inSequence)
            dropTail();
        inSequence = false;
        if (table) {
            tableOpen = false;
            table->closeRecord(qint64(sink.size()));
        }
        sink.endRecord();
    }

    // A piece of a sequence line: what may end it (digits and white space) is held back until
    // the line goes on after it. Held here while it is short, as the position number is, so
    // that most lines cost the sink one call.
    void appendPiece(const uchar* s, const uchar* e) {
        const uchar* q = e;
        while (q > s && (isSpace(q[-1]) || isDigit(q[-1])))
            --q;
        if (q > s) {
            if (tailSize > 0) {
                sink.append(tail, tailSize);
                tailSize = 0;
            }
            sink.appendNoBlanks(s, size_t(q - s));
            keep = sink.keep();
            tailInSink = false;
        }
        for (; q < e && !tailInSink; ++q) {
            if (*q == ' ')
                continue;
            if (tailSize == sizeof tail) {
                sink.append(tail, tailSize);
                tailSize = 0;
                tailInSink = true;
                break;
            }
            tail[tailSize++] = *q;
        }
        if (q < e)
            sink.appendNoBlanks(q, size_t(e - q));
    }
    // The line ends: what was held back is dropped.
    void dropTail() {
        sink.truncate(keep);
        tailSize = 0;
        tailInSink = false;
    }

    Sink& sink;
    FeatureTable* const table;
    bool inSequence = false;
    bool found = false;
    bool tableOpen = false;
    Phase phase = Lead;
    // The line's code so far: held here, as no line needs more, not in a string allocated anew
    // for each line.
    std::array<char, CodeBytes> code{};
    qsizetype codeSize = 0;
    QByteArray name;
    size_t keep = 0;
    // The digits and white space (no blanks) at the end of the sequence line so far, not yet in
    // the sink; once they outgrow this they go to the sink (tailInSink) to be cut at the end.
    uchar tail[32];
    size_t tailSize = 0;
    bool tailInSink = false;
};

} // namespace

bool emblPass(QIODevice& in, Sink& sink, bool* foundSequence, FeatureTable* features) {
    // The sequence is never longer than the file.
    sink.reserveFor(bytesLeft(in));
    EmblLines lines(sink, features);
    const bool ok = feedLines(in, lines, sink);
    lines.finish();
    if (foundSequence)
        *foundSequence = lines.foundSequence();
    return ok;
}

} // namespace readerinput
