#pragma once

// The vector code the hot loops of reading and packing run: the widest the processor has
// (AVX2), SSE2, or a byte at a time. Every kind gives the same result; the cap is for tests
// and benchmarks, which run each kind, and holds for the whole program (set it while nothing
// is read or packed).
enum class VectorCode { Avx2, Sse2, Portable };

namespace vectorcode {

// What runs now: the widest kind the processor has, within the cap.
VectorCode inUse();
// Caps the kind at widest (Avx2: no cap). Returns the cap before.
VectorCode limit(VectorCode widest);
// "AVX2", "SSE2" or "portable".
const char* name(VectorCode kind);

} // namespace vectorcode
