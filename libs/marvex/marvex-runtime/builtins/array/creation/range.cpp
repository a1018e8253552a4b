// range: maximum minus minimum along a dimension, a vector of dimensions or all of them, with the
// NaN flags; one pass over the data on the host, the provider's extrema and subtraction on the
// device where they apply.
#include <algorithm>
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::array::creation::range {

namespace {

using marvex_builtins::AccelProvider;
namespace red = math::reduction;

constexpr std::string_view kName = "range";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr ParamDoc kOut[] = {{.name = "y", .description = "Range result (max-min).", .kind = ParamKind::Array}};
constexpr ParamDoc kX = {.name = "X", .description = "Input data.", .kind = ParamKind::Array};
constexpr ParamDoc kDim = {.name = "dim", .description = "Reduction dimension.", .kind = ParamKind::Integer};
constexpr ParamDoc kVecdim = {
    .name = "vecdim", .description = "Vector of reduction dimensions.", .kind = ParamKind::Array};
constexpr ParamDoc kAll = {
    .default_value = "\"all\"", .name = "all_kw", .description = "Reduce over all elements.", .kind = ParamKind::Text};
constexpr ParamDoc kNanflag = {.default_value = "\"includenan\"",
                               .name = "nanflag",
                               .description = "NaN handling flag ('omitnan'|'includenan').",
                               .kind = ParamKind::Text};
constexpr ParamDoc kSelector = {.name = "dim_or_vecdim", .description = "Dimension selector.", .kind = ParamKind::Any};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kInDim[] = {kX, kDim};
constexpr ParamDoc kInVec[] = {kX, kVecdim};
constexpr ParamDoc kInAll[] = {kX, kAll};
constexpr ParamDoc kInNan[] = {kX, kNanflag};
constexpr ParamDoc kInBoth[] = {kX, kSelector, kNanflag};
constexpr SignatureForm kForms[] = {
    {.form = "y = range(X)", .inputs = kIn1, .outputs = kOut},
    {.form = "y = range(X, dim)", .inputs = kInDim, .outputs = kOut},
    {.form = "y = range(X, vecdim)", .inputs = kInVec, .outputs = kOut},
    {.form = "y = range(X, \"all\")", .inputs = kInAll, .outputs = kOut},
    {.form = "y = range(X, nanflag)", .inputs = kInNan, .outputs = kOut},
    {.form = "y = range(X, dim_or_vecdim, nanflag)", .inputs = kInBoth, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.RANGE.ALL_WITH_DIM",
     .condition = "'all' is combined with an explicit dimension.",
     .message = "range: 'all' cannot be combined with an explicit dimension"},
    {.code = "MX.RANGE.TOO_MANY_DIMS",
     .condition = "More than one explicit dimension selector is provided.",
     .message = "range: too many dimension arguments"},
    {.code = "MX.RANGE.INVALID_DIM",
     .condition = "Dimension arguments are non-integer, non-finite, or < 1.",
     .message = "range: dimension must be >= 1"},
    {.code = "MX.RANGE.DIM_ON_GPU",
     .condition = "Dimension selector is GPU-resident.",
     .message = "range: dimension arguments must reside on the host (numeric or string)"},
    {.code = "MX.RANGE.INVALID_DIM_TYPE",
     .condition = "Dimension selector has unsupported value type or shape.",
     .message = "range: unsupported dimension argument type"},
};
// Numbers the rows of kRows in their order for kErrors.row, so the two lists have to change
// together.
enum Row { kAllWithDim, kTooManyDims, kInvalidDim, kDimOnGpu, kInvalidDimType };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
// The _dim pair serves a reduction along one axis and the plain pair a reduction over the whole
// array; both end in elem_sub, maximum minus minimum.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_min_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_max_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_min"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_max"},
    {marvex_builtins::ProviderHookKind::Binary, "elem_sub"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction, .reduction_size = 256, .reduction_size_u32 = 256},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Requires provider min/max reductions plus elem_sub; omitnan and multi-axis reductions gather to host "
        "when hooks are absent.",
    .marks = {0, 0, 0, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "No fused kernel today; the runtime composes provider min/max reductions or gathers to host.",
    .marks = {true, false},
};

// For messages more specific than the fixed text of a row, such as those telling a non-finite
// dimension from a fractional one.
qv::Failure<RuntimeError> fail_text(std::string text) {
    return qv::fail(kErrors.message(std::move(text)));
}

// What the caller asked for, before the array's shape is known to it. The list may hold duplicates
// and dimensions past the array's rank; resolve_range_dims sorts that out.
struct Selection {
    enum class Kind : uint8_t { Default, Dim, Vec, All };
    Kind kind = Kind::Default;
    std::vector<uint64_t> dims;  // 1-based: one for Dim, the list for Vec
};

// A vector of dimensions; Default for an empty array.
qv::Result<Selection, RuntimeError> parse_range_dim_vector(const Tensor& t) {
    // The Default answer does not count as an explicit selector in scan_options, so range(X, [],
    // 2) still reduces along dimension 2.
    if (t.data.empty()) return Selection{};
    size_t long_dims = 0;
    for (uint64_t d : t.shape) long_dims += d > 1 ? 1 : 0;
    // A matrix needs one extent equal to 1; for other ranks at most one extent may exceed 1. So
    // 1-by-1-by-3 passes as a vector and 2-by-1-by-2 does not.
    const bool vector = t.shape.size() == 2 ? (t.shape[0] == 1 || t.shape[1] == 1) : long_dims <= 1;
    if (!vector) return fail_text("range: dimension vector must be a row or column vector");
    Selection s{Selection::Kind::Vec, {}};
    for (double x : t.data) {
        // Has to come before the other tests: with a NaN both comparisons below are false, and it
        // would reach the integer cast.
        if (!std::isfinite(x)) return fail_text("range: dimensions must be finite");
        const double r = std::round(x);
        // The tolerance is 2^-52, the gap between 1 and the next double, so only a value within
        // rounding error of an integer is accepted.
        if (std::fabs(r - x) > 2.220446049250313e-16) return fail_text("range: dimensions must contain integers");
        // Tested after rounding and before the cast, since a negative double has no defined value
        // as an unsigned integer.
        if (r < 1) return fail_text("range: dimension indices must be >= 1");
        s.dims.push_back(static_cast<uint64_t>(r));
    }
    return s;
}

// Turns one argument into a selection, and is also where text that scan_options did not recognise
// ends up, to be rejected by the default case. Scalars give Dim and arrays give Vec, even with a
// single element.
qv::Result<Selection, RuntimeError> read_dimension(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t i = v.as<IntValue>().to_i64();
            // Zero and negative values are refused before the cast, which would turn -1 into a
            // huge unsigned number.
            if (i <= 0) return qv::fail(kErrors.row(kInvalidDim));
            return Selection{Selection::Kind::Dim, {static_cast<uint64_t>(i)}};
        }
        case Value::Kind::Num: {
            const double x = v.as<double>();
            if (!std::isfinite(x)) return fail_text("range: dimension must be finite");
            const double r = std::round(x);
            if (std::fabs(r - x) > 2.220446049250313e-16) return fail_text("range: dimension must be an integer");
            if (r < 1) return qv::fail(kErrors.row(kInvalidDim));
            return Selection{Selection::Kind::Dim, {static_cast<uint64_t>(r)}};
        }
        // Logical elements are read as the numbers 1 and 0, so true selects dimension 1 and false
        // fails the lower bound.
        case Value::Kind::LogicalArray: return parse_range_dim_vector(Tensor::from_logical(v.as<LogicalArray>()));
        case Value::Kind::Tensor: return parse_range_dim_vector(v.as<Tensor>());
        // A selector on the device is refused instead of gathered, even though the data argument
        // may live there.
        case Value::Kind::GpuTensor: return qv::fail(kErrors.row(kDimOnGpu));
        default: return fail_text("range: unsupported dimension argument type " + v.fmt_debug());
    }
}

struct Options {
    Selection sel;
    bool omit = false;
};

// Accepts NaN flags and at most one explicit selector in any order. Tokens and values are walked
// side by side: the token tells whether an argument is a known word, the value is what
// read_dimension needs.
qv::Result<Options, RuntimeError> scan_options(std::span<const Value> rest) {
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(rest);
    Options o;
    bool seen = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string* text = tokens[i].as_text();
        if (text && (*text == "omitnan" || *text == "includenan")) {
            // A later flag overrides an earlier one, and flags do not count as selectors, so they
            // may stand before or after the dimension.
            o.omit = *text == "omitnan";
            continue;
        }
        // True once a dimension, a vector or "all" has been taken; an empty array leaves the kind
        // at Default and keeps the place open.
        const bool explicit_seen = seen && o.sel.kind != Selection::Kind::Default;
        if (text && *text == "all") {
            if (explicit_seen) return qv::fail(kErrors.row(kAllWithDim));
            o.sel = Selection{Selection::Kind::All, {}};
            seen = true;
            continue;
        }
        if (explicit_seen) return qv::fail(kErrors.row(kTooManyDims));
        o.sel = QV_TRY(read_dimension(rest[i]));
        seen = true;
    }
    return o;
}

// Sorted 0-based axes within the shape's dimension count.
std::vector<size_t> resolve_range_dims(const Selection& sel, std::span<const uint64_t> shape) {
    const uint64_t d = shape.size();
    std::vector<uint64_t> picked;
    switch (sel.kind) {
        case Selection::Kind::Default: {
            // The first extent other than 1 is chosen, so a 1-by-4 row reduces along dimension 2.
            // An extent of 0 qualifies as well, and an array whose extents are all 1 stays with
            // dimension 1.
            uint64_t dim = 1;
            for (uint64_t k = 0; k < d; ++k) {
                if (shape[k] != 1) {
                    dim = k + 1;
                    break;
                }
            }
            picked = {dim};
            break;
        }
        case Selection::Kind::Dim:
        case Selection::Kind::Vec: picked = sel.dims; break;
        case Selection::Kind::All:
            for (uint64_t k = 1; k <= std::max<uint64_t>(d, 1); ++k) picked.push_back(k);
            break;
    }
    std::vector<size_t> axes;
    for (uint64_t p : picked) {
        // Moves to 0-based axes, dropping repeats and dimensions past the rank: {3, 1, 1} on a
        // matrix leaves only axis 0, and {3} leaves none. The selection readers ensure p >= 1, so
        // p - 1 does not wrap.
        if (p - 1 < d && std::find(axes.begin(), axes.end(), p - 1) == axes.end()) axes.push_back(p - 1);
    }
    std::sort(axes.begin(), axes.end());
    return axes;
}

// Each slot's least and greatest non-NaN element and whether a NaN was met (aux).
struct Span {
    double lo, hi;
};
struct SpanOp {
    using In = double;
    using Acc = Span;
    // Comparisons with NaN are false, so a NaN changes neither bound and only sets the flag
    // through x != x. One pass therefore serves both NaN modes, and range_host picks between them
    // at the end. Folding 3, NaN, 7 leaves lo = 3, hi = 7 and the flag at 1.
    static void fold(Acc& a, double& nan, In x) {
        a.lo = x < a.lo ? x : a.lo;
        a.hi = x > a.hi ? x : a.hi;
        nan = x != x ? 1.0 : nan;
    }
};

// Does the whole computation on the host, for host input and for device data gathered by the
// fallback. The output keeps the input's rank, with each reduced extent set to 1.
BuiltinResult range_host(Value x, const Selection& sel, bool omit) {
    auto converted = common::tensor::value_into_tensor(kName, std::move(x));
    if (!converted) return fail_text(std::move(converted.error()));
    const Tensor& t = *converted;
    // The axes and the output shape need explicit extents, so a tensor without a shape list is
    // described by its rows and columns.
    const Shape shape = t.shape.empty() ? Shape{t.rows, t.cols} : t.shape;
    const std::vector<size_t> axes = resolve_range_dims(sel, shape);
    std::vector<double> out;
    Shape out_shape = shape;
    // With no axis left to reduce, as for dimension 3 of a matrix, each element is a slice of its
    // own. The shape is kept and the result is 0, or NaN for a NaN under either flag.
    if (axes.empty()) {
        out.resize(t.data.size());
        for (size_t k = 0; k < out.size(); ++k) out[k] = std::isnan(t.data[k]) ? kNaN : 0.0;
    } else {
        for (size_t a : axes) out_shape[a] = 1;
        const red::AxisPlan plan = red::plan_axes(shape, axes);
        constexpr double kInf = std::numeric_limits<double>::infinity();
        // The bounds start at plus and minus infinity so that the first ordinary element replaces
        // both. A slot that never meets one keeps lo > hi, which the test further down relies on.
        red::SlotState<SpanOp> st{std::vector<Span>(plan.slots, Span{kInf, -kInf}),
                                  std::vector<double>(plan.slots, 0.0)};
        red::axis_reduce<SpanOp>(plan, t.data.data(), st);
        out.resize(plan.slots);
        for (size_t s = 0; s < out.size(); ++s) {
            const Span& v = st.acc[s];
            // The flag counts only when NaNs are included. The negated comparison catches slots
            // with no usable element, whether the slice is empty or all NaN under "omitnan", where
            // the subtraction would give minus infinity. For 3, NaN, 7 the answer is 4 with
            // "omitnan" and NaN otherwise.
            out[s] = (!omit && st.aux[s] != 0) || !(v.lo <= v.hi) ? kNaN : v.hi - v.lo;
        }
    }
    auto built = make_tensor(std::move(out), std::move(out_shape));
    if (!built) return fail_text("range: " + built.error());
    return common::tensor::tensor_result_into_value(std::move(built).value());
}

// The common way out of the device path: it gathers the data and hands over the selection
// unresolved, since range_host resolves it against the host shape.
BuiltinResult range_gather_fallback(const GpuTensorHandle& h, const Selection& sel, bool omit) {
    return range_host(Value(QV_TRY(common::gather_to_host(h))), sel, omit);
}

// An axis past the rank leaves the shape as it is.
Shape shape_with_reduced_axis(Shape shape, size_t axis) {
    if (axis < shape.size()) shape[axis] = 1;
    return shape;
}

// Reduces over all elements on the device. Both extrema are temporaries owned here and freed on
// each way out once made; only the difference passes to the caller. An empty result means a step
// was declined and the caller should gather.
std::optional<GpuTensorHandle> device_whole(AccelProvider& p, const GpuTensorHandle& h) {
    auto lo = p.reduce_min(h);
    if (!lo) return std::nullopt;
    auto hi = p.reduce_max(h);
    if (!hi) {
        (void)p.free(*lo);
        return std::nullopt;
    }
    // The extrema are released before the outcome is looked at, so a failed subtraction frees them
    // too.
    auto diff = p.elem_sub(*hi, *lo);
    (void)p.free(*hi);
    (void)p.free(*lo);
    if (!diff) return std::nullopt;
    return std::move(diff).value();
}

// Reduces along one axis on the device. Each reduction returns a pair of tensors, and both halves
// have to be freed even though only the first is used in the subtraction.
std::optional<GpuTensorHandle> device_axis(AccelProvider& p, const GpuTensorHandle& h, size_t axis) {
    const Shape expected = shape_with_reduced_axis(h.shape, axis);
    auto release = [&p](std::initializer_list<const GpuTensorHandle*> hs) {
        for (const GpuTensorHandle* x : hs) (void)p.free(*x);
    };
    // Tries the 0-based axis and then the 1-based number, and lets the shape decide which one the
    // provider understood. For a 4-by-3 input and axis 0 the expected shape is 1-by-3; a 4-by-1
    // answer is released and the next index tried. The two can look alike only when both axes have
    // extent 1, and then they reduce to the same values.
    for (size_t index : {axis, axis + 1}) {
        auto lo = p.reduce_min_dim(h, index);
        if (!lo) continue;
        if (lo->first.shape != expected) {
            release({&lo->first, &lo->second});
            continue;
        }
        auto hi = p.reduce_max_dim(h, index);
        if (!hi) {
            release({&lo->first, &lo->second});
            continue;
        }
        // The maximum is checked separately, so that elem_sub gets two operands of the expected
        // shape.
        if (hi->first.shape != expected) {
            release({&lo->first, &lo->second, &hi->first, &hi->second});
            continue;
        }
        auto diff = p.elem_sub(hi->first, lo->first);
        // All four tensors are released whether or not the subtraction worked; after a failure the
        // loop goes on to the next index.
        release({&lo->first, &lo->second, &hi->first, &hi->second});
        if (diff) return std::move(diff).value();
    }
    return std::nullopt;
}

// Chooses between the whole-array and single-axis routes and gathers whenever neither applies or
// the provider declines. No device step changes the input handle, so falling back after a partial
// attempt starts from the same data.
BuiltinResult range_device(const GpuTensorHandle& h, const Selection& sel, bool omit) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    // Omitting NaNs is done only by the host fold, so that mode gathers without asking the
    // provider.
    if (omit || !p) return range_gather_fallback(h, sel, omit);
    const size_t d = h.shape.size();
    if (d == 0) return range_gather_fallback(h, sel, omit);
    const std::vector<size_t> axes = resolve_range_dims(sel, h.shape);
    std::optional<GpuTensorHandle> r;
    // Selecting each axis is the same as "all", so dimensions [1 2] of a matrix take this route,
    // as does the only axis of a one-dimensional array.
    if (sel.kind == Selection::Kind::All || axes.size() == d) {
        r = device_whole(*p, h);
    } else if (axes.size() == 1 && d > 1) {
        r = device_axis(*p, h, axes[0]);
    }
    // Still empty when the selection has no axis within the rank or several but not all of them,
    // for example [1 2] on a three-dimensional array.
    if (r) return Value(std::move(*r));
    return range_gather_fallback(h, sel, omit);
}

// Options are read before the data is touched, so a bad selector fails without a gather or a
// reduction. The emptiness check must come first, because subspan(1) needs at least one argument.
BuiltinResult range_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Options o = QV_TRY(scan_options(std::span<const Value>(args).subspan(1)));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) return range_device(*h, o.sel, o.omit);
    // The data argument can be moved from here because the options were already copied into o.
    return range_host(std::move(args[0]), o.sel, o.omit);
}

// A scalar input is predicted to give a scalar; any other input is typed as a tensor, whatever the
// selector, since the other arguments are not looked at.
Type range_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type::Kind k = args[0].kind();
    if (k == Type::Kind::Int || k == Type::Kind::Num || k == Type::Kind::Bool) return Type::Num{};
    return Type::Tensor{};
}

// Ties the name to the type resolver and the entry point. The signature, GPU and fusion tables are
// passed by address, so they are constants at namespace scope that outlive the constructor call.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute data span as maximum minus minimum.",
    .category = "array/creation",
    .keywords = "range,max,min,spread,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = range_result_type,
    .implementation = range_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::range
