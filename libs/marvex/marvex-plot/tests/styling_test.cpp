/*
 * Pins the colours and style defaults that plots are drawn with. Colour maps are sampled at chosen
 * positions, with a small tolerance where values are interpolated. Themes are built from a
 * ThemeConfig and then read back through their getters, where a series index past the palette's
 * end wraps round. Custom themes pass their strings through the same hex format that is tested on
 * its own further down, with set colours standing in for text that does not parse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marvex/marvex-plot/styling/theme.hpp"

namespace marvex_plot::styling {
namespace {

using core::ColorMap;
using core::ColorMapKind;
using core::Rgba;
using Rgb = std::array<float, 3>;

// The label and the channel number go into the failure message, since one loop runs many samples
// through here.
void expect_rgb(const Rgb& got, const Rgb& want, float tol, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " channel " << k;
}

TEST(ColorMapValues, MatchTheirTablesAtAndBetweenBreakPoints) {
    struct Case {
        ColorMapKind map;
        float t;
        Rgb want;
    };
    // Positions are clamped to 0 to 1, so 2.0 acts as 1 and -1.0 as 0, but results are not: Pink
    // reaches 1.6667. Cool is easy to follow by hand: red is t, green is 1 - t and blue is 1, so
    // 0.25 gives 0.25, 0.75, 1.
    const Case cases[] = {
        {ColorMapKind::Jet, 0.5f, {0.5f, 1, 0.5f}},
        {ColorMapKind::Jet, 0.0f, {0, 0, 0.5f}},
        {ColorMapKind::Jet, 2.0f, {0.5f, 0, 0}},  // clamped to 1
        {ColorMapKind::Hot, 0.5f, {1, 0.5f, 0}},
        {ColorMapKind::Hot, 1.0f, {1, 1, 1}},
        {ColorMapKind::Cool, 0.25f, {0.25f, 0.75f, 1}},
        {ColorMapKind::Spring, 0.25f, {1, 0.25f, 0.75f}},
        {ColorMapKind::Summer, 0.5f, {0.5f, 0.75f, 0.4f}},
        {ColorMapKind::Autumn, 0.5f, {1, 0.5f, 0}},
        {ColorMapKind::Winter, 0.5f, {0, 0.5f, 0.75f}},
        {ColorMapKind::Gray, -1.0f, {0, 0, 0}},
        {ColorMapKind::Copper, 1.0f, {1, 0.7812f, 0.4975f}},
        {ColorMapKind::Pink, 0.25f, {0.7777778f, 0.3333333f, 0.3333333f}},
        {ColorMapKind::Pink, 1.0f, {1.6666667f, 1.2222222f, 1.2222222f}},  // not clamped
        {ColorMapKind::Lines, 0.3f, {1, 0, 0}},
        {ColorMapKind::Lines, 0.9f, {0.25f, 0.25f, 0.25f}},
        {ColorMapKind::Lines, 1.0f, {0, 0, 1}},  // k = 7 wraps to blue
        {ColorMapKind::Viridis, 0.0f, {0.267004f, 0.004874f, 0.329415f}},
        {ColorMapKind::Plasma, 0.5f, {0.495199f, 0.2661418f, 0.3296505f}},
        {ColorMapKind::Inferno, 1.0f, {0.988362f, 0.982895f, 0.013866f}},
        {ColorMapKind::Magma, 0.5f, {0.4942575f, 0.248209f, 0.171459f}},
        {ColorMapKind::Turbo, 0.25f, {0.13f + 0.87f * std::pow(0.5f, 0.25f), 1, 0.8f * std::pow(0.5f, 0.25f)}},
        {ColorMapKind::Turbo, 1.0f, {0.8685f, 0, 1}},
        {ColorMapKind::Parula, 0.6f, {1, 0.9563f, 0.8f}},
        {ColorMapKind::Parula, 0.0f, {0.2081f, 0, 0.5f}},
        {ColorMapKind::Parula, 0.25f, {0, 0.1663f + 4 * 0.5416f * 0.125f, 1}},
    };
    // The tolerance of 2e-6 leaves room for float rounding in the interpolation and for the
    // rounded constants above.
    for (const Case& c : cases) expect_rgb(ColorMap(c.map).map_value(c.t), c.want, 2e-6f, "table");
    // A break point takes the later piece.
    EXPECT_EQ(ColorMap(ColorMapKind::Hot).map_value(1.0f / 3.0f)[0], 1.0f);
}

TEST(ColorMapValues, BoneLowerSegmentAsWrittenUpperWithinRange) {
    const ColorMap bone(ColorMapKind::Bone);
    // Red is 0.875 t here and at 0.5: 0.2 gives 0.175 and 0.5 gives 0.4375. By 0.875 it climbs
    // faster, to meet 1 at the end.
    expect_rgb(bone.map_value(0.2f), {0.175f, 0.175f, 0.24166667f}, 1e-6f, "lower");
    expect_rgb(bone.map_value(0.5f), {0.4375f, 0.47916667f, 0.5625f}, 1e-6f, "middle");
    expect_rgb(bone.map_value(0.875f), {0.828125f, 0.890625f, 0.890625f}, 1e-6f, "upper");
    expect_rgb(bone.map_value(1.0f), {1, 1, 1}, 1e-6f, "end");
    // 1/64 is exact in binary, so the sum picks up no rounding and the loop does reach t = 1.
    for (float t = 0.0f; t <= 1.0f; t += 1.0f / 64.0f) {
        const Rgb c = bone.map_value(t);
        // At t = 0 this position is negative and is clamped back to 0, so the first comparison is
        // of equal colours.
        const Rgb before = bone.map_value(t - 1e-4f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(c[k], 0.0f);
            EXPECT_LE(c[k], 1.0f);
            // Over a step of 1e-4 the slopes of this map stay below 2e-4; a jump between two
            // pieces would show up here.
            EXPECT_NEAR(c[k], before[k], 2e-4f) << "continuous at " << t;
        }
    }
}

TEST(ColorMapValues, CustomInterpolatesAndNaNStaysNaN) {
    const ColorMap custom = ColorMap::custom({0, 0, 0, 1}, {1, 0.5f, 0, 1});
    // Halfway between the two end colours, so each channel is the mean of its ends.
    EXPECT_EQ(custom.map_value(0.5f), (Rgb{0.5f, 0.25f, 0}));
    // Clamping must not turn NaN into an end colour, so a caller can still recognise it.
    EXPECT_TRUE(std::isnan(ColorMap(ColorMapKind::Gray).map_value(std::numeric_limits<float>::quiet_NaN())[0]));
}

TEST(Themes, DarkThemeAndPaletteAreExact) {
    // A default ThemeConfig gives the dark theme.
    const PlotTheme dark = ThemeConfig{}.build_theme();
    EXPECT_EQ(dark.background_color(), (Rgba{0.08f, 0.09f, 0.11f, 1}));
    EXPECT_EQ(dark.text_color(), (Rgba{0.95f, 0.96f, 0.97f, 1}));
    EXPECT_EQ(dark.accent_color(), (Rgba{0.35f, 0.78f, 0.48f, 1}));
    EXPECT_EQ(dark.grid_color(), (Rgba{0.25f, 0.27f, 0.30f, 0.6f}));
    EXPECT_EQ(dark.axis_color(), (Rgba{0.65f, 0.68f, 0.72f, 1}));
    const Rgba palette[8] = {{0.35f, 0.78f, 0.48f, 1}, {0.25f, 0.65f, 0.85f, 1}, {0.95f, 0.55f, 0.25f, 1},
                             {0.75f, 0.35f, 0.85f, 1}, {0.95f, 0.75f, 0.25f, 1}, {0.85f, 0.35f, 0.55f, 1},
                             {0.25f, 0.85f, 0.75f, 1}, {0.65f, 0.75f, 0.35f, 1}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dark.series_color(i), palette[i]) << i;
    // Eight entries, so index 8 wraps to the first.
    EXPECT_EQ(dark.series_color(8), palette[0]);
}

TEST(Themes, OtherKindsAndCustomBlocks) {
    const PlotTheme light = ThemeConfig{ThemeKind::Light, {}}.build_theme();
    EXPECT_EQ(light.series_color(9), (Rgba{0.10f, 0.58f, 0.45f, 1}));  // 9 mod 7 = 2
    const PlotTheme contrast = ThemeConfig{ThemeKind::HighContrast, {}}.build_theme();
    EXPECT_EQ(contrast.background_color(), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(contrast.series_color(6), (Rgba{1, 1, 0, 1}));

    // Custom without its block is the dark theme.
    const PlotTheme fallback = ThemeConfig{ThemeKind::Custom, {}}.build_theme();
    // Index 1 is compared because it holds the dark palette's second colour, listed in the test
    // above.
    EXPECT_EQ(fallback.series_color(1), (Rgba{0.25f, 0.65f, 0.85f, 1}));

    CustomThemeColors block;
    // The getters below read entries 0 (background), 3 (text), 5 (accent), 7 (grid) and 9 (axis);
    // the remaining entries are not checked here.
    block.colors = {"#000000", "#111111", "#222222", "not a colour", "#444444",
                    "#00ff00", "#666666", "#808080", "#888888", "#ffffff"};
    // "crimson" is a colour name, not hex, so it is dropped and the palette shrinks to two
    // entries.
    block.palette = {"#ff0000", "crimson", "#00ff00"};
    const PlotTheme custom = ThemeConfig{ThemeKind::Custom, block}.build_theme();
    EXPECT_EQ(custom.background_color(), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(custom.text_color(), (Rgba{1, 1, 1, 1}));  // default for an unparsable text
    EXPECT_EQ(custom.accent_color(), (Rgba{0, 1, 0, 1}));
    // 0x80 is 128, and 128 / 255 is slightly more than a half, so writing 0.5 here would fail.
    EXPECT_EQ(custom.grid_color(), (Rgba{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}));
    EXPECT_EQ(custom.axis_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(custom.series_color(0), (Rgba{1, 0, 0, 1}));
    // 3 mod 2 = 1 gives green. Had the bad entry kept its place, 3 mod 3 = 0 would give red.
    EXPECT_EQ(custom.series_color(3), (Rgba{0, 1, 0, 1}));

    block.palette = {"red"};
    const PlotTheme grey = ThemeConfig{ThemeKind::Custom, block}.build_theme();
    // With no usable entry left, each index must still get a colour, so mid grey is returned
    // instead of wrapping over an empty palette.
    EXPECT_EQ(grey.series_color(4), (Rgba{0.5f, 0.5f, 0.5f, 1}));
}

TEST(Themes, ParseHexColor) {
    const Rgba orange{1, 128 / 255.0f, 0, 1};
    // Letter case does not matter, and the digits may follow one '#', two or none.
    EXPECT_EQ(parse_hex_color("#FF8000"), orange);
    EXPECT_EQ(parse_hex_color("##ff8000"), orange);
    EXPECT_EQ(parse_hex_color("ff8000"), orange);
    // Five digits, seven digits, a letter beyond F, nothing at all, and a '#' without digits:
    // exactly six hex digits are needed.
    for (const char* bad : {"#FF800", "FF80000", "#GG8000", "", "#"}) EXPECT_FALSE(parse_hex_color(bad)) << bad;
}

TEST(Styling, TypographyAndAnimationDefaults) {
    const auto type = TypographyConfig::default_config();
    EXPECT_EQ(type.display_family, "SF Pro Display");
    EXPECT_EQ(type.text_family, "SF Pro Text");
    EXPECT_EQ(type.mono_family, "SF Mono");
    // Compared by position, so the same sizes in another order would fail; the last one breaks the
    // falling sequence.
    EXPECT_EQ(type.font_sizes, (std::array<float, 5>{18, 14, 12, 10, 11}));
    const auto anim = AnimationConfig::default_config();
    EXPECT_EQ(anim.easing, "ease_out");
    EXPECT_EQ(anim.duration_ms, 300u);
    EXPECT_EQ(anim.frame_rate, 60u);
    // Each animation flag starts switched on.
    for (bool flag : anim.flags) EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace marvex_plot::styling
