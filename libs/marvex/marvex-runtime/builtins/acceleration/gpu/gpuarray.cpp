// gpuArray: uploads a host value to the acceleration provider, or recasts a device value, with
// optional size arguments, class words and a 'like' prototype; records the precision and logical
// marks of every new buffer.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gpuarray {

namespace {

using marvex_builtins::AccelProvider;
using marvex_builtins::ProviderPrecision;

constexpr std::string_view kName = "gpuArray";

constexpr ParamDoc kOut[] = {
    {.name = "G", .description = "GPU-resident handle containing uploaded/converted data."}};
constexpr ParamDoc kX[] = {{.name = "X", .description = "Input value to upload or recast on GPU."}};
constexpr ParamDoc kXDims[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "dim",
     .description = "Reshape dimensions (scalar dims or a single size vector tensor).",
     .kind = ParamKind::Dims,
     .repeating = true},
};
constexpr ParamDoc kXClass[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.default_value = "double",
     .name = "dtype",
     .description = "Class tag such as `single`, `int32`, `uint8`, `logical`, or `double`.",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kXLike[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "like", .description = "Literal keyword `\"like\"`.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype value whose class drives output conversion.",
     .kind = ParamKind::Prototype},
};
constexpr ParamDoc kXDimsOptions[] = {
    {.name = "X", .description = "Input value to upload or recast on GPU."},
    {.name = "dim",
     .description = "Reshape dimensions (scalar dims or a single size vector tensor).",
     .kind = ParamKind::Dims,
     .repeating = true},
    {.name = "option",
     .description = "Class tags and/or `\"like\", prototype` qualifiers.",
     .kind = ParamKind::OptionName,
     .repeating = true},
};
constexpr SignatureForm kForms[] = {
    {.form = "G = gpuArray(X)", .inputs = kX, .outputs = kOut},
    {.form = "G = gpuArray(X, dim, ...)", .inputs = kXDims, .outputs = kOut},
    {.form = "G = gpuArray(X, dtype)", .inputs = kXClass, .outputs = kOut},
    {.form = "G = gpuArray(X, \"like\", prototype)", .inputs = kXLike, .outputs = kOut},
    {.form = "G = gpuArray(X, dim, ..., option, ...)", .inputs = kXDimsOptions, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.GPUARRAY.NO_PROVIDER", "No acceleration provider is registered for host/device transfers.",
     "gpuArray: no acceleration provider registered", "Marvex:gpuArray:NoProvider"},
    {"MX.GPUARRAY.OPTION_ARGUMENT", "Option tail contains non-text values where class tags/keywords are expected.",
     "gpuArray: invalid option argument", "Marvex:gpuArray:OptionArgument"},
    {"MX.GPUARRAY.LIKE_MISSING", "Keyword `like` is supplied without a following prototype value.",
     "gpuArray: expected a prototype value after 'like'", "Marvex:gpuArray:LikeMissingPrototype"},
    {"MX.GPUARRAY.LIKE_DUPLICATE", "Keyword `like` appears more than once.", "gpuArray: duplicate 'like' qualifier",
     "Marvex:gpuArray:LikeDuplicate"},
    {"MX.GPUARRAY.CODISTRIBUTED_UNSUPPORTED", "Distributed/codistributed qualifiers are requested.",
     "gpuArray: codistributed arrays are not supported yet", "Marvex:gpuArray:CodistributedUnsupported"},
    {"MX.GPUARRAY.CONFLICTING_TYPE", "Multiple incompatible class qualifiers are supplied.",
     "gpuArray: conflicting type qualifiers supplied", "Marvex:gpuArray:ConflictingTypeQualifiers"},
    {"MX.GPUARRAY.UNKNOWN_OPTION", "Text option is not a recognized class/keyword token.",
     "gpuArray: unrecognised option", "Marvex:gpuArray:UnknownOption"},
    {"MX.GPUARRAY.SIZE_ARGUMENT",
     "Size arguments are malformed (not finite integers, negative, or invalid combinations).",
     "gpuArray: invalid size argument", "Marvex:gpuArray:InvalidSizeArgument"},
    {"MX.GPUARRAY.LIKE_PROTOTYPE", "`like` prototype is unsupported for type inference.",
     "gpuArray: invalid 'like' prototype", "Marvex:gpuArray:InvalidLikePrototype"},
    {"MX.GPUARRAY.INPUT_TYPE", "Input value type cannot be uploaded/coerced to supported gpuArray storage.",
     "gpuArray: unsupported input type", "Marvex:gpuArray:UnsupportedInputType"},
    {"MX.GPUARRAY.CONVERSION", "Requested dtype conversion cannot be performed (for example NaN->logical).",
     "gpuArray: conversion failed", "Marvex:gpuArray:ConversionFailed"},
    {"MX.GPUARRAY.RESHAPE", "Requested shape does not preserve the element count.",
     "gpuArray: cannot reshape gpuArray into requested size", "Marvex:gpuArray:ReshapeMismatch"},
    {"MX.GPUARRAY.PROVIDER_IO", "Provider upload/download interaction fails.", "gpuArray: provider I/O failed",
     "Marvex:gpuArray:ProviderIO"},
    {"MX.GPUARRAY.INTERNAL", "Internal tensor/container conversion fails.", "gpuArray: internal error",
     "Marvex:gpuArray:InternalError"},
};
enum Row {
    kNoProvider,
    kOptionArgument,
    kLikeMissing,
    kLikeDuplicate,
    kCodistributed,
    kConflicting,
    kUnknownOption,
    kSizeArgument,
    kLikePrototype,
    kInputType,
    kConversion,
    kReshape,
    kProviderIo,
    kInternal
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "upload"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "upload"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Invokes the provider `upload` hook, reuploading gpuArray inputs when dtype conversion is requested. "
             "Handles class strings, size vectors, and `'like'` prototypes.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a residency boundary; fusion graphs never cross explicit host\xE2\x86\x94" "device transfers.",
};

// Class codes: double, single, logical, then the integer classes in IntClass order.
enum class Target : uint8_t { Double, Single, Logical, Int };
struct TargetClass {
    Target kind = Target::Double;
    IntClass int_class = IntClass::I8;
    bool operator==(const TargetClass&) const = default;
};

RuntimeError error(Row r, std::string text) { return kErrors.message(std::move(text), kRows[r].identifier); }
RuntimeError error(Row r) { return kErrors.row(r); }

using Sizes = std::vector<uint64_t>;

qv::Result<uint64_t, RuntimeError> size_of_number(double x) {
    if (!std::isfinite(x)) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be finite integers"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be integers"));
    if (r < 0) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be non-negative"));
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

struct Options {
    Sizes sizes;
    bool vector_seen = false;
    std::optional<TargetClass> cls;
    std::optional<Value> prototype;
};

// Size arguments from position 1; the index of the first argument that is not one.
qv::Result<size_t, RuntimeError> read_sizes(std::span<const Value> args, Options& o) {
    size_t k = 1;
    for (; k < args.size(); ++k) {
        const Value& v = args[k];
        if (auto* i = v.get_if<IntValue>()) {
            const int64_t n = i->to_i64();
            if (n < 0) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be non-negative integers"));
            o.sizes.push_back(static_cast<uint64_t>(n));
        } else if (auto* x = v.get_if<double>()) {
            o.sizes.push_back(QV_TRY(size_of_number(*x)));
        } else if (auto* t = v.get_if<Tensor>()) {
            if (o.vector_seen || !o.sizes.empty())
                return qv::fail(error(kSizeArgument, "gpuArray: size vectors cannot be combined with scalar dimensions"));
            o.vector_seen = true;
            for (double e : t->data) o.sizes.push_back(QV_TRY(size_of_number(e)));
        } else {
            break;
        }
    }
    return k;
}

std::optional<TargetClass> class_word(std::string_view w) {
    constexpr std::pair<std::string_view, IntClass> kInts[] = {
        {"int8", IntClass::I8},   {"int16", IntClass::I16},   {"int32", IntClass::I32},   {"int64", IntClass::I64},
        {"uint8", IntClass::U8},  {"uint16", IntClass::U16},  {"uint32", IntClass::U32},  {"uint64", IntClass::U64},
        {"int", IntClass::I32}};
    if (w == "double") return TargetClass{};
    if (w == "single" || w == "float32") return TargetClass{Target::Single};
    if (w == "logical" || w == "bool" || w == "boolean") return TargetClass{Target::Logical};
    for (const auto& [text, c] : kInts)
        if (w == text) return TargetClass{Target::Int, c};
    return std::nullopt;
}

qv::Status<RuntimeError> read_options(std::span<const Value> args, size_t k, Options& o) {
    for (; k < args.size(); ++k) {
        auto text = value_to_scalar_string(args[k]);
        if (!text)
            return qv::fail(error(kOptionArgument, "gpuArray: unexpected argument " + args[k].fmt_debug() +
                                                       "; expected a class string or the keyword 'like'"));
        const std::string w = ascii_lower(trim_unicode_space(*text));
        if (w == "like") {
            if (k + 1 >= args.size()) return qv::fail(error(kLikeMissing));
            if (o.prototype) return qv::fail(error(kLikeDuplicate));
            o.prototype = args[++k];
        } else if (w == "gpuarray") {
        } else if (w == "distributed" || w == "codistributed") {
            return qv::fail(error(kCodistributed));
        } else if (auto c = class_word(w)) {
            if (o.cls && *o.cls != *c) return qv::fail(error(kConflicting));
            o.cls = c;
        } else {
            return qv::fail(kErrors.row(kUnknownOption, "unrecognised option '" + w + "'"));
        }
    }
    return qv::Ok{};
}

qv::Result<TargetClass, RuntimeError> prototype_class(const Value& p) {
    switch (p.kind()) {
        case Value::Kind::Int: return TargetClass{Target::Int, p.as<IntValue>().int_class()};
        case Value::Kind::Num:
        case Value::Kind::CharArray:
        case Value::Kind::Tensor: return TargetClass{};
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return TargetClass{Target::Logical};
        case Value::Kind::GpuTensor:
            return marvex_builtins::handle_is_logical(p.as<GpuTensorHandle>()) ? TargetClass{Target::Logical}
                                                                                : TargetClass{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(error(kLikePrototype,
                                  "gpuArray: complex prototypes are not supported yet; provide real-valued inputs"));
        case Value::Kind::String:
            return qv::fail(error(kLikePrototype,
                                  "gpuArray: 'like' does not accept MATLAB string scalars; convert to char() first"));
        case Value::Kind::StringArray:
            return qv::fail(
                error(kLikePrototype, "gpuArray: 'like' does not accept string arrays; convert to char arrays first"));
        default:
            return qv::fail(error(kLikePrototype, "gpuArray: unsupported 'like' prototype type " + p.fmt_debug() +
                                                      "; expected numeric or logical values"));
    }
}

Built<Tensor> chars_tensor(const CharArray& c) {
    std::vector<double> data;
    data.reserve(c.data.size());
    for (uint64_t col = 0; col < c.cols; ++col)
        for (uint64_t r = 0; r < c.rows; ++r) data.push_back(static_cast<double>(c.data[r * c.cols + col]));
    return make_tensor(std::move(data), {c.rows, c.cols});
}

qv::Result<Tensor, RuntimeError> host_tensor(const Value& x) {
    Built<Tensor> t = qv::fail(std::string());
    switch (x.kind()) {
        case Value::Kind::Int: t = make_tensor({static_cast<double>(x.as<IntValue>().to_i64())}, {1, 1}); break;
        case Value::Kind::Num: t = make_tensor({x.as<double>()}, {1, 1}); break;
        case Value::Kind::Bool: t = make_tensor({x.as<bool>() ? 1.0 : 0.0}, {1, 1}); break;
        case Value::Kind::LogicalArray: return Tensor::from_logical(x.as<LogicalArray>());
        case Value::Kind::CharArray: t = chars_tensor(x.as<CharArray>()); break;
        case Value::Kind::String: t = chars_tensor(make_char_row(x.as<std::string>())); break;
        case Value::Kind::Tensor: return x.as<Tensor>();
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(error(kInputType, "gpuArray: complex inputs are not supported yet; split real and "
                                              "imaginary parts before uploading"));
        case Value::Kind::StringArray:
            return qv::fail(error(
                kInputType, "gpuArray: string arrays are not supported yet; convert to char arrays with CHAR first"));
        default:
            return qv::fail(kErrors.row(kInputType, "unsupported input type for GPU transfer: " + x.fmt_debug()));
    }
    if (!t) return qv::fail(error(kInternal, "gpuArray: " + t.error()));
    return std::move(t).value();
}

std::pair<double, double> int_bounds(IntClass c) {
    switch (c) {
        case IntClass::I8: return {-128.0, 127.0};
        case IntClass::I16: return {-32768.0, 32767.0};
        case IntClass::I32: return {-2147483648.0, 2147483647.0};
        case IntClass::I64: return {-9223372036854775808.0, 9223372036854775808.0};
        case IntClass::U8: return {0.0, 255.0};
        case IntClass::U16: return {0.0, 65535.0};
        case IntClass::U32: return {0.0, 4294967295.0};
        default: return {0.0, 18446744073709551616.0};
    }
}

// The values converted in place, in one pass.
qv::Status<RuntimeError> convert(std::vector<double>& data, TargetClass c) {
    switch (c.kind) {
        case Target::Double: break;
        case Target::Single:
            for (double& x : data) x = static_cast<double>(static_cast<float>(x));
            break;
        case Target::Logical:
            for (double& x : data) {
                if (std::isnan(x)) return qv::fail(error(kConversion, "gpuArray: cannot convert NaN to logical"));
                x = x != 0.0 ? 1.0 : 0.0;
            }
            break;
        case Target::Int: {
            const auto [lo, hi] = int_bounds(c.int_class);
            for (double& x : data) x = std::isnan(x) ? lo : std::clamp(std::round(x), lo, hi);
            break;
        }
    }
    return qv::Ok{};
}

std::string sizes_text(const Sizes& s) { return marvex_builtins::debug_shape(s); }

uint64_t product(std::span<const uint64_t> dims) {
    uint64_t n = 1;
    for (uint64_t d : dims) n *= d;
    return n;
}

// The count check of a reshape, made before any transfer.
qv::Status<RuntimeError> check_reshape(const Options& o, std::span<const uint64_t> shape) {
    if (o.sizes.empty() || shape.empty() || product(shape) == product(o.sizes)) return qv::Ok{};
    return qv::fail(error(kReshape, "gpuArray: cannot reshape gpuArray of " + std::to_string(product(shape)) +
                                        " elements into size " + sizes_text(o.sizes)));
}

TargetClass class_of_handle(const GpuTensorHandle& h) {
    if (marvex_builtins::handle_is_logical(h)) return {Target::Logical};
    if (marvex_builtins::handle_precision(h) == ProviderPrecision::F32) return {Target::Single};
    return {};
}

// Converts and uploads a host tensor into a new buffer with its marks.
BuiltinResult upload(AccelProvider& p, Tensor t, TargetClass c, const Options& o,
                     std::optional<ProviderPrecision> input_precision) {
    std::vector<double> data = std::move(t.data).take();
    QV_CHECK(convert(data, c));
    QV_CHECK(check_reshape(o, t.shape));
    auto h = p.upload({data, t.shape});
    if (!h) return qv::fail(error(kProviderIo, "gpuArray: " + h.error().message));
    GpuTensorHandle handle = std::move(h).value();
    if (!o.sizes.empty()) handle.shape = o.sizes;
    ProviderPrecision precision = input_precision.value_or(p.precision());
    if (c.kind == Target::Single) precision = ProviderPrecision::F32;
    if (c.kind == Target::Double) precision = p.precision();
    marvex_builtins::set_handle_precision(handle, precision);
    marvex_builtins::set_handle_logical(handle, c.kind == Target::Logical);
    return Value(std::move(handle));
}

// A device input: the same handle when the class stays, else a converted copy in a new buffer.
// The input's buffer is never released: other values may still hold it.
BuiltinResult recast(const GpuTensorHandle& g, std::optional<TargetClass> requested, const Options& o) {
    if (!requested || *requested == class_of_handle(g)) {
        QV_CHECK(check_reshape(o, g.shape));
        GpuTensorHandle same = g;
        if (!o.sizes.empty()) same.shape = o.sizes;
        return Value(std::move(same));
    }
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(error(kNoProvider));
    QV_CHECK(check_reshape(o, g.shape));
    auto host = common::gather_to_host(g);
    if (!host) return qv::fail(error(kProviderIo, host.error().message));
    return upload(*p, std::move(host).value(), *requested, o, marvex_builtins::handle_precision(g));
}

BuiltinResult gpuarray_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Options o;
    const size_t first_option = QV_TRY(read_sizes(args, o));
    QV_CHECK(read_options(args, first_option, o));
    std::optional<TargetClass> requested = o.cls;
    if (!requested && o.prototype) requested = QV_TRY(prototype_class(*o.prototype));
    const Value& x = args[0];
    if (auto* g = x.get_if<GpuTensorHandle>()) return recast(*g, requested, o);
    TargetClass c = requested.value_or(x.is<bool>() || x.is<LogicalArray>() ? TargetClass{Target::Logical}
                                                                             : TargetClass{});
    AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) return qv::fail(error(kNoProvider));
    return upload(*p, QV_TRY(host_tensor(x)), c, o, std::nullopt);
}

Type gpuarray_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num: return Type::Tensor{Type::scalar_shape()};
        case Type::Kind::Bool: return Type::Logical{Type::scalar_shape()};
        case Type::Kind::Logical: return Type::Logical{t.get_if<Type::Logical>()->shape};
        case Type::Kind::Tensor: return Type::Tensor{t.get_if<Type::Tensor>()->shape};
        case Type::Kind::Cell:
        case Type::Kind::Any: return Type::Any{};
        default: return Type::Tensor{};
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Move data to the GPU as gpuArray values.",
    .category = "acceleration/gpu",
    .keywords = "gpuArray,gpu,accelerate,upload,dtype,like",
    .example = "G = gpuArray([1 2 3], 'single');",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = gpuarray_type,
    .implementation = gpuarray_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::acceleration::gpu::gpuarray
