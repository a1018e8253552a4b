// filter's argument reading: coefficients, signal, dimension and initial state into FilterArgs.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/filter_stages.hpp"

namespace marvex_runtime::builtins::math::signal::filter_stages {

namespace args_detail {

constexpr std::string_view kName = "filter";

// A dimension past this one would only pad the shapes with extents of 1.
constexpr uint64_t kMaxDimension = uint64_t{1} << 20;

// Adds the detail to the message of the chosen row, so the caller sees "row message: detail" with
// that row's identifier.
RuntimeError filter_row_error(FilterRow row, std::string detail) {
    return kFilterErrors.row(row, std::move(detail));
}

// The gather error first gets filter's defaults and is then wrapped as the source of a new error.
// The outer error carries the GatherFailed identifier and names the argument, while the original
// reason stays reachable through cause().
RuntimeError filter_gather_error(std::string_view context, RuntimeError cause) {
    cause = marvex_builtins::error_with_builtin_defaults(std::move(cause), kName);
    return error_with_source(kFilterErrors.message("filter: failed to gather GPU value: " + std::string(context),
                                                   kFilterRows[kGatherFailed].identifier),
                             std::move(cause));
}

// Copies a device tensor to the host. The value must already be known to hold a GpuTensorHandle,
// which callers establish by its kind or with is<>().
Fallible<Tensor> gathered(const Value& v, std::string_view context) {
    auto host = common::gather_to_host(v.as<GpuTensorHandle>());
    if (!host) return qv::fail(filter_gather_error(context, std::move(host).error()));
    return std::move(*host);
}

// Decides whether zi or dim is a placeholder for "not given", so [], '', {} and "" can all skip an
// argument. Plain numbers reach the default and count as given. So does a device tensor, even one
// without elements: it is not gathered here, and read_state deals with it.
bool filter_value_is_empty(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().data.empty();
        case Value::Kind::String: return v.as<std::string>().empty();
        case Value::Kind::StringArray: return v.as<StringArray>().data.empty();
        case Value::Kind::CharArray: return v.as<CharArray>().data.empty();
        case Value::Kind::Tensor: return v.as<Tensor>().data.empty();
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().data.empty();
        case Value::Kind::Cell: return v.as<CellArray>().data.empty();
        case Value::Kind::Struct: return v.as<StructValue>().fields.empty();
        default: return false;
    }
}

// Accepts a shape with at most one extent of 2 or more, wherever that extent stands: 1x1x4 passes
// and 2x3 fails. Extents of 0 do not count, so 0x0 passes here and is caught by the callers'
// emptiness tests, while 0x2x3 fails as a non-vector.
Fallible<bool> ensure_filter_coefficient_vector(const Shape& shape, std::string_view name) {
    if (std::ranges::count_if(shape, [](uint64_t e) { return e >= 2; }) > 1) {
        return qv::fail(filter_row_error(
            kInvalidCoefficients, "filter: " + std::string(name) + " coefficients must be a row or column vector"));
    }
    return true;
}

RuntimeError empty_coefficients(std::string_view name) {
    return filter_row_error(name == "denominator" ? kEmptyDenominator : kEmptyNumerator,
                            "filter: " + std::string(name) + " coefficients cannot be empty");
}

Fallible<FilterCoefficients> filter_coefficients_from_tensor(const Tensor& t, std::string_view name) {
    // The shape is tested before emptiness, so a real 0x2x3 is reported as not being a vector. The
    // complex case in parse_filter_coefficients tests in the other order and reports the same
    // shape as empty. The tests pin both messages.
    QV_CHECK(ensure_filter_coefficient_vector(t.shape, name));
    if (t.data.empty()) return qv::fail(empty_coefficients(name));
    return FilterCoefficients{{t.data.begin(), t.data.end()}, false};
}

// Turns one coefficient argument into a non-empty list of Complex values plus a flag for complex
// input. The rest of the code relies on the list not being empty: it reads values[0] and computes
// order - 1.
Fallible<FilterCoefficients> parse_filter_coefficients(const Value& v, std::string_view name) {
    switch (v.kind()) {
        case Value::Kind::Int: return FilterCoefficients{{Complex(static_cast<double>(v.as<IntValue>().to_i64()))}};
        case Value::Kind::Num: return FilterCoefficients{{Complex(v.as<double>())}};
        case Value::Kind::Bool: return FilterCoefficients{{Complex(v.as<bool>() ? 1.0 : 0.0)}};
        // The flag follows the kind and not the value, so 1+0i makes the whole filter complex
        // although its imaginary part is zero.
        case Value::Kind::Complex: return FilterCoefficients{{v.as<Complex>()}, true};
        case Value::Kind::Tensor: return filter_coefficients_from_tensor(v.as<Tensor>(), name);
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            if (t.data.empty()) return qv::fail(empty_coefficients(name));
            QV_CHECK(ensure_filter_coefficient_vector(t.shape, name));
            return FilterCoefficients{t.data.vec(), true};
        }
        case Value::Kind::LogicalArray:
            return filter_coefficients_from_tensor(Tensor::from_logical(v.as<LogicalArray>()), name);
        // Device coefficients are brought to the host as a real tensor. If the filter later runs
        // on the provider, they are uploaded again from this host copy.
        case Value::Kind::GpuTensor:
            return filter_coefficients_from_tensor(QV_TRY(gathered(v, "coefficient gather failed")), name);
        default: return qv::fail(filter_row_error(kInvalidCoefficients, "filter: received " + v.fmt_debug()));
    }
}

// The values and shape of x or zi read by kind; absent for a kind that is not numeric.
struct Numeric {
    // One of the two buffers is filled, chosen by is_complex; the other stays empty.
    marvex_builtins::CowVec<double> real;
    marvex_builtins::CowVec<Complex> complex_values;
    Shape shape;
    bool is_complex = false;
    // Set in addition to the host values when the argument was a device tensor.
    std::optional<GpuTensorHandle> device;
};

// Has three outcomes: values, an empty optional for a kind that is not numeric, and an error when
// a gather fails. The caller turns the empty optional into its own message, since x and zi report
// different rows.
Fallible<std::optional<Numeric>> numeric_values(const Value& v, std::string_view gather_context) {
    const auto real = [](Tensor t) { return Numeric{std::move(t.data), {}, std::move(t.shape)}; };
    switch (v.kind()) {
        case Value::Kind::Int: return Numeric{{static_cast<double>(v.as<IntValue>().to_i64())}, {}, {1, 1}};
        case Value::Kind::Num: return Numeric{{v.as<double>()}, {}, {1, 1}};
        case Value::Kind::Bool: return Numeric{{v.as<bool>() ? 1.0 : 0.0}, {}, {1, 1}};
        case Value::Kind::Complex: return Numeric{{}, {v.as<Complex>()}, {1, 1}, true};
        case Value::Kind::Tensor: return real(v.as<Tensor>());
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return Numeric{{}, t.data, t.shape, true};
        }
        case Value::Kind::LogicalArray: return real(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::GpuTensor: {
            Numeric n = real(QV_TRY(gathered(v, gather_context)));
            // Both the gathered copy and the handle are kept. The provider works on the handle,
            // and the host evaluation needs the copy if the provider is absent or its hook fails.
            n.device = v.as<GpuTensorHandle>();
            return n;
        }
        default: return std::optional<Numeric>();
    }
}

// The product of no extents is 1, which is what leading needs when the axis is the first dimension
// and trailing when it is the last. An overflow yields UINT64_MAX instead of a wrapped,
// plausible-looking count.
uint64_t saturating_product(std::span<const uint64_t> extents) {
    uint64_t p = 1;
    for (uint64_t e : extents) {
        if (__builtin_mul_overflow(p, e, &p)) return UINT64_MAX;
    }
    return p;
}

Fallible<uint64_t> parse_dim(const Value& v) {
    // Tested before scalar_dimension so that logical values and one-element arrays are refused:
    // true and [2] both end here.
    if (!v.is<IntValue>() && !v.is<double>())
        return qv::fail(filter_row_error(kInvalidDimension, "received " + v.fmt_debug()));
    auto d = common::tensor::scalar_dimension(kName, v, false);
    if (!d) return qv::fail(filter_row_error(kInvalidDimension, std::move(d).error()));
    // The bound has to hold before parse resizes padded_shape to axis + 1 entries; a dimension of
    // 1e12 would otherwise ask for that many extents.
    if (**d > kMaxDimension) {
        return qv::fail(
            filter_row_error(kInvalidDimension, "filter: dimension must be <= " + std::to_string(kMaxDimension)));
    }
    return **d;
}

// Checks zi against the filter and stores it. It reads state_len, channels and state_shape, so
// parse must have set these first.
Fallible<bool> read_state(FilterArgs& f, const Value& zi) {
    const auto fail = [](std::string detail) {
        return qv::fail(filter_row_error(kInvalidInitialState, std::move(detail)));
    };
    if (f.state_len == 0) {
        const std::string text = "filter: initial conditions must be empty when the filter order is zero";
        // An empty host zi was already dropped by parse, but a device one has to be gathered
        // before its emptiness is known. An empty one is accepted and recorded as given.
        if (zi.is<GpuTensorHandle>()) {
            if (!QV_TRY(gathered(zi, "initial-state gather failed")).data.empty()) return fail(text);
            f.state_device = zi.as<GpuTensorHandle>();
            f.state_given = true;
            return true;
        }
        if (zi.is<Tensor>() || zi.is<ComplexTensor>()) return fail(text);
        return fail(text + "; received " + zi.fmt_debug());
    }
    std::optional<Numeric> state = QV_TRY(numeric_values(zi, "initial-state gather failed"));
    if (!state) return fail("filter: unsupported initial condition type " + zi.fmt_debug());
    const uint64_t count = state->is_complex ? state->complex_values.size() : state->real.size();
    uint64_t expected = 0;
    // state_len is at least 1 here, so a saturated channel count stays huge or overflows again,
    // and no zi can match it by a wrapped product.
    if (__builtin_mul_overflow(f.state_len, f.channels, &expected)) expected = UINT64_MAX;
    // The count is compared before the shape, so a wrong size is reported as a number of elements.
    // With three coefficients and a 3x4 signal along dimension 1, 2 * 4 = 8 elements are expected.
    if (count != expected) {
        return fail("filter: initial conditions have " + std::to_string(count) + " elements but " +
                    std::to_string(expected) + " were expected");
    }
    // Shapes are compared up to the longer rank, with absent extents read as 1. For a 1x3 signal
    // along dimension 5 and one delay, state_shape is [1, 3, 1, 1, 1] and a 1x3 zi still matches.
    for (size_t k = 0; k < std::max(state->shape.size(), f.state_shape.size()); ++k) {
        const uint64_t got = k < state->shape.size() ? state->shape[k] : 1;
        const uint64_t want = k < f.state_shape.size() ? f.state_shape[k] : 1;
        if (got != want) {
            return fail("filter: initial conditions must have shape " + marvex_builtins::debug_shape(f.state_shape) +
                        ", received " + marvex_builtins::debug_shape(state->shape));
        }
    }
    f.state_given = true;
    f.state_is_complex = state->is_complex;
    f.state_device = state->device;
    // Real states are widened to Complex so that one field serves both kinds; state_is_complex
    // remembers which it was.
    f.state_values =
        state->is_complex ? state->complex_values.vec() : std::vector<Complex>(state->real.begin(), state->real.end());
    return true;
}

// The caller must pass at least three arguments, because args[0] to args[2] are read without a
// test.
Fallible<FilterArgs> parse(std::span<const Value> args) {
    // Comes before any argument is read, so a call with six arguments reports the count even when
    // its first one is invalid.
    if (args.size() > 5) return qv::fail(filter_row_error(kArgCount, "(b, a, x [, zi [, dim]])"));
    const Value* zi = args.size() >= 4 && !filter_value_is_empty(args[3]) ? &args[3] : nullptr;
    const Value* dim = args.size() >= 5 && !filter_value_is_empty(args[4]) ? &args[4] : nullptr;
    FilterArgs f;
    // The numerator is read completely before the denominator, which fixes the error reported when
    // both are wrong.
    f.numerator = QV_TRY(parse_filter_coefficients(args[0], "numerator"));
    f.denominator = QV_TRY(parse_filter_coefficients(args[1], "denominator"));
    std::optional<Numeric> x = QV_TRY(numeric_values(args[2], "signal gather failed"));
    if (!x) return qv::fail(filter_row_error(kInvalidSignal, "received " + args[2].fmt_debug()));
    f.signal_real = std::move(x->real);
    f.signal_complex = std::move(x->complex_values);
    f.signal_shape = std::move(x->shape);
    f.signal_is_complex = x->is_complex;
    f.signal_device = x->device;
    uint64_t d = 1;
    if (dim) {
        d = QV_TRY(parse_dim(*dim));
    } else {
        // Without dim the filter runs along the first extent above 1: a 1x3 row gives d = 2 and a
        // 0x5 array also gives d = 2. If there is none, as for a scalar or 0x0, d stays 1.
        auto it = std::ranges::find_if(f.signal_shape, [](uint64_t e) { return e > 1; });
        if (it != f.signal_shape.end()) d = static_cast<uint64_t>(it - f.signal_shape.begin()) + 1;
    }
    f.axis = d - 1;
    f.padded_shape = f.signal_shape;
    // A dimension beyond the rank gives lanes of one sample: 1x3 with dim 5 becomes [1, 3, 1, 1,
    // 1] with axis 4.
    if (f.padded_shape.size() <= f.axis) f.padded_shape.resize(f.axis + 1, 1);
    f.order = std::max(f.numerator.values.size(), f.denominator.values.size());
    // Cannot wrap, since both coefficient lists hold at least one value.
    f.state_len = f.order - 1;
    f.state_shape = f.padded_shape;
    f.state_shape[f.axis] = f.state_len;
    // leading is also the storage distance between neighbouring samples of a lane. For a 2x3x4
    // signal along dimension 2, leading is 2, trailing is 4 and there are 8 channels.
    f.leading = saturating_product(std::span(f.padded_shape).first(f.axis));
    f.trailing = saturating_product(std::span(f.padded_shape).subspan(f.axis + 1));
    if (__builtin_mul_overflow(f.leading, f.trailing, &f.channels)) f.channels = UINT64_MAX;
    // Has to follow the shape computations above, which read_state checks against, and precede
    // is_complex, which depends on the state too.
    if (zi) QV_CHECK(read_state(f, *zi));
    f.is_complex = f.numerator.is_complex || f.denominator.is_complex || f.signal_is_complex || f.state_is_complex;
    return f;
}

}  // namespace args_detail

Fallible<FilterArgs> parse_filter_args(std::span<const Value> args) {
    return args_detail::parse(args);
}

}  // namespace marvex_runtime::builtins::math::signal::filter_stages
