#pragma once

#include "curve/sequenceparser.h"
#include "document/korviaview.h"
#include "export/imageformat.h"
#include "view3d/cameracontroller.h"
#include "view3d/curvescene.h"

#include <QRectF>
#include "document/sequencefeature.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class JobState;
class KorviaDoc;
class QIODevice;
class QPainter;
class QPrinter;

// Without GL or a widget: walks the document's range through the rule of `view` and looks at
// it as a new view of that kind shown at the given size would, in the request's projection,
// with the overlays a new view shows (ticks on, the legend's gap grey for the rules that
// place gaps).
struct SceneRequest {
    ViewID view = ViewGapStripped;
    int projection = 1; // 0 perspective, 1 orthographic
    bool fit = false;   // the whole range in view, as the view's fit does
    // Equal or Fill; none: what Fit Whole Curve chooses with fit, Equal without.
    std::optional<CameraController::Aspect> aspect;
    QSize size{800, 600};
    std::optional<bool> whiteBackground; // unset: black, the views' own default
    bool ticks = true;
    bool legend = true;
    // Feature bands and labels along the curve, of the kinds the document shows.
    bool features = false;
    // The camera turned to these positions (fitted to their vertices, highlighted), as Find
    // turns a view's; the drawn range widened to hold them.
    std::optional<SequenceSpan> focus;
    // The curve's vertices kept for a picture. Without, the scene holds what a vertex list
    // needs to walk the curve again as it writes and no picture of it shows the curve: a list
    // alone then costs no memory for the curve's length.
    bool vertices = true;
    // A curve of more vertices keeps the averages of runs of them for the picture (full
    // detail where they would stand apart on it); its vertex list walks the curve again and is
    // whole either way.
    qint64 mostVertices = qint64(1) << 21;
};
std::unique_ptr<CurveScene> buildScene(const KorviaDoc& doc, const SceneRequest& request,
                                       QString* error);

// The largest width or height of an exported picture.
inline constexpr int maxImageSide = 16384;

struct ImageOptions {
    QSize size;                 // empty: the scene's size
    std::optional<bool> legend; // unset: as the scene shows it
    bool caption = false;
    std::optional<bool> whiteBackground; // unset: the scene's background
};

// An export given a job (it runs in one) reports its progress there and stops when the job is
// cancelled: false, and a file is then left as it was (none new, an old one untouched).

// The format comes from the extension (.png, .svg, .pdf; any other is refused). The path goes
// through ExportTarget: a file is written atomically (on failure false with a one-line reason
// in *error, no new file, an old one untouched), a stream as it goes (a FIFO without a reader
// is refused rather than waited for); the scene's own sequence file is refused.
bool exportImage(const CurveScene& scene, const QString& path, const ImageOptions& options,
                 QString* error, JobState* job = nullptr);
// The format ("png", "svg" or "pdf"; any other is refused) of a picture of the scene's size or
// options.size; the caller checks and commits the device.
bool exportImage(const CurveScene& scene, QIODevice& out, const QString& format,
                 const ImageOptions& options, QString* error, JobState* job = nullptr);
// Paints the scene into target on painter (a printer page, an image): background, axes, the
// curve reduced to quarter-pixel steps at the target's size, its highlight, the overlays as
// the scene shows them (ticks, marker, legend unless the options say otherwise) and the
// caption as asked. The overlays keep their size relative to the picture the scene was made
// for, and grow with large pictures.
// With a job, the curve's drawing reports up to 90 percent there and stops once it is
// cancelled.
void paintScene(const CurveScene& scene, QPainter& painter, const QRectF& target,
                const ImageOptions& options, JobState* job = nullptr);

// Printing: the page turned landscape when the picture is wider than tall (before the print
// dialog, which may change it), then the picture as vectors, centred and scaled to the page.
void preparePrinter(const CurveScene& scene, QPrinter& printer);
bool printScene(const CurveScene& scene, QPrinter& printer, const ImageOptions& options,
                QString* error);

// CSV "position,base,x,y,z" of every vertex at full detail, each float in the shortest form
// that reads back to the same float. The path overload goes through ExportTarget, as
// exportImage does ("-" is standard output). The device overload leaves checking and committing
// out to the caller. A scene whose strips do not hold every vertex (a long headless one) walks
// its curve again on the pool's threads and writes as it goes, holding a few chunks a thread.
bool exportVertices(const CurveScene& scene, const QString& path, QString* error,
                    JobState* job = nullptr);
bool exportVertices(const CurveScene& scene, QIODevice& out, QString* error,
                    JobState* job = nullptr);
