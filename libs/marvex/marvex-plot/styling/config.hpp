// Plot styling configuration: theme selector, typography and animation defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-plot/core/renderer.hpp"

namespace marvex_plot::styling {

class PlotTheme;

enum class ThemeKind : std::uint8_t { Dark = 0, Light = 1, HighContrast = 2, Custom = 3 };

// Ten colour texts (background, text, accent, grid and axis are the 1st, 4th, 6th, 8th and 10th)
// and the series palette texts.
struct CustomThemeColors {
    std::array<std::string, 10> colors;
    std::vector<std::string> palette;
};

struct ThemeConfig {
    ThemeKind kind = ThemeKind::Dark;
    std::optional<CustomThemeColors> custom;

    PlotTheme build_theme() const;
};

struct TypographyConfig {
    std::string display_family;
    std::string text_family;
    std::string mono_family;
    std::array<float, 5> font_sizes{};

    static TypographyConfig default_config();
};

struct AnimationConfig {
    std::string easing;
    std::uint32_t duration_ms = 0;
    std::uint32_t frame_rate = 0;
    std::array<bool, 7> flags{};

    static AnimationConfig default_config();
};

struct PlotStylingConfig {
    ThemeConfig theme;
    TypographyConfig typography = TypographyConfig::default_config();
    AnimationConfig animation = AnimationConfig::default_config();
};

// "#rrggbb" (any number of leading '#') as an opaque colour.
std::optional<core::Rgba> parse_hex_color(const std::string& text);

}  // namespace marvex_plot::styling
