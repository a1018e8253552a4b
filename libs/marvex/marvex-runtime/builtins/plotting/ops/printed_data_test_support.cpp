/*
 * Prepares printing tests for either drawing path, writes the current figure to a PNG and turns a
 * Python probe's text output into named lists of numbers. A test prints first, then passes the
 * returned path, with positions worked out from the figure's layout, to the probe and compares the
 * measures that come back. The switch that disables the GPU export is set from the test's
 * parameter and cleared afterwards. The text helpers write positions, boxes and colours in the
 * comma-separated form of probe arguments.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_data_test_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "common/process/process.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace {

// The build tree: the nearest folder above the test program that holds a CMake cache.
std::filesystem::path build_root() {
    std::error_code ec;
    // With an error code the call does not throw: a failed read gives an empty path, the loop
    // below is skipped and the temporary directory is used.
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (auto p = at; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "CMakeCache.txt")) return p;
    return std::filesystem::temp_directory_path();
}

}  // namespace

Measures run_png_probe(const std::string& script, const std::vector<std::string>& args) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    qv::process::Command command;
    command.program = "/usr/bin/python3";
    command.args = {std::string(root ? root : ".") + "/libs/marvex/marvex-runtime/builtins/plotting/ops/" + script};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto out = qv::process::run(command);
    // A probe that could not be started and one that exited with a non-zero code end alike: a
    // recorded test failure and an empty map.
    if (!out || out->exit_code != 0) {
        ADD_FAILURE() << "the probe failed: " << (out ? out->stderr_bytes : out.error().to_string());
        return {};
    }
    Measures m;
    std::istringstream lines(out->stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The entry is made before its values are parsed, so "k=" leaves an empty list, "k=1,2.5"
        // gives {1, 2.5}, and a repeated key gathers the values of both lines.
        std::vector<double>& values = m[line.substr(0, eq)];
        std::istringstream fields(line.substr(eq + 1));
        for (std::string f; std::getline(fields, f, ',');) values.push_back(std::stod(f));
    }
    return m;
}

Measures probe_png(const std::vector<std::string>& args) { return run_png_probe("printed_data_probe.py", args); }

// A key without values counts as absent too. NaN fails ordered and equality comparisons, so a
// missing measure cannot pass such a check.
double first_of(const Measures& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() || it->second.empty() ? NAN : it->second.front();
}

Value rows_matrix(const std::vector<std::vector<double>>& rows) {
    const std::uint64_t m = rows.size(), n = rows.empty() ? 0 : rows[0].size();
    // Stored column by column: {{1, 2, 3}, {4, 5, 6}} becomes 1, 4, 2, 5, 3, 6. The first row sets
    // the width, so no other row may be shorter.
    std::vector<double> col_major(m * n);
    for (std::uint64_t i = 0; i < m; ++i)
        for (std::uint64_t j = 0; j < n; ++j) col_major[i + j * m] = rows[i][j];
    return Value(make_tensor_2d(std::move(col_major), m, n).value());
}

void PrintedData::SetUp() {
    FreshRegistry::SetUp();
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(GetParam());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = info->test_suite_name(), name = info->name();
    // Names of parameterised tests contain slashes, which would otherwise make nested folders.
    for (std::string* s : {&suite, &name})
        for (char& c : *s)
            if (c == '/') c = '_';
    dir_ = build_root() / "plot-artefacts" / suite / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void PrintedData::TearDown() { marvex_plot::export_::set_gpu_export_unavailable_for_testing(false); }

std::string PrintedData::print(const std::string& name) {
    const std::string path = (dir_ / (name + ".png")).string();
    EXPECT_TRUE(call("print", {chars("-dpng"), chars(path)}));
    return path;
}

marvex_plot::export_::FigureLayout print_layout() {
    auto f = figure_copy(current_figure());
    return marvex_plot::export_::layout_figure(f, 800, 600, marvex_plot::styling::ThemeConfig{});
}

std::vector<double> steps(double first, double step, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

std::string export_path_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Software" : "Gpu"; }

// Red is the lowest byte, then green, then blue; the top byte is left out. 0xFFC080FF gives
// "255,128,192".
std::string packed_arg(std::uint32_t p) {
    return std::to_string(p & 255) + "," + std::to_string((p >> 8) & 255) + "," + std::to_string((p >> 16) & 255);
}

std::string rgb_arg(const marvex_plot::core::Rgba& colour) { return packed_arg(marvex_plot::export_::to_packed_rgba8(colour)); }

std::string box_arg(const marvex_plot::core::PixelRect& b, std::uint32_t inset) {
    return std::to_string(b.x + inset) + "," + std::to_string(b.y + inset) + "," + std::to_string(b.x + b.width - inset) +
           "," + std::to_string(b.y + b.height - inset);
}

double colour_distance(const std::vector<double>& measured, const marvex_plot::core::Rgba& expected) {
    // Fewer than three channels count as infinitely far, so a tolerance check fails instead of
    // reading past the end.
    if (measured.size() < 3) return INFINITY;
    const std::uint32_t p = marvex_plot::export_::to_packed_rgba8(expected);
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(measured[k] - ((p >> (8 * k)) & 255)));
    return d;
}

std::array<float, 2> projected(const marvex_plot::export_::AxesLayout& axes, const marvex_plot::core::Vec3& p) {
    const auto v = marvex_plot::core::project_point_with_matrix(p, axes.box, marvex_plot::export_::axes_view_proj(axes), 0);
    return v ? std::array<float, 2>{v->x, v->y} : std::array<float, 2>{NAN, NAN};
}

std::string pixel_arg(double x, double y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f,%.1f", x, y);
    return buf;
}

}  // namespace marvex_runtime::testing::plot_ops
