// A long working session on the real main window: many cycles of opening a file, opening every
// view through the navigator, changing parameters live and closing everything, then automatic
// rotation with three documents open. Memory must not creep and nothing may warn.
//
// Under the sanitizer build (KORVIA_SANITIZED set by scripts/test --sanitize) the session is
// shorter and memory is left to the leak checker: the sanitizer's quarantine and shadow memory
// make the resident size say nothing about leaks there.
#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"
#include "tests/support/residentmemory.h"

#include <malloc.h>

#include <memory>

namespace {

QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Every warning of Qt, of its GL integration or of ours is a failure of the session.
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        warnings << text;
    if (previousHandler)
        previousHandler(type, context, text);
}

// Resident memory in KiB, after giving freed heap back so that only live memory counts.
qint64 residentKiB() {
    malloc_trim(0);
    return statusKiB("VmRSS");
}

bool sanitized() {
    return qEnvironmentVariableIsSet("KORVIA_SANITIZED");
}

// Lets the windows show, paint and go.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        flushDeletes();
    }
}

void clickItem(QTreeView* tree, const QModelIndex& item) {
    tree->scrollTo(item);
    const QRect rect = tree->visualRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

} // namespace

class TestLongSession : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cycles();
    void autoRotation();

private:
    void openEveryView();
    void changeParameters(int cycle);
    void closeEverything();

    QStringList files;
};

void TestLongSession::initTestCase() {
    previousHandler = qInstallMessageHandler(recordWarnings);
    // One window for the whole session.
    QVERIFY(startApp());
    QVERIFY(dir->isValid());
    // One file per reader.
    files << examplePath("phiX174.gbk")
          << writeFile(dir->filePath(QStringLiteral("session.fa")), fasta(bases(20000, 7)))
          << writeFile(dir->filePath(QStringLiteral("session.kor")),
                       kor(120, 2, 10, 9000, 60, "400", allOn(), bases(12000, 3)));
    // Parameter changes reach the views at once.
    probe->viewRealTime()->trigger();
    QVERIFY(probe->realTime());
}

void TestLongSession::cleanupTestCase() {
    stopApp();
    qInstallMessageHandler(previousHandler);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

void TestLongSession::openEveryView() {
    QTreeView* nav = probe->navigator();
    QCOMPARE(nav->model()->rowCount(), 1);
    const QPersistentModelIndex top = navigatorEntry(nav, 0);
    nav->expand(top);
    // The four 3D views are the children, the text view is the document's own entry.
    for (int i = 0; i < nav->model()->rowCount(top); ++i) {
        clickItem(nav, childEntry(top, i));
        settle();
    }
    clickItem(nav, top);
    settle();
}

void TestLongSession::changeParameters(int cycle) {
    // Keys on the tool-bar controls, as a user would press them; every change rebuilds the
    // views in real-time mode.
    QTest::keyClick(probe->kValSlider(), cycle % 2 ? Qt::Key_PageUp : Qt::Key_PageDown);
    QTest::keyClick(probe->modSpinBox(), Qt::Key_Up);
    QTest::keyClick(probe->gammaSpinBox(), Qt::Key_Down);
    QTest::keyClick(probe->zValSlider(), Qt::Key_PageUp);
    QTest::keyClick(probe->startNucSlider(), Qt::Key_PageUp);
    QTest::keyClick(probe->endNucSlider(), Qt::Key_PageDown);
    QCheckBox* box = probe->filterBox(cycle % 12);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    settle();
    QTest::keyClick(probe->modSpinBox(), Qt::Key_Down);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    settle();
}

void TestLongSession::closeEverything() {
    // Each window's close button, as long as one is shown (a closed text window only hides);
    // closing does not depend on which top-level window holds the focus, so other tests on the
    // same display cannot disturb it.
    for (int i = 0; i < 10 && !shownWindows(probe->workspace()).isEmpty(); ++i) {
        shownWindows(probe->workspace()).first()->close();
        settle();
    }
    QVERIFY(probe->docs().empty());
    QVERIFY(probe->workspace()->subWindowList().isEmpty());
    QCOMPARE(probe->navigator()->model()->rowCount(), 0);
}

void TestLongSession::cycles() {
    const int count = sanitized() ? 20 : 200;
    qint64 afterFirst = 0;
    for (int cycle = 0; cycle < count; ++cycle) {
        app->openDocumentFile(files.at(cycle % files.size()));
        settle();
        QCOMPARE(probe->docs().size(), size_t(1));
        KorviaDoc* doc = probe->docs().front();
        openEveryView();
        QCOMPARE(doc->views().size(), 5);
        QCOMPARE(shownWindows(probe->workspace()).size(), 5);

        const KorviaData before = doc->getModelData();
        changeParameters(cycle);
        const KorviaData after = doc->getModelData();
        QVERIFY(after.kVal != before.kVal);
        QVERIFY(after.zVal != before.zVal);
        // Real-time mode: the views took the new parameters.
        for (KorviaView* view : doc->views())
            QCOMPARE(view->getViewData().kVal, after.kVal);

        closeEverything();
        if (QTest::currentTestFailed())
            return;
        if (cycle == 0)
            afterFirst = residentKiB();
    }
    QVERIFY(watcher->boxes.empty());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    const qint64 afterAll = residentKiB();
    qInfo("resident memory after cycle 1: %lld KiB, after cycle %d: %lld KiB", afterFirst, count,
          afterAll);
    QVERIFY(afterFirst > 0);
    if (!sanitized())
        QVERIFY2(afterAll <= afterFirst * 11 / 10,
                 qPrintable(QStringLiteral("%1 KiB after the first cycle, %2 KiB after the last")
                                .arg(afterFirst)
                                .arg(afterAll)));
}

void TestLongSession::autoRotation() {
    // A minute of turning (the timer ticks 20 times a second), its ticks sent one after the
    // other rather than waited for; the views draw every 60th tick, as many frames as the
    // window can show in the time.
    const int ticks = sanitized() ? 200 : 1200;
    constexpr int ticksPerFrame = 60;
    for (const QString& file : files) {
        app->openDocumentFile(file);
        settle();
    }
    QCOMPARE(probe->docs().size(), size_t(3));
    QCOMPARE(shownWindows(probe->workspace()).size(), 3);
    std::vector<PlotView*> plots;
    for (KorviaDoc* doc : probe->docs())
        plots.push_back(dynamic_cast<PlotView*>(doc->views().value(0)));
    std::vector<int> paintsBefore;
    for (PlotView* plot : plots) {
        QVERIFY(plot != nullptr);
        paintsBefore.push_back(PlotViewProbe(*plot).paintCount());
    }

    const float angleBefore = PlotView::getAutoZ();
    probe->viewAutoRotate()->trigger();
    QVERIFY(probe->autoRotateOn());
    const int timer = probe->rotationTimer();
    QVERIFY(timer != 0);
    const auto tick = [this, timer] {
        QTimerEvent event(timer);
        QCoreApplication::sendEvent(app.get(), &event);
    };
    // The tick itself turns the views, before any event of the real timer could.
    tick();
    QVERIFY(PlotView::getAutoZ() != angleBefore);
    for (int i = 1; i < ticksPerFrame; ++i)
        tick();
    settle();
    const qint64 start = residentKiB();
    qint64 peak = start;
    for (int i = ticksPerFrame; i < ticks; ++i) {
        tick();
        if ((i + 1) % ticksPerFrame == 0) {
            settle();
            peak = std::max(peak, residentKiB());
        }
    }
    const qint64 end = residentKiB();
    // Each frame was drawn in every view.
    for (std::size_t i = 0; i < plots.size(); ++i) {
        const int paints = PlotViewProbe(*plots[i]).paintCount() - paintsBefore[i];
        QVERIFY2(paints >= ticks / ticksPerFrame,
                 qPrintable(QStringLiteral("%1 paints of view %2").arg(paints).arg(i)));
    }
    probe->viewAutoRotate()->trigger();
    QVERIFY(!probe->autoRotateOn());
    QCOMPARE(probe->rotationTimer(), 0);
    qInfo("resident memory during rotation: %lld KiB after %d ticks, at most %lld KiB, %lld KiB "
          "after %d",
          start, ticksPerFrame, peak, end, ticks);
    closeEverything();
    QVERIFY(watcher->boxes.empty());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    if (!sanitized())
        QVERIFY2(end <= start * 11 / 10,
                 qPrintable(QStringLiteral("%1 KiB at the start of rotation, %2 KiB at its end")
                                .arg(start)
                                .arg(end)));
}

QTEST_MAIN(TestLongSession)
#include "tst_longsession.moc"
