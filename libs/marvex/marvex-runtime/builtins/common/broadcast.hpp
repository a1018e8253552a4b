// Implicit expansion for two-operand builtins: a dimension of length 1 stretches to the other
// operand's length.
//
// Shapes are column-major extent lists (the first dimension varies fastest). They are aligned at
// their first dimension: the shorter list is padded with 1s at its end, and a one-entry shape
// [n] against a longer one reads as the row [1, n]. Offsets index column-major element storage.
//
// Two routes pair the same elements:
//  - plan and walk: broadcast_shapes once, then broadcast_walk_next per output element (one
//    counter step and two additions per element, no division);
//  - named rule: broadcast_shape_named, broadcast_base_strides per operand, then
//    broadcast_source_offset per operand and output element.
// Failures are message texts; the calling builtin wraps them into its own runtime error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::Built;
using marvex_builtins::Shape;
using marvex_builtins::Value;

struct BroadcastPlan {
    Shape output_shape;
    // Per output dimension: the operand's stride there, 0 where the operand's length is 0 or 1.
    std::vector<uint64_t> strides_a;
    std::vector<uint64_t> strides_b;
    uint64_t total = 1;  // elements of the output
};

// One output element: its linear index and the element offsets it reads in A and in B.
struct BroadcastStep {
    uint64_t index = 0;
    uint64_t offset_a = 0;
    uint64_t offset_b = 0;
    bool operator==(const BroadcastStep&) const = default;
};

// The state of one walk over a plan; the plan must outlive it.
struct BroadcastWalk {
    explicit BroadcastWalk(const BroadcastPlan& p) : counters(p.output_shape.size(), 0), plan(&p) {}

    std::vector<uint64_t> counters;
    const BroadcastPlan* plan;
    uint64_t next = 0;
    uint64_t offset_a = 0;
    uint64_t offset_b = 0;
};

// "broadcast: non-singleton dimension mismatch (dimension {d}: {a} vs {b})" for two lengths that
// differ with neither 1 (0 against n > 1 included).
Built<BroadcastPlan> broadcast_shapes(std::span<const uint64_t> a, std::span<const uint64_t> b);

// Column-major strides of a shape, a length of 0 counting as 1; saturating instead of wrapping.
std::vector<uint64_t> broadcast_base_strides(std::span<const uint64_t> shape);

// The next element of the walk in output order, or nothing once all `total` were yielded.
inline std::optional<BroadcastStep> broadcast_walk_next(BroadcastWalk& w) {
    const BroadcastPlan& p = *w.plan;
    if (w.next >= p.total) return std::nullopt;
    const BroadcastStep step{w.next, w.offset_a, w.offset_b};
    if (++w.next == p.total) return step;
    for (size_t d = 0; d < p.output_shape.size(); ++d) {
        const uint64_t len = p.output_shape[d];
        if (len == 0) continue;
        if (++w.counters[d] < len) {
            w.offset_a += p.strides_a[d];
            w.offset_b += p.strides_b[d];
            return step;
        }
        w.counters[d] = 0;
        // Back to the start of this dimension (len - 1 steps of each stride).
        auto rewind = [&](uint64_t& offset, uint64_t stride) {
            uint64_t back = 0;
            if (__builtin_mul_overflow(len - 1, stride, &back) || back > offset) {
                offset = 0;
            } else {
                offset -= back;
            }
        };
        rewind(w.offset_a, p.strides_a[d]);
        rewind(w.offset_b, p.strides_b[d]);
    }
    return step;
}

// Output shape by the named rule: as broadcast_shapes, except that 0 against a length other
// than 0 and 1 gives 0; two different non-zero lengths with neither 1 give
// "{builtin}: size mismatch between inputs (dimension {d} has lengths {a} and {b})".
Built<Shape> broadcast_shape_named(std::string_view builtin, std::span<const uint64_t> a, std::span<const uint64_t> b);

// Element offset in a source (shape and broadcast_base_strides of that shape) read by output
// element `index` of an array of `output_shape`. 0 when either shape is empty. The offset is not
// checked against the source's storage.
uint64_t broadcast_source_offset(uint64_t index, std::span<const uint64_t> output_shape,
                                 std::span<const uint64_t> source_shape, std::span<const uint64_t> source_strides);

// A real number for scalar fast paths: Int, Num, Bool, a one-element LogicalArray or Tensor, a
// 1-by-1 CharArray (its character code); nothing otherwise (complex values included).
std::optional<double> scalar_from_value(const Value& v);

}  // namespace marvex_runtime::builtins::common
