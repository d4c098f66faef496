#include "app/parameterbar.h"

#include "app/clampingspinbox.h"
#include "app/positionspinbox.h"
#include "document/korviadata.h"
#include "document/recordcoordinates.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

using parametertable::Bound;
using parametertable::Control;
using parametertable::Row;

namespace {

// The filter panel's boxes stand in columns of this many: two columns leave the navigator its
// rows on a small screen.
constexpr int filterRows = 6;
// The sliders may shrink to their natural width (they stretch when there is room): the whole
// bar then fits 1280 pixels in the program's font.
constexpr int sliderWidth = 60;
// A record's name beside Start and End is cut to this many pixels: the bar must not grow with
// a long name, and the position after it stays whole.
constexpr int recordNameWidth = 90;

QString translated(const char* text) {
    return QCoreApplication::translate("parametertable", text);
}

// The controls' object names (kValSlider, startNucSpinBox, ...), which find them by name.
QString controlName(ParameterBar::Parameter id, const char* kind) {
    static const char* const keys[] = {"kVal",   "mod",  "gamma", "startNuc",
                                       "endNuc", "zVal", "filter"};
    return QLatin1String(keys[static_cast<int>(id)]) + QLatin1String(kind);
}

} // namespace

ParameterBar::ParameterBar(QWidget* filterParent, QWidget* parent) : QToolBar(parent) {
    for (const Row& row : parametertable::rows()) {
        if (row.control == Control::FilterBoxes)
            makeFilterPanel(row, filterParent);
        else
            addParameter(row);
    }
}

void ParameterBar::addParameter(const Row& row) {
    Controls& c = controls(row.id);
    const QString help = translated(row.whatsThis);
    addSeparator();
    addWidget(new QLabel(translated(row.label), this));

    if (row.control == Control::SpinBox) {
        c.spinBox = addSpinBox(row, row.minimum, row.maximum, row.initial);
        c.spinBox->setObjectName(controlName(row.id, "SpinBox"));
        c.spinBox->setWhatsThis(help);
        connect(c.spinBox, &QSpinBox::valueChanged, this,
                [this, id = row.id](int value) { emit valueChanged(id, value); });
        return;
    }

    c.slider = new QSlider(Qt::Horizontal, this);
    c.slider->setObjectName(controlName(row.id, "Slider"));
    c.slider->setRange(row.minimum, row.maximum);
    c.slider->setPageStep(1);
    c.slider->setValue(row.initial);
    c.slider->setMinimumWidth(sliderWidth);
    c.slider->setWhatsThis(help);
    addWidget(c.slider);

    // Value labels are as wide as their widest value, so the bar does not shift while dragging.
    c.label = new QLabel(parametertable::display(row.id, row.initial), this);
    c.label->setObjectName(controlName(row.id, "Label"));
    c.label->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1String(row.widest)) + 4);
    c.label->setWhatsThis(help);
    QAction* labelAction = addWidget(c.label);

    if (row.control == Control::SliderAndEntry) {
        // The entry shows the value: the label that says the same stays in step, out of sight,
        // and leaves the bar room for every control.
        labelAction->setVisible(false);
        addPositionBox(row, c);
        return;
    }
    connect(c.slider, &QSlider::valueChanged, c.label, [label = c.label, id = row.id](int value) {
        label->setText(parametertable::display(id, value));
    });
    connect(c.slider, &QSlider::valueChanged, this,
            [this, id = row.id](int value) { emit valueChanged(id, value); });
}

void ParameterBar::addPositionBox(const Row& row, Controls& c) {
    const QString help = translated(row.whatsThis);
    // Exact entry beside the slider, and the value itself: a position may pass the int range
    // the slider counts in. A value entered (on Enter or leaving the box, not per keystroke),
    // stepped or set here is handed on; the slider follows without signals of its own, and a
    // slider moved sets the box to the position its step stands for.
    auto* box = new PositionSpinBox(this);
    box->setObjectName(controlName(row.id, "SpinBox"));
    box->setRange(row.minimum, row.maximum);
    box->setSingleStep(row.step);
    box->setValue(row.initial);
    box->setKeyboardTracking(false);
    box->setAccelerated(true);
    box->setWhatsThis(help);
    addWidget(box);
    c.position = box;
    connect(box, &PositionSpinBox::clamped, this,
            [this, box, id = row.id](const QString& typed, qint64 clampedTo) {
                emit clamped(id, typed, clampedTo,
                             clampedTo == box->minimum() && clampedTo != box->maximum());
            });
    connect(c.slider, &QSlider::valueChanged, box, [this, id = row.id](int step) {
        const Controls& own = controls(id);
        // The box holds a position this step already stands for: nothing moved.
        if (stepAt(own, own.position->value()) != step)
            own.position->setValue(positionAt(own, step));
    });

    c.record = new QLabel(this);
    c.record->setObjectName(controlName(row.id, "RecordLabel"));
    c.record->setWhatsThis(help);
    c.recordAction = addWidget(c.record);
    c.recordAction->setVisible(false);

    // The slider, the value label and the record label are in step before the value is handed
    // on, last: a refused value's snap-back (which sets the box again) then has the last word.
    connect(box, &PositionSpinBox::valueChanged, this,
            [this, id = row.id](qint64 value) { positionChanged(id, value, true); });
}

void ParameterBar::positionChanged(Parameter id, qint64 value, bool handOn) {
    const Controls& c = controls(id);
    syncSlider(c);
    c.label->setText(parametertable::display(id, double(value)));
    showRecordPosition(id, value);
    if (handOn)
        emit valueChanged(id, value);
}

void ParameterBar::movePosition(Parameter id, qint64 value, bool handOn) {
    PositionSpinBox* box = controls(id).position;
    const qint64 before = box->value();
    {
        const QSignalBlocker block(box);
        box->setValue(value);
    }
    if (box->value() != before)
        positionChanged(id, box->value(), handOn);
}

QSpinBox* ParameterBar::addSpinBox(const Row& row, int minimum, int maximum, int value) {
    // A number typed beyond the range is clamped to it, and clamped() says so.
    auto* box = new ClampingSpinBox(this);
    box->setRange(minimum, maximum);
    box->setSingleStep(row.step);
    box->setValue(value);
    addWidget(box);
    connect(box, &ClampingSpinBox::clamped, this,
            [this, box, id = row.id](const QString& typed, int clampedTo) {
                emit clamped(id, typed, clampedTo,
                             clampedTo == box->minimum() && clampedTo != box->maximum());
            });
    return box;
}

void ParameterBar::makeFilterPanel(const Row& row, QWidget* parent) {
    panel = new QGroupBox(translated(row.label), parent);
    panel->setWhatsThis(translated(row.whatsThis));
    auto* column = new QVBoxLayout(panel);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    column->addLayout(grid);
    group = new QButtonGroup(panel);
    group->setExclusive(false);
    for (int box = 0; box < parametertable::filterBoxes; ++box) {
        boxes[box] = new QCheckBox(parametertable::filterBoxLabel(box), panel);
        boxes[box]->setWhatsThis(parametertable::filterBoxWhatsThis(box));
        grid->addWidget(boxes[box], box % filterRows, box / filterRows);
        group->addButton(boxes[box], box);
    }
    connect(group, &QButtonGroup::idClicked, this, &ParameterBar::filterChanged);
}

QSlider* ParameterBar::slider(Parameter id) const {
    return controls(id).slider;
}

QSpinBox* ParameterBar::spinBox(Parameter id) const {
    return controls(id).spinBox;
}

PositionSpinBox* ParameterBar::positionBox(Parameter id) const {
    return controls(id).position;
}

qint64 ParameterBar::sliderScale(Parameter id) const {
    return controls(id).scale;
}

qint64 ParameterBar::positionAt(const Controls& c, int step) {
    const PositionSpinBox* box = c.position;
    if (step >= c.slider->maximum())
        return box->maximum();
    return std::clamp(box->minimum() + qint64(step - c.slider->minimum()) * c.scale, box->minimum(),
                      box->maximum());
}

int ParameterBar::stepAt(const Controls& c, qint64 position) {
    const PositionSpinBox* box = c.position;
    if (position >= box->maximum())
        return c.slider->maximum();
    const qint64 step = (std::max(position, box->minimum()) - box->minimum()) / c.scale;
    return int(std::min<qint64>(c.slider->minimum() + step, c.slider->maximum()));
}

void ParameterBar::syncSlider(const Controls& c) {
    const PositionSpinBox* box = c.position;
    const QSignalBlocker block(c.slider);
    // The last step stands for the maximum, the steps below it for c.scale bases each.
    const qint64 first = box->minimum();
    const qint64 last =
        box->maximum() > first ? first + (box->maximum() - 1 - first) / c.scale + 1 : first;
    c.slider->setRange(int(first), int(last));
    c.slider->setValue(stepAt(c, box->value()));
}

QLabel* ParameterBar::valueLabel(Parameter id) const {
    return controls(id).label;
}

QLabel* ParameterBar::recordLabel(Parameter id) const {
    return controls(id).record;
}

void ParameterBar::setRecords(std::shared_ptr<const RecordTable> table) {
    records = table && recordcoordinates::speaksRecords(*table) ? std::move(table) : nullptr;
    for (const Parameter id : {Parameter::Start, Parameter::End}) {
        const Controls& c = controls(id);
        if (c.recordAction == nullptr)
            continue;
        c.recordAction->setVisible(records != nullptr);
        showRecordPosition(id, c.position->value());
    }
}

void ParameterBar::showRecordPosition(Parameter id, qint64 value) {
    QLabel* label = controls(id).record;
    if (label == nullptr)
        return;
    const std::optional<recordcoordinates::RecordPosition> at =
        records ? recordcoordinates::locate(*records, value) : std::nullopt;
    if (!at) {
        label->clear();
        label->setToolTip(QString());
        return;
    }
    const QString name = recordcoordinates::recordLabel(*records, at->record);
    const QString local = recordcoordinates::grouped(at->local);
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, recordNameWidth) +
                   QLatin1Char(':') + local);
    label->setToolTip(tr("%1:%2 in its record; %3 along the records joined")
                          .arg(name, local, recordcoordinates::grouped(value)));
}

ParameterBar::Controls& ParameterBar::controls(Parameter id) {
    return parameters[static_cast<int>(id)];
}

const ParameterBar::Controls& ParameterBar::controls(Parameter id) const {
    return parameters[static_cast<int>(id)];
}

void ParameterBar::setValue(Parameter id, qint64 value) {
    const Controls& c = controls(id);
    if (c.position != nullptr)
        movePosition(id, value, true);
    else if (c.slider != nullptr)
        c.slider->setValue(int(std::clamp<qint64>(value, INT_MIN, INT_MAX)));
    else if (c.spinBox != nullptr)
        c.spinBox->setValue(int(std::clamp<qint64>(value, INT_MIN, INT_MAX)));
    showValue(id, value);
}

void ParameterBar::showValue(Parameter id, qint64 value) {
    if (QLabel* label = controls(id).label)
        label->setText(parametertable::display(id, double(value)));
}

void ParameterBar::load(const KorviaData& data, qint64 length, bool quiet) {
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    if (quiet) {
        for (const Controls& c : parameters) {
            for (QObject* control :
                 {static_cast<QObject*>(c.slider), static_cast<QObject*>(c.spinBox),
                  static_cast<QObject*>(c.position)})
                if (control != nullptr)
                    blocks.push_back(std::make_unique<QSignalBlocker>(control));
        }
        for (QCheckBox* box : boxes)
            blocks.push_back(std::make_unique<QSignalBlocker>(box));
    }
    // An empty sequence keeps the sliders' minimum of 1. The new maxima are set with the
    // signals blocked: a slider clamped on its way to the document's own value would otherwise
    // hand on the clamp (the sequence length) as the end, which in real-time mode rebuilds
    // every view, just before the document's own end is set back.
    const qint64 count = std::max<qint64>(1, length);
    for (const Row& row : parametertable::rows()) {
        if (row.bound == Bound::Fixed)
            continue;
        Controls& c = controls(row.id);
        // One slider step per base up to the int range; beyond it, as many bases per step as
        // keep the steps within it.
        c.scale = count <= INT_MAX ? 1 : (count - 1) / (INT_MAX - 1) + 1;
        const QSignalBlocker block(c.position);
        c.position->setMaximum(count);
        syncSlider(c);
    }
    for (const Row& row : parametertable::rows()) {
        if (row.control == Control::FilterBoxes) {
            for (int box = 0; box < parametertable::filterBoxes; ++box)
                boxes[box]->setChecked(data.filter[parametertable::filterIndex(box)]);
        } else if (controls(row.id).position != nullptr) {
            movePosition(row.id, parametertable::value(row.id, data), !quiet);
        } else {
            setValue(row.id, parametertable::value(row.id, data));
        }
    }
    // The boxes may have moved without their signals.
    for (const Parameter id : {Parameter::Start, Parameter::End}) {
        const Controls& c = controls(id);
        syncSlider(c);
        c.label->setText(parametertable::display(id, double(c.position->value())));
        showRecordPosition(id, c.position->value());
    }
}

void ParameterBar::filterFlags(bool (&flags)[parametertable::filterBoxes]) const {
    for (int box = 0; box < parametertable::filterBoxes; ++box)
        flags[parametertable::filterIndex(box)] = boxes[box]->isChecked();
}

void ParameterBar::setComparison(bool on) {
    comparison = on;
    for (const Parameter id : {Parameter::Start, Parameter::End}) {
        const Controls& c = controls(id);
        for (QWidget* w : {static_cast<QWidget*>(c.slider), static_cast<QWidget*>(c.position)}) {
            if (w != nullptr)
                w->setEnabled(!on);
        }
    }
}
