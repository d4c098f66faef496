// Find's search: the places a text names and the features it matches, ranked.

#include "document/featuresearch.h"
#include "document/korviadoc.h"
#include "document/recordcoordinates.h"
#include "tests/support/genbankfiles.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a one-part feature on the forward strand. parts and reversedParts run side by side, so
// the single span gets exactly one flag. Names left out stay empty, which lets a test decide which
// field alone can match.
SequenceFeature feature(const QString& key, qint64 first, qint64 last, const QString& gene,
                        const QString& locusTag = {}, const QString& product = {},
                        const QString& id = {}) {
    SequenceFeature f;
    f.key = key;
    f.parts = {{first, last}};
    f.reversedParts = {false};
    f.gene = gene;
    f.locusTag = locusTag;
    f.product = product;
    f.id = id;
    return f;
}

// The features are handed over in memory and the path is made up, so no annotation file is needed.
// The order of the vector matters: the expected keys count features by it, from 0.
std::shared_ptr<FeatureTrack> track(const QString& name, std::vector<SequenceFeature> features) {
    auto t = std::make_shared<FeatureTrack>();
    t->name = name;
    t->path = "/nowhere/" + name;
    t->features = FeatureList(std::move(features));
    return t;
}

// "t1:3" for feature 3 of track 1, "place" for the place.
QString key(const FeatureSearch::Hit& hit) {
    // A place is told by its kind and span instead of track and feature, so "chr1" in the
    // two-record document gives "place record 1-3000".
    if (hit.match == FeatureSearch::Match::Place)
        return QStringLiteral("place %1 %2-%3").arg(hit.kind).arg(hit.span.start).arg(hit.span.end);
    return QStringLiteral("t%1:%2").arg(hit.track).arg(hit.feature);
}

// Lists the hits in ranked order as they stand now, so the tests run the search to its end before
// comparing.
QStringList keys(const FeatureSearch& search) {
    QStringList out;
    for (qsizetype i = 0; i < search.size(); ++i)
        out << key(search.at(i));
    return out;
}

} // namespace

// QtTest runs each private slot as a test, once for each row its _data twin adds. The parse tests
// check text to span on record tables. The others search a document, most of them the one makeDoc
// builds anew for each row, so hiding a kind in one test cannot reach another.
class TestFeatureSearch : public QObject {
    Q_OBJECT

private:
    // Shared by the whole class and removed with it. makeDoc writes the same file name here each
    // time it is called.
    QTemporaryDir dir;
    // Two records (chr1 1-3,000, chr2 3,001-8,000) and two annotation tracks.
    std::unique_ptr<KorviaDoc> makeDoc() {
        auto doc = std::make_unique<KorviaDoc>();
        const QString path = writeFile(dir.filePath("two.fa"), fasta(bases(3000, 1), "chr1") +
                                                                   fasta(bases(5000, 2), "chr2"));
        // QVERIFY returns without a value, so it cannot be used in a function that returns a
        // pointer; a failure here ends the whole run instead.
        if (!doc->openDocument(path))
            qFatal("cannot open %s", qPrintable(path));
        // Against "thrl" the six features give, from 0: a prefix (thrLA), an exact gene, a
        // substring of the product, an exact ID in another case, an exact gene of the kind hidden
        // below, and no match. Changing their order or names changes the expected keys in ranking,
        // slices and kindFilter.
        doc->addFeatureTrack(
            track("a.gff", {feature("gene", 10, 90, "thrLA"), feature("gene", 190, 255, "thrL"),
                            feature("CDS", 190, 255, {}, {}, "leader thrL peptide"),
                            feature("gene", 300, 400, {}, "b0001", {}, "THRL"),
                            feature("exon", 190, 255, "thrL"), feature("gene", 500, 600, "abc")}));
        doc->addFeatureTrack(track("b.bed", {feature("region", 4000, 4100, "thrL")}));
        doc->setKindShown("exon", false);
        return doc;
    }

private slots:
    // Positions count from 1 through both records joined end to end, 8,000 bases in all. chr2
    // begins at 3,001, so its base n is joined position 3,000 + n.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("start"); // 0: no place
        QTest::addColumn<qint64>("end");
        QTest::newRow("joined position") << "1200" << 1200LL << 1200LL;
        QTest::newRow("grouped position") << "1,200" << 1200LL << 1200LL;
        QTest::newRow("spaces around") << "  7,999 " << 7999LL << 7999LL;
        QTest::newRow("last base") << "8000" << 8000LL << 8000LL;
        QTest::newRow("joined range") << "100-200" << 100LL << 200LL;
        QTest::newRow("grouped range, spaced") << "1,000 - 2,000" << 1000LL << 2000LL;
        QTest::newRow("range of one base") << "5-5" << 5LL << 5LL;
        // 3,000 bases of chr1 plus 1,003 gives 4,003.
        QTest::newRow("record-local position") << "chr2:1,003" << 4003LL << 4003LL;
        QTest::newRow("record-local range") << "chr2:1,000-2,000" << 4000LL << 5000LL;
        QTest::newRow("first record") << "chr1:3000" << 3000LL << 3000LL;
        QTest::newRow("whole record") << "chr2" << 3001LL << 8000LL;
        QTest::newRow("record in another case") << "CHR2:5" << 3005LL << 3005LL;
        QTest::newRow("empty") << "" << 0LL << 0LL;
        QTest::newRow("zero") << "0" << 0LL << 0LL;
        QTest::newRow("past the end") << "8001" << 0LL << 0LL;
        // With commas, the first group has one to three digits and each later one exactly three;
        // this row and the four after it each break that.
        QTest::newRow("short group") << "1,2" << 0LL << 0LL;
        QTest::newRow("long group") << "1,2345" << 0LL << 0LL;
        QTest::newRow("long first group") << "1234,567" << 0LL << 0LL;
        QTest::newRow("leading comma") << ",123" << 0LL << 0LL;
        QTest::newRow("trailing comma") << "123," << 0LL << 0LL;
        QTest::newRow("backwards range") << "200-100" << 0LL << 0LL;
        QTest::newRow("open range") << "1-" << 0LL << 0LL;
        QTest::newRow("negative") << "-5" << 0LL << 0LL;
        QTest::newRow("fraction") << "1.5" << 0LL << 0LL;
        // Too large for a qint64: it has to be refused, not wrapped round into some valid
        // position.
        QTest::newRow("huge") << "99999999999999999999999" << 0LL << 0LL;
        QTest::newRow("unknown record") << "chr3" << 0LL << 0LL;
        QTest::newRow("unknown record position") << "chr3:5" << 0LL << 0LL;
        QTest::newRow("past the record") << "chr2:5001" << 0LL << 0LL;
        // 3,001 is a valid joined position, the first base of chr2, so the end must be checked
        // against the record's own length and not the total.
        QTest::newRow("range past the record") << "chr1:2,000-3,001" << 0LL << 0LL;
        // Plain addition would turn this into 3,000, the last base of chr1.
        QTest::newRow("record position zero") << "chr2:0" << 0LL << 0LL;
        // A colon asks for a position; the text does not fall back to meaning the whole record.
        QTest::newRow("record without position") << "chr2:" << 0LL << 0LL;
        QTest::newRow("word") << "thrL" << 0LL << 0LL;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const RecordTable records{{"chr1", 3000}, {"chr2", 5000}};
        const std::optional<SequenceSpan> span = recordcoordinates::parse(records, text);
        // Positions start at 1, so 0 is free to mark the rows that must not parse.
        if (start == 0) {
            QVERIFY2(!span, qPrintable(QString("%1-%2").arg(span->start).arg(span->end)));
            return;
        }
        // Leaves the test when there is no span, before the lines below read it.
        QVERIFY(span);
        QCOMPARE(span->start, start);
        QCOMPARE(span->end, end);
    }

    // The records below are laid end to end: plain 1-100, HLA:A 101-200, x 201-210, X 211-220. So
    // HLA:A:5 is 100 + 5 = 105.
    void parseRecordNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // The last colon separates: a name may hold one itself.
        QTest::newRow("name with a colon") << "HLA:A:5" << 105LL << 105LL;
        // Split at its colon this would be position "A" of a record "HLA"; the text as a whole has
        // to be tried as a name too.
        QTest::newRow("whole record with a colon") << "HLA:A" << 101LL << 200LL;
        // Two names differing in case only: the case must match.
        QTest::newRow("exact case, lower") << "x:2" << 202LL << 202LL;
        QTest::newRow("exact case, upper") << "X:2" << 212LL << 212LL;
    }
    void parseRecordNames() {
        QFETCH(QString, text);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const RecordTable records{{"plain", 100}, {"HLA:A", 100}, {"x", 10}, {"X", 10}};
        const std::optional<SequenceSpan> span = recordcoordinates::parse(records, text);
        QVERIFY(span);
        QCOMPARE(span->start, start);
        QCOMPARE(span->end, end);
    }

    void parseAmbiguousCase() {
        // Neither "ab" nor "AB": no way to tell which of the two is meant.
        const RecordTable three{{"ab", 10}, {"AB", 10}};
        QVERIFY(!recordcoordinates::parse(three, u"Ab:1"));
        // ab takes 1-10, so the first base of AB is 11.
        QCOMPARE(recordcoordinates::parse(three, u"AB:1")->start, 11);
        QCOMPARE(recordcoordinates::parse(three, u"ab:1")->start, 1);
    }

    void parseWithoutRecords() {
        // A .kor file has no records: any position parses, the caller bounds it.
        const RecordTable none;
        QCOMPARE(recordcoordinates::parse(none, u"123,456")->start, 123456);
        // With no records there is no name to look up, so a named position fails where a bare one
        // parses.
        QVERIFY(!recordcoordinates::parse(none, u"chr1:5"));
    }

    // A GenBank record goes by its LOCUS and also by its VERSION and ACCESSION, as annotation
    // files name it; the file read through the document keeps all three.
    void parseAliases_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("version range") << "NC_001422.1:100-200" << 100LL << 200LL;
        QTest::newRow("accession position") << "NC_001422:7" << 7LL << 7LL;
        QTest::newRow("locus still") << "PHIX174:100-200" << 100LL << 200LL;
        QTest::newRow("version in another case") << "nc_001422.1:5" << 5LL << 5LL;
        QTest::newRow("whole record by version") << "NC_001422.1" << 1LL << 300LL;
        QTest::newRow("second record by version") << "NC_999.2:1-10" << 301LL << 310LL;
        QTest::newRow("second record by accession, whole") << "NC_999" << 301LL << 500LL;
        // Joined position 301 exists, but it is the first base of the second record.
        QTest::newRow("past the record by alias") << "NC_001422.1:301" << 0LL << 0LL;
        // The version must match in full; a wrong one does not fall back to the accession before
        // the dot.
        QTest::newRow("unknown version") << "NC_001422.2:5" << 0LL << 0LL;
    }
    void parseAliases() {
        QFETCH(QString, text);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        auto record = [](const QByteArray& locus, const QByteArray& accession, qint64 length,
                         int seed) {
            QByteArray text = genbankRecord(locus, bases(length, seed), {});
            // The two lines go in right after the first line of the record, the one ending at the
            // first line break.
            const qsizetype line = text.indexOf('\n') + 1;
            text.insert(line, "ACCESSION   " + accession + "\nVERSION     " + accession + "." +
                                  (accession == "NC_999" ? "2" : "1") + "\n");
            return text;
        };
        // The first record has 300 bases, so the second covers 301-500.
        const QString path =
            writeFile(dir.filePath("aliases.gb"),
                      record("PHIX174", "NC_001422", 300, 1) + record("OTHER", "NC_999", 200, 2));
        KorviaDoc doc;
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.recordSpans().size(), 2);
        // The table comes from the opened document, so this also checks that reading the file kept
        // the aliases.
        const std::optional<SequenceSpan> span = recordcoordinates::parse(doc.recordSpans(), text);
        if (start == 0) {
            QVERIFY2(!span, qPrintable(QString("%1-%2").arg(span->start).arg(span->end)));
            return;
        }
        QVERIFY(span);
        QCOMPARE(span->start, start);
        QCOMPARE(span->end, end);
        // Find goes there too.
        FeatureSearch search(doc, text);
        search.finish();
        // Drops the first two words of the key, "place" and the kind, and compares the span alone.
        // value(0) gives an empty string when there are no hits, so that case fails the comparison
        // instead of reading past the list.
        QCOMPARE(keys(search).value(0).section(u' ', 2), QString("%1-%2").arg(start).arg(end));
    }

    void ranking_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Exact (gene, then an ID in another case), then prefix, then substring; file order
        // within each, track by track; the hidden exon is not found.
        QTest::newRow("exact, prefix, substring")
            << "thrl" << QStringList{"t1:1", "t1:3", "t2:0", "t1:0", "t1:2"};
        QTest::newRow("locus tag prefix") << "B000" << QStringList{"t1:3"};
        QTest::newRow("product word") << "PEPTIDE" << QStringList{"t1:2"};
        QTest::newRow("no match") << "zzz" << QStringList{};
        QTest::newRow("place first")
            << "chr2:1,000-1,100" << QStringList{"place position 4000-4100"};
        QTest::newRow("whole record") << "chr1" << QStringList{"place record 1-3000"};
        // Blank text finds nothing, although an empty string is contained in every name.
        QTest::newRow("empty") << "   " << QStringList{};
    }
    void ranking() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        const auto doc = makeDoc();
        FeatureSearch search(*doc, text);
        search.finish();
        QVERIFY(search.finished());
        QCOMPARE(keys(search), expected);
    }

    // However the search is sliced, it ends with the same hits in the same order.
    void slices_data() {
        QTest::addColumn<qsizetype>("slice");
        QTest::newRow("one") << qsizetype(1);
        QTest::newRow("two") << qsizetype(2);
        QTest::newRow("all") << FeatureSearch::sliceSize;
    }
    void slices() {
        QFETCH(qsizetype, slice);
        const auto doc = makeDoc();
        FeatureSearch search(*doc, "thrl");
        // Six features of shown kinds in all (the exon is hidden).
        QCOMPARE(search.total(), 6);
        int steps = 0;
        // step returns false once there is nothing left to do, which ends the loop.
        while (search.step(slice)) {
            ++steps;
            // A step may examine at most slice features: with a slice of 2, no more than 4 after
            // two steps.
            QVERIFY(search.examined() <= steps * slice);
        }
        QCOMPARE(search.examined(), 6);
        QCOMPARE(keys(search), (QStringList{"t1:1", "t1:3", "t2:0", "t1:0", "t1:2"}));
    }

    void hitDetails() {
        const auto doc = makeDoc();
        // Feature 3 of the first track has no gene, so the text can only match its locus tag.
        FeatureSearch search(*doc, "b0001");
        search.finish();
        QCOMPARE(search.size(), 1);
        const FeatureSearch::Hit& hit = search.at(0);
        QCOMPARE(hit.match, FeatureSearch::Match::Exact);
        QCOMPARE(hit.kind, "gene");
        QCOMPARE(hit.name, "b0001"); // the locus tag names a feature without a gene
        QCOMPARE(hit.span, (SequenceSpan{300, 400}));
    }

    // Switching a kind off leaves a search made before it as it was; a new one does not find it.
    void kindFilter() {
        const auto doc = makeDoc();
        FeatureSearch before(*doc, "thrl");
        // Hidden after the first search is made but before it has run, so that search has to keep
        // the kinds it started with.
        doc->setKindShown("gene", false);
        FeatureSearch after(*doc, "thrl");
        before.finish();
        after.finish();
        QCOMPARE(before.size(), 5);
        // Without genes, the region of the second track is the one exact match left, followed by
        // the substring match in the CDS.
        QCOMPARE(keys(after), (QStringList{"t2:0", "t1:2"}));
        doc->setKindShown("exon", true);
        FeatureSearch exons(*doc, "thrl");
        exons.finish();
        // Genes are still hidden. The exon now matches exactly and comes before t2:0 because its
        // track is first.
        QCOMPARE(keys(exons), (QStringList{"t1:4", "t2:0", "t1:2"}));
    }

    void spanText_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("oneRecord");
        QTest::addColumn<QString>("expected");
        // A span of one base is written as a single number, not as "1,200-1,200".
        QTest::newRow("one base") << 1200LL << 1200LL << true << "1,200";
        QTest::newRow("range") << 190LL << 255LL << true << "190-255";
        QTest::newRow("grouped range") << 1000LL << 52000LL << true << "1,000-52,000";
    }
    void spanText() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(bool, oneRecord);
        QFETCH(QString, expected);
        const RecordTable records = oneRecord ? RecordTable{{"only", 100000}} : RecordTable{};
        // With a single record the text is the position alone; the record's name is left out.
        QCOMPARE(FeatureSearch::spanText(records, {start, end}), expected);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestFeatureSearch)
#include "tst_featuresearch.moc"
