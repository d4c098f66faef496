#include "document/sequenceinput.h"

#include "document/composition.h"
#include "document/gzipdevice.h"
#include "document/memorybudget.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

namespace SequenceInput {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SequenceInput", text);
}

// Counts as the figures in messages show them, grouped the same on every system.
QString grouped(qint64 n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// The characters the reader takes from head (whole lines only), and the records beginning in it.
std::pair<qint64, int> charactersOf(const QByteArray& head, SequenceFormat format) {
    QBuffer buffer;
    buffer.setData(head);
    if (!buffer.open(QIODevice::ReadOnly))
        return {-1, 0};
    if (format == SequenceFormat::Kor)
        return {SequenceReader::countCharacters(buffer, format), 1};
    bool ok = false;
    const std::vector<SequenceRecord> records = SequenceReader::scanRecords(buffer, format, &ok);
    if (!ok)
        return {-1, 0};
    return {std::accumulate(records.begin(), records.end(), qint64(0),
                            [](qint64 sum, const SequenceRecord& r) { return sum + r.length; }),
            int(records.size())};
}

// The data of the file from its start, as often as needed: the file itself, or a fresh
// GzipDevice over it for each pass (the first one also serves the head).
class Input {
public:
    explicit Input(QIODevice& device) : raw(device) {}
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads the head; false when not even that can be read (failure() says why).
    bool inspect() {
        if (!raw.isOpen() || !raw.isReadable() || raw.isSequential() || !raw.seek(0)) {
            plainError = tr("The file cannot be read from its start.");
            return false;
        }
        estimate = raw.size();
        head.resize(SequenceReader::SniffBytes);
        qint64 got = 0;
        while (got < head.size()) {
            const qint64 n = raw.read(head.data() + got, head.size() - got);
            if (n < 0) {
                plainError = tr("The file could not be read: %1").arg(raw.errorString());
                return false;
            }
            if (n == 0)
                break;
            got += n;
        }
        head.truncate(got);
        compressed = GzipDevice::isGzip(head);
        if (!compressed)
            return true;
        // From here on only the device's threads touch raw.
        if (!openGzip())
            return false;
        estimate = gzip->sizeHint();
        head = gzip->peek(SequenceReader::SniffBytes);
        unread = true;
        return true;
    }

    // The data from its start, or nullptr (failure() says why).
    QIODevice* pass() {
        if (!compressed) {
            if (!raw.seek(0)) {
                plainError = tr("The file could not be read: %1").arg(raw.errorString());
                return nullptr;
            }
            return &raw;
        }
        if (unread) {
            unread = false;
            return gzip.get();
        }
        return openGzip() ? gzip.get() : nullptr;
    }

    QString failure() const {
        if (compressed && gzip)
            return gzip->errorString();
        if (!plainError.isEmpty())
            return plainError;
        return tr("The file could not be read: %1").arg(raw.errorString());
    }

    QByteArray head;
    bool compressed = false;
    // Characters at most, as far as known ahead: a plain file's size, a compressed one's
    // stated size; -1 when unknown.
    qint64 estimate = -1;

private:
    bool openGzip() {
        gzip.reset();
        gzip = std::make_unique<GzipDevice>(&raw);
        return gzip->open(QIODevice::ReadOnly);
    }

    QIODevice& raw;
    std::unique_ptr<GzipDevice> gzip;
    bool unread = false;
    QString plainError;
};

class Loader {
public:
    Loader(QIODevice& raw, const Request& request) : input(raw), limits(request.limits) {}

    bool inspect(const QString& fileName, const Request& request) {
        if (!input.inspect())
            return fail(Status::Unreadable, input.failure());
        result.compressed = input.compressed;
        const QString name = input.compressed ? withoutCompressionSuffix(fileName) : fileName;
        result.format = request.format.value_or(SequenceReader::sniff(input.head, name));
        const bool binary = looksBinary(input.head);
        // A plain file's size counts its line ends and headers too: from the share of its
        // start the reader takes, a file of just under the limit is not counted first (and so
        // read twice) for its size alone.
        if (!binary && !input.compressed && input.head.size() == SequenceReader::SniffBytes) {
            QByteArray lines = input.head;
            lines.truncate(lines.lastIndexOf('\n') + 1);
            const qint64 characters =
                lines.isEmpty() ? -1 : charactersOf(lines, result.format).first;
            if (characters >= 0)
                input.estimate = qint64(
                    std::ceil(double(input.estimate) * double(characters) / double(lines.size())));
        }
        // Not held while the data is read: one block buffer at a time keeps the heap compact.
        input.head = QByteArray();
        if (binary)
            return fail(Status::Binary,
                        tr("The file is not a sequence file: it holds binary data."));
        return true;
    }

    void loadWhole() {
        const qint64 estimate = input.estimate;
        // The readers see no size of decompressed data: the size the file states stands in.
        limits.reserveCount = input.compressed ? estimate : -1;
        bool exact = false;
        // Too large to read as it stands, or not known to be small enough: count first.
        if (estimate > limits.maxCount || (estimate >= 0 && !fitsMemory(estimate))) {
            if (!scan(-1))
                return;
            if (!fits(result.count)) {
                refuse();
                return;
            }
            limits.reserveCount = result.count;
            exact = true;
        }
        for (bool retried = false;; retried = true) {
            QIODevice* in = input.pass();
            if (!in) {
                fail(Status::Unreadable, input.failure());
                return;
            }
            std::vector<QChar> sequence;
            KorviaData data;
            bool origin = false;
            SequenceAnnotations annotations;
            const auto status = SequenceReader::read(result.format, *in, sequence, data, limits,
                                                     &origin, &annotations);
            if (status == SequenceReader::Status::Ok) {
                succeed(std::move(sequence));
                result.data = data;
                result.foundOrigin = origin;
                result.annotations = std::move(annotations);
                return;
            }
            if (status == SequenceReader::Status::Failed) {
                fail(Status::Unreadable, input.failure());
                return;
            }
            // What was read goes before the scan.
            std::vector<QChar>().swap(sequence);
            if (result.count < 0 && !scan(-1))
                return;
            // A vector grown in steps holds its old and new blocks at once: reserved for the
            // exact count it may fit.
            if (!retried && !exact && fits(result.count)) {
                limits.reserveCount = result.count;
                exact = true;
                continue;
            }
            refuse();
            return;
        }
    }

    void loadRecord(int record) {
        if (result.format == SequenceFormat::Kor) {
            fail(Status::NoRecord, tr("A .kor file holds no records."));
            return;
        }
        if (!scan(record))
            return;
        if (qsizetype(result.records.size()) <= record) {
            fail(Status::NoRecord,
                 tr("The file has no record %1.").arg(grouped(qint64(record) + 1)));
            return;
        }
        const SequenceRecord chosen = result.records[size_t(record)];
        result.records.clear();
        result.count = chosen.length;
        if (!fits(chosen.length)) {
            refuse();
            return;
        }
        limits.reserveCount = chosen.length;
        QIODevice* in = input.pass();
        if (!in) {
            fail(Status::Unreadable, input.failure());
            return;
        }
        std::vector<QChar> sequence;
        const auto status =
            SequenceReader::readRecord(result.format, *in, record, sequence, limits);
        if (status == SequenceReader::Status::Failed) {
            fail(Status::Unreadable, input.failure());
            return;
        }
        if (status != SequenceReader::Status::Ok) {
            refuse();
            return;
        }
        succeed(std::move(sequence));
        result.recordName = chosen.name;
    }

    Result result;

private:
    bool fitsMemory(qint64 n) const {
        return limits.memoryBytes < 0 || n <= limits.memoryBytes / qint64(sizeof(QChar));
    }
    bool fits(qint64 n) const { return n <= limits.maxCount && fitsMemory(n); }

    bool fail(Status status, const QString& why) {
        result.status = status;
        result.error = why;
        return false;
    }

    void succeed(std::vector<QChar>&& sequence) {
        result.status = Status::Ok;
        result.error.clear();
        result.records.clear();
        result.count = qint64(sequence.size());
        result.sequence = std::move(sequence);
        result.unplaced = countComposition(result.sequence, 1, result.count).other;
    }

    // Counts the characters (and lists the records) without keeping them; up to the end of
    // lastRecord when it is given.
    bool scan(int lastRecord) {
        QIODevice* in = input.pass();
        if (!in)
            return fail(Status::Unreadable, input.failure());
        bool ok = false;
        if (result.format == SequenceFormat::Kor) {
            result.count = SequenceReader::countCharacters(*in, result.format);
            ok = result.count >= 0;
        } else {
            result.records = SequenceReader::scanRecords(*in, result.format, &ok, lastRecord);
            result.count =
                std::accumulate(result.records.begin(), result.records.end(), qint64(0),
                                [](qint64 sum, const SequenceRecord& r) { return sum + r.length; });
        }
        if (!ok) {
            result.records.clear();
            result.count = -1;
            return fail(Status::Unreadable, input.failure());
        }
        return true;
    }

    void refuse() {
        result.sequence = {};
        if (result.count > limits.maxCount) {
            result.status = Status::TooLong;
            result.error = tr("The sequence has %1 characters; Korvia opens at most %2.")
                               .arg(grouped(result.count), grouped(limits.maxCount));
        } else {
            result.status = Status::NoMemory;
            result.error = MemoryBudget::refusal(
                tr("Opening"), result.count * qint64(sizeof(QChar)), limits.memoryBytes);
        }
    }

    Input input;
    SequenceReader::Limits limits;
};

} // namespace

Result load(QIODevice& raw, const QString& fileName, const Request& request) {
    Loader loader(raw, request);
    if (loader.inspect(fileName, request)) {
        if (request.record >= 0)
            loader.loadRecord(request.record);
        else
            loader.loadWhole();
    }
    return std::move(loader.result);
}

Outlook outlook(QIODevice& raw, const QString& fileName) {
    Outlook seen;
    Input input(raw);
    if (!input.inspect() || looksBinary(input.head))
        return seen;
    const QString name = input.compressed ? withoutCompressionSuffix(fileName) : fileName;
    const SequenceFormat format = SequenceReader::sniff(input.head, name);
    const bool whole = input.head.size() < SequenceReader::SniffBytes;
    QByteArray head = input.head;
    if (!whole)
        head.truncate(head.lastIndexOf('\n') + 1);
    const auto [characters, records] = charactersOf(head, format);
    if (characters < 0 || head.isEmpty())
        return seen;
    seen.records = records > 1;
    if (whole && !input.compressed) {
        seen.count = characters;
        return seen;
    }
    // A stated size below what the start already holds, or beyond what deflate can pack into
    // the file, is no measure (it is only the last member's, or modulo 4 GiB).
    qint64 size = input.estimate;
    if (input.compressed && (size < input.head.size() || size / 1032 > raw.size()))
        size = -1;
    if (size < 0)
        return seen;
    seen.count = qint64(double(size) * double(characters) / double(head.size()));
    return seen;
}

bool looksBinary(QByteArrayView head) {
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    head = head.first(std::min<qsizetype>(head.size(), BinaryCheckBytes));
    qsizetype control = 0;
    for (const char c : head) {
        const auto u = uchar(c);
        if (u == 0)
            return true;
        control += (u < 0x20 && (u < '\t' || u > '\r')) || u == 0x7f;
    }
    return control * 10 > head.size();
}

QString withoutCompressionSuffix(const QString& fileName) {
    for (const QLatin1String suffix : {QLatin1String(".gz"), QLatin1String(".bgz")}) {
        if (fileName.endsWith(suffix, Qt::CaseInsensitive))
            return fileName.chopped(suffix.size());
    }
    return fileName;
}

} // namespace SequenceInput
