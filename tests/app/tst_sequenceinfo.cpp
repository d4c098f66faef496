// Document > Sequence Information on real documents: the counts and GC % of the sequence and of
// its range, the GC and skew plot, and the marker it sets in the views.

#include "tests/support/appfixture.h"

#include "app/compositionplot.h"
#include "app/sequenceinfo.h"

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
        app->findChild<QSpinBox*>("startNucSpinBox")->setValue(start);
        app->findChild<QSpinBox*>("endNucSpinBox")->setValue(end);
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

    // 1 GGGGCATTAN 10, 11 --GCGCAAUU 20: U counts as T, N as other. The whole sequence has
    // G + C = 9 of 17 bases; 3..12 (GGCATTAN--) has 3 of 7. One window per base of the range:
    // G, G, C, then no G or C.
    QTest::newRow("aligned RNA with a code")
        << QByteArray(">x\nGGGGCATTAN--GCGCAAUU\n") << 3 << 12
        << QStringList({"20", "4", "3", "6", "4", "2", "1", "52.94"})
        << QStringList({"10", "2", "1", "2", "2", "2", "1", "42.86"})
        << QList<double>({100, 100, 100, 0, 0, 0, 0, 0, 0, 0})
        << QList<double>({1, 2, 1, 1, 1, 1, 1, 1, 1, 1});
    // Lower case counts as upper case; the whole range is the default.
    QTest::newRow("whole range") << QByteArray(">y\nacgtac\n") << 1 << 6
                                 << QStringList({"6", "2", "2", "1", "1", "0", "0", "50.00"})
                                 << QStringList({"6", "2", "2", "1", "1", "0", "0", "50.00"})
                                 << QList<double>({0, 100, 100, 0, 0, 100})
                                 << QList<double>({0, -1, 0, 0, 0, -1});
}

void TestSequenceInfo::counts() {
    QFETCH(QByteArray, content);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QStringList, whole);
    QFETCH(QStringList, range);
    QFETCH(QList<double>, gc);
    QFETCH(QList<double>, skew);
    KorviaDoc* doc = open("info.fa", content);
    SequenceInfo* info = showInfo();
    QVERIFY(info != nullptr);
    QCOMPARE(info->document(), doc);

    setRange(start, end);
    QCOMPARE(doc->getModelData().startNuc, start);
    QCOMPARE(doc->getModelData().endNuc, end);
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

QTEST_MAIN(TestSequenceInfo)
#include "tst_sequenceinfo.moc"
