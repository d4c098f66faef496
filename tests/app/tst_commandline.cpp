// The command line: the built program refusing what it cannot do (one line, exit 1, nothing
// written) and exporting without any display; and, in the real window, several files opening
// with the parameters.

#include "tests/support/appfixture.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/plotviewprobe.h"

#include "app/commandline.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The built program as a batch job runs it: no X server, the offscreen platform (unless
// platform is empty: then none is named at all).
Run runKorvia(const QStringList& args, const QString& workDir,
              const QString& platform = QStringLiteral("offscreen")) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(KORVIA_PROGRAM), args);
    Run run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Every file under dir with its content, to see that a refused run wrote nothing.
QMap<QString, QByteArray> contents(const QString& dir) {
    QMap<QString, QByteArray> files;
    const QDir d(dir);
    for (const QString& name : d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        files.insert(name, readFile(d.filePath(name)));
    return files;
}

// Pixels of the four base colours: A red, G green, C blue, T magenta.
bool holdsBaseColours(const QImage& image) {
    int red = 0, green = 0, blue = 0, magenta = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const bool hiR = p.red() > 200, hiG = p.green() > 200, hiB = p.blue() > 200;
            const bool loR = p.red() < 60, loG = p.green() < 60, loB = p.blue() < 60;
            red += hiR && loG && loB;
            green += loR && hiG && loB;
            blue += loR && loG && hiB;
            magenta += hiR && loG && hiB;
        }
    }
    return red > 10 && green > 10 && blue > 10 && magenta > 10;
}

// The positions the curve keeps, by a plain loop: every modulus-th base of start..end whose
// box ("Nucleotide n" for the positions n, n + 12, ...) is ticked.
QList<int> keptPositions(int start, int end, int modulus, const QString& mask) {
    QList<int> kept;
    for (int p = start; p <= end; ++p)
        if (p % modulus == 0 && mask.at((p - 1) % 12) == QLatin1Char('1'))
            kept.append(p);
    return kept;
}

constexpr int sequenceLength = 3000;

} // namespace

class TestCommandLine : public QObject, public AppFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesAndWritesNothing_data();
    void refusesAndWritesNothing();
    void helpAndVersion();
    void exportsWithoutDisplay_data();
    void exportsWithoutDisplay();
    void verticesToStandardOutput();
    void exportNeedsNoPlatformNamed();
    void severalFilesOpenWithParameters_data();
    void severalFilesOpenWithParameters();
    void refusedEndKeepsDocumentsOwn();
    void fastqAndEmblExportAsTheirSequence_data();
    void fastqAndEmblExportAsTheirSequence();
    void cleanup() { stopApp(); }

private:
    QTemporaryDir work;
    QString sequenceFile;
};

void TestCommandLine::initTestCase() {
    QVERIFY(work.isValid());
    sequenceFile = writeFile(work.filePath("seq.fa"), fasta(bases(sequenceLength, 7)));
}

void TestCommandLine::refusesAndWritesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // FILE stands for a readable FASTA of 3000 bases; OUT is a folder that holds an older
    // picture old.png, a folder old and a binary file.
    const QString file = QStringLiteral("FILE");
    const QString png = QStringLiteral("OUT/a.png");
    auto row = [](const char* name, const QStringList& args, const char* message) {
        QTest::newRow(name) << args << QString::fromUtf8(message);
    };
    row("unknown option", {"--colour", "red", file}, "Unknown option 'colour'.");
    row("value missing", {file, "--k"}, "Missing value after '--k'.");
    row("K above its slider", {"--k", "601", file}, "--k takes a whole number from 1 to 600");
    row("K below its slider", {"--k", "0", file}, "--k takes a whole number from 1 to 600");
    row("K not a number", {"--k", "3x", file}, "not '3x'");
    row("modulus 0", {"--modulus", "0", file}, "--modulus takes a whole number from 1 to 3");
    row("modulus 4", {"--modulus", "4", file}, "--modulus takes a whole number from 1 to 3");
    row("gamma below", {"--gamma", "-1", file}, "--gamma takes a whole number from 0 to 2000");
    row("gamma above", {"--gamma", "2001", file}, "--gamma takes a whole number from 0 to 2000");
    row("Z 0", {"--z", "0", file}, "--z takes a whole number from 1 to 400");
    row("Z above", {"--z", "401", file}, "--z takes a whole number from 1 to 400");
    row("start 0", {"--start", "0", file}, "--start takes a whole number from 1");
    row("end 0", {"--end", "0", file}, "--end takes a whole number from 1");
    row("start not below end", {"--start", "20", "--end", "20", file},
        "--start 20 must be below --end 20");
    row("filter too short", {"--filter", "10101010101", file},
        "--filter takes 12 characters 0 or 1");
    row("filter not binary", {"--filter", "101010101012", file},
        "--filter takes 12 characters 0 or 1");
    row("unknown view", {"--view", "side", file},
        "--view takes origin|repeat|pentagon|gapstripped, not 'side'");
    row("unknown background", {"--background", "grey", file},
        "--background takes black|white, not 'grey'");
    row("unknown projection", {"--projection", "iso", file},
        "--projection takes orthographic|perspective, not 'iso'");
    row("size without height", {"--size", "800", file}, "--size takes WxH");
    row("size of zero", {"--size", "0x600", file}, "--size takes WxH");
    row("size too large", {"--size", "16385x600", file}, "from 1 to 16384");
    row("legend without export", {"--legend", file}, "--legend needs --export-image");
    row("caption without export", {"--caption", file}, "--caption needs --export-image");
    row("image format unknown", {"--export-image", "OUT/a.bmp", file},
        "--export-image writes .png, .svg or .pdf, not");
    row("image without FILE", {"--export-image", png}, "--export-image needs a FILE");
    row("vertices without FILE", {"--export-vertices", "-"}, "--export-vertices needs a FILE");
    row("FILE missing", {"--export-image", png, "OUT/none.fa"}, "Cannot read OUT/none.fa");
    row("one of several FILEs missing", {"--export-image", png, file, "OUT/none.fa", "--k", "200"},
        "Cannot read OUT/none.fa: no such file");
    row("FILE binary", {"--export-image", png, "OUT/binary.dat"}, "Cannot read OUT/binary.dat");
    row("FILE a folder", {"--export-vertices", "OUT/a.csv", "OUT"}, "no regular file");
    row("FILE a damaged FASTQ", {"--export-vertices", "OUT/a.csv", "OUT/damaged.fq"},
        "The FASTQ file is damaged: record 2 has no \"+\" line.");
    row("end beyond the sequence", {"--end", "3001", "--export-image", png, file},
        "--end 3001 is beyond the sequence's 3000 bases");
    row("start at the end", {"--start", "3000", "--export-vertices", "OUT/a.csv", file},
        "--start 3000 must be below the end, 3000");
    row("OUT in no folder", {"--export-image", "OUT/none/a.png", file}, "Cannot write");
    row("OUT a folder", {"--export-vertices", "OUT/old", file}, "it is a folder");
    row("second OUT unwritable",
        {"--export-image", png, "--export-vertices", "OUT/none/a.csv", file},
        "Cannot write OUT/none/a.csv");
}

void TestCommandLine::refusesAndWritesNothing() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("OUT/old"));
    writeFile(dir.filePath("OUT/old.png"), "an earlier picture");
    writeFile(dir.filePath("OUT/binary.dat"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(dir.filePath("OUT/damaged.fq"), "@r1\nACGT\n+\nIIII\n@r2\nACGT\nIIII\n@r3\n");
    for (QString& a : args) {
        if (a == QLatin1String("FILE"))
            a = sequenceFile;
    }
    const QMap<QString, QByteArray> before = contents(dir.filePath("OUT"));

    const Run run = runKorvia(args, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    // One line, which names the problem.
    QVERIFY2(run.err.startsWith("korvia: ") && run.err.endsWith('\n') && run.err.count('\n') == 1,
             run.err.constData());
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    QCOMPARE(contents(dir.filePath("OUT")), before);
}

void TestCommandLine::helpAndVersion() {
    const Run help = runKorvia({"--help"}, work.path());
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.err.isEmpty());
    for (const char* option : {"--view", "--modulus", "--gamma", "--start", "--end", "--filter",
                               "--background", "--projection", "--fit", "--size", "--export-image",
                               "--legend", "--caption", "--export-vertices"})
        QVERIFY2(help.out.contains(option), option);

    const Run version = runKorvia({"--version"}, work.path());
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.err.isEmpty());
    QVERIFY2(version.out.startsWith("korvia ") && version.out.count('\n') == 1,
             version.out.constData());
}

void TestCommandLine::exportsWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    const QStringList common = {"--k", "150", "--size", "640x360", "--fit"};
    QTest::newRow("PNG, white, legend and caption")
        << (common + QStringList{"--background", "white", "--legend", "--caption"}) << "curve.png";
    QTest::newRow("PNG, black, perspective, Pentagon")
        << (common + QStringList{"--projection", "perspective", "--view", "pentagon"})
        << "curve.png";
    QTest::newRow("SVG") << (common + QStringList{"--legend"}) << "curve.svg";
    QTest::newRow("PDF") << (common + QStringList{"--caption"}) << "curve.pdf";
    QTest::newRow("CSV, filter, modulus and range")
        << QStringList{"--filter", "110011001111", "--modulus", "2",      "--start",
                       "101",      "--end",        "2500",      "--view", "repeat"}
        << "curve.csv";
    QTest::newRow("CSV, whole sequence") << QStringList{"--view", "origin"} << "curve.csv";
}

void TestCommandLine::exportsWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QTemporaryDir dir;
    const QString path = dir.filePath(out);
    const bool image = !out.endsWith(".csv");
    const Run run = runKorvia(
        args + QStringList{image ? "--export-image" : "--export-vertices", path, sequenceFile},
        dir.path());
    QCOMPARE(run.exitCode, 0);
    // Success prints nothing.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(run.out.isEmpty());
    const QByteArray bytes = readFile(path);
    QVERIFY(!bytes.isEmpty());

    if (out.endsWith(".png")) {
        const QImage picture = QImage::fromData(bytes, "PNG");
        QCOMPARE(picture.size(), QSize(640, 360));
        const bool white = args.contains("white");
        const QColor corner = picture.pixelColor(picture.width() - 1, picture.height() - 1);
        QCOMPARE(corner, white ? QColor(Qt::white) : QColor(Qt::black));
        QVERIFY(holdsBaseColours(picture));
    } else if (out.endsWith(".svg")) {
        QSvgRenderer renderer(bytes);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox(), QRect(0, 0, 640, 360));
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        QVERIFY(holdsBaseColours(picture));
    } else if (out.endsWith(".pdf")) {
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    } else {
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        QCOMPARE(lines.first(), QByteArray("position,base,x,y,z"));
        const int start =
            args.contains("--start") ? args.at(args.indexOf("--start") + 1).toInt() : 1;
        const int end =
            args.contains("--end") ? args.at(args.indexOf("--end") + 1).toInt() : sequenceLength;
        const int modulus =
            args.contains("--modulus") ? args.at(args.indexOf("--modulus") + 1).toInt() : 1;
        const QString mask = args.contains("--filter") ? args.at(args.indexOf("--filter") + 1)
                                                       : QStringLiteral("111111111111");
        const QList<int> expected = keptPositions(start, end, modulus, mask);
        QCOMPARE(lines.size() - 1, expected.size());
        const QByteArray sequence = bases(sequenceLength, 7);
        for (int i = 0; i < expected.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i + 1).split(',');
            QCOMPARE(fields.size(), 5);
            QCOMPARE(fields.at(0).toInt(), expected.at(i));
            QCOMPARE(fields.at(1).toUpper(), sequence.mid(expected.at(i) - 1, 1));
        }
    }
}

void TestCommandLine::verticesToStandardOutput() {
    QTemporaryDir dir;
    const QStringList args = {"--k", "90", "--filter", "011111111110", sequenceFile};
    const Run toFile = runKorvia(args + QStringList{"--export-vertices", "v.csv"}, dir.path());
    QCOMPARE(toFile.exitCode, 0);
    const Run toStdout = runKorvia(args + QStringList{"--export-vertices", "-"}, dir.path());
    QCOMPARE(toStdout.exitCode, 0);
    QVERIFY(toStdout.err.isEmpty());
    QVERIFY(toStdout.out.startsWith("position,base,x,y,z\n"));
    QCOMPARE(toStdout.out, readFile(dir.filePath("v.csv")));
    // Nothing but the named file was written.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"v.csv"});
}

void TestCommandLine::exportNeedsNoPlatformNamed() {
    // As a script on a cluster node starts it: no display and no platform chosen.
    QTemporaryDir dir;
    const Run run = runKorvia({"--export-image", "a.png", "--size", "320x200", sequenceFile},
                              dir.path(), QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(QImage(dir.filePath("a.png")).size(), QSize(320, 200));
}

void TestCommandLine::severalFilesOpenWithParameters_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read and built at once") << false;
    QTest::newRow("read and built in the background") << true;
}

void TestCommandLine::severalFilesOpenWithParameters() {
    QFETCH(bool, background);
    QVERIFY(startApp());
    const qint64 openBytes = KorviaAppProbe::backgroundOpenBytes();
    const qint64 asyncPositions = PlotViewProbe::asyncPositions();
    if (background) {
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1);
    }
    const auto restore = qScopeGuard([=] {
        KorviaAppProbe::setBackgroundOpenBytes(openBytes);
        PlotViewProbe::setAsyncPositions(asyncPositions);
        PlotView::setBackgroundColor(0);
    });
    const QStringList files = {fixture("one.fa", fasta(bases(2000, 1))),
                               fixture("two.fa", fasta(bases(2500, 2))),
                               fixture("three.fa", fasta(bases(1800, 3)))};
    QString error;
    const std::optional<CommandLine> line = commandline::parse(
        QStringList{"korvia", "--k",      "120",          "--modulus", "2",      "--gamma",
                    "500",    "--z",      "80",           "--start",   "5",      "--end",
                    "1500",   "--filter", "101111111111", "--view",    "origin", "--background",
                    "white",  "--size",   "420x260",      "--fit"} +
            files,
        &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    QCOMPARE(line->files, files);
    app->openFiles(line->files, line->options);

    QTRY_COMPARE_WITH_TIMEOUT(int(probe->docs().size()), 3, 20000);
    const std::vector<KorviaDoc*> docs = probe->docs();
    QVERIFY(probe->viewWhite()->isChecked());
    QCOMPARE(PlotView::clearColor(), QColor(Qt::white));
    // Background reads end in any order: each file once.
    QStringList opened;
    for (KorviaDoc* doc : docs)
        opened << doc->pathName();
    opened.sort();
    QStringList asked = files;
    asked.sort();
    QCOMPARE(opened, asked);
    for (KorviaDoc* doc : docs) {
        const KorviaData data = doc->getModelData();
        QCOMPARE(data.kVal, 120);
        QCOMPARE(data.modVal, 2);
        QCOMPARE(data.gammaVal, 500.0f);
        QCOMPARE(data.zVal, 80);
        QCOMPARE(data.startNuc, 5);
        QCOMPARE(data.endNuc, 1500);
        // Box "Nucleotide 2" is off: the positions 2, 14, ..., filter index 2.
        for (int index = 0; index < 12; ++index)
            QCOMPARE(data.filter[index], index != 2);
        // Its one window is the Origin view, of the size asked for and fitted.
        QCOMPARE(doc->views().size(), 1);
        auto* plot = dynamic_cast<PlotView*>(doc->view(ViewOrigin));
        QVERIFY(plot != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
        QTRY_COMPARE(plot->size(), QSize(420, 260));
        // Fitted at that size: fitting again now changes nothing.
        const double fitted = PlotViewProbe(*plot).unitsPerPixel();
        QVERIFY(fitted > 0);
        plot->fitWholeCurve();
        QCOMPARE(PlotViewProbe(*plot).unitsPerPixel(), fitted);
    }
    // The window shows the curves: the active one draws on white.
    auto* active = dynamic_cast<PlotView*>(docs.back()->view(ViewOrigin));
    QVERIFY(QTest::qWaitForWindowExposed(active));
    const QImage picture = active->grabFramebuffer();
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::white));
    QVERIFY(holdsBaseColours(picture));
}

void TestCommandLine::refusedEndKeepsDocumentsOwn() {
    QVERIFY(startApp());
    const QStringList files = {fixture("long.fa", fasta(bases(2000, 4))),
                               fixture("short.fa", fasta(bases(800, 5)))};
    QString error;
    const std::optional<CommandLine> line =
        commandline::parse(QStringList{"korvia", "--k", "77", "--end", "1000"} + files, &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    app->openFiles(line->files, line->options);
    const std::vector<KorviaDoc*> docs = probe->docs();
    QCOMPARE(int(docs.size()), 2);
    QCOMPARE(docs[0]->getModelData().endNuc, 1000);
    QCOMPARE(docs[0]->getModelData().kVal, 77);
    // Refused, not clamped: the short document keeps all of its own values, with its Gap
    // Stripped view.
    QCOMPARE(docs[1]->getModelData().endNuc, 800);
    QCOMPARE(docs[1]->getModelData().kVal, KorviaData().kVal);
    QVERIFY(docs[1]->view(ViewGapStripped) != nullptr);
}

// A FASTQ or EMBL file exports the vertices of its sequence alone, as the FASTA of the same
// bases does: nothing of headers, qualities or position numbers; gzip alike.
void TestCommandLine::fastqAndEmblExportAsTheirSequence_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    const QByteArray seq = bases(3000, 7);
    QByteArray fq, embl = "ID   TEST; SV 1; linear; genomic DNA; STD; SYN; 3000 BP.\nXX\n"
                          "DE   Test entry with letters acgt in its words\nXX\n"
                          "SQ   Sequence 3000 BP;\n";
    for (int i = 0; i < 3000; i += 150)
        fq += "@read" + QByteArray::number(i) + " 1:N:0:#ATCACG\n" + seq.mid(i, 150) + "\n+\n" +
              QByteArray(150, 'G') + "\n";
    for (int i = 0; i < 3000; i += 60) {
        QByteArray line = "    ";
        for (int j = i; j < i + 60; j += 10)
            line += " " + seq.mid(j, 10);
        embl += line.leftJustified(70) + QByteArray::number(i + 60).rightJustified(10) + "\n";
    }
    embl += "//\n";
    QTest::newRow("FASTQ") << "reads.fq" << fq;
    QTest::newRow("FASTQ, gzip") << "reads.fq.gz" << gzipfiles::gzipMember(fq);
    QTest::newRow("EMBL") << "entry.embl" << embl;
}

void TestCommandLine::fastqAndEmblExportAsTheirSequence() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(name), content);
    const Run want =
        runKorvia({"--export-vertices", dir.filePath("want.csv"), sequenceFile}, dir.path());
    const Run got = runKorvia({"--export-vertices", dir.filePath("got.csv"), file}, dir.path());
    QCOMPARE(want.exitCode, 0);
    QCOMPARE(got.exitCode, 0);
    QVERIFY2(got.err.isEmpty(), got.err.constData());
    const QByteArray csv = readFile(dir.filePath("got.csv"));
    QCOMPARE(csv.count('\n'), 3001);
    QVERIFY(csv == readFile(dir.filePath("want.csv")));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
