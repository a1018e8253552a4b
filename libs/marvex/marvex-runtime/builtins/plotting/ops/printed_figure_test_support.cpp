/*
 * Prints the current figure through a chosen drawing path and gives tests two ways to check it:
 * reading the PNG back as pixels, or having a Python probe measure it. Reading back pairs the
 * pixels with a layout computed from the current figure at the image's own size, so positions
 * found in the layout can be looked up directly in the pixels. Expected colours go through the
 * export's own packing before they are compared. The fixture sets the GPU switch and an emptied
 * folder for each test, and resets the switch afterwards.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

#include <png.h>

#include <cstdio>
#include <sstream>

#include "common/process/process.hpp"
#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_runtime::testing::plot_ops {

std::filesystem::path figure_artefacts(const std::filesystem::path& relative) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    // The fallback when no parent folder holds a CMake cache, or when the program's link cannot be
    // read and the path is empty.
    std::filesystem::path root = std::filesystem::temp_directory_path();
    for (auto d = program; !d.empty() && d != d.root_path(); d = d.parent_path())
        if (std::filesystem::exists(d / "CMakeCache.txt")) {
            root = d;
            break;
        }
    const std::filesystem::path dir = root / "figure-artefacts" / relative;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

marvex_plot::export_::FigureLayout print_layout(std::uint32_t width, std::uint32_t height) {
    marvex_plot::plots::Figure copy = figure_copy(current_figure());
    return marvex_plot::export_::layout_figure(copy, width, height, marvex_plot::styling::ThemeConfig{});
}

Pixel Printed::at(std::int64_t x, std::int64_t y) const {
    // Off-image positions give transparent black, which is_ink rejects, so a stray coordinate is
    // not read out of bounds.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Four bytes per pixel, row after row from the top: in an image 800 wide, (3, 2) starts at
    // byte (2 * 800 + 3) * 4 = 6412. The casts come before the multiplication to keep it in
    // std::size_t.
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::size_t Printed::ink(const PixelRect& r) const { return count(r, is_ink); }

Printed read_printed(const std::string& path) {
    Printed out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // This reads only the header, which supplies the size. On failure the result stays 0 x 0, so
    // at() answers transparent black everywhere.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return out;
    }
    // The format has to be set before PNG_IMAGE_SIZE, which depends on it: 800 x 600 in RGBA takes
    // 1,920,000 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << "cannot decode " << path;
    // The layout comes from the figure that is current now, not from the file, so read a print
    // back before changing the figure or making another one current.
    out.layout = print_layout(out.width, out.height);
    return out;
}

// Bright and nearly grey: the darkest channel is at least 185 and the spread at most 40. {200,
// 210, 220} passes, while {255, 200, 200} fails with a spread of 55. Alpha plays no part.
bool is_ink(const Pixel& p) {
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    return lo >= 185 && hi - lo <= 40;
}

bool near_colour(const Pixel& p, const Pixel& c, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - int(c[k])) > tolerance) return false;
    return true;
}

// Each cast keeps the low eight bits, with red lowest: 0xFF7AC659 gives {89, 198, 122, 255}. The
// packed alpha is replaced by 255.
Pixel packed_pixel(std::uint32_t p) {
    return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p >> 16), 255};
}

Pixel pixel_of(const marvex_plot::core::Rgba& colour) {
    return packed_pixel(marvex_plot::export_::to_packed_rgba8(colour));
}

Pixel colormap_pixel(const marvex_plot::core::ColorMap& map, double t) {
    const auto rgb = map.map_value(static_cast<float>(t));
    return pixel_of({rgb[0], rgb[1], rgb[2], 1});
}

void draw_with_colour_settings(const char* colormap, std::optional<std::pair<double, double>> limits,
                               bool settings_first, const std::function<void()>& draw) {
    // A failed ASSERT returns from this lambda only, so the drawing still goes ahead when the
    // settings come first.
    auto settings = [&] {
        if (colormap) {
            ASSERT_TRUE(call("colormap", {chars(colormap)}));
        }
        if (limits) {
            ASSERT_TRUE(call("caxis", {row({limits->first, limits->second})}));
        }
    };
    if (settings_first) {
        settings();
        // Hold keeps the axes that were just configured, so the drawing is added to them instead
        // of replacing them.
        ASSERT_TRUE(call("hold", {chars("on")}));
    }
    draw();
    if (!settings_first) settings();
}

void expect_bar_shows(const Printed& p, const marvex_plot::export_::Colorbar& bar, double t) {
    // Samples keep 2% away from the strip's ends, where the edge could be hit: t = 0 is read at
    // 0.02. The expected colour uses the same moved value, so the comparison stays fair.
    const double f = std::clamp(t, 0.02, 0.98);
    const PixelRect& strip = bar.strip;
    // Image rows count downwards while the bar's values rise, hence 1 - f: on a strip 200 pixels
    // high, f = 0.98 is read 4 pixels below its top.
    const Pixel shown = p.at(strip.x + strip.width / 2, static_cast<std::int64_t>(strip.y + strip.height * (1 - f)));
    EXPECT_TRUE(near_colour(shown, colormap_pixel(bar.map, f), 6)) << "the bar at " << f << ": " << colour_text(shown);
}

Measures probe_png(const std::vector<std::string>& args) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    qv::process::Command command;
    command.program = "/usr/bin/python3";
    // The script is looked up under QV_SOURCE_DIR, or under the working directory when that is
    // unset.
    command.args = {std::string(root ? root : ".") +
                    "/libs/marvex/marvex-runtime/builtins/plotting/ops/printed_figure_probe.py"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    auto out = qv::process::run(command);
    if (!out || out->exit_code != 0) {
        ADD_FAILURE() << "the probe failed: " << (out ? out->stderr_bytes : out.error().to_string());
        return {};
    }
    Measures m;
    std::istringstream lines(out->stdout_bytes);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::vector<double>& values = m[line.substr(0, eq)];
        std::istringstream fields(line.substr(eq + 1));
        // std::stod throws on a field that does not start with a number, so the probe must print
        // numbers after the equals sign.
        for (std::string f; std::getline(fields, f, ',');) values.push_back(std::stod(f));
    }
    return m;
}

double first_of(const Measures& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() || it->second.empty() ? NAN : it->second.front();
}

std::string colour_text(const Pixel& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

std::string packed_arg(std::uint32_t p) { return colour_text(packed_pixel(p)); }

std::string rgb_arg(const marvex_plot::core::Rgba& colour) { return colour_text(pixel_of(colour)); }

std::string pixel_arg(double x, double y) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f,%.1f", x, y);
    return buf;
}

std::string box_arg(const marvex_plot::core::PixelRect& b, std::uint32_t inset) {
    // Both edges move inwards: x = 10, width = 100 and inset = 2 give left 12 and right 108.
    return std::to_string(b.x + inset) + "," + std::to_string(b.y + inset) + "," + std::to_string(b.x + b.width - inset) +
           "," + std::to_string(b.y + b.height - inset);
}

double colour_distance(const std::vector<double>& measured, const marvex_plot::core::Rgba& expected) {
    if (measured.size() < 3) return INFINITY;
    const Pixel p = pixel_of(expected);
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(measured[k] - p[k]));
    return d;
}

void PrintedFigure::SetUp() {
    FreshRegistry::SetUp();
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(GetParam());
    // figure-artefacts/<suite>/<test>: the suite without its instantiation's prefix, the test with its
    // path's name.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string suite = info->test_suite_name(), name = info->name();
    // "Paths/PrintedPie" becomes "PrintedPie". Without a slash, rfind returns npos, and npos + 1
    // wraps to 0, which keeps the whole name.
    suite = suite.substr(suite.rfind('/') + 1);
    for (char& c : name)
        if (c == '/') c = '_';
    dir_ = figure_artefacts(std::filesystem::path(suite) / name);
    std::error_code ec;
    // Empties the folder of earlier prints but keeps the folder itself; the error code keeps a
    // failed removal from throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) std::filesystem::remove_all(entry, ec);
}

// The switch lives outside the fixture, so without this reset a software run would carry over into
// later tests.
void PrintedFigure::TearDown() { marvex_plot::export_::set_gpu_export_unavailable_for_testing(false); }

std::string PrintedFigure::print_png(const std::string& name) {
    const std::string path = (dir_ / (name + ".png")).string();
    EXPECT_TRUE(call("print", {chars("-dpng"), chars(path)})) << name;
    return path;
}

std::string export_path_name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Software" : "Gpu"; }

Value rows_matrix(const std::vector<std::vector<double>>& rows) {
    const std::uint64_t m = rows.size(), n = rows.empty() ? 0 : rows[0].size();
    std::vector<double> col_major(m * n);
    // Transposes into column-major order: element (i, j) goes to i + j * m, so in a matrix of 3
    // rows, (1, 2) lands at index 7.
    for (std::uint64_t i = 0; i < m; ++i)
        for (std::uint64_t j = 0; j < n; ++j) col_major[i + j * m] = rows[i][j];
    return Value(make_tensor_2d(std::move(col_major), m, n).value());
}

std::vector<double> steps(double first, double step, int n) {
    std::vector<double> v;
    // Each value is computed from the start rather than by repeated addition, so rounding does not
    // build up: steps(0, 0.5, 21) ends at 10.
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

std::array<float, 2> projected(const marvex_plot::export_::AxesLayout& axes, const marvex_plot::core::Vec3& p) {
    const auto v = marvex_plot::core::project_point_with_matrix(p, axes.box, marvex_plot::export_::axes_view_proj(axes), 0);
    return v ? std::array<float, 2>{v->x, v->y} : std::array<float, 2>{NAN, NAN};
}

}  // namespace marvex_runtime::testing::plot_ops
