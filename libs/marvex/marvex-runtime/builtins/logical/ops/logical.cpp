// logical: converts numbers, complex values, chars, string arrays and arrays to 0/1 masks;
// logical values pass through and device arrays become handles marked logical.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/logical_frame.hpp"

namespace marvex_runtime::builtins::logical::ops::logical {

namespace {

constexpr std::string_view kName = "logical";

constexpr ParamDoc kInputs[] = {{.name = "A", .description = "Input value to convert."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical-converted result.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = logical(A)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.LOGICAL.TOO_MANY_INPUTS", "More than one input argument is provided.", "logical: too many input arguments",
     "Marvex:logical:TooManyInputs"},
    {"MX.LOGICAL.CONVERSION_NOT_POSSIBLE", "Input type cannot be converted to logical.",
     "logical: conversion to logical is not possible for this input type", "Marvex:logical:ConversionNotPossible"},
    {"MX.LOGICAL.GPU_GATHER_FAILED", "GPU input gather fails during host fallback.",
     "logical: failed to gather gpuArray input", "Marvex:logical:GpuGatherFailed"},
    {"MX.LOGICAL.INTERNAL", "Internal logical buffer materialization fails.", "logical: internal conversion error",
     "Marvex:logical:InternalError"},
};
// The values index kRows, so both lists must keep the same order. A row inserted in one of them
// alone would pair failures with the wrong identifier.
enum Row { kTooMany, kConversion, kGatherFailed, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {
    {.kind = marvex_builtins::ProviderHookKind::Binary, .name = "elem_ne", .commutative = true}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Elementwise},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Preferred path issues elem_ne(X, 0) on the device; missing hooks trigger a gather → host cast → "
             "re-upload sequence flagged as logical.",
    .marks = {0, 0, 0, 0, 1}};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Fusion support will arrive alongside a dedicated WGSL template; today the "
                                          "builtin executes outside fusion plans."};

// An empty or [1] shape reads as [1, 1]; a mask whose length disagrees with the shape keeps its length.
Shape output_shape(const Shape& shape, uint64_t n) {
    if (marvex_builtins::element_count(shape) == n) return shape.size() < 2 ? Shape{1, 1} : shape;
    if (n == 1) return {1, 1};
    if (n == 0) return shape.size() >= 2 ? shape : Shape{0};
    // The shape is given up in favour of a column: four mask values under shape {2, 3}, which has
    // six elements, become {4, 1}.
    return {n, 1};
}

BuiltinResult from_mask(common::LogicalOperand m) {
    marvex_builtins::CowVec<uint8_t> mask = std::move(m.mask);
    // The shape has to be worked out before the mask is moved into mask_value, because it depends
    // on the mask's size.
    Shape shape = output_shape(m.shape, mask.size());
    auto v = common::mask_value(std::move(mask), std::move(shape));
    // The reason given by mask_value becomes the message, while the identifier stays that of the
    // internal error row.
    if (!v) return qv::fail(kErrors.message("logical: " + v.error(), kRows[kInternal].identifier));
    return std::move(*v);
}

// Serves as the host route for device arrays: logical_device_convert receives it as a callback for
// data it has gathered. The mask is dereferenced directly because a real tensor is a kind that
// host_mask converts.
BuiltinResult from_tensor(Tensor t) { return from_mask(*common::host_mask(Value(std::move(t)))); }

// Called only for values that host_mask has refused. Kinds without a case of their own are
// reported as function_handle, so a newly refused kind needs its own case to be named correctly.
std::string type_name(const Value& v) {
    using K = Value::Kind;
    switch (v.kind()) {
        case K::String: return "string";
        case K::Cell: return "cell";
        case K::Struct: return "struct";
        case K::Object: return v.as<ObjectInstance>().class_name;
        case K::HandleObject: return v.as<HandleRef>().class_name;
        case K::Listener: return "event.listener";
        case K::OutputList: return "OutputList";
        case K::ClassRef: return "meta.class";
        case K::MException: return "MException";
        default: return "function_handle";
    }
}

BuiltinResult logical_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 1) return qv::fail(kErrors.row(kTooMany));
    Value& a = args[0];
    // This comes first so that logical input keeps its form: [true] is returned as an array, while
    // [2] goes through from_mask and becomes a scalar. The value is moved out of the argument
    // slot, which must not be read afterwards.
    if (a.get_if<bool>() || a.get_if<LogicalArray>()) return std::move(a);
    if (auto* h = a.get_if<GpuTensorHandle>()) return common::logical_device_convert(*h, kErrors, kGatherFailed, from_tensor);
    if (auto* s = a.get_if<StringArray>()) {
        std::vector<uint8_t> mask(s->data.size());
        // Only emptiness counts, not the content, so the text "0" is true and "" is false. A
        // scalar string is another kind; it goes on to host_mask and ends in the conversion error.
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = !s->data[i].empty();
        return from_mask({std::move(mask), s->shape});
    }
    auto m = common::host_mask(a);
    if (!m) return qv::fail(kErrors.message("logical: conversion to logical from " + type_name(a) + " is not possible",
                                            kRows[kConversion].identifier));
    return from_mask(std::move(*m));
}

// The record holds pointers to the signature, GPU and fusion tables, so these must stay objects
// with static lifetime. The names in the signature, the errors and this record all come from or
// repeat kName and have to agree.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert scalars, arrays, and gpuArray values to logical outputs.",
    .category = "logical",
    .keywords = "logical,boolean,gpuArray,mask,conversion",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = common::logical_unary_result,
    .implementation = logical_builtin,
    .accel_tags = {AccelTag::Unary},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::logical::ops::logical
