#include "document/packedsequence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// How a block is kept. Each block of BlockBases bytes (the last may be shorter) is packed on its
// own, once it is full or at finish():
//  - Packed: two bits a position (A 0, C 1, T 2, G 3: bits 1-2 of the letter, either case),
//    beside two sorted run tables: the stretches that are not A/C/G/T (each one repeated byte,
//    kept upper case when it is an ASCII letter) and the stretches of lower-case ASCII letters.
//    Decoding writes the letters from the bits, then each byte run over them, then sets the
//    lower-case bit over each case run.
//  - NoCodes: the same with no bits, when byte runs cover the whole block (long N runs).
//  - Raw: the bytes as they are, whenever the tables would make the block no smaller.
// So a block never takes more than its bytes, and a finished sequence holds nothing mutable:
// readers only look things up.
static_assert(std::endian::native == std::endian::little, "the packing reads words little-endian");

namespace {

struct CaseRun {
    quint16 start;
    quint16 last;
};

struct ByteRun {
    quint16 start;
    quint16 last;
    quint8 byte;
    quint8 unused;
};

constexpr qint64 maxBlock = PackedSequence::BlockBases;
static_assert(maxBlock <= 65536, "run offsets are 16-bit");
static_assert(maxBlock % 8 == 0, "blocks are packed a word at a time");

// Bytes of two-bit codes for n positions, padded so the run tables after them stay aligned.
constexpr qint64 codeBytes(qint64 n) {
    return ((n + 3) / 4 + 3) & ~qint64(3);
}

// The run tables a block may hold before the raw bytes are no larger.
constexpr qint64 caseRunsFor(qint64 n) {
    return n / qint64(sizeof(CaseRun)) + 2;
}
constexpr qint64 byteRunsFor(qint64 n) {
    return n / qint64(sizeof(ByteRun)) + 2;
}
// The packer's room for a block of n bytes.
constexpr qint64 scratchFor(qint64 n) {
    return codeBytes(n) + caseRunsFor(n) * qint64(sizeof(CaseRun)) +
           byteRunsFor(n) * qint64(sizeof(ByteRun));
}
// The open block's first room: a short sequence is not given a whole block.
constexpr qint64 firstOpenBytes = 4096;

// Four letters for each byte of codes.
constexpr std::array<std::array<char, 4>, 256> makeLetters() {
    std::array<std::array<char, 4>, 256> out{};
    constexpr char letter[4] = {'A', 'C', 'T', 'G'};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 4; ++k)
            out[std::size_t(v)][std::size_t(k)] = letter[(v >> (2 * k)) & 3];
    return out;
}
constexpr auto letters = makeLetters();

constexpr quint64 ones = 0x0101010101010101ull;

// 0x80 in each byte of v that is zero, nothing elsewhere (exact: no carry crosses bytes).
inline quint64 zeroBytes(quint64 v) {
    const quint64 low = 0x7f7f7f7f7f7f7f7full;
    return ~(((v & low) + low) | v | low);
}

// The codes of eight letters (bits 1-2 of each byte), sixteen bits, position k at bits 2k.
inline quint16 packWord(quint64 x) {
    quint64 c = (x >> 1) & (ones * 3);
    c = (c | (c >> 6)) & 0x000f000f000f000full;
    c = (c | (c >> 12)) & 0x000000ff000000ffull;
    c = c | (c >> 24);
    return quint16(c);
}

inline bool isAcgt(uchar b) {
    const uchar u = b & 0xdf;
    return u == 'A' || u == 'C' || u == 'G' || u == 'T';
}

inline bool isLower(uchar b) {
    return b >= 'a' && b <= 'z';
}

struct Block {
    enum Kind : quint8 { Raw, Packed, NoCodes };
    std::unique_ptr<uchar[]> payload;
    quint32 bases = 0;
    quint32 payloadBytes = 0;
    quint16 caseRuns = 0;
    quint16 byteRuns = 0;
    Kind kind = Raw;

    const uchar* codes() const { return payload.get(); }
    const CaseRun* cases() const {
        return reinterpret_cast<const CaseRun*>(payload.get() +
                                                (kind == Packed ? codeBytes(bases) : 0));
    }
    const ByteRun* runs() const {
        return reinterpret_cast<const ByteRun*>(reinterpret_cast<const uchar*>(cases()) +
                                                caseRuns * sizeof(CaseRun));
    }
};

// Writes positions first .. first + count - 1 of block b to out.
void decode(const Block& b, qint64 first, qint64 count, char* out) {
    if (count <= 0)
        return;
    if (b.kind == Block::Raw) {
        std::memcpy(out, b.payload.get() + first, std::size_t(count));
        return;
    }
    const qint64 end = first + count;
    if (b.kind == Block::Packed) {
        const uchar* codes = b.codes();
        qint64 pos = first;
        char* o = out;
        for (; (pos & 3) && pos < end; ++pos)
            *o++ = letters[codes[pos >> 2]][std::size_t(pos & 3)];
        for (; pos + 16 <= end; pos += 16, o += 16) {
            std::memcpy(o, letters[codes[pos >> 2]].data(), 4);
            std::memcpy(o + 4, letters[codes[(pos >> 2) + 1]].data(), 4);
            std::memcpy(o + 8, letters[codes[(pos >> 2) + 2]].data(), 4);
            std::memcpy(o + 12, letters[codes[(pos >> 2) + 3]].data(), 4);
        }
        for (; pos + 4 <= end; pos += 4, o += 4)
            std::memcpy(o, letters[codes[pos >> 2]].data(), 4);
        for (; pos < end; ++pos)
            *o++ = letters[codes[pos >> 2]][std::size_t(pos & 3)];
    }
    const ByteRun* runs = b.runs();
    const ByteRun* runsEnd = runs + b.byteRuns;
    for (const ByteRun* r = std::partition_point(
             runs, runsEnd, [first](const ByteRun& run) { return run.last < first; });
         r != runsEnd && r->start < end; ++r) {
        const qint64 from = std::max<qint64>(r->start, first);
        const qint64 to = std::min<qint64>(qint64(r->last) + 1, end);
        std::memset(out + (from - first), r->byte, std::size_t(to - from));
    }
    const CaseRun* cases = b.cases();
    const CaseRun* casesEnd = cases + b.caseRuns;
    for (const CaseRun* r = std::partition_point(
             cases, casesEnd, [first](const CaseRun& run) { return run.last < first; });
         r != casesEnd && r->start < end; ++r) {
        const qint64 from = std::max<qint64>(r->start, first);
        const qint64 to = std::min<qint64>(qint64(r->last) + 1, end);
        char* o = out + (from - first);
        const qint64 n = to - from;
        qint64 k = 0;
        for (; k + 8 <= n; k += 8) {
            quint64 v;
            std::memcpy(&v, o + k, 8);
            v |= ones * 0x20;
            std::memcpy(o + k, &v, 8);
        }
        for (; k < n; ++k)
            o[k] = char(o[k] | 0x20);
    }
}

char byteAt(const Block& b, qint64 offset) {
    if (b.kind == Block::Raw)
        return char(b.payload[std::size_t(offset)]);
    uchar out = 0;
    const ByteRun* runs = b.runs();
    const ByteRun* r = std::partition_point(
        runs, runs + b.byteRuns, [offset](const ByteRun& run) { return run.last < offset; });
    if (r != runs + b.byteRuns && r->start <= offset)
        out = r->byte;
    else
        out = uchar(letters[b.codes()[offset >> 2]][std::size_t(offset & 3)]);
    const CaseRun* cases = b.cases();
    const CaseRun* c = std::partition_point(
        cases, cases + b.caseRuns, [offset](const CaseRun& run) { return run.last < offset; });
    if (c != cases + b.caseRuns && c->start <= offset)
        out |= 0x20;
    return char(out);
}

} // namespace

struct PackedSequence::Store {
    std::vector<Block> blocks;
    // Bytes in blocks (all full but, once finished, perhaps the last).
    qint64 packedBases = 0;
    qint64 payloadBytes = 0;
    // The block being filled, raw.
    std::unique_ptr<char[]> open;
    qint64 openSize = 0;
    qint64 openCapacity = 0;
    // Room the packer works in, kept while building.
    std::unique_ptr<uchar[]> codeScratch;
    std::unique_ptr<CaseRun[]> caseScratch;
    std::unique_ptr<ByteRun[]> runScratch;
    qint64 scratchBases = 0; // the block size the packer's room is made for
    bool finished = false;

    qint64 size() const { return packedBases + openSize; }

    // Room for need bytes in the open block, grown by doubling up to a whole block.
    void ensureOpen(qint64 need) {
        if (openCapacity >= need)
            return;
        const qint64 grown = openCapacityFor(need);
        auto bigger = std::make_unique_for_overwrite<char[]>(std::size_t(grown));
        if (openSize > 0)
            std::memcpy(bigger.get(), open.get(), std::size_t(openSize));
        open = std::move(bigger);
        openCapacity = grown;
    }
    // What the open block's room grows to for need bytes.
    qint64 openCapacityFor(qint64 need) const {
        if (openCapacity >= need)
            return openCapacity;
        return std::min(maxBlock, std::max({need, 2 * openCapacity, firstOpenBytes}));
    }

    // Packs n bytes (n <= BlockBases) into a new block at the end.
    void pack(const char* bytes, qint64 n);
    // Turns the last block back into open bytes (the open block must be empty).
    void reopenLast();
    void releaseBuilding() {
        open.reset();
        openCapacity = 0;
        scratchBases = 0;
        codeScratch.reset();
        caseScratch.reset();
        runScratch.reset();
        if (blocks.capacity() > blocks.size())
            blocks.shrink_to_fit();
    }
};

void PackedSequence::Store::pack(const char* bytes, qint64 n) {
    if (scratchBases < n) {
        codeScratch = std::make_unique<uchar[]>(std::size_t(codeBytes(n)));
        caseScratch = std::make_unique<CaseRun[]>(std::size_t(caseRunsFor(n)));
        runScratch = std::make_unique<ByteRun[]>(std::size_t(byteRunsFor(n)));
        scratchBases = n;
    }
    uchar* codes = codeScratch.get();
    CaseRun* cases = caseScratch.get();
    ByteRun* runs = runScratch.get();
    qint64 caseCount = 0;
    qint64 runCount = 0;
    qint64 runBases = 0;
    bool lower = false;
    qint64 lowerStart = 0;
    const qint64 codeSize = codeBytes(n);
    // Tables past this are no smaller than the bytes themselves.
    const qint64 budget = n - codeSize;
    bool raw = budget <= 0;

    const auto tablesBytes = [&] {
        return caseCount * qint64(sizeof(CaseRun)) + runCount * qint64(sizeof(ByteRun));
    };
    // Inlined into both loops: a call a byte costs more than the byte's work.
    const auto oneByte = [&](qint64 pos) __attribute__((always_inline)) {
        const uchar b = uchar(bytes[pos]);
        const bool l = isLower(b);
        if (l != lower) {
            if (l) {
                lowerStart = pos;
            } else {
                cases[caseCount++] = {quint16(lowerStart), quint16(pos - 1)};
                if (tablesBytes() >= budget)
                    return false;
            }
            lower = l;
        }
        if (!isAcgt(b)) {
            const quint8 kept = l ? quint8(b & 0xdf) : quint8(b);
            ++runBases;
            if (runCount > 0 && runs[runCount - 1].byte == kept &&
                runs[runCount - 1].last + 1 == pos) {
                ++runs[runCount - 1].last;
            } else {
                runs[runCount++] = {quint16(pos), quint16(pos), kept, 0};
                if (tablesBytes() >= budget)
                    return false;
            }
        }
        return true;
    };

    qint64 pos = 0;
    if (!raw) {
        const quint64 upperMask = ones * 0xdf;
        for (; pos + 8 <= n; pos += 8) {
            quint64 x;
            std::memcpy(&x, bytes + pos, 8);
            const quint16 word = packWord(x);
            std::memcpy(codes + pos / 4, &word, 2);
            const quint64 y = x & upperMask;
            const quint64 acgt = zeroBytes(y ^ (ones * 'A')) | zeroBytes(y ^ (ones * 'C')) |
                                 zeroBytes(y ^ (ones * 'G')) | zeroBytes(y ^ (ones * 'T'));
            if (acgt == ones * 0x80 && (x & (ones * 0x20)) == (lower ? ones * 0x20 : 0))
                continue;
            // A word of the byte the last run holds, right after it: the run grows (N runs).
            if (runCount > 0 && x == ones * (x & 0xff) && runs[runCount - 1].last + 1 == pos) {
                const uchar b = uchar(x & 0xff);
                const bool l = isLower(b);
                if (l == lower && runs[runCount - 1].byte == (l ? (b & 0xdf) : b)) {
                    runs[runCount - 1].last = quint16(runs[runCount - 1].last + 8);
                    runBases += 8;
                    continue;
                }
            }
            bool fits = true;
            for (qint64 k = 0; k < 8 && fits; ++k)
                fits = oneByte(pos + k);
            if (!fits) {
                raw = true;
                break;
            }
        }
    }
    if (!raw) {
        for (qint64 k = pos / 4; k < codeSize; ++k)
            codes[k] = 0;
        for (; pos < n; ++pos) {
            codes[pos / 4] |= uchar(((uchar(bytes[pos]) >> 1) & 3) << (2 * (pos & 3)));
            if (!oneByte(pos)) {
                raw = true;
                break;
            }
        }
    }
    if (!raw && lower) {
        cases[caseCount++] = {quint16(lowerStart), quint16(n - 1)};
        raw = tablesBytes() >= budget;
    }

    Block b;
    b.bases = quint32(n);
    if (raw) {
        b.kind = Block::Raw;
        b.payloadBytes = quint32(n);
        b.payload = std::make_unique_for_overwrite<uchar[]>(std::size_t(n));
        std::memcpy(b.payload.get(), bytes, std::size_t(n));
    } else {
        b.kind = runBases == n ? Block::NoCodes : Block::Packed;
        const qint64 bits = b.kind == Block::Packed ? codeSize : 0;
        const qint64 caseBytes = caseCount * qint64(sizeof(CaseRun));
        const qint64 runBytes = runCount * qint64(sizeof(ByteRun));
        b.payloadBytes = quint32(bits + caseBytes + runBytes);
        b.caseRuns = quint16(caseCount);
        b.byteRuns = quint16(runCount);
        b.payload = std::make_unique_for_overwrite<uchar[]>(std::size_t(b.payloadBytes));
        std::memcpy(b.payload.get(), codes, std::size_t(bits));
        std::memcpy(b.payload.get() + bits, cases, std::size_t(caseBytes));
        std::memcpy(b.payload.get() + bits + caseBytes, runs, std::size_t(runBytes));
    }
    payloadBytes += b.payloadBytes;
    packedBases += n;
    blocks.push_back(std::move(b));
}

void PackedSequence::Store::reopenLast() {
    const Block& last = blocks.back();
    ensureOpen(last.bases);
    decode(last, 0, last.bases, open.get());
    openSize = last.bases;
    packedBases -= last.bases;
    payloadBytes -= last.payloadBytes;
    blocks.pop_back();
}

PackedSequence::PackedSequence() : store(std::make_unique<Store>()) {}
PackedSequence::~PackedSequence() = default;
PackedSequence::PackedSequence(PackedSequence&&) noexcept = default;
PackedSequence& PackedSequence::operator=(PackedSequence&&) noexcept = default;

PackedSequence PackedSequence::fromLatin1(QByteArrayView bytes) {
    PackedSequence s;
    s.append(bytes.data(), bytes.size());
    s.finish();
    return s;
}

PackedSequence PackedSequence::fromChars(const QChar* chars, qint64 count) {
    PackedSequence s;
    s.reserve(count);
    constexpr qint64 piece = 1 << 16;
    std::vector<char> buffer(std::size_t(std::min(count, piece)));
    for (qint64 at = 0; at < count; at += piece) {
        const qint64 n = std::min(piece, count - at);
        for (qint64 i = 0; i < n; ++i) {
            const char16_t u = chars[at + i].unicode();
            buffer[std::size_t(i)] = u < 256 ? char(u) : '?';
        }
        s.append(buffer.data(), n);
    }
    s.finish();
    return s;
}

qint64 PackedSequence::size() const {
    return store ? store->size() : 0;
}

char PackedSequence::at(qint64 i) const {
    Q_ASSERT(i >= 0 && i < size());
    if (i >= store->packedBases)
        return store->open[std::size_t(i - store->packedBases)];
    return byteAt(store->blocks[std::size_t(i / BlockBases)], i % BlockBases);
}

void PackedSequence::copyOut(qint64 first, qint64 count, char* out) const {
    Q_ASSERT(first >= 0 && count >= 0 && first + count <= size());
    if (count <= 0)
        return;
    const qint64 end = first + count;
    qint64 pos = first;
    while (pos < end && pos < store->packedBases) {
        const qint64 index = pos / BlockBases;
        const qint64 offset = pos - index * BlockBases;
        const Block& b = store->blocks[std::size_t(index)];
        const qint64 n = std::min<qint64>(end - pos, b.bases - offset);
        decode(b, offset, n, out);
        out += n;
        pos += n;
    }
    if (pos < end)
        std::memcpy(out, store->open.get() + (pos - store->packedBases), std::size_t(end - pos));
}

void PackedSequence::copyOut(qint64 first, qint64 count, QChar* out) const {
    constexpr qint64 piece = 4096;
    char buffer[piece];
    for (qint64 done = 0; done < count; done += piece) {
        const qint64 n = std::min(piece, count - done);
        copyOut(first + done, n, buffer);
        for (qint64 i = 0; i < n; ++i)
            out[done + i] = QChar(char16_t(static_cast<unsigned char>(buffer[i])));
    }
}

std::vector<QChar> PackedSequence::toChars() const {
    std::vector<QChar> out(static_cast<std::size_t>(size()));
    copyOut(0, size(), out.data());
    return out;
}

qint64 PackedSequence::heldBytes() const {
    if (!store)
        return 0;
    const Store& s = *store;
    const qint64 allocated = qint64(s.blocks.capacity() * sizeof(Block)) + s.payloadBytes +
                             s.openCapacity + (s.scratchBases > 0 ? scratchFor(s.scratchBases) : 0);
    // An empty store has taken nothing beyond its handle.
    return allocated > 0 ? qint64(sizeof(Store)) + allocated : 0;
}

qint64 PackedSequence::heldBytesAfter(qint64 more) const {
    more = std::max<qint64>(more, 0);
    const qint64 held = heldBytes();
    if (!store)
        return qint64(sizeof(Store)) + worstCaseBytes(more);
    const Store& s = *store;
    // Packed bytes never take more than the bytes themselves; what may come on top is the
    // building room not yet taken and the block list growing (to twice the blocks at most).
    const qint64 blocksAfter = (s.size() + more + BlockBases - 1) / BlockBases;
    const qint64 listAfter =
        std::max<qint64>(qint64(s.blocks.capacity()), 2 * blocksAfter + 16) * qint64(sizeof(Block));
    const qint64 listGrowth = listAfter - qint64(s.blocks.capacity() * sizeof(Block));
    const qint64 reach = std::min(maxBlock, s.openSize + more);
    const qint64 openGrowth = s.openCapacityFor(reach) - s.openCapacity;
    const qint64 scratchNow = s.scratchBases > 0 ? scratchFor(s.scratchBases) : 0;
    const qint64 scratchGrowth =
        std::max<qint64>(scratchFor(std::max(s.scratchBases, reach)) - scratchNow, 0);
    return std::max<qint64>(held, qint64(sizeof(Store))) + more + openGrowth + scratchGrowth +
           listGrowth;
}

qint64 PackedSequence::worstCaseBytes(qint64 count) {
    count = std::max<qint64>(count, 0);
    const qint64 blockCount = (count + BlockBases - 1) / BlockBases;
    // Every block at most its bytes; the block list as it grows (at most twice what it holds);
    // the open block and the packer's room while building.
    const qint64 largestBlock = std::min(count, maxBlock);
    const qint64 openRoom = count > 0 ? std::min(maxBlock, std::max(2 * count, firstOpenBytes)) : 0;
    return count + (2 * blockCount + 16) * qint64(sizeof(Block)) + openRoom +
           scratchFor(largestBlock) + qint64(sizeof(Store));
}

void PackedSequence::append(const char* bytes, qint64 n) {
    if (n <= 0)
        return;
    if (!store)
        store = std::make_unique<Store>();
    Store& s = *store;
    if (s.finished) {
        // A finished sequence grows again from its last block.
        s.finished = false;
        if (s.openSize == 0 && !s.blocks.empty() && s.blocks.back().bases < BlockBases)
            s.reopenLast();
    }
    while (n > 0) {
        if (s.openSize == 0 && n >= BlockBases) {
            s.pack(bytes, BlockBases);
            bytes += BlockBases;
            n -= BlockBases;
            continue;
        }
        const qint64 take = std::min(n, BlockBases - s.openSize);
        s.ensureOpen(s.openSize + take);
        std::memcpy(s.open.get() + s.openSize, bytes, std::size_t(take));
        s.openSize += take;
        bytes += take;
        n -= take;
        if (s.openSize == BlockBases) {
            s.pack(s.open.get(), BlockBases);
            s.openSize = 0;
        }
    }
}

void PackedSequence::truncate(qint64 n) {
    if (!store || n >= size())
        return;
    n = std::max<qint64>(n, 0);
    Store& s = *store;
    if (n < s.packedBases) {
        // The cut falls in a packed block: drop the blocks after it and reopen it.
        const std::size_t keep = std::size_t(n / BlockBases) + 1;
        s.openSize = 0;
        while (s.blocks.size() > keep) {
            s.packedBases -= s.blocks.back().bases;
            s.payloadBytes -= s.blocks.back().payloadBytes;
            s.blocks.pop_back();
        }
        if (s.blocks.capacity() > 2 * s.blocks.size() + 8)
            s.blocks.shrink_to_fit();
        s.reopenLast();
    }
    s.openSize = n - s.packedBases;
    if (s.finished) {
        s.finished = false;
        finish();
    }
}

void PackedSequence::finish() {
    if (!store)
        store = std::make_unique<Store>();
    Store& s = *store;
    if (s.openSize > 0) {
        s.pack(s.open.get(), s.openSize);
        s.openSize = 0;
    }
    s.releaseBuilding();
    s.finished = true;
}

bool PackedSequence::isFinished() const {
    return store && store->finished;
}

void PackedSequence::clear() {
    store = std::make_unique<Store>();
}

void PackedSequence::reserve(qint64 n) {
    // A hint from a file's size: capped, so a wrong one cannot take much.
    constexpr qint64 most = qint64(1) << 36;
    if (n > 0 && store)
        store->blocks.reserve(std::size_t(std::min(n, most) / BlockBases + 1));
}

PackedSequence::Cursor::Cursor(const PackedSequence& sequence)
    : sequence(&sequence), block(std::make_unique<char[]>(std::size_t(BlockBases))) {}
PackedSequence::Cursor::~Cursor() = default;
PackedSequence::Cursor::Cursor(Cursor&&) noexcept = default;

void PackedSequence::Cursor::load(qint64 i) {
    blockStart = i - i % BlockBases;
    blockSize = std::min(BlockBases, sequence->size() - blockStart);
    sequence->copyOut(blockStart, blockSize, block.get());
}

bool PackedSequence::operator==(const PackedSequence& other) const {
    if (size() != other.size())
        return false;
    Cursor mine(*this);
    Cursor theirs(other);
    for (qint64 at = 0; at < size();) {
        qint64 na = 0;
        qint64 nb = 0;
        const char* a = mine.spanAt(at, na);
        const char* b = theirs.spanAt(at, nb);
        const qint64 n = std::min(na, nb);
        if (n <= 0 || std::memcmp(a, b, std::size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}
