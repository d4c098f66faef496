#include "document/sequencereader.h"

#include "document/readerinput.h"

using namespace readerinput;

namespace {

// GenBank-style lines: header lines up to one that starts with the word ORIGIN; then sequence
// lines, each stripped at both ends, without blanks and without its leading position number,
// up to the "//" line that ends the record.
class GenBankLines {
public:
    explicit GenBankLines(Sink& out) : sink(out) {}

    bool foundOrigin() const { return found; }

    void segment(const uchar* s, const uchar* e) {
        if (inSequence)
            sequenceSegment(s, e);
        else
            headerSegment(s, e);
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
            if (phase == RecordEnd)
                inSequence = false;
        } else if (phase == OriginLine || (phase == Word && matched == OriginLength)) {
            inSequence = found = true;
        }
        phase = Lead;
        matched = 0;
    }

private:
    static constexpr char Origin[] = "ORIGIN";
    static constexpr int OriginLength = 6;

    void appendSlash() {
        static const uchar slash = '/';
        sink.append(&slash, 1);
        keep = sink.size();
    }

    void headerSegment(const uchar* s, const uchar* e) {
        if (phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            phase = Word;
        }
        if (phase != Word)
            return;
        while (s < e && matched < OriginLength) {
            if (*s != uchar(Origin[matched])) {
                phase = Skip;
                return;
            }
            ++matched;
            ++s;
        }
        // A whole word only: "ORIGINAL" does not start the sequence. What follows is ignored.
        if (s < e)
            phase = isSpace(*s) ? OriginLine : Skip;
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
            keep = sink.size();
        }
        if (q < e)
            sink.appendNoBlanks(q, size_t(e - q));
    }

    enum Phase { Lead, Word, OriginLine, Skip, Slash, Digits, Content, RecordEnd };
    Sink& sink;
    bool inSequence = false;
    bool found = false;
    Phase phase = Lead;
    int matched = 0;
    size_t keep = 0;
};

} // namespace

bool SequenceReader::readGenBank(QIODevice& in, std::vector<QChar>& out, bool* foundOrigin) {
    Sink sink(out);
    // The sequence is never longer than the file.
    sink.reserveMore(bytesLeft(in));
    GenBankLines lines(sink);
    const bool ok = feedLines(in, lines);
    if (foundOrigin)
        *foundOrigin = lines.foundOrigin();
    return ok;
}
