/*
 * Holds one chunk of the curve and draws it as a line strip, from a GL buffer or from vertices in
 * main memory. A chunk is opened, given its vertices and closed; closing computes its bounding
 * sphere, and only a closed chunk may fill a buffer or drop its staged vertices. Dropped vertices
 * are made again through the regenerator and the vertex cache. Vertices are floats relative to
 * originZ, which stays in double until render folds it into the modelview. The frustum planes are
 * shared by the chunks, so extractFrustum must run for the current matrices before a render.
 */
#include "view3d/displaylist.h"

#include "view3d/chunkvertexcache.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// Chunks may be built on several threads at once. Relaxed order is enough, because a serial only
// has to be unique and orders no other memory.
std::atomic<std::uint64_t> nextSerial{1};

} // namespace

DisplayList::DisplayList() : serial(nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

DisplayList::~DisplayList() {
    release();
    // The cache knows a chunk by its serial, so what it holds for this one has to go with it.
    if (regenerator || cachedVertices)
        ChunkVertexCache::forget(serial);
}

void DisplayList::dropStaged(std::shared_ptr<const ChunkRegenerator> source, Staging* spare) {
    // Without a source, or while the chunk is still open, the staged vertices are the only copy
    // and are kept.
    if (!source || !closed)
        return;
    regenerator = std::move(source);
    if (spare) {
        // Cleared before the move, so that spare receives the capacity but no old vertices.
        staged.clear();
        *spare = std::move(staged);
    }
    // Swapping with an empty temporary gives the memory back, which clear() alone would not do.
    Staging().swap(staged);
}

void DisplayList::noteGroupBoxes() {
    // Cleared before the test, so a chunk without staged vertices ends with no boxes rather than
    // old ones.
    groupBoxes.clear();
    if (!isStaged() || vertexCount == 0)
        return;
    const auto n = static_cast<int>(staged.size());
    // Rounded up, since the last group may be short: 10 vertices in groups of 4 would give (10 +
    // 3) / 4 = 3 boxes.
    groupBoxes.reserve(static_cast<std::size_t>((n + groupVertices - 1) / groupVertices));
    for (int first = 0; first < n; first += groupVertices) {
        const int end = std::min(first + groupVertices, n);
        groupBoxes.push_back(boxOf(staged.data() + first, end - first));
    }
}

DisplayList::GroupBox DisplayList::boxOf(const PackedVertex* v, int n) {
    // The box starts from the first vertex, so n must be at least 1.
    GroupBox box{{v[0].x, v[0].y, v[0].z}, {v[0].x, v[0].y, v[0].z}};
    for (int i = 1; i < n; ++i) {
        box.low[0] = std::min(box.low[0], v[i].x);
        box.high[0] = std::max(box.high[0], v[i].x);
        box.low[1] = std::min(box.low[1], v[i].y);
        box.high[1] = std::max(box.high[1], v[i].y);
        box.low[2] = std::min(box.low[2], v[i].z);
        box.high[2] = std::max(box.high[2], v[i].z);
    }
    return box;
}

DisplayList::Vertices DisplayList::vertices() const {
    Vertices out;
    if (isStaged() || !regenerator) {
        // Borrowed from the chunk, not copied: the pointer holds only until the staged vertices
        // are changed, moved out or freed.
        out.first = staged.data();
        out.count = staged.size();
        return out;
    }
    out.held = ChunkVertexCache::get(*this);
    // A regenerated set is accepted only with exactly vertexCount vertices. Otherwise held is let
    // go and the result stays empty, so callers have to allow for no vertices.
    if (out.held && out.held->size() == std::size_t(vertexCount)) {
        out.first = out.held->data();
        out.count = out.held->size();
    } else {
        out.held.reset();
    }
    return out;
}

void DisplayList::newList(double origin, Staging storage) {
    vertexCount = 0;
    closed = false;
    originZ = origin;
    firstZ = origin;
    staged = std::move(storage);
    // The storage may come from an earlier chunk: its vertices go, its capacity stays, and the
    // reserve then allocates only if that is too small.
    staged.clear();
    staged.reserve(VERTEX_MAX);
    reduced = Reduced();
}

void DisplayList::setOriginZ(double z) {
    // Stored vertices are relative to the origin, so moving it after the first one would shift
    // them all.
    if (vertexCount > 0)
        return;
    originZ = z;
    firstZ = z;
}

void DisplayList::setVertexSpacing(double spacing) {
    vertexSpacing = spacing;
}

bool DisplayList::firstVertex(const Vector3D<float>& v) {
    firstZ = originZ + static_cast<double>(v.z);
    return addVertex(v);
}

void DisplayList::endList() {
    closed = true;
    calcSphereCoordinates();
}

void DisplayList::calcSphereCoordinates() {
    if (vertexCount == 0) {
        radius = 0;
        // An empty chunk gets a sphere of radius 0 at its first z.
        centerZ = firstZ;
        return;
    }
    // Centred on the axis in the middle of the z extent, wide enough to reach the vertex
    // farthest from the axis: every vertex of the chunk lies inside.
    const double mid = (static_cast<double>(minZ) + maxZ) / 2.0;
    centerZ = originZ + mid;
    const double halfZ = (static_cast<double>(maxZ) - minZ) / 2.0;
    // The sum is never less than the true distance to a corner of the extent. With half height 5
    // and axis distance 3 it gives 8, where about 5.83 would do.
    const double r = halfZ + std::sqrt(maxAxisDistance2);
    // One step up, against the rounding of the sum.
    radius = std::nextafter(r, std::numeric_limits<double>::infinity());
}

// The vertices arrive complete, so the bounds that closing needs are gathered here in one pass.
// Their z must be relative to origin.
std::unique_ptr<DisplayList> DisplayList::fromVertices(double origin, Staging vertices,
                                                       double step) {
    auto block = std::make_unique<DisplayList>();
    block->originZ = origin;
    block->firstZ = origin;
    block->maxStep = step;
    block->vertexCount = static_cast<int>(vertices.size());
    if (!vertices.empty()) {
        block->firstZ = origin + static_cast<double>(vertices.front().z);
        float lo = vertices.front().z;
        float hi = lo;
        double axis2 = 0;
        for (const PackedVertex& v : vertices) {
            lo = std::min(lo, v.z);
            hi = std::max(hi, v.z);
            axis2 =
                std::max(axis2, static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y);
        }
        block->minZ = lo;
        block->maxZ = hi;
        block->maxAxisDistance2 = axis2;
    }
    block->staged = std::move(vertices);
    block->endList();
    return block;
}

// A block with a count and bounds but no vertices, so that it can be culled before they exist. Its
// bounds are the whole chunk's widened by join, hence larger than its own vertices may need.
std::unique_ptr<DisplayList> DisplayList::placeholder(const DisplayList& chunk, int count,
                                                      const PackedVertex& join, double maxStep) {
    auto block = std::make_unique<DisplayList>();
    block->originZ = chunk.originZ;
    block->maxStep = maxStep;
    block->vertexCount = std::max(count, 0);
    block->firstZ = chunk.originZ + static_cast<double>(join.z);
    block->minZ = std::min(chunk.minZ, join.z);
    block->maxZ = std::max(chunk.maxZ, join.z);
    block->maxAxisDistance2 =
        std::max(chunk.maxAxisDistance2,
                 static_cast<double>(join.x) * join.x + static_cast<double>(join.y) * join.y);
    block->endList();
    return block;
}

void DisplayList::setReduced(Reduced vertices) {
    reduced = std::move(vertices);
    // Set even for an empty copy, which tells a chunk that was reduced to nothing from one not
    // reduced yet.
    reduced.present = true;
}

DisplayList::Reduced DisplayList::takeReduced() {
    Reduced taken = std::move(reduced);
    reduced = Reduced();
    return taken;
}

void DisplayList::adoptBlock(std::unique_ptr<DisplayList> block) {
    blocks.push_back(std::move(block));
}

double DisplayList::getAxisRadius() const {
    return std::sqrt(maxAxisDistance2);
}

// Needs a current context, which is remembered because release() may delete the buffer only there.
// A nonzero reuse names a buffer that must already hold at least this many bytes: glBufferSubData
// cannot enlarge it.
void DisplayList::fillBuffer(QOpenGLFunctions_2_1* functions, const PackedVertex* from,
                             std::size_t count, std::uint32_t reuse) {
    gl = functions;
    context = QOpenGLContext::currentContext();
    const auto bytes = static_cast<GLsizeiptr>(count * sizeof(PackedVertex));
    GLuint name = reuse;
    if (name == 0)
        gl->glGenBuffers(1, &name);
    listId = name;
    gl->glBindBuffer(GL_ARRAY_BUFFER, name);
    // Written over in place, the driver neither allocates nor clears new storage.
    if (reuse != 0)
        gl->glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, from);
    else
        gl->glBufferData(GL_ARRAY_BUFFER, bytes, from, GL_STATIC_DRAW);
    // With a buffer left bound, later client memory pointers would be read as offsets into it.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void DisplayList::upload(QOpenGLFunctions_2_1* functions, Staging* spare, std::uint32_t reuse) {
    if (!functions || !closed || listId != 0)
        return;
    if (vertexCount > 0) {
        fillBuffer(functions, staged.data(), staged.size(), reuse);
    } else if (reuse != 0) {
        // An empty chunk has no use for the buffer it was handed, so it is deleted here rather
        // than left without an owner.
        GLuint name = reuse;
        functions->glDeleteBuffers(1, &name);
    }
    if (spare) {
        staged.clear();
        *spare = std::move(staged);
    }
    Staging().swap(staged);
}

// Unlike upload, this keeps the staged vertices, so the buffer can be taken away again later. The
// early return of 0 leaves reuse untouched.
std::size_t DisplayList::cacheBuffer(QOpenGLFunctions_2_1* functions, std::uint32_t reuse) {
    if (!functions || !closed || listId != 0 || vertexCount == 0 ||
        staged.size() != static_cast<std::size_t>(vertexCount))
        return 0;
    fillBuffer(functions, staged.data(), staged.size(), reuse);
    return bufferBytes();
}

// Staged vertices take precedence over from, which otherwise must hold vertexCount vertices.
std::size_t DisplayList::cacheBuffer(QOpenGLFunctions_2_1* functions, const PackedVertex* from,
                                     std::uint32_t reuse) {
    if (isStaged())
        return cacheBuffer(functions, reuse);
    if (!functions || !closed || listId != 0 || vertexCount == 0 || !from)
        return 0;
    fillBuffer(functions, from, std::size_t(vertexCount), reuse);
    return bufferBytes();
}

std::uint32_t DisplayList::takeBuffer() {
    const std::uint32_t name = listId;
    // Ownership of the buffer passes to the caller: with the name cleared, release() no longer
    // deletes it.
    listId = 0;
    gl = nullptr;
    context = nullptr;
    return name;
}

void DisplayList::release() {
    // A buffer name means something only to its own context. In another one the same number could
    // be a different buffer, so the name is then just forgotten.
    if (listId != 0 && gl && QOpenGLContext::currentContext() == context) {
        GLuint name = listId;
        gl->glDeleteBuffers(1, &name);
    }
    listId = 0;
    gl = nullptr;
    context = nullptr;
}

void DisplayList::releaseBuffers() {
    release();
    for (auto& block : blocks)
        block->releaseBuffers();
}

int DisplayList::numLists(long n) {
    const long count = std::clamp<long>(n, 0, std::numeric_limits<int>::max());
    // Room for the full chunks, a partly filled one and one more that may stay empty. If a chunk
    // held 1000 vertices, 2500 would give 2 + 2 = 4; zero or a negative n gives 2.
    return static_cast<int>(count / VERTEX_MAX + 2);
}

// Both matrices are column-major, as OpenGL keeps them, and c becomes p x m. The chunks' spheres
// have absolute z, so m must be the camera without any chunk's translation.
void DisplayList::extractFrustum(const double p[16], const double m[16]) {
    double c[16];
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * r + k] * p[4 * k + col];
            c[4 * r + col] = sum;
        }
    }
    // Row i of the combined matrix, as a plane.
    auto row = [&c](int i, int j) { return c[4 * j + i]; };
    // (row, sign): plane = row 3 + sign x row.
    static constexpr int rows[6] = {0, 0, 1, 1, 2, 2};
    // Clip space keeps -w <= x, y, z <= w, and each bound gives one plane, positive on the inside:
    // right, left, bottom, top, far, near.
    static constexpr double signs[6] = {-1.0, 1.0, 1.0, -1.0, -1.0, 1.0};
    for (int plane = 0; plane < 6; ++plane) {
        double* f = frustum[plane];
        for (int j = 0; j < 4; ++j)
            f[j] = row(3, j) + signs[plane] * row(rows[plane], j);
        // Unit normals turn the plane value into a distance, which can then be compared with a
        // radius.
        const double length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (int j = 0; j < 4; ++j)
            f[j] /= length;
    }
}

bool DisplayList::sphereInFrustum(double centerZ, double radius) {
    for (const auto& f : frustum) {
        const double distance = f[0] * 0.0 + f[1] * 0.0 + f[2] * centerZ + f[3];
        // Rejected only when wholly behind one plane: with radius 8, a distance of -7 is kept and
        // -8 is not. A sphere outside near a corner can still pass, which costs a draw but loses
        // nothing visible.
        if (distance <= -radius)
            return false;
    }
    return true;
}

bool DisplayList::sphereInFrustum() const {
    return sphereInFrustum(centerZ, radius);
}

bool DisplayList::render(const viewmath::Matrix4& camera, QOpenGLFunctions_2_1* functions) const {
    return render(camera, functions, isStaged() ? staged.data() : nullptr);
}

// False means culled. True means only that the sphere passed the test, even if there was nothing
// to draw from.
bool DisplayList::render(const viewmath::Matrix4& camera, QOpenGLFunctions_2_1* functions,
                         const PackedVertex* from) const {
    if (!sphereInFrustum())
        return false;
    const bool buffered = listId != 0 && gl;
    QOpenGLFunctions_2_1* f = buffered ? gl : functions;
    if (!f || vertexCount == 0 || (!buffered && !from))
        return true;
    // The origin's large z cancels against the camera's here, in double; what reaches the
    // float side is small.
    const viewmath::Matrix4 modelview =
        viewmath::multiply(camera, viewmath::translation(0, 0, originZ));
    // Loaded, not multiplied, so each chunk replaces the matrix of the one before. The modelview
    // must be the current matrix mode.
    f->glLoadMatrixd(modelview.data());
    constexpr auto stride = static_cast<GLsizei>(sizeof(PackedVertex));
    // Without a buffer the pointers are into the given memory.
    const void* position = buffered ? nullptr : static_cast<const void*>(from);
    // With a buffer bound, GL takes these pointers as byte offsets into it.
    const void* colour = buffered ? reinterpret_cast<const void*>(offsetof(PackedVertex, r))
                                  : static_cast<const void*>(&from->r);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffered ? listId : 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_COLOR_ARRAY);
    f->glVertexPointer(3, GL_FLOAT, stride, position);
    f->glColorPointer(4, GL_UNSIGNED_BYTE, stride, colour);
    f->glDrawArrays(GL_LINE_STRIP, 0, vertexCount);
    return true;
}
