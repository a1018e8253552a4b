// empty: an array with no elements of the class its last argument names (the ClassName.empty
// fallbacks); "string" and "gpuArray" are handed to string.empty and zeros.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::array::creation::empty {

namespace {

namespace ra = common::random_args;

constexpr std::string_view kName = "empty";

constexpr ParamDoc kOut[] = {{.name = "A", .description = "Empty output array.", .kind = ParamKind::Array}};
constexpr ParamDoc kN[] = {
    {.name = "n", .description = "Square size with at least one zero dimension.", .kind = ParamKind::Number}};
constexpr ParamDoc kSizeVector[] = {{.name = "size_vector",
                                     .description = "Size vector with at least one zero dimension.",
                                     .kind = ParamKind::Dims}};
constexpr ParamDoc kDims[] = {
    {.name = "dims", .description = "Dimension sizes with at least one zero dimension.", .kind = ParamKind::Dims}};
constexpr ParamDoc kTypename[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class override ('double'|'single'|'logical'|'char'|'string'|'cell'|'struct'|'gpuArray').",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kLike[] = {
    {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims},
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    {.name = "prototype", .description = "Prototype array used to infer shape.", .kind = ParamKind::Prototype},
};
constexpr SignatureForm kForms[] = {
    {.form = "A = empty()", .outputs = kOut},
    {.form = "A = empty(n)", .inputs = kN, .outputs = kOut},
    {.form = "A = empty(size_vector)", .inputs = kSizeVector, .outputs = kOut},
    {.form = "A = empty(m, n, ...)", .inputs = kDims, .outputs = kOut},
    {.form = "A = empty(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "A = empty(..., \"like\", prototype)", .inputs = kLike, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.EMPTY.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "empty: expected prototype after 'like'"},
    {.code = "MX.EMPTY.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "empty: multiple 'like' prototypes are not supported"},
    {.code = "MX.EMPTY.INVALID_DIMS",
     .condition = "Size arguments are not numeric scalars or size vectors.",
     .message = "empty: size inputs must be numeric scalars or size vectors"},
    {.code = "MX.EMPTY.NON_EMPTY_SHAPE",
     .condition = "All dimensions are non-zero.",
     .message = "empty: at least one dimension must be zero"},
    {.code = "MX.EMPTY.CHAR_DIMENSIONALITY",
     .condition = "Character empty arrays are requested with more than 2 dimensions.",
     .message = "empty: character arrays must be 2-D"},
};
enum Row { kLikeExpectedPrototype, kMultipleLike, kInvalidDims, kNonEmptyShape, kCharDimensionality };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError empty_error(std::string message) { return kErrors.message(std::move(message)); }
std::string row_text(Row row) { return std::string(kRows[row].message); }

constexpr std::string_view kClassWords[] = {"double", "single", "logical", "char",
                                           "string", "cell",   "struct",  "gpuarray"};

bool is_class_word(std::string_view word) {
    for (std::string_view w : kClassWords) {
        if (w == word) return true;
    }
    return false;
}

bool has_zero(const Shape& dims) {
    for (uint64_t d : dims) {
        if (d == 0) return true;
    }
    return false;
}

// The dimensions of the size arguments and of a 'like' prototype; sizes win.
Built<Shape> empty_dims(std::span<const Value> args) {
    Shape sizes;
    bool size_seen = false;
    std::optional<Shape> like;
    for (size_t i = 0; i < args.size(); ++i) {
        if (common::keyword_from_value(args[i]) == "like") {
            if (like) return qv::fail(row_text(kMultipleLike));
            if (i + 1 >= args.size()) return qv::fail(row_text(kLikeExpectedPrototype));
            like = QV_TRY(ra::prototype_shape(args[++i], kName));
            continue;
        }
        const std::optional<Shape> dims = QV_TRY(ra::size_from_args(kName, args[i]));
        if (!dims) return qv::fail(row_text(kInvalidDims));
        size_seen = true;
        sizes.insert(sizes.end(), dims->begin(), dims->end());
    }
    if (size_seen) {
        if (sizes.size() == 1) sizes.push_back(sizes[0]);
        if (sizes.empty()) sizes = {0, 0};
        return sizes;
    }
    return like.value_or(Shape{0, 0});
}

Built<Value> empty_of(std::string_view word, std::span<const Value> args) {
    const Shape dims = QV_TRY(empty_dims(args));
    if (!has_zero(dims)) {
        return qv::fail(ra::join_text({kRows[kNonEmptyShape].message, " to construct an empty array"}));
    }
    if (word == "logical") return ra::filled_logical(kName, dims, false);
    if (word == "char") {
        if (dims.size() != 2) {
            return qv::fail(ra::join_text({kRows[kCharDimensionality].message, " (use char.empty(m, n))"}));
        }
        auto c = marvex_builtins::make_char_array({}, dims[0], dims[1]);
        if (!c) return qv::fail(ra::join_text({"empty: ", c.error()}));
        return Value(std::move(c).value());
    }
    if (word == "cell" || word == "struct") {
        auto cell = make_gc_cell_value({}, dims);
        if (!cell) return qv::fail(ra::join_text({"empty: ", cell.error()}));
        return std::move(cell).value();
    }
    return ra::filled_tensor(kName, dims, 0.0, word == "single" ? NumericDType::F32 : NumericDType::F64);
}

// The class word is looked for in the last place only; "string" and "gpuArray" are handed on.
BuiltinResult empty_builtin(BuiltinArgs args) {
    std::string word = "double";
    if (!args.empty()) {
        auto last = common::keyword_from_value(args.back());
        if (last && is_class_word(*last)) {
            word = std::move(*last);
            args.pop_back();
        }
    }
    if (word == "string") return call_builtin("string.empty", args);
    if (word != "gpuarray") return ra::finish(empty_of(word, args), empty_error);
    auto dims = empty_of("double", args);
    if (!dims) return qv::fail(empty_error(std::move(dims).error()));
    std::vector<Value> zeros_args;
    for (uint64_t d : dims->as<Tensor>().shape) zeros_args.emplace_back(static_cast<double>(d));
    zeros_args.emplace_back(std::string("gpuArray"));
    return call_builtin("zeros", zeros_args);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Construct an empty array (used by ClassName.empty fallbacks).",
    .category = "array/creation",
    .keywords = "empty,preallocate,array",
    .param_types = {Type::Any{}},
    .implementation = empty_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::empty
