// fill: arrays whose elements all equal one real, complex or logical scalar.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::fill {

namespace {

namespace ra = common::random_args;
using Kind = ra::OutputTemplate::Kind;

constexpr std::string_view kName = "fill";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Constant-valued output array.", .kind = ParamKind::Array}};
constexpr ParamDoc kValue[] = {{.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any}};
constexpr ParamDoc kN[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "n", .description = "Square size.", .kind = ParamKind::Number},
};
constexpr ParamDoc kSizeVector[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "size_vector", .description = "Size vector defining output dimensions.", .kind = ParamKind::Dims},
};
constexpr ParamDoc kDims[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
};
constexpr ParamDoc kPrototype[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "prototype",
     .description = "Prototype value when no numeric dimension arguments are provided.",
     .kind = ParamKind::Prototype},
};
constexpr ParamDoc kTypename[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class override ('double'|'logical'|'complex').",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kLike[] = {
    {.name = "value", .description = "Scalar fill value.", .kind = ParamKind::Any},
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype array used for class/device.", .kind = ParamKind::Prototype},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = fill(value)", .inputs = kValue, .outputs = kOut},
    {.form = "A = fill(value, n)", .inputs = kN, .outputs = kOut},
    {.form = "A = fill(value, size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = fill(value, m, n, ...)", .inputs = kDims, .outputs = kOut},
    {.form = "A = fill(value, prototype)", .inputs = kPrototype, .outputs = kOut},
    {.form = "A = fill(value, ..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = fill(value, ..., \"like\", prototype)", .inputs = kLike, .outputs = kOut},
};
// The enum Row below indexes this table by position, so a row added, dropped or moved here needs
// the same change there, or the code would report another row's message.
constexpr ErrorRow kRows[] = {
    {.code = "MX.FILL.NON_SCALAR_VALUE",
     .condition = "The fill value is not scalar.",
     .message = "fill: fill value must be a scalar"},
    {.code = "MX.FILL.INVALID_FILL_VALUE_TYPE",
     .condition = "The fill value type is unsupported.",
     .message = "fill: fill value must be numeric, logical, or complex scalar"},
    {.code = "MX.FILL.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "fill: expected prototype after 'like'"},
    {.code = "MX.FILL.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "fill: multiple 'like' specifications are not supported"},
    {.code = "MX.FILL.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "fill: cannot combine 'like' with class specifiers"},
    {.code = "MX.FILL.UNSUPPORTED_CLASS",
     .condition = "An unsupported output class is requested.",
     .message = "fill: single precision output is not implemented yet"},
    {.code = "MX.FILL.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not recognized.",
     .message = "fill: unrecognised option"},
    {.code = "MX.FILL.INVALID_DIMS",
     .condition = "Dimension arguments fail numeric/shape parsing.",
     .message = "fill: dimension arguments must be numeric and nonnegative"},
};
// The names follow the order of kRows: kClassConflict has the value 4 and picks the fifth row, the
// one about mixing a class keyword with 'like'.
enum Row {
    kNonScalarValue,
    kInvalidFillValueType,
    kLikeExpectedPrototype,
    kMultipleLike,
    kClassConflict,
    kUnsupportedClass,
    kUnrecognizedOption,
    kInvalidDims
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// The two names match the two provider calls in device_fill: fill for a shape of its own,
// fill_like when the result has the prototype's shape.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "fill"}, {.name = "fill_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Runs dedicated constant-fill kernels; falls back to host upload when the provider reports an error.",
};

// The uniform parameter that carries the value.
qv::Result<std::string, std::string> fill_fusion_kernel(std::span<const std::string> inputs) {
    // The kernel's result is the first input expression unchanged, since every element equals the
    // value and nothing has to be computed. The check keeps inputs[0] from reading past an empty
    // span.
    if (inputs.empty()) return qv::fail(std::string("fill: fusion kernel expects the fill value as its input"));
    return inputs[0];
}
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner treats fill as a constant generator backed by a uniform parameter.",
    .elementwise = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = fill_fusion_kernel},
};

// fill's errors carry their message alone.
RuntimeError fill_error(std::string message) { return new_runtime_error(message); }

// The kind says which field holds the value: z for Double and Complex, truth for Logical. A
// logical true leaves z at zero, so code that reads z without looking at the kind first would take
// true for 0. as_real, as_truth and fill_as each test for Logical before they use z.
struct FillValue {
    Kind kind;  // Double (a real value), Complex or Logical
    // For Double the imaginary part is set to 0.0, which lets as_real and as_truth share one
    // expression for real and complex values.
    std::complex<double> z;
    bool truth = false;
};

// Reduces the first argument to one scalar. A device value is gathered first, so the switch deals
// with host kinds. A case that finds exactly one element returns at once; the rest fall out of the
// switch, and count then decides which of the two errors is reported.
Built<FillValue> fill_value(const Value& arg) {
    auto host = ra::gathered(arg);
    if (!host) return qv::fail(ra::join_text({"fill: ", host.error()}));
    const Value& v = *host;
    auto real = [](double x) { return FillValue{Kind::Double, {x, 0.0}}; };
    // Starts at 1 so that kinds which record no element count, such as a struct, pass the count
    // check after the switch and get the type error instead of the scalar error.
    uint64_t count = 1;
    switch (v.kind()) {
        // Integers become doubles here, so int16(-3) fills with -3 and the integer class is not
        // kept.
        case Value::Kind::Int: return real(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return real(v.as<double>());
        case Value::Kind::Complex: return FillValue{Kind::Complex, v.as<std::complex<double>>()};
        // The empty braces zero z; the value of a logical lives in truth.
        case Value::Kind::Bool: return FillValue{Kind::Logical, {}, v.as<bool>()};
        case Value::Kind::Tensor:
            // The assignment inside the condition keeps the element count for the error choice
            // below: [1 2] leaves 2 and an empty array leaves 0, and both end as the non-scalar
            // error.
            if ((count = v.as<Tensor>().data.size()) == 1) return real(v.as<Tensor>().data[0]);
            break;
        case Value::Kind::ComplexTensor:
            if ((count = v.as<ComplexTensor>().data.size()) == 1) {
                return FillValue{Kind::Complex, v.as<ComplexTensor>().data[0]};
            }
            break;
        case Value::Kind::LogicalArray:
            if ((count = v.as<LogicalArray>().data.size()) == 1) {
                return FillValue{Kind::Logical, {}, v.as<LogicalArray>().data[0] != 0};
            }
            break;
        case Value::Kind::CharArray:
            // A single character counts as its numeric code, so 'A' fills with 65. 'ab' leaves
            // count at 2 and is refused as non-scalar.
            if ((count = v.as<CharArray>().data.size()) == 1) return real(v.as<CharArray>().data[0]);
            break;
        case Value::Kind::String:
            // The size is counted in bytes, so one character stored as several bytes is refused.
            // The cast to unsigned char keeps bytes above 127 positive where char is signed: 0xE9
            // gives 233, not -23. count is left alone here, so "AB" gets the type error while the
            // char array 'AB' gets the scalar error.
            if (v.as<std::string>().size() == 1) return real(static_cast<unsigned char>(v.as<std::string>()[0]));
            break;
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            // Two conditions have to hold, one element in the array and one byte in that element.
            // As with a plain string, a failure leaves count at 1 and ends in the type error.
            if (s.data.size() == 1 && s.data[0].size() == 1) return real(static_cast<unsigned char>(s.data[0][0]));
            break;
        }
        default: break;
    }
    // Must come before the type error: a numeric array of two elements has a supported type, and
    // the message should speak of its size.
    if (count != 1) return qv::fail(std::string(kRows[kNonScalarValue].message));
    return qv::fail(ra::join_text({kRows[kInvalidFillValueType].message, " (got ", v.fmt_debug(), ")"}));
}

// Judges one option word and returns either an error or the class it names. The order of the
// checks decides which message wins: 'single' is refused first, then unknown words, and the clash
// with an earlier 'like' comes last. So fill(5, 'like', A, 'single') complains about single
// precision, not about the clash. The words are compared in lower case, so the caller has to pass
// them folded.
ra::WordVerdict class_word(std::string_view, std::string_view word, bool like_seen) {
    if (word == "single") return {.error = std::string(kRows[kUnsupportedClass].message)};
    const std::optional<Kind> kind = word == "double"    ? Kind::Double
                                     : word == "logical" ? Kind::Logical
                                     : word == "complex" ? Kind::Complex
                                                         : std::optional<Kind>();
    if (!kind) return {.error = ra::join_text({"fill: unrecognised option '", word, "'"})};
    // Covers a class word that follows 'like'. The opposite order, 'like' after a class word, is
    // reported through like_after_class in kRules.
    if (like_seen) return {.error = ra::join_text({"fill: cannot combine 'like' with '", word, "'"})};
    return {.kind = kind};
}

// What the shared argument scan needs to speak for fill: how errors are made, how sizes and
// prototypes become dimensions, which words are options, and the texts for misuse of 'like'.
// fill_builtin hands it to scan_creation_args.
constexpr ra::CreationRules kRules{
    .error = fill_error,
    .size = ra::size_from_args,
    .prototype = ra::prototype_dims,
    .prototype_prefix = "fill: ",
    .word = class_word,
    .builtin = kName,
    .multiple_like = kRows[kMultipleLike].message,
    .like_after_class = kRows[kClassConflict].message,
    .missing_prototype = kRows[kLikeExpectedPrototype].message,
};

// Shared by device_fill and the real branch of fill_as, so that host and device refuse a complex
// value with the same words.
constexpr std::string_view kImaginaryPart = "fill: imaginary component must be zero for real outputs";

// The value as a real number; nothing for a complex value with an imaginary part.
std::optional<double> as_real(const FillValue& v) {
    if (v.kind == Kind::Logical) return v.truth ? 1.0 : 0.0;
    // An imaginary part no larger than the double epsilon, about 2.2e-16, is treated as rounding
    // noise and dropped: 2+1e-17i gives 2, while 2+3i gives nothing and the caller turns that into
    // an error.
    if (v.kind == Kind::Complex && std::fabs(v.z.imag()) > 2.220446049250313e-16) return std::nullopt;
    return v.z.real();
}

// Unlike as_real there is no tolerance and no failure: a nonzero real or imaginary part is enough,
// so 0+1i is true.
bool as_truth(const FillValue& v) {
    if (v.kind == Kind::Logical) return v.truth;
    return v.z.real() != 0.0 || v.z.imag() != 0.0;  // NaN is true
}

// One element comes back as a plain number, not as a 1x1 tensor: fill(7, 1) is 7. n has to be the
// element count of dims, because it alone decides between the two forms.
Built<Value> real_fill(Shape dims, uint64_t n, double x) {
    if (n == 1) return Value(x);
    return ra::filled_tensor(kName, std::move(dims), x);
}

// The provider's fill hooks, else an upload of the host result, else the host result.
Built<Value> device_fill(const GpuTensorHandle& h, Shape dims, uint64_t n, const FillValue& v) {
    // Done before the provider is looked up, so a complex value fails the same way with or without
    // a device, and no hook is called for it.
    const std::optional<double> real = as_real(v);
    if (!real) return qv::fail(std::string(kImaginaryPart));
    const double x = *real;
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    // A device prototype does not force a device result. Without a provider the class is still
    // real and the host builds the value.
    if (!p) return real_fill(std::move(dims), n, x);
    // With a 5x5 prototype, a 5x5 result goes through fill_like and a 2x2 one through fill. dims
    // is not moved here because the fallback below still needs it.
    auto made = dims == h.shape ? p->fill_like(h, x) : p->fill(dims, x);
    if (made) return Value(std::move(made).value());
    // Reached when the hook reports an error; the error itself is dropped. The value is built as a
    // tensor even for one element, so that the upload has a buffer and a shape to work with.
    Value host = QV_TRY(ra::filled_tensor(kName, std::move(dims), x));
    if (auto uploaded = ra::upload_tensor(*p, host)) return std::move(*uploaded);
    // When the upload gives nothing either, one element is returned as a plain number, the same
    // form real_fill would have given.
    if (n == 1) return Value(x);
    return host;
}

// Builds the host result in the wanted class and converts the value on the way. Logical accepts
// every value, Complex widens reals and logicals, and the default branch, used for Double, fails
// when the value has a real imaginary part.
Built<Value> fill_as(Kind kind, Shape dims, uint64_t n, const FillValue& v) {
    switch (kind) {
        // There is no shortcut for one element here: fill(true) is a 1x1 logical array, not a bare
        // logical, which agrees with what fill_type announces.
        case Kind::Logical: return ra::filled_logical(kName, std::move(dims), as_truth(v));
        case Kind::Complex: {
            // A logical value has to be read from truth, since its z is zero: true becomes 1+0i.
            const std::complex<double> z = v.kind == Kind::Logical ? std::complex<double>(v.truth ? 1.0 : 0.0) : v.z;
            if (n == 1) return Value(z);
            return ra::filled_complex(kName, std::move(dims), z);
        }
        default: {
            const std::optional<double> real = as_real(v);
            if (!real) return qv::fail(std::string(kImaginaryPart));
            return real_fill(std::move(dims), n, *real);
        }
    }
}

// Takes the class from the prototype's kind; the size was settled earlier and arrives in dims.
// Integer and real prototypes both lead to Double, so fill(5, 'like', int8(1)) gives the plain
// number 5. A device prototype is the one case that leaves the host path.
Built<Value> fill_like(const Value& p, Shape dims, uint64_t n, const FillValue& v) {
    switch (p.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Tensor: return fill_as(Kind::Double, std::move(dims), n, v);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return fill_as(Kind::Complex, std::move(dims), n, v);
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return fill_as(Kind::Logical, std::move(dims), n, v);
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        case Value::Kind::Cell:
            return qv::fail(std::string("fill: character, string, and cell prototypes are not supported yet"));
        case Value::Kind::GpuTensor: return device_fill(p.as<GpuTensorHandle>(), std::move(dims), n, v);
        default: return qv::fail(ra::join_text({"fill: unsupported prototype type ", p.fmt_debug(), " for 'like' output"}));
    }
}

// Settles the output class and dispatches. The value's own kind is passed as the class to use by
// default, so fill(true, 2) is logical and fill(2+3i, 2) is complex when nothing else is asked
// for.
Built<Value> fill_of(const FillValue& v, ra::CreationArgs scan) {
    // dims and count are taken out before output_template runs, because that call consumes scan;
    // nothing may be read from scan afterwards.
    Shape dims = std::move(scan.dims);
    const uint64_t n = scan.count;
    ra::OutputTemplate t = std::move(scan).output_template(v.kind);
    if (t.kind == Kind::Like) return fill_like(t.prototype, std::move(dims), n, v);
    return fill_as(t.kind, std::move(dims), n, v);
}

// The path is fill_value for the first argument, scan_creation_args for the rest, then fill_of.
// The helpers report failures as plain strings, and fill_error turns these into runtime errors at
// the end.
BuiltinResult fill_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // The value is parsed before the size arguments, so with both wrong the value's error is the
    // one reported.
    auto v = fill_value(args[0]);
    if (!v) return qv::fail(fill_error(std::move(v).error()));
    return ra::finish(fill_of(*v, QV_TRY(ra::scan_creation_args(std::span(args).subspan(1), kRules))), fill_error);
}

// A logical value gives a logical array; any other a number when it is sure to hold one element
// and nothing follows, else a tensor of the shape the size arguments tell.
Type fill_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    // Also guards the subspan(1) and args[0] below, which need at least one argument.
    if (args.empty()) return Type::Any{};
    // A string after the value may be a class word or 'like', and either can change the class of
    // the result, so no narrower type can be promised.
    for (const Type& t : args.subspan(1)) {
        if (t.kind() == Type::Kind::String) return Type::Any{};
    }
    // Drops the value's token so that the tokens stay in step with args.subspan(1). An empty list
    // is passed on as it is, because subspan(1) on it would be undefined.
    const std::span<const marvex_builtins::ArgToken> tokens =
        ctx.tokens.empty() ? ctx.tokens : ctx.tokens.subspan(1);
    const bool logical = args[0].kind() == Type::Kind::Bool || args[0].kind() == Type::Kind::Logical;
    if (args.size() == 1) {
        if (logical) return Type::Logical{Type::scalar_shape()};
        // Without size arguments the number type is promised only when the value's type is known
        // to hold one element; otherwise the answer stays a tensor of unknown shape.
        if (common::type_element_count(args[0]) == 1u) return Type::Num{};
        return Type::Tensor{std::nullopt};
    }
    marvex_builtins::SymbolicShape shape = ra::creation_shape(args.subspan(1), tokens);
    if (logical) return Type::Logical{std::move(shape)};
    return Type::Tensor{std::move(shape)};
}

// Constructing this object at program start is what registers fill. It stores addresses of the
// constants above; these have static storage and are initialised at compile time, so they are
// ready before this runs and stay valid afterwards.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create arrays filled with a constant value.",
    .category = "array/creation",
    .keywords = "fill,constant,array,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = fill_type,
    .implementation = fill_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::fill
