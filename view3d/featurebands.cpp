/*
 * Maps annotated features onto the vertices of a chunked curve and turns them into coloured lines,
 * points and labels. build() converts the base ranges of a feature's parts into runs of
 * consecutive vertices, each within one strip, and fills the tables that the drawing methods read,
 * indexed by band, run or strip. For a drawing, every() picks a step from the strips in view,
 * batch() gathers one strip's geometry at that step, and labels() projects the anchors of named
 * bands and keeps those that find room. Label widths and anchor positions stay cached between
 * calls.
 */
#include "view3d/featurebands.h"

#include "view3d/featurestyle.h"

#include <QHash>

#include <algorithm>
#include <numeric>

// Replacing the whole object also drops the cached label widths and anchors, which are indexed by
// band and by priority and would not fit the next build.
void FeatureBands::clear() {
    *this = FeatureBands();
}

// Also true after a build that returned early for want of strips or a locate function, since
// builtFor is set before that return; a stopped build resets it.
bool FeatureBands::isFor(const Tracks& tracks) const {
    return tracks == builtFor;
}

// On a stop the object is left cleared, not half built. The flag is polled while features are read
// and once after locate; a null stop means the build runs to its end.
void FeatureBands::build(const Tracks& tracks, const std::vector<Strip>& strips,
                         const TickPlacement::Locate& locate, const std::atomic<bool>* stop) {
    clear();
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    builtFor = tracks;
    // The per-strip tables get their size before the early return, so that every() and batch()
    // find an entry with no runs for a strip even when nothing was laid.
    runsOfStrip.resize(strips.size());
    stripVertices.assign(strips.size(), 0);
    if (strips.empty() || !locate)
        return;

    // Every part's ends as base indices, ascending, found in one pass: the first base of the
    // part and the first after it.
    struct End {
        // slot tells where the end belongs once sorting has mixed the parts: 2 * part for its
        // first base, 2 * part + 1 for the first base after it.
        qint64 index;
        std::uint32_t slot;
    };
    struct Part {
        std::uint32_t band;
    };
    std::vector<End> ends;
    std::vector<Part> parts;
    // Gives a kind one number across all tracks. Each list numbers its kinds for itself, so
    // kindOfList translates the list's number into the shared one.
    QHash<QString, int> kindIndex;
    for (int t = 0; t < static_cast<int>(tracks.size()); ++t) {
        const FeatureList& list = tracks[static_cast<std::size_t>(t)]->features;
        std::vector<int> kindOfList(static_cast<std::size_t>(list.kinds().size()));
        for (qsizetype k = 0; k < list.kinds().size(); ++k) {
            const QString& kind = list.kinds()[k];
            auto it = kindIndex.find(kind);
            if (it == kindIndex.end()) {
                it = kindIndex.insert(kind, static_cast<int>(kindNames.size()));
                kindNames.append(kind);
            }
            kindOfList[static_cast<std::size_t>(k)] = *it;
        }
        for (qsizetype f = 0; f < list.size(); ++f) {
            // Polled once in 4096 features, to keep the atomic load out of most iterations.
            if ((f & 4095) == 0 && stopped()) {
                clear();
                return;
            }
            const SequenceFeature feature = list.at(f);
            Band band;
            band.track = t;
            band.feature = f;
            band.kind = kindOfList[static_cast<std::size_t>(list.kindOf(f))];
            band.colour = featurestyle::colour(kindNames[band.kind]).rgb();
            band.length = feature.length();
            // The index this band gets when it is pushed below, after its parts; names is pushed
            // in step, so names[b] belongs to laid[b].
            const auto b = static_cast<std::uint32_t>(laid.size());
            for (const SequenceSpan& span : feature.parts) {
                // A reversed part, or one that ends before base 1, lays nothing. The feature keeps
                // its band all the same, with an empty range of runs.
                if (span.end < span.start || span.end < 1)
                    continue;
                const auto slot = static_cast<std::uint32_t>(parts.size());
                parts.push_back({b});
                // Spans are 1-based and inclusive, indices 0-based: a span 5..8 gives 4 for its
                // first base and 8 for the first base after it. A start below 1 is taken as base
                // 1.
                ends.push_back({std::max<qint64>(span.start, 1) - 1, 2 * slot});
                ends.push_back({span.end, 2 * slot + 1});
            }
            laid.push_back(band);
            names.push_back(list.name(f));
        }
    }
    std::sort(ends.begin(), ends.end(),
              [](const End& a, const End& b) { return a.index < b.index; });
    std::vector<qint64> indices(ends.size());
    std::transform(ends.begin(), ends.end(), indices.begin(), [](const End& e) { return e.index; });
    const std::vector<PositionIndex::Vertex> found = locate(indices);
    if (stopped()) {
        clear();
        return;
    }
    // Puts the answers back in part order through the slots. If locate returns fewer vertices than
    // asked for, the remaining slots keep a default Vertex.
    std::vector<PositionIndex::Vertex> at(ends.size());
    for (std::size_t i = 0; i < ends.size() && i < found.size(); ++i)
        at[ends[i].slot] = found[i];

    // The runs of each part, split at the strips' ends, band by band in order.
    std::vector<std::vector<Run>> partRuns(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const PositionIndex::Vertex from = at[2 * p];
        const PositionIndex::Vertex to = at[2 * p + 1]; // none: to the curve's end
        if (!from.valid() || from.chunk >= static_cast<int>(strips.size()))
            continue;
        // The last strip is capped to those given, so an end in a later chunk fills the strips up
        // to the last one.
        const int lastStrip = to.valid() ? std::min(to.chunk, static_cast<int>(strips.size()) - 1)
                                         : static_cast<int>(strips.size()) - 1;
        // With 30000 vertices in strip 1, a part from chunk 1, index 29990, to chunk 2, index 10,
        // gives the runs (1, 29990, 10) and (2, 0, 10). An end at index 0 of a chunk adds no run
        // there.
        for (int s = from.chunk; s <= lastStrip; ++s) {
            const int begin = s == from.chunk ? from.index : 0;
            const int end =
                to.valid() && s == to.chunk ? to.index : strips[static_cast<std::size_t>(s)].count;
            if (end > begin)
                partRuns[p].push_back({s, begin, end - begin});
        }
    }
    // p runs on across the bands without a reset: parts were pushed band by band, so those of band
    // b come directly after those of b - 1. This also makes a band's runs one interval of
    // laidRuns, which batch() relies on.
    std::size_t p = 0;
    for (std::uint32_t b = 0; b < laid.size(); ++b) {
        Band& band = laid[b];
        band.firstRun = static_cast<std::uint32_t>(laidRuns.size());
        int longest = 0;
        for (; p < parts.size() && parts[p].band == b; ++p) {
            for (const Run& run : partRuns[p]) {
                // The label hangs on the middle vertex of the band's longest run, the earlier one
                // on a tie: a run of 10 from 29990 anchors at 29995. A band without runs keeps an
                // anchor that is not valid and gets no label.
                if (run.count > longest) {
                    longest = run.count;
                    band.anchor = {run.strip, run.first + run.count / 2};
                }
                runsOfStrip[static_cast<std::size_t>(run.strip)].push_back(
                    static_cast<std::uint32_t>(laidRuns.size()));
                stripVertices[static_cast<std::size_t>(run.strip)] += run.count;
                laidRuns.push_back(run);
            }
        }
        band.endRun = static_cast<std::uint32_t>(laidRuns.size());
    }

    // Labels: the longest features first, then by track and file order (the bands' order).
    for (std::uint32_t b = 0; b < laid.size(); ++b)
        if (laid[b].anchor.valid() && !names[b].isEmpty())
            byPriority.push_back(b);
    // Must be stable, so that features of equal length keep the bands' order.
    std::stable_sort(
        byPriority.begin(), byPriority.end(),
        [this](std::uint32_t a, std::uint32_t b) { return laid[a].length > laid[b].length; });
}

// One flag per band, not per kind, so callers index it by band number. Hidden names that no track
// uses are ignored.
std::vector<char> FeatureBands::shown(const QStringList& hidden) const {
    std::vector<char> kindShown(static_cast<std::size_t>(kindNames.size()), 1);
    for (const QString& kind : hidden) {
        const qsizetype k = kindNames.indexOf(kind);
        if (k >= 0)
            kindShown[static_cast<std::size_t>(k)] = 0;
    }
    std::vector<char> out(laid.size());
    for (std::size_t b = 0; b < laid.size(); ++b)
        out[b] = kindShown[static_cast<std::size_t>(laid[b].kind)];
    return out;
}

// Kinds in the order the tracks first named them, leaving out those whose features laid no run.
QStringList FeatureBands::shownKinds(const QStringList& hidden) const {
    std::vector<char> present(static_cast<std::size_t>(kindNames.size()), 0);
    for (const Band& band : laid)
        if (band.endRun > band.firstRun)
            present[static_cast<std::size_t>(band.kind)] = 1;
    QStringList out;
    for (qsizetype k = 0; k < kindNames.size(); ++k)
        if (present[static_cast<std::size_t>(k)] && !hidden.contains(kindNames[k]))
            out.append(kindNames[k]);
    return out;
}

// The smallest power of two that brings the drawn strips' run vertices down to mostVertices per
// step: five times mostVertices gives 8, since 4 is still too few. Overlapping features count
// separately. The cap at 2^30 keeps the doubling within int.
int FeatureBands::every(const std::vector<int>& drawn) const {
    qint64 vertices = 0;
    for (const int s : drawn)
        if (s >= 0 && static_cast<std::size_t>(s) < stripVertices.size())
            vertices += stripVertices[static_cast<std::size_t>(s)];
    int n = 1;
    while (vertices > mostVertices * n && n < (1 << 30))
        n *= 2;
    return n;
}

FeatureBands::Batch FeatureBands::batch(int strip, const Strip& given, int every,
                                        const std::vector<char>& shown) const {
    Batch out;
    out.every = every;
    if (strip < 0 || static_cast<std::size_t>(strip) >= runsOfStrip.size())
        return out;
    // A strip whose chunk dropped its staging: the vertices walked again, for this batch only
    // (batches are kept), and only when the strip has runs.
    Strip vertices = given;
    if (!vertices.vertices && vertices.chunk &&
        !runsOfStrip[static_cast<std::size_t>(strip)].empty()) {
        const DisplayList::Vertices again = vertices.chunk->vertices();
        if (again.size() == std::size_t(vertices.count)) {
            // The holder must be copied out, because again dies at the end of this block and
            // regenerated vertices live only as long as a handle to them. For staged vertices it
            // is null and the chunk keeps them alive.
            vertices.held = again.holder();
            vertices.vertices = again.data();
        }
    }
    if (!vertices.vertices)
        return out;
    // The shown runs with their colours. Seen whole (every above 1), runs of one colour closer
    // than a step are one run: the gap between them is less than the drawing's step anyway, and
    // a drawing of many short bands would cost a primitive each.
    struct Coloured {
        QRgb colour;
        int first;
        int end;
    };
    std::vector<Coloured> shownRuns;
    for (const std::uint32_t r : runsOfStrip[static_cast<std::size_t>(strip)]) {
        // Runs are laid band by band: a band's runs are one interval.
        const auto band = std::upper_bound(laid.begin(), laid.end(), r,
                                           [](std::uint32_t value, const Band& b) {
                                               return value < b.firstRun;
                                           }) -
                          laid.begin() - 1;
        if (band < 0 || !shown[static_cast<std::size_t>(band)])
            continue;
        const Run& run = laidRuns[r];
        // The strip may be given with fewer vertices than the run needs; skipping the run keeps
        // the reads below within count.
        if (run.first + run.count > vertices.count)
            continue;
        shownRuns.push_back(
            {laid[static_cast<std::size_t>(band)].colour, run.first, run.first + run.count});
    }
    if (every > 1) {
        // Merging looks only at the previous entry, so runs of one colour must be adjacent and
        // ordered by start.
        std::sort(shownRuns.begin(), shownRuns.end(), [](const Coloured& a, const Coloured& b) {
            return a.colour != b.colour ? a.colour < b.colour : a.first < b.first;
        });
        std::vector<Coloured> merged;
        for (const Coloured& c : shownRuns) {
            // With every at 8, runs 0..10 and 15..20 (ends exclusive) merge into 0..20, while a
            // gap of 8 keeps them apart. Overlapping runs give a negative gap and merge too; the
            // max keeps the longer end when one lies inside the other.
            if (!merged.empty() && merged.back().colour == c.colour &&
                c.first - merged.back().end < every)
                merged.back().end = std::max(merged.back().end, c.end);
            else
                merged.push_back(c);
        }
        shownRuns = std::move(merged);
    }
    for (const Coloured& c : shownRuns) {
        const Run run{strip, c.first, c.end - c.first};
        auto take = [&](int i) {
            DisplayList::PackedVertex v = vertices.vertices[i];
            v.r = static_cast<std::uint8_t>(qRed(c.colour));
            v.g = static_cast<std::uint8_t>(qGreen(c.colour));
            v.b = static_cast<std::uint8_t>(qBlue(c.colour));
            v.a = 255;
            return v;
        };
        // A run no longer than a step becomes a dot at its middle vertex: with every at 8, a run
        // of 6 from 100 gives vertex 103. A single vertex has no segment to draw at any step.
        if (run.count == 1 || run.count <= every) {
            out.points.push_back(take(run.first + run.count / 2));
            // Seen whole, a dot stands for a stretch less than a step: no base of it shows,
            // and the curve's own point would only double what a genome's dots cost to draw.
            if (every == 1)
                out.curvePoints.push_back(vertices.vertices[run.first + run.count / 2]);
            continue;
        }
        int previous = -1;
        // Each sampled vertex after the first closes a segment with the one before, so inner
        // vertices are stored twice and separate runs stay unconnected. curveLines takes the same
        // pairs in the curve's own colours, in step with lines.
        sample(run, every, [&](int i) {
            if (previous >= 0) {
                out.lines.push_back(take(previous));
                out.lines.push_back(take(i));
                out.curveLines.push_back(vertices.vertices[previous]);
                out.curveLines.push_back(vertices.vertices[i]);
            }
            previous = i;
        });
    }
    return out;
}

// Greedy: a label tried earlier keeps its place, so longer features win. Though const, this writes
// the cached widths and anchors, so calls on one object must not overlap between threads.
std::vector<OverlayPainter::Label> FeatureBands::labels(const std::vector<Strip>& strips,
                                                        const std::vector<int>& drawn,
                                                        const std::vector<char>& shown,
                                                        const viewmath::Matrix4& transform,
                                                        QSizeF size, const OverlayPainter& painter,
                                                        const std::vector<QRectF>& taken) const {
    std::vector<OverlayPainter::Label> out;
    if (byPriority.empty() || drawn.empty())
        return out;
    std::vector<char> isDrawn(strips.size(), 0);
    for (const int s : drawn)
        if (s >= 0 && static_cast<std::size_t>(s) < strips.size())
            isDrawn[static_cast<std::size_t>(s)] = 1;
    // Widths are measured once per font, when a label is first tried.
    const QString font = QString::number(painter.labelWidth(QStringLiteral("ACGT")));
    if (font != widthsFont || widths.size() != laid.size()) {
        widthsFont = font;
        widths.assign(laid.size(), -1);
    }
    findAnchors(strips);
    OverlayPainter::Space space(size);
    for (const QRectF& box : taken)
        space.take(box);
    const QRectF inside(QPointF(0, 0), size);
    const viewmath::Matrix4& m = transform;
    for (std::size_t i = 0; i < byPriority.size(); ++i) {
        const std::uint32_t b = byPriority[i];
        const Band& band = laid[b];
        const Anchor& a = anchors[i];
        // anchors runs parallel to byPriority, shown to laid. placed is tested before isDrawn is
        // indexed, since findAnchors() has checked the chunk number only for placed anchors.
        if (!shown[b] || !a.placed || !isDrawn[static_cast<std::size_t>(band.anchor.chunk)])
            continue;
        // The matrix is column-major, and cw is the clip-space w. A point with w of 0 or less is
        // not in front of the eye, and dividing by it would fail or mirror the point into view.
        const double cw = m[3] * a.x + m[7] * a.y + m[11] * a.z + m[15];
        if (cw <= 0)
            continue;
        const double cx = m[0] * a.x + m[4] * a.y + m[8] * a.z + m[12];
        const double cy = m[1] * a.x + m[5] * a.y + m[9] * a.z + m[13];
        // From -1..1 to pixels, with y turned to point down: in a view of 800 by 600, (0.5, 0.5)
        // lands at (600, 150).
        const QPointF at((cx / cw + 1) / 2 * size.width(), (1 - cy / cw) / 2 * size.height());
        if (!inside.contains(at) || space.covered(at))
            continue;
        float& width = widths[b];
        if (width < 0)
            width = static_cast<float>(painter.labelWidth(names[b]));
        const QPoint anchor(static_cast<int>(std::floor(at.x())),
                            static_cast<int>(std::floor(at.y())));
        const QRectF box(OverlayPainter::labelBounds(width).translated(anchor));
        if (!space.take(box))
            continue;
        out.push_back({at, names[b], QColor::fromRgb(band.colour)});
    }
    return out;
}

// Reuses the anchors while each strip has the same identity pointer. The stored pointers are only
// compared, never followed, so they may outlive what they pointed to.
void FeatureBands::findAnchors(const std::vector<Strip>& strips) const {
    // A strip is the same while its vertices are, or its chunk for one that gives them again.
    auto identity = [](const Strip& strip) -> const void* {
        return strip.vertices ? static_cast<const void*>(strip.vertices)
                              : static_cast<const void*>(strip.chunk);
    };
    bool same = anchorsFrom.size() == strips.size() && anchors.size() == byPriority.size();
    for (std::size_t s = 0; same && s < strips.size(); ++s)
        same = anchorsFrom[s] == identity(strips[s]);
    if (same)
        return;
    anchorsFrom.resize(strips.size());
    for (std::size_t s = 0; s < strips.size(); ++s)
        anchorsFrom[s] = identity(strips[s]);
    anchors.assign(byPriority.size(), Anchor());
    // In chunk order, so that a chunk walked again is walked once.
    std::vector<std::size_t> order(byPriority.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return laid[byPriority[a]].anchor.chunk < laid[byPriority[b]].anchor.chunk;
    });
    int heldChunk = -1;
    DisplayList::Vertices held;
    for (const std::size_t i : order) {
        const PositionIndex::Vertex v = laid[byPriority[i]].anchor;
        if (v.chunk < 0 || static_cast<std::size_t>(v.chunk) >= strips.size())
            continue;
        const Strip& strip = strips[static_cast<std::size_t>(v.chunk)];
        const DisplayList::PackedVertex* vertices = strip.vertices;
        if (!vertices && strip.chunk) {
            // The chunk number is noted before the walk, so a chunk whose vertices cannot be made
            // again is not retried for each of its labels.
            if (heldChunk != v.chunk) {
                heldChunk = v.chunk;
                held = strip.chunk->vertices();
            }
            if (held.size() == std::size_t(strip.count))
                vertices = held.data();
        }
        if (!vertices || v.index >= strip.count)
            continue;
        const DisplayList::PackedVertex& at = vertices[v.index];
        // Stored vertices are relative to their chunk's origin; adding originZ gives the curve's
        // own z, so one transform serves the anchors of all strips.
        anchors[i] = {at.x, at.y, at.z + strip.originZ, true};
    }
}
