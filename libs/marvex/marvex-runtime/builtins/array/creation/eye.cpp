// eye: identity matrices and their N-D extension (the identity on every 2-D page).
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::eye {

namespace {

namespace ra = common::random_args;
using Kind = ra::OutputTemplate::Kind;

constexpr std::string_view kName = "eye";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Identity matrix/tensor.", .kind = ParamKind::Array}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class name override (double|logical).",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = eye()", .outputs = kOut},
    {.form = "A = eye(n)", .inputs = kSquareSize, .outputs = kOut},
    {.form = "A = eye(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = eye(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},
    {.form = "A = eye(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},
    {.form = "A = eye(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = eye(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.EYE.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "eye: expected prototype after 'like'"},
    {.code = "MX.EYE.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "eye: cannot combine 'like' with other class specifiers"},
    {.code = "MX.EYE.UNSUPPORTED_SINGLE",
     .condition = "The 'single' class option is requested.",
     .message = "eye: single precision output is not implemented yet"},
    {.code = "MX.EYE.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not a supported class keyword.",
     .message = "eye: unrecognised option"},
    {.code = "MX.EYE.INVALID_DIMS",
     .condition = "Dimension arguments fail numeric/shape parsing.",
     .message = "eye: dimension arguments must be numeric and nonnegative"},
};
enum Row { kLikeExpectedPrototype, kClassConflict, kUnsupportedSingle, kUnrecognizedOption, kInvalidDims };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "eye"}, {.name = "eye_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Allocates identity tensors on the device when providers expose dedicated hooks; otherwise falls back to "
             "uploading a host-constructed identity tensor.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Identity tensors are materialised directly; fusion planner treats eye() as a standalone allocation.",
};

// eye's errors carry their message alone.
RuntimeError eye_error(std::string message) { return new_runtime_error(message); }

// A logical array is never a size; every failure of the dimension checks is an error, also for
// a numeric vector.
Built<std::optional<Shape>> eye_size(std::string_view, const Value& v) {
    if (v.is<LogicalArray>()) return std::optional<Shape>();
    auto dims = common::tensor::dimensions_from_value(v);
    if (!dims) return qv::fail(ra::join_text({"eye: ", dims.error()}));
    return dims;
}

ra::WordVerdict class_word(std::string_view, std::string_view word, bool like_seen) {
    if (word == "single") return {.error = std::string(kRows[kUnsupportedSingle].message)};
    const std::optional<Kind> kind = word == "double"    ? Kind::Double
                                     : word == "logical" ? Kind::Logical
                                                         : std::optional<Kind>();
    if (!kind) return {.error = ra::join_text({"eye: unrecognised option '", word, "'"})};
    if (like_seen) return {.error = ra::join_text({"eye: cannot combine 'like' with '", word, "'"})};
    return {.kind = kind};
}

constexpr ra::CreationRules kRules{
    .error = eye_error,
    .size = eye_size,
    .prototype = ra::non_text_prototype_shape,
    .prototype_prefix = "eye: ",
    .word = class_word,
    .builtin = kName,
    .multiple_like = "eye: multiple 'like' specifications are not supported",
    .like_after_class = kRows[kClassConflict].message,
    .missing_prototype = kRows[kLikeExpectedPrototype].message,
};

// Double results of one element are the Num 1; logical and complex ones stay arrays.
Built<Value> eye_of(Kind kind, Shape dims, uint64_t n) {
    switch (kind) {
        case Kind::Logical: return ra::identity_array(kName, std::move(dims), ra::IdentityClass::Logical);
        case Kind::Complex: return ra::identity_array(kName, std::move(dims), ra::IdentityClass::Complex);
        default:
            if (n == 1) return Value(1.0);
            return ra::identity_array(kName, std::move(dims), ra::IdentityClass::Double);
    }
}

Built<Value> eye_like(const Value& p, Shape dims, uint64_t n);

// The provider's eye hooks, else an upload of the host identity (a tensor even for one
// element), else the gathered prototype's host class.
Built<Value> device_eye(const GpuTensorHandle& h, Shape dims, uint64_t n) {
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        auto made = dims == h.shape ? p->eye_like(h) : p->eye(dims);
        if (made) return Value(std::move(made).value());
        const Value host = QV_TRY(ra::identity_array(kName, dims, ra::IdentityClass::Double));
        if (auto uploaded = ra::upload_tensor(*p, host)) return std::move(*uploaded);
    }
    auto copy = ra::gathered(Value(h));
    if (!copy) return qv::fail(ra::join_text({"eye: ", copy.error()}));
    return eye_like(*copy, std::move(dims), n);
}

Built<Value> eye_like(const Value& p, Shape dims, uint64_t n) {
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::CharArray:
        case Value::Kind::Cell:
        case Value::Kind::Tensor: return eye_of(Kind::Double, std::move(dims), n);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return eye_of(Kind::Complex, std::move(dims), n);
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return eye_of(Kind::Logical, std::move(dims), n);
        case Value::Kind::GpuTensor: return device_eye(p.as<GpuTensorHandle>(), std::move(dims), n);
        default: return qv::fail(ra::join_text({"eye: unsupported prototype ", p.fmt_debug()}));
    }
}

Built<Value> identity_of(ra::CreationArgs scan) {
    Shape dims = std::move(scan.dims);
    const uint64_t n = scan.count;
    ra::OutputTemplate t = std::move(scan).output_template(Kind::Double);
    if (t.kind == Kind::Like) return eye_like(t.prototype, std::move(dims), n);
    return eye_of(t.kind, std::move(dims), n);
}

BuiltinResult eye_builtin(BuiltinArgs args) {
    return ra::finish(identity_of(QV_TRY(ra::scan_creation_args(args, kRules))), eye_error);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create identity matrices and N-D identity tensors.",
    .category = "array/creation",
    .keywords = "eye,identity,matrix,gpu,like,logical",
    .param_types = {Type::Any{}},
    .type_resolver = ra::creation_type_resolver,
    .implementation = eye_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::eye
