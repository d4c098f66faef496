// The session file alone: what is written reads back the same, what is wrong is refused or
// clamped with a word on it, and a write is whole or leaves the old file.

#include "tests/support/testfiles.h"

#include "app/sessionfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

// Drives sessionfile through its text and file entry points and compares what comes back with
// known values. The round trip builds sessions from sampleDocument, writes them to a temporary
// folder and reads them again, while the tables of faulty input mostly wrap one JSON fragment with
// withDocument and hand it straight to fromJson. Three outcomes are kept apart: a refusal gives no
// session and a reason in error, a repair gives a session and a line in notes, and good input
// gives a session and no notes. Each test sets up its own data, so the slots do not depend on
// their order.
Q_DECLARE_METATYPE(Session)

namespace {

// Builds a document whose fields differ by variant, so that values swapped between documents or
// windows would show up in roundTrip. Every value has to lie within what the reader accepts, or it
// would come back clamped with a note and the comparison would fail.
SessionDocument sampleDocument(const QString& folder, int variant) {
    SessionDocument doc;
    doc.source.absolute = QDir(folder).filePath(QStringLiteral("seq%1.fa").arg(variant));
    // Variant 1 names record 1, while variants 0 and 2 get -1, which the reader takes as the whole
    // file.
    doc.record = variant % 2 == 0 ? -1 : variant;
    doc.parameters = KorviaData(5000 + variant);
    doc.parameters.kVal = 17 + variant;
    // Cycles through 1, 2 and 3, the whole range the reader allows for the modulus.
    doc.parameters.modVal = 1 + variant % 3;
    // The added 1 keeps variant 0 away from gamma 0, which would be read back as 1.
    doc.parameters.gammaVal = float(100 * variant + 1);
    doc.parameters.zVal = 3 + variant;
    doc.parameters.startNuc = 10 + variant;
    doc.parameters.filter[3] = false;
    // Variants 0, 1 and 2 switch off box 7, 8 and 9 beside box 3. Variant 8 would land on box 3
    // again, since (7 + 8) % 12 is 3.
    doc.parameters.filter[(7 + variant) % 12] = false;
    doc.annotations.push_back({QDir(folder).filePath(QStringLiteral("genes.gff3")), {}});
    doc.hiddenKinds = {QStringLiteral("CDS"), QStringLiteral("repeat_region")};
    doc.highlights = {{5, 9}, {100 + variant, 200}};
    SessionWindow plot;
    plot.view = QStringLiteral("Gap Stripped");
    // The negative x stands for a window pushed partly past the left edge; it must survive as it
    // is.
    plot.geometry = QRect(-3, 7, 640 + variant, 480);
    plot.state = SessionWindow::State::Maximized;
    // The plot takes the even and the text window the odd numbers, so the orders stay unique over
    // the whole session: 0 and 1, then 2 and 3, then 4 and 5.
    plot.order = 2 * variant;
    // Only variant 1 has an active window, so a session built from several variants never has two.
    plot.active = variant == 1;
    plot.camera = viewmath::Camera{1.5f, -2.25f, -3999.5f, 12.0f, 91.0f, -7.75f};
    // Every other document's 3D window with its axes scaled apart.
    plot.fillAspect = variant % 2 == 1;
    // Equal axes must carry the scale 1.0, because a scale stored beside equal axes is ignored on
    // reading. Variant 1 gets 0.000246913578, a number with enough digits to show a loss of
    // precision in the text.
    plot.zScale = plot.fillAspect ? 0.000123456789 * (variant + 1) : 1.0;
    // This window gets no camera, so the round trip also covers a camera that is absent.
    SessionWindow text;
    text.view = QStringLiteral("Sequence");
    text.geometry = QRect(20, 30, 300, 200);
    text.state = SessionWindow::State::Minimized;
    text.order = 2 * variant + 1;
    doc.windows = {plot, text};
    return doc;
}

bool sameCamera(const std::optional<viewmath::Camera>& a,
                const std::optional<viewmath::Camera>& b) {
    // Two absent cameras are equal, and one present against one absent is not. After this check,
    // testing a alone is enough before both are dereferenced.
    if (a.has_value() != b.has_value())
        return false;
    // Compared exactly, without a tolerance: a camera written as text must come back as the very
    // same floats.
    return !a || (a->xTrans == b->xTrans && a->yTrans == b->yTrans && a->zTrans == b->zTrans &&
                  a->xRot == b->xRot && a->yRot == b->yRot && a->zRot == b->zRot);
}

// The JSON of one document under "documents", the rest of the file as written.
QByteArray withDocument(const QByteArray& document) {
    // The bytes are put in unchecked, so a caller can pass something that is no object at all,
    // such as 17. As the only entry it has index 0, which is why the expected notes begin with
    // documents[0].
    return R"({"format": "korvia-session", "version": 1, "documents": [)" + document + "]}";
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data, so
// both must be renamed together. A failing QVERIFY or QCOMPARE returns from the slot, and
// therefore the size checks stand before the indexing that relies on them.
class TestSessionFile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void relativePaths();
    void locate_data();
    void locate();
    void refused_data();
    void refused();
    void clamped_data();
    void clamped();
    void leftOut_data();
    void leftOut();
    void failedWrite_data();
    void failedWrite();
    void sessionPaths_data();
    void sessionPaths();
    void aspectRead_data();
    void aspectRead();
};

// The window bytes are pasted behind the view member, so each non-empty fragment has to begin with
// its own comma.
void TestSessionFile::aspectRead_data() {
    QTest::addColumn<QByteArray>("window"); // the members after "view"
    QTest::addColumn<bool>("fill");
    QTest::addColumn<double>("zScale");
    QTest::addColumn<QString>("note");
    QTest::newRow("none: a session from before") << QByteArray() << false << 1.0 << "";
    QTest::newRow("equal") << QByteArray(R"(, "aspect": "equal")") << false << 1.0 << "";
    // A scale beside equal axes is dropped without a note, since it is merely unused.
    QTest::newRow("equal with a scale")
        << QByteArray(R"(, "aspect": "equal", "zScale": 0.5)") << false << 1.0 << "";
    QTest::newRow("fill") << QByteArray(R"(, "aspect": "fill", "zScale": 0.00025)") << true
                          << 0.00025 << "";
    // Fill without a usable scale falls back to equal axes altogether; no scale is made up for it.
    // The note names zScale, the member at fault, and not aspect.
    QTest::newRow("fill without a scale")
        << QByteArray(R"(, "aspect": "fill")") << false << 1.0
        << "documents[0].windows[0].zScale: not a number above 0; equal axes are used";
    QTest::newRow("fill, scale 0")
        << QByteArray(R"(, "aspect": "fill", "zScale": 0)") << false << 1.0
        << "documents[0].windows[0].zScale: not a number above 0; equal axes are used";
    QTest::newRow("fill, negative scale")
        << QByteArray(R"(, "aspect": "fill", "zScale": -2)") << false << 1.0
        << "documents[0].windows[0].zScale: not a number above 0; equal axes are used";
    // A number inside a string is not converted; it counts as no number.
    QTest::newRow("fill, scale a string")
        << QByteArray(R"(, "aspect": "fill", "zScale": "0.5")") << false << 1.0
        << "documents[0].windows[0].zScale: not a number above 0; equal axes are used";
    // A positive scale that is merely too large keeps the fill and is brought to 1e6, unlike zero
    // or a negative one, which loses the fill. The odd last digit in the note comes from printing
    // the double with 17 significant digits.
    QTest::newRow("fill, scale huge")
        << QByteArray(R"(, "aspect": "fill", "zScale": 1e300)") << true << 1e6
        << "documents[0].windows[0].zScale: 1.0000000000000001e+300 is out of range; 1000000 is "
           "used";
    // The lower limit is 1e-12. The note spells it 9.9999999999999998e-13, which is the same
    // double printed with 17 digits.
    QTest::newRow("fill, scale tiny")
        << QByteArray(R"(, "aspect": "fill", "zScale": 1e-300)") << true << 1e-12
        << "documents[0].windows[0].zScale: 1e-300 is out of range; "
           "9.9999999999999998e-13 is used";
    // Once the aspect is unknown the scale beside it is not used either, though 0.5 would be
    // valid, and only the aspect gets a note.
    QTest::newRow("unknown aspect")
        << QByteArray(R"(, "aspect": "stretch", "zScale": 0.5)") << false << 1.0
        << "documents[0].windows[0].aspect: not equal or fill; equal axes are used";
    QTest::newRow("aspect a number")
        << QByteArray(R"(, "aspect": 1, "zScale": 0.5)") << false << 1.0
        << "documents[0].windows[0].aspect: not equal or fill; equal axes are used";
}

// A window's aspect: fill with its scale, else equal axes; a value that cannot be used is said
// and leaves the axes equal, a scale beyond the limits is brought to them.
void TestSessionFile::aspectRead() {
    QFETCH(QByteArray, window);
    QFETCH(bool, fill);
    QFETCH(double, zScale);
    QFETCH(QString, note);
    QString error;
    QStringList notes;
    const std::optional<Session> session = sessionfile::fromJson(
        withDocument(R"({"path": "/a.fa", "windows": [{"view": "Repeat")" + window + "}]}"), &error,
        &notes);
    QVERIFY2(session, qPrintable(error));
    // The whole list is compared, so an additional note fails the row just as a missing one does.
    // An empty note in the table stands for no notes.
    QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList{note});
    QCOMPARE(session->documents.size(), std::size_t(1));
    QCOMPARE(session->documents[0].windows.size(), std::size_t(1));
    const SessionWindow& w = session->documents[0].windows[0];
    QCOMPARE(w.fillAspect, fill);
    // QCOMPARE allows doubles a relative difference of about one part in 10^12, so even the limit
    // 1e-12 is told apart from other small scales.
    QCOMPARE(w.zScale, zScale);
}

void TestSessionFile::roundTrip_data() {
    QTest::addColumn<int>("documents");
    QTest::addColumn<qint64>("offset"); // added to every position
    // A session without documents is still a valid file, as long as its list is there, even if
    // empty.
    QTest::newRow("none") << 0 << qint64(0);
    QTest::newRow("one") << 1 << qint64(0);
    QTest::newRow("three") << 3 << qint64(0);
    // 5000000000 does not fit 32 bits: cut down to them it would turn into 705032704. The values
    // need the qint64 cast because a row's types must match its columns exactly.
    QTest::newRow("positions past 2^32") << 2 << qint64(5'000'000'000);
}

void TestSessionFile::roundTrip() {
    QFETCH(int, documents);
    QFETCH(qint64, offset);
    QTemporaryDir dir;
    Session session;
    for (int i = 0; i < documents; ++i) {
        session.documents.push_back(sampleDocument(dir.path(), i));
        SessionDocument& doc = session.documents.back();
        // Start and end move together. If only the start moved, it would pass the end and the
        // reader would fall back to the whole sequence with a note.
        doc.parameters.startNuc += offset;
        doc.parameters.endNuc += offset;
        for (SequenceSpan& span : doc.highlights)
            span = {span.start + offset, span.end + offset};
    }
    // Written over a longer file, which leaves nothing of itself behind.
    const QString path =
        writeFile(dir.filePath(QStringLiteral("s.korvia")), QByteArray(100000, 'x'));
    QString error;
    QVERIFY2(sessionfile::write(session, path, &error), qPrintable(error));

    // The file is parsed here without sessionfile, so a mistake that write and read share cannot
    // hide. Any of the old x bytes left at the end would make the parse fail and leave root empty.
    const QJsonObject root = QJsonDocument::fromJson(readFile(path)).object();
    QCOMPARE(root.value("format").toString(), QString("korvia-session"));
    QCOMPARE(root.value("version").toInt(), 1);

    QStringList notes;
    const std::optional<Session> back = sessionfile::read(path, &error, &notes);
    QVERIFY2(back, qPrintable(error));
    // A file the program wrote itself must raise no remark when it is read.
    QCOMPARE(notes, QStringList());
    QCOMPARE(back->documents.size(), session.documents.size());
    for (std::size_t i = 0; i < session.documents.size(); ++i) {
        const SessionDocument& a = session.documents[i];
        const SessionDocument& b = back->documents[i];
        QCOMPARE(b.source.absolute, a.source.absolute);
        // The sample sets only the absolute path. The relative one is filled in on the way through
        // the file, and is the bare file name because source and session share a folder.
        QCOMPARE(b.source.relative, QFileInfo(a.source.absolute).fileName());
        QCOMPARE(b.record, a.record);
        QVERIFY(b.parameters == a.parameters);
        // operator== above yields only true or false; this comparison prints both gammas when they
        // differ.
        QCOMPARE(b.parameters.gammaVal, a.parameters.gammaVal);
        QCOMPARE(b.annotations.size(), a.annotations.size());
        QCOMPARE(b.annotations[0].absolute, a.annotations[0].absolute);
        QCOMPARE(b.hiddenKinds, a.hiddenKinds);
        QCOMPARE(b.highlights, a.highlights);
        QCOMPARE(b.windows.size(), a.windows.size());
        for (std::size_t w = 0; w < a.windows.size(); ++w) {
            QCOMPARE(b.windows[w].view, a.windows[w].view);
            QCOMPARE(b.windows[w].geometry, a.windows[w].geometry);
            QCOMPARE(b.windows[w].state, a.windows[w].state);
            QCOMPARE(b.windows[w].order, a.windows[w].order);
            QCOMPARE(b.windows[w].active, a.windows[w].active);
            QVERIFY(sameCamera(b.windows[w].camera, a.windows[w].camera));
            QCOMPARE(b.windows[w].fillAspect, a.windows[w].fillAspect);
            QCOMPARE(b.windows[w].zScale, a.windows[w].zScale);
        }
    }
}

// The session lies in one folder and its files in a sibling folder, so the relative paths have to
// climb with "..". Neither data file exists, which shows that writing and reading a session do not
// need them.
void TestSessionFile::relativePaths() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sessions"));
    Session session;
    SessionDocument doc;
    doc.source.absolute = dir.filePath("data/x.fa");
    doc.annotations.push_back({dir.filePath("data/a.bed"), {}});
    session.documents.push_back(doc);
    QString error;
    const QString path = dir.filePath("sessions/s.korvia");
    QVERIFY(sessionfile::write(session, path, &error));
    QStringList notes;
    const std::optional<Session> back = sessionfile::read(path, &error, &notes);
    QVERIFY(back);
    QCOMPARE(back->documents.at(0).source.relative, QString("../data/x.fa"));
    QCOMPARE(back->documents.at(0).annotations.at(0).relative, QString("../data/a.bed"));
}

// The four rows cover every combination of the two places. If both files exist the absolute path
// wins, and the relative one is the fallback for a folder moved as a whole.
void TestSessionFile::locate_data() {
    QTest::addColumn<bool>("absoluteThere");
    QTest::addColumn<bool>("relativeThere");
    QTest::addColumn<QString>("found"); // "absolute", "relative" or ""
    QTest::newRow("absolute first") << true << true << "absolute";
    QTest::newRow("absolute only") << true << false << "absolute";
    QTest::newRow("moved with the session") << false << true << "relative";
    QTest::newRow("gone") << false << false << "";
}

void TestSessionFile::locate() {
    QFETCH(bool, absoluteThere);
    QFETCH(bool, relativeThere);
    QFETCH(QString, found);
    QTemporaryDir dir;
    // Both folders are made for every row, so the rows differ only in which files exist.
    QVERIFY(QDir(dir.path()).mkpath("old") && QDir(dir.path()).mkpath("new/data"));
    const QString absolute = dir.filePath("old/x.fa");
    const QString moved = dir.filePath("new/data/x.fa");
    if (absoluteThere)
        writeFile(absolute, ">a\nACGT\n");
    if (relativeThere)
        writeFile(moved, ">a\nACGT\n");
    // The relative part counts from the folder of the session file: with the session at
    // new/s.korvia, data/x.fa means new/data/x.fa. The session file itself is never created, as
    // only its path matters.
    const SessionPath file{absolute, "data/x.fa"};
    const QString expected = found == "absolute"   ? absolute
                             : found == "relative" ? moved
                                                   : QString();
    QCOMPARE(sessionfile::locate(file, dir.filePath("new/s.korvia")), expected);
}

// Each row breaks one thing and expects the full wording, so the checks can be told apart by their
// message.
void TestSessionFile::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // The text is 48 bytes long, so byte 49 is the place just past its end where the closing quote
    // was looked for. Positions in these messages count from 1.
    QTest::newRow("cut short") << QByteArray(R"({"format": "korvia-session", "version": 1, "docu)")
                               << "Not a valid session file: unterminated string at byte 49.";
    QTest::newRow("not JSON") << QByteArray(">seq\nACGT\n")
                              << "Not a valid session file: illegal value at byte 1.";
    QTest::newRow("array") << QByteArray("[1, 2]")
                           << "Not a session file: it holds no JSON object.";
    // Version and documents are valid here, so only the format can be the cause of the refusal.
    QTest::newRow("another format")
        << QByteArray(R"({"format": "other", "version": 1, "documents": []})")
        << "Not a session file: its \"format\" is not \"korvia-session\".";
    QTest::newRow("no version") << QByteArray(R"({"format": "korvia-session", "documents": []})")
                                << "Not a session file: its \"version\" is not a whole number "
                                   "from 1.";
    QTest::newRow("version 0")
        << QByteArray(R"({"format": "korvia-session", "version": 0, "documents": []})")
        << "Not a session file: its \"version\" is not a whole number from 1.";
    // A newer file is refused as a whole and not read as far as possible. The message gives both
    // version numbers.
    QTest::newRow("newer")
        << QByteArray(R"({"format": "korvia-session", "version": 2, "documents": []})")
        << "This session was written by a newer Korvia (version 2); this one reads version 1.";
    // A missing list is refused, while an empty one is a valid session with no documents.
    QTest::newRow("no documents") << QByteArray(R"({"format": "korvia-session", "version": 1})")
                                  << "Not a session file: it has no \"documents\" list.";
}

void TestSessionFile::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("s.korvia"), bytes);
    QString error;
    QStringList notes;
    QVERIFY(!sessionfile::read(path, &error, &notes));
    QCOMPARE(error, reason);
}

// The value column is a double for every field, which holds all the numbers used here exactly, up
// to the limit 1125899906842624, or 2^50. A row with an empty note expects the value to be taken
// without a remark.
void TestSessionFile::clamped_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("note");
    QTest::newRow("K above")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"k": 9999}})") << "k" << 600.0
        << "documents[0].parameters.k: 9999 is out of range (1 to 600); 600 is used";
    QTest::newRow("modulus below")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"modulus": 0}})") << "modulus" << 1.0
        << "documents[0].parameters.modulus: 0 is out of range (1 to 3); 1 is used";
    // Gamma 0 is turned into 1 silently, unlike the modulus 0 above, which gets a note.
    QTest::newRow("gamma 0 counts as 1")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"gamma": 0}})") << "gamma" << 1.0 << "";
    QTest::newRow("Z above")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"z": 401}})") << "z" << 400.0
        << "documents[0].parameters.z: 401 is out of range (1 to 400); 400 is used";
    // Start must be strictly below end, so 50 to 50 is already wrong. The fault lies in the pair,
    // so both are dropped and the note names parameters rather than one field.
    QTest::newRow("start not below end")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"start": 50, "end": 50}})") << "start"
        << 1.0
        << "documents[0].parameters: start 50 is not below end 50; the whole sequence is drawn";
    // 3000000001 is beyond a signed 32-bit number, and its last digit would also be lost in a
    // float.
    QTest::newRow("start past 2^31")
        << QByteArray(
               R"({"path": "/a.fa", "parameters": {"start": 3000000001, "end": 4000000000}})")
        << "start" << 3000000001.0 << "";
    QTest::newRow("end past 2^31")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"start": 3, "end": 4000000000}})")
        << "end" << 4000000000.0 << "";
    QTest::newRow("end beyond every position")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"end": 1e16}})") << "end"
        << 1125899906842624.0
        << "documents[0].parameters.end: 10000000000000000 is out of range (1 to "
           "1125899906842624); 1125899906842624 is used";
    QTest::newRow("width too small")
        << QByteArray(R"({"path": "/a.fa", "windows": [{"view": "Sequence", "width": 2}]})")
        << "width" << 16.0
        << "documents[0].windows[0].width: 2 is out of range (16 to 100000); 16 is used";
    QTest::newRow("record below the whole file")
        << QByteArray(R"({"path": "/a.fa", "record": -5})") << "record" << -1.0
        << "documents[0].record: -5 is out of range (-1 to 2147483646); -1 is used";
    QTest::newRow("record -1 is the whole file")
        << QByteArray(R"({"path": "/a.fa", "record": -1})") << "record" << -1.0 << "";
    // Only zTrans is given, and it gets the only note: camera members that are absent are not
    // remarked on. The limit -1e9 is exact in a float, so the comparison holds.
    QTest::newRow("camera far away")
        << QByteArray(
               R"({"path": "/a.fa", "windows": [{"view": "Repeat", "camera": {"zTrans": -1e300}}]})")
        << "zTrans" << -1.0e9
        << "documents[0].windows[0].camera.zTrans: -1.0000000000000001e+300 is out of range; "
           "-1000000000 is used";
}

void TestSessionFile::clamped() {
    QFETCH(QByteArray, document);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, note);
    QString error;
    QStringList notes;
    const std::optional<Session> session =
        sessionfile::fromJson(withDocument(document), &error, &notes);
    QVERIFY2(session, qPrintable(error));
    QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList{note});
    QCOMPARE(session->documents.size(), std::size_t(1));
    const SessionDocument& doc = session->documents[0];
    const KorviaData& p = doc.parameters;
    // The double in the last branch makes the whole chain a double. Were it left a float, the
    // integers would be converted to float on the way and 3000000001 would arrive as 3000000000. A
    // field name not listed here falls through to the camera, so a new field needs its own branch.
    const double got = field == "k"         ? p.kVal
                       : field == "modulus" ? p.modVal
                       : field == "gamma"   ? p.gammaVal
                       : field == "z"       ? p.zVal
                       : field == "start"   ? p.startNuc
                       : field == "end"     ? p.endNuc
                       : field == "record"  ? doc.record
                       : field == "width"   ? doc.windows.at(0).geometry.width()
                                            : double(doc.windows.at(0).camera.value().zTrans);
    QCOMPARE(got, value);
}

// These faults cannot be repaired by moving a value to a limit, so the smallest part that holds
// them is dropped: a value, a highlight, a window or a whole document. The session itself is still
// accepted.
void TestSessionFile::leftOut_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("documents");
    QTest::addColumn<QString>("note");
    QTest::newRow("no path") << QByteArray(R"({"record": 2})") << 0
                             << "documents[0]: no path; left out";
    QTest::newRow("not an object")
        << QByteArray("17") << 0 << "documents[0]: not an object; left out";
    QTest::newRow("unknown view")
        << QByteArray(R"({"path": "/a.fa", "windows": [{"view": "Spiral"}]})") << 1
        << "documents[0].windows[0].view: no view named 'Spiral'; the window is left out";
    // The string is too short and also holds a wrong character. Its valid first digits are not
    // used: the filter goes back to every box on.
    QTest::newRow("broken filter")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"filter": "10x"}})") << 1
        << "documents[0].parameters.filter: not 12 characters 0 or 1; every box is on";
    // A fraction is neither rounded nor clamped; K keeps its default, while a whole number such as
    // 9999 is brought to the limit.
    QTest::newRow("fractional K")
        << QByteArray(R"({"path": "/a.fa", "parameters": {"k": 2.5}})") << 1
        << "documents[0].parameters.k: 2.5 is not a whole number; left out";
    QTest::newRow("backward highlight")
        << QByteArray(R"({"path": "/a.fa", "highlights": [{"start": 9, "end": 3}]})") << 1
        << "documents[0].highlights[0]: starts after it ends; left out";
    QTest::newRow("kinds not a list") << QByteArray(R"({"path": "/a.fa", "hiddenKinds": "CDS"})")
                                      << 1 << "documents[0].hiddenKinds: not a list; left out";
}

void TestSessionFile::leftOut() {
    QFETCH(QByteArray, document);
    QFETCH(int, documents);
    QFETCH(QString, note);
    QString error;
    QStringList notes;
    const std::optional<Session> session =
        sessionfile::fromJson(withDocument(document), &error, &notes);
    QVERIFY2(session, qPrintable(error));
    QCOMPARE(notes, QStringList{note});
    QCOMPARE(int(session->documents.size()), documents);
    // One set of checks serves every row with a document left: the faulty part is gone, and the
    // parts the row does not mention have their defaults.
    if (documents == 1) {
        const SessionDocument& doc = session->documents[0];
        QVERIFY(doc.windows.empty());
        QVERIFY(doc.highlights.empty());
        QVERIFY(doc.hiddenKinds.isEmpty());
        QCOMPARE(doc.parameters.kVal, KorviaData().kVal);
        for (bool on : doc.parameters.filter)
            QVERIFY(on);
    }
}

void TestSessionFile::failedWrite_data() {
    QTest::addColumn<QString>("target");
    // A folder's name where the file would go, and a file's name where its folder would be.
    QTest::newRow("a folder") << "taken";
    QTest::newRow("under a file") << "plain/s.korvia";
}

void TestSessionFile::failedWrite() {
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    // The file inside keeps the folder from being empty, so a write that cleared the folder out of
    // its way would be noticed below.
    writeFile(dir.filePath("taken/inside"), "kept");
    writeFile(dir.filePath("plain"), "kept");
    Session session;
    session.documents.push_back(sampleDocument(dir.path(), 0));
    QString error;
    QVERIFY(!sessionfile::write(session, dir.filePath(target), &error));
    // Only the presence of a message is checked, as its wording can come from the system.
    QVERIFY(!error.isEmpty());
    // Nothing was left behind, and what was there is as it was.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"plain", "taken"}));
    // A temporary file may be made beside the target or within it, so the folder's inside is
    // looked at as well.
    QCOMPARE(QDir(dir.filePath("taken")).entryList(QDir::Files), QStringList{"inside"});
    QCOMPARE(readFile(dir.filePath("plain")), QByteArray("kept"));
}

// The decision rests on the name alone, since none of these files exist. Only the last suffix
// counts, in either case of letters: b.korvia.gz is no session, and neither is a file merely
// called korvia.
void TestSessionFile::sessionPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("session");
    QTest::newRow("plain") << "/a/b.korvia" << true;
    QTest::newRow("upper case") << "B.KORVIA" << true;
    QTest::newRow(".kor") << "b.kor" << false;
    QTest::newRow("longer suffix") << "b.korvia.gz" << false;
    QTest::newRow("in the name") << "korvia.fa" << false;
}

void TestSessionFile::sessionPaths() {
    QFETCH(QString, path);
    QFETCH(bool, session);
    QCOMPARE(sessionfile::isSessionPath(path), session);
}

// These tests need no widgets, so the program runs with a QCoreApplication and does not need a
// display.
QTEST_GUILESS_MAIN(TestSessionFile)
#include "tst_sessionfile.moc"
