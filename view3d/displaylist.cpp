#include "view3d/displaylist.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// The colour of v as the bytes r, g, b, 255 in memory order; components clamp into 0..1, NaN
// to 0. This runs once per vertex of every rebuild, and with a random sequence the components
// flip between 0 and 1 at every vertex: a branch-free form saves a sixth of the walk.
std::uint32_t packedColour(const Vector3D<float>& v) {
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

} // namespace

DisplayList::DisplayList() = default;

DisplayList::~DisplayList() {
    release();
}

void DisplayList::newList() {
    vertexCount = 0;
    closed = false;
    staged.clear();
    staged.reserve(VERTEX_MAX);
}

void DisplayList::setVertexSpacing(double spacing) {
    vertexSpacing = spacing;
}

bool DisplayList::firstVertex(const Vector3D<float>& v) {
    firstZ = v.z;
    return addVertex(v);
}

bool DisplayList::addVertex(const Vector3D<float>& v) {
    if (closed)
        return true;
    PackedVertex packed{v.x, v.y, v.z, 0, 0, 0, 0};
    const std::uint32_t colour = packedColour(v);
    std::memcpy(&packed.r, &colour, sizeof colour);
    staged.push_back(packed);
    if (vertexCount == 0) {
        minZ = maxZ = v.z;
        maxAxisDistance2 = 0;
    } else if (v.z < minZ) {
        minZ = v.z;
    } else if (v.z > maxZ) {
        maxZ = v.z;
    }
    const double d2 = static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y;
    if (d2 > maxAxisDistance2)
        maxAxisDistance2 = d2;
    ++vertexCount;
    if (vertexCount == VERTEX_MAX) {
        endList();
        return true;
    }
    return false;
}

void DisplayList::endList() {
    closed = true;
    calcSphereCoordinates();
}

void DisplayList::calcSphereCoordinates() {
    if (vertexCount == 0) {
        radius = 0;
        centerZ = firstZ;
        return;
    }
    // Centred on the axis in the middle of the z extent, wide enough to reach the vertex
    // farthest from the axis: every vertex of the chunk lies inside. The extent is taken from
    // the vertices rather than count x spacing, since float z drifts from that far out.
    const double mid = (static_cast<double>(minZ) + maxZ) / 2.0;
    centerZ = static_cast<float>(mid);
    const double halfZ =
        std::max(maxZ - static_cast<double>(centerZ), static_cast<double>(centerZ) - minZ);
    const double r = halfZ + std::sqrt(maxAxisDistance2);
    radius = std::nextafter(static_cast<float>(r), std::numeric_limits<float>::infinity());
}

void DisplayList::upload(QOpenGLFunctions_2_1* functions) {
    if (!functions || !closed || listId != 0)
        return;
    gl = functions;
    context = QOpenGLContext::currentContext();
    if (vertexCount > 0) {
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        listId = name;
        gl->glBindBuffer(GL_ARRAY_BUFFER, name);
        gl->glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(staged.size() * sizeof(PackedVertex)),
                         staged.data(), GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    std::vector<PackedVertex>().swap(staged);
}

void DisplayList::release() {
    if (listId != 0 && gl && QOpenGLContext::currentContext() == context) {
        GLuint name = listId;
        gl->glDeleteBuffers(1, &name);
    }
    listId = 0;
    gl = nullptr;
    context = nullptr;
}

int DisplayList::numLists(long n) {
    return static_cast<int>(n / VERTEX_MAX + 2);
}

void DisplayList::extractFrustum() {
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return;
    float projection[16];
    float modelview[16];
    ctx->functions()->glGetFloatv(GL_PROJECTION_MATRIX, projection);
    ctx->functions()->glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    extractFrustum(projection, modelview);
}

void DisplayList::extractFrustum(const float p[16], const float m[16]) {
    float c[16];
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * r + k] * p[4 * k + col];
            c[4 * r + col] = sum;
        }
    }
    // Row i of the combined matrix, as a plane.
    auto row = [&c](int i, int j) { return c[4 * j + i]; };
    // (row, sign): plane = row 3 + sign x row.
    static constexpr int rows[6] = {0, 0, 1, 1, 2, 2};
    static constexpr float signs[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
    for (int plane = 0; plane < 6; ++plane) {
        float* f = frustum[plane];
        for (int j = 0; j < 4; ++j)
            f[j] = row(3, j) + signs[plane] * row(rows[plane], j);
        const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (int j = 0; j < 4; ++j)
            f[j] /= length;
    }
}

bool DisplayList::sphereInFrustum(float centerZ, float radius) {
    for (const auto& f : frustum) {
        const float distance = f[0] * 0.0f + f[1] * 0.0f + f[2] * centerZ + f[3];
        if (distance <= -radius)
            return false;
    }
    return true;
}

bool DisplayList::sphereInFrustum() const {
    return sphereInFrustum(centerZ, radius);
}

bool DisplayList::render() const {
    if (!sphereInFrustum())
        return false;
    if (listId != 0 && gl) {
        constexpr auto stride = static_cast<GLsizei>(sizeof(PackedVertex));
        gl->glBindBuffer(GL_ARRAY_BUFFER, listId);
        gl->glEnableClientState(GL_VERTEX_ARRAY);
        gl->glEnableClientState(GL_COLOR_ARRAY);
        gl->glVertexPointer(3, GL_FLOAT, stride, nullptr);
        gl->glColorPointer(4, GL_UNSIGNED_BYTE, stride,
                           reinterpret_cast<const void*>(offsetof(PackedVertex, r)));
        gl->glDrawArrays(GL_LINE_STRIP, 0, vertexCount);
    }
    return true;
}
