// The numbers of the vertex list: every float as std::to_chars writes it with no format (the
// shortest text that reads back, fixed or scientific), over edge values, a sweep of all bit
// patterns and whole binades, without writing past the room it is given; the integers too.

#include "export/csvnumbers.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Copies the bits instead of converting the number, so 0x3f800000 gives 1.0f and 0x80000000 gives
// -0.0f; memcpy does this without breaking the aliasing rules.
float fromBits(std::uint32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The reference text. A float's shortest text is far below 64 characters, so to_chars cannot run
// out of room here and its error code is not looked at. It adds no terminating zero: the length
// comes from the returned pointer.
QByteArray expected(float value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, static_cast<qsizetype>(result.ptr - text));
}

// The text putFloat writes, or a note of what went wrong around it.
QByteArray written(float value) {
    // The text goes between two strips of 16 '#' characters. putFloat may touch the floatRoom
    // bytes between them, even past the end it returns, but the text itself must fit in floatMax.
    // The notes returned on failure equal no float's text, so the caller's comparison fails and
    // shows them.
    constexpr int guard = 16;
    char text[guard + CsvNumbers::floatRoom + guard];
    std::memset(text, '#', sizeof text);
    char* end = CsvNumbers::putFloat(text + guard, value);
    for (int i = 0; i < guard; ++i)
        if (text[i] != '#' || text[guard + CsvNumbers::floatRoom + i] != '#')
            return "written out of its room";
    if (end - (text + guard) > CsvNumbers::floatMax)
        return "longer than floatMax";
    return QByteArray(text + guard, static_cast<qsizetype>(end - (text + guard)));
}

// The first bit pattern from first, stepping by stride below end, whose text differs; 0 when
// none does.
std::uint64_t firstMismatch(std::uint64_t first, std::uint64_t end, std::uint64_t stride) {
    char a[64];
    char b[64];
    // The counter has 64 bits because end may be 2^32, one past the last pattern, which a 32-bit
    // counter could not reach.
    for (std::uint64_t i = first; i < end; i += stride) {
        const float f = fromBits(static_cast<std::uint32_t>(i));
        const char* ea = std::to_chars(a, a + sizeof a, f).ptr;
        const char* eb = CsvNumbers::putFloat(b, f);
        // Lengths are compared first, so memcmp reads only bytes that both calls have returned as
        // text.
        if (ea - a != eb - b || std::memcmp(a, b, static_cast<std::size_t>(ea - a)) != 0)
            return i == 0 ? 1 : i;
    }
    // 0 is kept for "no mismatch", which is why one at pattern 0 comes back as 1 above.
    return 0;
}

} // namespace

class TestCsvNumbers : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a test slot once per row of the _data slot with the same name, so the names
    // must stay paired and each QFETCH must match a column's name and type.
    void floatIsStandardText_data();
    void floatIsStandardText();
    void sweepOfAllFloats_data();
    void sweepOfAllFloats();
    void integers_data();
    void integers();
};

void TestCsvNumbers::floatIsStandardText_data() {
    QTest::addColumn<float>("value");
    constexpr float inf = std::numeric_limits<float>::infinity();
    // to_chars takes the shorter of fixed and scientific, and fixed on a tie: 100000 becomes 1e+05
    // (5 characters against 6) and 0.0001 becomes 1e-04, but 0.001 stays fixed because 1e-03 is no
    // shorter.
    const struct {
        const char* name;
        float value;
    } rows[] = {
        {"zero", 0.0f},
        {"negative zero", -0.0f},
        {"one", 1.0f},
        {"a tenth", 0.1f},
        {"two and a half", 2.5f},
        {"negative", -12.4169445f},
        {"tiny fraction", 0.70000005f},
        {"1e+05, shorter than fixed", 100000.0f},
        {"5e+06", 5e6f},
        {"whole below 2^24", 9801825.0f},
        {"2^23", 8388608.0f},
        {"2^24", 16777216.0f},
        {"above 2^24", 16777218.0f},
        {"2^30, fixed and exact", 1073741824.0f},
        {"1e10", 1e10f},
        {"below 1e10", 9999999488.0f},
        {"2^34", 17179869184.0f},
        {"past the formatter's range", 1e20f},
        {"largest", std::numeric_limits<float>::max()},
        {"smallest normal", std::numeric_limits<float>::min()},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min()},
        {"1e-05", 1e-5f},
        {"0.0001", 1e-4f},
        {"0.001", 1e-3f},
        {"2^-26", 1.4901161193847656e-08f},
        {"below 2^-26", 1.4901160e-08f},
        {"infinity", inf},
        {"negative infinity", -inf},
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.value;
}

void TestCsvNumbers::floatIsStandardText() {
    QFETCH(float, value);
    // Compared as text, since as numbers -0 equals 0 and a NaN equals nothing. The line after
    // tries the opposite sign, so a row covers both.
    QCOMPARE(written(value), expected(value));
    QCOMPARE(written(-value), expected(-value));
}

void TestCsvNumbers::sweepOfAllFloats_data() {
    QTest::addColumn<quint64>("first");
    QTest::addColumn<quint64>("end");
    QTest::addColumn<quint64>("stride");
    // A prime stride meets every exponent and mantissa pattern, both signs.
    QTest::newRow("all bit patterns, sampled") << quint64(0) << (quint64(1) << 32) << quint64(4099);
    // Whole binades where the curve's coordinates lie: [1, 2) and [8, 16), the z of a
    // genome in [2^23, 2^24) and [2^24, 2^25).
    auto binade = [](int exponent) { return quint64(127 + exponent) << 23; };
    // Within one sign, neighbouring patterns are neighbouring floats, so stride 1 from binade(0),
    // 0x3f800000, to just below binade(1), 0x40000000, meets all 8388608 floats of the binade.
    QTest::newRow("[1, 2)") << binade(0) << binade(1) << quint64(1);
    // The top bit is the sign. Patterns grow with the magnitude, so this starts at -8 (0xc1000000)
    // and walks away from zero, stopping before -16 (0xc1800000).
    QTest::newRow("[-16, -8)") << (binade(3) | 0x80000000u) << (binade(4) | 0x80000000u)
                               << quint64(1);
    // One row can span two binades because the patterns run on across 2^24.
    QTest::newRow("[2^23, 2^25), every 3rd") << binade(23) << binade(25) << quint64(3);
    QTest::newRow("near 2^-26 and 2^34, every 7th") << binade(-27) << binade(-25) << quint64(7);
    QTest::newRow("near 2^34, every 7th") << binade(33) << binade(35) << quint64(7);
}

// A mismatch names its bit pattern.
void TestCsvNumbers::sweepOfAllFloats() {
    QFETCH(quint64, first);
    QFETCH(quint64, end);
    QFETCH(quint64, stride);
    // The sweep compares in a plain loop and stops at the first difference; only that value is
    // then formatted again, through the guarded written(), for the message.
    const std::uint64_t bad = firstMismatch(first, end, stride);
    if (bad != 0) {
        const float f = fromBits(static_cast<std::uint32_t>(bad));
        QFAIL(qPrintable(
            QStringLiteral("%1: %2, not %3")
                .arg(bad, 8, 16, QLatin1Char('0'))
                .arg(QString::fromLatin1(written(f)), QString::fromLatin1(expected(f)))));
    }
}

void TestCsvNumbers::integers_data() {
    QTest::addColumn<qint64>("value");
    // Both sides of steps in the number of digits and of 2^31, then the limits. The smallest
    // qint64 has a magnitude that no qint64 holds, so negating it would overflow.
    for (const qint64 v :
         {qint64(0), qint64(1), qint64(9), qint64(10), qint64(99), qint64(100), qint64(12283),
          qint64(100000000), qint64(2147483647), qint64(2147483648), qint64(9999999999),
          qint64(10000000000), std::numeric_limits<qint64>::max(), qint64(-1),
          std::numeric_limits<qint64>::min()})
        QTest::newRow(qPrintable(QString::number(v))) << v;
}

void TestCsvNumbers::integers() {
    QFETCH(qint64, value);
    // The longest text here is that of the smallest qint64, 20 characters with its sign. The text
    // is cut at the returned end, so no terminating zero is needed.
    char text[CsvNumbers::integerMax + 1];
    const char* end = CsvNumbers::putInteger(text, value);
    QVERIFY(end - text <= CsvNumbers::integerMax);
    QCOMPARE(QByteArray(text, static_cast<qsizetype>(end - text)), QByteArray::number(value));
}

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp file and not
// in a header.
QTEST_MAIN(TestCsvNumbers)
#include "tst_csvnumbers.moc"
