// text: a text annotation at a data position of an axes.
#include <span>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/axes_commands.hpp"

namespace marvex_runtime::builtins::plotting::ops::text {

namespace {

constexpr std::string_view kName = "text";

constexpr ParamDoc kInputs0[] = {
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs0[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "z", .description = "Z coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs3[] = {
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "z", .description = "Z coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
    {.name = "Name", .description = "Text property name.", .kind = ParamKind::OptionName},
    {.name = "Value", .description = "Text property value.", .kind = ParamKind::OptionValue},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs4[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs4[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
constexpr ParamDoc kInputs5[] = {
    {.name = "ax", .description = "Axes handle.", .kind = ParamKind::AxesHandle},
    {.name = "x", .description = "X coordinate.", .kind = ParamKind::Number},
    {.name = "y", .description = "Y coordinate.", .kind = ParamKind::Number},
    {.name = "z", .description = "Z coordinate.", .kind = ParamKind::Number},
    {.name = "label", .description = "Annotation text.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs5[] = {
    {.name = "h", .description = "Text annotation handle.", .kind = ParamKind::Number},
};
// These forms only describe the calls; read_position decides which one applies. An axes handle is
// taken off before that, so the remaining arguments are read the same way with or without it.
constexpr SignatureForm kForms[] = {
    {.form = "h = text(x, y, label)", .inputs = kInputs0, .outputs = kOutputs0},
    {.form = "h = text(x, y, label, Name, Value, ...)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "h = text(x, y, z, label)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "h = text(x, y, z, label, Name, Value, ...)", .inputs = kInputs3, .outputs = kOutputs3},
    {.form = "h = text(ax, x, y, label)", .inputs = kInputs4, .outputs = kOutputs4},
    {.form = "h = text(ax, x, y, z, label)", .inputs = kInputs5, .outputs = kOutputs5},
};
constexpr ErrorRow kRows[] = {
    {"MX.TEXT.INVALID_ARGUMENT", "Coordinate, label, axes-target, or name/value text style arguments are invalid.", "text: invalid argument", "Marvex:text:InvalidArgument"},
    {"MX.TEXT.INTERNAL", "Internal plotting state update fails while creating annotation.", "text: internal operation failed", "Marvex:text:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// These are positions in kRows, so reordering that table means changing them as well.
constexpr std::size_t kInvalid = 0;
constexpr std::size_t kInternal = 1;

RuntimeError text_argument_error(std::string detail) { return kErrors.row(kInvalid, std::move(detail)); }

// An error with an identifier passes; any other becomes the row's message, ": " and its message.
RuntimeError text_error_from_row(std::size_t row, RuntimeError error) {
    // An identifier means that a deeper step has already classified the error, and wrapping it
    // again would hide that identifier from the caller.
    if (error.identifier) return error;
    return kErrors.row(row, std::move(error.message));
}

// The result of reading the arguments. options is only a view into the caller's argument list, so
// that list must outlive it.
struct Placed {
    marvex_plot::core::Vec3 position{};
    std::string label;
    std::span<const Value> options;
};

// Tells the 2-D form from the 3-D form by the third argument: text there is the label, anything
// else must be z. For example, (1, 2, 'a', 'Color', 'r') gives z = 0 and two option values, while
// (1, 2, 3, 'a') gives z = 3 and no options.
qv::Result<Placed, RuntimeError> read_position(std::span<const Value> a) {
    // Three arguments are the least that either form needs, and this check makes reading a[0] to
    // a[2] valid.
    if (a.size() <= 2) return qv::fail(text_argument_error("expected text(x, y, label) or text(x, y, z, label)"));
    const auto x = value_as_f64(a[0]);
    if (!x) return qv::fail(text_argument_error("x must be numeric"));
    const auto y = value_as_f64(a[1]);
    if (!y) return qv::fail(text_argument_error("y must be numeric"));
    Placed p;
    // Coordinates are narrowed from double to float here. A z of 0 stands unless the 3-D form
    // replaces it below.
    p.position = {static_cast<float>(*x), static_cast<float>(*y), 0.0f};
    // Text is tried before a number, so a text value in third place is always the label and never
    // converted to z.
    if (auto label = text_from_value(a[2])) {
        p.label = std::move(*label);
        // With exactly three arguments this is an empty view, which is valid and means no options.
        p.options = a.subspan(3);
        return p;
    }
    const auto z = value_as_f64(a[2]);
    if (!z) return qv::fail(text_argument_error("z must be numeric for the 3-D form"));
    // This has to come before a[3] is read, because three numbers pass all the checks above
    // without a fourth argument being there.
    if (a.size() == 3) return qv::fail(text_argument_error("expected annotation string"));
    auto label = text_from_value(a[3]);
    if (!label) return qv::fail(text_argument_error("label must be text"));
    // z is stored only once the label has been accepted, so the 3-D form either fills the whole
    // result or returns an error.
    p.position[2] = static_cast<float>(*z);
    p.label = std::move(*label);
    p.options = a.subspan(4);
    return p;
}

// Takes off an optional axes handle, reads the position and label, parses the style options and
// only then adds the annotation. An error in any argument therefore returns before this function
// has added anything.
BuiltinResult text_builtin(BuiltinArgs args) {
    auto target = ops::leading_axes_target(kName, std::move(args));
    if (!target) return qv::fail(text_error_from_row(kInvalid, std::move(target.error())));
    // placed.options looks into target->rest, so target must stay alive and unchanged until the
    // options are parsed.
    Placed placed = QV_TRY(read_position(target->rest));
    auto style = parse_text_style_options(kName, placed.options);
    if (!style) return qv::fail(text_error_from_row(kInvalid, std::move(style.error())));
    // The label and the style are moved into the call, so neither may be used after this line.
    auto handle = add_text_annotation(target->figure, target->axes, placed.position, std::move(placed.label),
                                      std::move(*style));
    // The arguments have been accepted by now, so a failure here is reported under the internal
    // row, unless the error brings its own identifier.
    if (!handle) return qv::fail(text_error_from_row(kInternal, plot_state_error(kName, handle.error())));
    return Value(*handle);
}

// The static object registers the builtin when it is constructed, before any call by name can find
// it. The declared parameter type is open because the third argument may be text or a number,
// which read_position sorts out at run time.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Add text annotation at a 2-D or 3-D plot position.",
    .category = "plotting",
    .keywords = "text,annotation,plotting",
    .param_types = {Type::Any{}},
    .return_type = Type::Num{},
    .implementation = text_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::text
