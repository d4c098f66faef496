#pragma once

// What the one road from a file's bytes to a sequence (SequenceInput::load, which the document
// opens every file with) must do with any input: compressed data (magic 1f 8b) reads as its
// decompressed bytes would, or fails with a reason where zlib fails; binary data is refused by
// the plain rule; anything else reads as the reader's reference reading, the limits refuse
// exactly what passes them with the figures and the records, and a record opens alone. Shared
// by the fuzz targets (which abort on a failed check) and the replay of their inputs in
// tst_fuzzinputs (which reports it). check() returns an empty string when the input passes.

#include "document/contentkind.h"
#include "document/composition.h"
#include "document/gzipdevice.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"
#include "tests/fuzz/gzipcheck.h"
#include "tests/support/readeroracle.h"

#include <QBuffer>
#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>

namespace inputcheck {

using SequenceInput::Request;
using SequenceInput::Result;
using SequenceInput::Status;

// The binary rule the plain way: a NUL, or more than a tenth of control characters that are
// no white space, among the first 64 KiB after a byte-order mark.
inline bool binary(QByteArrayView b) {
    b = readeroracle::withoutByteOrderMark(b).first(
        std::min<qsizetype>(readeroracle::withoutByteOrderMark(b).size(), 64 * 1024));
    qsizetype control = 0;
    for (char c : b) {
        if (c == 0)
            return true;
        const int u = uchar(c);
        if ((u < 32 && !(u >= 9 && u <= 13)) || u == 127)
            ++control;
    }
    return 10 * control > b.size();
}

inline Result load(const QByteArray& bytes, const QString& name, const Request& request) {
    QBuffer buffer;
    buffer.setData(bytes);
    // Unbuffered, as the document opens its files.
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return SequenceInput::load(buffer, name, request);
}

// Every plain input is refused once for memory, and that message asks the system how much it
// has free: a read of /proc/meminfo that costs a fuzz run more than the readings it checks. A
// fixed figure, that of a workstation, stands in for the fuzz targets (called once at start), so
// every run costs and reads the same whatever the machine has free.
inline void fixAvailableMemory() {
    MemoryBudget::setAvailableOverride(qint64(16) << 30);
}

inline bool same(const Result& a, const Result& b) {
    return a.status == b.status && a.error == b.error && a.format == b.format &&
           readeroracle::toBytes(a.sequence) == readeroracle::toBytes(b.sequence) &&
           a.data == b.data && a.foundOrigin == b.foundOrigin && a.count == b.count &&
           a.records == b.records && a.recordName == b.recordName && a.composition == b.composition;
}

inline readeroracle::Reader readerOf(SequenceFormat f) {
    return f == SequenceFormat::GenBank ? readeroracle::Reader::GenBank
           : f == SequenceFormat::Fasta ? readeroracle::Reader::Fasta
           : f == SequenceFormat::Fastq ? readeroracle::Reader::Fastq
           : f == SequenceFormat::Embl  ? readeroracle::Reader::Embl
                                        : readeroracle::Reader::Kor;
}

using readeroracle::plainRecords;

// Plain bytes: the verdict, the reading and the limits against the references.
inline QString checkPlain(const QByteArray& bytes, std::optional<SequenceFormat> format,
                          const QString& name) {
    Request request;
    request.format = format;
    // The readers against their references first; the judgement of what they read after.
    request.judgeContent = false;
    const Result got = load(bytes, name, request);
    Request judged = request;
    judged.judgeContent = true;
    const Result verdict = load(bytes, name, judged);
    // Nothing read is no sequence; but a GFF3 file without sequences is text of another kind.
    const bool emptyGff3 = verdict.status == Status::NotSequence &&
                           got.format == SequenceFormat::Fasta && ContentKind::startsAsGff3(bytes);
    if (!same(verdict, got) &&
        !((verdict.status == Status::NoSequence || verdict.status == Status::Protein ||
           verdict.status == Status::NotSequence) &&
          got.status == Status::Ok && got.format != SequenceFormat::Kor &&
          !verdict.error.isEmpty() && verdict.sequence.empty() &&
          (got.sequence.empty() ? verdict.status == Status::NoSequence || emptyGff3
                                : verdict.status != Status::NoSequence)))
        return QStringLiteral("what was read is judged wrongly: %1").arg(verdict.error);
    const SequenceFormat f = format.value_or(SequenceReader::sniff(
        QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), SequenceReader::SniffBytes)),
        name));
    if (got.format != f || got.compressed)
        return QStringLiteral("another format than the sniffing picks, or taken as compressed");
    if (binary(bytes))
        return got.status == Status::Binary && !got.error.isEmpty() && got.sequence.empty()
                   ? QString()
                   : QStringLiteral("binary data not refused as such");
    const readeroracle::Result want = readeroracle::reference(readerOf(f), bytes);
    // A malformed file is unreadable, with the reader's reason (the same whatever the limits).
    if (!want.ok) {
        Request limited = request;
        limited.limits.maxCount = 0;
        return got.status == Status::Unreadable && got.error == want.problem &&
                       got.sequence.empty() && load(bytes, name, limited).error == want.problem
                   ? QString()
                   : QStringLiteral("malformed text not refused with its reason: %1")
                         .arg(got.error);
    }
    if (got.status != Status::Ok || !got.error.isEmpty())
        return QStringLiteral("text refused: %1").arg(got.error);
    if (readeroracle::toBytes(got.sequence) != want.sequence ||
        (f == SequenceFormat::Kor && !(got.data == want.data)) ||
        ((f == SequenceFormat::GenBank || f == SequenceFormat::Embl) &&
         got.foundOrigin != want.foundOrigin))
        return QStringLiteral("reads other than the reference reading");
    const qint64 n = got.sequence.size();
    if (got.count != n)
        return QStringLiteral("count %1 for %2 characters").arg(got.count).arg(n);
    const Composition counted = countComposition(got.sequence, 1, n);
    if (!(got.composition == counted) || got.unplaced != counted.other)
        return QStringLiteral("the counts of the reading are not those of its sequence");

    // The limits: exactly the count opens, one less (or less memory) is refused with the
    // figures and the records. A large input gets the refusal for its length only: the fuzzers
    // run each input within a second under the sanitizers.
    const bool large = bytes.size() > readeroracle::LargeInput;
    const std::vector<SequenceRecord> records = plainRecords(f, bytes);
    Request limited = request;
    limited.limits.maxCount = n;
    if (!large && !same(load(bytes, name, limited), got))
        return QStringLiteral("a limit of exactly the count changes the reading");
    if (n > 0) {
        limited.limits.maxCount = n - 1;
        const Result tooLong = load(bytes, name, limited);
        if (tooLong.status != Status::TooLong || tooLong.count != n || !tooLong.sequence.empty() ||
            tooLong.records != records ||
            !tooLong.error.contains(QLocale(QLocale::English).toString(n - 1)))
            return QStringLiteral("a limit below the count is not refused with the figures");
    }
    if (n > 0 && !large) {
        limited.limits = {};
        // A byte below what the store and the record table hold is too little.
        limited.limits.memoryBytes = got.sequence.heldBytes() + got.annotations.records.bytes() - 1;
        const Result noMemory = load(bytes, name, limited);
        if (noMemory.status != Status::NoMemory || noMemory.count != n ||
            noMemory.records != records || noMemory.error.isEmpty())
            return QStringLiteral("a budget below what is held is not refused with the figures");
        // The record table counts as well.
        limited.limits.memoryBytes =
            PackedSequence::worstCaseBytes(n) + got.annotations.records.bytes();
        if (!same(load(bytes, name, limited), got))
            return QStringLiteral("a budget of the count's worst case changes the reading");
    }

    // Records: the last alone, and one past it (not for a large input).
    Request one = request;
    one.record = int(records.size());
    if (!large && load(bytes, name, one).status != Status::NoRecord)
        return QStringLiteral("a record past the last opens");
    if (!records.empty() && !large) {
        one.record = int(records.size()) - 1;
        const Result last = load(bytes, name, one);
        const qint64 length = records.back().length;
        if (last.status != Status::Ok || last.recordName != records.back().name ||
            readeroracle::toBytes(last.sequence) != want.sequence.right(length))
            return QStringLiteral("the last record alone reads otherwise");
    }
    return {};
}

// Compressed bytes: as the decompressed bytes, or refused with a reason where zlib fails.
inline QString checkCompressed(const QByteArray& bytes, std::optional<SequenceFormat> format,
                               const QString& name) {
    const gzipcheck::Reference ref = gzipcheck::reference(bytes);
    // Too much to decompress for one fuzz input; gzipcheck compares the first bytes.
    if (ref.capped || ref.bytes.size() > gzipcheck::ReaderCap)
        return {};
    Request request;
    request.format = format;
    const Result packed = load(bytes, name + ".gz", request);
    if (!packed.compressed)
        return QStringLiteral("compressed data not recognised");
    // Damaged data is refused: as unreadable, or as binary when what comes before the damage
    // already is.
    if (!ref.ok)
        return (packed.status == Status::Unreadable ||
                (packed.status == Status::Binary && binary(ref.bytes))) &&
                       !packed.error.isEmpty() && packed.sequence.empty()
                   ? QString()
                   : QStringLiteral("damaged compressed data not refused");
    const Result plain = load(ref.bytes, name, request);
    if (!same(packed, plain))
        return QStringLiteral("compressed data reads other than its plain bytes");
    if (plain.status == Status::Ok && plain.count > 0) {
        request.limits.maxCount = plain.count - 1;
        if (!same(load(bytes, name + ".gz", request), load(ref.bytes, name, request)))
            return QStringLiteral("compressed data is refused other than its plain bytes");
    }
    return {};
}

inline QString check(const QByteArray& bytes, std::optional<SequenceFormat> format,
                     const QString& name) {
    return GzipDevice::isGzip(bytes) ? checkCompressed(bytes, format, name)
                                     : checkPlain(bytes, format, name);
}

} // namespace inputcheck
