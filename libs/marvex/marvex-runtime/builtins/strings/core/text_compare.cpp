/*
 * Turns two arguments into a ComparePlan: their texts, the broadcast output shape and, if that
 * shape has elements, the plan that compare_texts walks. A failing step is reported as the error
 * row the calling builtin chose, so the helper's own error is dropped.
 */
#include "marvex/marvex-runtime/builtins/strings/core/text_compare.hpp"

namespace marvex_runtime::builtins::strings::core::text_compare {

qv::Result<ComparePlan, RuntimeError> plan_comparison(const BuiltinErrors& errors, const CompareRows& rows, Value a,
                                                      Value b) {
    using strings::common::collect_text_elements;
    ComparePlan p;
    auto ta = collect_text_elements(errors.builtin(), std::move(a), "first argument");
    if (!ta) return qv::fail(errors.row(rows.invalid_input));
    auto tb = collect_text_elements(errors.builtin(), std::move(b), "second argument");
    if (!tb) return qv::fail(errors.row(rows.invalid_input));
    p.a = std::move(ta).value();
    p.b = std::move(tb).value();
    auto shape = builtins::common::broadcast_shape_named(errors.builtin(), p.a.shape, p.b.shape);
    if (!shape) return qv::fail(errors.row(rows.shape_mismatch));
    p.shape = std::move(shape).value();
    p.count = marvex_builtins::element_count(p.shape);
    // An output such as 0-by-3 leaves with count 0 and no plan; compare_texts tests count before
    // it reads the plan.
    if (p.count == 0) return p;
    // No extent is 0 here, so the walking plan agrees with the named rule.
    auto plan = builtins::common::broadcast_shapes(p.a.shape, p.b.shape);
    if (!plan) return qv::fail(errors.row(rows.shape_mismatch));
    p.plan = std::move(plan).value();
    return p;
}

}  // namespace marvex_runtime::builtins::strings::core::text_compare
