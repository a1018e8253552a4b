// The compare predicates of the comparison frame's mask kernels, by the outcomes a relation holds
// for (relation_outcomes). Included by the kernel files only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

namespace marvex_runtime::builtins::common {

// kernel(std::integral_constant<int, P>{}, plan, a, b) for the ordered or unordered compare
// predicate P (immintrin.h's _CMP_* values) that gives exactly these outcomes; false when none does.
// The greater-than relations are the less-than ones with the operands swapped, so a kernel is
// compiled for four predicates only.
template <class Kernel>
bool with_compare_predicate(uint8_t outcomes, const BroadcastPlan& p, const double* a, const double* b,
                            Kernel&& kernel) {
    using O = RelationOutcome;
    auto swapped = [&](auto pred) {
        BroadcastPlan q{p.output_shape, p.strides_b, p.strides_a, p.total};
        kernel(pred, q, b, a);
    };
    switch (outcomes) {
        case O::kLess: kernel(std::integral_constant<int, 0x11>{}, p, a, b); return true;              // LT_OQ
        case O::kLess | O::kEqual: kernel(std::integral_constant<int, 0x12>{}, p, a, b); return true;  // LE_OQ
        case O::kEqual: kernel(std::integral_constant<int, 0x00>{}, p, a, b); return true;             // EQ_OQ
        case O::kLess | O::kGreater | O::kUnordered:
            kernel(std::integral_constant<int, 0x04>{}, p, a, b);  // NEQ_UQ
            return true;
        case O::kGreater: swapped(std::integral_constant<int, 0x11>{}); return true;
        case O::kGreater | O::kEqual: swapped(std::integral_constant<int, 0x12>{}); return true;
        default: return false;
    }
}

}  // namespace marvex_runtime::builtins::common
