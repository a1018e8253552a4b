// who: the names of the workspace's or a MAT-file's variables, selected and sorted.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/who_selection.hpp"

namespace marvex_runtime::builtins::introspection::who {

namespace {

constexpr std::string_view kName = "who";

constexpr ParamDoc kOutputs[] = {{.name = "names", .description = "Cell array of matching variable names."}};
constexpr SignatureForm kForms[] = {
    {.form = "names = who()", .outputs = kOutputs},
    {.form = "names = who(selector, ...)", .inputs = kWhoSelector, .outputs = kOutputs},
    {.form = "names = who(\"-file\", filename, selector, ...)", .inputs = kWhoFile, .outputs = kOutputs},
    {.form = "names = who(\"-regexp\", pattern, ...)", .inputs = kWhoRegexp, .outputs = kOutputs},
};
// The shared selection code picks its failures from these rows through kErrors, which is how they
// come out with this builtin's wording.
constexpr ErrorRow kRows[] = {MARVEX_WHO_ERROR_ROWS("WHO", "who")};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "introspection"},
    .name = kName,
    .notes = "Host-only builtin. Arguments are gathered from the GPU if necessary; no kernels are launched."};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Introspection builtin; registered for diagnostics only."};

// Parsing, reading, filtering and sorting all happen in select_who_variables, so the names arrive
// in their final order. What is left is to drop the values and pack the names into a column cell.
// When no variable matches, the result is a 0-by-1 cell rather than an error.
BuiltinResult who_builtin(BuiltinArgs args) {
    WhoSelection selected = QV_TRY(select_who_variables(kErrors, std::move(args)));
    std::vector<Value> names;
    names.reserve(selected.variables.size());
    // Each name is moved out of selected, which is not used again after this loop.
    for (auto& [name, value] : selected.variables) names.emplace_back(std::move(name));
    // Has to be read before names is moved into the cell: once moved from, the vector no longer
    // tells the count.
    const uint64_t n = names.size();
    auto cell = make_gc_cell_value(std::move(names), {n, 1});
    // A cell that can't be built is reported as an error of who, with the reason as its message.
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
