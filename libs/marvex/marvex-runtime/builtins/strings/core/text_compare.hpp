// The frame of strcmp, strcmpi and strncmp: both text arguments read, the output shape and the
// expansion plan settled; each builtin then runs its own pair test over the plan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/broadcast_runs.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::text_compare {

using Text = std::optional<std::string>;

// The rows each comparison builtin raises.
struct CompareRows {
    size_t invalid_input;
    size_t shape_mismatch;
    size_t internal;
};

struct ComparePlan {
    strings::common::TextElements a;
    strings::common::TextElements b;
    Shape shape;
    builtins::common::BroadcastPlan plan;  // unset when the output has no element
    uint64_t count = 0;
};

// Reads A and B (already on the host) and settles the output shape.
qv::Result<ComparePlan, RuntimeError> plan_comparison(const BuiltinErrors& errors, const CompareRows& rows, Value a,
                                                      Value b);

// The flags of `equal` over every output element, packed as the logical result.
template <class Equal>
BuiltinResult compare_texts(const BuiltinErrors& errors, const CompareRows& rows, const ComparePlan& p, Equal equal) {
    std::vector<uint8_t> flags(p.count);
    if (p.count != 0)
        builtins::common::broadcast_runs(p.plan, p.a.texts.data(), p.b.texts.data(), flags.data(),
                                         [&](const Text& x, const Text& y) -> uint8_t { return equal(x, y); });
    auto out = strings::common::logical_output_value(errors.builtin(), std::move(flags), p.shape);
    if (!out) return qv::fail(errors.row(rows.internal));
    return out;
}

}  // namespace marvex_runtime::builtins::strings::core::text_compare
