// Help > Mouse and Keys lists the 3D view's bindings from the table its handlers use, each row
// does what it says, and every control of the tool bar, the filter panel and a 3D view has a
// What's This.

#include "tests/support/appfixture.h"
#include "tests/support/stdoutcapture.h"

#include "app/helpdialog.h"
#include "view3d/bindings.h"

#include <QGroupBox>
#include <QScopeGuard>
#include <QTableWidget>
#include <QWhatsThis>
#include <QWheelEvent>

namespace {

using Camera = viewmath::Camera;

const float Camera::*const fields[] = {&Camera::xTrans, &Camera::yTrans, &Camera::zTrans,
                                       &Camera::xRot,   &Camera::yRot,   &Camera::zRot};

bool same(const Camera& a, const Camera& b) {
    for (auto field : fields)
        if (a.*field != b.*field)
            return false;
    return true;
}

QString describe(const Camera& c) {
    return QString("%1 %2 %3 / %4 %5 %6")
        .arg(c.xTrans)
        .arg(c.yTrans)
        .arg(c.zTrans)
        .arg(c.xRot)
        .arg(c.yRot)
        .arg(c.zRot);
}

// Not the initial camera and not F1's, so that every row's change shows.
constexpr Camera start{10, 20, -3000, 30, 60, 15};

} // namespace

class TestHelp : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dialogListsTheTable();
    void rowsDoWhatTheySay_data();
    void rowsDoWhatTheySay();
    void whatsThisTexts_data();
    void whatsThisTexts();
    void whatsThisClickLeavesTheView_data();
    void whatsThisClickLeavesTheView();

private:
    PlotView* openView();
};

void TestHelp::init() {
    QVERIFY(startApp());
}

void TestHelp::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
}

PlotView* TestHelp::openView() {
    open("curve.fasta", fasta(bases(2000)));
    auto* plot = dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow()));
    if (plot == nullptr)
        return nullptr;
    app->activateWindow();
    if (!QTest::qWaitForWindowActive(app.get()))
        return nullptr;
    plot->QWidget::setFocus(Qt::OtherFocusReason);
    return plot;
}

void TestHelp::dialogListsTheTable() {
    QAction* entry = menuEntry(probe->helpMenu(), "&Mouse and Keys");
    entry->trigger();
    auto* dialog = app->findChild<HelpDialog*>();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Mouse and Keys"));
    // Not modal: the user tries the bindings with it open.
    QVERIFY(!dialog->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    const QTableWidget* table = dialog->bindingsTable();
    const auto rows = bindings::table();
    QCOMPARE(table->rowCount(), int(rows.size()));
    QStringList gestures;
    for (int i = 0; i < table->rowCount(); ++i) {
        QCOMPARE(table->item(i, 0)->text(), bindings::gestureText(rows[i]));
        QCOMPARE(table->item(i, 1)->text(), bindings::whatText(rows[i]));
        QVERIFY(!table->item(i, 1)->text().isEmpty());
        gestures << table->item(i, 0)->text();
    }
    // Every binding a user can reach, each once.
    QCOMPARE(gestures, QStringList({"Left drag", "Middle drag", "Right drag", "Wheel", "Ctrl+Wheel",
                                    "Left", "Right", "Up", "Down", "PgUp", "PgDown", "W", "S", "D",
                                    "A", "F1", "P", "Home"}));

    // A second call shows the same dialog again.
    dialog->close();
    entry->trigger();
    QCOMPARE(app->findChildren<HelpDialog*>().size(), 1);
    QTRY_VERIFY(dialog->isVisible());
}

void TestHelp::rowsDoWhatTheySay_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("modifiers"); // held with a key
    const auto rows = bindings::table();
    for (int i = 0; i < int(rows.size()); ++i) {
        QTest::newRow(qPrintable(bindings::gestureText(rows[i]))) << i << int(Qt::NoModifier);
        // Letters act in either case.
        if (rows[i].input == bindings::Input::Key && rows[i].code >= Qt::Key_A &&
            rows[i].code <= Qt::Key_Z)
            QTest::newRow(qPrintable("Shift+" + bindings::gestureText(rows[i])))
                << i << int(Qt::ShiftModifier);
    }
}

// Each row driven through the real window: a key pressed and released, a drag of 10 pixels
// right and up, a wheel notch up.
void TestHelp::rowsDoWhatTheySay() {
    QFETCH(int, row);
    QFETCH(int, modifiers);
    const bindings::Binding& binding = bindings::table()[row];
    PlotView* plot = openView();
    QVERIFY(plot != nullptr);
    plot->setCamera(start);

    QByteArray printed;
    switch (binding.input) {
    case bindings::Input::Key: {
        StdoutCapture capture;
        QTest::keyClick(plot, Qt::Key(binding.code), Qt::KeyboardModifiers(modifiers));
        printed = capture.text();
        break;
    }
    case bindings::Input::Drag: {
        const auto button = Qt::MouseButton(binding.code);
        QTest::mousePress(plot, button, {}, QPoint(100, 100));
        QTest::mouseMove(plot, QPoint(110, 90));
        QTest::mouseRelease(plot, button, {}, QPoint(110, 90));
        break;
    }
    case bindings::Input::Wheel: {
        const QPointF at(plot->width() / 4.0, plot->height() / 4.0);
        QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          binding.modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
        break;
    }
    }
    const Camera now = plot->camera();

    switch (binding.effect) {
    case bindings::Effect::Step: {
        // A key steps once; a drag moves 10 pixels, a wheel turns one notch.
        const float times = binding.input == bindings::Input::Drag ? 10 : 1;
        Camera expected = start;
        expected.*binding.field += times * binding.step;
        // The drags change a second value as well: the other screen direction.
        if (binding.code == Qt::LeftButton && binding.input == bindings::Input::Drag)
            expected.yTrans += 10;
        if (binding.code == Qt::RightButton)
            expected.xRot -= 10;
        QVERIFY2(same(now, expected), qPrintable(describe(now) + " != " + describe(expected)));
        break;
    }
    case bindings::Effect::Reset:
        QVERIFY2(same(now, bindings::resetCamera), qPrintable(describe(now)));
        QVERIFY(!same(now, Camera()));
        break;
    case bindings::Effect::Print:
        QVERIFY(same(now, start));
        QCOMPARE(printed, QByteArray("X10\nY20\nZ-3000\nXO30\nYO60\nZO15\n"));
        break;
    case bindings::Effect::Zoom: {
        QVERIFY(!same(now, start));
        QCOMPARE(now.zRot, start.zRot);
        // One notch in and one out again: every point stays under the pointer, so the
        // camera comes back.
        const QPointF at(plot->width() / 4.0, plot->height() / 4.0);
        for (int delta : {120, -120}) {
            QWheelEvent event(at, plot->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              binding.modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &event);
        }
        const Camera undone = plot->camera();
        for (auto field : fields)
            QVERIFY2(qAbs(undone.*field - now.*field) < 0.01f * (1 + qAbs(now.*field)),
                     qPrintable(describe(undone) + " != " + describe(now)));
        break;
    }
    case bindings::Effect::Fit: {
        // The main window's action: the camera is the fitted one, which fitting once more
        // keeps.
        QVERIFY(!same(now, start));
        plot->fitWholeCurve();
        QVERIFY(same(plot->camera(), now));
        break;
    }
    }
}

void TestHelp::whatsThisTexts_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption"); // the text's first line
    QTest::newRow("K value") << "kValSlider"
                             << "K Value";
    QTest::newRow("K value's label") << "kValLabel"
                                     << "K Value";
    QTest::newRow("modulus") << "modSpinBox"
                             << "Modulus";
    QTest::newRow("gamma") << "gammaSpinBox"
                           << "Gamma";
    QTest::newRow("start") << "startNucSlider"
                           << "Start";
    QTest::newRow("end") << "endNucSlider"
                         << "End";
    QTest::newRow("start's entry") << "startNucSpinBox"
                                   << "Start";
    QTest::newRow("end's entry") << "endNucSpinBox"
                                 << "End";
    QTest::newRow("Z increment") << "zValSlider"
                                 << "Z Increment";
    QTest::newRow("filter panel") << "filter"
                                  << "Filter";
    QTest::newRow("filter box 1") << "filterBox0"
                                  << "Nucleotide 1";
    QTest::newRow("filter box 12") << "filterBox11"
                                   << "Nucleotide 12";
    QTest::newRow("3D view") << "plot"
                             << "<p><b>3D view</b></p>";
}

// Each text names its control, says what it does to the curve, and comes up in What's This
// mode when the control is clicked.
void TestHelp::whatsThisTexts() {
    QFETCH(QString, control);
    QFETCH(QString, caption);
    PlotView* plot = openView();
    QVERIFY(plot != nullptr);
    QWidget* widget = control == "kValSlider"       ? static_cast<QWidget*>(probe->kValSlider())
                      : control == "kValLabel"      ? probe->kValLabel()
                      : control == "modSpinBox"     ? probe->modSpinBox()
                      : control == "gammaSpinBox"   ? probe->gammaSpinBox()
                      : control == "startNucSlider" ? probe->startNucSlider()
                      : control == "endNucSlider"   ? probe->endNucSlider()
                      : control == "zValSlider"     ? probe->zValSlider()
                      : control.endsWith("SpinBox") ? app->findChild<QAbstractSpinBox*>(control)
                      : control == "filter"         ? probe->filterBox(0)->parentWidget()
                      : control == "filterBox0"     ? probe->filterBox(0)
                      : control == "filterBox11"    ? probe->filterBox(11)
                                                    : static_cast<QWidget*>(plot);
    const QString text = widget->whatsThis();
    QVERIFY2(text.startsWith(caption), qPrintable(text));
    QVERIFY2(text.contains("curve"), qPrintable(text));
    if (widget == plot) {
        // Every binding is in it.
        for (const bindings::Binding& row : bindings::table())
            QVERIFY2(text.contains(bindings::whatText(row).toHtmlEscaped()),
                     qPrintable(bindings::whatText(row)));
    }

    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QWidget* shown = nullptr;
    QTRY_VERIFY((shown = [] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->inherits("QWhatsThat") && w->isVisible())
                            return w;
                    return static_cast<QWidget*>(nullptr);
                }()) != nullptr);
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QWhatsThis::hideText();
}

void TestHelp::whatsThisClickLeavesTheView_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("orthographic");
    QTest::addColumn<bool>("dragged"); // the view was dragged before
    QTest::newRow("left, orthographic") << int(Qt::LeftButton) << true << false;
    QTest::newRow("left, perspective") << int(Qt::LeftButton) << false << false;
    QTest::newRow("left, after a drag") << int(Qt::LeftButton) << true << true;
    QTest::newRow("middle, after a drag") << int(Qt::MiddleButton) << true << true;
}

// A click in What's This mode shows the view's text and nothing else: the camera, the
// projection and the marker stay as they were, and the view takes clicks and drags again after.
void TestHelp::whatsThisClickLeavesTheView() {
    QFETCH(int, button);
    QFETCH(bool, orthographic);
    QFETCH(bool, dragged);
    PlotView::setProjection(orthographic ? 1 : 0);
    const auto restore = qScopeGuard([] { PlotView::setProjection(1); });
    PlotView* plot = openView();
    QVERIFY(plot != nullptr);
    plot->setCamera(start);
    const QPoint at = plot->rect().center() + QPoint(37, 23);
    if (dragged) {
        // Leaves the view's last pointer position far from where the click comes.
        QTest::mousePress(plot, Qt::MouseButton(button), {}, QPoint(5, 5));
        QTest::mouseMove(plot, QPoint(8, 9));
        QTest::mouseRelease(plot, Qt::MouseButton(button), {}, QPoint(8, 9));
    }
    QCoreApplication::processEvents();
    const Camera before = plot->camera();
    const viewmath::Matrix4 projection = plot->paintProjection();
    const qint64 marker = plot->marker();

    QWhatsThis::enterWhatsThisMode();
    QTest::mouseClick(plot, Qt::MouseButton(button), {}, at);
    QTRY_VERIFY([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QWhatsThat") && w->isVisible())
                return true;
        return false;
    }());
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QCoreApplication::processEvents();
    QVERIFY2(same(plot->camera(), before),
             qPrintable(describe(plot->camera()) + " != " + describe(before)));
    QVERIFY(plot->paintProjection() == projection);
    QCOMPARE(plot->marker(), marker);
    QWhatsThis::hideText();

    // Out of the mode the view answers the mouse as ever: a left drag of 10 right and 10 up.
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(plot, QPoint(110, 90));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(110, 90));
    Camera expected = before;
    expected.xTrans += 10;
    expected.yTrans += 10;
    QVERIFY2(same(plot->camera(), expected),
             qPrintable(describe(plot->camera()) + " != " + describe(expected)));
}

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
