// narginchk: checks the running function's input count against a lower and an upper bound.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/arity_check.hpp"

namespace marvex_runtime::builtins::introspection::narginchk {

namespace {

constexpr std::string_view kName = "narginchk";

constexpr ParamDoc kInputs[] = {
    {.name = "minArgs", .description = "Minimum allowed argument count.", .kind = ParamKind::Number},
    {.name = "maxArgs", .description = "Maximum allowed argument count.", .kind = ParamKind::Number},
};
// The form declares no output, as the call is made for the error it raises when the count is out
// of bounds.
constexpr SignatureForm kForms[] = {
    {.form = "narginchk(minArgs, maxArgs)", .inputs = kInputs},
};
// In the order of ArityRow.
constexpr ErrorRow kRows[] = {
    {.code = "MX.NARGINCHK.NOT_ENOUGH_INPUTS",
     .condition = "The current function was called with fewer inputs than the lower bound.",
     .message = "narginchk: not enough input arguments",
     .identifier = "Marvex:NotEnoughInputs"},
    {.code = "MX.NARGINCHK.TOO_MANY_INPUTS",
     .condition = "The current function was called with more inputs than the upper bound.",
     .message = "narginchk: too many input arguments",
     .identifier = "Marvex:TooManyInputs"},
    {.code = "MX.NARGINCHK.ARGUMENT_INVALID",
     .condition = "A bound argument is not a nonnegative integer scalar or valid Inf upper bound.",
     .message = "narginchk: bounds must be nonnegative integer scalars",
     .identifier = "Marvex:NarginchkArgumentInvalid"},
    {.code = "MX.NARGINCHK.BOUNDS_INVALID",
     .condition = "The minimum bound is greater than the maximum bound.",
     .message = "narginchk: minArgs must be less than or equal to maxArgs",
     .identifier = "Marvex:NarginchkBoundsInvalid"},
    {.code = "MX.NARGINCHK.CONTEXT_UNAVAILABLE",
     .condition = "The runtime dispatcher is invoked without VM function-call context.",
     .message = "narginchk: function call context is unavailable",
     .identifier = "Marvex:NarginchkContextUnavailable"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// The shared arity check takes its wording from this object, so a row moved within kRows would
// attach the wrong message and identifier to a failure.
constexpr BuiltinErrors kErrors{kName, kRows};

// Leaves both the reading of the bounds and the comparison to check_call_arity. The member pointer
// selects which count of the call frame is tested, here nargin, and kErrors supplies this
// builtin's own texts. Going by the row conditions, narginchk(1, 3) fails as too few with 0 inputs
// and as too many with 4, while 1 and 3 are within bounds. narginchk(3, 1) falls under the bounds
// row.
BuiltinResult narginchk_builtin(BuiltinArgs args) {
    return check_call_arity(kErrors, args, &CallArityFrame::nargin);
}

// The implementation adds no checks before handing over, so a change to how bounds are validated
// belongs in the shared arity check and affects its other callers too.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Validate current function input arity.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = narginchk_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::narginchk
