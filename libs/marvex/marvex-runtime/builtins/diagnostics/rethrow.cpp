// rethrow: raises again the error an exception value or a message text describes.
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::diagnostics::rethrow {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "err", .description = "Error value to rethrow.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "rethrow(err)", .inputs = kInputs},
};
constexpr BuiltinSignature kSignature{.forms = kForms};

// Its errors name no builtin: they are the rethrown ones.
BuiltinResult rethrow_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const Value& v = args[0];
    if (auto* e = v.get_if<MException>())
        return qv::fail(error_with_identifier(new_runtime_error(e->message), e->identifier));
    if (auto* s = v.get_if<std::string>()) return qv::fail(new_runtime_error(*s));
    return qv::fail(new_runtime_error("Marvex:error: " + v.fmt_debug()));
}

const BuiltinRegistration kRegistration({
    .name = "rethrow",
    .param_types = {Type::Any{}},
    .implementation = rethrow_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::diagnostics::rethrow
