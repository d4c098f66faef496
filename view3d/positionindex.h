#pragma once

#include "document/korviadata.h"
#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QPointF>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class SequenceParser;

// Ties the vertices of a curve's chunks back to the bases that placed them, and finds the
// vertex nearest to a point on screen; no GL.
//
// A chunk's vertices are the placed bases of the walk in order, so only the index of each
// chunk's first base is kept (the walk notes it in the chunk); the base of a vertex inside a
// chunk is found by walking from there. For the search on screen every run of groupSize
// vertices has a box (noted by the walk, or made once from the chunk's vertices), each chunk a
// box around its runs and every 8 consecutive boxes of a level a box around them, up to one
// box around the whole curve. A lookup projects boxes from the top down, nearest rectangle on
// screen first, and projects the vertices of the runs it reaches until no nearer vertex can be
// left: it touches the parts of the curve near the pointer, not every chunk.
class PositionIndex {
public:
    using Chunks = std::vector<std::unique_ptr<DisplayList>>;
    static constexpr int groupSize = 256;

    struct Vertex {
        int chunk = -1;
        int index = -1;
        bool valid() const { return chunk >= 0; }
        bool operator==(const Vertex&) const = default;
    };

    // Sets up for chunks walked with data through rule, which is asked once for each
    // character whether it places it.
    void reset(const Chunks& chunks, const KorviaData& data, SequenceParser& rule);
    // True when set up for these chunks (the same count, the same first chunk).
    bool isFor(const Chunks& chunks) const;

    // The vertex whose projection through transform (projection x modelview; each chunk's
    // origin is added to it) lands nearest to pos in a viewport of size pixels, at most radius
    // away; vertices outside the depth range are not drawn and never found. Of equals, the
    // first along the curve.
    Vertex nearest(const Chunks& chunks, const viewmath::Matrix4& transform, QSizeF viewport,
                   QPointF pos, double radius);

    // The sequence the chunks were walked from is handed to each lookup (none: nothing is
    // found); its bases are read through a cursor of the lookup's own.
    //
    // The 0-based index in sequence of the base that placed v, or -1.
    qint64 baseOf(const Chunks& chunks, const PackedSequence* sequence, Vertex v);
    // The vertex of the first base placed at index or after it, or none.
    Vertex vertexOf(const Chunks& chunks, const PackedSequence* sequence, qint64 index);

    // The vertices of the first bases placed at each of indices (ascending) or after, in one
    // walk per chunk; none where no base is placed after one.
    std::vector<Vertex> verticesOf(const Chunks& chunks, const PackedSequence* sequence,
                                   const std::vector<qint64>& indices);
    // What verticesOf needs, copied out of the chunks: a job off the GUI thread looks vertices
    // up with it while the chunks may go under it.
    class Locator {
    public:
        std::vector<Vertex> verticesOf(const PackedSequence* sequence,
                                       const std::vector<qint64>& indices) const;

    private:
        friend class PositionIndex;
        std::vector<qint64> starts;
        std::vector<int> counts; // vertices, per chunk
        std::optional<PlacedPositions> placed;
        qint64 rangeFirst = 0;
        qint64 rangeEnd = 0;
    };
    // None placed when not set up for chunks.
    Locator locator(const Chunks& chunks, const PackedSequence* sequence);
    // The bases chunk c holds: from its first to the next chunk's first (0-based).
    qint64 firstBase(const Chunks& chunks, const PackedSequence* sequence, int c);
    qint64 endBase(const Chunks& chunks, const PackedSequence* sequence, int c);

    // The vertices of the bases first .. last (0-based, inclusive), per chunk.
    struct Run {
        int chunk = 0;
        int first = 0;
        int count = 0;
    };
    std::vector<Run> runsOf(const Chunks& chunks, const PackedSequence* sequence, qint64 first,
                            qint64 last);

    // Where vertex lands through transform, in pixels of viewport from the top left; false
    // behind the eye.
    static bool project(const viewmath::Matrix4& transform, const DisplayList& chunk, int vertex,
                        QSizeF viewport, QPointF& at);

private:
    // A box in the curve's own (absolute) coordinates.
    struct Extent {
        double low[3];
        double high[3];
        bool empty = true; // nothing searchable below it
    };
    // The runs' boxes of chunk c: noted by the walk, or made here.
    const std::vector<DisplayList::GroupBox>& groupsOf(const Chunks& chunks, std::size_t c) const;

    // Takes each chunk's first base, once.
    void scanStarts(const Chunks& chunks, const PackedSequence& sequence);
    // The boxes of the runs the walk did not note, the chunks' boxes and the levels above.
    void makeBoxes(const Chunks& chunks);

    std::size_t chunkCount = 0;
    std::uint64_t firstSerial = 0;
    KorviaData data;
    std::optional<PlacedPositions> placed;

    std::vector<qint64> starts; // per chunk, its first base; the range's end for none
    bool started = false;
    qint64 rangeFirst = 0;
    qint64 rangeEnd = 0;

    bool boxed = false;
    std::vector<std::vector<DisplayList::GroupBox>> madeGroups; // per chunk, when not noted
    // levels[0] per chunk; levels[L][i] around levels[L - 1][8i .. 8i + 7]; the last has one.
    std::vector<std::vector<Extent>> levels;
    static constexpr std::size_t branching = 8;
};
