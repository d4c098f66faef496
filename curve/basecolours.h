#pragma once

#include "curve/nucleotideclass.h"

#include <array>

// A colour with components from 0 to 1, as a vertex carries it.
struct BaseColour {
    float r, g, b;
};

// The colour of each class's vertices, which the legend shows too. Other characters are never
// placed; their entry is black.
inline constexpr std::array<BaseColour, NucleotideClassCount> baseColours{{
    {0.0f, 0.0f, 0.0f}, // other
    {1.0f, 0.0f, 0.0f}, // A red
    {0.0f, 0.0f, 1.0f}, // C blue
    {0.0f, 1.0f, 0.0f}, // G green
    {1.0f, 0.0f, 1.0f}, // T magenta
    {0.5f, 0.5f, 0.5f}, // gap grey
}};
