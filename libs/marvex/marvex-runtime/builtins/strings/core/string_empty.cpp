// string.empty: a string array with no elements; its first dimension is always 0.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::strings::core::string_empty {

namespace {

// Builds a string array without elements from size arguments, a 'like' prototype, or both. One
// pass over the arguments gathers each to the host and either takes it, with its successor, as a
// 'like' pair or appends its extents to a running list. Afterwards the list, or the prototype's
// shape if the list is empty, has its first extent forced to 0 and becomes the shape of the
// result. The kRows table supplies the errors, selected through the Row enumerators.
constexpr std::string_view kName = "string.empty";

constexpr ParamDoc kOut[] = {
    {.name = "S", .description = "Empty string array with at least one zero dimension.", .kind = ParamKind::Any}};
constexpr ParamDoc kSize[] = {{.name = "sz", .description = "Size vector or scalar.", .kind = ParamKind::Dims}};
constexpr ParamDoc kDims[] = {
    {.name = "m", .description = "First dimension.", .kind = ParamKind::Dims},
    {.name = "n...", .description = "Additional dimensions.", .kind = ParamKind::Dims},
};
constexpr ParamDoc kLike[] = {
    {.name = "dims...", .description = "Optional explicit dimensions.", .kind = ParamKind::Dims},
    {.default_value = "like",
     .name = "like",
     .description = "Literal option keyword \"like\".",
     .kind = ParamKind::Text},
    {.name = "p", .description = "Prototype supplying trailing dimensions.", .kind = ParamKind::Prototype},
};
constexpr SignatureForm kForms[] = {
    {.form = "S = string.empty()", .outputs = kOut},
    {.form = "S = string.empty(sz)", .inputs = kSize, .outputs = kOut},
    {.form = "S = string.empty(m, n...)", .inputs = kDims, .outputs = kOut},
    {.form = "S = string.empty(___, \"like\", p)", .inputs = kLike, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.STRING_EMPTY.INVALID_SIZE",
     .condition = "Size inputs are not valid numeric dimensions or vectors.",
     .message = "string.empty: size inputs must be numeric scalars or size vectors",
     .identifier = "Marvex:string.empty:InvalidSize"},
    {.code = "MX.STRING_EMPTY.LIKE_MISSING_PROTOTYPE",
     .condition = "\"like\" keyword is present without a prototype.",
     .message = "string.empty: expected prototype after 'like'",
     .identifier = "Marvex:string.empty:LikeMissingPrototype"},
    {.code = "MX.STRING_EMPTY.LIKE_DUPLICATE",
     .condition = "Multiple \"like\" specifications are supplied.",
     .message = "string.empty: multiple 'like' prototypes are not supported",
     .identifier = "Marvex:string.empty:LikeDuplicate"},
    {.code = "MX.STRING_EMPTY.NONEMPTY_SHAPE",
     .condition = "Parsed dimensions do not produce an empty array shape.",
     .message = "string.empty: at least one dimension must be zero",
     .identifier = "Marvex:string.empty:NonEmptyShape"},
    {.code = "MX.STRING_EMPTY.INTERNAL",
     .condition = "Internal empty string-array construction failed.",
     .message = "string.empty: internal error",
     .identifier = "Marvex:string.empty:InternalError"},
};
// The enumerators index kRows, so they must stay in the same order as its entries.
enum Row { kInvalidSize, kLikeMissingPrototype, kLikeDuplicate, kNonEmptyShape, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "constructor"},
    .name = kName,
    .notes = "Host-only constructor that returns a new empty string array without contacting GPU providers.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Pure constructor; fusion planner treats calls as non-fusable sinks.",
};

// Errors from gathering keep their own message and identifier; only the builtin defaults for this
// name are added, so the caller can tell which builtin was running.
BuiltinResult gathered(const Value& v) {
    auto host = gather_if_needed(v);
    if (!host) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kName));
    return host;
}

// Any value is a prototype: arrays give their shape, char arrays [rows, cols], the rest [1, 1].
Shape prototype_dims(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::LogicalArray: return v.as<LogicalArray>().shape;
        case Value::Kind::StringArray: return v.as<StringArray>().shape;
        case Value::Kind::Tensor: return v.as<Tensor>().shape;
        case Value::Kind::ComplexTensor: return v.as<ComplexTensor>().shape;
        case Value::Kind::Cell: return v.as<CellArray>().shape;
        case Value::Kind::GpuTensor: return v.as<GpuTensorHandle>().shape;
        // A char array counts its characters as columns, so 'abcd' gives {1, 4}, while the string
        // scalar "text" is a single element and falls to {1, 1}.
        case Value::Kind::CharArray: return {v.as<CharArray>().rows, v.as<CharArray>().cols};
        default: return {1, 1};
    }
}

// [] gives 0-by-0, [n] gives 0-by-n, a longer list has its first extent replaced by 0.
Shape empty_shape_from_dims(Shape dims) {
    // A single extent is a column count and not a square size: 5 gives 0-by-5. With more extents
    // the first is overwritten, so {2, 3, 4} becomes {0, 3, 4} and the 2 has no effect.
    if (dims.empty()) return {0, 0};
    if (dims.size() == 1) return {0, dims[0]};
    dims[0] = 0;
    return dims;
}

// Explicit sizes and the prototype are collected separately, so 'like' may stand before, between
// or after the sizes. Errors are reported in argument order, since parsing stops at the first bad
// argument.
BuiltinResult string_empty_builtin(BuiltinArgs args) {
    Shape sizes;
    std::optional<Shape> prototype;
    for (size_t i = 0; i < args.size(); ++i) {
        const Value arg = QV_TRY(gathered(args[i]));
        if (builtins::common::keyword_from_value(arg) == "like") {
            // A repeat is tested before the missing prototype, so 'like', 1, 'like' reports the
            // duplicate and not the missing value.
            if (prototype) return qv::fail(kErrors.row(kLikeDuplicate));
            if (i + 1 >= args.size()) return qv::fail(kErrors.row(kLikeMissingPrototype));
            // Advancing i here consumes the prototype, so it is never read as a keyword or a size.
            // In 'like', 'like' the second text is the prototype, with shape {1, 4}, and the
            // result is 0-by-4.
            prototype = prototype_dims(QV_TRY(gathered(args[++i])));
            continue;
        }
        auto verdict = builtins::common::random_args::size_from_args(kName, arg);
        // There are three outcomes: an error with its own message, which is kept but given the
        // InvalidSize identifier; success without a value, for arguments that are not sizes, which
        // takes the general row; or a list of extents.
        if (!verdict) return qv::fail(kErrors.message(std::move(verdict).error(), kRows[kInvalidSize].identifier));
        if (!*verdict) return qv::fail(kErrors.row(kInvalidSize));
        // Scalars and vectors may be mixed, as each adds its extents at the end: 2 followed by [3
        // 4] gives {2, 3, 4}. An empty list adds nothing.
        sizes.insert(sizes.end(), (*verdict)->begin(), (*verdict)->end());
    }
    // Explicit sizes win over the prototype as a whole; the two are not merged, so 3 with a 4-by-7
    // prototype gives 0-by-3. With neither, the empty list leads to 0-by-0.
    Shape shape = empty_shape_from_dims(!sizes.empty() ? std::move(sizes) : prototype.value_or(Shape{}));
    if (shape.empty() || marvex_builtins::element_count(shape) != 0) return qv::fail(kErrors.row(kNonEmptyShape));
    auto strings = marvex_builtins::make_string_array({}, std::move(shape));
    // The reason given by make_string_array is dropped and the internal row is reported in its
    // place.
    if (!strings) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(strings).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Construct empty string arrays with MATLAB-compatible dimension semantics.",
    .category = "strings/core",
    .keywords = "string.empty,empty,string array,preallocate",
    .param_types = {Type::Any{}},
    .implementation = string_empty_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::string_empty
