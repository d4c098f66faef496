// File > Export Image... and File > Export Vertices... in the main window: the dialog's
// defaults, the files written for the active 3D view, a failure reported in a message box with
// nothing written, and a cancelled dialog writing nothing. File > Print prints what the view
// shows over its curve.

#include "tests/support/appfixture.h"
#include "tests/support/testfiles.h"

#include "pdfcontent.h"

#include "app/exportdialog.h"
#include "view3d/plotview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QStatusBar>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace {

// While it lives, no file of the process may grow beyond limit bytes (none when limit is
// negative): a write beyond fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 limit) {
        getrlimit(RLIMIT_FSIZE, &old);
        if (limit < 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{static_cast<rlim_t>(limit), old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }

private:
    rlimit old{};
};

} // namespace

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
    void printShowsOverlays_data();
    void printShowsOverlays();

private:
    QAction* entry(const QString& text) { return menuEntry(probe->fileMenu(), text); }
    PlotView* activePlot() const {
        return dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow()));
    }
};

void TestExportCommands::exportImage_data() {
    QTest::addColumn<QString>("name"); // empty: the dialog is cancelled
    QTest::addColumn<bool>("white");
    QTest::addColumn<QString>("failure");  // what the message box says, or empty
    QTest::addColumn<qint64>("fileLimit"); // the disk is full beyond so many bytes, or -1
    QTest::newRow("png, twice the view") << "out.png" << false << "" << qint64(-1);
    QTest::newRow("svg, white") << "out.svg" << true << "" << qint64(-1);
    QTest::newRow("pdf") << "out.pdf" << false << "" << qint64(-1);
    QTest::newRow("into a missing folder")
        << "missing/out.png" << false << "Cannot write" << qint64(-1);
    QTest::newRow("cancelled") << "" << false << "" << qint64(-1);
    for (const char* name : {"out.svg", "out.pdf", "out.png"})
        QTest::addRow("%s, disk full", name) << name << false << ": File too large" << qint64(2000);
}

void TestExportCommands::exportImage() {
    QFETCH(QString, name);
    QFETCH(bool, white);
    QFETCH(QString, failure);
    QFETCH(qint64, fileLimit);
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
    {
        const FileSizeLimit limit(fileLimit);
        entry("Export &Image...")->trigger();
        // The export runs as a job: its end is reported once the progress is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 120000);
    }
    QVERIFY(sawDialog);

    const QStringList files = QDir(dir->path()).entryList(QDir::Files);
    if (name.isEmpty() || !failure.isEmpty()) {
        QCOMPARE(files, QStringList({"lambda.fa"}));
        QCOMPARE(int(watcher->boxes.size()), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty()) {
            QCOMPARE(watcher->boxes.front().caption, QString("Export Image"));
            QVERIFY2(watcher->boxes.front().text.contains(failure),
                     qPrintable(watcher->boxes.front().text));
            QVERIFY(!app->statusBar()->currentMessage().startsWith("Saved"));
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
    QTest::addColumn<QString>("name");    // empty: the dialog is cancelled
    QTest::addColumn<QString>("failure"); // what the message box says, or empty
    QTest::addColumn<qint64>("fileLimit");
    QTest::newRow("saved") << "phage-vertices.csv"
                           << "" << qint64(-1);
    QTest::newRow("cancelled") << ""
                               << "" << qint64(-1);
    QTest::newRow("onto the document's own file") << "phage.fa"
                                                  << "it is the input file" << qint64(-1);
    QTest::newRow("disk full") << "phage-vertices.csv"
                               << "File too large" << qint64(2000);
    // Refused rather than waited for, which would hang the window; and not replaced.
    QTest::newRow("FIFO nobody reads") << "fifo.csv"
                                       << "no program is reading this FIFO" << qint64(-1);
}

void TestExportCommands::exportVertices() {
    QFETCH(QString, name);
    QFETCH(QString, failure);
    QFETCH(qint64, fileLimit);
    KorviaDoc* doc = open("phage.fa", fasta(bases(5000)));
    QVERIFY(doc);
    const QByteArray source = readFile(dir->filePath("phage.fa"));
    const QString path = dir->filePath(name);
    const bool fifo = name.startsWith(QLatin1String("fifo"));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString offered;
    watcher->onDialog = [&](QDialog* d) {
        if (auto* files = qobject_cast<QFileDialog*>(d)) {
            offered = files->selectedFiles().value(0);
            // As a user who answers Yes to "replace it?".
            files->setOption(QFileDialog::DontConfirmOverwrite);
        }
        if (!name.isEmpty())
            acceptFileDialog(d, path);
        else
            d->reject();
    };
    {
        const FileSizeLimit limit(fileLimit);
        entry("Export &Vertices...")->trigger();
        // The export runs as a job: its end is reported once the progress is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 120000);
    }
    QCOMPARE(offered, dir->filePath("phage.csv"));
    QCOMPARE(readFile(dir->filePath("phage.fa")), source);
    if (!failure.isEmpty()) {
        QCOMPARE(int(watcher->boxes.size()), 1);
        QCOMPARE(watcher->boxes.front().caption, QString("Export Vertices"));
        QVERIFY2(watcher->boxes.front().text.contains(failure),
                 qPrintable(watcher->boxes.front().text));
        QVERIFY(!app->statusBar()->currentMessage().startsWith("Saved"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"phage.fa"}));
        // Still the FIFO it was, not replaced by a file.
        if (fifo) {
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
        return;
    }
    QVERIFY(watcher->boxes.empty());
    if (name.isEmpty()) {
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"phage.fa"}));
        return;
    }
    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.first(), QByteArray("position,base,x,y,z"));
    // Header, every base of the range, the final newline.
    QCOMPARE(lines.size(), 5000 + 2);
    QVERIFY(lines.at(1).startsWith("1,"));
    QVERIFY(lines.at(5000).startsWith("5000,"));
    QCOMPARE(app->statusBar()->currentMessage(), QString("Saved %1.").arg(path));
}

void TestExportCommands::printShowsOverlays_data() {
    QTest::addColumn<bool>("legend");
    QTest::addColumn<bool>("highlight");
    QTest::newRow("legend and ticks, as a new window shows them") << true << false;
    QTest::newRow("legend off, a span highlighted") << false << true;
}

void TestExportCommands::printShowsOverlays() {
    QFETCH(bool, legend);
    QFETCH(bool, highlight);
    const auto restore = qScopeGuard([] { PlotView::setLegendShown(true); });
    PlotView::setLegendShown(legend);
    open("print.fa", fasta(bases(20000)));
    PlotView* view = activePlot();
    QVERIFY(view);
    QVERIFY(PlotView::areTicksShown());
    if (highlight)
        view->setHighlight({{5000, 9000}});
    const QString pdf = dir->filePath("printed.pdf");
    probe->printer()->setOutputFileName(pdf);
    bool sawPrintDialog = false;
    watcher->onDialog = [&](QDialog* d) {
        sawPrintDialog = qobject_cast<QPrintDialog*>(d) != nullptr;
        d->accept();
    };
    entry("&Print")->trigger();
    QVERIFY(sawPrintDialog);
    QVERIFY(watcher->boxes.empty());
    const QByteArray bytes = readFile(pdf);
    QVERIFY(bytes.startsWith("%PDF"));
    const QByteArray content = exportfixture::pdfContent(bytes);
    // The legend's swatches are the page's only areas filled in the base colours (the curve
    // strokes them); the tick labels are written in the grey of 230.
    for (const char* fill : {"cs 1 0 0 scn", "cs 0 0 1 scn", "cs 0 1 0 scn", "cs 1 0 1 scn"})
        QVERIFY2(content.contains(fill) == legend, fill);
    QVERIFY(content.contains("cs 0.90196"));
    // The highlight's veil, the background at 70 %.
    QCOMPARE(bytes.contains("/ca 0.70196"), highlight);
}

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"
