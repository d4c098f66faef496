// Exports from the window run as jobs of the pool: the command returns and the window answers
// while its job is held, the status bar shows the export with its progress and Cancel, and a
// cancelled export leaves no file, or the old file as it was.

#include "tests/support/appfixture.h"
#include "tests/support/testfiles.h"

#include "app/exportdialog.h"

#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// A gate that export jobs wait at until the test opens it. A job that comes to it on the GUI
// thread is noted but not held: the window would hang.
class Latch {
public:
    void arrive() {
        std::unique_lock<std::mutex> hold(lock);
        thread = QThread::currentThread();
        ++arrivals;
        gate.notify_all();
        if (thread == QCoreApplication::instance()->thread())
            return;
        gate.wait(hold, [this] { return opened; });
    }
    void open() {
        const std::lock_guard<std::mutex> hold(lock);
        opened = true;
        gate.notify_all();
    }
    int arrived() const {
        const std::lock_guard<std::mutex> hold(lock);
        return arrivals;
    }
    QThread* arrivedOn() const {
        const std::lock_guard<std::mutex> hold(lock);
        return thread;
    }

private:
    mutable std::mutex lock;
    std::condition_variable gate;
    bool opened = false;
    int arrivals = 0;
    QThread* thread = nullptr;
};

// Holds every export job of the window at its start while it lives; a test that ends early
// still lets the job go.
class HeldExports {
public:
    HeldExports() {
        KorviaAppProbe::setExportJobStarts([this] { latch.arrive(); });
    }
    ~HeldExports() {
        latch.open();
        KorviaAppProbe::setExportJobStarts({});
    }
    Latch latch;
};

} // namespace

class TestExportJobs : public QObject, public AppFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(startApp()); }
    void cleanup() {
        // No job outlives its test: the next one's window must not see its end.
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 120000);
        QVERIFY(watcher->unanswered.isEmpty());
        stopApp();
    }

    void windowAnswersWhileExporting_data();
    void windowAnswersWhileExporting();
    void cancelLeavesNoFile_data();
    void cancelLeavesNoFile();

private:
    // Starts the export of kind ("image" or "vertices") of the active view into path, its
    // dialog answered.
    void startExport(const QString& kind, const QString& path) {
        watcher->onDialog = [path](QDialog* d) {
            if (auto* dialog = qobject_cast<ExportDialog*>(d)) {
                dialog->fileEdit()->setText(path);
                dialog->accept();
                return;
            }
            if (auto* files = qobject_cast<QFileDialog*>(d))
                files->setOption(QFileDialog::DontConfirmOverwrite);
            acceptFileDialog(d, path);
        };
        menuEntry(probe->fileMenu(),
                  kind == QLatin1String("image") ? "Export &Image..." : "Export &Vertices...")
            ->trigger();
    }
    QStringList files() const {
        return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QToolButton* cancelButton() const {
        for (auto* button : probe->jobProgress()->findChildren<QToolButton*>())
            if (button->text() == QLatin1String("Cancel"))
                return button;
        return nullptr;
    }
};

void TestExportJobs::windowAnswersWhileExporting_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("image") << "image"
                           << "phage.svg";
    QTest::newRow("vertices") << "vertices"
                              << "phage.csv";
}

void TestExportJobs::windowAnswersWhileExporting() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    open("phage.fa", fasta(bases(20000)));
    const QString path = dir->filePath(name);
    HeldExports held;

    startExport(kind, path);
    // The command has returned with its job still to run.
    QTRY_COMPARE_WITH_TIMEOUT(held.latch.arrived(), 1, 60000);
    QVERIFY(held.latch.arrivedOn() != nullptr);
    QVERIFY(held.latch.arrivedOn() != app->thread());
    QVERIFY(probe->jobProgress()->isBusy());
    QVERIFY(probe->jobProgress()->isVisible());
    const QList<QLabel*> labels = probe->jobProgress()->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) {
        return label->text() == QStringLiteral("Exporting %1").arg(name);
    }));
    QVERIFY(cancelButton() && cancelButton()->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!QFileInfo::exists(path));

    // The window answers meanwhile: its events run and a command takes effect at once.
    bool fired = false;
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
    const bool toolBarShown = probe->toolBar()->isVisible();
    probe->viewToolBar()->trigger();
    QCOMPARE(probe->toolBar()->isVisible(), !toolBarShown);
    probe->viewToolBar()->trigger();
    QCOMPARE(probe->toolBar()->isVisible(), toolBarShown);
    QVERIFY(probe->jobProgress()->isBusy());
    QVERIFY(!QFileInfo::exists(path));

    held.latch.open();
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 120000);
    QVERIFY(watcher->boxes.empty());
    QCOMPARE(probe->status(), QStringLiteral("Saved %1.").arg(path));
    QStringList expected{name, "phage.fa"};
    expected.sort();
    QCOMPARE(files(), expected);
    const QByteArray written = readFile(path);
    if (kind == QLatin1String("image")) {
        QVERIFY(written.contains("<svg"));
        QVERIFY(written.trimmed().endsWith("</svg>"));
    } else {
        const QList<QByteArray> lines = written.split('\n');
        QCOMPARE(lines.first(), QByteArray("position,base,x,y,z"));
        // Header, every base, the final newline.
        QCOMPARE(lines.size(), 20000 + 2);
        QVERIFY(lines.at(20000).startsWith("20000,"));
    }
    QCOMPARE(held.latch.arrived(), 1);
}

void TestExportJobs::cancelLeavesNoFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("oldFile"); // a file of that name is there before
    QTest::newRow("image") << "image"
                           << "phage.png" << false;
    QTest::newRow("image over an old file") << "image"
                                            << "phage.png" << true;
    QTest::newRow("vertices") << "vertices"
                              << "phage.csv" << false;
    QTest::newRow("vertices over an old file") << "vertices"
                                               << "phage.csv" << true;
}

void TestExportJobs::cancelLeavesNoFile() {
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, oldFile);
    open("phage.fa", fasta(bases(20000)));
    const QString path = dir->filePath(name);
    const QByteArray old = "the old file\n";
    if (oldFile)
        writeFile(path, old);
    const QStringList before = files();
    HeldExports held;

    startExport(kind, path);
    QTRY_COMPARE_WITH_TIMEOUT(held.latch.arrived(), 1, 60000);
    QVERIFY(held.latch.arrivedOn() != app->thread());
    QToolButton* cancel = cancelButton();
    QVERIFY(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    held.latch.open();

    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 120000);
    QCOMPARE(probe->status(), QString("Export cancelled."));
    QVERIFY(watcher->boxes.empty());
    // Nothing new, not even a temporary file, and the old file as it was.
    QCOMPARE(files(), before);
    if (oldFile)
        QCOMPARE(readFile(path), old);
}

QTEST_MAIN(TestExportJobs)
#include "tst_exportjobs.moc"
