// Sequences too long or too large for the memory are refused before they are read, with the
// figures and, for a multi-record file, its records, which then open one at a time. Small
// limits stand in for 2^31 characters and for the machine's memory; one test meets the true
// limit with a compressed file of 2^31 bases.
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"
#include "tests/support/residentmemory.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The most characters a store may hold within bytes, whatever their content.
qint64 largestStored(qint64 bytes) {
    qint64 low = 0, high = bytes;
    while (low < high) {
        const qint64 mid = low + (high - low + 1) / 2;
        if (PackedSequence::worstCaseBytes(mid) <= bytes)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

enum class Packing { Plain, Gzip, Members };

// Members: gzip members whose last one states a small size, so the reading cannot know the
// size ahead and has to stop at the limit by itself.
QByteArray pack(const QByteArray& plain, Packing how) {
    switch (how) {
    case Packing::Plain:
        return plain;
    case Packing::Gzip:
        return gzipfiles::gzipMember(plain);
    case Packing::Members:
        return gzipfiles::gzipMember(plain) + gzipfiles::gzipMember("\n");
    }
    return {};
}

QByteArray sequenceOf(const KorviaDoc& doc) {
    return readeroracle::toBytes(*doc.getNucList());
}

SequenceReader::Limits countLimit(qint64 n) {
    SequenceReader::Limits limits;
    limits.maxCount = n;
    return limits;
}

// Three FASTA records of 3000, 500 and 1500 bases, one unnamed part before them.
struct Records {
    QByteArray file;
    std::vector<SequenceRecord> list;
    std::vector<QByteArray> sequences;
};

Records fastaRecords() {
    Records r;
    const QByteArray lead = bases(40, 1);
    r.file = lead + "\n";
    r.list.push_back({"", 40});
    r.sequences.push_back(lead);
    const struct {
        const char* name;
        int length;
    } parts[] = {{"chr1", 3000}, {"chr2", 500}, {"chrM", 1500}};
    unsigned seed = 2;
    for (const auto& p : parts) {
        const QByteArray seq = bases(p.length, seed++);
        r.file += fasta(seq, QByteArray(p.name) + " some description");
        r.list.push_back({QString::fromLatin1(p.name), p.length});
        r.sequences.push_back(seq);
    }
    return r;
}

Records genBankRecords() {
    Records r;
    unsigned seed = 9;
    for (const char* name : {"NC_001", "NC_002"}) {
        const QByteArray seq = bases(name[5] == '1' ? 2000 : 1200, seed++).toLower();
        r.file += "LOCUS       " + QByteArray(name) + "  " + QByteArray::number(seq.size()) +
                  " bp    DNA\nORIGIN\n";
        for (qsizetype at = 0; at < seq.size(); at += 60)
            r.file += QByteArray::number(at + 1).rightJustified(9) + ' ' + seq.mid(at, 60) + '\n';
        r.file += "//\n";
        r.list.push_back({QString::fromLatin1(name), seq.size()});
        r.sequences.push_back(seq);
    }
    return r;
}

// Three FASTQ reads of 700, 0 and 1500 bases, wrapped at 60 (qualities too, '@' among them).
Records fastqRecords() {
    Records r;
    unsigned seed = 21;
    for (const auto& [name, length] : {std::pair{"read1", 700}, {"read2", 0}, {"read3", 1500}}) {
        const QByteArray seq = bases(length, seed++);
        r.file += "@" + QByteArray(name) + " 1:N:0:ATCACG\n";
        for (qsizetype at = 0; at < seq.size(); at += 60)
            r.file += seq.mid(at, 60) + '\n';
        r.file += "+\n";
        const QByteArray quality = QByteArray("@F+#").repeated(length).left(length);
        for (qsizetype at = 0; at < quality.size(); at += 60)
            r.file += quality.mid(at, 60) + '\n';
        r.list.push_back({QString::fromLatin1(name), length});
        r.sequences.push_back(seq);
    }
    return r;
}

// Two EMBL entries of 1300 and 900 bases, the position at the end of each line.
Records emblRecords() {
    Records r;
    unsigned seed = 31;
    for (const char* name : {"X56734", "X56735"}) {
        const QByteArray seq = bases(name[5] == '4' ? 1300 : 900, seed++).toLower();
        r.file += "ID   " + QByteArray(name) + "; SV 1; linear; mRNA; STD; PLN; " +
                  QByteArray::number(seq.size()) + " BP.\nXX\nSQ   Sequence\n";
        for (qsizetype at = 0; at < seq.size(); at += 60)
            r.file += "     " + seq.mid(at, 60) + ' ' +
                      QByteArray::number(std::min(at + 60, seq.size())) + '\n';
        r.file += "//\n";
        r.list.push_back({QString::fromLatin1(name), seq.size()});
        r.sequences.push_back(seq);
    }
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Packing)

class TestOpenLimits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir workDir;

    QString write(const QString& name, const QByteArray& bytes) {
        return writeFile(workDir.filePath(name), bytes);
    }

    // A document read from a small file, to show that a refused open changes nothing.
    std::unique_ptr<KorviaDoc> openedDocument() {
        auto doc = std::make_unique<KorviaDoc>();
        const QString path =
            write("before.kor", kor(9, 2, 3, 7, 40, "12.5", allOn(), "ACGTACGTAC"));
        if (!doc->openDocument(path))
            qFatal("cannot read %s", qPrintable(path));
        return doc;
    }

    static void verifyUnchanged(const KorviaDoc& doc) {
        QCOMPARE(sequenceOf(doc), QByteArray("ACGTACGTAC"));
        QCOMPARE(doc.title(), QString("before.kor"));
        QVERIFY(doc.pathName().endsWith("/before.kor"));
        QCOMPARE(doc.getModelData().kVal, 9);
        QCOMPARE(doc.getModelData().endNuc, 7);
        QVERIFY(doc.canSaveInPlace());
    }

private slots:
    void initTestCase() { QVERIFY(workDir.isValid()); }
    void cleanup() { MemoryBudget::setAvailableOverride(-1); }

    // Up to the limit opens; one character more is refused with the figures, in every format,
    // whether the size is known ahead or not. A multi-record file offers its records.
    void tooLong_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Packing>("packing");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<SequenceRecord>>("records");
        const Records fa = fastaRecords();
        const Records gb = genBankRecords();
        const Records fq = fastqRecords();
        const Records em = emblRecords();
        const QByteArray single = fasta(bases(5000, 4), "only");
        const QByteArray k = kor(300, 1, 1, 4, 40, "750", allOn(), bases(5000, 5));
        const struct {
            const char* what;
            Packing packing;
        } packings[] = {
            {"plain", Packing::Plain}, {"gzip", Packing::Gzip}, {"members", Packing::Members}};
        for (const auto& p : packings) {
            const QString w = QString::fromLatin1(p.what);
            QTest::newRow(qPrintable("fasta records " + w))
                << fa.file << p.packing << 5040 << fa.list;
            QTest::newRow(qPrintable("genbank records " + w))
                << gb.file << p.packing << 3200 << gb.list;
            QTest::newRow(qPrintable("fasta, one record " + w))
                << single << p.packing << 5000 << std::vector<SequenceRecord>{};
            QTest::newRow(qPrintable("kor " + w))
                << k << p.packing << 5000 << std::vector<SequenceRecord>{};
            QTest::newRow(qPrintable("fastq records " + w))
                << fq.file << p.packing << 2200 << fq.list;
            QTest::newRow(qPrintable("embl records " + w))
                << em.file << p.packing << 2200 << em.list;
        }
    }
    void tooLong() {
        QFETCH(QByteArray, file);
        QFETCH(Packing, packing);
        QFETCH(int, count);
        QFETCH(std::vector<SequenceRecord>, records);
        const QString path =
            write(packing == Packing::Plain ? "long.txt" : "long.txt.gz", pack(file, packing));

        KorviaDoc fits;
        fits.setReadLimits(countLimit(count));
        QVERIFY2(fits.openDocument(path), qPrintable(fits.openError()));
        QCOMPARE(fits.nucCount(), count);
        QVERIFY(fits.openError().isEmpty());

        auto doc = openedDocument();
        doc->setReadLimits(countLimit(count - 1));
        QVERIFY(!doc->openDocument(path));
        QCOMPARE(doc->openError(),
                 QString("The sequence has %1 characters; Korvia opens at most %2.")
                     .arg(QLocale(QLocale::English).toString(count))
                     .arg(QLocale(QLocale::English).toString(count - 1)));
        verifyUnchanged(*doc);
        QCOMPARE(doc->recordsOffered(), !records.empty());
        QCOMPARE(doc->offeredRecords(), records);

        // A success afterwards forgets the refusal.
        doc->setReadLimits({});
        QVERIFY(doc->openDocument(path));
        QVERIFY(doc->openError().isEmpty());
        QVERIFY(!doc->recordsOffered());
        QVERIFY(doc->offeredRecords().empty());
    }

    // Not enough memory: refused with the figures, nothing else changes; a multi-record file
    // offers its records.
    void noMemory_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Packing>("packing");
        QTest::addColumn<bool>("offered");
        const QByteArray big = fasta(bases(300 * 1000, 6), "big");
        QTest::newRow("plain") << big << Packing::Plain << false;
        QTest::newRow("gzip") << big << Packing::Gzip << false;
        QTest::newRow("members") << big << Packing::Members << false;
        QTest::newRow("records") << big + fasta(bases(1000, 7), "small") << Packing::Plain << true;
        QTest::newRow("records, members")
            << big + fasta(bases(1000, 7), "small") << Packing::Members << true;
    }
    void noMemory() {
        QFETCH(QByteArray, file);
        QFETCH(Packing, packing);
        QFETCH(bool, offered);
        const QString path = write("big.fa.gz", pack(file, packing));
        auto doc = openedDocument();
        auto other = openedDocument();
        // 100 kB to spare beyond what the budget keeps for the rest of the program.
        const qint64 spare = 100 * 1000;
        MemoryBudget::setAvailableOverride((qint64(256) << 20) + spare);
        QCOMPARE(MemoryBudget::spareBytes(), spare);
        QVERIFY(!doc->openDocument(path));
        const qint64 count = offered ? 301 * 1000 : 300 * 1000;
        // The store's worst case with the record table of the records offered.
        RecordTable single;
        single.append("big", 300 * 1000);
        const qint64 offeredTable = offered ? doc->offeredRecords().bytes() : single.bytes();
        const QString needed =
            MemoryBudget::formatBytes(PackedSequence::worstCaseBytes(count) + offeredTable);
        QCOMPARE(doc->openError(),
                 MemoryBudget::refusal(
                     "Opening", PackedSequence::worstCaseBytes(count) + offeredTable, spare));
        QVERIFY(doc->openError().startsWith("Opening needs about "));
        QVERIFY(doc->openError().contains(needed));
        QVERIFY(doc->openError().contains("which leaves 100.0 kB."));
        verifyUnchanged(*doc);
        verifyUnchanged(*other);
        QCOMPARE(doc->recordsOffered(), offered);
        if (offered)
            QCOMPARE(doc->offeredRecords(),
                     (std::vector<SequenceRecord>{{"big", 300 * 1000}, {"small", 1000}}));

        // The records that fit open; with enough memory the whole file does.
        if (offered) {
            KorviaDoc small;
            QVERIFY(small.openRecord(path, 1));
            QCOMPARE(small.nucCount(), 1000);
            KorviaDoc large;
            QVERIFY(!large.openRecord(path, 0));
            QVERIFY(large.openError().startsWith(
                "Opening needs about " +
                MemoryBudget::formatBytes(PackedSequence::worstCaseBytes(300 * 1000))));
            QVERIFY(!large.recordsOffered());
        }
        MemoryBudget::setAvailableOverride(-1);
        KorviaDoc whole;
        QVERIFY(whole.openDocument(path));
        QCOMPARE(whole.nucCount(), int(count));
        // An explicit budget is kept as well, for the sequence and its record table.
        const qint64 table = whole.recordSpans().bytes();
        QVERIFY(table > 0);
        SequenceReader::Limits limits;
        limits.memoryBytes = PackedSequence::worstCaseBytes(count) + table - 1;
        whole.setReadLimits(limits);
        QVERIFY(!whole.openDocument(path));
        QCOMPARE(whole.nucCount(), int(count));
        limits.memoryBytes = PackedSequence::worstCaseBytes(count) + table;
        whole.setReadLimits(limits);
        QVERIFY(whole.openDocument(path));
    }

    // The record table counts as the sequence does: ten thousand tiny records whose characters
    // fit the memory but not with their names are refused with both in the figures.
    void recordTableCounted_data() {
        QTest::addColumn<Packing>("packing");
        QTest::newRow("plain") << Packing::Plain;
        QTest::newRow("gzip") << Packing::Gzip;
    }
    void recordTableCounted() {
        QFETCH(Packing, packing);
        QByteArray text;
        for (int i = 0; i < 10000; ++i)
            text += ">r" + QByteArray::number(i).rightJustified(5, '0') + "\nACGTAC\n";
        const QString path = write("tiny.fa.gz", pack(text, packing));
        // The characters' worst case, 220 kB of table: 6 bytes of name and two numbers a record.
        const qint64 table = 10000 * (6 + RecordTable::PerRecordBytes);
        const qint64 needed = PackedSequence::worstCaseBytes(60000) + table;
        // The table fits, the characters' room beside it does not; the refusal gives the worst
        // case of both.
        MemoryBudget::setAvailableOverride((qint64(256) << 20) + table + 100 * 1000);
        auto refused = openedDocument();
        QVERIFY(!refused->openDocument(path));
        QCOMPARE(refused->openError(), MemoryBudget::refusal("Opening", needed));
        QVERIFY(refused->recordsOffered());
        QCOMPARE(refused->offeredRecords().size(), 10000);
        QCOMPARE(refused->offeredRecords().bytes(), table);
        verifyUnchanged(*refused);

        MemoryBudget::setAvailableOverride((qint64(256) << 20) + needed);
        KorviaDoc opened;
        QVERIFY2(opened.openDocument(path), qPrintable(opened.openError()));
        QCOMPARE(opened.nucCount(), 60000);
        QCOMPARE(opened.recordSpans().size(), 10000);
        QCOMPARE(opened.recordSpans().name(9999), QString("r09999"));
        QCOMPARE(opened.recordSpans().span(9999), (SequenceSpan{59995, 60000}));
    }

    // A refusal says what is available, what of it is kept in reserve and what that leaves,
    // figures that never read as the same number when they are not.
    void refusalSaysWhatIsKept_data() {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("needed");
        QTest::addColumn<qint64>("allowed"); // -1: the system's own figures
        QTest::addColumn<QString>("text");
        const QString kept = " is kept in reserve for the system and the program's windows";
        QTest::newRow("a tenth kept")
            << qint64(8900) * 1000 * 1000 << qint64(8040) * 1000 * 1000 << qint64(-1)
            << "This view needs about 8.04 GB of memory; 8.9 GB is "
               "available and 890.0 MB of it" +
                   kept + ", which leaves 8.01 GB.";
        QTest::newRow("256 MiB kept")
            << qint64(300) * 1000 * 1000 << qint64(40) * 1000 * 1000 << qint64(-1)
            << "This view needs about 40.0 MB of memory; 300.0 MB is available and 268.4 MB of "
               "it" +
                   kept + ", which leaves 31.6 MB.";
        QTest::newRow("nothing left")
            << qint64(100) * 1000 * 1000 << qint64(1000) << qint64(-1)
            << "This view needs about 1.0 kB of memory; 100.0 MB is available and 100.0 MB of "
               "it" +
                   kept + ", which leaves 0 bytes.";
        QTest::newRow("a bound of its own")
            << qint64(8900) * 1000 * 1000 << qint64(20000) << qint64(19990)
            << QString("This view needs about 20.00 kB of memory, but it may use only 19.99 kB.");
        QTest::newRow("a bound that is the spare")
            << qint64(300) * 1000 * 1000 << qint64(40) * 1000 * 1000
            << qint64(300) * 1000 * 1000 - (qint64(256) << 20)
            << "This view needs about 40.0 MB of memory; 300.0 MB is available and 268.4 MB of "
               "it" +
                   kept + ", which leaves 31.6 MB.";
    }
    void refusalSaysWhatIsKept() {
        QFETCH(qint64, available);
        QFETCH(qint64, needed);
        QFETCH(qint64, allowed);
        QFETCH(QString, text);
        MemoryBudget::setAvailableOverride(available);
        QCOMPARE(MemoryBudget::reserveBytes() + MemoryBudget::spareBytes(), available);
        const QString refusal = allowed < 0 ? MemoryBudget::refusal("This view", needed)
                                            : MemoryBudget::refusal("This view", needed, allowed);
        QCOMPARE(refusal, text);
    }

    // A plain file whose size passes the count limit only by its line ends and header is read
    // once, not counted first; the progress it reports ends at the file's size.
    void readOnceJustUnderTheLimit() {
        const qint64 count = 2 * 1000 * 1000;
        const QString path = write("under.fa", fasta(bases(int(count), 8), "under"));
        QVERIFY(QFile(path).size() > count);
        SequenceInput::Request request;
        request.limits.maxCount = count;
        std::atomic<bool> cancel{false};
        std::atomic<qint64> progress{0};
        const SequenceInput::Result read =
            KorviaDoc::readFile(path, request, ReadWatch{&cancel, &progress});
        QCOMPARE(read.status, SequenceInput::Status::Ok);
        QCOMPARE(qint64(read.sequence.size()), count);
        QCOMPARE(progress.load(), QFile(path).size());

        // Counted on a device of its own: the start once to sniff, then the file once.
        class CountingBuffer : public QBuffer {
        public:
            qint64 total = 0;

        protected:
            qint64 readData(char* data, qint64 maxSize) override {
                const qint64 n = QBuffer::readData(data, maxSize);
                total += std::max<qint64>(n, 0);
                return n;
            }
        } device;
        device.setData(readFile(path));
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(SequenceInput::load(device, path, request).status, SequenceInput::Status::Ok);
        QVERIFY2(device.total <= SequenceReader::SniffBytes + device.size(),
                 qPrintable(QString::number(device.total)));
    }

    // One record at a time: its characters only, named after the file and the record, never
    // saved over the file.
    void openRecord_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Packing>("packing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::newRow("fasta") << fastaRecords().file << Packing::Plain << "g.fa" << 4;
        QTest::newRow("fasta gzip") << fastaRecords().file << Packing::Gzip << "g.fa.gz" << 4;
        QTest::newRow("genbank") << genBankRecords().file << Packing::Plain << "g.gbk" << 2;
        QTest::newRow("genbank members") << genBankRecords().file << Packing::Members << "g" << 2;
        QTest::newRow("fastq") << fastqRecords().file << Packing::Plain << "g.fq" << 3;
        QTest::newRow("fastq gzip") << fastqRecords().file << Packing::Gzip << "g.fq.gz" << 3;
        QTest::newRow("embl") << emblRecords().file << Packing::Plain << "g.embl" << 2;
    }
    void openRecord() {
        QFETCH(QByteArray, file);
        QFETCH(Packing, packing);
        QFETCH(QString, name);
        QFETCH(int, records);
        const Records r = name.contains(".fq")     ? fastqRecords()
                          : name.contains(".embl") ? emblRecords()
                          : records == 4           ? fastaRecords()
                                                   : genBankRecords();
        const QString path = write(name, pack(file, packing));
        for (int i = 0; i < records; ++i) {
            KorviaDoc doc;
            // A record without sequence is refused alone as it is left out of the whole.
            if (r.list[size_t(i)].length == 0) {
                QVERIFY(!doc.openRecord(path, i));
                QCOMPARE(doc.openError(), QString("Record %1 holds no sequence.").arg(i + 1));
                continue;
            }
            QVERIFY2(doc.openRecord(path, i), qPrintable(doc.openError()));
            QVERIFY(doc.openError().isEmpty());
            QCOMPARE(sequenceOf(doc), r.sequences[size_t(i)]);
            QCOMPARE(doc.getModelData().endNuc, int(r.list[size_t(i)].length));
            QCOMPARE(doc.pathName(), path);
            const QString recordName =
                r.list[size_t(i)].name.isEmpty() ? QString::number(i + 1) : r.list[size_t(i)].name;
            QCOMPARE(doc.title(), name + " [" + recordName + "]");
            QVERIFY(!doc.canSaveInPlace());
            QVERIFY(doc.saveDocument(workDir.filePath("record.kor")));
            QVERIFY(doc.canSaveInPlace());
        }
        KorviaDoc none;
        none.setTitle("kept");
        QVERIFY(!none.openRecord(path, records));
        QCOMPARE(none.openError(), QString("The file has no record %1.").arg(records + 1));
        QCOMPARE(none.title(), QString("kept"));
        QCOMPARE(none.nucCount(), 0);

        // A record longer than the limit is refused like a whole file; a shorter one opens.
        const auto longest = std::max_element(
            r.list.begin(), r.list.end(),
            [](const SequenceRecord& a, const SequenceRecord& b) { return a.length < b.length; });
        // Of the records with sequence.
        const auto shortest = std::min_element(
            r.list.begin(), r.list.end(), [](const SequenceRecord& a, const SequenceRecord& b) {
                return a.length > 0 && (b.length == 0 || a.length < b.length);
            });
        KorviaDoc limited;
        limited.setReadLimits(countLimit(longest->length - 1));
        QVERIFY(!limited.openRecord(path, int(longest - r.list.begin())));
        QVERIFY(limited.openError().startsWith("The sequence has "));
        QVERIFY(!limited.recordsOffered());
        QVERIFY(limited.openRecord(path, int(shortest - r.list.begin())));
        QCOMPARE(limited.nucCount(), int(shortest->length));
    }

    void openRecordOfKor() {
        KorviaDoc doc;
        QVERIFY(
            !doc.openRecord(write("r.kor", kor(300, 1, 1, 4, 40, "750", allOn(), "ACGTAC")), 0));
        QCOMPARE(doc.openError(), QString("A .kor file holds no records."));
        QCOMPARE(doc.nucCount(), 0);
    }

    // A compressed file whose stated size is far below what it holds (gzip members, the last
    // one tiny, state the last one's size) is refused soon after the count passes the limit or
    // the memory: neither read to its end nor held in memory up to the limit.
    void statedSizeLies_data() {
        QTest::addColumn<qint64>("maxCount");
        QTest::addColumn<qint64>("memoryBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("length limit") << qint64(40'000'000) << qint64(-1)
                                      << "The sequence has more than 40,000,000 characters; "
                                         "Korvia opens at most 40,000,000.";
        QTest::newRow("memory") << std::numeric_limits<qint64>::max() << qint64(80'000'000)
                                << "but it may use only 80.0";
    }
    void statedSizeLies() {
        QFETCH(qint64, maxCount);
        QFETCH(qint64, memoryBytes);
        QFETCH(QString, error);
        const qint64 n = qint64(128) << 20;
        const QString path = workDir.filePath("lies.fa.gz");
        {
            const QByteArray many = ">x\n" + QByteArray(n, 'A') + "\n";
            writeFile(path, gzipfiles::gzipMember(many, 1) + gzipfiles::gzipMember("\n"));
        }
        QVERIFY(QFile(path).size() < 2 << 20);
        SequenceReader::Limits limits;
        limits.maxCount = maxCount;
        limits.memoryBytes = memoryBytes;
        const qint64 largest = memoryBytes < 0 ? maxCount : largestStored(memoryBytes);

        resetPeakResident();
        const long before = statusKiB("VmRSS");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        SequenceInput::Request request;
        request.limits = limits;
        const SequenceInput::Result read = SequenceInput::load(file, path, request);
        const long peak = statusKiB("VmHWM");
        QVERIFY(read.status == SequenceInput::Status::TooLong ||
                read.status == SequenceInput::Status::NoMemory);
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
        QVERIFY(read.sequence.empty());
        // Counted a little past the bound, not to the end.
        QVERIFY2(read.count > largest && read.count < largest + (4 << 20),
                 qPrintable(QString::number(read.count)));
        // Nothing near the bound's 80 MB was held.
        qInfo("peak resident memory %ld MiB above the start", (peak - before) / 1024);
        // Far below the 80 MB that even the 40 M characters of the length limit take with the
        // block they grow from: room for the decoder's buffers and a sanitizer's own memory.
        QVERIFY(peak - before < 96 * 1024);

        KorviaDoc doc;
        doc.setReadLimits(limits);
        QVERIFY(!doc.openDocument(path));
        QVERIFY2(doc.openError().contains(error), qPrintable(doc.openError()));
        QCOMPARE(doc.nucCount(), 0);
        QFile::remove(path);
    }

    // A cancel is seen by the reading itself between blocks, also where the decompressed data
    // runs far ahead of the file's bytes: nothing more is read or kept.
    void cancelStopsTheReading_data() {
        QTest::addColumn<Packing>("packing");
        QTest::newRow("gzip") << Packing::Gzip;
        QTest::newRow("members") << Packing::Members;
    }
    void cancelStopsTheReading() {
        QFETCH(Packing, packing);
        const qint64 n = qint64(128) << 20;
        const QString path = workDir.filePath("cancel.fa.gz");
        {
            const QByteArray many = ">x\n" + QByteArray(n, 'C') + "\n";
            writeFile(path, pack(many, packing));
        }
        // Cancelled once the reading of the data has begun (after the head is looked at); the
        // file goes on giving its bytes, as one already read ahead would.
        class CancellingFile : public QFile {
        public:
            CancellingFile(const QString& name, std::atomic<bool>& flag)
                : QFile(name), cancel(flag) {}

        protected:
            qint64 readData(char* data, qint64 maxSize) override {
                const qint64 got = QFile::readData(data, maxSize);
                if (got > 0 && ++reads == 2)
                    cancel.store(true);
                return got;
            }

        private:
            std::atomic<bool>& cancel;
            int reads = 0;
        };
        std::atomic<bool> cancel{false};
        resetPeakResident();
        const long before = statusKiB("VmRSS");
        CancellingFile file(path, cancel);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        SequenceInput::Request request;
        request.limits.cancel = &cancel;
        const SequenceInput::Result read = SequenceInput::load(file, path, request);
        const long peak = statusKiB("VmHWM");
        QVERIFY(cancel.load());
        QCOMPARE(read.status, SequenceInput::Status::Unreadable);
        QVERIFY(read.sequence.empty());
        qInfo("peak resident memory %ld MiB above the start", (peak - before) / 1024);
        // Half of what the characters alone would take (256 MiB): room for the decoder's
        // buffers and a sanitizer's own memory, none for the sequence.
        QVERIFY(peak - before < 128 * 1024);
        QFile::remove(path);
    }

    // A gzip stream of 2^31 bases (about 2 MB at level 1) past a count limit of an int, or past
    // a memory budget, is refused, and reading it never took more than a few tens of MB.
    void trueLimit_data() {
        QTest::addColumn<qint64>("maxCount");
        QTest::addColumn<qint64>("memoryBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("count limit of an int")
            << qint64(INT_MAX) << qint64(-1)
            << "The sequence has 2,147,483,648 characters; Korvia opens at most 2,147,483,647.";
        const qint64 budget = qint64(512) << 20;
        QTest::newRow("memory") << std::numeric_limits<qint64>::max() << budget
                                << "but it may use only ";
    }
    void trueLimit() {
        QFETCH(qint64, maxCount);
        QFETCH(qint64, memoryBytes);
        QFETCH(QString, error);
        if (qEnvironmentVariableIntValue("KORVIA_SANITIZED"))
            QSKIP("decompresses 2 GB twice: too slow under the sanitizers");
        const QString path = workDir.filePath("huge.fa.gz");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            z_stream zs{};
            // Runs only: as small as deflate gets (about 1:1030), and quick to make.
            QCOMPARE(deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 9, Z_RLE), Z_OK);
            const QByteArray head = ">huge\n";
            const QByteArray block(1 << 20, 'A');
            std::vector<char> buf(1 << 20);
            auto put = [&](const QByteArray& in, int flush) {
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
                zs.avail_in = uInt(in.size());
                do {
                    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
                    zs.avail_out = uInt(buf.size());
                    deflate(&zs, flush);
                    out.write(buf.data(), qint64(buf.size() - zs.avail_out));
                } while (zs.avail_out == 0);
            };
            put(head, Z_NO_FLUSH);
            for (int i = 0; i < 2048; ++i)
                put(block, Z_NO_FLUSH);
            put("\n", Z_FINISH);
            deflateEnd(&zs);
        }
        QVERIFY(QFile(path).size() < 4 << 20);

        // Peak resident memory from here on.
        resetPeakResident();
        const long before = statusKiB("VmRSS");
        KorviaDoc doc;
        SequenceReader::Limits limits;
        limits.maxCount = maxCount;
        limits.memoryBytes = memoryBytes;
        doc.setReadLimits(limits);
        QVERIFY(!doc.openDocument(path));
        const long peak = statusKiB("VmHWM");
        QVERIFY2(doc.openError().contains(error), qPrintable(doc.openError()));
        QCOMPARE(doc.nucCount(), 0);
        QVERIFY(!doc.recordsOffered());
        qInfo("peak resident memory %ld MiB above the start", (peak - before) / 1024);
        QVERIFY(peak - before < 256 * 1024);
    }
};

QTEST_GUILESS_MAIN(TestOpenLimits)
#include "tst_openlimits.moc"
