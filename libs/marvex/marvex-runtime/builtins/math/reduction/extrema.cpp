/*
 * Carries a max or min call from its raw arguments to the packed value and index. The second
 * argument picks the route: when it is absent or an empty placeholder the first argument is
 * reduced, otherwise the two are compared element by element. Options are parsed before either
 * route touches the data. Operands held on the device go to the provider first, and when that
 * yields nothing they are gathered and handled by the host code. The Context built from the spec
 * goes with each step and supplies the function name and error rows. The shape plan for two
 * operands and the static result type stand beside this path.
 */
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema_internal.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace extrema_internal {

// --- Grammar.
bool is_placeholder(const Value& v) {
    // Decides between the two call forms: max(x, [], 2) reduces, max(x, y) compares. Kinds not
    // listed count as operands, so a device handle is never a placeholder, whatever its shape.
    switch (v.kind()) {
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.empty();
        case Value::Kind::String: return v.as<std::string>().empty();
        case Value::Kind::StringArray:
        case Value::Kind::Cell: {
            // The count may be unavailable; such a value is treated as an operand.
            auto n = common::value_numel(v);
            return n && *n == 0;
        }
        case Value::Kind::CharArray: return v.as<CharArray>().data.empty();
        case Value::Kind::Tensor: return v.as<Tensor>().data.empty();
        default: return false;
    }
}

// A value that yields no keyword and a word that is unknown get different messages. "abs" and
// "magnitude" select the same method.
qv::Result<Comparison, RuntimeError> parse_comparison_method(const Context& c, const Value& v) {
    const std::optional<std::string> word = common::keyword_from_value(v);
    if (!word) return qv::fail(c.argument("'ComparisonMethod' expects a string value"));
    if (*word == "auto") return Comparison::Auto;
    if (*word == "real") return Comparison::Real;
    if (*word == "abs" || *word == "magnitude") return Comparison::Abs;
    return qv::fail(c.argument(fmt::format("unsupported ComparisonMethod '{}'", *word)));
}

// Reads the method after "ComparisonMethod" at args[k]; advances k past it.
qv::Status<RuntimeError> read_method(const Context& c, std::span<const Value> args, size_t& k, Comparison& out) {
    if (k + 1 >= args.size()) return qv::fail(c.argument("expected a value after 'ComparisonMethod'"));
    // k is left on the method value, so the caller's own loop increment lands on the argument
    // after it: with the name at index 2 the value is read at 3 and parsing resumes at 4.
    out = QV_TRY(parse_comparison_method(c, args[++k]));
    return qv::Ok{};
}

// The value must be a Tensor or a LogicalArray, which read_dimension ensures; anything else would
// reach the LogicalArray access below. The options are written only at the end, so an error or an
// empty list leaves the earlier selection in place.
qv::Status<RuntimeError> parse_dimension_vector(const Context& c, const Value& v, ExtremaOptions& o) {
    auto n = common::value_numel(v);
    if (n && *n == 0) return qv::Ok{};
    const Shape& shape = v.is<Tensor>() ? v.as<Tensor>().shape : v.as<LogicalArray>().shape;
    // One of the first two extents has to be 1: 1x3 and 3x1 pass, 2x2 is refused.
    if (shape.size() >= 2 && shape[0] != 1 && shape[1] != 1) {
        return qv::fail(c.argument("dimension vector must be a row or column vector"));
    }
    Shape list;
    if (const auto* t = v.get_if<Tensor>()) {
        // Works on a copy laid out as 1xN, so a column vector is read like a row. shape, rows and
        // cols describe the same layout and have to change together.
        Tensor row = *t;
        row.shape = {1, t->data.size()};
        row.rows = 1;
        row.cols = t->data.size();
        auto d = common::tensor::dimensions_from_value(Value(std::move(row)));
        if (!d) {
            const std::string& e = d.error();
            // The helper reports errors as text only, so the kind of failure is found by searching
            // for words in it. If the helper's wording changes, the error falls through to the
            // generic return below with the raw text.
            if (e.find("non-negative") != std::string::npos)
                return qv::fail(c.argument("dimension indices must be >= 1"));
            if (e.find("finite") != std::string::npos) return qv::fail(c.argument("dimension entries must be finite"));
            if (e.find("integer") != std::string::npos)
                return qv::fail(c.argument("dimension entries must be integers"));
            return qv::fail(c.error(kExtInvalidArgument, e));
        }
        if (*d) list = **d;
    } else {
        // Logical entries are taken as numbers, not as a mask: true names dimension 1, and false
        // becomes 0, which the loop below refuses.
        for (uint8_t b : v.as<LogicalArray>().data) list.push_back(b != 0 ? 1 : 0);
    }
    if (list.empty()) return qv::Ok{};
    std::vector<uint64_t> dims;
    for (uint64_t e : list) {
        if (e == 0) return qv::fail(c.argument("dimension indices must be >= 1"));
        // Repeated dimensions are dropped and the first-seen order is kept: [2 1 2] becomes {2,
        // 1}.
        if (std::find(dims.begin(), dims.end(), e) == dims.end()) dims.push_back(e);
    }
    o.selection = Selection::VecDim;
    o.dims = std::move(dims);
    return qv::Ok{};
}

// Scalars select one dimension and host arrays a list of them. This is also where unknown words
// end up, as the unrecognised-argument error.
qv::Status<RuntimeError> read_dimension(const Context& c, const Value& v, ExtremaOptions& o) {
    if (v.is<IntValue>() || v.is<double>()) {
        auto d = common::tensor::scalar_dimension(c.name(), v, false);
        if (!d) {
            // As with vectors, the helper's error text is searched to choose the message.
            if (d.error().find("integer") != std::string::npos)
                return qv::fail(c.argument("dimension must be integral"));
            return qv::fail(c.error(kExtInvalidArgument, d.error()));
        }
        o.selection = Selection::Dim;
        o.dims = {d->value_or(1)};
        return qv::Ok{};
    }
    if (v.is<Tensor>() || v.is<LogicalArray>()) return parse_dimension_vector(c, v, o);
    // A dimension held on the device is refused outright; it is not gathered.
    if (v.is<GpuTensorHandle>()) return qv::fail(c.argument("dimension arguments must reside on the host"));
    return qv::fail(c.argument("unrecognised argument " + v.fmt_debug()));
}

// Flags may come before or after the dimension, and a repeated flag or method overrides the
// earlier one. At most one dimension choice is accepted, and 'all' and 'linear' count as one: 2
// followed by 'all' gets the combination error, while 'all' followed by 2 is reported as
// unrecognised.
qv::Result<ExtremaOptions, RuntimeError> parse_reduction(const Context& c, std::span<const Value> args) {
    ExtremaOptions o;
    bool dim_given = false;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::optional<std::string> word = common::keyword_from_value(args[k]);
        // word is empty for arguments that aren't keywords, and an empty optional equals none of
        // these literals, so numbers and arrays fall through to the dimension branch.
        if (word == "omitnan" || word == "includenan") {
            o.omit_nan = *word == "omitnan";
        } else if (word == "all" || word == "linear") {
            if (dim_given)
                return qv::fail(c.argument(fmt::format("'{}' cannot be combined with an explicit dimension", *word)));
            o.selection = Selection::All;
            // 'linear' reduces over everything just as 'all' does, and differs only in setting
            // this flag.
            o.linear_index = *word == "linear";
            dim_given = true;
        } else if (word == "comparisonmethod") {
            QV_CHECK(read_method(c, args, k, o.comparison));
        } else if (dim_given) {
            return qv::fail(c.argument("unrecognised argument " + args[k].fmt_debug()));
        } else {
            QV_CHECK(read_dimension(c, args[k], o));
            // Set even when the vector was empty and selected nothing, so a second dimension
            // argument is still refused.
            dim_given = true;
        }
    }
    return o;
}

// ComparisonMethod is the one option this form accepts. The words that belong to reductions are
// picked out only to give a clearer error than the generic one.
qv::Result<Comparison, RuntimeError> parse_pairwise(const Context& c, std::span<const Value> args) {
    Comparison method = Comparison::Auto;
    for (size_t k = 0; k < args.size(); ++k) {
        const std::optional<std::string> word = common::keyword_from_value(args[k]);
        if (word == "comparisonmethod") {
            QV_CHECK(read_method(c, args, k, method));
        } else if (word == "all" || word == "linear" || word == "omitnan" || word == "includenan") {
            return qv::fail(c.argument(fmt::format("'{}' is only supported for reduction calls", *word)));
        } else {
            return qv::fail(c.argument("unrecognised argument " + args[k].fmt_debug()));
        }
    }
    return method;
}

// Host fallback for device operands. A failed gather is reported as the caller's internal error; a
// failed comparison is too, unless keep_host_error lets the host's own error through.
qv::Result<Pair, RuntimeError> gather_and_compare(const Context& c, Value a, Value b, Comparison cmp,
                                                  const RuntimeError& internal, bool keep_host_error) {
    // Handles are replaced in place by their host tensors, and an operand already on the host is
    // left alone.
    for (Value* v : {&a, &b}) {
        if (!v->is<GpuTensorHandle>()) continue;
        auto t = common::gather_to_host(v->as<GpuTensorHandle>());
        if (!t) return qv::fail(internal);
        *v = Value(std::move(*t));
    }
    auto r = pairwise_host(c, std::move(a), std::move(b), cmp);
    if (!r && !keep_host_error) return qv::fail(internal);
    return r;
}

// Two host operands go straight to the host code. With a device operand the provider paths are
// tried first, and each has its own gather fallback and error text.
qv::Result<Pair, RuntimeError> pairwise(const Context& c, Value a, Value b, Comparison cmp) {
    const bool da = a.is<GpuTensorHandle>(), db = b.is<GpuTensorHandle>();
    if (!da && !db) return pairwise_host(c, std::move(a), std::move(b), cmp);
    const RuntimeError scalar_failed =
        c.error(kExtInternal, fmt::format("{}: elementwise GPU scalar path failed", c.name()));
    if (da != db) {
        const GpuTensorHandle& d = da ? a.as<GpuTensorHandle>() : b.as<GpuTensorHandle>();
        // The handle goes first and the other operand second, whatever their order in the call;
        // the flag records whether the handle was the first argument.
        if (auto r = device_scalar(c, d, da ? b : a, da, cmp)) return std::move(*r);
        // With one operand on the host, the host comparison's own error is kept; the fallbacks for
        // two handles replace it.
        return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, true);
    }
    // Applies to max alone; for min, two handles go directly to the elementwise path. b is tested
    // first, so when both have one element b becomes the host scalar and a stays on the device.
    if (c.spec.is_max) {
        // A one-element device operand is read back and compared as a host scalar.
        if (auto x = device_first_element(b.as<GpuTensorHandle>())) {
            // Overwriting b also means that the fallback below has only a left to gather.
            b = Value(*x);
            if (auto r = device_scalar(c, a.as<GpuTensorHandle>(), b, true, cmp)) return std::move(*r);
            return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, false);
        }
        if (auto x = device_first_element(a.as<GpuTensorHandle>())) {
            a = Value(*x);
            // The remaining handle is the second argument, hence false.
            if (auto r = device_scalar(c, b.as<GpuTensorHandle>(), a, false, cmp)) return std::move(*r);
            return gather_and_compare(c, std::move(a), std::move(b), cmp, scalar_failed, false);
        }
    }
    if (auto r = device_elementwise(c, a.as<GpuTensorHandle>(), b.as<GpuTensorHandle>(), cmp)) return std::move(*r);
    return gather_and_compare(c, std::move(a), std::move(b), cmp,
                              c.error(kExtInternal, fmt::format("{}: elementwise GPU path failed", c.name())), false);
}

}  // namespace extrema_internal

BuiltinResult run_extrema(std::vector<Value> args, const ExtremaSpec& spec) {
    using namespace extrema_internal;
    const Context c{spec};
    if (args.empty()) return qv::fail(no_input_error());
    // A view into args, not a copy, so args has to outlive it. Moving args[0] and args[1] out
    // later doesn't disturb the options, which start at the third argument.
    const std::span<const Value> rest = std::span<const Value>(args).subspan(1);
    Pair result;
    if (rest.empty() || is_placeholder(rest[0])) {
        // rest.subspan(1) would be undefined on an empty span, so a call with one argument passes
        // the empty span itself.
        const ExtremaOptions o = QV_TRY(parse_reduction(c, rest.empty() ? rest : rest.subspan(1)));
        Value a = std::move(args[0]);
        if (const auto* h = a.get_if<GpuTensorHandle>()) {
            // An engaged result is final and is packed at once; otherwise the data is gathered and
            // reduced on the host.
            if (auto r = device_reduce(c, *h, o)) {
                return pack_value_and_index(std::move(r->first), std::move(r->second), spec.errors);
            }
            auto t = common::gather_to_host(*h);
            if (!t) {
                // The two functions report a failed gather differently: min passes the error on
                // unchanged, max rewraps its message as an internal error with the function name
                // in front.
                if (!spec.is_max) return qv::fail(std::move(t.error()));
                return qv::fail(c.error(kExtInternal, fmt::format("{}: {}", c.name(), t.error().message)));
            }
            // h points into a, so it must not be used after this assignment.
            a = Value(std::move(*t));
        }
        result = QV_TRY(reduce_host(c, std::move(a), o));
    } else {
        // Parsed before the operands are moved or compared, so a bad option is reported ahead of
        // any size mismatch.
        const Comparison cmp = QV_TRY(parse_pairwise(c, rest.subspan(1)));
        result = QV_TRY(pairwise(c, std::move(args[0]), std::move(args[1]), cmp));
    }
    return pack_value_and_index(std::move(result.first), std::move(result.second), spec.errors);
}

// Shapes {3, 1} and {1, 4} give the output {3, 4}, with factors {1, 4} for the first operand and
// {3, 1} for the second.
std::optional<PairwisePlan> pairwise_broadcast_plan(const Shape& first, const Shape& second) {
    // The extra 1 keeps at least one dimension, so two empty shapes plan as {1}.
    const size_t n = std::max<size_t>({first.size(), second.size(), 1});
    PairwisePlan plan{Shape(n), Shape(n), Shape(n)};
    for (size_t k = 0; k < n; ++k) {
        const uint64_t x = k < first.size() ? first[k] : 1, y = k < second.size() ? second[k] : 1;
        uint64_t out;
        // A 1 gives way to any extent, 0 included: 1 against 0 yields 0, and the factor for the
        // operand with the 1 is then 0 as well.
        if (x == y || x == 1) {
            out = y;
        } else if (y == 1) {
            out = x;
        } else {
            return std::nullopt;
        }
        plan.output_shape[k] = out;
        plan.first_factors[k] = out == x ? 1 : out;
        plan.second_factors[k] = out == y ? 1 : out;
    }
    return plan;
}

// With fewer than two arguments the reduction rule decides. Otherwise an array type wins over Any
// wherever it stands, because the loop returns on the first one found, so (Any, Tensor) gives
// Tensor. Any is the answer only when no array type is present, and Num is what remains.
Type extrema_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    using namespace extrema_internal;
    if (args.size() < 2) return reduction_result_type(args, ctx);
    bool any = false;
    for (const Type& t : args) {
        if (t.kind() == Type::Kind::Tensor || t.kind() == Type::Kind::Logical) return Type::Tensor{};
        any = any || t.kind() == Type::Kind::Any;
    }
    if (any) return Type::Any{};
    return Type::Num{};
}

}  // namespace marvex_runtime::builtins::math::reduction
