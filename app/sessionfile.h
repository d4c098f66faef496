#pragma once

#include "document/korviadata.h"
#include "document/sequencefeature.h"
#include "view3d/viewmath.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A file the session refers to: where it was, and where it was seen from the session file's
// folder, tried when the absolute path is gone (the folders moved together).
struct SessionPath {
    QString absolute;
    QString relative;
};

// One view window of a document as it was laid out in the workspace.
struct SessionWindow {
    enum class State { Normal, Maximized, Minimized };

    QString view; // the view kind's name, as the navigator lists it ("Gap Stripped", "Sequence")
    QRect geometry;
    State state = State::Normal;
    int order = 0; // stacking among every window of the session, 0 at the bottom
    bool active = false;
    std::optional<viewmath::Camera> camera; // 3D views only
    // 3D views: z scaled against x and y by zScale (the view's Fill), or equal axes.
    bool fillAspect = false;
    double zScale = 1;
};

// One document: its source, what it drew and how its windows lay.
struct SessionDocument {
    SessionPath source;
    int record = -1; // the record of the source the document holds (0-based); -1: the whole file
    KorviaData parameters;
    std::vector<SessionPath> annotations;
    QStringList hiddenKinds;
    std::vector<SequenceSpan> highlights;
    std::vector<SessionWindow> windows;
};

struct Session {
    std::vector<SessionDocument> documents;
};

// The .korvia session file: a small JSON object, {"format": "korvia-session", "version": 1,
// "documents": [...]}. It knows no widgets: the window turns a Session into documents and
// windows.
namespace sessionfile {

inline constexpr int version = 1;
inline constexpr const char* formatName = "korvia-session";
inline constexpr const char* suffix = "korvia";

// Whether path names a session file (by its suffix, in any case).
bool isSessionPath(const QString& path);

// The session as JSON; the relative paths are made against sessionPath's folder.
QByteArray toJson(const Session& session, const QString& sessionPath);
// Writes the session to path whole or not at all (the old file stays on any failure): false
// with the reason in *error.
bool write(const Session& session, const QString& path, QString* error);

// Reads a session from bytes. Malformed JSON, another format or a newer version: none, with the
// reason in *error. A value out of its range is clamped, and one that cannot be used is left
// out; each adds a line to *notes.
std::optional<Session> fromJson(const QByteArray& bytes, QString* error, QStringList* notes);
// The same from the file path (at most maxBytes of it: a larger file is refused).
std::optional<Session> read(const QString& path, QString* error, QStringList* notes);
inline constexpr qint64 maxBytes = qint64(16) << 20;

// Where file is now: its absolute path when that exists, else its relative path from
// sessionPath's folder when that exists; empty when neither does.
QString locate(const SessionPath& file, const QString& sessionPath);
// The absolute and relative path of path as seen from sessionPath's folder.
SessionPath pathFrom(const QString& path, const QString& sessionPath);

} // namespace sessionfile
