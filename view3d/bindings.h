#pragma once

// The mouse, wheel and key bindings of a 3D view in one table: the view's key handler
// dispatches through it and Help > Mouse and Keys lists it, so the two cannot drift apart.

#include "view3d/viewmath.h"

#include <QString>
#include <Qt>

#include <span>

namespace bindings {

enum class Input { Drag, Wheel, Key };

// What a row does to the camera.
enum class Effect {
    Step,  // adds step to field, per key, per wheel notch or per pixel of a drag
    Reset, // the camera becomes resetCamera
    Print, // writes the camera to standard output
    Zoom,  // scales the view about the point under the pointer
    Fit,   // View > Fit Whole Curve, an action of the main window: the view passes it on
};

struct Binding {
    Input input;
    int code; // Qt::Key for keys, Qt::MouseButton for drags, 0 for the wheel
    Qt::KeyboardModifiers modifiers;
    Effect effect;
    float viewmath::Camera::*field; // Step: the camera value that changes; else null
    float step;
    // The name of a drag or a wheel gesture (keys are named from code and modifiers) and what
    // the row does to the curve.
    const char* gesture;
    const char* what;
};

// F1's camera: not the initial one, a closer look at the start of the curve.
inline constexpr viewmath::Camera resetCamera{-375, 0, -1500, 0, 90, 0};

std::span<const Binding> table();
// The key row the view's handler acts on, or none. Modifiers do not matter, so a letter acts
// in either case. Fit is left to the main window's action.
const Binding* forKey(int key);
// The input as the help names it ("Page Up", "Ctrl+Wheel", "Right drag"), translated.
QString gestureText(const Binding& row);
QString whatText(const Binding& row);
// The 3D view's What's This: every row, as rich text.
QString summary();

} // namespace bindings
