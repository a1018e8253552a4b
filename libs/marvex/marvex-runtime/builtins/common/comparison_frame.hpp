// The comparison frame of eq, ne, lt, le, gt and ge: argument check, device attempt, handle
// identity, text harmonisation, scalar fast paths, operand conversion, domain pairing, implicit
// expansion and result packaging. A builtin supplies its relation and its error rows.
#pragma once

#include <complex>
#include <limits>
#include <optional>
#include <string>

#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

namespace marvex_runtime::builtins::common {

// One comparison builtin: its table and rows, its device hook, and whether it is an equality
// (handles compare by identity, complex values are compared) or an ordering (complex rejected).
struct ComparisonSpec {
    const BuiltinErrors* errors;
    size_t invalid_row;
    size_t size_row;
    std::optional<size_t> complex_row;  // orderings only
    BinaryHook hook;
    bool device_fill = false;  // a device array against a host scalar goes to the device too
};

// A host operand on the general path: one domain, column-major data and a shape.
struct ComparisonOperand {
    enum class Domain : uint8_t { Numeric, Complex, Text };
    Domain domain = Domain::Numeric;
    marvex_builtins::CowVec<double> real;
    marvex_builtins::CowVec<std::complex<double>> complex;
    marvex_builtins::CowVec<std::string> text;
    Shape shape;
};

// The steps before the kernel. A finished result, or the two operands for the kernel.
struct ComparisonInputs {
    ComparisonOperand a, b;
};

// Fast paths answer through `scalar`: it receives the two scalars of one domain.
struct ComparisonScalars {
    std::optional<std::pair<std::string, std::string>> text;
    std::optional<std::pair<std::complex<double>, std::complex<double>>> number;
    std::optional<bool> same_handle;  // either operand is a handle (equalities only)
};

// C1 to C6: a finished answer (errors included) or the scalars a fast path compares.
std::variant<BuiltinResult, ComparisonScalars> comparison_prelude(BuiltinArgs& args,
                                                                   const ComparisonSpec& spec);
// C7 and C8: both operands converted and paired (a Numeric side promoted against a Complex one).
qv::Result<ComparisonInputs, RuntimeError> comparison_operands(std::vector<Value> args, const ComparisonSpec& spec);
// C9's shape and plan, or the size-mismatch error.
qv::Result<BroadcastPlan, RuntimeError> comparison_plan(const ComparisonInputs& in, const ComparisonSpec& spec);
// C10.
BuiltinResult comparison_result_value(marvex_builtins::CowVec<uint8_t> flags, Shape shape, const ComparisonSpec& spec);

// The outcomes of comparing two doubles that a relation holds for.
struct RelationOutcome {
    static constexpr uint8_t kLess = 1, kEqual = 2, kGreater = 4, kUnordered = 8;
    static constexpr uint8_t kUnknown = 16;  // not a function of the outcome alone
};

// The outcomes `rel` holds for, checked on a second pair of each outcome (signed zeros, infinities,
// NaN on either side).
template <class Rel>
uint8_t relation_outcomes(const Rel& rel) {
    using O = RelationOutcome;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto holds = [&](double x, double y, uint8_t outcome) -> uint8_t { return rel(x, y) ? outcome : 0; };
    const uint8_t first = holds(1.0, 2.0, O::kLess) | holds(1.0, 1.0, O::kEqual) | holds(2.0, 1.0, O::kGreater) |
                          holds(nan, 1.0, O::kUnordered);
    const uint8_t second = holds(-inf, -0.0, O::kLess) | holds(-0.0, 0.0, O::kEqual) |
                           holds(inf, 5e-324, O::kGreater) | holds(1.0, nan, O::kUnordered);
    return first == second ? first : O::kUnknown;
}

// out = rel(a, b) over the plan through the AVX-512 mask compare of the relation's outcomes (from
// relation_outcomes); false, and nothing written, when no compare predicate gives them.
bool compare_numbers_masked(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out,
                            uint8_t outcomes);

// The same through the AVX2 kernel.
bool compare_numbers_avx2(const BroadcastPlan& p, const double* a, const double* b, uint8_t* out, uint8_t outcomes);

// The frame. `Rel` is a function object over pairs of doubles, of strings and (equalities) of
// complex numbers.
template <class Rel>
BuiltinResult compare_frame(BuiltinArgs args, const ComparisonSpec& spec, Rel rel) {
    auto pre = comparison_prelude(args, spec);
    if (auto* done = std::get_if<BuiltinResult>(&pre)) return std::move(*done);
    auto& s = std::get<ComparisonScalars>(pre);
    if (s.same_handle) return Value(*s.same_handle == rel(0.0, 0.0));
    if (s.text) return Value(static_cast<bool>(rel(s.text->first, s.text->second)));
    if (s.number) {
        if constexpr (requires { rel(s.number->first, s.number->second); }) {
            return Value(static_cast<bool>(rel(s.number->first, s.number->second)));
        } else {
            return Value(static_cast<bool>(rel(s.number->first.real(), s.number->second.real())));
        }
    }
    auto in = comparison_operands(std::move(args), spec);
    if (!in) return qv::fail(std::move(in).error());
    auto plan = comparison_plan(*in, spec);
    if (!plan) return qv::fail(std::move(plan).error());
    auto flags = marvex_builtins::CowVec<uint8_t>::uninit(plan->total);
    uint8_t* f = flags.mut_data();
    auto cast = [&](const auto& x, const auto& y) -> uint8_t { return rel(x, y); };
    using D = ComparisonOperand::Domain;
    switch (in->a.domain) {
        case D::Numeric:
            if (simd::wide()) {
                const auto kernel = simd::avx512() ? compare_numbers_masked : compare_numbers_avx2;
                if (kernel(*plan, in->a.real.data(), in->b.real.data(), f, relation_outcomes(rel))) break;
            }
            broadcast_runs_wide(*plan, in->a.real.data(), in->b.real.data(), f, cast);
            break;
        case D::Text: broadcast_runs(*plan, in->a.text.data(), in->b.text.data(), f, cast); break;
        case D::Complex:
            if constexpr (requires { rel(std::complex<double>(), std::complex<double>()); })
                broadcast_runs(*plan, in->a.complex.data(), in->b.complex.data(), f, cast);
            break;
    }
    return comparison_result_value(std::move(flags), std::move(plan->output_shape), spec);
}

}  // namespace marvex_runtime::builtins::common
