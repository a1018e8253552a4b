// sum: adds the elements of an array along dimensions, in storage order, on the host or the device.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::sum {

namespace {

// Adds array elements along the chosen dimensions and converts the result to the requested output
// class. The options are parsed once and handed to compute, which sends complex data, device
// handles and other host values down separate paths. The device path returns to the host fold
// whenever the provider is absent or declines, always starting again from the original handle. The
// tables ahead of the code describe call forms, errors and device support for the registration at
// the end.
constexpr std::string_view kName = "sum";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::reduction::sum";

constexpr ParamDoc kOutput[] = {{.name = "S", .description = "Sum reduction result.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "S = sum(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "S = sum(A, dim)", .inputs = docs::kInDim, .outputs = kOutput},
    {.form = "S = sum(A, \"all\")", .inputs = docs::kInAll, .outputs = kOutput},
    {.form = "S = sum(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "S = sum(A, outtype)", .inputs = docs::kInOut, .outputs = kOutput},
    {.form = "S = sum(A, dim, nanflag)", .inputs = docs::kInDimNan, .outputs = kOutput},
    {.form = "S = sum(A, nanflag, dim)", .inputs = docs::kInNanDim, .outputs = kOutput},
    {.form = "S = sum(A, \"like\", prototype)", .inputs = docs::kInLike, .outputs = kOutput},
    {.form = "S = sum(A, vecdim)", .inputs = docs::kInDim, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.SUM.INVALID_ARGUMENT",
     .condition = "Dimension, nanflag, or output class argument grammar is invalid.",
     .message = "sum: invalid argument",
     .identifier = "Marvex:sum:InvalidArgument"},
    {.code = "MX.SUM.INVALID_INPUT",
     .condition = "Input values cannot be converted to supported sum reduction domains.",
     .message = "sum: invalid input",
     .identifier = "Marvex:sum:InvalidInput"},
    {.code = "MX.SUM.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, allocation, or coercion operations.",
     .message = "sum: internal reduction failure",
     .identifier = "Marvex:sum:Internal"},
};
// Indexes into kRows, so the order here must follow the order of the rows.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
const ReductionText kText{kErrors, "sum: ", kInvalidArgument, kInvalidInput, kInternal};

constexpr marvex_builtins::ProviderHook kHooks[] = {{marvex_builtins::ProviderHookKind::Reduction, "reduce_sum_dim"}};
constexpr GpuOpSpec kGpuSpec = docs::gpu_spec(
    kName, kHooks,
    "Providers may specialise reduce_sum_dim / reduce_sum; omitnan and multi-axis reductions fall back to the CPU "
    "path when unsupported.");

// Emits the one statement that folds an element into the running total: an input named v gives
// "accumulator += v;". Inputs after the first are ignored, and an empty list fails with an empty
// message.
qv::Result<std::string, std::string> sum_fusion_kernel(std::span<const std::string> inputs) {
    if (inputs.empty()) return qv::fail(std::string());
    return "accumulator += " + inputs[0] + ";";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Planner emits a standard column-major reduction template; providers can substitute custom kernels.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = docs::kPrecisions, .emitter = sum_fusion_kernel},
};

// The common way out of the device path. It gathers the untouched input, so a device attempt that
// stopped halfway leaves nothing behind in the result.
BuiltinResult host_fallback(const GpuTensorHandle& h, const ReductionOptions& o) {
    return fold_result(QV_TRY(common::gather_to_host(h)), o, Fold::Sum, kText);
}

BuiltinResult sum_device_reduce(const GpuTensorHandle& h, const ReductionOptions& o) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return host_fallback(h, o);
    // A bad dimension is returned as an error here and does not lead to the host fallback.
    const std::vector<size_t> axes = QV_TRY(resolve_axes(h.shape, o.dims, kText));
    if (axes.empty()) return same_handle(h);
    if (!o.omit()) {
        // The provider is offered both its whole-array sum and its sum along one dimension.
        if (auto r = device_fold(*p, h, axes, &AccelProvider::reduce_sum, &AccelProvider::reduce_sum_dim)) return Value(*r);
        return host_fallback(h, o);
    }
    // Zero adds nothing to a sum, so replacing NaN by it has the effect of leaving NaN out: 1,
    // NaN, 2 becomes 1 + 0 + 2 = 3, and a line of nothing but NaN gives 0.
    auto cleaned = p->map_nan_to_zero(h);
    if (!cleaned) {
        // Logged because the caller still gets a valid host result and would not otherwise notice
        // the detour.
        log_device_fallback(kTarget, kName, "omitnan cleanup", cleaned.error().message);
        return host_fallback(h, o);
    }
    if (auto r = device_chain(*p, *cleaned, axes, &AccelProvider::reduce_sum_dim, true)) return Value(*r);
    return host_fallback(h, o);
}

BuiltinResult compute(Value a, const ReductionOptions& o) {
    // A complex scalar becomes a 1 by 1 tensor so that the next branch handles both. The new value
    // is built before the assignment replaces the one z points into.
    if (const auto* z = a.get_if<std::complex<double>>()) a = Value(make_complex_tensor({*z}, {1, 1}).value());
    if (const auto* c = a.get_if<ComplexTensor>()) {
        const std::vector<size_t> axes = QV_TRY(resolve_axes(c->shape, o.dims, kText));
        return host_result(host_sum_complex(*c, axes, o.omit()));
    }
    // Must come before the conversion below, which moves the value away and is meant for host
    // data.
    if (const auto* h = a.get_if<GpuTensorHandle>()) return sum_device_reduce(*h, o);
    auto t = common::tensor::value_into_tensor(kName, std::move(a));
    if (!t) return qv::fail(kErrors.row(kInvalidInput, t.error()));
    return fold_result(*t, o, Fold::Sum, kText);
}

BuiltinResult sum_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    // Read before compute takes the argument by move, since the output class depends on the
    // input's original kind.
    const InputProfile profile = input_profile(args[0]);
    const ReductionOptions o =
        QV_TRY(parse_reduction_options(std::span<const Value>(args).subspan(1), kText, read_sum_dimension));
    Value v = QV_TRY(compute(std::move(args[0]), o));
    return apply_output_class(std::move(v), o, profile, kText, NativeRule::Sum);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Sum array elements along dimensions with MATLAB-compatible options.",
    .category = "math/reduction",
    .keywords = "sum,reduction,gpu,omitnan,all,like",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = sum_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::sum
