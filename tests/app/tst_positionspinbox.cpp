// The 64-bit spin box of positions, driven by keys, the wheel and typing, and the parameter
// bar's Start and End on a sequence past the int range: the boxes hold the exact position, the
// sliders stand for it in steps of several bases.

#include "app/parameterbar.h"
#include "app/positionspinbox.h"
#include "document/korviadata.h"
#include "document/recordtable.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <climits>
#include <memory>

Q_DECLARE_METATYPE(Qt::Key)

namespace {

constexpr qint64 giga = 1'000'000'000;
const QLocale english(QLocale::English, QLocale::UnitedStates);

// A box of [1, maximum] at value, in a shown window with the keyboard focus.
struct Box {
    explicit Box(qint64 maximum, qint64 value, bool grouped = false) {
        box = new PositionSpinBox(&window);
        box->setLocale(english);
        box->setGroupSeparatorShown(grouped);
        box->setRange(1, maximum);
        box->setValue(value);
        box->setKeyboardTracking(false);
        window.show();
        window.activateWindow();
        box->setFocus();
    }
    QWidget window;
    PositionSpinBox* box = nullptr;
};

// The digits typed over the box's text, then Enter.
void type(PositionSpinBox* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

class TestPositionSpinBox : public QObject {
    Q_OBJECT

private slots:
    void typed_data();
    void typed();
    void typedTakenOnlyAtTheEnd();
    void keysAndWheel_data();
    void keysAndWheel();
    void grouping_data();
    void grouping();
    void rangeClampsTheValue();
    void barHoldsPositionsPastTheIntRange();
    void barRecordLabelPastTheIntRange();
    void barKeepsOneStepPerBaseUpToTheIntRange();
};

// Typed numbers of any size, grouped or not: taken as typed, or clamped to the nearer end of
// the range and said.
void TestPositionSpinBox::typed_data() {
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("clamped");
    QTest::addColumn<QString>("shown");

    const qint64 five = 5 * giga;
    QTest::newRow("plain past 2^31") << five << "3000000000" << 3 * giga << false << "3000000000";
    QTest::newRow("grouped past 2^31")
        << five << "3,000,000,000" << 3 * giga << false << "3000000000";
    QTest::newRow("2^31 exactly") << five << "2147483648" << qint64(2147483648) << false
                                  << "2147483648";
    QTest::newRow("the maximum") << five << "5000000000" << five << false << "5000000000";
    QTest::newRow("above the maximum") << five << "5000000001" << five << true << "5000000000";
    QTest::newRow("past 64 bits") << five << "99999999999999999999999" << five << true
                                  << "5000000000";
    QTest::newRow("below the minimum") << five << "0" << qint64(1) << true << "1";
    QTest::newRow("negative") << five << "-3000000000" << qint64(1) << true << "1";
    QTest::newRow("small range") << qint64(1000) << "2200000000" << qint64(1000) << true << "1000";
}

void TestPositionSpinBox::typed() {
    QFETCH(qint64, maximum);
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(bool, clamped);
    QFETCH(QString, shown);
    Box b(maximum, 7);
    QSignalSpy changes(b.box, &PositionSpinBox::valueChanged);
    QSignalSpy clamps(b.box, &PositionSpinBox::clamped);

    type(b.box, text);

    QCOMPARE(b.box->value(), value);
    QCOMPARE(b.box->text(), shown);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toLongLong(), value);
    QCOMPARE(clamps.size(), clamped ? 1 : 0);
    if (clamped) {
        QCOMPARE(clamps.first().at(0).toString(), text);
        QCOMPARE(clamps.first().at(1).toLongLong(), value);
    }
}

// Without keyboard tracking nothing is handed on per keystroke; leaving the box takes the
// number as Enter does, and a letter is refused as it is typed.
void TestPositionSpinBox::typedTakenOnlyAtTheEnd() {
    Box b(5 * giga, 10);
    QSignalSpy changes(b.box, &PositionSpinBox::valueChanged);
    b.box->selectAll();
    QTest::keyClicks(b.box, "4x000000000");
    QCOMPARE(b.box->text(), QString("4000000000"));
    QCOMPARE(changes.size(), 0);
    QCOMPARE(b.box->value(), qint64(10));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(b.box, &out);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(b.box->value(), 4 * giga);

    // With tracking, each number in range is taken as it is typed.
    b.box->setKeyboardTracking(true);
    b.box->selectAll();
    QTest::keyClicks(b.box, "123");
    QCOMPARE(changes.size(), 4);
    QCOMPARE(b.box->value(), qint64(123));
}

void TestPositionSpinBox::keysAndWheel_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QString>("input"); // a key, or "wheel up" / "wheel down"
    QTest::addColumn<qint64>("value");

    const qint64 three = 3 * giga;
    QTest::newRow("up") << three << "up" << three + 1000;
    QTest::newRow("down") << three << "down" << three - 1000;
    QTest::newRow("page up") << three << "page up" << three + 10000;
    QTest::newRow("page down") << three << "page down" << three - 10000;
    QTest::newRow("wheel up") << three << "wheel up" << three + 1000;
    QTest::newRow("wheel down") << three << "wheel down" << three - 1000;
    QTest::newRow("up stops at the maximum") << 4 * giga - 5 << "up" << 4 * giga;
    QTest::newRow("page down stops at the minimum") << qint64(20) << "page down" << qint64(1);
    QTest::newRow("across 2^31") << qint64(INT_MAX) - 500 << "up" << qint64(INT_MAX) + 500;
}

void TestPositionSpinBox::keysAndWheel() {
    QFETCH(qint64, start);
    QFETCH(QString, input);
    QFETCH(qint64, value);
    Box b(4 * giga, start);
    b.box->setSingleStep(1000);
    QSignalSpy changes(b.box, &PositionSpinBox::valueChanged);

    if (input.startsWith("wheel")) {
        const QPoint centre = b.box->rect().center();
        const int delta = input.endsWith("up") ? 120 : -120;
        QWheelEvent wheel(centre, b.box->mapToGlobal(centre), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(b.box, &wheel);
    } else {
        const Qt::Key key = input == "up"        ? Qt::Key_Up
                            : input == "down"    ? Qt::Key_Down
                            : input == "page up" ? Qt::Key_PageUp
                                                 : Qt::Key_PageDown;
        QTest::keyClick(b.box, key);
    }

    QCOMPARE(b.box->value(), value);
    QCOMPARE(b.box->text(), QString::number(value));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toLongLong(), value);
}

void TestPositionSpinBox::grouping_data() {
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("grouped box, grouped typing") << true << "2,200,000,000"
                                                 << "2,200,000,000";
    QTest::newRow("grouped box, plain typing") << true << "2200000000"
                                               << "2,200,000,000";
    QTest::newRow("plain box, grouped typing") << false << "2,200,000,000"
                                               << "2200000000";
}

// The box shows its groups as the box is set to (the tool bar's Start and End, as ever, without);
// either way a number may be typed with or without them.
void TestPositionSpinBox::grouping() {
    QFETCH(bool, grouped);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Box b(3 * giga, 5, grouped);
    QCOMPARE(b.box->text(), QString("5"));
    type(b.box, typed);
    QCOMPARE(b.box->value(), 2'200'000'000);
    QCOMPARE(b.box->text(), shown);
    // Switching the groups shows the same value the other way at once.
    b.box->setGroupSeparatorShown(!grouped);
    QCOMPARE(b.box->text(), grouped ? QString("2200000000") : QString("2,200,000,000"));
    // The box is as wide as its widest value needs.
    QVERIFY(b.box->sizeHint().width() >
            b.box->fontMetrics().horizontalAdvance(b.box->textFromValue(3 * giga)));
}

void TestPositionSpinBox::rangeClampsTheValue() {
    Box b(5 * giga, 4 * giga);
    QSignalSpy changes(b.box, &PositionSpinBox::valueChanged);
    b.box->setMaximum(3 * giga);
    QCOMPARE(b.box->value(), 3 * giga);
    QCOMPARE(b.box->text(), QString("3000000000"));
    QCOMPARE(changes.size(), 1);
    // A maximum below the minimum leaves a range of one value.
    b.box->setRange(10, 5);
    QCOMPARE(b.box->minimum(), qint64(10));
    QCOMPARE(b.box->maximum(), qint64(10));
    QCOMPARE(b.box->value(), qint64(10));
    QTest::keyClick(b.box, Qt::Key_Up);
    QTest::keyClick(b.box, Qt::Key_Down);
    QCOMPARE(b.box->value(), qint64(10));
}

// A document of 3,000,000,000 bases in the bar: the boxes take any position of it exactly, the
// sliders keep within the int range, and each way of moving hands on the exact position.
void TestPositionSpinBox::barHoldsPositionsPastTheIntRange() {
    QWidget window;
    QWidget filters;
    auto* bar = new ParameterBar(&filters, &window);
    using Parameter = parametertable::Parameter;
    QSignalSpy handed(bar, &ParameterBar::valueChanged);
    const qint64 length = 3 * giga;
    KorviaData data(2'500'000'000);
    data.startNuc = 2'200'000'001;
    bar->load(data, length, true);
    QCOMPARE(handed.size(), 0);

    PositionSpinBox* start = bar->positionBox(Parameter::Start);
    PositionSpinBox* end = bar->positionBox(Parameter::End);
    QSlider* endSlider = bar->slider(Parameter::End);
    QVERIFY(start && end && endSlider);
    QCOMPARE(start->value(), 2'200'000'001);
    QCOMPARE(end->value(), 2'500'000'000);
    QCOMPARE(end->maximum(), length);
    QCOMPARE(bar->valueLabel(Parameter::End)->text(), QString("2500000000"));
    const qint64 scale = bar->sliderScale(Parameter::End);
    QCOMPARE(scale, qint64(2));
    QVERIFY(endSlider->maximum() <= INT_MAX);
    QCOMPARE(endSlider->value(), int((2'500'000'000 - 1) / scale + 1));

    // The slider to its end: the whole sequence, not where its steps would run out.
    endSlider->setValue(endSlider->maximum());
    QCOMPARE(end->value(), length);
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed.last().at(0).value<Parameter>(), Parameter::End);
    QCOMPARE(handed.last().at(1).toLongLong(), length);

    // A slider step stands for scale bases; the box then holds the step's first position.
    endSlider->setValue(endSlider->maximum() - 10);
    QCOMPARE(end->value(), 1 + qint64(endSlider->maximum() - 10 - 1) * scale);
    QCOMPARE(handed.last().at(1).toLongLong(), end->value());

    // Typed exactly, odd or even: the box keeps it and the slider shows its step.
    end->setFocus();
    type(end, "2,999,999,999");
    QCOMPARE(end->value(), 2'999'999'999);
    QCOMPARE(handed.last().at(1).toLongLong(), 2'999'999'999);
    QCOMPARE(endSlider->value(), int((2'999'999'999 - 1) / scale + 1));
    QCOMPARE(bar->valueLabel(Parameter::End)->text(), QString("2999999999"));

    // Set from outside (a snap-back, a feature's range): the box and the slider follow and
    // the value is handed on once.
    const qsizetype before = handed.size();
    bar->setValue(Parameter::Start, 2'147'483'649);
    QCOMPARE(start->value(), 2'147'483'649);
    QCOMPARE(handed.size(), before + 1);
    QCOMPARE(handed.last().at(1).toLongLong(), 2'147'483'649);
    QCOMPARE(bar->slider(Parameter::Start)->value(), int((2'147'483'649 - 1) / scale + 1));

    // A short document afterwards: one step per base again.
    bar->load(KorviaData(900), 1000, true);
    QCOMPARE(bar->sliderScale(Parameter::End), qint64(1));
    QCOMPARE(endSlider->maximum(), 1000);
    QCOMPARE(endSlider->value(), 900);
    QCOMPARE(end->value(), qint64(900));
}

// Beside the boxes, the record-local position of records that lie past 2^31 in the join.
void TestPositionSpinBox::barRecordLabelPastTheIntRange() {
    QWidget window;
    QWidget filters;
    auto* bar = new ParameterBar(&filters, &window);
    using Parameter = parametertable::Parameter;
    auto records = std::make_shared<RecordTable>();
    records->append("chrA", 2 * giga);
    records->append("chrB", giga);
    KorviaData data(3 * giga);
    data.startNuc = 2 * giga + 1003;
    bar->load(data, 3 * giga, true);
    bar->setRecords(records);
    QCOMPARE(bar->recordLabel(Parameter::Start)->text(), QString("chrB:1,003"));
    QCOMPARE(bar->recordLabel(Parameter::End)->text(), QString("chrB:1,000,000,000"));
    QVERIFY(bar->recordLabel(Parameter::Start)->toolTip().contains("2,000,001,003"));
}

// Up to the int range a slider step is one base, as the sliders always counted.
void TestPositionSpinBox::barKeepsOneStepPerBaseUpToTheIntRange() {
    QWidget window;
    QWidget filters;
    auto* bar = new ParameterBar(&filters, &window);
    using Parameter = parametertable::Parameter;
    bar->load(KorviaData(INT_MAX), INT_MAX, true);
    QCOMPARE(bar->sliderScale(Parameter::End), qint64(1));
    QCOMPARE(bar->slider(Parameter::End)->maximum(), INT_MAX);
    QCOMPARE(bar->slider(Parameter::End)->value(), INT_MAX);
    bar->load(KorviaData(qint64(INT_MAX) + 1), qint64(INT_MAX) + 1, true);
    QCOMPARE(bar->sliderScale(Parameter::End), qint64(2));
    QCOMPARE(bar->positionBox(Parameter::End)->value(), qint64(INT_MAX) + 1);
}

QTEST_MAIN(TestPositionSpinBox)
#include "tst_positionspinbox.moc"
