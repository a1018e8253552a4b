// eval, evalin and assignin: registered so that calls resolve, but only a host interpreter that owns
// workspaces can run them; a call that reaches these bodies always fails.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::dynamic_workspace {

namespace {

constexpr ErrorRow kRows[] = {
    {.code = "MX.DYNAMIC_WORKSPACE.REQUIRES_VM",
     .condition = "A dynamic workspace builtin is dispatched outside the VM workspace frame.",
     .message = "dynamic workspace builtin requires VM workspace context",
     .identifier = "Marvex:DynamicWorkspaceRequiresVm"},
};
enum Row { kRequiresVm };

constexpr ParamDoc kVarargout[] = {{.name = "varargout", .description = "Value(s) produced by evaluated source text."}};
constexpr ParamDoc kSelector = {.name = "workspace", .description = "`base` or `caller` workspace selector.", .kind = ParamKind::Text};

constexpr ParamDoc kEvalInputs[] = {
    {.name = "source", .description = "Source text to evaluate in the current workspace.", .kind = ParamKind::Text}};
constexpr SignatureForm kEvalForms[] = {
    {.form = "[varargout] = eval(source)", .inputs = kEvalInputs, .outputs = kVarargout}};
constexpr BuiltinSignature kEvalSignature{.forms = kEvalForms, .errors = kRows};

constexpr ParamDoc kEvalinInputs[] = {
    kSelector,
    {.name = "source", .description = "Source text to evaluate in the selected workspace.", .kind = ParamKind::Text}};
constexpr SignatureForm kEvalinForms[] = {
    {.form = "[varargout] = evalin(workspace, source)", .inputs = kEvalinInputs, .outputs = kVarargout}};
constexpr BuiltinSignature kEvalinSignature{.forms = kEvalinForms, .errors = kRows};

constexpr ParamDoc kAssigninInputs[] = {
    kSelector,
    {.name = "name", .description = "Workspace variable name.", .kind = ParamKind::Text},
    {.name = "value", .description = "Value to assign into the selected workspace."}};
constexpr SignatureForm kAssigninForms[] = {{.form = "assignin(workspace, name, value)", .inputs = kAssigninInputs}};
constexpr BuiltinSignature kAssigninSignature{.forms = kAssigninForms, .errors = kRows};

template <const std::string_view& Name>
BuiltinResult requires_vm(BuiltinArgs) {
    return qv::fail(BuiltinErrors{Name, kRows}.row(kRequiresVm));
}

constexpr std::string_view kEval = "eval";
constexpr std::string_view kEvalin = "evalin";
constexpr std::string_view kAssignin = "assignin";

const BuiltinRegistration kEvalRegistration({
    .name = kEval,
    .summary = "Evaluate source text in the current workspace.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = requires_vm<kEval>,
    .signature = &kEvalSignature,
});
const BuiltinRegistration kEvalinRegistration({
    .name = kEvalin,
    .summary = "Evaluate source text in a selected workspace.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = requires_vm<kEvalin>,
    .signature = &kEvalinSignature,
});
const BuiltinRegistration kAssigninRegistration({
    .name = kAssignin,
    .summary = "Assign a value in a selected workspace.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = requires_vm<kAssignin>,
    .signature = &kAssigninSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::dynamic_workspace
