#pragma once

// One curve vertex: position, homogeneous coordinate and colour. A plain value type.
template <typename T> struct Vector3D {
    T x = 0;
    T y = 0;
    T z = 0;
    T w = 1;
    T r = 0;
    T g = 0;
    T b = 0;
};
