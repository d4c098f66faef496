#pragma once

#include "document/packedsequence.h"
#include "document/recordtable.h"
#include "document/sequencefeature.h"

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <atomic>
#include <limits>
#include <vector>

class QIODevice;
struct Composition;
struct KorviaData;

enum class SequenceFormat { GenBank, Fasta, Kor, Fastq, Embl };

// What a file says about its sequence beside the characters: the records of a FASTA, FASTQ,
// GenBank-style or EMBL file in order, and the features of a GenBank-style or EMBL one
// (positions in the sequence read, later records after the earlier ones).
struct SequenceAnnotations {
    RecordTable records;
    std::vector<SequenceFeature> features;
    // Features of the kinds kept whose location is broken or lies elsewhere.
    int skippedFeatures = 0;
};

// What a reading may take. It stops (TooLong, NoMemory) before the store grows past either
// bound; what it has read then is of no use.
struct ReadLimits {
    // Characters in the store at most; no bound but the memory by default.
    qint64 maxCount = std::numeric_limits<qint64>::max();
    // Bytes the store (with the record table) may hold at any moment, as it grows; -1 for no
    // bound.
    qint64 memoryBytes = -1;
    // The store is told to expect this many characters (a count known from a scan, or the size
    // a compressed file states) instead of the size of the device, if known.
    qint64 reserveCount = -1;
    // Counting only: the pass ends at the first block read after the count has passed this,
    // unless two records or more have been found (they are listed to the end); -1 for none.
    qint64 countBound = -1;
    // When set, the reading ends (Failed) at the next block once it holds true.
    const std::atomic<bool>* cancel = nullptr;
    // When set (and the characters are stored), receives their composition, counted along the
    // reading rather than in a pass of its own.
    Composition* composition = nullptr;
};

// The sequence-file readers over any device (a file, or a buffer for fuzzing). Every byte is
// kept as it stands (Latin-1, as characters), so any file round-trips byte for byte.
// Lines end at LF, CR or CRLF.
//
// FASTQ: records of a '@' header line, sequence lines (wrapped or not; each stripped at both
// ends, as FASTA's), a '+' line and quality lines up to as many characters as the sequence has;
// only the sequences are taken. A record whose quality differs in length from its sequence, that
// lacks its '+' line, does not start with '@', or is cut short by the end of the file makes the
// file Malformed. EMBL: the header up to an SQ line, then sequence lines without blanks and
// without the position number that ends them, up to "//"; an ID line begins a record, FT lines
// hold the features.
class SequenceReader {
public:
    // How much of a file's start sniff() wants to see.
    static constexpr qint64 SniffBytes = 1 << 20;

    enum class Status {
        Ok,
        // The device failed.
        Failed,
        // The sequence would have more than Limits::maxCount characters.
        TooLong,
        // Holding the sequence would take more than Limits::memoryBytes.
        NoMemory,
        // The file breaks its format's rules (FASTQ); the reading's problem says how.
        Malformed
    };

    using Limits = ReadLimits;

    // Picks the reader from the first bytes of the file (head: up to 1 MiB from the start) and,
    // only where the content fits more than one reader, from fileName's extension.
    static SequenceFormat sniff(QByteArrayView head, const QString& fileName);

    // Each appends what it reads to out (a finished out is started afresh) and finishes it,
    // within Limits().
    // False when the device fails (or the sequence is too long).
    static bool readGenBank(QIODevice& in, PackedSequence& out, bool* foundOrigin = nullptr);
    static bool readFasta(QIODevice& in, PackedSequence& out);
    // problem (when given): why a malformed file is refused, naming the record.
    static bool readFastq(QIODevice& in, PackedSequence& out, QString* problem = nullptr);
    // foundSequence: whether an SQ line was met.
    static bool readEmbl(QIODevice& in, PackedSequence& out, bool* foundSequence = nullptr);
    // Reads parameters and sequence, then brings every parameter into the range described below.
    // data is set to the defaults first, so values missing or unreadable in the file keep them.
    // Afterwards: kVal and modVal at least 1; gammaVal finite and not 0; and with n = out.size(),
    // for n >= 2 endNuc in [2, n] and startNuc in [1, endNuc - 1], for n == 1 both 1, for n == 0
    // startNuc 1 and endNuc 0.
    static bool readKor(QIODevice& in, PackedSequence& out, KorviaData& data);

    // Any of them within limits. data: the .kor parameters (set to the defaults by the
    // other formats); foundOrigin: for the GenBank-style reader its ORIGIN line, for EMBL its SQ
    // line; annotations (when given, set afresh): the records and features; problem (when
    // given): why the file is Malformed, empty otherwise.
    static Status read(SequenceFormat format, QIODevice& in, PackedSequence& out, KorviaData& data,
                       const Limits& limits = {}, bool* foundOrigin = nullptr,
                       SequenceAnnotations* annotations = nullptr, QString* problem = nullptr);
    // Only the characters of one record (0-based, in the order scanRecords() lists them) of a
    // file with records; reading stops at its end. A record beyond the last reads as empty. A
    // .kor file has no records: Failed.
    static Status readRecord(SequenceFormat format, QIODevice& in, int record, PackedSequence& out,
                             const Limits& limits = {}, QString* problem = nullptr);

    // The records of a file with records and their lengths, read to the end without keeping the
    // sequence; empty for .kor. lastRecord >= 0 stops after that record. ok (when given) is
    // false when the device fails or the file is malformed (problem, when given, says how).
    // limits: countBound and cancel only; cut (when given) tells whether countBound ended the
    // pass before the end.
    static RecordTable scanRecords(QIODevice& in, SequenceFormat format, bool* ok = nullptr,
                                   int lastRecord = -1, const Limits& limits = {},
                                   bool* cut = nullptr, QString* problem = nullptr);
    // The characters the reader would take, without keeping them (however many); -1 when the
    // device fails or the file is malformed. limits and cut as for scanRecords().
    static qint64 countCharacters(QIODevice& in, SequenceFormat format, const Limits& limits = {},
                                  bool* cut = nullptr);
};
