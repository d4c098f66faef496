// GzipDevice: gzip and bgzip files read back byte for byte and through the sequence readers,
// every kind of damage reported after exactly the bytes before it, and closing mid-stream.
#include "document/gzipdevice.h"
#include "document/korviadata.h"
#include "document/sequencereader.h"
#include "tests/support/gzipfiles.h"
#include "tests/fuzz/gzipcheck.h"
#include "tests/support/chunkeddevice.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace gzipfiles;

// Builds gzip and bgzip streams from generated sequence text, reads them back through GzipDevice,
// and compares bytes, errors and progress counters with what went in. The shared texts and blocks
// are made once in initTestCase() and then only read. The _data slots turn them into rows of
// compressed input, expected data and source kind. Most tests open a row through openOn() and
// collect the output with drain(), while others pass the device to the sequence readers or look at
// its background tasks. Offsets into the bgzip input rely on block k of bigBlocks holding the text
// from k * BgzfBlockInput on.
Q_DECLARE_METATYPE(SequenceFormat)

// Where the device reads from: a file by name, a buffer, or a pipe (sequential, in pieces).
enum class From { File, Buffer, Pipe };
// Lets From be a column type, so that addColumn and QFETCH can carry it through a QVariant.
Q_DECLARE_METATYPE(From)

namespace {

// Bases from a fixed xorshift generator: the same files on every run.
QByteArray bases(qsizetype n, quint64 seed) {
    // Left uninitialized because the loop writes each of the n bytes.
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) {
        // A seed of 0 would stay 0 through the three shifts and give nothing but 'A', so callers
        // pass a nonzero one.
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // The top two bits of the 64-bit state are a number from 0 to 3, which picks one of the
        // four letters.
        out[i] = "ACGT"[seed >> 62];
    }
    return out;
}

// Records of 60-base lines, some ending in CRLF, with header and comment lines between.
QByteArray fasta(qsizetype total) {
    QByteArray out;
    // total counts bases, not bytes: headers, comments and line ends come on top. 200'000 bases
    // become 203'839 bytes.
    const QByteArray seq = bases(total, 0x9e3779b97f4a7c15ull);
    // The inner loop moves at, so a record takes up to 4000 lines, or 240'000 bases. 5'000'000
    // bases give 21 records, the last one shorter.
    for (qsizetype at = 0, record = 0; at < seq.size(); ++record) {
        out += ">record " + QByteArray::number(record) + " generated\n;comment\n";
        for (int line = 0; line < 4000 && at < seq.size(); ++line, at += 60)
            out += seq.mid(at, 60) + (line % 7 == 3 ? "\r\n" : "\n");
    }
    return out;
}

// A minimal GenBank entry: numbered lines of 60 bases in groups of ten, closed by "//". The bases
// are lower case here, unlike in the other generated texts.
QByteArray genBank(qsizetype total) {
    QByteArray out = "LOCUS       TEST   " + QByteArray::number(total) +
                     " bp    DNA\nDEFINITION  Generated.\nORIGIN\n";
    const QByteArray seq = bases(total, 12345).toLower();
    for (qsizetype at = 0; at < seq.size(); at += 60) {
        // Positions count from 1, so the second line is numbered 61.
        out += QByteArray::number(at + 1).rightJustified(9);
        // The bound on seq.size() keeps a short last line from gaining empty groups, each of which
        // would add a stray space.
        for (qsizetype b = at; b < std::min(at + 60, seq.size()); b += 10)
            out += ' ' + seq.mid(b, 10);
        out += '\n';
    }
    return out + "//\n";
}

// Parameter lines first, then the number of bases, then the bases themselves on one line without a
// line end. The stated count and the bases come from the same total, so they agree.
QByteArray kor(qsizetype total) {
    return "9 2 3 5000 40 12.5\n1 0 1 1 1 1 1 1 1 1 1 \n1 \n" + QByteArray::number(total) + "\n" +
           bases(total, 777);
}

// The array is taken by value, so the caller's copy stays intact and one good member can serve
// many damaged rows.
QByteArray withByte(QByteArray b, qsizetype at, char c) {
    b[at] = c;
    return b;
}
QByteArray flipped(QByteArray b, qsizetype at) {
    // XOR with a nonzero value changes the byte whatever it held, which a fixed replacement byte
    // could not promise for a checksum or a length.
    b[at] = char(b[at] ^ 0x5a);
    return b;
}

// What drain() got from a device. bytes keeps what came before a failure, and error stays empty
// unless failed is set.
struct Outcome {
    QByteArray bytes;
    bool failed = false;
    QString error;
};

// Reads until the end or a failure, readSize bytes at a time.
Outcome drain(QIODevice& dev, qint64 readSize) {
    Outcome o;
    QByteArray buf(readSize, Qt::Uninitialized);
    for (;;) {
        // A short read is normal and only its n bytes are appended; the loop ends on 0 or a
        // negative result alone.
        const qint64 n = dev.read(buf.data(), readSize);
        if (n < 0) {
            o.failed = true;
            // Taken at once, before another call on the device could change the error text.
            o.error = dev.errorString();
            break;
        }
        if (n == 0)
            break;
        o.bytes.append(buf.constData(), n);
    }
    return o;
}

// Unpacks the sequence to one byte per base, so that two readings can be compared with ==.
QByteArray latin1(const PackedSequence& v) {
    QByteArray b(qsizetype(v.size()), Qt::Uninitialized);
    v.copyOut(0, v.size(), b.data());
    return b;
}

// What a reader gives for a device: the sequence, and the ORIGIN flag or the parameters.
struct Reading {
    // The defaults matter: a field the chosen reader does not fill stays equal in both readings,
    // so tests can compare all fields for any format.
    bool ok = false;
    QByteArray sequence;
    bool foundOrigin = false;
    KorviaData data;
};

// Runs the one reader that fits the format. The sequence is copied out even when the reader fails,
// so callers must look at ok first.
Reading readWith(SequenceFormat format, QIODevice& dev) {
    Reading r;
    PackedSequence out;
    switch (format) {
    case SequenceFormat::Fasta:
        r.ok = SequenceReader::readFasta(dev, out);
        break;
    case SequenceFormat::GenBank:
        r.ok = SequenceReader::readGenBank(dev, out, &r.foundOrigin);
        break;
    case SequenceFormat::Kor:
        r.ok = SequenceReader::readKor(dev, out, r.data);
        break;
    case SequenceFormat::Fastq:
        r.ok = SequenceReader::readFastq(dev, out);
        break;
    case SequenceFormat::Embl:
        r.ok = SequenceReader::readEmbl(dev, out, &r.foundOrigin);
        break;
    }
    r.sequence = latin1(out);
    return r;
}

// The tests compare these texts as a whole with the device's errorString(), so a change of wording
// there has to be made here too.
const QString notGzip = "The file is not gzip-compressed.";
const QString badHeader = "The compressed file has a bad header.";
const QString corrupt = "The compressed data is corrupt.";
const QString checksum = "The compressed data does not match its checksum.";
const QString truncated = "The compressed file ends too early.";
const QString trailing = "The compressed file has unexpected data after its end.";

// Fault rows: how many bytes must come before the error.
constexpr qint64 AnyPrefix = -1;

// A device together with the source it reads from. source stays null when the device opens a file
// by name, and dev is null when opening failed.
struct Opened {
    // Declared first: it outlives the device that reads it.
    std::unique_ptr<QIODevice> source;
    std::unique_ptr<GzipDevice> dev;
};

// The copy of bgzip block k with its "BC" field saying size instead.
QByteArray withBlockSize(QByteArray block, qsizetype size) {
    // The field holds the block's whole size minus one, low byte first. A size of 1000 is stored
    // as 999 = 0x03e7, so byte 16 becomes 0xe7 and byte 17 becomes 0x03. Sizes from 1 to 65536
    // fit.
    block[16] = char((size - 1) & 0xff);
    block[17] = char((size - 1) >> 8);
    return block;
}

} // namespace

// Qt Test runs initTestCase() first, then each test slot once per row of the slot with the same
// name and "_data". Rows may therefore use the shared members, but must not change them.
class TestGzipDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recognisesGzip_data();
    void recognisesGzip();
    void decompresses_data();
    void decompresses();
    void givesSizeHint_data();
    void givesSizeHint();
    void readsThroughReaders_data();
    void readsThroughReaders();
    void peeksThenReads_data();
    void peeksThenReads();
    void reportsFaults_data();
    void reportsFaults();
    void stopsMidStream_data();
    void stopsMidStream();
    void readsSmallSourcesWithoutTasks_data();
    void readsSmallSourcesWithoutTasks();
    void refusesToWriteOrOpenNothing();
    void startsAtABlock_data();
    void startsAtABlock();
    void replaysFuzzInputs_data();
    void replaysFuzzInputs();

private:
    // Gives the path of the written file, or an empty string when it could not be written in full.
    QString write(const QString& name, const QByteArray& bytes);
    // A device over compressed, opened; a pipe fails from failFrom on when it is not negative.
    Opened openOn(From from, const QByteArray& compressed, qint64 failFrom = -1);
    // The big FASTA's bgzip blocks, block k replaced, with the end block.
    QByteArray bigBgzf(qsizetype k = -1, const QByteArray& replacement = {}) const;

    // Holds the files the tests write and removes them when the test object goes.
    QTemporaryDir dir;
    // Over 4 MiB: several zlib chunks and bgzip batches.
    QByteArray bigFasta;
    // A single record of 203'839 bytes, which makes four bgzip blocks of the usual size.
    QByteArray smallFasta;
    // bigFasta as separate bgzip blocks without the end block. There are 79 of them, the last
    // holding just 4010 bytes of text.
    QList<QByteArray> bigBlocks;
};

void TestGzipDevice::initTestCase() {
    // Without the directory no file row could work, and a failure here makes Qt Test skip the
    // tests.
    QVERIFY(dir.isValid());
    bigFasta = fasta(5'000'000);
    smallFasta = fasta(200'000);
    // The step is in uncompressed bytes, so block k begins at k * BgzfBlockInput in the text.
    // std::min keeps the last slice within it.
    for (qsizetype at = 0; at < bigFasta.size(); at += BgzfBlockInput)
        bigBlocks +=
            bgzfBlock(bigFasta.sliced(at, std::min(BgzfBlockInput, bigFasta.size() - at)), 1);
}

// An earlier file of the same name is overwritten. The QFile is closed on return, so a device
// opened on the path afterwards finds the whole content.
QString TestGzipDevice::write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // A short write counts as a failure too, or a test would take a cut file for the intended
    // input.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Builds the device for one row and opens it from the beginning. failFrom has a meaning for Pipe
// only. Each File call rewrites the same in.gz, so a device from an earlier call must not be read
// on unless the bytes are the same.
Opened TestGzipDevice::openOn(From from, const QByteArray& compressed, qint64 failFrom) {
    Opened o;
    switch (from) {
    case From::File:
        o.dev = std::make_unique<GzipDevice>(write("in.gz", compressed));
        break;
    case From::Buffer: {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(compressed);
        // The source is moved into o before the device gets its raw pointer, so it stays alive for
        // as long as the device does.
        o.source = std::move(buffer);
        break;
    }
    case From::Pipe:
        o.source =
            std::make_unique<ChunkedDevice>(compressed, ChunkedDevice::Random{7, 70000}, failFrom);
        break;
    }
    if (o.source)
        o.dev = std::make_unique<GzipDevice>(o.source.get());
    // A failed open is reported as a null dev, which callers check before use.
    if (!o.dev->open(QIODevice::ReadOnly))
        o.dev.reset();
    return o;
}

// With the default k of -1 no index matches and the file comes out undamaged. With k = 50 the
// replacement takes the place of the 51st block, and the blocks after it shift by the difference
// in size.
QByteArray TestGzipDevice::bigBgzf(qsizetype k, const QByteArray& replacement) const {
    QByteArray out;
    for (qsizetype i = 0; i < bigBlocks.size(); ++i)
        out += i == k ? replacement : bigBlocks[i];
    return out + bgzfBlock({});
}

void TestGzipDevice::recognisesGzip_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("gzip member") << gzipMember("ACGT") << true;
    QTest::newRow("bgzip block") << bgzfBlock("ACGT") << true;
    // Two bytes are enough for a yes; whether a proper header follows shows only when the data is
    // read.
    QTest::newRow("magic only") << QByteArray("\x1f\x8b") << true;
    // Too short to be recognised here, although the device, when made to read such a file, calls
    // it cut short rather than no gzip (see reportsFaults_data).
    QTest::newRow("one magic byte") << QByteArray("\x1f") << false;
    QTest::newRow("reversed magic") << QByteArray("\x8b\x1f\x08") << false;
    QTest::newRow("FASTA") << QByteArray(">seq\nACGT\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestGzipDevice::recognisesGzip() {
    QFETCH(QByteArray, head);
    QFETCH(bool, gzip);
    QCOMPARE(GzipDevice::isGzip(head), gzip);
}

void TestGzipDevice::decompresses_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<QByteArray>("source");
    // The expected isBgzf(). The start of the file settles it: bgzip followed by gzip counts as
    // bgzip, gzip followed by bgzip does not.
    QTest::addColumn<bool>("bgzf");
    QTest::addColumn<From>("from");
    QTest::addColumn<qint64>("readSize");

    const QByteArray big = bigFasta;
    const QByteArray small = smallFasta;
    const QByteArray gz = gzipMember(big, 1);
    const QByteArray bg = bgzf(big, 1);
    QTest::newRow("gzip") << gz << big << false << From::File << qint64(1 << 20);
    // 4093 divides no power of two, so reads end at shifting places within any buffer of such a
    // size. The 999 of the bgzip row does the same against blocks of 65280 bytes.
    QTest::newRow("gzip, small reads") << gz << big << false << From::File << qint64(4093);
    QTest::newRow("gzip over a buffer") << gz << big << false << From::Buffer << qint64(1 << 20);
    QTest::newRow("gzip with a file name")
        << gzipMember(small, 9, "x.fa") << small << false << From::File << qint64(1 << 16);
    QTest::newRow("gzip, stored blocks")
        << gzipMember(small, 0) << small << false << From::File << qint64(1 << 16);
    // The pieces meet without gap or overlap: 1000 bytes, then 3'000'000, then the rest from
    // 3'001'000 on.
    QTest::newRow("three members")
        << gzipMember(big.left(1000), 1) + gzipMember(big.mid(1000, 3'000'000), 1) +
               gzipMember(big.mid(3'001'000), 1)
        << big << false << From::File << qint64(1 << 20);
    // A member that inflates to nothing must not be taken for the end of the data, at the start,
    // in the middle or at the end.
    QTest::newRow("empty members between")
        << gzipMember({}) + gzipMember(small.left(777)) + gzipMember({}) + gzipMember({}) +
               gzipMember(small.mid(777)) + gzipMember({})
        << small << false << From::File << qint64(1 << 16);
    // Zero bytes after the last member are padding, not an error, and still count as compressed
    // bytes read.
    QTest::newRow("gzip, zero padding") << gzipMember(small) + QByteArray(4096, '\0') << small
                                        << false << From::File << qint64(1 << 16);
    QTest::newRow("gzip of nothing")
        << gzipMember({}) << QByteArray() << false << From::File << qint64(1 << 16);
    QTest::newRow("bgzip") << bg << big << true << From::File << qint64(1 << 20);
    QTest::newRow("bgzip, small reads") << bg << big << true << From::File << qint64(999);
    QTest::newRow("gzip from a pipe") << gz << big << false << From::Pipe << qint64(1 << 20);
    QTest::newRow("bgzip from a pipe") << bg << big << true << From::Pipe << qint64(1 << 20);
    // "BC" is a hint to gzip: a member that contradicts it is still read, by zlib.
    const QByteArray b20 = bigBlocks[20];
    // Block 20 lies in the second batch of 16, so the device has already given out good blocks
    // when it meets the contradiction.
    QTest::newRow("bgzip, a block size too small")
        << bigBgzf(20, withBlockSize(b20, b20.size() / 2)) << big << true << From::File
        << qint64(1 << 20);
    // The stated size reaches 100 bytes into block 21, so the next block would be looked for at
    // the wrong place.
    QTest::newRow("bgzip, a block size too large")
        << bigBgzf(20, withBlockSize(b20, b20.size() + 100)) << big << true << From::Buffer
        << qint64(1 << 20);
    QTest::newRow("bgzip over a buffer") << bg << big << true << From::Buffer << qint64(1 << 20);
    QTest::newRow("bgzip without end block")
        << bgzf(big, 1, false) << big << true << From::File << qint64(1 << 20);
    // 1000 bytes of text per block makes 204 blocks of smallFasta instead of four, and so many
    // batches from a short file.
    QTest::newRow("bgzip, small blocks")
        << bgzf(small, 6, true, 1000) << small << true << From::File << qint64(1 << 16);
    QTest::newRow("bgzip, zero padding")
        << bg + QByteArray(100, '\0') << big << true << From::File << qint64(1 << 20);
    QTest::newRow("bgzip of nothing")
        << bgzf({}) << QByteArray() << true << From::File << qint64(1 << 16);
    // Whatever comes after bgzip blocks is read on by zlib, in order.
    QTest::newRow("bgzip, then gzip, then bgzip")
        << bgzf(big.left(2'000'000), 1, false) + gzipMember(big.mid(2'000'000, 1'000'000), 1) +
               bgzf(big.mid(3'000'000), 1)
        << big << true << From::File << qint64(1 << 20);
    // The first member carries no block size, so the bgzip blocks behind it are read as ordinary
    // gzip members.
    QTest::newRow("gzip, then bgzip") << gzipMember(small.left(5000)) + bgzf(small.mid(5000))
                                      << small << false << From::File << qint64(1 << 16);

    // The system's gzip as a writer of its own.
    QProcess gzip;
    // Where this program cannot be started the row is left out, and the test still passes on the
    // other rows.
    gzip.start("/usr/bin/gzip", {"-c", "-1"});
    if (gzip.waitForStarted()) {
        gzip.write(big);
        // gzip ends only when its input does; without this the wait below would never return.
        gzip.closeWriteChannel();
        // No time limit. While waiting, QProcess goes on feeding the input and collecting the
        // output, so neither pipe can fill up and block the other side.
        gzip.waitForFinished(-1);
        QTest::newRow("gzip -1 by the system's gzip")
            << gzip.readAllStandardOutput() << big << false << From::File << qint64(1 << 20);
    }
}

void TestGzipDevice::decompresses() {
    QFETCH(QByteArray, compressed);
    QFETCH(QByteArray, source);
    QFETCH(bool, bgzf);
    QFETCH(From, from);
    QFETCH(qint64, readSize);

    const Opened opened = openOn(from, compressed);
    GzipDevice* const dev = opened.dev.get();
    QVERIFY(dev);
    QVERIFY(dev->isSequential());
    // A pipe cannot tell its size, which the device reports as -1.
    QCOMPARE(dev->compressedSize(), from == From::Pipe ? -1 : qint64(compressed.size()));

    const Outcome o = drain(*dev, readSize);
    QVERIFY2(!o.failed, qPrintable(o.error));
    // Compared on its own so that a failure shows both lengths; the next line says only that the
    // contents differ.
    QCOMPARE(o.bytes.size(), source.size());
    QVERIFY(o.bytes == source);
    QCOMPARE(dev->isBgzf(), bgzf);
    QVERIFY(dev->atEnd());
    // Members, end block and zero padding are all counted, so progress reaches the full file size.
    QCOMPARE(dev->compressedBytesRead(), qint64(compressed.size()));
    QCOMPARE(dev->read(1), QByteArray());
}

void TestGzipDevice::givesSizeHint_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<From>("from");
    QTest::addColumn<qint64>("hint");
    const QByteArray small = smallFasta;
    const qint64 size = small.size();
    QTest::newRow("gzip") << gzipMember(small) << From::File << size;
    // The hint adds up the blocks: 204 of them, each stating at most 1000 bytes.
    QTest::newRow("bgzip") << bgzf(small, 6, true, 1000) << From::File << size;
    QTest::newRow("bgzip without end block") << bgzf(small, 6, false) << From::File << size;
    // Only the leading blocks are counted, so the gzip member after them adds nothing to the 5000.
    QTest::newRow("bgzip, then gzip")
        << bgzf(small.left(5000)) + gzipMember(small.mid(5000)) << From::File << qint64(5000);
    // A gzip member states its length in its last four bytes. Looking at the end of the file finds
    // the last member's, here the 4 of "ACGT".
    QTest::newRow("two members: the last one's")
        << gzipMember(small) + gzipMember("ACGT") << From::File << qint64(4);
    // A block claiming 4 GiB counts for no more than deflate could pack into it (its header
    // is 18 bytes, its footer 8).
    QByteArray claiming = bgzfBlock("ACGT");
    // The last four bytes of the footer are the uncompressed length, here set to 2^32 - 1.
    claiming.replace(claiming.size() - 4, 4, "\xff\xff\xff\xff");
    // Deflate packs at most about 1032 bytes into one. If the block held 6 bytes of deflate data,
    // the hint would stop at 6 * 1032 + 64 = 6256.
    QTest::newRow("bgzip block stating too much")
        << claiming << From::File << qint64(claiming.size() - 26) * 1032 + 64;
    // Opening succeeds for plain text too; the hint is -1 and the error comes with the first read.
    QTest::newRow("no gzip") << small << From::File << qint64(-1);
    QTest::newRow("gzip over a buffer") << gzipMember(small) << From::Buffer << qint64(-1);
}

void TestGzipDevice::givesSizeHint() {
    QFETCH(QByteArray, compressed);
    QFETCH(From, from);
    QFETCH(qint64, hint);
    const Opened opened = openOn(from, compressed);
    QVERIFY(opened.dev);
    // Asked before anything is read, when a caller would want to reserve memory.
    QCOMPARE(opened.dev->sizeHint(), hint);
}

void TestGzipDevice::readsThroughReaders_data() {
    QTest::addColumn<SequenceFormat>("format");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("blocks");

    // The texts are held by value. QByteArray shares its data, so bigFasta is not copied here.
    const struct {
        const char* name;
        SequenceFormat format;
        QByteArray text;
    } sources[] = {{"FASTA", SequenceFormat::Fasta, bigFasta},
                   {"GenBank", SequenceFormat::GenBank, genBank(300'000)},
                   {".kor", SequenceFormat::Kor, kor(300'000)}};
    for (const auto& s : sources) {
        // Three formats in two packings make six rows; blocks is also the isBgzf() expected
        // afterwards.
        for (const bool blocks : {false, true}) {
            QTest::addRow("%s, %s", s.name, blocks ? "bgzip" : "gzip")
                << s.format << s.text << blocks;
        }
    }
}

void TestGzipDevice::readsThroughReaders() {
    QFETCH(SequenceFormat, format);
    QFETCH(QByteArray, text);
    QFETCH(bool, blocks);

    QFile plain(write("plain", text));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    // The same reader on the uncompressed file sets the expectation, so the test does not depend
    // on how a reader treats comments or line ends.
    const Reading expected = readWith(format, plain);
    QVERIFY(expected.ok);
    // Keeps the comparison from passing on two empty sequences.
    QVERIFY(expected.sequence.size() > 100'000);

    GzipDevice dev(write("packed.gz", blocks ? bgzf(text, 1) : gzipMember(text, 1)));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    const Reading r = readWith(format, dev);
    QVERIFY(r.ok);
    QCOMPARE(dev.isBgzf(), blocks);
    QVERIFY(r.sequence == expected.sequence);
    QCOMPARE(r.foundOrigin, expected.foundOrigin);
    QVERIFY(r.data == expected.data);
}

void TestGzipDevice::peeksThenReads_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::newRow("gzip") << gzipMember(bigFasta, 1);
    QTest::newRow("bgzip") << bgzf(bigFasta, 1);
}

// How the document sniffs a compressed file: the head by peek(), then the whole by the reader
// from the same open device.
void TestGzipDevice::peeksThenReads() {
    QFETCH(QByteArray, compressed);
    QFile plain(write("plain.fa", bigFasta));
    QVERIFY(plain.open(QIODevice::ReadOnly));
    const Reading expected = readWith(SequenceFormat::Fasta, plain);

    GzipDevice dev(write("x.fa.gz", compressed));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    // The peeked bytes must stay in the device. If peek() used them up, the reader below would
    // miss the first header and the sequences would differ.
    const QByteArray head = dev.peek(SequenceReader::SniffBytes);
    QVERIFY(head == bigFasta.left(SequenceReader::SniffBytes));
    // The name passed on still ends in .gz, as it would for a user's file.
    QCOMPARE(SequenceReader::sniff(head, "x.fa.gz"), SequenceFormat::Fasta);
    const Reading r = readWith(SequenceFormat::Fasta, dev);
    QVERIFY(r.ok);
    QVERIFY(r.sequence == expected.sequence);
}

void TestGzipDevice::reportsFaults_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("error");
    // The bytes that must come before the error, or AnyPrefix: some start of the source.
    QTest::addColumn<qint64>("before");
    QTest::addColumn<From>("from");
    // A pipe that fails from there on.
    QTest::addColumn<qint64>("failFrom");
    // The defaults describe a sound file opened by name, so only the pipe rows have to give a
    // source and a place of failure.
    const auto row = [](const char* name, const QByteArray& compressed, const QByteArray& source,
                        const QString& error, qint64 before, From from = From::File,
                        qint64 failFrom = -1) {
        QTest::newRow(name) << compressed << source << error << before << from << failFrom;
    };

    const QByteArray text = smallFasta;
    const QByteArray gz = gzipMember(text);
    row("no gzip", text, text, notGzip, 0);
    row("empty file", {}, text, notGzip, 0);
    // A lone first magic byte may be the start of a gzip file, so the file counts as cut short
    // rather than as something else.
    row("one magic byte", "\x1f", text, truncated, 0);
    row("gzip cut after the magic", gz.left(2), text, truncated, 0);
    // A gzip header has at least 10 bytes, so 7 end inside it and no data can come first.
    row("gzip cut in the header", gz.left(7), text, truncated, 0);
    // How much is given out before the cut is noticed depends on buffering, so any start of the
    // text is accepted.
    row("gzip cut in the data", gz.left(gz.size() / 2), text, truncated, AnyPrefix);
    // The trailer has 8 bytes, the CRC and then the length; five are left here, so the length is
    // incomplete.
    row("gzip cut in the trailer", gz.chopped(3), text, truncated, AnyPrefix);
    // Byte 2 names the compression method, and 8, deflate, is the only one in use.
    row("gzip, unknown method", withByte(gz, 2, 7), text, badHeader, 0);
    // The top three flag bits are reserved and must be zero.
    row("gzip, reserved flag", withByte(gz, 3, char(0x80)), text, badHeader, 0);
    // Block type 3 does not exist.
    row("gzip, invalid block", withByte(gz, 10, 0x07), text, corrupt, 0);
    // The trailer's first byte, at size - 8, belongs to the CRC. The length takes the last four
    // bytes, so size - 3 in the next row hits its second byte.
    row("gzip, CRC mismatch", flipped(gz, gz.size() - 8), text, checksum, AnyPrefix);
    row("gzip, length mismatch", flipped(gz, gz.size() - 3), text, checksum, AnyPrefix);
    // The member itself is sound, so all of its text must come before the complaint about what
    // follows.
    row("gzip, then garbage", gz + "garbage", text, trailing, text.size());
    row("gzip, padding, then garbage", gz + QByteArray(5000, '\0') + "x", text, trailing,
        text.size());
    // The byte could begin another member, so the verdict is a file cut short, not unexpected
    // data.
    row("gzip, then one magic byte", gz + "\x1f", text, truncated, text.size());
    // The source is the text twice, since part of the second member may be given out before the
    // cut shows.
    row("second member cut", gz + gz.left(300), text + text, truncated, AnyPrefix);
    // Random bases need about two bits each, so 5'000'000 of them take at least some 1.25 MB
    // compressed, and a failure at byte 500'000 falls well inside the stream.
    row("gzip from a failing pipe", gzipMember(bigFasta, 1), bigFasta,
        "The compressed file could not be read: Input/output error", AnyPrefix, From::Pipe,
        500'000);

    // Blocks of 65280 bytes in batches of 16: block 50 lies in the fourth batch. A block whose
    // deflate data holds what its footer says (but a wrong CRC) fails at once; any other
    // damage is read again by zlib, which gives the verdict.
    const QByteArray big = bigFasta;
    const QByteArray whole = bigBgzf();
    const QByteArray b50 = bigBlocks[50];
    // With 65280 bytes a block, the 50 blocks before it hold 3'264'000 bytes, and 3'329'280
    // together with block 50 itself.
    const qint64 before50 = 50 * BgzfBlockInput;
    const qint64 with50 = 51 * BgzfBlockInput;
    QByteArray huge = b50;
    huge.replace(huge.size() - 4, 4, "\xff\xff\xff\xff");
    // A bgzip header is 18 bytes long, so byte 18 is the first of the deflate data.
    row("bgzip, block 50 invalid", bigBgzf(50, withByte(b50, 18, 0x07)), big, corrupt, before50);
    row("bgzip, block 50 CRC mismatch", bigBgzf(50, flipped(b50, b50.size() - 8)), big, checksum,
        before50);
    // The footer's length no longer fits the data, so zlib reads the block again. It gives out the
    // block's bytes before it gets to the trailer, hence with50 and not before50.
    row("bgzip, block 50 length mismatch", bigBgzf(50, flipped(b50, b50.size() - 4)), big, checksum,
        with50);
    row("bgzip, block 50 claims 4 GiB", bigBgzf(50, huge), big, checksum, with50);
    // The file is found by its compressed bytes rather than by adding up sizes. zlib may give out
    // part of block 50 before the cut, so the exact count is left open.
    row("bgzip cut in block 50", whole.left(whole.indexOf(b50) + b50.size() / 2), big, truncated,
        AnyPrefix);
    // Five bytes are less than a header, so nothing of block 50 can come out and the count is
    // exact.
    row("bgzip cut in a block header", whole.left(whole.indexOf(b50) + 5), big, truncated,
        before50);
    row("bgzip, then garbage", whole + "\n\n", big, trailing, big.size());
    // The padding is longer than the 65536 bytes a bgzip block can have, so the stray byte lies
    // beyond anything one block could span.
    row("bgzip, padding, then garbage", whole + QByteArray(70000, '\0') + "\x01", big, trailing,
        big.size());
    // A pipe cannot go back for zlib: the damaged block is the verdict.
    row("bgzip from a pipe, block 50 length mismatch", bigBgzf(50, flipped(b50, b50.size() - 4)),
        big, corrupt, before50, From::Pipe);
    row("bgzip from a failing pipe", whole, big,
        "The compressed file could not be read: Input/output error", AnyPrefix, From::Pipe,
        500'000);
}

void TestGzipDevice::reportsFaults() {
    QFETCH(QByteArray, compressed);
    QFETCH(QByteArray, source);
    QFETCH(QString, error);
    QFETCH(qint64, before);
    QFETCH(From, from);
    QFETCH(qint64, failFrom);

    const Opened opened = openOn(from, compressed, failFrom);
    GzipDevice* const dev = opened.dev.get();
    QVERIFY(dev);
    // drain() keeps what came before the failure, which is what the row's count is checked
    // against.
    const Outcome o = drain(*dev, 1 << 20);
    QVERIFY(o.failed);
    QCOMPARE(o.error, error);
    if (before == AnyPrefix) {
        // The exact place is open, but the bytes given out must still be the right ones from the
        // start.
        QVERIFY(o.bytes.size() <= source.size());
        QVERIFY(source.startsWith(o.bytes));
    } else {
        QCOMPARE(qint64(o.bytes.size()), before);
        QVERIFY(o.bytes == source.left(before));
    }
    // It stays failed; a reader sees the failure too.
    char c;
    // A failed device must not turn to reporting a plain end: a caller that reads again would take
    // the file for complete.
    QCOMPARE(dev->read(&c, 1), qint64(-1));
    QVERIFY(dev->atEnd());
    // The first device is used up, so the reader gets a fresh one on the same bytes. For File rows
    // this rewrites in.gz with the same content.
    const Opened again = openOn(from, compressed, failFrom);
    PackedSequence out;
    // Even where good records came first, the reader must refuse the file instead of returning a
    // shortened sequence.
    QVERIFY(!SequenceReader::readFasta(*again.dev, out));
}

void TestGzipDevice::stopsMidStream_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<From>("from");
    QTest::addColumn<qint64>("readFirst");
    QTest::addColumn<bool>("reopen");

    // Far more than the device decodes ahead, so its threads wait for the reader when it stops.
    const QByteArray source = bigFasta.repeated(8);
    // The text repeated eight times is about 40 MB, of which the rows read at most 3 MiB before
    // stopping.
    const QByteArray gz = gzipMember(source, 1);
    const QByteArray bg = bgzf(source, 1);
    for (const auto& [name, bytes] : {std::pair("gzip", gz), std::pair("bgzip", bg)}) {
        QTest::addRow("%s, closed at once", name) << bytes << From::File << qint64(0) << false;
        QTest::addRow("%s, closed after 1 MiB", name)
            << bytes << From::File << qint64(1 << 20) << false;
        QTest::addRow("%s over a buffer, closed after 1 MiB", name)
            << bytes << From::Buffer << qint64(1 << 20) << false;
        QTest::addRow("%s from a pipe, closed after 1 MiB", name)
            << bytes << From::Pipe << qint64(1 << 20) << false;
        QTest::addRow("%s, reopened after 3 MiB", name)
            << bytes << From::File << qint64(3 << 20) << true;
        QTest::addRow("%s over a buffer, reopened after 3 MiB", name)
            << bytes << From::Buffer << qint64(3 << 20) << true;
    }
}

// The device's pool tasks, busy mid-stream (they cannot have decoded all of it ahead), have all
// ended once close() or the destructor returns; a stuck one would keep the test from ending.
void TestGzipDevice::stopsMidStream() {
    QFETCH(QByteArray, compressed);
    QFETCH(From, from);
    QFETCH(qint64, readFirst);
    QFETCH(bool, reopen);

    Opened opened = openOn(from, compressed);
    QVERIFY(opened.dev);
    // With readFirst 0 this reads nothing, so the device is stopped right after opening.
    const QByteArray first = opened.dev->read(readFirst);
    QCOMPARE(qint64(first.size()), readFirst);
    const QByteArray source = bigFasta.repeated(8);
    QVERIFY(first == source.left(readFirst));
    // A copy of the handles, taken now because close() empties the device's own list and the
    // destructor removes it altogether.
    const std::vector<JobHandle> tasks = opened.dev->tasks();
    QVERIFY(!tasks.empty());
    // Once bytes came, a bgzip file's blocks were inflated by workers beside the reader.
    if (readFirst > 0 && opened.dev->isBgzf())
        QVERIFY(tasks.size() > 1);
    const auto ended = [&] {
        return std::all_of(tasks.begin(), tasks.end(),
                           [](const JobHandle& task) { return task->isFinished(); });
    };
    // Shows that work was still going on; otherwise the checks below would hold without close()
    // having waited for anything.
    QVERIFY(!ended());
    if (!reopen) {
        // The destructor alone has to stop the tasks. The source is still there at this point, as
        // only dev is reset.
        opened.dev.reset();
        QVERIFY(ended());
        return;
    }
    opened.dev->close();
    QVERIFY(ended());
    QVERIFY(opened.dev->tasks().empty());
    QVERIFY(!opened.dev->isOpen());
    // Opening again must start from the first byte, so the full source is expected, including the
    // 3 MiB read before.
    QVERIFY(opened.dev->open(QIODevice::ReadOnly));
    const Outcome o = drain(*opened.dev, 1 << 20);
    QVERIFY(!o.failed);
    QVERIFY(o.bytes == source);
}

void TestGzipDevice::readsSmallSourcesWithoutTasks_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<From>("from");
    QTest::addColumn<bool>("withTasks");
    // A few KiB compressed: however far it inflated, it would fit what is decoded ahead.
    const QByteArray tiny = fasta(20'000);
    QTest::newRow("small gzip file") << gzipMember(tiny) << From::File << false;
    QTest::newRow("small bgzip buffer") << bgzf(tiny, 6, true, 1000) << From::Buffer << false;
    // The cut at 7000 bytes falls inside the text, so reading must go from one member to the next
    // on the reading thread too.
    QTest::newRow("small gzip, two members")
        << gzipMember(tiny.left(7000)) + gzipMember(tiny.mid(7000)) << From::Buffer << false;
    // A pipe's size is unknown; a larger file may inflate to more than fits ahead.
    QTest::newRow("small gzip from a pipe") << gzipMember(tiny) << From::Pipe << true;
    QTest::newRow("larger gzip file") << gzipMember(smallFasta) << From::File << true;
    QTest::newRow("larger bgzip file") << bgzf(smallFasta) << From::File << true;
}

// A small source is read on the reading thread, as it would be by the tasks.
void TestGzipDevice::readsSmallSourcesWithoutTasks() {
    QFETCH(QByteArray, compressed);
    QFETCH(From, from);
    QFETCH(bool, withTasks);
    Opened opened = openOn(from, compressed);
    QVERIFY(opened.dev);
    // One byte gets the decoding going, so that tasks() can be looked at in the middle of the
    // stream.
    const QByteArray first = opened.dev->read(1);
    QCOMPARE(first.size(), qsizetype(1));
    QCOMPARE(!opened.dev->tasks().empty(), withTasks);
    const Outcome rest = drain(*opened.dev, 4096);
    QVERIFY(!rest.failed);
    // Picks the text the row was made from: the larger file rows are the ones with tasks and a
    // file, while the pipe row has tasks but carries the small text. A new row has to fit this
    // rule.
    const QByteArray plain = withTasks && from == From::File ? smallFasta : fasta(20'000);
    QVERIFY(first + rest.bytes == plain);
    opened.dev->close();
    QVERIFY(opened.dev->tasks().empty());
}

void TestGzipDevice::refusesToWriteOrOpenNothing() {
    const QString path = write("w.gz", gzipMember("ACGT"));
    GzipDevice dev(path);
    QVERIFY(!dev.open(QIODevice::WriteOnly));
    // Asking for reading along with writing is refused as well, not cut down to reading.
    QVERIFY(!dev.open(QIODevice::ReadWrite));
    QVERIFY(dev.open(QIODevice::ReadOnly));
    // A second open on an open device fails, and the reads below show that it leaves the first one
    // usable.
    QVERIFY(!dev.open(QIODevice::ReadOnly));
    // Has to come before the write. It also makes the test fail if Qt does not print exactly this
    // warning.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (GzipDevice): ReadOnly device");
    QCOMPARE(dev.write("x"), qint64(-1));
    QCOMPARE(dev.readAll(), QByteArray("ACGT"));

    // A missing file shows at open(), not at the first read, and leaves a message to display.
    GzipDevice missing(dir.filePath("missing.gz"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QVERIFY(!missing.errorString().isEmpty());
}

void TestGzipDevice::startsAtABlock_data() {
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<From>("from");
    QTest::addColumn<qint64>("offset");
    // The data from the block on; opens: whether a block begins there.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("opens");
    // The fault after the data (a damaged block further on); empty for none.
    QTest::addColumn<QString>("fault");
    const QByteArray whole = bigBgzf();
    // The compressed offset of block k, as the sum of the sizes before it. With k equal to the
    // number of blocks it gives the end block's offset.
    const auto blockAt = [this](qsizetype k) {
        qint64 at = 0;
        for (qsizetype i = 0; i < k; ++i)
            at += bigBlocks[i].size();
        return at;
    };
    // The uncompressed counterpart of blockAt(): for k = 40 the text from byte 40 * 65280 =
    // 2'611'200 on.
    const auto dataFrom = [this](qsizetype k) { return bigFasta.sliced(k * BgzfBlockInput); };
    const qsizetype last = bigBlocks.size() - 1;
    const QString none;
    QTest::newRow("first block") << whole << From::File << qint64(0) << bigFasta << true << none;
    QTest::newRow("a block in the middle")
        << whole << From::File << blockAt(40) << dataFrom(40) << true << none;
    QTest::newRow("a block in the middle of a buffer")
        << whole << From::Buffer << blockAt(40) << dataFrom(40) << true << none;
    // Index 78, whose 4010 bytes of text are followed only by the end block.
    QTest::newRow("the last block with data")
        << whole << From::File << blockAt(last) << dataFrom(last) << true << none;
    // The end block is a block like any other, so opening there succeeds and gives no data. The
    // file's very end, tested below, has no block and is refused.
    QTest::newRow("the end block")
        << whole << From::File << blockAt(last + 1) << QByteArray() << true << none;
    // Blocks 40 to 49 are sound, so 10 * 65280 = 652'800 bytes must come before the checksum
    // error.
    QTest::newRow("a damaged block further on")
        << bigBgzf(50, flipped(bigBlocks[50], bigBlocks[50].size() - 8)) << From::File
        << blockAt(40) << bigFasta.sliced(40 * BgzfBlockInput, 10 * BgzfBlockInput) << true
        << checksum;
    // One byte past the start of a block, where the magic bytes no longer line up.
    QTest::newRow("inside a block")
        << whole << From::File << blockAt(40) + 1 << QByteArray() << false << none;
    QTest::newRow("at the end of the file")
        << whole << From::File << qint64(whole.size()) << QByteArray() << false << none;
    QTest::newRow("before the file")
        << whole << From::File << qint64(-18) << QByteArray() << false << none;
    // The header is there in full, but the size it states runs past the end of the file, so the
    // block is refused before any of it is read.
    QTest::newRow("a block cut off by the end") << whole.first(blockAt(40) + 1000) << From::File
                                                << blockAt(40) << QByteArray() << false << none;
    // A valid gzip header is not enough: without the block size field this is no place to start
    // from.
    QTest::newRow("a gzip member that is no block")
        << gzipMember(smallFasta) << From::File << qint64(0) << QByteArray() << false << none;
    QTest::newRow("a source that cannot seek")
        << whole << From::Pipe << blockAt(40) << QByteArray() << false << none;
}

// Reading from a block on inflates only what follows it, and the device says where no block
// begins instead of reading something else.
void TestGzipDevice::startsAtABlock() {
    QFETCH(QByteArray, compressed);
    QFETCH(From, from);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, data);
    QFETCH(bool, opens);
    QFETCH(QString, fault);
    // Built here and not with openOn(), which would already open the device at the beginning.
    // source is declared first so that it outlives dev.
    std::unique_ptr<QIODevice> source;
    std::unique_ptr<GzipDevice> dev;
    switch (from) {
    case From::File:
        dev = std::make_unique<GzipDevice>(write("block.gz", compressed));
        break;
    case From::Buffer: {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(compressed);
        source = std::move(buffer);
        break;
    }
    case From::Pipe:
        source = std::make_unique<ChunkedDevice>(compressed, ChunkedDevice::Random{7, 70000});
        break;
    }
    if (source)
        dev = std::make_unique<GzipDevice>(source.get());
    QCOMPARE(dev->openAtBlock(offset), opens);
    if (!opens) {
        QVERIFY(!dev->isOpen());
        // The message has to name the offset asked for, such as -18, so that the user can tell
        // which position was wrong.
        QVERIFY2(dev->errorString().contains(QString::number(offset)),
                 qPrintable(dev->errorString()));
        return;
    }
    // Progress counts from the start of the file, not from the block, so it begins at the offset.
    QCOMPARE(dev->compressedBytesRead(), offset);
    const Outcome o = drain(*dev, 100'000);
    QCOMPARE(o.failed, !fault.isEmpty());
    // Without a fault both texts are empty, so the one comparison serves the sound and the damaged
    // rows.
    QCOMPARE(o.error, fault);
    QCOMPARE(o.bytes.size(), data.size());
    QVERIFY(o.bytes == data);
    if (o.failed)
        return;
    QVERIFY(dev->atEnd());
    // The skipped part counts as read, so the counter ends at the full size here too.
    QCOMPARE(dev->compressedBytesRead(), qint64(compressed.size()));
    // Opened again as usual, it starts from the beginning.
    dev->close();
    QVERIFY(dev->open(QIODevice::ReadOnly));
    // Only rows that open and have no fault get this far, and they are all made from the whole
    // bigFasta. A new row over another text would need its own expectation here.
    QVERIFY(drain(*dev, 100'000).bytes == bigFasta);
}

// The fuzz target's seeds and every input it ever found a fault with, with its own check.
void TestGzipDevice::replaysFuzzInputs_data() {
    QTest::addColumn<QString>("path");
    const QDir fuzz(QStringLiteral(KORVIA_SOURCE_DIR "/tests/fuzz"));
    QStringList files;
    // Takes the files directly in this directory; without the Subdirectories flag nested ones are
    // not looked at.
    QDirIterator seeds(fuzz.filePath("corpus/gzip"), QDir::Files);
    while (seeds.hasNext())
        files << seeds.next();
    QVERIFY2(!files.isEmpty(), "no gzip seeds found");
    // The regressions directory serves several fuzz targets, and the name prefix picks out the
    // ones for gzip. Finding none is fine, unlike finding no seeds.
    QDirIterator found(fuzz.filePath("regressions"), {"gzip-*"}, QDir::Files);
    while (found.hasNext())
        files << found.next();
    // Directory order is not fixed, so sorting keeps the rows in the same order from run to run.
    files.sort();
    for (const QString& f : files)
        QTest::newRow(qPrintable(fuzz.relativeFilePath(f))) << f;
}

void TestGzipDevice::replaysFuzzInputs() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The check returns a description of what went wrong, which becomes the failure message, or an
    // empty string.
    const QString error = gzipcheck::check(file.readAll());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestGzipDevice)
#include "tst_gzipdevice.moc"
