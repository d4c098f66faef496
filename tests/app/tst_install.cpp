// `cmake --install` into a temporary prefix: the program, its menu entry (as
// desktop-file-validate sees it), the hicolor icons and the shared-mime-info package that
// types .kor files and opens them with the program.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// An exitCode of -1 stands for every run without a normal exit: not started, timed out or crashed.
// Callers therefore only need to compare with 0.
struct Run {
    int exitCode = -1;
    QString output; // standard output and error
};

// Blocks until the program ends. If the wait runs out, the QProcess destructor kills the child on
// return, so no process outlives the call.
Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The second wait, of two minutes, begins only once the program has started. When either
    // fails, output carries Qt's error text instead of what the program printed.
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return {-1, process.errorString()};
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

} // namespace

// Qt Test runs the slots in the order declared here. initTestCase() fills the prefix once and the
// others inspect that same tree; if it fails, they do not run. mimeDatabases() comes last because
// its tools write generated files into the tree.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void program();
    void desktopEntry();
    void icons_data();
    void icons();
    void mimePackage();
    void mimeDatabases();

private:
    // Only joins the paths, without checking that the file exists. The argument must not start
    // with a slash, since QTemporaryDir refuses absolute paths.
    QString installed(const QString& relative) const { return prefix.filePath(relative); }
    // Removes the installed tree when the test object is destroyed.
    QTemporaryDir prefix;
};

// Installing does not build anything, so the build tree must be complete beforehand. --prefix
// overrides the configured destination for this run.
void TestInstall::initTestCase() {
    QVERIFY(prefix.isValid());
    const Run install =
        run(KORVIA_CMAKE, {"--install", KORVIA_BINARY_DIR, "--prefix", prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::program() {
    const QFileInfo korvia(installed("bin/korvia"));
    QVERIFY(korvia.isFile());
    QVERIFY(korvia.isExecutable());
    // Nothing else goes to bin: no test or benchmark programs.
    QCOMPARE(QDir(installed("bin")).entryList(QDir::Files), QStringList({"korvia"}));
}

void TestInstall::desktopEntry() {
    const QString path = installed("share/applications/korvia.desktop");
    QVERIFY(QFileInfo(path).isFile());
    // The keys a launcher reads, as QSettings reads an INI file.
    QSettings entry(path, QSettings::IniFormat);
    // A missing group or key reads as an empty string, so it fails the comparisons below.
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("Type").toString(), QString("Application"));
    QCOMPARE(entry.value("Name").toString(), QString("Korvia"));
    QCOMPARE(entry.value("Exec").toString(), QString("korvia %F"));
    QCOMPARE(entry.value("Icon").toString(), QString("korvia"));
    // Splitting makes this a match of one whole entry, not of part of a longer type name. A
    // closing semicolon only adds an empty last piece.
    QVERIFY(entry.value("MimeType").toString().split(';').contains("application/x-korvia"));

    // The skip ends the slot here, after the key checks above have already counted.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    const Run check = run(validator, {path});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    // Warnings and hints count too.
    QVERIFY2(check.output.trimmed().isEmpty(), qPrintable(check.output));
}

// Each row becomes one call of icons(). Both %1 marks take the same number, so 16 gives the row
// "16x16".
void TestInstall::icons_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QString("%1x%1").arg(size))) << size;
}

void TestInstall::icons() {
    QFETCH(int, size);
    // A missing or undecodable file gives a null image, not an error.
    const QImage icon(installed(QString("share/icons/hicolor/%1x%1/apps/korvia.png").arg(size)));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // A picture, not a blank: the background, the rim and the four base colours at least.
    QSet<QRgb> colours;
    // Colours are compared with their alpha, so one hue at two opacities counts twice.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            colours.insert(icon.pixel(x, y));
    QVERIFY2(colours.size() >= 6, qPrintable(QString::number(colours.size())));
    // Transparent corners, an opaque middle.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    // The sizes are all even, so this is the pixel just right of and below the centre: (8, 8) for
    // 16.
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);

    // The scalable icon has no row of its own; checking it in the 256 row alone avoids seven
    // repeats.
    if (size != 256)
        return;
    // The scalable icon: well-formed SVG of the same picture's size.
    QFile svg(installed("share/icons/hicolor/scalable/apps/korvia.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QStringView(u"svg"));
    QCOMPARE(xml.namespaceUri(), QStringView(u"http://www.w3.org/2000/svg"));
    QCOMPARE(xml.attributes().value("viewBox"), QStringView(u"0 0 256 256"));
    int polylines = 0;
    // readNext() visits elements at any depth, whereas readNextStartElement() would stop at the
    // end of the current one. The loop also ends on a parse error, hence the hasError() check
    // after it.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"polyline")
            ++polylines;
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(polylines, 4);
}

void TestInstall::mimePackage() {
    QFile file(installed("share/mime/packages/korvia.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QStringView(u"mime-info"));
    QCOMPARE(xml.namespaceUri(),
             QStringView(u"http://www.freedesktop.org/standards/shared-mime-info"));
    // The lists keep repeats and document order, so the comparisons below demand exactly one type,
    // one glob and one parent.
    QStringList types;
    QStringList globs;
    QStringList parents;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"mime-type")
            types << xml.attributes().value("type").toString();
        else if (xml.name() == u"glob")
            globs << xml.attributes().value("pattern").toString();
        else if (xml.name() == u"sub-class-of")
            parents << xml.attributes().value("type").toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(types, QStringList({"application/x-korvia"}));
    QCOMPARE(globs, QStringList({"*.kor"}));
    QCOMPARE(parents, QStringList({"text/plain"}));
}

// What the desktop builds from the installed files: shared-mime-info's database types *.kor
// as application/x-korvia, and the applications cache opens that type with korvia.desktop.
void TestInstall::mimeDatabases() {
    // Both tools are looked up before either runs, so a skip leaves the tree as installed.
    const QString mime = QStandardPaths::findExecutable("update-mime-database");
    const QString desktop = QStandardPaths::findExecutable("update-desktop-database");
    if (mime.isEmpty() || desktop.isEmpty())
        QSKIP("update-mime-database (shared-mime-info) or update-desktop-database "
              "(desktop-file-utils) is not installed");
    // The tool takes the directory above packages and writes its results there, including the two
    // files checked next.
    const Run types = run(mime, {installed("share/mime")});
    QVERIFY2(types.exitCode == 0, qPrintable(types.output));
    QFile globs(installed("share/mime/globs2"));
    QVERIFY(globs.open(QIODevice::ReadOnly));
    // Lines in globs2 read weight:type:glob, as in "50:application/x-korvia:*.kor". Starting the
    // match at the colon leaves the weight open.
    QVERIFY(globs.readAll().contains(":application/x-korvia:*.kor"));
    QVERIFY(QFileInfo(installed("share/mime/application/x-korvia.xml")).isFile());

    const Run apps = run(desktop, {installed("share/applications")});
    QVERIFY2(apps.exitCode == 0, qPrintable(apps.output));
    QFile cache(installed("share/applications/mimeinfo.cache"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    // The cache maps a type to a list of desktop files, each ended by a semicolon; this expects
    // korvia.desktop first in the list.
    QVERIFY(cache.readAll().contains("application/x-korvia=korvia.desktop;"));
}

// No display is needed: QImage loads and reads pixels without a GUI application.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
