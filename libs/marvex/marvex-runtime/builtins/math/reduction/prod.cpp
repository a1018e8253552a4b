// prod: multiplies the elements of an array along dimensions, in storage order, on the host or the device.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"

namespace marvex_runtime::builtins::math::reduction::prod {

namespace {

// Both the name under which the builtin is registered and the name given to the error table, the
// specs and value_into_tensor, so all of them change together.
constexpr std::string_view kName = "prod";

constexpr ParamDoc kOutput[] = {{.name = "B", .description = "Product reduction result.", .kind = ParamKind::Number}};
// Documentation of the call forms. parse_reduction_options never consults this table and accepts
// more combinations, such as "omitnan" followed by "native", so a grammar change has to be made in
// both places.
constexpr SignatureForm kForms[] = {
    {.form = "B = prod(A)", .inputs = docs::kInA, .outputs = kOutput},
    {.form = "B = prod(A, dim)", .inputs = docs::kInDim, .outputs = kOutput},
    {.form = "B = prod(A, \"all\")", .inputs = docs::kInAll, .outputs = kOutput},
    {.form = "B = prod(A, nanflag)", .inputs = docs::kInNan, .outputs = kOutput},
    {.form = "B = prod(A, outtype)", .inputs = docs::kInOut, .outputs = kOutput},
    {.form = "B = prod(A, dim, nanflag)", .inputs = docs::kInDimNan, .outputs = kOutput},
    {.form = "B = prod(A, nanflag, dim)", .inputs = docs::kInNanDim, .outputs = kOutput},
    {.form = "B = prod(A, \"like\", prototype)", .inputs = docs::kInLike, .outputs = kOutput},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.PROD.INVALID_ARGUMENT",
     .condition = "Dimension, nanflag, or output class argument grammar is invalid.",
     .message = "prod: invalid argument",
     .identifier = "Marvex:prod:InvalidArgument"},
    {.code = "MX.PROD.INVALID_INPUT",
     .condition = "Input value type is unsupported for prod reduction.",
     .message = "prod: invalid input",
     .identifier = "Marvex:prod:InvalidInput"},
    {.code = "MX.PROD.COMPLEX_UNSUPPORTED",
     .condition = "Complex inputs are passed to prod where complex support is not implemented.",
     .message = "prod: complex inputs are not yet supported",
     .identifier = "Marvex:prod:ComplexUnsupported"},
    {.code = "MX.PROD.INTERNAL",
     .condition = "Reduction execution fails due to conversion, provider, allocation, or coercion operations.",
     .message = "prod: internal reduction failure",
     .identifier = "Marvex:prod:Internal"},
};
// Indexes into kRows by position: kInternal is 3 and picks MX.PROD.INTERNAL. Reordering or
// inserting a row without the same change here attaches the wrong code and identifier to an error.
enum Row { kInvalidArgument, kInvalidInput, kComplexUnsupported, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
// The prefix is empty and bare stays false, so details are passed to the error row just as they
// are. The complex row has no field here; prod_builtin raises it directly from kErrors.
const ReductionText kText{kErrors, "", kInvalidArgument, kInvalidInput, kInternal};

// The strings repeat the names of the two AccelProvider methods that prod_device_reduce hands to
// device_fold. No compile-time check ties them together, so a renamed hook must be changed here
// too.
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_prod_dim"},
    {marvex_builtins::ProviderHookKind::Reduction, "reduce_prod"},
};
constexpr GpuOpSpec kGpuSpec = docs::gpu_spec(
    kName, kHooks,
    "Providers may specialise reduce_prod_dim / reduce_prod. Requests using 'omitnan', multi-axis reductions, or "
    "class coercions fall back to the host implementation.");

// Gives the statement for one element: an input named v yields "accumulator *= v;". It neither
// declares nor initialises the accumulator, and inputs after the first are ignored. With no input
// it fails with an empty text.
qv::Result<std::string, std::string> prod_fusion_kernel(std::span<const std::string> inputs) {
    if (inputs.empty()) return qv::fail(std::string());
    return "accumulator *= " + inputs[0] + ";";
}
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner emits multiplicative reductions; providers can override with custom kernels when "
             "available.",
    .reduction = marvex_builtins::FusionTemplate{.precisions = docs::kPrecisions, .emitter = prod_fusion_kernel},
};

// Gathers the device tensor and folds it as a host tensor, so the result is a host value. A failed
// gather is returned as the error, since there is no further path to try.
BuiltinResult host_fallback(const GpuTensorHandle& h, const ReductionOptions& o) {
    return fold_result(QV_TRY(common::gather_to_host(h)), o, Fold::Prod, kText);
}

// "omitnan" is always computed on the host; provider failures fall back without a message.
BuiltinResult prod_device_reduce(const GpuTensorHandle& h, const ReductionOptions& o) {
    // A null provider stands for both "no provider is active" and "omitnan was asked for", so one
    // test sends both to the host.
    AccelProvider* p = o.omit() ? nullptr : marvex_builtins::current_accel_provider();
    if (!p) return host_fallback(h, o);
    const std::vector<size_t> axes = QV_TRY(resolve_axes(h.shape, o.dims, kText));
    // Nothing to multiply along, as with dimension 3 of a matrix: the result is the input handle
    // itself and no hook runs.
    if (axes.empty()) return same_handle(h);
    if (auto r = device_fold(*p, h, axes, &AccelProvider::reduce_prod, &AccelProvider::reduce_prod_dim)) {
        return Value(*r);
    }
    return host_fallback(h, o);
}

// Picks the path by the kind of the value: device tensors go to the provider, while host scalars,
// logicals and tensors are first converted to one Tensor and then folded. Complex values do not
// get this far from prod_builtin, which rejects them by profile.
BuiltinResult compute(Value a, const ReductionOptions& o) {
    switch (a.kind()) {
        case Value::Kind::GpuTensor: return prod_device_reduce(a.as<GpuTensorHandle>(), o);
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: break;
        default: return qv::fail(kText.input("unsupported input value " + a.fmt_debug()));
    }
    // The conversion consumes the value. Its error text is passed on as it is, without a row of
    // kRows.
    auto t = common::tensor::value_into_tensor(kName, std::move(a));
    if (!t) return qv::fail(new_runtime_error(t.error()));
    return fold_result(*t, o, Fold::Prod, kText);
}

BuiltinResult prod_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(no_input_error());
    // The profile has to be taken before args[0] is moved into compute, because apply_output_class
    // needs the class and placement of the original input after the value is gone.
    const InputProfile profile = input_profile(args[0]);
    if (profile.kind == InputProfile::Kind::Complex) return qv::fail(kErrors.row(kComplexUnsupported));
    // Options are parsed before any computation, so a bad argument fails without device or host
    // work. The span starts after A, which leaves args[0] free to be moved below.
    const ReductionOptions o =
        QV_TRY(parse_reduction_options(std::span<const Value>(args).subspan(1), kText, read_prod_dimension));
    Value v = QV_TRY(compute(std::move(args[0]), o));
    return apply_output_class(std::move(v), o, profile, kText, NativeRule::Prod);
}

// Receives the addresses of kSignature, kGpuSpec and kFusionSpec, which is why those live at
// namespace scope and not in a function.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Multiply elements across array dimensions.",
    .category = "math/reduction",
    .keywords = "prod,product,reduction,gpu,omitnan",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = reduction_result_type,
    .implementation = prod_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::reduction::prod
