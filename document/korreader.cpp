#include "document/sequencereader.h"

#include "document/korviadata.h"
#include "document/numbertoken.h"
#include "document/readerinput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using namespace readerinput;

namespace {

int clampToInt(qint64 v) {
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// .kor: the parameters as white-space-separated numbers up to the first token that is no
// number, then the sequence from there on as stripped lines.
class KorLines {
public:
    KorLines(Sink& out, KorviaData& parameters, qint64 fileSize)
        : sink(out), data(parameters), fileBytes(fileSize), sequence(out, false) {}

    void segment(const uchar* s, const uchar* e) {
        while (inHeader && s < e) {
            if (!inToken) {
                while (s < e && isSpace(*s))
                    ++s;
                if (s == e)
                    return;
                inToken = true;
                tokenStart = sink.size();
                token = NumberToken(field == GammaField);
            }
            const uchar* t = s;
            while (t < e && !isSpace(*t))
                ++t;
            // The token's bytes go to the sink at once: they are sequence if it is no number.
            sink.append(s, size_t(t - s));
            if (!token.feed(s, t)) {
                startSequence(true);
                s = t;
                break;
            }
            s = t;
            if (s < e)
                finishToken();
        }
        if (!inHeader && s < e)
            sequence.segment(s, e);
    }

    void endLine() {
        if (inHeader && inToken)
            finishToken();
        if (!inHeader)
            sequence.endLine();
    }

private:
    enum { GammaField = 5, FirstFilter = 6, CountField = 18, FieldCount = 19 };

    void finishToken() {
        inToken = false;
        if (!token.complete()) {
            startSequence(true);
            return;
        }
        sink.truncate(tokenStart);
        store(field++);
        if (field == FieldCount)
            startSequence(false);
    }

    void store(int index) {
        // Positions take the whole 64-bit count; the other fields are ints.
        const qint64 position = token.integer();
        const int v = clampToInt(position);
        switch (index) {
        case 0:
            data.kVal = v;
            break;
        case 1:
            data.modVal = v;
            break;
        case 2:
            data.startNuc = position;
            break;
        case 3:
            data.endNuc = position;
            break;
        case 4:
            data.zVal = v;
            break;
        case GammaField:
            data.gammaVal = float(token.decimal());
            break;
        case CountField:
            count = token.integer();
            break;
        default:
            data.filter[index - FirstFilter] = token.integer() != 0;
            break;
        }
    }

    // The header ends: with the current token as the first sequence text, or after the count.
    void startSequence(bool tokenIsSequence) {
        inHeader = false;
        if (tokenIsSequence)
            sequence.startContent();
        // The stated count only sizes the vector, and only when the file can hold it.
        if (count >= 0 && fileBytes >= 0 && count <= fileBytes)
            sink.reserveFor(count);
        else
            sink.reserveFor(fileBytes);
    }

    Sink& sink;
    KorviaData& data;
    const qint64 fileBytes;
    StrippedLines sequence;
    bool inHeader = true;
    bool inToken = false;
    int field = 0;
    size_t tokenStart = 0;
    qint64 count = -1;
    NumberToken token;
};

// Brings the parameters into the ranges that the document's setters accept.
void clampParameters(KorviaData& d, size_t count) {
    const qint64 n = qint64(std::min<size_t>(count, size_t(std::numeric_limits<qint64>::max())));
    d.kVal = std::max(d.kVal, 1);
    d.modVal = std::max(d.modVal, 1);
    if (!std::isfinite(d.gammaVal))
        d.gammaVal = KorviaData().gammaVal;
    else if (d.gammaVal == 0.0f)
        d.gammaVal = 1.0f;
    if (n >= 2) {
        d.endNuc = std::clamp<qint64>(d.endNuc, 2, n);
        d.startNuc = std::clamp<qint64>(d.startNuc, 1, d.endNuc - 1);
    } else {
        d.startNuc = 1;
        d.endNuc = n;
    }
}

} // namespace

namespace readerinput {

bool korPass(QIODevice& in, Sink& sink, KorviaData& data) {
    data = KorviaData();
    KorLines lines(sink, data, bytesLeft(in));
    const bool ok = feedLines(in, lines, sink);
    clampParameters(data, sink.total());
    return ok;
}

} // namespace readerinput
