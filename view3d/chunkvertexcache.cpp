/*
 * Keeps made chunk vertices in one process-wide store: a list in order of use holds the entries, a
 * map finds them by serial, and a running byte count is held against a cap. A hit moves its entry
 * to the front and hands out a shared handle. A miss makes the vertices without the lock, then
 * looks again before it inserts and evicts from the back. One mutex guards list, map and byte
 * count, so each change has to bring all three into step before releasing it.
 */
#include "view3d/chunkvertexcache.h"

#include "view3d/chunkregenerator.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>

namespace {

using Held = std::shared_ptr<const DisplayList::Staging>;

struct Entry {
    std::uint64_t serial;
    Held vertices;
    std::size_t bytes;
};

// Most lately used at the front.
struct Cache {
    std::mutex lock;
    std::list<Entry> order;
    // List iterators survive a splice, so moving an entry to the front needs no change here.
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> bySerial;
    std::size_t bytes = 0;
    std::size_t cap = std::size_t(96) << 20;
    std::atomic<std::uint64_t> made{0};

    // Call with the lock held. With entries of 50, 40 and 30 MiB from front to back and a limit of
    // 96, the 30 goes and the loop stops at 90.
    void evictTo(std::size_t limit) {
        // The entry in front is the one just used: it stays even when it alone passes the cap.
        while (bytes > limit && order.size() > 1) {
            const Entry& last = order.back();
            bytes -= last.bytes;
            bySerial.erase(last.serial);
            order.pop_back();
        }
    }
};

// Never destroyed: chunks may go on the release worker while the program exits.
Cache& cache() {
    static Cache* const instance = new Cache;
    return *instance;
}

} // namespace

std::shared_ptr<const DisplayList::Staging> ChunkVertexCache::get(const DisplayList& chunk) {
    const auto& regenerator = chunk.getRegenerator();
    if (!regenerator)
        return nullptr;
    return get(chunk.getSerial(),
               [&](DisplayList::Staging& out) { return regenerator->regenerate(chunk, out); });
}

std::shared_ptr<const DisplayList::Staging> ChunkVertexCache::get(std::uint64_t serial,
                                                                  const Make& make) {
    Cache& c = cache();
    {
        const std::lock_guard<std::mutex> hold(c.lock);
        const auto found = c.bySerial.find(serial);
        if (found != c.bySerial.end()) {
            c.order.splice(c.order.begin(), c.order, found->second);
            return found->second->vertices;
        }
    }
    // Outside the lock: other threads look up or regenerate other chunks meanwhile.
    auto made = std::make_shared<DisplayList::Staging>();
    // A failed make stores nothing, so the next request for this serial tries again.
    if (!make(*made))
        return nullptr;
    c.made.fetch_add(1, std::memory_order_relaxed);
    // Capacity, not size: the cap counts what the vector has allocated.
    const std::size_t bytes = made->capacity() * sizeof(DisplayList::PackedVertex);
    const std::lock_guard<std::mutex> hold(c.lock);
    // Another thread may have stored this serial meanwhile. Its copy stays and this one is
    // dropped; a second list entry would be one the map cannot find.
    const auto found = c.bySerial.find(serial);
    if (found != c.bySerial.end()) {
        c.order.splice(c.order.begin(), c.order, found->second);
        return found->second->vertices;
    }
    Held vertices = std::move(made);
    c.order.push_front({serial, vertices, bytes});
    c.bySerial.emplace(serial, c.order.begin());
    c.bytes += bytes;
    c.evictTo(c.cap);
    return vertices;
}

void ChunkVertexCache::forget(std::uint64_t serial) {
    Cache& c = cache();
    Held going; // freed outside the lock
    const std::lock_guard<std::mutex> hold(c.lock);
    const auto found = c.bySerial.find(serial);
    if (found == c.bySerial.end())
        return;
    going = std::move(found->second->vertices);
    c.bytes -= found->second->bytes;
    // Goes before the map entry, since found supplies the list iterator.
    c.order.erase(found->second);
    c.bySerial.erase(found);
}

std::size_t ChunkVertexCache::capBytes() {
    Cache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    return c.cap;
}

void ChunkVertexCache::setCapBytes(std::size_t bytes) {
    Cache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.cap = bytes;
    // Leaves the front entry, so even after a cap of 0 one chunk can stay held.
    c.evictTo(bytes);
}

std::size_t ChunkVertexCache::heldBytes() {
    Cache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    return c.bytes;
}

std::size_t ChunkVertexCache::heldChunks() {
    Cache& c = cache();
    const std::lock_guard<std::mutex> hold(c.lock);
    return c.order.size();
}

std::uint64_t ChunkVertexCache::regenerations() {
    return cache().made.load(std::memory_order_relaxed);
}

void ChunkVertexCache::clear() {
    Cache& c = cache();
    // Declared before the guard and so destroyed after it: the entries are let go once the lock is
    // released.
    std::list<Entry> going;
    const std::lock_guard<std::mutex> hold(c.lock);
    going.swap(c.order);
    c.bySerial.clear();
    c.bytes = 0;
}
