// ones: arrays of ones, double by default, single or logical by a class word, or in the class
// and residency of a prototype.
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/size_forms.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation::ones {

namespace {

namespace ra = common::random_args;
using Kind = ra::OutputTemplate::Kind;

constexpr std::string_view kName = "ones";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Output array.", .kind = ParamKind::Array}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class name override (double|single|logical).",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = ones()", .outputs = kOut},
    {.form = "A = ones(n)", .inputs = kSquareSize, .outputs = kOut},
    {.form = "A = ones(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = ones(m, n, ...)", .inputs = kDimensionSizes, .outputs = kOut},
    {.form = "A = ones(prototype)", .inputs = kPrototypeArgument, .outputs = kOut},
    {.form = "A = ones(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = ones(..., \"like\", prototype)", .inputs = kLikePrototype, .outputs = kOut},
};
// Row holds indices into this table, so both must stay in the same order; a row added to one needs
// its counterpart in the other.
constexpr ErrorRow kRows[] = {
    {.code = "MX.ONES.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "ones: expected prototype after 'like'"},
    {.code = "MX.ONES.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "ones: cannot combine 'like' with other class specifiers"},
    {.code = "MX.ONES.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not a supported class keyword.",
     .message = "ones: unrecognised option"},
    {.code = "MX.ONES.LIKE_DUPLICATE",
     .condition = "The 'like' keyword is specified more than once.",
     .message = "ones: multiple 'like' specifications are not supported"},
};
enum Row { kLikeExpectedPrototype, kClassConflict, kUnrecognizedOption, kLikeDuplicate };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "ones"}, {.name = "ones_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Allocates device ones when providers expose dedicated hooks; otherwise falls back to scalar fill or "
             "host upload.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Fusion planner materialises ones as inline literals; providers may substitute inexpensive fill kernels.",
};

// The single place where message text becomes a RuntimeError. The argument scan gets it through
// kRules, and ones_builtin hands it to finish for failures while building the array.
RuntimeError ones_error(std::string message) { return kErrors.message(std::move(message)); }

// Accepts exactly three words, compared as given. An unknown word is reported first, even after
// 'like'. A known word after 'like' is a conflict: single gives the conflict message followed by
// ": single class override".
ra::WordVerdict class_word(std::string_view, std::string_view word, bool like_seen) {
    const std::optional<Kind> kind = word == "double"    ? Kind::Double
                                     : word == "single"  ? Kind::Single
                                     : word == "logical" ? Kind::Logical
                                                         : std::optional<Kind>();
    if (!kind) return {.error = ra::join_text({"ones: unrecognised option: '", word, "'"})};
    if (like_seen) return {.error = ra::join_text({kRows[kClassConflict].message, ": ", word, " class override"})};
    return {.kind = kind};
}

// What sets ones apart from the other users of the shared scan. A class word after 'like' is
// caught by class_word, while the opposite order is reported with like_after_class.
constexpr ra::CreationRules kRules{
    .error = ones_error,
    .size = ra::size_from_args,
    .prototype = ra::non_text_prototype_shape,  // strings are no prototype for ones
    .prototype_prefix = "ones: ",
    .word = class_word,
    .builtin = kName,
    .multiple_like = kRows[kLikeDuplicate].message,
    .like_after_class = kRows[kClassConflict].message,
    .missing_prototype = kRows[kLikeExpectedPrototype].message,
};

// Double and single results of one element are the Num 1; other classes stay arrays.
Built<Value> real_ones(Shape dims, uint64_t n, NumericDType dtype, bool collapse) {
    // n must be the element count of dims. A Num carries no dtype, so a caller whose class has to
    // survive passes collapse as false and gets an array even for one element.
    if (collapse && n == 1) return Value(1.0);
    return ra::filled_tensor(kName, std::move(dims), 1.0, dtype);
}

// Declared early because the two functions call each other: device_ones falls back to ones_like
// with a host copy of the prototype, and ones_like sends device prototypes to device_ones.
Built<Value> ones_like(Shape dims, uint64_t n, const Value& prototype);

// The provider's ones hooks, then its zeros plus one, then an upload of host ones in its
// precision; else the gathered prototype's host class.
Built<Value> device_ones(const GpuTensorHandle& h, Shape dims, uint64_t n) {
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        // The hook that takes the handle has no size argument, so it fits only when the requested
        // shape equals the prototype's. A failing hook is not an error; the next way is tried.
        auto made = dims == h.shape ? p->ones_like(h) : p->ones(dims);
        if (made) return Value(std::move(made).value());
        if (auto zeros = p->zeros(dims)) {
            // The zeros are an intermediate, released whether or not the addition worked. If it
            // failed, control goes on to the upload.
            auto plus_one = p->scalar_add(*zeros, 1.0);
            (void)p->free(*zeros);
            if (plus_one) return Value(std::move(plus_one).value());
        }
        const bool single = p->precision() == marvex_builtins::ProviderPrecision::F32;
        // dims is copied here, not moved, because the fallback after this block still needs it. A
        // failure to build the host array ends the call, unlike a failure of the provider.
        const Value host = QV_TRY(ra::filled_tensor(kName, dims, 1.0, single ? NumericDType::F32 : NumericDType::F64));
        if (auto uploaded = ra::upload_tensor(*p, host)) return std::move(*uploaded);
    }
    // Reached without a provider or when all its ways failed. The download serves to learn the
    // prototype's host class; ones_like does not read its elements.
    auto copy = ra::gathered(Value(h));
    if (!copy) return qv::fail(ra::join_text({"ones: ", copy.error()}));
    return ones_like(std::move(dims), n, *copy);
}

// Chooses the class from the prototype's kind; the size comes from dims alone, so the prototype's
// shape plays no part on the host routes.
Built<Value> ones_like(Shape dims, uint64_t n, const Value& prototype) {
    switch (prototype.kind()) {
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return ra::filled_complex(kName, std::move(dims), 1.0);
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return ra::filled_logical(kName, std::move(dims), true);
        case Value::Kind::Tensor: {
            const NumericDType dtype = prototype.as<Tensor>().dtype;
            // Double and single tensors may collapse to a number. A tensor of another dtype stays
            // an array, so that its dtype is kept for one element too.
            const bool collapse = dtype == NumericDType::F64 || dtype == NumericDType::F32;
            return real_ones(std::move(dims), n, dtype, collapse);
        }
        case Value::Kind::GpuTensor: return device_ones(prototype.as<GpuTensorHandle>(), std::move(dims), n);
        // Kinds without a case of their own, integer scalars among them, give doubles.
        default: return real_ones(std::move(dims), n, NumericDType::F64, true);
    }
}

// dims is moved out and the count copied before output_template consumes the scan, so the order of
// these statements matters. Double is the class used when the arguments name none.
Built<Value> ones_of(ra::CreationArgs scan) {
    Shape dims = std::move(scan.dims);
    const uint64_t n = scan.count;
    ra::OutputTemplate t = std::move(scan).output_template(Kind::Double);
    switch (t.kind) {
        case Kind::Single: return real_ones(std::move(dims), n, NumericDType::F32, true);
        case Kind::Logical: return ra::filled_logical(kName, std::move(dims), true);
        // The prototype decides both class and residency here, so this is the one branch that can
        // lead to the device.
        case Kind::Like: return ones_like(std::move(dims), n, t.prototype);
        default: return real_ones(std::move(dims), n, NumericDType::F64, true);
    }
}

BuiltinResult ones_builtin(BuiltinArgs args) {
    // A failed scan returns at once with the error already built by the rules; finish is reached
    // only with a valid scan.
    return ra::finish(ones_of(QV_TRY(ra::scan_creation_args(args, kRules))), ones_error);
}

// Constructed during static initialisation, which makes the builtin known by name without an
// explicit call. The signature, gpu and fusion pointers refer to constants with static storage, so
// they stay valid for the whole run.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create arrays of ones.",
    .category = "array/creation",
    .keywords = "ones,array,logical,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = ra::creation_type_resolver,
    .implementation = ones_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::ones
