// The numbers of the vertex list as text.

#include "export/csvnumbers.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

using Text = CsvNumbers::Text;

constexpr std::array<std::uint64_t, 17> powersOfFive = [] {
    std::array<std::uint64_t, 17> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

constexpr std::array<std::uint64_t, 20> powersOfTen = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

constexpr std::array<char, 200> digitPairs = [] {
    std::array<char, 200> d{};
    for (int i = 0; i < 100; ++i) {
        d[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        d[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return d;
}();

// The digits of v, without a loop: from its bit length, then one comparison. Zero has one, as
// one has (v | 1 has the digits of v: no power of ten is odd).
int digitCount(std::uint64_t v) {
    v |= 1;
    const int bits = 64 - __builtin_clzll(v);
    const int guess = (bits * 1233) >> 12; // below or at the count
    return guess + (v >= powersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The digits of v, ending at end.
void putDigits(char* end, std::uint64_t v) {
    while (v >= 100) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        *--end = digitPairs[pair + 1];
        *--end = digitPairs[pair];
    }
    if (v >= 10) {
        *--end = digitPairs[v * 2 + 1];
        *--end = digitPairs[v * 2];
    } else {
        *--end = static_cast<char>('0' + v);
    }
}

// The n digits of v (below 10^10, n of them): eight at once in the lanes of one word, with no
// loop and no branch, and kept in registers: text put together in memory piece by piece and
// then read back whole waits for the pieces to be stored.
Text digitText(std::uint64_t v, int n) {
    const std::uint64_t top = v / 100000000;
    const std::uint64_t low = v - top * 100000000;
    std::uint16_t topText = 0;
    std::memcpy(&topText, &digitPairs[static_cast<std::size_t>(top) * 2], 2);
    // Halves of four digits in 32-bit lanes, the first in the low lane (the lower address).
    const std::uint64_t halves = low / 10000 | (low % 10000) << 32;
    // Each half into two pairs of digits in 16-bit lanes, each pair into digits in bytes.
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = ((halves - hundreds * 100) << 16) | hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    const std::uint64_t lowText = (((pairs - tens * 10) << 8) | tens) + 0x3030303030303030ULL;
    const Text ten = Text(topText) | Text(lowText) << 16;
    return ten >> (8 * (10 - n));
}

// text with a point after its first before characters.
Text withPoint(Text text, int before) {
    const int bits = 8 * before;
    const Text head = text & ((Text(1) << bits) - 1);
    return head | Text('.') << bits | (text >> bits) << (bits + 8);
}

} // namespace

// The floats from 2^-26 up to 2^34 in magnitude. The value M 2^E and the bounds of the floats
// that read back to it (halfway to each neighbour, the lower one nearer above a power of two)
// are scaled by 10^s, exactly, as integers and binary fractions: the whole numbers within the
// bounds are the decimals at 10^-s that read back. Digits are taken off while the bounds still
// hold a multiple of ten; of what remains, the one nearest the value is written (ties to even).
// The bounds are inclusive when M is even, as reading rounds halfway to even.
CsvNumbers::FloatText CsvNumbers::floatText(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>((bits >> 23) & 0xff);
    constexpr int lowest = 127 - 26;
    constexpr int highest = 127 + 33;
    if (field < lowest || field > highest)
        return {};
    const std::uint32_t fraction = bits & 0x7fffff;
    const std::uint64_t m = fraction | (std::uint32_t(1) << 23);
    const int e = field - 150; // value = m 2^e
    const bool inclusive = (m & 1) == 0;
    // In units of 2^(e - 2).
    const std::uint64_t v4 = 4 * m;
    const std::uint64_t l4 = fraction == 0 ? v4 - 1 : v4 - 2;
    const std::uint64_t h4 = v4 + 2;
    // 10^s 2^e above 1 for e below 0: the bounds, further apart than that, hold a whole
    // number, and the scaled value has at most a digit or two more than the text needs.
    const int s = e >= 0 ? 0 : ((-e * 1233) >> 12) + 1;
    if (s > 16)
        return {};
    const int shift = 2 - e - s; // the scaled values are x 5^s / 2^shift
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t whole = 0;  // the scaled value, rounded down
    std::uint64_t scaled = 0; // the scaled value times 2^shift, when shift is above 0
    if (shift > 0) {
        const std::uint64_t five = powersOfFive[static_cast<std::size_t>(s)];
        const std::uint64_t mask = (std::uint64_t(1) << shift) - 1;
        const std::uint64_t ls = l4 * five;
        const std::uint64_t hs = h4 * five;
        const std::uint64_t vs = v4 * five;
        // Whether m is even is a coin toss: no branch on it.
        low = ((ls + mask) >> shift) + (!inclusive & ((ls & mask) == 0));
        high = (hs >> shift) - (!inclusive & ((hs & mask) == 0));
        whole = vs >> shift;
        scaled = vs;
    } else {
        low = l4 << -shift;
        high = h4 << -shift;
        if (!inclusive) {
            ++low;
            --high;
        }
        whole = v4 << -shift;
        scaled = whole;
    }
    if (low > high)
        return {};
    // Digits off while a multiple of ten stays within the bounds: mostly none or one, told
    // apart without a branch; more in a loop.
    const std::uint64_t low1 = (low + 9) / 10;
    const std::uint64_t high1 = high / 10;
    const bool one = low1 <= high1;
    int removed = one ? 1 : 0;
    std::uint64_t kept = one ? whole / 10 : whole;
    low = one ? low1 : low;
    high = one ? high1 : high;
    if (one && (low + 9) / 10 <= high / 10) {
        do {
            low = (low + 9) / 10;
            high /= 10;
            ++removed;
        } while ((low + 9) / 10 <= high / 10);
        kept = whole / powersOfTen[static_cast<std::size_t>(removed)];
    }
    // Nearest the value, ties to even: what was taken off, with the binary fraction, against
    // half of 10^removed, both over 2^shift; in 64 bits but for the rare longer cut.
    const int up = shift > 0 ? shift : 0;
    const std::uint64_t power = powersOfTen[static_cast<std::size_t>(removed)];
    bool roundUp = false;
    if (removed <= 1) {
        const std::uint64_t rest = scaled - ((kept * power) << up);
        const std::uint64_t unit = power << up;
        roundUp = 2 * rest > unit || (2 * rest == unit && (kept & 1) != 0);
    } else {
        using Wide = unsigned __int128;
        const Wide rest = Wide(scaled) - (Wide(kept * power) << up);
        const Wide unit = Wide(power) << up;
        roundUp = 2 * rest > unit || (2 * rest == unit && (kept & 1) != 0);
    }
    std::uint64_t digits = kept + (roundUp ? 1 : 0);
    digits = digits < low ? low : digits;
    digits = digits > high ? high : digits;

    const int n = digitCount(digits);
    const int point = removed - s;      // value ~ digits 10^point
    const int exponent = point + n - 1; // of the scientific form
    const int scientificLength = n + (n > 1 ? 1 : 0) + 4;
    int fixedLength = 0;
    if (point >= 0)
        fixedLength = n + point;
    else if (exponent >= 0)
        fixedLength = n + 1;
    else
        fixedLength = n + 1 - exponent;
    // The sign goes in front once the rest is made.
    auto withSign = [bits](Text text, int length) -> FloatText {
        const unsigned minus = bits >> 31;
        const Text sign = Text('-') & (Text(0) - minus);
        return {text << (8 * minus) | sign, length + static_cast<int>(minus)};
    };
    if (fixedLength <= scientificLength) {
        if (point > 0) {
            // A whole number with trailing zeros is written as the float's own value, which
            // has as many characters and is nearer.
            if (e < 0)
                return {};
            const std::uint64_t exactValue = m << e;
            if (exactValue >= powersOfTen[10] || digitCount(exactValue) != n + point)
                return {};
            return withSign(digitText(exactValue, n + point), n + point);
        }
        const Text text = digitText(digits, n);
        if (point == 0)
            return withSign(text, n);
        if (exponent >= 0)
            return withSign(withPoint(text, exponent + 1), n + 1);
        // 0.000ddd
        const int lead = 2 - exponent - 1;
        const std::uint64_t zeros = 0x3030303030302E30ULL & ((std::uint64_t(1) << (8 * lead)) - 1);
        return withSign(text << (8 * lead) | zeros, lead + n);
    }
    // d.ddde+XX
    Text text = digitText(digits, n);
    int length = 1;
    if (n > 1) {
        text = withPoint(text, 1);
        length = n + 1;
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    const std::uint32_t tail = std::uint32_t('e') | std::uint32_t(exponent < 0 ? '-' : '+') << 8 |
                               std::uint32_t('0' + magnitude / 10) << 16 |
                               std::uint32_t('0' + magnitude % 10) << 24;
    return withSign(text | Text(tail) << (8 * length), length + 4);
}

char* CsvNumbers::put(char* at, const FloatText& text, float value) {
    if (text.length == 0)
        return std::to_chars(at, at + floatMax, value).ptr;
    std::memcpy(at, &text.text, sizeof text.text);
    return at + text.length;
}

char* CsvNumbers::putInteger(char* at, qint64 value) {
    if (value < 0)
        return std::to_chars(at, at + integerMax, value).ptr;
    const auto v = static_cast<std::uint64_t>(value);
    const int n = digitCount(v);
    if (v < powersOfTen[10]) {
        const Text text = digitText(v, n);
        std::memcpy(at, &text, sizeof text);
    } else {
        putDigits(at + n, v);
    }
    return at + n;
}
