// Positions told in record coordinates: "REC2:1,003" in a file of several records, the plain
// grouped number in a file of one record or none.

#include "document/recordcoordinates.h"
#include "document/recordtable.h"

#include <QTest>

// Table-driven checks of the mapping between a position in the joined sequence and a record with
// its own local position, in both directions. Qt Test runs a slot once per row of its matching
// data function, and QFETCH reads that row's columns by name and type. Formatting and locating
// start from a joined number, while parsing starts from typed text and must give joined start and
// end positions. Registering RecordTable as a metatype lets a whole table serve as a column value.
Q_DECLARE_METATYPE(RecordTable)

class TestRecordFormat : public QObject {
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void locate_data();
    void locate();
    void parsePastTheIntRange_data();
    void parsePastTheIntRange();
};

void TestRecordFormat::format_data() {
    QTest::addColumn<RecordTable>("records");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("text");

    // Joined ranges, 1-based and inclusive: chr1 is 1 to 1,000, REC2 is 1,001 to 2,501,000 and
    // third is 2,501,001 to 2,501,010. The rows below probe both sides of these limits.
    const RecordTable three{{"chr1", 1000}, {"REC2", 2500000}, {"third", 10}};
    // The streamed type must match the column's type exactly, hence the qint64 casts; a plain int
    // literal would be rejected when the row is built.
    QTest::newRow("no records") << RecordTable() << qint64(1003) << "1,003";
    QTest::newRow("one record") << RecordTable{{"chr1", 5000}} << qint64(1003) << "1,003";
    QTest::newRow("one record, large")
        << RecordTable{{"chr1", 5000000}} << qint64(1234567) << "1,234,567";
    QTest::newRow("first base of the first") << three << qint64(1) << "chr1:1";
    QTest::newRow("last base of the first") << three << qint64(1000) << "chr1:1,000";
    QTest::newRow("first base of the second") << three << qint64(1001) << "REC2:1";
    QTest::newRow("inside the second") << three << qint64(2003) << "REC2:1,003";
    QTest::newRow("grouped in the second") << three << qint64(1000 + 1234567) << "REC2:1,234,567";
    QTest::newRow("last base of the last") << three << qint64(2501010) << "third:10";
    // Outside every record: the joined number, as it stands.
    QTest::newRow("past the end") << three << qint64(2501011) << "2,501,011";
    QTest::newRow("zero") << three << qint64(0) << "0";
    // A record without a name goes by its number, as its document's title does.
    QTest::newRow("nameless record") << RecordTable{{"", 5}, {"B", 5}} << qint64(3) << "1:3";
    QTest::newRow("record after a nameless one")
        << RecordTable{{"", 5}, {"B", 5}} << qint64(7) << "B:2";
    // The second record starts after 5 bases, so 9 becomes local 4. The blank in its name is kept
    // unquoted.
    QTest::newRow("name with a colon and blanks")
        << RecordTable{{"a:b", 5}, {"x y", 5}} << qint64(9) << "x y:4";
    // A genome's records past the int range, in the join and in a record.
    const RecordTable genome{{"chr1", 2'500'000'000}, {"chr2", 1'000'000'000}};
    // 3,000,000,000 less the 2,500,000,000 bases of chr1 leaves 500,000,000. The local number fits
    // an int, but the sum that leads to it does not.
    QTest::newRow("record past 2^31") << genome << qint64(3'000'000'000) << "chr2:500,000,000";
    QTest::newRow("record longer than 2^31")
        << genome << qint64(2'200'000'001) << "chr1:2,200,000,001";
    QTest::newRow("one record past 2^31")
        << RecordTable{{"chr1", 3'000'000'000}} << qint64(2'999'999'999) << "2,999,999,999";
}

void TestRecordFormat::format() {
    QFETCH(RecordTable, records);
    QFETCH(qint64, position);
    QFETCH(QString, text);
    QCOMPARE(recordcoordinates::format(records, position), text);
}

void TestRecordFormat::locate_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("record");
    QTest::addColumn<qint64>("local");
    QTest::newRow("first") << qint64(1) << 0 << qint64(1);
    QTest::newRow("end of the first") << qint64(10) << 0 << qint64(10);
    QTest::newRow("start of the second") << qint64(11) << 1 << qint64(1);
    // The first two records hold 10 + 20 bases, so 35 is local 5 in record index 2, and 36 is the
    // first position outside.
    QTest::newRow("end of the last") << qint64(35) << 2 << qint64(5);
    QTest::newRow("past the end") << qint64(36) << -1 << qint64(0);
    QTest::newRow("before the start") << qint64(0) << -1 << qint64(0);
}

void TestRecordFormat::locate() {
    QFETCH(qint64, position);
    QFETCH(int, record);
    QFETCH(qint64, local);
    const RecordTable records{{"a", 10}, {"b", 20}, {"c", 5}};
    const auto at = recordcoordinates::locate(records, position);
    // A negative record in the row stands for no result, so the local column is not compared
    // there.
    QCOMPARE(at.has_value(), record >= 0);
    if (at) {
        // QCOMPARE needs both sides to have the same type, so the int column is widened to
        // qsizetype.
        QCOMPARE(at->record, qsizetype(record));
        QCOMPARE(at->local, local);
    }
}

// Positions typed past the int range: joined or record-local, grouped or not; none beyond the
// largest position any input names.
void TestRecordFormat::parsePastTheIntRange_data() {
    QTest::addColumn<QString>("text");
    // Zero can mark a refusal because valid positions start at 1.
    QTest::addColumn<qint64>("start"); // 0: none
    QTest::addColumn<qint64>("end");
    QTest::newRow("joined") << "3000000000" << 3'000'000'000LL << 3'000'000'000LL;
    QTest::newRow("joined grouped") << "2,200,000,001" << 2'200'000'001LL << 2'200'000'001LL;
    // The range straddles 2^31 - 1, so its start fits an int and its end does not.
    QTest::newRow("joined range") << "2,147,483,647-2,147,483,649" << 2'147'483'647LL
                                  << 2'147'483'649LL;
    QTest::newRow("record-local") << "chr2:500,000,000" << 3'000'000'000LL << 3'000'000'000LL;
    // A bare name selects the whole record: 2,500,000,000 + 1 up to 2,500,000,000 + 1,000,000,000.
    QTest::newRow("whole record past 2^31") << "chr2" << 2'500'000'001LL << 3'500'000'000LL;
    QTest::newRow("past the join") << "3500000001" << 0LL << 0LL;
    // One past chr2's own length is refused, just as one past the joined total of 3,500,000,000 is
    // in the row above.
    QTest::newRow("past the record") << "chr2:1,000,000,001" << 0LL << 0LL;
}

void TestRecordFormat::parsePastTheIntRange() {
    QFETCH(QString, text);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    const RecordTable genome{{"chr1", 2'500'000'000}, {"chr2", 1'000'000'000}};
    const std::optional<SequenceSpan> span = recordcoordinates::parse(genome, text);
    QCOMPARE(span.has_value(), start != 0);
    if (span) {
        QCOMPARE(span->start, start);
        QCOMPARE(span->end, end);
    }
    // Without records no bound but the largest position.
    const RecordTable none;
    // The limit is 2^50, itself accepted. A failed parse falls back to a default span, so the
    // comparison fails instead of reading an empty optional.
    QCOMPARE(recordcoordinates::parse(none, u"1125899906842624").value_or(SequenceSpan{}).end,
             qint64(1) << 50);
    QVERIFY(!recordcoordinates::parse(none, u"1125899906842625"));
    // This number does not even fit a qint64, so it must be refused rather than wrap round to a
    // smaller value.
    QVERIFY(!recordcoordinates::parse(none, u"99999999999999999999"));
}

QTEST_APPLESS_MAIN(TestRecordFormat)
#include "tst_recordformat.moc"
