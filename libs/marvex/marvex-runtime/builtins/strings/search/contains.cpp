// contains: whether each text element contains any of the patterns.
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/search/text_utils.hpp"

namespace marvex_runtime::builtins::strings::search::contains {

namespace {

constexpr std::string_view kName = "contains";

// Shared by the four input lists below, so that the two leading parameters read the same in each
// documented form.
constexpr ParamDoc kStr{.name = "str", .description = "Text input (string/char/cell/string array)."};
constexpr ParamDoc kPat{.name = "pat", .description = "Pattern text (string/char/cell/string array)."};
constexpr ParamDoc kInputs1[] = {kStr, kPat};
constexpr ParamDoc kInputs2[] = {kStr, kPat,
    {.default_value = "false", .name = "ignoreCase", .description = "Logical flag controlling case-sensitive matching."}};
// The default is given as source text, which is why the quotes are part of it.
constexpr ParamDoc kInputs3[] = {kStr, kPat,
    {.default_value = "\"IgnoreCase\"", .name = "name", .description = "Option name.", .kind = ParamKind::Text},
    {.name = "value", .description = "Logical value of the IgnoreCase option."}};
constexpr ParamDoc kInputs4[] = {kStr, kPat,
    {.name = "nameValuePairs...", .description = "IgnoreCase name-value pairs."}};
constexpr ParamDoc kOutputs[] = {{.name = "tf",
    .description = "Logical result indicating whether each text element contains the pattern.", .kind = ParamKind::Logical}};
// The last form covers repeated pairs; when IgnoreCase is given more than once, the last value
// wins.
constexpr SignatureForm kForms[] = {
    {.form = "tf = contains(str, pat)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "tf = contains(str, pat, ignoreCase)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "tf = contains(str, pat, \"IgnoreCase\", value)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "tf = contains(str, pat, nameValuePairs...)", .inputs = kInputs4, .outputs = kOutputs},
};
// The tests compare the identifiers in the last column exactly, together with messages more
// specific than the general ones here, so renaming an identifier breaks callers that match on it.
constexpr ErrorRow kRows[] = {
    {"MX.CONTAINS.INVALID_INPUT", "Text or pattern input is not a supported text container.",
     "contains: text and pattern inputs must be text values", "Marvex:contains:InvalidInput"},
    {"MX.CONTAINS.INVALID_OPTION", "IgnoreCase option arguments are invalid or malformed.",
     "contains: invalid option arguments", "Marvex:contains:InvalidOption"},
    {"MX.CONTAINS.SHAPE_MISMATCH", "Text and pattern inputs are not broadcast-compatible.",
     "contains: input sizes are not broadcast-compatible", "Marvex:contains:ShapeMismatch"},
    {"MX.CONTAINS.INTERNAL", "Internal logical result assembly failed.", "contains: internal error",
     "Marvex:contains:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-search"},
    .name = kName,
    .notes = "Executes entirely on the host; inputs are gathered from the GPU before performing substring checks.",
    .marks = {0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Text operation; not eligible for fusion and materialises host logical results."};

// Does no checking or matching itself: the error table, the kind of test and the gather_options
// setting are all that is decided here, and run_pattern_search does the rest. The arguments are
// moved into that call, so args must not be read after it.
BuiltinResult contains_builtin(BuiltinArgs args) {
    return text_utils::run_pattern_search(
        {.errors = kErrors, .test = text_utils::PatternTest::Substring, .gather_options = false}, std::move(args));
}

// Nothing refers to this object by name; its construction during static initialization is what
// hands the record over. It is given the addresses of kSignature, kGpuSpec and kFusionSpec, so
// these must stay at namespace scope, where they live as long as the program. The type resolver is
// named apart from the implementation, so a change to the kind of result has to be made in both.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether text inputs contain patterns.",
    .category = "strings/search",
    .keywords = "contains,substring,text,ignorecase,search",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strings::common::text_compare_result_type,
    .implementation = contains_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::search::contains
