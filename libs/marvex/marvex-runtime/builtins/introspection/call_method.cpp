// call_method: dispatches a member call with the language's method semantics.
#include "marvex/marvex-runtime/builtins/introspection/call_method.hpp"

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/function_values.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::introspection {

namespace call_method {

namespace {

constexpr std::string_view kName = "call_method";

constexpr ParamDoc kInputs[] = {
    {.name = "base", .description = "Object receiver.", .kind = ParamKind::Any},
    {.name = "method", .description = "Method name.", .kind = ParamKind::Text},
    {.name = "varargin", .description = "Method arguments.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Method return value(s).", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "[out] = call_method(base, method, varargin)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.CALL_METHOD.NAME_INVALID",
     .condition = "The method name is empty or missing.",
     .message = "call_method: method name must not be empty",
     .identifier = "Marvex:CallMethodNameInvalid"},
    {.code = "MX.CALL_METHOD.RECEIVER_INVALID",
     .condition = "Receiver is not an object or handle object.",
     .message = "call_method: requires object receiver",
     .identifier = "Marvex:InvalidObjectDispatch"},
};
enum Row { kNameInvalid, kReceiverInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .role = 2, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult call_method_builtin(BuiltinArgs args) {
    if (args.size() < 2) {
        return qv::fail(kErrors.message("expected at least 2 args, got " + std::to_string(args.size())));
    }
    auto method = value_to_scalar_string(args[1]);
    if (!method) return qv::fail(kErrors.message(std::move(method).error()));
    Value receiver = std::move(args[0]);
    std::vector<Value> rest(std::make_move_iterator(args.begin() + 2), std::make_move_iterator(args.end()));
    return invoke_object_method(std::move(receiver), *method, std::move(rest));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Dispatch object member calls with MATLAB method semantics.",
    .category = "introspection",
    .keywords = "classdef,method,dispatch,object",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = call_method_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace call_method

BuiltinResult invoke_object_method(Value receiver, std::string_view method, BuiltinArgs args) {
    const std::string name(trim_unicode_space(method));
    const BuiltinErrors& errors = call_method::kErrors;
    if (name.empty()) return qv::fail(errors.row(call_method::kNameInvalid));
    std::optional<std::string> class_name = receiver_class_name(receiver);
    if (!class_name) {
        return qv::fail(errors.row(call_method::kReceiverInvalid,
                                   "unsupported receiver " + receiver.fmt_debug() + " for method '" + name + "'"));
    }
    std::vector<Value> call_args;
    call_args.reserve(args.size() + 1);
    call_args.push_back(std::move(receiver));
    for (Value& a : args) call_args.push_back(std::move(a));
    const size_t count = requested_output_count().value_or(1);

    std::optional<BuiltinResult> qualified = call_class_method_if_defined(std::move(*class_name), call_args, name, count);
    if (qualified && (*qualified || !error_is_undefined_function(qualified->error()))) return std::move(*qualified);
    auto [identity, form] = identity_from_name(name);
    return call_callable(identity, form, std::move(call_args), count);
}

std::optional<std::string> receiver_class_name(const Value& v) {
    if (auto* o = v.get_if<ObjectInstance>()) return o->class_name;
    if (auto* h = v.get_if<HandleRef>()) {
        if (h->target) {
            if (auto* target = h->target->get_if<ObjectInstance>()) return target->class_name;
        }
        return h->class_name;
    }
    return std::nullopt;
}

}  // namespace marvex_runtime::builtins::introspection
