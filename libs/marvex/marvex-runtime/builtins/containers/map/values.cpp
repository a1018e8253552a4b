// containers.Map.values: the map's values in insertion order, as a 1-by-n cell.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map::values {

namespace {

constexpr std::string_view kName = "containers.Map.values";

constexpr ParamDoc kInputs[] = {{.name = "M", .description = "containers.Map handle object."}};
constexpr ParamDoc kOutputs[] = {{.name = "V", .description = "Row cell array containing map values."}};
constexpr SignatureForm kForms[] = {
    {.form = "V = containers.Map.values(M)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

// Passes its arguments on unread, so errors about them come from map_entry_list under this
// builtin's name. The false flag is what makes this the list of values.
BuiltinResult values_builtin(BuiltinArgs args) { return map_entry_list(args, kName, false); }

// The declared result is a cell whatever types the map stores, so the element types stay open
// until run time.
const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Cell>,
    .implementation = values_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::values
