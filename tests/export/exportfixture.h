#pragma once

// Helpers shared by the export tests: views of each kind on documents read from real files,
// and pictures compared pixel by pixel.

#include "curve/viewkinds.h"
#include "export/curveexport.h"
#include "tests/support/testfiles.h"
#include "tests/view3d/viewfixture.h"

#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace exportfixture {

// A sequence over ACGT with a gap run every 97 bases and an N now and then, so that every
// rule has something to place, skip or repeat.
inline QByteArray mixedBases(int count, unsigned seed = 7) {
    QByteArray seq = bases(count, seed);
    for (int i = 50; i < count; i += 97)
        for (int j = i; j < std::min(i + 5, count); ++j)
            seq[j] = '-';
    for (int i = 31; i < count; i += 211)
        seq[i] = 'N';
    return seq;
}

inline ImageOptions sized(QSize size) {
    ImageOptions options;
    options.size = size;
    return options;
}

// A headless scene of the kind, as the command line asks for it.
inline SceneRequest requestFor(ViewID id) {
    SceneRequest request;
    request.view = id;
    return request;
}

inline std::unique_ptr<fixture::RawView> viewOf(ViewID id, KorviaDoc* doc) {
    return std::make_unique<fixture::RawView>(findViewKind(id)->makeRule(), id, doc);
}

// Pixels of a that are not background, and the share of them with a pixel of b within
// distance pixels that is not background either (of the same colour when sameColour).
struct Match {
    int pixels = 0;
    double share = 1;
};
inline Match match(const QImage& a, const QImage& b, QRgb background, int distance,
                   bool sameColour) {
    const QImage ia = a.convertToFormat(QImage::Format_RGB32);
    const QImage ib = b.convertToFormat(QImage::Format_RGB32);
    Match m;
    int found = 0;
    for (int y = 0; y < ia.height(); ++y) {
        for (int x = 0; x < ia.width(); ++x) {
            const QRgb c = ia.pixel(x, y) & 0xffffff;
            if (c == (background & 0xffffff))
                continue;
            ++m.pixels;
            bool hit = false;
            for (int dy = -distance; dy <= distance && !hit; ++dy) {
                for (int dx = -distance; dx <= distance && !hit; ++dx) {
                    const int u = x + dx;
                    const int v = y + dy;
                    if (!ib.valid(u, v))
                        continue;
                    const QRgb d = ib.pixel(u, v) & 0xffffff;
                    hit = sameColour ? d == c : d != (background & 0xffffff);
                }
            }
            found += hit;
        }
    }
    m.share = m.pixels > 0 ? static_cast<double>(found) / m.pixels : 1.0;
    return m;
}

} // namespace exportfixture
