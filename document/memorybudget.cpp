#include "document/memorybudget.h"

#include <QFile>
#include <QLocale>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

std::atomic<qint64> availableOverride{-1};

qint64 readMemAvailable() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // Line by line up to the figure (the third line), not the whole file into a large buffer.
        for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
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

// In the C locale, so that the figures read alike whatever the user's locale ("68.7 GB").
QString bytesText(qint64 bytes, int decimals) {
    return QLocale::c().formattedDataSize(bytes, decimals, QLocale::DataSizeSIFormat);
}

// Two figures of a message that are not the same number must not read as the same: more
// decimals until they differ (or three).
std::pair<QString, QString> formatApart(qint64 a, qint64 b) {
    int decimals = 1;
    while (decimals < 3 && a != b && bytesText(a, decimals) == bytesText(b, decimals))
        ++decimals;
    return {bytesText(a, decimals), bytesText(b, decimals)};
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
    return bytesText(bytes, 1);
}

qint64 reserveBytes() {
    const qint64 available = availableBytes();
    return available < 0 ? -1 : std::min(available, reserveFor(available));
}

QString refusal(const QString& what, qint64 needed) {
    const qint64 available = availableBytes();
    if (available < 0)
        return QStringLiteral("%1 needs about %2 of memory, more than the system can give.")
            .arg(what, formatBytes(needed));
    const qint64 reserve = std::min(available, reserveFor(available));
    const auto [neededText, leftText] = formatApart(needed, available - reserve);
    return QStringLiteral("%1 needs about %2 of memory; %3 is available and %4 of it is kept in "
                          "reserve for the system and the program's windows, which leaves %5.")
        .arg(what, neededText, formatBytes(available), formatBytes(reserve), leftText);
}

QString refusal(const QString& what, qint64 needed, qint64 allowed) {
    // A bound that is what the system can spare reads as the system's figures; only a bound
    // set lower than that is named on its own.
    if (allowed < 0 || allowed == spareBytes())
        return refusal(what, needed);
    const auto [neededText, allowedText] = formatApart(needed, allowed);
    return QStringLiteral("%1 needs about %2 of memory, but it may use only %3.")
        .arg(what, neededText, allowedText);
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
