// PlotView: GL set-up, projection and painting.

#include "view3d/plotview.h"

#include "view3d/axes.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <chrono>
#include <cmath>

void PlotView::cleanupGL() {
    // The context goes away (the view closes or moves to another top-level window): its
    // buffers must be deleted while it is current. A new context rebuilds the curve.
    releaseLevels();
    releaseChunks();
    gl = nullptr;
    rebuildOnInit = built;
}

void PlotView::releaseLevels() {
    // The blocks themselves go with the chunks that own them.
    levels = LodPyramid();
}

void PlotView::syncLevels() {
    // The pyramid belongs to the chunks it was assembled over; a rebuild makes new ones.
    const bool stale =
        !levels.isEmpty() &&
        (displayLists.empty() || levels.chunkCount() != static_cast<int>(displayLists.size()) ||
         levels.firstChunkSerial() != displayLists.front()->getSerial());
    if (stale)
        levels = LodPyramid();
    if (levels.isEmpty() && !displayLists.empty() && displayLists.front()->hasReduced())
        levels = LodPyramid::assemble(displayLists);
}

bool PlotView::trimChunkBuffers(std::size_t wanted) {
    std::vector<DisplayList*> cached;
    std::size_t bytes = 0;
    bool deleted = false;
    for (auto& list : displayLists) {
        if (list->getListId() == 0 || list->getStaged().empty())
            continue;
        if (list->getDrawnAt() + chunkKeepPaints < paintCount) {
            list->release();
            deleted = true;
        } else {
            bytes += list->bufferBytes();
            cached.push_back(list.get());
        }
    }
    if (wanted > 0 && bytes + wanted > chunkCacheBytes) {
        std::sort(cached.begin(), cached.end(), [](const DisplayList* a, const DisplayList* b) {
            return a->getDrawnAt() < b->getDrawnAt();
        });
        for (DisplayList* list : cached) {
            if (bytes + wanted <= chunkCacheBytes || list->getDrawnAt() >= paintCount)
                break;
            bytes -= list->bufferBytes();
            list->release();
            deleted = true;
        }
    }
    chunkBufferBytes = bytes;
    return deleted;
}

bool PlotView::curveExtent(double& minZ, double& maxZ, double& axisRadius) const {
    bool any = false;
    for (const auto& list : displayLists) {
        if (list->getVertexCount() == 0)
            continue;
        minZ = any ? std::min(minZ, list->getMinZ()) : list->getMinZ();
        maxZ = any ? std::max(maxZ, list->getMaxZ()) : list->getMaxZ();
        axisRadius = any ? std::max(axisRadius, list->getAxisRadius()) : list->getAxisRadius();
        any = true;
    }
    return any;
}

PlotView::OrthoBox PlotView::orthoBox() const {
    const viewmath::OrthoBox box =
        viewmath::paintBox({orthoWidth, orthoHeight}, centerY, unitsPerPixel, width(), height());
    return {box.width, box.height, box.bottom, box.top};
}

viewmath::Matrix4 PlotView::cameraMatrix() const {
    return viewmath::modelviewMatrix(viewpoint, autoRotate ? autoZ : viewpoint.zRot, centerX,
                                     centerY);
}

viewmath::Matrix4 PlotView::projectionNow() const {
    viewmath::Extent extent;
    const bool known =
        depthFollowsCurve && curveExtent(extent.minZ, extent.maxZ, extent.axisRadius);
    return viewmath::paintProjection(projection, {orthoWidth, orthoHeight}, centerY, unitsPerPixel,
                                     depthFollowsCurve, known ? &extent : nullptr, cameraMatrix(),
                                     width(), height());
}

void PlotView::initializeGL() {
    QObject::disconnect(contextCleanup);
    contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlotView::cleanupGL);
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl && !gl->initializeOpenGLFunctions())
        gl = nullptr;
    if (!gl)
        return;
    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glShadeModel(GL_FLAT);
    if (rebuildOnInit)
        renderList();
}

void PlotView::resizeGL(int width, int height) {
    if (height == 0)
        height = 1;
    // The box follows the circle here (and once for the first curve), so a rebuild does not
    // rescale the picture under the user's hands; its vertical position follows centerY at
    // every paint.
    sizeBox(width, height);
    if (!gl)
        return;
    gl->glViewport(0, 0, width, height);
    initProjection(orthoWidth, orthoHeight);
}

void PlotView::sizeBox(int width, int height) {
    const viewmath::Box box = viewmath::projectionBox(circleRadius, width, height);
    orthoWidth = box.width;
    orthoHeight = box.height;
    boxSized = true;
}

void PlotView::firstCurveSizesBox() {
    if (curveDrawn)
        return;
    curveDrawn = true;
    // Shown before: the box came from no circle. Not shown yet: the first resize sizes it.
    if (boxSized)
        sizeBox(width(), height());
}

viewmath::Matrix4 PlotView::initProjection(int width, int height) {
    // The circle's box until a fit or a zoom scales it.
    const viewmath::Matrix4 p =
        unitsPerPixel > 0 || depthFollowsCurve
            ? projectionNow()
            : viewmath::projectionMatrix(projection, {width, height}, centerY);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixd(p.data());
    gl->glMatrixMode(GL_MODELVIEW);
    return p;
}

void PlotView::plotAxis() {
    // The axes, the grid and the line through the circle's centre, as the exports draw them.
    gl->glBegin(GL_LINES);
    for (const axes::Line& line : axes::lines(true, centerX, centerY)) {
        gl->glColor3ub(qRed(line.colour), qGreen(line.colour), qBlue(line.colour));
        gl->glVertex3fv(line.from);
        gl->glVertex3fv(line.to);
    }
    gl->glEnd();
}

void PlotView::paintGL() {
    ++paintCount;
    drawnChunks = 0;
    drawnIndices.clear();
    drawnBlocks = 0;
    drawnVertices = 0;
    if (!gl)
        return;
    syncLevels();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const viewmath::Matrix4 p = initProjection(orthoWidth, orthoHeight);
    // Composed in double on this side: each chunk then adds its own origin to it (camera-
    // relative drawing), so a chunk far along z is as sharp as the first.
    const viewmath::Matrix4 camera = cameraMatrix();
    gl->glLoadMatrixd(camera.data());

    plotAxis();

    DisplayList::extractFrustum(p.data(), camera.data());

    // Automatic rotation moves the camera at every tick.
    if (autoRotate)
        markMoving();
    const bool coarse = (moving || autoRotate) && !fullDetail;
    paintedCoarse = coarse;
    const double threshold = fullDetail ? 0.0 : coarse ? movingPixels : restPixels;

    // The step of a block in pixels: orthographic, the box's scale (the finer axis);
    // perspective, the focal length in pixels over the depth.
    LodPyramid::PixelScale scale;
    scale.perspective = projection == 0;
    if (scale.perspective) {
        scale.focalPixels = p[5] * std::max(height(), 1) / 2.0;
        scale.nearDepth = p[14] / (p[10] - 1);
    } else {
        const OrthoBox box = orthoBox();
        scale.pixelsPerUnit =
            std::max(std::max(width(), 1) / box.width, std::max(height(), 1) / box.height);
    }
    drawItems.clear();
    levels.select(displayLists, camera, scale, threshold, drawItems);
    trimChunkBuffers(0);
    // Only the making of buffers counts against the budget, not the drawing between them:
    // otherwise a slow paint would leave the same late chunks without a buffer every time.
    double uploadSpent = 0;
    std::size_t wanted = 0; // bytes of chunks left without a buffer by the cap
    bool deferred = false;  // or by the time budget
    for (const LodPyramid::Item& item : drawItems) {
        if (item.level == 0) {
            DisplayList& chunk = *displayLists[static_cast<std::size_t>(item.index)];
            if (!chunk.sphereInFrustum())
                continue;
            chunk.setDrawnAt(paintCount);
            if (chunk.needsUpload()) {
                const std::size_t bytes =
                    std::size_t(chunk.getVertexCount()) * sizeof(DisplayList::PackedVertex);
                if (chunkBufferBytes + bytes > chunkCacheBytes) {
                    wanted += bytes;
                } else if (uploadSpent < chunkUploadMs) {
                    const auto uploadStart = std::chrono::steady_clock::now();
                    // A buffer waiting for deletion is written over rather than made anew.
                    std::uint32_t reuse = 0;
                    if (chunk.getVertexCount() == DisplayList::VERTEX_MAX &&
                        !spareBuffers.empty()) {
                        reuse = spareBuffers.back();
                        spareBuffers.pop_back();
                    }
                    chunkBufferBytes += chunk.cacheBuffer(gl, reuse);
                    uploadSpent += std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - uploadStart)
                                       .count();
                } else {
                    deferred = true;
                }
            }
        }
        if (item.level > 0) {
            // Reduced blocks get their buffers as paints first draw them, from the same
            // budget; until then they draw from their staged vertices.
            DisplayList& block = levels.block(item.level, item.index);
            if (block.needsUpload() && block.sphereInFrustum()) {
                if (uploadSpent < chunkUploadMs) {
                    const auto uploadStart = std::chrono::steady_clock::now();
                    block.upload(gl);
                    uploadSpent += std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - uploadStart)
                                       .count();
                } else {
                    deferred = true;
                }
            }
        }
        const DisplayList& list = item.level == 0
                                      ? *displayLists[static_cast<std::size_t>(item.index)]
                                      : levels.block(item.level, item.index);
        if (!list.render(camera, gl))
            continue;
        ++drawnBlocks;
        drawnVertices += list.getVertexCount();
        // A reduced block stands for every chunk below it.
        for (int n = levels.firstChunk(item); n < levels.endChunk(item); ++n)
            drawnIndices.push_back(n);
    }
    // Chunks drawn from their staged vertices get buffers in the next paints: room made now,
    // or time left then.
    if ((wanted > 0 && trimChunkBuffers(wanted)) || deferred)
        QOpenGLWidget::update();
    drawnChunks = static_cast<int>(drawnIndices.size());
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    paintHighlight(camera);
    paintOverlay();
}

void PlotView::scheduleRepaint() {
    ++repaintRequests;
    QOpenGLWidget::update();
}
