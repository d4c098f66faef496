// Opening files that are damaged, strange or not files at all: each gives a clear result (a
// document with what could be read and parameters in range, or a refused open) and the file on
// disk stays exactly as it was.
#include "document/korviadoc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class PathKind { File, Directory, Missing, Unreadable };

// Parameters as the first three lines of a .kor file, with the count on line 4.
QByteArray korHead(const QByteArray& line1, const QByteArray& count,
                   const QByteArray& flags = "1 1 1 1 1 1 1 1 1 1 1 \n1 \n") {
    return line1 + '\n' + flags + count + '\n';
}

// A file whose every line is cut in turn: parameters, flags, twelfth flag, count, sequence.
const QByteArray truncatedSource =
    korHead("7 3 2 100 -5 0.5", "160", "1 0 0 0 0 0 0 0 0 0 0 \n1 \n") + QByteArray(80, 'A') +
    '\n' + QByteArray(80, 'C') + "\n\n";

// The bytes of truncatedSource up to the middle of its line number `line` (from 1).
QByteArray cutInLine(int line) {
    qsizetype start = 0;
    for (int i = 1; i < line; ++i)
        start = truncatedSource.indexOf('\n', start) + 1;
    const qsizetype end = truncatedSource.indexOf('\n', start);
    return truncatedSource.left(start + (end - start) / 2);
}

const QDateTime oldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void open_data();
    void open();
};

void TestBadInput::open_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    // Bytes of "ACGT" repeated after content, on the same line (files too large for the table).
    QTest::addColumn<qint64>("bigBytes");
    QTest::addColumn<bool>("opens");
    // The expected sequence; a null string leaves it unchecked (random bytes).
    QTest::addColumn<QString>("sequence");
    // Whether the big part is expected at the end of the sequence.
    QTest::addColumn<bool>("bigInSequence");
    // Expected parameters; endNuc -1 stands for the number of nucleotides.
    QTest::addColumn<int>("kVal");
    QTest::addColumn<int>("modVal");
    QTest::addColumn<int>("startNuc");
    QTest::addColumn<int>("endNuc");
    QTest::addColumn<int>("zVal");
    QTest::addColumn<float>("gammaVal");
    QTest::addColumn<QString>("filter");

    const int file = int(PathKind::File);
    const QString all = QStringLiteral("111111111111");
    auto row = [&](const char* name, const char* fileName, const QByteArray& content,
                   const QString& sequence, int k = 300, int mod = 1, int start = 1, int end = -1,
                   int z = 40, float gamma = 750, const QString& filter = QString()) {
        QTest::newRow(name) << QString::fromLatin1(fileName) << file << content << qint64(0) << true
                            << sequence << false << k << mod << start << end << z << gamma
                            << (filter.isNull() ? all : filter);
    };
    const QString none = QStringLiteral("");
    const QString unchecked;

    row("empty FASTA", "empty.fa", "", none);
    row("empty .kor", "empty.kor", "", none);
    row("empty GenBank", "empty.gb", "", none);
    row("only white space", "blank.seq", "  \n\n \t\r\n\v", none);
    row("NUL bytes", "nul.fa", QByteArray(4096, '\0'), QString(4096, QChar(0)));
    QByteArray random(1 << 20, Qt::Uninitialized);
    QRandomGenerator(20240611).fillRange(reinterpret_cast<quint32*>(random.data()),
                                         random.size() / 4);
    row("random binary", "random.bin", random, unchecked);
    // Parameters that read well, then binary garbage as the sequence.
    row("random binary after a .kor head", "random.kor", korHead("9 2 3 5 40 12.5", "4") + random,
        unchecked, 9, 2, 3, 5, 40, 12.5f);

    auto bigRow = [&](const char* name, const char* fileName, const QByteArray& content,
                      bool bigInSequence) {
        QTest::newRow(name) << QString::fromLatin1(fileName) << file << content
                            << qint64(50'000'000) << true << none << bigInSequence << 300 << 1 << 1
                            << -1 << 40 << 750.0f << all;
    };
    bigRow("50 MB line, headerless FASTA", "long.fa", "", true);
    bigRow("50 MB FASTA header line", "longheader.fa", ">", false);
    bigRow("50 MB GenBank sequence line", "long.gbk", "LOCUS x\nORIGIN\n", true);

    row("only a FASTA header", "head.fasta", ">only a header", none);
    row("only GenBank header lines", "head.gbk", "LOCUS       X 10 bp\nDEFINITION  test.\n", none);
    row("only .kor parameter lines", "head.kor", "7 2 1 4 40 2.5\n1 0 1 0 1 0 1 0 1 0 1 \n0 \n",
        none, 7, 2, 1, 0, 40, 2.5f, QStringLiteral("101010101010"));

    row("CRLF FASTA", "crlf.fa", ">x\r\nACGT\r\n AC \r\n", QStringLiteral("ACGTAC"));
    row("CRLF GenBank", "crlf.gbk", "LOCUS x\r\nORIGIN\r\n        1 acgt acgt\r\n//\r\n",
        QStringLiteral("acgtacgt"));
    row("CRLF .kor", "crlf.kor",
        "5 2 2 6 40 3.5\r\n1 1 1 1 1 1 1 1 1 1 1 \r\n0 \r\n8\r\nACGTACGT\r\n",
        QStringLiteral("ACGTACGT"), 5, 2, 2, 6, 40, 3.5f, QStringLiteral("111111111110"));
    row("CR FASTA", "cr.fa", ">x\rACGT\r AC \r", QStringLiteral("ACGTAC"));
    row("CR GenBank", "cr.gbk", "LOCUS x\rORIGIN\r        1 acgt acgt\r//\r",
        QStringLiteral("acgtacgt"));
    row("CR .kor", "cr.kor", "5 2 2 6 40 3.5\r1 1 1 1 1 1 1 1 1 1 1 \r0 \r8\rACGTACGT\r",
        QStringLiteral("ACGTACGT"), 5, 2, 2, 6, 40, 3.5f, QStringLiteral("111111111110"));

    // Bytes are taken one to one as Latin-1 characters, so a UTF-8 character is two of them;
    // no-break space (0xA0) and NEL (0x85) count as white space at the ends of a line.
    row("Latin-1 in FASTA", "latin1.fa", ">x\nAC\xe9GT\n", QString::fromLatin1("AC\xe9GT"));
    row("UTF-8 in FASTA", "utf8.fa", ">x\nAC\xc3\xa9GT\n", QString::fromLatin1("AC\xc3\xa9GT"));
    row("Latin-1 white space in FASTA", "nbsp.fa",
        ">x\n\xa0"
        "AC\xa0GT\x85\n",
        QString::fromLatin1("AC\xa0GT"));
    row("Latin-1 in GenBank", "latin1.gbk", "ORIGIN\n        1 ac\xe9gt \xff\n//\n",
        QString::fromLatin1("ac\xe9gt\xff"));
    row("UTF-8 in .kor", "utf8.kor", korHead("300 1 1 6 40 750", "6") + "AC\xc3\xa9GT\n",
        QString::fromLatin1("AC\xc3\xa9GT"), 300, 1, 1, 6);

    // .kor values that no setter would accept are brought to the nearest accepted ones.
    const QByteArray seq8 = "ACGTACGT\n";
    const QString s8 = QStringLiteral("ACGTACGT");
    row(".kor with K 0", "k0.kor", korHead("0 1 1 8 40 750", "8") + seq8, s8, 1, 1, 1, 8);
    row(".kor with modulus -3", "mod.kor", korHead("300 -3 1 8 40 750", "8") + seq8, s8, 300, 1, 1,
        8);
    row(".kor with gamma 0", "gamma.kor", korHead("300 1 1 8 40 0", "8") + seq8, s8, 300, 1, 1, 8,
        40, 1.0f);
    row(".kor with start after end", "startend.kor", korHead("300 1 7 3 40 750", "8") + seq8, s8,
        300, 1, 2, 3);
    row(".kor with end beyond the sequence", "end.kor", korHead("300 1 1 100 40 750", "8") + seq8,
        s8, 300, 1, 1, 8);
    row(".kor with count -1", "countneg.kor", korHead("300 1 1 8 40 750", "-1") + seq8, s8, 300, 1,
        1, 8);
    row(".kor with count 10^12", "counthuge.kor",
        korHead("300 1 1 8 40 750", "1000000000000") + seq8, s8, 300, 1, 1, 8);

    // Truncated .kor: what stands before the cut is read, the rest keeps its default.
    const QString a80(80, u'A'), a40(40, u'A'), c40(40, u'C');
    row(".kor cut in line 1", "cut1.kor", cutInLine(1), none, 7, 3, 1, 0);
    row(".kor cut in line 2", "cut2.kor", cutInLine(2), none, 7, 3, 1, 0, -5, 0.5f,
        QStringLiteral("100000111111"));
    row(".kor cut in line 3", "cut3.kor", cutInLine(3), none, 7, 3, 1, 0, -5, 0.5f,
        QStringLiteral("100000000001"));
    row(".kor cut in line 4", "cut4.kor", cutInLine(4), none, 7, 3, 1, 0, -5, 0.5f,
        QStringLiteral("100000000001"));
    row(".kor cut in line 5", "cut5.kor", cutInLine(5), a40, 7, 3, 2, 40, -5, 0.5f,
        QStringLiteral("100000000001"));
    row(".kor cut in line 6", "cut6.kor", cutInLine(6), a80 + c40, 7, 3, 2, 100, -5, 0.5f,
        QStringLiteral("100000000001"));

    auto refused = [&](const char* name, const char* fileName, PathKind kind) {
        QTest::newRow(name) << QString::fromLatin1(fileName) << int(kind)
                            << QByteArray(">x\nACGT\n") << qint64(0) << false << none << false
                            << 300 << 1 << 1 << 2 << 40 << 750.0f << all;
    };
    refused("a directory", "dir.fa", PathKind::Directory);
    refused("a missing file", "missing.fa", PathKind::Missing);
    refused("a file without read permission", "noread.fa", PathKind::Unreadable);
}

void TestBadInput::open() {
    QFETCH(QString, fileName);
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(qint64, bigBytes);
    QFETCH(bool, opens);
    QFETCH(QString, sequence);
    QFETCH(bool, bigInSequence);
    QFETCH(int, kVal);
    QFETCH(int, modVal);
    QFETCH(int, startNuc);
    QFETCH(int, endNuc);
    QFETCH(int, zVal);
    QFETCH(float, gammaVal);
    QFETCH(QString, filter);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(fileName);
    const auto pathKind = PathKind(kind);

    if (bigBytes > 0) {
        const QByteArray big = QByteArray("ACGT").repeated(bigBytes / 4);
        content += big;
        if (bigInSequence)
            sequence += QString::fromLatin1(big);
    }
    if (pathKind == PathKind::Directory) {
        QVERIFY(QDir(tmp.path()).mkdir(fileName));
    } else if (pathKind != PathKind::Missing) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
        f.close();
        // An old time stamp, so that any write would show.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
        f.close();
    }

    KorviaDoc doc;
    if (pathKind == PathKind::Unreadable) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        if (geteuid() == 0) {
            // Root reads any file: try as an unprivileged user in a child process, which must
            // still read a readable file beside it.
            const QString readable = tmp.filePath(QStringLiteral("readable.fa"));
            QFile r(readable);
            QVERIFY(r.open(QIODevice::WriteOnly));
            r.write(">x\nACGT\n");
            r.close();
            QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755)));
            const pid_t pid = fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(3);
                KorviaDoc readableDoc;
                if (!readableDoc.openDocument(readable) || readableDoc.nucCount() != 4)
                    _exit(4);
                KorviaDoc childDoc;
                _exit(childDoc.openDocument(path) ? 1 : 0);
            }
            int status = 0;
            QCOMPARE(waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status));
            if (WEXITSTATUS(status) == 3)
                QSKIP("running as root and cannot become an unprivileged user");
            if (WEXITSTATUS(status) == 4)
                QSKIP("running as root and the unprivileged user cannot reach the temporary "
                      "folder");
            QCOMPARE(WEXITSTATUS(status), 0);
        } else {
            QCOMPARE(doc.openDocument(path), false);
        }
    } else {
        QCOMPARE(doc.openDocument(path), opens);
    }

    if (!opens) {
        QCOMPARE(doc.nucCount(), 0);
        QVERIFY(doc.pathName().isEmpty());
        QVERIFY(doc.title().isEmpty());
    } else {
        const std::vector<QChar>& nucs = *doc.getNucList();
        if (!sequence.isNull()) {
            QCOMPARE(doc.nucCount(), sequence.size());
            QVERIFY(QStringView(nucs.data(), qsizetype(nucs.size())) == sequence);
        } else {
            QVERIFY(nucs.size() <= size_t(content.size()));
            for (QChar c : nucs)
                QVERIFY(c != u'\n' && c != u'\r');
        }
        // Whoever reads an empty sequence is told so.
        QCOMPARE(doc.openRemark().isEmpty(), !nucs.empty());
        QCOMPARE(doc.pathName(), path);
        QCOMPARE(doc.title(), fileName);

        const KorviaData d = doc.getModelData();
        QCOMPARE(d.kVal, kVal);
        QCOMPARE(d.modVal, modVal);
        QCOMPARE(d.startNuc, startNuc);
        QCOMPARE(d.endNuc, endNuc < 0 ? doc.nucCount() : endNuc);
        QCOMPARE(d.zVal, zVal);
        QCOMPARE(d.gammaVal, gammaVal);
        QString flags;
        for (bool f : d.filter)
            flags += f ? u'1' : u'0';
        QCOMPARE(flags, filter);
    }

    // Nothing on disk changed.
    const QFileInfo after(path);
    switch (pathKind) {
    case PathKind::Missing:
        QVERIFY(!after.exists());
        break;
    case PathKind::Directory:
        QVERIFY(after.isDir());
        QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        break;
    case PathKind::Unreadable:
        // The User flags tell what this process may do (root may do all): left out.
        QCOMPARE(after.permissions() & ~QFileDevice::Permissions(0x0700),
                 QFileDevice::Permissions());
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        [[fallthrough]];
    case PathKind::File: {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == content);
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), oldTime);
        break;
    }
    }
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
