// zeros: arrays of zeros; double and single results of two or more elements, "gpuArray"
// requests and device prototypes are allocated through the acceleration provider when one is
// registered, with a host fallback at every step.
#include <cstdlib>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::zeros {

namespace {

namespace ra = common::random_args;
using Kind = ra::OutputTemplate::Kind;
using marvex_builtins::AccelProvider;
using marvex_builtins::ProviderPrecision;

constexpr std::string_view kName = "zeros";
// Log target of the messages below. The debug switch test filters on this exact text, so the two
// must change together.
constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::zeros";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Output array.", .kind = ParamKind::Array}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class name override (double|single|logical|gpuArray).",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = zeros()", .outputs = kOut},
    {.form = "A = zeros(n)", .inputs = kSquareSize, .outputs = kOut},
    {.form = "A = zeros(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = zeros(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},
    {.form = "A = zeros(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},
    {.form = "A = zeros(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = zeros(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},
};
// The messages are used at run time as well as for documentation: kRules and class_word read them
// by index through Row, so an edit here changes what callers see.
constexpr ErrorRow kRows[] = {
    {.code = "MX.ZEROS.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "zeros: expected prototype after 'like'"},
    {.code = "MX.ZEROS.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "zeros: cannot combine 'like' with other class specifiers"},
    {.code = "MX.ZEROS.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not a supported class keyword.",
     .message = "zeros: unrecognised option"},
    {.code = "MX.ZEROS.LIKE_DUPLICATE",
     .condition = "The 'like' keyword is specified more than once.",
     .message = "zeros: multiple 'like' specifications are not supported"},
};
// Indexes into kRows, so the enumerators must stay in the same order as the rows.
enum Row { kLikeExpectedPrototype, kClassConflict, kUnrecognizedOption, kLikeDuplicate };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "zeros"}, {.name = "zeros_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Allocates device zeros when providers expose dedicated hooks; otherwise falls back to a host upload.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner materialises zeros as literal constants; providers may substitute inexpensive fill "
             "kernels.",
};

RuntimeError zeros_error(std::string message) { return kErrors.message(std::move(message)); }
// Carries the message without the builtin's name. Prototype errors go through it, and the tests
// expect no name on them.
RuntimeError plain_error(std::string message) { return new_runtime_error(message); }

// MARVEX_DEBUG_ZEROS_FALLBACK, read once: "1", or "true" / "yes" in any case. When on, each
// fallback point writes a debug line with its reason and the size.
void fallback_diagnostic(std::span<const uint64_t> dims, bool single, std::string_view reason) {
    static const bool on = [] {
        auto v = marvex_filesystem::environment::env_var("MARVEX_DEBUG_ZEROS_FALLBACK");
        if (!v) return false;
        const std::string s = ascii_lower(*v);
        // The value is lowered first, so "Yes" turns the switch on, while an unset variable or
        // another word such as "on" leaves it off.
        return *v == "1" || s == "true" || s == "yes";
    }();
    if (!on) return;
    // The maximum stands in when no count can be computed; it is used for the log text and nothing
    // else.
    const uint64_t count = common::tensor::element_count(dims).value_or(UINT64_MAX);
    ra::log_fallback(ra::LogLevel::Debug, kTarget,
                     {"zeros fallback: ", reason, " (size ", marvex_builtins::debug_shape(dims), ", ",
                      std::to_string(count), " elements, ", single ? "single" : "double", ")"});
}

// A logical array is a prototype; a numeric array or a multi-element device array that fails the
// dimension checks is one too; any other failure is an error.
Built<std::optional<Shape>> zeros_size(std::string_view, const Value& v) {
    // An empty optional tells the scan that the value is not a size, which leaves it to be used as
    // a prototype.
    if (v.is<LogicalArray>()) return std::optional<Shape>();
    auto dims = common::tensor::dimensions_from_value(v);
    // A Tensor whose check fails turns into "no size": [1.5 2] is not a valid size, so zeros([1.5
    // 2]) takes its 1-by-2 shape. The scalar 2.5 is not a Tensor and goes on to the error at the
    // end.
    if (dims || v.is<Tensor>()) return std::move(dims).value_or(std::nullopt);
    const auto* h = v.get_if<GpuTensorHandle>();
    // An element count that cannot be computed becomes the maximum and so counts as many elements.
    // A one-element device array keeps its dimension error, as a plain scalar does.
    if (h && marvex_builtins::checked_element_count(h->shape).value_or(UINT64_MAX) > 1) return std::optional<Shape>();
    // The prefix completes the helper's text, as in "zeros: matrix dimensions must be
    // non-negative" for -1.
    return qv::fail(ra::join_text({"zeros: ", dims.error()}));
}

// Strings are no prototype; a device array without a shape, or of shape [1], stands for [1, 1].
std::optional<Shape> zeros_prototype_shape(const Value& v) {
    // Shapes with fewer than two entries are handled here, before the general rule. A one-entry
    // shape other than [1], such as [5], still goes on to that rule.
    if (const auto* h = v.get_if<GpuTensorHandle>(); h && h->shape.size() < 2) {
        if (h->shape.empty() || h->shape[0] == 1) return Shape{1, 1};
    }
    return ra::non_text_prototype_shape(v);
}

// Expects the word in lower case: the table holds lower-case names and the comparison is exact.
// This is also why 'Foo' is reported as 'foo'.
ra::WordVerdict class_word(std::string_view, std::string_view word, bool like_seen) {
    constexpr std::pair<std::string_view, Kind> kWords[] = {
        {"double", Kind::Double}, {"single", Kind::Single}, {"logical", Kind::Logical}, {"gpuarray", Kind::GpuArray}};
    for (const auto& [text, kind] : kWords) {
        if (word != text) continue;
        // The conflict with 'like' is checked after the word has matched, so an unknown word
        // following 'like' is still reported as unrecognised.
        if (!like_seen) return {.kind = kind};
        // Restores the mixed-case spelling for the message, since the table entry is lower case.
        const std::string_view label = kind == Kind::GpuArray ? "gpuArray" : text;
        return {.error = ra::join_text({kRows[kClassConflict].message, ": ", label, " class override"})};
    }
    return {.error = ra::join_text({"zeros: unrecognised option: '", word, "'"})};
}

// The hooks and texts that the shared argument scan uses for zeros. The order of the words decides
// the conflict text: 'single' before 'like' gives the bare like_after_class message, while 'like'
// before 'single' reaches class_word, which appends ": single class override".
constexpr ra::CreationRules kRules{
    .error = zeros_error,
    .size = zeros_size,
    .prototype = zeros_prototype_shape,
    .prototype_prefix = "zeros: ",
    .prototype_error = plain_error,
    .word = class_word,
    .builtin = kName,
    .multiple_like = kRows[kLikeDuplicate].message,
    .like_after_class = kRows[kClassConflict].message,
    .missing_prototype = kRows[kLikeExpectedPrototype].message,
};

ProviderPrecision precision_of(bool single) { return single ? ProviderPrecision::F32 : ProviderPrecision::F64; }
NumericDType dtype_of(ProviderPrecision p) { return p == ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64; }

// Records the precision on the handle before handing it out, so that a later "like" with this
// array as prototype finds it through handle_precision.
Value device_value(GpuTensorHandle h, ProviderPrecision precision) {
    marvex_builtins::set_handle_precision(h, precision);
    return Value(std::move(h));
}

// Device zeros of the request's precision when the provider works in it.
std::optional<Value> try_provider_zeros(std::span<const uint64_t> dims, bool single) {
    // An empty result is not an error here; it sends real_zeros on to the host path.
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        fallback_diagnostic(dims, single, "no provider");
        return std::nullopt;
    }
    // A provider is not asked for a precision it does not work in. A single request on a double
    // provider, for example, stays on the host and keeps its class.
    if (p->precision() != precision_of(single)) {
        fallback_diagnostic(dims, single, "precision differs");
        return std::nullopt;
    }
    auto made = p->zeros(dims);
    if (made) return device_value(std::move(made).value(), precision_of(single));
    // This warning does not depend on the debug switch; the diagnostic after it does.
    ra::log_fallback(ra::LogLevel::Warn, kTarget,
                     {"zeros: provider zeros failed (", made.error().message, "); falling back to host tensor path"});
    fallback_diagnostic(dims, single, "provider zeros failed");
    return std::nullopt;
}

// Double or single zeros: on the device from two elements on, else on the host, where one element
// is the Num 0.
Built<Value> real_zeros(Shape dims, uint64_t n, bool single) {
    // The count n must be the product of dims, because it alone decides between device, scalar and
    // host tensor. The provider call gets a view of dims, so they are still intact for the host
    // path.
    if (n >= 2) {
        if (auto device = try_provider_zeros(dims, single)) return std::move(*device);
    }
    // One element gives the plain number for single requests too, so zeros(1, 'single') equals 0.
    // A count of zero goes past this line and yields an empty tensor with its dimensions kept,
    // such as 3-by-0.
    if (n == 1) return Value(0.0);
    return ra::filled_tensor(kName, std::move(dims), 0.0, single ? NumericDType::F32 : NumericDType::F64);
}

// Host zeros of the precision uploaded; nothing when the upload fails.
Built<std::optional<Value>> upload_zeros(AccelProvider& p, const Shape& dims, ProviderPrecision precision) {
    // A failure to build the host array is returned as an error, whereas a failed upload gives an
    // empty optional that lets the caller try its next step.
    const Value host = QV_TRY(ra::filled_tensor(kName, dims, 0.0, dtype_of(precision)));
    std::optional<Value> uploaded = ra::upload_tensor(p, host);
    if (uploaded) marvex_builtins::set_handle_precision(uploaded->as<GpuTensorHandle>(), precision);
    return uploaded;
}

// Explicit device requests have no two-element threshold: zeros(1, 'gpuArray') asks the provider
// for a 1-by-1 array. The steps are the provider's zeros, then an upload of host zeros, then
// real_zeros.
Built<Value> gpu_array_zeros(Shape dims, uint64_t n) {
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return real_zeros(std::move(dims), n, false);
    // Taking the provider's own precision means there is no mismatch to check, so on a single
    // provider the result is single.
    const ProviderPrecision precision = p->precision();
    auto made = p->zeros(dims);
    if (made) return device_value(std::move(made).value(), precision);
    ra::log_fallback(ra::LogLevel::Debug, kTarget,
                     {"zeros_gpu: provider.zeros failed (", made.error().message, "); falling back to host upload"});
    if (auto uploaded = QV_TRY(upload_zeros(*p, dims, precision))) return std::move(*uploaded);
    // Reached when both device steps failed. With n = 1 the result is the plain number 0.
    return real_zeros(std::move(dims), n, false);
}

// Declared ahead because the two functions call each other: a device prototype that cannot be
// served on the device is gathered and dispatched again.
Built<Value> zeros_like_prototype(const Value& p, Shape dims, uint64_t n);

Built<Value> zeros_like_device_prototype(const GpuTensorHandle& h, Shape dims, uint64_t n) {
    if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The precision recorded on the prototype wins over the provider's own; the latter fills
        // in when none is recorded.
        const ProviderPrecision precision = marvex_builtins::handle_precision(h).value_or(p->precision());
        const bool single = precision == ProviderPrecision::F32;
        // zeros_like is used when the result has exactly the prototype's shape. A 3-by-3 prototype
        // with the size 2 goes through zeros with [2, 2] instead.
        auto made = dims == h.shape ? p->zeros_like(h) : p->zeros(dims);
        if (made) return device_value(std::move(made).value(), precision);
        fallback_diagnostic(dims, single, "device zeros failed");
        // The upload keeps the prototype's precision, so this step gives the same class as the
        // hook would.
        if (auto uploaded = QV_TRY(upload_zeros(*p, dims, precision))) return std::move(*uploaded);
        fallback_diagnostic(dims, single, "upload failed");
    } else {
        fallback_diagnostic(dims, false, "no provider");
    }
    // The host copy is needed for its class, not its values. With no provider registered the
    // gather fails, and its message is returned with the "zeros: " prefix.
    auto copy = ra::gathered(Value(h));
    if (!copy) return qv::fail(ra::join_text({"zeros: ", copy.error()}));
    fallback_diagnostic(dims, false, "building from the gathered prototype");
    // The copy's own kind and dtype now choose the result, so a single prototype still leads to
    // single zeros.
    return zeros_like_prototype(*copy, std::move(dims), n);
}

// Only the prototype's class matters here; the shape has already been settled in dims, whether it
// came from a size or from the prototype.
Built<Value> zeros_like_prototype(const Value& p, Shape dims, uint64_t n) {
    switch (p.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return ra::filled_complex(kName, std::move(dims), 0.0);
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return ra::filled_logical(kName, std::move(dims), false);
        case Value::Kind::Tensor: {
            // Double and single follow the rules of real_zeros, including the device attempt and
            // the plain number for one element.
            const NumericDType dtype = p.as<Tensor>().dtype;
            if (dtype == NumericDType::F64 || dtype == NumericDType::F32) {
                return real_zeros(std::move(dims), n, dtype == NumericDType::F32);
            }
            // Other dtypes are built on the host and stay tensors even with one element: a 1-by-1
            // uint8 prototype gives uint8([0]), not the number 0.
            return ra::filled_tensor(kName, std::move(dims), 0.0, dtype);
        }
        case Value::Kind::GpuTensor: return zeros_like_device_prototype(p.as<GpuTensorHandle>(), std::move(dims), n);
        // Kinds without a case of their own give double zeros. The tests show this for the scalar
        // int8(5), and for a string that comes with a size.
        default: return real_zeros(std::move(dims), n, false);
    }
}

Built<Value> zeros_of(ra::CreationArgs scan) {
    // The dimensions and the count must be taken out first, because output_template consumes the
    // scan.
    Shape dims = std::move(scan.dims);
    const uint64_t n = scan.count;
    // Double is the kind to use when the call names neither a class nor a prototype.
    ra::OutputTemplate t = std::move(scan).output_template(Kind::Double);
    switch (t.kind) {
        case Kind::Single: return real_zeros(std::move(dims), n, true);
        case Kind::Logical: return ra::filled_logical(kName, std::move(dims), false);
        case Kind::GpuArray: return gpu_array_zeros(std::move(dims), n);
        case Kind::Like: return zeros_like_prototype(t.prototype, std::move(dims), n);
        default: return real_zeros(std::move(dims), n, false);
    }
}

BuiltinResult zeros_builtin(BuiltinArgs args) {
    // A scan error returns from here at once. Errors from the building steps are plain text, and
    // finish is given zeros_error to turn them into runtime errors.
    return ra::finish(zeros_of(QV_TRY(ra::scan_creation_args(args, kRules))), zeros_error);
}

// The signature and spec tables are passed by address; they are namespace-scope constants, so the
// pointers stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create arrays filled with zero values.",
    .category = "array/creation",
    .keywords = "zeros,array,logical,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = ra::creation_type_resolver,
    .implementation = zeros_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::zeros
