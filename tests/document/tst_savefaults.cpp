// Saving when the file system says no: a full disk, a read-only folder, a target that is a
// folder or a device. Each save reports failure, keeps the document as it was and leaves the
// previous file byte for byte (and time stamp) intact, with no temporary file left behind.
#include "document/korviadoc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Fault { None, FullDisk, ReadOnlyDir, TargetIsDir, Device };

// Exit codes of the save as run by saveWithFault.
enum Outcome { Refused = 0, Saved = 1, RefusedButChanged = 2, NoUnprivilegedUser = 3 };

const QDateTime oldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
const QByteArray oldContent = "300 1 1 4 40 750\n1 1 1 1 1 1 1 1 1 1 1 \n1 \n4\nACGT\n";

int attempt(KorviaDoc& doc, const QString& path) {
    const QString pathBefore = doc.pathName();
    const QString titleBefore = doc.title();
    if (doc.saveDocument(path))
        return Saved;
    return doc.pathName() == pathBefore && doc.title() == titleBefore ? Refused : RefusedButChanged;
}

// Runs the save in a child process when the fault needs a process limit or, for root (who
// writes anywhere), an unprivileged user; the child's exit code is the outcome.
int saveWithFault(KorviaDoc& doc, const QString& path, Fault fault) {
    const bool root = geteuid() == 0;
    const bool unprivileged = root && (fault == Fault::ReadOnlyDir || fault == Fault::Device);
    if (fault != Fault::FullDisk && !unprivileged)
        return attempt(doc, path);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (fault == Fault::FullDisk) {
            // A file may grow to 64 KiB only: writing past it fails like a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (unprivileged && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(NoUnprivilegedUser);
        _exit(attempt(doc, path));
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                               QDir::System);
}

} // namespace

class TestSaveFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void save_data();
    void save();

private:
    QTemporaryDir source;
    QString sourcePath;
};

void TestSaveFaults::initTestCase() {
    // A document of 200,000 nucleotides: its .kor is far beyond the 64 KiB of the full disk.
    QVERIFY(source.isValid());
    sourcePath = source.filePath(QStringLiteral("big.fa"));
    QFile f(sourcePath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(">big\n");
    for (int i = 0; i < 2500; ++i)
        f.write(QByteArray("ACGTTGCA").repeated(10) + '\n');
}

void TestSaveFaults::save_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("previousFile");
    QTest::addColumn<bool>("saves");

    QTest::newRow("no fault, new file") << int(Fault::None) << false << true;
    QTest::newRow("no fault, replacing a file") << int(Fault::None) << true << true;
    QTest::newRow("full disk, new file") << int(Fault::FullDisk) << false << false;
    QTest::newRow("full disk, replacing a file") << int(Fault::FullDisk) << true << false;
    QTest::newRow("read-only folder, new file") << int(Fault::ReadOnlyDir) << false << false;
    QTest::newRow("read-only folder, replacing a writable file")
        << int(Fault::ReadOnlyDir) << true << false;
    QTest::newRow("target is a folder") << int(Fault::TargetIsDir) << false << false;
    QTest::newRow("target is /dev/full") << int(Fault::Device) << false << false;
}

void TestSaveFaults::save() {
    QFETCH(int, fault);
    QFETCH(bool, previousFile);
    QFETCH(bool, saves);
    const auto kind = Fault(fault);

    KorviaDoc doc;
    QVERIFY(doc.openDocument(sourcePath));
    QCOMPARE(doc.nucCount(), 200'000);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Reachable for the unprivileged user who tries the read-only folder.
    QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755)));
    const QString dir = tmp.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkdir(dir));
    QString path = dir + QStringLiteral("/doc.kor");
    if (kind == Fault::Device)
        path = QStringLiteral("/dev/full");
    if (kind == Fault::TargetIsDir)
        QVERIFY(QDir().mkdir(path));
    if (previousFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(oldContent);
        f.close();
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
        f.close();
        // Writable by anyone: what stops the save is the folder, not the file.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6666)));
    }
    if (kind == Fault::ReadOnlyDir)
        QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x5555)));
    const QStringList before = entries(dir);

    const int outcome = saveWithFault(doc, path, kind);
    QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x7700)));
    if (outcome == NoUnprivilegedUser)
        QSKIP("running as root and cannot become an unprivileged user");
    QCOMPARE(outcome, saves ? int(Saved) : int(Refused));

    if (saves) {
        // The control: the same save without a fault writes the whole document.
        QCOMPARE(doc.pathName(), path);
        KorviaDoc reread;
        QVERIFY(reread.openDocument(path));
        QVERIFY(*reread.getNucList() == *doc.getNucList());
        QCOMPARE(entries(dir), QStringList{QStringLiteral("doc.kor")});
        return;
    }
    // Nothing beside the target either: no temporary file is left.
    QCOMPARE(entries(dir), before);
    switch (kind) {
    case Fault::TargetIsDir:
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(entries(path).isEmpty());
        break;
    case Fault::Device: {
        struct stat st {};
        QCOMPARE(stat("/dev/full", &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
        break;
    }
    default:
        if (previousFile) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), oldContent);
            QCOMPARE(QFileInfo(path).lastModified().toUTC(), oldTime);
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
        break;
    }
}

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
