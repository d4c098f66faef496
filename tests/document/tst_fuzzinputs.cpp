// Replays the fuzzers' seed inputs and every input they ever found a fault with
// (tests/fuzz/regressions) through all readers, the sniffing and the opening road, with the
// fuzzers' own checks.
#include "tests/fuzz/inputcheck.h"
#include "tests/support/readeroracle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <iterator>

class TestFuzzInputs : public QObject {
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
};

void TestFuzzInputs::replay_data() {
    QTest::addColumn<QString>("path");
    const QDir fuzz(QStringLiteral(KORVIA_SOURCE_DIR "/tests/fuzz"));
    QStringList files;
    for (const char* sub : {"corpus", "regressions"}) {
        QDirIterator it(fuzz.filePath(QString::fromLatin1(sub)), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    QVERIFY2(!files.isEmpty(), "no fuzz inputs found");
    for (const QString& f : files)
        QTest::newRow(qPrintable(fuzz.relativeFilePath(f))) << f;
}

void TestFuzzInputs::replay() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    using readeroracle::Reader;
    QString error = readeroracle::check(Reader::GenBank, bytes);
    QVERIFY2(error.isEmpty(), qPrintable("GenBank-style: " + error));
    error = readeroracle::check(Reader::Fasta, bytes);
    QVERIFY2(error.isEmpty(), qPrintable("FASTA: " + error));
    error = readeroracle::check(Reader::Kor, bytes);
    QVERIFY2(error.isEmpty(), qPrintable(".kor: " + error));
    error = readeroracle::check(Reader::Fastq, bytes);
    QVERIFY2(error.isEmpty(), qPrintable("FASTQ: " + error));
    error = readeroracle::check(Reader::Embl, bytes);
    QVERIFY2(error.isEmpty(), qPrintable("EMBL: " + error));

    // Opened as each format, and by content under the file's own name.
    for (const SequenceFormat f :
         {SequenceFormat::GenBank, SequenceFormat::Fasta, SequenceFormat::Kor,
          SequenceFormat::Fastq, SequenceFormat::Embl}) {
        error = inputcheck::check(bytes, f, QStringLiteral("input"));
        QVERIFY2(error.isEmpty(), qPrintable(QString("opened as format %1: ").arg(int(f)) + error));
    }
    error = inputcheck::check(bytes, std::nullopt, QFileInfo(path).fileName());
    QVERIFY2(error.isEmpty(), qPrintable("opened by content: " + error));

    // The sniffing target takes the first byte as the choice of file name; the file's own name
    // is tried as well.
    error = readeroracle::checkSniff(bytes, QFileInfo(path).fileName());
    QVERIFY2(error.isEmpty(), qPrintable("sniff: " + error));
    if (!bytes.isEmpty()) {
        const auto& names = readeroracle::sniffNames;
        const QString name = QString::fromLatin1(names[uchar(bytes[0]) % std::size(names)]);
        error = readeroracle::checkSniff(QByteArrayView(bytes).sliced(1), name);
        QVERIFY2(error.isEmpty(), qPrintable("sniff: " + error));
        error = inputcheck::check(bytes.sliced(1), std::nullopt, name);
        QVERIFY2(error.isEmpty(), qPrintable("sniff, opened by content: " + error));
    }
}

QTEST_GUILESS_MAIN(TestFuzzInputs)
#include "tst_fuzzinputs.moc"
