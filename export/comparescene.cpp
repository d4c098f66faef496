// buildCompareScene: several curves walked and placed as a comparison view places them.

#include "export/comparescene.h"

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "view3d/cameracontroller.h"
#include "view3d/comparelayout.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <climits>
#include <new>

// Builds one 3D scene from two or more sequences by walking each into a part of its own, then
// shifting the parts into a shared scene and aiming the camera at the whole. The request is
// checked first, and a refusal returns null with its reason in error. Placing needs the circles of
// all curves, so no part joins the scene until every source has been walked. The parts, circles,
// extents and titles share one index per source.
std::unique_ptr<CurveScene> buildCompareScene(const std::vector<CompareSource>& sources,
                                              const KorviaData& parameters,
                                              const SceneRequest& request, bool overlaid,
                                              QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const ViewKind* kind = findViewKind(request.view);
    if (kind == nullptr || kind->makeRule == nullptr)
        return fail(QStringLiteral("There is no 3D view of that kind."));
    if (request.size.width() < 1 || request.size.height() < 1)
        return fail(QStringLiteral("The picture size must be at least 1 x 1."));
    if (sources.size() < 2)
        return fail(QStringLiteral("A comparison needs two or more sequences."));

    auto scene = std::make_unique<CurveScene>();
    std::vector<CurveScene> parts;
    std::vector<viewmath::Circle> circles;
    std::vector<std::optional<viewmath::Extent>> extents;
    QStringList titles;
    // One rule serves all sources; its gamma and Z increment are set again before each walk.
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    try {
        for (const CompareSource& source : sources) {
            if (source.doc == nullptr)
                return fail(QStringLiteral("A sequence of the comparison is missing."));
            KorviaData data = parameters;
            const KorviaData own = source.doc->getModelData();
            const SequenceSpan range = source.span.value_or(SequenceSpan{own.startNuc, own.endNuc});
            // Both ends are raised to at least 1. A document whose range is 1 to 0, as for an
            // empty sequence, is walked with 1 to 1.
            data.startNuc = std::max<qint64>(range.start, 1);
            data.endNuc = std::max<qint64>(range.end, 1);
            rule->setGamma(data.gammaVal);
            rule->setZIncrement(data.zVal);
            const PackedSequence& sequence = source.doc->sequence();
            CurveBuilder builder(data, *rule, data.gammaVal);
            Curve curve = builder.build(sequence);
            std::optional<viewmath::Extent> extent;
            for (const auto& chunk : curve.chunks) {
                // A chunk without vertices has no say in the extent; a curve made only of such
                // chunks keeps none.
                if (chunk->getVertexCount() == 0)
                    continue;
                if (!extent) {
                    extent = viewmath::Extent{chunk->getMinZ(), chunk->getMaxZ(),
                                              chunk->getAxisRadius()};
                    continue;
                }
                // The extent grows to cover each further chunk: Z from -2 to 3 joined with 1 to 7
                // gives -2 to 7.
                extent->minZ = std::min(extent->minZ, chunk->getMinZ());
                extent->maxZ = std::max(extent->maxZ, chunk->getMaxZ());
                extent->axisRadius = std::max(extent->axisRadius, chunk->getAxisRadius());
            }
            CurveScene part;
            part.takeStrips(curve.chunks);
            curve.chunks.clear();
            // Comes after takeStrips(), as the positions belong to the strips the part now holds.
            // A mismatch refuses the whole comparison, not just this source.
            if (!part.placePositions(data, *rule, &sequence))
                return fail(QStringLiteral("The curve's vertices do not match its sequence."));
            // All four lists grow together at the end of the round, which keeps index i on the
            // same source in each.
            parts.push_back(std::move(part));
            circles.push_back(curve.circle);
            extents.push_back(extent);
            titles << source.title;
        }
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("There is not enough memory for this comparison."));
    }

    const std::vector<comparelayout::Shift> shifts = comparelayout::place(circles, overlaid);
    const viewmath::Circle circle = comparelayout::enclosing(circles, shifts);
    const std::optional<viewmath::Extent> extent = comparelayout::extent(extents, shifts);
    // The first source's path stands for the whole scene, while the titles of all are joined, as
    // in "a, b".
    scene->describe(request.view, parameters, sources.front().doc->pathName(),
                    titles.join(QStringLiteral(", ")));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The label has to be made before appendShifted(), which is given the part by move. A part
        // without strips gets no label, and a curve without an extent is labelled at Z 0.
        if (!parts[i].strips.empty())
            scene->overlays.laneLabels.push_back(comparelayout::label(
                titles.at(static_cast<qsizetype>(i)), circles[i], shifts[i],
                extents[i] ? extents[i]->minZ : 0, static_cast<int>(i), overlaid));
        comparelayout::appendShifted(*scene, std::move(parts[i]), shifts[i]);
    }

    // The camera is fitted to the circle and extent around all shifted curves, so it has to follow
    // the placing.
    const CameraController::Look look =
        CameraController::lookAt(request.projection, circle, extent, request.size.width(),
                                 request.size.height(), request.fit, std::nullopt, request.aspect);
    scene->size = request.size;
    scene->modelview = look.modelview;
    scene->projection = look.projection;
    scene->overlays.zScale = look.zScale;
    scene->projectionKind = request.projection;
    // Black unless a white background was asked for; an unset choice counts as no.
    scene->background =
        request.whiteBackground.value_or(false) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    scene->centerX = circle.centerX;
    scene->centerY = circle.centerY;
    // Positions run per member: ticks along one curve's positions do not apply.
    scene->overlays.ticks = false;
    scene->overlays.legend = request.legend;
    return scene;
}
