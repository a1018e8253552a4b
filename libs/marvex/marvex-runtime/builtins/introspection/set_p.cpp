// set.p: the setter of the dependent property p, storing into the receiver's "p_backing" property;
// the result is the updated copy.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection::set_p {

namespace {

constexpr std::string_view kName = "set.p";

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Object receiver.", .kind = ParamKind::Any},
    {.name = "value", .description = "Value to assign.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "obj", .description = "Updated object receiver.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "obj = set.p(obj, value)", .inputs = kInputs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.SET_P.RECEIVER_INVALID",
     .condition = "Receiver is not an object value.",
     .message = "set.p: requires object receiver",
     .identifier = "Marvex:SetPReceiverInvalid"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Works on the receiver inside the argument list: it is changed in place and then moved out as the
// result.
BuiltinResult set_p_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    // The pointer leads into args[0], so it is valid only while that value stays where it is. Any
    // other kind of value gives null and ends in the receiver error.
    ObjectInstance* obj = args[0].get_if<ObjectInstance>();
    if (!obj) {
        // The message is the text of the first error row followed by the received value in its
        // debug form. Both lookups use index 0, so that row has to stay first.
        return qv::fail(
            kErrors.message(std::string(kRows[0].message) + " (got " + args[0].fmt_debug() + ")", kRows[0].identifier));
    }
    // The write must come before args[0] is moved out, because obj points into it.
    obj->properties.insert("p_backing", std::move(args[1]));
    return std::move(args[0]);
}

// The registration keeps the address of kSignature, which works because that constant has static
// storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set dependent property backing value for test/runtime compatibility flows.",
    .category = "introspection",
    .keywords = "classdef,dependent,property,set",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = set_p_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::set_p
