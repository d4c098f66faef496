// Where an export goes: a regular file put in place whole, or a stream written as it goes.

#include "export/exporttarget.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

enum class Kind { File, Descriptor, Fifo, Null };

struct Place {
    Kind kind = Kind::File;
    int fd = -1; // Descriptor: the one to write into
};

QString cannotWrite(const QString& path, const QString& why) {
    return QStringLiteral("Cannot write %1: %2").arg(path, why);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input that is the file st, or an empty string.
QString inputAt(const struct stat& st, const QStringList& inputs) {
    for (const QString& input : inputs) {
        struct stat in {};
        if (::stat(QFile::encodeName(input).constData(), &in) == 0 && sameFile(st, in))
            return input;
    }
    return {};
}

// What path names and whether an export may go there; false with the reason in *why.
bool classify(const QString& path, const QStringList& inputs, Place& place, QString* why) {
    static const QRegularExpression descriptor(
        QStringLiteral("^/(?:dev|proc/self)/fd/(\\d{1,9})$"));
    const QString clean = QDir::cleanPath(path);
    int fd = -1;
    if (path == QLatin1String("-") || clean == QLatin1String("/dev/stdout"))
        fd = STDOUT_FILENO;
    else if (const QRegularExpressionMatch m = descriptor.match(clean); m.hasMatch())
        fd = m.captured(1).toInt();
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            *why = QStringLiteral("descriptor %1 is not open for writing").arg(fd);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (const QString input = inputAt(st, inputs); !input.isEmpty()) {
                *why = QStringLiteral("it is the input file %1").arg(input);
                return false;
            }
        }
        place = {Kind::Descriptor, fd};
        return true;
    }

    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // A new file: its folder must take it.
        const QFileInfo info(path);
        if (!info.absoluteDir().exists())
            *why = QStringLiteral("no folder %1").arg(info.absolutePath());
        else if (!QFileInfo(info.absolutePath()).isWritable())
            *why = QStringLiteral("the folder is not writable");
        else
            return true;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("it is a folder");
        return false;
    }
    if (S_ISFIFO(st.st_mode)) {
        place.kind = Kind::Fifo;
        return true;
    }
    if (S_ISCHR(st.st_mode)) {
        struct stat null {};
        if (::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
            st.st_rdev == null.st_rdev) {
            place.kind = Kind::Null;
            return true;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISSOCK(st.st_mode) ? QStringLiteral("it is a socket")
                                    : QStringLiteral("it is a device, not a file");
        return false;
    }
    if (const QString input = inputAt(st, inputs); !input.isEmpty()) {
        *why = QStringLiteral("it is the input file %1").arg(input);
        return false;
    }
    const QFileInfo info(path);
    if (!QFileInfo(info.absolutePath()).isWritable())
        *why = QStringLiteral("the folder is not writable");
    else if (!info.isWritable())
        *why = QStringLiteral("the file is not writable");
    else
        return true;
    return false;
}

} // namespace

// What the painters and writers write into: a descriptor (the stream's, or the temporary
// file's, which the file device then only puts in place), through a buffer of its own. Every
// byte offered is written or the failure is kept with the system's reason: the file device
// would pass a short write back without an error, and the SVG and PDF writers would drop the
// rest (their file ending mid-tag).
class ExportTarget::Stream : public QIODevice {
public:
    Stream(int fd, bool owned) : fd(fd), owned(owned) {
        QIODevice::open(WriteOnly | Unbuffered);
#if defined(F_SETPIPE_SZ)
        // A pipe of a megabyte rather than the usual 64 KB: a long export into a reader then
        // changes hands between the two far less often. Where that is not allowed, it stays.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
            ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
    }
    ~Stream() override {
        QIODevice::close();
        if (owned)
            ::close(fd);
    }
    bool isSequential() const override {
        return true;
    }

    // Writes what is buffered; false when that fails.
    bool drain() {
        const bool ok = put(buffer.constData(), buffer.size());
        buffer.resize(0);
        return ok;
    }

    int fd;
    qint64 written = 0; // bytes that reached fd
    bool readerClosed = false;
    bool failed = false;

private:
    // Writes size bytes of data to fd; false when that fails or the reader has gone.
    bool put(const char* data, qint64 size) {
        qint64 left = size;
        while (left > 0 && !readerClosed && !failed) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
            if (n > 0) {
                data += n;
                left -= n;
                written += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EPIPE) {
                readerClosed = true;
            } else {
                failed = true;
                setErrorString(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            }
        }
        return !readerClosed && !failed;
    }

protected:
    qint64 readData(char*, qint64) override {
        return -1;
    }
    qint64 writeData(const char* data, qint64 size) override {
        if (readerClosed || failed)
            return -1;
        // A large write goes straight through once what waits has gone: copied into the
        // buffer, it would be copied for nothing, and the buffer grown for it again each time.
        if (size >= bufferSize) {
            if (!drain() || !put(data, size))
                return -1;
            return size;
        }
        buffer.append(data, size);
        if (buffer.size() >= bufferSize && !drain())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype bufferSize = 1 << 16;
    bool owned;
    QByteArray buffer;
};

ExportTarget::~ExportTarget() = default;

bool ExportTarget::check(const QString& path, const QStringList& inputs, QString* error) {
    Place place;
    QString why;
    if (classify(path, inputs, place, &why))
        return true;
    if (error)
        *error = cannotWrite(path, why);
    return false;
}

std::unique_ptr<ExportTarget> ExportTarget::open(const QString& path, const QStringList& inputs,
                                                 QString* error, bool waitForReader) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = cannotWrite(path, why);
        return nullptr;
    };
    Place place;
    QString why;
    if (!classify(path, inputs, place, &why))
        return fail(why);
    std::unique_ptr<ExportTarget> target(new ExportTarget);
    target->name = path;
    if (place.kind == Kind::File) {
        target->file = std::make_unique<QSaveFile>(path);
        if (!target->file->open(QIODevice::WriteOnly))
            return fail(target->file->errorString());
        target->stream = std::make_unique<Stream>(target->file->handle(), false);
        return target;
    }
    // A reader that goes away must end the export with EPIPE, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    int fd = place.fd;
    const bool owned = place.kind != Kind::Descriptor;
    if (owned) {
        const int flags = O_WRONLY | O_CLOEXEC | (waitForReader ? 0 : O_NONBLOCK);
        do
            fd = ::open(QFile::encodeName(path).constData(), flags);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENXIO)
            return fail(QStringLiteral("no program is reading this FIFO"));
        if (fd < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        // Once open, the writes wait for the reader as usual.
        if (!waitForReader)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    target->stream = std::make_unique<Stream>(fd, owned);
    return target;
}

QIODevice& ExportTarget::device() {
    return *stream;
}

bool ExportTarget::readerClosed() const {
    return stream->readerClosed;
}

bool ExportTarget::finish(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = cannotWrite(name, why);
        return false;
    };
    stream->drain();
    if (stream->failed)
        return fail(stream->errorString());
    if (!file)
        return true;
    // The painters and image writers do not all say when a write failed: the file must hold
    // every byte that was written into it.
    struct stat st {};
    if (::fstat(stream->fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (st.st_size != stream->written)
        return fail(QStringLiteral("only %1 of %2 bytes were written")
                        .arg(qint64(st.st_size))
                        .arg(stream->written));
    return true;
}

bool ExportTarget::commit(QString* error) {
    if (!file)
        return true;
    if (!file->commit()) {
        if (error)
            *error = cannotWrite(name, file->errorString());
        return false;
    }
    return true;
}
