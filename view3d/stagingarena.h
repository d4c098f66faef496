#pragma once

#include <cstddef>

// The memory that chunks stage their vertices in, taken straight from the system so that a
// freed block goes back at once.
//
// A thread inside an ArenaScope (the threads of a large walk) takes its blocks from arenas of
// its own, mapped with transparent huge pages: filling a genome's curve then costs a fault per
// 2 MB instead of per 4 KB, and freeing it a fraction of the time. A block freed while others
// of its arena live gives its pages back at once; the arena goes when its last block does.
// Every other block is a mapping of its own.
namespace stagingmemory {

void* allocate(std::size_t bytes);
void deallocate(void* block, std::size_t bytes);

class ArenaScope {
public:
    ArenaScope();
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
};

// Arenas mapped now, for tests.
std::size_t arenaCount();

} // namespace stagingmemory
