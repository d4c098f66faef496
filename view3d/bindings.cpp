/*
 * Looks keys up in one constant array of rows and turns the same rows into help text. A key lookup
 * scans the array and returns a pointer into it, from which CameraController::key reads the camera
 * field and the step. For the help, a row's wording is translated, escaped and set into an HTML
 * table. The mouse and wheel code in CameraController carries its own numbers, so a change to a
 * drag or wheel row has to be made there as well.
 */
#include "view3d/bindings.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace bindings {

namespace {

using viewmath::Camera;
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;

// In the order a user meets them: the mouse, the wheel, then the keys.
constexpr Binding rows[] = {
    {Input::Drag, Qt::LeftButton, none, Effect::Step, &Camera::xTrans, 1,
     QT_TRANSLATE_NOOP("bindings", "Left drag"),
     QT_TRANSLATE_NOOP("bindings", "Moves the curve with the pointer, one unit per pixel")},
    {Input::Drag, Qt::MiddleButton, none, Effect::Step, &Camera::zTrans, 5,
     QT_TRANSLATE_NOOP("bindings", "Middle drag"),
     QT_TRANSLATE_NOOP("bindings",
                       "Moves the curve along the line of sight, 5 units per pixel; dragging "
                       "up brings it closer")},
    {Input::Drag, Qt::RightButton, none, Effect::Step, &Camera::yRot, 1,
     QT_TRANSLATE_NOOP("bindings", "Right drag"),
     QT_TRANSLATE_NOOP("bindings",
                       "Turns the curve one degree per pixel: about the vertical axis when "
                       "dragging sideways, about the horizontal one when dragging up or down")},
    {Input::Wheel, 0, none, Effect::Step, &Camera::zRot, 5, QT_TRANSLATE_NOOP("bindings", "Wheel"),
     QT_TRANSLATE_NOOP("bindings",
                       "Turns the curve 5 degrees per notch about its own axis (the view "
                       "with the keyboard focus only)")},
    {Input::Wheel, 0, Qt::ControlModifier, Effect::Zoom, nullptr, 0,
     QT_TRANSLATE_NOOP("bindings", "Ctrl+Wheel"),
     QT_TRANSLATE_NOOP("bindings",
                       "Zooms in or out about the point under the pointer, focus or not")},
    {Input::Key, Qt::Key_Left, none, Effect::Step, &Camera::xTrans, -5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Moves the curve 5 units left")},
    {Input::Key, Qt::Key_Right, none, Effect::Step, &Camera::xTrans, 5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Moves the curve 5 units right")},
    {Input::Key, Qt::Key_Up, none, Effect::Step, &Camera::yTrans, 5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Moves the curve 5 units up")},
    {Input::Key, Qt::Key_Down, none, Effect::Step, &Camera::yTrans, -5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Moves the curve 5 units down")},
    {Input::Key, Qt::Key_PageUp, none, Effect::Step, &Camera::zTrans, 5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Brings the curve 5 units closer")},
    {Input::Key, Qt::Key_PageDown, none, Effect::Step, &Camera::zTrans, -5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Moves the curve 5 units away")},
    {Input::Key, Qt::Key_W, none, Effect::Step, &Camera::xRot, 5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Turns the curve 5 degrees about the horizontal axis")},
    {Input::Key, Qt::Key_S, none, Effect::Step, &Camera::xRot, -5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Turns the curve 5 degrees back about the horizontal axis")},
    {Input::Key, Qt::Key_D, none, Effect::Step, &Camera::yRot, 5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Turns the curve 5 degrees about the vertical axis")},
    {Input::Key, Qt::Key_A, none, Effect::Step, &Camera::yRot, -5, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Turns the curve 5 degrees back about the vertical axis")},
    {Input::Key, Qt::Key_F1, none, Effect::Reset, nullptr, 0, nullptr,
     QT_TRANSLATE_NOOP("bindings",
                       "Resets the camera to a side-on look at the start of the curve")},
    {Input::Key, Qt::Key_P, none, Effect::Print, nullptr, 0, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Prints the camera's position and angles on standard output")},
    {Input::Key, Qt::Key_Home, none, Effect::Fit, nullptr, 0, nullptr,
     QT_TRANSLATE_NOOP("bindings", "Shows the whole drawn range side-on (View > Fit Whole Curve)")},
};

// QT_TRANSLATE_NOOP marks a string for extraction but leaves it untranslated, so the lookup
// happens here, at each call. The context must be the one given in the rows, or no translation is
// found.
QString translated(const char* text) {
    return QCoreApplication::translate("bindings", text);
}

} // namespace

// The span refers to a constant array with static lifetime, so it stays valid for the whole run.
std::span<const Binding> table() {
    return rows;
}

const Binding* forKey(int key) {
    for (const Binding& row : rows) {
        // The input has to match too, because code also holds mouse buttons and the wheel's 0. The
        // row for Home is passed over, so that key yields null like an unbound one.
        if (row.input == Input::Key && row.code == key && row.effect != Effect::Fit)
            return &row;
    }
    return nullptr;
}

QString gestureText(const Binding& row) {
    if (row.input != Input::Key)
        return translated(row.gesture);
    // Key and modifiers occupy separate bits, so one OR joins them into the combination
    // QKeySequence expects. Key rows have a null gesture, which is why the text is made here.
    return QKeySequence(row.code | row.modifiers.toInt()).toString(QKeySequence::NativeText);
}

QString whatText(const Binding& row) {
    return translated(row.what);
}

QString summary() {
    // The introduction is rich text itself and goes in unescaped, unlike the wording of the rows.
    QString text = translated(QT_TRANSLATE_NOOP(
        "bindings", "<p><b>3D view</b></p><p>The curve of one view of the document. Changes of "
                    "the tool bar's parameters redraw it; the mouse, the wheel and the keys "
                    "move the camera only:</p>"));
    text += QStringLiteral("<table>");
    // Escaping keeps the > in a text such as "View > Fit Whole Curve" from being read as markup.
    // Passing both strings to one arg call fills the places in a single pass, so a percent sign in
    // the first cannot be taken for a place.
    for (const Binding& row : rows)
        text += QStringLiteral("<tr><td><b>%1</b>&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(gestureText(row).toHtmlEscaped(), whatText(row).toHtmlEscaped());
    text += QStringLiteral("</table>");
    return text;
}

} // namespace bindings
