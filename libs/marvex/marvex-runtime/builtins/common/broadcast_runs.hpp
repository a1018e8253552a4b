// Implicit expansion walked in contiguous runs: leading output dimensions that both operands read
// either contiguously or as one repeated element are fused into one inner run, and the remaining
// dimensions are stepped with the plan's strides. The inner loops are plain indexed loops over
// non-aliasing pointers; there is no per-element callback and no index division.
#pragma once

#include <cstdint>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_width.hpp"

namespace marvex_runtime::builtins::common {

namespace baseline {
#include "marvex/marvex-runtime/builtins/common/broadcast_runs_walk.hpp"  // IWYU pragma: keep
}  // namespace baseline
#if MARVEX_HAS_AVX2_CLONES
MARVEX_AVX2_BEGIN
namespace avx2 {
#include "marvex/marvex-runtime/builtins/common/broadcast_runs_walk.hpp"  // IWYU pragma: keep
}  // namespace avx2
MARVEX_AVX2_END
#endif
using baseline::broadcast_runs;
using baseline::kVectorBlock;
using baseline::map_elements;
using baseline::zip_elements;

// broadcast_runs through the clone of the active vector width.
template <class A, class B, class Out, class Op>
void broadcast_runs_wide(const BroadcastPlan& p, const A* a, const B* b, Out* out, Op op) {
#if MARVEX_HAS_AVX2_CLONES
    if (simd::wide()) return avx2::broadcast_runs(p, a, b, out, op);
#endif
    baseline::broadcast_runs(p, a, b, out, op);
}

}  // namespace marvex_runtime::builtins::common
