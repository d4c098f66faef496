#include "document/packedsequence.h"

#include <algorithm>
#include <cstring>

// A byte a base for now; the packed blocks replace this store behind the same interface.
struct PackedSequence::Store {
    std::vector<char> bytes;
    bool finished = false;
};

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
    return store ? qint64(store->bytes.size()) : 0;
}

char PackedSequence::at(qint64 i) const {
    return store->bytes[std::size_t(i)];
}

void PackedSequence::copyOut(qint64 first, qint64 count, char* out) const {
    if (count > 0)
        std::memcpy(out, store->bytes.data() + first, std::size_t(count));
}

void PackedSequence::copyOut(qint64 first, qint64 count, QChar* out) const {
    const char* p = store->bytes.data() + first;
    for (qint64 i = 0; i < count; ++i)
        out[i] = QChar(char16_t(static_cast<unsigned char>(p[i])));
}

std::vector<QChar> PackedSequence::toChars() const {
    std::vector<QChar> out(static_cast<std::size_t>(size()));
    copyOut(0, size(), out.data());
    return out;
}

qint64 PackedSequence::heldBytes() const {
    return store ? qint64(store->bytes.capacity()) : 0;
}

qint64 PackedSequence::worstCaseBytes(qint64 count) {
    return std::max<qint64>(count, 0) + 4096;
}

void PackedSequence::append(const char* bytes, qint64 n) {
    if (n > 0)
        store->bytes.insert(store->bytes.end(), bytes, bytes + n);
}

void PackedSequence::truncate(qint64 n) {
    if (n < size())
        store->bytes.resize(std::size_t(std::max<qint64>(n, 0)));
}

void PackedSequence::finish() {
    store->bytes.shrink_to_fit();
    store->finished = true;
}

bool PackedSequence::isFinished() const {
    return store->finished;
}

void PackedSequence::clear() {
    store = std::make_unique<Store>();
}

void PackedSequence::reserve(qint64 n) {
    if (n > 0)
        store->bytes.reserve(std::size_t(n));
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
