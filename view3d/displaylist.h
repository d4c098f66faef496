#pragma once

#include "curve/vector3d.h"
#include "view3d/stagingallocator.h"
#include "view3d/viewmath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

class ChunkRegenerator;
class QOpenGLContext;
class QOpenGLFunctions_2_1;

// One chunk of a curve: a line strip of at most VERTEX_MAX vertices held in an OpenGL buffer
// object, with a bounding sphere centred on the z axis so that a paint can skip chunks that
// lie wholly outside the view frustum.
//
// The vertices are relative to the chunk's own origin on the z axis (originZ, in double), so
// that a chunk far along the curve keeps float's full precision; the paint folds the origin
// into the chunk's modelview. The chunk stages its vertices in memory from newList(). A
// reduced block moves them into a buffer with upload(); a full-detail chunk keeps them as its
// backing store and gets a buffer only while a paint draws it (cacheBuffer(), release()),
// drawing from the staged memory when it has none. Nothing before a paint needs a context, so
// a chunk can be built anywhere and checked directly.
//
// A chunk of a large curve drops its staged vertices once its reduced block is made
// (dropStaged): it keeps its start state, extent and sphere, and vertices() walks its stretch
// of the sequence again (ChunkRegenerator, through the bounded ChunkVertexCache) whenever a
// part of the program needs them.
class DisplayList {
public:
    static constexpr int VERTEX_MAX = 30000;

    // The planes right, left, bottom, top, far, near as (a, b, c, d) with (a, b, c) of unit
    // length, in the curve's own (absolute) coordinates; a point lies inside when
    // a*x + b*y + c*z + d > 0. Shared by all chunks of all views: each paint refills it before
    // its culling pass.
    inline static double frustum[6][4] = {};

    // One vertex as stored in the buffer: position relative to the origin and an RGBA colour,
    // 16 bytes.
    struct PackedVertex {
        float x, y, z;
        std::uint8_t r, g, b, a;
    };
    static_assert(sizeof(PackedVertex) == 16);
    // Vertices waiting for upload.
    using Staging = std::vector<PackedVertex, StagingAllocator<PackedVertex>>;
    // v packed as the chunk stages it: colour components clamped into 0..255, alpha 255.
    static PackedVertex pack(const Vector3D<float>& v);

    // A chunk's full-detail vertices, staged or regenerated: valid while the handle lives (and
    // the chunk, for staged ones), on any thread.
    class Vertices {
    public:
        Vertices() = default;
        const PackedVertex* data() const { return first; }
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const PackedVertex& operator[](std::size_t i) const { return first[i]; }
        const PackedVertex* begin() const { return first; }
        const PackedVertex* end() const { return first + count; }
        // Vertices held by held, all of them.
        static Vertices of(std::shared_ptr<const Staging> held) {
            Vertices v;
            if (held) {
                v.first = held->data();
                v.count = held->size();
            }
            v.held = std::move(held);
            return v;
        }
        // What keeps regenerated vertices alive (none for staged ones).
        const std::shared_ptr<const Staging>& holder() const { return held; }

    private:
        friend class DisplayList;
        std::shared_ptr<const Staging> held;
        const PackedVertex* first = nullptr;
        std::size_t count = 0;
    };

    DisplayList();
    // Deletes the buffer; the context it was uploaded in must be current.
    ~DisplayList();

    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Opens the chunk for vertices relative to originZ. It stages them in storage, when given,
    // so that a chunk can take the memory of the one uploaded before it.
    void newList(double originZ = 0, Staging storage = {});
    // Moves the origin of a chunk that has no vertex yet.
    void setOriginZ(double z);
    void setVertexSpacing(double spacing);
    // Sets firstZ from v (origin + v.z), then adds it.
    bool firstVertex(const Vector3D<float>& v);
    // True when this vertex was the VERTEX_MAX-th: the chunk has then closed itself.
    bool addVertex(const Vector3D<float>& v);
    // Closes the chunk and computes its sphere. No GL call: the upload is separate because a
    // view may be rebuilt before it has a context.
    void endList();
    void calcSphereCoordinates();

    // A closed block of vertices that are already packed and relative to originZ (a reduced
    // level of detail), with no VERTEX_MAX limit; maxStep is the largest distance between
    // consecutive vertices in model units.
    static std::unique_ptr<DisplayList> fromVertices(double originZ, Staging vertices,
                                                     double maxStep);
    // A closed block of count vertices that are not held (a reduced level made again when
    // drawn), with the extent and sphere of chunk and of join (relative to originZ, which is
    // chunk's origin) and the largest step maxStep.
    static std::unique_ptr<DisplayList> placeholder(const DisplayList& chunk, int count,
                                                    const PackedVertex& join, double maxStep);

    // Moves the staged vertices of a closed chunk into a buffer object; gl's context must be
    // current. The buffer is a new one, or reuse when given: a buffer taken from a full chunk
    // (takeBuffer), written over rather than made again. The staging memory is freed, or
    // handed to spare (emptied) when given.
    void upload(QOpenGLFunctions_2_1* gl, Staging* spare = nullptr, std::uint32_t reuse = 0);
    // Copies the staged vertices of a closed chunk into a buffer (new, or reuse written over)
    // and keeps them staged; gl's context must be current. Returns the bytes copied, 0 when
    // nothing was (no vertices, or a buffer already).
    std::size_t cacheBuffer(QOpenGLFunctions_2_1* gl, std::uint32_t reuse = 0);
    // The same from vertices (vertexCount of them) in place of the staging.
    std::size_t cacheBuffer(QOpenGLFunctions_2_1* gl, const PackedVertex* vertices,
                            std::uint32_t reuse);
    // Deletes the buffer (if any) while its context is current; the chunk then draws from its
    // staged vertices, or nothing when it has none.
    void release();
    // The same for the blocks it adopted: destroyed afterwards, on any thread, the chunk makes
    // no GL call.
    void releaseBuffers();
    // Hands the buffer over to the caller, who deletes it or passes it to another chunk's
    // upload; the chunk then draws nothing.
    std::uint32_t takeBuffer();

    // Number of chunk slots for a sequence of n nucleotides: n / VERTEX_MAX + 2, with n taken
    // into 0 .. 2^31 - 1 (the longest sequence a view walks), so any n gives a sane number.
    static int numLists(long n);
    // Refills frustum from the projection and modelview matrices (column-major).
    static void extractFrustum(const double projection[16], const double modelview[16]);
    // False when the sphere (0, 0, centerZ) of the given radius lies wholly outside a plane of
    // frustum: a distance of -radius or less rejects, a NaN distance rejects nothing.
    static bool sphereInFrustum(double centerZ, double radius);
    bool sphereInFrustum() const;
    // Draws the chunk when its sphere passes, with the modelview camera x translate(originZ);
    // true when it passed. Without a buffer it draws its staged vertices through functions
    // (client-side arrays), when given.
    bool render(const viewmath::Matrix4& camera, QOpenGLFunctions_2_1* functions = nullptr) const;
    // The same, drawing from vertices (vertexCount of them) when the chunk has no buffer.
    bool render(const viewmath::Matrix4& camera, QOpenGLFunctions_2_1* functions,
                const PackedVertex* vertices) const;
    // The paint that drew the chunk latest (PlotView's count), for its buffer cache.
    void setDrawnAt(int paint) { drawnAt = paint; }
    int getDrawnAt() const { return drawnAt; }
    // Bytes of the buffer, 0 without one.
    std::size_t bufferBytes() const {
        return listId != 0 ? std::size_t(vertexCount) * sizeof(PackedVertex) : 0;
    }

    // A chunk's level-1 vertices (LodPyramid::reduceChunk), kept until the pyramid takes them:
    // the chunk's first vertex, then the averages of its runs.
    struct Reduced {
        Staging vertices;
        double maxStep = 0; // largest step after the first vertex
        bool present = false;
        // Compacted (LodPyramid::compactReduced): vertices then hold only the level-1
        // vertices of runs of level 2 that the chunk shares with its neighbours (its first
        // `leading` after the first vertex, and its last `trailing`), each standing for
        // weights[i] full-detail vertices; shares hold the level-2 vertices of the runs wholly
        // its own, relative to groupOrigin (the origin of the first chunk of its group), each
        // standing for 64 full-detail vertices but the last, which stands for lastWeight. Of
        // level 1 only its count and the vertices that join it to its neighbours are kept
        // besides.
        bool compact = false;
        double groupOrigin = 0;
        std::uint32_t lastWeight = 0;
        int firstLevelCount = 0;
        int phase = 0; // level-1 vertices of the run in progress where the chunk's begin
        int leading = 0;
        int trailing = 0;
        PackedVertex firstLevelFront{};
        PackedVertex firstLevelSecond{};
        PackedVertex firstLevelBack{};
        std::vector<std::uint32_t> weights;
        Staging shares;
    };
    void setReduced(Reduced vertices);
    Reduced takeReduced();
    bool hasReduced() const { return reduced.present; }
    // Reduced blocks that begin with this chunk (LodPyramid::assemble makes them): they live
    // and go with it, so that releasing a curve's chunks in their context releases them too.
    void adoptBlock(std::unique_ptr<DisplayList> block);
    int adoptedBlocks() const { return static_cast<int>(blocks.size()); }
    // The largest step of a reduced block (0 for a chunk, whose steps are not measured).
    double getMaxStep() const { return maxStep; }
    // Extent of the vertices: absolute z, largest distance from the z axis.
    double getMinZ() const { return originZ + static_cast<double>(minZ); }
    double getMaxZ() const { return originZ + static_cast<double>(maxZ); }
    double getAxisRadius() const;
    // Unique per chunk made in this process: tells a new curve's chunks from an old one's.
    std::uint64_t getSerial() const { return serial; }

    unsigned int getListId() const { return listId; }
    double getRadius() const { return radius; }
    double getVertexSpacing() const { return vertexSpacing; }
    int getVertexCount() const { return vertexCount; }
    double getFirstZ() const { return firstZ; }
    double getCenterZ() const { return centerZ; }
    double getOriginZ() const { return originZ; }
    // The 0-based index in the sequence of the base that placed the first vertex, as the walk
    // noted it; -1 when unknown.
    std::int64_t getFirstBase() const { return firstBase; }
    void setFirstBase(std::int64_t index) { firstBase = index; }
    // The number of the chunk's first vertex along the curve (1-based, counting the vertices
    // before the walk), whose z is that times the vertex spacing; -1 when unknown.
    std::int64_t getFirstPlaced() const { return firstPlaced; }
    void setFirstPlaced(std::int64_t number) { firstPlaced = number; }
    bool isClosed() const { return closed; }

    // The vertex the walk held just before it placed this chunk's first vertex (its rule's
    // prev): with the first base and the vertex count, what regenerating the chunk starts from.
    void setStart(const Vector3D<float>& prev) { start = prev; }
    const Vector3D<float>& getStart() const { return start; }
    // Frees the staged vertices of a closed chunk; from then on vertices() regenerates them
    // through source. The staging memory goes to spare (emptied), when given. Nothing happens
    // without a source.
    void dropStaged(std::shared_ptr<const ChunkRegenerator> source, Staging* spare = nullptr);
    // The bounds of each run of groupVertices staged vertices (the last run shorter), noted
    // before the staging is dropped: the position index boxes a chunk from them rather than
    // walking it again.
    static constexpr int groupVertices = 256;
    struct GroupBox {
        float low[3];
        float high[3];
    };
    void noteGroupBoxes();
    // The bounds of vertices v[0] .. v[n - 1] (n >= 1).
    static GroupBox boxOf(const PackedVertex* v, int n);
    const std::vector<GroupBox>& getGroupBoxes() const { return groupBoxes; }
    // Frees the staged vertices without a source (a reduced block its pyramid can make again).
    void discardStaged() { Staging().swap(staged); }
    // Cached vertices are kept under this chunk's serial: they go with it.
    void noteCached() const { cachedVertices = true; }
    // Every vertex is staged.
    bool isStaged() const { return staged.size() == std::size_t(vertexCount); }
    // vertices() can give them: staged, or regenerated.
    bool hasVertices() const { return isStaged() || regenerator != nullptr; }
    const std::shared_ptr<const ChunkRegenerator>& getRegenerator() const { return regenerator; }
    // The full-detail vertices: the staged ones, else regenerated (or taken from the cache);
    // empty when the chunk has neither (or regenerating failed).
    Vertices vertices() const;
    // Closed but not in a buffer (now).
    bool needsUpload() const { return closed && listId == 0 && vertexCount > 0; }
    // In a buffer, or staged whole: render() draws it.
    bool canRender() const { return listId != 0 || staged.size() == std::size_t(vertexCount); }
    // The staged vertices (a reduced block's are empty once uploaded, a chunk's once dropped:
    // vertices() gives them either way).
    const Staging& getStaged() const { return staged; }

private:
    std::uint32_t listId = 0; // buffer object name
    std::int64_t firstBase = -1;
    std::int64_t firstPlaced = -1;
    double radius = 0;
    double vertexSpacing = 0;
    int vertexCount = 0;
    double firstZ = 0;
    double centerZ = 0;
    double originZ = 0;

    // Extent of the staged vertices, so that the sphere holds every one of them.
    float minZ = 0;
    float maxZ = 0;
    double maxAxisDistance2 = 0;
    bool closed = false;
    int drawnAt = -1;

    Staging staged;
    Reduced reduced;
    std::vector<std::unique_ptr<DisplayList>> blocks;
    double maxStep = 0;
    std::uint64_t serial;
    Vector3D<float> start;
    std::shared_ptr<const ChunkRegenerator> regenerator;
    mutable bool cachedVertices = false;
    std::vector<GroupBox> groupBoxes;
    // Makes the buffer from count vertices.
    void fillBuffer(QOpenGLFunctions_2_1* functions, const PackedVertex* from, std::size_t count,
                    std::uint32_t reuse);
    QOpenGLFunctions_2_1* gl = nullptr;
    QOpenGLContext* context = nullptr;
};

namespace displaylistdetail {

// The colour of v as the bytes r, g, b, 255 in memory order; components clamp into 0..1, NaN
// to 0. This runs once per vertex of every rebuild, and with a random sequence the components
// flip between 0 and 1 at every vertex: a branch-free form saves a sixth of the walk.
inline std::uint32_t packedColour(const Vector3D<float>& v) {
#if defined(__SSE2__)
    // Component loads, not one wide load: v was just written field by field.
    __m128 c = _mm_setr_ps(v.r, v.g, v.b, 0.0f);
    c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    __m128i i = _mm_cvtps_epi32(_mm_mul_ps(c, _mm_set1_ps(255.0f)));
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    // x86 is little-endian: the bytes r g b, then alpha 255.
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(i)) | 0xff000000u;
#else
    auto byte = [](float x) {
        const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
        return static_cast<std::uint8_t>(clamped * 255.0f + 0.5f);
    };
    const std::uint8_t bytes[4] = {byte(v.r), byte(v.g), byte(v.b), 255};
    std::uint32_t packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
#endif
}

} // namespace displaylistdetail

// Inline: the walk calls these once per vertex.
inline DisplayList::PackedVertex DisplayList::pack(const Vector3D<float>& v) {
    PackedVertex packed{v.x, v.y, v.z, 0, 0, 0, 0};
    const std::uint32_t colour = displaylistdetail::packedColour(v);
    std::memcpy(&packed.r, &colour, sizeof colour);
    return packed;
}

inline bool DisplayList::addVertex(const Vector3D<float>& v) {
    if (closed)
        return true;
    staged.push_back(pack(v));
    if (vertexCount == 0) {
        minZ = maxZ = v.z;
        maxAxisDistance2 = 0;
    } else {
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
    }
    const double d2 = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    maxAxisDistance2 = std::max(maxAxisDistance2, d2);
    ++vertexCount;
    if (vertexCount == VERTEX_MAX) {
        endList();
        return true;
    }
    return false;
}
