#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// Large memory given up on the GUI thread (a closed document's sequence, a view's chunks) is
// destroyed on the job pool, one holder after the other: freeing gigabytes page by page
// takes long enough to stall the window. The holder must be the memory's only owner (or hold
// a shared owner whose other holders may let go on any thread), so nothing can touch it again.
namespace BackgroundRelease {

struct Holder {
    virtual ~Holder() = default;
};

template <typename T> struct HolderOf final : Holder {
    explicit HolderOf(T&& v) : value(std::move(v)) {}
    T value;
};

// Destroys holder on the worker, then gives the freed pages back to the system.
void release(std::unique_ptr<Holder> holder);

// Takes value over (moved) and destroys it as release() does.
template <typename T> void releaseValue(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    release(std::make_unique<HolderOf<std::decay_t<T>>>(std::move(value)));
}

// Holders handed over and not yet destroyed.
int pending();
// Waits until every holder handed over so far is destroyed.
void waitForAll();
// While held, the worker destroys nothing (tests look at memory on its way out).
void setHeld(bool held);

} // namespace BackgroundRelease
