// The value forms of get: colour texts, style codes, rows, string rows, histogram heights.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/handle_properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

// Converts stored plot state into the values and texts a property read hands back, and copies
// figures and elements out of the registry. Colours, markers, line styles and colour maps become
// short codes or names; texts, points and bin counts become rows. The conversions work on their
// arguments alone, apart from a per-thread cache of the last colour text. The snapshot functions
// look things up in the registry and return copies, so callers can go on without holding it. A
// marker's shape number is an index into this string, so the order of its letters matters.
constexpr std::string_view kMarkerLetters = "os^d+x*h";

// Fixed notation with three decimals, appended.
void append_fixed3(std::string& out, float v) {
    // Large enough for any finite float: a sign, 39 integer digits, the point and three decimals
    // take 44 characters.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
}

}  // namespace

namespace {

// The text of the colour read last on this thread: a property read again and again formats once.
struct LastColour {
    Rgba colour{};
    std::string text;
    // Needed because colour starts as all zeros: without the flag, a first request for {0, 0, 0,
    // 0} would match and return the empty text.
    bool set = false;
};

std::string colour_text(const Rgba& c);

}  // namespace

std::string color_to_text(const Rgba& c) {
    thread_local LastColour last;
    // Compares bytes, not numbers. 0.0 and -0.0 therefore count as different, which costs one more
    // formatting but cannot return the text of another colour.
    if (!last.set || std::memcmp(&last.colour, &c, sizeof c) != 0) {
        last.text = colour_text(c);
        last.colour = c;
        last.set = true;
    }
    return last.text;
}

namespace {

std::string colour_text(const Rgba& c) {
    struct Named {
        char letter;
        float r, g, b;
    };
    static constexpr Named kNamed[] = {{'r', 1, 0, 0}, {'g', 0, 1, 0}, {'b', 0, 0, 1}, {'k', 0, 0, 0},
                                       {'w', 1, 1, 1}, {'y', 1, 1, 0}, {'m', 1, 0, 1}, {'c', 0, 1, 1}};
    auto near = [](float a, float b) { return std::fabs(a - b) < 1e-6f; };
    // A letter needs all three channels and an alpha of 1 within the tolerance. {1, 0, 0, 0.5}
    // matches no entry and becomes "[1.000,0.000,0.000]", a form that does not show the alpha.
    for (const Named& n : kNamed)
        if (near(c[0], n.r) && near(c[1], n.g) && near(c[2], n.b) && near(c[3], 1.0f)) return std::string(1, n.letter);
    std::string text = "[";
    text.reserve(24);
    for (int i = 0; i < 3; ++i) {
        append_fixed3(text, c[i]);
        text.push_back(i < 2 ? ',' : ']');
    }
    return text;
}

}  // namespace

Value text_or_lines_value(const std::optional<std::string>& text) {
    if (!text) return Value::from_str("");
    if (text->find('\n') == std::string::npos) return Value::from_str(*text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The piece after the last newline is pushed before the loop ends, even when it is empty, so
    // "a\n" gives {"a", ""} and n newlines give n + 1 lines.
    for (;;) {
        const std::size_t nl = text->find('\n', start);
        lines.push_back(text->substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return string_row_value(std::move(lines));
}

Value string_row_value(std::vector<std::string> texts) {
    // Read before texts is moved from. An empty vector gives a 1-by-0 array.
    const std::uint64_t n = texts.size();
    return Value(marvex_builtins::make_string_array(std::move(texts), marvex_builtins::Shape{1, n}).value());
}

Value point_to_row_vector(const Vec3& p) {
    return row_vector_value({static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])});
}

// Derives bar heights from raw counts and leaves the counts unchanged. The word is compared
// exactly, so "count" as well as an unknown or differently cased word reaches the last line and
// returns the counts as they are.
std::vector<double> normalized_bin_counts(const std::vector<double>& counts, const std::vector<double>& edges,
                                          std::string_view word) {
    const std::size_t n = counts.size();
    const std::size_t widths = edges.empty() ? 0 : edges.size() - 1;
    double total = -0.0;
    for (double c : counts) total += c;
    auto width = [&](std::size_t k) { return edges[k + 1] - edges[k]; };
    std::vector<double> out;
    if (word == "pdf" || word == "countdensity") {
        const bool pdf = word == "pdf";
        // Written as a negated comparison so that a NaN total also takes this path. It avoids
        // dividing by zero and returns one zero per count, whatever the number of edges.
        if (pdf && !(total > 0)) return std::vector<double>(n, 0.0);
        // Three counts with the two widths of edges {0, 1, 3} give two heights, which keeps
        // width(k) inside the edges.
        const std::size_t m = std::min(n, widths);
        out.reserve(m);
        for (std::size_t k = 0; k < m; ++k) {
            const double w = width(k);
            // With counts {1, 3, 4} and edges {0, 1, 3, 4}, the middle bin is 3 / (2 * 8) = 0.1875
            // for "pdf" and 3 / 2 = 1.5 for "countdensity". A bin without positive width gives 0
            // instead of a division by zero.
            out.push_back(w > 0 ? counts[k] / (pdf ? w * total : w) : 0.0);
        }
        return out;
    }
    if (word == "cdf" || word == "cumcount") {
        if (word == "cdf" && !(total > 0)) return std::vector<double>(n, 0.0);
        // Counts {1, 3, 4} run through 1, 4, 8; "cdf" divides these by the total 8, giving 0.125,
        // 0.5, 1.
        double run = 0;
        for (double c : counts) {
            run += c;
            out.push_back(word == "cdf" ? run / total : run);
        }
        return out;
    }
    if (word == "probability") {
        if (!(total > 0)) return std::vector<double>(n, 0.0);
        for (double c : counts) out.push_back(c / total);
        return out;
    }
    return counts;
}

std::string marker_code_text(std::uint8_t shape) {
    // Shape 2 gives "^"; a number of 8 or more is past the letters and falls back to "o".
    return std::string(1, shape < kMarkerLetters.size() ? kMarkerLetters[shape] : 'o');
}

std::optional<std::string> marker_char(const std::optional<marvex_plot::plots::MarkerStyle>& marker) {
    if (!marker) return std::nullopt;
    return marker_code_text(marker->shape);
}

std::string line_style_text(LineStyle style) {
    switch (style) {
        case LineStyle::Dashed: return "--";
        case LineStyle::Dotted: return ":";
        case LineStyle::DashDot: return "-.";
        default: return "-";
    }
}

std::string colormap_read_name(const marvex_plot::core::ColorMap& map) {
    using marvex_plot::core::ColorMapKind;
    // Indexed by the numeric value of the map's variant, so the order here must follow
    // ColorMapKind. A value past the last name is written as custom(...) with the two end colours.
    static constexpr std::string_view kNames[] = {"jet",    "hot",    "cool",    "spring", "summer", "autumn",
                                                  "winter", "gray",   "bone",    "copper", "pink",   "lines",
                                                  "viridis", "plasma", "inferno", "magma",  "turbo",  "parula"};
    const auto k = static_cast<std::size_t>(map.variant);
    if (k < std::size(kNames)) return std::string(kNames[k]);
    auto vec4 = [](const Rgba& c) {
        std::string s = "vec4(";
        for (int i = 0; i < 4; ++i) {
            // Exactly enough for the longest finite float: sign, 39 digits, point, six decimals
            // and the terminating null make 48.
            char buf[48];
            std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(c[i]));
            s += buf;
            s += i < 3 ? ", " : ")";
        }
        return s;
    };
    return "custom(" + vec4(map.from) + ", " + vec4(map.to) + ")";
}

std::vector<std::string> legend_entry_labels(std::vector<marvex_plot::plots::FigureLegendEntry> entries) {
    std::vector<std::string> labels;
    labels.reserve(entries.size());
    for (auto& e : entries) labels.push_back(std::move(e.label));
    return labels;
}

std::optional<Figure> figure_snapshot(FigureHandle h) {
    auto reg = plot_registry();
    auto it = reg->figures.find(h);
    if (it == reg->figures.end()) return std::nullopt;
    // Copies the figure while reg is still held, so the result does not refer into the registry.
    return it->second.figure;
}

std::optional<PlotElement> plot_element_snapshot(const PlotElement* element) {
    if (!element) return std::nullopt;
    return *element;
}

qv::Result<PlotElement, RuntimeError> plot_object_snapshot(FigureHandle h, std::uint64_t index) {
    auto reg = plot_registry();
    auto it = reg->figures.find(h);
    if (it == reg->figures.end()) return qv::fail(plot_message_error("get", "invalid plot figure"));
    const auto& plots = it->second.figure.plots;
    // An index past the end becomes a null pointer, which plot_element_snapshot turns into
    // nullopt. A missing figure was reported before this, so the two errors stay distinct.
    auto copy = plot_element_snapshot(index < plots.size() ? &plots[index] : nullptr);
    if (!copy) return qv::fail(plot_message_error("get", "invalid plot handle"));
    return std::move(*copy);
}

}  // namespace marvex_runtime::builtins::plotting
