#pragma once

#include "document/parametertable.h"
#include "document/recordtable.h"

#include <QString>
#include <QToolBar>

#include <memory>

class QAbstractSlider;
class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class PositionSpinBox;
struct KorviaData;

// The tool bar of the curve parameters and the filter panel, both built from the parameter
// table: each parameter's caption, control, value label and What's This, in the table's order.
// A control's change is handed on through valueChanged (the value label and the entry box are
// in step by then); the bar knows no document. Start and End are positions of any length: their
// boxes hold the 64-bit value, and their sliders (which count in int) stand for it, a slider's
// step covering several bases on a sequence past the int range.
class ParameterBar : public QToolBar {
    Q_OBJECT

public:
    using Parameter = parametertable::Parameter;

    // The filter panel is made in filterParent (the caller lays it out).
    ParameterBar(QWidget* filterParent, QWidget* parent);

    QGroupBox* filterPanel() const { return panel; }
    QButtonGroup* filterGroup() const { return group; }
    QCheckBox* filterBox(int box) const { return boxes[box]; }
    // The parameter's slider, or none.
    QSlider* slider(Parameter id) const;
    // Its spin box (the control itself), or none.
    QSpinBox* spinBox(Parameter id) const;
    // The 64-bit entry beside a position's slider (Start, End), or none.
    PositionSpinBox* positionBox(Parameter id) const;
    // How many bases one step of a position's slider stands for (1 up to the int range).
    qint64 sliderScale(Parameter id) const;
    // Its value label, or none.
    QLabel* valueLabel(Parameter id) const;
    // Beside Start's and End's boxes (which count along the records joined): the position in
    // its record's own coordinates, "REC2:1,003", shown while the records are several.
    QLabel* recordLabel(Parameter id) const;
    // The records Start and End fall in (the current document's); none hides their labels.
    void setRecords(std::shared_ptr<const RecordTable> records);

    // Moves id's control to value, with its signals (a change reaches valueChanged).
    void setValue(Parameter id, qint64 value);
    // The value label says value, whatever the control holds.
    void showValue(Parameter id, qint64 value);
    // Puts data into the controls, Start's and End's ranges up to length (at least 1). With
    // quiet their signals are blocked; otherwise a value that changes (a clamp included) is
    // handed on as ever.
    void load(const KorviaData& data, qint64 length, bool quiet);
    // The flags the filter boxes stand for, by filter index.
    void filterFlags(bool (&flags)[parametertable::filterBoxes]) const;
    // The bar shows a comparison's own parameters: Start and End are each member's own and
    // cannot be set here.
    void setComparison(bool on);
    bool showsComparison() const { return comparison; }

signals:
    void valueChanged(parametertable::Parameter id, qint64 value);
    // A filter box was clicked.
    void filterChanged();
    // A number typed into id's box lay outside its range and became value: its minimum when
    // low, else its maximum.
    void clamped(parametertable::Parameter id, const QString& typed, qint64 value, bool low);

private:
    struct Controls {
        QSlider* slider = nullptr;
        QSpinBox* spinBox = nullptr;
        PositionSpinBox* position = nullptr;
        qint64 scale = 1; // bases per slider step of a position
        QLabel* label = nullptr;
        QLabel* record = nullptr;
        QAction* recordAction = nullptr;
    };

    void addParameter(const parametertable::Row& row);
    void makeFilterPanel(const parametertable::Row& row, QWidget* parent);
    QSpinBox* addSpinBox(const parametertable::Row& row, int minimum, int maximum, int value);
    void addPositionBox(const parametertable::Row& row, Controls& c);
    // A position's slider takes its box's range and value, without signals.
    void syncSlider(const Controls& c);
    // Between a position and its slider's steps (c.scale bases each, the last at the maximum).
    static qint64 positionAt(const Controls& c, int step);
    static int stepAt(const Controls& c, qint64 position);
    Controls& controls(Parameter id);
    const Controls& controls(Parameter id) const;
    void showRecordPosition(Parameter id, qint64 value);
    // A position's box holds a new value: the slider and the labels follow, and with handOn
    // valueChanged hands it on.
    void positionChanged(Parameter id, qint64 value, bool handOn);
    // Sets a position's box without the box's own signal (which tells of the user's changes),
    // then as positionChanged.
    void movePosition(Parameter id, qint64 value, bool handOn);

    // By parameter; the filter's stay empty.
    Controls parameters[static_cast<int>(Parameter::Filter) + 1];
    QGroupBox* panel = nullptr;
    QButtonGroup* group = nullptr;
    QCheckBox* boxes[parametertable::filterBoxes] = {};
    std::shared_ptr<const RecordTable> records;
    bool comparison = false;
};
