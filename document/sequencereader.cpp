/*
 * Runs the pass of one sequence format over a device and turns what it leaves in a Sink into a
 * status, a record table or a count. The Sink is given the store (null when only counting), the
 * limits, the record wanted and the table to fill, and the pass feeds it. It is finished before
 * its closing status is read, and a pass that returns false means Failed whatever the Sink holds.
 */
#include "document/sequencereader.h"

#include "document/featuretable.h"
#include "document/korviadata.h"
#include "document/readerinput.h"

using namespace readerinput;

namespace {

using Status = SequenceReader::Status;

// Hands on only what a format can fill. FASTA, FASTQ and .kor leave foundOrigin as the caller set
// it, so it needs a value beforehand.
bool pass(SequenceFormat format, QIODevice& in, Sink& sink, KorviaData& data, bool* foundOrigin,
          FeatureTable* features = nullptr) {
    switch (format) {
    case SequenceFormat::GenBank:
        return genBankPass(in, sink, foundOrigin, features);
    case SequenceFormat::Fasta:
        return fastaPass(in, sink);
    case SequenceFormat::Kor:
        return korPass(in, sink, data);
    case SequenceFormat::Fastq:
        return fastqPass(in, sink);
    case SequenceFormat::Embl:
        return emblPass(in, sink, foundOrigin, features);
    }
    return false;
}

// What a counting pass takes of the limits: the bound and the cancel flag.
SequenceReader::Limits counting(const SequenceReader::Limits& limits) {
    // The other limits keep their defaults because nothing is stored: with a maxCount of 1000, a
    // file of 5000 characters is still counted in full.
    SequenceReader::Limits only;
    only.countBound = limits.countBound;
    only.cancel = limits.cancel;
    return only;
}

Status outcome(bool ok, Sink& sink, QString* problem) {
    sink.finish();
    // Written on failure too, so no text from an earlier reading stays behind.
    if (problem)
        *problem = ok ? sink.problem() : QString();
    return ok ? sink.status() : Status::Failed;
}

} // namespace

bool SequenceReader::readGenBank(QIODevice& in, PackedSequence& out, bool* foundOrigin) {
    KorviaData unused;
    return read(SequenceFormat::GenBank, in, out, unused, {}, foundOrigin) == Status::Ok;
}

bool SequenceReader::readFasta(QIODevice& in, PackedSequence& out) {
    KorviaData unused;
    return read(SequenceFormat::Fasta, in, out, unused) == Status::Ok;
}

bool SequenceReader::readFastq(QIODevice& in, PackedSequence& out, QString* problem) {
    KorviaData unused;
    return read(SequenceFormat::Fastq, in, out, unused, {}, nullptr, nullptr, problem) ==
           Status::Ok;
}

bool SequenceReader::readEmbl(QIODevice& in, PackedSequence& out, bool* foundSequence) {
    KorviaData unused;
    return read(SequenceFormat::Embl, in, out, unused, {}, foundSequence) == Status::Ok;
}

bool SequenceReader::readKor(QIODevice& in, PackedSequence& out, KorviaData& data) {
    return read(SequenceFormat::Kor, in, out, data) == Status::Ok;
}

SequenceReader::Status SequenceReader::read(SequenceFormat format, QIODevice& in,
                                            PackedSequence& out, KorviaData& data,
                                            const Limits& limits, bool* foundOrigin,
                                            SequenceAnnotations* annotations, QString* problem) {
    data = KorviaData();
    if (!annotations) {
        Sink sink(&out, limits);
        return outcome(pass(format, in, sink, data, foundOrigin), sink, problem);
    }
    *annotations = SequenceAnnotations();
    FeatureTable table;
    Sink sink(&out, limits, -1, &annotations->records);
    const bool ok = pass(format, in, sink, data, foundOrigin, &table);
    const Status status = outcome(ok, sink, problem);
    // Handed over whatever the status, so after a refusal annotations holds what was gathered
    // until then.
    annotations->features = std::move(table.features);
    annotations->skippedFeatures = table.skipped;
    return status;
}

SequenceReader::Status SequenceReader::readRecord(SequenceFormat format, QIODevice& in, int record,
                                                  PackedSequence& out, const Limits& limits,
                                                  QString* problem) {
    if (problem)
        problem->clear();
    // A negative record must stop here, since the Sink takes -1 as the whole file. This return
    // bypasses outcome(), which is why problem is cleared first.
    if (format == SequenceFormat::Kor || record < 0)
        return Status::Failed;
    KorviaData unused;
    Sink sink(&out, limits, record);
    const bool ok = pass(format, in, sink, unused, nullptr);
    return outcome(ok, sink, problem);
}

RecordTable SequenceReader::scanRecords(QIODevice& in, SequenceFormat format, bool* ok,
                                        int lastRecord, const Limits& limits, bool* cut,
                                        QString* problem) {
    RecordTable records;
    bool passed = true;
    bool wasCut = false;
    if (problem)
        problem->clear();
    // A .kor file skips the pass: the table stays empty, ok becomes true and cut false.
    if (format != SequenceFormat::Kor) {
        KorviaData unused;
        Sink sink(nullptr, counting(limits), lastRecord, &records);
        passed = pass(format, in, sink, unused, nullptr) && sink.status() != Status::Failed;
        sink.finish();
        wasCut = sink.wasCut();
        // Kept apart from a device failure because only a malformed file has a problem to report.
        // The records found before it are still returned, so callers need ok to tell a full list
        // from a partial one.
        if (passed && sink.status() == Status::Malformed) {
            passed = false;
            if (problem)
                *problem = sink.problem();
        }
    }
    if (ok)
        *ok = passed;
    if (cut)
        *cut = wasCut;
    return records;
}

qint64 SequenceReader::countCharacters(QIODevice& in, SequenceFormat format, const Limits& limits,
                                       bool* cut) {
    KorviaData unused;
    Sink sink(nullptr, counting(limits));
    const bool ok = pass(format, in, sink, unused, nullptr) && sink.status() != Status::Failed;
    sink.finish();
    if (cut)
        *cut = sink.wasCut();
    // When cut is set, a count returned here covers only the part that was read.
    return ok && sink.status() == Status::Ok ? qint64(sink.total()) : -1;
}
