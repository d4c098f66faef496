#include "document/memorybudget.h"

#include <QFile>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<qint64> availableOverride{-1};

qint64 readMemAvailable() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.readAll();
        for (const QByteArray& line : text.split('\n')) {
            if (!line.startsWith("MemAvailable:"))
                continue;
            bool ok = false;
            const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok)
                return kib * 1024;
        }
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return qint64(pages) * pageSize;
    return -1;
}

// Kept for the desktop and the program's own windows: a tenth, at least 256 MiB.
qint64 reserveFor(qint64 available) {
    return std::max<qint64>(available / 10, qint64(256) << 20);
}

} // namespace

namespace MemoryBudget {

qint64 availableBytes() {
    const qint64 forced = availableOverride.load();
    return forced >= 0 ? forced : readMemAvailable();
}

void setAvailableOverride(qint64 bytes) {
    availableOverride.store(bytes);
}

qint64 spareBytes() {
    const qint64 available = availableBytes();
    if (available < 0)
        return -1;
    return std::max<qint64>(0, available - reserveFor(available));
}

bool fits(qint64 bytes) {
    const qint64 available = availableBytes();
    if (available < 0)
        return true; // nothing to go by: let the allocation decide
    return bytes <= available - reserveFor(available);
}

QString formatBytes(qint64 bytes) {
    const double b = double(bytes);
    if (b >= 1e9)
        return QStringLiteral("%1 GB").arg(b / 1e9, 0, 'f', 1);
    if (b >= 1e6)
        return QStringLiteral("%1 MB").arg(b / 1e6, 0, 'f', 1);
    if (b >= 1e3)
        return QStringLiteral("%1 kB").arg(b / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString refusal(const QString& what, qint64 needed) {
    return refusal(what, needed, availableBytes());
}

QString refusal(const QString& what, qint64 needed, qint64 available) {
    return QStringLiteral("%1 needs about %2 of memory, but only %3 is available.")
        .arg(what, formatBytes(needed), formatBytes(std::max<qint64>(available, 0)));
}

void configureAllocator() {
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it after each large free, which would
    // put later chunk-sized blocks in the heap, where they fragment and stay.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace MemoryBudget
