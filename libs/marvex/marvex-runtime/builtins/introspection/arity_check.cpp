/*
 * Keeps a per-thread stack of argument and output counts for running functions and checks the top
 * one against a lower and an upper bound. A CallArityScope pushes a frame when built and pops it
 * when destroyed, so scopes must end in reverse order on the thread that made them. The check
 * reads the innermost frame, and a member pointer selects which of its counts is judged.
 */
#include "marvex/marvex-runtime/builtins/introspection/arity_check.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace marvex_runtime::builtins::introspection {

namespace arity_check {

namespace {

std::vector<CallArityFrame>& stack() {
    thread_local std::vector<CallArityFrame> s;
    return s;
}

// The one number of an Int, a Num or a one-element real array.
std::optional<double> scalar_number(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() == 1) return t->data[0];
    }
    return std::nullopt;
}

// A nonnegative whole number up to 2^64, held saturated as a 64-bit count.
std::optional<uint64_t> parse_bound(const Value& v) {
    std::optional<double> d = scalar_number(v);
    // The finite test also rejects NaN, which the comparisons after it would let through.
    if (!d || !std::isfinite(*d) || *d < 0 || *d != std::trunc(*d) || *d > 18446744073709551616.0) return std::nullopt;
    // The largest 64-bit count rounds to 2^64 as a double, and casting that would be undefined.
    if (*d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(*d);
}

}  // namespace

}  // namespace arity_check

std::optional<CallArityFrame> current_call_arity() {
    const auto& s = arity_check::stack();
    if (s.empty()) return std::nullopt;
    return s.back();
}

CallArityScope::CallArityScope(CallArityFrame arity) {
    arity_check::stack().push_back(arity);
}
CallArityScope::~CallArityScope() {
    arity_check::stack().pop_back();
}

BuiltinResult check_call_arity(const BuiltinErrors& errors, std::span<const Value> args,
                               size_t CallArityFrame::*field) {
    using arity_check::parse_bound;
    if (args.size() < 2) return qv::fail(errors.row(kNotEnough));
    if (args.size() > 2) return qv::fail(errors.row(kTooMany));
    std::optional<CallArityFrame> frame = current_call_arity();
    if (!frame) return qv::fail(errors.row(kContextUnavailable));
    const uint64_t count = (*frame).*field;

    std::optional<uint64_t> lower = parse_bound(args[0]);
    if (!lower) return qv::fail(errors.row(kArgumentInvalid));
    std::optional<double> max = arity_check::scalar_number(args[1]);
    // Positive infinity as the upper bound means no limit; as the lower bound it is rejected.
    const bool unbounded = max && !args[1].is<IntValue>() && std::isinf(*max) && *max > 0;
    std::optional<uint64_t> upper;
    if (!unbounded) {
        upper = parse_bound(args[1]);
        if (!upper) return qv::fail(errors.row(kArgumentInvalid));
        if (*upper < *lower) return qv::fail(errors.row(kBoundsInvalid));
    }
    // Both bounds are inclusive: with 1 and 3, the counts 1, 2 and 3 pass.
    if (count < *lower) return qv::fail(errors.row(kNotEnough));
    if (upper && count > *upper) return qv::fail(errors.row(kTooMany));
    return Value(0.0);
}

}  // namespace marvex_runtime::builtins::introspection
