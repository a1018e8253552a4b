// median: the middle value of every slice along dimensions (pooled over several), on the host or the device.
#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::median {

namespace {

// Registers the median builtin and computes it on the device or the host. Options are parsed
// first, because the NaN mode decides the route: the provider is used only when NaN is included,
// and if it yields nothing the array is gathered and median_host takes over. The host path copies
// each slice into its own stretch of one buffer and selects the middle there. Several dimensions
// are always pooled into one slice, never reduced one after another, since a median of medians is
// generally not the median.
constexpr std::string_view kName = "median";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::reduction::median";

// The same axes entry documents a single dimension, a vector of them, "all" and the empty list.
constexpr ParamDoc kInAxes[] = {docs::kA, docs::kAxes};
constexpr ParamDoc kInAxesNan[] = {docs::kA, docs::kAxes, docs::kNanflag};
constexpr ParamDoc kInNanAxes[] = {docs::kA, docs::kNanflag, docs::kAxes};
constexpr ParamDoc kOutput[] = {{.name = "M", .description = "Median reduction result.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "M = median(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "M = median(A, dim)", .inputs = kInAxes, .outputs = kOutput},
    {.form = "M = median(A, vecdim)", .inputs = kInAxes, .outputs = kOutput},
    {.form = "M = median(A, \"all\")", .inputs = kInAxes, .outputs = kOutput},
    {.form = "M = median(A, [])", .inputs = kInAxes, .outputs = kOutput},
    {.form = "M = median(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "M = median(A, axes, nanflag)", .inputs = kInAxesNan, .outputs = kOutput},
    {.form = "M = median(A, nanflag, axes)", .inputs = kInNanAxes, .outputs = kOutput},
    {.form = "M = median(A, nanflag, \"all\")", .inputs = kInNanAxes, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.MEDIAN.INVALID_ARGUMENT",
     .condition = "Dimension selectors, nanflags, or argument ordering are invalid.",
     .message = "median: invalid argument",
     .identifier = "Marvex:median:InvalidArgument"},
    {.code = "MX.MEDIAN.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported median reduction domains.",
     .message = "median: invalid input",
     .identifier = "Marvex:median:InvalidInput"},
    {.code = "MX.MEDIAN.INTERNAL",
     .condition = "Median reduction fails due to tensor allocation or device fallback internals.",
     .message = "median: internal reduction failure",
     .identifier = "Marvex:median:Internal"},
};
// Listed in the order of kRows, since kText and kErrors pick error rows by these names; change
// both together.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
const ReductionText kText{kErrors, "median: ", kInvalidArgument, kInvalidInput, kInternal};

// The second hook serves only the "all" form. reduce_median_dim covers a single dimension and is
// also what device_over_dims is given for several.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_median_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_median"},
};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Reduction},
    .name = kName,
    .precisions = docs::kPrecisions,
    .hooks = kHooks,
    .notes = "Providers may execute medians entirely on device; runtimes fall back to host when hooks are missing or "
             "omitnan is requested.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner gathers to the host; future kernels may expose order-statistic reductions.",
    .marks = {false, true},
};

// The state left by an argument list without options: default dimension, NaN included.
struct MedianArguments {
    ReductionDimSpec dims;
    ReductionNaNMode nan = ReductionNaNMode::Include;
};

// Reads the options in any order. Dimensions may be given once, while a later NaN flag simply
// replaces an earlier one. Words are tried before numbers, so text never reaches the dimension
// reader.
qv::Result<MedianArguments, RuntimeError> parse_median_arguments(std::span<const Value> opts) {
    MedianArguments out;
    bool dimension_given = false;
    // An empty list sets dimension_given but still counts as default, so [] followed by 2 is
    // accepted and selects dimension 2.
    const auto explicit_dims = [&] { return dimension_given && !out.dims.is_default(); };
    const std::vector<ArgToken> tokens = common::args_to_option_tokens(opts);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string* token = tokens[i].as_text();
        if (std::optional<std::string> word = token ? std::optional(*token) : common::keyword_from_value(opts[i])) {
            if (word->empty()) return qv::fail(kText.argument("keyword arguments must not be empty strings"));
            if (*word == "all") {
                if (explicit_dims()) return qv::fail(kText.argument("'all' cannot be combined with an explicit dimension"));
                out.dims = {ReductionDimSpec::Kind::All, {}};
                dimension_given = true;
            } else if (*word == "omitnan" || *word == "includenan") {
                out.nan = *word == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
            } else {
                // Quotes the argument's own text rather than the normalised keyword, so users see
                // what they typed.
                return qv::fail(kText.argument("unrecognised argument '" + *common::value_as_text(opts[i]) + "'"));
            }
            continue;
        }
        const std::optional<ReductionDimSpec> spec = QV_TRY(read_dimension_selection(opts[i], kText, false));
        if (spec && explicit_dims()) return qv::fail(kText.argument("multiple dimension specifications provided"));
        if (!spec) return qv::fail(kText.argument("unrecognised argument " + opts[i].fmt_debug()));
        out.dims = *spec;
        dimension_given = true;
    }
    return out;
}

// The middle pair combined without overflow when their sum would overflow.
double middle_of(double lower, double upper) {
    const double sum = upper + lower;
    if (std::isinf(sum) && std::isfinite(lower) && std::isfinite(upper)) return lower * 0.5 + upper * 0.5;
    return sum * 0.5;
}

// The median of a slice's values (reordered): NaN when one is NaN under include or none is left.
double slice_median(double* first, double* last, bool omit) {
    double* kept = first;
    for (double* x = first; x != last; ++x) {
        // NaN is the one value unequal to itself. Kept values are moved forward in place, which
        // also removes NaN before nth_element, whose ordering it would break.
        if (*x == *x) {
            *kept++ = *x;
        } else if (!omit) {
            return std::nan("");
        }
    }
    last = kept;
    const size_t k = static_cast<size_t>(last - first);
    if (k == 0) return std::nan("");
    // nth_element puts the upper middle at mid with nothing greater before it, so the lower middle
    // is the maximum of the front part. For {7, 1, 5, 3}, k is 4, mid holds 5, the front holds 1
    // and 3, and the result is (3 + 5) / 2 = 4. With an odd count mid alone is the median.
    double* mid = first + k / 2;
    std::nth_element(first, mid, last);
    if (k % 2) return *mid;
    return middle_of(*std::max_element(first, mid), *mid);
}

// Every output element the median of all the values of its slice over the axes.
BuiltinResult median_host(const Tensor& t, const ReductionDimSpec& dims, bool omit) {
    if (t.shape.empty() && dims.kind == ReductionDimSpec::Kind::All) return host_result(t);
    const Shape shape = t.shape.empty() ? Shape{1, 1} : t.shape;
    const std::vector<size_t> axes = QV_TRY(resolve_axes(shape, dims, kText));
    if (axes.empty()) return host_result(t);  // every dimension beyond the rank: unchanged
    Shape out_shape = shape;
    for (size_t a : axes) out_shape[a] = 1;
    const uint64_t slots = marvex_builtins::element_count(out_shape);
    // Slots can be 0, as for a 0x3 array along dimension 2, so the division needs the guard.
    const uint64_t slice = slots ? t.data.size() / slots : 0;
    // Each slot's values gathered together, in storage order.
    std::vector<double> gathered(t.data.size());
    // Holds the next write position of each slot. A 2x3 array along dimension 2 has 2 slots of 3
    // values, so the cursors start at 0 and 3.
    std::vector<uint64_t> cursor(slots);
    for (uint64_t s = 0; s < slots; ++s) cursor[s] = s * slice;
    std::vector<uint64_t> coord(shape.size(), 0), stride(shape.size(), 0);
    uint64_t step = 1;
    for (size_t k = 0; k < shape.size(); ++k) {
        // Reduced dimensions get stride 0, so moving along them stays in the same slot. For the
        // 2x3 example the strides are 1 and 0.
        stride[k] = out_shape[k] == 1 ? 0 : step;
        step *= out_shape[k];
    }
    uint64_t slot = 0;
    for (uint64_t i = 0; i < t.data.size(); ++i) {
        gathered[cursor[slot]++] = t.data[i];
        // Advances the coordinates like an odometer with the first dimension fastest, and updates
        // the slot without recomputing it. When a dimension wraps, its whole contribution is taken
        // back before the next one steps. In the 2x3 example the slots run 0, 1, 0, 1, 0, 1.
        for (size_t k = 0; k < shape.size(); ++k) {
            slot += stride[k];
            if (++coord[k] < shape[k]) break;
            slot -= stride[k] * shape[k];
            coord[k] = 0;
        }
    }
    std::vector<double> out(slots);
    for (uint64_t s = 0; s < slots; ++s) {
        // slice_median reorders its range, which is harmless because the ranges do not overlap and
        // the input tensor is not touched.
        out[s] = slice_median(gathered.data() + s * slice, gathered.data() + (s + 1) * slice, omit);
    }
    auto r = make_tensor(std::move(out), std::move(out_shape));
    if (!r) return qv::fail(kText.internal_error(r.error()));
    return host_result(std::move(*r));
}

// The provider's median, or nothing: the host computes it.
std::optional<Value> median_device(AccelProvider& p, const GpuTensorHandle& h, const ReductionDimSpec& dims) {
    if (h.shape.empty() && (dims.is_default() || dims.kind == ReductionDimSpec::Kind::All)) return same_handle(h);
    if (dims.kind == ReductionDimSpec::Kind::All) {
        auto r = p.reduce_median(h);
        if (r) return Value(*r);
        log_device_fallback(kTarget, kName, "reduce_median", r.error().message);
        return std::nullopt;
    }
    std::vector<uint64_t> list =
        dims.is_default() ? std::vector<uint64_t>{default_reduction_dim(h.shape)} : dims.dims;
    std::sort(list.begin(), list.end());
    // Duplicates must go before the size test, so that [2 2] takes the single-dimension route.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.size() == 1) {
        // Every slice along a dimension past the rank has one element, so the input handle is
        // already the result.
        if (list[0] > h.shape.size()) return same_handle(h);
        auto r = p.reduce_median_dim(h, list[0] - 1);
        if (r) return Value(*r);
        log_device_fallback(kTarget, kName, "reduce_median_dim", r.error().message);
        return std::nullopt;
    }
    // Several dimensions pool their slices into one axis.
    auto r = device_over_dims(p, h, list, &AccelProvider::reduce_median_dim, std::nan(""));
    if (r) return Value(*r);
    return std::nullopt;
}

BuiltinResult median_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    const MedianArguments a = QV_TRY(parse_median_arguments(std::span<const Value>(args).subspan(1)));
    const bool omit = a.nan == ReductionNaNMode::Omit;
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        AccelProvider* p = marvex_builtins::current_accel_provider();
        // Under omitnan the provider is not asked at all, and the array is gathered for the host.
        if (p && !omit) {
            if (auto v = median_device(*p, *h, a.dims)) return std::move(*v);
        }
        return median_host(QV_TRY(common::gather_to_host(*h)), a.dims, omit);
    }
    auto t = common::tensor::value_into_tensor(kName, std::move(args[0]));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    return median_host(*t, a.dims, omit);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Median of scalars, vectors, matrices, or N-D tensors.",
    .category = "math/reduction",
    .keywords = "median,reduction,omitnan,includenan,statistics,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = median_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::median
