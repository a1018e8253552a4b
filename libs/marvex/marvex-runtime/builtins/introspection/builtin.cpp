// builtin: calls a registered builtin by name, past any user function; a "." subscript of subsref
// or subsasgn becomes the default property read or write (getfield, setfield, then a method).
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::introspection::builtin {

namespace {

constexpr std::string_view kName = "builtin";

constexpr ParamDoc kInputs[] = {
    {.name = "name", .description = "Builtin function name.", .kind = ParamKind::Text},
    {.name = "varargin", .description = "Builtin function arguments."},
};
constexpr ParamDoc kOutputs[] = {{.name = "out", .description = "Result from the builtin implementation."}};
constexpr SignatureForm kForms[] = {{.form = "[out] = builtin(name, varargin)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms};
constexpr BuiltinErrors kErrors{kName};

// One subscript step: type tells the kind of access and subs holds its operand.
struct Substruct {
    std::string type;
    Value subs;
};

// Reads a text scalar and puts the label of the calling operation into the error, so a user can
// tell which builtin refused the value.
qv::Result<std::string, RuntimeError> builtin_scalar_text(const Value& v, std::string_view label) {
    auto text = value_to_scalar_string(v);
    if (!text) return qv::fail(kErrors.message("builtin " + std::string(label) + ": " + text.error()));
    return std::move(*text);
}

// Requires both fields and checks type before subs, so a struct that lacks both is reported for
// type. The operand is copied, which leaves the argument whole for callers that pass it on.
qv::Result<Substruct, RuntimeError> parse_substruct(const Value& v) {
    auto* s = v.get_if<StructValue>();
    if (!s) return qv::fail(kErrors.message("builtin: substruct argument must be a scalar struct"));
    const Value* type = s->fields.find("type");
    if (!type) return qv::fail(kErrors.message("builtin: substruct argument missing field 'type'"));
    std::string type_text = QV_TRY(builtin_scalar_text(*type, "subsref/subsasgn"));
    const Value* subs = s->fields.find("subs");
    if (!subs) return qv::fail(kErrors.message("builtin: substruct argument missing field 'subs'"));
    return Substruct{std::move(type_text), *subs};
}

BuiltinResult dot_read(std::vector<Value>& values, size_t count) {
    Substruct s = QV_TRY(parse_substruct(values[1]));
    // Any other subscript kind goes to the registered subsref with its arguments as they came.
    if (s.type != ".") return call_builtin("subsref", values, count);
    const std::string field = QV_TRY(builtin_scalar_text(s.subs, "subsref"));
    const Value args[] = {values[0], Value(field)};
    BuiltinResult r = call_builtin("getfield", args, count);
    // Only the error that getfield gives for an object property leads to a method call with the
    // same name. Success and all other errors are returned as they are, so a real failure is not
    // hidden by a second attempt.
    if (r || r.error().identifier != "Marvex:getfield:ObjectProperty") return r;
    return call_builtin("call_method", args, count);
}

// Mirrors dot_read for assignment, with the new value as third argument, but has no method call to
// fall back on.
BuiltinResult dot_write(std::vector<Value>& values, size_t count) {
    Substruct s = QV_TRY(parse_substruct(values[1]));
    if (s.type != ".") return call_builtin("subsasgn", values, count);
    const std::string field = QV_TRY(builtin_scalar_text(s.subs, "subsasgn"));
    const Value args[] = {values[0], Value(field), values[2]};
    return call_builtin("setfield", args, count);
}

// Takes the name off the front and dispatches the rest. The subscript builtins get their special
// path only with the exact argument count: two for a read, three for a write.
BuiltinResult builtin_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    auto name = value_to_scalar_string(args[0]);
    if (!name) return qv::fail(new_runtime_error(name.error()));
    // Moves the arguments out of args, so only args[0], the name, may be used from here on.
    std::vector<Value> values(std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    // Without a stated output count the call is treated as asking for one.
    const size_t count = requested_output_count().value_or(1);
    const std::string lowered = ascii_lower(*name);
    if (lowered == "subsref" && values.size() == 2) return dot_read(values, count);
    if (lowered == "subsasgn" && values.size() == 3) return dot_write(values, count);
    // With another argument count the registered builtin is called directly and judges the
    // arguments itself.
    if (lowered == "subsref" || lowered == "subsasgn") return call_builtin(lowered, values, count);
    // The name is passed on as it was written; the lowered copy serves only to recognise the two
    // subscript builtins.
    return call_builtin(*name, values, count);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Invoke a builtin implementation by name.",
    .category = "introspection",
    .keywords = "builtin,dispatch,subsref,subsasgn",
    .param_types = {Type::Any{}},
    .implementation = builtin_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::builtin
