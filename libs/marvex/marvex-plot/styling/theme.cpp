/*
 * Supplies the colours of a plot: whole themes and the values of the named colormaps.
 * ThemeConfig::build_theme() picks a built-in theme or assembles one from the custom colour texts,
 * which parse_hex_color() reads one by one with a fallback for each slot. The finished PlotTheme
 * then serves series colours by index from its palette. ColorMap::map_value() is separate from the
 * themes and computes its colours by formula for a position between 0 and 1, sharing only the
 * clamping helper.
 */
#include "marvex/marvex-plot/styling/theme.hpp"

#include <cmath>

namespace marvex_plot::styling {

using core::Rgba;

namespace {

// Arguments run background, text, accent, grid, axis, then the series palette. The grid is partly
// transparent, and the first series has the accent colour.
PlotTheme dark_theme() {
    return PlotTheme({0.08f, 0.09f, 0.11f, 1.0f}, {0.95f, 0.96f, 0.97f, 1.0f}, {0.35f, 0.78f, 0.48f, 1.0f},
                     {0.25f, 0.27f, 0.30f, 0.6f}, {0.65f, 0.68f, 0.72f, 1.0f},
                     {{0.35f, 0.78f, 0.48f, 1.0f},
                      {0.25f, 0.65f, 0.85f, 1.0f},
                      {0.95f, 0.55f, 0.25f, 1.0f},
                      {0.75f, 0.35f, 0.85f, 1.0f},
                      {0.95f, 0.75f, 0.25f, 1.0f},
                      {0.85f, 0.35f, 0.55f, 1.0f},
                      {0.25f, 0.85f, 0.75f, 1.0f},
                      {0.65f, 0.75f, 0.35f, 1.0f}});
}

// Seven palette entries against the dark theme's eight, so series colours start repeating one
// series earlier.
PlotTheme light_theme() {
    return PlotTheme({0.98f, 0.985f, 0.995f, 1.0f}, {0.12f, 0.16f, 0.22f, 1.0f}, {0.05f, 0.44f, 0.86f, 1.0f},
                     {0.28f, 0.34f, 0.44f, 0.42f}, {0.18f, 0.24f, 0.33f, 1.0f},
                     {{0.07f, 0.40f, 0.80f, 1.0f},
                      {0.88f, 0.38f, 0.12f, 1.0f},
                      {0.10f, 0.58f, 0.45f, 1.0f},
                      {0.53f, 0.29f, 0.78f, 1.0f},
                      {0.76f, 0.58f, 0.08f, 1.0f},
                      {0.13f, 0.60f, 0.72f, 1.0f},
                      {0.74f, 0.24f, 0.27f, 1.0f}});
}

// Full-strength colours on black with an opaque grid, unlike the two themes above; six series
// colours before they repeat.
PlotTheme high_contrast_theme() {
    return PlotTheme({0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 1.0f},
                     {0.5f, 0.5f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                     {{1.0f, 1.0f, 0.0f, 1.0f},
                      {0.0f, 1.0f, 1.0f, 1.0f},
                      {1.0f, 0.0f, 1.0f, 1.0f},
                      {1.0f, 1.0f, 1.0f, 1.0f},
                      {1.0f, 0.5f, 0.0f, 1.0f},
                      {0.5f, 1.0f, 0.5f, 1.0f}});
}

// Returns 0 to 15 for either letter case and -1 for other characters, which parse_hex_color()
// takes as a failure.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// NaN passes through unchanged because both comparisons are false for it.
float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

}  // namespace

PlotTheme::PlotTheme(Rgba background, Rgba text, Rgba accent, Rgba grid, Rgba axis, std::vector<Rgba> palette)
    : background_(background), text_(text), accent_(accent), grid_(grid), axis_(axis), palette_(std::move(palette)) {}

Rgba PlotTheme::series_color(std::uint64_t i) const {
    // Besides giving a neutral grey, this keeps the modulo below from dividing by zero. A custom
    // theme gets here when none of its palette texts can be read.
    if (palette_.empty()) return {0.5f, 0.5f, 0.5f, 1.0f};
    // Indices past the end wrap round: with eight colours, series 9 takes entry 1.
    return palette_[i % palette_.size()];
}

PlotTheme ThemeConfig::build_theme() const {
    switch (kind) {
    case ThemeKind::Light: return light_theme();
    case ThemeKind::HighContrast: return high_contrast_theme();
    // Custom alone leaves the switch and goes on to the code below; the default also covers Dark
    // and values outside the enumeration.
    case ThemeKind::Custom: break;
    default: return dark_theme();
    }
    // The kind can be Custom with no colours set, and custom is dereferenced from here on.
    if (!custom) return dark_theme();
    // An unreadable text costs only its own slot, which takes the fallback; the rest of the theme
    // is still used.
    auto pick = [&](int slot, Rgba fallback) { return parse_hex_color(custom->colors[slot]).value_or(fallback); };
    // Unreadable palette texts are left out rather than replaced, so later colours move up: if the
    // second of three is bad, series 1 takes the third.
    std::vector<Rgba> palette;
    for (const std::string& text : custom->palette)
        if (auto c = parse_hex_color(text)) palette.push_back(*c);
    return PlotTheme(pick(0, {0.1f, 0.1f, 0.1f, 1.0f}), pick(3, {1.0f, 1.0f, 1.0f, 1.0f}),
                     pick(5, {0.0f, 0.8f, 0.4f, 1.0f}), pick(7, {0.3f, 0.3f, 0.3f, 0.6f}),
                     pick(9, {0.7f, 0.7f, 0.7f, 1.0f}), std::move(palette));
}

std::optional<Rgba> parse_hex_color(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == '#') ++at;
    // Exactly six characters must remain, so short forms such as "#fff" and forms with an alpha
    // pair are rejected. It also keeps the indexing below in range, the last index being at + 5.
    if (text.size() - at != 6) return std::nullopt;
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = hex_digit(text[at + 2 * k]), lo = hex_digit(text[at + 2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Two digits make 0 to 255, scaled to 0 to 1: "#ff8000" gives 1, 128 / 255 = 0.502 and 0.
        c[k] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return Rgba{c[0], c[1], c[2], 1.0f};
}

TypographyConfig TypographyConfig::default_config() {
    return {"SF Pro Display", "SF Pro Text", "SF Mono", {18.0f, 14.0f, 12.0f, 10.0f, 11.0f}};
}

AnimationConfig AnimationConfig::default_config() {
    AnimationConfig a;
    a.easing = "ease_out";
    a.duration_ms = 300;
    a.frame_rate = 60;
    a.flags.fill(true);
    return a;
}

}  // namespace marvex_plot::styling

namespace marvex_plot::core {

// Gives red, green and blue without alpha. Positions outside 0 to 1 take the colour of the nearer
// end.
std::array<float, 3> ColorMap::map_value(float t) const {
    using styling::clamp01;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);  // NaN stays NaN
    switch (variant) {
    case ColorMapKind::Jet:
        // Three equal tents centred at 0.75, 0.5 and 0.25, cut off at 1. At t = 0.5 green is full
        // while red and blue are both 1.5 - 4 * 0.25 = 0.5.
        return {clamp01(1.5f - 4.0f * std::fabs(t - 0.75f)), clamp01(1.5f - 4.0f * std::fabs(t - 0.5f)),
                clamp01(1.5f - 4.0f * std::fabs(t - 0.25f))};
    case ColorMapKind::Hot: {
        // The channels rise one after another, each over a third of the range: at t = 0.5 red is
        // already 1, green is 3 * 0.5 - 1 = 0.5 and blue is still 0.
        const float third = 1.0f / 3.0f, two_thirds = 2.0f / 3.0f;
        const float r = t < third ? 3.0f * t : 1.0f;
        const float g = t < third ? 0.0f : (t < two_thirds ? 3.0f * t - 1.0f : 1.0f);
        const float b = t < two_thirds ? 0.0f : 3.0f * t - 2.0f;
        return {r, g, b};
    }
    case ColorMapKind::Cool: return {t, 1.0f - t, 1.0f};
    case ColorMapKind::Spring: return {1.0f, t, 1.0f - t};
    case ColorMapKind::Summer: return {t, 0.5f * t + 0.5f, 0.4f};
    case ColorMapKind::Autumn: return {1.0f, t, 0.0f};
    case ColorMapKind::Winter: return {0.0f, t, 1.0f - 0.5f * t};
    case ColorMapKind::Gray: return {t, t, t};
    case ColorMapKind::Bone:
        // Lower segment (t < 3/8) as the 7:1 blend of grey and the reversed hot map; above it the same
        // blend continues piecewise linearly with breaks at 3/8 and 3/4.
        if (t < 0.375f) return {0.875f * t, 0.875f * t, 1.2083334f * t};
        // The pieces meet at the breaks, so no colour step shows: at 3/8 both forms give about
        // (0.328, 0.328, 0.453), and at 3/4 red is 0.656 and green 0.781 from either side.
        return {t < 0.75f ? 0.875f * t : (11.0f * t - 3.0f) / 8.0f,
                t < 0.75f ? (29.0f * t - 3.0f) / 24.0f : (7.0f * t + 1.0f) / 8.0f, (7.0f * t + 1.0f) / 8.0f};
    // Red would pass 1 beyond t = 0.8, hence the cap; the other two stay below 1 by their factors.
    case ColorMapKind::Copper: return {std::fmin(1.25f * t, 1.0f), 0.7812f * t, 0.4975f * t};
    case ColorMapKind::Pink: {
        const float s = std::sqrt(t);
        const float r = t < 0.375f ? 1.5555556f * s : 2.0f * s - 1.0f / 3.0f;
        const float g = t < 0.375f ? 0.6666667f * s : 0.8888889f * s + 1.0f / 3.0f;
        return {r, g, g};
    }
    case ColorMapKind::Lines: {
        static constexpr std::array<std::array<float, 3>, 7> kLines{{{0.0f, 0.0f, 1.0f},
                                                                      {0.0f, 0.5f, 0.0f},
                                                                      {1.0f, 0.0f, 0.0f},
                                                                      {0.0f, 0.75f, 0.75f},
                                                                      {0.75f, 0.0f, 0.75f},
                                                                      {0.75f, 0.75f, 0.0f},
                                                                      {0.25f, 0.25f, 0.25f}}};
        const float scaled = t * 7.0f;
        // Casting NaN to an integer is undefined, so it is caught first and takes the first
        // colour.
        const long k = std::isfinite(scaled) ? static_cast<long>(scaled) : 0;
        // Picks a flat colour without blending: t = 0.5 scales to 3.5 and takes entry 3. At t = 1
        // the index is 7, one past the end, and the modulo brings it back to entry 0.
        return kLines[static_cast<std::size_t>(((k % 7) + 7) % 7)];
    }
    case ColorMapKind::Viridis:
        // A low-order polynomial for each channel instead of a table; it runs from about (0.267,
        // 0.005, 0.329) at t = 0 to (0.993, 0.906, 0.644) at t = 1.
        return {clamp01(0.726244f * t + 0.267004f), clamp01(0.901283f * t + 0.004874f),
                clamp01(0.5f * t * t - 0.185479f * t + 0.329415f)};
    case ColorMapKind::Plasma:
        return {clamp01(0.889632f * t + 0.050383f), clamp01(0.945355f * t * (1.0f - t) + 0.029803f),
                clamp01(-0.396649f * t + 0.527975f)};
    case ColorMapKind::Inferno:
        return {clamp01(0.9869f * t + 0.001462f), std::fmin(0.982429f * t * t + 0.000466f, 1.0f),
                clamp01(0.402199f * t * (1.0f - t) + 0.013866f)};
    case ColorMapKind::Magma:
        return {clamp01(0.985591f * t + 0.001462f), std::fmin(0.990972f * t * t + 0.000466f, 1.0f),
                clamp01(0.630371f * t * (1.0f - t) + 0.013866f)};
    case ColorMapKind::Turbo: {
        // The split at 0.5 keeps the base of each fourth root from going negative, for which pow
        // would return NaN.
        const float r = t < 0.5f ? 0.13f + 0.87f * std::pow(2.0f * t, 0.25f)
                                 : 0.8685f + 0.1315f * std::pow(2.0f * (1.0f - t), 0.25f);
        const float g = t < 0.25f ? 4.0f * t : (t < 0.75f ? 1.0f : 1.0f - 4.0f * (t - 0.75f));
        const float b = t < 0.5f ? 0.8f * std::pow(1.0f - 2.0f * t, 0.25f)
                                 : 0.1f + 0.9f * std::pow(2.0f * t - 1.0f, 0.25f);
        return {clamp01(r), clamp01(g), clamp01(b)};
    }
    case ColorMapKind::Parula: {
        const float r = t < 0.25f ? 0.2081f * (1.0f - t)
                        : t < 0.5f ? t - 0.25f
                        : t < 0.75f ? 1.0f
                                    : 1.0f - 0.5f * (t - 0.75f);
        // The rising pieces join at 0.1663, 0.7079 and 0.9839 for t = 1/8, 3/8 and 5/8; a change
        // to one slope must be matched in the next piece's start value.
        const float g = t < 0.125f   ? 8.0f * 0.1663f * t
                        : t < 0.375f ? 0.1663f + 4.0f * 0.5416f * (t - 0.125f)
                        : t < 0.625f ? 0.7079f + 4.0f * 0.2760f * (t - 0.375f)
                                     : 0.9839f * (1.0f - (t - 0.625f) / 0.375f);
        const float b = t < 0.25f ? 0.5f + 2.0f * t : t < 0.5f ? 1.0f : 1.0f - 2.0f * (t - 0.5f);
        return {clamp01(r), clamp01(g), clamp01(b)};
    }
    case ColorMapKind::Custom:
        // Straight blend between the two end colours, which are not clamped here, so they should
        // already lie within 0 to 1.
        return {from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1]), from[2] + t * (to[2] - from[2])};
    }
    // Reached only for a variant that matches no case; falls back to a grey ramp.
    return {t, t, t};
}

}  // namespace marvex_plot::core
