#pragma once

#include "document/featuretrack.h"
#include "view3d/displaylist.h"
#include "view3d/overlaypainter.h"
#include "view3d/tickplacement.h"
#include "view3d/viewmath.h"

#include <QColor>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The features of a document's tracks laid along one build of its curve: for each part of
// each feature the runs of vertices its bases placed, found once per build (the camera does
// not change them), and from those the bands a picture draws and the labels it places. The
// view and the exports each keep one over their own copy of the curve; both draw the same.
class FeatureBands {
public:
    using Tracks = std::vector<std::shared_ptr<const FeatureTrack>>;
    using Strip = TickPlacement::Strip;

    // A band drawn on a curve seen whole takes every n-th vertex, about this many in all of the
    // strips drawn (n a power of two, so that zooming reuses what was made), and always the
    // first and last of each run: a band keeps its ends. A run of n vertices or fewer is then
    // less than a step of the drawing: a dot on its middle vertex.
    static constexpr qint64 mostVertices = qint64(1) << 12;

    struct Run {
        int strip = 0;
        int first = 0;
        int count = 0;
    };
    struct Band {
        int track = 0;
        qsizetype feature = 0;
        int kind = 0; // in kinds()
        QRgb colour = 0;
        qint64 length = 0; // bases its parts cover
        std::uint32_t firstRun = 0;
        std::uint32_t endRun = 0;
        // The middle vertex of its longest run, where its label stands.
        PositionIndex::Vertex anchor;
    };

    // Lays every feature of tracks along strips, whose vertices locate finds for base indices
    // (the strips' counts alone are read). Ends early, with no band, once stop is set.
    void build(const Tracks& tracks, const std::vector<Strip>& strips,
               const TickPlacement::Locate& locate, const std::atomic<bool>* stop = nullptr);
    // Whether built for these tracks (the same ones, in order).
    bool isFor(const Tracks& tracks) const;
    void clear();

    const std::vector<Band>& bands() const { return laid; }
    const std::vector<Run>& runs() const { return laidRuns; }
    // Every kind of the tracks, in the order first met.
    const QStringList& kinds() const { return kindNames; }

    // Per band, whether its kind is drawn (not in hidden).
    std::vector<char> shown(const QStringList& hidden) const;
    // The kinds drawn that have a band on the curve, in kinds()'s order, as the legend lists them.
    QStringList shownKinds(const QStringList& hidden) const;
    // The stride of a picture that draws these strips.
    int every(const std::vector<int>& drawn) const;

    // The shown bands' vertices on strip at stride every: pairs of line ends (GL_LINES), each in
    // its band's colour, and the dots of runs of one vertex or of no more than every. The same
    // again in the vertices' own colours: the curve's line drawn down the middle of its bands,
    // so that the bases still show through them (at stride 1 also through the dots).
    struct Batch {
        int every = 0;
        std::vector<DisplayList::PackedVertex> lines;
        std::vector<DisplayList::PackedVertex> points;
        std::vector<DisplayList::PackedVertex> curveLines;
        std::vector<DisplayList::PackedVertex> curvePoints;
    };
    Batch batch(int strip, const Strip& vertices, int every, const std::vector<char>& shown) const;
    // The vertices a run draws at stride every, in order.
    template <typename Visit> static void sample(const Run& run, int every, Visit visit) {
        const int last = run.first + run.count - 1;
        for (int i = run.first; i < last; i += every)
            visit(i);
        visit(last);
    }

    // The labels of the shown bands whose anchor is drawn and lands in a picture of size
    // through transform, longest feature first (then by track and file order), each kept only
    // where it meets no label kept before nor taken (the ticks' pieces).
    std::vector<OverlayPainter::Label>
    labels(const std::vector<Strip>& strips, const std::vector<int>& drawn,
           const std::vector<char>& shown, const viewmath::Matrix4& transform, QSizeF size,
           const OverlayPainter& painter, const std::vector<QRectF>& taken) const;

private:
    Tracks builtFor;
    std::vector<Band> laid;
    std::vector<Run> laidRuns;
    std::vector<std::vector<std::uint32_t>> runsOfStrip; // run indices, per strip
    std::vector<qint64> stripVertices;                   // band vertices, per strip
    std::vector<QString> names;                          // per band
    std::vector<std::uint32_t> byPriority;               // bands with a name, label order
    mutable std::vector<float> widths;                   // of the labels, once measured
    mutable QString widthsFont;
    // Where each label's anchor lies, in byPriority's order, about the curve's start (its
    // strip's origin added): read once from the strips rather than from far apart in their
    // vertices at every camera. Made again when a strip's vertices are not the same.
    struct Anchor {
        double x = 0;
        double y = 0;
        double z = 0;
        bool placed = false; // its strip has the vertex
    };
    mutable std::vector<Anchor> anchors;
    mutable std::vector<const void*> anchorsFrom; // per strip
    void findAnchors(const std::vector<Strip>& strips) const;
    QStringList kindNames;
};
