#pragma once

#include <QString>

#include <vector>

// A stretch of the document's sequence, 1-based and inclusive, as GenBank writes locations.
struct SequenceSpan {
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const SequenceSpan&) const = default;
};

// One annotated feature of a GenBank file (gene, CDS, rRNA, tRNA, ncRNA, mRNA). Positions are
// those of the document's joined sequence: a later record's features are offset by the
// lengths of the records before it.
struct SequenceFeature {
    QString key;                     // "CDS", "gene", ...
    std::vector<SequenceSpan> parts; // in the location's order (join/order), each start <= end
    bool complement = false;         // on the reverse strand
    bool partialStart = false;       // the location's start was written with '<'
    bool partialEnd = false;         // the location's end was written with '>'
    QString gene;                    // the /gene, /locus_tag and /product qualifiers, if any
    QString locusTag;
    QString product;

    // The lowest and highest positions the parts cover.
    qint64 first() const;
    qint64 last() const;
    // "CDS gpA (gene A)": the key, the gene or locus tag, the product in brackets.
    QString label() const;
};

// One record of a multi-record file: its name (the FASTA header's first word, the GenBank LOCUS
// name) and its span in the joined sequence.
struct RecordSpan {
    QString name;
    SequenceSpan span;

    bool operator==(const RecordSpan&) const = default;
};
