#include "document/sequencereader.h"

#include "document/readerinput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>

namespace readerinput {

namespace {

QString damaged(const char* text, qint64 record) {
    return QCoreApplication::translate("SequenceReader", text)
        .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(record));
}

// FASTQ lines: per record a '@' header (its first word names the record), sequence lines up to a
// '+' line, then quality lines until they hold as many characters as the sequence. Quality
// characters include '@' and '+', so only their count tells where a record ends. Lines are taken
// stripped at both ends, as FASTA's; blank lines between records are skipped.
class FastqLines {
public:
    explicit FastqLines(Sink& out) : sink(out) {}

    void segment(const uchar* s, const uchar* e) {
        if (state == Failed)
            return;
        if (!lineStarted) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            lineStarted = true;
            lineFirst = *s;
            lineChars = lineTrailing = 0;
            startLine(s);
        }
        if (state == Header)
            headerName(s, e);
        else if (state == Sequence)
            sequencePiece(s, e);
        else if (state == Quality)
            countPiece(s, e);
    }

    void endLine() {
        if (state == Failed || !lineStarted)
            return;
        lineStarted = false;
        switch (state) {
        case Header:
            sink.beginRecord(name);
            state = Sequence;
            bases = 0;
            break;
        case Plus:
            // A record without bases has no quality line worth the name: an empty one follows.
            state = bases == 0 ? Between : Quality;
            quality = 0;
            break;
        case Sequence:
            sink.truncate(keep);
            bases += lineChars - lineTrailing;
            break;
        case Quality: {
            const qint64 before = quality;
            quality += lineChars - lineTrailing;
            if (quality == bases) {
                state = Between;
            } else if (quality > bases) {
                // A quality too short takes the next header for its own: count it without.
                const qint64 held = lineFirst == '@' && before < bases ? before : quality;
                fail(QT_TRANSLATE_NOOP("SequenceReader",
                                       "The FASTQ file is damaged: record %1 has %2 quality "
                                       "characters for %3 bases."),
                     held);
            }
            break;
        }
        default:
            break;
        }
    }

    // The data has ended: a record left open is cut short.
    void finish() {
        if (state == Failed || state == Between || sink.stopped())
            return;
        fail(QT_TRANSLATE_NOOP("SequenceReader",
                               "The FASTQ file is damaged: record %1 is cut short."));
    }

private:
    enum State { Between, Header, Sequence, Plus, Quality, Failed };

    void startLine(const uchar*& s) {
        if (state == Between) {
            ++record;
            if (*s != '@') {
                fail(QT_TRANSLATE_NOOP("SequenceReader",
                                       "The FASTQ file is damaged: record %1 does not start with "
                                       "\"@\"."));
                return;
            }
            state = Header;
            name.clear();
            nameDone = false;
            ++s;
        } else if (state == Sequence) {
            if (*s == '+') {
                state = Plus;
            } else if (*s == '@') {
                fail(QT_TRANSLATE_NOOP("SequenceReader",
                                       "The FASTQ file is damaged: record %1 has no \"+\" line."));
            } else {
                keep = sink.keep();
            }
        }
    }

    void fail(const char* text, qint64 qualities = -1) {
        state = Failed;
        QString why = damaged(text, record);
        if (qualities >= 0) {
            const QLocale c(QLocale::English, QLocale::UnitedStates);
            why = why.arg(c.toString(qualities), c.toString(bases));
        }
        sink.reject(why);
    }

    // The first word after '@', as FASTA's headers are named.
    void headerName(const uchar* s, const uchar* e) { appendFirstWord(name, nameDone, s, e); }

    // Counts the characters of a line from its first that is no white space; those at its end
    // so far are white space.
    void countPiece(const uchar* s, const uchar* e) {
        const uchar* q = e;
        while (q > s && isSpace(q[-1]))
            --q;
        lineTrailing = q > s ? qint64(e - q) : lineTrailing + qint64(e - s);
        lineChars += qint64(e - s);
    }

    void sequencePiece(const uchar* s, const uchar* e) {
        countPiece(s, e);
        appendLinePiece(sink, keep, s, e);
    }

    Sink& sink;
    State state = Between;
    bool lineStarted = false;
    uchar lineFirst = 0;
    qint64 lineChars = 0;
    qint64 lineTrailing = 0;
    // The record being read (1-based), its bases and the quality characters so far.
    qint64 record = 0;
    qint64 bases = 0;
    qint64 quality = 0;
    size_t keep = 0;
    QByteArray name;
    bool nameDone = false;
};

} // namespace

bool fastqPass(QIODevice& in, Sink& sink) {
    // The sequence is never longer than half the file.
    const qint64 left = bytesLeft(in);
    sink.reserveFor(left < 0 ? left : left / 2 + 1);
    FastqLines lines(sink);
    const bool ok = feedLines(in, lines, sink);
    if (ok)
        lines.finish();
    return ok;
}

} // namespace readerinput
