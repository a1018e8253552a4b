/*
 * Computes each slice's share, angle, offset, label and colour. A first pass sums the usable
 * values to decide how to read them; a second lays the slices end to end from angle 0. Default
 * labels come from percent_label, which fills the pattern by text replacement, so a caller's
 * pattern never reaches snprintf.
 */
#include "marvex/marvex-plot/plots/pie.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace marvex_plot::plots {

namespace {

std::string fixed(float p, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(p));
    return buf;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so "%%%%" becomes "%%" and not "%".
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string percent_label(const std::string& fmt, float p) {
    if (fmt == "%.0f%%") return fixed(p, 0) + "%";
    if (fmt == "%.1f%%") return fixed(p, 1) + "%";
    if (fmt == "%.2f%%") return fixed(p, 2) + "%";
    if (fmt.find('%') == std::string::npos) return fmt;
    std::string out = fmt;
    replace_all(out, "%.0f", fixed(p, 0));
    replace_all(out, "%.1f", fixed(p, 1));
    replace_all(out, "%.2f", fixed(p, 2));
    replace_all(out, "%%", "%");
    return out;
}

}  // namespace

std::vector<PieSlice> slice_labels(const PieChart& pie) {
    auto counts = [](double v) { return finite32(v) && !(v < 0.0); };
    double sum = 0.0;
    for (double v : pie.values)
        if (counts(v)) sum += v;
    // Sums up to 1 are taken as fractions, leaving part of the circle empty: {0.25, 0.25} fills
    // half, while {1, 3} becomes 0.25 and 0.75.
    const bool normalise = sum == 0.0 || sum > 1.0;
    const std::string fmt = pie.label_format.value_or("%.0f%%");
    std::vector<PieSlice> out;
    float start = 0.0f;
    for (std::size_t j = 0; j < pie.values.size(); ++j) {
        const double v = pie.values[j];
        if (!counts(v)) continue;
        PieSlice s;
        s.fraction = normalise ? (sum != 0.0 ? f32(v / sum) : 0.0f) : f32(v);
        const float span = 2.0f * std::numbers::pi_v<float> * s.fraction;
        s.mid_angle = start + span / 2.0f;
        start += span;
        // Explode flags, labels and colours are looked up by position in values, so a skipped
        // value still uses up its entry.
        if (j < pie.explode.size() && pie.explode[j])
            s.offset = {0.12f * std::cos(s.mid_angle), 0.12f * std::sin(s.mid_angle), 0.0f};
        s.label = j < pie.slice_labels.size() ? pie.slice_labels[j] : percent_label(fmt, s.fraction * 100.0f);
        s.color = pie.colors.empty() ? Rgba{1.0f, 1.0f, 1.0f, 1.0f} : pie.colors[j % pie.colors.size()];
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace marvex_plot::plots
