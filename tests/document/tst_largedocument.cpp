// A document past 2^31 characters: a bgzip FASTA of mostly N (tiny on disk, quick to inflate)
// opens whole, with 64-bit record spans and composition, and a .kor of that length is written
// and read back. The same checks run on a small twin, so they are seen to hold where the large
// one cannot run (a store that keeps N runs at a byte a base would need more memory than a
// test may take).

#include "document/composition.h"
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "document/korwriter.h"
#include "document/memorybudget.h"
#include "document/packedsequence.h"
#include "document/sequenceinput.h"
#include "document/sequencereader.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/sparsegenome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

using sparsegenome::BlockLines;
using sparsegenome::FirstBases;
using sparsegenome::LastBases;
using sparsegenome::LineBases;

bool writeGenome(const QString& path, qint64 nLines) {
    return sparsegenome::write(path, nLines);
}

// A .kor's text generated as it is read: the header for count characters, then the run of N
// in 80-character lines and the last bases; nothing of it is held.
class GeneratedKor : public QIODevice {
public:
    GeneratedKor(const KorviaData& data, qint64 runBases)
        : head(data.headerLines() + QByteArray::number(runBases + LastBases.size()) + '\n'),
          run(runBases),
          total(qint64(head.size()) + runBases + runBases / 80 + LastBases.size() + 1) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 n = 0;
        while (n < maxSize && at < total)
            data[n++] = byteAt(at++);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    char byteAt(qint64 i) const {
        if (i < head.size())
            return head[i];
        i -= head.size();
        const qint64 runText = run + run / 80;
        if (i < runText)
            return i % 81 == 80 ? '\n' : 'N';
        i -= runText;
        return i < LastBases.size() ? LastBases[i] : '\n';
    }

    const QByteArray head;
    const qint64 run;
    const qint64 total;
    qint64 at = 0;
};

// Checks the .kor text as the writer sends it: header, count, line lengths, the last bases;
// nothing of it is held either.
class KorChecker : public QIODevice {
public:
    explicit KorChecker(QByteArray expectedHead) : head(std::move(expectedHead)) {}
    bool isSequential() const override { return true; }
    qint64 bytes = 0, lines = 0, wrongLines = 0, others = 0;
    QByteArray headSeen, tail;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override {
        for (qint64 i = 0; i < n; ++i) {
            const char c = data[i];
            ++bytes;
            if (headSeen.size() < head.size()) {
                headSeen += c;
                continue;
            }
            if (c == '\n') {
                ++lines;
                wrongLines += lineLength != 80;
                lineLength = 0;
            } else {
                ++lineLength;
                others += c != 'N';
            }
        }
        tail = (tail + QByteArray(data + std::max<qint64>(0, n - 128), std::min<qint64>(n, 128)))
                   .right(128);
        return n;
    }

private:
    const QByteArray head;
    qint64 lineLength = 0;
};

// ">b\nACGT\n>a\n", a run of N in one line, then "\n": a FASTA of any length made as it is read,
// random access, nothing of it held.
class GeneratedFasta : public QIODevice {
public:
    explicit GeneratedFasta(qint64 runBases) : run(runBases) {}
    qint64 size() const override { return qint64(Head.size()) + run + qint64(Tail.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 from = pos();
        const qint64 n = std::clamp<qint64>(size() - from, 0, maxSize);
        const qint64 runStart = Head.size(), runEnd = runStart + run;
        for (qint64 i = 0; i < n;) {
            const qint64 at = from + i;
            if (at >= runStart && at < runEnd) {
                const qint64 k = std::min(n - i, runEnd - at);
                std::memset(data + i, 'N', size_t(k));
                i += k;
            } else {
                data[i++] = at < runStart ? Head[at] : Tail[at - runEnd];
            }
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr QByteArrayView Head = ">b\nACGT\n>a\n";
    static constexpr QByteArrayView Tail = "\n";
    const qint64 run;
};

} // namespace

class TestLargeDocument : public QObject {
    Q_OBJECT

private slots:
    // Counts past 2^31 without a store: the characters, the records' lengths, and a refusal for
    // memory that gives the 64-bit figures and offers the records (the small one opens alone).
    void countsPastAnInt() {
        const qint64 run = qint64(2'200'000'000);
        GeneratedFasta fasta(run);
        QVERIFY(fasta.open(QIODevice::ReadOnly));
        QCOMPARE(SequenceReader::countCharacters(fasta, SequenceFormat::Fasta), run + 4);
        QVERIFY(fasta.seek(0));
        bool ok = false;
        const RecordTable records = SequenceReader::scanRecords(fasta, SequenceFormat::Fasta, &ok);
        QVERIFY(ok);
        QCOMPARE(records.size(), qsizetype(2));
        QCOMPARE(records.length(0), qint64(4));
        QCOMPARE(records.length(1), run);
        QCOMPARE(records.indexAt(run + 4), qsizetype(1));

        SequenceInput::Request request;
        request.limits.memoryBytes = qint64(64) << 20;
        const SequenceInput::Result refused = SequenceInput::load(fasta, "genome.fa", request);
        QCOMPARE(refused.status, SequenceInput::Status::NoMemory);
        QCOMPARE(refused.count, run + 4);
        QCOMPARE(refused.records.size(), qsizetype(2));
        QCOMPARE(refused.records.length(1), run);
        QVERIFY(refused.sequence.empty());
        QVERIFY2(refused.error.contains(MemoryBudget::formatBytes(
                     PackedSequence::worstCaseBytes(run + 4) + refused.records.bytes())),
                 qPrintable(refused.error));
        request.record = 0;
        const SequenceInput::Result last = SequenceInput::load(fasta, "genome.fa", request);
        QCOMPARE(last.status, SequenceInput::Status::Ok);
        QCOMPARE(last.recordName, QString("b"));
        QCOMPARE(last.sequence.size(), qint64(4));
        QCOMPARE(last.sequence.at(3), 'T');
    }

    void pastAnInt_data() {
        QTest::addColumn<qint64>("runLines");
        // About 2.2 G characters: past 2^31, and record "last" begins beyond it.
        // Under the sanitizers, whose reading is many times slower, the small twin alone.
        if (!qEnvironmentVariableIsSet("KORVIA_SANITIZED"))
            QTest::newRow("past 2^31") << qint64(36'000'000);
        QTest::newRow("small twin") << qint64(200'000);
    }
    void pastAnInt() {
        QFETCH(qint64, runLines);
        const qint64 run = runLines * LineBases;
        const qint64 length = FirstBases.size() + run + LastBases.size();
        if (length > INT_MAX) {
            // What the store holds for a long N run, from a few blocks of one.
            const PackedSequence probe =
                PackedSequence::fromLatin1(QByteArray(4 * PackedSequence::BlockBases, 'N'));
            const double perBase = double(probe.heldBytes()) / double(probe.size());
            if (perBase * double(length) > 1.2e9)
                QSKIP("the store keeps N runs at too many bytes a base for a test's memory");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("genome.fa.bgz");
        QVERIFY(writeGenome(path, runLines));
        QVERIFY(QFile(path).size() < 16 << 20);

        KorviaDoc doc;
        QVERIFY2(doc.openDocument(path), qPrintable(doc.openError()));
        QCOMPARE(doc.length(), length);
        QCOMPARE(doc.sequence().size(), length);
        QCOMPARE(doc.nucCount(), int(std::min<qint64>(length, INT_MAX)));
        // The records and where they lie.
        const RecordTable& records = doc.recordSpans();
        QCOMPARE(records.size(), qsizetype(2));
        QCOMPARE(records.name(0), QString("first"));
        QCOMPARE(records.length(0), FirstBases.size() + run);
        QCOMPARE(records.name(1), QString("last"));
        QCOMPARE(records.length(1), qint64(LastBases.size()));
        QCOMPARE(records.indexAt(length), qsizetype(1));
        QCOMPARE(records.indexAt(length - LastBases.size()), qsizetype(0));
        // The bytes at both ends and across the run.
        QByteArray end(LastBases.size(), Qt::Uninitialized);
        doc.sequence().copyOut(length - LastBases.size(), LastBases.size(), end.data());
        QCOMPARE(end, LastBases);
        QCOMPARE(doc.sequence().at(0), 'A');
        QCOMPARE(doc.sequence().at(FirstBases.size()), 'N');
        QCOMPARE(doc.sequence().at(length - LastBases.size() - 1), 'N');
        // The composition as read, and as counted over the store.
        Composition want;
        want.a = 250 + 10;
        want.c = 250 + 20;
        want.g = 250 + 20;
        want.t = 250 + 10;
        want.other = run;
        QCOMPARE(doc.composition(), want);
        const Composition tail = countComposition(doc.sequence(), length - 99, length);
        QCOMPARE(tail.other, qint64(40));
        QCOMPARE(tail.length(), qint64(100));

        // The .kor of it: written from the store in pieces, checked as it goes.
        const KorviaData data = doc.getModelData();
        KorChecker checker(data.headerLines() + QByteArray::number(length) + '\n');
        QVERIFY(checker.open(QIODevice::WriteOnly));
        QVERIFY(KorWriter::write(checker, data, doc.sequence()));
        QCOMPARE(checker.headSeen, data.headerLines() + QByteArray::number(length) + '\n');
        QCOMPARE(checker.lines, length / 80 + 1);
        // Every line full but the last (the count is no multiple of 80 here).
        QVERIFY(length % 80 != 0);
        QCOMPARE(checker.wrongLines, qint64(1));
        QCOMPARE(checker.others, length - run);
        QVERIFY(checker.tail.endsWith(LastBases.right(length % 80 < 60 ? length % 80 : 60) + '\n'));
    }

    // A .kor past 2^31 characters reads back whole into the store, its count 64-bit, its end
    // within the sequence.
    void korPastAnInt_data() {
        QTest::addColumn<qint64>("run");
        if (!qEnvironmentVariableIsSet("KORVIA_SANITIZED"))
            QTest::newRow("past 2^31") << qint64(2'200'000'000);
        QTest::newRow("small twin") << qint64(8'000'000);
    }
    void korPastAnInt() {
        QFETCH(qint64, run);
        const qint64 length = run + LastBases.size();
        if (length > INT_MAX) {
            const PackedSequence probe =
                PackedSequence::fromLatin1(QByteArray(4 * PackedSequence::BlockBases, 'N'));
            if (double(probe.heldBytes()) / double(probe.size()) * double(length) > 1.2e9)
                QSKIP("the store keeps N runs at too many bytes a base for a test's memory");
        }
        KorviaData data;
        data.endNuc = INT_MAX;
        GeneratedKor kor(data, run);
        QVERIFY(kor.open(QIODevice::ReadOnly));
        PackedSequence out;
        KorviaData read;
        QVERIFY(SequenceReader::readKor(kor, out, read));
        QCOMPARE(out.size(), length);
        QVERIFY(out.isFinished());
        QCOMPARE(out.at(0), 'N');
        QCOMPARE(out.at(length - 1), LastBases.back());
        QCOMPARE(read.endNuc, int(std::min<qint64>(length, INT_MAX)));
        QCOMPARE(read.kVal, data.kVal);
    }
};

QTEST_GUILESS_MAIN(TestLargeDocument)
#include "tst_largedocument.moc"
