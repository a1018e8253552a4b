// view: the camera angles of the current or given axes.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting::ops::view {

namespace {

// Picks an axes target, stores new camera angles on it if the call supplies any, and returns the
// angles the axes then hold. view_builtin strips a leading axes handle or falls back to the
// current axes, then gives the remaining arguments to requested_angles, which uses
// view_argument_tensor and preset_angles to reach one azimuth/elevation pair. Queries and updates
// both finish in stored_angles. Failures turn into rows of kRows, through view_error for bad
// arguments and view_state_error for errors coming from the plotting state.
constexpr std::string_view kName = "view";

constexpr ParamDoc kOutputs0[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs1[] = {
    {.name = "ax", .description = "Axes handle to query.", .kind = ParamKind::AxesHandle},
};
constexpr ParamDoc kOutputs1[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs2[] = {
    {.name = "angles", .description = "Two-element [az el] vector or preset value 2/3.", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs2[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs3[] = {
    {.name = "az", .description = "Azimuth in degrees.", .kind = ParamKind::Number},
    {.name = "el", .description = "Elevation in degrees.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs3[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs4[] = {
    {.name = "ax", .description = "Axes handle to set.", .kind = ParamKind::AxesHandle},
    {.name = "angles", .description = "Two-element [az el] vector or preset value 2/3.", .kind = ParamKind::Array},
};
constexpr ParamDoc kOutputs4[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
constexpr ParamDoc kInputs5[] = {
    {.name = "ax", .description = "Axes handle to set.", .kind = ParamKind::AxesHandle},
    {.name = "az", .description = "Azimuth in degrees.", .kind = ParamKind::Number},
    {.name = "el", .description = "Elevation in degrees.", .kind = ParamKind::Number},
};
constexpr ParamDoc kOutputs5[] = {
    {.name = "angles", .description = "Current or assigned view angles as [az el].", .kind = ParamKind::Array},
};
// view_builtin does not consult these forms. requested_angles decides by argument and element
// counts which calls pass, so a new form needs a change there as well.
constexpr SignatureForm kForms[] = {
    {.form = "angles = view()", .outputs = kOutputs0},
    {.form = "angles = view(ax)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "angles = view([az el] | preset)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "angles = view(az, el)", .inputs = kInputs3, .outputs = kOutputs3},
    {.form = "angles = view(ax, [az el] | preset)", .inputs = kInputs4, .outputs = kOutputs4},
    {.form = "angles = view(ax, az, el)", .inputs = kInputs5, .outputs = kOutputs5},
};
// Row order matters: kInvalidArgument, kInvalidAxes and kInternal index this array by position, so
// inserting or moving a row means renumbering them.
constexpr ErrorRow kRows[] = {
    {"MX.VIEW.INVALID_ARGUMENT", "Arguments are malformed, wrong arity, wrong shape, or unsupported preset.", "view: invalid argument", "Marvex:view:InvalidArgument"},
    {"MX.VIEW.INVALID_AXES", "Axes target is invalid or no longer exists.", "view: invalid axes target", "Marvex:view:InvalidAxes"},
    {"MX.VIEW.INTERNAL", "Internal plotting state operation fails.", "view: internal operation failed", "Marvex:view:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr std::size_t kInvalidArgument = 0;
constexpr std::size_t kInvalidAxes = 1;
constexpr std::size_t kInternal = 2;

RuntimeError view_error(std::size_t row) { return kErrors.row(row); }

// Sorts plotting-state errors by the alternative held in the variant: a bad figure handle, subplot
// index or axes handle all mean the target is unusable and share one row.
RuntimeError view_state_error(const PlotStateError& error) {
    using E = PlotStateError;
    if (std::holds_alternative<E::InvalidHandle>(error.error) ||
        std::holds_alternative<E::InvalidSubplotIndex>(error.error) ||
        std::holds_alternative<E::InvalidAxesHandle>(error.error))
        return view_error(kInvalidAxes);
    // Every other alternative counts as internal and carries its own text along, so the cause is
    // not lost behind the general message.
    return kErrors.row(kInternal, error.text());
}

// The elements of one numeric argument.
qv::Result<std::vector<double>, RuntimeError> view_argument_tensor(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return std::vector<double>{static_cast<double>(i->to_i64())};
    if (auto* d = v.get_if<double>()) return std::vector<double>{*d};
    // Only the element count survives, not the shape, so a 1x2 row and a 2x1 column are equally
    // good as [az el].
    if (auto* t = v.get_if<Tensor>()) return std::vector<double>(t->data.begin(), t->data.end());
    return qv::fail(view_error(kInvalidArgument));
}

// Presets 2 (top view) and 3 (the default 3-D view); a value is truncated toward zero.
std::optional<std::pair<double, double>> preset_angles(double x) {
    // NaN becomes 0 and so matches no preset. 2.9 truncates to 2 and gives the top view, while
    // -2.5 becomes -2 and is refused.
    const double t = std::isnan(x) ? 0.0 : std::trunc(x);
    if (t == 2) return std::pair{0.0, 90.0};
    if (t == 3) return std::pair{-37.5, 30.0};
    return std::nullopt;
}

qv::Result<std::pair<double, double>, RuntimeError> requested_angles(std::span<const Value> args) {
    if (args.size() == 1) {
        const auto v = QV_TRY(view_argument_tensor(args[0]));
        if (v.size() == 2) return std::pair{v[0], v[1]};
        // A lone number is a preset, never an azimuth by itself. An empty array, three or more
        // elements, or an unknown preset falls through to the failure below.
        if (v.size() == 1)
            if (auto p = preset_angles(v[0])) return *p;
        return qv::fail(view_error(kInvalidArgument));
    }
    if (args.size() == 2) {
        const auto az = QV_TRY(view_argument_tensor(args[0]));
        const auto el = QV_TRY(view_argument_tensor(args[1]));
        if (az.size() == 1 && el.size() == 1) return std::pair{az[0], el[0]};
    }
    // Reached with no arguments, with more than two, or when either half of an az, el pair is not
    // exactly one element.
    return qv::fail(view_error(kInvalidArgument));
}

BuiltinResult stored_angles(const AxesTarget& target) {
    auto axes = axes_metadata_snapshot(target.figure, target.axes);
    if (!axes) return qv::fail(view_state_error(axes.error()));
    // Angles that were never set read as -37.5 and 30, the same pair as preset 3. Each angle falls
    // back independently of the other.
    return row_vector_value({axes->view_azimuth ? static_cast<double>(*axes->view_azimuth) : -37.5,
                             axes->view_elevation ? static_cast<double>(*axes->view_elevation) : 30.0});
}

BuiltinResult view_builtin(BuiltinArgs args) {
    std::optional<AxesTarget> target;
    if (!args.empty()) {
        // A failed decode is not an error here, since the first argument may just as well be an
        // angle or a preset. It then stays in args for requested_angles.
        auto decoded = decode_graphics_handle(args[0], kName);
        if (decoded)
            if (auto* ax = std::get_if<GraphicsHandle::Axes>(&decoded->handle)) {
                target = AxesTarget{ax->figure, ax->axes};
                // With the handle removed, the calls with and without ax share the code below.
                // After view(ax) nothing is left, which makes it a plain query.
                args.erase(args.begin());
            }
    }
    if (!target) {
        const CurrentAxes c = current_axes_handle();
        target = AxesTarget{c.figure, c.axes};
    }
    if (!args.empty()) {
        // Bad arguments return from here, before update_axes_view runs, so a rejected call does
        // not change the stored angles.
        const auto [az, el] = QV_TRY(requested_angles(args));
        // Narrowing to float shows in the answer: view(0.1, 30) returns an azimuth of about
        // 0.1000000015.
        auto updated = update_axes_view(target->figure, target->axes, static_cast<float>(az), static_cast<float>(el));
        if (!updated) return qv::fail(view_state_error(updated.error()));
    }
    // The answer is read back from the stored record, so it is the single-precision angle the axes hold
    // whatever the compiler keeps in registers.
    return stored_angles(*target);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set or query azimuth/elevation camera view angles.",
    .category = "plotting",
    .keywords = "view,plotting,3d,camera",
    .param_types = {Type::Any{}},
    .return_type = Type::Tensor{},
    .implementation = view_builtin,
    .signature = &kSignature,
    .marks = {false, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::plotting::ops::view
