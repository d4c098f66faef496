/*
 * Checks the curve-drawing rules, which turn sequence characters into vertices, against corners,
 * colours and a reference walk worked out here on their own. Most tests take a rule name from a
 * data row, build a new rule with makeRule(), set gamma and the Z setting through configure(), and
 * feed it characters either singly or through walk(). walk() carries each placed vertex forward as
 * the next starting point, so a small error in one step shows up in all later ones.
 * referenceWalk() does the same from expectedCorner() and expectedColour(), and same() compares
 * the results field by field without a tolerance.
 */
#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "curve/viewkinds.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cctype>
#include <memory>
#include <typeinfo>
#include <vector>

using Vertex = Vector3D<float>;

namespace {

// The pentagon's trigonometric values as the rules must use them (pi taken as 3.141592).
constexpr double S144 = 0.5877856753045927;
// More exact values would break the comparisons: sin 144 degrees is 0.58778525, not 0.58778568,
// and at gamma 750 that moves a corner by about 0.0003, some ten float steps.
constexpr double C36 = 0.8090170712090288;
constexpr double S72 = 0.9510564355069797;
constexpr double C72 = 0.3090172430152695;

// A rule by the name of the view kind that draws with it, made as the main window makes it.
std::unique_ptr<SequenceParser> makeRule(const QString& name) {
    // A kind can exist without a rule, so both the kind and its makeRule pointer are checked.
    // qFatal ends the whole run, which is why the tests use the result without a null check.
    const ViewKind* kind = findViewKind(name);
    if (kind == nullptr || kind->makeRule == nullptr)
        qFatal("no rule for %s", qPrintable(name));
    return kind->makeRule();
}

// The names of the kinds that draw a curve.
QStringList ruleNames() {
    // Kinds whose makeRule is null are left out, so makeRule() above succeeds for each name
    // returned here.
    QStringList names;
    for (const ViewKind& kind : viewKinds())
        if (kind.makeRule != nullptr)
            names << QString(kind.name);
    return names;
}

// Filled during static initialisation, before main, so viewKinds() has to work that early. Data
// functions that loop over this list pick up a newly added kind by themselves, and
// expectedCorner() then needs to know its corners.
const QStringList allRules = ruleNames();

// The colour fields are not set here and keep what a default Vertex holds; a test that cares about
// them sets them afterwards.
Vertex vertex(float x, float y, float z, float w = 1.0f) {
    Vertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    return v;
}

// Exact equality on all seven fields, with no tolerance. Plain == still treats 0.0 and -0.0 as
// equal, which matters at gamma 0, where the corner -g is -0.0.
bool same(const Vertex& a, const Vertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w && a.r == b.r && a.g == b.g &&
           a.b == b.b;
}

// Nine significant digits are enough to tell any two different floats apart, so a mismatch in the
// last bit is visible in the failure message.
QByteArray show(const Vertex& v) {
    return QByteArray("(") + QByteArray::number(v.x, 'g', 9) + ", " +
           QByteArray::number(v.y, 'g', 9) + ", " + QByteArray::number(v.z, 'g', 9) + ", w " +
           QByteArray::number(v.w, 'g', 9) + ", rgb " + QByteArray::number(v.r) + " " +
           QByteArray::number(v.g) + " " + QByteArray::number(v.b) + ")";
}

// The caller's walk: a fresh vertex, out copied into prev after every placed character.
std::vector<Vertex> walk(SequenceParser& rule, const QByteArray& seq, int k,
                         Vertex start = Vertex()) {
    // The start vertex is not part of the result, so the curve has one entry per placed character
    // and is empty if none is placed. Since out is new each time, a field the rule does not write
    // keeps the default Vertex value instead of the previous one.
    std::vector<Vertex> curve;
    Vertex prev = start;
    for (char c : seq) {
        Vertex out;
        if (rule.convertNucleotide(&prev, c, k, &out)) {
            prev = out;
            curve.push_back(out);
        }
    }
    return curve;
}

// length characters drawn from alphabet, the same for the same seed.
QByteArray randomSequence(int length, const QByteArray& alphabet, quint32 seed) {
    // Each position in alphabet is equally likely, so repeating a letter makes it more frequent:
    // with two '-' among 20 characters about one in ten is a gap. The alphabet must not be empty.
    QRandomGenerator rng(seed);
    QByteArray seq(length, 'A');
    for (char& c : seq)
        c = alphabet[rng.bounded(int(alphabet.size()))];
    return seq;
}

// gamma scales the corners and z is the integer setting, not the step itself: 40 stands for a rise
// of 0.1 per placed character.
void configure(SequenceParser& rule, float gamma, int z) {
    rule.setGamma(gamma);
    rule.setZIncrement(z);
}

// Where a rule's corner for c lies with the given gamma, straight from the rule tables.
bool expectedCorner(const QString& rule, char c, float gamma, double* x, double* y) {
    // Widened to double so that the products with the trigonometric constants are rounded to float
    // once, by the caller. Only upper-case letters are matched, and on a false return x and y are
    // left as they were.
    const double g = gamma;
    if (rule == "Pentagon") {
        // The gap has a corner of its own at the top; T and G follow on the right, A and C on the
        // left. At gamma 750, G lies near (440.84, -606.76).
        switch (c) {
        case '-':
            *x = 0;
            *y = g;
            return true;
        case 'T':
            *x = S72 * g;
            *y = C72 * g;
            return true;
        case 'G':
            *x = S144 * g;
            *y = -C36 * g;
            return true;
        case 'A':
            *x = -S144 * g;
            *y = -C36 * g;
            return true;
        case 'C':
            *x = -S72 * g;
            *y = C72 * g;
            return true;
        }
        return false;
    }
    // The other rules share one square with corners at plus and minus gamma, which is why they
    // draw the same curve when there are no gaps.
    switch (c) {
    case 'A':
        *x = -g;
        *y = -g;
        return true;
    case 'C':
        *x = -g;
        *y = g;
        return true;
    case 'G':
        *x = g;
        *y = -g;
        return true;
    case 'T':
        *x = g;
        *y = g;
        return true;
    // Only the origin rule gives a gap a fixed place, the centre. For the repeat rule this falls
    // through to false, because its gap depends on the previous vertex and callers handle it
    // themselves.
    case '-':
        if (rule == "Origin") {
            *x = 0;
            *y = 0;
            return true;
        }
    }
    return false;
}

// The corner as the rules store it, in floats. (Kept out of line: GCC 12 at -O2 drops the
// float rounding of a double pair when it vectorises float(x) and float(y) into the step.)
[[gnu::noinline]] Vertex expectedCornerVertex(const QString& rule, char c, float gamma) {
    // The return value is ignored, so a character without a corner would silently give (0, 0).
    // referenceWalk() calls this only after it has filtered the characters and dealt with the
    // repeat gap.
    double x = 0, y = 0;
    expectedCorner(rule, c, gamma, &x, &y);
    return vertex(float(x), float(y), 0.0f);
}

// The default branch is the grey of a gap. It would also colour any other character, so callers
// must pass upper-case, placed characters.
void expectedColour(char c, float* r, float* g, float* b) {
    switch (c) {
    case 'A':
        *r = 1;
        *g = 0;
        *b = 0;
        return;
    case 'C':
        *r = 0;
        *g = 0;
        *b = 1;
        return;
    case 'G':
        *r = 0;
        *g = 1;
        *b = 0;
        return;
    case 'T':
        *r = 1;
        *g = 0;
        *b = 1;
        return;
    default:
        *r = 0.5f;
        *g = 0.5f;
        *b = 0.5f;
        return;
    }
}

// A reference walk written from the tables alone: double math, rounded to float per vertex.
std::vector<Vertex> referenceWalk(const QString& rule, const QByteArray& seq, int k, float gamma,
                                  int zSetting) {
    // U is not in this list and would be skipped, so an RNA sequence has to be rewritten with T
    // before it is given to this function.
    const QByteArray placed = rule == "Gap Stripped" ? "ACGT" : "ACGT-";
    const double zStep = zSetting * 0.0025;
    std::vector<Vertex> curve;
    Vertex prev;
    for (char raw : seq) {
        // toupper is undefined for negative values other than EOF, and char may be signed, hence
        // the cast to unsigned char first.
        const char c = char(std::toupper(static_cast<unsigned char>(raw)));
        if (!placed.contains(c))
            continue;
        // Copying prev carries w along unchanged from the default Vertex. Rules that write 1 into
        // w therefore match this walk only while a default Vertex has w equal to 1.
        Vertex out = prev;
        if (rule == "Repeat" && c == '-') {
            out.x = prev.x;
            out.y = prev.y;
        } else {
            // Each step covers 1/k of the way to the corner. From x = 0 with gamma 750 and k 300,
            // an A gives 0 + (-750 - 0) / 300 = -2.5. The factor is formed first and then
            // multiplied, since dividing by k directly can round differently in the last bit.
            const Vertex corner = expectedCornerVertex(rule, c, gamma);
            const double f = 1.0 / k;
            out.x = float(prev.x + (double(corner.x) - prev.x) * f);
            out.y = float(prev.y + (double(corner.y) - prev.y) * f);
        }
        // z is rounded to float at every vertex and the next step starts from the rounded value.
        // Computing it as a count times zStep would not gather the same rounding and would fail
        // the exact comparison.
        out.z = float(prev.z + zStep);
        expectedColour(c, &out.r, &out.g, &out.b);
        curve.push_back(out);
        prev = out;
    }
    return curve;
}

} // namespace

// Each _data function fills the rows for the test of the same name, which runs once per row. Tests
// build their rules locally, so no setting leaks from one row to the next.
class TestPlacementRules : public QObject {
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void firstSteps_data();
    void firstSteps();
    void everyCharacter_data();
    void everyCharacter();
    void cornersAtKOne_data();
    void cornersAtKOne();
    void zSetting_data();
    void zSetting();
    void homogeneousCoordinate_data();
    void homogeneousCoordinate();
    void unplacedCharactersAreSkipped_data();
    void unplacedCharactersAreSkipped();
    void matchesReferenceWalk_data();
    void matchesReferenceWalk();
    void gapFreeSequenceGivesGapStrippedCurve();
    void rnaBasesAreT_data();
    void rnaBasesAreT();
    void cloneWalksAlike_data();
    void cloneWalksAlike();
};

// The expected labels begin with a space, unlike the names makeRule() looks up, so the two strings
// are not interchangeable.
void TestPlacementRules::defaults_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QByteArray>("label");
    QTest::newRow("Gap Stripped") << "Gap Stripped" << QByteArray(" Gap Stripped");
    QTest::newRow("Repeat") << "Repeat" << QByteArray(" Repeat");
    QTest::newRow("Origin") << "Origin" << QByteArray(" Origin");
    QTest::newRow("Pentagon") << "Pentagon" << QByteArray(" Pentagon");
}

// The defaults must be read before any setter is called. They differ from the Z setting of 40 that
// many other tests apply through configure().
void TestPlacementRules::defaults() {
    QFETCH(QString, rule);
    QFETCH(QByteArray, label);
    auto r = makeRule(rule);
    QCOMPARE(QByteArray(r->idString()), label);
    QCOMPARE(r->getZIncrement(), 400);
    QCOMPARE(r->getGamma(), 750.0f);
    r->setGamma(12.5f);
    QCOMPARE(r->getGamma(), 12.5f);
}

// Walks seq from (0, 0, 0) with gamma 750, k 300 and Z setting 40 (z step 0.1).
void TestPlacementRules::firstSteps_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QByteArray>("seq");
    QTest::addColumn<int>("placed");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<QByteArray>("rgb");

    // These rules share their base corners, so the first step from the origin is the same for all
    // of them: 750 / 300 = 2.5 on each axis, with the sign given by the corner.
    for (const QString r : {"Gap Stripped", "Repeat", "Origin"}) {
        const auto row = [&r](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(r + ": " + name));
        };
        row("A") << r << QByteArray("A") << 1 << -2.5 << -2.5 << 0.1 << QByteArray("100");
        row("a") << r << QByteArray("a") << 1 << -2.5 << -2.5 << 0.1 << QByteArray("100");
        row("t") << r << QByteArray("t") << 1 << 2.5 << 2.5 << 0.1 << QByteArray("101");
        row("C") << r << QByteArray("C") << 1 << -2.5 << 2.5 << 0.1 << QByteArray("001");
        row("g") << r << QByteArray("g") << 1 << 2.5 << -2.5 << 0.1 << QByteArray("010");
    }
    // The gap is refused here, so one vertex remains and its colour is still that of A.
    QTest::newRow("Gap Stripped: A-")
        << "Gap Stripped" << QByteArray("A-") << 1 << -2.5 << -2.5 << 0.1 << QByteArray("100");
    // The gap adds a vertex that rises by another 0.1 at the same x and y. The expected colour
    // belongs to the last vertex, so it is grey.
    QTest::newRow("Repeat: A-") << "Repeat" << QByteArray("A-") << 2 << -2.5 << -2.5 << 0.2
                                << QByteArray("ggg");
    QTest::newRow("Repeat: A---") << "Repeat" << QByteArray("A---") << 4 << -2.5 << -2.5 << 0.4
                                  << QByteArray("ggg");
    // The gap pulls the curve 1/300 of the way back to the centre: -2.5 + 2.5 / 300 is about
    // -2.4917 on both axes.
    QTest::newRow("Origin: A-") << "Origin" << QByteArray("A-") << 2 << -2.5 + 2.5 / 300
                                << -2.5 + 2.5 / 300 << 0.2 << QByteArray("ggg");
    QTest::newRow("Pentagon: -") << "Pentagon" << QByteArray("-") << 1 << 0.0 << 2.5 << 0.1
                                 << QByteArray("ggg");
    // The expected values are rounded to four decimals: -0.58778568 * 750 / 300 is -1.469464,
    // written as -1.4695. The tolerance in firstSteps() has to cover that rounding.
    QTest::newRow("Pentagon: a") << "Pentagon" << QByteArray("a") << 1 << -1.4695 << -2.0225 << 0.1
                                 << QByteArray("100");
    QTest::newRow("Pentagon: A") << "Pentagon" << QByteArray("A") << 1 << -1.4695 << -2.0225 << 0.1
                                 << QByteArray("100");
    QTest::newRow("Pentagon: T") << "Pentagon" << QByteArray("T") << 1 << 2.3776 << 0.7725 << 0.1
                                 << QByteArray("101");
    QTest::newRow("Gap Stripped: U")
        << "Gap Stripped" << QByteArray("U") << 1 << 2.5 << 2.5 << 0.1 << QByteArray("101");
    QTest::newRow("Pentagon: u") << "Pentagon" << QByteArray("u") << 1 << 2.3776 << 0.7725 << 0.1
                                 << QByteArray("101");
}

void TestPlacementRules::firstSteps() {
    QFETCH(QString, rule);
    QFETCH(QByteArray, seq);
    QFETCH(int, placed);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(QByteArray, rgb);

    auto r = makeRule(rule);
    configure(*r, 750.0f, 40);
    const std::vector<Vertex> curve = walk(*r, seq, 300);
    // Checking the count first also protects back() below, which is undefined on an empty curve;
    // each row expects at least one vertex.
    QCOMPARE(int(curve.size()), placed);
    const Vertex& last = curve.back();
    const auto near = [](double a, double b) { return qAbs(a - b) < 1e-4; };
    QVERIFY2(near(last.x, x) && near(last.y, y) && near(last.z, z), show(last));
    const float grey = 0.5f;
    // Each character of rgb codes one channel: 'g' is 0.5, while '0' and '1' become their digit
    // value. "ggg" is thus the gap's grey and "101" the colour of T.
    const auto component = [&](char c) { return c == 'g' ? grey : float(c - '0'); };
    QCOMPARE(last.r, component(rgb[0]));
    QCOMPARE(last.g, component(rgb[1]));
    QCOMPARE(last.b, component(rgb[2]));
    // A run of gaps in the repeat rule is a vertical stretch.
    if (rule == "Repeat")
        for (const Vertex& v : curve)
            QVERIFY(v.x == last.x && v.y == last.y);
}

// Every one of the 256 byte values: which are placed, that case does not matter, and that a
// refused character leaves out as it was.
void TestPlacementRules::everyCharacter_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QByteArray>("placed");
    QTest::newRow("Gap Stripped") << "Gap Stripped" << QByteArray("ACGTUacgtu");
    QTest::newRow("Repeat") << "Repeat" << QByteArray("ACGTUacgtu-");
    QTest::newRow("Origin") << "Origin" << QByteArray("ACGTUacgtu-");
    QTest::newRow("Pentagon") << "Pentagon" << QByteArray("ACGTUacgtu-");
}

void TestPlacementRules::everyCharacter() {
    QFETCH(QString, rule);
    QFETCH(QByteArray, placed);
    auto r = makeRule(rule);
    configure(*r, 750.0f, 40);
    // The same prev serves all 256 calls, so a rule that wrote to its input would spoil the later
    // ones; the copy is there to catch that at the first character.
    Vertex prev = vertex(10.0f, -20.0f, 3.0f);
    const Vertex prevCopy = prev;
    for (int i = 0; i < 256; ++i) {
        const char c = char(i);
        // Values no rule would produce here, so a refused character that touches even one field of
        // out is noticed.
        Vertex out = vertex(111.0f, 222.0f, 333.0f, 4.0f);
        out.r = out.g = out.b = 0.25f;
        const Vertex untouched = out;
        const bool result = r->convertNucleotide(&prev, c, 300, &out);
        QVERIFY2(same(prev, prevCopy), qPrintable(QString("prev changed by %1").arg(i)));
        QVERIFY2(result == placed.contains(c), qPrintable(QString("character %1").arg(i)));
        if (!result) {
            QVERIFY2(same(out, untouched), qPrintable(QString("out changed by %1").arg(i)));
        } else if (std::islower(static_cast<unsigned char>(c))) {
            // Starts from the same values as out did, so a field that a rule leaves unwritten is
            // equal on both sides and only real differences between the cases count.
            Vertex upper = untouched;
            QVERIFY(r->convertNucleotide(&prev, char(std::toupper(i)), 300, &upper));
            QVERIFY2(same(out, upper), show(out) + " vs " + show(upper));
        }
    }
}

// With k = 1 a character lands exactly on its corner (the repeat gap on prev itself), from
// an arbitrary previous vertex; gamma is set through setGamma, so the rows also show which
// corners follow it.
void TestPlacementRules::cornersAtKOne_data() {
    // Gamma 0 collapses all corners to the centre and -40 mirrors them, so a rule that ignores
    // gamma or drops its sign fails on one of these rows.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<float>("gamma");
    for (const QString& r : allRules)
        for (float g : {750.0f, 0.0f, 123.456f, 1.0e6f, -40.0f})
            QTest::newRow(qPrintable(QString("%1 gamma %2").arg(r).arg(g))) << r << g;
}

void TestPlacementRules::cornersAtKOne() {
    QFETCH(QString, rule);
    QFETCH(float, gamma);
    auto r = makeRule(rule);
    configure(*r, gamma, 40);
    // Away from the origin on both axes, so a step that ignores prev or uses it wrongly does not
    // land on the corner by chance.
    Vertex prev = vertex(37.5f, -12.25f, 2.0f);
    // Looping over a QByteArray visits the five characters only; over the bare literal the loop
    // would also include the terminating null.
    for (char c : QByteArray("ACGT-")) {
        Vertex out;
        const bool placed = r->convertNucleotide(&prev, c, 1, &out);
        double x = 0, y = 0;
        if (expectedCorner(rule, c, gamma, &x, &y)) {
            QVERIFY(placed);
            QVERIFY2(out.x == float(x) && out.y == float(y),
                     QByteArray(1, c) + " at " + show(out) + ", expected " +
                         QByteArray::number(float(x), 'g', 9) + " " +
                         QByteArray::number(float(y), 'g', 9));
        } else if (rule == "Repeat" && c == '-') {
            QVERIFY(placed);
            QVERIFY(out.x == prev.x && out.y == prev.y);
        } else {
            // What is left is a gap under the gap-stripped rule. Nothing was written to out, so
            // the z check below is skipped for it.
            QVERIFY(!placed);
            continue;
        }
        // A setting of 40 adds 40 * 0.0025 = 0.1 to the starting height of 2.
        QCOMPARE(out.z, float(2.0 + 0.1));
    }
}

// z rises by Z setting x 0.0025 per placed character; 0 keeps the curve in one plane.
void TestPlacementRules::zSetting_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("setting");
    QTest::addColumn<double>("step");
    // The expected step is the setting times 0.0025, for example 7 * 0.0025 = 0.0175; a negative
    // setting makes the curve descend.
    for (const QString& r : allRules) {
        QTest::newRow(qPrintable(r + " 0")) << r << 0 << 0.0;
        QTest::newRow(qPrintable(r + " 40")) << r << 40 << 0.1;
        QTest::newRow(qPrintable(r + " 400")) << r << 400 << 1.0;
        QTest::newRow(qPrintable(r + " 7")) << r << 7 << 0.0175;
        QTest::newRow(qPrintable(r + " -40")) << r << -40 << -0.1;
    }
}

void TestPlacementRules::zSetting() {
    QFETCH(QString, rule);
    QFETCH(int, setting);
    QFETCH(double, step);
    auto r = makeRule(rule);
    configure(*r, 750.0f, setting);
    QCOMPARE(r->getZIncrement(), setting);
    // Of the ten characters N is never placed, which leaves nine vertices, or seven when gaps are
    // stripped too. At setting 40 the curve climbs from 5 to about 5.9 or 5.7.
    const std::vector<Vertex> curve = walk(*r, "AC-GTNtt-a", 3, vertex(1.0f, 2.0f, 5.0f));
    QVERIFY(!curve.empty());
    float z = 5.0f;
    for (const Vertex& v : curve) {
        // Each height is measured from the vertex before it, so a skipped character must not add a
        // step. The tolerance allows for rounding z to float.
        QVERIFY2(qAbs(v.z - (z + step)) < 1e-5, show(v));
        z = v.z;
    }
    if (setting == 0)
        QCOMPARE(curve.back().z, 5.0f);
}

void TestPlacementRules::homogeneousCoordinate_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<char>("nuc");
    QTest::addColumn<float>("expected");
    // prev.w is 3 and out.w starts at 7 to show who writes it.
    QTest::newRow("Gap Stripped base leaves w") << "Gap Stripped" << 'A' << 7.0f;
    // A base sets w to 1 whatever prev held, while a repeated gap takes over the 3 from prev.
    QTest::newRow("Repeat base") << "Repeat" << 'c' << 1.0f;
    QTest::newRow("Repeat gap copies prev") << "Repeat" << '-' << 3.0f;
    QTest::newRow("Origin base") << "Origin" << 'G' << 1.0f;
    QTest::newRow("Origin gap") << "Origin" << '-' << 1.0f;
    QTest::newRow("Pentagon base") << "Pentagon" << 't' << 1.0f;
    QTest::newRow("Pentagon gap") << "Pentagon" << '-' << 1.0f;
}

// Because the gap-stripped rule does not write w, its caller must supply an out vertex whose w is
// already right; one reused with another value would keep it.
void TestPlacementRules::homogeneousCoordinate() {
    QFETCH(QString, rule);
    QFETCH(char, nuc);
    QFETCH(float, expected);
    auto r = makeRule(rule);
    configure(*r, 750.0f, 40);
    Vertex prev = vertex(1.0f, 1.0f, 0.0f, 3.0f);
    Vertex out = vertex(0.0f, 0.0f, 0.0f, 7.0f);
    QVERIFY(r->convertNucleotide(&prev, nuc, 300, &out));
    QCOMPARE(out.w, expected);
}

// Characters that are not placed change nothing: the curve is that of the sequence without
// them, z included.
void TestPlacementRules::unplacedCharactersAreSkipped_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QByteArray>("noisy");
    QTest::addColumn<QByteArray>("clean");
    // Mixes letters of both cases that are no base, a digit, blanks, line ends and punctuation, so
    // a rule that accepted any of them would add vertices.
    const QByteArray noise = "NnRy. /0\r\n*x";
    QTest::newRow("Gap Stripped") << "Gap Stripped" << ("A-" + noise + "Cg-t" + noise + "a")
                                  << QByteArray("ACgta");
    for (const QString r : {"Repeat", "Origin", "Pentagon"})
        QTest::newRow(qPrintable(r))
            << r << ("A-" + noise + "Cg-t" + noise + "a") << QByteArray("A-Cg-ta");
}

void TestPlacementRules::unplacedCharactersAreSkipped() {
    QFETCH(QString, rule);
    QFETCH(QByteArray, noisy);
    QFETCH(QByteArray, clean);
    auto r = makeRule(rule);
    configure(*r, 750.0f, 40);
    const std::vector<Vertex> a = walk(*r, noisy, 5);
    const std::vector<Vertex> b = walk(*r, clean, 5);
    // Equal lengths alone could hide characters refused in both sequences, so the count is also
    // held against clean, in which every character must be placed.
    QCOMPARE(a.size(), size_t(clean.size()));
    QCOMPARE(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        QVERIFY2(same(a[i], b[i]), show(a[i]) + " vs " + show(b[i]));
}

// A long random walk, bit for bit against the reference; float intermediates or a step
// formed another way would drift apart within a few thousand vertices.
void TestPlacementRules::matchesReferenceWalk_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("k");
    QTest::addColumn<float>("gamma");
    QTest::addColumn<int>("z");
    for (const QString& r : allRules) {
        // The rows vary how rounding enters: 1/7 and 1/300 have no exact binary form, k 1 jumps
        // from corner to corner, and gamma 0 leaves only z and colour to change.
        QTest::newRow(qPrintable(r + " defaults")) << r << 300 << 750.0f << 40;
        QTest::newRow(qPrintable(r + " k 7")) << r << 7 << 0.37f << 3;
        QTest::newRow(qPrintable(r + " k 1")) << r << 1 << 2000.5f << 400;
        QTest::newRow(qPrintable(r + " gamma 0")) << r << 13 << 0.0f << 40;
    }
}

void TestPlacementRules::matchesReferenceWalk() {
    QFETCH(QString, rule);
    QFETCH(int, k);
    QFETCH(float, gamma);
    QFETCH(int, z);
    // The fixed seed gives the same sequence in every run. Each base makes up about a fifth of it
    // in mixed case, gaps a tenth, and another tenth is characters that no rule places.
    const QByteArray seq = randomSequence(20000, "ACGTACGTACGTacgt--N.", 20240501);

    auto r = makeRule(rule);
    configure(*r, gamma, z);
    const std::vector<Vertex> got = walk(*r, seq, k);
    const std::vector<Vertex> want = referenceWalk(rule, seq, k, gamma, z);
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        QVERIFY2(same(got[i], want[i]), "vertex " + QByteArray::number(qulonglong(i)) + ": " +
                                            show(got[i]) + " vs " + show(want[i]));
    // With all corners at the centre and a start at the centre, no step may move the curve
    // sideways.
    if (gamma == 0.0f)
        for (const Vertex& v : got)
            QVERIFY(v.x == 0.0f && v.y == 0.0f);
}

// On a real genome without gaps the repeat and origin rules draw exactly the gap-stripped
// curve; the pentagon's base corners differ, and so does its curve.
void TestPlacementRules::gapFreeSequenceGivesGapStrippedCurve() {
    QFile file(QStringLiteral(KORVIA_SOURCE_DIR "/examples/lambda_phage.fa"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray seq;
    // Header lines are dropped and trimming removes the line ends, leaving one unbroken run of
    // bases.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith('>'))
            seq += line;
    }
    // The size guards against a cut-off or empty file passing trivially. The absence of gaps is
    // the condition for the curves to agree, since a single '-' would add a vertex in the rules
    // that place it.
    QVERIFY(seq.size() > 40000);
    QVERIFY(!seq.contains('-'));

    NoGapParser noGap;
    RepeatGapParser repeat;
    OriginGapParser origin;
    PentaGapParser penta;
    for (SequenceParser* r :
         std::initializer_list<SequenceParser*>{&noGap, &repeat, &origin, &penta})
        configure(*r, 750.0f, 40);
    // One vertex per character also shows that the file holds nothing but bases the rule places.
    const std::vector<Vertex> expected = walk(noGap, seq, 300);
    QCOMPARE(expected.size(), size_t(seq.size()));
    for (SequenceParser* r : std::initializer_list<SequenceParser*>{&repeat, &origin}) {
        const std::vector<Vertex> got = walk(*r, seq, 300);
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(same(got[i], expected[i]), r->idString());
    }
    // The pentagon places as many vertices, but its corners are elsewhere, so comparing the end
    // points is enough to tell the curves apart.
    const std::vector<Vertex> pentaCurve = walk(penta, seq, 300);
    QCOMPARE(pentaCurve.size(), expected.size());
    QVERIFY(!same(pentaCurve.back(), expected.back()));
}

// RNA: U and u go to T's corner in T's colour in every rule, so an RNA sequence draws the curve
// of the same sequence written with T.
void TestPlacementRules::rnaBasesAreT_data() {
    QTest::addColumn<QString>("rule");
    for (const QString r : {"Gap Stripped", "Repeat", "Origin", "Pentagon"})
        QTest::newRow(qPrintable(r)) << r;
}

void TestPlacementRules::rnaBasesAreT() {
    QFETCH(QString, rule);
    auto r = makeRule(rule);
    configure(*r, 750.0f, 40);
    // Fifteen characters in mixed case. N is placed by no rule, which leaves 14 vertices, and
    // stripping the one gap leaves 13.
    const QByteArray rna = "AUGGCu-uUACGUNu";
    QByteArray dna = rna;
    dna.replace('U', 'T').replace('u', 't');
    const std::vector<Vertex> a = walk(*r, rna, 7);
    const std::vector<Vertex> b = walk(*r, dna, 7);
    QCOMPARE(a.size(), b.size());
    QCOMPARE(int(a.size()), rule == "Gap Stripped" ? 13 : 14);
    for (size_t i = 0; i < a.size(); ++i)
        QVERIFY2(same(a[i], b[i]), show(a[i]) + " vs " + show(b[i]));
    // Agreement between the two walks would not show that T itself is right, so the result is also
    // held against the reference, which is given the DNA spelling because it does not know U.
    const std::vector<Vertex> ref = referenceWalk(rule, dna, 7, 750.0f, 40);
    QCOMPARE(a.size(), ref.size());
    for (size_t i = 0; i < a.size(); ++i)
        QVERIFY2(same(a[i], ref[i]), show(a[i]) + " vs " + show(ref[i]));
}

// A clone is a rule of the same kind that walks as the original does, set up or fresh, and
// stays so when the original changes; placesGaps() says what the rule does with "-".
void TestPlacementRules::cloneWalksAlike_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("gaps");
    // The flag is what placesGaps() must return; only the gap-stripped rule refuses a gap.
    const std::pair<QString, bool> rules[] = {
        {"Gap Stripped", false}, {"Repeat", true}, {"Origin", true}, {"Pentagon", true}};
    for (const auto& [rule, gaps] : rules) {
        QTest::newRow(qPrintable(rule + " fresh")) << rule << false << gaps;
        QTest::newRow(qPrintable(rule + " set up")) << rule << true << gaps;
    }
}

void TestPlacementRules::cloneWalksAlike() {
    QFETCH(QString, rule);
    QFETCH(bool, configured);
    QFETCH(bool, gaps);
    const QByteArray seq = randomSequence(5000, "ACGTacgtu--N.", 77);

    auto original = makeRule(rule);
    if (configured)
        configure(*original, 123.25f, 7);
    // Cloned after the optional configure(), so the copy has to take over settings that differ
    // from the defaults.
    const std::unique_ptr<SequenceParser> copy = original->clone();
    QVERIFY(copy != nullptr);
    QVERIFY(copy.get() != original.get());
    // Applied to the objects and not the pointers, typeid gives the dynamic type, so a clone()
    // that returned another kind of rule is caught.
    QVERIFY(typeid(*copy) == typeid(*original));
    QCOMPARE(QByteArray(copy->idString()), QByteArray(original->idString()));
    QCOMPARE(copy->getGamma(), original->getGamma());
    QCOMPARE(copy->getZIncrement(), original->getZIncrement());

    // Recorded before the original is changed below, so it stays the yardstick for both rules. The
    // start lies off the origin with w 2, so that state carried in from prev takes part as well.
    const std::vector<Vertex> want = walk(*original, seq, 9, vertex(4.0f, -3.0f, 1.0f, 2.0f));
    QVERIFY(!want.empty());
    // Returns a bool because it is also used to expect a difference, and because QVERIFY returns
    // without a value and cannot be used in a function that yields one.
    auto sameWalk = [&](SequenceParser& r) {
        const std::vector<Vertex> got = walk(r, seq, 9, vertex(4.0f, -3.0f, 1.0f, 2.0f));
        if (got.size() != want.size())
            return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (!same(got[i], want[i]))
                return false;
        return true;
    };
    QVERIFY(sameWalk(*copy));
    // The new settings must really change the walk, or the last check would prove nothing about
    // independence. For a fresh rule gamma alone does so, from 750 to 5, as its Z setting is
    // already 400.
    configure(*original, 5.0f, 400);
    QVERIFY(!sameWalk(*original));
    QVERIFY(sameWalk(*copy));

    QCOMPARE(original->placesGaps(), gaps);
    QCOMPARE(copy->placesGaps(), gaps);
    Vertex prev;
    Vertex out;
    // Ties the flag to behaviour: convertNucleotide() must accept or refuse a gap just as
    // placesGaps() announces.
    QCOMPARE(copy->convertNucleotide(&prev, '-', 9, &out), gaps);
}

// This main creates no application object, so tests added here cannot rely on an event loop or on
// anything else that needs one.
QTEST_APPLESS_MAIN(TestPlacementRules)
#include "tst_placementrules.moc"
