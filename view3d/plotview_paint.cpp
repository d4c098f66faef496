// PlotView: GL set-up and painting.

#include "view3d/plotview.h"

#include "view3d/legend.h"

#include "document/korviadoc.h"
#include "view3d/featurestyle.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>

void PlotView::cleanupGL() {
    // The context goes away (the view closes or moves to another top-level window): its
    // buffers must be deleted while it is current. A new context rebuilds the curve.
    renderer->releaseLevels();
    scheduler->releaseAll();
    gl = nullptr;
    renderer->setFunctions(nullptr);
    scheduler->contextLost();
}

CameraController& PlotView::cameraNow() const {
    cameraController->setWindowSize(size());
    return *cameraController;
}

void PlotView::initializeGL() {
    QObject::disconnect(contextCleanup);
    contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlotView::cleanupGL);
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl && !gl->initializeOpenGLFunctions())
        gl = nullptr;
    renderer->setFunctions(gl);
    if (!gl)
        return;
    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glShadeModel(GL_FLAT);
    if (scheduler->rebuildsOnNewContext())
        renderList();
}

void PlotView::resizeGL(int width, int height) {
    if (height == 0)
        height = 1;
    // The box follows the circle here (and once for the first curve), so a rebuild does not
    // rescale the picture under the user's hands; its vertical position follows the circle's
    // centre at every paint.
    cameraNow().sizeBox(width, height);
    if (lastFrame && lastFrame->isVisible())
        lastFrame->setGeometry(rect());
    if (!gl)
        return;
    gl->glViewport(0, 0, width, height);
    loadProjection(cameraController->resizeProjection());
}

void PlotView::loadProjection(const viewmath::Matrix4& projection) {
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixd(projection.data());
    gl->glMatrixMode(GL_MODELVIEW);
}

void PlotView::paintGL() {
    if (!gl)
        return;
    renderer->syncLevels();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const CameraController& eye = cameraNow();
    const viewmath::Matrix4 p = eye.resizeProjection();
    loadProjection(p);
    // Composed in double on this side: each chunk then adds its own origin to it (camera-
    // relative drawing), so a chunk far along z is as sharp as the first.
    const viewmath::Matrix4 camera = eye.modelview();
    gl->glLoadMatrixd(camera.data());
    renderer->drawAxes(getCenterX(), getCenterY());
    DisplayList::extractFrustum(p.data(), camera.data());

    // Automatic rotation moves the camera at every tick.
    const bool turning = CameraController::isAutoRotate();
    if (turning)
        cameraController->markMoving();
    ChunkRenderer::Frame frame;
    frame.modelview = camera;
    frame.moving = eye.isMoving() || turning;
    // The step of a block in pixels: orthographic, the box's scale (the finer axis);
    // perspective, the focal length in pixels over the depth.
    frame.scale.perspective = CameraController::projection() == 0;
    if (frame.scale.perspective) {
        frame.scale.focalPixels = p[5] * std::max(height(), 1) / 2.0;
        frame.scale.nearDepth = p[14] / (p[10] - 1);
    } else {
        const viewmath::OrthoBox box = eye.orthoBox();
        frame.scale.pixelsPerUnit =
            std::max(std::max(width(), 1) / box.width, std::max(height(), 1) / box.height);
    }
    // Chunks drawn from their staged vertices get buffers in the next paints.
    if (renderer->draw(frame).wantsAnother)
        QOpenGLWidget::update();

    paintBands(camera);
    paintHighlight(camera);
    paintOverlay();
}

// ---- feature bands ----

void PlotView::setFeaturesShown(bool on) {
    featuresShown = on;
}

bool PlotView::areFeaturesShown() {
    return featuresShown;
}

namespace {

// The vertices a strip reads: staged ones, or, for chunks drawn at full detail, regenerated ones
// the strip holds.
void fillBandStrip(const DisplayList& chunk, bool drawn, FeatureBands::Strip& strip) {
    if (chunk.isStaged()) {
        strip.vertices = chunk.getStaged().data();
        return;
    }
    if (!chunk.hasVertices())
        return;
    // The rest on demand: a batch of bands walks its chunk again when it is made.
    strip.chunk = &chunk;
    if (!drawn)
        return;
    const DisplayList::Vertices regenerated = chunk.vertices();
    if (regenerated.size() != std::size_t(chunk.getVertexCount()))
        return;
    strip.held = regenerated.holder();
    strip.vertices = regenerated.data();
}

} // namespace

std::vector<FeatureBands::Strip> PlotView::bandStrips() const {
    std::vector<FeatureBands::Strip> strips;
    strips.reserve(chunks().size());
    // Regenerated only for chunks the latest draw showed at full detail: a reduced block
    // stands for thousands of chunks.
    std::vector<char> drawn(chunks().size(), 0);
    for (const LodPyramid::Item& item : renderer->lastDraw().items)
        if (item.level == 0 && item.index >= 0 &&
            static_cast<std::size_t>(item.index) < drawn.size())
            drawn[static_cast<std::size_t>(item.index)] = 1;
    for (std::size_t c = 0; c < chunks().size(); ++c) {
        const auto& chunk = chunks()[c];
        FeatureBands::Strip strip;
        // A chunk whose vertices went to the GL side alone has no band.
        fillBandStrip(*chunk, drawn[c] != 0, strip);
        strip.count = chunk->getVertexCount();
        strip.originZ = chunk->getOriginZ();
        strip.centerZ = chunk->getCenterZ();
        strips.push_back(strip);
    }
    return strips;
}

PlotView::BandsKey PlotView::bandsKeyNow() const {
    BandsKey key;
    key.chunks = chunks().size();
    key.serial = chunks().empty() ? 0 : chunks().front()->getSerial();
    if (const KorviaDoc* doc = getDocument())
        key.tracks = doc->featureTracks();
    return key;
}

void PlotView::setBandsInBackgroundFrom(qint64 bases) {
    bandsBackgroundFrom = std::max<qint64>(bases, 1);
}

void PlotView::takeBands(const BandsKey& key, FeatureBands&& bands) {
    featureBands = std::move(bands);
    bandsBuilt = true;
    bandsChunks = key.chunks;
    bandsSerial = key.serial;
    bandBatches.clear();
    joinedFor.clear();
    bandsShown.clear();
    labelsValid = false;
}

void PlotView::startBandsJob(const BandsKey& key) {
    if (bandsJob) {
        if (bandsJobKey == key)
            return;
        bandsJob->job()->cancel();
        bandsJob->deleteLater();
        bandsJob = nullptr;
    }
    // The job keeps what it reads: the tracks, the bases and a copy of where the chunks begin,
    // so that the curve may be rebuilt under it; the result is dropped when it no longer fits.
    const std::shared_ptr<const PackedSequence> sequence = drawnSequence;
    auto locator =
        std::make_shared<PositionIndex::Locator>(positionIndex().locator(chunks(), sequence.get()));
    std::vector<FeatureBands::Strip> strips = bandStrips();
    for (FeatureBands::Strip& strip : strips) {
        // Laying takes the counts alone; the chunks may go while it runs.
        strip.vertices = nullptr;
        strip.chunk = nullptr;
        strip.held.reset();
    }
    auto result = std::make_shared<FeatureBands>();
    const JobHandle job =
        JobPool::instance().start([result, tracks = key.tracks, strips = std::move(strips),
                                   sequence, locator](JobState& state) {
            result->build(
                tracks, strips,
                [&](const std::vector<qint64>& indices) {
                    return locator->verticesOf(sequence.get(), indices);
                },
                state.cancelFlag());
        });
    bandsJob = new JobWatcher(job, this);
    bandsJobKey = key;
    JobWatcher* watcher = bandsJob;
    connect(watcher, &JobWatcher::finished, this, [this, watcher, result] {
        watcher->deleteLater();
        if (bandsJob != watcher)
            return;
        bandsJob = nullptr;
        const BandsKey key = std::move(bandsJobKey);
        bandsJobKey = {};
        if (watcher->job()->isCancelled() || !(key == bandsKeyNow()))
            return; // the next paint asks again
        takeBands(key, std::move(*result));
        scheduleRepaint();
    });
}

const FeatureBands* PlotView::bandsNow() {
    KorviaDoc* doc = getDocument();
    const PackedSequence* sequence = drawnSequence.get();
    if (!featuresShown || !doc || !sequence || chunks().empty())
        return nullptr;
    // Watched from the first paint on: a view never painted has nothing to repaint.
    if (!featureWatch)
        featureWatch = connect(doc->featureNotifier(), &FeatureNotifier::changed, this,
                               [this] { scheduleRepaint(); });
    const KorviaDoc::FeatureTracks& tracks = doc->featureTracks();
    const std::uint64_t serial = chunks().front()->getSerial();
    if (!bandsBuilt || bandsChunks != chunks().size() || bandsSerial != serial ||
        !featureBands.isFor(tracks)) {
        const BandsKey key = bandsKeyNow();
        if (!tracks.empty() && sequence->size() >= bandsBackgroundFrom) {
            // Those of the chunks and tracks before are of no use on these: none until the
            // job hands its bands over.
            if (bandsBuilt)
                takeBands({}, FeatureBands());
            bandsBuilt = false;
            startBandsJob(key);
            return nullptr;
        }
        if (bandsJob) {
            bandsJob->job()->cancel();
            bandsJob->deleteLater();
            bandsJob = nullptr;
            bandsJobKey = {};
        }
        PositionIndex& positions = positionIndex();
        FeatureBands bands;
        bands.build(tracks, bandStrips(), [&](const std::vector<qint64>& indices) {
            return positions.verticesOf(chunks(), sequence, indices);
        });
        takeBands(key, std::move(bands));
    }
    QStringList hidden = doc->hiddenKinds();
    hidden.sort();
    if (hidden != bandsHidden || bandsShown.size() != featureBands.bands().size()) {
        bandsHidden = hidden;
        bandsShown = featureBands.shown(hidden);
        bandsKinds = featureBands.shownKinds(hidden);
        bandBatches.clear();
        joinedFor.clear();
        labelsValid = false;
    }
    return &featureBands;
}

void PlotView::paintBands(const viewmath::Matrix4& camera) {
    const FeatureBands* bands = bandsNow();
    if (!bands || bands->bands().empty())
        return;
    std::vector<int> drawn = drawnChunks();
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    const int every = bands->every(drawn);
    bandBatches.resize(chunks().size());
    // Batches of another stride go once their chunk is out of the picture: a genome seen at
    // full detail piece by piece would otherwise keep them all.
    std::vector<char> isDrawn(chunks().size(), 0);
    for (const int c : drawn)
        isDrawn[static_cast<std::size_t>(c)] = 1;
    for (std::size_t c = 0; c < bandBatches.size(); ++c)
        if (!isDrawn[c] && bandBatches[c].every != every)
            bandBatches[c] = {};
    // Made only when a batch is: a genome has thousands of chunks.
    std::vector<FeatureBands::Strip> strips;
    const auto stripOf = [&](int c) -> const FeatureBands::Strip& {
        if (strips.empty())
            strips = bandStrips();
        return strips[static_cast<std::size_t>(c)];
    };

    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_COLOR_ARRAY);
    gl->glLineWidth(static_cast<float>(featurestyle::bandWidth));
    gl->glPointSize(static_cast<float>(featurestyle::bandWidth));
    const auto drawArrays = [&](GLenum mode, const std::vector<DisplayList::PackedVertex>& v) {
        if (v.empty())
            return;
        constexpr auto stride = static_cast<GLsizei>(sizeof(DisplayList::PackedVertex));
        gl->glVertexPointer(3, GL_FLOAT, stride, &v.front().x);
        gl->glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v.front().r);
        gl->glDrawArrays(mode, 0, static_cast<GLsizei>(v.size()));
    };
    const auto drawBatch = [&](const FeatureBands::Batch& batch, double originZ) {
        if (batch.lines.empty() && batch.points.empty())
            return;
        const viewmath::Matrix4 m =
            viewmath::multiply(camera, viewmath::translation(0, 0, originZ));
        gl->glLoadMatrixd(m.data());
        const auto width = static_cast<float>(featurestyle::bandWidth);
        gl->glLineWidth(width);
        gl->glPointSize(width);
        drawArrays(GL_LINES, batch.lines);
        drawArrays(GL_POINTS, batch.points);
        // The curve's own line down the middle.
        gl->glLineWidth(1);
        gl->glPointSize(1);
        drawArrays(GL_LINES, batch.curveLines);
        drawArrays(GL_POINTS, batch.curvePoints);
    };
    // Seen whole, the steps are far larger than a float's error about one origin.
    constexpr std::size_t joinFrom = 16;
    if (every > 1 && drawn.size() >= joinFrom) {
        if (joinedFor != drawn || joinedBatch.every != every) {
            joinedFor = drawn;
            joinedBatch = {};
            joinedBatch.every = every;
            joinedOrigin =
                chunks()[static_cast<std::size_t>(drawn[drawn.size() / 2])]->getOriginZ();
            for (const int c : drawn) {
                FeatureBands::Batch batch = bands->batch(c, stripOf(c), every, bandsShown);
                const auto shift = static_cast<float>(
                    chunks()[static_cast<std::size_t>(c)]->getOriginZ() - joinedOrigin);
                const auto join = [shift](std::vector<DisplayList::PackedVertex>& to,
                                          std::vector<DisplayList::PackedVertex>& from) {
                    for (DisplayList::PackedVertex& v : from)
                        v.z += shift;
                    to.insert(to.end(), from.begin(), from.end());
                };
                join(joinedBatch.lines, batch.lines);
                join(joinedBatch.points, batch.points);
                join(joinedBatch.curveLines, batch.curveLines);
                join(joinedBatch.curvePoints, batch.curvePoints);
            }
        }
        drawBatch(joinedBatch, joinedOrigin);
    } else {
        for (const int c : drawn) {
            FeatureBands::Batch& batch = bandBatches[static_cast<std::size_t>(c)];
            if (batch.every != every)
                batch = bands->batch(c, stripOf(c), every, bandsShown);
            drawBatch(batch, chunks()[static_cast<std::size_t>(c)]->getOriginZ());
        }
    }
    gl->glLineWidth(1);
    gl->glPointSize(1);
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glLoadMatrixd(camera.data());
}

void PlotView::addFeatureOverlays(OverlayPainter::Content& content,
                                  const viewmath::Matrix4& transform) {
    const FeatureBands* bands = bandsNow();
    if (!bands) {
        placedLabels.clear();
        labelsValid = false;
        return;
    }
    if (content.legend) {
        content.legendKinds = bandsKinds;
        content.legendMostKinds =
            legend::kindsThatFit(content.legendWithGap, bandsKinds.size(), height());
    }
    const OverlayPainter painter(font());
    std::vector<QRectF> taken = painter.tickBoxes(content);
    if (!labelsValid || transform != labelsFor || size() != labelsSize ||
        bandsSerial != labelsSerial || taken != labelsTaken) {
        std::vector<int> drawn = drawnChunks();
        std::sort(drawn.begin(), drawn.end());
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        placedLabels =
            bands->labels(bandStrips(), drawn, bandsShown, transform,
                          QSizeF(std::max(width(), 1), std::max(height(), 1)), painter, taken);
        labelsFor = transform;
        labelsSize = size();
        labelsSerial = bandsSerial;
        labelsTaken = std::move(taken);
        labelsValid = true;
    }
    content.labels = placedLabels;
}

void PlotView::scheduleRepaint() {
    emit paintRequested();
    QOpenGLWidget::update();
}

void PlotView::cameraSettled() {
    if (renderer->lastDraw().coarse)
        QOpenGLWidget::update();
}
