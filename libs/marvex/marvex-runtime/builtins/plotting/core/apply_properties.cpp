// Name/value pairs applied to one graphics handle, and the error forms of get and set.
#include "marvex/marvex-runtime/builtins/plotting/core/axes_update.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace core::apply_properties {
namespace {

namespace mp = marvex_plot::plots;

// Text handles: every pair on a working copy, then one write.
qv::Status<RuntimeError> apply_text(const GraphicsHandle::Text& h, std::span<const Value> pairs,
                                    std::string_view builtin) {
    mp::TextStyle style;
    if (h.kind == 6) {
        // Looks the figure up with find rather than figure_mut, so a handle to a figure that is
        // gone gives an error. The registry is held just for this branch, because set_figure_title
        // takes it again below.
        auto reg = plot_registry();
        auto it = reg->figures.find(h.figure);
        if (it == reg->figures.end()) return qv::fail(plot_message_error(builtin, "invalid figure"));
        style = it->second.figure.sg_title_style;
    } else {
        // Starting from the stored style lets properties that the call does not name keep their
        // values.
        auto snap = axes_metadata_snapshot(h.figure, h.axes);
        if (!snap) return qv::fail(plot_state_error(builtin, snap.error()));
        style = axes_text_style(*snap, h.kind);
    }
    // Stays empty unless a pair sets the text, and an empty optional makes the write below leave
    // the current text alone.
    std::optional<std::string> text;
    // Reading pairs[i + 1] relies on the even count that apply_handle_properties has checked.
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string key = QV_TRY(parse_property_name(pairs[i], builtin));
        // A bad pair returns here, before the write, so the earlier pairs of the same call have no
        // effect on the figure either.
        QV_CHECK(apply_text_style_option(builtin, key, pairs[i + 1], style, text));
    }
    if (h.kind == 6) {
        set_figure_title(h.figure, std::move(text), std::move(style));
        return {};
    }
    auto r = update_axes_text(h.figure, h.axes, h.kind, std::move(text), std::move(style));
    if (!r) return qv::fail(plot_state_error(builtin, r.error()));
    return {};
}

// Works like apply_text: read the stored state, run the pairs over a copy, write once. With a
// valid Box pair followed by an unknown property, the call fails and the box stays as it was.
qv::Status<RuntimeError> apply_legend(const GraphicsHandle::Legend& h, std::span<const Value> pairs,
                                      std::string_view builtin) {
    auto snap = axes_metadata_snapshot(h.figure, h.axes);
    if (!snap) return qv::fail(plot_state_error(builtin, snap.error()));
    mp::LegendStyle style = snap->legend_style;
    // Seeded from the stored flag because update_axes_legend writes it on each call; otherwise
    // setting just FontSize could switch the legend on or off.
    bool visible = snap->legend_enabled;
    std::optional<std::vector<std::string>> labels;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string key = QV_TRY(parse_property_name(pairs[i], builtin));
        QV_CHECK(apply_legend_option(builtin, key, pairs[i + 1], style, visible, labels));
    }
    auto r = update_axes_legend(h.figure, h.axes, visible, std::move(labels), std::move(style));
    if (!r) return qv::fail(plot_state_error(builtin, r.error()));
    return {};
}

// An error that already has an identifier passes through unchanged, so the more specific one wins.
// Otherwise a new error is built from the message alone: "bad value" from get becomes "get:
// invalid argument: bad value" with the identifier given.
RuntimeError wrap(RuntimeError error, std::string_view builtin, std::string_view identifier) {
    if (error.identifier) return error;
    RuntimeError out = marvex_builtins::build_runtime_error(
        std::string(builtin) + ": invalid argument: " + error.message, builtin);
    return marvex_builtins::error_with_identifier(std::move(out), identifier);
}

}  // namespace
}  // namespace core::apply_properties

// Text and legend handles take the whole list and write once. For the other kinds the pairs are
// applied one at a time, so when the third pair fails, the first two have already been carried
// out.
qv::Status<RuntimeError> apply_handle_properties(const GraphicsHandle& handle, std::span<const Value> pairs,
                                                 std::string_view builtin) {
    using namespace core::apply_properties;
    // The loops here and in the two helpers step by two and read i + 1, so an odd count must not
    // get past this point.
    if (pairs.empty() || pairs.size() % 2 != 0)
        return qv::fail(plot_message_error(builtin, "property/value arguments must come in pairs"));
    if (auto* t = std::get_if<GraphicsHandle::Text>(&handle.handle)) return apply_text(*t, pairs, builtin);
    if (auto* l = std::get_if<GraphicsHandle::Legend>(&handle.handle)) return apply_legend(*l, pairs, builtin);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const std::string key = QV_TRY(parse_property_name(pairs[i], builtin));
        const Value& value = pairs[i + 1];
        if (auto* f = std::get_if<GraphicsHandle::Figure>(&handle.handle)) {
            QV_CHECK(set_figure_property(f->handle, key, value, builtin));
        } else if (auto* a = std::get_if<GraphicsHandle::Axes>(&handle.handle)) {
            QV_CHECK(set_axes_property(a->figure, a->axes, key, value, builtin));
        } else {
            // std::get throws std::bad_variant_access if the handle holds another alternative, so
            // a new handle kind needs its own branch before this one.
            QV_CHECK(set_plot_object_property(std::get<PlotObjectEntry>(handle.handle), key, value, builtin));
        }
    }
    return {};
}

// Supplies the prefix and the fallback identifier for get; wrap_set_error does the same for set.
RuntimeError wrap_get_error(RuntimeError error) {
    return core::apply_properties::wrap(std::move(error), "get", "Marvex:get:InvalidArgument");
}

RuntimeError wrap_set_error(RuntimeError error) {
    return core::apply_properties::wrap(std::move(error), "set", "Marvex:set:InvalidArgument");
}

}  // namespace marvex_runtime::builtins::plotting
