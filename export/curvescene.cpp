// CurveScene: what an export is made from, taken from a view or walked without one.

#include "export/curvescene.h"

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "document/parametertext.h"
#include "export/curveexport.h"
#include "view3d/curvebuilder.h"
#include "view3d/plotview.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <new>

// The first call fills %1 and %2 together. Each later one fills the lowest number still open, so
// the calls must stay in the order of the numbers.
QString CurveScene::caption() const {
    // Each value as the tool bar shows it.
    return QStringLiteral("%1, %2, K %3, modulus %4, gamma %5, %6-%7, Z increment %8")
        .arg(fileName, viewName)
        .arg(k)
        .arg(modulus)
        .arg(parametertext::gamma(gamma))
        .arg(start)
        .arg(end)
        .arg(parametertext::zIncrement(z));
}

namespace {

// The facts a caption states and the kind's name, from the snapshot the curve was walked with.
void describe(CurveScene& scene, const KorviaDoc* doc, ViewID id, const KorviaData& data) {
    scene.view = id;
    // An id with no kind leaves viewName empty and gapColours false, as the scene starts out.
    if (const ViewKind* kind = findViewKind(id)) {
        scene.viewName = QString(kind->name);
        // A rule is made here just to be asked whether it places gaps, and is dropped at once. A
        // kind without a rule counts as placing none.
        scene.gapColours = kind->makeRule && kind->makeRule()->placesGaps();
    }
    // A view may have no document. The names and the path then stay empty, while the values below
    // still come from data.
    if (doc) {
        scene.sourcePath = doc->pathName();
        scene.fileName = doc->title();
        if (scene.fileName.isEmpty())
            scene.fileName = QFileInfo(doc->pathName()).fileName();
    }
    scene.k = data.kVal;
    scene.modulus = data.modVal;
    scene.gamma = data.gammaVal;
    scene.start = data.startNuc;
    scene.end = data.endNuc;
    scene.z = data.zVal;
}

// The positions and bases of the placed vertices, one for each position the walk places. False
// when that does not give the vertices the curve has.
bool fillPositions(CurveScene& scene, const KorviaData& data, const std::vector<QChar>* nucs,
                   ViewID id) {
    const ViewKind* kind = findViewKind(id);
    if (!kind || !kind->makeRule)
        return false;
    const PlacedPositions placed(data, *kind->makeRule());
    qint64 expected = 0;
    // The vertices are counted from the strips, so copyStrips has to run before this function.
    for (const CurveScene::Strip& strip : scene.strips)
        expected += static_cast<qint64>(strip.vertices.size());
    scene.positions.clear();
    scene.bases.clear();
    scene.positions.reserve(static_cast<std::size_t>(expected));
    scene.bases.reserve(static_cast<std::size_t>(expected));
    const qint64 count = nucs ? static_cast<qint64>(nucs->size()) : 0;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, count);
    for (qint64 n = range.first; n < range.end; ++n) {
        if (!placed(nucs->data(), n))
            continue;
        // n counts from 0 and positions from 1: the base at index 0 is stored as position 1. Both
        // lists grow together, so one index serves for a vertex's position and its base.
        scene.positions.push_back(static_cast<std::int32_t>(n + 1));
        scene.bases.push_back(PlacedPositions::code((*nucs)[static_cast<std::size_t>(n)]));
    }
    // Only the number is compared. On false the lists keep what was gathered, and the caller must
    // clear them or drop the scene.
    return static_cast<qint64>(scene.positions.size()) == expected;
}

// Copies the vertices out of the chunks, so that the scene can outlive them. The chunks' order is
// kept, because positions and bases are matched to the vertices by order alone.
void copyStrips(CurveScene& scene, const std::vector<std::unique_ptr<DisplayList>>& chunks) {
    scene.strips.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        // An empty chunk gives no strip, so strips may be fewer than chunks.
        if (chunk->getVertexCount() == 0)
            continue;
        CurveScene::Strip strip;
        strip.originZ = chunk->getOriginZ();
        const DisplayList::Staging& staged = chunk->getStaged();
        strip.vertices.assign(staged.begin(), staged.end());
        scene.strips.push_back(std::move(strip));
    }
}

} // namespace

// Takes the curve as the view holds it, with the camera and projection of its paint, and works out
// only the positions anew. It returns a scene even when those cannot be told.
std::unique_ptr<CurveScene> sceneFromView(const PlotView& view) {
    auto scene = std::make_unique<CurveScene>();
    const KorviaData& data = view.getViewData();
    describe(*scene, view.getDocument(), view.getViewID(), data);
    copyStrips(*scene, view.chunks());
    if (!fillPositions(*scene, data,
                       view.getDocument() ? view.getDocument()->getNucList() : nullptr,
                       view.getViewID())) {
        // Vertices whose positions cannot be told: the picture is still right.
        scene->positions.clear();
        // vertexCount() counts positions, so it now gives 0 although the strips still hold the
        // curve.
        scene->bases.clear();
    }
    // A view with no width or height counts as 1 pixel there, so the scene's size is never empty.
    scene->size = QSize(std::max(view.width(), 1), std::max(view.height(), 1));
    scene->modelview = view.paintCamera();
    scene->projection = view.paintProjection();
    scene->projectionKind = PlotView::getProjection();
    scene->background = PlotView::clearColor();
    scene->centerX = view.getCenterX();
    scene->centerY = view.getCenterY();
    return scene;
}

// Walks the curve itself, then derives the matrices from its circle and extent. On failure it
// returns null, with the reason in *error if the caller gave one.
std::unique_ptr<CurveScene> buildScene(const KorviaDoc& doc, const SceneRequest& request,
                                       QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const ViewKind* kind = findViewKind(request.view);
    if (!kind || !kind->makeRule)
        return fail(QStringLiteral("There is no 3D view of that kind."));
    if (request.size.width() < 1 || request.size.height() < 1)
        return fail(QStringLiteral("The picture size must be at least 1 x 1."));

    // One copy of the settings serves the rule, the caption facts, the walk and the positions, so
    // that they agree with each other.
    const KorviaData data = doc.getModelData();
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);

    auto scene = std::make_unique<CurveScene>();
    describe(*scene, &doc, request.view, data);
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
            // The first chunk with vertices sets the extent outright and later ones widen it, so
            // the values it starts with never count. Chunks from 5 to 9 and from 7 to 12 give 5 to
            // 12.
            extent.minZ = any ? std::min(extent.minZ, chunk->getMinZ()) : chunk->getMinZ();
            extent.maxZ = any ? std::max(extent.maxZ, chunk->getMaxZ()) : chunk->getMaxZ();
            extent.axisRadius =
                any ? std::max(extent.axisRadius, chunk->getAxisRadius()) : chunk->getAxisRadius();
            any = true;
        }
        copyStrips(*scene, curve.chunks);
        // The extent and the vertices have been taken from the chunks by now. Letting them go here
        // frees their memory before the positions need theirs.
        curve.chunks.clear();
        // Unlike in sceneFromView, a mismatch is a failure here: no scene is returned without its
        // positions.
        if (!fillPositions(*scene, data, nucs, request.view))
            return fail(QStringLiteral("The curve's vertices do not match its sequence."));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("There is not enough memory for this curve."));
    }

    const int width = request.size.width();
    const int height = request.size.height();
    const viewmath::Box box = viewmath::projectionBox(circle.radius, width, height);
    viewmath::Camera camera;
    double unitsPerPixel = 0;
    // Without fit the camera stays as it is constructed and unitsPerPixel stays 0.
    if (request.fit) {
        const viewmath::Fit fit = viewmath::fitView(request.projection, extent, circle.radius,
                                                    circle.centerX, circle.centerY, width, height);
        camera = fit.camera;
        unitsPerPixel = fit.unitsPerPixel;
    }
    scene->size = request.size;
    scene->modelview =
        viewmath::modelviewMatrix(camera, camera.zRot, circle.centerX, circle.centerY);
    // This takes the finished modelview, so that must be set first. A curve with no vertex has no
    // known extent and passes null.
    scene->projection = viewmath::paintProjection(
        request.projection, box, circle.centerY, unitsPerPixel, request.fit,
        any ? &extent : nullptr, scene->modelview, width, height);
    scene->projectionKind = request.projection;
    // The test is whether a choice was made, not which: a set value of false means black, and only
    // an unset one takes the views' colour.
    if (request.whiteBackground)
        scene->background = *request.whiteBackground ? QColor(255, 255, 255) : QColor(0, 0, 0);
    else
        scene->background = PlotView::clearColor();
    scene->centerX = circle.centerX;
    scene->centerY = circle.centerY;
    return scene;
}
