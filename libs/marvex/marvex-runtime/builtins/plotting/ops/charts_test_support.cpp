/*
 * Gives chart tests their input values, a reader for call results, and checks on figure 1. An
 * UnchangedFigure takes its baseline of revision and element count when it is built, and each
 * later expect() compares with that same baseline, so a test must not change figure 1 on purpose
 * in between. printed_pixels_near leaves the process: it prints to a file and counts in Python, so
 * it needs /usr/bin/python3 with Pillow.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/charts_test_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace marvex_runtime::testing::plot_ops {

UnchangedFigure::UnchangedFigure() {
    place_test_line();
    revision_ = revision_of(1);
    elements_ = figure_copy(1).plots.size();
}

void UnchangedFigure::expect(std::string_view label, std::string_view name, std::initializer_list<Value> args,
                             std::string_view message, const char* identifier) const {
    expect_failure(label, name, args, message, identifier);
    EXPECT_EQ(revision_of(1), revision_) << label;
    EXPECT_EQ(figure_copy(1).plots.size(), elements_) << label;
}

Value column(std::vector<double> values) {
    const std::uint64_t n = values.size();
    return Value(make_tensor_2d(std::move(values), n, 1).value());
}

// A failed call or a result that is not numeric records a test failure and gives an empty vector,
// so the calling test runs on and must cope with no numbers. k matters only for an output list; a
// plain number or tensor ignores it.
std::vector<double> numbers_of(const BuiltinResult& r, std::size_t k) {
    EXPECT_TRUE(r) << failure_of(r);
    if (!r) return {};
    const Value* v = &*r;
    if (auto* list = v->get_if<OutputList>()) v = &list->values.at(k);
    if (auto* d = v->get_if<double>()) return {*d};
    if (auto* t = v->get_if<Tensor>()) return std::vector<double>(t->data.begin(), t->data.end());
    ADD_FAILURE() << "not numeric: " << v->fmt_debug();
    return {};
}

std::size_t plotting_handles() { return builtins::plotting::plot_registry()->handles.entries.size(); }

std::size_t printed_pixels_near(std::array<int, 3> rgb) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qv_chart_print_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path png = dir / "chart.png", out = dir / "count.txt";
    EXPECT_TRUE(call("print", {chars(png.string())}));
    const std::string near = "abs(p[0] - " + std::to_string(rgb[0]) + ") < 40 and abs(p[1] - " + std::to_string(rgb[1]) +
                             ") < 40 and abs(p[2] - " + std::to_string(rgb[2]) + ") < 40";
    const std::string script = "from PIL import Image; im = Image.open('" + png.string() +
                               "').convert('RGB'); print(sum(1 for p in im.getdata() if " + near + "))";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // Stays 0 if the count file cannot be read.
    std::size_t count = 0;
    std::ifstream(out) >> count;
    fs::remove_all(dir);
    return count;
}

Value ramp(std::size_t n, double step) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) * step;
    return row(std::move(v));
}

Value matrix_of(std::vector<double> col_major, std::uint64_t rows, std::uint64_t cols) {
    return Value(make_tensor_2d(std::move(col_major), rows, cols).value());
}

}  // namespace marvex_runtime::testing::plot_ops
