// hold: whether new plots replace or join the current axes.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"

namespace marvex_runtime::builtins::plotting::ops::hold {

namespace {

// Turns an optional mode argument into a request for the hold state of the current axes and
// returns the resulting state. hold_request reads the argument into an optional bool, where true
// or false sets the state and no value asks for a toggle. set_current_axes_hold applies the
// request, and its result becomes the enabled output. A mode that cannot be read ends the call
// before the axes are touched.
constexpr std::string_view kName = "hold";

constexpr ParamDoc kOutputs0[] = {
    {.name = "enabled", .description = "True when hold is enabled after command execution.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "mode", .description = "Hold mode ('on'|'off'|'all') or numeric/logical scalar.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "enabled", .description = "True when hold is enabled after command execution.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "enabled = hold()", .outputs = kOutputs0},
    {.form = "enabled = hold(mode)", .inputs = kInputs1, .outputs = kOutputs1},
};
constexpr ErrorRow kRows[] = {
    {"MX.HOLD.INVALID_ARGUMENT", "Hold mode argument is unsupported.", "hold: invalid argument", "Marvex:hold:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

// On, Off, or nullopt for a toggle.
qv::Result<std::optional<bool>, RuntimeError> hold_request(const Value& v) {
    // Nonzero means on, so -1 turns hold on, and so does NaN, since NaN compares unequal to 0.
    if (auto* d = v.get_if<double>()) return std::optional<bool>(*d != 0);
    if (auto* b = v.get_if<bool>()) return std::optional<bool>(*b);
    if (auto* t = v.get_if<Tensor>()) {
        // The size check must come before data[0] is read: an empty tensor has no first element.
        if (t->data.size() != 1) return qv::fail(plot_error_with_message(kName, "hold: logical scalar expected"));
        return std::optional<bool>(t->data[0] != 0);
    }
    if (auto text = char_or_string_to_string(v)) {
        const std::string word = ascii_lower(*text);
        if (word == "on" || word == "all") return std::optional<bool>(true);
        if (word == "off") return std::optional<bool>(false);
        // Empty text asks for a toggle, the same as hold() without an argument.
        if (word.empty()) return std::optional<bool>();
        return qv::fail(plot_error_with_message(kName, "hold: expected 'on' or 'off'"));
    }
    return qv::fail(plot_error_with_message(kName, "hold: unsupported argument type"));
}

BuiltinResult hold_builtin(BuiltinArgs args) {
    std::optional<bool> request;
    // With no argument the request stays empty, which is the toggle. A failure returns from here,
    // so the hold state is left as it was.
    if (!args.empty()) request = QV_TRY(hold_request(args[0]));
    return Value(set_current_axes_hold(request));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Control plot replacement versus appending.",
    .category = "plotting",
    .keywords = "hold,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = hold_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::hold
