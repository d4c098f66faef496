// Edit > Find, going to a feature or a place in a 3D view, and View > Back, in the real window.

#include "tests/support/appfixture.h"
#include "tests/support/genbankfiles.h"
#include "tests/support/plotviewprobe.h"

#include "app/finddialog.h"

#include <QTest>

#include <algorithm>

namespace {

// Compares exactly, with no tolerance. That is enough because Back has to bring back a stored
// camera unchanged, so even a tiny drift in one of the six values counts as a different camera.
bool sameCamera(const viewmath::Camera& a, const viewmath::Camera& b) {
    return a.xTrans == b.xTrans && a.yTrans == b.yTrans && a.zTrans == b.zTrans &&
           a.xRot == b.xRot && a.yRot == b.yRot && a.zRot == b.zRot;
}

// Text for failure messages: the three translations, a slash, then the three rotations.
QString cameraText(const viewmath::Camera& c) {
    return QString("%1 %2 %3 / %4 %5 %6")
        .arg(c.xTrans)
        .arg(c.yTrans)
        .arg(c.zTrans)
        .arg(c.xRot)
        .arg(c.yRot)
        .arg(c.zRot);
}

// Where the vertices of the bases first..last land in the view's widget, with the matrices of
// its next paint; empty when none of them is placed.
QRectF landing(const PlotView& plot, qint64 first, qint64 last) {
    // The scene and the probe have to describe the same moment, so call this on a settled view.
    // During a rebuild the positions and the matrices could belong to different pictures.
    const CurveScene scene = plot.scene();
    const PlotViewProbe probe(plot);
    double left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    // Runs on across the strips, since positions is one flat list in the order of all the strips'
    // vertices.
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        for (const DisplayList::PackedVertex& v : strip.vertices) {
            // The index moves on before the range check, so skipped vertices are counted too.
            // Without that, each later vertex would be paired with the wrong base.
            const qint64 position = scene.positions[vertex++];
            if (position < first || position > last)
                continue;
            // A vertex's z is relative to its strip, so originZ is added first; x and y are used
            // as they are.
            const QPointF at = probe.project(v.x, v.y, strip.originZ + v.z);
            // The first vertex found sets all four edges. Starting from the zeros instead would
            // stretch the box to the widget's top left corner.
            left = any ? std::min(left, at.x()) : at.x();
            right = any ? std::max(right, at.x()) : at.x();
            top = any ? std::min(top, at.y()) : at.y();
            bottom = any ? std::max(bottom, at.y()) : at.y();
            any = true;
        }
    }
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

// The place was not on the curve's vertices: none landed.
bool noVertex(const QRectF& box) {
    // isNull alone is not enough, as a single landed vertex also gives a box without size. One
    // vertex at 30,40 gives a null box whose corner is 30,40, and that counts as landed.
    return box.isNull() && box.topLeft() == QPointF();
}

// The span lands wholly in the widget and fills a good share of it in one direction at least.
bool fitted(const PlotView& plot, const QRectF& box, QString* why) {
    const QRectF widget(0, 0, plot.width(), plot.height());
    // One pixel of slack on each side, for a vertex that lands right on the edge.
    const bool inside = widget.adjusted(-1, -1, 1, 1).contains(box);
    // In a view of 800x600, a span of 100x310 passes by its height, 310 > 300. The empty box of a
    // span with no vertex fails, as 0 is not more than half of anything.
    const bool fills = box.width() > 0.5 * plot.width() || box.height() > 0.5 * plot.height();
    *why = QString("span at %1,%2 %3x%4 in %5x%6")
               .arg(box.x())
               .arg(box.y())
               .arg(box.width())
               .arg(box.height())
               .arg(plot.width())
               .arg(plot.height());
    // The text in why is filled in on success too, so the pointer must not be null.
    return inside && fills;
}

} // namespace

// Each test, and each data row, runs between init and cleanup with a window of its own. Most open
// the generated genome, wait until the view has settled, go to a span, wait again, and then
// compare cameras, count the steps back and measure with landing() where the span is drawn.
// QObject has to stay the first base, as moc requires.
class TestFind : public QObject, private AppFixture {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(startApp());
        app->resize(1200, 900);
        // Shortcuts (Ctrl+F, Alt+Left) reach the active window only.
        app->activateWindow();
        // A failure here ends init, and QTest then skips the test itself but still runs cleanup.
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
    }
    void cleanup() {
        // The threshold is a static setting that outlives the window. It is put back here and not
        // at the end of the tests that change it, because a failed QVERIFY returns from a test
        // early.
        PlotViewProbe::setAsyncPositions(asyncPositions);
        stopApp();
    }

    void findDialogGoesThere_data();
    void findDialogGoesThere();
    void findFollowsKindFilter();
    void findFollowsActiveWindow();
    void outsideRangeWidens_data();
    void outsideRangeWidens();
    void hiddenBasesFitTheirStretch();
    void backSeveralSteps();
    void altLeftGoesBackLeftMoves();
    void startFeature_data();
    void startFeature();
    void startFeatureNotFound();

private:
    // Read when the test object is built, before a test can change it, so cleanup has the initial
    // value to restore.
    const qint64 asyncPositions = PlotViewProbe::asyncPositions();

    QByteArray genomeFile() const {
        QByteArray seq = bases(20000, 7);
        // Replaces 300 letters by 300, so the positions after the run do not shift. Index 4000
        // counts from 0, which makes the run bases 4,001 to 4,300; gene inTheGap, 4,051 to 4,250,
        // lies wholly inside it.
        seq.replace(4000, 300, QByteArray(300, 'N'));
        return genbankRecord("TESTSEQ", seq,
                             {{"gene", "190..255", "thrL"},
                              {"gene", "337..2799", "thrA"},
                              {"CDS", "337..2799", "thrA"},
                              {"gene", "15001..15400", "farGene"},
                              {"gene", "4051..4250", "inTheGap"}});
    }
    // 20,000 bases with a run of 300 N at 4,001-4,300 that no rule places, and features.
    KorviaDoc* openGenome() {
        const QByteArray file = genomeFile();
        KorviaDoc* doc = open("genome.gbk", file);
        return doc;
    }
    PlotView* plotOf(KorviaDoc* doc) {
        // Takes the first 3D view among the document's views. The result is null when there is
        // none, so callers check it before settled(), which dereferences it.
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                return plot;
        return nullptr;
    }
    bool settled(PlotView* plot) {
        // Both conditions are needed: a turn can wait for a rebuild's picture, so the camera is
        // final only when neither is under way. Gives false when the wait times out.
        return QTest::qWaitFor([plot] { return !plot->isRebuilding() && !plot->isTurnPending(); });
    }
    FindDialog* openFind() {
        // Goes through the real shortcut, so it works only while the main window is active. The
        // result is null when no dialog came up or it was not exposed in time.
        QTest::keyClick(app.get(), Qt::Key_F, Qt::ControlModifier);
        auto* dialog = app->findChild<FindDialog*>();
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }
};

void TestFind::findDialogGoesThere_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("how");
    // The positions below are written with LL because QTest wants the type of the value to match
    // the column's exactly; a plain int would not do for qint64.
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    // The three spellings of thrL in these rows also show that the search ignores case.
    QTest::newRow("gene, Enter") << "THRL"
                                 << "enter" << 190LL << 255LL;
    QTest::newRow("gene, click") << "thrL"
                                 << "click" << 190LL << 255LL;
    QTest::newRow("gene, double-click") << "thrl"
                                        << "double-click" << 190LL << 255LL;
    QTest::newRow("place, Enter") << "1,000-1,200"
                                  << "enter" << 1000LL << 1200LL;
    QTest::newRow("second row by Down, Enter") << "thra"
                                               << "down" << 337LL << 2799LL;
}

void TestFind::findDialogGoesThere() {
    QFETCH(QString, query);
    QFETCH(QString, how);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    KorviaDoc* doc = openGenome();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot && settled(plot));
    const viewmath::Camera before = plot->camera();
    const KorviaData range = doc->getModelData();

    FindDialog* dialog = openFind();
    QVERIFY(dialog);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->document(), doc);
    QTest::keyClicks(dialog->queryEdit(), query);
    // Has to come before the rows are read, so that the test does not depend on when the dialog
    // searches for the typed text.
    dialog->finishSearch();
    QTreeView* list = dialog->resultsView();
    QVERIFY(list->model()->rowCount() >= 1);
    if (how == "enter") {
        // The key goes to the query field, not to the list: a user can go to a result without
        // leaving the field.
        QTest::keyClick(dialog->queryEdit(), Qt::Key_Return);
    } else if (how == "down") {
        // gene thrA, then CDS thrA: Down picks the CDS.
        QCOMPARE(list->model()->rowCount(), 2);
        QTest::keyClick(dialog->queryEdit(), Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        // Both rows span 337 to 2799, so the highlight checked below could not tell them apart.
        // Only the kind shows that Down moved to the CDS.
        QCOMPARE(list->currentIndex().siblingAtColumn(0).data().toString(), "CDS");
        QTest::keyClick(dialog->queryEdit(), Qt::Key_Return);
    } else {
        // visualRect gives viewport coordinates, which is why the mouse events go to the viewport
        // and not to the list itself.
        const QRect row = list->visualRect(list->model()->index(0, 1));
        if (how == "click")
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        else {
            // As a mouse sends it: press, release, press, double-click, release.
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row.center());
        }
    }
    QVERIFY(settled(plot));

    QVERIFY2(!sameCamera(plot->camera(), before), qPrintable(cameraText(plot->camera())));
    // At least one, not exactly one: the double-click row sends a whole click first, and this test
    // leaves open how many steps that sequence adds.
    QVERIFY(plot->backSteps() >= 1);
    QCOMPARE(plot->highlight(), (std::vector<SequenceSpan>{{first, last}}));
    // The drawn range stays.
    QCOMPARE(doc->getModelData().startNuc, range.startNuc);
    QCOMPARE(doc->getModelData().endNuc, range.endNuc);
    QString why;
    QVERIFY2(fitted(*plot, landing(*plot, first, last), &why), qPrintable(why));
}

void TestFind::findFollowsKindFilter() {
    KorviaDoc* doc = openGenome();
    FindDialog* dialog = openFind();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->queryEdit(), "thrA");
    dialog->finishSearch();
    QCOMPARE(dialog->resultsView()->model()->rowCount(), 2);
    // Switching CDS off searches again without it.
    doc->setKindShown("CDS", false);
    // The query is not typed again; the new search uses the text still in the field.
    dialog->finishSearch();
    QCOMPARE(dialog->resultsView()->model()->rowCount(), 1);
    QCOMPARE(dialog->resultsView()->model()->index(0, 0).data().toString(), "gene");
    QCOMPARE(dialog->resultsView()->model()->index(0, 2).data().toString(), "337-2,799");
}

void TestFind::findFollowsActiveWindow() {
    KorviaDoc* first = openGenome();
    PlotView* firstPlot = plotOf(first);
    KorviaDoc* second = open(
        "other.gbk", genbankRecord("OTHER", bases(3000, 9), {{"gene", "100..200", "onlyHere"}}));
    PlotView* secondPlot = plotOf(second);
    QVERIFY(firstPlot && secondPlot && first != second);
    FindDialog* dialog = openFind();
    QVERIFY(dialog);
    // The document opened last has the active window, so the dialog starts on that one.
    QCOMPARE(dialog->document(), second);
    QTest::keyClicks(dialog->queryEdit(), "thrA");
    dialog->finishSearch();
    // thrA exists in the first document only, so an empty list shows that the search keeps to the
    // dialog's document.
    QCOMPARE(dialog->resultsView()->model()->rowCount(), 0);
    // Turning to the first document's window searches it instead.
    activate(firstPlot);
    QCOMPARE(dialog->document(), first);
    QCOMPARE(dialog->windowTitle(), "Find in " + first->title());
    dialog->finishSearch();
    // Again nothing was typed: the query is kept when the dialog turns to another document.
    QCOMPARE(dialog->resultsView()->model()->rowCount(), 2);
    // Its document closed, the dialog searches the document of the window left.
    QPointer<KorviaDoc> gone = first;
    activate(firstPlot);
    // Closes the active window, hence the activate() before it. After flushDeletes() the pointers
    // first and firstPlot dangle; gone is the one that may still be looked at.
    probe->fileClose()->trigger();
    flushDeletes();
    QVERIFY(gone.isNull());
    QCOMPARE(dialog->document(), second);
}

void TestFind::outsideRangeWidens_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("rebuilt at once") << false;
    QTest::newRow("rebuilt in the background") << true;
}

void TestFind::outsideRangeWidens() {
    QFETCH(bool, background);
    KorviaDoc* doc = openGenome();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot && settled(plot));
    // Narrows the range so that farGene, 15,001 to 15,400, lies outside it.
    QVERIFY(doc->setRange(1000, 5000, true));
    // The narrowing must be finished before the threshold drops to 1; otherwise it could be built
    // in the background as well and blur the checks below.
    QVERIFY(settled(plot));
    if (background)
        PlotViewProbe::setAsyncPositions(1);
    const viewmath::Camera before = plot->camera();

    app->goToSpan(doc, {15001, 15400}, "gene farGene");
    // Only the end moves, from 5,000 to the gene's last base. The start stays, since the range has
    // to hold the gene and not to centre on it.
    QCOMPARE(doc->getModelData().startNuc, 1000);
    QCOMPARE(doc->getModelData().endNuc, 15400);
    QCOMPARE(probe->status(), "The drawn range was widened to 1,000-15,400 to hold gene farGene.");
    // The large range is still being built: the turn waits for its picture.
    QCOMPARE(plot->isRebuilding(), background);
    // Read before settled() runs the event loop, while a background build is still open. When
    // rebuilt at once, the turn is already done as goToSpan returns.
    QCOMPARE(plot->isTurnPending(), background);
    QVERIFY(settled(plot));
    QVERIFY(!sameCamera(plot->camera(), before));
    // Asks for the parameters of the picture on screen, where the checks above read the
    // document's.
    QCOMPARE(plot->shownParameters()->endNuc, 15400);
    QString why;
    QVERIFY2(fitted(*plot, landing(*plot, 15001, 15400), &why), qPrintable(why));
    // Neither the narrowing nor the widening adds a step; only the turn does.
    QCOMPARE(plot->backSteps(), 1);
}

void TestFind::hiddenBasesFitTheirStretch() {
    KorviaDoc* doc = openGenome();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot && settled(plot));
    QVERIFY(noVertex(landing(*plot, 4051, 4250))); // no vertex of its own
    const viewmath::Camera before = plot->camera();
    app->goToSpan(doc, {4051, 4250}, "gene inTheGap");
    QVERIFY(settled(plot));
    QVERIFY(!sameCamera(plot->camera(), before));
    // The vertices on either side of the hidden stretch (a fifth of the way along the curve)
    // are in the middle of the picture.
    const QRectF around = landing(*plot, 4000, 4301);
    const QRectF widget(0, 0, plot->width(), plot->height());
    QVERIFY(widget.contains(around));
    // Bases 4,000 and 4,301 are the neighbours of the run of N. In a view 800 wide their middle
    // must lie less than 100 from x = 400.
    QVERIFY2(std::abs(around.center().x() - widget.center().x()) < plot->width() / 8.0,
             qPrintable(QString::number(around.center().x())));
}

void TestFind::backSeveralSteps() {
    KorviaDoc* doc = openGenome();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot && settled(plot));
    // View > Back acts on the active window's view, so this one has to be active.
    activate(plot);
    const viewmath::Camera start = plot->camera();
    app->goToSpan(doc, {190, 255}, "gene thrL");
    // Read without waiting: the gene is inside the drawn range, so no rebuild holds the turn up.
    const viewmath::Camera first = plot->camera();
    app->goToSpan(doc, {337, 2799}, "gene thrA");
    const viewmath::Camera second = plot->camera();
    app->goToSpan(doc, {15001, 15400}, "gene farGene");
    QVERIFY(settled(plot));
    // If two of these cameras were equal, the steps back below would pass without moving anything.
    QVERIFY(!sameCamera(first, start) && !sameCamera(second, first));
    QCOMPARE(plot->backSteps(), 3);

    QAction* back = menuEntry(probe->viewMenu(), "&Back");
    back->trigger();
    QVERIFY2(sameCamera(plot->camera(), second), qPrintable(cameraText(plot->camera())));
    back->trigger();
    QVERIFY(sameCamera(plot->camera(), first));
    back->trigger();
    QVERIFY(sameCamera(plot->camera(), start));
    QCOMPARE(plot->backSteps(), 0);
    // Nothing left to go back to: the camera stays, the status says so.
    back->trigger();
    QVERIFY(sameCamera(plot->camera(), start));
    QCOMPARE(probe->status(), "The view has no camera before to go back to.");

    // The history keeps the latest cameras only.
    for (int i = 0; i < PlotView::backLimit + 10; ++i)
        app->goToSpan(doc, {qint64(100 + i), qint64(300 + i)}, "a place");
    // The history was empty before the loop and got backLimit + 10 turns, so the count stops at
    // the limit instead of growing with each turn.
    QCOMPARE(plot->backSteps(), PlotView::backLimit);
}

void TestFind::altLeftGoesBackLeftMoves() {
    KorviaDoc* doc = openGenome();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot && settled(plot));
    activate(plot);
    plot->setFocus();
    // Focus can arrive through the event loop, and the keys below are meant for the view that has
    // it.
    QTRY_VERIFY(plot->hasFocus());
    const viewmath::Camera start = plot->camera();
    app->goToSpan(doc, {190, 255}, "gene thrL");
    const viewmath::Camera there = plot->camera();

    // Left alone steps the camera, and leaves the history as it is.
    QTest::keyClick(plot, Qt::Key_Left);
    viewmath::Camera moved = there;
    // The same subtraction as one step of the key, so the exact comparison holds.
    moved.xTrans -= 5;
    QVERIFY2(sameCamera(plot->camera(), moved), qPrintable(cameraText(plot->camera())));
    QCOMPARE(plot->backSteps(), 1);

    // Alt+Left reaches View > Back: the camera before the turn, with no step of Left on it.
    QTest::keyClick(plot, Qt::Key_Left, Qt::AltModifier);
    QVERIFY2(sameCamera(plot->camera(), start), qPrintable(cameraText(plot->camera())));
    QCOMPARE(plot->backSteps(), 0);
}

void TestFind::startFeature_data() {
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("fit");
    QTest::newRow("rebuilt at once") << false << false;
    QTest::newRow("rebuilt at once, fitted first") << false << true;
    QTest::newRow("rebuilt in the background, fitted first") << true << true;
}

// --feature for the window: the first view turns to it once its curve is there, after --fit.
void TestFind::startFeature() {
    QFETCH(bool, background);
    QFETCH(bool, fit);
    if (background)
        PlotViewProbe::setAsyncPositions(1);
    DocumentOptions options;
    // Lower case on purpose: it still has to find farGene, and the status text names the gene as
    // the file spells it.
    options.feature = "fargene";
    options.fit = fit;
    // Ends the drawn range before the gene at 15,001, so that the start has to widen it.
    options.endNuc = 10000;
    app->openFiles({fixture("start.gbk", genomeFile())}, options);
    KorviaDoc* doc = probe->docs().back();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot);
    // settled() alone could return before the turn was even asked for, when nothing is being
    // rebuilt or pending yet. The highlight shows that it has been.
    QVERIFY(QTest::qWaitFor([plot] { return !plot->highlight().empty(); }));
    QVERIFY(settled(plot));
    QCOMPARE(plot->highlight(), (std::vector<SequenceSpan>{{15001, 15400}}));
    QCOMPARE(doc->getModelData().endNuc, 15400);
    // One step with and without fit: fitting at the start leaves nothing to go back to.
    QCOMPARE(plot->backSteps(), 1);
    QCOMPARE(probe->status(), "The drawn range was widened to 1-15,400 to hold gene farGene.");
    QString why;
    QVERIFY2(fitted(*plot, landing(*plot, 15001, 15400), &why), qPrintable(why));
}

// --feature naming nothing in the file: the window says so and the view stays as it was.
void TestFind::startFeatureNotFound() {
    DocumentOptions options;
    options.feature = "absent";
    const QString path = fixture("start.gbk", genomeFile());
    app->openFiles({path}, options);
    KorviaDoc* doc = probe->docs().back();
    PlotView* plot = plotOf(doc);
    QVERIFY(plot);
    const QString message = path + ": no feature matches absent";
    // Waiting for the message also makes sure that the search is over, so the empty highlight
    // checked next is the outcome and not just an early look.
    QVERIFY(QTest::qWaitFor([this, &message] { return probe->status() == message; }));
    QVERIFY(plot->highlight().empty());
    QCOMPARE(plot->backSteps(), 0);
}

// Supplies main() with a QApplication. The .moc include has to follow because a Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestFind)
#include "tst_find.moc"
