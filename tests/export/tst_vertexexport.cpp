// The vertex list: the CSV reads back into exactly the vertices the view draws, for each rule
// with a filter, a modulus and a range, with each base's position and character; the headless
// walk writes the same list; the device and file forms agree. In a job the export reports its
// progress and stops when cancelled, leaving no file and an old one as it was. The list walked
// again as it is written, short and long, in the program and on its command line, is byte for
// byte the one written from stored vertices.

#include "exportfixture.h"

#include "document/jobpool.h"
#include "export/curveexport.h"
#include "view3d/curvebuilder.h"

#include <QBuffer>
#include <QProcess>
#include <QTest>

#include <charconv>
#include <cstring>

using namespace fixture;
using namespace exportfixture;

namespace {

struct Row {
    int position = 0;
    char base = 0;
    float x = 0;
    float y = 0;
    float z = 0;
};

// Parses the list; false on any line that does not read back whole.
bool parseCsv(const QByteArray& csv, std::vector<Row>& rows) {
    const QList<QByteArray> lines = csv.split('\n');
    if (lines.isEmpty() || lines.first() != "position,base,x,y,z" || !lines.last().isEmpty())
        return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        if (fields.size() != 5 || fields[1].size() != 1)
            return false;
        Row row;
        row.base = fields[1].at(0);
        auto whole = [](const QByteArray& text, auto& value) {
            const char* end = text.constData() + text.size();
            const auto result = std::from_chars(text.constData(), end, value);
            return result.ec == std::errc() && result.ptr == end;
        };
        if (!whole(fields[0], row.position) || !whole(fields[2], row.x) ||
            !whole(fields[3], row.y) || !whole(fields[4], row.z))
            return false;
        rows.push_back(row);
    }
    return true;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A buffer that cancels job once more than limit bytes have been written into it.
class CancellingBuffer : public QBuffer {
public:
    CancellingBuffer(JobState& job, qint64 limit) : job(job), limit(limit) {}

protected:
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 n = QBuffer::writeData(data, size);
        if (this->size() > limit)
            job.cancel();
        return n;
    }

private:
    JobState& job;
    qint64 limit;
};

// The list as it was written before it was streamed: the curve of the document's parameters
// walked on one thread, its chunks' vertices stored, the positions found by a walk of their own.
QByteArray storedList(const KorviaDoc& doc, ViewID kind) {
    SceneRequest request = requestFor(kind);
    request.mostVertices = 0;
    QString error;
    const auto whole = buildScene(doc, request, &error);
    if (!whole || !whole->everyVertex)
        return {};
    CurveScene stored = *whole;
    stored.walk.reset();
    const std::unique_ptr<SequenceParser> rule = findViewKind(kind)->makeRule();
    const KorviaData data = doc.getModelData();
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);
    const std::vector<QChar>* nucs = doc.getNucList();
    const Curve curve = CurveBuilder(data, *rule, doc.getGammaVal())
                            .build(nucs->data(), static_cast<qint64>(nucs->size()));
    stored.takeStrips(curve.chunks);
    if (!stored.placePositions(data, *rule, &doc.sequence()))
        return {};
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!exportVertices(stored, out, &error) || out.data().count('\n') != stored.vertexCount() + 1)
        return {};
    return out.data();
}

} // namespace

class TestVertexExport : public QObject {
    Q_OBJECT

private slots:
    void listIsTheDrawnCurve_data();
    void listIsTheDrawnCurve();
    void jobReportsAndCancels_data();
    void jobReportsAndCancels();
    void streamedListIsTheStoredOne_data();
    void streamedListIsTheStoredOne();
    void commandLineListIsTheStoredOne_data();
    void commandLineListIsTheStoredOne();
    void runsOfNInTheList_data();
    void runsOfNInTheList();
};

void TestVertexExport::listIsTheDrawnCurve_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("filter"); // character n: the box "Nucleotide n"
    QTest::addColumn<int>("modulus");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const QString all(12, '1');
    // 200000 bases: several chunks, so that the list crosses chunk joins.
    QTest::newRow("gap stripped, whole") << int(ViewGapStripped) << all << 1 << 1 << 200000;
    QTest::newRow("gap stripped, filter and range")
        << int(ViewGapStripped) << "101101110111" << 1 << 120 << 64000;
    QTest::newRow("repeat, modulus 3") << int(ViewRepeat) << all << 3 << 1 << 200000;
    QTest::newRow("origin, filter, modulus 2, range")
        << int(ViewOrigin) << "011111111110" << 2 << 5001 << 150000;
    QTest::newRow("pentagon, modulus 5, range") << int(ViewPentagon) << all << 5 << 7 << 199999;
}

void TestVertexExport::listIsTheDrawnCurve() {
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(int, modulus);
    QFETCH(int, start);
    QFETCH(int, end);
    QTemporaryDir dir;
    const QByteArray seq = mixedBases(200000);
    auto doc = fastaDoc(dir, seq);
    QVERIFY(doc);
    bool flags[12];
    for (int n = 0; n < 12; ++n)
        flags[n] = filter.at(n) == '1';
    doc->setFilter(flags, false);
    doc->setModVal(modulus, false);
    doc->setEndNuc(end, false);
    doc->setStartNuc(start, false);
    doc->setKVal(30, false);
    auto view = viewOf(ViewID(kind), doc.get());
    update(*view);
    const PlotViewProbe probe(*view);
    QVERIFY(probe.chunkCount() > 1);

    const CurveScene scene = view->scene();
    const QString path = dir.filePath(QStringLiteral("vertices.csv"));
    QString error;
    QVERIFY2(exportVertices(scene, path, &error), qPrintable(error));
    std::vector<Row> rows;
    const QByteArray csv = readFile(path);
    QVERIFY(parseCsv(csv, rows));

    // Every staged vertex of every chunk, in order, at full detail.
    std::size_t index = 0;
    for (int c = 0; c < probe.chunkCount(); ++c) {
        const DisplayList& chunk = probe.chunk(c);
        for (const DisplayList::PackedVertex& v : chunk.getStaged()) {
            QVERIFY(index < rows.size());
            const Row& row = rows[index++];
            const float z = static_cast<float>(chunk.getOriginZ() + static_cast<double>(v.z));
            QVERIFY2(sameBits(row.x, v.x) && sameBits(row.y, v.y) && sameBits(row.z, z),
                     qPrintable(QString::number(index)));
        }
    }
    QCOMPARE(index, rows.size());

    // Each vertex's position is one the filter, the modulus and the range keep and the rule
    // places, all of them, in order, with its base.
    const bool placesGaps = kind != ViewGapStripped;
    std::vector<int> expected;
    for (int p = start; p <= end; ++p) {
        const char base = seq.at(p - 1);
        const bool placed =
            base == 'A' || base == 'C' || base == 'G' || base == 'T' || (placesGaps && base == '-');
        if (flags[p % 12] && (modulus <= 1 || p % modulus == 0) && placed)
            expected.push_back(p);
    }
    QCOMPARE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].position, expected[i]);
        QCOMPARE(rows[i].base, seq.at(expected[i] - 1));
    }

    // The same list headless, and through a device.
    const SceneRequest request = requestFor(ViewID(kind));
    const auto headless = buildScene(*doc, request, &error);
    QVERIFY2(headless, qPrintable(error));
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY2(exportVertices(*headless, buffer, &error), qPrintable(error));
    QCOMPARE(buffer.data(), csv);
}

void TestVertexExport::jobReportsAndCancels_data() {
    QTest::addColumn<bool>("oldFile"); // a file of that name is there before
    QTest::newRow("new file") << false;
    QTest::newRow("over an old file") << true;
}

void TestVertexExport::jobReportsAndCancels() {
    QFETCH(bool, oldFile);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, mixedBases(400000));
    QVERIFY(doc);
    QString error;
    const auto scene = buildScene(*doc, SceneRequest{}, &error);
    QVERIFY2(scene, qPrintable(error));
    QBuffer whole;
    QVERIFY(whole.open(QIODevice::WriteOnly));
    QVERIFY2(exportVertices(*scene, whole, &error), qPrintable(error));
    const QString path = dir.filePath(QStringLiteral("vertices.csv"));
    const QByteArray old = "the old list\n";
    if (oldFile)
        writeFile(path, old);

    // Run as a job of the pool: the same file, its progress at the end 100.
    auto written = std::make_shared<bool>(false);
    const JobHandle job = JobPool::instance().start([&scene, path, written](JobState& state) {
        *written = exportVertices(*scene, path, nullptr, &state);
    });
    job->wait();
    QVERIFY(*written);
    QCOMPARE(job->progress(), 100);
    QVERIFY(readFile(path) == whole.data());
    if (oldFile)
        writeFile(path, old);
    else
        QVERIFY(QFile::remove(path));

    // Cancelled a little way in: the device stops short of the list, with the reason.
    {
        JobState state;
        CancellingBuffer part(state, 1 << 20);
        QVERIFY(part.open(QIODevice::WriteOnly));
        QVERIFY(!exportVertices(*scene, part, &error, &state));
        QCOMPARE(error, QString("The export was cancelled."));
        QVERIFY(part.size() > (1 << 20));
        QVERIFY(part.size() < whole.size());
        QVERIFY(whole.data().startsWith(part.data()));
        QVERIFY(state.progress() > 0 && state.progress() < 100);
    }
    // Cancelled, into a file: no file, or the old one as it was, and no temporary file left.
    JobState cancelled;
    cancelled.cancel();
    error.clear();
    QVERIFY(!exportVertices(*scene, path, &error, &cancelled));
    QCOMPARE(error, QString("The export was cancelled."));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (oldFile) {
        QCOMPARE(readFile(path), old);
        QCOMPARE(files.size(), 2); // the sequence and the old list
    } else {
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(files.size(), 1);
    }
}

void TestVertexExport::streamedListIsTheStoredOne_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("bases");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("modulus");
    QTest::addColumn<bool>("filtered");
    // Above a quarter of a million bases the walk runs in blocks on several threads.
    QTest::newRow("small, gap stripped") << int(ViewGapStripped) << 6000 << 300 << 1 << false;
    QTest::newRow("small, repeat, filter") << int(ViewRepeat) << 6000 << 30 << 1 << true;
    // Past the length a view rebuilds in the background.
    QTest::newRow("long, gap stripped") << int(ViewGapStripped) << 2100000 << 30 << 1 << false;
    QTest::newRow("long, origin, modulus 3, filter")
        << int(ViewOrigin) << 1200000 << 20 << 3 << true;
    QTest::newRow("long, pentagon") << int(ViewPentagon) << 1200000 << 30 << 1 << false;
}

// The list a headless scene writes as it walks the curve again is byte for byte the one written
// from the vertices a scene keeps; a scene that keeps none writes it too.
void TestVertexExport::streamedListIsTheStoredOne() {
    QFETCH(int, kind);
    QFETCH(int, bases);
    QFETCH(int, k);
    QFETCH(int, modulus);
    QFETCH(bool, filtered);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, mixedBases(bases, 11));
    QVERIFY(doc);
    doc->setKVal(k, false);
    doc->setModVal(modulus, false);
    if (filtered) {
        bool flags[12];
        for (int n = 0; n < 12; ++n)
            flags[n] = n % 5 != 2;
        doc->setFilter(flags, false);
    }
    const QByteArray fromStore = storedList(*doc, ViewID(kind));
    QVERIFY(fromStore.count('\n') > bases / 4);
    QString error;
    SceneRequest request = requestFor(ViewID(kind));

    // The headless scene that keeps every vertex writes them; one reduced for its picture and
    // one that keeps none walk the curve again as they write, to the same bytes.
    struct Kept {
        const char* what;
        bool vertices;
        qint64 most;
    };
    for (const Kept& kept :
         {Kept{"every vertex", true, 0}, Kept{"reduced", true, 1000}, Kept{"none", false, 0}}) {
        request.vertices = kept.vertices;
        request.mostVertices = kept.most;
        const auto scene = buildScene(*doc, request, &error);
        QVERIFY2(scene, qPrintable(error));
        QCOMPARE(scene->everyVertex, kept.most == 0 && kept.vertices);
        QCOMPARE(scene->strips.empty(), !kept.vertices);
        QBuffer written;
        QVERIFY(written.open(QIODevice::WriteOnly));
        QVERIFY2(exportVertices(*scene, written, &error), qPrintable(error));
        QVERIFY2(written.data() == fromStore, kept.what);
        // The file form, as the command line writes it.
        const QString path = dir.filePath(QStringLiteral("walked.csv"));
        QVERIFY2(exportVertices(*scene, path, &error), qPrintable(error));
        QVERIFY2(readFile(path) == fromStore, kept.what);
    }
}

void TestVertexExport::commandLineListIsTheStoredOne_data() {
    QTest::addColumn<int>("bases");
    QTest::newRow("small") << 6000;
    QTest::newRow("long") << 2100000; // past the length a view rebuilds in the background
}

// The command line's list, into a pipe and into a file, is the stored one, byte for byte.
void TestVertexExport::commandLineListIsTheStoredOne() {
    QFETCH(int, bases);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, mixedBases(bases, 13));
    QVERIFY(doc);
    const QByteArray stored = storedList(*doc, ViewGapStripped);
    QVERIFY(stored.count('\n') > bases / 4);
    const QString file = doc->pathName();
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    QProcess korvia;
    korvia.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }());
    korvia.start(QStringLiteral(KORVIA_BINARY_DIR "/app/korvia"),
                 {file, QStringLiteral("--export-vertices"), QStringLiteral("-")});
    QVERIFY(korvia.waitForFinished(240000));
    QCOMPARE(korvia.exitCode(), 0);
    QVERIFY(korvia.readAllStandardOutput() == stored);
    korvia.start(QStringLiteral(KORVIA_BINARY_DIR "/app/korvia"),
                 {file, QStringLiteral("--export-vertices"), csv});
    QVERIFY(korvia.waitForFinished(240000));
    QCOMPARE(korvia.exitCode(), 0);
    QVERIFY(readFile(csv) == stored);
}

void TestVertexExport::runsOfNInTheList_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("runs"); // bases, N, bases, N, ...
    QTest::addColumn<int>("modulus");
    QTest::newRow("a run inside the first chunk")
        << int(ViewGapStripped) << QList<int>{1000, 3000000, 200000} << 1;
    QTest::newRow("a run after some chunks, modulus 3")
        << int(ViewOrigin) << QList<int>{400000, 2000000, 300000} << 3;
    QTest::newRow("runs first and last, a short one between")
        << int(ViewPentagon) << QList<int>{0, 500000, 250000, 40, 150000, 600000} << 1;
    QTest::newRow("runs shorter than the lead")
        << int(ViewGapStripped) << QList<int>{300000, 700, 5000, 3000, 300000} << 1;
}

// Long runs of N, within a chunk and between chunks, before the first vertex and after the
// last: the list walked again, in the program and on the command line, is the stored one.
void TestVertexExport::runsOfNInTheList() {
    QFETCH(int, kind);
    QFETCH(QList<int>, runs);
    QFETCH(int, modulus);
    QByteArray seq;
    for (qsizetype i = 0; i < runs.size(); ++i)
        seq += i % 2 == 0 ? mixedBases(runs[i], 17 + unsigned(i)) : QByteArray(runs[i], 'N');
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, seq);
    QVERIFY(doc);
    doc->setModVal(modulus, false);
    const QByteArray stored = storedList(*doc, ViewID(kind));
    QVERIFY(stored.count('\n') > 100000 / modulus);

    SceneRequest request = requestFor(ViewID(kind));
    request.vertices = false;
    QString error;
    const auto scene = buildScene(*doc, request, &error);
    QVERIFY2(scene, qPrintable(error));
    QBuffer written;
    QVERIFY(written.open(QIODevice::WriteOnly));
    QVERIFY2(exportVertices(*scene, written, &error), qPrintable(error));
    QVERIFY(written.data() == stored);

    if (modulus != 1)
        return; // the command line walks with the settings a new document has
    QProcess korvia;
    korvia.setProcessEnvironment([] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }());
    const QString view = kind == ViewPentagon ? QStringLiteral("pentagon")
                         : kind == ViewOrigin ? QStringLiteral("origin")
                                              : QStringLiteral("gapstripped");
    korvia.start(QStringLiteral(KORVIA_BINARY_DIR "/app/korvia"),
                 {doc->pathName(), QStringLiteral("--view"), view,
                  QStringLiteral("--export-vertices"), QStringLiteral("-")});
    QVERIFY(korvia.waitForFinished(240000));
    QCOMPARE(korvia.exitCode(), 0);
    QVERIFY(korvia.readAllStandardOutput() == stored);
}

QTEST_MAIN(TestVertexExport)
#include "tst_vertexexport.moc"
