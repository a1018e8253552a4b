// get.p: the getter of the dependent property p, reading the receiver's "p_backing" property.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::get_p {

namespace {

// Returns the value stored under "p_backing" in an object's properties, or 0.0 when the object has
// no such property. The receiver is only read, and a value that is not an object is the one type
// error the builtin reports itself.
constexpr std::string_view kName = "get.p";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Object receiver.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "value", .description = "Dependent property backing value.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "value = get.p(obj)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.GET_P.RECEIVER_INVALID",
     .condition = "Receiver is not an object value.",
     .message = "get.p: requires object receiver",
     .identifier = "Marvex:GetPReceiverInvalid"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

BuiltinResult get_p_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const ObjectInstance* obj = args[0].get_if<ObjectInstance>();
    if (!obj) {
        // The message is put together by hand to end in "(got ...)" in parentheses, where a plain
        // row detail would follow a colon. Text and identifier both come from row 0, so the
        // receiver error must stay first in kRows.
        std::string message(kRows[0].message);
        message += " (got " + args[0].fmt_debug() + ")";
        return qv::fail(kErrors.message(std::move(message), kRows[0].identifier));
    }
    // A missing property is not an error: find gives null and the getter answers 0.0. A present
    // one is returned as a copy.
    const Value* backing = obj->properties.find("p_backing");
    return backing ? *backing : Value(0.0);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Get dependent property backing value for test/runtime compatibility flows.",
    .category = "introspection",
    .keywords = "classdef,dependent,property,get",
    .param_types = {Type::Any{}},
    .implementation = get_p_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::get_p
