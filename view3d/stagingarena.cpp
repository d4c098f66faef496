#include "view3d/stagingarena.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

namespace stagingmemory {
namespace {

// Aligned to their size, so that a block finds its arena by masking its address; a multiple
// of the huge page size.
constexpr std::size_t arenaBytes = std::size_t(32) << 20;
constexpr std::size_t headerBytes = 4096;

struct Arena {
    // The blocks handed out and not freed, plus one while a thread still fills the arena.
    std::atomic<std::size_t> live{1};
};

// The arenas mapped now: a block is in one when its masked address is here.
std::mutex registryLock;
std::unordered_set<std::uintptr_t>& registry() {
    static std::unordered_set<std::uintptr_t> arenas;
    return arenas;
}

std::size_t pageBytes() {
    static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

void* mapBlock(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

Arena* mapArena() {
    // Twice the size, then the unaligned ends cut off.
    auto* raw = static_cast<char*>(mapBlock(2 * arenaBytes));
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (address + arenaBytes - 1) & ~(arenaBytes - 1);
    const std::size_t head = aligned - address;
    if (head > 0)
        munmap(raw, head);
    if (arenaBytes - head > 0)
        munmap(reinterpret_cast<char*>(aligned) + arenaBytes, arenaBytes - head);
    void* base = reinterpret_cast<void*>(aligned);
    // Only a hint: without huge pages the arena works the same, a little slower.
    madvise(base, arenaBytes, MADV_HUGEPAGE);
    {
        const std::lock_guard<std::mutex> hold(registryLock);
        registry().insert(aligned);
    }
    return new (base) Arena;
}

void release(Arena* arena) {
    if (arena->live.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(arena);
    {
        const std::lock_guard<std::mutex> hold(registryLock);
        registry().erase(base);
    }
    arena->~Arena();
    munmap(arena, arenaBytes);
}

Arena* arenaOf(void* block) {
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block) & ~(arenaBytes - 1);
    const std::lock_guard<std::mutex> hold(registryLock);
    return registry().count(base) ? reinterpret_cast<Arena*>(base) : nullptr;
}

// The arena this thread fills, while in a scope.
struct Filling {
    int scopes = 0;
    Arena* arena = nullptr;
    std::size_t used = 0;
};
thread_local Filling filling;

} // namespace

void* allocate(std::size_t bytes) {
    if (filling.scopes == 0 || bytes > arenaBytes - headerBytes)
        return mapBlock(bytes);
    // Blocks start on a page, so that a freed one can give its own pages back.
    const std::size_t page = pageBytes();
    const std::size_t rounded = (bytes + page - 1) / page * page;
    if (!filling.arena || filling.used + rounded > arenaBytes) {
        if (filling.arena)
            release(filling.arena);
        filling.arena = nullptr;
        filling.arena = mapArena();
        filling.used = headerBytes;
    }
    char* block = reinterpret_cast<char*>(filling.arena) + filling.used;
    filling.used += rounded;
    filling.arena->live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void deallocate(void* block, std::size_t bytes) {
    Arena* arena = arenaOf(block);
    if (!arena) {
        munmap(block, bytes);
        return;
    }
    // The last block of an arena goes with it; any other gives its pages back now (and
    // before it lets go: once it has, the arena may be gone).
    if (arena->live.load(std::memory_order_acquire) > 1) {
        const std::size_t page = pageBytes();
        madvise(block, (bytes + page - 1) / page * page, MADV_DONTNEED);
    }
    release(arena);
}

ArenaScope::ArenaScope() {
    ++filling.scopes;
}

ArenaScope::~ArenaScope() {
    if (--filling.scopes > 0 || !filling.arena)
        return;
    release(filling.arena);
    filling.arena = nullptr;
}

std::size_t arenaCount() {
    const std::lock_guard<std::mutex> hold(registryLock);
    return registry().size();
}

} // namespace stagingmemory
