// Surface inputs: the split, Z sizes, X/Y as vectors or meshgrid matrices, the style options and
// their application, and the device sample budget.
#include "marvex/marvex-plot/plots/surface.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/plot_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/surface_inputs.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::builtins::plotting {
namespace {

using namespace plotting::testing;
using marvex_plot::core::ColorMapKind;
using ::marvex_runtime::testing::plot_ops::num;
using ::marvex_runtime::testing::plot_ops::row;

// std::get throws if the axis stayed on the device, so this helper also proves that the axis came
// back as host values.
std::vector<double> host_axis(const SurfaceAxis& a) { return std::get<std::vector<double>>(a); }

// The values 0 to 11 are their own column-major positions. The split test only needs the 3-by-4
// shape.
Value grid_3x4() {
    std::vector<double> z(12);
    for (int k = 0; k < 12; ++k) z[k] = k;
    return matrix(std::move(z), 3, 4);
}

// Z alone gets default axes from its size: X counts the 4 columns and Y the 3 rows. With three or
// more inputs the first three are X, Y and Z, and what follows is the option tail.
TEST(SurfaceInputsTest, SplitAndGridSize) {
    auto one = split_surface_args({grid_3x4()}, "mesh");
    ASSERT_TRUE(one);
    const Tensor* x = one->x.get_if<Tensor>();
    const Tensor* y = one->y.get_if<Tensor>();
    // Both pointers are null unless the default axes are host tensors, so this must stop the test
    // before they are dereferenced.
    ASSERT_TRUE(x && y);
    EXPECT_EQ(std::vector<double>(x->data.begin(), x->data.end()), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(x->shape, (marvex_builtins::Shape{4}));
    EXPECT_EQ(std::vector<double>(y->data.begin(), y->data.end()), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(one->tail.empty());
    // The split neither pairs the tail nor converts the inputs: a lone option name and a scalar Z
    // both pass here and are left to the later steps.
    auto four = split_surface_args({num(1), num(2), num(3), chars("Shading")}, "surf");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->tail.size(), 1u);

    EXPECT_EQ(error_of(split_surface_args({}, "mesh")), "mesh: expected Z or X,Y,Z input");
    EXPECT_EQ(error_of(split_surface_args({num(1), num(2)}, "surf")), "surf: expected Z or X,Y,Z input");
    // The default axes are built from the size of Z, so with a single input an empty grid fails in
    // the split already.
    EXPECT_EQ(error_of(split_surface_args({matrix({}, 0, 0)}, "surf")), "surf: Z must contain at least a 2-D grid");
    EXPECT_EQ(error_of(surface_z_input(num(5), "surf")), "surf: cannot convert " + num(5).fmt_debug() + " to Tensor");
    // The shape in the handle is enough to raise these size errors; the test uploads no data.
    EXPECT_EQ(error_of(surface_z_size(PlotInput(GpuTensorHandle{{5}, 0, 1}), "mesh")),
              "mesh: gpuArray inputs must be 2-D (got shape [5])");
    EXPECT_EQ(error_of(surface_z_size(PlotInput(GpuTensorHandle{{0, 3}, 0, 1}), "mesh")),
              "mesh: Z must contain at least a 2-D grid");
    // This size query is more lenient than surface_z_size above: zero rows become 1 and the third
    // dimension is left out, so {0, 3, 2} gives 1 row and 3 columns.
    auto dev = z_value_grid_size(Value(GpuTensorHandle{{0, 3, 2}, 0, 1}), "surf");
    ASSERT_TRUE(dev);
    EXPECT_EQ(*dev, (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
}

TEST(SurfaceInputsTest, AxesAsVectorsAndMeshgrids) {
    // Row X and column Y, and the other way round.
    for (auto [x, y] : {std::pair{row({1, 2, 3, 4}), matrix({1, 2, 3}, 3, 1)},
                        std::pair{matrix({1, 2, 3, 4}, 4, 1), row({1, 2, 3})}}) {
        // The sizes are passed as rows, then columns. X therefore needs 4 entries and Y needs 3,
        // whichever way each vector lies.
        auto axes = resolve_surface_axes(x, y, "surf", 3, 4);
        ASSERT_TRUE(axes) << axes.error().message;
        EXPECT_EQ(host_axis(axes->first), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(host_axis(axes->second), (std::vector<double>{1, 2, 3}));
    }
    // [X, Y] = meshgrid(1:4, 1:3), column-major.
    const std::vector<double> mx{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, my{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    // Coordinate matrices collapse to the same two vectors as above: X gives one value per column
    // and Y one per row.
    auto mesh = resolve_surface_axes(matrix(mx, 3, 4), matrix(my, 3, 4), "surf", 3, 4);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(host_axis(mesh->first), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(host_axis(mesh->second), (std::vector<double>{1, 2, 3}));

    auto bent = mx;
    bent[4] = 9;  // X(2, 2) differs from X(1, 2)
    // NaN makes every ordered comparison false, so a check that only looks for a difference above
    // a tolerance would let this column through. It has to be rejected like the bent one.
    auto nan_row = mx;
    nan_row[2] = std::nan("");
    // Each case spoils one input of a valid 3-by-4 call. In the third, X is a good matrix but Y is
    // a vector, and a matrix on one side demands the shape of Z on both.
    const struct {
        Value x, y;
        std::string message;
    } bad[] = {
        {matrix(bent, 3, 4), matrix(my, 3, 4), "surf: matrix X/Y inputs must be meshgrid-style coordinate matrices"},
        {matrix(nan_row, 3, 4), matrix(my, 3, 4), "surf: matrix X/Y inputs must be meshgrid-style coordinate matrices"},
        {matrix(mx, 3, 4), row({1, 2, 3}), "surf: when X and Y are matrices, they must match the shape of Z"},
        {row({1, 2, 3, 4, 5}), row({1, 2, 3}), "surf: X must have length 4 and Y must have length 3 to match size(Z) = 3x4"},
        {matrix({}, 1, 0), row({1, 2, 3}), "surf: axis vectors must be non-empty"},
        {chars("x"), row({1, 2, 3}), "surf: cannot convert " + chars("x").fmt_debug() + " to Tensor"},
    };
    for (const auto& c : bad) EXPECT_EQ(error_of(resolve_surface_axes(c.x, c.y, "surf", 3, 4)), c.message);

    // Two device vectors stay on the device; their lengths still count.
    const GpuTensorHandle dx{{1, 4}, 0, 1}, dy{{3}, 0, 2};
    // The handles come back unchanged, and the lengths are read from their shapes: {1, 4} counts
    // as 4 and {3} as 3.
    auto device = resolve_surface_axes(Value(dx), Value(dy), "mesh", 3, 4);
    ASSERT_TRUE(device);
    EXPECT_EQ(std::get<GpuTensorHandle>(device->first), dx);
    // The same handles against a 4-by-4 grid fail on Y, which has 3 entries where 4 rows need 4.
    EXPECT_EQ(error_of(resolve_surface_axes(Value(dx), Value(dy), "mesh", 4, 4)),
              "mesh: X must have length 4 and Y must have length 4 to match size(Z) = 4x4");
}

// Parses an option tail on top of the surf defaults. A field that no option touches keeps its
// default, which lets each check below look at a single field.
qv::Result<SurfaceStyle, RuntimeError> style(std::vector<Value> tail) {
    return parse_surface_style(tail, "surf", surf_style_defaults());
}

TEST(SurfaceInputsTest, StyleOptions) {
    const SurfaceStyle none = *style({});
    EXPECT_EQ(none.colormap, ColorMap(ColorMapKind::Parula));
    EXPECT_EQ(none.shading, ShadingMode::Interp);
    EXPECT_FALSE(none.edges);
    // visible is optional, and without the option it holds nothing, which is different from
    // holding false.
    EXPECT_FALSE(none.visible);

    // Option names are trimmed and compared without case, and alpha is clamped to the range 0 to
    // 1: 1.7 becomes 1 and -2 becomes 0.
    EXPECT_EQ(style({chars("  FACEALPHA "), num(1.7)})->alpha, 1.0f);
    EXPECT_EQ(style({chars("FaceAlpha"), num(-2)})->alpha, 0.0f);
    // A numeric vector counts by its first element, so the 9 is ignored rather than clamped to 1.
    EXPECT_EQ(style({chars("Alpha"), row({0.25, 9})})->alpha, 0.25f);
    EXPECT_EQ(style({chars("Shading"), chars("Gouraud")})->shading, ShadingMode::Interp);
    // The Shading that follows FaceColor decides the result.
    EXPECT_EQ(style({chars("FaceColor"), chars("interp"), chars("Shading"), chars("flat")})->shading, ShadingMode::Flat);
    EXPECT_FALSE(style({chars("Lighting"), Value(false)})->lighting);
    EXPECT_FALSE(style({chars("Lighting"), chars("none")})->lighting);
    EXPECT_EQ(style({chars("Colormap"), chars("Hot")})->colormap, ColorMap(ColorMapKind::Hot));
    // A single RGB triple becomes a map with the same colour at both ends, so the surface has one
    // colour at every height.
    EXPECT_EQ(style({chars("Colormap"), row({1, 0, 0})})->colormap, ColorMap::custom({1, 0, 0, 1}, {1, 0, 0, 1}));
    // Comparing with false also fails for an empty optional, so this shows that the option was
    // stored.
    EXPECT_EQ(style({chars("Visible"), chars("off")})->visible, false);
    EXPECT_TRUE(style({chars("FlattenZ"), chars("on")})->flatten_z);
    EXPECT_TRUE(style({chars("FaceColor"), chars("texturemap")})->flatten_z);
    EXPECT_TRUE(style({chars("EdgeColor"), chars("interp")})->edges);
    EXPECT_EQ(style({str("Label"), str("")})->display_name, "");
    // A named face colour also switches shading and lighting off, so the faces show that plain
    // colour.
    const SurfaceStyle red = *style({chars("FaceColor"), chars("r")});
    EXPECT_EQ(red.colormap, ColorMap::custom({1, 0, 0, 1}, {1, 0, 0, 1}));
    EXPECT_EQ(red.shading, ShadingMode::None);
    EXPECT_FALSE(red.lighting);
    // Without a face colour only the opacity drops to 0; the colormap stays the default.
    const SurfaceStyle clear = *style({chars("FaceColor"), chars("none")});
    EXPECT_EQ(clear.alpha, 0.0f);
    EXPECT_EQ(clear.colormap, ColorMap(ColorMapKind::Parula));

    // The messages show how each text is treated: option names, Shading and Lighting values are
    // quoted back in lower case and Shading also trimmed, while a colormap name is quoted as
    // typed. Logical options reject a vector of two values.
    const struct {
        std::vector<Value> tail;
        std::string message;
    } bad[] = {
        {{chars("FaceAlpha"), num(1), chars("x")}, "surf: name-value arguments must come in pairs for surface plots"},
        {{num(1), num(2)}, "surf: option names must be char arrays or strings"},
        {{chars("LineWidth"), num(2)}, "surf: unsupported surface option `linewidth`"},
        {{chars("FaceAlpha"), Value(true)}, "surf: Alpha/FacesAlpha must be numeric"},
        {{chars("DisplayName"), num(3)}, "surf: DisplayName must be a char array or string"},
        {{chars("Shading"), num(3)}, "surf: Shading must be a string"},
        {{chars("Shading"), chars(" Smooth ")}, "surf: unsupported Shading `smooth`"},
        {{chars("Lighting"), chars("on")}, "surf: unsupported Lighting value `on`"},
        {{chars("Lighting"), row({1, 0})}, "surf: Lighting must be logical (on/off)"},
        {{chars("Visible"), chars("maybe")}, "surf: Visible must be logical (on/off)"},
        {{chars("FlattenZ"), row({1, 2})}, "surf: FlattenZ must be logical (on/off)"},
        {{chars("Colormap"), chars("Hotx")}, "surf: unsupported colormap `Hotx`"},
        {{chars("EdgeColor"), chars("red")}, "surf: EdgeColor only supports 'auto', 'flat', or 'none' in this build"},
        {{chars("EdgeColor"), row({0, 0, 0})}, "surf: EdgeColor does not support custom RGB values yet"},
    };
    for (const auto& c : bad) EXPECT_EQ(error_of(style(c.tail)), c.message);
}

TEST(SurfaceInputsTest, StyleAppliedToSurface) {
    auto s = marvex_plot::plots::SurfacePlot::create({1, 2}, {1, 2}, {{1, 2}, {3, 4}}).value();
    // The style has no colour limits of its own, so limits set on the surface beforehand must
    // survive the call below.
    s.with_color_limits(std::pair{0.0, 1.0});
    s.visible = false;
    SurfaceStyle st = mesh_style_defaults();
    st.display_name = "peaks";
    apply_surface_style(st, s);
    EXPECT_EQ(s.colormap, ColorMap(ColorMapKind::Turbo));
    EXPECT_TRUE(s.wireframe);
    // The surface stores shading as a number; the mesh default arrives as 2.
    EXPECT_EQ(s.shading, 2);
    EXPECT_EQ(s.label, "peaks");
    EXPECT_FALSE(s.visible);  // no Visible option: the surface keeps its flag
    EXPECT_EQ(s.color_limits, (std::pair{0.0, 1.0}));
    st.visible = true;
    // With an empty display_name the second call must leave the label from the first one in place.
    st.display_name.reset();
    apply_surface_style(st, s);
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.label, "peaks");
}

// The budget depends on the axis extents, and the strides then thin the grid until the samples
// fit. In the first case 1,000,000 samples are below 1,600,000, so the stride stays 1.
TEST(SurfaceInputsTest, DeviceSampleBudget) {
    const SurfaceLod all = surface_lod(1000, 1000, 0, 1, 0, 1);
    EXPECT_EQ(all.budget, 1'600'000u);
    EXPECT_EQ(all.x_stride, 1u);
    EXPECT_EQ(all.lod_x_len, 1000u);
    // Stride 5 would leave 400 x 400 = 160,000 samples, which is over 141,421. Stride 6 leaves 334
    // per axis, rounded up from 333.3, or 111,556 samples.
    const SurfaceLod thin = surface_lod(2000, 2000, 0, 1000, 0, 1000);
    EXPECT_EQ(thin.budget, 141'421u);
    EXPECT_EQ(thin.x_stride, 6u);
    EXPECT_EQ(thin.y_stride, 6u);
    EXPECT_EQ(thin.lod_x_len * thin.lod_y_len, 334u * 334u);
    EXPECT_EQ(surface_lod(10, 10, 0, 0, 0, 0).budget, 400'000u);  // no extent
    // Stride 9 on both axes, about the square root of 8,000,000 / 100,000, would still leave
    // 444,445 samples along x because y cannot shrink below 1. A long, narrow grid therefore needs
    // a larger stride along x.
    const SurfaceLod wide = surface_lod(4'000'000, 2, 0, 1e9f, 0, 1);
    EXPECT_LE(wide.lod_x_len * wide.lod_y_len, wide.budget);
    EXPECT_EQ(wide.budget, 100'000u);
}

}  // namespace
}  // namespace marvex_runtime::builtins::plotting
