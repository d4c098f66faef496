// Mouse, wheel and keys of a PlotView, the traces on standard output and the shared display
// options.

#include "viewfixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace fixture;

namespace {

// One user action: a mouse press, move or release at (x, y); a wheel turn by delta; a key
// (code, or a character for QTest's char overload); or moving the focus away from the view.
struct Action {
    // Which fields count depends on the kind: a press or release uses button, x and y, a move only
    // x and y, a key or character only button, and a wheel turn only x.
    enum Kind { Press, Move, Release, Wheel, Key, Char, Unfocus } kind;
    int button = 0; // Qt::MouseButton, or the key code
    int x = 0;
    int y = 0;
};

Action press(Qt::MouseButton b, int x, int y) {
    return {Action::Press, int(b), x, y};
}
Action move(int x, int y) {
    return {Action::Move, 0, x, y};
}
Action release(Qt::MouseButton b, int x, int y) {
    return {Action::Release, int(b), x, y};
}
// The delta travels in x, and events() hands it on as the vertical angle delta of the wheel event.
Action wheel(int delta) {
    return {Action::Wheel, 0, delta, 0};
}
Action key(Qt::Key k) {
    return {Action::Key, int(k), 0, 0};
}
Action character(char c) {
    return {Action::Char, int(c), 0, 0};
}
Action unfocus() {
    return {Action::Unfocus, 0, 0, 0};
}

// Records the key releases that the view passes on.
class Frame : public QWidget {
public:
    QList<int> passedKeys;

protected:
    // A key event the view ignores goes on to its parent, which is this frame. Only releases are
    // recorded, so one keyClick, a press and a release, leaves one entry in the list.
    void keyReleaseEvent(QKeyEvent* event) override { passedKeys.append(event->key()); }
};

PlotView::Camera cameraOf(float xT, float yT, float zT, float xR, float yR, float zR) {
    PlotView::Camera c;
    c.xTrans = xT;
    c.yTrans = yT;
    c.zTrans = zT;
    c.xRot = xR;
    c.yRot = yR;
    c.zRot = zR;
    return c;
}

// The initial camera moved by the given amounts.
PlotView::Camera moved(float dxT, float dyT, float dzT, float dxR, float dyR, float dzR) {
    // The base is the camera of a new view: z translation -4000, y rotation 90, the rest 0. So
    // moved(0, 0, 52, 0, 0, 0) expects a z translation of -3948.
    return cameraOf(dxT, dyT, -4000 + dzT, dxR, 90 + dyR, dzR);
}

// Cameras are compared as text, so a failed comparison shows all six values at once. Each number
// is written with up to six significant digits, so smaller float differences do not count.
QByteArray dump(const PlotView::Camera& c) {
    return QStringLiteral("X%1 Y%2 Z%3 XO%4 YO%5 ZO%6")
        .arg(c.xTrans)
        .arg(c.yTrans)
        .arg(c.zTrans)
        .arg(c.xRot)
        .arg(c.yRot)
        .arg(c.zRot)
        .toUtf8();
}

} // namespace

// QTest keeps table cells in QVariants, so addColumn and QFETCH need both types declared as
// metatypes. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Action>)
Q_DECLARE_METATYPE(PlotView::Camera)

class TestPlotViewNavigation : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Made in initialOptions() and used by events() and cameraDump(). Qt Test runs the slots in
    // the order of their declaration, so that slot must stay ahead of them.
    std::unique_ptr<KorviaDoc> doc;

private slots:
    // Before anything changes them.
    void initialOptions() {
        // These options are static and shared by all views, so the starting values can be read
        // only before autoRotateTrace() and sharedOptions() set them.
        QCOMPARE(PlotView::getProjection(), 1);
        QCOMPARE(PlotView::clearColor(), black);
        QCOMPARE(PlotView::isAutoRotate(), false);
        QCOMPARE(PlotView::getAutoZ(), 0.0f);
        QCOMPARE(PlotView::isLineWrapped(), false);
        doc = fastaDoc(dir, "ACGTACGTAC");
        QVERIFY(doc);
    }

    // Each row starts from a new view and gives the camera expected after its last action, along
    // with the number of paintRequested signals during the actions.
    void events_data() {
        QTest::addColumn<QList<Action>>("actions");
        QTest::addColumn<PlotView::Camera>("camera");
        QTest::addColumn<int>("repaints"); // repaints the view asks for

        const auto L = Qt::LeftButton;
        const auto M = Qt::MiddleButton;
        const auto R = Qt::RightButton;
        // Screen y grows downwards, but the camera's y grows upwards: going from 100 to 90 gives
        // +10. The release at the same point adds nothing to the camera, yet it asks for a repaint
        // as the move does.
        QTest::newRow("left drag")
            << QList<Action>{press(L, 100, 100), move(110, 90), release(L, 110, 90)}
            << moved(10, 10, 0, 0, 0, 0) << 2;
        QTest::newRow("left release adds its delta")
            << QList<Action>{press(L, 100, 100), release(L, 103, 98)} << moved(3, 2, 0, 0, 0, 0)
            << 1;
        // The move covers 10 pixels and counts 5 for each, the release covers 2 more and counts 1
        // for each: 50 + 2 = 52.
        QTest::newRow("middle drag, factor 5 on move only")
            << QList<Action>{press(M, 0, 200), move(0, 190), release(M, 0, 188)}
            << moved(0, 0, 52, 0, 0, 0) << 2;
        // Sideways motion turns about y and vertical motion about x: 10 pixels to the right give
        // +10, 5 pixels up give -5.
        QTest::newRow("right drag")
            << QList<Action>{press(R, 50, 50), move(60, 45), release(R, 60, 45)}
            << moved(0, 0, 0, -5, 10, 0) << 2;
        // The move pans by 10 and -20 without turning. The 5 pixels from there to the releases
        // count twice, as a turn of 5 and as 5 more of pan, hence 15 in x.
        QTest::newRow("left and right: moves pan only, right release turns")
            << QList<Action>{press(L, 10, 10), press(R, 10, 10), move(20, 30), release(R, 25, 30),
                             release(L, 25, 30)}
            << moved(15, -20, 0, 0, 5, 0) << 3;
        // The middle button measures from its own press at y 100, not from the later right press:
        // 10 pixels times 5 give 50. The move turns nothing and leaves the right button's start at
        // (1, 1), so its release turns by the whole way, 89 and 9.
        QTest::newRow("middle before right")
            << QList<Action>{press(M, 1, 100), press(R, 1, 1), move(10, 90), release(R, 10, 90),
                             release(M, 10, 90)}
            << moved(0, 0, 50, 89, 9, 0) << 3;
        // A new view measures from (0, 0) until a button is pressed, so the release point itself
        // becomes the pan, with y negated.
        QTest::newRow("release without press")
            << QList<Action>{release(L, 7, 9)} << moved(7, -9, 0, 0, 0, 0) << 1;
        QTest::newRow("press alone")
            << QList<Action>{press(L, 40, 40)} << moved(0, 0, 0, 0, 0, 0) << 0;
        // The camera stays as it is, but two repaints are still expected, as in a drag with a
        // known button.
        QTest::newRow("other button") << QList<Action>{press(Qt::BackButton, 5, 5), move(50, 50),
                                                       release(Qt::BackButton, 9, 9)}
                                      << moved(0, 0, 0, 0, 0, 0) << 2;

        QTest::newRow("wheel up") << QList<Action>{wheel(120)} << moved(0, 0, 0, 0, 0, 5) << 1;
        // Touchpads end a scroll with a delta of 0: no turn, no repaint.
        QTest::newRow("wheel 0") << QList<Action>{wheel(0)} << moved(0, 0, 0, 0, 0, 0) << 0;
        QTest::newRow("wheel up, 0, down")
            << QList<Action>{wheel(120), wheel(0), wheel(-120)} << moved(0, 0, 0, 0, 0, 0) << 2;
        // Only the sign of the delta matters: -120 and -15 each turn by -5.
        QTest::newRow("wheel down twice")
            << QList<Action>{wheel(-120), wheel(-15)} << moved(0, 0, 0, 0, 0, -10) << 2;
        QTest::newRow("wheel without focus")
            << QList<Action>{unfocus(), wheel(120)} << moved(0, 0, 0, 0, 0, 0) << 0;

        QTest::newRow("left") << QList<Action>{key(Qt::Key_Left)} << moved(-5, 0, 0, 0, 0, 0) << 1;
        QTest::newRow("right") << QList<Action>{key(Qt::Key_Right)} << moved(5, 0, 0, 0, 0, 0) << 1;
        QTest::newRow("up") << QList<Action>{key(Qt::Key_Up)} << moved(0, 5, 0, 0, 0, 0) << 1;
        QTest::newRow("down") << QList<Action>{key(Qt::Key_Down)} << moved(0, -5, 0, 0, 0, 0) << 1;
        QTest::newRow("page up") << QList<Action>{key(Qt::Key_PageUp)} << moved(0, 0, 5, 0, 0, 0)
                                 << 1;
        QTest::newRow("page down")
            << QList<Action>{key(Qt::Key_PageDown)} << moved(0, 0, -5, 0, 0, 0) << 1;
        QTest::newRow("w") << QList<Action>{character('w')} << moved(0, 0, 0, 5, 0, 0) << 1;
        QTest::newRow("W") << QList<Action>{character('W')} << moved(0, 0, 0, 5, 0, 0) << 1;
        QTest::newRow("s, S") << QList<Action>{character('s'), character('S')}
                              << moved(0, 0, 0, -10, 0, 0) << 2;
        QTest::newRow("d") << QList<Action>{character('d')} << moved(0, 0, 0, 0, 5, 0) << 1;
        QTest::newRow("A") << QList<Action>{character('A')} << moved(0, 0, 0, 0, -5, 0) << 1;
        // F1 drops the three changes before it and sets a camera that differs from a new view's,
        // so the row uses cameraOf() instead of moved().
        QTest::newRow("F1 resets to its own values")
            << QList<Action>{key(Qt::Key_Left), character('w'), wheel(120), key(Qt::Key_F1)}
            << cameraOf(-375, 0, -1500, 0, 90, 0) << 4;
        // A key without a meaning still costs one repaint, and events() expects its release to
        // arrive at the frame.
        QTest::newRow("other key ignored")
            << QList<Action>{key(Qt::Key_X)} << moved(0, 0, 0, 0, 0, 0) << 1;
    }
    void events() {
        QFETCH(QList<Action>, actions);
        QFETCH(PlotView::Camera, camera);
        QFETCH(int, repaints);

        Frame frame;
        auto* layout = new QVBoxLayout(&frame);
        auto* other = new QLineEdit(&frame);
        // The view has no parent until the layout takes it. From then on the frame owns it and the
        // line edit, and deletes both when it goes out of scope.
        auto* view = new RawView(std::make_unique<NoGapParser>(), ViewGapStripped, doc.get());
        layout->addWidget(other);
        layout->addWidget(view, 1);
        update(*view);
        frame.resize(400, 340);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // The first paint comes from showing the window. Waiting for it here keeps it out of the
        // count that the check at the end compares with.
        QTRY_VERIFY(probe(*view).paintCount() > 0);
        const int paints = probe(*view).paintCount();
        // The paints the view asks for of its own accord from here on.
        QSignalSpy requests(view, &PlotView::paintRequested);

        bool focusAway = false;
        for (const Action& a : actions) {
            const auto button = Qt::MouseButton(a.button);
            switch (a.kind) {
            case Action::Press:
                QTest::mousePress(view, button, {}, QPoint(a.x, a.y));
                break;
            case Action::Move:
                QTest::mouseMove(view, QPoint(a.x, a.y));
                break;
            case Action::Release:
                QTest::mouseRelease(view, button, {}, QPoint(a.x, a.y));
                break;
            case Action::Wheel: {
                // The focus is given inside the application, right before the event, so that
                // other windows on the display cannot take it in between.
                if (!focusAway) {
                    QApplication::setActiveWindow(&frame);
                    view->QWidget::setFocus(Qt::OtherFocusReason);
                }
                // Without this check the row without focus could pass or fail for the wrong
                // reason, since the view acts on the wheel only when it has the focus.
                QCOMPARE(view->hasFocus(), !focusAway);
                QWheelEvent event(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(),
                                  QPoint(0, a.x), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QApplication::sendEvent(view, &event);
                break;
            }
            case Action::Key:
                QTest::keyClick(view, Qt::Key(a.button));
                break;
            case Action::Char:
                QTest::keyClick(view, char(a.button));
                break;
            case Action::Unfocus:
                QApplication::setActiveWindow(&frame);
                other->setFocus(Qt::OtherFocusReason);
                focusAway = true;
                break;
            }
        }

        QCOMPARE(dump(view->camera()), dump(camera));
        // Requests are counted instead of paints, because Qt may merge several updates into one
        // paint and the window system may cause paints of its own.
        QCOMPARE(int(requests.count()), repaints);
        if (repaints > 0)
            QTRY_VERIFY(probe(*view).paintCount() > paints);
        // Only keys outside the table go on to the parent.
        const bool ignoredKey = QTest::currentDataTag() == QByteArray("other key ignored");
        QCOMPARE(frame.passedKeys, ignoredKey ? QList<int>{Qt::Key_X} : QList<int>{});
    }

    // The P key writes the camera, each value after its label on a line of its own.
    void cameraDump_data() {
        QTest::addColumn<QList<Action>>("actions");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("new view") << QList<Action>{key(Qt::Key_P)}
                                  << QByteArray("X0\nY0\nZ-4000\nXO0\nYO90\nZO0\n");
        QTest::newRow("F1 then P") << QList<Action>{key(Qt::Key_F1), character('p')}
                                   << QByteArray("X-375\nY0\nZ-1500\nXO0\nYO90\nZO0\n");
        // Up, right and s give Y5, X5 and XO-5 before the first print. Page down then changes only
        // Z, to -4005, before the second.
        QTest::newRow("moved, printed twice")
            << QList<Action>{key(Qt::Key_Up), key(Qt::Key_Right),    character('s'),
                             character('P'),  key(Qt::Key_PageDown), key(Qt::Key_P)}
            << QByteArray("X5\nY5\nZ-4000\nXO-5\nYO90\nZO0\n"
                          "X5\nY5\nZ-4005\nXO-5\nYO90\nZO0\n");
    }
    // The capture starts after the view is made, so that only output from the keys is compared.
    // The loop takes whatever is not a Key action for a character, so rows may hold only these two
    // kinds.
    void cameraDump() {
        QFETCH(QList<Action>, actions);
        QFETCH(QByteArray, text);
        auto view = gapStrippedView(doc.get());
        StdoutCapture capture;
        for (const Action& a : actions) {
            if (a.kind == Action::Key)
                QTest::keyClick(view.get(), Qt::Key(a.button));
            else
                QTest::keyClick(view.get(), char(a.button));
        }
        QCOMPARE(capture.text(), text);
    }

    void autoRotateTrace() {
        StdoutCapture capture;
        PlotView::setAutoRotate(true);
        QVERIFY(PlotView::isAutoRotate());
        PlotView::setAutoRotate(false);
        QVERIFY(!PlotView::isAutoRotate());
        // Setting the value it already has still writes a line, which is why the expected text
        // ends with the same line twice.
        PlotView::setAutoRotate(false);
        QCOMPARE(capture.text(), QByteArray("setAutoRotate 1\nsetAutoRotate 0\nsetAutoRotate 0\n"));
    }

    void sharedOptions() {
        PlotView::setBackgroundColor(1);
        QCOMPARE(PlotView::clearColor(), white);
        PlotView::setBackgroundColor(2);
        QCOMPARE(PlotView::clearColor(), black);
        // White comes first again, so that the black after it is the work of value 0 and not left
        // over from value 2.
        PlotView::setBackgroundColor(1);
        PlotView::setBackgroundColor(0);
        QCOMPARE(PlotView::clearColor(), black);
        PlotView::setProjection(0);
        QCOMPARE(PlotView::getProjection(), 0);
        // The value is kept as given, not limited to 0 and 1. The default of 1 is put back
        // afterwards because the option outlives this test.
        PlotView::setProjection(5);
        QCOMPARE(PlotView::getProjection(), 5);
        PlotView::setProjection(1);
        PlotView::setLineWrap(true);
        QVERIFY(PlotView::isLineWrapped());
        PlotView::setLineWrap(false);
        QVERIFY(!PlotView::isLineWrapped());
        // The angle is compared with its value at this point, so the test does not depend on
        // earlier rotation. Ten increments add 50, which is 5 for each call.
        const float z = PlotView::getAutoZ();
        for (int i = 0; i < 10; ++i)
            PlotView::rotateIncrement();
        QCOMPARE(PlotView::getAutoZ(), z + 50);
    }

    void cleanupTestCase() { doc.reset(); }
};

QTEST_MAIN(TestPlotViewNavigation)
#include "tst_plotview_navigation.moc"
