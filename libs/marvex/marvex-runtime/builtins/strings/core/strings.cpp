// strings: a string array of a given shape filled with the empty text or the missing string.
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/vector_shape.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::strings_ {

namespace {

constexpr std::string_view kName = "strings";

constexpr ParamDoc kOut[] = {{.name = "S", .description = "Preallocated string array."}};
constexpr ParamDoc kSize[] = {
    {.name = "sz", .description = "Size vector or scalar side length.", .kind = ParamKind::Dims}};
constexpr ParamDoc kDims[] = {
    {.name = "m", .description = "First array dimension.", .kind = ParamKind::Dims},
    {.name = "n...", .description = "Additional array dimensions.", .kind = ParamKind::Dims},
};
constexpr ParamDoc kLike[] = {
    {.name = "dims...", .description = "Optional explicit size dimensions.", .kind = ParamKind::Dims},
    {.default_value = "like",
     .name = "like",
     .description = "Literal option keyword \"like\".",
     .kind = ParamKind::Text},
    {.name = "p",
     .description = "Prototype value supplying output shape when dims are omitted.",
     .kind = ParamKind::Prototype},
};
constexpr ParamDoc kFill[] = {
    {.name = "dims...", .description = "Optional explicit size dimensions.", .kind = ParamKind::Dims},
    {.default_value = "empty",
     .name = "fill",
     .description = "Fill mode keyword: \"empty\" or \"missing\".",
     .kind = ParamKind::Text},
};
constexpr SignatureForm kForms[] = {
    {.form = "S = strings()", .outputs = kOut},
    {.form = "S = strings(sz)", .inputs = kSize, .outputs = kOut},
    {.form = "S = strings(m, n...)", .inputs = kDims, .outputs = kOut},
    {.form = "S = strings(___, \"like\", p)", .inputs = kLike, .outputs = kOut},
    {.form = "S = strings(___, fill)", .inputs = kFill, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.STRINGS.INVALID_SIZE", "Size arguments are not valid numeric scalar/vector dimensions.",
     "strings: size arguments must be numeric scalars or vectors", "Marvex:strings:InvalidSize"},
    {"MX.STRINGS.LIKE_MISSING_PROTOTYPE", "\"like\" is provided without a following prototype.",
     "strings: expected prototype after 'like'", "Marvex:strings:LikeMissingPrototype"},
    {"MX.STRINGS.LIKE_DUPLICATE", "Multiple \"like\" options are supplied in one call.",
     "strings: multiple 'like' specifications are not supported", "Marvex:strings:LikeDuplicate"},
    {"MX.STRINGS.SIZE_OVERFLOW", "Requested dimensions overflow platform limits.",
     "strings: requested size exceeds platform limits", "Marvex:strings:SizeOverflow"},
    {"MX.STRINGS.INTERNAL", "Internal string array construction failed.", "strings: internal error",
     "Marvex:strings:InternalError"},
};
// Each name is an index into kRows, so both lists must keep the same order; a row inserted in only
// one of them would make errors report the wrong text and identifier.
enum Row { kInvalidSize, kLikeMissingPrototype, kLikeDuplicate, kSizeOverflow, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "array_creation"},
    .name = kName,
    .notes = "Runs entirely on the host; size arguments pulled from the GPU are gathered before allocation.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Preallocates host string arrays; no fusion-supported kernels are generated."};

// Texts of a string array are held one by one; a count past this is refused as too large.
constexpr uint64_t kMaxElements = uint64_t{1} << 32;

template <class T>
using Checked = qv::Result<T, RuntimeError>;

// Gives a more exact message than the table row while keeping that row's identifier. Callers name
// a row only when the problem is not a plain invalid size.
RuntimeError size_error(std::string_view reason, Row row = kInvalidSize) {
    return kErrors.message("strings: " + std::string(reason), kRows[row].identifier);
}
RuntimeError negative_size_error() {
    return size_error("size inputs must be nonnegative integers");
}

// Accepts a value within 2^-52 of a whole number and returns that number. 2.5 rounds to 3 with a
// gap of 0.5 and is refused, while 1 + 2^-52 passes as 1. A tiny negative such as -1e-17 rounds to
// zero and passes as 0.
Checked<uint64_t> dimension_from_double(double x) {
    // Has to come first: NaN compares false in every test below and would reach the integer cast.
    if (!std::isfinite(x)) return qv::fail(size_error("size inputs must be finite"));
    const double a = std::round(x);
    if (std::fabs(a - x) > 0x1p-52) return qv::fail(size_error("size inputs must be integers"));
    if (a < 0) return qv::fail(negative_size_error());
    if (a > 0x1p64) return qv::fail(size_error("requested dimension exceeds platform limits", kSizeOverflow));
    // 2^64 is one more than a uint64_t can hold and casting it would be undefined, so exactly that
    // value becomes UINT64_MAX. Larger values were refused just above.
    return a >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(a);
}

Checked<uint64_t> dimension_from_int(const IntValue& v) {
    if (v.to_i64() < 0) return qv::fail(negative_size_error());
    // Unsigned 64-bit values are read directly, since those above 2^63 - 1 do not fit the int64_t
    // that to_i64 returns.
    if (!v.is_signed() && v.int_class() == IntClass::U64) return std::get<uint64_t>(v.variant());
    return static_cast<uint64_t>(v.to_i64());
}

// The one size argument: a scalar or a size vector.
Checked<Shape> dims_of_single(const Value& v) {
    switch (v.kind()) {
        // A scalar yields a one-entry shape, which strings_builtin later doubles into a square: 3
        // becomes {3} here and 3-by-3 there.
        case Value::Kind::Int: return Shape{QV_TRY(dimension_from_int(v.as<IntValue>()))};
        case Value::Kind::Num: return Shape{QV_TRY(dimension_from_double(v.as<double>()))};
        case Value::Kind::Bool: return Shape{v.as<bool>() ? 1u : 0u};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            // Tested before the vector check, so an empty array of whatever shape asks for a
            // 0-by-0 result instead of failing.
            if (l.data.empty()) return Shape{0, 0};
            if (!builtins::common::is_vector_shape(l.shape))
                return qv::fail(size_error("size vector must be a row or column vector"));
            Shape out;
            // Logical entries count as sizes 0 and 1, so [true false true] asks for 1-by-0-by-1.
            for (uint8_t b : l.data) out.push_back(b != 0 ? 1 : 0);
            return out;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.empty()) return Shape{0, 0};
            if (!builtins::common::is_vector_shape(t.shape))
                return qv::fail(size_error("size vector must be a row or column vector"));
            Shape out;
            // Each entry becomes one dimension, [2 3 4] giving 2-by-3-by-4, and one bad entry
            // fails the whole call. A one-element tensor gives a one-entry shape and is squared
            // like a scalar.
            for (double x : t.data) out.push_back(QV_TRY(dimension_from_double(x)));
            return out;
        }
        // Text that is not one of the keywords also ends up here, because strings_builtin files
        // every unrecognized argument under sizes.
        default: return qv::fail(kErrors.row(kInvalidSize));
    }
}

// One of several size arguments: exactly one dimension.
Checked<uint64_t> dim_of_many(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return dimension_from_int(v.as<IntValue>());
        case Value::Kind::Num: return dimension_from_double(v.as<double>());
        case Value::Kind::Bool: return v.as<bool>() ? 1u : 0u;
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            // With several size arguments each stands for a single dimension, so a size vector
            // beside another size, as in strings([2 3], 4), is refused.
            if (l.data.size() != 1) return qv::fail(size_error("size inputs must be scalar"));
            return l.data[0] != 0 ? 1u : 0u;
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            if (t.data.size() != 1) return qv::fail(size_error("size inputs must be scalar"));
            return dimension_from_double(t.data[0]);
        }
        default: return qv::fail(kErrors.row(kInvalidSize));
    }
}

// Sorts the arguments into keywords, prototype and sizes, then picks the shape and fills it.
// Explicit sizes win over the prototype, and with neither the result is 1-by-1. Keywords may stand
// anywhere among the sizes.
BuiltinResult strings_builtin(BuiltinArgs args) {
    bool missing = false;
    std::vector<Value> sizes;
    std::optional<Value> prototype;
    for (size_t i = 0; i < args.size(); ++i) {
        Value arg = QV_TRY(strings::common::host_argument(kName, std::move(args[i])));
        const auto word = builtins::common::keyword_from_value(arg);
        if (word == "empty" || word == "missing") {
            // The last fill keyword decides, so "missing" followed by "empty" gives empty texts.
            missing = word == "missing";
        } else if (word == "like") {
            // Checked before looking for a following argument, so a second "like" at the end of
            // the call is reported as a duplicate, not as a missing prototype.
            if (prototype) return qv::fail(kErrors.row(kLikeDuplicate));
            if (i + 1 >= args.size()) return qv::fail(kErrors.row(kLikeMissingPrototype));
            // Advancing the index here keeps the prototype from being read as an option or a size:
            // in strings("like", "missing") the second text is the prototype and the fill stays
            // empty.
            prototype = QV_TRY(strings::common::host_argument(kName, std::move(args[++i])));
        } else {
            sizes.push_back(std::move(arg));
        }
    }
    Shape shape;
    // One argument may be a whole size vector, whereas several are read as one dimension each.
    // With no sizes at all the loop below does nothing and the shape is chosen further down.
    if (sizes.size() == 1) {
        shape = QV_TRY(dims_of_single(sizes[0]));
    } else {
        for (const Value& v : sizes) shape.push_back(QV_TRY(dim_of_many(v)));
    }
    if (!sizes.empty()) {
        // A single number n means n-by-n, whether it came as a scalar or as a one-element array.
        if (shape.size() == 1) shape = {shape[0], shape[0]};
        if (shape.empty()) shape = {0, 0};
    } else if (prototype) {
        // A string array gives its stored shape directly; the shape of other prototypes comes from
        // prototype_shape, whose failure is reported as an invalid size. Only the shape is used,
        // not the prototype's contents.
        if (auto* sa = prototype->get_if<StringArray>()) {
            shape = sa->shape;
        } else {
            auto dims = builtins::common::random_args::prototype_shape(*prototype, kName);
            if (!dims) return qv::fail(kErrors.row(kInvalidSize));
            shape = std::move(dims).value();
        }
        if (shape.empty()) shape = {0, 0};
    } else {
        shape = {1, 1};
    }
    const auto count = marvex_builtins::checked_element_count(shape);
    if (!count) return qv::fail(kErrors.row(kSizeOverflow));
    // Both count checks must precede the vector below, which allocates one string per element. A
    // 65536-by-65536 request is exactly 2^32 elements and passes this test; one element more is
    // refused.
    if (*count > kMaxElements) return qv::fail(kErrors.row(kSizeOverflow));
    // A missing string is stored as the marker text kMissingString, while the default fill is a
    // zero-length text.
    std::vector<std::string> texts(*count, missing ? std::string(marvex_builtins::kMissingString) : std::string());
    auto out = marvex_builtins::make_string_array(std::move(texts), std::move(shape));
    if (!out) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(out).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Preallocate string arrays filled with empty string scalars (`\"\"`).",
    .category = "strings/core",
    .keywords = "strings,string array,empty,preallocate",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = strings_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::strings_
