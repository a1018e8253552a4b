// Printed texts and legends on both export paths: titles, super titles and labels of several lines,
// text annotations at their data positions, and legends at their Location and Orientation, with or
// without their box, whose swatches show each line's dash style and marker.
#include "marvex/marvex-plot/export/axes_parts.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace print_texts_legend_test {

using marvex_plot::export_::AxesLayout;

// Rows of ink in a band of rows across the cell.
std::vector<bool> ink_rows(const Printed& p, const PixelRect& band) {
    std::vector<bool> out;
    for (std::uint32_t y = band.y; y < band.y + band.height; ++y) out.push_back(p.ink({band.x, y, band.width, 1}) > 0);
    return out;
}

// The number of separate runs of inked rows.
int runs(const std::vector<bool>& rows) {
    int n = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) n += rows[k] && (k == 0 || !rows[k - 1]);
    return n;
}

class PrintTexts : public PrintLayout {};

TEST_P(PrintTexts, LinesOfTitlesLabelsAndAnnotations) {
    ASSERT_TRUE(call("plot", {row({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), row({1, 4, 2, 6, 3, 8, 5, 9, 7, 10})}));
    ASSERT_TRUE(call("title", {cell_row({chars("First line"), chars("Second line")})}));
    ASSERT_TRUE(call("sgtitle", {string_row({"Top", "Under the top"})}));
    ASSERT_TRUE(call("xlabel", {cell_row({chars("time"), chars("in seconds")})}));
    ASSERT_TRUE(call("text", {num(3), num(6), chars("Peak")}));
    ASSERT_TRUE(call("text", {num(7), num(3), cell_row({chars("two"), chars("lines")}), chars("FontSize"), num(16)}));
    const Printed p = print("texts");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_TRUE(p.layout.sg_title && a.title && a.x_label);
    // Each text block prints as two runs of rows, the later line below the earlier one.
    const std::uint32_t width = p.width;
    EXPECT_EQ(runs(ink_rows(p, {0, 0, width, a.cell.y})), 2);                                  // super title
    EXPECT_EQ(runs(ink_rows(p, {a.box.x, a.cell.y, a.box.width, a.box.y - a.cell.y})), 2);    // title
    const std::uint32_t below = a.box.y + a.box.height + 16;
    EXPECT_EQ(runs(ink_rows(p, {a.box.x, below, a.box.width, p.height - below})), 2);         // x label
    EXPECT_GT(a.box.y - a.cell.y, 2 * 20u);

    // The annotations start at their positions, centred on them vertically, the second at scale 2.
    ASSERT_EQ(a.annotations.size(), 2u);
    const auto peak = marvex_plot::export_::annotation_rect(a, a.annotations[0]);
    const auto two = marvex_plot::export_::annotation_rect(a, a.annotations[1]);
    ASSERT_TRUE(peak && two);
    EXPECT_NEAR(peak->x, marvex_plot::export_::axes_pixel_x(a, 3), 1);
    EXPECT_NEAR(peak->y + peak->height / 2.0, marvex_plot::export_::axes_pixel_y(a, 6), 1);
    EXPECT_EQ(peak->width, marvex_plot::export_::text_width("Peak", 1));
    EXPECT_EQ(two->height, 2 * 16u + 4);  // lines of 16 pixels, 4 apart
    EXPECT_GT(p.ink(*peak), 30u);
    EXPECT_EQ(runs(ink_rows(p, *two)), 2);
}

class PrintLegend : public PrintLayout {
protected:
    // Two held lines, dashed with circles and dotted, and a legend with the given options.
    void lines_with_legend(std::vector<Value> options) {
        if (figure_open(1)) ASSERT_TRUE(call("clf", {}));
        ASSERT_TRUE(call("plot", {row({1, 2, 3, 4}), row({1, 3, 2, 4}), chars("--o")}));
        ASSERT_TRUE(call("hold", {chars("on")}));
        ASSERT_TRUE(call("plot", {row({1, 2, 3, 4}), row({4, 2, 3, 1}), chars(":")}));
        std::vector<Value> args{chars("dashed"), chars("dotted")};
        for (Value& v : options) args.push_back(std::move(v));
        ASSERT_TRUE(call("legend", args));
    }
};

TEST_P(PrintLegend, LocationOrientationAndBox) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool (*where)(const PixelRect& legend, const AxesLayout& a);
    };
    const Case cases[] = {
        {"northeast", {}, [](const PixelRect& r, const AxesLayout& a) {
             return r.x + r.width == a.box.x + a.box.width - 10 && r.y == a.box.y + 12; }},
        {"southwest", {"Location", "southwest"}, [](const PixelRect& r, const AxesLayout& a) {
             return r.x == a.box.x + 10 && r.y + r.height == a.box.y + a.box.height - 12; }},
        {"eastoutside", {"Location", "EastOutside"}, [](const PixelRect& r, const AxesLayout& a) {
             return r.x > a.box.x + a.box.width && r.x + r.width <= a.cell.x + a.cell.width; }},
        {"northoutside", {"Location", "northoutside", "Orientation", "horizontal"},
         [](const PixelRect& r, const AxesLayout& a) { return r.y + r.height < a.box.y && r.width > r.height; }},
        {"south_horizontal", {"Location", "south", "Orientation", "horizontal"},
         [](const PixelRect& r, const AxesLayout& a) {
             return r.y + r.height == a.box.y + a.box.height - 12 && r.width > r.height; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> options;
        for (const std::string& o : c.options) options.push_back(chars(o));
        lines_with_legend(std::move(options));
        const Printed p = print(std::string("legend_") + c.name);
        const AxesLayout& a = p.layout.axes.at(0);
        ASSERT_EQ(a.legend.size(), 2u);
        const PixelRect& r = a.legend_rect;
        EXPECT_TRUE(c.where(r, a)) << r.x << "," << r.y << " " << r.width << "x" << r.height;
        const bool horizontal = c.options.size() == 4;
        EXPECT_EQ(a.legend[0].y == a.legend[1].y, horizontal);
        // The labels print inside the legend, which shows its fill.
        EXPECT_GT(p.ink(r), 60u);
        EXPECT_TRUE(near_colour(p.at(r.x + r.width - 3, r.y + r.height - 3), {14, 17, 24, 255}, 6));
    }

    // Box off: the legend's rows without fill or frame.
    lines_with_legend({});
    ASSERT_TRUE(call("legend", {chars("boxoff")}));
    const Printed p = print("legend_boxoff");
    const AxesLayout& a = p.layout.axes.at(0);
    EXPECT_FALSE(a.legend_box);
    const Pixel background = p.at(a.box.x + a.box.width - 4, a.box.y + 4);
    EXPECT_EQ(p.at(a.legend_rect.x + 1, a.legend_rect.y + 1), background);
    EXPECT_EQ(p.at(a.legend_rect.x + a.legend_rect.width - 1, a.legend_rect.y + 5), background);
    EXPECT_GT(p.ink(a.legend_rect), 60u);
}

TEST_P(PrintLegend, SwatchesShowDashesAndMarkers) {
    lines_with_legend({});
    const Printed p = print("legend_swatches");
    const AxesLayout& a = p.layout.axes.at(0);
    ASSERT_EQ(a.legend.size(), 2u);
    // Runs of each line's colour along its swatch, and its pixels just above the stroke.
    auto along = [&](const marvex_plot::export_::LegendRow& row) {
        const Pixel c = {static_cast<std::uint8_t>(row.color[0] * 255), static_cast<std::uint8_t>(row.color[1] * 255),
                         static_cast<std::uint8_t>(row.color[2] * 255), 255};
        int runs = 0;
        bool before = false;
        for (std::int64_t x = row.x - 2; x < row.x + 32; ++x) {
            const bool lit = near_colour(p.at(x, row.y), c, 30);
            runs += lit && !before;
            before = lit;
        }
        const auto above = p.count({static_cast<std::uint32_t>(row.x), static_cast<std::uint32_t>(row.y - 4), 28, 3},
                                   [&](const Pixel& q) { return near_colour(q, c, 30); });
        return std::pair{runs, above};
    };
    // Dashes on both sides of the circle; dots; the circle's rim above the stroke of the first only.
    const auto [dashes, ring] = along(a.legend[0]);
    const auto [dots, none] = along(a.legend[1]);
    EXPECT_EQ(dashes, 3);
    EXPECT_GE(dots, 4);
    EXPECT_GT(ring, 2u);
    EXPECT_EQ(none, 0u);

    // A solid line's swatch is one run; a scatter's is its marker alone, a bar's a filled box.
    ASSERT_TRUE(call("clf", {}));
    ASSERT_TRUE(call("plot", {row({1, 2, 3}), row({1, 3, 2})}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("scatter", {row({1, 2, 3}), row({2, 2, 2}), num(36), chars("filled")}));
    ASSERT_TRUE(call("bar", {row({1, 2, 3}), row({0.5, 1, 0.5})}));
    ASSERT_TRUE(call("legend", {chars("line"), chars("points"), chars("bars")}));
    const Printed q = print("legend_kinds");
    const AxesLayout& k = q.layout.axes.at(0);
    ASSERT_EQ(k.legend.size(), 3u);
    EXPECT_EQ(k.legend[0].swatch, marvex_plot::export_::Swatch::Line);
    EXPECT_EQ(k.legend[1].swatch, marvex_plot::export_::Swatch::Marker);
    EXPECT_EQ(k.legend[2].swatch, marvex_plot::export_::Swatch::Patch);
    auto swatch_pixels = [&](const marvex_plot::export_::LegendRow& row, std::uint32_t up) {
        const Pixel c = {static_cast<std::uint8_t>(row.color[0] * 255), static_cast<std::uint8_t>(row.color[1] * 255),
                         static_cast<std::uint8_t>(row.color[2] * 255), 255};
        return q.count({static_cast<std::uint32_t>(row.x), static_cast<std::uint32_t>(row.y - up), 28, 2 * up},
                       [&](const Pixel& px) { return near_colour(px, c, 30); });
    };
    EXPECT_NEAR(swatch_pixels(k.legend[0], 4), 28 * 2, 4);   // a stroke 2 pixels wide
    EXPECT_LT(swatch_pixels(k.legend[1], 8), 28 * 2);        // a marker, no stroke
    EXPECT_GT(swatch_pixels(k.legend[1], 8), 12u);
    EXPECT_NEAR(swatch_pixels(k.legend[2], 5), 28 * 10, 4);  // a box 10 pixels high
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintTexts, kBothPaths, export_path_name);
INSTANTIATE_TEST_SUITE_P(Paths, PrintLegend, kBothPaths, export_path_name);

}  // namespace print_texts_legend_test
}  // namespace marvex_runtime::testing::plot_ops
