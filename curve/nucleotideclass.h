#pragma once

#include <array>

// The class of a sequence character: one of the four bases in either case (RNA's U and u with
// T), the gap "-" or anything else. The placement rules pick a corner by it and the composition
// counts by it, so that both agree on what a base is.
enum NucleotideClass : unsigned char {
    NucleotideOther,
    NucleotideA,
    NucleotideC,
    NucleotideG,
    NucleotideT,
    NucleotideGap,
    NucleotideClassCount,
};

// The class of every character code. Looked up rather than branched on: bases follow one
// another all but at random, and a mispredicted jump per base would cost more than its work.
inline constexpr std::array<NucleotideClass, 256> nucleotideClasses = [] {
    std::array<NucleotideClass, 256> t{};
    t['A'] = t['a'] = NucleotideA;
    t['C'] = t['c'] = NucleotideC;
    t['G'] = t['g'] = NucleotideG;
    t['T'] = t['t'] = t['U'] = t['u'] = NucleotideT;
    t['-'] = NucleotideGap;
    return t;
}();

constexpr NucleotideClass nucleotideClassOf(char c) {
    return nucleotideClasses[static_cast<unsigned char>(c)];
}
