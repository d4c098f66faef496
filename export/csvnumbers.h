#pragma once

#include <QtGlobal>

// The numbers of the vertex list as text. A float is written exactly as std::to_chars writes it
// with no format given (the shortest text that reads back to the same float, fixed or
// scientific, whichever is shorter), but without the general machinery for the floats a curve
// has: those far from 1 and the special values go to std::to_chars itself.
class CsvNumbers {
public:
    // The most characters a float takes.
    static constexpr int floatMax = 16;
    // The bytes putFloat may write over from where it starts: it moves the digits in blocks,
    // past the end of what it writes.
    static constexpr int floatRoom = 32;
    // The most characters a 64-bit integer takes.
    static constexpr int integerMax = 20;

    // Up to 16 characters, the first in the lowest byte.
    using Text = unsigned __int128;
    // A float's text, made in registers: several made one after the other are worked on at
    // once, where text written straight into a line would wait for the line's end to be known
    // before the next one is begun. A length of 0 leaves the float to std::to_chars.
    struct FloatText {
        Text text = 0;
        int length = 0;
    };
    static FloatText floatText(float value);
    // Writes text (made from value) at at, room for floatRoom bytes; returns the end.
    static char* put(char* at, const FloatText& text, float value);
    // Writes value at at, room for floatRoom bytes; returns the end.
    static char* putFloat(char* at, float value) { return put(at, floatText(value), value); }
    // Writes value at at, room for integerMax characters; returns the end.
    static char* putInteger(char* at, qint64 value);
};
