/*
 * Recognises and evaluates a number byte by byte, so a token split between buffers needs no
 * joining. feed() drives a state machine that gathers sign, digits and exponent; at the token's
 * end complete() tells whether they form a number, and integer() or decimal() then computes it. An
 * object serves one token, as nothing resets it.
 */
#pragma once

// The number tokenizer of the .kor reader, which the sniffing uses as well to recognise a
// .kor file (not part of the library's interface).

#include "document/readerinput.h"

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace readerinput {

// One white-space-separated token read as a number, fed in pieces. Integers saturate far
// beyond the int range; a decimal number keeps its first significant digits and its exponent.
class NumberToken {
public:
    explicit NumberToken(bool decimal = false) : allowsDecimal(decimal) {}

    // False as soon as the bytes cannot begin a number any more.
    bool feed(const uchar* s, const uchar* e) {
        for (; s < e; ++s) {
            if (!step(*s)) {
                state = Bad;
                return false;
            }
        }
        return true;
    }

    // "5." and ".5" are complete in decimal mode, but ".", "1e" and "1e+" are not; the last two
    // stop in ExpMark and ExpSign.
    bool complete() const { return ((state == Int || state == Frac) && anyDigit) || state == Exp; }

    // Ignores fraction and exponent: "12.9e3" gives 12.
    qint64 integer() const { return negative ? -intValue : intValue; }

    double decimal() const {
        if (digits == 0)
            return negative ? -0.0 : 0.0;
        // The mantissa is read as a whole number, so "12.50", with digits 1250 and offset -2,
        // becomes "1250e-2".
        qint64 power = exponentOffset + (exponentNegative ? -exponent : exponent);
        // The clamp keeps the text within 64 bytes (40 digits, 'e', at most 8 characters) yet lies
        // far outside double's range.
        power = std::clamp<qint64>(power, -1000000, 1000000);
        char text[64];
        std::memcpy(text, mantissa, size_t(digits));
        char* p = text + digits;
        *p++ = 'e';
        const auto r = std::to_chars(p, text + sizeof text, power);
        double value = 0;
        const auto parsed = std::from_chars(text, r.ptr, value);
        // from_chars leaves value untouched here; with at most 40 digits, only a positive power
        // can overflow and only a negative one underflow.
        if (parsed.ec == std::errc::result_out_of_range)
            value = power > 0 ? HUGE_VAL : 0.0;
        return negative ? -value : value;
    }

private:
    static constexpr qint64 Saturation = qint64(1) << 60;
    static constexpr int MaxDigits = 40;

    bool step(uchar c) {
        switch (state) {
        case Start:
            if (c == '+' || c == '-') {
                negative = c == '-';
                state = Sign;
                return true;
            }
            [[fallthrough]];
        case Sign:
        case Int:
            if (isDigit(c)) {
                intDigit(c - '0');
                state = Int;
                return true;
            }
            if (allowsDecimal && c == '.') {
                state = Frac;
                return true;
            }
            // An exponent needs a digit before it, so "e5" and "-e5" are refused.
            return state == Int && exponentMark(c);
        case Frac:
            if (isDigit(c)) {
                fracDigit(c - '0');
                return true;
            }
            return anyDigit && exponentMark(c);
        case ExpMark:
            if (c == '+' || c == '-') {
                exponentNegative = c == '-';
                state = ExpSign;
                return true;
            }
            [[fallthrough]];
        case ExpSign:
        case Exp:
            if (!isDigit(c))
                return false;
            exponent = saturatedDigit(exponent, c - '0');
            state = Exp;
            return true;
        case Bad:
            return false;
        }
        return false;
    }

    static qint64 saturatedDigit(qint64 v, int d) {
        // Once reached, the ceiling stays whatever digits follow, so neither the product nor
        // integer()'s negation can overflow.
        return v >= Saturation / 10 ? Saturation : v * 10 + d;
    }

    bool exponentMark(uchar c) {
        if (!allowsDecimal || (c != 'e' && c != 'E'))
            return false;
        state = ExpMark;
        return true;
    }

    void intDigit(int d) {
        anyDigit = true;
        intValue = saturatedDigit(intValue, d);
        if (digits == 0 && d == 0)
            return;
        // Beyond 40 digits an integer digit still multiplies by ten, so only the offset grows;
        // fracDigit() drops such digits outright.
        if (digits < MaxDigits)
            mantissa[digits++] = char('0' + d);
        else
            ++exponentOffset;
    }

    void fracDigit(int d) {
        anyDigit = true;
        if (digits == 0 && d == 0) {
            // "0.05" reaches offset -1 here, then -2 with the 5, giving 5e-2.
            --exponentOffset;
            return;
        }
        if (digits < MaxDigits) {
            mantissa[digits++] = char('0' + d);
            --exponentOffset;
        }
    }

    enum State { Start, Sign, Int, Frac, ExpMark, ExpSign, Exp, Bad };
    bool allowsDecimal;
    State state = Start;
    bool negative = false;
    bool anyDigit = false;
    qint64 intValue = 0;
    char mantissa[MaxDigits] = {};
    int digits = 0;
    qint64 exponentOffset = 0;
    bool exponentNegative = false;
    qint64 exponent = 0;
};

} // namespace readerinput
