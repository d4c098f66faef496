// PlotView: positions on the curve (under the pointer, the marker, the ticks, the highlight)
// and the legend drawn over the picture.

#include "view3d/plotview.h"

#include "view3d/legend.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QOpenGLFunctions_2_1>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Ticks stand at least this far apart along the curve's axis; steps of 1, 2 and 5 times a power
// of ten keep them below 2.5 times that.
constexpr double tickSpacing = 60;
// Ticks looked for in the drawn chunks at most (a long curve seen close up in perspective);
// only those in the window are kept.
constexpr std::size_t maxTicks = 20000;

QString tickLabel(qint64 position, qint64 step) {
    auto in = [&](double unit, const char* suffix) {
        return QString::number(static_cast<double>(position) / unit, 'g', 12) +
               QLatin1String(suffix);
    };
    if (step >= 100000 && position >= 1000000)
        return in(1e6, " Mb");
    if (step >= 100 && position >= 1000)
        return in(1e3, " kb");
    return QString::number(position);
}

// The round step of at least minimum: 1, 2 or 5 times a power of ten.
qint64 roundStep(double minimum) {
    qint64 power = 1;
    while (true) {
        for (const qint64 f : {1, 2, 5}) {
            if (static_cast<double>(f * power) >= minimum)
                return f * power;
        }
        if (power > std::numeric_limits<qint64>::max() / 100)
            return 0;
        power *= 10;
    }
}

} // namespace

// ---- shared switches ----

void PlotView::setLegendShown(bool on) {
    legendShown = on;
}

bool PlotView::isLegendShown() {
    return legendShown;
}

void PlotView::setTicksShown(bool on) {
    ticksShown = on;
}

bool PlotView::areTicksShown() {
    return ticksShown;
}

// ---- positions ----

PositionIndex& PlotView::positionIndex() const {
    if (!index.isFor(chunks()))
        index.reset(chunks(), curveData, *parser);
    return index;
}

qint64 PlotView::positionAt(QPointF pos) const {
    const std::vector<QChar>* nucs = drawnNucs.get();
    if (!nucs || chunks().empty())
        return -1;
    PositionIndex& positions = positionIndex();
    const viewmath::Matrix4 transform = viewmath::multiply(projectionNow(), cameraMatrix());
    const PositionIndex::Vertex v = positions.nearest(
        chunks(), transform, QSizeF(std::max(width(), 1), std::max(height(), 1)), pos, pickRadius);
    const qint64 base =
        positions.baseOf(chunks(), nucs->data(), static_cast<qint64>(nucs->size()), v);
    return base < 0 ? -1 : base + 1;
}

void PlotView::setMarker(qint64 position) {
    if (position < 1)
        position = -1;
    if (position == markerPosition)
        return;
    markerPosition = position;
    QOpenGLWidget::update();
    emit markerChanged(position);
}

void PlotView::setHighlight(std::vector<SequenceSpan> spans) {
    spans.erase(std::remove_if(spans.begin(), spans.end(),
                               [](const SequenceSpan& s) { return s.end < s.start; }),
                spans.end());
    if (spans == highlightSpans)
        return;
    highlightSpans = std::move(spans);
    QOpenGLWidget::update();
}

void PlotView::hover(QPointF pos) {
    const qint64 position = positionAt(pos);
    if (position == hovered)
        return;
    hovered = position;
    emit hoveredPosition(position);
}

void PlotView::leaveEvent(QEvent* event) {
    if (hovered >= 0) {
        hovered = -1;
        emit hoveredPosition(-1);
    }
    FramedView::leaveEvent(event);
}

// ---- drawing ----

void PlotView::paintHighlight(const viewmath::Matrix4& camera) {
    const std::vector<QChar>* nucs = drawnNucs.get();
    if (highlightSpans.empty() || !nucs || chunks().empty())
        return;
    // The rest dims toward the background under a veil of it.
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    gl->glLoadIdentity();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glColor4f(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 0.7f);
    gl->glBegin(GL_QUADS);
    gl->glVertex2f(-1, -1);
    gl->glVertex2f(1, -1);
    gl->glVertex2f(1, 1);
    gl->glVertex2f(-1, 1);
    gl->glEnd();
    gl->glDisable(GL_BLEND);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);

    // The spans at full detail over it, from the chunks' own vertices.
    PositionIndex& positions = positionIndex();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_COLOR_ARRAY);
    gl->glLineWidth(3);
    const auto count = static_cast<qint64>(nucs->size());
    std::vector<PositionIndex::Run> shown;
    qint64 vertices = 0;
    for (const SequenceSpan& span : highlightSpans) {
        for (const PositionIndex::Run& run :
             positions.runsOf(chunks(), nucs->data(), count, span.start - 1, span.end - 1)) {
            const DisplayList& chunk = *chunks()[static_cast<std::size_t>(run.chunk)];
            if (!chunk.sphereInFrustum() ||
                chunk.getStaged().size() < static_cast<std::size_t>(run.first + run.count))
                continue;
            shown.push_back(run);
            vertices += run.count;
        }
    }
    // A span of a genome seen whole: every n-th vertex, as many as a paint draws at most at rest
    // anyway.
    constexpr qint64 mostVertices = qint64(4) << 20;
    const int every =
        static_cast<int>(std::max<qint64>(1, (vertices + mostVertices - 1) / mostVertices));
    for (const PositionIndex::Run& run : shown) {
        const DisplayList& chunk = *chunks()[static_cast<std::size_t>(run.chunk)];
        const viewmath::Matrix4 m =
            viewmath::multiply(camera, viewmath::translation(0, 0, chunk.getOriginZ()));
        gl->glLoadMatrixd(m.data());
        const DisplayList::PackedVertex* v = chunk.getStaged().data() + run.first;
        const auto stride = static_cast<GLsizei>(every * sizeof(DisplayList::PackedVertex));
        gl->glVertexPointer(3, GL_FLOAT, stride, &v->x);
        gl->glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v->r);
        const int n = (run.count + every - 1) / every;
        gl->glDrawArrays(n == 1 ? GL_POINTS : GL_LINE_STRIP, 0, n);
    }
    gl->glLineWidth(1);
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glLoadMatrixd(camera.data());
}

void PlotView::placeTicks(const viewmath::Matrix4& transform) {
    const std::vector<QChar>* nucs = drawnNucs.get();
    const std::uint64_t serial = chunks().empty() ? 0 : chunks().front()->getSerial();
    if (transform == ticksFor && size() == ticksSize && serial == ticksSerial)
        return;
    ticksFor = transform;
    ticksSize = size();
    ticksSerial = serial;
    ticks.clear();
    tickStep = 0;
    if (!nucs || chunks().empty() || drawnChunks().empty())
        return;
    PositionIndex& positions = positionIndex();
    const QChar* seq = nucs->data();
    const auto count = static_cast<qint64>(nucs->size());

    // Bases per placed vertex over the curve, and the vertices' spacing along z.
    qint64 vertices = 0;
    for (const auto& chunk : chunks())
        vertices += chunk->getVertexCount();
    const qint64 first = positions.firstBase(chunks(), seq, count, 0);
    const qint64 end =
        positions.endBase(chunks(), seq, count, static_cast<int>(chunks().size()) - 1);
    if (vertices == 0 || first < 0 || end <= first)
        return;
    const double basesPerVertex = static_cast<double>(end - first) / static_cast<double>(vertices);
    const double spacing = chunks().front()->getVertexSpacing();

    // Pixels per unit of z along the axis, at the middle of the drawn part.
    const DisplayList& middle =
        *chunks()[static_cast<std::size_t>(drawnChunks()[drawnChunks().size() / 2])];
    const double z = middle.getCenterZ();
    const double centerX = getCenterX();
    const double centerY = getCenterY();
    auto pixel = [&](double atZ, QPointF& at) {
        const double clip[4] = {
            transform[4] * centerY + transform[0] * centerX + transform[8] * atZ + transform[12],
            transform[5] * centerY + transform[1] * centerX + transform[9] * atZ + transform[13], 0,
            transform[7] * centerY + transform[3] * centerX + transform[11] * atZ + transform[15]};
        if (clip[3] <= 0)
            return false;
        at = {(clip[0] / clip[3] + 1) / 2 * width(), (1 - clip[1] / clip[3]) / 2 * height()};
        return true;
    };
    const double dz = std::max(spacing, 1e-6) * 100;
    QPointF a;
    QPointF b;
    if (!pixel(z, a) || !pixel(z + dz, b))
        return;
    const double pixelsPerBase =
        std::hypot(b.x() - a.x(), b.y() - a.y()) / dz * spacing / basesPerVertex;
    if (!(pixelsPerBase > 0) || !std::isfinite(pixelsPerBase))
        return;
    tickStep = roundStep(tickSpacing / pixelsPerBase);
    if (tickStep <= 0)
        return;

    // The round positions in the chunks drawn, in order.
    std::vector<int> drawn = drawnChunks();
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    std::vector<qint64> wanted; // 0-based
    for (const int c : drawn) {
        const qint64 from = positions.firstBase(chunks(), seq, count, c);
        const qint64 to = positions.endBase(chunks(), seq, count, c);
        // Positions p = n x step with from < p <= to, that is index p - 1 in [from, to).
        for (qint64 p = (from / tickStep + 1) * tickStep; p <= to && wanted.size() < maxTicks;
             p += tickStep)
            wanted.push_back(p - 1);
    }
    const std::vector<PositionIndex::Vertex> at =
        positions.verticesOf(chunks(), seq, count, wanted);
    const QSizeF viewport(std::max(width(), 1), std::max(height(), 1));
    const QRectF area = QRectF(rect()).adjusted(-20, -20, 20, 20);
    for (std::size_t t = 0; t < wanted.size(); ++t) {
        if (!at[t].valid())
            continue;
        QPointF where;
        if (PositionIndex::project(transform, *chunks()[static_cast<std::size_t>(at[t].chunk)],
                                   at[t].index, viewport, where) &&
            area.contains(where))
            ticks.push_back({wanted[t] + 1, where});
    }
}

void PlotView::blit(const QImage& image, QPointF at) {
    const double scale = devicePixelRatioF();
    gl->glWindowPos2d(std::round(at.x() * scale), std::round((height() - at.y()) * scale));
    gl->glPixelZoom(1, -1);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glDrawPixels(image.width(), image.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     image.constBits());
    gl->glPixelZoom(1, 1);
}

const QImage& PlotView::labelImage(const QString& text, const QColor& ink) {
    auto it = labelImages.find(text);
    if (it != labelImages.end())
        return *it;
    // Labels of earlier steps and cameras go at once, rather than one by one.
    if (labelImages.size() > 512)
        labelImages.clear();
    const double scale = devicePixelRatioF();
    QFont font = this->font();
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QSize size(qCeil((metrics.horizontalAdvance(text) + 3) * scale),
                     qCeil((metrics.height() + 3) * scale));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setFont(font);
    // A rim of the background keeps the label legible where it lies over the curve.
    const QPointF at(1.5, 1.5 + metrics.ascent());
    painter.setPen(clear_color);
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawText(at + d, text);
    painter.setPen(ink);
    painter.drawText(at, text);
    painter.end();
    return *labelImages.insert(text, image);
}

void PlotView::paintTicks() {
    const bool dark = clear_color.lightnessF() < 0.5;
    const QColor ink = dark ? QColor(230, 230, 230) : QColor(30, 30, 30);
    gl->glColor3f(ink.redF(), ink.greenF(), ink.blueF());
    gl->glBegin(GL_LINES);
    for (const Tick& tick : ticks) {
        gl->glVertex2d(tick.at.x(), tick.at.y() - 4);
        gl->glVertex2d(tick.at.x(), tick.at.y() + 4);
    }
    gl->glEnd();
    for (const Tick& tick : ticks) {
        const QImage& label = labelImage(tickLabel(tick.position, tickStep), ink);
        blit(label, tick.at + QPointF(3, -6 - label.height() / devicePixelRatioF()));
    }
}

void PlotView::paintMarker(const viewmath::Matrix4& transform) {
    const std::vector<QChar>* nucs = drawnNucs.get();
    if (markerPosition < 1 || !nucs || chunks().empty())
        return;
    const PositionIndex::Vertex v = positionIndex().vertexOf(
        chunks(), nucs->data(), static_cast<qint64>(nucs->size()), markerPosition - 1);
    QPointF at;
    if (!v.valid() ||
        !PositionIndex::project(transform, *chunks()[static_cast<std::size_t>(v.chunk)], v.index,
                                QSizeF(std::max(width(), 1), std::max(height(), 1)), at))
        return;
    // A ring in the background's opposite, with a rim of the background: seen on any curve.
    const bool dark = clear_color.lightnessF() < 0.5;
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    auto ring = [&](const QColor& colour, float lineWidth) {
        gl->glLineWidth(lineWidth);
        gl->glColor3f(colour.redF(), colour.greenF(), colour.blueF());
        gl->glBegin(GL_LINE_LOOP);
        constexpr int segments = 24;
        for (int i = 0; i < segments; ++i) {
            const double a = 2 * 3.14159265358979323846 * i / segments;
            gl->glVertex2d(at.x() + 6 * std::cos(a), at.y() + 6 * std::sin(a));
        }
        gl->glEnd();
    };
    ring(clear_color, 4);
    ring(ink, 2);
    gl->glLineWidth(1);
}

void PlotView::paintOverlay() {
    const bool wantsTicks = ticksShown && !chunks().empty();
    if (!wantsTicks) {
        ticks.clear();
        ticksSize = QSize();
    }
    if (!wantsTicks && markerPosition < 1 && !legendShown)
        return;
    const viewmath::Matrix4 transform = viewmath::multiply(projectionNow(), cameraMatrix());
    if (wantsTicks)
        placeTicks(transform);

    // Widget pixels, from the top left.
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    const viewmath::Matrix4 window =
        viewmath::ortho(0, std::max(width(), 1), std::max(height(), 1), 0, -1, 1);
    gl->glLoadMatrixd(window.data());
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    gl->glLoadIdentity();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl->glEnable(GL_LINE_SMOOTH);

    const double scale = devicePixelRatioF();
    if (imagesFor != clear_color || imagesScale != scale) {
        imagesFor = clear_color;
        imagesScale = scale;
        legendImage = QImage();
        labelImages.clear();
    }
    if (wantsTicks)
        paintTicks();
    paintMarker(transform);
    if (legendShown) {
        const bool withGap = viewID == ViewRepeat || viewID == ViewOrigin || viewID == ViewPentagon;
        if (legendImage.isNull() || legendWithGap != withGap) {
            legendWithGap = withGap;
            QImage canvas(QSize(240, 200) * scale, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.scale(scale, scale);
            painter.setFont(font());
            const QRectF box = legend::paint(painter, QRectF(0, 0, 240, 200), withGap, clear_color);
            painter.end();
            legendImage = canvas.copy(
                QRect(QPoint(0, 0), (box.bottomRight() * scale).toPoint() + QPoint(2, 2)));
        }
        blit(legendImage, QPointF(0, 0));
    }

    gl->glDisable(GL_LINE_SMOOTH);
    gl->glDisable(GL_BLEND);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
}
