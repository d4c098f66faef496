#pragma once

#include "curve/vector3d.h"

#include <cstdint>
#include <vector>

class QOpenGLContext;
class QOpenGLFunctions_2_1;

// One chunk of a curve: a line strip of at most VERTEX_MAX vertices held in an OpenGL buffer
// object, with a bounding sphere centred on the z axis so that a paint can skip chunks that
// lie wholly outside the view frustum.
//
// The chunk stages its vertices in memory from newList() until it is closed and uploaded;
// after upload() the vertices live only on the OpenGL side. The frustum math runs without
// a context, so it can be checked directly.
class DisplayList {
public:
    static constexpr int VERTEX_MAX = 30000;

    // The planes right, left, bottom, top, far, near as (a, b, c, d) with (a, b, c) of unit
    // length; a point lies inside when a*x + b*y + c*z + d > 0. Shared by all chunks of all
    // views: each paint refills it before its culling pass.
    inline static float frustum[6][4] = {};

    // One vertex as stored in the buffer: position and an RGBA colour, 16 bytes.
    struct PackedVertex {
        float x, y, z;
        std::uint8_t r, g, b, a;
    };
    static_assert(sizeof(PackedVertex) == 16);

    DisplayList();
    // Deletes the buffer; the context it was uploaded in must be current.
    ~DisplayList();

    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // Opens the chunk for vertices.
    void newList();
    void setVertexSpacing(double spacing);
    // Sets firstZ from v, then adds it.
    bool firstVertex(const Vector3D<float>& v);
    // True when this vertex was the VERTEX_MAX-th: the chunk has then closed itself.
    bool addVertex(const Vector3D<float>& v);
    // Closes the chunk and computes its sphere. No GL call: the upload is separate because a
    // view may be rebuilt before it has a context.
    void endList();
    void calcSphereCoordinates();

    // Moves the staged vertices of a closed chunk into a new buffer object; gl's context
    // must be current. The staging memory is freed.
    void upload(QOpenGLFunctions_2_1* gl);
    // Deletes the buffer (if any) while its context is current; the chunk then draws nothing.
    void release();

    // Number of chunk slots a view reserves for a sequence of n nucleotides.
    static int numLists(long n);
    // Refills frustum from the current context's projection and modelview matrices.
    static void extractFrustum();
    // The same from the two matrices, column-major as glGetFloatv gives them.
    static void extractFrustum(const float projection[16], const float modelview[16]);
    // False when the sphere (0, 0, centerZ) of the given radius lies wholly outside a plane of
    // frustum: a distance of -radius or less rejects, a NaN distance rejects nothing.
    static bool sphereInFrustum(float centerZ, float radius);
    bool sphereInFrustum() const;
    // Draws the chunk when its sphere passes; true when it passed.
    bool render() const;

    unsigned int getListId() const { return listId; }
    float getRadius() const { return radius; }
    double getVertexSpacing() const { return vertexSpacing; }
    int getVertexCount() const { return vertexCount; }
    float getFirstZ() const { return firstZ; }
    float getCenterZ() const { return centerZ; }
    bool isClosed() const { return closed; }
    // Closed but not yet in a buffer.
    bool needsUpload() const { return closed && listId == 0 && vertexCount > 0; }

private:
    std::uint32_t listId = 0; // buffer object name
    float radius = 0;
    double vertexSpacing = 0;
    int vertexCount = 0;
    float firstZ = 0;
    float centerZ = 0;

    // Extent of the staged vertices, so that the sphere holds every one of them.
    float minZ = 0;
    float maxZ = 0;
    double maxAxisDistance2 = 0;
    bool closed = false;

    std::vector<PackedVertex> staged;
    QOpenGLFunctions_2_1* gl = nullptr;
    QOpenGLContext* context = nullptr;
};
