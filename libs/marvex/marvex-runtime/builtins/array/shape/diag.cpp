// diag: a matrix with a vector on its k-th diagonal, or the k-th diagonal of a matrix as a column;
// size overrides, "vector", output classes and 'like' prototypes.
#include <algorithm>
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/diag.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::shape::diag {

namespace {

// Registers diag and holds its two entry points. At run time diag_builtin parses the arguments
// after the first into DiagOptions, gathers the input to the host, lifts scalars to 1-by-1 arrays,
// and passes the result of build_in_kind to diag_output. For type inference diag_type works out
// the class and, where it can, the shape from argument types and literal tokens, without running
// anything. Both read offsets through offset_from_number, so they round and saturate alike. The
// tables that come first only describe the call forms.
constexpr ParamDoc kA[] = {{.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kAK[] = {{.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
                            {.name = "k", .description = "Diagonal offset index.", .kind = ParamKind::Integer}};
constexpr ParamDoc kASz[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "sz", .description = "Output matrix size override as [m n] or scalar n.", .kind = ParamKind::Dims}};
constexpr ParamDoc kAKSz[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "k", .description = "Diagonal offset index.", .kind = ParamKind::Integer},
    {.name = "sz", .description = "Output matrix size override as [m n] or scalar n.", .kind = ParamKind::Dims}};
constexpr ParamDoc kAVector[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.default_value = "\"vector\"",
     .name = "option",
     .description = "Vector extraction option ('vector').",
     .kind = ParamKind::OptionName}};
constexpr ParamDoc kAClass[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "class", .description = "Output class override ('logical' or 'double').", .kind = ParamKind::Text}};
constexpr ParamDoc kALike[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.default_value = "\"like\"",
     .name = "like",
     .description = "Literal option name ('like').",
     .kind = ParamKind::OptionName},
    {.name = "prototype",
     .description = "Prototype value controlling output class/residency.",
     .kind = ParamKind::Prototype}};
constexpr ParamDoc kAArgs[] = {
    {.name = "A", .description = "Input scalar, vector, or matrix.", .kind = ParamKind::Array},
    {.name = "args",
     .description = "Optional offset/size/options parsed by diag argument grammar.",
     .kind = ParamKind::Any,
     .repeating = true}};
constexpr ParamDoc kOut[] = {{.name = "B",
                              .description = "Diagonal matrix or diagonal vector extracted from the input.",
                              .kind = ParamKind::Array}};
// The fixed forms show one option at a time; the last stands for the combinations that
// parse_options accepts, such as an offset followed by "vector".
constexpr SignatureForm kForms[] = {
    {.form = "B = diag(A)", .inputs = kA, .outputs = kOut},
    {.form = "B = diag(A, k)", .inputs = kAK, .outputs = kOut},
    {.form = "B = diag(A, sz)", .inputs = kASz, .outputs = kOut},
    {.form = "B = diag(A, k, sz)", .inputs = kAKSz, .outputs = kOut},
    {.form = "B = diag(A, \"vector\")", .inputs = kAVector, .outputs = kOut},
    {.form = "B = diag(A, class)", .inputs = kAClass, .outputs = kOut},
    {.form = "B = diag(A, \"like\", prototype)", .inputs = kALike, .outputs = kOut},
    {.form = "B = diag(A, args...)", .inputs = kAArgs, .outputs = kOut},
};
// Points at the same table that kErrors uses, so documented and raised errors cannot drift apart.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "diag"},
    .name = kName,
    .notes = "diag executes on the host and gathers GPU inputs first.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "diag is a host-only shape helper."};

// NaN and infinity are refused first, since neither has an integer to round to.
qv::Result<int64_t, RuntimeError> offset_from_number(double x) {
    if (!std::isfinite(x)) return qv::fail(diag_error(kInvalidOffset, "diag: diagonal offset must be finite"));
    const double r = std::round(x);
    // The allowance is the spacing of doubles just above 1: 1 + 2^-52 still counts as 1, while 1.5
    // is an error.
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(diag_error(kInvalidOffset, "diag: diagonal offset must be an integer"));
    // Saturates before the cast, which would be undefined out of range. 2^63 itself does not fit,
    // hence >=, while -2^63 does, hence the strict < below.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// The offset of a host scalar; nothing for values that are not one.
std::optional<qv::Result<int64_t, RuntimeError>> parse_diag_offset(const Value& v) {
    if (const auto* i = v.get_if<IntValue>()) return qv::Result<int64_t, RuntimeError>(i->to_i64());
    if (const bool* b = v.get_if<bool>()) return qv::Result<int64_t, RuntimeError>(int64_t{*b});
    // Any nonzero logical byte counts as offset 1, like true.
    if (const auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1)
        return qv::Result<int64_t, RuntimeError>(int64_t{l->data[0] != 0});
    if (const double* x = v.get_if<double>()) return offset_from_number(*x);
    // A one-element array counts as a scalar, whatever its rank.
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return offset_from_number(t->data[0]);
    return std::nullopt;
}

// Reads the arguments after A from left to right. Text is an option; the first scalar is the
// offset and anything else must be a size. So (1, 5) means offset 1 and size 5-by-5, while ([3 4],
// 1) means size 3-by-4 and offset 1.
qv::Result<DiagOptions, RuntimeError> parse_options(std::span<const Value> args) {
    DiagOptions o;
    std::optional<OutputClass> word;
    bool have_offset = false, have_prototype = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const Value& v = args[i];
        if (auto text = common::keyword_from_value(v)) {
            if (*text == "like") {
                // Together with the test in the "double"/"logical" branch this keeps 'like' and a
                // class word apart in either order.
                if (word) return qv::fail(invalid("diag: cannot combine 'like' with class overrides"));
                if (have_prototype) return qv::fail(invalid("diag: duplicate 'like' option"));
                if (i + 1 >= args.size()) return qv::fail(invalid("diag: expected prototype after 'like'"));
                // Steps over the prototype, so that a number or text there is not read as an
                // offset or option.
                o.prototype = args[++i];
                have_prototype = true;
            } else if (*text == "vector") {
                if (o.vector) return qv::fail(invalid("diag: duplicate 'vector' option"));
                o.vector = true;
            } else if (*text == "double" || *text == "logical") {
                if (have_prototype) return qv::fail(invalid("diag: cannot combine 'like' with '" + *text + "'"));
                // A repeated class word is no error; the last one wins.
                word = *text == "double" ? OutputClass::Double : OutputClass::Logical;
            } else {
                return qv::fail(invalid("diag: unrecognised option '" + *text + "'"));
            }
            continue;
        }
        if (!have_offset) {
            // The value is gathered so that a scalar held on the device can serve as the offset
            // too.
            const Value host = QV_TRY(gather_if_needed(v));
            if (auto k = parse_diag_offset(host)) {
                // A scalar that is no valid offset, such as 1.5, ends the parse here with an
                // offset error instead of being tried as a size.
                o.offset = QV_TRY(std::move(*k));
                have_offset = true;
                continue;
            }
        }
        // Reached by a non-text argument that was not taken as the offset, so a second size, or a
        // further scalar once offset and size are set, is refused.
        if (o.size) return qv::fail(invalid("diag: unrecognised argument " + v.fmt_debug()));
        auto dims = common::tensor::dimensions_from_value(v);
        if (!dims) return qv::fail(invalid("diag: " + dims.error()));
        // Two failures are told apart: above, the dimensions could not be read; here, the value
        // does not describe dimensions at all.
        if (!*dims) return qv::fail(invalid("diag: unrecognised argument " + v.fmt_debug()));
        const Shape& d = **dims;
        if (d.size() == 1) {
            // One number means a square: 4 gives 4-by-4.
            o.size = {d[0], d[0]};
        } else if (d.size() == 2) {
            o.size = {d[0], d[1]};
        } else {
            return qv::fail(invalid("diag: size vector must contain one or two elements"));
        }
    }
    // The tests above let at most one of prototype and class word be set; with neither, the output
    // class is Default.
    o.output = have_prototype ? OutputClass::Like : word.value_or(OutputClass::Default);
    return o;
}

BuiltinResult diag_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Options are parsed before A is gathered or its kind checked, so a bad option is reported
    // even when A is unsupported too.
    const DiagOptions o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    Value a = QV_TRY(gather_if_needed(args[0]));
    // Brings the input to one of the four array kinds that build_in_kind takes. Integers become
    // doubles, a bool stays logical, and one element always fits 1-by-1, so value() is used
    // without a check.
    switch (a.kind()) {
        case Value::Kind::Int:
            a = Value(make_tensor({static_cast<double>(a.as<IntValue>().to_i64())}, {1, 1}).value());
            break;
        case Value::Kind::Num: a = Value(make_tensor({a.as<double>()}, {1, 1}).value()); break;
        case Value::Kind::Bool: a = Value(marvex_builtins::make_logical_array({a.as<bool>()}, {1, 1}).value()); break;
        case Value::Kind::Complex:
            a = Value(marvex_builtins::make_complex_tensor({a.as<std::complex<double>>()}, {1, 1}).value());
            break;
        case Value::Kind::Tensor:
        case Value::Kind::LogicalArray:
        case Value::Kind::ComplexTensor:
        case Value::Kind::CharArray: break;
        default: return qv::fail(invalid("diag: unsupported input " + a.fmt_debug()));
    }
    // Building works in the input's own kind; only then is the class or prototype applied.
    return diag_output(QV_TRY(build_in_kind(a, o)), o);
}

// ----- Type resolver

using marvex_builtins::ArgToken;
using marvex_builtins::Dim;
using marvex_builtins::Dims;

// Accepts only a list of one or two numbers, none negative once rounded; a bare number is left to
// offset_token.
std::optional<std::pair<uint64_t, uint64_t>> size_token(const ArgToken& t) {
    const auto* list = t.as_list();
    if (!list || list->empty() || list->size() > 2) return std::nullopt;
    std::vector<uint64_t> v;
    for (const ArgToken& x : *list) {
        const double* d = x.as_number();
        if (!d || !std::isfinite(*d)) return std::nullopt;
        const double r = std::round(*d);
        if (r < 0 || std::fabs(r - *d) > 1e-9) return std::nullopt;
        // Values from 2^64 up saturate, as the cast would be undefined for them.
        v.push_back(r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(r));
    }
    // With one element v[0] and v.back() are the same, so [4] gives 4-by-4 and [2 3] gives 2-by-3.
    return std::pair{v[0], v.back()};
}

// An offset that would fail at run time gives nothing here, so inference goes on without raising
// an error.
std::optional<int64_t> offset_token(const ArgToken& t) {
    if (const bool* b = t.as_bool()) return int64_t{*b};
    const double* d = t.as_number();
    if (!d) return std::nullopt;
    auto k = offset_from_number(*d);
    if (!k) return std::nullopt;
    return *k;
}

// Whatever cannot be known leaves the shape unset, never guessed. The length found first is that
// of a vector input; a matrix with both sizes above 1 has none and gets a shape only from a size
// override.
Type diag_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    const Type& a = args[0];
    Dim length;
    if (a.kind() == Type::Kind::Int || a.kind() == Type::Kind::Num || a.kind() == Type::Kind::Bool) {
        length = 1;
    } else if (const auto shape = a.kind() == Type::Kind::Tensor    ? a.get_if<Type::Tensor>()->shape
                                  : a.kind() == Type::Kind::Logical ? a.get_if<Type::Logical>()->shape
                                                                    : marvex_builtins::SymbolicShape();
               shape && !shape->empty()) {
        const Dims& s = *shape;
        if (s.size() == 1) {
            length = s[0];
        } else if (s[0] && s[1]) {
            // Both 1-by-5 and 5-by-1 give length 5.
            if (*s[0] == 1)
                length = s[1];
            else if (*s[1] == 1)
                length = s[0];
        }
    }
    // Positions count from 1, so position 2, the first argument after A, is tokens[1].
    const auto token = [&](size_t pos) -> const ArgToken* {
        return pos - 1 < ctx.tokens.size() ? &ctx.tokens[pos - 1] : nullptr;
    };
    const auto text_at = [&](size_t pos) {
        const ArgToken* t = token(pos);
        return t && t->as_text() ? std::optional<std::string>(ascii_lower(*t->as_text())) : std::nullopt;
    };
    const bool vector = text_at(2) == "vector" || text_at(3) == "vector";
    std::optional<std::pair<uint64_t, uint64_t>> size;
    // The first position that holds a size list is kept.
    for (size_t pos : {2, 3}) {
        if (!size && token(pos)) size = size_token(*token(pos));
    }
    int64_t k = 0;
    // Position 2 is read last, so its offset wins over one in position 3.
    for (size_t pos : {3, 2}) {
        if (token(pos)) {
            if (auto o = offset_token(*token(pos))) k = *o;
        }
    }
    bool logical = a.kind() == Type::Kind::Bool || a.kind() == Type::Kind::Logical;
    // Starts from the input's class; the last class word among the tokens overrides it, as in
    // parse_options.
    for (const ArgToken& t : ctx.tokens) {
        if (!t.as_text()) continue;
        const std::string w = ascii_lower(*t.as_text());
        if (w == "double") logical = false;
        if (w == "logical") logical = true;
    }
    marvex_builtins::SymbolicShape shape;
    // The order matters: "vector" comes before a size, and a size before the length. With "vector"
    // and no known length the shape stays unset, even if a size was given.
    if (vector) {
        if (length) shape = Dims{length, uint64_t{1}};
    } else if (size) {
        shape = Dims{size->first, size->second};
    } else if (length) {
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 has no
        // int64_t form.
        const uint64_t magnitude = k < 0 ? uint64_t(0) - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
        uint64_t n = 0;
        // Length 3 with offset -2 gives 3 + 2 = 5, so 5-by-5. If the sum overflows, the shape
        // stays unknown.
        if (!__builtin_add_overflow(*length, magnitude, &n)) shape = Dims{n, n};
    }
    if (logical) return Type::Logical{shape};
    return Type::Tensor{shape};
}

// Ties the call, the type resolver and the descriptions above to the name diag.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create diagonal matrices or extract diagonals.",
    .category = "array/shape",
    .keywords = "diag,diagonal,matrix",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = diag_type,
    .implementation = diag_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::diag
