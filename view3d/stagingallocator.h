#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__unix__)
#include "view3d/stagingarena.h"
#endif

// Allocates the blocks that chunks stage their vertices in straight from the system, so that a
// freed block goes back at once. From the heap, the blocks of a curve staged before the view has
// a context would be freed one by one between the driver's own copies, and the holes they
// leave would not fit those copies: the memory of the staged curve would stay with the program.
template <typename T> class StagingAllocator {
public:
    using value_type = T;

    StagingAllocator() = default;
    template <typename U> StagingAllocator(const StagingAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
#if defined(__unix__)
        if (bytes >= mappedBytes) {
            return static_cast<T*>(stagingmemory::allocate(bytes));
        }
#endif
        if (void* p = std::malloc(bytes))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }

    void deallocate(T* p, std::size_t n) {
#if defined(__unix__)
        if (n * sizeof(T) >= mappedBytes) {
            stagingmemory::deallocate(p, n * sizeof(T));
            return;
        }
#endif
        std::free(p);
    }

    template <typename U> bool operator==(const StagingAllocator<U>&) const {
        return true;
    }

private:
    static constexpr std::size_t mappedBytes = 64 * 1024;
};
