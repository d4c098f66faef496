// A closed document gives its memory back to the system: the resident size returns to where it
// was before the document was opened. Its own program, since the allocator is set up for the
// whole process (as the program's main does).
#include "document/backgroundrelease.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/residentmemory.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>

class TestMemoryRelease : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIntValue("KORVIA_SANITIZED"))
            QSKIP("AddressSanitizer has an allocator of its own, which holds freed memory back");
        MemoryBudget::configureAllocator();
        QVERIFY(workDir.isValid());
    }

    void closeGivesMemoryBack_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("FASTA") << "big.fa";
        QTest::newRow("gzip") << "big.fa.gz";
        QTest::newRow("bgzip") << "big.fa.bgz";
    }
    void closeGivesMemoryBack() {
        QFETCH(QString, name);
        const qint64 bases = 40 * 1000 * 1000;
        const QString path = workDir.filePath(name);
        {
            const QByteArray text = fasta(::bases(int(bases), 3), "forty megabases");
            writeFile(path, name.endsWith(".gz")    ? gzipfiles::gzipMember(text, 1)
                            : name.endsWith(".bgz") ? gzipfiles::bgzf(text, 1)
                                                    : text);
        }
        MemoryBudget::releaseFreeMemory();

        const qint64 before = residentBytes();
        auto doc = std::make_unique<KorviaDoc>();
        QVERIFY(doc->openDocument(path));
        QCOMPARE(qint64(doc->nucCount()), bases);
        const qint64 open = residentBytes();
        const qint64 held = doc->heldBytes();
        QVERIFY(held >= doc->sequence().heldBytes());
        doc.reset();
        // The sequence is freed on the release worker.
        BackgroundRelease::waitForAll();
        MemoryBudget::releaseFreeMemory();
        const qint64 after = residentBytes();
        qInfo("resident: %.1f MB before, %.1f MB open, %.1f MB after closing", double(before) / 1e6,
              double(open) / 1e6, double(after) / 1e6);
        // The measure sees the sequence's store come and go.
        QVERIFY(open - before > held * 9 / 10);
        QVERIFY2(after <= before + before / 10 + (qint64(8) << 20),
                 qPrintable(QString("%1 bytes more than before").arg(after - before)));
    }

    // A million tiny records: each costs its six bases, its name and two numbers, not an
    // object of its own, and all of it goes back when the document closes.
    void manyRecordsCostLittle_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("FASTA") << "tiny.fa";
        QTest::newRow("gzip") << "tiny.fa.gz";
    }
    void manyRecordsCostLittle() {
        QFETCH(QString, name);
        constexpr qint64 Records = 1000 * 1000;
        const QString path = workDir.filePath(name);
        {
            QByteArray text;
            for (qint64 i = 1; i <= Records; ++i)
                text += ">r" + QByteArray::number(i) + "\nACGTAC\n";
            writeFile(path, name.endsWith(".gz") ? gzipfiles::gzipMember(text, 1) : text);
        }
        MemoryBudget::releaseFreeMemory();

        const qint64 before = residentBytes();
        auto doc = std::make_unique<KorviaDoc>();
        QVERIFY(doc->openDocument(path));
        QCOMPARE(qint64(doc->recordSpans().size()), Records);
        const qint64 open = residentBytes();
        const qint64 held = doc->heldBytes();
        QVERIFY(held >= doc->sequence().heldBytes());
        doc.reset();
        // The sequence and the table are freed on the release worker.
        BackgroundRelease::waitForAll();
        MemoryBudget::releaseFreeMemory();
        const qint64 after = residentBytes();
        qInfo("resident: %.1f MB before, %.1f MB open, %.1f MB after closing", double(before) / 1e6,
              double(open) / 1e6, double(after) / 1e6);
        // 12 bytes of bases, about 7 of name and 16 of numbers a record.
        QVERIFY2(open - before < Records * 48,
                 qPrintable(QString("%1 bytes a record").arg((open - before) / Records)));
        QVERIFY2(after <= before + before / 10 + (qint64(8) << 20),
                 qPrintable(QString("%1 bytes more than before").arg(after - before)));
    }
};

QTEST_GUILESS_MAIN(TestMemoryRelease)
#include "tst_memoryrelease.moc"
