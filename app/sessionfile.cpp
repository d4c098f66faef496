/*
 * Turns a Session into JSON on disk and back. Writing runs from write() through toJson(), which
 * rebuilds the stored paths against the session's folder, to documentObject() and its helpers.
 * Reading runs from read() through fromJson(), which checks the outer object, to a Reader that
 * walks the documents. A fault in the outer object ends the reading with a reason in *error; one
 * further in costs a value, a window or a document and adds a note. Keys such as "zScale" are
 * spelled out in both directions, so a change on one side has to be made on the other.
 */
#include "app/sessionfile.h"

#include "curve/viewkinds.h"
#include "document/parametertable.h"
#include "view3d/cameracontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cmath>

namespace sessionfile {

namespace {

using parametertable::Parameter;

// The parameters written as numbers, under their command-line names.
constexpr Parameter numberParameters[] = {Parameter::K,     Parameter::Modulus,
                                          Parameter::Gamma, Parameter::ZIncrement,
                                          Parameter::Start, Parameter::End};

// The option's name doubles as the JSON key, so renaming a command-line option also changes the
// session format: a parameter stored under the old name would then be passed over and keep its
// default.
QString keyOf(Parameter id) {
    return QString::fromLatin1(parametertable::row(id).option.name);
}

// Where a parameter's number is kept: the int fields and the positions (Start, End) apart.
struct Field {
    // fieldOf() sets at most one of the two pointers; with both null there is no plain number to
    // store through.
    int* count = nullptr;
    qint64* position = nullptr;
};

// The pointers reach into data and are good only as long as it is. Gamma and Filter give an empty
// Field: parameters() sets gamma through storedValue() and the filter box by box.
Field fieldOf(Parameter id, KorviaData& data) {
    switch (id) {
    case Parameter::K:
        return {&data.kVal};
    case Parameter::Modulus:
        return {&data.modVal};
    case Parameter::Start:
        return {nullptr, &data.startNuc};
    case Parameter::End:
        return {nullptr, &data.endNuc};
    case Parameter::ZIncrement:
        return {&data.zVal};
    case Parameter::Gamma:
    case Parameter::Filter:
        break;
    }
    return {};
}

// A window's position and size stay within what any screen arrangement could show.
constexpr int maxCoordinate = 100000;
// Holds for width and height: a stored width of 3 comes back as 16, with a note.
constexpr int minSide = 16;
// A camera further than this is no view of a curve any more.
constexpr double maxCameraValue = 1.0e9;

// window() compares against these same words when reading. A value outside the enum also ends up
// as "normal".
const char* stateName(SessionWindow::State state) {
    switch (state) {
    case SessionWindow::State::Maximized:
        return "maximized";
    case SessionWindow::State::Minimized:
        return "minimized";
    case SessionWindow::State::Normal:
        break;
    }
    return "normal";
}

// Without a relative path the key is not written; path() then leaves the field empty, and locate()
// skips it.
QJsonObject pathObject(const SessionPath& path) {
    QJsonObject object;
    object.insert(QStringLiteral("path"), path.absolute);
    if (!path.relative.isEmpty())
        object.insert(QStringLiteral("relativePath"), path.relative);
    return object;
}

// Character i belongs to filter[filterIndex(i)], so the text follows the order of the boxes, not
// that of the array. parameters() reads with the same mapping; with only the first box on, the
// text is a 1 followed by zeros.
QString filterText(const KorviaData& data) {
    QString text;
    for (int box = 0; box < parametertable::filterBoxes; ++box)
        text += data.filter[parametertable::filterIndex(box)] ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

QJsonObject cameraObject(const viewmath::Camera& camera) {
    return {{QStringLiteral("xTrans"), double(camera.xTrans)},
            {QStringLiteral("yTrans"), double(camera.yTrans)},
            {QStringLiteral("zTrans"), double(camera.zTrans)},
            {QStringLiteral("xRot"), double(camera.xRot)},
            {QStringLiteral("yRot"), double(camera.yRot)},
            {QStringLiteral("zRot"), double(camera.zRot)}};
}

// The path keys sit directly in the document's object beside "record" and "parameters", which is
// why document() hands its whole value to path().
QJsonObject documentObject(const SessionDocument& doc) {
    QJsonObject object = pathObject(doc.source);
    // The whole file (-1) is written as no key at all, which document() reads back as -1; record 0
    // is a real choice and is written.
    if (doc.record >= 0)
        object.insert(QStringLiteral("record"), doc.record);

    // Numbers leave through parametertable::value() and come back through the option's bounds and,
    // for gamma, storedValue(); these have to agree for a session to read back unchanged. A double
    // holds whole numbers exactly up to 2^53, so positions up to there lose nothing.
    QJsonObject parameters;
    for (Parameter id : numberParameters)
        parameters.insert(keyOf(id), double(parametertable::value(id, doc.parameters)));
    parameters.insert(keyOf(Parameter::Filter), filterText(doc.parameters));
    object.insert(QStringLiteral("parameters"), parameters);

    QJsonArray annotations;
    for (const SessionPath& path : doc.annotations)
        annotations.append(pathObject(path));
    object.insert(QStringLiteral("annotations"), annotations);
    object.insert(QStringLiteral("hiddenKinds"), QJsonArray::fromStringList(doc.hiddenKinds));

    QJsonArray highlights;
    for (const SequenceSpan& span : doc.highlights)
        highlights.append(QJsonObject{{QStringLiteral("start"), double(span.start)},
                                      {QStringLiteral("end"), double(span.end)}});
    object.insert(QStringLiteral("highlights"), highlights);

    QJsonArray windows;
    for (const SessionWindow& window : doc.windows) {
        QJsonObject w{{QStringLiteral("view"), window.view},
                      {QStringLiteral("x"), window.geometry.x()},
                      {QStringLiteral("y"), window.geometry.y()},
                      {QStringLiteral("width"), window.geometry.width()},
                      {QStringLiteral("height"), window.geometry.height()},
                      {QStringLiteral("state"), QLatin1String(stateName(window.state))},
                      {QStringLiteral("order"), window.order},
                      {QStringLiteral("active"), window.active}};
        if (window.camera)
            w.insert(QStringLiteral("camera"), cameraObject(*window.camera));
        // A window with neither fill nor camera gets no aspect key. With equal axes zScale is not
        // written, so it reads back as 1.
        if (window.fillAspect) {
            w.insert(QStringLiteral("aspect"), QStringLiteral("fill"));
            w.insert(QStringLiteral("zScale"), window.zScale);
        } else if (window.camera) {
            w.insert(QStringLiteral("aspect"), QStringLiteral("equal"));
        }
        windows.append(w);
    }
    object.insert(QStringLiteral("windows"), windows);
    return object;
}

// Reading: every value is checked where it is taken, and named by where it sits in the file
// ("documents[2].parameters.k") in what is said about it.
class Reader {
public:
    // With null notes the checks and the clamping stay the same and only the messages are lost.
    explicit Reader(QStringList* notes) : notes(notes) {}

    void note(const QString& where, const QString& text) {
        if (notes != nullptr)
            notes->append(QStringLiteral("%1: %2").arg(where, text));
    }

    // A whole number within [low, high], clamped with a note; none (with a note) for
    // anything else.
    std::optional<qint64> integer(const QJsonValue& value, const QString& where, qint64 low,
                                  qint64 high) {
        // Numbers in quotes are strings in JSON and are refused here, not converted.
        if (!value.isDouble()) {
            note(where, QStringLiteral("not a number; left out"));
            return std::nullopt;
        }
        const double number = value.toDouble();
        // Tested before the clamp, which could hide the fraction: in a range of 1 to 10, 12.5
        // would otherwise pass as 10.
        if (number != std::floor(number)) {
            note(where, QStringLiteral("%1 is not a whole number; left out").arg(number));
            return std::nullopt;
        }
        // Clamped while still a double, because casting a double too large for qint64 is
        // undefined: with high at 100000, 1e30 becomes 100000 before the cast.
        const double clamped = std::clamp(number, double(low), double(high));
        if (clamped != number)
            note(where, QStringLiteral("%1 is out of range (%2 to %3); %4 is used")
                            .arg(number, 0, 'g', 17)
                            .arg(low)
                            .arg(high)
                            .arg(qint64(clamped)));
        return qint64(clamped);
    }

    // A number within [-limit, limit], fractions kept. With a limit of 1e9, -5e9 becomes -1e9 with
    // a note; anything but a number gives none, and the caller keeps its default.
    std::optional<double> real(const QJsonValue& value, const QString& where, double limit) {
        if (!value.isDouble()) {
            note(where, QStringLiteral("not a number; left out"));
            return std::nullopt;
        }
        const double number = value.toDouble();
        const double clamped = std::clamp(number, -limit, limit);
        if (clamped != number)
            note(where, QStringLiteral("%1 is out of range; %2 is used")
                            .arg(number, 0, 'g', 17)
                            .arg(clamped, 0, 'g', 17));
        return clamped;
    }

    // A list: absent is empty; anything else but an array is left out with a note.
    QJsonArray array(const QJsonObject& object, const QString& key, const QString& where) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isArray()) {
            note(where + QLatin1Char('.') + key, QStringLiteral("not a list; left out"));
            return {};
        }
        return value.toArray();
    }

    // Only the absolute path is required; a relativePath that is not a string is passed over
    // without a note. Whether the file exists is left to locate().
    std::optional<SessionPath> path(const QJsonValue& value, const QString& where) {
        if (!value.isObject()) {
            note(where, QStringLiteral("not an object with a path; left out"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        const QJsonValue absolute = object.value(QStringLiteral("path"));
        if (!absolute.isString() || absolute.toString().isEmpty()) {
            note(where, QStringLiteral("no path; left out"));
            return std::nullopt;
        }
        SessionPath path{absolute.toString(), {}};
        if (const QJsonValue relative = object.value(QStringLiteral("relativePath"));
            relative.isString())
            path.relative = relative.toString();
        return path;
    }

    // Changes data in place: a parameter that is absent or unusable keeps the value the caller put
    // there, so data has to hold the defaults beforehand. A missing object is accepted silently,
    // while a null one gets a note.
    void parameters(const QJsonValue& value, const QString& where, KorviaData& data) {
        if (value.isUndefined())
            return;
        if (!value.isObject()) {
            note(where, QStringLiteral("not an object; the defaults are used"));
            return;
        }
        const QJsonObject object = value.toObject();
        for (Parameter id : numberParameters) {
            const QString key = keyOf(id);
            if (!object.contains(key))
                continue;
            // The casts to int below need these bounds to lie within int for every parameter but
            // Start and End, which are stored as qint64.
            const std::optional<qint64> number =
                integer(object.value(key), where + QLatin1Char('.') + key,
                        parametertable::optionMinimum(id), parametertable::optionMaximum(id));
            if (!number)
                continue;
            // Gamma has to come first: fieldOf() has no pointer for it, so the branches below
            // would drop its number.
            if (id == Parameter::Gamma)
                data.gammaVal = float(parametertable::storedValue(id, int(*number)));
            else if (const Field field = fieldOf(id, data); field.position)
                *field.position = *number;
            else if (field.count)
                *field.count = int(*number);
        }
        const QString filterKey = keyOf(Parameter::Filter);
        if (object.contains(filterKey)) {
            const QJsonValue filter = object.value(filterKey);
            const QString text = filter.toString();
            // toString() gives an empty text for anything but a string, and the size test keeps
            // text.at(box) below from running past the end. One wrong character rejects the whole
            // filter and leaves data.filter as it was passed in.
            const bool valid = filter.isString() && text.size() == parametertable::filterBoxes &&
                               std::all_of(text.begin(), text.end(), [](QChar c) {
                                   return c == QLatin1Char('0') || c == QLatin1Char('1');
                               });
            if (!valid) {
                note(where + QLatin1Char('.') + filterKey,
                     QStringLiteral("not %1 characters 0 or 1; every box is on")
                         .arg(parametertable::filterBoxes));
            } else {
                for (int box = 0; box < parametertable::filterBoxes; ++box)
                    data.filter[parametertable::filterIndex(box)] =
                        text.at(box) == QLatin1Char('1');
            }
        }
        // Compared only once both are in and clamped; one that the session does not give takes
        // part with its default. Equal values fail too: start 300 with end 300 becomes 1 to
        // maxPosition.
        if (data.startNuc >= data.endNuc) {
            note(where, QStringLiteral("start %1 is not below end %2; the whole sequence is drawn")
                            .arg(data.startNuc)
                            .arg(data.endNuc));
            data.startNuc = 1;
            data.endNuc = parametertable::maxPosition;
        }
    }

    // A window is dropped for two faults only: not being an object, and naming no known view.
    // Other faults cost just the value concerned.
    std::optional<SessionWindow> window(const QJsonValue& value, const QString& where) {
        if (!value.isObject()) {
            note(where, QStringLiteral("not an object; left out"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        SessionWindow window;
        const QJsonValue view = object.value(QStringLiteral("view"));
        // Views are stored by name, so renaming a view kind makes its windows in existing sessions
        // drop out here.
        if (!view.isString() || findViewKind(view.toString()) == nullptr) {
            note(where + QStringLiteral(".view"),
                 QStringLiteral("no view named '%1'; the window is left out")
                     .arg(view.toVariant().toString()));
            return std::nullopt;
        }
        window.view = view.toString();
        // A missing key gives the fallback silently, a value of the wrong kind gives it with a
        // note, and one out of range gives the nearest bound: for width, "wide" becomes 400 and 5
        // becomes 16. The cast needs low and high to fit an int.
        auto number = [&](const char* key, qint64 low, qint64 high, int fallback) {
            const QString k = QString::fromLatin1(key);
            if (!object.contains(k))
                return fallback;
            return int(integer(object.value(k), where + QLatin1Char('.') + k, low, high)
                           .value_or(fallback));
        };
        const int x = number("x", -maxCoordinate, maxCoordinate, 0);
        const int y = number("y", -maxCoordinate, maxCoordinate, 0);
        const int width = number("width", minSide, maxCoordinate, 400);
        const int height = number("height", minSide, maxCoordinate, 300);
        window.geometry = QRect(x, y, width, height);
        window.order = number("order", 0, INT_MAX, 0);
        // toString() is empty both for a missing key and for a value that is no string; only the
        // missing key goes without a note.
        const QJsonValue state = object.value(QStringLiteral("state"));
        if (state.toString() == QLatin1String("maximized"))
            window.state = SessionWindow::State::Maximized;
        else if (state.toString() == QLatin1String("minimized"))
            window.state = SessionWindow::State::Minimized;
        else if (!state.isUndefined() && state.toString() != QLatin1String("normal"))
            note(where + QStringLiteral(".state"),
                 QStringLiteral("not normal, maximized or minimized; normal is used"));
        window.active = object.value(QStringLiteral("active")).toBool(false);
        if (const QJsonValue camera = object.value(QStringLiteral("camera")); camera.isObject()) {
            const QJsonObject c = camera.toObject();
            // An object gives the window a camera even when some of its values are missing or
            // unusable; those keep what a default Camera holds.
            viewmath::Camera cam;
            // The two arrays run in parallel: fields[i] takes the value stored under names[i]. An
            // entry added or moved in one has to follow in the other, in the loop's 6 and in
            // cameraObject().
            float* fields[] = {&cam.xTrans, &cam.yTrans, &cam.zTrans,
                               &cam.xRot,   &cam.yRot,   &cam.zRot};
            const char* names[] = {"xTrans", "yTrans", "zTrans", "xRot", "yRot", "zRot"};
            for (int i = 0; i < 6; ++i) {
                const QString k = QString::fromLatin1(names[i]);
                if (!c.contains(k))
                    continue;
                if (const std::optional<double> v =
                        real(c.value(k), where + QStringLiteral(".camera.") + k, maxCameraValue))
                    *fields[i] = float(*v);
            }
            window.camera = cam;
        } else if (!camera.isUndefined()) {
            note(where + QStringLiteral(".camera"), QStringLiteral("not an object; left out"));
        }
        aspect(object, where, window);
        return window;
    }

    // "aspect": "equal" or "fill" with its "zScale"; absent, the axes are equal (sessions
    // from before the choice).
    void aspect(const QJsonObject& object, const QString& where, SessionWindow& window) {
        // fillAspect and zScale are set together at the very end, so each earlier return leaves
        // the defaults, false and 1, which mean equal axes.
        const QJsonValue aspect = object.value(QStringLiteral("aspect"));
        if (aspect.isUndefined() || aspect.toString() == QLatin1String("equal"))
            return;
        if (aspect.toString() != QLatin1String("fill")) {
            note(where + QStringLiteral(".aspect"),
                 QStringLiteral("not equal or fill; equal axes are used"));
            return;
        }
        const QJsonValue scale = object.value(QStringLiteral("zScale"));
        // The -1 makes a missing or non-numeric scale fail the same test as a zero or negative
        // one. Those fall back to equal axes, while a positive scale out of range is clamped and
        // kept.
        const double number = scale.toDouble(-1);
        if (!scale.isDouble() || !(number > 0)) {
            note(where + QStringLiteral(".zScale"),
                 QStringLiteral("not a number above 0; equal axes are used"));
            return;
        }
        const double clamped =
            std::clamp(number, CameraController::minZScale, CameraController::maxZScale);
        if (clamped != number)
            note(where + QStringLiteral(".zScale"), QStringLiteral("%1 is out of range; %2 is used")
                                                        .arg(number, 0, 'g', 17)
                                                        .arg(clamped, 0, 'g', 17));
        window.fillAspect = true;
        window.zScale = clamped;
    }

    // Needs only an object with a path. List entries are judged one by one, so a bad annotation or
    // window does not take the document with it.
    std::optional<SessionDocument> document(const QJsonValue& value, const QString& where) {
        if (!value.isObject()) {
            note(where, QStringLiteral("not an object; left out"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        const std::optional<SessionPath> source = path(value, where);
        if (!source)
            return std::nullopt;
        SessionDocument doc;
        doc.source = *source;
        // No sequence is longer than the largest position, as the parameters say: an end the
        // session does not give is the whole sequence.
        doc.parameters = KorviaData(parametertable::maxPosition);
        // -1, as the document counts it: the whole file.
        if (object.contains(QStringLiteral("record")))
            doc.record = int(integer(object.value(QStringLiteral("record")),
                                     where + QStringLiteral(".record"), -1, INT_MAX - 1)
                                 .value_or(-1));
        parameters(object.value(QStringLiteral("parameters")),
                   where + QStringLiteral(".parameters"), doc.parameters);

        const QJsonArray annotations = array(object, QStringLiteral("annotations"), where);
        // Here and in the loops below, i counts the entries of the file, so the places named in
        // notes stay right after an earlier entry was dropped.
        for (qsizetype i = 0; i < annotations.size(); ++i)
            if (auto p =
                    path(annotations.at(i), QStringLiteral("%1.annotations[%2]").arg(where).arg(i)))
                doc.annotations.push_back(*p);

        const QJsonArray kinds = array(object, QStringLiteral("hiddenKinds"), where);
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            if (kinds.at(i).isString() && !kinds.at(i).toString().isEmpty())
                doc.hiddenKinds.append(kinds.at(i).toString());
            else
                note(QStringLiteral("%1.hiddenKinds[%2]").arg(where).arg(i),
                     QStringLiteral("not a kind's name; left out"));
        }

        const QJsonArray highlights = array(object, QStringLiteral("highlights"), where);
        for (qsizetype i = 0; i < highlights.size(); ++i) {
            const QString at = QStringLiteral("%1.highlights[%2]").arg(where).arg(i);
            // An entry that is no object turns into an empty one, so it gets two notes, one for
            // each end. Both ends are read before either is tested for the same reason: each fault
            // is told.
            const QJsonObject span = highlights.at(i).toObject();
            const auto start =
                integer(span.value(QStringLiteral("start")), at + QStringLiteral(".start"), 1,
                        parametertable::maxPosition);
            const auto end = integer(span.value(QStringLiteral("end")), at + QStringLiteral(".end"),
                                     1, parametertable::maxPosition);
            if (!start || !end)
                continue;
            // The clamped ends are compared: 0 to 50 has become 1 to 50 by now. Equal ends pass
            // here, while parameters() refuses an equal Start and End.
            if (*start > *end) {
                note(at, QStringLiteral("starts after it ends; left out"));
                continue;
            }
            doc.highlights.push_back({*start, *end});
        }

        const QJsonArray windows = array(object, QStringLiteral("windows"), where);
        for (qsizetype i = 0; i < windows.size(); ++i)
            if (auto w = window(windows.at(i), QStringLiteral("%1.windows[%2]").arg(where).arg(i)))
                doc.windows.push_back(*w);
        return doc;
    }

private:
    // Not owned; unless null, it has to outlive the Reader.
    QStringList* notes;
};

} // namespace

// Judged by the text after the last dot alone: "a.b.KORVIA" passes, whether or not such a file
// exists.
bool isSessionPath(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// With the session at /work/s/a.korvia, /work/data/x.fa gets the relative path ../data/x.fa, which
// still leads to it after /work has moved as a whole. A path that is itself relative is first
// resolved against the working directory.
SessionPath pathFrom(const QString& path, const QString& sessionPath) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QDir folder = QFileInfo(sessionPath).absoluteDir();
    return {absolute, folder.relativeFilePath(absolute)};
}

// The absolute path wins when both exist, so a session copied along with its files still opens the
// originals while they are there.
QString locate(const SessionPath& file, const QString& sessionPath) {
    if (!file.absolute.isEmpty() && QFileInfo::exists(file.absolute))
        return file.absolute;
    if (!file.relative.isEmpty()) {
        // With the session now in /new/s, ../data/x.fa gives /new/s/../data/x.fa, which
        // cleanPath() folds to /new/data/x.fa.
        const QString there = QFileInfo(sessionPath).absoluteDir().absoluteFilePath(file.relative);
        if (QFileInfo::exists(there))
            return QDir::cleanPath(there);
    }
    return QString();
}

QByteArray toJson(const Session& session, const QString& sessionPath) {
    QJsonArray documents;
    // Taken by value because the paths are rewritten; the caller's session stays as it is.
    // Relative paths it already holds are ignored and made anew from the absolute ones.
    for (SessionDocument doc : session.documents) {
        // The relative paths follow from where the session is written.
        doc.source = pathFrom(doc.source.absolute, sessionPath);
        for (SessionPath& annotation : doc.annotations)
            annotation = pathFrom(annotation.absolute, sessionPath);
        documents.append(documentObject(doc));
    }
    const QJsonObject root{{QStringLiteral("format"), QLatin1String(formatName)},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("documents"), documents}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// error is written through without a test, so it must not be null; on success it is left alone.
bool write(const Session& session, const QString& path, QString* error) {
    // QSaveFile collects the bytes in a temporary file and puts it in place of path in commit(),
    // so a return before that leaves the old file alone.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toJson(session, path);
    // write() gives -1 on an error, so this one comparison catches both an error and a short
    // write.
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The checks go from the general to the particular, so JSON of another kind fails on "format"
// before its version is looked at. When all documents are dropped the session is still returned,
// empty, and the notes tell why. error must not be null; notes may be.
std::optional<Session> fromJson(const QByteArray& bytes, QString* error, QStringList* notes) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("Not a valid session file: %1 at byte %2.")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    if (!json.isObject()) {
        *error = QStringLiteral("Not a session file: it holds no JSON object.");
        return std::nullopt;
    }
    const QJsonObject root = json.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(formatName)) {
        *error = QStringLiteral("Not a session file: its \"format\" is not \"%1\".")
                     .arg(QLatin1String(formatName));
        return std::nullopt;
    }
    const QJsonValue versionValue = root.value(QStringLiteral("version"));
    // A missing or non-numeric version becomes -1. With version at 1, a file's 0 or 1.5 is refused
    // as no version, and 2 as a newer one.
    const double fileVersion = versionValue.toDouble(-1);
    if (!versionValue.isDouble() || fileVersion != std::floor(fileVersion) || fileVersion < 1) {
        *error =
            QStringLiteral("Not a session file: its \"version\" is not a whole number from 1.");
        return std::nullopt;
    }
    if (fileVersion > version) {
        *error = QStringLiteral("This session was written by a newer Korvia (version %1); this "
                                "one reads version %2.")
                     .arg(fileVersion, 0, 'f', 0)
                     .arg(version);
        return std::nullopt;
    }
    // Unlike the lists inside a document, this one has to be there, though it may be empty.
    const QJsonValue documents = root.value(QStringLiteral("documents"));
    if (!documents.isArray()) {
        *error = QStringLiteral("Not a session file: it has no \"documents\" list.");
        return std::nullopt;
    }
    Reader reader(notes);
    Session session;
    const QJsonArray list = documents.toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (auto doc = reader.document(list.at(i), QStringLiteral("documents[%1]").arg(i)))
            session.documents.push_back(std::move(*doc));
    return session;
}

std::optional<Session> read(const QString& path, QString* error, QStringList* notes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    // A session lists a few documents: anything this large is not one, and is not read whole.
    const QByteArray bytes = file.read(maxBytes + 1);
    // One byte more than allowed was asked for, which tells a file at the limit from a larger one:
    // 16777216 bytes pass, 16777217 do not.
    if (bytes.size() > maxBytes) {
        *error = QStringLiteral("Not a session file: it is larger than %1 MB.").arg(maxBytes >> 20);
        return std::nullopt;
    }
    // A failed read can look like an empty or short file; without this test it would be reported
    // as malformed JSON.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return fromJson(bytes, error, notes);
}

} // namespace sessionfile
