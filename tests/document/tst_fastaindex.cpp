// A FASTA file with its index beside it (NAME.fai, and NAME.gzi for bgzip data) lists its records
// from the index, the same records a reading of the whole file lists; an index that does not fit
// its file, is older than it or is damaged is left aside with a note, and the file reads as
// without one.
#include "document/fastaindex.h"
#include "document/sequenceinput.h"
#include "document/sequencereader.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Written {
    QByteArray data;
    QByteArray fai;
};

struct Spec {
    QByteArray name;
    int length;
    int lineBases;
};

// A FASTA file of the given records, and its index as it is laid out: each record's first base
// and its lines counted as they are written.
Written fasta(const std::vector<Spec>& records, bool crlf = false) {
    const QByteArray end = crlf ? "\r\n" : "\n";
    Written out;
    const char bases[] = "ACGT";
    for (const Spec& r : records) {
        out.data += ">" + r.name + " some description" + end;
        const qint64 offset = out.data.size();
        for (int i = 0; i < r.length; ++i) {
            out.data += bases[(i * 7 + r.name.size()) % 4];
            if ((i + 1) % r.lineBases == 0 || i + 1 == r.length)
                out.data += end;
        }
        out.fai += r.name + "\t" + QByteArray::number(r.length) + "\t" +
                   QByteArray::number(offset) + "\t" + QByteArray::number(r.lineBases) + "\t" +
                   QByteArray::number(r.lineBases + end.size()) + "\n";
    }
    return out;
}

// data as bgzip in blocks of blockInput bytes and its block index: every block but the first,
// where it starts in the file and in the data.
std::pair<QByteArray, QByteArray> bgzipWithIndex(const QByteArray& data, qsizetype blockInput) {
    QByteArray packed;
    QByteArray gzi;
    quint64 count = 0;
    QByteArray pairs;
    const auto le = [](QByteArray& to, quint64 v) {
        for (int i = 0; i < 8; ++i)
            to.append(char((v >> (8 * i)) & 0xff));
    };
    for (qsizetype at = 0; at < data.size(); at += blockInput) {
        if (at > 0) {
            le(pairs, quint64(packed.size()));
            le(pairs, quint64(at));
            ++count;
        }
        packed += gzipfiles::bgzfBlock(data.sliced(at, std::min(blockInput, data.size() - at)));
    }
    packed += gzipfiles::bgzfBlock({});
    le(gzi, count);
    gzi += pairs;
    return {packed, gzi};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// The records of path listed as a refusal lists them (nothing kept).
SequenceInput::Result listed(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    SequenceInput::Request request;
    request.limits.maxCount = 0;
    return SequenceInput::load(file, path, request);
}

// The records a full reading of the plain data lists.
RecordTable scanned(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return SequenceReader::scanRecords(buffer, SequenceFormat::Fasta);
}

// A file that counts the bytes read from it.
class CountingFile : public QFile {
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QFile::readData(data, maxSize);
        bytesRead += std::max<qint64>(n, 0);
        return n;
    }
};

const std::vector<Spec> genome = {
    {"chr1", 1000, 60}, {"chr2", 61, 60}, {"chrM", 0, 60}, {"chr3", 120, 60}, {"x", 1, 7}};

} // namespace

class TestFastaIndex : public QObject {
    Q_OBJECT

private slots:
    void listsRecordsFromIndex_data();
    void listsRecordsFromIndex();
    void ignoresIndexThatDoesNotFit_data();
    void ignoresIndexThatDoesNotFit();
    void readsOneRecordWithIndex();
    void seeksToOneRecord();
    void parsesDamagedIndexesSafely();
};

void TestFastaIndex::listsRecordsFromIndex_data() {
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<bool>("bgzip");
    QTest::addColumn<int>("blockInput");
    QTest::newRow("plain") << false << false << 0;
    QTest::newRow("plain CR LF") << true << false << 0;
    QTest::newRow("bgzip one block") << false << true << int(gzipfiles::BgzfBlockInput);
    QTest::newRow("bgzip small blocks") << false << true << 100;
    QTest::newRow("bgzip CR LF") << true << true << 333;
}

void TestFastaIndex::listsRecordsFromIndex() {
    QFETCH(bool, crlf);
    QFETCH(bool, bgzip);
    QFETCH(int, blockInput);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Written w = fasta(genome, crlf);
    const QString path = dir.filePath(bgzip ? "genome.fa.gz" : "genome.fa");
    if (bgzip) {
        const auto [packed, gzi] = bgzipWithIndex(w.data, blockInput);
        QVERIFY(writeFile(path, packed));
        QVERIFY(writeFile(path + ".gzi", gzi));
    } else {
        QVERIFY(writeFile(path, w.data));
    }
    // Without an index the file is read through; with it the same records come from the index.
    const SequenceInput::Result without = listed(path);
    QCOMPARE(without.status, SequenceInput::Status::TooLong);
    QVERIFY(!without.indexed);
    QVERIFY(writeFile(path + ".fai", w.fai));
    const SequenceInput::Result with = listed(path);
    QCOMPARE(with.status, SequenceInput::Status::TooLong);
    QVERIFY2(with.indexed, qPrintable(with.indexNote));
    QCOMPARE(with.indexNote, QString());
    QCOMPARE(with.records.toVector(), without.records.toVector());
    QCOMPARE(with.records.toVector(), scanned(w.data).toVector());
    QCOMPARE(with.count, without.count);
}

void TestFastaIndex::ignoresIndexThatDoesNotFit_data() {
    QTest::addColumn<bool>("bgzip");
    // How the index's text is spoiled: the line replaced (1-based), and by what.
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("gzi");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("note");
    const QByteArray same;
    QTest::newRow("older than the file") << false << 0 << same << same << true << "older";
    QTest::newRow("four fields") << false << 2 << QByteArray("chr2\t61\t1035\t60") << same << false
                                 << "line 2";
    QTest::newRow("six fields") << false << 1 << QByteArray("chr1\t1000\t23\t60\t61\t9") << same
                                << false << "line 1";
    QTest::newRow("not a number") << false << 3 << QByteArray("chrM\t0\tx\t60\t61") << same << false
                                  << "line 3";
    QTest::newRow("negative") << false << 1 << QByteArray("chr1\t-1000\t23\t60\t61") << same
                              << false << "line 1";
    QTest::newRow("huge number") << false << 1
                                 << QByteArray("chr1\t99999999999999999999\t23\t60\t61") << same
                                 << false << "line 1";
    QTest::newRow("line wider than bases")
        << false << 1 << QByteArray("chr1\t1000\t23\t60\t64") << same << false << "line 1";
    QTest::newRow("line narrower than bases")
        << false << 1 << QByteArray("chr1\t1000\t23\t60\t60") << same << false << "line 1";
    QTest::newRow("overlapping records")
        << false << 2 << QByteArray("chr2\t61\t500\t60\t61") << same << false << "line 2";
    QTest::newRow("empty line") << false << 2 << QByteArray() << same << false << "line 2";
    QTest::newRow("name with space")
        << false << 1 << QByteArray("chr 1\t1000\t23\t60\t61") << same << false << "line 1";
    QTest::newRow("last record beyond the file")
        << false << 5 << QByteArray("x\t50\t1300\t7\t8") << same << false << "beyond";
    QTest::newRow("first header elsewhere")
        << false << 1 << QByteArray("chr1\t1000\t24\t60\t61") << same << false << "chr1";
    QTest::newRow("last header elsewhere")
        << false << 5 << QByteArray("x\t1\t1301\t7\t8") << same << false << "x";
    QTest::newRow("no block index") << true << 0 << same << QByteArray("none") << false << ".gzi";
    QTest::newRow("block index too short")
        << true << 0 << same << QByteArray("\x05\0\0\0", 4) << false << "block index";
    QTest::newRow("block index miscounted")
        << true << 0 << same << QByteArray("\x02\0\0\0\0\0\0\0", 8) << false << "block index";
    QTest::newRow("block index of another file")
        << true << 0 << same
        << QByteArray("\x01\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24) << false
        << "block";
    QTest::newRow("bgzip older") << true << 0 << same << same << true << "older";
}

void TestFastaIndex::ignoresIndexThatDoesNotFit() {
    QFETCH(bool, bgzip);
    QFETCH(int, line);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, gzi);
    QFETCH(bool, older);
    QFETCH(QString, note);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Written w = fasta(genome);
    const QString path = dir.filePath(bgzip ? "genome.fa.gz" : "genome.fa");
    // Small blocks: a block index of another file places its blocks where these are not.
    const auto [packed, ownGzi] = bgzipWithIndex(w.data, 100);
    QVERIFY(writeFile(path, bgzip ? packed : w.data));
    QByteArray fai = w.fai;
    if (line > 0) {
        QList<QByteArray> lines = fai.split('\n');
        lines[line - 1] = replacement;
        fai = lines.join('\n');
    }
    QVERIFY(writeFile(path + ".fai", fai));
    if (bgzip && gzi != "none")
        QVERIFY(writeFile(path + ".gzi", gzi.isEmpty() ? ownGzi : gzi));
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(setModified(path, now));
    for (const QString& index : {path + ".fai", path + ".gzi"})
        if (QFile::exists(index))
            QVERIFY(setModified(index, older ? now.addSecs(-60) : now));

    const SequenceInput::Result read = listed(path);
    QCOMPARE(read.status, SequenceInput::Status::TooLong);
    QVERIFY(!read.indexed);
    QVERIFY2(read.indexNote.contains(note), qPrintable(read.indexNote));
    QVERIFY(read.indexNote.contains("genome.fa"));
    QCOMPARE(read.records.toVector(), scanned(w.data).toVector());
}

void TestFastaIndex::readsOneRecordWithIndex() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Written w = fasta(genome);
    const QString path = dir.filePath("genome.fa");
    QVERIFY(writeFile(path, w.data));
    const auto read = [&path](int record) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        SequenceInput::Request request;
        request.record = record;
        return SequenceInput::load(file, path, request);
    };
    std::vector<SequenceInput::Result> plain;
    for (int r : {0, 3, 4})
        plain.push_back(read(r));
    QVERIFY(writeFile(path + ".fai", w.fai));
    int i = 0;
    for (int r : {0, 3, 4}) {
        const SequenceInput::Result indexed = read(r);
        QCOMPARE(indexed.status, SequenceInput::Status::Ok);
        QCOMPARE(indexed.recordName, plain[size_t(i)].recordName);
        QCOMPARE(readeroracle::toBytes(indexed.sequence),
                 readeroracle::toBytes(plain[size_t(i)].sequence));
        QCOMPARE(indexed.sequence.size(), qint64(genome[size_t(r)].length));
        ++i;
    }
    // A record the index does not list does not exist.
    QCOMPARE(read(5).status, SequenceInput::Status::NoRecord);
}

void TestFastaIndex::seeksToOneRecord() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A long first record before a short one: reading through it would read the whole file.
    const Written w = fasta({{"long", 4'000'000, 80}, {"short", 500, 60}, {"tail", 70, 70}});
    const QString path = dir.filePath("genome.fa");
    QVERIFY(writeFile(path, w.data));
    const auto read = [&path](int record, qint64* bytes) {
        CountingFile file(path);
        file.open(QIODevice::ReadOnly);
        SequenceInput::Request request;
        request.record = record;
        SequenceInput::Result result = SequenceInput::load(file, path, request);
        *bytes = file.bytesRead;
        return result;
    };
    qint64 throughBytes = 0;
    const SequenceInput::Result through = read(1, &throughBytes);
    QCOMPARE(through.status, SequenceInput::Status::Ok);
    QVERIFY(throughBytes >= w.data.size());
    QVERIFY(writeFile(path + ".fai", w.fai));
    for (int record : {1, 2}) {
        qint64 seekBytes = 0;
        const SequenceInput::Result seeked = read(record, &seekBytes);
        QCOMPARE(seeked.status, SequenceInput::Status::Ok);
        QVERIFY2(seeked.indexed, qPrintable(seeked.indexNote));
        // The start of the file (to know what it is) and the record, not what lies between.
        QVERIFY2(seekBytes < w.data.size() / 2, qPrintable(QString::number(seekBytes)));
        if (record == 1) {
            QCOMPARE(seeked.recordName, through.recordName);
            QCOMPARE(readeroracle::toBytes(seeked.sequence),
                     readeroracle::toBytes(through.sequence));
        }
        QCOMPARE(seeked.sequence.size(), qint64(record == 1 ? 500 : 70));
    }
}

void TestFastaIndex::parsesDamagedIndexesSafely() {
    const Written w = fasta(genome);
    QRandomGenerator random(20261226);
    const QByteArray alphabet("\t\n\r0123456789-x ");
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray fai = w.fai;
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits && !fai.isEmpty(); ++e) {
            const auto at = qsizetype(random.bounded(int(fai.size())));
            switch (random.bounded(3)) {
            case 0:
                fai[at] = alphabet[random.bounded(int(alphabet.size()))];
                break;
            case 1:
                fai.remove(at, 1 + random.bounded(5));
                break;
            default:
                fai.insert(at, alphabet[random.bounded(int(alphabet.size()))]);
            }
        }
        QString problem;
        const std::optional<FastaIndex> index = FastaIndex::parse(fai, &problem);
        if (!index) {
            QVERIFY2(!problem.isEmpty(), fai.constData());
            continue;
        }
        ++accepted;
        // What is taken is sound: records in order, lines of bases and a line end.
        qint64 end = 0;
        for (qsizetype r = 0; r < qsizetype(index->entries().size()); ++r) {
            const FastaIndex::Entry& e = index->entries()[size_t(r)];
            QVERIFY(e.offset >= end);
            QVERIFY(e.length == 0 || (e.lineBases > 0 && e.lineWidth > e.lineBases));
            end = e.offset + index->spanBytes(r);
        }
        // And it is checked against the data without harm.
        index->fits(w.data.size(), w.data);
    }
    // Some edits (a digit for a digit) leave an index that still parses.
    QVERIFY(accepted > 0);
    // The unspoiled index parses to what was written.
    const std::optional<FastaIndex> own = FastaIndex::parse(w.fai);
    QVERIFY(own);
    QCOMPARE(qsizetype(own->entries().size()), qsizetype(genome.size()));
    QVERIFY(own->fits(w.data.size(), w.data));
    QCOMPARE(own->table().toVector(), scanned(w.data).toVector());
}

QTEST_GUILESS_MAIN(TestFastaIndex)
#include "tst_fastaindex.moc"
