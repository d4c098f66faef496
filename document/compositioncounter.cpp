#include "document/compositioncounter.h"

#include <vector>

CompositionCounter::CompositionCounter() : classes(classify()) {}

const CompositionCounter::Classes& CompositionCounter::classify() {
    static const Classes table = [] {
        Classes t;
        // Each byte as countComposition() counts it, so that the two never disagree.
        for (int b = 0; b < 256; ++b) {
            const Composition one = countComposition({QChar(char16_t(b))}, 1, 1);
            t.kind[b] = one.a ? A : one.c ? C : one.g ? G : one.t ? T : one.gap ? Gap : Other;
        }
        std::array<uchar, 256> folded{};
        folded.fill(Other);
        for (const uchar b : {'A', 'a'})
            folded[b] = A;
        for (const uchar b : {'C', 'c'})
            folded[b] = C;
        for (const uchar b : {'G', 'g'})
            folded[b] = G;
        for (const uchar b : {'T', 't', 'U', 'u'})
            folded[b] = T;
        folded['-'] = Gap;
        t.folded = folded == t.kind;
        return t;
    }();
    return table;
}

void CompositionCounter::remove(const QChar* p, size_t n) {
    total -= qint64(n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        --counts[u < 256 ? classes.kind[u] : uchar(Other)];
    }
}

Composition CompositionCounter::composition() const {
    std::array<qint64, KindCount> n = counts;
#ifdef __SSE2__
    for (int k = A; k < Other; ++k)
        n[k] += sum(lanes[k]);
#endif
    Composition c;
    c.a = n[A];
    c.c = n[C];
    c.g = n[G];
    c.t = n[T];
    c.gap = n[Gap];
    c.other = total - c.a - c.c - c.g - c.t - c.gap;
    return c;
}
