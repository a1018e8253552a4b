// patch and fill3: the leading axes handle, the patch engine, the axes settings and the handles.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/patch_plot.hpp"

#include "marvex/marvex-plot/plots/patch.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/patch_inputs.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

constexpr std::string_view kFill3 = "fill3";

// An error with an identifier passes unchanged; any other becomes the row's patch error.
RuntimeError patch_error_from(RuntimeError e) {
    // Errors that already carry an identifier name their own cause, so wrapping them would lose
    // it. Those without one, such as the colour errors of parse_patch_arguments, gain patch's row
    // and identifier here.
    if (e.identifier) return e;
    return patch_error_from_message(e.message);
}
// Same rule as patch_error_from, but for failures after the arguments were accepted, so the text
// reads as an internal failure and not as a bad argument.
RuntimeError patch_internal_error_from(RuntimeError e) {
    if (e.identifier) return e;
    return patch_error_from_row(kPatchInternalRow, kPatchInternalId, e.message);
}

// Used for everything up to the choice of axes; once the plot is being placed,
// fill3_map_internal_error takes over.
RuntimeError fill3_map_error(RuntimeError e) {
    return map_plot_error(std::move(e), kFill3, "fill3: invalid argument", "Marvex:fill3:InvalidArgument");
}
RuntimeError fill3_map_internal_error(RuntimeError e) {
    return map_plot_error(std::move(e), kFill3, "fill3: internal operation failed", "Marvex:fill3:Internal");
}

bool fill3_is_text(const Value& v) { return char_or_string_to_string(v).has_value(); }

// Where the trailing property list starts: the first of positions 4, 8, ... holding text with
// text at every second position after it; the count when there is none.
std::size_t property_tail_start(std::span<const Value> args) {
    // Starting at 4 keeps the first group from being read as properties, and the step of 4 means a
    // tail can only begin on a group boundary. With X, Y, Z, C, "FaceAlpha", 0.5 the text at
    // position 4 gives 4; with two full numeric groups nothing matches and the result is 8.
    for (std::size_t p = 4; p < args.size(); p += 4) {
        bool names = true;
        // Only the name positions are tested. A tail with a name but no value still passes, and is
        // left to parse_patch_arguments.
        for (std::size_t q = p; q < args.size() && names; q += 2) names = fill3_is_text(args[q]);
        if (names) return p;
    }
    // This count need not be a multiple of 4: six numeric arguments give 6, which fill3_patches
    // turns into its incomplete group error.
    return args.size();
}

// Rewrites each X, Y, Z, C group as a property list that patch could have been given, so both
// builtins share one parser and one validation.
qv::Result<std::vector<marvex_plot::plots::PatchPlot>, RuntimeError> fill3_patches(std::span<const Value> args) {
    if (args.size() < 4) return qv::fail(plot_message_error(kFill3, "expected X, Y, Z, and C data"));
    const std::size_t p = property_tail_start(args);
    if (p % 4 != 0)
        return qv::fail(plot_message_error(kFill3, "each polygon group must include X, Y, Z, and C data"));
    static constexpr const char* kNames[] = {"XData", "YData", "ZData", "FaceColor"};
    std::vector<marvex_plot::plots::PatchPlot> patches;
    for (std::size_t g = 0; g < p; g += 4) {
        std::vector<Value> list;
        // Four name and value pairs make 8 entries, plus the whole property tail.
        list.reserve(8 + args.size() - p);
        for (std::size_t k = 0; k < 4; ++k) {
            list.push_back(Value::from_str(kNames[k]));
            list.push_back(args[g + k]);
        }
        // The tail is copied, not moved, because each later group needs it again.
        list.insert(list.end(), args.begin() + static_cast<std::ptrdiff_t>(p), args.end());
        // A failure in one group ends the whole call here, before fill3_body has placed anything,
        // so a call never leaves some of its polygons behind.
        auto patch = QV_TRY(parse_patch_arguments(std::move(list)));
        patch.invalidate();
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace

qv::Result<double, RuntimeError> patch_body(BuiltinArgs args) {
    auto split = split_axes_handle_argument(std::move(args), "patch");
    if (!split) return qv::fail(patch_error_from(std::move(split).error()));
    // The flag keeps the "patch: " of the geometry texts, which fill3 leaves out by using the
    // default.
    auto patch = parse_patch_arguments(std::move(split->rest), true);
    if (!patch) return qv::fail(patch_error_from(std::move(patch).error()));
    // The target is resolved only after the arguments have parsed, so a bad argument list returns
    // before this step.
    if (auto selected = resolve_axes_target(split->target, "patch"); !selected)
        return qv::fail(patch_error_from(std::move(selected).error()));
    PlotPlacement placement{.builtin = "patch", .kind = PlotObjectKind::Patch};
    placement.defaults = AxesDefaults{.title = "Patch", .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = false};
    placement.elements.emplace_back(std::move(*patch));
    auto handle = finish_plot(place_plot(std::move(placement)));
    if (!handle) return qv::fail(patch_internal_error_from(std::move(handle).error()));
    return *handle;
}

qv::Result<Value, RuntimeError> fill3_body(BuiltinArgs args) {
    auto split = split_axes_handle_argument(std::move(args), kFill3);
    if (!split) return qv::fail(fill3_map_error(std::move(split).error()));
    auto patches = fill3_patches(split->rest);
    if (!patches) return qv::fail(fill3_map_error(std::move(patches).error()));
    if (auto selected = resolve_axes_target(split->target, kFill3); !selected)
        return qv::fail(fill3_map_error(std::move(selected).error()));
    PlotPlacement placement{.builtin = kFill3, .kind = PlotObjectKind::Patch};
    placement.defaults =
        AxesDefaults{.title = "3-D Filled Polygons", .x_label = "X", .y_label = "Y", .grid = true, .axis_equal = true};
    // Set through a hook because the figure and the axes number are known only during placement.
    placement.axes_settings = [](Figure& fig, std::uint64_t axes) { fig.set_axes_view(axes, -37.5f, 30.0f); };
    // Asks for one handle per group; the result below is built from that list.
    placement.handle_per_element = true;
    for (auto& patch : *patches) placement.elements.emplace_back(std::move(patch));
    PlacedPlot placed = place_plot(std::move(placement));
    // The handles must be taken out first, since finish_plot consumes the placement result.
    std::vector<double> handles = std::move(placed.handles);
    if (auto outcome = finish_plot(std::move(placed)); !outcome)
        return qv::fail(fill3_map_internal_error(std::move(outcome).error()));
    if (handles.size() == 1) return Value(handles[0]);
    // The count is read before the vector is moved from. Inside the call below the order of
    // evaluation is not fixed, and size() could see an emptied vector.
    const std::uint64_t n = handles.size();
    return Value(marvex_builtins::make_tensor_2d(std::move(handles), 1, n).value());
}

}  // namespace marvex_runtime::builtins::plotting
