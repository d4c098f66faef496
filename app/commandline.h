#pragma once

#include "document/featuresearch.h"
#include "document/korviadoc.h"
#include "document/korviaview.h"
#include "document/parametertable.h"
#include "export/curveexport.h"
#include "view3d/cameracontroller.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class KorviaDoc;

// What the command line asks of every document it opens. An option that is not given leaves
// the document's own value (a .kor file's parameters, or the defaults).
struct DocumentOptions {
    ViewID view = ViewGapStripped;
    std::optional<int> kVal;
    std::optional<int> modVal;
    std::optional<int> gammaVal;
    std::optional<int> zVal;
    std::optional<qint64> startNuc; // positions: any length a document holds
    std::optional<qint64> endNuc;
    // Element n - 1 is the box "Nucleotide n".
    std::optional<std::array<bool, parametertable::filterBoxes>> filterBoxes;
    std::optional<bool> whiteBackground;
    std::optional<int> projection; // 1 orthographic, 0 perspective, as PlotView counts
    bool fit = false;
    // --aspect: none leaves what Fit Whole Curve chooses with --fit, Equal without.
    std::optional<CameraController::Aspect> aspect;
    std::optional<QSize> size;
    // --annotations FILE, in the order given: read into every document opened.
    QStringList annotations;
    // --record NAME: the document is that record of the file alone.
    QString record;
    // --feature NAME: the camera turns to the first feature so named, as Find does.
    QString feature;
    // --features: feature bands and labels on the curve.
    std::optional<bool> features;
};

// korvia [options] [FILE...], parsed.
struct CommandLine {
    DocumentOptions options;
    QStringList files;
    QString imageOut;
    bool legend = false;
    bool caption = false;
    QString verticesOut; // "-": standard output
    // --compare: the FILEs (two or more) in one comparison view.
    bool compare = false;
    bool help = false;    // --help: print helpText() and do nothing else
    bool version = false; // --version

    bool exports() const { return !imageOut.isEmpty() || !verticesOut.isEmpty(); }
};

namespace commandline {

// The largest width or height --size takes: an exported picture's.
inline constexpr int maxSide = maxImageSide;

// Parses arguments (the program's name first). A wrong option or value, a FILE that does not
// exist or cannot be read, or an export without FILE: none, with one line in *error.
std::optional<CommandLine> parse(const QStringList& arguments, QString* error);

// Whether arguments hold a word after a single dash (-style, -platform), which may be one of
// the options the application object takes out of the arguments before ours are parsed.
bool mayHoldQtOptions(const QStringList& arguments);

// The text --help prints.
QString helpText();

// The record of the file at path named name (0-based, as KorviaDoc::openRecord counts), found
// through the records the file lists. None with one line in *error: the file cannot be read, or
// "FILE has no record NAME" with a few of the names it has.
// records (when given) takes the file's records; watch as for KorviaDoc::readFile.
std::optional<int> findRecord(const QString& path, const QString& name, QString* error,
                              RecordTable* records = nullptr, const ReadWatch& watch = {});

// Opens path into the (new, empty) doc as the command line asks: the whole file, or with
// --record only that record, in its own positions. False with one line in *error.
bool openFile(KorviaDoc& doc, const QString& path, const DocumentOptions& options, QString* error);

// Sets the curve parameters of options on doc. A start or end that doc's sequence does not
// allow is refused: false with the reason in *error and doc unchanged.
bool applyParameters(KorviaDoc& doc, const DocumentOptions& options, QString* error);

// For the window: whether the start and end given suit every FILE that can be read, so that
// a value that does not is refused before the window opens (the files are read for it only
// when --start or --end is given). False with one line in *error.
bool checkFiles(const CommandLine& line, QString* error);

// The export mode: renders the first FILE with the options, without a window. An output that
// is one of the FILEs, a device other than /dev/null or a socket is refused before anything is
// read; a view that needs more memory than there is, before it is built. Streams ("-", a
// FIFO, /dev/stdout, /dev/fd/N, /dev/null) are written as they go, files only when every
// output was written whole. On failure false with one line in *error, and no output file
// replaced.
bool runExport(const CommandLine& line, QString* error);

// --feature NAME: the best feature match in doc (read from path), as Find ranks them. None, with
// "FILE: no feature matches NAME" in *error, when none matches; when several do, a line on
// standard error names how many and the one taken.
std::optional<FeatureSearch::Hit> findStartFeature(const KorviaDoc& doc, const QString& name,
                                                   const QString& path, QString* error);

} // namespace commandline
