// strfind: where each pattern occurs in each text, in character positions.
#include "marvex/marvex-runtime/builtins/strings/search/text_utils.hpp"

namespace marvex_runtime::builtins::strings::search::strfind {

namespace {

constexpr std::string_view kName = "strfind";

constexpr ParamDoc kStr{.name = "str", .description = "Text input (string/char/cell/string array)."};
// Both constants head the three input lists below, so an edit to one changes the documented inputs
// of each call form.
constexpr ParamDoc kPat{.name = "pat", .description = "Pattern text (string/char/cell/string array)."};
constexpr ParamDoc kInputs1[] = {kStr, kPat};
constexpr ParamDoc kInputs2[] = {
    kStr, kPat,
    {.default_value = "\"ForceCellOutput\"", .name = "name", .description = "Option name.", .kind = ParamKind::Text},
    {.name = "value", .description = "Logical-ish option value controlling forced cell output."}};
constexpr ParamDoc kInputs3[] = {kStr, kPat,
                                 {.name = "nameValuePairs...", .description = "ForceCellOutput name-value pairs."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "idx", .description = "Match start indices as a numeric row vector or cell array of row vectors."}};
constexpr SignatureForm kForms[] = {
    {.form = "idx = strfind(str, pat)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "idx = strfind(str, pat, \"ForceCellOutput\", value)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "idx = strfind(str, pat, nameValuePairs...)", .inputs = kInputs3, .outputs = kOutputs},
};
// The row order is a contract with run_strfind, which picks identifiers by SearchRow index: 0 for
// bad input, 1 for options, 2 for shapes, 3 for internal errors. Inserting or moving a row here
// without the enum would attach the wrong identifier to a failure.
constexpr ErrorRow kRows[] = {
    {"MX.STRFIND.INVALID_INPUT", "Text or pattern input is not a supported text container.",
     "strfind: text and pattern inputs must be text values", "Marvex:strfind:InvalidInput"},
    {"MX.STRFIND.INVALID_OPTION", "ForceCellOutput option arguments are invalid or malformed.",
     "strfind: invalid option arguments", "Marvex:strfind:InvalidOption"},
    {"MX.STRFIND.SHAPE_MISMATCH", "Text and pattern inputs are not broadcast-compatible.",
     "strfind: input sizes are not broadcast-compatible", "Marvex:strfind:ShapeMismatch"},
    {"MX.STRFIND.INTERNAL", "Internal output assembly failed.", "strfind: internal error",
     "Marvex:strfind:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The gathering named in the notes happens in run_strfind, which passes the text and the pattern
// through host_argument before it reads them.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-search"},
    .name = kName,
    .notes = "Executes entirely on the host; GPU-resident inputs are gathered before substring matching.",
    .marks = {0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Text operation; not eligible for fusion and materialises host-side numeric or cell outputs."};

// Any argument of unknown type: Any; a string text: numbers; a cell of strings: a cell.
Type strfind_type_resolver(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    // This loop covers the option arguments too, and it runs first: one argument of unknown type
    // gives Any even when the text is known to be a string.
    for (const Type& t : args)
        if (t == Type(Type::Any{})) return Type::Any{};
    if (args.empty()) return Type::Any{};
    if (args[0] == Type(Type::String{})) return Type::Tensor{};
    // The element type may be absent, hence the test before the double dereference. A cell whose
    // element type is unknown or not a string falls through to Any.
    if (const auto* cell = args[0].get_if<Type::Cell>(); cell && cell->element && **cell->element == Type(Type::String{}))
        return Type::Cell{};
    return Type::Any{};
}

// Ownership of the arguments passes on with the move; kErrors supplies both the name used in
// messages and the rows.
BuiltinResult strfind_builtin(BuiltinArgs args) {
    return text_utils::run_strfind(kErrors, std::move(args));
}

// The signature, GPU and fusion entries are held by pointer, so they must refer to objects that
// outlive the registration, as these namespace-scope constants do.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Return starting indices of substring matches within text inputs.",
    .category = "strings/search",
    .keywords = "strfind,substring,index,positions,string search",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = strfind_type_resolver,
    .implementation = strfind_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::search::strfind
