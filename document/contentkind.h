#pragma once

#include "document/sequencereader.h"

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <vector>

class PackedSequence;

// What the characters a reader took are: nucleotides to draw, protein, or text of some other
// kind; and, from a file's first bytes, the kinds of data that are no text for the readers
// (other compressions, UTF-16). Judged after a reader has run, whatever the format, so every
// reader's sequence is judged alike.
namespace ContentKind {

enum class Kind { Nucleotide, Protein, NotSequence };

// Characters of the sequence that decide (from its start).
inline constexpr qint64 JudgedCharacters = 1 << 20;
// Letters in runs at least this long are sequence-like; words of prose are shorter.
inline constexpr int LongRun = 10;

// The letters of one record: every character but white space, digits and the gaps '-', '.'
// and '~', case ignored.
struct Letters {
    // A, C, G, T, U, N.
    qint64 nucleotide = 0;
    // The other nucleotide codes R, Y, K, M, S, W, B, D, H, V: they count for neither side.
    qint64 ambiguous = 0;
    // Everything else.
    qint64 other = 0;
    // Of all three: the letters A to Z, and those of them in runs of LongRun or more.
    qint64 alphabetic = 0;
    qint64 inLongRuns = 0;

    qint64 total() const { return nucleotide + ambiguous + other; }
    void add(const QChar* p, qint64 n);
    void add(const char* p, qint64 n);
};

// Fewer than 75 % of the letters other than the ambiguity codes are A, C, G, T, U or N.
bool proteinLike(const Letters& letters);

// The verdict on a sequence of records (their lengths in order; none: one record): nucleotide
// unless the protein-like records hold most of the letters of the first JudgedCharacters;
// then protein where those letters stand in long runs, as sequences do, and otherwise text of
// another kind.
Kind judge(const std::vector<QChar>& sequence, const RecordTable& records);
Kind judge(const PackedSequence& sequence, const RecordTable& records);

// What a file's head (decompressed) shows it to be when the readers cannot read it: a
// compression other than gzip ("xz") or a text encoding they do not take ("UTF-16"); empty
// otherwise.
QString unreadableKind(QByteArrayView head);
// Whether unreadableKind() names a compression (otherwise an encoding).
bool isCompression(const QString& kind);

// Whether a file's head (decompressed) begins with a GFF3 header line: an annotation file,
// whose sequences (if any) follow its ##FASTA line.
bool startsAsGff3(QByteArrayView head);

} // namespace ContentKind
