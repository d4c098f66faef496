#pragma once

#include "document/composition.h"
#include "document/korviadata.h"
#include "document/packedsequence.h"
#include "document/sequencereader.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QIODevice;

// From the bytes of a file to a sequence, the one road for the document and the fuzz targets:
// gzip or bgzip data (known by content) decompressed, the reader chosen by the decompressed
// head, binary data refused, and the limits kept. A sequence that would pass them is refused
// before it is read where its size is known ahead, and otherwise as soon as the reading reaches
// them; a refusal comes with the figures and, for a file with records, its records. A file that
// breaks its format's rules (a damaged FASTQ) is unreadable, with the reader's reason.
namespace SequenceInput {

enum class Status {
    Ok,
    // The file or its compressed data could not be read.
    Unreadable,
    // The data is no text.
    Binary,
    // More characters than limits.maxCount.
    TooLong,
    // More memory than limits.memoryBytes.
    NoMemory,
    // The record asked for does not exist (or the format has none).
    NoRecord,
    // A FASTA or GenBank-style file (or record) without any sequence character.
    NoSequence,
    // The sequence is mostly amino acids.
    Protein,
    // Text of another kind than a sequence.
    NotSequence
};

struct Request {
    // maxCount and memoryBytes bound the reading (reserveCount is worked out here).
    SequenceReader::Limits limits;
    // Read only this record (0-based, as scanRecords() lists them).
    int record = -1;
    // The reader; chosen by the content when not given.
    std::optional<SequenceFormat> format;
    // Whether what was read is judged (nucleotides, protein, other text, nothing) and refused
    // unless it is a nucleotide sequence; off, any text is read as it stands.
    bool judgeContent = true;
    // List the records only (Result.records, with Ok), from the index beside the file when it
    // fits and otherwise by a reading to the end that keeps no character; NoRecord for .kor.
    bool listRecords = false;
};

struct Result {
    Status status = Status::Unreadable;
    // Why it failed, for the user; empty when Ok.
    QString error;
    SequenceFormat format = SequenceFormat::Fasta;
    bool compressed = false;
    PackedSequence sequence;
    // The .kor parameters; the defaults for the other formats.
    KorviaData data;
    bool foundOrigin = false;
    // The characters of the file (of the record when one was asked for): known when Ok, and
    // after a refusal for size or memory; -1 otherwise.
    qint64 count = -1;
    // After a refusal for size or memory of a whole file with records: its records.
    RecordTable records;
    // The record read, when one was asked for.
    QString recordName;
    // Of a whole file read: its records and, GenBank-style, its features.
    SequenceAnnotations annotations;
    // The sequence's base counts, counted as it was read; and the characters of it that no
    // placement rule places (the gap "-" is placed): its other characters.
    Composition composition;
    qint64 unplaced = 0;
    // Of a whole file read that has records with sequence: the names (or 1-based numbers) of
    // those without.
    QStringList emptyRecords;
    // Why the index beside the file (NAME.fai, NAME.gzi) was not used to list its records,
    // or was left aside for the record asked for (it is wrong about it); empty when there is
    // none or it was used.
    QString indexNote;
    // Whether the records were listed from that index instead of a reading of the file (and
    // the record asked for read from where the index places it).
    bool indexed = false;
};

// The start of a file's content as bytes, for showing it as text.
struct Head {
    // Ok, Unreadable or Binary (as load() would refuse the file).
    Status status = Status::Unreadable;
    // Why it failed, for the user; empty when Ok.
    QString error;
    // Decompressed when the file is gzip or bgzip.
    QByteArray bytes;
    bool compressed = false;
    // Whether bytes is the whole content.
    bool complete = false;
    // The size of the whole content as far as known ahead: a plain file's size, a compressed
    // file's stated size (only a hint); -1 when unknown.
    qint64 size = -1;
};

// The first maxBytes bytes of raw's content, taken as load() takes them: decompressed, binary
// data refused. raw and fileName as for load(). Reads little beyond maxBytes, whatever the
// file's size.
Head readHead(QIODevice& raw, const QString& fileName, qint64 maxBytes);

// What the start of a file says of the whole, before it is read: the characters it holds at
// about (a plain file's size, or the size a compressed one states where that can be true,
// times the share of its start that the reader takes; -1 when not known ahead, or for binary
// data), and whether more than one record begins in that start.
struct Outlook {
    qint64 count = -1;
    bool records = false;
};
Outlook outlook(QIODevice& raw, const QString& fileName);

// The share of a file's start that decides whether it is text.
inline constexpr qint64 BinaryCheckBytes = 64 * 1024;

// raw: open for reading and random-access (a file, a buffer); it is read from its start, once
// or a few times. fileName: for the extension tie-break of the sniffing (a .gz or .bgz suffix
// of compressed data is not looked at).
Result load(QIODevice& raw, const QString& fileName, const Request& request = {});

// Whether a file starting with head (decompressed) is no text: a NUL byte, or more than a tenth
// of control characters other than the white space TAB, LF, VT, FF and CR, among the first
// BinaryCheckBytes. Bytes above 127 are text (Latin-1 or UTF-8 alike).
bool looksBinary(QByteArrayView head);

// The name a compressed file's content goes by: without its .gz or .bgz.
QString withoutCompressionSuffix(const QString& fileName);

} // namespace SequenceInput
