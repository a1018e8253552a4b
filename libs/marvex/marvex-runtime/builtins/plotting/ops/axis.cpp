// axis: limits and aspect of the current axes.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"

namespace marvex_runtime::builtins::plotting::ops::axis {

namespace {

constexpr std::string_view kName = "axis";

constexpr ParamDoc kOutputs0[] = {
    {.name = "ok", .description = "True on success.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "limits", .description = "Axis limits vector [xmin xmax ymin ymax] or [xmin xmax ymin ymax zmin zmax].", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "ok", .description = "True on success.", .kind = ParamKind::Logical},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "mode", .description = "Mode token: 'equal'|'auto'|'tight'|'manual'|'ij'|'xy'|'on'|'off'.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "ok", .description = "True on success.", .kind = ParamKind::Logical},
};
constexpr SignatureForm kForms[] = {
    {.form = "ok = axis()", .outputs = kOutputs0},
    {.form = "ok = axis([xmin xmax ymin ymax | ... zmin zmax])", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "ok = axis(mode)", .inputs = kInputs2, .outputs = kOutputs2},
};
// The code picks a row by its position through kErrors.row(0), so a new row belongs after this
// one.
constexpr ErrorRow kRows[] = {
    {"MX.AXIS.INVALID_ARGUMENT", "Axis argument is unsupported, malformed, non-finite, or has invalid bounds ordering.", "axis: invalid argument", "Marvex:axis:InvalidArgument"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// Takes four or six elements, as the caller has checked, since it indexes them without a further
// test. All checks come before the first setter, so a refused vector leaves the axes as they were.
BuiltinResult limits_form(const Tensor& t) {
    const auto& d = t.data;
    // This has to come before the order test: a comparison with NaN is false, so NaN bounds would
    // pass it.
    for (std::size_t i = 0; i < d.size(); ++i)
        if (!std::isfinite(d[i])) return qv::fail(kErrors.row(0));
    // Equal bounds pass this test: [0 1 2 2 0 5] goes through, while [0 1 3 2 0 5] fails on its y
    // pair.
    if (d.size() == 6 && (d[0] > d[1] || d[2] > d[3] || d[4] > d[5])) return qv::fail(kErrors.row(0));
    set_current_axes_limits(Limits{d[0], d[1]}, Limits{d[2], d[3]});
    // Four elements leave the z limits untouched.
    if (d.size() == 6) set_current_axes_z_limits(Limits{d[4], d[5]});
    return Value(true);
}

// Numeric limits are tried first; a tensor of another length goes on to the text reading below.
BuiltinResult axis_builtin(BuiltinArgs args) {
    // Without arguments nothing changes and the call still reports success.
    if (args.empty()) return Value(true);
    if (auto* t = args[0].get_if<Tensor>(); t && (t->data.size() == 4 || t->data.size() == 6)) return limits_form(*t);
    const auto text = lowercase_text_arg(args[0]);
    if (!text) return qv::fail(kErrors.row(0));
    // Case and outer blanks do not count: " Equal " becomes "equal".
    const std::string word(trim_unicode_space(*text));
    // "auto" drops both the equal aspect and the x and y limits; "tight" drops the limits only, so
    // an equal aspect set earlier stays.
    if (word == "auto") {
        set_current_axes_equal(false);
        set_current_axes_limits(std::nullopt, std::nullopt);
    } else if (word == "tight") {
        set_current_axes_limits(std::nullopt, std::nullopt);
    } else if (word == "equal") {
        set_current_axes_equal(true);
    } else if (word != "manual" && word != "on" && word != "off" && word != "ij" && word != "xy") {
        // The message quotes the trimmed lowercase word, so " Foo " is reported as 'foo'.
        return qv::fail(kErrors.row(0, "unsupported argument '" + word + "'"));
    }
    return Value(true);
}

// Constructed during static initialization. It takes the address of kSignature, which therefore
// has to keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set axis limits and aspect behavior.",
    .category = "plotting",
    .keywords = "axis,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Bool{},
    .implementation = axis_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::axis
