// File > Export Image... and File > Export Vertices... in the main window: the dialog's
// defaults, the files written for the active 3D view, a failure reported in a message box with
// nothing written, and a cancelled dialog writing nothing.

#include "tests/support/appfixture.h"
#include "tests/support/testfiles.h"

#include "export/exportdialog.h"
#include "view3d/plotview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QSpinBox>

class TestExportCommands : public QObject, public AppFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(startApp()); }
    void cleanup() {
        QVERIFY(watcher->unanswered.isEmpty());
        stopApp();
    }

    void exportImage_data();
    void exportImage();
    void exportVertices_data();
    void exportVertices();

private:
    QAction* entry(const QString& text) { return menuEntry(probe->fileMenu(), text); }
    PlotView* activePlot() const {
        return dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow()));
    }
};

void TestExportCommands::exportImage_data() {
    QTest::addColumn<QString>("name"); // empty: the dialog is cancelled
    QTest::addColumn<bool>("white");
    QTest::addColumn<QString>("failure"); // what the message box says, or empty
    QTest::newRow("png, twice the view") << "out.png" << false << "";
    QTest::newRow("svg, white") << "out.svg" << true << "";
    QTest::newRow("pdf") << "out.pdf" << false << "";
    QTest::newRow("into a missing folder") << "missing/out.png" << false << "Cannot write";
    QTest::newRow("cancelled") << "" << false << "";
}

void TestExportCommands::exportImage() {
    QFETCH(QString, name);
    QFETCH(bool, white);
    QFETCH(QString, failure);
    open("lambda.fa", fasta(bases(20000)));
    PlotView* view = activePlot();
    QVERIFY(view);
    const QSize viewSize = view->size();
    const QString path = dir->filePath(name);

    bool sawDialog = false;
    watcher->onDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<ExportDialog*>(d);
        sawDialog = dialog != nullptr;
        if (!dialog || name.isEmpty()) {
            d->reject();
            return;
        }
        // Beside the document, twice the view's size, the view's background.
        QCOMPARE(dialog->path(), dir->filePath("lambda.png"));
        QCOMPARE(dialog->widthBox()->value(), 2 * viewSize.width());
        QCOMPARE(dialog->heightBox()->value(), 2 * viewSize.height());
        QVERIFY(dialog->widthBox()->maximum() >= 8192 && dialog->heightBox()->maximum() >= 8192);
        QCOMPARE(dialog->backgroundBox()->currentIndex(), 0);
        dialog->fileEdit()->setText(path);
        dialog->legendBox()->setChecked(true);
        dialog->captionBox()->setChecked(true);
        dialog->backgroundBox()->setCurrentIndex(white ? 1 : 0);
        dialog->accept();
    };
    entry("Export &Image...")->trigger();
    QVERIFY(sawDialog);

    const QStringList files = QDir(dir->path()).entryList(QDir::Files);
    if (name.isEmpty() || !failure.isEmpty()) {
        QCOMPARE(files, QStringList({"lambda.fa"}));
        QCOMPARE(int(watcher->boxes.size()), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QCOMPARE(watcher->boxes.front().caption, QString("Export Image"));
            QVERIFY2(watcher->boxes.front().text.contains(failure),
                     qPrintable(watcher->boxes.front().text));
        }
        return;
    }
    QVERIFY(watcher->boxes.empty());
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.size() > 1000);
    if (name.endsWith(".png")) {
        const QImage image(path);
        QCOMPARE(image.size(), 2 * viewSize);
        QCOMPARE(image.pixel(image.width() - 1, image.height() / 3) & 0xffffff,
                 white ? 0xffffffu : 0u);
    } else if (name.endsWith(".svg")) {
        QVERIFY(bytes.contains("fill=\"#ffffff\""));
        QVERIFY(bytes.contains("lambda.fa, Gap Stripped, K 300"));
    } else {
        QVERIFY(bytes.startsWith("%PDF"));
    }
}

void TestExportCommands::exportVertices_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("saved") << true;
    QTest::newRow("cancelled") << false;
}

void TestExportCommands::exportVertices() {
    QFETCH(bool, accept);
    KorviaDoc* doc = open("phage.fa", fasta(bases(5000)));
    QVERIFY(doc);
    const QString path = dir->filePath("phage-vertices.csv");
    QString offered;
    watcher->onDialog = [&](QDialog* d) {
        if (auto* files = qobject_cast<QFileDialog*>(d))
            offered = files->selectedFiles().value(0);
        if (accept)
            acceptFileDialog(d, path);
        else
            d->reject();
    };
    entry("Export &Vertices...")->trigger();
    QCOMPARE(offered, dir->filePath("phage.csv"));
    QVERIFY(watcher->boxes.empty());
    if (!accept) {
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.first(), QByteArray("position,base,x,y,z"));
    // Header, every base of the range, the final newline.
    QCOMPARE(lines.size(), 5000 + 2);
    QVERIFY(lines.at(1).startsWith("1,"));
    QVERIFY(lines.at(5000).startsWith("5000,"));
}

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"
