// View > Compare in the real window (the dialog, the documents kept, the tool bar routed to the
// comparison) and --compare on the built program.

#include "tests/support/korviarun.h"
#include "tests/support/appfixture.h"

#include "app/comparedialog.h"
#include "view3d/compareview.h"
#include "view3d/positionindex.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>

#include <algorithm>

namespace {

// Rows of the picture that hold a coloured pixel of a curve (not the grey of the grid, the
// turning axis or the titles).
std::vector<bool> litRows(const QImage& image) {
    std::vector<bool> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() && !rows[static_cast<std::size_t>(y)]; ++x) {
            const QColor c = image.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            rows[static_cast<std::size_t>(y)] = high - low > 100;
        }
    return rows;
}

// Runs of lit rows at least min tall.
int bands(const std::vector<bool>& rows, int min) {
    int count = 0, run = 0;
    for (const bool lit : rows) {
        run = lit ? run + 1 : 0;
        count += run == min;
    }
    return count;
}

} // namespace

class TestCompare : public QObject, protected AppFixture {
    Q_OBJECT

private:
    // Opens View > Compare and ticks the first n lines, drawn as kind.
    CompareView* compareFirst(int n, const QString& kind = QStringLiteral("Gap Stripped")) {
        watcher->onDialog = [n, kind](QDialog* dialog) {
            auto* compare = qobject_cast<CompareDialog*>(dialog);
            if (!compare) {
                dialog->reject();
                return;
            }
            for (int i = 0; i < n && i < compare->sequenceList()->count(); ++i)
                compare->sequenceList()->item(i)->setCheckState(Qt::Checked);
            compare->kindBox()->setCurrentText(kind);
            compare->accept();
        };
        QAction* action = nullptr;
        for (QAction* a : app->findChildren<QAction*>())
            if (a->text() == QStringLiteral("&Compare..."))
                action = a;
        if (!action)
            return nullptr;
        action->trigger();
        return app->findChild<CompareView*>();
    }

private slots:
    void init() { QVERIFY(startApp()); }
    void cleanup() { stopApp(); }

    // The dialog's OK needs two ticked sequences.
    void dialogNeedsTwo() {
        KorviaDoc* a = open("a.fa", fasta(bases(400, 1), "a"));
        KorviaDoc* b = open("b.fa", fasta(bases(300, 2), "b"));
        CompareDialog dialog({a, b});
        QPushButton* ok = dialog.buttons()->button(QDialogButtonBox::Ok);
        QCOMPARE(dialog.sequenceList()->count(), 2);
        QVERIFY(!ok->isEnabled());
        dialog.sequenceList()->item(0)->setCheckState(Qt::Checked);
        QVERIFY(!ok->isEnabled());
        dialog.sequenceList()->item(1)->setCheckState(Qt::Checked);
        QVERIFY(ok->isEnabled());
        QCOMPARE(dialog.sources().size(), std::size_t(2));
        QCOMPARE(dialog.kindBox()->count(), 4);
    }

    // The comparison keeps its documents while it is shown; closing it lets them go.
    void documentsKeptAlive() {
        open("a.fa", fasta(bases(400, 1), "a"));
        open("b.fa", fasta(bases(300, 2), "b"));
        CompareView* view = compareFirst(2, QStringLiteral("Pentagon"));
        QVERIFY(view);
        QCOMPARE(view->memberCount(), 2);
        QCOMPARE(view->drawnKind(), ViewPentagon);
        QVERIFY(view->memberShown(0) && view->memberShown(1));
        const QString caption = view->windowTitle();
        QVERIFY(caption.contains(QStringLiteral("a.fa")) &&
                caption.contains(QStringLiteral("b.fa")));
        // A document numbering its windows leaves the comparison's caption alone.
        probe->docs().at(0)->changedViewList();
        QCOMPARE(view->windowTitle(), caption);
        QPointer<KorviaDoc> a = probe->docs().at(0);
        // Each document's own window closes: the documents stay under the comparison.
        for (KorviaDoc* doc : probe->docs()) {
            const QList<KorviaView*> own = doc->views();
            for (KorviaView* v : own)
                if (v != view)
                    v->close();
        }
        QCoreApplication::processEvents();
        QCOMPARE(probe->docs().size(), std::size_t(2));
        QVERIFY(a);
        QPointer<CompareView> guarded(view);
        view->close();
        QTRY_VERIFY(!guarded);
        QTRY_COMPARE(probe->docs().size(), std::size_t(0));
    }

    // With the comparison active, the tool bar sets its own parameters, not the documents'.
    void toolBarSetsComparison() {
        KorviaDoc* a = open("a.fa", fasta(bases(400, 1), "a"));
        KorviaDoc* b = open("b.fa", fasta(bases(300, 2), "b"));
        CompareView* view = compareFirst(2);
        QVERIFY(view);
        activate(view);
        QCoreApplication::processEvents();
        ParameterBar* bar = probe->parameterBar();
        QVERIFY(bar->showsComparison());
        QVERIFY(!bar->positionBox(parametertable::Parameter::Start)->isEnabled());
        const int kA = a->getKVal();
        const int kB = b->getKVal();
        const int k = kA == 50 ? 60 : 50;
        bar->setValue(parametertable::Parameter::K, k);
        QAction* update = nullptr;
        for (QAction* act : app->findChildren<QAction*>())
            if (act->text().contains(QStringLiteral("Update")))
                update = act;
        QVERIFY(update);
        update->trigger();
        QCOMPARE(view->parameters().kVal, k);
        QCOMPARE(view->memberShown(0)->kVal, k);
        QCOMPARE(view->memberShown(1)->kVal, k);
        QCOMPARE(a->getKVal(), kA);
        QCOMPARE(b->getKVal(), kB);
        // Back on a document's window, the bar shows that document again.
        activate(a->views().first());
        QCoreApplication::processEvents();
        QVERIFY(!bar->showsComparison());
        QCOMPARE(bar->slider(parametertable::Parameter::K)->value(), kA);
    }

    // The pointer over a lane names its sequence in the status bar.
    void hoverInStatusBar() {
        open("a.fa", fasta(bases(400, 1), "a"));
        open("b.fa", fasta(bases(300, 2), "b"));
        CompareView* view = compareFirst(2);
        QVERIFY(view);
        activate(view);
        QCoreApplication::processEvents();
        const comparelayout::Shift shift = view->memberShift(1);
        const viewmath::Matrix4 t =
            viewmath::multiply(viewmath::multiply(view->paintProjection(), view->paintCamera()),
                               viewmath::translation(shift.x, shift.y, 0));
        QPointF at;
        QVERIFY(PositionIndex::project(t, *view->memberChunks(1).front(), 150, QSizeF(view->size()),
                                       at));
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        const QString text = app->statusBar()->currentMessage();
        QVERIFY2(text.startsWith(QStringLiteral("b.fa: ")), qPrintable(text));
        QCOMPARE(text, view->hitText(view->hitAt(at)));
    }

    // The window's twin of --compare: the files opened, then one comparison over them, drawn
    // as the start view's kind.
    void startComparison() {
        const QString a = fixture("a.fa", fasta(bases(400, 1), "a"));
        const QString b = fixture("b.fa", fasta(bases(300, 2), "b"));
        DocumentOptions options;
        options.view = ViewRepeat;
        app->openFiles({a, b}, options);
        app->compareFiles({a, b});
        CompareView* view = nullptr;
        QTRY_VERIFY((view = app->findChild<CompareView*>()) != nullptr);
        QCOMPARE(view->memberCount(), 2);
        QCOMPARE(view->memberTitle(0), QStringLiteral("a.fa"));
        QCOMPARE(view->memberTitle(1), QStringLiteral("b.fa"));
        QCOMPARE(view->drawnKind(), ViewRepeat);
        QVERIFY(view->memberShown(0) && view->memberShown(1));
        QCOMPARE(probe->docs().size(), std::size_t(2));
        QCOMPARE(app->findChildren<CompareView*>().size(), 1);
    }

    // --fit and --aspect reach the comparison as they reach a single curve's view; View >
    // Fit Whole Curve and the axes' choice work on it, the check following it.
    void aspectOfComparison_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("fill");
        QTest::newRow("fit") << QStringList{"--fit"} << true;
        QTest::newRow("fit, equal") << QStringList{"--fit", "--aspect", "equal"} << false;
        QTest::newRow("fill") << QStringList{"--aspect", "fill"} << true;
    }
    void aspectOfComparison() {
        QFETCH(QStringList, args);
        QFETCH(bool, fill);
        const QString a = fixture("a.fa", fasta(bases(200000, 1), "a"));
        const QString b = fixture("b.fa", fasta(bases(150000, 2), "b"));
        QString error;
        const std::optional<CommandLine> line = commandline::parse(
            QStringList{"korvia", "--compare"} + args + QStringList{a, b}, &error);
        QVERIFY2(line, qPrintable(error));
        app->openFiles(line->files, line->options);
        app->compareFiles(line->files);
        CompareView* view = nullptr;
        QTRY_VERIFY((view = app->findChild<CompareView*>()) != nullptr);
        QTRY_VERIFY(view->memberShown(0) && view->memberShown(1));
        QTRY_COMPARE(view->aspect() == CameraController::Aspect::Fill, fill);
        QCOMPARE(view->zScale() != 1.0, fill);

        activate(view);
        QAction* fillAxes = menuEntry(probe->viewMenu(), "A&xes Scaled to Fill");
        QAction* equalAxes = menuEntry(probe->viewMenu(), "E&qual Axes");
        QVERIFY(fillAxes && equalAxes);
        QCOMPARE(fillAxes->isChecked(), fill);
        (fill ? equalAxes : fillAxes)->trigger();
        QCOMPARE(view->aspect() == CameraController::Aspect::Fill, !fill);
        QCOMPARE(fillAxes->isChecked(), !fill);
        equalAxes->trigger();
        menuEntry(probe->viewMenu(), "&Fit Whole Curve")->trigger();
        QCOMPARE(view->aspect(), CameraController::Aspect::Fill);
        QVERIFY(fillAxes->isChecked());
        const QString said = app->statusBar()->currentMessage();
        QVERIFY2(said.contains(QStringLiteral("axes scaled apart (z x ")), qPrintable(said));
        QVERIFY(!view->overlayContent().legendNote.isEmpty());
    }

    // --compare exports the comparison: both curves' vertices, two lanes in the picture.
    void commandLineExport_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("image") << QStringLiteral("out.png");
        QTest::newRow("vertices") << QStringLiteral("out.csv");
    }
    void commandLineExport() {
        QFETCH(QString, output);
        const QString a = fixture("a.fa", fasta(bases(4000, 1), "a"));
        const QString b = fixture("b.fa", fasta(bases(3000, 2), "b"));
        const QString out = dir->filePath(output);
        const bool image = output.endsWith(QStringLiteral(".png"));
        const KorviaRun run = runKorvia(
            {QStringLiteral("--compare"),
             image ? QStringLiteral("--export-image") : QStringLiteral("--export-vertices"), out, a,
             b},
            dir->path());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        if (image) {
            const QImage picture(out);
            QVERIFY(!picture.isNull());
            QCOMPARE(bands(litRows(picture), 20), 2);
        } else {
            const QList<QByteArray> lines = readFile(out).trimmed().split('\n');
            QCOMPARE(lines.size(), 1 + 4000 + 3000);
        }
        // One file alone is no comparison: the parser refuses it and writes nothing.
        QFile::remove(out);
        const KorviaRun single =
            runKorvia({QStringLiteral("--compare"), QStringLiteral("--export-image"),
                       dir->filePath(QStringLiteral("one.png")), a},
                      dir->path());
        QVERIFY(single.exitCode != 0);
        QVERIFY(single.err.contains("--compare"));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("one.png"))));
    }
};

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
