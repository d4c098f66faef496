#include "document/sequencereader.h"

#include "document/featuretable.h"
#include "document/readerinput.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>

namespace readerinput {

namespace {

// GenBank-style lines: header lines up to one that starts with the word ORIGIN; then sequence
// lines, each stripped at both ends, without blanks and without its leading position number,
// up to the "//" line that ends the record. A header line starting with the word LOCUS begins a
// record named by the word after it; an ORIGIN outside any record begins one without a name.
// With a feature table, every header line is handed to it too, with the record boundaries.
class GenBankLines {
public:
    GenBankLines(Sink& out, FeatureTable* features) : sink(out), table(features) {}

    bool foundOrigin() const { return found; }

    void segment(const uchar* s, const uchar* e) {
        if (inSequence) {
            sequenceSegment(s, e);
            return;
        }
        // The table skips the line's leading white space for both.
        if (table)
            s = table->segment(s, e);
        headerSegment(s, e);
    }

    // The reading has ended: the last record's features are placed.
    void finish() {
        if (table)
            table->closeRecord(qint64(sink.size()));
    }

    void endLine() {
        if (inSequence) {
            if (phase == Slash) {
                // The line was a single '/'.
                appendSlash();
                phase = Content;
            }
            if (phase == Content)
                sink.truncate(keep);
            if (phase == RecordEnd) {
                inSequence = false;
                if (table)
                    table->closeRecord(qint64(sink.size()));
                sink.endRecord();
            }
        } else {
            if (phase == Word && wordView() == "ORIGIN")
                phase = OriginLine;
            if (phase == Word && wordView() == "LOCUS")
                phase = LocusGap;
            const bool locus = phase == LocusGap || phase == LocusName || phase == LocusDone;
            // The VERSION and ACCESSION of a record are names annotation files use for it.
            if ((phase == AliasName || phase == AliasDone) && sink.inRecord())
                sink.addRecordAlias(name);
            if (table)
                tableLine(locus);
            if (phase == OriginLine) {
                inSequence = found = true;
                if (!sink.inRecord())
                    sink.beginRecord({});
            } else if (locus) {
                sink.beginRecord(name);
            }
        }
        phase = Lead;
    }

private:
    // Longer than every keyword: a word this long is none of them.
    static constexpr qsizetype WordBytes = 10;
    QByteArrayView wordView() const { return QByteArrayView(word.data(), wordSize); }

    // Header lines before a LOCUS line belong to a record that begins with them.
    void tableLine(bool locus) {
        const qint64 at = qint64(sink.size());
        if (locus)
            table->closeRecord(at);
        if (!table->isOpen())
            table->openRecord(at);
        table->endLine();
    }

    void appendSlash() {
        static const uchar slash = '/';
        sink.append(&slash, 1);
        keep = sink.keep();
    }

    void headerSegment(const uchar* s, const uchar* e) {
        if (phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            phase = Word;
            wordSize = 0;
            name.clear();
        }
        if (phase == Word) {
            while (s < e && !isSpace(*s) && wordSize < WordBytes)
                word[size_t(wordSize++)] = char(*s++);
            if (wordSize == WordBytes) {
                phase = Skip;
                return;
            }
            if (s == e)
                return;
            // A whole word only: "ORIGINAL" does not start the sequence. What follows ORIGIN is
            // ignored.
            const QByteArrayView w = wordView();
            phase = w == "ORIGIN"                        ? OriginLine
                    : w == "LOCUS"                       ? LocusGap
                    : w == "VERSION" || w == "ACCESSION" ? AliasGap
                                                         : Skip;
        }
        if (phase == AliasGap) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            phase = AliasName;
        }
        if (phase == AliasName) {
            const uchar* t = s;
            while (t < e && !isSpace(*t) && name.size() + (t - s) < RecordNameBytes)
                ++t;
            name.append(reinterpret_cast<const char*>(s), t - s);
            if (t < e || name.size() >= RecordNameBytes)
                phase = AliasDone;
            return;
        }
        if (phase == LocusGap) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            phase = LocusName;
        }
        if (phase == LocusName) {
            const uchar* t = s;
            while (t < e && !isSpace(*t) && name.size() + (t - s) < RecordNameBytes)
                ++t;
            name.append(reinterpret_cast<const char*>(s), t - s);
            if (t < e || name.size() >= RecordNameBytes)
                phase = LocusDone;
        }
    }

    void sequenceSegment(const uchar* s, const uchar* e) {
        if (phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            if (*s == '/') {
                phase = Slash;
                ++s;
            } else {
                phase = Digits;
            }
        }
        if (phase == Slash) {
            if (s == e)
                return;
            if (*s == '/') {
                phase = RecordEnd;
                return;
            }
            appendSlash();
            phase = Content;
        }
        if (phase == RecordEnd)
            return;
        if (phase == Digits) {
            while (s < e && (*s == ' ' || isDigit(*s)))
                ++s;
            if (s == e)
                return;
            phase = Content;
            keep = sink.size();
        }
        const uchar* q = e;
        while (q > s && isSpace(q[-1]))
            --q;
        if (q > s) {
            sink.appendNoBlanks(s, size_t(q - s));
            keep = sink.keep();
        }
        if (q < e)
            sink.appendNoBlanks(q, size_t(e - q));
    }

    enum Phase {
        Lead,
        Word,
        OriginLine,
        LocusGap,
        LocusName,
        LocusDone,
        AliasGap,
        AliasName,
        AliasDone,
        Skip,
        Slash,
        Digits,
        Content,
        RecordEnd
    };
    Sink& sink;
    FeatureTable* const table;
    bool inSequence = false;
    bool found = false;
    Phase phase = Lead;
    // The line's first word so far: held here, as no keyword needs more, not in a string
    // allocated anew for each line.
    std::array<char, WordBytes> word{};
    qsizetype wordSize = 0;
    QByteArray name;
    size_t keep = 0;
};

} // namespace

bool genBankPass(QIODevice& in, Sink& sink, bool* foundOrigin, FeatureTable* features) {
    // The sequence is never longer than the file.
    sink.reserveFor(bytesLeft(in));
    GenBankLines lines(sink, features);
    const bool ok = feedLines(in, lines, sink);
    lines.finish();
    if (foundOrigin)
        *foundOrigin = lines.foundOrigin();
    return ok;
}

} // namespace readerinput
