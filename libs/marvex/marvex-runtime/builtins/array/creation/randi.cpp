// randi: pseudo-random integers drawn uniformly from an inclusive range, one draw per element
// scaled and floored without rejection, as doubles, logical values or in a prototype's class.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"

namespace marvex_runtime::builtins::array::creation::randi {

namespace {

namespace ra = common::random_args;
namespace rng = common::rng;
using Kind = ra::OutputTemplate::Kind;

constexpr std::string_view kName = "randi";

constexpr ParamDoc kOut[] = {{.name = "R", .description = "Uniform random integers.", .kind = ParamKind::Array}};
// These descriptions are kept as separate constants because the argument lists below combine them
// in several ways.
constexpr ParamDoc kImax = {.name = "imax", .description = "Upper bound; lower bound defaults to 1.", .kind = ParamKind::Number};
constexpr ParamDoc kBounds = {
    .name = "bounds", .description = "Two-element bounds vector [imin imax].", .kind = ParamKind::Array};
constexpr ParamDoc kN = {.name = "n", .description = "Square size.", .kind = ParamKind::Number};
constexpr ParamDoc kSizeVector = {
    .name = "size_vector", .description = "Size vector defining output dimensions.", .kind = ParamKind::Dims};
constexpr ParamDoc kDims = {.name = "dims", .description = "Dimension sizes.", .kind = ParamKind::Dims};
constexpr ParamDoc kAnyBounds = {
    .name = "bounds", .description = "Upper bound scalar or two-element bounds vector.", .kind = ParamKind::Array};
constexpr ParamDoc kPrototype = {
    .name = "prototype", .description = "Prototype array used for class/device.", .kind = ParamKind::Prototype};
constexpr ParamDoc kImaxOnly[] = {kImax};
constexpr ParamDoc kBoundsOnly[] = {kBounds};
constexpr ParamDoc kImaxN[] = {kImax, kN};
constexpr ParamDoc kBoundsN[] = {kBounds, kN};
constexpr ParamDoc kImaxSizeVector[] = {kImax, kSizeVector};
constexpr ParamDoc kBoundsSizeVector[] = {kBounds, kSizeVector};
constexpr ParamDoc kImaxDims[] = {kImax, kDims};
constexpr ParamDoc kBoundsDims[] = {kBounds, kDims};
constexpr ParamDoc kTypename[] = {
    kAnyBounds,
    {.default_value = "\"double\"",
     .name = "typename",
     .description = "Class override ('double'|'logical').",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kLike[] = {
    kBounds,
    kDims,
    {.default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text},
    kPrototype,
};
constexpr ParamDoc kBoundsPrototype[] = {
    kBounds,
    {.name = "prototype",
     .description = "Prototype value when no numeric dimension arguments are provided.",
     .kind = ParamKind::Prototype},
};
constexpr SignatureForm kForms[] = {
    {.form = "R = randi(imax)", .inputs = kImaxOnly, .outputs = kOut},
    {.form = "R = randi([imin imax])", .inputs = kBoundsOnly, .outputs = kOut},
    {.form = "R = randi(imax, n)", .inputs = kImaxN, .outputs = kOut},
    {.form = "R = randi([imin imax], n)", .inputs = kBoundsN, .outputs = kOut},
    {.form = "R = randi(imax, size_vector)", .inputs = kImaxSizeVector, .outputs = kOut},
    {.form = "R = randi([imin imax], size_vector)", .inputs = kBoundsSizeVector, .outputs = kOut},
    {.form = "R = randi(imax, m, n, ...)", .inputs = kImaxDims, .outputs = kOut},
    {.form = "R = randi([imin imax], m, n, ...)", .inputs = kBoundsDims, .outputs = kOut},
    {.form = "R = randi(..., typename)", .inputs = kTypename, .outputs = kOut},
    {.form = "R = randi(..., \"like\", prototype)", .inputs = kLike, .outputs = kOut},
    {.form = "R = randi(bounds, prototype)", .inputs = kBoundsPrototype, .outputs = kOut},
};
// The order of these rows is the order of Row below, through which the code picks a row or its
// message. The two have to change together.
constexpr ErrorRow kRows[] = {
    {.code = "MX.RANDI.MISSING_BOUNDS",
     .condition = "No bounds argument is provided.",
     .message = "randi: requires at least one input argument"},
    {.code = "MX.RANDI.INVALID_BOUNDS",
     .condition = "Bounds are invalid or unsupported (empty, non-finite, non-integer, or malformed).",
     .message = "randi: bounds must be numeric scalars or vectors"},
    {.code = "MX.RANDI.BOUNDS_ORDER",
     .condition = "Lower bound exceeds upper bound.",
     .message = "randi: lower bound must be <= upper bound"},
    {.code = "MX.RANDI.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "randi: expected prototype after 'like'"},
    {.code = "MX.RANDI.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "randi: multiple 'like' specifications are not supported"},
    {.code = "MX.RANDI.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "randi: cannot combine 'like' with class specifiers"},
    {.code = "MX.RANDI.UNSUPPORTED_CLASS",
     .condition = "An unsupported output class is requested.",
     .message = "randi: output class is not implemented"},
    {.code = "MX.RANDI.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not recognized.",
     .message = "randi: unrecognised option"},
    {.code = "MX.RANDI.INVALID_DIMS",
     .condition = "Dimension arguments fail numeric/shape parsing.",
     .message = "randi: dimension arguments must be numeric and nonnegative"},
};
enum Row {
    kMissingBounds,
    kInvalidBounds,
    kBoundsOrder,
    kLikeExpectedPrototype,
    kMultipleLike,
    kClassConflict,
    kUnsupportedClass,
    kUnrecognizedOption,
    kInvalidDims,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The names match the two provider methods that randi_like_device calls.
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "random_integer_range"}, {.name = "random_integer_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "generator"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Providers may offer integer RNG kernels via random_integer_range / random_integer_like; the runtime "
             "falls back to host sampling and upload when unavailable.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Random integer generation is treated as a sink and excluded from fusion planning.",
};

RuntimeError randi_error(std::string message) { return kErrors.message(std::move(message)); }
// Shortens the failure paths: takes a literal or a string and gives a failure that converts to
// whichever result type the calling function returns.
template <class T>
qv::Failure<RuntimeError> fail(T text) {
    return qv::fail(randi_error(std::string(text)));
}

// An inclusive range whose lower end does not exceed its upper end. The code builds it in
// bounds_of, which sets span to the number of integers in the range, from 1 up to 2^53. For [1 6]
// the span is 6.
struct Bounds {
    int64_t lower;
    int64_t upper;
    uint64_t span;
};

// Converts one bound to an integer. NaN, infinities and fractions are refused, and values beyond
// the 64-bit range are clamped to its ends.
qv::Result<int64_t, RuntimeError> bound_value(double x) {
    if (!std::isfinite(x)) return fail("randi: bounds must be finite");
    const double r = std::round(x);
    // The tolerance absorbs a last-bit error near small integers: 1 + 2^-52 passes as 1. From 2
    // upwards neighbouring doubles lie further apart than this, so there the value must be exact.
    if (std::fabs(r - x) > 0x1p-52) return fail("randi: bounds must be integers");
    // The casts below are undefined for values outside int64_t. 2^63 itself is outside, hence >=,
    // while -2^63 still fits, hence < on the next test.
    if (r >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (r < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

qv::Result<Bounds, RuntimeError> bounds_of(int64_t lower, int64_t upper) {
    if (lower > upper) return qv::fail(kErrors.row(kBoundsOrder));
    // Unsigned subtraction gives the true distance even where the signed difference would
    // overflow. From the lowest to the highest int64_t it is 2^64 - 1, which the next test
    // refuses.
    const uint64_t width = static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower);
    // A uniform double offers at most 2^53 distinct steps here, so a wider range could not reach
    // all its integers. The largest width accepted is 2^53 - 1, a span of exactly 2^53.
    if (width >= (1ULL << 53)) return fail("randi: range width exceeds RNG precision (2^53)");
    return Bounds{lower, upper, width + 1};
}

// A single bound is the upper end of a range that starts at 1. Testing it before bounds_of gives
// randi(0) a message about the upper bound and not about the order of two bounds.
qv::Result<Bounds, RuntimeError> upper_bound(double x) {
    const int64_t upper = QV_TRY(bound_value(x));
    if (upper < 1) return fail("randi: upper bound must be >= 1");
    return bounds_of(1, upper);
}

// Reads the first argument as a range: one number means 1 up to that number, two numbers mean both
// ends. Everything else is refused with a message for its kind.
qv::Result<Bounds, RuntimeError> read_bounds(const Value& arg) {
    // Bounds that live on the device are brought to the host first, so they pass through the same
    // checks as host values.
    auto host = ra::gathered(arg);
    if (!host) return fail(ra::join_text({"randi: ", host.error()}));
    const Value& v = *host;
    switch (v.kind()) {
        case Value::Kind::Tensor: {
            // The element count decides and the shape is not looked at, so a row and a column of
            // two bounds are treated alike.
            const auto d = v.as<Tensor>().data.vec();
            if (d.size() == 2) return bounds_of(QV_TRY(bound_value(d[0])), QV_TRY(bound_value(d[1])));
            if (d.size() == 1) return upper_bound(d[0]);
            if (d.empty()) return fail("randi: empty bound vector is not allowed");
            return fail("randi: bound vector must contain exactly two elements");
        }
        case Value::Kind::Int: return upper_bound(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return upper_bound(v.as<double>());
        case Value::Kind::Bool:
        // Logical values are refused here, although a logical result is allowed further on.
        case Value::Kind::LogicalArray: return qv::fail(kErrors.row(kInvalidBounds));
        case Value::Kind::String:
            return fail(ra::join_text({"randi: unexpected option '", v.as<std::string>(), "' in first argument"}));
        case Value::Kind::StringArray: return fail("randi: unexpected string array in first argument");
        case Value::Kind::CharArray: return fail("randi: string bounds are not supported");
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return fail("randi: complex bounds are not supported");
        default: return fail("randi: unsupported bounds argument " + v.fmt_debug());
    }
}

// Judges an option word after the bounds: it yields an output kind or an error text. Only double
// and logical give a kind. Single and the integer classes are known but refused with a text of
// their own, so that they are not mistaken for misspelled options.
ra::WordVerdict class_word(std::string_view, std::string_view word, bool like_seen) {
    if (word == "double" || word == "logical") {
        // This covers a class word that follows 'like'. The message names the word that clashed.
        if (like_seen) return {.error = ra::join_text({"randi: cannot combine 'like' with '", word, "'"})};
        return {.kind = word == "double" ? Kind::Double : Kind::Logical};
    }
    if (word == "single") return {.error = "randi: single precision output is not implemented yet"};
    for (std::string_view integer : {"int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"}) {
        if (word == integer) return {.error = ra::join_text({"randi: output class '", word, "' is not implemented yet"})};
    }
    return {.error = ra::join_text({"randi: unrecognised option '", word, "'"})};
}

// Text for a clash between 'like' and a class that is already known. Every kind other than logical
// is reported as 'double'.
std::string class_conflict(Kind kind) {
    return kind == Kind::Logical ? "randi: cannot combine 'like' with 'logical'" : "randi: cannot combine 'like' with 'double'";
}

// Complex arrays pass here and are refused with their own message when the result is made.
std::optional<Shape> prototype_dims(const Value& v) {
    switch (v.kind()) {
        // No shape is derived from a complex scalar or from text, whereas other values go to the
        // shared rule.
        case Value::Kind::Complex:
        case Value::Kind::String:
        case Value::Kind::StringArray: return std::nullopt;
        default: return ra::prototype_dims(v);
    }
}

// What randi hands to the shared argument scanner: how to read sizes, words and prototypes, and
// which texts to use when they clash. The fixed messages come from the error table, so the
// signature and the raised errors agree.
constexpr ra::CreationRules kRules{
    .error = randi_error,
    .size = ra::size_from_args,
    .prototype = prototype_dims,
    .prototype_prefix = "randi: ",
    .word = class_word,
    .builtin = kName,
    .multiple_like = kRows[kMultipleLike].message,
    .like_after_class = kRows[kClassConflict].message,
    .missing_prototype = kRows[kLikeExpectedPrototype].message,
    .class_conflict = class_conflict,
};

// count integers of the range in column-major order; a one-value range and no elements draw nothing.
qv::Result<marvex_builtins::CowVec<double>, RuntimeError> randi_fill(const Bounds& b, uint64_t count) {
    // Both early returns come before the lock, so these cases leave the generator untouched.
    // randi([5 5], 2) gives four fives without a draw.
    if (count == 0) return marvex_builtins::CowVec<double>{};
    if (b.span == 1) return marvex_builtins::CowVec<double>::filled(count, static_cast<double>(b.lower));
    // Held until the function returns, so the draws of all blocks form one unbroken run of the
    // sequence.
    rng::RngLock lock;
    if (lock.broken()) return qv::fail(rng::rng_lock_error(kName));
    // The storage starts uninitialised. It is complete because the blocks below cover every index
    // from 0 to count - 1, and each slot is first filled with a draw and then mapped.
    auto values = marvex_builtins::CowVec<double>::uninit(count);
    double* v = values.mut_data();
    // Exact, because a span of at most 2^53 has a precise double value.
    const double s = static_cast<double>(b.span);
    // The largest offset from the lower bound, used as the limit when a scaled draw is turned into
    // an offset.
    const uint64_t last = b.span - 1;
    // Kept unsigned so that adding an offset wraps instead of overflowing. A lower bound of -3
    // plus an offset of 5 wraps round to 2 and converts back correctly.
    const auto lower = static_cast<uint64_t>(b.lower);
    // Each block of draws is mapped while it is still in cache. Below 2^62 a product converts
    // through the signed conversion, which gives the same integer.
    constexpr size_t kBlock = 2048;
    for (uint64_t i = 0; i < count; i += kBlock) {
        // The last block takes what is left: 5000 elements are handled as 2048, 2048 and 904.
        const size_t m = static_cast<size_t>(std::min<uint64_t>(kBlock, count - i));
        double* u = v + i;
        // The uniform values go straight into the result's own storage and are replaced in place,
        // so no second buffer is needed.
        rng::rng_fill_uniform(lock.state(), {u, m});
        if (b.span <= (uint64_t{1} << 62)) {
            for (size_t j = 0; j < m; ++j) {
                // The cast drops the fraction. For the range [1 6] a draw of 0.85 becomes 5.1,
                // then offset 5, then the value 6; a draw of 0.1 becomes 0.6, offset 0 and the
                // value 1. The minimum holds the offset to last, so no result can pass the upper
                // bound.
                const auto e = static_cast<uint64_t>(std::min(static_cast<int64_t>(u[j] * s), static_cast<int64_t>(last)));
                u[j] = static_cast<double>(static_cast<int64_t>(lower + e));
            }
        } else {
            for (size_t j = 0; j < m; ++j) {
                const uint64_t e = std::min(static_cast<uint64_t>(u[j] * s), last);
                u[j] = static_cast<double>(static_cast<int64_t>(lower + e));
            }
        }
    }
    return values;
}

// Element count of the shape, or an error when checked_allocation refuses it. Eight bytes per
// element apply to logical results too, because their values are first drawn as doubles.
qv::Result<uint64_t, RuntimeError> count_of(const Shape& shape) {
    auto n = ra::checked_allocation(kName, shape, 8);
    if (!n) return qv::fail(randi_error(std::move(n).error()));
    return *n;
}

// Keeps the shape even for a single element. randi_double returns a number in that case, but the
// upload in randi_like_device needs the tensor.
BuiltinResult tensor_of(marvex_builtins::CowVec<double> values, const Shape& shape) {
    auto t = make_tensor(std::move(values), shape);
    if (!t) return fail(ra::join_text({"randi: ", t.error()}));
    return Value(std::move(t).value());
}

BuiltinResult randi_double(const Bounds& b, const Shape& shape) {
    // The size is checked in the inner call before randi_fill runs, so a refused shape costs no
    // draws.
    marvex_builtins::CowVec<double> values = QV_TRY(randi_fill(b, QV_TRY(count_of(shape))));
    // A single element of any shape is returned as a plain number.
    if (values.size() == 1) return Value(values[0]);
    return tensor_of(std::move(values), shape);
}

// Draws through the same fill as the double result, so equal bounds and sizes take the same draws,
// and then narrows the values to bytes.
BuiltinResult randi_logical(const Bounds& b, const Shape& shape) {
    // Checked before drawing. The bounds [0 1], [0 0] and [1 1] pass; a plain upper bound above 1,
    // such as randi(6, 'logical'), does not.
    if (b.lower < 0 || b.upper > 1) {
        return fail("randi: logical output requires bounds contained within the inclusive range [0, 1]");
    }
    const marvex_builtins::CowVec<double> values = QV_TRY(randi_fill(b, QV_TRY(count_of(shape))));
    // The bounds check leaves just 0.0 and 1.0 here, so the conversion to bytes loses nothing.
    std::vector<uint8_t> bits(values.begin(), values.end());
    // One element stays a logical array here; there is no shortcut to a scalar as in randi_double.
    auto l = marvex_builtins::make_logical_array(std::move(bits), shape);
    if (!l) return fail(ra::join_text({"randi: ", l.error()}));
    return Value(std::move(l).value());
}

// Declared ahead because randi_like and randi_like_device call each other when a device prototype
// has to be gathered.
BuiltinResult randi_like(const Value& prototype, const Bounds& b, const Shape& shape);

// The provider's integer hooks (the host generator is not advanced), else host values uploaded,
// else the host values themselves; the gathered prototype without a provider.
BuiltinResult randi_like_device(const GpuTensorHandle& h, const Bounds& b, const Shape& shape) {
    marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider();
    if (!p) {
        // Without a provider the prototype is brought to the host, where its kind picks between a
        // double and a logical result or leads to a refusal.
        auto host = ra::gathered(Value(h));
        if (!host) return fail(ra::join_text({"randi: ", host.error()}));
        return randi_like(*host, b, shape);
    }
    // The like hook gets the handle and no shape, so it is used when the wanted shape equals the
    // prototype's. Other shapes go to the range hook. Both receive the inclusive bounds.
    auto made = shape == h.shape ? p->random_integer_like(h, b.lower, b.upper)
                                 : p->random_integer_range(b.lower, b.upper, shape);
    // The handle is returned as the provider made it.
    if (made) return Value(std::move(made).value());
    const Value host = QV_TRY(randi_double(b, shape));
    if (host.kind() == Value::Kind::Num) {
        // A one-element host result is a bare number, so it is wrapped in a tensor of the
        // requested shape before the upload.
        const Value one = QV_TRY(tensor_of({host.as<double>()}, shape));
        // If the upload gives nothing, the number already drawn is returned, so the call still
        // succeeds and nothing is drawn twice.
        if (std::optional<Value> up = ra::upload_tensor(*p, one)) return std::move(*up);
        return host;
    }
    if (std::optional<Value> up = ra::upload_tensor(*p, host)) return std::move(*up);
    return host;
}

// Chooses the result class from the prototype's kind. Unsupported kinds are refused here, before
// anything is drawn.
BuiltinResult randi_like(const Value& prototype, const Bounds& b, const Shape& shape) {
    switch (prototype.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
        // The tensor's dtype is not consulted, so a single prototype also leads to a double
        // result.
        case Value::Kind::Tensor: return randi_double(b, shape);
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return randi_logical(b, shape);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            // Complex arrays get through the size rule above and are stopped at this point, with a
            // message of their own.
            return fail("randi: complex prototypes are not supported; expected real-valued arrays");
        case Value::Kind::Cell: return fail("randi: cell prototypes are not supported");
        case Value::Kind::GpuTensor: return randi_like_device(prototype.as<GpuTensorHandle>(), b, shape);
        default: return fail("randi: unsupported prototype " + prototype.fmt_debug());
    }
}

// Entry point: bounds first, then sizes and options, then the fill for the chosen class. Each step
// can end the call with an error, and the draws come last.
BuiltinResult randi_builtin(BuiltinArgs args) {
    // Has to come first, since the next line reads args[0].
    if (args.empty()) return qv::fail(kErrors.row(kMissingBounds));
    const Bounds b = QV_TRY(read_bounds(args[0]));
    // The first argument has been used up as the bounds, so the scanner sees the rest. In randi(6,
    // 2, 3) the sizes are 2 and 3.
    ra::CreationArgs scan = QV_TRY(ra::scan_creation_args(std::span(args).subspan(1), kRules));
    // Taken before the next line moves from scan.
    const Shape shape = scan.dims;
    // Double is the kind passed in as the default for calls that name neither a class nor a
    // prototype.
    ra::OutputTemplate t = std::move(scan).output_template(Kind::Double);
    switch (t.kind) {
        case Kind::Logical: return randi_logical(b, shape);
        case Kind::Like: return randi_like(t.prototype, b, shape);
        default: return randi_double(b, shape);
    }
}

// No arguments: anything; one: a number; a text after the first: anything; else the sizes' shape.
Type randi_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    if (args.size() == 1) return Type::Num{};
    for (const Type& t : args.subspan(1)) {
        // A text may name a class or introduce a prototype, so the result type is left open.
        if (t.kind() == Type::Kind::String) return Type::Any{};
    }
    // The tokens drop their first entry to stay aligned with the arguments after the bounds. The
    // test for empty is needed because subspan(1) of an empty span is undefined.
    const std::span<const marvex_builtins::ArgToken> tokens = ctx.tokens.empty() ? ctx.tokens : ctx.tokens.subspan(1);
    return Type::Tensor{ra::creation_shape(args.subspan(1), tokens)};
}

// Constructed during static initialisation. Unlike rand, it names its own type resolver, since the
// first argument is a range and not a size.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Uniform random integers with inclusive bounds.",
    .category = "array/creation",
    .keywords = "randi,random,integer,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = randi_type,
    .implementation = randi_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::randi
