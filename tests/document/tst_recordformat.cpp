// Positions told in record coordinates: "REC2:1,003" in a file of several records, the plain
// grouped number in a file of one record or none.

#include "document/recordcoordinates.h"
#include "document/recordtable.h"

#include <QTest>

Q_DECLARE_METATYPE(RecordTable)

class TestRecordFormat : public QObject {
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void locate_data();
    void locate();
};

void TestRecordFormat::format_data() {
    QTest::addColumn<RecordTable>("records");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("text");

    const RecordTable three{{"chr1", 1000}, {"REC2", 2500000}, {"third", 10}};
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
    QTest::newRow("name with a colon and blanks")
        << RecordTable{{"a:b", 5}, {"x y", 5}} << qint64(9) << "x y:4";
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
    QCOMPARE(at.has_value(), record >= 0);
    if (at) {
        QCOMPARE(at->record, qsizetype(record));
        QCOMPARE(at->local, local);
    }
}

QTEST_APPLESS_MAIN(TestRecordFormat)
#include "tst_recordformat.moc"
