/*
 * Prints the current figure to a PNG on the chosen export path, decodes the file to RGBA bytes and
 * lays out a copy of the figure at the decoded size, so that tests can look for colours where the
 * layout puts things. The choice of path is a switch outside these functions: it is set before the
 * print and put back straight after, before the file is read.
 */
#include "marvex/marvex-runtime/builtins/plotting/ops/print_layout_test_support.hpp"

#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "marvex/marvex-plot/export/cpu_surface.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-plot/styling/config.hpp"

namespace marvex_runtime::testing::plot_ops {

namespace {

// The build tree's figure-artefacts folder: beside the CMakeCache.txt above the test program.
std::filesystem::path artefacts() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    // Without a CMakeCache.txt on the way up, the program's own folder is kept. The root test ends
    // the walk, since the root is its own parent.
    for (auto d = dir; !d.empty() && d != d.root_path(); d = d.parent_path())
        if (std::filesystem::exists(d / "CMakeCache.txt")) {
            dir = d;
            break;
        }
    dir /= "figure-artefacts";
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace

Pixel Printed::at(std::int64_t x, std::int64_t y) const {
    // Outside the image the pixel is transparent black, which is_ink rejects but near_colour,
    // blind to alpha, matches with black.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::size_t Printed::ink(const PixelRect& r) const { return count(r, is_ink); }

bool is_ink(const Pixel& p) {
    const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
    // Light and almost neutral: {212, 220, 234} passes with a spread of 22, {89, 198, 122} fails
    // on its 89.
    return lo >= 185 && hi - lo <= 40;
}

bool near_colour(const Pixel& p, const Pixel& c, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(p[k]) - int(c[k])) > tolerance) return false;
    return true;
}

Pixel packed_pixel(std::uint32_t p) {
    // Red is the lowest byte, so 0x80E59933 gives {51, 153, 229, 255}; the top byte is dropped.
    return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p >> 16), 255};
}

Pixel pixel_of(const marvex_plot::core::Rgba& colour) {
    return packed_pixel(marvex_plot::export_::to_packed_rgba8(colour));
}

Printed print_current(const std::string& name, bool software) {
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(software);
    const std::string path = (artefacts() / (name + (software ? "_sw.png" : "_gpu.png"))).string();
    EXPECT_TRUE(call("print", {chars(path)})) << name;
    marvex_plot::export_::set_gpu_export_unavailable_for_testing(false);
    Printed out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return out;
    }
    // Must come before PNG_IMAGE_SIZE, which computes the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) ADD_FAILURE() << "cannot decode " << path;
    marvex_plot::plots::Figure copy = figure_copy(current_figure());
    out.layout = marvex_plot::export_::layout_figure(copy, out.width, out.height, marvex_plot::styling::ThemeConfig{});
    return out;
}

void PrintLayout::TearDown() { marvex_plot::export_::set_gpu_export_unavailable_for_testing(false); }

}  // namespace marvex_runtime::testing::plot_ops
