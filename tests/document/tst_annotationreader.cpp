// Annotation files read through the real reader from files in a temporary folder: GFF3, GTF
// and BED, plain and compressed, matched to the records of a document's sequence.

#include "document/annotationreader.h"
#include "document/featurelist.h"
#include "document/recordtable.h"
#include "document/sequenceinput.h"
#include "tests/fuzz/annotationcheck.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"
#include "tests/support/testfiles.h"
#include "document/korviadoc.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using AnnotationReader::Format;

namespace {

// Two records of 1,000 and 500 bases.
RecordTable twoRecords() {
    // The order matters: features are placed along the records laid end to end, so base p of chr2
    // becomes 1000 + p. A gene at 11..50 of chr2 is therefore expected at 1011..1050 in the tests
    // below.
    return RecordTable{{QStringLiteral("chr1"), 1000}, {QStringLiteral("chr2"), 500}};
}

// Runs the reader on bytes in memory through the same device call that a file would use. The name
// is passed separately so that a row can pair an extension with content that contradicts it.
AnnotationReader::Result readBytes(const QByteArray& bytes, const QString& name,
                                   const RecordTable& records) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    AnnotationReader::Request request;
    // The request keeps a pointer, not a copy, so the table has to stay alive until read()
    // returns. Callers hold it in a local variable for that reason.
    request.records = &records;
    return AnnotationReader::read(buffer, name, request);
}

// "first..last" of each part, a 'c' before reversed ones.
QString placeOf(const SequenceFeature& f) {
    // Parts are written in stored order without sorting, so an expected string also fixes the
    // order of the parts. Two reversed parts 11..20 and 41..50 give "c11..20,c41..50".
    QStringList parts;
    for (std::size_t i = 0; i < f.parts.size(); ++i)
        parts.append((f.partReversed(i) ? QStringLiteral("c") : QString()) +
                     QStringLiteral("%1..%2").arg(f.parts[i].start).arg(f.parts[i].end));
    return parts.join(u',');
}

// "kind name place" of every feature, in the list's order.
QStringList summary(const FeatureList& list) {
    // The name is asked of the list by index, while the kind and the parts come from the feature
    // that at() builds. A feature without a name leaves two spaces in a row, as in "BED  11..20".
    QStringList out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SequenceFeature f = list.at(i);
        out.append(f.key + u' ' + list.name(i) + u' ' + placeOf(f));
    }
    return out;
}

// The cap of 1000 lies far above the number of errors in the tests that use this, so no closing
// "and N more" line gets into the comparison. errorListCut() tests the cap itself.
QStringList errorTexts(const AnnotationReader::Result& r) {
    return AnnotationReader::errorLines(QStringLiteral("f"), r, 1000);
}

// Shared by several tests, which rely on it giving exactly five features without a line error. It
// has escaped characters in a name, exons that fold into their mRNA, a CDS spread over two lines
// with one ID, UTR lines without an ID listed from high to low, and a sequence section that must
// not be read as features.
const QByteArray Gff3Gene = "##gff-version 3\n"
                            "##sequence-region chr1 1 1000\n"
                            "# a comment\n"
                            "chr1\tsrc\tgene\t101\t900\t.\t+\t.\tID=g1;Name=abc%3B1%2C2%20x\n"
                            "chr1\tsrc\tmRNA\t101\t900\t.\t+\t.\tID=t1;Parent=g1\n"
                            "chr1\tsrc\texon\t101\t200\t.\t+\t.\tParent=t1\n"
                            "chr1\tsrc\texon\t701\t900\t.\t+\t.\tID=e2;Parent=t1\n"
                            "chr1\tsrc\tCDS\t151\t200\t.\t+\t0\tID=cds1;Parent=t1\n"
                            "chr1\tsrc\tCDS\t701\t800\t.\t+\t1\tID=cds1;Parent=t1\n"
                            "###\n"
                            "chr2\tsrc\tgene\t11\t50\t.\t-\t.\tID=g2;gene=xyz;product=a%20b\n"
                            "chr2\tsrc\tfive_prime_UTR\t41\t50\t.\t-\t.\tParent=g2\n"
                            "chr2\tsrc\tfive_prime_UTR\t11\t20\t.\t-\t.\tParent=g2\n"
                            "##FASTA\n"
                            ">chr1\n"
                            "ACGT\n";

} // namespace

// Qt Test calls the private slots by name. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once for each row, so the two names have to
// stay in step.
class TestAnnotationReader : public QObject {
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void compressedReadsAsPlain_data();
    void compressedReadsAsPlain();
    void lineErrors_data();
    void lineErrors();
    void unknownIdReportedOnce();
    void errorListCut();
    void refusedFiles_data();
    void refusedFiles();
    void genBankAliases();
    void aliasesFollowDroppedRecords();
    void documentKeepsGenBankAliases();
    void singleUnnamedRecordTakesAnyId();
    void cancelAddsNothing();
    void memoryBoundRefuses();
    void featureListKeepsEverything();
    void featureListOverlapping();
    void readsFromFile();
    void gff3SequencesOpenAsFasta_data();
    void gff3SequencesOpenAsFasta();
    void fuzzSeedsHoldTheChecks_data();
    void fuzzSeedsHoldTheChecks();
};

// The values streamed into a row must follow the order and the types of the columns declared here,
// since formats() fetches them by column name and type.
void TestAnnotationReader::formats_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("features");

    // The escapes %3B, %2C and %20 decode to ";", "," and a space after the attributes are split,
    // so the name is "abc;1,2 x". The mRNA loses its own span 101..900 to its exons, the two cds1
    // lines become one feature, and the UTR parts come out ascending although the file lists
    // 41..50 first. The second gene is named by its gene attribute, not by its ID or product.
    QTest::newRow("gff3") << Gff3Gene << "genes.gff3" << int(Format::Gff3)
                          << QStringList{"gene abc;1,2 x 101..900", "mRNA t1 101..200,701..900",
                                         "CDS cds1 151..200,701..800", "gene xyz c1011..1050",
                                         "five_prime_UTR  c1011..1020,c1041..1050"};
    // Exons before their transcript, and an exon whose parent never comes: its own feature.
    QTest::newRow("gff3 children first")
        << QByteArray("chr1\ts\texon\t5\t9\t.\t+\t.\tParent=t9\n"
                      "chr1\ts\tmRNA\t1\t30\t.\t+\t.\tID=t9;Name=T9\n"
                      "chr1\ts\texon\t20\t30\t.\t+\t.\tParent=t9,t8\n"
                      "chr1\ts\texon\t40\t50\t.\t+\t.\tParent=nobody\n")
        << "x.gff" << int(Format::Gff3)
        << QStringList{"mRNA T9 5..9,20..30", "exon  20..30", "exon  40..50"};
    // T1 has exons but no transcript line, so a transcript is built from them. It comes last in
    // the list, behind T2 that has its own line, and takes the name Alpha from the gene_name of
    // its first exon. The CDS lines carry no gene_name and are named by transcript_id.
    QTest::newRow("gtf")
        << QByteArray("chr2\ts\tgene\t1\t100\t.\t-\t.\tgene_id \"G1\"; gene_name \"Alpha\";\n"
                      "chr2\ts\texon\t1\t10\t.\t-\t.\tgene_id \"G1\"; transcript_id \"T1\"; "
                      "gene_name \"Alpha\";\n"
                      "chr2\ts\texon\t50\t100\t.\t-\t.\tgene_id \"G1\"; transcript_id \"T1\";\n"
                      "chr2\ts\tCDS\t5\t10\t.\t-\t0\tgene_id \"G1\"; transcript_id \"T1\";\n"
                      "chr2\ts\tCDS\t50\t60\t.\t-\t0\tgene_id \"G1\"; transcript_id \"T1\";\n"
                      "chr1\ts\ttranscript\t1\t20\t.\t+\t.\tgene_id \"G2\"; transcript_id \"T2\";\n"
                      "chr1\ts\texon\t1\t5\t.\t+\t.\tgene_id \"G2\"; transcript_id \"T2\";\n"
                      "chr1\ts\texon\t15\t20\t.\t+\t.\tgene_id \"G2\"; transcript_id \"T2\";\n")
        << "a.gtf" << int(Format::Gtf)
        << QStringList{"gene Alpha c1001..1100", "CDS T1 c1005..1010,c1050..1060",
                       "transcript T2 1..5,15..20", "transcript Alpha c1001..1010,c1050..1100"};
    // BED counts from 0 and leaves the end out, so 0 to 10 becomes 1..10. For the joined line the
    // first block starts at 1000 + 99 + 0 + 1 = 1100 and covers 11 bases to 1110; the second
    // starts at 1000 + 99 + 80 + 1 = 1180 and covers 21 bases to 1200. The track name serves as
    // the kind, and the last line shows that spaces may separate the columns.
    QTest::newRow("bed6 and bed12")
        << QByteArray("browser position chr1:1-100\n"
                      "track name=\"My genes\" description=\"x\"\n"
                      "# comment\n"
                      "chr1\t0\t10\tfirst\t0\t-\n"
                      "chr2\t99\t200\tjoined\t0\t+\t99\t200\t0\t2\t11,21,\t0,80,\n"
                      "chr1 5 6\n")
        << "peaks.bed" << int(Format::Bed)
        << QStringList{"My genes first c1..10", "My genes joined 1100..1110,1180..1200",
                       "My genes  6..6"};
    // The extension .txt names no annotation format, so the three columns have to be recognised by
    // content. Without a track line the kind falls back to "BED".
    QTest::newRow("bed without track is BED") << QByteArray("chr1\t10\t20\n") << "x.txt"
                                              << int(Format::Bed) << QStringList{"BED  11..20"};
    // No extension: told by content alone, with Windows line ends and a byte-order mark.
    QTest::newRow("gff3 crlf bom")
        << QByteArray("\xef\xbb\xbf##gff-version 3\r\nchr1\ts\tgene\t1\t2\t.\t+\t.\tID=a\r\n")
        << "noext" << int(Format::Gff3) << QStringList{"gene a 1..2"};
}

void TestAnnotationReader::formats() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QStringList, features);
    const RecordTable records = twoRecords();
    const auto r = readBytes(bytes, name, records);
    // Checked first so that a refused file prints the reader's own reason instead of an
    // unexplained mismatch further down.
    QVERIFY2(r.ok, qPrintable(r.error));
    // The table holds the format as int, so the enum is converted on both sides and needs no
    // registration with Qt's type system.
    QCOMPARE(int(r.format), format);
    QCOMPARE(errorTexts(r), QStringList());
    QCOMPARE(summary(r.features), features);
}

void TestAnnotationReader::compressedReadsAsPlain_data() {
    QTest::addColumn<bool>("bgzip");
    QTest::newRow("gzip") << false;
    QTest::newRow("bgzip") << true;
}

void TestAnnotationReader::compressedReadsAsPlain() {
    QFETCH(bool, bgzip);
    const RecordTable records = twoRecords();
    // The plain read is the reference: the packed bytes must give the same summary, so this test
    // needs no expected list of its own.
    const auto plain = readBytes(Gff3Gene, QStringLiteral("g.gff3"), records);
    // BGZF is a series of gzip members, so both kinds arrive under the same .gz name and only the
    // bytes tell them apart.
    const QByteArray packed = bgzip ? gzipfiles::bgzf(Gff3Gene) : gzipfiles::gzipMember(Gff3Gene);
    const auto r = readBytes(packed, QStringLiteral("g.gff3.gz"), records);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.compressed);
    QVERIFY(!plain.compressed);
    QCOMPARE(summary(r.features), summary(plain.features));
    // A damaged stream is refused with the decompressor's reason, not read in part.
    QByteArray broken = packed;
    // Half a stream may already unpack to whole, valid lines. The feature count of 0 below shows
    // that none of them reaches the result.
    broken.truncate(broken.size() / 2);
    const auto cut = readBytes(broken, QStringLiteral("g.gff3.gz"), records);
    QVERIFY(!cut.ok);
    QVERIFY(!cut.error.isEmpty());
    QCOMPARE(cut.features.size(), 0);
}

// Each row puts exactly one faulty line second, hence the "f:2:" in every message. The last column
// is the number of features that survive: 1 where the faulty line is dropped, 2 where it is kept
// in a shortened form.
void TestAnnotationReader::lineErrors_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("kept");

    // The ID "ok" is used again by the row about an ID on two records, so changing it here breaks
    // that row.
    const QByteArray good = "chr1\ts\tgene\t1\t10\t.\t+\t.\tID=ok\n";
    // The end is one base past the limit of 500 while the start 400 is inside, so the end alone
    // decides. The message gives the position within the record, 501, not the 1501 it would be in
    // the whole document.
    QTest::newRow("gff3 past record end")
        << good + "chr2\ts\tgene\t400\t501\t.\t+\t.\tID=far\n"
        << "a.gff3"
        << "f:2: the feature ends at 501, past the end of record \"chr2\" (500 bases)" << 1;
    QTest::newRow("gff3 columns") << good + "chr1\ts\tgene\t1\t10\n"
                                  << "a.gff3"
                                  << "f:2: 5 tab-separated columns where GFF3 has 9" << 1;
    // Only the start is wrong, but the message quotes both fields, so the valid "10" appears in
    // the expected text too.
    QTest::newRow("gff3 number") << good + "chr1\ts\tgene\tone\t10\t.\t+\t.\tID=x\n"
                                 << "a.gff3"
                                 << "f:2: the start \"one\" or end \"10\" is no whole number" << 1;
    QTest::newRow("gff3 end before start") << good + "chr1\ts\tgene\t9\t3\t.\t+\t.\tID=x\n"
                                           << "a.gff3"
                                           << "f:2: the end 3 lies before the start 9" << 1;
    QTest::newRow("gff3 strand") << good + "chr1\ts\tgene\t1\t3\t.\tx\t.\tID=x\n"
                                 << "a.gff3"
                                 << "f:2: the strand \"x\" is none of +, -, . and ?" << 1;
    QTest::newRow("gff3 id on two records")
        << good + "chr2\ts\tgene\t1\t3\t.\t+\t.\tID=ok\n"
        << "a.gff3"
        << "f:2: \"ok\" continues on another record than its line 1" << 1;
    // With the end left out, 5 to 5 holds nothing. In GFF3, where both ends count, the same
    // numbers would mean one base.
    QTest::newRow("bed empty interval") << QByteArray("chr1\t0\t10\nchr1\t5\t5\n") << "a.bed"
                                        << "f:2: the interval 5 to 5 covers no base" << 1;
    // A BED end that is left out equals the last base counted from 1, so an end of 500 would still
    // fit on chr2 and 501 is the first that does not.
    QTest::newRow("bed past end") << QByteArray("chr1\t0\t10\nchr2\t0\t501\n") << "a.bed"
                                  << "f:2: the feature ends at 501, past the end of record "
                                     "\"chr2\" (500 bases)"
                                  << 1;
    // The second block starts at offset 95 and is 10 long, so it would reach 105 in an interval
    // that ends at 100. The first block fits, yet the whole line is dropped.
    QTest::newRow("bed blocks")
        << QByteArray("chr1\t0\t10\nchr1\t0\t100\tn\t0\t+\t0\t100\t0\t2\t10,10\t0,95\n") << "a.bed"
        << "f:2: block 2 lies outside the line's interval" << 1;
    // The stated count is compared with the lengths of both lists, and a mismatch drops the line
    // instead of using the two blocks that are there.
    QTest::newRow("bed block count")
        << QByteArray("chr1\t0\t10\nchr1\t0\t100\tn\t0\t+\t0\t100\t0\t3\t10,10\t0,50\n") << "a.bed"
        << "f:2: the block count \"3\" does not match the 2 block sizes and 2 block starts" << 1;
    QTest::newRow("bed columns") << QByteArray("chr1\t0\t10\nchr1\t5\n") << "a.bed"
                                 << "f:2: 2 columns where BED has at least 3" << 1;
    // The one row whose faulty line still gives a feature: the name is cut at the limit and
    // reported, so two features are kept beside one error.
    QTest::newRow("name too long")
        << QByteArray("chr1\t0\t10\nchr1\t0\t5\t" + QByteArray(70000, 'n') + "\n") << "a.bed"
        << "f:2: a name, product or ID is longer than 65,535 bytes and is cut there" << 2;
}

void TestAnnotationReader::lineErrors() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(int, kept);
    const RecordTable records = twoRecords();
    const auto r = readBytes(bytes, name, records);
    // Line errors do not refuse a file: the result stays ok, and the bad lines show up only in the
    // error list and the counts.
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(errorTexts(r), QStringList{error});
    QCOMPARE(r.errorCount, 1);
    QCOMPARE(r.features.size(), kept);
}

void TestAnnotationReader::unknownIdReportedOnce() {
    QByteArray bytes;
    // Every line gets its own ID, x1 to x5, so that the lines cannot be taken for parts of one
    // feature.
    for (int i = 1; i <= 5; ++i)
        bytes += "chrX\ts\tgene\t1\t5\t.\t+\t.\tID=x" + QByteArray::number(i) + "\n";
    bytes += "chr1\ts\tgene\t1\t5\t.\t+\t.\tID=kept\n";
    bytes += "chrY\ts\tgene\t1\t5\t.\t+\t.\tID=y\n";
    const RecordTable records = twoRecords();
    const auto r = readBytes(bytes, QStringLiteral("a.gff3"), records);
    QVERIFY(r.ok);
    const QStringList errors = errorTexts(r);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors[0].startsWith(u"f:1: the sequence id \"chrX\" names no record"),
             qPrintable(errors[0]));
    QVERIFY2(errors[1].startsWith(u"f:7: the sequence id \"chrY\""), qPrintable(errors[1]));
    // The four further chrX lines are left out too, and counted so.
    QCOMPARE(r.errorCount + r.unmatchedLines, qint64(6));
    QCOMPARE(summary(r.features), QStringList{"gene kept 1..5"});
}

void TestAnnotationReader::errorListCut() {
    QByteArray bytes;
    // All 25 lines fail for the same reason, yet each has its own entry, unlike an unknown
    // sequence id, which is listed at its first line only.
    for (int i = 0; i < 25; ++i)
        bytes += "chr1\t5\t5\n";
    bytes += "chr1\t0\t5\n";
    const RecordTable records = twoRecords();
    const auto r = readBytes(bytes, QStringLiteral("a.bed"), records);
    QVERIFY(r.ok);
    const QStringList shown = AnnotationReader::errorLines(QStringLiteral("a.bed"), r, 20);
    QCOMPARE(shown.size(), 21);
    QCOMPARE(shown[19], QStringLiteral("a.bed:20: the interval 5 to 5 covers no base"));
    QCOMPARE(shown[20], QStringLiteral("and 5 more"));
    QCOMPARE(r.features.size(), 1);
}

// Most names here carry an annotation extension on purpose: the content has to overrule it.
void TestAnnotationReader::refusedFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("fasta") << QByteArray(">chr1\nACGTACGT\n") << "x.gff3"
                           << "The file is not an annotation file: Korvia reads GFF3, GTF and BED.";
    QTest::newRow("genbank")
        << QByteArray("LOCUS       AB 10 bp DNA\nORIGIN\n//\n") << "x.bed"
        << "The file is not an annotation file: Korvia reads GFF3, GTF and BED.";
    QTest::newRow("prose") << QByteArray("Dear reader,\nthis is a letter.\nRegards\n") << "x.bed"
                           << "The file is not an annotation file: Korvia reads GFF3, GTF and BED.";
    // Here and in the xz row the length is given because the literal contains zero bytes. Without
    // it QByteArray would stop at the first one, and the byte that matters would be lost.
    QTest::newRow("binary") << QByteArray("\x01\x02\x00\x03 binary", 10) << "x.gff3"
                            << "The file is not an annotation file: it holds binary data.";
    QTest::newRow("xz") << QByteArray("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8) << "x.gff3.xz"
                        << "The file is compressed with xz, which Korvia does not read.";
    QTest::newRow("empty") << QByteArray() << "x.txt"
                           << "The file is not an annotation file: Korvia reads GFF3, GTF and BED.";
}

void TestAnnotationReader::refusedFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    const RecordTable records = twoRecords();
    const auto r = readBytes(bytes, name, records);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
    // A refusal must leave the list empty, so a caller never receives part of a refused file.
    QCOMPARE(r.features.size(), 0);
}

void TestAnnotationReader::genBankAliases() {
    // Features written against the VERSION and the ACCESSION of GenBank records find them.
    const QByteArray gb = "LOCUS       FIRST 8 bp DNA\n"
                          "ACCESSION   AC000001 AC000009\n"
                          "VERSION     AC000001.3\n"
                          "ORIGIN\n        1 acgtacgt\n//\n"
                          "LOCUS       SECOND 4 bp DNA\n"
                          "VERSION     NC_000002.1\n"
                          "ORIGIN\n        1 acgt\n//\n";
    QBuffer buffer;
    buffer.setData(gb);
    buffer.open(QIODevice::ReadOnly);
    const auto seq = SequenceInput::load(buffer, QStringLiteral("x.gbk"));
    QCOMPARE(seq.status, SequenceInput::Status::Ok);
    const RecordTable& records = seq.annotations.records;
    QCOMPARE(records.size(), 2);
    // The three are the accession and version of the first record and the version of the second.
    // The second accession on the ACCESSION line, AC000009, is not taken as an alias.
    QCOMPARE(records.aliasCount(), 3);
    // The first four lines reach a record by version, accession, version and locus name. The last
    // uses AC000009 and is the one error counted below. The second record follows 8 bases, so its
    // 0 to 4 becomes 9..12 and its 1 to 2 becomes 10..10.
    const QByteArray bed = "AC000001.3\t0\t2\tv\n"
                           "AC000001\t2\t4\ta\n"
                           "NC_000002.1\t0\t4\tn\n"
                           "SECOND\t1\t2\tl\n"
                           "AC000009\t0\t1\tsecond_accession\n";
    const auto r = readBytes(bed, QStringLiteral("a.bed"), records);
    QVERIFY(r.ok);
    QCOMPARE(summary(r.features),
             (QStringList{"BED v 1..2", "BED a 3..4", "BED n 9..12", "BED l 10..10"}));
    QCOMPARE(r.errorCount, 1);
    // Tables that differ in aliases alone are the same records.
    QVERIFY(records == (RecordTable{{QStringLiteral("FIRST"), 8}, {QStringLiteral("SECOND"), 4}}));
}

void TestAnnotationReader::aliasesFollowDroppedRecords() {
    // Aliases refer to records by index, so dropping a record has to do two things: remove the
    // aliases of the dropped one and renumber the rest. Here E.1 goes with record 0, and F.1 moves
    // from record 1 to record 0.
    RecordTable table;
    table.append("empty", 0);
    table.addAlias(0, "E.1");
    table.append("full", 5);
    table.addAlias(1, "F.1");
    table.dropEmpty();
    QCOMPARE(table.size(), 1);
    QCOMPARE(table.aliasCount(), 1);
    QCOMPARE(table.aliasName(0), QByteArray("F.1"));
    QCOMPARE(table.aliasRecord(0), 0);
}

void TestAnnotationReader::documentKeepsGenBankAliases() {
    // The example genome as the window opens it: its VERSION finds it.
    KorviaDoc doc;
    doc.newDocument();
    QVERIFY(doc.openDocument(examplePath("phiX174.gbk")));
    const RecordTable& records = doc.recordSpans();
    QCOMPARE(records.size(), 1);
    // The id is tried with and without its version suffix. The second line spans all 5386 bases,
    // so it also shows that an end exactly on the record's last base is accepted.
    const auto r = readBytes("NC_001422.1\t99\t200\tv\nNC_001422\t0\t5386\tall\n",
                             QStringLiteral("a.bed"), records);
    QVERIFY(r.ok);
    QCOMPARE(summary(r.features), (QStringList{"BED v 100..200", "BED all 1..5386"}));
    QCOMPARE(r.errorCount, 0);
}

void TestAnnotationReader::singleUnnamedRecordTakesAnyId() {
    // A lone record with an empty name has nothing an id could match, so any id is taken to mean
    // it. The positions are still converted as usual: 9 to 20 becomes 10..20.
    const RecordTable one{{QString(), 100}};
    const auto r = readBytes("whatever\t9\t20\tx\n", QStringLiteral("a.bed"), one);
    QVERIFY(r.ok);
    QCOMPARE(summary(r.features), QStringList{"BED x 10..20"});
}

void TestAnnotationReader::cancelAddsNothing() {
    const RecordTable records = twoRecords();
    QBuffer buffer;
    buffer.setData(Gff3Gene);
    buffer.open(QIODevice::ReadOnly);
    // The flag is set before the read begins, which makes the outcome independent of timing. The
    // request holds its address, so it has to outlive the call.
    std::atomic<bool> cancel{true};
    AnnotationReader::Request request;
    request.records = &records;
    request.cancel = &cancel;
    const auto r = AnnotationReader::read(buffer, QStringLiteral("a.gff3"), request);
    QVERIFY(!r.ok);
    // A cancelled read is not ok either, and this field is what tells it from a refused file.
    QVERIFY(r.cancelled);
    QCOMPARE(r.features.size(), 0);
}

void TestAnnotationReader::memoryBoundRefuses() {
    const RecordTable records = twoRecords();
    QBuffer buffer;
    buffer.setData(Gff3Gene);
    buffer.open(QIODevice::ReadOnly);
    AnnotationReader::Request request;
    request.records = &records;
    request.memoryBytes = 1000;
    const auto r = AnnotationReader::read(buffer, QStringLiteral("a.gff3"), request);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(u"Reading the annotations needs about"), qPrintable(r.error));
    // The estimate for the size of the input must itself pass the bound: a caller that grants what
    // estimateBytes() asks for is not turned away.
    request.memoryBytes = AnnotationReader::estimateBytes(Gff3Gene.size());
    // The refused read may have moved the device's position, so it is set back to the start before
    // the same buffer is read again.
    buffer.seek(0);
    QVERIFY(AnnotationReader::read(buffer, QStringLiteral("a.gff3"), request).ok);
}

void TestAnnotationReader::featureListKeepsEverything() {
    SequenceFeature mixed;
    mixed.key = QStringLiteral("CDS");
    // The parts are out of order on purpose, since the list must keep them as given. The middle
    // one lies above 2,147,483,647, so positions cut to a signed 32-bit number would fail the
    // comparison.
    mixed.parts = {{100, 200}, {3000000000, 3000000010}, {300, 400}};
    // One entry for each part. The other two features leave this empty, and the second one marks
    // its strand with complement for the feature as a whole.
    mixed.reversedParts = {false, true, false};
    mixed.gene = QStringLiteral("rps12 \u00e9");
    mixed.product = QStringLiteral("protein");
    mixed.partialEnd = true;
    SequenceFeature reversed;
    reversed.key = QStringLiteral("gene");
    reversed.parts = {{7, 9}};
    reversed.complement = true;
    reversed.locusTag = QStringLiteral("b0001");
    reversed.id = QStringLiteral("gene-1");
    SequenceFeature bare;
    bare.key = QStringLiteral("CDS");
    bare.parts = {{1, 1}};
    const FeatureList list({mixed, reversed, bare});
    QCOMPARE(list.size(), 3);
    // The two CDS features share one kind, so three features give two kinds: index 0 counts 2, and
    // the gene at position 1 refers to kind 1.
    QCOMPARE(list.kinds(), (QStringList{"CDS", "gene"}));
    QCOMPARE(list.kindCount(0), 2);
    QCOMPARE(list.kindOf(1), 1);
    for (const auto& [i, f] : {std::pair{0, mixed}, std::pair{1, reversed}, std::pair{2, bare}}) {
        const SequenceFeature back = list.at(i);
        QCOMPARE(back.key, f.key);
        QCOMPARE(back.parts, f.parts);
        // The strand is compared part by part through partReversed(), not through the raw flags,
        // so the list is free to store it in another form.
        for (std::size_t p = 0; p < f.parts.size(); ++p)
            QCOMPARE(back.partReversed(p), f.partReversed(p));
        QCOMPARE(back.complement, f.complement);
        QCOMPARE(back.partialStart, f.partialStart);
        QCOMPARE(back.partialEnd, f.partialEnd);
        QCOMPARE(back.label(), f.label());
        QCOMPARE(back.id, f.id);
        // The list answers name, first and last by index without handing out a feature, and those
        // answers have to agree with the feature's own.
        QCOMPARE(list.name(i), f.name());
        QCOMPARE(list.first(i), f.first());
        QCOMPARE(list.last(i), f.last());
    }
    QVERIFY(list.at(0).mixedStrands());
    QVERIFY(!list.at(1).mixedStrands());
}

void TestAnnotationReader::featureListOverlapping() {
    std::vector<SequenceFeature> features;
    // The features are not sorted by start, so the indexes in the results show whether the list
    // returns input positions.
    for (const auto& [a, b] : {std::pair{50, 60}, std::pair{1, 100}, std::pair{70, 80}}) {
        SequenceFeature f;
        f.key = QStringLiteral("x");
        f.parts = {{a, b}};
        features.push_back(f);
    }
    const FeatureList list(features);
    // Both ends count, and the results come in order of start: feature 1 from base 1, feature 0
    // from 50, feature 2 from 70.
    QCOMPARE(list.overlapping(55, 72), (std::vector<qsizetype>{1, 0, 2}));
    // Feature 1 starts 80 bases before the range and still covers it, so a search that looks only
    // at nearby starts would miss it. Feature 2 ends at 80, one base short.
    QCOMPARE(list.overlapping(81, 90), (std::vector<qsizetype>{1}));
    QCOMPARE(list.overlapping(101, 200), (std::vector<qsizetype>{}));
}

void TestAnnotationReader::readsFromFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("genes.gff3.gz"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gzipfiles::gzipMember(Gff3Gene));
    // Closing flushes the buffered bytes to disk. Before that, the reader and the size check below
    // could see a shorter file.
    file.close();
    const RecordTable records = twoRecords();
    AnnotationReader::Request request;
    request.records = &records;
    std::atomic<qint64> bytes{0};
    request.bytesRead = &bytes;
    const auto r = AnnotationReader::readFile(path, request);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.features.size(), 5);
    // The counter follows the compressed bytes taken from disk, not the unpacked ones, so at the
    // end it equals the file size and can be set against it as progress.
    QCOMPARE(bytes.load(), QFileInfo(path).size());
    const auto missing =
        AnnotationReader::readFile(dir.filePath(QStringLiteral("none.bed")), request);
    QVERIFY(!missing.ok);
    QVERIFY(missing.error.startsWith(u"The file could not be opened"));
}

// Only the sequence part of a GFF3 file counts here. The first row gives one record, chr1,
// although its features also name chr2, and the third gives an empty sequence without records but
// is still read successfully.
void TestAnnotationReader::gff3SequencesOpenAsFasta_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("gff3 with ##FASTA") << Gff3Gene << "ACGT" << QStringList{"chr1"};
    // A line starting with ">" ends the feature lines even without the ##FASTA directive. The
    // bases of r1 and r2 follow each other without a gap, AC and GT giving ACGT.
    QTest::newRow("gff3, sequences without ##FASTA")
        << QByteArray("##gff-version 3\nchr1\ts\tgene\t1\t2\t.\t+\t.\tID=a\n>r1 x\nAC\n>r2\nGT\n")
        << "ACGT" << QStringList{"r1", "r2"};
    QTest::newRow("gff3 without sequences")
        << QByteArray("##gff-version 3\nchr1\ts\tgene\t1\t2\t.\t+\t.\tID=a\n") << ""
        << QStringList{};
    // A first line led by '#' that is no GFF3 header stays sequence, however it is split.
    QTest::newRow("other # line") << QByteArray("##gff\nACGT\n") << "##gffACGT" << QStringList{""};
    // This line shares its first 12 characters with "##gff-version" and differs at the 13th, so a
    // reader that decides too early would drop it. It stays in the sequence, in one record without
    // a name.
    QTest::newRow("long # line") << QByteArray("##gff-versio3nAC\nGT\n") << "##gff-versio3nACGT"
                                 << QStringList{""};
}

void TestAnnotationReader::gff3SequencesOpenAsFasta() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sequence);
    QFETCH(QStringList, records);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    SequenceInput::Request request;
    request.judgeContent = false;
    const auto r = SequenceInput::load(buffer, QStringLiteral("genes.gff3"), request);
    QCOMPARE(r.status, SequenceInput::Status::Ok);
    // The name ends in .gff3, yet the result is reported as FASTA, because that is the form of the
    // part that is read.
    QCOMPARE(r.format, SequenceFormat::Fasta);
    QCOMPARE(QString::fromLatin1(readeroracle::toBytes(r.sequence)), sequence);
    QStringList names;
    for (qsizetype i = 0; i < r.annotations.records.size(); ++i)
        names.append(r.annotations.records.name(i));
    QCOMPARE(names, records);
}

void TestAnnotationReader::fuzzSeedsHoldTheChecks_data() {
    QTest::addColumn<QString>("path");
    const QDir fuzz(QStringLiteral(KORVIA_SOURCE_DIR "/tests/fuzz"));
    int found = 0;
    // The corpus folder is taken whole, while the regressions folder is filtered by prefix so that
    // only its annotation inputs become rows.
    for (const auto& [sub, pattern] :
         {std::pair{"corpus/annotations", "*"}, std::pair{"regressions", "annotations-*"}}) {
        QDirIterator it(fuzz.filePath(QString::fromLatin1(sub)), {QString::fromLatin1(pattern)},
                        QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            QTest::newRow(qPrintable(fuzz.relativeFilePath(f))) << f;
            ++found;
        }
    }
    // A moved or empty folder would give no rows and so check nothing. Counting turns that into a
    // failure.
    QVERIFY2(found > 0, "no annotation seeds found");
}

void TestAnnotationReader::fuzzSeedsHoldTheChecks() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Guards the access to the first byte below.
    QVERIFY(!bytes.isEmpty());
    const char* const names[] = {"a.gff3", "a.gtf", "a.bed", "a.txt"};
    // The first byte picks the file name and the rest is the content, so "a", which is 97, gives
    // 97 % 4 = 1 and "a.gtf". The cast matters because char may be signed, and a byte above 127
    // could then give a negative index.
    const QString name = QString::fromLatin1(names[uchar(bytes[0]) % 4]);
    const QString error = annotationcheck::check(bytes.mid(1), name);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Regression inputs only have to pass the check above. They may be refused or hold no
    // features, so the demands below do not apply to them.
    if (path.contains(u"/regressions/"))
        return;
    // The seeds are read, not refused: they are there to lead the fuzzer into each format.
    const auto r = annotationcheck::readBytes(bytes.mid(1), name);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.features.size() > 0);
    // A corpus seed has to hold at least one faulty line next to its valid features, so that it
    // reaches the error handling as well as the normal path.
    QVERIFY(r.errorCount > 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAnnotationReader)
#include "tst_annotationreader.moc"
