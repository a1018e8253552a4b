/*
 * Computes duration operators on day counts and supplies the table through which shared indexing
 * code handles durations. Both operands are reduced to tensors and paired first; comparisons then
 * return plain results, while arithmetic wraps its numbers as a time object again.
 */
#include "marvex/marvex-runtime/builtins/duration/duration_methods.hpp"

#include <functional>

#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"

namespace marvex_runtime::builtins::duration {

namespace ct = common::time;

namespace {

ct::Checked<Tensor> receiver_days(const ObjectInstance& o) {
    return ct::duration_days(Value(o));
}

}  // namespace

// Day counts on both sides; only plus takes a datetime on the right (its serials, its Format).
BuiltinResult duration_operator(std::string_view op, BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Tensor left = QV_TRY(ct::duration_days(args[0]));
    // For any other operator a datetime on the right goes through duration_days like every other
    // operand.
    const bool right_is_datetime = op == "plus" && ct::is_datetime(args[1]);
    Tensor right = right_is_datetime ? QV_TRY(ct::datetime_serials(args[1].as<ObjectInstance>().properties))
                                     : QV_TRY(ct::duration_days(args[1]));
    ct::PairedOperands p = QV_TRY(ct::pair_operands(left, right, op, ct::kDurationClass));
    if (auto relation = ct::relation_of(op))
        return ct::comparison_result_value(ct::compare_operands(p, *relation), std::move(p.shape));
    // Whatever is neither a relation nor "plus" is subtracted, so callers must pass only the
    // listed operator names.
    std::vector<double> out = op == "plus" ? ct::combine(p, std::plus<>()) : ct::combine(p, std::minus<>());
    if (right_is_datetime)
        return ct::make_datetime_value(std::move(out), std::move(p.shape), ct::datetime_format_of_value(args[1]));
    // The result keeps the left operand's format.
    return ct::make_duration_value(std::move(out), std::move(p.shape), ct::duration_format_of_value(args[0]));
}

const ct::TimeClassIndexing& duration_indexing() {
    // Built once on the first call, so the returned reference stays valid.
    static const ct::TimeClassIndexing kIndexing{
        .class_name = ct::kDurationClass,
        .error = ct::duration_error,
        .text_arg = ct::duration_text_arg,
        .format_of = ct::duration_format_of,
        .storage = receiver_days,
        .make = ct::make_duration_object,
    };
    return kIndexing;
}

}  // namespace marvex_runtime::builtins::duration
