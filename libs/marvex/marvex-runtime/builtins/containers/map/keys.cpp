// containers.Map.keys: the map's keys in insertion order, as a 1-by-n cell.
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map::keys {

namespace {

// Registers the key listing and leaves the work to map_entry_list, shared code that takes the
// arguments together with the name to use in errors.
constexpr std::string_view kName = "containers.Map.keys";

constexpr ParamDoc kInputs[] = {{.name = "M", .description = "containers.Map handle object."}};
constexpr ParamDoc kOutputs[] = {{.name = "K", .description = "Row cell array containing map keys."}};
constexpr SignatureForm kForms[] = {
    {.form = "K = containers.Map.keys(M)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

// The arguments go through unchecked here, so anything wrong with them has to be reported by
// map_entry_list; the final flag selects keys.
BuiltinResult keys_builtin(BuiltinArgs args) { return map_entry_list(args, kName, true); }

const BuiltinRegistration kRegistration({
    .name = kName,
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Cell>,
    .implementation = keys_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::keys
