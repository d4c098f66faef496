// Prints what a FASTA index beside a file saves when one record is read: a generated genome (a
// long first record, then two short ones) as plain text and as bgzip (level 6 blocks), each
// with its .fai (and .gzi). For the last record and for the middle one, the median of 5 wall
// times of SequenceInput::load with the index and with the index moved aside, and the records
// listed both ways; beside them the time it takes to look at the start of the file, which
// every reading does first. Build it in Release.
//   bench_fastaindex [megabases, default 200] [directory for the files, default a temporary one]

#include "bench/benchsupport.h"
#include "document/sequenceinput.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Genome {
    QByteArray text;
    QByteArray fai;
};

// Records of random bases, 60 to a line, and their index.
Genome genome(const std::vector<std::pair<QByteArray, qint64>>& records) {
    Genome g;
    qint64 total = 0;
    for (const auto& r : records)
        total += r.second + r.second / 60 + 64;
    g.text.reserve(total);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (const auto& [name, length] : records) {
        g.text += ">" + name + " generated benchmark record\n";
        const qint64 offset = g.text.size();
        for (qint64 i = 0; i < length; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            g.text += "ACGT"[state >> 62];
            if ((i + 1) % 60 == 0 || i + 1 == length)
                g.text += '\n';
        }
        g.fai += name + '\t' + QByteArray::number(length) + '\t' + QByteArray::number(offset) +
                 "\t60\t61\n";
    }
    return g;
}

void appendLe64(QByteArray& out, quint64 v) {
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// text as bgzip blocks compressed on every core, and its block index.
std::pair<QByteArray, QByteArray> bgzipWithIndex(const QByteArray& text) {
    const qsizetype input = gzipfiles::BgzfBlockInput;
    const qsizetype count = (text.size() + input - 1) / input;
    std::vector<QByteArray> blocks(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < std::max(1, QThread::idealThreadCount()); ++t)
        threads.emplace_back([&] {
            for (qsizetype i; (i = next++) < count;)
                blocks[size_t(i)] =
                    gzipfiles::bgzfBlock(QByteArrayView(text).sliced(
                                             i * input, std::min(input, text.size() - i * input)),
                                         6);
        });
    for (std::thread& t : threads)
        t.join();
    QByteArray packed;
    QByteArray gzi;
    appendLe64(gzi, quint64(std::max<qsizetype>(count - 1, 0)));
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0) {
            appendLe64(gzi, quint64(packed.size()));
            appendLe64(gzi, quint64(i * input));
        }
        packed += blocks[size_t(i)];
        blocks[size_t(i)] = QByteArray();
    }
    packed += gzipfiles::bgzfBlock({});
    return {packed, gzi};
}

SequenceInput::Result load(const QString& path, int record, bool listOnly = false) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    SequenceInput::Request request;
    request.record = listOnly ? -1 : record;
    request.listRecords = listOnly;
    return SequenceInput::load(file, path, request);
}

// The median wall time in ms of f, and whether every run went as expected.
double timed(const std::function<bool()>& f, bool& ok) {
    return bench::medianOf5([&] {
        QElapsedTimer t;
        t.start();
        ok = f() && ok;
        return double(t.nsecsElapsed()) / 1e6;
    });
}

bool moveIndex(const QString& path, bool aside) {
    bool ok = true;
    for (const char* suffix : {".fai", ".gzi"}) {
        const QString index = path + suffix;
        const QString away = index + ".aside";
        if (aside ? QFile::exists(index) : QFile::exists(away))
            ok = (aside ? QFile::rename(index, away) : QFile::rename(away, index)) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabases = argc > 1 ? std::max(4LL, std::atoll(argv[1])) : 200;
    QTemporaryDir temp(bench::scratchPattern(QStringLiteral("bench_fastaindex")));
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();

    const qint64 total = megabases * 1'000'000;
    const std::vector<std::pair<QByteArray, qint64>> records = {
        {"chr1", total - 1'100'000}, {"chr2", 1'000'000}, {"chrM", 100'000}};
    const QString plain = dir + QStringLiteral("/genome.fa");
    const QString packed = dir + QStringLiteral("/genome.fa.gz");
    {
        const Genome g = genome(records);
        const auto [bgzip, gzi] = bgzipWithIndex(g.text);
        if (!bench::writeFile(plain, g.text) || !bench::writeFile(plain + ".fai", g.fai) ||
            !bench::writeFile(packed, bgzip) || !bench::writeFile(packed + ".fai", g.fai) ||
            !bench::writeFile(packed + ".gzi", gzi)) {
            std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(dir));
            return 1;
        }
        std::printf("%lld Mbp in 3 records (the last two of 1 Mbp and 0.1 Mbp): plain %.1f MB, "
                    "bgzip %.1f MB; %d cores\n",
                    static_cast<long long>(megabases), double(g.text.size()) / 1e6,
                    double(bgzip.size()) / 1e6, QThread::idealThreadCount());
    }

    std::printf("%-8s %-24s %12s %12s %9s\n", "file", "read", "index ms", "no index ms",
                "speed-up");
    bool ok = true;
    for (const QString& path : {plain, packed}) {
        const char* kind = path == plain ? "plain" : "bgzip";
        const auto row = [&](const char* what, int record, qint64 length, bool listOnly) {
            const auto run = [&](bool indexed) {
                const SequenceInput::Result r = load(path, record, listOnly);
                return r.status == SequenceInput::Status::Ok && r.indexed == indexed &&
                       (listOnly ? r.records.size() == qsizetype(records.size())
                                 : qint64(r.sequence.size()) == length);
            };
            const double with = timed([&] { return run(true); }, ok);
            ok = moveIndex(path, true) && ok;
            const double without = timed([&] { return run(false); }, ok);
            ok = moveIndex(path, false) && ok;
            std::printf("%-8s %-24s %12.1f %12.1f %8.0fx\n", kind, what, with, without,
                        with > 0 ? without / with : 0.0);
        };
        // What any reading costs before the records: the start looked at (decompressed).
        const double head = timed(
            [&] {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) &&
                       SequenceInput::readHead(file, path, 4096).status ==
                           SequenceInput::Status::Ok;
            },
            ok);
        std::printf("%-8s %-24s %12.1f\n", kind, "the start looked at", head);
        row("the last record", 2, records[2].second, false);
        row("the middle record", 1, records[1].second, false);
        row("the records listed", -1, 0, true);
    }
    if (!ok) {
        std::fprintf(stderr, "a reading did not give what was expected\n");
        return 1;
    }
    return 0;
}
