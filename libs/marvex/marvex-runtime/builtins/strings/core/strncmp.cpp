// strncmp: elementwise equality of the first N characters of two text arguments.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/strings/core/text_compare.hpp"

namespace marvex_runtime::builtins::strings::core::strncmp {

namespace {

constexpr std::string_view kName = "strncmp";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "First text input (string/char/cell/string array)."},
    {.name = "B", .description = "Second text input (string/char/cell/string array)."},
    {.name = "N", .description = "Prefix length to compare."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical prefix-comparison result."}};
constexpr SignatureForm kForms[] = {{.form = "tf = strncmp(A, B, N)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.STRNCMP.INVALID_INPUT", "At least one text input is not a supported text container.",
     "strncmp: text inputs must be string/char/cell/string-array values", "Marvex:strncmp:InvalidInput"},
    {"MX.STRNCMP.SHAPE_MISMATCH", "Text inputs are not broadcast-compatible.",
     "strncmp: input sizes are not broadcast-compatible", "Marvex:strncmp:ShapeMismatch"},
    {"MX.STRNCMP.INVALID_PREFIX_LENGTH", "Prefix length argument is not a finite nonnegative integer scalar.",
     "strncmp: prefix length must be a finite nonnegative integer scalar", "Marvex:strncmp:InvalidPrefixLength"},
    {"MX.STRNCMP.INTERNAL", "Internal logical result assembly failed.", "strncmp: internal error",
     "Marvex:strncmp:InternalError"},
};
// Indexes into kRows, so a change of order must be made in both places.
enum Row { kInvalidInput, kShapeMismatch, kInvalidPrefixLength, kInternal };
// Hands the matching row indexes to the shared comparison code, so that its failures come out with
// the messages and identifiers of strncmp.
constexpr text_compare::CompareRows kCompareRows{kInvalidInput, kShapeMismatch, kInternal};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-prefix-compare"},
    .name = kName,
    .notes = "Performs host-side prefix comparisons; GPU inputs are gathered before evaluation.",
};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Produces logical host results and is not eligible for GPU fusion."};

// Turns a whole nonnegative number into a count and gives nullopt for the rest, which
// strncmp_builtin reports as an invalid prefix length. 3.0 gives 3; 2.5, NaN and infinity give
// nothing. The sign is tested before rounding, so even -1e-20 is refused.
std::optional<uint64_t> prefix_length_from_double(double x) {
    if (!std::isfinite(x) || x < 0) return std::nullopt;
    const double r = std::round(x);
    if (std::fabs(r - x) > 0x1p-52 || r > 0x1p64) return std::nullopt;
    // 2^64 does not fit a uint64_t and casting it would be undefined, so it is clamped to the
    // largest count.
    if (r == 0x1p64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// Accepts a numeric or logical scalar, also in the form of a one-element array. True counts as a
// prefix of 1 and false as 0; text and other kinds give nullopt.
std::optional<uint64_t> prefix_length(const Value& n) {
    switch (n.kind()) {
        case Value::Kind::Num: return prefix_length_from_double(n.as<double>());
        case Value::Kind::Tensor:
            if (n.as<Tensor>().data.size() != 1) return std::nullopt;
            return prefix_length_from_double(n.as<Tensor>().data[0]);
        case Value::Kind::Int: {
            const int64_t v = n.as<IntValue>().to_i64();
            if (v < 0) return std::nullopt;
            return static_cast<uint64_t>(v);
        }
        case Value::Kind::Bool: return n.as<bool>() ? 1 : 0;
        case Value::Kind::LogicalArray:
            if (n.as<LogicalArray>().data.size() != 1) return std::nullopt;
            return n.as<LogicalArray>().data[0] != 0 ? 1 : 0;
        default: return std::nullopt;
    }
}

// Walks both texts one character at a time, at most `limit` times.
bool prefix_equal(std::string_view x, std::string_view y, uint64_t limit) {
    // The two byte positions are separate because k counts characters, and those can differ in
    // byte length.
    size_t i = 0, j = 0;
    for (uint64_t k = 0; k < limit; ++k) {
        const bool x_end = i >= x.size(), y_end = j >= y.size();
        // When a text ends before the limit, the two are equal only if both end together. "ab" and
        // "abc" match for a limit of 2, but for 3 the third round finds only the first at its end
        // and returns false. The test also keeps the decoder from starting past the end of a text.
        if (x_end || y_end) return x_end && y_end;
        size_t lx = 0, ly = 0;
        // The decoder reports the byte length of each character through lx and ly, and the
        // positions then advance by those amounts.
        if (marvex_builtins::decode_utf8_at(x, i, lx) != marvex_builtins::decode_utf8_at(y, j, ly)) return false;
        i += lx;
        j += ly;
    }
    return true;
}

// Checks the prefix length, lets text_compare pair up the elements of both texts, and supplies the
// test to apply to each pair.
BuiltinResult strncmp_builtin(BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    Value a = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    Value b = QV_TRY(strings::common::host_argument(kName, std::move(args[1])));
    const Value n = QV_TRY(strings::common::host_argument(kName, std::move(args[2])));
    const auto limit = prefix_length(n);
    // Comes before the texts are planned, so a bad length is reported even when the texts are
    // unusable too.
    if (!limit) return qv::fail(kErrors.row(kInvalidPrefixLength));
    // A failure here returns before any pair is compared, so unsupported inputs are still an error
    // when the prefix length is 0.
    auto plan = QV_TRY(text_compare::plan_comparison(kErrors, kCompareRows, std::move(a), std::move(b)));
    const uint64_t count = *limit;
    return text_compare::compare_texts(kErrors, kCompareRows, plan,
                                       [count](const text_compare::Text& x, const text_compare::Text& y) {
                                           // A prefix of no characters matches for every pair,
                                           // even when one side has no text, so this must stay
                                           // ahead of the presence test below.
                                           if (count == 0) return true;
                                           // Each side must hold a text before it is dereferenced.
                                           // For a count above 0, a pair with an absent text is
                                           // unequal, even if both are absent.
                                           return x && y && prefix_equal(*x, *y, count);
                                       });
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compare text inputs case-sensitively up to N leading characters.",
    .category = "strings/core",
    .keywords = "strncmp,string compare,prefix,text equality",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_compare_result_type,
    .implementation = strncmp_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::strncmp
