// The navigator's feature and record entries, the highlight and range they set, and the status
// texts that tie a position back to the sequence, on real files and views.

#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"

#include "app/featurestree.h"
#include "document/featurenotifier.h"
#include "document/featuretrack.h"
#include "app/navigatormodel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QListView>
#include <QSignalSpy>
#include <QStyle>

#include <functional>

// The list of records a navigator entry holds (the one entry below "Records"), or null.
static QListView* recordListOf(QTreeView* tree, const QModelIndex& item) {
    const auto* model = qobject_cast<const NavigatorModel*>(tree->model());
    if (!item.isValid() || model == nullptr ||
        model->kindAt(item) != NavigatorModel::EntryKind::RecordList)
        return nullptr;
    return qobject_cast<QListView*>(tree->indexWidget(item));
}

class TestFeatures : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void navigatorEntries_data();
    void navigatorEntries();
    void groupsStayBelowTheViews();
    void selectionHighlights_data();
    void selectionHighlights();
    QTreeView* tree() const { return probe->navigator(); }
    void entriesSetRange_data();
    void entriesSetRange();
    void doubleClickGoesToFeature_data();
    void doubleClickGoesToFeature();
    void kindCheckBoxesFilter_data();
    void kindCheckBoxesFilter();
    void annotationFilesUnderTheirNames();
    void hoveredPositionInStatusBar_data();
    void hoveredPositionInStatusBar();
    void pointerOverTheCurve_data();
    void pointerOverTheCurve();
    void skippedOnOpen_data();
    void skippedOnOpen();
    void manyRecordsAreOneList_data();
    void manyRecordsAreOneList();

private:
    // Two GenBank records; the second's feature lies at 22..25 of the joined sequence.
    static QByteArray twoRecords() {
        return "LOCUS       RECA 20 bp DNA linear\n"
               "FEATURES             Location/Qualifiers\n"
               "     gene            3..8\n"
               "                     /gene=\"alpha\"\n"
               "     CDS             complement(3..8)\n"
               "                     /gene=\"alpha\"\n"
               "                     /product=\"first protein\"\n"
               "     gene            12..12\n"
               "                     /gene=\"dot\"\n"
               "ORIGIN\n"
               "        1 acgtacgtac gtacgtacgt\n"
               "//\n"
               "LOCUS       RECB 10 bp DNA linear\n"
               "FEATURES             Location/Qualifiers\n"
               "     CDS             2..5\n"
               "                     /locus_tag=\"B_1\"\n"
               "ORIGIN\n"
               "        1 ggggcccctt\n"
               "//\n";
    }
    // One record as long as a chloroplast genome, with locations at the edges of the grammar:
    // rps12's parts on both strands, joins wholly on the reverse strand, uncertain bounds.
    static QByteArray chloroplast() {
        const QByteArray seq = bases(140700).toLower();
        QByteArray out = "LOCUS       CHLORO 140700 bp DNA circular\n"
                         "FEATURES             Location/Qualifiers\n"
                         "     CDS             join(complement(69611..69724),139856..140650)\n"
                         "                     /gene=\"rps12\"\n"
                         "     CDS             complement(join(100..200,300..400))\n"
                         "                     /gene=\"both reverse\"\n"
                         "     CDS             join(complement(50..60),complement(500..600))\n"
                         "                     /gene=\"each reverse\"\n"
                         "     gene            (110.115)..130\n"
                         "                     /gene=\"within\"\n"
                         "     gene            one-of(140,142)..160\n"
                         "                     /gene=\"one of\"\n"
                         "     gene            139000..140680\n"
                         "                     /gene=\"around\"\n"
                         "ORIGIN\n";
        for (qsizetype i = 0; i < seq.size(); i += 60) {
            out += QByteArray::number(i + 1).rightJustified(9);
            for (qsizetype j = i; j < std::min(i + 60, seq.size()); j += 10)
                out += ' ' + seq.mid(j, 10);
            out += '\n';
        }
        return out + "//\n";
    }
    KorviaDoc* openFile(const QString& file) {
        if (file == "phiX174.gbk")
            return open(file, readFile(examplePath("phiX174.gbk")));
        if (file == "chloroplast.gbk")
            return open(file, chloroplast());
        if (file == "two.fa")
            return open(file, ">first one\nACGTACGTAC\n>second\nGGGGG\n");
        return open(file, twoRecords());
    }
    // The entry reached from the document's own entry by the texts of path (each a prefix of
    // the entry's text); the path's entries are expanded so that they can be clicked.
    QModelIndex entry(const QStringList& path) const {
        QTreeView* tree = probe->navigator();
        QModelIndex item = navigatorEntry(tree, 0);
        for (const QString& step : path) {
            tree->expand(item);
            QModelIndex next;
            for (int i = 0; i < tree->model()->rowCount(item) && !next.isValid(); ++i)
                if (childEntry(item, i).data().toString().startsWith(step))
                    next = childEntry(item, i);
            if (!next.isValid())
                return {};
            item = next;
        }
        return item;
    }
    // Where a click reaches the entry of path: the navigator's row, or a row of the list of
    // records; current() then tells whether it became the current one.
    struct Target {
        QWidget* viewport = nullptr;
        QPoint at;
        std::function<bool()> current;
    };
    Target target(const QStringList& path) const {
        QTreeView* tree = probe->navigator();
        if (path.size() == 2 && path.front() == "Records") {
            const QModelIndex records = entry({"Records"});
            tree->expand(records);
            const QModelIndex holder = records.isValid() ? childEntry(records, 0) : QModelIndex();
            QListView* list = recordListOf(tree, holder);
            if (list == nullptr)
                return {};
            QAbstractItemModel* model = list->model();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (index.data().toString().startsWith(path.back())) {
                    tree->scrollTo(holder);
                    list->scrollTo(index);
                    QCoreApplication::processEvents(); // the lists lay out their rows
                    return {list->viewport(), list->visualRect(index).center(),
                            [list, index] { return list->currentIndex() == index; }};
                }
            }
            return {};
        }
        const QPersistentModelIndex item = entry(path);
        if (!item.isValid())
            return {};
        tree->scrollTo(item);
        QCoreApplication::processEvents();
        return {tree->viewport(), tree->visualRect(item).center(),
                [tree, item] { return tree->currentIndex() == item; }};
    }
    QList<PlotView*> plots(KorviaDoc* doc) const {
        QList<PlotView*> list;
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                list.append(plot);
        return list;
    }
    static void doubleClick(const Target& t) {
        // The events a real double click brings: press, release, double click, release.
        QTest::mouseClick(t.viewport, Qt::LeftButton, Qt::NoModifier, t.at);
        QTest::mouseDClick(t.viewport, Qt::LeftButton, Qt::NoModifier, t.at);
        QTest::mouseRelease(t.viewport, Qt::LeftButton, Qt::NoModifier, t.at);
    }
    // The entry's menu, as a right click opens it; null when none comes up.
    static QMenu* contextMenu(const Target& t) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, t.at, t.viewport->mapToGlobal(t.at));
        QApplication::sendEvent(t.viewport, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu != nullptr && !QTest::qWaitForWindowExposed(menu))
            return nullptr;
        return menu;
    }
    // Clicks the entry text of menu; false when it has none.
    static bool chooseFromMenu(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(action).center());
                return true;
            }
        return false;
    }
    // Start and End from the entry of path as the user sets them: a record's by a double
    // click, a feature's by Draw Only This in its menu.
    void drawOnly(const QStringList& path) {
        const Target t = target(path);
        QVERIFY(t.viewport != nullptr);
        if (path.front() == "Records") {
            doubleClick(t);
            return;
        }
        QMenu* menu = contextMenu(t);
        QVERIFY(menu != nullptr);
        QVERIFY(chooseFromMenu(menu, "Draw Only This"));
        QVERIFY(QApplication::activePopupWidget() == nullptr);
    }
    NavigatorController* controller() const { return app->findChild<NavigatorController*>(); }
};

// Every entry below the document's own, indented by depth, in display order; the rows of the
// list of records as if they were entries.
static QStringList dump(QTreeView* tree, const QModelIndex& item,
                        const QString& indent = QString()) {
    QStringList lines;
    for (int i = 0; i < tree->model()->rowCount(item); ++i) {
        const QModelIndex child = childEntry(item, i);
        if (QListView* list = recordListOf(tree, child)) {
            for (int row = 0; row < list->model()->rowCount(); ++row)
                lines << indent + list->model()->index(row, 0).data().toString();
            continue;
        }
        lines << indent + child.data().toString();
        lines << dump(tree, child, indent + "  ");
    }
    return lines;
}

void TestFeatures::init() {
    QVERIFY(startApp());
}

void TestFeatures::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
}

void TestFeatures::navigatorEntries_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("entries");

    const QStringList views = {"Gap Stripped", "Origin", "Pentagon", "Repeat"};
    QTest::newRow("two GenBank records")
        << "two.gbk"
        << views +
               QStringList({"Features", "  CDS (2)", "    CDS alpha (first protein) 3..8 \u2212",
                            "    CDS B_1 22..25 +", "  gene (2)", "    gene alpha 3..8 +",
                            "    gene dot 12..12 +", "Records", "  RECA 1..20", "  RECB 21..30"});
    QTest::newRow("two FASTA records")
        << "two.fa" << views + QStringList({"Records", "  first 1..10", "  second 11..15"});
    // Eleven CDS (three joined across the end of the circular genome), two mRNA and the other
    // kinds but source, in the order their locations begin.
    QTest::newRow("phiX174") << "phiX174.gbk"
                             << views + QStringList({
                                            "Features",
                                            "  CDS (11)",
                                            "    CDS (gene K protein) 51..221 +",
                                            "    CDS (DNA maturation protein) 133..393 +",
                                            "    CDS (capsid morphogenesis protein) 390..848 +",
                                            "    CDS (cell lysis protein) 568..843 +",
                                            "    CDS (core protein, DNA condensation protein) "
                                            "848..964 +",
                                            "    CDS (major coat protein) 1,001..2,284 +",
                                            "    CDS (major spike protein) 2,395..2,922 +",
                                            "    CDS (minor spike protein, adsorption) "
                                            "2,931..3,917 +",
                                            "    CDS (rf replication, viral strand synthesis "
                                            "protein) 3,981..136 +",
                                            "    CDS (shut off host DNA synthesis protein) "
                                            "4,497..136 +",
                                            "    CDS (capsid morphogenesis protein) 5,075..51 +",
                                            "  mRNA (2)",
                                            "    mRNA 358..3,975 +",
                                            "    mRNA 358..991 +",
                                            "  misc_feature (2)",
                                            "    misc_feature 3,962..3,962 +",
                                            "    misc_feature 4,899..4,899 +",
                                            "  rep_origin (1)",
                                            "    rep_origin 4,306..4,306 +",
                                            "  variation (4)",
                                            "    variation 23..23 +",
                                            "    variation 25..25 +",
                                            "    variation 57..57 +",
                                            "    variation 117..117 +",
                                        });
    // A join of parts on both strands is on neither: "±".
    QTest::newRow("strands and uncertain bounds")
        << "chloroplast.gbk"
        << views + QStringList({"Features", "  CDS (3)", "    CDS each reverse 50..600 \u2212",
                                "    CDS both reverse 100..400 \u2212",
                                "    CDS rps12 69,611..140,650 \u00b1", "  gene (3)",
                                "    gene within 110..130 +", "    gene one of 140..160 +",
                                "    gene around 139,000..140,680 +"});
}

void TestFeatures::navigatorEntries() {
    QFETCH(QString, file);
    QFETCH(QStringList, entries);
    openFile(file);
    const QModelIndex top = navigatorEntry(probe->navigator(), 0);
    QCOMPARE(dump(probe->navigator(), top), entries);
    // The new entries open no window and leave the first view's entry current.
    QCOMPARE(probe->workspace()->subWindowList().size(), 1);
    QCOMPARE(probe->navigator()->currentIndex(), childEntry(top, 0));
}

void TestFeatures::groupsStayBelowTheViews() {
    openFile("two.gbk");
    QTreeView* tree = probe->navigator();
    const QPersistentModelIndex top = navigatorEntry(tree, 0);
    // Reversed by a click on the column header: the views reverse, the groups stay last.
    QTest::mouseClick(
        tree->header()->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(tree->header()->sectionViewportPosition(0) + 10, tree->header()->height() / 2));
    QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList children;
    for (int i = 0; i < tree->model()->rowCount(top); ++i)
        children << childEntry(top, i).data().toString();
    QCOMPARE(children,
             QStringList({"Repeat", "Pentagon", "Origin", "Gap Stripped", "Features", "Records"}));
}

void TestFeatures::selectionHighlights_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QList<qint64>>("spans"); // start, end, start, end, ...

    QTest::newRow("feature") << "two.gbk" << QStringList({"Features", "CDS", "CDS B_1"})
                             << QList<qint64>({22, 25});
    QTest::newRow("record") << "two.gbk" << QStringList({"Records", "RECB"})
                            << QList<qint64>({21, 30});
    QTest::newRow("every feature of a key")
        << "two.gbk" << QStringList({"Features", "gene"}) << QList<qint64>({3, 8, 12, 12});
    QTest::newRow("joined feature")
        << "phiX174.gbk" << QStringList({"Features", "CDS", "CDS (capsid morphogenesis protein) 5"})
        << QList<qint64>({5075, 5386, 1, 51});
}

void TestFeatures::selectionHighlights() {
    QFETCH(QString, file);
    QFETCH(QStringList, path);
    QFETCH(QList<qint64>, spans);
    std::vector<SequenceSpan> expected;
    for (qsizetype i = 0; i + 1 < spans.size(); i += 2)
        expected.push_back({spans[i], spans[i + 1]});

    KorviaDoc* doc = openFile(file);
    probe->navigator()->setCurrentIndex(entry({"Origin"}));
    QCOMPARE(plots(doc).size(), 2);
    const int windows = probe->workspace()->subWindowList().size();

    const Target item = target(path);
    QVERIFY(item.viewport != nullptr);
    QTest::mouseClick(item.viewport, Qt::LeftButton, Qt::NoModifier, item.at);
    QVERIFY(item.current());
    for (PlotView* plot : plots(doc))
        QCOMPARE(plot->highlight(), expected);
    // Selecting an entry opens no window.
    QCOMPARE(probe->workspace()->subWindowList().size(), windows);

    // A view opened later shows it too; selecting a group's own entry clears it everywhere.
    probe->navigator()->setCurrentIndex(entry({"Pentagon"}));
    QCOMPARE(plots(doc).size(), 3);
    for (PlotView* plot : plots(doc))
        QCOMPARE(plot->highlight(), expected);
    probe->navigator()->setCurrentIndex(entry({path.front()}));
    for (PlotView* plot : plots(doc))
        QVERIFY(plot->highlight().empty());
}

void TestFeatures::entriesSetRange_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("first");  // entry double-clicked first (none: empty)
    QTest::addColumn<QStringList>("second"); // then this one
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    QTest::newRow("feature inside the range")
        << "two.gbk" << QStringList() << QStringList({"Features", "CDS", "CDS B_1"}) << 22 << 25;
    QTest::newRow("record") << "two.gbk" << QStringList() << QStringList({"Records", "RECA"}) << 1
                            << 20;
    // 21..30 after 3..8: the new start lies beyond the old end, so the end moves first.
    QTest::newRow("range beyond the current one")
        << "two.gbk" << QStringList({"Features", "gene", "gene alpha"})
        << QStringList({"Records", "RECB"}) << 21 << 30;
    // One base: the end cannot equal the start and stays where it was.
    QTest::newRow("one base snaps the end back")
        << "two.gbk" << QStringList() << QStringList({"Features", "gene", "gene dot"}) << 12 << 30;
    QTest::newRow("joined across the origin")
        << "phiX174.gbk" << QStringList({"Features", "CDS", "CDS (gene K protein)"})
        << QStringList({"Features", "CDS", "CDS (capsid morphogenesis protein) 5"}) << 1 << 5386;
}

void TestFeatures::entriesSetRange() {
    QFETCH(QString, file);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(int, start);
    QFETCH(int, end);
    KorviaDoc* doc = openFile(file);
    probe->navigator()->setCurrentIndex(entry({"Origin"}));
    QCOMPARE(probe->currentDoc(), doc);
    QVERIFY(!probe->realTime());

    if (!first.isEmpty())
        drawOnly(first);
    // F1 forgets any fit, so that the fit checked below is the second click's.
    for (PlotView* plot : plots(doc)) {
        QTest::keyClick(plot, Qt::Key_F1);
        QCOMPARE(PlotViewProbe(*plot).unitsPerPixel(), 0.0);
    }
    drawOnly(second);

    QCOMPARE(doc->getModelData().startNuc, start);
    QCOMPARE(doc->getModelData().endNuc, end);
    // The controls show it, and every view is rebuilt with it (real-time mode is off) and fitted.
    QCOMPARE(probe->startNucSlider()->value(), start);
    QCOMPARE(probe->endNucSlider()->value(), end);
    QCOMPARE(probe->startNucLabel()->text(), QString::number(start));
    QCOMPARE(probe->endNucLabel()->text(), QString::number(end));
    QCOMPARE(app->findChild<PositionSpinBox*>("startNucSpinBox")->value(), start);
    QCOMPARE(app->findChild<PositionSpinBox*>("endNucSpinBox")->value(), end);
    QCOMPARE(plots(doc).size(), 2);
    for (PlotView* plot : plots(doc)) {
        QCOMPARE(plot->getViewData().startNuc, start);
        QCOMPARE(plot->getViewData().endNuc, end);
        QVERIFY(PlotViewProbe(*plot).unitsPerPixel() > 0);
    }
    // No extra window came of the clicks.
    QCOMPARE(probe->workspace()->subWindowList().size(), 2);
}

void TestFeatures::hoveredPositionInStatusBar_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("status");

    const QString dot = QStringLiteral(" \u00b7 ");
    // Several records: the record's own position, then the joined one.
    QTest::newRow("record only") << "two.gbk" << qint64(1)
                                 << "Position RECA:1 (A)" + dot + "joined 1";
    // gene alpha and CDS alpha cover the same bases: the first of them.
    QTest::newRow("record and feature")
        << "two.gbk" << qint64(5) << "Position RECA:5 (A)" + dot + "joined 5" + dot + "gene alpha";
    QTest::newRow("second record")
        << "two.gbk" << qint64(23) << "Position RECB:3 (G)" + dot + "joined 23" + dot + "CDS B_1";
    // One record: no record part. Inside two joined CDS too, but gene K's is the innermost.
    QTest::newRow("innermost feature")
        << "phiX174.gbk" << qint64(100) << "Position 100 (A)" + dot + "CDS (gene K protein)";
    // Joined across the origin, three CDS hold position 30: the one of the fewest bases.
    QTest::newRow("join across the origin")
        << "phiX174.gbk" << qint64(30)
        << "Position 30 (T)" + dot + "CDS (capsid morphogenesis protein)";
    // rps12's parts hold 909 bases, the gene around its second part 1,681.
    const QByteArray chloroplastBases = bases(140700);
    QTest::newRow("inside a join of both strands")
        << "chloroplast.gbk" << qint64(140000)
        << "Position 140,000 (" + QString(chloroplastBases.at(139999)) + ")" + dot + "CDS rps12";
    QTest::newRow("between the parts of joins")
        << "chloroplast.gbk" << qint64(250)
        << "Position 250 (" + QString(chloroplastBases.at(249)) + ")";
    QTest::newRow("feature without a name")
        << "phiX174.gbk" << qint64(3950) << "Position 3,950 (T)" + dot + "mRNA";
    QTest::newRow("between features") << "phiX174.gbk" << qint64(3978) << "Position 3,978 (T)";
    QTest::newRow("off the curve") << "two.gbk" << qint64(-1) << "Ready.";
}

void TestFeatures::hoveredPositionInStatusBar() {
    QFETCH(QString, file);
    QFETCH(qint64, position);
    QFETCH(QString, status);
    KorviaDoc* doc = openFile(file);
    QCOMPARE(probe->status(), QString("Ready."));
    PlotView* plot = plots(doc).front();

    emit plot->hoveredPosition(3);
    QVERIFY(probe->status().startsWith(file == "two.gbk" ? "Position RECA:3 " : "Position 3 "));
    emit plot->hoveredPosition(position);
    QCOMPARE(probe->status(), status);
    // Leaving the curve brings back the message from before.
    emit plot->hoveredPosition(-1);
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestFeatures::pointerOverTheCurve_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("first"); // the positions that all lie in the same features
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QStringList>("range"); // the entry double-clicked first (none: empty)
    QTest::addColumn<QString>("feature");

    QTest::newRow("join across the origin")
        << "phiX174.gbk" << qint64(1) << qint64(50) << QStringList()
        << "CDS (capsid morphogenesis protein)";
    // Drawn from the gene around rps12's second part: that part is the innermost.
    QTest::newRow("join of both strands")
        << "chloroplast.gbk" << qint64(139856) << qint64(140650)
        << QStringList({"Features", "gene", "gene around"}) << "CDS rps12";
}

// The pointer moved over a real view's curve where it draws one of the positions.
void TestFeatures::pointerOverTheCurve() {
    QFETCH(QString, file);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QStringList, range);
    QFETCH(QString, feature);
    KorviaDoc* doc = openFile(file);
    PlotView* plot = plots(doc).front();
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    if (!range.isEmpty()) {
        drawOnly(range);
        QVERIFY(plot->getViewData().startNuc > 1); // the view draws that range alone
    }
    QPoint on(-1, -1);
    qint64 position = -1;
    for (int y = 0; y < plot->height() && position < 0; y += 2)
        for (int x = 0; x < plot->width() && position < 0; x += 2)
            if (const qint64 at = plot->positionAt(QPointF(x, y)); first <= at && at <= last) {
                on = QPoint(x, y);
                position = at;
            }
    QVERIFY2(position > 0, "no pixel of the view shows one of the positions");
    // Sent, not moved there: the display's pointer may be over another test's window.
    QMouseEvent move(QEvent::MouseMove, QPointF(on), plot->mapToGlobal(QPointF(on)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    const QString base = QString(doc->getNucList()->at(std::size_t(position - 1)).toUpper());
    QCOMPARE(probe->status(), QStringLiteral("Position %1 (%2) \u00b7 %3")
                                  .arg(featurestree::groupedNumber(position), base, feature));
}

void TestFeatures::skippedOnOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("status");

    QTest::newRow("clean") << "clean.fa" << QByteArray(">x\nACGTACGT\n") << "Ready.";
    QTest::newRow("IUPAC codes") << "iupac.fa" << QByteArray(">x\nACGTNNRYACGT\n")
                                 << "Ready. Skipped 4 characters that no rule places.";
    QTest::newRow("one code") << "one.fa" << QByteArray(">x\nACGTNACGT\n")
                              << "Ready. Skipped 1 character that no rule places.";
    QTest::newRow("broken location")
        << "broken.gbk"
        << QByteArray("LOCUS       X 12 bp DNA linear\n"
                      "FEATURES             Location/Qualifiers\n"
                      "     CDS             join(1..,x)\n"
                      "                     /gene=\"bad\"\n"
                      "     gene            2..9\n"
                      "                     /gene=\"good\"\n"
                      "ORIGIN\n"
                      "        1 acgtnacgta cg\n"
                      "//\n")
        << "Ready. Skipped 1 character that no rule places. Skipped 1 feature with an "
           "unreadable location.";
}

void TestFeatures::skippedOnOpen() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, status);
    open(name, content);
    QCOMPARE(probe->status(), status);
}

void TestFeatures::manyRecordsAreOneList_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

// Two hundred thousand tiny records: the navigator holds one list of them, whose rows are made
// as they are shown, not an entry each.
void TestFeatures::manyRecordsAreOneList() {
    QFETCH(bool, background);
    constexpr int Records = 200000;
    QByteArray text;
    text.reserve(Records * 16);
    for (int i = 1; i <= Records; ++i)
        text += ">r" + QByteArray::number(i) + "\nACGTAC\n";
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    KorviaAppProbe::setBackgroundOpenBytes(background ? 1 : threshold);
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    app->openDocumentFile(fixture("tiny.fa", text));
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    KorviaDoc* doc = probe->docs().front();
    QCOMPARE(doc->recordSpans().size(), Records);

    const QModelIndex records = entry({"Records"});
    QVERIFY(records.isValid());
    QCOMPARE(tree()->model()->rowCount(records), 1);
    QListView* list = recordListOf(tree(), childEntry(records, 0));
    QVERIFY(list != nullptr);
    QCOMPARE(list->model()->rowCount(), Records);
    QCOMPARE(list->model()->index(123456, 0).data().toString(),
             QString("r123457 740,737..740,742"));
    // The whole navigator: the document, its four views, "Records" and the list's own entry.
    const std::function<int(const QModelIndex&)> count = [&](const QModelIndex& parent) {
        int n = 0;
        for (int row = 0; row < tree()->model()->rowCount(parent); ++row)
            n += 1 + count(tree()->model()->index(row, 0, parent));
        return n;
    };
    QCOMPARE(count(QModelIndex()), 7);

    // Its rows act as entries: a click highlights the record, a double click sets the range.
    tree()->expand(records);
    const QModelIndex last = list->model()->index(Records - 1, 0);
    // The list lays its rows out a slice at a time, between events: until the last is laid out.
    const auto lastShown = [list, last] {
        list->scrollTo(last);
        return list->viewport()->rect().contains(list->visualRect(last).center());
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastShown(), 20000);
    doubleClick({list->viewport(), list->visualRect(last).center(), {}});
    QTRY_COMPARE(doc->getModelData().startNuc, Records * 6 - 5);
    QCOMPARE(doc->getModelData().endNuc, Records * 6);
    for (PlotView* plot : plots(doc))
        QCOMPARE(plot->highlight(), (std::vector<SequenceSpan>{{Records * 6 - 5, Records * 6}}));
    // The record of a position is found among them.
    emit plots(doc).front()->hoveredPosition(Records * 6);
    QCOMPARE(probe->status(), QString("Position r200000:6 (C) \u00b7 joined 1,200,000"));
}

// A track read from an annotation file of that name: one feature per (kind, start, end, gene).
struct Made {
    QString kind;
    qint64 start, end;
    QString gene;
};
static std::shared_ptr<FeatureTrack> annotationTrack(const QString& name,
                                                     const std::vector<Made>& made) {
    auto track = std::make_shared<FeatureTrack>();
    track->name = name;
    track->path = "/annotations/" + name;
    for (const Made& m : made) {
        SequenceFeature feature;
        feature.key = m.kind;
        feature.parts = {{m.start, m.end}};
        feature.reversedParts = {false};
        feature.gene = m.gene;
        track->features.append(feature);
    }
    track->features.finish();
    return track;
}

void TestFeatures::doubleClickGoesToFeature_data() {
    QTest::addColumn<bool>("enter"); // Enter on the current entry, else a double click
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<SequenceSpan>("span");
    QTest::addColumn<QString>("label");

    QTest::newRow("double click") << false << QStringList({"Features", "CDS", "CDS B_1"})
                                  << SequenceSpan{22, 25} << "CDS B_1";
    QTest::newRow("Enter") << true << QStringList({"Features", "gene", "gene dot"})
                           << SequenceSpan{12, 12} << "gene dot";
    QTest::newRow("reverse strand") << false << QStringList({"Features", "CDS", "CDS alpha"})
                                    << SequenceSpan{3, 8} << "CDS alpha (first protein)";
}

// Going to a feature is asked of the window; Start and End stay (Draw Only This sets them).
void TestFeatures::doubleClickGoesToFeature() {
    QFETCH(bool, enter);
    QFETCH(QStringList, path);
    QFETCH(SequenceSpan, span);
    QFETCH(QString, label);
    KorviaDoc* doc = openFile("two.gbk");
    QVERIFY(controller() != nullptr);
    QSignalSpy go(controller(), &NavigatorController::goRequested);
    const KorviaData before = doc->getModelData();
    const int windows = probe->workspace()->subWindowList().size();

    const Target t = target(path);
    QVERIFY(t.viewport != nullptr);
    if (enter) {
        QTest::mouseClick(t.viewport, Qt::LeftButton, Qt::NoModifier, t.at);
        QVERIFY(t.current());
        QTest::keyClick(tree(), Qt::Key_Return);
    } else {
        doubleClick(t);
    }
    QCOMPARE(go.size(), 1);
    QCOMPARE(go.at(0).at(0).value<KorviaDoc*>(), doc);
    QCOMPARE(go.at(0).at(1).value<SequenceSpan>(), span);
    QCOMPARE(go.at(0).at(2).toString(), label);
    QCOMPARE(doc->getModelData().startNuc, before.startNuc);
    QCOMPARE(doc->getModelData().endNuc, before.endNuc);
    QCOMPARE(probe->startNucSlider()->value(), before.startNuc);
    QCOMPARE(probe->workspace()->subWindowList().size(), windows);

    // A kind's entry goes nowhere: it opens or closes.
    const Target kind = target(path.mid(0, 2));
    QVERIFY(kind.viewport != nullptr);
    doubleClick(kind);
    QCOMPARE(go.size(), 1);
}

void TestFeatures::kindCheckBoxesFilter_data() {
    QTest::addColumn<bool>("keyboard"); // Space on the current entry, else a click on its box
    QTest::newRow("click on the box") << false;
    QTest::newRow("Space") << true;
}

void TestFeatures::kindCheckBoxesFilter() {
    QFETCH(bool, keyboard);
    KorviaDoc* doc = openFile("two.gbk");
    QAbstractItemModelTester tester(tree()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QPersistentModelIndex cds = entry({"Features", "CDS"});
    const QPersistentModelIndex gene = entry({"Features", "gene"});
    QVERIFY(cds.isValid() && gene.isValid());
    QVERIFY(cds.flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(entry({"Features"}).flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(cds.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QSignalSpy changed(doc->featureNotifier(), &FeatureNotifier::changed);

    const auto toggle = [&](const QModelIndex& item) {
        tree()->scrollTo(item);
        QCoreApplication::processEvents();
        if (keyboard) {
            tree()->setCurrentIndex(item);
            QTest::keyClick(tree(), Qt::Key_Space);
            return;
        }
        // Where the style draws the entry's check box.
        QStyleOptionViewItem option;
        option.initFrom(tree());
        option.rect = tree()->visualRect(item);
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = item.data().toString();
        const QRect box =
            tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    };

    toggle(cds);
    QVERIFY(!doc->isKindShown("CDS"));
    QVERIFY(doc->isKindShown("gene"));
    QCOMPARE(cds.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    QCOMPARE(gene.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(changed.size(), 1);
    // The kind's features are still listed: the filter is for the bands and Find.
    QCOMPARE(tree()->model()->rowCount(cds), 2);
    toggle(cds);
    QVERIFY(doc->isKindShown("CDS"));
    QCOMPARE(cds.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

    // The filter set elsewhere (a session, Find): the box follows.
    QSignalSpy refreshed(tree()->model(), &QAbstractItemModel::dataChanged);
    doc->setKindShown("gene", false);
    QVERIFY(!refreshed.isEmpty());
    QCOMPARE(gene.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
}

void TestFeatures::annotationFilesUnderTheirNames() {
    KorviaDoc* doc = openFile("two.gbk");
    QAbstractItemModelTester tester(tree()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QPersistentModelIndex cds = entry({"Features", "CDS"});
    tree()->expand(cds);
    doc->addFeatureTrack(annotationTrack("extra.gff3", {{"gene", 24, 28, "g3"},
                                                        {"gene", 2, 9, "g1"},
                                                        {"repeat_region", 11, 13, {}},
                                                        {"gene", 15, 20, "g2"}}));
    const QStringList own = {"CDS (2)",
                             "  CDS alpha (first protein) 3..8 \u2212",
                             "  CDS B_1 22..25 +",
                             "gene (2)",
                             "  gene alpha 3..8 +",
                             "  gene dot 12..12 +"};
    const QStringList extra = {"extra.gff3",
                               "  gene (3)",
                               "    gene g1 2..9 +",
                               "    gene g2 15..20 +",
                               "    gene g3 24..28 +",
                               "  repeat_region (1)",
                               "    repeat_region 11..13 +"};
    QCOMPARE(dump(tree(), entry({"Features"})), own + extra);
    // The entries there before keep their state.
    QVERIFY(cds.isValid());
    QVERIFY(tree()->isExpanded(cds));

    // A second file goes in its order among the files, after the kinds.
    doc->addFeatureTrack(annotationTrack("above.bed", {{"region", 1, 4, "r"}}));
    QCOMPARE(dump(tree(), entry({"Features"})),
             own + QStringList({"above.bed", "  region (1)", "    region r 1..4 +"}) + extra);

    // One filter for a kind, whichever file it comes from.
    const QPersistentModelIndex fileGenes = entry({"Features", "extra.gff3", "gene"});
    QVERIFY(fileGenes.isValid());
    QVERIFY(tree()->model()->setData(fileGenes, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!doc->isKindShown("gene"));
    QCOMPARE(entry({"Features", "gene"}).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);

    // Its features go as the sequence file's do.
    QSignalSpy go(controller(), &NavigatorController::goRequested);
    const Target g2 = target({"Features", "extra.gff3", "gene", "gene g2"});
    QVERIFY(g2.viewport != nullptr);
    doubleClick(g2);
    QCOMPARE(go.size(), 1);
    QCOMPARE(go.at(0).at(1).value<SequenceSpan>(), (SequenceSpan{15, 20}));

    // A document without features of its own gets "Features" with the file's first.
    tree()->sortByColumn(0, Qt::AscendingOrder);
    KorviaDoc* plain = open("plain.fa", ">p\nACGTACGTACGTACGTACGT\n");
    const QModelIndex plainTop = probe->navigatorModel()->indexOf(plain);
    QCOMPARE(probe->navigatorModel()->rowCount(plainTop), 4);
    plain->addFeatureTrack(annotationTrack("p.gff3", {{"gene", 2, 5, "pg"}}));
    QStringList children;
    for (int row = 0; row < tree()->model()->rowCount(plainTop); ++row)
        children << childEntry(plainTop, row).data().toString();
    QCOMPARE(children.last(), QString("Features"));
    QCOMPARE(dump(tree(), childEntry(plainTop, 4)),
             QStringList({"p.gff3", "  gene (1)", "    gene pg 2..5 +"}));
}

QTEST_MAIN(TestFeatures)
#include "tst_features.moc"
