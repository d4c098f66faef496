#include "document/vectorcode.h"

#include <atomic>

namespace vectorcode {

namespace {

VectorCode widestThere() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Asked while statics are set up, perhaps before the processor has been looked at.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return VectorCode::Avx2;
#endif
#ifdef __SSE2__
    return VectorCode::Sse2;
#else
    return VectorCode::Portable;
#endif
}

const VectorCode widest = widestThere();
std::atomic<VectorCode> cap{VectorCode::Avx2};

// The enumerators run from the widest down.
VectorCode narrower(VectorCode a, VectorCode b) {
    return int(a) > int(b) ? a : b;
}

} // namespace

VectorCode inUse() {
    return narrower(widest, cap.load(std::memory_order_relaxed));
}

VectorCode limit(VectorCode widestAllowed) {
    return cap.exchange(widestAllowed);
}

const char* name(VectorCode kind) {
    switch (kind) {
    case VectorCode::Avx2:
        return "AVX2";
    case VectorCode::Sse2:
        return "SSE2";
    case VectorCode::Portable:
        break;
    }
    return "portable";
}

} // namespace vectorcode
