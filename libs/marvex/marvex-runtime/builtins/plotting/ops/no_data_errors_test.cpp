// Plotting builtins called without data, or with an axes handle (1048576, axes 1 of figure 1) and
// too little data: the row message names the builtin, and the detail names it a second time only
// where the row wraps an inner message of the builtin's own.
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/plot_ops_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

using NoDataErrors = FreshRegistry;

// The columns are builtin, arguments, full message and identifier. An empty argument text means a
// call with no arguments. Wording depends on the path taken: stairs without arguments gives a
// detail with no name in it, while stairs with only a handle repeats the name. The semilogx row
// has three layers, its own row text, then the row text of plot, then the detail. For scatter the
// handle is followed by one value where X and Y are needed, and for scatter3 by two where three
// are needed, so both stop one input short.
constexpr FailureRow kRows[] = {
    {"stairs", "", "stairs: invalid argument: expected Y data or X/Y data after optional axes handle",
     "Marvex:stairs:InvalidArgument"},
    {"stairs", "1048576", "stairs: invalid argument: stairs: expected data after axes handle",
     "Marvex:stairs:InvalidArgument"},
    {"stem", "", "stem: invalid argument: stem: expected at least Y data", "Marvex:stem:InvalidArgument"},
    {"plot", "", "plot: invalid argument: plot: expected at least one data series", "Marvex:plot:InvalidArgument"},
    {"plot", "1048576", "plot: invalid argument: plot: expected data after axes handle", "Marvex:plot:InvalidArgument"},
    {"semilogx", "", "semilogx: plot operation failed: plot: invalid argument: plot: expected at least one data series",
     "Marvex:semilogx:PlotFailed"},
    {"plot3", "", "plot3: invalid argument: plot3: expected at least one X,Y,Z series", "Marvex:plot3:InvalidArgument"},
    {"errorbar", "1048576", "errorbar: invalid argument: errorbar: expected at least y and error inputs",
     "Marvex:errorbar:InvalidArgument"},
    {"quiver", "1048576", "quiver: invalid argument: quiver: expected data after axes handle",
     "Marvex:quiver:InvalidArgument"},
    {"fill3", "", "fill3: invalid argument: fill3: expected X, Y, Z, and C data", "Marvex:fill3:InvalidArgument"},
    {"surf", "", "surf: invalid argument: surf: expected Z or X,Y,Z input", "Marvex:surf:InvalidArgument"},
    {"meshc", "", "meshc: invalid argument: meshc: expected Z or X,Y,Z input", "Marvex:meshc:InvalidArgument"},
    {"imagesc", "", "imagesc: invalid argument: imagesc: expected Z or X,Y,Z input", "Marvex:imagesc:InvalidArgument"},
    {"patch", "", "patch: invalid argument: expected input data", "Marvex:patch:InvalidArgument"},
    {"patch", "1048576", "patch: invalid argument: expected data after axes handle", "Marvex:patch:InvalidArgument"},
    {"bar", "", "bar: invalid argument: expected at least one input", "Marvex:bar:InvalidArgument"},
    {"histogram", "", "histogram: invalid argument: expected data input", "Marvex:histogram:InvalidArgument"},
    {"histogram", "1048576", "histogram: invalid argument: expected data after axes handle",
     "Marvex:histogram:InvalidArgument"},
    {"heatmap", "", "heatmap: invalid argument: expected CData or XValues,YValues,CData input",
     "Marvex:heatmap:InvalidArgument"},
    {"scatter", "1048576, 1", "scatter: invalid argument: expected X and Y data after axes handle",
     "Marvex:scatter:InvalidArgument"},
    {"scatter3", "1048576, 1, 2", "scatter3: invalid argument: expected X, Y, and Z data after axes handle",
     "Marvex:scatter3:InvalidArgument"},
    {"text", "", "text: invalid argument: expected text(x, y, label) or text(x, y, z, label)",
     "Marvex:text:InvalidArgument"},
};

// The whole table runs in one test against one registry. Since the calls are expected to fail, a
// row should not depend on what an earlier row left behind; a new row whose call succeeds would
// break that.
TEST_F(NoDataErrors, NameTheBuiltinAsTheirRowsWrapThem) {
    // The fixture starts with a fresh registry, so axes have to be created before the table can
    // use 1048576 as a handle. Without this step the number would name no existing axes and the
    // rows about data after a handle would not be testing what they say.
    ASSERT_TRUE(call("gca", std::vector<Value>{}));
    expect_named_failures(kRows);
}

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
