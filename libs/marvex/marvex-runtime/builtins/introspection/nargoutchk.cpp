// nargoutchk: checks the running function's output count against a lower and an upper bound.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/arity_check.hpp"

namespace marvex_runtime::builtins::introspection::nargoutchk {

namespace {

constexpr std::string_view kName = "nargoutchk";

constexpr ParamDoc kInputs[] = {
    {.name = "minArgs", .description = "Minimum allowed argument count.", .kind = ParamKind::Number},
    {.name = "maxArgs", .description = "Maximum allowed argument count.", .kind = ParamKind::Number},
};
constexpr SignatureForm kForms[] = {
    {.form = "nargoutchk(minArgs, maxArgs)", .inputs = kInputs},
};
// In the order of ArityRow.
constexpr ErrorRow kRows[] = {
    {.code = "MX.NARGOUTCHK.NOT_ENOUGH_OUTPUTS",
     .condition = "The current function was called with fewer requested outputs than the lower bound.",
     .message = "nargoutchk: not enough output arguments",
     .identifier = "Marvex:NotEnoughOutputs"},
    {.code = "MX.NARGOUTCHK.TOO_MANY_OUTPUTS",
     .condition = "The current function was called with more requested outputs than the upper bound.",
     .message = "nargoutchk: too many output arguments",
     .identifier = "Marvex:TooManyOutputs"},
    {.code = "MX.NARGOUTCHK.ARGUMENT_INVALID",
     .condition = "A bound argument is not a nonnegative integer scalar or valid Inf upper bound.",
     .message = "nargoutchk: bounds must be nonnegative integer scalars",
     .identifier = "Marvex:NargoutchkArgumentInvalid"},
    {.code = "MX.NARGOUTCHK.BOUNDS_INVALID",
     .condition = "The minimum bound is greater than the maximum bound.",
     .message = "nargoutchk: minArgs must be less than or equal to maxArgs",
     .identifier = "Marvex:NargoutchkBoundsInvalid"},
    {.code = "MX.NARGOUTCHK.CONTEXT_UNAVAILABLE",
     .condition = "The runtime dispatcher is invoked without VM function-call context.",
     .message = "nargoutchk: function call context is unavailable",
     .identifier = "Marvex:NargoutchkContextUnavailable"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult nargoutchk_builtin(BuiltinArgs args) {
    return check_call_arity(kErrors, args, &CallArityFrame::nargout);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Validate current function output arity.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = nargoutchk_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::nargoutchk
