// buildScene: a curve walked and looked at as a new view would, without GL or a widget.

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <new>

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

    const KorviaData data = doc.getModelData();
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);

    auto scene = std::make_unique<CurveScene>();
    scene->describe(request.view, data, doc.pathName(), doc.title());
    viewmath::Circle circle;
    viewmath::Extent extent;
    bool any = false; // a vertex placed: the extent is known
    try {
        const std::vector<QChar>* nucs = doc.getNucList();
        CurveBuilder builder(data, *rule, doc.getGammaVal());
        Curve curve = builder.build(nucs->data(), static_cast<qint64>(nucs->size()));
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
        if (!scene->placePositions(data, *rule, nucs))
            return fail(QStringLiteral("The curve's vertices do not match its sequence."));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("There is not enough memory for this curve."));
    }

    const int width = request.size.width();
    const int height = request.size.height();
    const viewmath::Box box = viewmath::projectionBox(circle.radius, width, height);
    viewmath::Camera camera;
    double unitsPerPixel = 0;
    if (request.fit) {
        const viewmath::Fit fit = viewmath::fitView(request.projection, extent, circle.radius,
                                                    circle.centerX, circle.centerY, width, height);
        camera = fit.camera;
        unitsPerPixel = fit.unitsPerPixel;
    }
    scene->size = request.size;
    scene->modelview =
        viewmath::modelviewMatrix(camera, camera.zRot, circle.centerX, circle.centerY);
    scene->projection = viewmath::paintProjection(
        request.projection, box, circle.centerY, unitsPerPixel, request.fit,
        any ? &extent : nullptr, scene->modelview, width, height);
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
