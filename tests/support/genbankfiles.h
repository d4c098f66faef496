#pragma once

// GenBank-style fixture files: one record of a sequence the test makes, with features.

#include <QByteArray>
#include <QList>

struct GenBankFeature {
    QByteArray key;      // "gene", "CDS", ...
    QByteArray location; // "190..255"
    QByteArray gene;     // the /gene qualifier; none when empty
};

// A record named name holding seq (any case), its features in the order given.
inline QByteArray genbankRecord(const QByteArray& name, const QByteArray& seq,
                                const QList<GenBankFeature>& features) {
    QByteArray out = "LOCUS       " + name + " " + QByteArray::number(seq.size()) +
                     " bp DNA linear\nFEATURES             Location/Qualifiers\n";
    for (const GenBankFeature& f : features) {
        out += "     " + f.key.leftJustified(16, ' ') + f.location + "\n";
        if (!f.gene.isEmpty())
            out += "                     /gene=\"" + f.gene + "\"\n";
    }
    out += "ORIGIN\n";
    const QByteArray lower = seq.toLower();
    for (qsizetype i = 0; i < lower.size(); i += 60) {
        out += QByteArray::number(i + 1).rightJustified(9, ' ');
        for (qsizetype j = i; j < std::min(i + 60, lower.size()); j += 10)
            out += " " + lower.mid(j, 10);
        out += "\n";
    }
    return out + "//\n";
}
