// Pictures of a scene through QPainter: PNG, SVG and PDF files, printer pages.

#include "export/curveexport.h"

#include "document/jobpool.h"
#include "export/exporttarget.h"
#include "view3d/axes.h"
#include "view3d/featurestyle.h"
#include "view3d/overlaypainter.h"
#include "view3d/sceneoverlays.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int maxSide = maxImageSide;
// Consecutive points of a drawn line are at least this far apart, in output pixels, and a
// line changes colour only after this much of it: where the curve packs many bases into a
// pixel, colours alternate at random and each change would start a new polyline.
constexpr double reduceStep = 0.25;
constexpr double colourStep = 1.0;
// What a vector drawing may hold, in bytes as SVG writes them: a point, and a line with its
// own pen.
constexpr double vectorBudget = 8e6;
constexpr double pointBytes = 16;
constexpr double lineBytes = 400;

struct Clip {
    double x, y, z, w;
};

Clip transform(const viewmath::Matrix4& m, double x, double y, double z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// Clips the segment a-b to the view volume, as GL does (x and y a little wider: a line cut
// at the window's edge draws the same pixels). t0 and t1 give the part kept; false when
// nothing is.
bool clipSegment(const Clip& a, const Clip& b, double& t0, double& t1) {
    constexpr double guard = 1.01;
    const double da[6] = {guard * a.w + a.x, guard * a.w - a.x, guard * a.w + a.y,
                          guard * a.w - a.y, a.w + a.z,         a.w - a.z};
    const double db[6] = {guard * b.w + b.x, guard * b.w - b.x, guard * b.w + b.y,
                          guard * b.w - b.y, b.w + b.z,         b.w - b.z};
    t0 = 0;
    t1 = 1;
    for (int i = 0; i < 6; ++i) {
        if (da[i] < 0 && db[i] < 0)
            return false;
        if (da[i] < 0)
            t0 = std::max(t0, da[i] / (da[i] - db[i]));
        else if (db[i] < 0)
            t1 = std::min(t1, da[i] / (da[i] - db[i]));
        if (t0 > t1)
            return false;
    }
    return true;
}

Clip lerp(const Clip& a, const Clip& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.w + (b.w - a.w) * t};
}

// Draws line strips reduced to steps of at least reduceStep, one polyline per run of one
// colour. A segment takes the colour of its end, as the view's flat shading does; where points
// closer than the step are merged, the latest colour wins, as it does on screen.
class Tracer {
public:
    // Without a painter it only counts what it would draw.
    Tracer(QPainter* painter, const QRectF& target, double step, double colourStep,
           double width = 1.0)
        : painter(painter), target(target), step2(step * step), colourStep(colourStep) {
        pen.setWidthF(width);
        pen.setCapStyle(Qt::FlatCap);
        // Wide lines join without spikes at the curve's sharp turns.
        pen.setJoinStyle(width > 1 ? Qt::BevelJoin : Qt::MiterJoin);
    }
    ~Tracer() { flush(); }

    // Polylines drawn (or counted) so far, and their points.
    qint64 lines = 0;
    qint64 drawnPoints = 0;

    // One segment in clip coordinates; joined says b of the previous one was this a.
    void segment(const Clip& a, const Clip& b, QRgb colour, bool joined) {
        double t0 = 0;
        double t1 = 1;
        if (!clipSegment(a, b, t0, t1)) {
            open = false;
            return;
        }
        const Clip ca = t0 > 0 ? lerp(a, b, t0) : a;
        const Clip cb = t1 < 1 ? lerp(a, b, t1) : b;
        if (ca.w <= 0 || cb.w <= 0) {
            open = false;
            return;
        }
        if (!open || !joined || t0 > 0) {
            flush();
            const QPointF p0 = screen(ca);
            points.push_back(p0);
            last = p0;
            current = colour;
            runLength = colourStep;
        }
        add(screen(cb), colour);
        open = t1 >= 1;
    }

    // A vertex alone, as GL draws a point of the line's width: a square of that side on
    // whole pixels about the vertex's, when the vertex is inside the view volume.
    void dot(const Clip& c, QRgb colour) {
        flush();
        if (c.w <= 0 || std::abs(c.x) > c.w || std::abs(c.y) > c.w || std::abs(c.z) > c.w)
            return;
        ++lines;
        ++drawnPoints;
        if (!painter)
            return;
        const double side = pen.widthF();
        const QPointF at = screen(c);
        const QRectF square(std::floor(at.x() - (side - 1) / 2),
                            std::floor(at.y() - (side - 1) / 2), side, side);
        painter->fillRect(square, QColor::fromRgb(colour));
    }

    void flush() {
        if (pendingValid) {
            if (pendingColour != current && runLength >= colourStep)
                restart(pendingColour);
            points.push_back(pending);
            pendingValid = false;
        }
        draw();
        points.clear();
        open = false;
    }

private:
    QPointF screen(const Clip& c) const {
        return {target.left() + (c.x / c.w + 1) / 2 * target.width(),
                target.top() + (1 - c.y / c.w) / 2 * target.height()};
    }
    void add(QPointF p, QRgb colour) {
        const double dx = p.x() - last.x();
        const double dy = p.y() - last.y();
        if (dx * dx + dy * dy < step2) {
            pending = p;
            pendingColour = colour;
            pendingValid = true;
            return;
        }
        pendingValid = false;
        if (colour != current && runLength >= colourStep)
            restart(colour);
        points.push_back(p);
        runLength += std::sqrt(dx * dx + dy * dy);
        last = p;
    }
    // Ends the current run; the next begins where it ended.
    void restart(QRgb colour) {
        draw();
        points.clear();
        points.push_back(last);
        current = colour;
        runLength = 0;
    }
    void draw() {
        // A line that goes nowhere draws nothing, as on screen.
        if (points.size() < 2 || (points.size() == 2 && points[0] == points[1]))
            return;
        ++lines;
        drawnPoints += static_cast<qint64>(points.size());
        if (!painter)
            return;
        pen.setColor(QColor::fromRgb(current));
        painter->setPen(pen);
        painter->drawPolyline(points.data(), static_cast<int>(points.size()));
    }

    QPainter* painter;
    QRectF target;
    double step2;
    double colourStep;
    double runLength = 0; // drawn in the current colour since it began
    QPen pen;
    std::vector<QPointF> points;
    QPointF last;
    QRgb current = 0;
    QPointF pending;
    QRgb pendingColour = 0;
    bool pendingValid = false;
    bool open = false;
};

// The axes and the grid, then the line through the circle's centre, as the view draws them
// before the curve.
void paintAxes(const CurveScene& scene, const viewmath::Matrix4& m, Tracer& tracer) {
    for (const axes::Line& line : axes::lines(scene.axes, scene.centerX, scene.centerY)) {
        tracer.segment(transform(m, line.from[0], line.from[1], line.from[2]),
                       transform(m, line.to[0], line.to[1], line.to[2]), line.colour, false);
        tracer.flush();
    }
}

// A run of vertices of a strip through m, every n-th one, as one line strip; with dots, a run
// that leaves a single vertex at that stride is a dot, as GL draws the highlight's point.
void traceRun(const CurveScene::Strip& strip, const viewmath::Matrix4& view, std::size_t first,
              std::size_t count, std::size_t every, Tracer& tracer, bool dots = false) {
    if (count < 1 || (count < 2 && !dots))
        return;
    // The strip's origin folded in on the double side, as a paint does.
    const viewmath::Matrix4 m =
        viewmath::multiply(view, viewmath::translation(0, 0, strip.originZ));
    const DisplayList::PackedVertex* v = strip.vertices.data() + first;
    Clip previous = transform(m, v[0].x, v[0].y, v[0].z);
    if (count <= every) {
        if (dots)
            tracer.dot(previous, qRgb(v[0].r, v[0].g, v[0].b));
        return;
    }
    bool joined = false;
    for (std::size_t i = every; i < count; i += every) {
        const Clip next = transform(m, v[i].x, v[i].y, v[i].z);
        tracer.segment(previous, next, qRgb(v[i].r, v[i].g, v[i].b), joined);
        joined = true;
        previous = next;
    }
    tracer.flush();
}

// The axes and the curve, each strip as the view draws its chunk. A job stops it between strips
// once cancelled; with report, the strips drawn are its progress, up to 90 percent.
void traceScene(const CurveScene& scene, Tracer& tracer, JobState* job = nullptr,
                bool report = false) {
    const viewmath::Matrix4 view = viewmath::multiply(scene.projection, scene.modelview);
    paintAxes(scene, view, tracer);
    std::size_t done = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        if (job) {
            if (job->isCancelled())
                return;
            if (report)
                job->setProgress(static_cast<int>(done++ * 90 / scene.strips.size()));
        }
        traceRun(strip, view, 0, strip.vertices.size(), 1, tracer);
    }
}

// The highlight as the view draws it: the picture dimmed under a veil of the background, the
// highlighted vertices over it, wide and in their own colours, a lone one as a dot.
void traceHighlight(const CurveScene& scene, const std::vector<SceneOverlays::Run>& runs,
                    QPainter& painter, const QRectF& target, const QColor& background,
                    double grow) {
    painter.fillRect(target, OverlayPainter::veilColour(background));
    qint64 vertices = 0;
    for (const SceneOverlays::Run& run : runs)
        vertices += run.count;
    constexpr qint64 most = OverlayPainter::highlightMostVertices;
    const auto every = static_cast<std::size_t>(std::max<qint64>(1, (vertices + most - 1) / most));
    const viewmath::Matrix4 view = viewmath::multiply(scene.projection, scene.modelview);
    Tracer tracer(&painter, target, reduceStep * grow, colourStep * grow,
                  OverlayPainter::highlightWidth);
    for (const SceneOverlays::Run& run : runs)
        traceRun(scene.strips[static_cast<std::size_t>(run.strip)], view,
                 static_cast<std::size_t>(run.first), static_cast<std::size_t>(run.count), every,
                 tracer, true);
}

// The feature bands as the view draws them: over the curve, wide, each in its kind's colour, at
// the stride the view takes for the strips drawn; a band of one vertex is a dot.
void traceBands(const CurveScene& scene, const SceneOverlays& overlays, QPainter& painter,
                const QRectF& target, double grow) {
    const FeatureBands& bands = overlays.bands();
    if (bands.bands().empty())
        return;
    const std::vector<int> drawn = overlays.drawn();
    const int every = bands.every(drawn);
    const std::vector<FeatureBands::Strip> strips = overlays.bandStrips();
    const viewmath::Matrix4 view = viewmath::multiply(scene.projection, scene.modelview);
    // No colour step: a band keeps its colour to its end. The curve's line down the middle
    // changes colour as the curve's own drawing does.
    Tracer bandTracer(&painter, target, reduceStep * grow, 0, featurestyle::bandWidth);
    Tracer lineTracer(&painter, target, reduceStep * grow, colourStep * grow);
    const auto trace = [](Tracer& tracer, const std::vector<DisplayList::PackedVertex>& lines,
                          const std::vector<DisplayList::PackedVertex>& points,
                          const viewmath::Matrix4& m) {
        const auto clip = [&](const DisplayList::PackedVertex& v) {
            return transform(m, v.x, v.y, v.z);
        };
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
            const DisplayList::PackedVertex& a = lines[i];
            const DisplayList::PackedVertex& b = lines[i + 1];
            // Pairs that go on from the previous one's end are one line.
            const bool joined = i >= 2 && std::memcmp(&lines[i - 1], &a, sizeof a) == 0;
            if (!joined)
                tracer.flush();
            tracer.segment(clip(a), clip(b), qRgb(b.r, b.g, b.b), joined);
        }
        tracer.flush();
        for (const DisplayList::PackedVertex& v : points)
            tracer.dot(clip(v), qRgb(v.r, v.g, v.b));
    };
    for (const int s : drawn) {
        const FeatureBands::Batch batch =
            bands.batch(s, strips[static_cast<std::size_t>(s)], every, overlays.bandsShown());
        const viewmath::Matrix4 m = viewmath::multiply(
            view, viewmath::translation(0, 0, scene.strips[static_cast<std::size_t>(s)].originZ));
        trace(bandTracer, batch.lines, batch.points, m);
        trace(lineTracer, batch.curveLines, batch.curvePoints, m);
    }
}

void paintCaption(QPainter& painter, const QRectF& target, const QString& text,
                  const QColor& background, double scale) {
    const bool dark = background.lightnessF() < 0.5;
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(12 * scale))));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double margin = 8 * scale;
    const QPointF at(target.left() + margin, target.bottom() - margin - metrics.descent());
    painter.setPen(dark ? QColor(240, 240, 240) : QColor(16, 16, 16));
    painter.drawText(at, text);
}

} // namespace

void paintScene(const CurveScene& scene, QPainter& painter, const QRectF& target,
                const ImageOptions& options, JobState* job) {
    const QColor background =
        options.whiteBackground
            ? (*options.whiteBackground ? QColor(255, 255, 255) : QColor(0, 0, 0))
            : scene.background;
    painter.save();
    painter.setClipRect(target);
    painter.fillRect(target, background);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    // A vector drawing stays within its budget whichever way the curve is turned: when the
    // steps would give more, they grow (found by halving the interval on a log scale) until
    // they do not.
    double grow = 1;
    const QPaintEngine* engine = painter.paintEngine();
    if (engine && (engine->type() == QPaintEngine::SVG || engine->type() == QPaintEngine::Pdf)) {
        auto fits = [&](double factor) {
            Tracer counter(nullptr, target, reduceStep * factor, colourStep * factor);
            traceScene(scene, counter, job);
            counter.flush();
            return static_cast<double>(counter.drawnPoints) * pointBytes +
                       static_cast<double>(counter.lines) * lineBytes <=
                   vectorBudget;
        };
        if (!fits(1)) {
            double low = 1; // too much
            double high = 4;
            while (!fits(high) && high < 4096) {
                low = high;
                high *= 4;
            }
            for (int i = 0; i < 3; ++i) {
                const double middle = std::sqrt(low * high);
                (fits(middle) ? high : low) = middle;
            }
            grow = high;
        }
    }
    {
        Tracer tracer(&painter, target, reduceStep * grow, colourStep * grow);
        traceScene(scene, tracer, job, true);
    }
    const SceneOverlays overlays(scene);
    traceBands(scene, overlays, painter, target, grow);
    if (!scene.overlays.highlight.empty() && scene.vertexCount() > 0)
        traceHighlight(scene, overlays.highlightRuns(), painter, target, background, grow);

    // The overlays in the pixels of the picture the scene was made for, scaled up with it,
    // and grown on large pictures.
    const double scale = std::max(
        {1.0, std::min(target.width() / scene.size.width(), target.height() / scene.size.height()),
         std::min(target.width(), target.height()) / 600.0});
    const QSizeF area = target.size() / scale;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    OverlayPainter(painter.font())
        .paint(painter, QRectF(QPointF(0, 0), area),
               overlays.content(area, background, options.legend.value_or(scene.overlays.legend),
                                painter.font()));
    painter.restore();
    if (options.caption)
        paintCaption(painter, target, scene.caption(), background, scale);
    painter.restore();
}

// Why a picture cannot have this size; empty when it can.
static QString sizeProblem(QSize size) {
    if (size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide)
        return QStringLiteral("The picture size must be from 1 x 1 to %1 x %1 pixels.")
            .arg(maxSide);
    return {};
}

namespace {

// The writers of the formats: each paints the scene into a picture of size on out; empty
// when it did, else why not.
QString writeRaster(const ImageFormat& format, const CurveScene& scene, QIODevice& out, QSize size,
                    const ImageOptions& options, JobState* job) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return QStringLiteral("There is not enough memory for a picture of %1 x %2.")
            .arg(size.width())
            .arg(size.height());
    QPainter painter(&image);
    paintScene(scene, painter, QRectF(QPointF(0, 0), QSizeF(size)), options, job);
    painter.end();
    if (job && job->isCancelled())
        return QStringLiteral("The export was cancelled.");
    QImageWriter writer(&out, format.suffix);
    // A light deflate: the pictures are mostly background, which compresses well anyway,
    // and the default level costs more time than the drawing.
    writer.setQuality(80);
    if (!writer.write(image))
        return writer.errorString();
    return {};
}

QString writeSvg(const CurveScene& scene, QIODevice& out, QSize size, const ImageOptions& options,
                 JobState* job) {
    QSvgGenerator generator;
    generator.setOutputDevice(&out);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("%1, %2").arg(scene.fileName, scene.viewName));
    QPainter painter;
    if (!painter.begin(&generator))
        return QStringLiteral("the SVG painter did not start");
    paintScene(scene, painter, QRectF(QPointF(0, 0), QSizeF(size)), options, job);
    painter.end();
    return {};
}

QString writePdf(const CurveScene& scene, QIODevice& out, QSize size, const ImageOptions& options,
                 JobState* job) {
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("%1, %2").arg(scene.fileName, scene.viewName));
    writer.setCreator(QStringLiteral("Korvia"));
    QPainter painter;
    if (!painter.begin(&writer))
        return QStringLiteral("the PDF painter did not start");
    paintScene(scene, painter, QRectF(QPointF(0, 0), QSizeF(size)), options, job);
    painter.end();
    return {};
}

} // namespace

bool exportImage(const CurveScene& scene, QIODevice& out, const QString& format,
                 const ImageOptions& options, QString* error, JobState* job) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QSize size = options.size.isEmpty() ? scene.size : options.size;
    if (const QString why = sizeProblem(size); !why.isEmpty())
        return fail(why);
    const ImageFormat* kind = imageFormatOf(format);
    if (!kind)
        return fail(QStringLiteral("no picture format %1").arg(format));
    QString why;
    switch (kind->writer) {
    case ImageFormat::Writer::Raster:
        why = writeRaster(*kind, scene, out, size, options, job);
        break;
    case ImageFormat::Writer::Svg:
        why = writeSvg(scene, out, size, options, job);
        break;
    case ImageFormat::Writer::Pdf:
        why = writePdf(scene, out, size, options, job);
        break;
    }
    if (!why.isEmpty())
        return fail(why);
    if (job && job->isCancelled())
        return fail(QStringLiteral("The export was cancelled."));
    if (job)
        job->setProgress(100);
    return true;
}

bool exportImage(const CurveScene& scene, const QString& path, const ImageOptions& options,
                 QString* error, JobState* job) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QSize size = options.size.isEmpty() ? scene.size : options.size;
    if (const QString why = sizeProblem(size); !why.isEmpty())
        return fail(why);
    const QString format = imageFormat(path);
    if (format.isEmpty())
        return fail(QStringLiteral("Cannot tell the picture format of %1: name it %2.")
                        .arg(path, imageSuffixes()));
    const QStringList inputs =
        scene.sourcePath.isEmpty() ? QStringList() : QStringList{scene.sourcePath};
    const std::unique_ptr<ExportTarget> out = ExportTarget::open(path, inputs, error, false);
    if (!out)
        return false;
    QString why;
    const bool written = exportImage(scene, out->device(), format, options, &why, job);
    // Cancelled: the save file goes unused, an old file stays as it was.
    if (job && job->isCancelled())
        return fail(QStringLiteral("The export was cancelled."));
    // The device's own failure says more than the writer's.
    if (!out->finish(error))
        return false;
    if (!written && !out->readerClosed())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, why));
    return out->commit(error);
}

void preparePrinter(const CurveScene& scene, QPrinter& printer) {
    printer.setPageOrientation(scene.size.width() > scene.size.height() ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
}

bool printScene(const CurveScene& scene, QPrinter& printer, const ImageOptions& options,
                QString* error) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("Cannot print: the printer did not start.");
        return false;
    }
    // The picture at twice the view's size in its own pixels, scaled onto the page: lines a
    // pixel of that wide and steps reduced at its scale, whatever the printer's resolution.
    const QSize size = options.size.isEmpty() ? scene.size * 2 : options.size;
    const QRectF page = painter.window();
    const QSizeF fitted = QSizeF(size).scaled(page.size(), Qt::KeepAspectRatio);
    const double scale = fitted.width() / size.width();
    painter.translate(page.left() + (page.width() - fitted.width()) / 2,
                      page.top() + (page.height() - fitted.height()) / 2);
    painter.scale(scale, scale);
    paintScene(scene, painter, QRectF(QPointF(0, 0), QSizeF(size)), options);
    return painter.end();
}
