// mesh and surf by name: defaults, fixed settings and options, axes settings, hold, errors that
// leave the figure as it was, device Z, render data, and a printed surface on both export paths.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/surface_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using marvex_plot::core::ColorMap;
using marvex_plot::core::ColorMapKind;
using SurfacePlotsTest = FreshRegistry;

Value matrix(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

// Z(i, j) = 10 i + j for a 3-by-4 grid (i, j from 0).
Value z_3x4() {
    // The column loop is the outer one because tensors are column-major: the data runs 0, 10, 20,
    // 1, 11, 21 and so on. The tens give the row and the units the column, so a transposed grid
    // shows up at once.
    std::vector<double> z;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) z.push_back(10 * i + j);
    return Value(make_tensor_2d(std::move(z), 3, 4).value());
}

// Runs both builtins through the same checks; the table holds what differs between them: title,
// colormap, edges and shading.
TEST_F(SurfacePlotsTest, DefaultsOfMeshAndSurf) {
    const struct {
        const char* name;
        const char* title;
        ColorMapKind map;
        bool edges;
        std::uint8_t shading;
    } cases[] = {{"mesh", "Mesh Plot", ColorMapKind::Turbo, true, 2}, {"surf", "Surface Plot", ColorMapKind::Parula, false, 1}};
    for (const auto& c : cases) {
        // Each case needs a fresh registry of its own, or the second builtin would not start from
        // the first handle again.
        SetUp();
        const double h = number_of(call(c.name, {z_3x4()}));
        // The first handle is exactly 2 to the power 40, which a double holds without rounding, so
        // comparing for equality is sound.
        EXPECT_EQ(h, 1099511627776.0) << c.name;
        EXPECT_EQ(text_of(get_of(h, "Type")), "surface");
        const auto s = surfaces_of(1);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].x_data, (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(s[0].y_data, (std::vector<double>{1, 2, 3}));
        ASSERT_TRUE(s[0].z_data);
        // The surface indexes its heights by x first, so entry 3 is the fourth column of Z, read
        // down the rows.
        EXPECT_EQ((*s[0].z_data)[3], (std::vector<double>{3, 13, 23})) << "one vector per column of Z";
        EXPECT_EQ(s[0].colormap, ColorMap(c.map)) << c.name;
        EXPECT_EQ(s[0].wireframe, c.edges);
        EXPECT_EQ(s[0].shading, c.shading);
        EXPECT_EQ(s[0].alpha, 1.0f);
        EXPECT_TRUE(s[0].lighting);
        EXPECT_TRUE(s[0].visible);
        // No limits are stored by default; the optional is empty.
        EXPECT_FALSE(s[0].color_limits);
        // ZData gives back the matrix as it was passed, 3-by-4 and column-major, although the
        // surface keeps it as one vector per column.
        EXPECT_EQ(value_of(get_of(h, "ZData")), Value(make_tensor_2d({0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}, 3, 4).value()));
        // The copy has a name so that it outlives ax, which may refer into it.
        const auto fig = figure_copy(1);
        const auto& ax = axes_of(fig, 0);
        EXPECT_EQ(ax.title, c.title);
        EXPECT_EQ(ax.x_label, "X");
        EXPECT_EQ(ax.y_label, "Y");
        EXPECT_TRUE(ax.grid_enabled);
        EXPECT_FALSE(ax.axis_equal);
    }
}

// The options come after the fixed settings of each builtin and win over them. The mesh call
// replaces shading 2, the Turbo map and the edges; the surf call turns the edges on.
TEST_F(SurfacePlotsTest, OptionsOverrideFixedSettings) {
    const Value x = row({1, 2, 3, 4}), y = row({1, 2, 3});
    ASSERT_TRUE(call("mesh", {x, y, z_3x4(), chars("Shading"), chars("interp"), chars("Colormap"), chars("jet"),
                              chars("EdgeColor"), chars("none"), chars("DisplayName"), chars("terrain")}));
    auto s = surfaces_of(1);
    EXPECT_EQ(s[0].shading, 1);
    EXPECT_EQ(s[0].colormap, ColorMap(ColorMapKind::Jet));
    EXPECT_FALSE(s[0].wireframe);
    EXPECT_EQ(s[0].label, "terrain");
    // The same kinds of options are given as strings here instead of char arrays, and both forms
    // must work.
    ASSERT_TRUE(call("surf", {x, y, z_3x4(), str("Shading"), str("flat"), str("EdgeColor"), str("auto"),
                              str("FaceAlpha"), num(0.5), str("Visible"), Value(false)}));
    s = surfaces_of(1);
    ASSERT_EQ(s.size(), 1u) << "hold off replaces the surface";
    EXPECT_EQ(s[0].shading, 0);
    EXPECT_TRUE(s[0].wireframe);
    EXPECT_EQ(s[0].alpha, 0.5f);
    EXPECT_FALSE(s[0].visible);
}

// Hold keeps the earlier surface and its handle, but not the axes settings: mesh writes its own
// title over the one set by the user.
TEST_F(SurfacePlotsTest, HoldKeepsBothAndSetsAxesAgain) {
    const double first = number_of(call("surf", {z_3x4()}));
    ASSERT_TRUE(call("title", {chars("mine")}));
    ASSERT_TRUE(call("hold", {chars("on")}));
    const double second = number_of(call("mesh", {z_3x4()}));
    // Handles are handed out in sequence, so the second surface gets the next number.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(surfaces_of(1).size(), 2u);
    const auto figure = figure_copy(1);
    EXPECT_EQ(axes_of(figure, 0).title, "Mesh Plot");
    ASSERT_TRUE(call("hold", {chars("off")}));
    // With hold off the new surface replaces both earlier ones, and their handles must die with
    // them.
    ASSERT_TRUE(call("surf", {z_3x4()}));
    EXPECT_FALSE(plot_handle_live(first));
    EXPECT_FALSE(plot_handle_live(second));
}

TEST_F(SurfacePlotsTest, ErrorsLeaveTheFigureAsItWas) {
    // A line plot goes in first, so that there is a figure with content that a failing call could
    // damage.
    ASSERT_TRUE(call("plot", {row({1, 2})}));
    const auto before = revision_of(1);
    const std::string arity = ": expected Z or X,Y,Z input";
    const struct {
        const char* name;
        std::vector<Value> args;
        std::string inner;
    } cases[] = {
        {"mesh", {}, "mesh" + arity},
        {"surf", {num(1), num(2)}, "surf" + arity},
        // Z, Name, Value reads Z as X, the name as Y and the value as Z.
        {"surf", {z_3x4(), chars("FaceAlpha"), num(0.5)}, "surf: cannot convert " + num(0.5).fmt_debug() + " to Tensor"},
        {"mesh", {z_3x4(), chars("EdgeColor"), chars("none")},
         "mesh: cannot convert " + chars("none").fmt_debug() + " to Tensor"},
        {"surf", {row({1, 2, 3, 4}), row({1, 2, 3}), z_3x4(), z_3x4()},
         "surf: name-value arguments must come in pairs for surface plots"},
        {"mesh", {row({1, 2, 3, 4}), row({1, 2, 3}), z_3x4(), chars("FaceAlpha")},
         "mesh: name-value arguments must come in pairs for surface plots"},
        {"mesh", {row({1, 2, 3, 4, 5}), row({1, 2, 3}), z_3x4()},
         "mesh: X must have length 4 and Y must have length 3 to match size(Z) = 3x4"},
        {"surf", {Value(true)}, "surf: cannot convert " + Value(true).fmt_debug() + " to Tensor"},
    };
    for (const auto& c : cases) {
        const Failure f = failure_of(call(c.name, c.args));
        // The builtin puts its own prefix before the inner message, so the name appears twice, as
        // in "surf: invalid argument: surf: expected Z or X,Y,Z input".
        EXPECT_EQ(f.message, std::string(c.name) + ": invalid argument: " + c.inner);
        EXPECT_EQ(f.identifier, "Marvex:" + std::string(c.name) + ":InvalidArgument");
    }
    // The revision is unchanged after eight failing calls, so arguments must be checked before the
    // figure is touched, cleared or retitled.
    EXPECT_EQ(revision_of(1), before);
    const auto figure = figure_copy(1);
    EXPECT_EQ(figure.plots.size(), 1u);
    EXPECT_EQ(axes_of(figure, 0).title, "Plot");
}

// No provider exports a shared device: a device Z is gathered and the surface built on the host.
TEST_F(SurfacePlotsTest, DeviceZFallsBackToTheHost) {
    ThreadFakeProvider provider;
    // The data is column-major, so the 2-by-3 matrix has the columns {1, 2}, {3, 4} and {5, 6},
    // which is how the heights are compared below.
    const auto z = provider.upload(7, HostTensor{{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3});
    const auto x = provider.upload(8, HostTensor{{10, 20, 30}, {1, 3}}, {1, 3});
    std::vector<std::string> warnings;
    // The listener writes to a local vector by reference, so it has to be removed before that
    // vector goes out of scope.
    const int listener = qv::log::add_listener([&](qv::log::Level level, std::string_view target, std::string_view text) {
        if (level == qv::log::Level::warn) warnings.push_back(std::string(target) + " | " + std::string(text));
    });
    // X and Z are on the device and Y is on the host, so the fallback has to cope with a mix of
    // both.
    const double h = number_of(call("surf", {Value(x), row({1, 2}), Value(z)}));
    qv::log::remove_listener(listener);
    // Comparing the whole list also proves that the fallback warns only once.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "marvex_runtime::builtins::plotting::surf | surf GPU path unavailable: surf: plotting "
                            "context unavailable (GPU provider did not export a shared device)"}));
    EXPECT_TRUE(plot_handle_live(h));
    const auto s = surfaces_of(1);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].x_data, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(*s[0].z_data, (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_FALSE(s[0].gpu_vertices);
}

TEST_F(SurfacePlotsTest, RenderDataTrianglesAndColours) {
    // Z = [1 2 3; 4 5 6]: x = 1..3 along the columns, y = 1..2 along the rows.
    ASSERT_TRUE(call("surf", {matrix({1, 4, 2, 5, 3, 6}, 2, 3)}));
    const auto rd = render_data_of(1);
    ASSERT_EQ(rd.size(), 1u);
    ASSERT_EQ(rd[0].vertices.size(), 6u);
    // Vertex u * 2 + j sits at (x u, y j, Z(j, u)).
    const float expected_z[] = {1, 4, 2, 5, 3, 6};
    // Vertices run down each column of Z first. For k = 3 that gives x = 3 / 2 + 1 = 2, y = 3 % 2
    // + 1 = 2 and z = 5.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(rd[0].vertices[k].position[0], static_cast<float>(k / 2 + 1)) << k;
        EXPECT_EQ(rd[0].vertices[k].position[1], static_cast<float>(k % 2 + 1)) << k;
        EXPECT_EQ(rd[0].vertices[k].position[2], expected_z[k]) << k;
        // Colours are scaled over the heights 1 to 6, so z = 5 looks up (5 - 1) / 5 = 0.8 in the
        // map.
        const auto rgb = ColorMap(ColorMapKind::Parula).map_value((expected_z[k] - 1.0f) / 5.0f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rd[0].vertices[k].color[c], rgb[c], 1e-6) << k;
    }
    ASSERT_TRUE(rd[0].indices);
    // Each cell is cut along the diagonal whose heights differ more: here (u, j) to (u + 1, j + 1).
    EXPECT_EQ(*rd[0].indices, (std::vector<std::uint32_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));

    ASSERT_TRUE(call("mesh", {matrix({1, 4, 2, 5, 3, 6}, 2, 3)}));
    const auto wire = render_data_of(1);
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].pipeline, marvex_plot::core::PipelineType::Lines);
    // Three lines along y and two along x.
    EXPECT_EQ(*wire[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 2, 4, 3, 5}));
}

// The parameter says whether GPU export is forced off, so true runs the software path.
class SurfacePrintTest : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshRegistry::SetUp();
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(GetParam());
        // The process id and the parameter keep the directories of parallel runs and of the two
        // paths apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_surface_print_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The switch lives outside the fixture, so it is put back here, or later tests would
        // inherit the forced software path.
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

// A flat grid at height z over [-h, h] x [-h, h].
std::vector<Value> plane(double h, double z) {
    return {row({-h, 0, h}), row({-h, 0, h}), matrix(std::vector<double>(9, z), 3, 3)};
}

// A red plane above a smaller blue one, the blue drawn last: seen from high above it stays hidden
// when near faces win, whatever the drawing order.
TEST_P(SurfacePrintTest, NearFacesInFront) {
    ASSERT_TRUE(call("surf", plane(2, 0.3)));
    ASSERT_TRUE(call("hold", {chars("on")}));
    ASSERT_TRUE(call("surf", plane(1, 0)));
    ASSERT_TRUE(call("view", {num(-37.5), num(75)}));
    ASSERT_TRUE(call("colormap", {chars("jet")}));
    // Both planes are flat, so neither has a height range of its own to colour by. Shared limits
    // from 0 to 0.3 put the lower plane at the blue end of jet and the upper one at the red end.
    ASSERT_TRUE(call("clim", {row({0, 0.3})}));
    ASSERT_TRUE(call("print", {str((dir_ / "planes").string())}));
    const DominantColours c = dominant_colours(dir_ / "planes.png");
    // The lower bound on red shows that the upper plane was drawn at all. The bound on blue leaves
    // room for a few stray pixels: with 5000 red ones, up to 99 blue ones pass.
    EXPECT_GT(c.red, 2000);
    EXPECT_LT(c.blue, c.red / 50) << c.red;
}

INSTANTIATE_TEST_SUITE_P(BothPaths, SurfacePrintTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Software" : "Gpu"; });

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
