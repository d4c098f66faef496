#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;
class QSaveFile;

// Where an export goes. A regular file (or a new one) is written to a temporary file beside it
// and put in place by commit(), so that a failure leaves the old file as it was and several
// outputs of one command go in place together. A stream is written into as it goes and never
// replaced: "-" and /dev/stdout (standard output), /dev/fd/N (an open descriptor), a FIFO and
// /dev/null. Any other device and a socket are refused, and so is one of the files the export
// reads (the same file, also through a link).
class ExportTarget {
public:
    ~ExportTarget();
    ExportTarget(const ExportTarget&) = delete;
    ExportTarget& operator=(const ExportTarget&) = delete;

    // Whether path can take an export that reads inputs, without touching it: false with a
    // one-line reason in *error.
    static bool check(const QString& path, const QStringList& inputs, QString* error);
    // Opens path for the export; null with the reason. A FIFO waits here for its reader, or,
    // without waitForReader (the window, which must not hang), is refused when it has none.
    static std::unique_ptr<ExportTarget> open(const QString& path, const QStringList& inputs,
                                              QString* error, bool waitForReader = true);

    const QString& path() const { return name; }
    QIODevice& device();
    bool isStream() const { return file == nullptr; }
    // The reader of a stream went away (a pipe into head): what was wanted has been taken,
    // so the export ends there without failing.
    bool readerClosed() const;

    // After the last write: every byte reached the file or the stream, checked by the
    // device's error and, for a file, the size it has. False with the reason.
    bool finish(QString* error);
    // Puts a finished file in place; nothing to do for a stream.
    bool commit(QString* error);

private:
    class Stream;
    ExportTarget() = default;

    QString name;
    std::unique_ptr<QSaveFile> file; // null for a stream
    std::unique_ptr<Stream> stream;  // what is written into: the file's or the stream's
};
