// buildScene: a curve walked and looked at as a new view would, without GL or a widget.

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"
#include "view3d/cameracontroller.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <new>
#include <optional>

namespace {

// The box of the vertices of span's bases, as a view fits to them; for a span that places
// none, its stretch of z between the vertices around it, across the circle.
std::optional<CameraController::Bounds> focusBounds(const CurveScene& scene, SequenceSpan span,
                                                    const viewmath::Circle& circle) {
    CameraController::Bounds box;
    bool any = false;
    std::optional<double> before; // z of the last vertex before span, and the first after
    std::optional<double> after;
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        for (const DisplayList::PackedVertex& v : strip.vertices) {
            const qint64 position = vertex < scene.positions.size() ? scene.positions[vertex] : 0;
            ++vertex;
            const double p[3] = {v.x, v.y, strip.originZ + v.z};
            if (position < span.start) {
                before = p[2];
                continue;
            }
            if (position > span.end) {
                if (!after)
                    after = p[2];
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                box.low[axis] = any ? std::min(box.low[axis], p[axis]) : p[axis];
                box.high[axis] = any ? std::max(box.high[axis], p[axis]) : p[axis];
            }
            any = true;
        }
    }
    if (any)
        return box;
    if (!before && !after)
        return std::nullopt;
    const double radius = std::max(static_cast<double>(circle.radius), 1.0);
    box.low[0] = circle.centerX - radius;
    box.high[0] = circle.centerX + radius;
    box.low[1] = circle.centerY - radius;
    box.high[1] = circle.centerY + radius;
    box.low[2] = std::min(before.value_or(*after), after.value_or(*before));
    box.high[2] = std::max(before.value_or(*after), after.value_or(*before));
    return box;
}

} // namespace

std::unique_ptr<CurveScene> buildScene(const KorviaDoc& doc, const SceneRequest& request,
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

    KorviaData data = doc.getModelData();
    // A focus outside the range widens it, as going to it in a view does.
    std::optional<SequenceSpan> focus = request.focus;
    if (focus) {
        const qint64 length = doc.length();
        focus->start = std::clamp<qint64>(focus->start, 1, std::max<qint64>(length, 1));
        focus->end = std::clamp<qint64>(focus->end, focus->start, std::max<qint64>(length, 1));
        data.startNuc = std::min<qint64>(data.startNuc, focus->start);
        data.endNuc = std::max<qint64>(data.endNuc, focus->end);
    }
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);

    auto scene = std::make_unique<CurveScene>();
    scene->describe(request.view, data, doc.pathName(), doc.title());
    scene->records = doc.sharedRecordSpans();
    viewmath::Circle circle;
    viewmath::Extent extent;
    bool any = false; // a vertex placed: the extent is known
    try {
        const PackedSequence& sequence = doc.sequence();
        CurveBuilder builder(data, *rule, doc.getGammaVal());
        Curve curve = builder.build(sequence);
        circle = curve.circle;
        for (const auto& chunk : curve.chunks) {
            if (chunk->getVertexCount() == 0)
                continue;
            extent.minZ = any ? std::min(extent.minZ, chunk->getMinZ()) : chunk->getMinZ();
            extent.maxZ = any ? std::max(extent.maxZ, chunk->getMaxZ()) : chunk->getMaxZ();
            extent.axisRadius =
                any ? std::max(extent.axisRadius, chunk->getAxisRadius()) : chunk->getAxisRadius();
            any = true;
        }
        scene->takeStrips(curve.chunks);
        curve.chunks.clear();
        if (!scene->placePositions(data, *rule, &sequence))
            return fail(QStringLiteral("The curve's vertices do not match its sequence."));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("There is not enough memory for this curve."));
    }

    const int width = request.size.width();
    const int height = request.size.height();
    std::optional<std::optional<CameraController::Bounds>> turnedTo;
    if (focus) {
        turnedTo = focusBounds(*scene, *focus, circle);
        scene->overlays.highlight = {*focus};
    }
    const CameraController::Look look = CameraController::lookAt(
        request.projection, circle, any ? std::optional(extent) : std::nullopt, width, height,
        request.fit, turnedTo, request.aspect);
    scene->size = request.size;
    scene->modelview = look.modelview;
    scene->projection = look.projection;
    scene->overlays.zScale = look.zScale;
    scene->projectionKind = request.projection;
    scene->background =
        request.whiteBackground.value_or(false) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    scene->centerX = circle.centerX;
    scene->centerY = circle.centerY;
    scene->overlays.ticks = request.ticks;
    scene->overlays.legend = request.legend;
    scene->overlays.features = request.features;
    if (request.features) {
        scene->overlays.featureTracks = doc.featureTracks();
        scene->overlays.hiddenKinds = doc.hiddenKinds();
    }
    return scene;
}
