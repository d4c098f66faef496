// CurveScene: what an export is made from, taken from a view or walked without one.

#include "view3d/curvescene.h"

#include "curve/viewkinds.h"
#include "document/parametertable.h"
#include "view3d/curvebuilder.h"
#include "view3d/legend.h"

#include <QFileInfo>

QString CurveScene::caption() const {
    // Each value as the tool bar shows it, in the parameter table's words.
    KorviaData shown;
    shown.kVal = k;
    shown.modVal = modulus;
    shown.gammaVal = gamma;
    shown.startNuc = start;
    shown.endNuc = end;
    shown.zVal = z;
    // Nothing is put between the view name and the table's text, so parametertable::caption has to
    // bring its own leading separator.
    return fileName + QStringLiteral(", ") + viewName + parametertable::caption(shown);
}

void CurveScene::describe(ViewID id, const KorviaData& data, const QString& path,
                          const QString& title) {
    view = id;
    sourcePath = path;
    // The document's title wins; without one the name is the last part of path, and with both
    // empty the name stays empty.
    fileName = title.isEmpty() ? QFileInfo(path).fileName() : title;
    k = data.kVal;
    modulus = data.modVal;
    gamma = data.gammaVal;
    start = data.startNuc;
    end = data.endNuc;
    z = data.zVal;
    overlays.gapColours = legend::showsGap(id);
    const ViewKind* kind = findViewKind(id);
    viewName = kind != nullptr ? QString(kind->name) : QString();
}

void CurveScene::takeStrips(const std::vector<std::unique_ptr<DisplayList>>& chunks) {
    strips.clear();
    strips.reserve(chunks.size());
    // Taken from the first chunk even if that one holds no vertex: the builder gives its chunks
    // the same step.
    vertexSpacing = chunks.empty() ? 0 : chunks.front()->getVertexSpacing();
    for (const auto& chunk : chunks) {
        // The walk opens a new chunk while positions remain, even if none of them is placed, so
        // the last one can be empty. After a skip, a strip's index is no longer its chunk's index.
        if (chunk->getVertexCount() == 0)
            continue;
        Strip strip;
        strip.originZ = chunk->getOriginZ();
        strip.centerZ = chunk->getCenterZ();
        strip.firstBase = chunk->getFirstBase();
        // Staged, or walked again for the copy.
        const DisplayList::Vertices staged = chunk->vertices();
        strip.vertices.assign(staged.begin(), staged.end());
        strips.push_back(std::move(strip));
    }
}

bool CurveScene::placePositions(const KorviaData& data, SequenceParser& rule,
                                const PackedSequence* sequence) {
    // The walk is not repeated here: whether a position is placed depends on its index and
    // character alone, so no coordinates are needed.
    const PlacedPositions placed(data, rule);
    qint64 expected = 0;
    for (const Strip& strip : strips)
        expected += static_cast<qint64>(strip.vertices.size());
    positions.clear();
    bases.clear();
    positions.reserve(static_cast<std::size_t>(expected));
    bases.reserve(static_cast<std::size_t>(expected));
    // A null sequence counts as empty, which leaves the range empty and keeps the dereference
    // below from being reached.
    const qint64 count = sequence ? sequence->size() : 0;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, count);
    rangeEnd = std::max(range.first, range.end);
    if (range.length() > 0) {
        PackedSequence::Cursor at(*sequence);
        for (qint64 n = range.first; n < range.end; ++n) {
            const char c = at(n);
            if (!placed.placesAt(n, c))
                continue;
            positions.push_back(n + 1);
            bases.push_back(c);
        }
    }
    // Positions and vertices are matched by order alone, so only equal totals let them be paired.
    // No strips and no sequence compare 0 with 0 and succeed.
    if (static_cast<qint64>(positions.size()) == expected)
        return true;
    positions.clear();
    bases.clear();
    return false;
}
