// who: the names of the workspace's or a MAT-file's variables, selected and sorted.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/who_selection.hpp"

namespace marvex_runtime::builtins::introspection::who {

namespace {

constexpr std::string_view kName = "who";

constexpr ParamDoc kOutputs[] = {{.name = "names", .description = "Cell array of matching variable names."}};
constexpr ParamDoc kSelector[] = {
    {.name = "selector", .description = "Name filters, wildcard patterns, or options.", .kind = ParamKind::Text}};
constexpr ParamDoc kFile[] = {
    {.name = "file_kw", .description = "File mode option.", .kind = ParamKind::OptionName},
    {.name = "filename", .description = "MAT-file path.", .kind = ParamKind::Text},
    {.name = "selector", .description = "Name filters, wildcard patterns, or options.", .kind = ParamKind::Text}};
constexpr ParamDoc kRegexp[] = {
    {.name = "regexp_kw", .description = "Regexp mode option.", .kind = ParamKind::OptionName},
    {.name = "pattern", .description = "Regular-expression patterns.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "names = who()", .outputs = kOutputs},
    {.form = "names = who(selector, ...)", .inputs = kSelector, .outputs = kOutputs},
    {.form = "names = who(\"-file\", filename, selector, ...)", .inputs = kFile, .outputs = kOutputs},
    {.form = "names = who(\"-regexp\", pattern, ...)", .inputs = kRegexp, .outputs = kOutputs},
};
// In the order of WhoRow.
constexpr ErrorRow kRows[] = {
    {"MX.WHO.FILE_REQUIRES_FILENAME", "The '-file' option is provided without a filename.", "who: '-file' requires a filename", {}},
    {"MX.WHO.FILE_DUPLICATE", "The '-file' option is provided more than once.", "who: '-file' may only be specified once", {}},
    {"MX.WHO.REGEXP_REQUIRES_PATTERN", "The '-regexp' option is provided without patterns.", "who: '-regexp' requires at least one pattern", {}},
    {"MX.WHO.REGEXP_EMPTY_PATTERN", "The '-regexp' option receives only empty patterns.", "who: '-regexp' requires non-empty pattern strings", {}},
    {"MX.WHO.REGEXP_INVALID", "A regexp pattern fails to compile.", "who: invalid regular expression", {}},
    {"MX.WHO.OPTION_UNSUPPORTED", "An unsupported option token is provided.", "who: unsupported option", {}},
    {"MX.WHO.FILENAME_ARG_TYPE", "Filename argument is not a char row or string scalar.", "who: filename must be a character vector or string scalar", {}},
    {"MX.WHO.SELECTOR_CELL_MEMBER_TYPE", "A selector cell contains a non-string-like element.", "who: selection cells must contain string or character scalars", {}},
    {"MX.WHO.SELECTOR_ARG_TYPE", "Selector argument is not a char array/string/string array/cell thereof.", "who: selections must be character vectors, string scalars, string arrays, or cell arrays of those types", {}},
    {"MX.WHO.PATTERN_INVALID", "Wildcard selector pattern fails to parse.", "who: invalid pattern", {}},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "introspection"},
    .name = kName,
    .notes = "Host-only builtin. Arguments are gathered from the GPU if necessary; no kernels are launched."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Introspection builtin; registered for diagnostics only."};

BuiltinResult who_builtin(std::vector<Value> args) {
    WhoSelection selected = QV_TRY(select_who_variables(kErrors, std::move(args)));
    std::vector<Value> names;
    names.reserve(selected.variables.size());
    for (auto& [name, value] : selected.variables) names.emplace_back(std::move(name));
    const uint64_t n = names.size();
    auto cell = make_gc_cell_value(std::move(names), {n, 1});
    if (!cell) return qv::fail(kErrors.message(std::move(cell).error()));
    return std::move(*cell);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "List variable names in workspaces or MAT-files.",
    .category = "introspection",
    .keywords = "who,workspace,variables,introspection",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = who_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::who
