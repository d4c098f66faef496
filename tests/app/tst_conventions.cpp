// The desktop's conventions: the standard shortcuts of the platform on the commands that have
// one (the program's own keys first), icons from the desktop's theme with the drawn pictures
// where it has none, and byte figures that read alike in every locale.

#include "tests/support/appfixture.h"

#include "document/memorybudget.h"

#include <QImage>
#include <QKeySequence>

class TestConventions : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void cleanup();
    void standardShortcuts_data();
    void standardShortcuts();
    void themeIconsWithDrawnFallback();
    void byteFiguresInEveryLocale_data();
    void byteFiguresInEveryLocale();
};

void TestConventions::cleanup() {
    stopApp();
    iconThemePaths.clear();
    QIcon::setThemeName(QString());
    QLocale::setDefault(QLocale::system());
}

void TestConventions::standardShortcuts_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("standard");
    QTest::addColumn<QString>("key"); // the program's own, first of all; empty: none
    QTest::newRow("Open") << "fileOpen" << int(QKeySequence::Open) << "Ctrl+O";
    QTest::newRow("Save") << "fileSave" << int(QKeySequence::Save) << "Ctrl+S";
    QTest::newRow("Close") << "fileClose" << int(QKeySequence::Close) << "Ctrl+W";
    QTest::newRow("Print") << "filePrint" << int(QKeySequence::Print) << "Ctrl+P";
    QTest::newRow("Quit") << "fileQuit" << int(QKeySequence::Quit) << "Ctrl+Q";
    QTest::newRow("What's This") << "whatsThis" << int(QKeySequence::WhatsThis) << "Shift+F1";
}

void TestConventions::standardShortcuts() {
    QFETCH(QString, command);
    QFETCH(int, standard);
    QFETCH(QString, key);
    QVERIFY(startApp());
    const std::map<QString, QAction*> actions = {
        {"fileOpen", probe->fileOpen()},
        {"fileSave", probe->fileSave()},
        {"fileClose", probe->fileClose()},
        {"filePrint", probe->filePrint()},
        {"fileQuit", probe->fileQuit()},
        {"whatsThis", menuEntry(probe->helpMenu(), "What's &This")},
    };
    const QList<QKeySequence> keys = actions.at(command)->shortcuts();
    QVERIFY(!keys.isEmpty());
    QCOMPARE(keys.first(), QKeySequence(key));
    // Every key the platform has for the command works too, and each key once.
    for (const QKeySequence& desktop :
         QKeySequence::keyBindings(QKeySequence::StandardKey(standard)))
        QVERIFY2(keys.contains(desktop), qPrintable(desktop.toString()));
    QCOMPARE(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size());
}

// A theme that has document-open gives Open its picture; Save and Update, which it lacks, keep
// the drawn ones.
void TestConventions::themeIconsWithDrawnFallback() {
    QTemporaryDir themes;
    QVERIFY(QDir(themes.path()).mkpath("testtheme/32x32/actions"));
    writeFile(themes.filePath("testtheme/index.theme"),
              "[Icon Theme]\nName=testtheme\nDirectories=32x32/actions\n\n"
              "[32x32/actions]\nSize=32\nType=Fixed\nContext=Actions\n");
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30));
    QVERIFY(picture.save(themes.filePath("testtheme/32x32/actions/document-open.png")));
    iconThemePaths = {themes.path()};
    QIcon::setThemeName("testtheme");
    QVERIFY(startApp());

    const QIcon open = probe->fileOpen()->icon();
    QCOMPARE(open.availableSizes(), QList<QSize>({QSize(32, 32)}));
    QCOMPARE(open.pixmap(32, 32).toImage().pixelColor(16, 16), QColor(10, 200, 30));
    QCOMPARE(probe->fileSave()->icon().availableSizes(), QList<QSize>({QSize(14, 14)}));
    QCOMPARE(probe->updateButton()->icon().availableSizes(), QList<QSize>({QSize(22, 22)}));
}

void TestConventions::byteFiguresInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    for (const char* locale : {"C", "de_DE", "fr_FR", "ar_EG"}) {
        QTest::addRow("%s, bytes", locale) << locale << qint64(999) << "999 bytes";
        QTest::addRow("%s, kB", locale) << locale << qint64(34000) << "34.0 kB";
        QTest::addRow("%s, just below a MB", locale) << locale << qint64(999999) << "1000.0 kB";
        QTest::addRow("%s, MB", locale) << locale << qint64(100'000'000) << "100.0 MB";
        QTest::addRow("%s, GB", locale) << locale << qint64(68'700'000'000) << "68.7 GB";
    }
}

void TestConventions::byteFiguresInEveryLocale() {
    QFETCH(QString, locale);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(MemoryBudget::formatBytes(bytes), text);
    // The refusals show them so: two figures that differ read apart, in more decimals.
    QCOMPARE(MemoryBudget::refusal("This view", 20'000, 19'990),
             QString("This view needs about 20.00 kB of memory, but it may use only 19.99 kB."));
}

QTEST_MAIN(TestConventions)
#include "tst_conventions.moc"
