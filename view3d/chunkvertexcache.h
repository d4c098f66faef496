#pragma once

#include "view3d/displaylist.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The regenerated full-detail vertices of chunks that dropped their staging, shared by every
// view and thread: at most capBytes() of them (the least lately used go first; a handle given
// out keeps its vertices alive until it goes), so that a genome's curve costs what is shown
// rather than 16 bytes a vertex.
class ChunkVertexCache {
public:
    // The vertices of chunk (which has a regenerator), from the cache or regenerated now; none
    // when regenerating fails. Safe from any thread; two threads asking for the same chunk may
    // both regenerate it, and one copy is kept.
    static std::shared_ptr<const DisplayList::Staging> get(const DisplayList& chunk);
    // The same for any vertices kept under serial (a reduced block's), made by make when not
    // kept; none when make fails. The owner of serial forgets it when it goes.
    using Make = std::function<bool(DisplayList::Staging& out)>;
    static std::shared_ptr<const DisplayList::Staging> get(std::uint64_t serial, const Make& make);
    // Drops what is kept of the chunk with this serial (a chunk that goes).
    static void forget(std::uint64_t serial);

    static std::size_t capBytes();
    // Evicts down to the new cap at once.
    static void setCapBytes(std::size_t bytes);
    // Bytes and chunks kept now; chunks regenerated since the process began.
    static std::size_t heldBytes();
    static std::size_t heldChunks();
    static std::uint64_t regenerations();
    // Empties the cache (tests).
    static void clear();
};
