// ode23: nonstiff initial-value problems with the Bogacki-Shampine 3(2) pair.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/ode/common.hpp"

namespace marvex_runtime::builtins::math::ode::ode23 {

namespace {

constexpr std::string_view kName = "ode23";

// The order is the positional order of the call. Only options is marked optional, which matches
// the two input lengths listed in kForms.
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
// One form per pairing of three or four inputs with one or two outputs. The short forms take the
// first three entries of kInputs, so a new parameter placed before options would change what they
// describe.
constexpr SignatureForm kForms[] = {
    {.form = "y = ode23(odefun, tspan, y0)", .inputs = std::span(kInputs, 3), .outputs = kY},
    {.form = "y = ode23(odefun, tspan, y0, options)", .inputs = kInputs, .outputs = kY},
    {.form = "[t, y] = ode23(odefun, tspan, y0)", .inputs = std::span(kInputs, 3), .outputs = kTY},
    {.form = "[t, y] = ode23(odefun, tspan, y0, options)", .inputs = kInputs, .outputs = kTY},
};
// The order must follow OdeErrorRow, because the shared driver selects a row by its index and
// knows nothing of the texts. Row 1, for example, supplies the identifier
// Marvex:ode23:InvalidInput.
constexpr ErrorRow kRows[] = {
    {"MX.ODE23.INVALID_ARGUMENT", "Input argument count/options struct grammar is invalid.", "ode23: invalid argument",
     "Marvex:ode23:InvalidArgument"},
    {"MX.ODE23.INVALID_INPUT", "ODE input/state/callback semantics are invalid for integration.", "ode23: invalid input",
     "Marvex:ode23:InvalidInput"},
    {"MX.ODE23.INTERNAL", "Internal output materialization fails.", "ode23: internal runtime failure",
     "Marvex:ode23:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "ode-solve"},
    .name = kName,
    .notes = "Adaptive ODE integration runs on the host. RHS callbacks may call GPU-aware builtins.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "ODE integration repeatedly invokes user callbacks and terminates fusion planning.",
};

// Only the method and the error table set this entry point apart from the other solvers. Arguments
// are passed on unchecked, and a failure comes back as the result of run_ode_builtin.
BuiltinResult ode23_builtin(BuiltinArgs args) {
    return run_ode_builtin(kErrors, OdeMethod::BogackiShampine, std::move(args));
}

// The four Any entries cover the longest form and put no limit on value types here; a wrong type
// is reported later, with this builtin's own rows. The descriptors are passed by address and must
// outlive the registration.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Solve nonstiff ODE systems using adaptive Bogacki-Shampine 3(2) integration.",
    .category = "math/ode",
    .keywords = "ode23,ode,nonstiff,bogacki-shampine,adaptive step",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .implementation = ode23_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::ode::ode23
