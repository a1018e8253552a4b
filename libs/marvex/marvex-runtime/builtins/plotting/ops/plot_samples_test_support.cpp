// A placed sample of every plot-object kind, for the property tests.
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

#include <limits>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace plotting = builtins::plotting;

// Builds the smallest useful element for the kind and passes it to place_element, so the kind
// recorded with the object matches the type of its element. A new kind needs a case here, or it
// ends at the NaN below.
double place_sample(plotting::PlotObjectKind kind) {
    namespace mp = marvex_plot::plots;
    using K = plotting::PlotObjectKind;
    // Both have three values, and the kinds that add further per-point data below give three
    // values there too.
    const std::vector<double> x{1, 2, 3}, y{2, 4, 3};
    // The outer list runs along x and the inner one along y: 3 x values and 2 y values need 3
    // lists of 2. It is a lambda so that each use gets a new surface to alter or give away.
    auto grid = [] { return mp::SurfacePlot::create({1, 2, 3}, {1, 2}, {{1, 2}, {3, 4}, {5, 6}}).value(); };
    switch (kind) {
        case K::Histogram: {
            // Three edges bound two bins, and their counts 1 and 3 are also the bar heights, so
            // the histogram data and the drawn element agree.
            plotting::HistogramData h{{0, 0.5, 1}, {1, 3}, "count", std::nullopt};
            return place_element(kind, mp::BarChart::create({"a", "b"}, {1, 3}).value(), std::move(h));
        }
        case K::Line: return place_element(kind, mp::LinePlot::create(x, y).value());
        case K::Scatter: {
            mp::ScatterPlot s;
            s.x_data = x, s.y_data = y;
            return place_element(kind, std::move(s));
        }
        case K::Bar: return place_element(kind, mp::BarChart::create({"a", "b", "c"}, y).value());
        case K::Stem: {
            mp::StemPlot s;
            s.x_data = x, s.y_data = y;
            return place_element(kind, std::move(s));
        }
        case K::ErrorBar: return place_element(kind, mp::ErrorBarPlot::create(x, y, {1, 1, 1}, {1, 1, 1}).value());
        case K::Stairs: {
            mp::StairsPlot s;
            s.x_data = x, s.y_data = y;
            return place_element(kind, std::move(s));
        }
        case K::Quiver: {
            mp::QuiverPlot q;
            q.x_data = x, q.y_data = y, q.u_data = {1, 1, 1}, q.v_data = {0, 1, 0};
            return place_element(kind, std::move(q));
        }
        case K::Image: return place_element(kind, grid().with_image_mode());
        case K::Heatmap: {
            // Three column labels and two row labels fit the 2-by-3 matrix. Stored by column, its
            // columns are (1,2), (3,4) and (5,6), the same values that grid() holds for each x.
            plotting::HeatmapData h{{"a", "b", "c"}, {"r", "s"}, make_tensor_2d({1, 2, 3, 4, 5, 6}, 2, 3).value()};
            return place_element(kind, grid().with_image_mode(), std::move(h));
        }
        case K::Area: {
            mp::AreaPlot a;
            a.x_data = x, a.y_data = y;
            return place_element(kind, std::move(a));
        }
        case K::Surface: return place_element(kind, grid());
        case K::Patch: {
            mp::PatchPlot p;
            // A unit square in the plane z = 0, cut along the diagonal from vertex 0 to vertex 2.
            // The faces hold vertex indices counted from 0.
            p.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            p.faces = {{0, 1, 2}, {0, 2, 3}};
            return place_element(kind, std::move(p));
        }
        case K::Plot3: {
            mp::Line3Plot l;
            l.x_data = x, l.y_data = y, l.z_data = {0, 1, 2};
            return place_element(kind, std::move(l));
        }
        case K::Scatter3: {
            mp::Scatter3Plot s;
            s.points = {{1, 2, 3}, {4, 5, 6}};
            // One colour for each of the two points.
            s.colors = {{0, 0, 1, 1}, {0, 0, 1, 1}};
            return place_element(kind, std::move(s));
        }
        // The contour and reference line samples are default-built, so they carry no data set
        // here.
        case K::Contour: return place_element(kind, mp::ContourPlot{});
        case K::ContourFill: return place_element(kind, mp::ContourFillPlot{});
        case K::ReferenceLine: return place_element(kind, mp::ReferenceLine{});
        case K::Pie: {
            mp::PieChart p;
            p.values = {1, 2};
            return place_element(kind, std::move(p));
        }
        // Text has no element to place here, so the builtin creates it; number_of fails the test
        // if the call does.
        case K::Text: return number_of(call("text", {num(1), num(2), chars("hi")}));
    }
    // Reached only for a value that matches no case.
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace marvex_runtime::testing::plot_ops
