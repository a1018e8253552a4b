// notify: calls the listeners of an event of a target, in registration order, each asked for one
// output; the first failing callback ends the notification with its error.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/introspection/listener_registry.hpp"
#include "marvex/marvex-runtime/function_values.hpp"

namespace marvex_runtime::builtins::introspection::notify {

namespace {

constexpr std::string_view kName = "notify";

constexpr ParamDoc kInputs[] = {
    {.name = "target", .description = "Target object or handle.", .kind = ParamKind::Any},
    {.name = "event_name", .description = "Event name.", .kind = ParamKind::Text},
    {.name = "varargin", .description = "Event callback arguments.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "Always zero on success.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "status = notify(target, event_name, varargin)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.NOTIFY.TARGET_INVALID",
     .condition = "Target is not an object or handle object.",
     .message = "notify: target must be handle or object",
     .identifier = "Marvex:NotifyTargetInvalid"},
};
enum Row { kTargetInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

bool is_nonblank_text(std::string_view text) {
    return !trim_unicode_space(text).empty();
}

// Handles and closures, or a text that is not blank; anything else is skipped.
bool is_callable(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::FunctionHandle:
        case Value::Kind::ExternalFunctionHandle:
        case Value::Kind::MethodFunctionHandle:
        case Value::Kind::BoundFunctionHandle:
        case Value::Kind::Closure: return true;
        case Value::Kind::String: return is_nonblank_text(v.as<std::string>());
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            return s.data.size() == 1 && is_nonblank_text(s.data[0]);
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            return c.rows == 1 && is_nonblank_text(c.row_text(0));
        }
        default: return false;
    }
}

BuiltinResult notify_builtin(BuiltinArgs args) {
    if (args.size() < 2) {
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    }
    auto event_name = value_to_scalar_string(args[1]);
    if (!event_name) return qv::fail(new_runtime_error(std::move(event_name).error()));
    Value& target = args[0];
    if (!target.is<ObjectInstance>() && !target.is<HandleRef>()) return qv::fail(kErrors.row(kTargetInvalid));
    // A value object has no identity shared with addlistener: no listener is registered under it.
    const HandleRef* handle = target.get_if<HandleRef>();
    if (!handle) return Value(0.0);

    std::vector<Value> callback_args;
    callback_args.reserve(args.size() - 1);
    callback_args.push_back(target);
    for (size_t k = 2; k < args.size(); ++k) callback_args.push_back(std::move(args[k]));
    for (const Listener& listener : listeners_of(handle->target, *event_name)) {
        const Value callback = listener.callback ? *listener.callback : Value();
        if (!is_callable(callback)) continue;
        BuiltinResult r = call_value_with_count(callback_args, callback, 1);
        if (!r) return r;
    }
    return Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Dispatch event notifications to registered listeners.",
    .category = "introspection",
    .keywords = "events,listener,notify,callback,classdef",
    .param_types = {Type::Any{}, Type::String{}, Type::Any{}},
    .implementation = notify_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::notify
