// feval: calls a function given as a value (handle, closure, handle text or indexable object); the
// dispatch is the runtime core's feval_value.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/reading_entry.hpp"

namespace marvex_runtime::builtins::introspection::feval {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "f", .description = "Function handle, handle text, closure, or object receiver."},
    {.name = "varargin", .description = "Function call arguments."},
};
constexpr ParamDoc kOutputs[] = {{.name = "varargout", .description = "Function return value(s)."}};
constexpr SignatureForm kForms[] = {{.form = "[varargout] = feval(f, varargin)", .inputs = kInputs, .outputs = kOutputs}};
// Raised by feval_value, whose errors are feval's.
constexpr ErrorRow kRows[] = {
    {"MX.FEVAL.HANDLE_NAME_INVALID", "A function or method handle name is empty.",
     "feval: function handle name must not be empty", "Marvex:FevalHandleNameInvalid"},
    {"MX.FEVAL.HANDLE_STRING_INVALID", "Text handle input does not start with '@'.",
     "feval: expected function handle string starting with '@'", "Marvex:FevalHandleStringInvalid"},
    {"MX.FEVAL.HANDLE_SHAPE_INVALID", "Text handle input has invalid char/string array shape.",
     "feval: function handle text input must be scalar row text", "Marvex:FevalHandleShapeInvalid"},
    {"MX.FEVAL.SEMANTIC_UNAVAILABLE", "Semantic function identity cannot be invoked in current runtime state.",
     "feval: semantic function handle is unavailable", "Marvex:SemanticFunctionUnavailable"},
    {"MX.FEVAL.FUNCTION_VALUE_UNSUPPORTED", "The first argument is not a supported callable value.",
     "feval: unsupported function value", "Marvex:FevalFunctionValueUnsupported"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};

BuiltinResult feval_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    return feval_front(std::move(args));
}

BuiltinResult feval_read(std::span<const Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    return feval_front_read(args);
}

const BuiltinRegistration kRegistration({
    .name = "feval",
    .param_types = {Type::Any{}},
    .implementation = feval_builtin,
    .signature = &kSignature,
});
const ReadingEntryRegistration kReading(feval_builtin, feval_read);

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::feval
