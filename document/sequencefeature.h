#pragma once

#include <QString>

#include <cstddef>
#include <vector>

// A stretch of the document's sequence, 1-based and inclusive, as GenBank writes locations.
struct SequenceSpan {
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const SequenceSpan&) const = default;
};

// One annotated feature: of a GenBank-style record's FEATURES table, or of an annotation file
// (GFF3, GTF, BED). Positions are those of the document's joined sequence: a later record's
// features are offset by the lengths of the records before it.
struct SequenceFeature {
    QString key;                     // "CDS", "gene", ...
    std::vector<SequenceSpan> parts; // in the location's order (join/order), each start <= end
    // Each part's strand, in the order of parts: true for a part on the reverse strand. A join
    // may take parts from both strands (trans-splicing, as rps12 in chloroplasts).
    std::vector<bool> reversedParts;
    bool complement = false;   // every part on the reverse strand
    bool partialStart = false; // the location's start was written with '<'
    bool partialEnd = false;   // the location's end was written with '>'
    QString gene;              // the /gene, /locus_tag and /product qualifiers, if any
    QString locusTag;          // (GFF3 Name, locus_tag, product; GTF gene_name; BED name)
    QString product;
    QString id; // GFF3 ID, GTF transcript_id or gene_id; empty for GenBank

    // The lowest and highest positions the parts cover.
    qint64 first() const;
    qint64 last() const;
    // The bases the parts cover, summed: a join across the origin of a circular genome is
    // short, though its first and last positions span the whole genome.
    qint64 length() const;
    // Whether part index lies on the reverse strand.
    bool partReversed(std::size_t index) const;
    // Parts on both strands: the feature is on neither strand as a whole.
    bool mixedStrands() const;
    // "CDS gpA (gene A)": the key, the gene or locus tag, the product in brackets.
    QString label() const;
    // What a band on the curve is labelled with: the gene name, else the locus tag, else the
    // product, else the id.
    QString name() const;
};

// One record of a multi-record file: its name (the FASTA header's first word, the GenBank LOCUS
// name) and its span in the joined sequence.
struct RecordSpan {
    QString name;
    SequenceSpan span;

    bool operator==(const RecordSpan&) const = default;
};
