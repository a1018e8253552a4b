// print: real PNG files decoded by Pillow: sizes per resolution, theme background at the corners,
// the series colour in the plot area, decorations, the target name, no temporary file; missing figures.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"
#include "marvex/marvex-plot/styling/theme.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

// Each test runs on the GPU export (lavapipe) and on the software painter.
class PrintTest : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshRegistry::SetUp();
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(GetParam());
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_print_" + std::to_string(::getpid()) + "_" +
                std::to_string(GetParam()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
        std::filesystem::remove_all(dir_);
    }

    struct Image {
        int width = 0, height = 0;
        std::array<int, 6> corners{};  // top-left and bottom-right RGB
        bool has_series = false;
    };

    // Size, corner colours and whether the plot area holds the red series, read by Pillow.
    Image describe(const std::filesystem::path& png) const {
        const auto out = dir_ / "out.txt";
        const std::string script =
            "from PIL import Image; im = Image.open('" + png.string() +
            "').convert('RGB'); w, h = im.size; a = im.getpixel((0, 0)); b = im.getpixel((w - 1, h - 1)); "
            "red = sum(1 for p in im.getdata() if p[0] > 200 and p[1] < 60 and p[2] < 60); "
            "print(w, h, *a, *b, int(red > 50))";
        const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" > '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(out);
        Image im;
        int series = 0;
        in >> im.width >> im.height;
        for (int& c : im.corners) in >> c;
        in >> series;
        im.has_series = series != 0;
        std::filesystem::remove(out);
        return im;
    }

    // The GPU target may round where the software painter truncates: within 1 there.
    void expect_image(const std::filesystem::path& png, int width, int height, std::array<int, 3> background) const {
        const Image im = describe(png);
        EXPECT_EQ(im.width, width);
        EXPECT_EQ(im.height, height);
        const int tolerance = GetParam() ? 0 : 1;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(im.corners[k], background[k % 3], tolerance) << png << " " << k;
        EXPECT_TRUE(im.has_series) << png;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
};

std::array<int, 3> theme_background() {
    const auto c = marvex_plot::styling::ThemeConfig{}.build_theme().background_color();
    auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return {byte(c[0]), byte(c[1]), byte(c[2])};
}

TEST_P(PrintTest, SizesBackgroundAndSeries) {
    ASSERT_TRUE(call("plot", {row({1, 2, 3, 4}), row({1, 4, 2, 3}), chars("r"), chars("LineWidth"), num(4)}));
    const auto bg = theme_background();
    EXPECT_EQ(value_of(call("print", {str((dir_ / "fig").string())})), Value(true));
    expect_image(dir_ / "fig.png", 800, 600, bg);
    ASSERT_TRUE(call("print", {chars("-dpng"), chars((dir_ / "big.PNG").string()), chars("-r300")}));
    expect_image(dir_ / "big.PNG", 1600, 1200, bg);
    ASSERT_TRUE(call("print", {num(1), chars((dir_ / "small").string()), chars("-r0")}));
    expect_image(dir_ / "small.png", 800, 600, bg);
    EXPECT_EQ(entries(), (std::vector<std::string>{"big.PNG", "fig.png", "small.png"}));
}

TEST_P(PrintTest, SubplotGridAndFigureColour) {
    ASSERT_TRUE(call("subplot", {num(2), num(2), num(4)}));
    ASSERT_TRUE(call("plot", {row({1, 2}), row({1, 2}), chars("r")}));
    builtins::plotting::plot_registry()->figures.at(1).figure.background_color = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_TRUE(call("print", {chars((dir_ / "grid").string()), chars("-r75")}));
    expect_image(dir_ / "grid.png", 400, 300, {127, 127, 127});  // packed by truncation
}

// Pixels of an exact colour in rows [top, bottom) of a PNG, counted by Pillow.
int count_colour(const std::filesystem::path& png, const std::filesystem::path& out, int top, int bottom,
                 std::array<int, 3> rgb) {
    const std::string script = "from PIL import Image; im = Image.open('" + png.string() +
                               "').convert('RGB'); w, h = im.size; print(sum(1 for y in range(" + std::to_string(top) +
                               ", " + std::to_string(bottom) + ") for x in range(w) if im.getpixel((x, y)) == (" +
                               std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) +
                               ")))";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    int n = -1;
    in >> n;
    return n;
}

// Both paths draw the decorations: the title and box of a 2-D axes, the legend of every axes where
// legend asked for one (a label alone shows none), and the triad of a 3-D axes only.
TEST_P(PrintTest, DecorationsLegendAndTriad) {
    ASSERT_TRUE(call("plot", {row({1, 2, 3}), row({3, 1, 2})}));  // titled "Plot", labelled "Data"
    ASSERT_TRUE(call("print", {chars((dir_ / "plain").string())}));
    EXPECT_EQ(count_colour(dir_ / "plain.png", dir_ / "n.txt", 0, 600, {220, 228, 239}), 0);  // no legend asked
    ASSERT_TRUE(call("legend", {}));
    ASSERT_TRUE(call("print", {chars((dir_ / "flat").string())}));
    EXPECT_GT(count_colour(dir_ / "flat.png", dir_ / "n.txt", 0, 30, {212, 220, 234}), 20);  // the title
    EXPECT_GT(count_colour(dir_ / "flat.png", dir_ / "n.txt", 0, 600, {162, 170, 184}), 400);  // the box
    EXPECT_GT(count_colour(dir_ / "flat.png", dir_ / "n.txt", 0, 600, {220, 228, 239}), 20);  // the legend
    ASSERT_TRUE(call("plot3", {row({1, 2, 3}), row({1, 2, 3}), row({1, 2, 3}), chars("DisplayName"), chars("path")}));
    ASSERT_TRUE(call("print", {chars((dir_ / "solid").string())}));
    EXPECT_GT(count_colour(dir_ / "solid.png", dir_ / "n.txt", 0, 600, {220, 228, 239}), 20);
    // The triad's opaque x arrow near the lower left corner, 3-D only.
    EXPECT_GT(count_colour(dir_ / "solid.png", dir_ / "n.txt", 500, 600, {235, 80, 80}), 10);
    EXPECT_EQ(count_colour(dir_ / "flat.png", dir_ / "n.txt", 500, 600, {235, 80, 80}), 0);
    ASSERT_TRUE(call("legend", {chars("off")}));
    ASSERT_TRUE(call("print", {chars((dir_ / "bare").string())}));
    EXPECT_EQ(count_colour(dir_ / "bare.png", dir_ / "n.txt", 0, 600, {220, 228, 239}), 0);
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A log axis maps the points of the export's own copy of the figure, which shares them with the figure
// until then: the figure keeps its values, and printing it again draws the same picture.
TEST_P(PrintTest, PrintingLeavesTheFigureItsData) {
    const std::vector<double> y{1, 10, 100, 1000};
    ASSERT_TRUE(call("semilogy", {row({1, 2, 3, 4}), row(y)}));
    ASSERT_TRUE(call("print", {chars((dir_ / "first").string())}));
    ASSERT_TRUE(call("print", {chars((dir_ / "again").string())}));
    {
        auto reg = builtins::plotting::plot_registry();
        const auto* line = reg->figures.at(1).figure.plots.at(0).as<marvex_plot::plots::LinePlot>();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->y_data, y);
    }
    EXPECT_EQ(file_bytes(dir_ / "first.png"), file_bytes(dir_ / "again.png"));
}

TEST_P(PrintTest, RefusalsLeaveNoFile) {
    const auto r = call("print", {num(7), chars((dir_ / "x").string())});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "print: figure export failed: figure handle 7 does not exist");
    EXPECT_EQ(r.error().identifier, "Marvex:print:RenderFailed");
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    expect_failure("size", "print", {chars((dir_ / "x").string()), chars("-r1537")},
                   "print: invalid option: resolution '-r1537' would produce an unsupported image dimension (8198px)",
                   "Marvex:print:InvalidOption");
    expect_failure("device", "print", {chars((dir_ / "x").string()), chars("-dsvg")},
                   "print: unsupported output device: '-dsvg' is not available yet; Marvex currently supports '-dpng'",
                   "Marvex:print:UnsupportedDevice");
    EXPECT_FALSE(call("print", {chars((dir_ / "missing" / "x").string())}));
    EXPECT_TRUE(entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Software" : "Gpu"; });

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
