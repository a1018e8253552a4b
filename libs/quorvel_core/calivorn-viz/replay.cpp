/*
 * Folds plot commands into one scene. The entry points create a Replay, hand commands to its apply
 * overloads in stream order through std::visit, and move the finished scene out. The shared state
 * is the scene plus current, the index of the axes opened by the latest axes command; drawing,
 * titles and legends depend on it, so reordering commands changes the result. Line and scatter
 * coordinates go through the min-max reduction, while other element kinds are stored whole.
 */
#include "quorvel_core/calivorn-viz/replay.hpp"

#include <type_traits>

namespace calivorn_viz::replay {

std::vector<double> downsample_min_max(const std::vector<double>& values) {
    const std::size_t n = values.size();
    if (n <= kMaxReducedValues) return values;
    std::vector<double> out;
    out.reserve(kMaxReducedValues);
    // More than 10,000 values make w greater than 2, so no bucket is empty. Neighbours share a
    // truncated boundary, which leaves no gap or overlap: 12,000 values give w = 2.4 and buckets
    // [0,2), [2,4), [4,7), [7,9).
    const double w = static_cast<double>(n) / static_cast<double>(kReductionBuckets);
    for (std::size_t i = 0; i < kReductionBuckets && out.size() < kMaxReducedValues; ++i) {
        const auto first = static_cast<std::size_t>(static_cast<double>(i) * w);
        const auto end = std::min(n, static_cast<std::size_t>(static_cast<double>(i + 1) * w));
        if (first >= end) continue;
        double lo = values[first];
        double hi = lo;
        for (std::size_t k = first + 1; k < end; ++k) {
            const double v = values[k];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        // The order in a pair follows the parity of the bucket's start, not where the two extremes
        // stood. With w = 2.4, the buckets at 0, 2 and 4 give the minimum first and the one at 7
        // the maximum first.
        const bool even = first % 2 == 0;
        out.push_back(even ? lo : hi);
        if (out.size() < kMaxReducedValues) out.push_back(even ? hi : lo);
    }
    return out;
}

namespace {

template <class T>
T or_default(const std::optional<T>& v, T fallback) {
    return v ? *v : fallback;
}

// Keeps an absent list absent, so a line without z does not gain an empty one.
std::optional<std::vector<double>> reduce(std::optional<std::vector<double>>&& v) {
    if (!v) return std::nullopt;
    return downsample_min_max(*v);
}

struct Replay {
    TzfScene scene;
    // Empty until the first axes command. Drawing then falls back to axes 0, but titles and
    // legends test for the empty state itself, so it must not start as 0.
    std::optional<std::size_t> current;

    Replay() { scene.axes.emplace_back(); }

    TzfAxes& target() { return scene.axes[current.value_or(0)]; }
    void draw(TzfElement::Variant element) { target().elements.push_back(TzfElement{std::move(element)}); }

    void apply(TzfFigureCmd&& c) {
        if (c.width) scene.width = *c.width;
        if (c.height) scene.height = *c.height;
        if (c.background) scene.background = std::move(c.background);
    }
    void apply(TzfAxesCmd&& c) {
        TzfAxes a;
        a.id = std::move(c.id);
        if (c.position) a.position = *c.position;
        a.xlim = c.xlim;
        a.ylim = c.ylim;
        a.zlim = c.zlim;
        a.xlabel = std::move(c.xlabel);
        a.ylabel = std::move(c.ylabel);
        a.zlabel = std::move(c.zlabel);
        a.title = std::move(c.title);
        a.xscale = or_default(c.xscale, TzfAxisScale::Linear);
        a.yscale = or_default(c.yscale, TzfAxisScale::Linear);
        a.grid = std::move(c.grid);
        a.box_on = or_default(c.box_on, false);
        a.aspect_ratio = c.aspect_ratio;
        // Appends without looking up the id or reusing the initial axes, so the first axes command
        // gets index 1 and axes 0 stays in the scene.
        scene.axes.push_back(std::move(a));
        current = scene.axes.size() - 1;
    }
    // Bucket bounds depend on the length alone, so x, y and z of equal length stay equal: 12,000
    // points become 10,000 in each.
    void apply(TzfLineCmd&& c) {
        draw(TzfLine{downsample_min_max(c.x), downsample_min_max(c.y), reduce(std::move(c.z)), std::move(c.color),
                     or_default(c.line_width, 1.5), or_default(c.line_style, TzfLineStyle::Solid),
                     or_default(c.marker, TzfMarker::None), or_default(c.marker_size, 6.0),
                     std::move(c.marker_face_color), std::move(c.label)});
    }
    void apply(TzfScatterCmd&& c) {
        draw(TzfScatter{downsample_min_max(c.x), downsample_min_max(c.y), reduce(std::move(c.z)), std::move(c.sizes),
                        std::move(c.colors), std::move(c.color_map), or_default(c.marker, TzfMarker::Circle),
                        or_default(c.alpha, 1.0), std::move(c.label)});
    }
    void apply(TzfBarCmd&& c) {
        draw(TzfBar{std::move(c.x), std::move(c.y), or_default(c.bar_width, 0.8), std::move(c.colors),
                    or_default(c.horizontal, false), std::move(c.label)});
    }
    void apply(TzfSurfaceCmd&& c) {
        draw(TzfSurface{std::move(c.x), std::move(c.y), std::move(c.z), std::move(c.color_map), std::move(c.edge_color),
                        or_default(c.edge_alpha, 1.0), or_default(c.shading, TzfShading::Flat)});
    }
    void apply(TzfImage&& c) { draw(std::move(c)); }
    void apply(TzfTextCmd&& c) {
        draw(TzfText{c.x, c.y, c.z, std::move(c.text), std::move(c.color), or_default(c.font_size, 12.0),
                     or_default(c.horizontal_alignment, TzfHorizontalAlign::Left),
                     or_default(c.vertical_alignment, TzfVerticalAlign::Top)});
    }
    void apply(TzfContourCmd&& c) {
        draw(TzfContour{std::move(c.x), std::move(c.y), std::move(c.z), std::move(c.levels),
                        or_default(c.filled, false), std::move(c.color_map), std::move(c.line_color)});
    }
    void apply(TzfTitleCmd&& c) {
        // Before any axes command the title belongs to the scene, with its color and size.
        // Afterwards the current axes take the text alone.
        if (current) {
            scene.axes[*current].title = std::move(c.text);
        } else {
            scene.title = TextElement{std::move(c.text), std::move(c.color), c.font_size};
        }
    }
    void apply(TzfLegendCmd&& c) {
        if (!current) return;
        TzfAxes& a = scene.axes[*current];
        LegendConfig legend;
        legend.location = or_default(c.location, TzfLegendLocation::Best);
        // Labels are collected once, in drawing order. Elements drawn after this command do not
        // enter the legend unless another legend command rebuilds it.
        for (const TzfElement& e : a.elements) {
            if (auto entry = e.legend_label()) legend.entries.push_back(std::move(*entry));
        }
        a.legend = std::move(legend);
    }
    // Elements accumulate whatever the hold state, so nothing is stored, but std::visit still
    // needs an overload to call.
    void apply(TzfHoldCmd&&) {}
};

}  // namespace

TzfScene replay_tzf_commands(std::vector<TzfCommand>&& commands) {
    Replay r;
    for (TzfCommand& c : commands) {
        std::visit([&](auto&& cmd) { r.apply(std::move(cmd)); }, std::move(c.v));
    }
    // A member of a local is not moved implicitly on return; without std::move the whole scene
    // would be copied.
    return std::move(r.scene);
}

ReadResult<TzfScene> replay_tzf_text(std::string_view text) {
    Replay r;
    QV_CHECK(for_each_tzf_command(
        text, [&](TzfCommand&& c) { std::visit([&](auto&& cmd) { r.apply(std::move(cmd)); }, std::move(c.v)); }));
    return std::move(r.scene);
}

TzfScene replay_tzf_commands(const std::vector<TzfCommand>& commands) {
    // The fold moves strings and lists out of the commands, so it works on a copy to leave the
    // caller's list intact.
    std::vector<TzfCommand> copy = commands;
    return replay_tzf_commands(std::move(copy));
}

}  // namespace calivorn_viz::replay
