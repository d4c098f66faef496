#include "document/gzipdevice.h"

#include "document/jobpool.h"

#include <QFile>
#include <QThread>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {

using uchar = unsigned char;

// Compressed bytes read from the source at once; less for a small source, but room for the
// largest bgzip block (64 KiB) and its header.
constexpr size_t InputBytes = size_t(4) << 20;
constexpr size_t MinInputBytes = size_t(128) << 10;
// A source smaller than MinInputBytes fits whole in a buffer of its size (and this much at least).
constexpr size_t SmallInputBytes = size_t(4) << 10;
// Decompressed bytes of one zlib chunk, and of one batch of bgzip blocks (about 16 blocks: a
// millisecond of one thread's work, so that handing batches over costs next to nothing). The
// zlib chunks start small and double up to their size: the head of a file (sniffed first)
// comes soon, and a small file takes little memory.
constexpr size_t StreamChunkBytes = size_t(4) << 20;
constexpr size_t FirstStreamChunkBytes = size_t(64) << 10;
constexpr size_t BatchBytes = size_t(1) << 20;
// Decompressed bytes decoded ahead of the reader, at most (or one larger chunk).
constexpr size_t AheadBytes = size_t(24) << 20;
// zlib inflates in steps this large, so that a cancel is seen within a few milliseconds.
constexpr size_t StepBytes = size_t(1) << 20;
// Deflate expands data at most about 1032-fold: a block that claims more is corrupt (and
// would otherwise make us allocate whatever its footer says).
constexpr size_t MaxRatio = 1032;
// More threads than this outrun any reader of the bytes.
constexpr unsigned MaxWorkers = 8;
// Compressed bytes of a bgzip file per worker, at least (a batch is about a quarter of that).
constexpr size_t SmallSourceBytes = size_t(1) << 20;
// A source whose whole content cannot inflate to more than this is read on the reading thread
// at its first read: for a few KiB, handing work to tasks costs more than the work.
constexpr size_t InlineOutputBytes = size_t(16) << 20;

enum class Fault : quint8 {
    None,
    NotGzip,
    BadHeader,
    Corrupt,
    Checksum,
    Truncated,
    TrailingData,
    ReadFailed,
    NoMemory,
    // A bgzip block whose deflate data disagrees with its own size fields. It may still be a
    // sound gzip member (the "BC" field is only a hint to gzip), so zlib reads on from there.
    BlockMismatch
};

// Thrown by Input when the source fails; the producer ends with Fault::ReadFailed.
struct ReadFailure {};

quint32 le16(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8;
}
quint32 le32(const uchar* p) {
    return le16(p) | le16(p + 2) << 16;
}
bool hasMagic(const uchar* p, size_t n) {
    return n >= 2 && p[0] == 0x1f && p[1] == 0x8b;
}

struct Buffer {
    std::unique_ptr<uchar[]> data;
    size_t capacity = 0;
    size_t size = 0;
};

struct Chunk {
    Buffer bytes;
    // Source offset just after the compressed bytes these came from.
    qint64 compressedEnd = 0;
    // A fault found after these bytes; the chunk is then the last one.
    Fault fault = Fault::None;
    // For BlockMismatch: the source offset of the block.
    qint64 resumeAt = -1;
};

// A bgzip block within a batch: its deflate data in the batch input, its place in the output.
struct Block {
    qint64 at;
    size_t in;
    size_t inBytes;
    size_t out;
    size_t outBytes;
    quint32 crc;
};

struct Job {
    quint64 seq = 0;
    std::vector<uchar> input;
    std::vector<Block> blocks;
    size_t outBytes = 0;
    Buffer output;
    qint64 compressedEnd = 0;
};

// A bgzip block header and footer.
struct BlockInfo {
    size_t size = 0;
    size_t dataOffset = 0;
    quint32 crc = 0;
    size_t isize = 0;
};

// The source in large pieces, with room to look ahead of the current position.
class Input {
public:
    // start: the source offset reading starts at.
    Input(QIODevice& source, qint64 start)
        : source(source), capacity(capacityFor(source, start)),
          buf(std::make_unique_for_overwrite<uchar[]>(capacity)), offset(start) {}

    // Makes n bytes (n <= MinInputBytes) available at data(), or all that are left.
    void fill(size_t n) {
        if (end - begin >= n || eof)
            return;
        if (begin > 0) {
            std::memmove(buf.get(), buf.get() + begin, end - begin);
            offset += qint64(begin);
            end -= begin;
            begin = 0;
        }
        while (end < n && !eof) {
            const qint64 got =
                source.read(reinterpret_cast<char*>(buf.get() + end), qint64(capacity - end));
            if (got < 0)
                throw ReadFailure();
            eof = got == 0;
            end += size_t(got);
        }
    }
    const uchar* data() const { return buf.get() + begin; }
    size_t size() const { return end - begin; }
    void consume(size_t n) { begin += n; }
    // Source offset of data().
    qint64 pos() const { return offset + qint64(begin); }
    // The first decompressed chunk: as small as the buffer when it holds the whole source.
    size_t firstChunkBytes() const {
        return capacity < MinInputBytes ? std::min(capacity, FirstStreamChunkBytes)
                                        : FirstStreamChunkBytes;
    }

private:
    static size_t capacityFor(QIODevice& source, qint64 start) {
        if (source.isSequential())
            return InputBytes;
        const qint64 left = std::max<qint64>(source.size() - start, 0) + 1;
        // All that is left fits: any fill then gets all of it, and a small source takes little.
        if (size_t(left) < MinInputBytes)
            return std::max(size_t(left), SmallInputBytes);
        return std::min(size_t(left), InputBytes);
    }

    QIODevice& source;
    const size_t capacity;
    std::unique_ptr<uchar[]> buf;
    size_t begin = 0;
    size_t end = 0;
    qint64 offset = 0;
    bool eof = false;
};

// The bgzip block at p, of which n bytes are at hand: gzip magic and deflate, the FEXTRA flag
// (FTEXT allowed besides) and a "BC" subfield. Anything else is left to zlib, which reads any
// member and says precisely what is wrong with a bad one. need: the bytes it takes to decide.
enum class Parse { Block, NoBlock, NeedMore };
Parse parseBgzf(const uchar* p, size_t n, BlockInfo& b, size_t& need) {
    need = 12;
    if (n < need)
        return Parse::NeedMore;
    if (!hasMagic(p, 2) || p[2] != 8 || (p[3] & ~0x01) != 0x04)
        return Parse::NoBlock;
    const size_t headerBytes = 12 + le16(p + 10);
    need = headerBytes;
    if (n < need)
        return Parse::NeedMore;
    size_t size = 0;
    for (size_t i = 12; i + 4 <= headerBytes;) {
        const size_t len = le16(p + i + 2);
        if (i + 4 + len > headerBytes)
            return Parse::NoBlock;
        if (p[i] == 'B' && p[i + 1] == 'C' && len == 2)
            size = le16(p + i + 4) + 1;
        i += 4 + len;
    }
    if (size < headerBytes + 8)
        return Parse::NoBlock;
    need = size;
    if (n < need)
        return Parse::NeedMore;
    b.size = size;
    b.dataOffset = headerBytes;
    b.crc = le32(p + size - 8);
    b.isize = le32(p + size - 4);
    return Parse::Block;
}

// The complete bgzip block at the start of in, if there is one.
bool bgzfBlock(Input& in, BlockInfo& b) {
    for (;;) {
        size_t need = 0;
        const Parse r = parseBgzf(in.data(), in.size(), b, need);
        if (r != Parse::NeedMore)
            return r == Parse::Block;
        in.fill(need);
        if (in.size() < need)
            return false;
    }
}

// After the last member: zero padding is tolerated, anything else is not.
Fault zeroTail(Input& in) {
    for (;;) {
        in.fill(1);
        if (in.size() == 0)
            return Fault::None;
        const uchar* p = in.data();
        if (std::any_of(p, p + in.size(), [](uchar c) { return c != 0; }))
            return Fault::TrailingData;
        in.consume(in.size());
    }
}

} // namespace

// Threads: one producer reads the source; it inflates a plain gzip stream itself, or splits a
// bgzip file into batches of blocks for a pool of workers. Every chunk of output gets a
// sequence number when it is started and goes to the reader in that order. Buffers are handed
// over whole (moved) and recycled, never written by two threads at once; the mutex guards
// only the hand-over. When a bgzip block turns out to contradict itself, the device replaces
// the pipeline by a stream-only one starting at that block, whose bytes before it the reader
// has already had.
class GzipDevice::Pipeline {
public:
    // Reads source from start, its current position; streamOnly: with zlib alone, from a
    // member that follows others.
    Pipeline(QIODevice& source, std::atomic<bool>& bgzf, qint64 start, bool streamOnly)
        : source(source), bgzf(bgzf), start(start), streamOnly(streamOnly),
          inlined(!source.isSequential() &&
                  qint64(MaxRatio) * std::max<qint64>(source.size() - start, 0) + 64 <=
                      qint64(InlineOutputBytes)) {
        if (!inlined)
            producer = JobPool::instance().start([this](JobState&) { produce(); });
    }

    ~Pipeline() {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        stop.store(true);
        ready.notify_all();
        room.notify_all();
        work.notify_all();
        // The producer starts the workers: once it has ended, the list is complete.
        if (producer)
            producer->wait();
        for (const JobHandle& w : workers)
            w->wait();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Copies up to maxSize decompressed bytes, waiting for them: fewer only at the end of the
    // data or before a fault; 0 at the end, -1 once the bytes before a fault are read.
    qint64 read(char* data, qint64 maxSize, std::atomic<qint64>& compressedPos) {
        qint64 got = 0;
        while (got < maxSize) {
            if (pos < current.bytes.size) {
                const size_t n = std::min(current.bytes.size - pos, size_t(maxSize - got));
                std::memcpy(data + got, current.bytes.data.get() + pos, n);
                pos += n;
                got += qint64(n);
                continue;
            }
            if (fault != Fault::None || finished)
                break;
            next();
            compressedPos.store(finished ? endPos : current.compressedEnd,
                                std::memory_order_relaxed);
        }
        return got == 0 && fault != Fault::None ? -1 : got;
    }

    qint64 available() const { return qint64(current.bytes.size - pos); }

    std::vector<JobHandle> tasks() {
        std::lock_guard lock(mutex);
        std::vector<JobHandle> all = workers;
        if (producer)
            all.push_back(producer);
        return all;
    }

    // Where zlib must read on after a BlockMismatch fault, else -1.
    qint64 resumeOffset() const { return fault == Fault::BlockMismatch ? current.resumeAt : -1; }

    bool atEnd() {
        if (pos < current.bytes.size)
            return false;
        if (fault != Fault::None || finished)
            return true;
        std::lock_guard lock(mutex);
        return ended && consumed == endSeq;
    }

    QString faultText() const {
        switch (fault) {
        case Fault::None:
            break;
        case Fault::NotGzip:
            return tr("The file is not gzip-compressed.");
        case Fault::BadHeader:
            return tr("The compressed file has a bad header.");
        case Fault::Corrupt:
        case Fault::BlockMismatch:
            return tr("The compressed data is corrupt.");
        case Fault::Checksum:
            return tr("The compressed data does not match its checksum.");
        case Fault::Truncated:
            return tr("The compressed file ends too early.");
        case Fault::TrailingData:
            return tr("The compressed file has unexpected data after its end.");
        case Fault::ReadFailed:
            return tr("The compressed file could not be read: %1").arg(readError);
        case Fault::NoMemory:
            return tr("There is not enough memory to decompress the file.");
        }
        return QString();
    }

private:
    // Reader side: gives the current chunk's buffer back and waits for the next chunk, or sets
    // finished at the end.
    void next() {
        // A small source is read whole here, the first time: what it holds fits ahead.
        if (inlined && !inlineRun) {
            inlineRun = true;
            produce();
        }
        std::unique_lock lock(mutex);
        if (current.bytes.capacity) {
            ahead -= current.bytes.capacity;
            spareBuffers.push_back(std::move(current.bytes));
            room.notify_one();
        }
        current = Chunk();
        pos = 0;
        ready.wait(lock, [this] {
            return cancelled || done.contains(consumed) || (ended && consumed == endSeq);
        });
        const auto it = done.find(consumed);
        if (it == done.end()) {
            finished = true;
            return;
        }
        current = std::move(it->second);
        done.erase(it);
        ++consumed;
        fault = current.fault;
    }

    void produce() {
        Fault f = Fault::None;
        qint64 end = 0;
        try {
            Input in(source, start);
            f = run(in);
            end = in.pos();
        } catch (const ReadFailure&) {
            f = readFailed();
        } catch (const std::bad_alloc&) {
            f = Fault::NoMemory;
        }
        std::lock_guard lock(mutex);
        if (f != Fault::None) {
            Chunk c;
            c.fault = f;
            c.compressedEnd = end;
            done.emplace(issued++, std::move(c));
        }
        ended = true;
        endSeq = issued;
        endPos = end;
        ready.notify_all();
    }

    Fault readFailed() {
        std::lock_guard lock(mutex);
        readError = source.errorString();
        return Fault::ReadFailed;
    }

    Fault run(Input& in) {
        if (streamOnly)
            return runStream(in, false);
        in.fill(2);
        if (!hasMagic(in.data(), in.size()))
            return in.size() == 1 && in.data()[0] == 0x1f ? Fault::Truncated : Fault::NotGzip;
        BlockInfo b;
        if (bgzfBlock(in, b)) {
            bgzf.store(true);
            startWorkers();
            Fault f = Fault::None;
            if (runBgzf(in, f))
                return f;
        }
        return runStream(in, !bgzf.load());
    }

    void startWorkers() {
        if (inlined)
            return;
        // The cores this process may run on (its affinity), not all the machine has.
        const unsigned cores = unsigned(std::max(1, QThread::idealThreadCount()));
        unsigned n = std::clamp(cores - 1, 1u, MaxWorkers);
        // A small file has too few batches to share out.
        if (!source.isSequential())
            n = unsigned(std::clamp<qint64>((source.size() - start) / qint64(SmallSourceBytes) + 1,
                                            1, qint64(n)));
        std::lock_guard lock(mutex);
        for (unsigned i = 0; i < n; ++i)
            workers.push_back(JobPool::instance().start([this](JobState&) { workLoop(); }));
    }

    // Batches bgzip blocks for the workers while there are any. False when the rest of the
    // file is for zlib (a member of another kind, or one that is damaged); else the outcome.
    bool runBgzf(Input& in, Fault& f) {
        Job batch = newJob();
        BlockInfo b;
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return true;
            in.fill(1);
            if (in.size() == 0 || in.data()[0] == 0) {
                dispatch(batch);
                f = zeroTail(in);
                return true;
            }
            if (!bgzfBlock(in, b)) {
                dispatch(batch);
                return false;
            }
            const size_t inBytes = b.size - b.dataOffset - 8;
            if (b.isize > inBytes * MaxRatio + 64) {
                dispatch(batch);
                return false;
            }
            if (!batch.blocks.empty() && batch.outBytes + b.isize > BatchBytes) {
                if (!dispatch(batch))
                    return true;
                batch = newJob();
            }
            batch.blocks.push_back(
                {in.pos(), batch.input.size(), inBytes, batch.outBytes, b.isize, b.crc});
            const uchar* data = in.data() + b.dataOffset;
            batch.input.insert(batch.input.end(), data, data + inBytes);
            batch.outBytes += b.isize;
            in.consume(b.size);
            batch.compressedEnd = in.pos();
        }
    }

    Job newJob() {
        Job job;
        std::lock_guard lock(mutex);
        if (!spareInputs.empty()) {
            job.input = std::move(spareInputs.back());
            spareInputs.pop_back();
        }
        return job;
    }

    // Queues the batch for the workers; false when stopping.
    bool dispatch(Job& batch) {
        if (batch.blocks.empty())
            return true;
        std::unique_lock lock(mutex);
        // Every batch but the last is nearly BatchBytes: one capacity fits them all. A small
        // one (a small file's) gets what it needs.
        const size_t capacity =
            batch.outBytes < BatchBytes / 2 ? batch.outBytes : std::max(batch.outBytes, BatchBytes);
        if (!reserve(lock, capacity, batch.seq, batch.output))
            return false;
        if (inlined) {
            lock.unlock();
            if (!inlineDecompressor)
                inlineDecompressor.reset(libdeflate_alloc_decompressor());
            runJob(std::move(batch), inlineDecompressor.get());
            return true;
        }
        jobs.push_back(std::move(batch));
        work.notify_one();
        return true;
    }

    // Waits until the reader is not too far behind, then numbers the next chunk and gives it
    // a buffer of at least that capacity; false when stopping.
    bool reserve(std::unique_lock<std::mutex>& lock, size_t capacity, quint64& seq, Buffer& buf) {
        // Read inline, the reader reads nothing until all is done; the source's size bounds
        // what is ahead.
        room.wait(lock, [&] {
            if (inlined)
                return true;
            return cancelled || failed || ahead == 0 || ahead + capacity <= AheadBytes;
        });
        if (cancelled || failed)
            return false;
        const auto fits = std::find_if(spareBuffers.begin(), spareBuffers.end(),
                                       [&](const Buffer& s) { return s.capacity >= capacity; });
        if (fits != spareBuffers.end()) {
            buf = std::move(*fits);
            spareBuffers.erase(fits);
        } else {
            // What is too small now is likely too small later: free it.
            spareBuffers.clear();
            buf.data = std::make_unique_for_overwrite<uchar[]>(capacity);
            buf.capacity = capacity;
        }
        buf.size = 0;
        ahead += buf.capacity;
        seq = issued++;
        return true;
    }

    void deliver(quint64 seq, Chunk&& c) {
        std::lock_guard lock(mutex);
        if (c.fault != Fault::None) {
            // Nothing after a fault is read: the producer stops.
            failed = true;
            room.notify_all();
        }
        done.emplace(seq, std::move(c));
        ready.notify_all();
    }

    void workLoop() {
        const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
            decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return cancelled || !jobs.empty(); });
                if (cancelled)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            runJob(std::move(job), decompressor.get());
        }
    }

    // Inflates a batch and hands it to the reader; d: nullptr when none could be had.
    void runJob(Job&& job, libdeflate_decompressor* d) {
        Chunk c;
        c.compressedEnd = job.compressedEnd;
        c.bytes = std::move(job.output);
        c.fault = d ? inflateBlocks(d, job, c) : Fault::NoMemory;
        job.input.clear();
        {
            std::lock_guard lock(mutex);
            spareInputs.push_back(std::move(job.input));
        }
        deliver(job.seq, std::move(c));
    }

    // Inflates the job's blocks into c and checks them; c holds what came before a fault.
    static Fault inflateBlocks(libdeflate_decompressor* d, const Job& job, Chunk& c) {
        Buffer& out = c.bytes;
        for (const Block& b : job.blocks) {
            uchar* dest = out.data.get() + b.out;
            size_t used = 0;
            const libdeflate_result r = libdeflate_deflate_decompress_ex(
                d, job.input.data() + b.in, b.inBytes, dest, b.outBytes, &used, nullptr);
            if (r != LIBDEFLATE_SUCCESS || used != b.inBytes) {
                c.resumeAt = b.at;
                return Fault::BlockMismatch;
            }
            // Read the same way as here, zlib would find the same mismatch.
            if (libdeflate_crc32(0, dest, b.outBytes) != b.crc)
                return Fault::Checksum;
            out.size = b.out + b.outBytes;
        }
        return Fault::None;
    }

    // The members from here on into numbered chunks, c the one being filled.
    Fault inflateMembers(Input& in, bool first, z_stream& zs, gz_header& header, Chunk& c,
                         quint64& seq) {
        bool memberStart = true;
        size_t chunkBytes = in.firstChunkBytes();
        while (!stop.load(std::memory_order_relaxed)) {
            if (memberStart) {
                in.fill(2);
                if (!first && (in.size() == 0 || in.data()[0] == 0))
                    return zeroTail(in);
                if (!hasMagic(in.data(), in.size())) {
                    const bool cut = in.size() == 1 && in.data()[0] == 0x1f;
                    return cut ? Fault::Truncated : first ? Fault::NotGzip : Fault::TrailingData;
                }
                memberStart = first = false;
            }
            if (c.bytes.size == c.bytes.capacity) {
                if (c.bytes.capacity) {
                    c.compressedEnd = in.pos();
                    deliver(seq, std::move(c));
                    c = Chunk();
                }
                std::unique_lock lock(mutex);
                if (!reserve(lock, chunkBytes, seq, c.bytes))
                    return Fault::None;
                chunkBytes = std::min(2 * chunkBytes, StreamChunkBytes);
            }
            in.fill(1);
            if (in.size() == 0)
                return Fault::Truncated;
            const uInt inBytes = uInt(std::min<size_t>(in.size(), UINT_MAX));
            const uInt outBytes = uInt(std::min(StepBytes, c.bytes.capacity - c.bytes.size));
            zs.next_in = const_cast<Bytef*>(in.data());
            zs.avail_in = inBytes;
            zs.next_out = c.bytes.data.get() + c.bytes.size;
            zs.avail_out = outBytes;
            const int r = inflate(&zs, Z_NO_FLUSH);
            in.consume(inBytes - zs.avail_in);
            c.bytes.size += outBytes - zs.avail_out;
            if (r == Z_STREAM_END) {
                // The next member, if any, starts with a fresh state (which forgets the header).
                inflateReset(&zs);
                header = gz_header{};
                inflateGetHeader(&zs, &header);
                memberStart = true;
                continue;
            }
            // No progress only happens with no input left, which the next round sees.
            if (r == Z_OK || r == Z_BUF_ERROR)
                continue;
            if (r == Z_MEM_ERROR)
                return Fault::NoMemory;
            if (r == Z_DATA_ERROR && header.done != 1)
                return Fault::BadHeader;
            if (r == Z_DATA_ERROR && zs.msg &&
                (std::strcmp(zs.msg, "incorrect data check") == 0 ||
                 std::strcmp(zs.msg, "incorrect length check") == 0))
                return Fault::Checksum;
            return Fault::Corrupt;
        }
        return Fault::None;
    }

    // Inflates every member from here to the end with zlib. first: at the file's start (where
    // anything but gzip is no gzip file, rather than data after its end).
    Fault runStream(Input& in, bool first) {
        z_stream zs{};
        if (inflateInit2(&zs, 15 + 16) != Z_OK)
            return Fault::NoMemory;
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, inflateEnd);
        gz_header header{};
        inflateGetHeader(&zs, &header);

        Chunk c;
        quint64 seq = 0;
        Fault f = Fault::None;
        try {
            f = inflateMembers(in, first, zs, header, c, seq);
        } catch (const ReadFailure&) {
            f = readFailed();
        }
        // A numbered chunk must reach the reader, even empty.
        if (c.bytes.capacity) {
            c.compressedEnd = in.pos();
            deliver(seq, std::move(c));
        }
        return f;
    }

    QIODevice& source;
    std::atomic<bool>& bgzf;
    const qint64 start;
    const bool streamOnly;

    std::mutex mutex;
    std::condition_variable ready; // a chunk is done, or the end is known
    std::condition_variable room;  // the reader gave a buffer back, or a fault stops all
    std::condition_variable work;  // a job is queued
    bool cancelled = false;
    std::atomic<bool> stop{false};
    bool failed = false;
    bool ended = false;
    quint64 endSeq = 0;
    qint64 endPos = 0;
    quint64 issued = 0;
    quint64 consumed = 0;
    size_t ahead = 0;
    std::map<quint64, Chunk> done;
    std::deque<Job> jobs;
    std::vector<Buffer> spareBuffers;
    std::vector<std::vector<uchar>> spareInputs;
    QString readError;

    // The reader's side, touched by the reading thread only.
    Chunk current;
    size_t pos = 0;
    Fault fault = Fault::None;
    bool finished = false;

    // Read on the reading thread (a small source), and whether that has happened.
    const bool inlined;
    bool inlineRun = false;
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inlineDecompressor{
        nullptr, libdeflate_free_decompressor};

    std::vector<JobHandle> workers;
    JobHandle producer;
};

GzipDevice::GzipDevice(const QString& fileName, QObject* parent)
    : QIODevice(parent), ownFile(std::make_unique<QFile>(fileName)), source(ownFile.get()) {}

GzipDevice::GzipDevice(QIODevice* source, QObject* parent) : QIODevice(parent), source(source) {}

GzipDevice::~GzipDevice() {
    GzipDevice::close();
}

bool GzipDevice::isGzip(QByteArrayView head) {
    return hasMagic(reinterpret_cast<const uchar*>(head.data()), size_t(head.size()));
}

bool GzipDevice::open(OpenMode mode) {
    if (!openSource(mode))
        return false;
    pipeline = std::make_unique<Pipeline>(*source, bgzf, 0, false);
    return QIODevice::open(mode);
}

bool GzipDevice::openAtBlock(qint64 offset) {
    if (!openSource(ReadOnly))
        return false;
    // The whole block must be there, its header sound and its size within the file: an
    // offset that is not a block's (an index of another file) reads nothing.
    const auto noBlock = [this, offset] {
        if (ownFile)
            ownFile->close();
        setErrorString(tr("The compressed file has no block at byte %1.").arg(offset));
        return false;
    };
    if (source->isSequential() || offset < 0 || offset >= sourceSize || !source->seek(offset))
        return noBlock();
    constexpr qint64 largestBlock = 64 * 1024;
    const QByteArray head = source->read(largestBlock);
    BlockInfo b;
    size_t need = 0;
    if (parseBgzf(reinterpret_cast<const uchar*>(head.constData()), size_t(head.size()), b, need) !=
            Parse::Block ||
        !source->seek(offset))
        return noBlock();
    compressedPos.store(offset);
    pipeline = std::make_unique<Pipeline>(*source, bgzf, offset, false);
    return QIODevice::open(ReadOnly);
}

bool GzipDevice::openSource(OpenMode mode) {
    if (isOpen()) {
        setErrorString(tr("The device is already open."));
        return false;
    }
    if (mode & WriteOnly) {
        setErrorString(tr("A compressed file can only be read."));
        return false;
    }
    if (!source) {
        setErrorString(tr("There is no file to read."));
        return false;
    }
    if (ownFile ? !ownFile->open(QIODevice::ReadOnly)
                : !source->isOpen() && !source->open(QIODevice::ReadOnly)) {
        setErrorString(source->errorString());
        return false;
    }
    if (!source->isReadable() || (!source->isSequential() && !source->seek(0))) {
        setErrorString(tr("The compressed file could not be read: %1").arg(source->errorString()));
        return false;
    }
    sourceSize = source->isSequential() ? -1 : source->size();
    compressedPos.store(0);
    bgzf.store(false);
    return true;
}

void GzipDevice::close() {
    if (isOpen())
        QIODevice::close();
    // Stops the threads before the file they read goes.
    pipeline.reset();
    if (ownFile)
        ownFile->close();
}

bool GzipDevice::atEnd() const {
    if (!isOpen() || !pipeline)
        return true;
    return QIODevice::bytesAvailable() == 0 && pipeline->atEnd();
}

qint64 GzipDevice::bytesAvailable() const {
    return QIODevice::bytesAvailable() + (pipeline ? pipeline->available() : 0);
}

std::vector<JobHandle> GzipDevice::tasks() const {
    return pipeline ? pipeline->tasks() : std::vector<JobHandle>();
}

qint64 GzipDevice::sizeHint() const {
    const auto* file = qobject_cast<const QFile*>(source);
    if (!file)
        return -1;
    // A handle of its own: the open one belongs to the producer thread.
    QFile f(file->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const size_t n = size_t(f.size());
    const uchar* const p = n >= 18 ? f.map(0, qint64(n)) : nullptr;
    if (!p)
        return -1;
    BlockInfo b;
    size_t need = 0;
    qint64 total = -1;
    if (parseBgzf(p, n, b, need) == Parse::Block) {
        // Only the headers are touched: a few pages per 64 KiB block.
        total = 0;
        // A block claims no more than the reading would take it to hold.
        for (size_t at = 0; at < n && parseBgzf(p + at, n - at, b, need) == Parse::Block;
             at += b.size)
            total += qint64(std::min(b.isize, (b.size - b.dataOffset - 8) * MaxRatio + 64));
    } else if (hasMagic(p, n)) {
        // A one-member file's size modulo 4 GiB, as gzip keeps it; no more than deflate allows.
        total = std::min<qint64>(le32(p + n - 4), qint64(n) * qint64(MaxRatio));
    }
    f.unmap(const_cast<uchar*>(p));
    return total;
}

qint64 GzipDevice::readData(char* data, qint64 maxSize) {
    while (pipeline) {
        const qint64 got = pipeline->read(data, maxSize, compressedPos);
        if (got >= 0)
            return got;
        setErrorString(pipeline->faultText());
        // Going back is only possible on a random-access source; else the fault stands.
        const qint64 at = pipeline->resumeOffset();
        if (at < 0 || source->isSequential())
            return -1;
        pipeline.reset();
        if (source->seek(at))
            pipeline = std::make_unique<Pipeline>(*source, bgzf, at, true);
    }
    return -1;
}

qint64 GzipDevice::writeData(const char*, qint64) {
    return -1;
}
