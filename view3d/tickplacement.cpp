#include "view3d/tickplacement.h"

#include "document/recordcoordinates.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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

QString TickPlacement::label(qint64 position, qint64 step) {
    auto in = [&](double unit, const char* suffix) {
        return QString::number(static_cast<double>(position) / unit, 'g', 12) +
               QLatin1String(suffix);
    };
    // A genome's ticks past a gigabase: "2.2 Gb", not "2200 Mb".
    if (step >= 100000000 && position >= 1000000000)
        return in(1e9, " Gb");
    if (step >= 100000 && position >= 1000000)
        return in(1e6, " Mb");
    if (step >= 100 && position >= 1000)
        return in(1e3, " kb");
    return QString::number(position);
}

QString TickPlacement::recordLabel(const QString& record, qint64 local, qint64 step, bool named) {
    const QString text = label(local, step);
    return named ? record + QLatin1Char(':') + text : text;
}

bool TickPlacement::project(const viewmath::Matrix4& transform, const Strip& strip, int vertex,
                            QSizeF size, QPointF& at) {
    if (vertex < 0 || vertex >= strip.count)
        return false;
    // A chunk that dropped its staging walks its vertices again (kept in the cache).
    DisplayList::Vertices regenerated;
    if (!strip.vertices && strip.chunk)
        regenerated = strip.chunk->vertices();
    const DisplayList::PackedVertex* vertices =
        strip.vertices ? strip.vertices : regenerated.data();
    if (!vertices || (!strip.vertices && regenerated.size() <= std::size_t(vertex)))
        return false;
    const viewmath::Matrix4 m =
        viewmath::multiply(transform, viewmath::translation(0, 0, strip.originZ));
    const DisplayList::PackedVertex& v = vertices[vertex];
    const double x = v.x;
    const double y = v.y;
    const double z = v.z;
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (cw <= 0)
        return false;
    at = {(cx / cw + 1) / 2 * size.width(), (1 - cy / cw) / 2 * size.height()};
    return true;
}

void TickPlacement::clear() {
    placed.clear();
    tickStep = 0;
}

void TickPlacement::place(const Curve& curve, const viewmath::Matrix4& transform, QSizeF size) {
    clear();
    const std::vector<Strip>& strips = curve.strips;
    if (strips.empty() || curve.drawn.empty() || !curve.locate)
        return;

    // Bases per placed vertex over the curve, and the vertices' spacing along z.
    qint64 vertices = 0;
    for (const Strip& strip : strips)
        vertices += strip.count;
    const qint64 first = strips.front().firstBase;
    const qint64 end = strips.back().endBase;
    if (vertices == 0 || first < 0 || end <= first)
        return;
    const double basesPerVertex = static_cast<double>(end - first) / static_cast<double>(vertices);
    const double spacing = curve.vertexSpacing;

    // Pixels per unit of z along the axis, at the middle of the drawn part.
    const Strip& middle = strips[static_cast<std::size_t>(curve.drawn[curve.drawn.size() / 2])];
    const double z = middle.centerZ;
    const double cx = curve.centerX;
    const double cy = curve.centerY;
    const viewmath::Matrix4& t = transform;
    auto pixel = [&](double atZ, QPointF& at) {
        const double clip[4] = {t[4] * cy + t[0] * cx + t[8] * atZ + t[12],
                                t[5] * cy + t[1] * cx + t[9] * atZ + t[13], 0,
                                t[7] * cy + t[3] * cx + t[11] * atZ + t[15]};
        if (clip[3] <= 0)
            return false;
        at = {(clip[0] / clip[3] + 1) / 2 * size.width(),
              (1 - clip[1] / clip[3]) / 2 * size.height()};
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

    // The round positions in the strips drawn, in order: along the whole sequence, or in each
    // record from its own start.
    const RecordTable* records = curve.records && recordcoordinates::speaksRecords(*curve.records)
                                     ? curve.records.get()
                                     : nullptr;
    std::vector<qint64> wanted;       // 0-based
    std::vector<qsizetype> recordsOf; // of each wanted, with records
    qsizetype looked = 0;
    for (const int s : curve.drawn) {
        const Strip& strip = strips[static_cast<std::size_t>(s)];
        const qint64 from = strip.firstBase;
        const qint64 to = strip.endBase;
        if (records == nullptr) {
            // Positions p = n x step with from < p <= to, that is index p - 1 in [from, to).
            for (qint64 p = (from / tickStep + 1) * tickStep; p <= to && wanted.size() < maxTicks;
                 p += tickStep)
                wanted.push_back(p - 1);
            continue;
        }
        // The records the strip reaches into, each with its own multiples.
        qsizetype r = records->indexAt(from + 1);
        for (;
             r >= 0 && r < records->size() && wanted.size() < maxTicks && looked < maxRecordsLooked;
             ++r, ++looked) {
            const SequenceSpan span = records->span(r);
            if (span.start > to)
                break;
            // Joined p = start - 1 + n x step, from < p <= min(to, end).
            const qint64 before = span.start - 1;
            const qint64 last = std::min(to, span.end);
            const qint64 low = std::max(from, before);
            for (qint64 p = before + ((low - before) / tickStep + 1) * tickStep;
                 p <= last && wanted.size() < maxTicks; p += tickStep) {
                wanted.push_back(p - 1);
                recordsOf.push_back(r);
            }
        }
    }
    const std::vector<PositionIndex::Vertex> at = curve.locate(wanted);
    const QRectF area = QRectF(QPointF(0, 0), size).adjusted(-20, -20, 20, 20);
    qsizetype named = -1; // the record whose first tick in the picture is placed
    for (std::size_t i = 0; i < wanted.size() && i < at.size(); ++i) {
        if (!at[i].valid() || static_cast<std::size_t>(at[i].chunk) >= strips.size())
            continue;
        QPointF where;
        if (!project(transform, strips[static_cast<std::size_t>(at[i].chunk)], at[i].index, size,
                     where) ||
            !area.contains(where))
            continue;
        const qint64 position = wanted[i] + 1;
        if (records == nullptr) {
            placed.push_back({position, where, label(position, tickStep)});
            continue;
        }
        const qsizetype r = recordsOf[i];
        const qint64 local = position - records->span(r).start + 1;
        placed.push_back({position, where,
                          recordLabel(recordcoordinates::recordLabel(*records, r), local, tickStep,
                                      r != named)});
        named = r;
    }
}
