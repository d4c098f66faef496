#pragma once

#include "document/featurelist.h"
#include "document/jobpool.h"
#include "document/recordtable.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

class QIODevice;

// Annotation files (GFF3, GTF and BED, plain, gzip or bgzip) read into a feature list whose
// positions are those of a document's joined sequence. Each line's sequence id names a record
// (its name, or an alias such as a GenBank VERSION); positions are the record's start plus the
// line's. A line that cannot be read is noted with its number and left out; the rest is kept.
// A file that is no annotation file at all (binary data, a FASTA or GenBank file, prose) is
// refused as a whole.
//
// What becomes one feature: in GFF3 the lines of one ID (a CDS written in pieces); exon lines
// become parts of their Parent (a transcript drawn with its exons), other lines without an ID
// are gathered by Parent and type. In GTF the gene lines of one gene_id, and the lines of one
// transcript_id by type, exons again the parts of their transcript. In BED each line, its
// blocks as parts.
namespace AnnotationReader {

enum class Format { Gff3, Gtf, Bed };

struct LineError {
    // 1-based line number of the file (of its decompressed content).
    qint64 line = 0;
    QString reason;
};

struct Request {
    // The document's records, whose names and aliases the sequence ids are matched against.
    const RecordTable* records = nullptr;
    // Memory the reading may take (-1: no bound); a file whose estimate passes it is refused.
    qint64 memoryBytes = -1;
    // Set: the reading stops soon and the result is failed.
    const std::atomic<bool>* cancel = nullptr;
    // Bytes of the file (compressed, where it is) read so far, for progress.
    std::atomic<qint64>* bytesRead = nullptr;
    // The job reading on the pool: its progress follows the bytes read, its cancel stops.
    JobState* job = nullptr;
    // Format to read as; otherwise told by content, the name deciding only between equals.
    std::optional<Format> format;
};

struct Result {
    bool ok = false;
    bool cancelled = false;
    // Why the file was refused as a whole; empty when ok.
    QString error;
    Format format = Format::Gff3;
    bool compressed = false;
    FeatureList features;
    // The first MaxKeptErrors line errors in file order, and how many there were in all.
    std::vector<LineError> errors;
    qint64 errorCount = 0;
    // Further lines of sequence ids already reported as naming no record: left out too, not
    // reported one by one.
    qint64 unmatchedLines = 0;
    qint64 lines = 0;
};

inline constexpr int MaxKeptErrors = 1000;

Result read(QIODevice& raw, const QString& fileName, const Request& request);
Result readFile(const QString& path, const Request& request);

// "genes.gff3:12: reason" for the first max errors, then "and N more" when some are left.
QStringList errorLines(const QString& fileName, const Result& result, int max);

// The format head (decompressed data) shows: by its first data lines, the name deciding
// between equals; none when they fit no annotation format.
std::optional<Format> sniff(QByteArrayView head, const QString& fileName);
QString formatName(Format format);

// Memory a file of size content bytes is expected to take while it is read.
qint64 estimateBytes(qint64 contentBytes);

} // namespace AnnotationReader
