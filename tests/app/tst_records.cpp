// A file of several records in the window and on the command line: positions under the pointer,
// of the marker and beside Start and End in each record's own coordinates, and --record opening
// one record alone (in the window, and exporting with the built program), or refusing a name
// the file does not have.

#include "tests/support/korviarun.h"
#include "tests/support/appfixture.h"

#include "app/commandline.h"
#include "app/parameterbar.h"
#include "tests/support/fastaindexfiles.h"
#include "tests/support/gzipfiles.h"

#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProcess>
#include <QSpinBox>

namespace {

// Three FASTA records: A of 1,200 bases (or of firstLength), B of 2,500, C of 300.
QByteArray threeRecords(int firstLength = 1200) {
    // Joined, A takes positions 1 to 1,200, B 1,201 to 3,700 and C 3,701 to 4,000; the numbers
    // expected below rest on this. The second argument gives each record bases of its own, and a
    // test gets the same bases again by repeating the call.
    return fasta(bases(firstLength, 1), "A") + fasta(bases(2500, 2), "B") +
           fasta(bases(300, 3), "C");
}

// A first record longer than the start of a file that is looked at before it is read (a
// chromosome): the records after it are only found by reading on to the end.
constexpr int LongFirstRecord = 1'500'000;

} // namespace

// Most tests here drive the window through the fixture's app and read its state through probe and
// the message boxes kept in watcher. The export tests start the built program as a process of its
// own instead, and judge it by its exit code, its error output and the file it writes.
class TestRecords : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for every data row, so a document or
    // marker left by one row is not there for the next.
    void init() { QVERIFY(startApp()); }
    void cleanup() { stopApp(); }
    void positionsInRecordCoordinates_data();
    void positionsInRecordCoordinates();
    void pointerAndClickOverTheCurve();
    void startAndEndBesideTheirRecord();
    void recordOptionInTheWindow_data();
    void recordOptionInTheWindow();
    void recordOptionRefusedInTheWindow_data();
    void recordOptionRefusedInTheWindow();
    void recordOptionChecksTheRangeBeforeTheWindow();
    void recordOptionExports_data();
    void recordOptionExports();
    void recordOptionWithIndex_data();
    void recordOptionWithIndex();
    void findingARecordCancelled();
};

// Each row gives a file, a position counted along the joined records, and the whole status text
// expected for it.
void TestRecords::positionsInRecordCoordinates_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QString>("status");
    const QString dot = QStringLiteral(" \u00b7 ");
    const QByteArray records = threeRecords();
    const QByteArray all = bases(1200, 1) + bases(2500, 2) + bases(300, 3);
    // Positions count from 1 and the byte array from 0, hence p - 1: base(2203) is all.at(2202),
    // the 1,003rd base of B.
    auto base = [&](qint64 p) { return QString(QChar(all.at(p - 1))); };
    QTest::newRow("first record") << records << qint64(17)
                                  << "Position A:17 (" + base(17) + ")" + dot + "joined 17";
    // Past the 1,200 bases of A: 2203 - 1200 = 1003. Both numbers are grouped in thousands.
    QTest::newRow("second record")
        << records << qint64(2203)
        << "Position B:1,003 (" + base(2203) + ")" + dot + "joined 2,203";
    // A and B end at 1200 + 2500 = 3700, so 3701 is C's first base. A count off by one would name
    // B here, or show C:0 or C:2.
    QTest::newRow("first base of the last")
        << records << qint64(3701) << "Position C:1 (" + base(3701) + ")" + dot + "joined 3,701";
    // One record: as ever, no record named.
    const QByteArray one = bases(4000, 4);
    // With one record the joined position is the record's own, so the text has no "joined" part
    // either.
    QTest::newRow("one record") << fasta(one, "only") << qint64(2203)
                                << "Position 2,203 (" + QString(QChar(one.at(2202))) + ")";
}

// The pointer over the curve and the marker pinned by a click.
void TestRecords::positionsInRecordCoordinates() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, position);
    QFETCH(QString, status);
    KorviaDoc* doc = open("records.fa", content);
    QVERIFY(doc != nullptr);
    auto* plot = dynamic_cast<PlotView*>(doc->views().front());
    QVERIFY(plot != nullptr);
    // The view has to be on screen and its curve built before it is asked for anything; the
    // rebuild may still be running when the document opens.
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    QTRY_VERIFY(!plot->isRebuilding());
    // The view's signal is emitted by hand, which tests the text for an exact position without
    // having to find a pixel that shows it. The way from a real mouse event to this signal is
    // tested in pointerAndClickOverTheCurve.
    emit plot->hoveredPosition(position);
    QCOMPARE(probe->status(), status);
    // -1 stands for a pointer that is over no position.
    emit plot->hoveredPosition(-1);
    QCOMPARE(probe->status(), QString("Ready."));
    activate(plot);
    plot->setMarker(position);
    QCOMPARE(probe->status(), "Marker: " + status);
    // The marker's message stays once the pointer has passed.
    emit plot->hoveredPosition(1);
    // Passing over position 1 replaces the marker's message for the moment. Leaving the curve has
    // to bring that message back, where without a marker it brought back "Ready.".
    emit plot->hoveredPosition(-1);
    QCOMPARE(probe->status(), "Marker: " + status);
}

// The pointer moved over the curve where it draws a base of the second record, and a click
// there, as a user does them.
void TestRecords::pointerAndClickOverTheCurve() {
    // Where the curve is drawn depends on the size of the view and on the bases, so the test
    // searches for a fitting pixel instead of naming one.
    KorviaDoc* doc = open("records.fa", threeRecords());
    auto* plot = dynamic_cast<PlotView*>(doc->views().front());
    QVERIFY(plot != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    QTRY_VERIFY(!plot->isRebuilding());
    QPoint on(-1, -1);
    qint64 position = -1;
    // Every second pixel is tried, row by row. Both loops also test position < 0, so the search
    // ends at the first hit. The range 1300 to 3600 keeps about 100 bases away from both ends of B
    // (1201 to 3700).
    for (int y = 0; y < plot->height() && position < 0; y += 2)
        for (int x = 0; x < plot->width() && position < 0; x += 2)
            if (const qint64 at = plot->positionAt(QPointF(x, y)); 1300 <= at && at <= 3600) {
                on = QPoint(x, y);
                position = at;
            }
    // If the scan found nothing, position is still -1, and the index position - 1 below would be
    // far out of range.
    QVERIFY2(position > 0, "no pixel of the view shows a base of the second record");
    // The status shows the base in upper case, so the one read from the document is raised to
    // match.
    const QString base = QString(doc->getNucList()->at(std::size_t(position - 1)).toUpper());
    // B starts after 1,200 bases, so its own position is position - 1200: a hit at 2203 gives
    // "B:1,003" and "joined 2,203". The English locale puts in the commas whatever locale the test
    // runs under.
    const QString expected = QStringLiteral("Position B:%1 (%2) \u00b7 joined %3")
                                 .arg(QLocale(QLocale::English).toString(position - 1200), base,
                                      QLocale(QLocale::English).toString(position));
    // Sent, not moved there: the display's pointer may be over another test's window.
    QMouseEvent move(QEvent::MouseMove, QPointF(on), plot->mapToGlobal(QPointF(on)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // sendEvent returns once the view has handled the event, so the status can be compared at
    // once, without waiting.
    QApplication::sendEvent(plot, &move);
    QCOMPARE(probe->status(), expected);
    activate(plot);
    // Press and release fall on the same pixel, which makes a click and not a drag. The marker
    // must land on the very position that positionAt gave for that pixel.
    QTest::mousePress(plot, Qt::LeftButton, {}, on);
    QTest::mouseRelease(plot, Qt::LeftButton, {}, on);
    QCOMPARE(plot->marker(), position);
    QCOMPARE(probe->status(), "Marker: " + expected);
}

// Start and End count along the records joined; beside each its record's own position.
void TestRecords::startAndEndBesideTheirRecord() {
    KorviaDoc* doc = open("records.fa", threeRecords());
    auto* bar = qobject_cast<ParameterBar*>(probe->toolBar());
    QVERIFY(bar != nullptr);
    QLabel* start = bar->recordLabel(parametertable::Parameter::Start);
    QLabel* end = bar->recordLabel(parametertable::Parameter::End);
    QVERIFY(start != nullptr && end != nullptr);
    // The labels may be shown a little after the document opens, so their visibility is waited for
    // before their text is read.
    QTRY_VERIFY(start->isVisible() && end->isVisible());
    QCOMPARE(start->text(), QString("A:1"));
    // A new document spans the whole join, so End stands at 4000, and 4000 - 3700 = 300 is the
    // last base of C.
    QCOMPARE(end->text(), QString("C:300"));

    // Typed into the boxes, as a user does.
    PositionSpinBox* startBox = app->findChild<PositionSpinBox*>("startNucSpinBox");
    PositionSpinBox* endBox = app->findChild<PositionSpinBox*>("endNucSpinBox");
    // Start goes to 2203 while End is still 4000, then End to 3000, so Start stays below End at
    // each step. Enter hands the typed number on.
    for (const auto& [box, text] : {std::pair{startBox, "2203"}, std::pair{endBox, "3000"}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // The document keeps joined positions; the labels alone turn them into the record's own: 2203
    // - 1200 = 1003 and 3000 - 1200 = 1800.
    QCOMPARE(doc->getModelData().startNuc, 2203);
    QCOMPARE(doc->getModelData().endNuc, 3000);
    QCOMPARE(startBox->value(), 2203);
    QCOMPARE(start->text(), QString("B:1,003"));
    QCOMPARE(end->text(), QString("B:1,800"));
    QVERIFY(start->toolTip().contains("2,203"));

    // A document of one record has none; coming back to the first brings them back.
    KorviaDoc* single = open("single.fa", fasta(bases(900, 5), "only"));
    // Opening the second file makes it the document the bar stands for, so the labels of the first
    // one must go.
    QTRY_VERIFY(!start->isVisible());
    QVERIFY(!end->isVisible());
    // The bar follows the active view. The first document has kept its Start of 2203, so its label
    // reads as before.
    activate(doc->views().front());
    QTRY_VERIFY(start->isVisible());
    QCOMPARE(start->text(), QString("B:1,003"));
    Q_UNUSED(single);
}

// The rows cross the ways a record is reached: reading at once or in the background, a short or a
// long first record, plain or bgzip data, with or without an index. The same result is expected of
// them all.
void TestRecords::recordOptionInTheWindow_data() {
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("firstLength");
    // records.fa, or its bgzip data records.fa.gz; and whether its index is beside it.
    QTest::addColumn<bool>("bgzip");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("read at once") << false << 1200 << false << false;
    QTest::newRow("read in the background") << true << 1200 << false << false;
    QTest::newRow("after a long first record, at once")
        << false << LongFirstRecord << false << false;
    QTest::newRow("after a long first record, in the background")
        << true << LongFirstRecord << false << false;
    QTest::newRow("with its index, at once") << false << LongFirstRecord << false << true;
    QTest::newRow("bgzip, at once") << false << LongFirstRecord << true << false;
    QTest::newRow("bgzip with its index, at once") << false << LongFirstRecord << true << true;
    QTest::newRow("bgzip with its index, in the background")
        << true << LongFirstRecord << true << true;
}

// --record opens that record alone, in its own positions, with the other options.
void TestRecords::recordOptionInTheWindow() {
    QFETCH(bool, background);
    QFETCH(int, firstLength);
    QFETCH(bool, bgzip);
    QFETCH(bool, indexed);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    // The threshold is the file size from which opening moves to the background. At 1 byte every
    // file here is past it; otherwise the usual value stays.
    KorviaAppProbe::setBackgroundOpenBytes(background ? 1 : threshold);
    // The threshold is static, so it outlives this test's window. A failing QVERIFY returns from
    // the function at once, and the guard puts the value back then too.
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    const QByteArray text = threeRecords(firstLength);
    const QByteArray packed = gzipfiles::bgzf(text);
    const QString path = fixture(bgzip ? "records.fa.gz" : "records.fa", bgzip ? packed : text);
    if (indexed) {
        // The index goes by the full file name, records.fa.fai or records.fa.gz.fai. It is made
        // from the unpacked text in both cases, while the .gzi made below describes the blocks of
        // the packed bytes.
        fixture(QFileInfo(path).fileName() + ".fai", fastaindexfiles::faiOf(text));
        if (bgzip)
            fixture("records.fa.gz.gzi", fastaindexfiles::gziOf(packed));
    }
    QString error;
    // As in a real argument list, the program's name comes first. The path is absolute, so the
    // working directory of the test does not matter.
    const std::optional<CommandLine> line =
        commandline::parse({"korvia", "--record", "B", "--k", "77", "--end", "2000", path}, &error);
    QVERIFY2(line, qPrintable(error));
    app->openFiles(line->files, line->options);
    // In the background rows openFiles returns before the document exists, so its arrival is
    // waited for, with room for the long first record.
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 20000);
    KorviaDoc* doc = probe->docs().front();
    QCOMPARE(doc->nucCount(), 2500);
    // Records count from 0, so B is 1.
    QCOMPARE(doc->sourceRecord(), 1);
    QCOMPARE(doc->title(), QFileInfo(path).fileName() + " [B]");
    // The first base must be that of B's sequence; the length alone would not show that reading
    // began at the right place.
    QCOMPARE(QString(doc->getNucList()->front()), QString(QChar(bases(2500, 2).at(0))));
    QCOMPARE(doc->getModelData().kVal, 77);
    QCOMPARE(doc->getModelData().startNuc, 1);
    // --end 2000 counts within B. Taken along the join, with a first record of 1,200 bases, it
    // would fall on B's base 800.
    QCOMPARE(doc->getModelData().endNuc, 2000);
    QTRY_VERIFY(!doc->views().isEmpty());
    QVERIFY(watcher->boxes.empty());
}

void TestRecords::recordOptionRefusedInTheWindow_data() {
    QTest::addColumn<bool>("background");
    QTest::addColumn<int>("firstLength");
    QTest::newRow("looked through at once") << false << 1200;
    QTest::newRow("looked through in the background") << true << 1200;
    QTest::newRow("long first record, looked through at once") << false << LongFirstRecord;
    QTest::newRow("long first record, looked through in the background") << true << LongFirstRecord;
}

// A name that is not there must end in one message that lists the records there are, with no
// document left behind. To list C the look has to go on past the long first record to the end of
// the file.
void TestRecords::recordOptionRefusedInTheWindow() {
    QFETCH(bool, background);
    QFETCH(int, firstLength);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    KorviaAppProbe::setBackgroundOpenBytes(background ? 1 : threshold);
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    const QString path = fixture("records.fa", threeRecords(firstLength));
    QString error;
    const std::optional<CommandLine> line =
        commandline::parse({"korvia", "--record", "chrZ", path}, &error);
    QVERIFY2(line, qPrintable(error));
    app->openFiles(line->files, line->options);
    // The watcher collects the box; in the background rows it comes after openFiles has returned,
    // so it is waited for.
    QTRY_COMPARE(watcher->boxes.size(), std::size_t(1));
    QVERIFY2(watcher->boxes.front().text.contains(path + " has no record chrZ"),
             qPrintable(watcher->boxes.front().text));
    QVERIFY(watcher->boxes.front().text.contains("A, B, C"));
    QVERIFY(probe->docs().empty());
    // The status must settle too, so that no message of a running job is left standing.
    QTRY_COMPARE(probe->status(), QString("Ready."));
}

// The start and end given are checked against the record, not the whole file, before the
// window opens.
void TestRecords::recordOptionChecksTheRangeBeforeTheWindow() {
    // The program is started on the xcb platform below, which needs an X display even when this
    // test runs on a platform that does not.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("Needs a display.");
    QTemporaryDir work;
    writeFile(work.filePath("records.fa"), threeRecords());
    QProcess p;
    p.setWorkingDirectory(work.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This replaces a platform the test itself may have been started with, which the child would
    // inherit.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    // 1000 lies well within the 4,000 bases of the file but beyond the 300 of C, so a check
    // against the whole file would let it pass.
    p.start(QStringLiteral(KORVIA_PROGRAM), {"--record", "C", "--end", "1000", "records.fa"});
    // If the range were let through, the program would go on to its window and not end by itself,
    // and the wait would fail.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains("records.fa: --end 1000 is beyond the sequence's 300 bases"),
             qPrintable(err));
}

// Rows with exit code 0 are compared with a file of the record alone; for the others message is a
// part of the error output, so it may leave off the end of the sentence.
void TestRecords::recordOptionExports_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QByteArray records = threeRecords();
    QTest::newRow("FASTA record") << "records.fa" << records << "B" << 0 << "";
    QTest::newRow("compressed") << "records.fa.gz" << gzipfiles::gzipMember(records) << "C" << 0
                                << "";
    QByteArray genBank;
    // The smallest GenBank record: LOCUS with name and length, ORIGIN with the whole sequence on
    // one line numbered 1, and the closing slashes.
    for (const auto& [name, seq] :
         {std::pair{"LOCA", bases(600, 6)}, std::pair{"LOCB", bases(900, 7)}})
        genBank += "LOCUS       " + QByteArray(name) + "  " + QByteArray::number(seq.size()) +
                   " bp    DNA\nORIGIN\n        1 " + seq.toLower() + "\n//\n";
    QTest::newRow("GenBank record") << "records.gbk" << genBank << "LOCB" << 0 << "";
    // Annotation files name GenBank records by VERSION or ACCESSION; so may --record.
    QByteArray versioned;
    // The same two records with names to go by beside LOCUS: LOCB gets the accession NC_LOCB and
    // the version NC_LOCB.3.
    for (const auto& [name, seq] :
         {std::pair{"LOCA", bases(600, 6)}, std::pair{"LOCB", bases(900, 7)}})
        versioned += "LOCUS       " + QByteArray(name) + "  " + QByteArray::number(seq.size()) +
                     " bp    DNA\nACCESSION   NC_" + name + "\nVERSION     NC_" + name +
                     ".3\nORIGIN\n        1 " + seq.toLower() + "\n//\n";
    QTest::newRow("GenBank record by its VERSION")
        << "records.gbk" << versioned << "NC_LOCB.3" << 0 << "";
    QTest::newRow("GenBank record by its ACCESSION")
        << "records.gbk" << versioned << "NC_LOCA" << 0 << "";
    // The number after the dot has to match: the file has NC_LOCB.3, so .2 is refused although the
    // accession is the same. The message lists the LOCUS names, not the aliases.
    QTest::newRow("GenBank VERSION of another number")
        << "records.gbk" << versioned << "NC_LOCB.2" << 1
        << "records.gbk has no record NC_LOCB.2; its records are LOCA, LOCB";
    QTest::newRow("no such record") << "records.fa" << records << "chrZ" << 1
                                    << "records.fa has no record chrZ; its records are A, B, C";
    const QByteArray longFirst = threeRecords(LongFirstRecord);
    QTest::newRow("after a long first record") << "records.fa" << longFirst << "C" << 0 << "";
    QTest::newRow("after a long first record, compressed")
        << "records.fa.gz" << gzipfiles::gzipMember(longFirst) << "B" << 0 << "";
    QTest::newRow("after a long first record, bgzip")
        << "records.fa.gz" << gzipfiles::bgzf(longFirst) << "C" << 0 << "";
    QTest::newRow("no such record after a long first record")
        << "records.fa" << longFirst << "chrZ" << 1
        << "records.fa has no record chrZ; its records are A, B, C";
    // Names are compared with their case: the file has B, not b.
    QTest::newRow("name differs in case")
        << "records.fa" << records << "b" << 1 << "records.fa has no record b";
    QTest::newRow(".kor file") << "saved.kor"
                               << kor(100, 1, 1, 40, 10, "750", QList<bool>(12, true), bases(40))
                               << "A" << 1 << "saved.kor has no record A";
    QByteArray many;
    // Twelve records, r1 to r12, so r13 is the first name that is missing. The message stops after
    // five names and gives the count, which keeps it short for files of many records.
    for (int i = 1; i <= 12; ++i)
        many += fasta(bases(50, unsigned(i)), "r" + QByteArray::number(i));
    QTest::newRow("a few of many names")
        << "many.fa" << many << "r13" << 1
        << "many.fa has no record r13; its records are r1, r2, r3, r4, r5, ... (12 in all)";
}

// The exported vertices of --record are those of the record's own file: the same columns and
// positions from 1.
void TestRecords::recordOptionExports() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, record);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir work;
    const QString file = writeFile(work.filePath(name), content);
    const KorviaRun got =
        runKorvia({"--record", record, "--export-vertices", "got.csv", name}, work.path(), 60000);
    QCOMPARE(got.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(QString::fromLocal8Bit(got.err).contains(message), got.err.constData());
        // A refused run must not leave an export behind, not even an empty one.
        QVERIFY(!QFileInfo::exists(work.filePath("got.csv")));
        return;
    }
    QVERIFY2(got.err.isEmpty(), got.err.constData());
    // The record alone, in a file of its own.
    KorviaDoc whole;
    // The expected result is built apart from --record: the whole file is read here, the record
    // cut out of it and exported as the one record of a new file.
    QVERIFY(whole.openDocument(file));
    const RecordTable& records = whole.recordSpans();
    qsizetype index = -1;
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records.name(i) == record)
            index = i;
    // Names such as NC_LOCB.3 are not among the records' names but among their aliases, and each
    // alias points to the index of its record.
    for (qsizetype a = 0; a < records.aliasCount(); ++a)
        if (records.aliasName(a) == record.toUtf8())
            index = records.aliasRecord(a);
    QVERIFY(index >= 0);
    // The span counts along the join from 1 with both ends included, so the loop runs to span.end
    // itself. For B of records.fa that is 1201 to 3700, read at indexes 1200 to 3699.
    const SequenceSpan span = records.span(index);
    QByteArray alone;
    for (qint64 p = span.start; p <= span.end; ++p)
        alone += char(whole.getNucList()->at(std::size_t(p - 1)).toLatin1());
    // The record gets another name here, which does no harm: the exported columns hold no record
    // name.
    writeFile(work.filePath("alone.fa"), fasta(alone, "alone"));
    const KorviaRun want =
        runKorvia({"--export-vertices", "want.csv", "alone.fa"}, work.path(), 60000);
    QCOMPARE(want.exitCode, 0);
    const QByteArray csv = readFile(work.filePath("got.csv"));
    QVERIFY(csv.startsWith("position,base,x,y,z\n"));
    // Two exports that were both empty or cut short would also be equal, so the content is checked
    // before the comparison.
    QVERIFY(csv.count('\n') > 100);
    // A row for position 1 shows that the record's own positions are exported: counted along the
    // join, B would begin at 1201.
    QVERIFY(csv.contains("\n1,"));
    QVERIFY(csv == readFile(work.filePath("want.csv")));
}

void TestRecords::recordOptionWithIndex_data() {
    QTest::addColumn<bool>("bgzip");
    QTest::addColumn<QByteArray>("fai");
    // For bgzip data: its block index, or none for one that fits.
    QTest::addColumn<QByteArray>("gzi");
    QTest::addColumn<QString>("record");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // One .fai serves the plain and the bgzip rows, as it describes the unpacked text.
    const QByteArray fai = fastaindexfiles::faiOf(threeRecords());
    const QByteArray own;
    QTest::newRow("index") << false << fai << own << "C" << 0 << "";
    QTest::newRow("index, no such record")
        << false << fai << own << "chrZ" << 1
        << "records.fa has no record chrZ; its records are A, B, C";
    // The line has a name and a length but not the other fields. The file is then looked through,
    // which still gives the list of names, and the reason the index was left aside follows in
    // brackets.
    QTest::newRow("damaged index")
        << false << QByteArray("A\t1200\n") << own << "chrZ" << 1
        << "records.fa has no record chrZ; its records are A, B, C (The index records.fa.fai is "
           "not used: line 1 of the index has 2 fields instead of five.)";
    // The same damaged index, but the record is found by looking through the file, so the run
    // succeeds and nothing is said of the index.
    QTest::newRow("damaged index, record there")
        << false << QByteArray("A\t1200\n") << own << "B" << 0 << "";
    QTest::newRow("bgzip index") << true << fai << own << "C" << 0 << "";
    QTest::newRow("bgzip index, no such record")
        << true << fai << own << "chrZ" << 1
        << "records.fa.gz has no record chrZ; its records are A, B, C";
    // One block the index places where none begins.
    QTest::newRow("bgzip, block index of another file")
        << true << fai << QByteArray("\x01\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0\x10\0\0\0\0\0\0\0", 24)
        << "chrZ" << 1
        << "records.fa.gz has no record chrZ; its records are A, B, C (The index records.fa.gz.fai "
           "is not used: block 1 of the block index is not where a block begins.)";
}

// --record finds its record by the index beside the file, and exports what it exports without
// one; an index that does not fit is said and the file looked through.
void TestRecords::recordOptionWithIndex() {
    QFETCH(bool, bgzip);
    QFETCH(QByteArray, fai);
    QFETCH(QByteArray, gzi);
    QFETCH(QString, record);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir work;
    // Small blocks: the records lie in blocks of their own.
    const QByteArray packed = gzipfiles::bgzf(threeRecords(), 6, true, 500);
    const QString name = bgzip ? "records.fa.gz" : "records.fa";
    writeFile(work.filePath(name), bgzip ? packed : threeRecords());
    // This run must come before the index is written: it shows what the program does by looking
    // through the file. With the index already there both runs would use it and the comparison
    // would prove nothing.
    const KorviaRun want =
        runKorvia({"--record", record, "--export-vertices", "want.csv", name}, work.path(), 60000);
    writeFile(work.filePath(name + ".fai"), fai);
    if (bgzip)
        writeFile(work.filePath(name + ".gzi"),
                  gzi.isEmpty() ? fastaindexfiles::gziOf(packed) : gzi);
    // The same command again, now with the index beside the file; only the name of the output
    // differs.
    const KorviaRun got =
        runKorvia({"--record", record, "--export-vertices", "got.csv", name}, work.path(), 60000);
    QCOMPARE(got.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(QString::fromLocal8Bit(got.err).contains(message), got.err.constData());
        // An index that fits is used, without a word about it.
        if (!message.contains("is not used"))
            QVERIFY2(!got.err.contains("is not used"), got.err.constData());
        // Refused rows end here, as there are no exports to compare.
        return;
    }
    QCOMPARE(want.exitCode, 0);
    // This holds for the damaged index too: when the record is found, the error output stays
    // empty.
    QVERIFY2(got.err.isEmpty(), got.err.constData());
    const QByteArray csv = readFile(work.filePath("got.csv"));
    QVERIFY(csv.count('\n') > 100);
    QVERIFY(csv == readFile(work.filePath("want.csv")));
}

// The look through a file for --record stops once cancelled, finds nothing and says why.
void TestRecords::findingARecordCancelled() {
    // C lies behind 1.5 million bases, so finding it takes a look through nearly the whole file,
    // which gives a cancel something to stop.
    const QString path = fixture("records.fa", threeRecords(LongFirstRecord));
    // The flag is set before the look begins, so the outcome does not depend on timing between
    // threads.
    std::atomic<bool> cancel{true};
    QString error;
    RecordTable records;
    QVERIFY(!commandline::findRecord(path, "C", &error, &records, ReadWatch{&cancel, nullptr}));
    QVERIFY2(error.contains("cancelled"), qPrintable(error));
    // A cancelled look must not hand over a part of the list, which a caller could take for all
    // the records of the file.
    QVERIFY(records.empty());
    // The same call with the flag down must succeed, so that the failure above is due to the
    // cancel and not to the file. The error text is cleared first, because it is checked to be
    // still empty afterwards.
    cancel = false;
    error.clear();
    // The result is the record's index counted from 0, so C is 2, and the table holds all three
    // records.
    QCOMPARE(commandline::findRecord(path, "C", &error, &records, ReadWatch{&cancel, nullptr}),
             std::optional<int>(2));
    QCOMPARE(error, QString());
    QCOMPARE(records.size(), qsizetype(3));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
