/*
 * Checks how features, record spans and skipped counts come out of GenBank, EMBL, FASTA and .kor
 * input, by comparing them with literal expectations. Entries are mostly built in memory:
 * feature() lays out one table entry, genBank() wraps a table and a sequence into a record, and
 * toEmbl() rewrites finished GenBank text as EMBL. The text then goes through a document, written
 * first to a shared temporary directory, or straight through SequenceReader from a buffer or a
 * device that hands it over in pieces. place() turns a feature's strands, open ends and parts into
 * one string, so that a single comparison covers them all.
 */
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "document/sequencefeature.h"
#include "document/sequencereader.h"
#include "tests/support/chunkeddevice.h"
#include "tests/support/readeroracle.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <memory>
#include <vector>

namespace {

// A feature's place in one line: its strand and partial marks ("c" reverse, "±" both strands,
// "<" open start, ">" open end; "." for none), a blank, then its parts in order, those on the
// reverse strand of a feature on both marked "c": "c 5075..5386,1..51", "± c8..12,20..30".
QString place(const SequenceFeature& f) {
    // reversedParts must run parallel to parts, and a feature is either wholly reverse or on both
    // strands, never both at once. If that is broken, the returned sentence equals no expected
    // place and shows up in the failure message.
    const bool mixed = f.mixedStrands();
    if (f.reversedParts.size() != f.parts.size() || (f.complement && mixed))
        return "strands do not match the parts";
    // The marks keep a fixed order, strand first, then "<", then ">". An open start stays "<" on
    // the reverse strand too: complement(<5..12) gives "c< 5..12".
    QString marks = QString(f.complement ? "c" : "") + (mixed ? "\u00b1" : "") +
                    (f.partialStart ? "<" : "") + (f.partialEnd ? ">" : "");
    // Parts get their own "c" only when the strands are mixed; on a wholly reverse feature the
    // leading "c" already says it for all of them.
    QStringList parts;
    for (std::size_t i = 0; i < f.parts.size(); ++i)
        parts << QStringLiteral("%1%2..%3")
                     .arg(mixed && f.partReversed(i) ? "c" : "")
                     .arg(f.parts[i].start)
                     .arg(f.parts[i].end);
    return (marks.isEmpty() ? "." : marks) + " " + parts.join(',');
}

// One feature of a FEATURES table, laid out as GenBank does (key in column 6, location and
// qualifiers in column 22). A location with line breaks continues on qualifier lines.
QByteArray feature(const QByteArray& key, const QByteArray& location,
                   const QList<QByteArray>& qualifiers = {}) {
    // Five blanks and a key padded to 16 make 21 columns, so the location starts in column 22 and
    // continued lines need 21 blanks to line up with it. Padding does not cut, so a key longer
    // than 16 characters would push the location out of its column.
    const QByteArray indent(21, ' ');
    QByteArray out =
        "     " + key.leftJustified(16) + QByteArray(location).replace("\n", "\n" + indent) + "\n";
    // Qualifiers come with their slash and quotes already written. A line break inside one becomes
    // a new indented line, which is how a value running over several lines is made.
    for (const QByteArray& q : qualifiers)
        out += indent + QByteArray(q).replace("\n", "\n" + indent) + "\n";
    return out;
}

// A GenBank record: LOCUS, FEATURES, the sequence after ORIGIN in numbered lines of 60, "//".
QByteArray genBank(const QByteArray& name, const QByteArray& features, const QByteArray& seq) {
    // The length on the LOCUS line is taken from the sequence itself, so the two always agree. An
    // empty features argument leaves a table with its heading only.
    QByteArray out = "LOCUS       " + name + "  " + QByteArray::number(seq.size()) +
                     " bp    DNA     linear   UNA 01-JAN-2000\n" + "DEFINITION  A test record.\n" +
                     "FEATURES             Location/Qualifiers\n" + features + "ORIGIN\n";
    for (qsizetype i = 0; i < seq.size(); i += 60) {
        // The number is the position of the line's first base, counted from 1: with 61 bases the
        // second line is numbered 61 and holds a single base.
        out += QByteArray::number(i + 1).rightJustified(9) + " ";
        // Bases go in groups of ten with a blank between groups but none after the last: 12 bases
        // give ten, a blank and two.
        for (qsizetype j = i; j < std::min(i + 60, seq.size()); j += 10)
            out += seq.mid(j, 10) + (j + 10 < std::min(i + 60, seq.size()) ? " " : "");
        out += "\n";
    }
    return out + "//\n";
}

// The same entries as EMBL lays them out: an ID line, the feature table on FT lines (its
// columns kept, the code in the first two), SQ, then the bases in lines of 60 with the position
// at the end, and "//".
QByteArray toEmbl(const QByteArray& genBankText) {
    // Bases are collected in seq rather than written at once, because the SQ line that goes before
    // them states their number, which is known only at the closing "//".
    QByteArray out, seq;
    bool inTable = false, inSequence = false;
    // The text is turned line by line under two flags: inTable from FEATURES to the next line that
    // is not indented, inSequence from ORIGIN to "//". Since each line is handled alone, locations
    // and qualifiers that run over several lines need no special care.
    for (const QByteArray& line : genBankText.split('\n')) {
        if (inSequence) {
            if (!line.startsWith("//")) {
                // Keeping letters only drops the position numbers and blanks. A gap or other
                // symbol in the sequence would be dropped as well and shift what follows, so the
                // entries given to this function must hold letters only.
                for (char c : line)
                    if (std::isalpha(uchar(c)))
                        seq += c;
                continue;
            }
            out += "SQ   Sequence " + QByteArray::number(seq.size()) + " BP;\n";
            // The sequence is cut into lines of 60 afresh, and the number at the end is the
            // position of the line's last base: 61 bases give lines ending in 60 and 61.
            for (qsizetype i = 0; i < seq.size(); i += 60) {
                QByteArray l = "    ";
                for (qsizetype j = i; j < std::min(i + 60, seq.size()); j += 10)
                    l += " " + seq.mid(j, 10);
                // Four blanks and six groups of eleven characters fill exactly 70 columns. A
                // shorter last line is padded to the same width, so the position ends in column 80
                // on every line.
                out += l.leftJustified(70) +
                       QByteArray::number(std::min(i + 60, seq.size())).rightJustified(10) + "\n";
            }
            out += "//\n";
            inSequence = false;
        } else if (line.startsWith("LOCUS")) {
            // Only the first word after LOCUS, the entry's name, is carried over; it is what the
            // reader must report as the record's name in both formats.
            out += "ID   " + line.mid(5).trimmed().split(' ').front() +
                   "; SV 1; linear; genomic DNA; STD; PHG.\nXX\n";
        } else if (line.startsWith("FEATURES")) {
            out += "FH   Key             Location/Qualifiers\nFH\n";
            inTable = true;
        } else if (line.startsWith("ORIGIN")) {
            out += "XX\n";
            inTable = false;
            inSequence = true;
            // The previous entry's bases are still in seq after its "//", so they must go before
            // the next entry's are collected, or its length and sequence would include them.
            seq.clear();
        } else if (inTable && line.startsWith("     ")) {
            // The two letters replace the first two of the leading blanks, so nothing moves and
            // the key and location stay in the columns feature() gave them.
            out += "FT" + line.mid(2) + "\n";
        } else if (!line.isEmpty() && line[0] != ' ') {
            // A header line such as DEFINITION ends up here and writes nothing. Indented lines
            // outside the table match no branch at all and are left out too.
            inTable = false;
        }
    }
    return out;
}

} // namespace

// Qt Test calls the private slots itself, and a test with a _data partner once for each row of it,
// with the columns fetched by name. One object serves all of them, so tests that use the same file
// name share one path in the directory below.
class TestFeatures : public QObject {
    Q_OBJECT

private slots:
    void phiX174Cds_data();
    void phiX174Cds();
    void phiX174Document();
    void locations_data();
    void locations();
    void qualifiers();
    void featuresOfLaterRecordsAreOffset();
    void records_data();
    void records();
    void oneRecordOpened();
    void skippedCharacters_data();
    void skippedCharacters();
    void korFileCarriesNoAnnotations();
    void readOnAnotherThreadAndAdopted();
    void linesCutAnywhere_data();
    void linesCutAnywhere();
    void emblAsGenBank_data();
    void emblAsGenBank();
    void everyKindButSource_data();
    void everyKindButSource();

private:
    QString open(KorviaDoc& doc, const QByteArray& content, const char* name = "test.gbk");
    // Lives as long as the test object and removes its files when destroyed, so a path made by one
    // test stays valid until the whole run ends.
    QTemporaryDir dir;
};

// Writes the content under the given name and opens it. A failure is only printed, not asserted,
// so each caller must go on to check the document's contents for the test to fail.
QString TestFeatures::open(KorviaDoc& doc, const QByteArray& content, const char* name) {
    const QString path = writeFile(dir.filePath(name), content);
    if (!doc.openDocument(path))
        qWarning("open failed: %s", qPrintable(doc.openError()));
    return path;
}

// Every CDS of the bundled phiX174 entry, in file order, as its FEATURES table gives it.
void TestFeatures::phiX174Cds_data() {
    // The index counts CDS features only, not all features of the entry. The expected places are
    // written in the form place() returns.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("product");
    const std::vector<std::pair<const char*, const char*>> cds = {
        {". 3981..5386,1..136", "rf replication, viral strand synthesis protein"},
        {". 4497..5386,1..136", "shut off host DNA synthesis protein"},
        {". 5075..5386,1..51", "capsid morphogenesis protein"},
        {". 51..221", "gene K protein"},
        {". 133..393", "DNA maturation protein"},
        {". 390..848", "capsid morphogenesis protein"},
        {". 568..843", "cell lysis protein"},
        {". 848..964", "core protein, DNA condensation protein"},
        {". 1001..2284", "major coat protein"},
        {". 2395..2922", "major spike protein"},
        {". 2931..3917", "minor spike protein, adsorption"},
    };
    // Row names count from 1 while the index counts from 0, so "CDS 1" fetches element 0.
    for (int i = 0; i < int(cds.size()); ++i)
        QTest::newRow(qPrintable(QString("CDS %1").arg(i + 1)))
            << i << QString(cds[i].first) << QString(cds[i].second);
}

void TestFeatures::phiX174Cds() {
    QFETCH(int, index);
    QFETCH(QString, where);
    QFETCH(QString, product);
    KorviaDoc doc;
    QVERIFY(doc.openDocument(examplePath("phiX174.gbk")));
    std::vector<SequenceFeature> cds;
    for (const SequenceFeature& f : doc.features())
        if (f.key == "CDS")
            cds.push_back(f);
    // Must stay ahead of the element access below: were fewer CDS read, the index of the later
    // rows would run past the end of the vector.
    QCOMPARE(int(cds.size()), 11);
    const SequenceFeature& f = cds[size_t(index)];
    QCOMPARE(place(f), where);
    QCOMPARE(f.product, product);
    // No gene or locus tag appears in these labels, so the product in brackets follows the key
    // directly, unlike the labels expected in qualifiers().
    QCOMPARE(f.label(), "CDS (" + product + ")");
    // Joined across the end of the circular genome: the first part runs to the last base.
    if (f.parts.size() == 2) {
        QCOMPARE(f.parts[0].end, qint64(5386));
        QCOMPARE(f.parts[1].start, qint64(1));
        // first() and last() are the lowest and highest positions over the parts, not the ends in
        // reading order. A feature that reads from 3981 over the origin to 136 therefore still
        // gives 1 and 5386.
        QCOMPARE(f.first(), qint64(1));
        QCOMPARE(f.last(), qint64(5386));
        // The length is the sum of the parts, not last() - first() + 1: 3981..5386,1..136 is 1406
        // + 136 = 1542 bases, though its outer positions span the whole genome.
        QCOMPARE(f.length(), 5386 - f.parts[0].start + 1 + f.parts[1].end);
    }
}

void TestFeatures::phiX174Document() {
    KorviaDoc doc;
    QVERIFY(doc.openDocument(examplePath("phiX174.gbk")));
    QStringList keys;
    for (const SequenceFeature& f : doc.features())
        keys << f.key;
    // Every kind but source is kept; nothing is skipped.
    QCOMPARE(keys.count("CDS"), 11);
    QCOMPARE(keys.count("mRNA"), 2);
    QCOMPARE(keys.count("variation"), 4);
    QCOMPARE(keys.count("misc_feature"), 2);
    QCOMPARE(keys.count("rep_origin"), 1);
    QCOMPARE(keys.count("source"), 0);
    // The counts above add up to 11 + 2 + 4 + 2 + 1 = 20, so the total also catches a feature of a
    // kind not named here.
    QCOMPARE(keys.size(), 20);
    QCOMPARE(doc.skippedFeatures(), 0);
    QCOMPARE(doc.recordSpans(), (std::vector<RecordSpan>{{"NC_001422", {1, 5386}}}));
    QCOMPARE(doc.skippedCharacters(), qint64(0));
}

// Each location in a record of 40 bases: where it lands, or "skipped".
void TestFeatures::locations_data() {
    // The expected column holds either a place() string or the word "skipped", which locations()
    // takes as a case of its own rather than comparing it with a place.
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QString>("where");
    QTest::newRow("span") << QByteArray("3..17") << ". 3..17";
    QTest::newRow("single position") << QByteArray("7") << ". 7..7";
    QTest::newRow("whole record") << QByteArray("1..40") << ". 1..40";
    QTest::newRow("complement") << QByteArray("complement(10..20)") << "c 10..20";
    QTest::newRow("complement of join")
        << QByteArray("complement(join(1..5,8..12))") << "c 1..5,8..12";
    // Parts stay in the order written, here 30..34 before 8..12. They are neither sorted nor
    // turned round, whether the complement stands outside the join or inside it.
    QTest::newRow("join of complements")
        << QByteArray("join(complement(30..34),complement(8..12))") << "c 30..34,8..12";
    QTest::newRow("both strands") << QByteArray("join(1..5,complement(8..12))")
                                  << "\u00b1 1..5,c8..12";
    QTest::newRow("both strands, reverse first")
        << QByteArray("join(complement(30..34),3..8)") << "\u00b1 c30..34,3..8";
    // An outer complement flips each part: the forward 1..5 becomes reverse and the reverse 8..12
    // becomes forward, while their order stays.
    QTest::newRow("complement of both strands")
        << QByteArray("complement(order(1..5,complement(8..12)))") << "\u00b1 c1..5,8..12";
    // An order is placed just as a join would be, and a lone position among the parts becomes a
    // span of one base, 9..9.
    QTest::newRow("order") << QByteArray("order(2..3,5..6,9)") << ". 2..3,5..6,9..9";
    QTest::newRow("open ends") << QByteArray("<1..>40") << "<> 1..40";
    QTest::newRow("open start, complement") << QByteArray("complement(<5..12)") << "c< 5..12";
    QTest::newRow("open end in join") << QByteArray("join(1..5,20..>33)") << "> 1..5,20..33";
    QTest::newRow("between bases") << QByteArray("3^4") << ". 3..4";
    QTest::newRow("one base within") << QByteArray("3.9") << ". 3..9";
    // An uncertain bound gives the span its outer positions.
    QTest::newRow("start within a range") << QByteArray("(10.15)..30") << ". 10..30";
    QTest::newRow("end within a range") << QByteArray("5..(20.25)") << ". 5..25";
    QTest::newRow("start one of") << QByteArray("one-of(14,16)..30") << ". 14..30";
    // The largest choice counts for an end, wherever it stands in the list; for a start it is the
    // smallest, 14 in the row above.
    QTest::newRow("end one of") << QByteArray("5..one-of(22,20,21)") << ". 5..22";
    QTest::newRow("uncertain site") << QByteArray("(10.15)") << ". 10..15";
    // The open marks and uncertain bounds combine: <(1.3) opens the start at 1, one-of(8,9) starts
    // the second part at 8, and >12 opens the end.
    QTest::newRow("uncertain bounds in a join")
        << QByteArray("complement(join(<(1.3)..5,one-of(8,9)..>12))") << "c<> 1..5,8..12";
    // A malformed bound costs the whole feature, with no attempt to save the readable half. A
    // range needs two rising positions and a closing bracket, and a list needs a number after
    // every comma.
    QTest::newRow("range reversed") << QByteArray("(15.10)..30") << "skipped";
    QTest::newRow("range unclosed") << QByteArray("(10.15..30") << "skipped";
    QTest::newRow("range of one") << QByteArray("(10)..30") << "skipped";
    QTest::newRow("one of nothing") << QByteArray("one-of()..30") << "skipped";
    QTest::newRow("one of, missing") << QByteArray("one-of(14,)..30") << "skipped";
    QTest::newRow("one of, unclosed") << QByteArray("one-of(14,16..30") << "skipped";
    QTest::newRow("over two lines")
        << QByteArray("join(1..5,8..12,\n15..20)") << ". 1..5,8..12,15..20";
    QTest::newRow("blanks inside") << QByteArray("join(1..5, 8..12)") << ". 1..5,8..12";
    QTest::newRow("other entry") << QByteArray("J00194.1:100..202") << "skipped";
    // The parts that lie in other entries are left out, with their marks.
    QTest::newRow("other entry in join") << QByteArray("join(1..5,J00194.1:<1..>20)") << ". 1..5";
    QTest::newRow("other entry in a join on both strands")
        << QByteArray("join(complement(3..6),complement(AB_12.3:1..9),complement(20..24))")
        << "c 3..6,20..24";
    // With every part in other entries nothing is left to place, so the feature counts as skipped
    // instead of being kept without parts.
    QTest::newRow("other entries only")
        << QByteArray("join(J00194.1:1..20,complement(X1:5..9))") << "skipped";
    // Parts in other entries are left out only if they are well formed. A missing span, or a name
    // with a character such as "-", rejects the feature even though 1..5 alone would fit.
    QTest::newRow("other entry, no span") << QByteArray("join(1..5,J00194.1:)") << "skipped";
    QTest::newRow("entry name of other characters")
        << QByteArray("join(1..5,J0-194:1..9)") << "skipped";
    QTest::newRow("reversed span") << QByteArray("20..10") << "skipped";
    QTest::newRow("position 0") << QByteArray("0..5") << "skipped";
    // One past the end of the 40 bases; "whole record" above shows that 40 itself is still
    // accepted.
    QTest::newRow("past the record") << QByteArray("30..41") << "skipped";
    QTest::newRow("unclosed") << QByteArray("join(1..5,8..12") << "skipped";
    QTest::newRow("trailing text") << QByteArray("1..5x") << "skipped";
    QTest::newRow("empty") << QByteArray("") << "skipped";
    QTest::newRow("gap") << QByteArray("gap(10)") << "skipped";
    // The brackets balance and 1..5 would fit, so it is the depth of 100 levels alone that makes
    // the reader refuse this location.
    QTest::newRow("deep nesting") << QByteArray("complement(").repeated(100) + "1..5" +
                                         QByteArray(")").repeated(100)
                                  << "skipped";
}

void TestFeatures::locations() {
    QFETCH(QByteArray, location);
    QFETCH(QString, where);
    // Features of kinds not kept never count, however broken their location.
    const QByteArray table = feature("source", "1..40") + feature("CDS", location) +
                             feature("source", "broken((") + feature("gene", "2..4");
    KorviaDoc doc;
    open(doc, genBank("LOC1", table, bases(40)));
    QCOMPARE(doc.nucCount(), 40);
    const auto& features = doc.features();
    QVERIFY(!features.empty());
    // The gene stands last in the table, after the location under test and a broken source.
    // Finding it whole at the back shows that a bad location, even an unclosed one, does not
    // swallow the entries that follow.
    QCOMPARE(features.back().key, "gene");
    QCOMPARE(place(features.back()), ". 2..4");
    if (where == "skipped") {
        QCOMPARE(features.size(), size_t(1));
        // One, not two: the CDS counts, the broken source does not.
        QCOMPARE(doc.skippedFeatures(), 1);
    } else {
        QCOMPARE(features.size(), size_t(2));
        QCOMPARE(features.front().key, "CDS");
        QCOMPARE(place(features.front()), where);
        QCOMPARE(doc.skippedFeatures(), 0);
    }
}

void TestFeatures::qualifiers() {
    // The CDS note has a line starting with "/" inside its quotes, which must not be taken for a
    // new qualifier, and its product has line breaks, doubled quotes and two blanks in a row that
    // must survive.
    const QByteArray table =
        feature("gene", "complement(1..30)", {"/gene=\"gpA\"", "/locus_tag=\"LT_0001\""}) +
        feature("CDS", "complement(1..30)",
                {"/gene=\"gpA\"", "/locus_tag=\"LT_0001\"", "/codon_start=1",
                 "/product=\"gene A\n\"\"protein\"\"  of\nthe test\"",
                 "/note=\"a note that runs\n/on a line like a qualifier\"",
                 "/translation=\"MKV\nLLA\""}) +
        feature("tRNA", "31..40", {"/locus_tag=\"LT_0002\"", "/product=\"tRNA-Gly\""}) +
        feature("rRNA", "5..9") + feature("ncRNA", "10..12", {"/product=unquoted"});
    KorviaDoc doc;
    open(doc, genBank("LOC1", table, bases(40)));
    const auto& f = doc.features();
    QCOMPARE(f.size(), size_t(5));
    // A label is the key, then the gene, or the locus tag where there is no gene, then the product
    // in brackets. This feature has both names and shows the gene; the tRNA below falls back to
    // its locus tag, and the rRNA with neither is just its key.
    QCOMPARE(f[0].label(), "gene gpA");
    QCOMPARE(f[1].gene, "gpA");
    QCOMPARE(f[1].locusTag, "LT_0001");
    // Continued lines joined with a blank; a doubled quote is one quote.
    QCOMPARE(f[1].product, "gene A \"protein\"  of the test");
    QCOMPARE(f[1].label(), "CDS gpA (gene A \"protein\"  of the test)");
    QCOMPARE(f[2].label(), "tRNA LT_0002 (tRNA-Gly)");
    QCOMPARE(f[3].label(), "rRNA");
    QCOMPARE(f[4].product, "unquoted");
    QCOMPARE(doc.skippedFeatures(), 0);
}

// Positions of a later record follow the records before it; a location that fits the joined
// sequence but not its own record is skipped.
void TestFeatures::featuresOfLaterRecordsAreOffset() {
    // The gene at 15..25 runs past the 20 bases of its own record, though it would fit within the
    // 54 of the joined sequence.
    const QByteArray first = genBank(
        "FIRST", feature("CDS", "2..9", {"/gene=\"a\""}) + feature("gene", "15..25"), bases(20, 1));
    // Twenty bases come before this record, so 1..5 and 28..30 land on 21..25 and 48..50. The mRNA
    // at 31 is one past the record's 30 bases and would otherwise fall on the first base of the
    // third record.
    const QByteArray second = genBank(
        "SECOND",
        feature("CDS", "complement(join(1..5,28..30))", {"/gene=\"b\""}) + feature("mRNA", "31"),
        bases(30, 2));
    const QByteArray third = genBank("THIRD", feature("gene", "1..4", {"/gene=\"c\""}), "ACGT");
    KorviaDoc doc;
    open(doc, first + second + third);
    QCOMPARE(doc.nucCount(), 54);
    const auto& f = doc.features();
    QCOMPARE(f.size(), size_t(3));
    QCOMPARE(place(f[0]), ". 2..9");
    QCOMPARE(place(f[1]), "c 21..25,48..50");
    QCOMPARE(place(f[2]), ". 51..54");
    QCOMPARE(f[2].gene, "c");
    // The gene of the first record and the mRNA of the second; the count runs over all records of
    // the file.
    QCOMPARE(doc.skippedFeatures(), 2);
    QCOMPARE(
        doc.recordSpans(),
        (std::vector<RecordSpan>{{"FIRST", {1, 20}}, {"SECOND", {21, 50}}, {"THIRD", {51, 54}}}));
}

void TestFeatures::records_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // A record takes the first word of its header as its name, and its span joins all its lines:
    // ACGT and AC make 1..6, so chr2 starts at 7.
    QTest::newRow("FASTA") << QByteArray(">chr1 the first\nACGT\nAC\n>chr2\nGGG\n>chr3 x y\nT\n")
                           << "chr1 1..6, chr2 7..9, chr3 10..10";
    // A sequence before the first header is a record without a name; one without sequence has
    // no place on the curve.
    QTest::newRow("FASTA, leading sequence and an empty record")
        << QByteArray("ACG\n>a\nTT\n>empty\n>b\nCCCC\n") << " 1..3, a 4..5, b 6..9";
    QTest::newRow("FASTA, one record") << fasta(bases(150), "only one") << "only 1..150";
    QTest::newRow("GenBank") << genBank("NC_1", "", bases(61)) + genBank("NC_2", "", bases(7))
                             << "NC_1 1..61, NC_2 62..68";
    QTest::newRow("GenBank, one record") << genBank("NC_9", "", bases(12)) << "NC_9 1..12";
}

void TestFeatures::records() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    KorviaDoc doc;
    // The name says nothing of the format, so both FASTA and GenBank content must be recognised by
    // what the file holds.
    open(doc, content, "records.txt");
    QStringList got;
    const RecordTable& records = doc.recordSpans();
    for (qsizetype i = 0; i < records.size(); ++i)
        got << QStringLiteral("%1 %2..%3")
                   .arg(records.name(i))
                   .arg(records.span(i).start)
                   .arg(records.span(i).end);
    QCOMPARE(got.join(", "), expected);
    // The last record must end on the document's last base, so no bases are left outside the
    // records. This relies on every row giving at least one record.
    QCOMPARE(records.span(records.size() - 1).end, doc.nucCount());
    QVERIFY(doc.features().empty());
}

void TestFeatures::oneRecordOpened() {
    KorviaDoc doc;
    const QString path =
        writeFile(dir.filePath("three.gbk"), genBank("R1", feature("CDS", "1..5"), bases(20)) +
                                                 genBank("R2", feature("CDS", "2..6"), bases(9)) +
                                                 genBank("R3", "", "AC"));
    // Records count from 0, so 1 opens R2. Its positions start again at 1 instead of following the
    // 20 bases of R1.
    QVERIFY(doc.openRecord(path, 1));
    QCOMPARE(doc.nucCount(), 9);
    QCOMPARE(doc.recordSpans(), (std::vector<RecordSpan>{{"R2", {1, 9}}}));
}

void TestFeatures::skippedCharacters_data() {
    // The count is the length of the whole sequence, and skipped is how many of its characters get
    // no place on the curve.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("skipped");
    // U and u are placed as T, the gap by the gap rules; N, R, Y, '.', '*' by none.
    QTest::newRow("FASTA RNA") << QByteArray(">r\nACGUacgu\nNNRY-.*u\n") << 16 << qint64(6);
    // Fourteen characters: four bases, five n, four u and a gap. Only the five n are skipped.
    QTest::newRow("GenBank") << genBank("X", "", "acgtnnnnnuuuu-") << 14 << qint64(5);
    QTest::newRow(".kor") << kor(300, 1, 1, 5, 40, "750", allOn(), "AcNgU") << 5 << qint64(1);
    QTest::newRow("all bases") << fasta(bases(500)) << 500 << qint64(0);
}

void TestFeatures::skippedCharacters() {
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(qint64, skipped);
    KorviaDoc doc;
    open(doc, content, "chars.txt");
    // The characters stay in the sequence: positions are the document's own.
    QCOMPARE(doc.nucCount(), count);
    QCOMPARE(doc.skippedCharacters(), skipped);
}

// A .kor file has no features and is one record; a GenBank document saved as .kor is written
// exactly as before, without its features.
void TestFeatures::korFileCarriesNoAnnotations() {
    KorviaDoc gb;
    open(gb, genBank("G", feature("CDS", "1..8"), "ACGTACGTAC"));
    // Makes sure there is a feature to lose; without it, the empty list after reopening would
    // prove nothing.
    QCOMPARE(gb.features().size(), size_t(1));
    const QString korPath = dir.filePath("saved.kor");
    QVERIFY(gb.saveDocument(korPath));
    QCOMPARE(readFile(korPath), kor(300, 1, 1, 10, 40, "750", allOn(), "ACGTACGTAC"));

    KorviaDoc doc;
    QVERIFY(doc.openDocument(korPath));
    QVERIFY(doc.features().empty());
    QCOMPARE(doc.skippedFeatures(), 0);
    // The record's name is lost with the features: the entry was named G, but the reopened
    // document has one record without a name over all ten bases.
    QCOMPARE(doc.recordSpans(), (std::vector<RecordSpan>{{"", {1, 10}}}));
}

void TestFeatures::readOnAnotherThreadAndAdopted() {
    const QString path = writeFile(
        dir.filePath("thread.gbk"),
        genBank("T1", feature("CDS", "complement(3..12)") + feature("CDS", "X1:1..2"), bases(30)));
    KorviaDoc doc;
    // Reading and taking over are separate steps. readFile is called on the class and knows the
    // document only through the request made beforehand, so no document is touched until
    // adoptFile.
    SequenceInput::Result read = KorviaDoc::readFile(path, doc.readRequest());
    // The CDS that lies in another entry is already left out of the result before any document
    // takes it over.
    QCOMPARE(read.annotations.features.size(), size_t(1));
    // The result is moved into the document and must not be used after this call; the checks below
    // therefore ask the document.
    QVERIFY(doc.adoptFile(path, std::move(read)));
    QCOMPARE(doc.features().size(), size_t(1));
    QCOMPARE(place(doc.features().front()), "c 3..12");
    QCOMPARE(doc.skippedFeatures(), 1);
    QCOMPARE(doc.recordSpans(), (std::vector<RecordSpan>{{"T1", {1, 30}}}));
}

// Lines handed out in pieces of any length (as a pipe would) give the same features.
void TestFeatures::linesCutAnywhere_data() {
    // With seed 0 every piece has exactly this length; with any other seed the lengths are random
    // and this is their bound.
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("seed");
    QTest::newRow("1 byte") << 1 << 0;
    QTest::newRow("3 bytes") << 3 << 0;
    QTest::newRow("22 bytes") << 22 << 0;
    QTest::newRow("random up to 40") << 40 << 7;
}

void TestFeatures::linesCutAnywhere() {
    QFETCH(int, piece);
    QFETCH(int, seed);
    const QByteArray content = readFile(examplePath("phiX174.gbk")) +
                               genBank("SECOND",
                                       feature("CDS", "complement(join(<1..5,\n8..>12))",
                                               {"/gene=\"g2\"", "/note=\"a \"\"quoted\"\"\n/line\"",
                                                "/product=\"two\nlines\""}) +
                                           feature("tRNA", "X9:1..3") + feature("gene", "39..41"),
                                       bases(40));
    // Flattens the annotations into one list, features first, then records, with the skipped count
    // as the last entry, so that one comparison covers everything and a count can be picked off
    // the back.
    const auto summary = [](const SequenceAnnotations& a) {
        QStringList out;
        for (const SequenceFeature& f : a.features)
            out << f.label() + " " + place(f);
        for (const SequenceRecord& r : a.records)
            out << QStringLiteral("%1 %2").arg(r.name).arg(r.length);
        return out << QString::number(a.skippedFeatures);
    };
    const auto read = [&](QIODevice& in) {
        PackedSequence seq;
        KorviaData data;
        SequenceAnnotations annotations;
        const auto status =
            SequenceReader::read(SequenceFormat::GenBank, in, seq, data, {}, nullptr, &annotations);
        // A failed reading gives an empty list, which cannot equal the expected one, as that
        // always ends with the skipped count.
        return status == SequenceReader::Status::Ok ? summary(annotations) : QStringList();
    };
    QBuffer whole;
    whole.setData(content);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QStringList expected = read(whole);
    // phiX174's 20 and the CDS of the second record; the remote tRNA and the gene past the
    // record's end are skipped.
    QCOMPARE(expected.size(), 20 + 1 + 2 + 1);
    // The second record follows 5386 bases, so 1..5 and 8..12 become 5387..5391 and 5394..5398,
    // with the open marks kept through the broken line.
    QVERIFY(expected.contains("CDS g2 (two lines) c<> 5387..5391,5394..5398"));
    QCOMPARE(expected.back(), "2");
    std::unique_ptr<ChunkedDevice> pieces =
        seed ? std::make_unique<ChunkedDevice>(content, ChunkedDevice::Random{quint32(seed), piece})
             : std::make_unique<ChunkedDevice>(content, ChunkedDevice::Fixed{piece});
    QVERIFY(pieces->open(QIODevice::ReadOnly));
    QCOMPARE(read(*pieces), expected);
}

// The same entries as EMBL give the same sequence, records and features as GenBank, read whole
// or in pieces cut anywhere, and opened as a document (by content, whatever the name).
void TestFeatures::emblAsGenBank_data() {
    // A piece of 0 stands for the whole text in one buffer; otherwise the columns mean the same as
    // in linesCutAnywhere_data().
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("seed");
    QTest::newRow("whole") << 0 << 0;
    QTest::newRow("1 byte") << 1 << 0;
    QTest::newRow("2 bytes") << 2 << 0;
    QTest::newRow("23 bytes") << 23 << 0;
    QTest::newRow("random up to 40") << 40 << 11;
}

void TestFeatures::emblAsGenBank() {
    QFETCH(int, piece);
    QFETCH(int, seed);
    const QByteArray gb = readFile(examplePath("phiX174.gbk")) +
                          genBank("SECOND",
                                  feature("CDS", "complement(join(<1..5,\n8..>12))",
                                          {"/gene=\"g2\"", "/note=\"a \"\"quoted\"\"\n/line\"",
                                           "/product=\"two\nlines\""}) +
                                      feature("tRNA", "X9:1..3") + feature("gene", "39..41") +
                                      feature("mRNA", "join(38..40,1..2)", {"/gene=\"m\""}),
                                  bases(40)) +
                          genBank("THIRD", feature("gene", "1..4", {"/gene=\"c\""}), "ACGTAC");
    const QByteArray embl = toEmbl(gb);
    // Checks the converter before the reader: the continued location must have its own FT line
    // with the columns kept, or the comparison below would test some other layout.
    QVERIFY(embl.contains(
        "\nFT   CDS             complement(join(<1..5,\nFT                   8..>12))"));
    const auto read = [](SequenceFormat format, QIODevice& in) {
        PackedSequence seq;
        KorviaData data;
        SequenceAnnotations a;
        bool found = false;
        const auto status = SequenceReader::read(format, in, seq, data, {}, &found, &a);
        QStringList out{QString::number(int(status)), QString::number(found),
                        QString::number(seq.size())};
        for (const SequenceFeature& f : a.features)
            out << f.label() + " " + place(f);
        for (const SequenceRecord& r : a.records)
            out << QStringLiteral("%1 %2").arg(r.name).arg(r.length);
        out << QString::number(a.skippedFeatures);
        // The bases are joined to the skipped count in the last entry, so a difference in the
        // sequence alone also makes the lists differ.
        out.last() += QString::fromLatin1(readeroracle::toBytes(seq));
        return out;
    };
    QBuffer gbBuffer;
    gbBuffer.setData(gb);
    QVERIFY(gbBuffer.open(QIODevice::ReadOnly));
    const QStringList expected = read(SequenceFormat::GenBank, gbBuffer);
    // The status comes first and must be 0 here. Otherwise two readings that fail in the same way
    // would compare equal and the test would pass on nothing.
    QCOMPARE(expected.front(), "0");
    // Both parts move by 5386 and keep their written order, so the part at the record's end still
    // comes before the one at its start.
    QVERIFY(expected.contains("mRNA m . 5424..5426,5387..5388"));
    QVERIFY(expected.contains("THIRD 6"));
    std::unique_ptr<QIODevice> in;
    if (piece == 0) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(embl);
        in = std::move(buffer);
    } else if (seed) {
        in = std::make_unique<ChunkedDevice>(embl, ChunkedDevice::Random{quint32(seed), piece});
    } else {
        in = std::make_unique<ChunkedDevice>(embl, ChunkedDevice::Fixed{piece});
    }
    QVERIFY(in->open(QIODevice::ReadOnly));
    QCOMPARE(read(SequenceFormat::Embl, *in), expected);

    KorviaDoc fromGenBank, fromEmbl;
    open(fromGenBank, gb, "entries.gbk");
    // The same name is used on purpose of the check: EMBL content under a GenBank ending must
    // still be read as EMBL. It is also the same path, so the first document has to be opened
    // before this line replaces its file.
    open(fromEmbl, embl, "entries.gbk");
    QCOMPARE(fromEmbl.nucCount(), fromGenBank.nucCount());
    // The lists are compared by content; comparing the pointers would only tell the two documents
    // apart.
    QVERIFY(*fromEmbl.getNucList() == *fromGenBank.getNucList());
    QCOMPARE(fromEmbl.recordSpans(), fromGenBank.recordSpans());
    QCOMPARE(fromEmbl.features().size(), fromGenBank.features().size());
    QCOMPARE(fromEmbl.skippedFeatures(), fromGenBank.skippedFeatures());
    QVERIFY(fromEmbl.openRemark().isEmpty());
}

// Every feature key is kept with its qualifiers and counted as skipped when its location is
// broken, in GenBank and EMBL alike, but for source: it spans its record and is never kept.
void TestFeatures::everyKindButSource_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("kept");
    // "own_key" stands for a key of no known kind: keys are kept unless they are source, not
    // because they are on a list.
    for (const char* key : {"rep_origin", "misc_feature", "variation", "repeat_region",
                            "regulatory", "mobile_element", "5'UTR", "misc_RNA", "gap", "own_key"})
        QTest::newRow(key) << QByteArray(key) << true;
    QTest::newRow("source") << QByteArray("source") << false;
}

void TestFeatures::everyKindButSource() {
    QFETCH(QByteArray, key);
    QFETCH(bool, kept);
    // The key under test comes three times, placed, broken and joined. For the source row all
    // three must vanish without being counted, leaving the gene alone.
    const QByteArray table =
        feature("source", "1..40", {"/organism=\"test\""}) +
        feature(key, "complement(3..9)",
                {"/note=\"over\n/two lines\"", "/gene=\"g1\"", "/product=\"made\""}) +
        feature(key, "broken((") + feature(key, "join(11..12,20..25)", {"/locus_tag=\"LT\""}) +
        feature("gene", "2..4");
    const QByteArray gb = genBank("LOC1", table, bases(40));
    for (const auto& [name, content] :
         {std::pair{"test.gbk", gb}, std::pair{"test.embl", toEmbl(gb)}}) {
        KorviaDoc doc;
        open(doc, content, name);
        QCOMPARE(doc.nucCount(), 40);
        QStringList found;
        for (const SequenceFeature& f : doc.features())
            found << f.label() + " " + place(f);
        const QString k = QString::fromLatin1(key);
        // The first feature is labelled by its gene and product, the joined one by its locus tag,
        // which shows that qualifiers stay with their own feature across the broken entry between
        // them.
        const QStringList expected =
            kept ? QStringList{k + " g1 (made) c 3..9", k + " LT . 11..12,20..25", "gene . 2..4"}
                 : QStringList{"gene . 2..4"};
        QCOMPARE(found, expected);
        QCOMPARE(doc.skippedFeatures(), kept ? 1 : 0);
        // The kind's name is shared by its features.
        if (kept)
            QVERIFY(doc.features()[0].key.constData() == doc.features()[1].key.constData());
    }
}

// Makes a main function with a core application only, so no display is needed. The include after
// it brings in the meta-object code, which a Q_OBJECT class defined in a source file needs in that
// same file.
QTEST_GUILESS_MAIN(TestFeatures)
#include "tst_features.moc"
