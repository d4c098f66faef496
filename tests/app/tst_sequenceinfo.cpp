// Document > Sequence Information on real documents: the counts and GC % of the sequence and of
// its range, the GC and skew plot, and the marker it sets in the views.

#include "tests/support/appfixture.h"

#include "app/compositionplot.h"
#include "app/sequenceinfo.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <cmath>

class TestSequenceInfo : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void counts_data();
    void counts();
    void plotClickSetsMarker();
    void followsTheCurrentDocument();
    void defaultWindow_data();
    void defaultWindow();
    void windowSizeInBases();
    void pointerOverThePlotMarksTheCurve_data();
    void pointerOverThePlotMarksTheCurve();
    void pointerOverTheCurveMarksThePlot();

private:
    SequenceInfo* showInfo() {
        QMenu* document = nullptr;
        for (QAction* a : app->menuBar()->actions())
            if (a->text() == "&Document")
                document = a->menu();
        if (document == nullptr)
            return nullptr;
        menuEntry(document, "Sequence &Information...")->trigger();
        auto* info = app->findChild<SequenceInfo*>();
        if (info == nullptr || !QTest::qWaitForWindowExposed(info))
            return nullptr;
        return info;
    }
    void setRange(int start, int end) {
        // Through the boxes beside the sliders, as a user types them.
        app->findChild<PositionSpinBox*>("startNucSpinBox")->setValue(start);
        app->findChild<PositionSpinBox*>("endNucSpinBox")->setValue(end);
    }
    // The pointer moved to x of the plot, sent rather than moved there: the display's pointer
    // may be over another test's window.
    static void pointAt(QWidget* widget, QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    static void leave(QWidget* widget) {
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(widget, &left);
    }
    // Types value into the window size box and presses Enter, as a user does.
    static void typeWindow(QSpinBox* box, const QString& value) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, value);
        QTest::keyClick(box, Qt::Key_Return);
    }
    QList<PlotView*> plots(KorviaDoc* doc) const {
        QList<PlotView*> list;
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                list.append(plot);
        return list;
    }
    static QStringList column(SequenceInfo* info, SequenceInfo::Column c) {
        QStringList figures;
        for (int row = 0; row < SequenceInfo::RowCount; ++row)
            figures << info->figure(SequenceInfo::Row(row), c);
        return figures;
    }
};

void TestSequenceInfo::init() {
    QVERIFY(startApp());
}

void TestSequenceInfo::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
}

void TestSequenceInfo::counts_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // Length, A, C, G, T, gap, other, GC %
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<QList<double>>("gc");
    QTest::addColumn<QList<double>>("skew");
    QTest::addColumn<bool>("background"); // counted on the job pool

    // 1 GGGGCATTAN 10, 11 --GCGCAAUU 20: U counts as T, N as other. The whole sequence has
    // G + C = 9 of 17 bases; 3..12 (GGCATTAN--) has 3 of 7. One window per base of the range:
    // G, G, C, then no G or C.
    QTest::newRow("aligned RNA with a code")
        << QByteArray(">x\nGGGGCATTAN--GCGCAAUU\n") << 3 << 12
        << QStringList({"20", "4", "3", "6", "4", "2", "1", "52.94"})
        << QStringList({"10", "2", "1", "2", "2", "2", "1", "42.86"})
        << QList<double>({100, 100, 100, 0, 0, 0, 0, 0, 0, 0})
        << QList<double>({1, 2, 1, 1, 1, 1, 1, 1, 1, 1}) << false;
    QTest::newRow("aligned RNA with a code, in the background")
        << QByteArray(">x\nGGGGCATTAN--GCGCAAUU\n") << 3 << 12
        << QStringList({"20", "4", "3", "6", "4", "2", "1", "52.94"})
        << QStringList({"10", "2", "1", "2", "2", "2", "1", "42.86"})
        << QList<double>({100, 100, 100, 0, 0, 0, 0, 0, 0, 0})
        << QList<double>({1, 2, 1, 1, 1, 1, 1, 1, 1, 1}) << true;
    // Lower case counts as upper case; the whole range is the default.
    QTest::newRow("whole range") << QByteArray(">y\nacgtac\n") << 1 << 6
                                 << QStringList({"6", "2", "2", "1", "1", "0", "0", "50.00"})
                                 << QStringList({"6", "2", "2", "1", "1", "0", "0", "50.00"})
                                 << QList<double>({0, 100, 100, 0, 0, 100})
                                 << QList<double>({0, -1, 0, 0, 0, -1}) << false;
}

void TestSequenceInfo::counts() {
    QFETCH(QByteArray, content);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QStringList, whole);
    QFETCH(QStringList, range);
    QFETCH(QList<double>, gc);
    QFETCH(QList<double>, skew);
    QFETCH(bool, background);
    const qint64 threshold = SequenceInfo::backgroundBases();
    const auto restore = qScopeGuard([threshold] { SequenceInfo::setBackgroundBases(threshold); });
    if (background)
        SequenceInfo::setBackgroundBases(2);
    KorviaDoc* doc = open("info.fa", content);
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    QCOMPARE(info->document(), doc);

    setRange(start, end);
    QCOMPARE(doc->getModelData().startNuc, start);
    QCOMPARE(doc->getModelData().endNuc, end);
    if (background) {
        // Counting, the range says so; the GUI goes on until the counts come.
        QVERIFY(info->isCounting() ||
                info->figure(SequenceInfo::Length, SequenceInfo::Range) == range.front());
        QTRY_VERIFY(!info->isCounting());
    }
    QCOMPARE(column(info, SequenceInfo::Whole), whole);
    QCOMPARE(column(info, SequenceInfo::Range), range);

    const CompositionProfile& profile = info->plot()->profile();
    QCOMPARE(profile.start, qint64(start));
    QCOMPARE(profile.end, qint64(end));
    QCOMPARE(QList<double>(profile.gc.begin(), profile.gc.end()), gc);
    QCOMPARE(QList<double>(profile.cumulativeSkew.begin(), profile.cumulativeSkew.end()), skew);
}

void TestSequenceInfo::plotClickSetsMarker() {
    KorviaDoc* doc = open("marker.fa", fasta(bases(1000)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 1)); // Origin
    QCOMPARE(doc->views().size(), 2);
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    setRange(101, 200);
    CompositionPlot* plot = info->plot();
    QCOMPARE(plot->profile().start, qint64(101));

    // A click into the plot pins the marker of every 3D view of the document.
    QSignalSpy clicked(info, &SequenceInfo::positionClicked);
    const QRectF area = plot->plotArea();
    const QPoint at(int(std::lround(plot->xOf(150))), int(area.center().y()));
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(clicked.size(), 1);
    const qint64 position = clicked.at(0).at(0).toLongLong();
    QVERIFY2(std::abs(position - 150) <= 1, qPrintable(QString::number(position)));
    for (KorviaView* view : doc->views())
        QCOMPARE(dynamic_cast<PlotView*>(view)->marker(), position);
    QCOMPARE(plot->marker(), position);

    // Outside the plot area nothing happens.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(1, int(area.center().y())));
    QCOMPARE(clicked.size(), 1);

    // A marker pinned in a view shows in the plot.
    dynamic_cast<PlotView*>(doc->views().front())->setMarker(120);
    QCOMPARE(plot->marker(), qint64(120));
}

void TestSequenceInfo::followsTheCurrentDocument() {
    KorviaDoc* first = open("first.fa", ">a\nAAAAAAAAAA\n");
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    QCOMPARE(info->figure(SequenceInfo::A, SequenceInfo::Whole), QString("10"));

    KorviaDoc* second = open("second.fa", ">b\nGGGGGCCCCCGGGGG\n");
    QCOMPARE(info->document(), second);
    QCOMPARE(info->figure(SequenceInfo::Length, SequenceInfo::Whole), QString("15"));
    QCOMPARE(info->figure(SequenceInfo::GcPercent, SequenceInfo::Whole), QString("100.00"));

    activate(first->views().front());
    QCOMPARE(info->document(), first);
    QCOMPARE(info->figure(SequenceInfo::Length, SequenceInfo::Range), QString("10"));

    // The document goes: the window shows nothing rather than a stale document.
    windowOf(first->views().front())->close();
    flushDeletes();
    QVERIFY(info->document() == nullptr || info->document() == second);
    if (info->document() == nullptr)
        QCOMPARE(info->figure(SequenceInfo::Length, SequenceInfo::Whole), QString("0"));
}

void TestSequenceInfo::defaultWindow_data() {
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("window");
    QTest::newRow("shorter than 500 windows") << qint64(10) << qint64(1);
    QTest::newRow("two bases") << qint64(1000) << qint64(2);
    QTest::newRow("lambda") << qint64(48502) << qint64(97);
    QTest::newRow("rounded to two digits") << qint64(123456) << qint64(250);
    QTest::newRow("a bacterium") << qint64(5000000) << qint64(10000);
    QTest::newRow("a chromosome") << qint64(248956422) << qint64(500000);
}

void TestSequenceInfo::defaultWindow() {
    QFETCH(qint64, length);
    QFETCH(qint64, window);
    QCOMPARE(SequenceInfo::defaultWindow(length), window);
    // About 500 windows: within the rounding to two digits.
    if (length >= 500 * 10) {
        const double windows = double(length) / double(window);
        QVERIFY2(windows > 475 && windows < 525, qPrintable(QString::number(windows)));
    }
}

// Windows of the size in the box from the range's start, the last one shorter; the default
// comes back with a new range.
void TestSequenceInfo::windowSizeInBases() {
    // 56,000 A then 4,000 G.
    KorviaDoc* doc = open("window.fa", fasta(QByteArray(56000, 'A') + QByteArray(4000, 'G')));
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    QCOMPARE(info->document(), doc);
    CompositionPlot* plot = info->plot();
    QSpinBox* box = info->windowBox();
    QCOMPARE(box->value(), 120);
    QCOMPARE(info->windowBases(), qint64(120));
    QCOMPARE(plot->windowBases(), qint64(120));
    QCOMPARE(CompositionPlot::windowTitle(120), QString("GC per 120 bases"));
    QCOMPARE(CompositionPlot::windowTitle(10000), QString("GC per 10,000 bases"));
    QCOMPARE(CompositionPlot::windowTitle(1), QString("GC per base"));
    QCOMPARE(plot->profile().gc.size(), std::size_t(500));
    // Window 466 holds 55,921..56,040: 80 A and 40 G.
    QVERIFY(std::abs(plot->profile().gc[466] - 100.0 / 3) < 1e-9);
    QCOMPARE(plot->profile().gc[465], 0.0);
    QCOMPARE(plot->profile().gc[467], 100.0);

    // 7,000 bases: eight whole windows and one of 4,000 (all G).
    typeWindow(box, "7000");
    QCOMPARE(info->windowBases(), qint64(7000));
    QCOMPARE(plot->windowBases(), qint64(7000));
    QCOMPARE(plot->profile().gc.size(), std::size_t(9));
    QCOMPARE(plot->profile().gc[7], 0.0);
    QCOMPARE(plot->profile().gc[8], 100.0);
    // Its skew: one G window with no C.
    QCOMPARE(plot->profile().cumulativeSkew.back(), 1.0);

    // At most 20,000 windows: 3 bases at the least for 60,000; at most one window of all.
    QCOMPARE(box->minimum(), 3);
    QCOMPARE(box->maximum(), 60000);
    typeWindow(box, "1");
    QCOMPARE(info->windowBases(), qint64(3));
    QCOMPARE(plot->profile().gc.size(), std::size_t(20000));
    typeWindow(box, "9999999");
    QCOMPARE(info->windowBases(), qint64(60000));
    QCOMPARE(plot->profile().gc.size(), std::size_t(1));
    QCOMPARE(plot->profile().gc[0], 100.0 * 4000 / 60000);

    // The figures stay what they were; a new range brings its default.
    QCOMPARE(info->figure(SequenceInfo::G, SequenceInfo::Range), QString("4,000"));
    setRange(1, 30000);
    QCOMPARE(info->windowBases(), qint64(60));
    QCOMPARE(plot->profile().gc.size(), std::size_t(500));
    QCOMPARE(plot->profile().end, qint64(30000));
}

void TestSequenceInfo::pointerOverThePlotMarksTheCurve_data() {
    QTest::addColumn<bool>("pinned"); // a click pinned the marker first
    QTest::newRow("no marker before") << false;
    QTest::newRow("a pinned marker") << true;
}

// The pointer over the plot moves the marker of every 3D view of the document with it; leaving
// the plot puts the marker back where it was.
void TestSequenceInfo::pointerOverThePlotMarksTheCurve() {
    QFETCH(bool, pinned);
    KorviaDoc* doc = open("hover.fa", fasta(bases(1000)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 1)); // Origin
    QCOMPARE(plots(doc).size(), 2);
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    CompositionPlot* plot = info->plot();
    const double y = plot->plotArea().center().y();
    qint64 before = -1;
    if (pinned) {
        QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier,
                          QPoint(int(std::lround(plot->xOf(200))), int(y)));
        before = plots(doc).front()->marker();
        QVERIFY(std::abs(before - 200) <= 2);
    }

    for (const qint64 at : {qint64(600), qint64(350)}) {
        const QPointF point(plot->xOf(at), y);
        const qint64 position = plot->positionAt(point.x());
        QVERIFY(std::abs(position - at) <= 2);
        pointAt(plot, point);
        for (PlotView* view : plots(doc))
            QCOMPARE(view->marker(), position);
        QCOMPARE(plot->marker(), position);
    }
    leave(plot);
    for (PlotView* view : plots(doc))
        QCOMPARE(view->marker(), before);
    QCOMPARE(plot->marker(), before);

    // Pointing again and clicking there pins the marker where the pointer is.
    const QPoint there(int(std::lround(plot->xOf(800))), int(y));
    pointAt(plot, there);
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, there);
    const qint64 clicked = plot->positionAt(there.x());
    leave(plot);
    for (PlotView* view : plots(doc))
        QCOMPARE(view->marker(), clicked);
}

// The pointer over a real view's curve draws a line at its position in the plot.
void TestSequenceInfo::pointerOverTheCurveMarksThePlot() {
    KorviaDoc* doc = open("curve.fa", fasta(bases(2000)));
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    PlotView* view = plots(doc).front();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QCOMPARE(info->plot()->pointer(), qint64(-1));
    QPoint on(-1, -1);
    qint64 position = -1;
    for (int y = 0; y < view->height() && position < 0; y += 2)
        for (int x = 0; x < view->width() && position < 0; x += 2)
            if (const qint64 at = view->positionAt(QPointF(x, y)); at > 0) {
                on = QPoint(x, y);
                position = at;
            }
    QVERIFY2(position > 0, "no pixel of the view shows the curve");
    pointAt(view, on);
    QCOMPARE(info->plot()->pointer(), position);
    // The views' marker stays: only the plot's pointer line moved.
    QCOMPARE(view->marker(), qint64(-1));
    leave(view);
    QCOMPARE(info->plot()->pointer(), qint64(-1));

    // Another document's curve is not this plot's.
    KorviaDoc* other = open("other.fa", fasta(bases(2000, 7)));
    activate(plots(doc).front());
    QCOMPARE(info->document(), doc);
    emit plots(other).front()->hoveredPosition(10);
    QCOMPARE(info->plot()->pointer(), qint64(-1));
}

QTEST_MAIN(TestSequenceInfo)
#include "tst_sequenceinfo.moc"
