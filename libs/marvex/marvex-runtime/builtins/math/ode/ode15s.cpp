// ode15s: stiff initial-value problems by backward Euler with step doubling and damped Newton.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/ode/common.hpp"

namespace marvex_runtime::builtins::math::ode::ode15s {

namespace {

// The same constant goes into kErrors, both specs and the registration, so lookups and error texts
// agree on one spelling.
constexpr std::string_view kName = "ode15s";

constexpr ParamDoc kInputs[] = {
    {.name = "odefun", .description = "ODE right-hand-side callback f(t,y)."},
    {.name = "tspan", .description = "Time interval or monotonic time vector."},
    {.name = "y0", .description = "Initial state vector/value."},
    {.name = "options", .description = "Optional struct with tolerances and step controls.", .optional = true},
};
constexpr ParamDoc kY[] = {{.name = "y", .description = "Solution states evaluated over tspan."}};
constexpr ParamDoc kTY[] = {
    {.name = "t", .description = "Time points selected by solver."},
    {.name = "y", .description = "Solution states at each returned time point."},
};
// The three-argument forms view only the first three entries of kInputs, so options must stay last
// in that array. The spans point into these arrays and do not copy them.
constexpr SignatureForm kForms[] = {
    {.form = "y = ode15s(odefun, tspan, y0)", .inputs = std::span(kInputs, 3), .outputs = kY},
    {.form = "y = ode15s(odefun, tspan, y0, options)", .inputs = kInputs, .outputs = kY},
    {.form = "[t, y] = ode15s(odefun, tspan, y0)", .inputs = std::span(kInputs, 3), .outputs = kTY},
    {.form = "[t, y] = ode15s(odefun, tspan, y0, options)", .inputs = kInputs, .outputs = kTY},
};
// Rows are picked by position through OdeErrorRow: 0 for a bad argument, 1 for bad input, 2 for an
// internal failure. Reordering them would attach the wrong identifier to an error.
constexpr ErrorRow kRows[] = {
    {"MX.ODE15S.INVALID_ARGUMENT", "Input argument count/options struct grammar is invalid.", "ode15s: invalid argument",
     "Marvex:ode15s:InvalidArgument"},
    {"MX.ODE15S.INVALID_INPUT", "ODE input/state/callback semantics are invalid for integration.", "ode15s: invalid input",
     "Marvex:ode15s:InvalidInput"},
    {"MX.ODE15S.INTERNAL", "Internal output materialization fails.", "ode15s: internal runtime failure",
     "Marvex:ode15s:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
// Ties the name to the rows so that the shared driver can fail on this builtin's behalf, as in
// "ode15s: function value must be finite".
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "ode-solve-stiff"},
    .name = kName,
    .notes = "Stiff ODE integration runs on the host. RHS callbacks may call GPU-aware builtins.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "ODE integration repeatedly invokes user callbacks and terminates fusion planning.",
};

// The method is the one numerical choice made here. The arguments are moved on unread, so their
// count, types and options are left to run_ode_builtin.
BuiltinResult ode15s_builtin(BuiltinArgs args) {
    return run_ode_builtin(kErrors, OdeMethod::BackwardEuler, std::move(args));
}

// Built during static initialization. It takes the addresses of kSignature, kGpuSpec and
// kFusionSpec, which must therefore keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve stiff ODE systems with adaptive implicit integration.",
    .category = "math/ode",
    .keywords = "ode15s,ode,stiff,implicit,adaptive step",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = ode15s_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::ode::ode15s
