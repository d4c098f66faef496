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

// The block index beside bgzip data in the tests of indexes wrong about a record: its own,
// its middle entries moved (their file offsets, or else their data offsets), or an empty one
// beside data of one gzip member, which is no bgzip.
enum class Blocks { Own, MovedBlocks, MovedData, OneMember };
Q_DECLARE_METATYPE(Blocks)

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

// One record of path read, as --record or the records dialog reads it.
SequenceInput::Result recordOf(const QString& path, int record) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    SequenceInput::Request request;
    request.record = record;
    return SequenceInput::load(file, path, request);
}

// The .gzi's entry i with its file offset (or else its data offset) moved on by shift.
QByteArray shiftedEntries(QByteArray gzi, qsizetype from, qsizetype to, bool data, int shift) {
    for (qsizetype i = from; i < to; ++i) {
        const qsizetype at = 8 + 16 * i + (data ? 8 : 0);
        quint64 v = 0;
        for (int b = 7; b >= 0; --b)
            v = (v << 8) | uchar(gzi[at + b]);
        v += quint64(shift);
        for (int b = 0; b < 8; ++b)
            gzi[at + b] = char((v >> (8 * b)) & 0xff);
    }
    return gzi;
}

const std::vector<Spec> genome = {
    {"chr1", 1000, 60}, {"chr2", 61, 60}, {"chrM", 0, 60}, {"chr3", 120, 60}, {"x", 1, 7}};

// Ten records r0 to r9 of 300 bases.
std::vector<Spec> manyRecords() {
    std::vector<Spec> records;
    for (int i = 0; i < 10; ++i)
        records.push_back({"r" + QByteArray::number(i), 300, 60});
    return records;
}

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
    void readsOneRecordFromItsBlock_data();
    void readsOneRecordFromItsBlock();
    void inflatesNothingBeforeTheRecordsBlock();
    void leavesAsideAnIndexWrongAboutTheRecord_data();
    void leavesAsideAnIndexWrongAboutTheRecord();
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

void TestFastaIndex::readsOneRecordFromItsBlock_data() {
    QTest::addColumn<int>("blockInput");
    QTest::addColumn<bool>("crlf");
    QTest::newRow("blocks as bgzip makes them") << int(gzipfiles::BgzfBlockInput) << false;
    // Headers across blocks, and records of many blocks.
    QTest::newRow("small blocks") << 40 << false;
    QTest::newRow("small blocks, CR LF") << 37 << true;
    QTest::newRow("blocks of one line") << 61 << false;
}

// Every record of a bgzip file read through its block index is the record a reading of the
// whole file gives, an empty one included.
void TestFastaIndex::readsOneRecordFromItsBlock() {
    QFETCH(int, blockInput);
    QFETCH(bool, crlf);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<Spec> records = genome;
    records.insert(records.begin() + 2, {"middle", 9000, 80});
    const Written w = fasta(records, crlf);
    const QString path = dir.filePath("genome.fa.gz");
    const auto [packed, gzi] = bgzipWithIndex(w.data, blockInput);
    QVERIFY(writeFile(path, packed));
    std::vector<SequenceInput::Result> whole;
    for (int r = 0; r < int(records.size()); ++r)
        whole.push_back(recordOf(path, r));
    QVERIFY(writeFile(path + ".fai", w.fai));
    QVERIFY(writeFile(path + ".gzi", gzi));
    for (int r = 0; r < int(records.size()); ++r) {
        const SequenceInput::Result indexed = recordOf(path, r);
        QVERIFY2(indexed.indexed, qPrintable(indexed.indexNote));
        QCOMPARE(indexed.indexNote, QString());
        QCOMPARE(indexed.status, whole[size_t(r)].status);
        QCOMPARE(indexed.error, whole[size_t(r)].error);
        QCOMPARE(indexed.recordName, whole[size_t(r)].recordName);
        QVERIFY(indexed.sequence == whole[size_t(r)].sequence);
        QVERIFY(indexed.composition == whole[size_t(r)].composition);
        if (indexed.status == SequenceInput::Status::Ok)
            QCOMPARE(qint64(indexed.sequence.size()), qint64(records[size_t(r)].length));
    }
    QCOMPARE(recordOf(path, int(records.size())).status, SequenceInput::Status::NoRecord);
}

// A record past a damaged block reads through the block index, which starts at the record's
// own block: what lies before it is not inflated, so the damage there is not met. Read whole,
// the file fails at the damage.
void TestFastaIndex::inflatesNothingBeforeTheRecordsBlock() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Past the start that is sniffed: the damage is met only by a reading through.
    const Written w = fasta({{"long", 3'000'000, 60}, {"short", 700, 60}, {"tail", 90, 60}});
    const QString path = dir.filePath("genome.fa.gz");
    auto [packed, gzi] = bgzipWithIndex(w.data, gzipfiles::BgzfBlockInput);
    const SequenceInput::Result sound = [&] {
        writeFile(path, packed);
        return recordOf(path, 1);
    }();
    QCOMPARE(sound.status, SequenceInput::Status::Ok);
    // The checksum of the block holding the 2,000,000th byte.
    const FastaIndex::Block block = [&] {
        FastaIndex index;
        index.setBlocks(gzi);
        return index.blockFor(2'000'000);
    }();
    QVERIFY(block.compressed > 0);
    const qsizetype size = qsizetype(uchar(packed[block.compressed + 16])) +
                           (qsizetype(uchar(packed[block.compressed + 17])) << 8) + 1;
    packed[block.compressed + size - 8] = char(packed[block.compressed + size - 8] ^ 0x5a);
    QVERIFY(writeFile(path, packed));
    const SequenceInput::Result damaged = recordOf(path, 1);
    QCOMPARE(damaged.status, SequenceInput::Status::Unreadable);
    QVERIFY2(damaged.error.contains("checksum"), qPrintable(damaged.error));

    QVERIFY(writeFile(path + ".fai", w.fai));
    QVERIFY(writeFile(path + ".gzi", gzi));
    for (int r : {1, 2}) {
        const SequenceInput::Result indexed = recordOf(path, r);
        QCOMPARE(indexed.status, SequenceInput::Status::Ok);
        QVERIFY2(indexed.indexed, qPrintable(indexed.indexNote));
        QCOMPARE(qint64(indexed.sequence.size()), r == 1 ? 700 : 90);
        if (r == 1) {
            QCOMPARE(indexed.recordName, sound.recordName);
            QVERIFY(indexed.sequence == sound.sequence);
        }
    }
    // The first record holds the damage, and says so.
    const SequenceInput::Result first = recordOf(path, 0);
    QCOMPARE(first.status, SequenceInput::Status::Unreadable);
    QVERIFY2(first.error.contains("checksum"), qPrintable(first.error));
}

void TestFastaIndex::leavesAsideAnIndexWrongAboutTheRecord_data() {
    QTest::addColumn<bool>("bgzip");
    // The .fai's line replaced (1-based; 0 for none), and by what.
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("note");
    const Written w = fasta(manyRecords());
    const QList<QByteArray> lines = w.fai.split('\n');
    const auto replaced = [&](int line, int field, const QByteArray& value) {
        QList<QByteArray> fields = lines[line - 1].split('\t');
        fields[field] = value;
        return fields.join('\t');
    };
    const auto field = [&](int line, int f) { return lines[line - 1].split('\t')[f].toLongLong(); };
    QTest::newRow("another name at the offset")
        << false << 6 << replaced(6, 0, "chrZ") << Blocks::Own << 5 << "chrZ";
    QTest::newRow("an offset within the bases")
        << false << 6 << replaced(6, 2, QByteArray::number(field(6, 2) + 1)) << Blocks::Own << 5
        << "r5";
    QTest::newRow("an offset within the header")
        << false << 6 << replaced(6, 2, QByteArray::number(field(6, 2) - 10)) << Blocks::Own << 5
        << "r5";
    QTest::newRow("a length short of the record")
        << false << 6 << replaced(6, 1, QByteArray::number(field(6, 1) - 50)) << Blocks::Own << 5
        << "250";
    QTest::newRow("bgzip, another name at the offset")
        << true << 6 << replaced(6, 0, "chrZ") << Blocks::Own << 5 << "chrZ";
    QTest::newRow("bgzip, a length short of the record")
        << true << 6 << replaced(6, 1, QByteArray::number(field(6, 1) - 50)) << Blocks::Own << 5
        << "250";
    QTest::newRow("bgzip, blocks where none begins")
        << true << 0 << QByteArray() << Blocks::MovedBlocks << 5 << "block index";
    QTest::newRow("bgzip, data offsets of other blocks")
        << true << 0 << QByteArray() << Blocks::MovedData << 5 << "block index";
    QTest::newRow("gzip that is no bgzip")
        << true << 0 << QByteArray() << Blocks::OneMember << 5 << "block index";
}

// An index that is wrong about the record asked for, where the start and end of the file do
// not show it, is left aside with the note once the record's header is looked at: the record
// reads as without an index.
void TestFastaIndex::leavesAsideAnIndexWrongAboutTheRecord() {
    QFETCH(bool, bgzip);
    QFETCH(int, line);
    QFETCH(QByteArray, replacement);
    QFETCH(Blocks, blocks);
    QFETCH(int, record);
    QFETCH(QString, note);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Written w = fasta(manyRecords());
    const QString path = dir.filePath(bgzip ? "genome.fa.gz" : "genome.fa");
    const auto [packed, gzi] = blocks == Blocks::OneMember
                                   ? std::pair(gzipfiles::gzipMember(w.data), QByteArray(8, '\0'))
                                   : bgzipWithIndex(w.data, 64);
    QVERIFY(writeFile(path, bgzip ? packed : w.data));
    const SequenceInput::Result plain = recordOf(path, record);
    QCOMPARE(plain.status, SequenceInput::Status::Ok);
    QByteArray fai = w.fai;
    if (line > 0) {
        QList<QByteArray> lines = fai.split('\n');
        lines[line - 1] = replacement;
        fai = lines.join('\n');
    }
    QVERIFY(writeFile(path + ".fai", fai));
    if (bgzip) {
        // The first and last eight entries stay: the file's ends do not show the fault.
        const qsizetype entries = (gzi.size() - 8) / 16;
        QVERIFY(entries > 20 || blocks == Blocks::OneMember);
        QByteArray moved = gzi;
        if (blocks == Blocks::MovedBlocks)
            moved = shiftedEntries(moved, 8, entries - 8, false, 1);
        if (blocks == Blocks::MovedData)
            moved = shiftedEntries(moved, 8, entries - 8, true, 5);
        QVERIFY(writeFile(path + ".gzi", moved));
    }
    // The index itself fits the file, and lists the records.
    const SequenceInput::Result list = listed(path);
    QVERIFY2(list.indexed, qPrintable(list.indexNote));

    const SequenceInput::Result read = recordOf(path, record);
    QCOMPARE(read.status, SequenceInput::Status::Ok);
    QVERIFY(!read.indexed);
    QVERIFY2(read.indexNote.contains(note), qPrintable(read.indexNote));
    QVERIFY2(read.indexNote.contains("genome.fa"), qPrintable(read.indexNote));
    QCOMPARE(read.recordName, plain.recordName);
    QVERIFY(read.sequence == plain.sequence);
}

QTEST_GUILESS_MAIN(TestFastaIndex)
#include "tst_fastaindex.moc"
