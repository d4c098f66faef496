#pragma once

#include "document/featuretrack.h"
#include "document/korviadata.h"
#include "document/korviaview.h"
#include "document/recordtable.h"
#include "document/sequencefeature.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QChar>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PackedSequence;
class SequenceParser;

// What a picture or a vertex list is made from, without GL and without the view: the curve's
// full-detail vertices with their 1-based sequence positions and bases, the matrices a paint
// of the view loads, its background and axes, what is drawn over the curve, and the facts a
// caption states. A view fills one (PlotView::scene()), and so does a walk without a view.
class CurveScene {
public:
    // One line strip, as the view draws each chunk: vertices relative to originZ.
    struct Strip {
        double originZ = 0;
        double centerZ = 0;         // the middle of the strip's z extent
        std::int64_t firstBase = 0; // 0-based index of the base of its first vertex
        std::vector<DisplayList::PackedVertex> vertices;
    };

    std::vector<Strip> strips;
    // One per vertex, in the strips' order: the base's 1-based index in the sequence and the
    // character.
    std::vector<qint64> positions;
    std::vector<char> bases;
    // The 0-based index after the range's last base, and the z step between vertices.
    qint64 rangeEnd = 0;
    double vertexSpacing = 0;

    // The size the matrices were made for; an export at another size scales the picture.
    QSize size{800, 600};
    viewmath::Matrix4 modelview = viewmath::identity();
    viewmath::Matrix4 projection = viewmath::identity();
    int projectionKind = 1; // 0 perspective, otherwise orthographic
    QColor background{0, 0, 0};
    bool axes = true;
    // The white line the view draws through the circle's centre, parallel to z.
    float centerX = 0;
    float centerY = 0;

    // What is drawn over the curve, as a view shows it.
    struct Overlays {
        bool legend = false;
        bool gapColours = false; // the rule places gaps: the legend shows their grey
        double zScale = 1;       // z against x and y in the modelview: the legend notes it
        bool ticks = false;
        qint64 marker = -1; // 1-based position, or none
        std::vector<SequenceSpan> highlight;
        // The feature bands and labels of the tracks' kinds not hidden.
        bool features = false;
        std::vector<std::shared_ptr<const FeatureTrack>> featureTracks;
        QStringList hiddenKinds;
        // The strips the view drew, ascending; unset: those with a vertex in the picture.
        std::optional<std::vector<int>> drawnStrips;
        // The titles of a comparison's curves, each at the model point where its lane
        // begins; line moves a title down by that many lines (overlaid curves share a start).
        struct LaneLabel {
            QString text;
            double x = 0;
            double y = 0;
            double z = 0;
            int line = 0;
        };
        std::vector<LaneLabel> laneLabels;
    };
    Overlays overlays;

    // What a headless scene was walked from: a vertex list walks it again as it writes rather
    // than keeping every vertex, and strips may then be empty. The rule is the view's (view),
    // given the snapshot's gamma and z setting; documentGamma is the one the cells follow.
    struct Walk {
        std::shared_ptr<const PackedSequence> sequence;
        KorviaData data;
        float documentGamma = 0;
    };
    std::shared_ptr<const Walk> walk;
    // The strips hold every vertex of the curve; else (reduced for a picture, or none) a vertex
    // list walks the curve again.
    bool everyVertex = true;

    // The sequence's records, which the ticks count in; none for a sequence of one.
    std::shared_ptr<const RecordTable> records;

    // Caption facts.
    ViewID view = ViewGapStripped;
    QString fileName;
    QString sourcePath; // the sequence file, which an export may not overwrite
    QString viewName;
    int k = 0;
    int modulus = 1;
    float gamma = 0;
    qint64 start = 0;
    qint64 end = 0;
    int z = 0;

    qint64 vertexCount() const { return static_cast<qint64>(positions.size()); }
    // "lambda.fa, Gap Stripped, K 300, modulus 1, gamma 750, 1-48502, Z increment 0.100000"
    QString caption() const;

    // ---- filling ----
    // The caption's facts and the legend's gap rule from the snapshot the curve was walked
    // with; path and title are the document's (empty for none).
    void describe(ViewID id, const KorviaData& data, const QString& path, const QString& title);
    // Copies the chunks' staged vertices, one strip per chunk that has any.
    void takeStrips(const std::vector<std::unique_ptr<DisplayList>>& chunks);
    // The positions and bases of the placed vertices, one for each position the walk of data
    // through rule places in sequence (none: an empty one). False (and none) when that does not
    // give the vertices the strips have: the picture is still right, only the positions cannot
    // be told.
    bool placePositions(const KorviaData& data, SequenceParser& rule,
                        const PackedSequence* sequence);
};
