// End to end: the built korvia program on the X display, a document opened into its first
// view on both rebuild paths, and a whole session in the real window (open, change K live,
// save as .kor, reopen).

#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <memory>

namespace {

// Pixels of the four base colours: A red, G green, C blue, T magenta.
struct CurveColours {
    int red = 0, green = 0, blue = 0, magenta = 0;
    bool all(int atLeast) const {
        return red >= atLeast && green >= atLeast && blue >= atLeast && magenta >= atLeast;
    }
};

CurveColours curveColours(const QImage& image) {
    CurveColours c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const bool hiR = p.red() > 200, hiG = p.green() > 200, hiB = p.blue() > 200;
            const bool loR = p.red() < 60, loG = p.green() < 60, loB = p.blue() < 60;
            c.red += hiR && loG && loB;
            c.green += loR && hiG && loB;
            c.blue += loR && loG && hiB;
            c.magenta += hiR && loG && hiB;
        }
    }
    return c;
}

int magentaPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == 0xff00ff;
    return n;
}

// The navigator's entry for a view kind of the document of this title.
QModelIndex navigatorEntry(const QTreeView* tree, const QString& title, const QString& kind) {
    const QAbstractItemModel* model = tree->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex top = model->index(i, 0);
        for (int j = 0; top.data().toString() == title && j < model->rowCount(top); ++j)
            if (childEntry(top, j).data().toString() == kind)
                return childEntry(top, j);
    }
    return {};
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    // xdotool runs as it would for a user, without what a sanitizer run preloads into tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void programShowsCurve_data();
    void programShowsCurve();
    void firstViewOnBothPaths_data();
    void firstViewOnBothPaths();
    void liveSessionSavesAndReopens();
};

void TestEndToEnd::programShowsCurve_data() {
    QTest::addColumn<QString>("example");
    QTest::addColumn<int>("length"); // of random bases written instead, when no example
    QTest::addColumn<QStringList>("closeKeys");
    QTest::newRow("FASTA, closed with Ctrl+Q") << "lambda_phage.fa" << 0 << QStringList({"ctrl+q"});
    QTest::newRow("GenBank, closed through File > Exit")
        << "phiX174.gbk" << 0 << QStringList({"alt+f", "x"});
    // Past the length that rebuilds on workers.
    QTest::newRow("FASTA of 2 M positions, closed with Ctrl+Q")
        << QString() << 2000100 << QStringList({"ctrl+q"});
}

void TestEndToEnd::programShowsCurve() {
    // Under the sanitizers the built program sometimes misses xdotool's keys on the unmanaged
    // X display for tens of seconds; the normal run checks the binary, this run the code paths.
    if (qEnvironmentVariableIsSet("KORVIA_SANITIZED"))
        QSKIP("the built program is checked end to end in the normal run");
    QFETCH(QString, example);
    QFETCH(int, length);
    QFETCH(QStringList, closeKeys);
    QTemporaryDir dir;
    QString file;
    if (example.isEmpty()) {
        QVERIFY(length >= PlotViewProbe::asyncPositions());
        file = writeFile(dir.filePath("random.fa"), fasta(bases(length, 5)));
    } else {
        file = dir.filePath(example);
        QVERIFY(QFile::copy(examplePath(qPrintable(example)), file));
    }

    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(!curveColours(before).all(1));

    QProcess korvia;
    korvia.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvia.setWorkingDirectory(dir.path());
    korvia.start(QStringLiteral(KORVIA_BINARY_DIR "/app/korvia"), {file});
    QVERIFY(korvia.waitForStarted());
    const QString pid = QString::number(korvia.processId());

    // Its window appears and, once the curve is drawn, the screen holds all four colours, more
    // of each than the legend's swatches (about 150 pixels each) and the axes hold.
    QString window;
    auto findWindow = [&] {
        if (window.isEmpty()) // QTRY evaluates this again after success: keep what was found
            window =
                run("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", "^Korvia 0.1$"})
                    .section('\n', 0, 0);
        return !window.isEmpty() || korvia.state() != QProcess::Running;
    };
    QTRY_VERIFY_WITH_TIMEOUT(findWindow(), 60000);
    QCOMPARE(korvia.state(), QProcess::Running);
    QVERIFY(!window.isEmpty());
    QImage screen;
    QTRY_VERIFY_WITH_TIMEOUT(
        curveColours(screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage()).all(300),
        30000);
    QCOMPARE(korvia.state(), QProcess::Running);

    // Closed as a user does: keyboard focus to its window, then the keys. A slow build may
    // not have shown the File menu when the next key arrives, so a try that leaves the
    // program running starts again from a closed menu (Escape).
    for (int attempt = 0; attempt < 4 && korvia.state() == QProcess::Running; ++attempt) {
        // A click on the status bar first, as a user would: with no window manager a window
        // the X server has focused is not always the one Qt takes as active, a clicked one is.
        const QStringList size =
            run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n');
        auto value = [&](const QString& key) {
            for (const QString& line : size)
                if (line.startsWith(key + '='))
                    return line.mid(key.size() + 1).toInt();
            return 0;
        };
        const int width = value("WIDTH"), height = value("HEIGHT");
        if (width > 40 && height > 40)
            run("xdotool", {"mousemove", "--window", window, QString::number(width / 2),
                            QString::number(height - 6), "click", "1"});
        run("xdotool", {"windowfocus", window});
        QTest::qWait(300);
        if (attempt > 0)
            run("xdotool", {"key", "Escape"});
        for (const QString& key : closeKeys) {
            run("xdotool", {"key", "--delay", "100", key});
            QTest::qWait(300 + 700 * attempt);
        }
        // Wait with this program's event loop running: the X server may need it on the way out.
        (void)QTest::qWaitFor([&] { return korvia.state() != QProcess::Running; }, 10000);
    }
    QCOMPARE(korvia.state(), QProcess::NotRunning);
    QCOMPARE(korvia.exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvia.exitCode(), 0);
}

// A document opened in the window, its first view rebuilt at once or on workers (the path its
// length chooses, then the other one, on a copy of the file): the same box, sized from the
// curve, the same picture, and the same status after the open and after a second view is
// opened from the navigator (its last vertex, though that view is activated while its curve is
// still being built on workers).
void TestEndToEnd::firstViewOnBothPaths_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("onWorkers"); // the path the length chooses
    QTest::newRow("below the background threshold") << 200000 << false;
    QTest::newRow("above the background threshold") << 2000100 << true;
}

void TestEndToEnd::firstViewOnBothPaths() {
    QFETCH(int, length);
    QFETCH(bool, onWorkers);
    const qint64 threshold = PlotViewProbe::asyncPositions();
    QCOMPARE(length >= threshold, onWorkers);
    // One walking thread gives the vertices of the synchronous walk exactly.
    PlotViewProbe::setWalkThreads(1);
    const auto restore = qScopeGuard([threshold] {
        PlotViewProbe::setWalkThreads(0);
        PlotViewProbe::setAsyncPositions(threshold);
    });
    QTemporaryDir dir;
    const QByteArray content = fasta(bases(length, 5));
    const QStringList paths = {writeFile(dir.filePath("chosen.fa"), content),
                               writeFile(dir.filePath("other.fa"), content)};
    KorviaApp app;
    KorviaAppProbe probe(&app);
    ModalWatcher watcher(&app);
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    struct Shown {
        QImage picture;
        QSize box;
        QString openStatus;
        QString secondViewStatus;
    };
    std::vector<Shown> shown;
    for (const bool workers : {onWorkers, !onWorkers}) {
        // The other path: the threshold moved past the length.
        PlotViewProbe::setAsyncPositions(workers == onWorkers ? threshold
                                         : workers            ? 1
                                                              : qint64(length) + 1);
        app.openDocumentFile(paths.at(int(shown.size())));
        QCOMPARE(probe.docs().size(), shown.size() + 1);
        KorviaDoc* doc = probe.docs().back();
        auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
        QVERIFY(plot != nullptr);
        QCOMPARE(plot->isRebuilding(), workers);
        QVERIFY(QTest::qWaitForWindowExposed(plot));
        QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 60000);
        QTRY_VERIFY(!probe.jobProgress()->isBusy());
        Shown s;
        s.openStatus = probe.status();
        s.box = QSize(plot->getOrthoWidth(), plot->getOrthoHeight());
        const viewmath::Box fromCurve =
            viewmath::projectionBox(plot->getCircleRadius(), plot->width(), plot->height());
        QCOMPARE(s.box, QSize(fromCurve.width, fromCurve.height));
        s.picture = plot->grabFramebuffer();

        // A second view from the navigator: activated as soon as it is shown.
        const QModelIndex entry = navigatorEntry(probe.navigator(), doc->title(), "Origin");
        QVERIFY(entry.isValid());
        probe.navigator()->setCurrentIndex(entry);
        auto* second = dynamic_cast<PlotView*>(doc->view(ViewOrigin));
        QVERIFY(second != nullptr);
        QCOMPARE(second->isRebuilding(), workers);
        QTRY_VERIFY_WITH_TIMEOUT(!second->isRebuilding(), 60000);
        QCOMPARE(viewOf(probe.workspace()->activeSubWindow()), static_cast<KorviaView*>(second));
        QVERIFY(second->endVertex->z > 0);
        s.secondViewStatus = probe.status();
        QCOMPARE(s.secondViewStatus,
                 QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", second->endVertex->x,
                                   second->endVertex->y, second->endVertex->z));
        shown.push_back(s);
    }
    QCOMPARE(shown[1].openStatus, shown[0].openStatus);
    QCOMPARE(shown[1].box, shown[0].box);
    QVERIFY(magentaPixels(shown[0].picture) > 100); // T, which no axis has
    QCOMPARE(shown[1].picture, shown[0].picture);
    QCOMPARE(shown[1].secondViewStatus, shown[0].secondViewStatus);
    QVERIFY(watcher.boxes.empty());
}

void TestEndToEnd::liveSessionSavesAndReopens() {
    QTemporaryDir dir;
    const QString file = dir.filePath("lambda.fa");
    QVERIFY(QFile::copy(examplePath("lambda_phage.fa"), file));
    KorviaApp app;
    KorviaAppProbe probe(&app);
    ModalWatcher watcher(&app);
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    auto fileEntry = [&](const QString& text) { return menuEntry(probe.fileMenu(), text); };

    // Open through the dialog, switch real-time mode on through the View menu.
    watcher.onDialog = [&](QDialog* d) { acceptFileDialog(d, file); };
    fileEntry("&Open...")->trigger();
    QCOMPARE(probe.docs().size(), size_t(1));
    KorviaDoc* doc = probe.docs().front();
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    QVERIFY(plot != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    menuEntry(probe.viewMenu(), "&RealTime")->trigger();
    QVERIFY(probe.realTime());
    const QImage before = plot->grabFramebuffer();

    // Drag the K slider's handle to the left: every step rebuilds the view.
    QSlider* slider = probe.kValSlider();
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, slider);
    const QPoint from = handle.center();
    const int initial = slider->value(); // the document's K, loaded when its window activated
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    for (int dx = 2; dx <= 12; dx += 2) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(dx, 0)),
                         slider->mapToGlobal(QPointF(from - QPoint(dx, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, from - QPoint(12, 0));
    const int k = slider->value();
    QVERIFY(k < initial);
    QCOMPARE(probe.kValLabel()->text(), QString::number(k));
    QCOMPARE(doc->getKVal(), k);
    QCOMPARE(plot->getViewData().kVal, k);
    QVERIFY(plot->grabFramebuffer() != before);

    // Save as .kor through the dialog, close the document, open the file again.
    watcher.onDialog = [&](QDialog* d) { acceptFileDialog(d, dir.filePath("session")); };
    fileEntry("Save &as...")->trigger();
    const QString saved = dir.filePath("session.kor");
    QVERIFY(QFile::exists(saved));
    const KorviaData parameters = doc->getModelData();
    const int count = doc->nucCount();
    fileEntry("&Close")->trigger();
    flushDeletes();
    QVERIFY(probe.docs().empty());

    watcher.onDialog = [&](QDialog* d) { acceptFileDialog(d, saved); };
    fileEntry("&Open...")->trigger();
    QCOMPARE(probe.docs().size(), size_t(1));
    KorviaDoc* again = probe.docs().front();
    QCOMPARE(again->title(), QString("session.kor"));
    QCOMPARE(again->nucCount(), count);
    QCOMPARE(again->getModelData(), parameters);
    QCOMPARE(probe.kValSlider()->value(), k);
    QCOMPARE(probe.kValLabel()->text(), QString::number(k));
    QCOMPARE(dynamic_cast<PlotView*>(again->view(ViewGapStripped))->getViewData().kVal, k);
    QVERIFY(watcher.boxes.empty());
    QVERIFY(watcher.unanswered.isEmpty());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
