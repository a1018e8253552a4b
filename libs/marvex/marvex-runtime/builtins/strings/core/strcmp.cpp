// strcmp: elementwise exact equality of two text arguments under implicit expansion.
#include "marvex/marvex-runtime/builtins/strings/core/text_compare.hpp"

namespace marvex_runtime::builtins::strings::core::strcmp {

namespace {

// Compares two text arguments pair by pair and returns a logical result, with size expansion
// between them. The tables and descriptors come first and are handed by pointer or value to the
// registration at the end, which ties the name to the implementation. A call brings both operands
// to the host, lets plan_comparison turn them into a plan, and has compare_texts walk that plan
// with an equality predicate. The first failing step ends the call with its error.
constexpr std::string_view kName = "strcmp";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "First text input (string/char/cell/string array)."},
    {.name = "B", .description = "Second text input (string/char/cell/string array)."},
};
constexpr ParamDoc kOutputs[] = {{.name = "tf", .description = "Logical comparison result."}};
constexpr SignatureForm kForms[] = {{.form = "tf = strcmp(A, B)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.STRCMP.INVALID_INPUT", "At least one input is not a supported text container.",
     "strcmp: text inputs must be string/char/cell/string-array values", "Marvex:strcmp:InvalidInput"},
    {"MX.STRCMP.SHAPE_MISMATCH", "Inputs are not broadcast-compatible for elementwise comparison.",
     "strcmp: input sizes are not broadcast-compatible", "Marvex:strcmp:ShapeMismatch"},
    {"MX.STRCMP.INTERNAL", "Internal logical result assembly failed.", "strcmp: internal error",
     "Marvex:strcmp:InternalError"},
};
// These are positions in kRows: 0 for invalid input, 1 for a shape mismatch, 2 for an internal
// failure. Reordering or inserting rows above means changing these numbers too, or a failure would
// be reported under another row's text and identifier.
constexpr text_compare::CompareRows kCompareRows{0, 1, 2};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-compare"},
    .name = kName,
    .notes = "Performs host-side text comparisons; GPU operands are gathered automatically before evaluation.",
};
constexpr FusionSpec kFusionSpec{.name = kName,
                                 .notes = "Produces logical results on the host; not eligible for GPU fusion."};

BuiltinResult strcmp_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    Value a = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    Value b = QV_TRY(strings::common::host_argument(kName, std::move(args[1])));
    auto plan = QV_TRY(text_compare::plan_comparison(kErrors, kCompareRows, std::move(a), std::move(b)));
    // A Text may be absent, and an absent one equals nothing, not even another absent one; the
    // presence tests must also come before the dereferences. Case and length count, so "abc"
    // differs from "Abc" and from "abc ".
    return text_compare::compare_texts(
        kErrors, kCompareRows, plan,
        [](const text_compare::Text& x, const text_compare::Text& y) { return x && y && *x == *y; });
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compare text inputs for exact case-sensitive equality.",
    .category = "strings/core",
    .keywords = "strcmp,string compare,text equality",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_compare_result_type,
    .implementation = strcmp_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::strcmp
