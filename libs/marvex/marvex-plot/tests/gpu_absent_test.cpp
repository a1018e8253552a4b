// Without a usable Vulkan device the export fails with the adapter error, so that print can fall back to
// its software path. The loader reads the driver list when an instance is made, so each test points it
// elsewhere first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "marvex/marvex-plot/export/native_surface.hpp"

namespace marvex_plot::export_ {
namespace {

void use_drivers(const char* files) {
    ::setenv("VK_DRIVER_FILES", files, 1);
    ::setenv("VK_ICD_FILENAMES", files, 1);
}

TEST(GpuAbsent, NoDriverGivesTheAdapterError) {
    use_drivers("/nonexistent/icd.json");
    auto renderer = render_figure_native_surface(64, 48);
    ASSERT_FALSE(renderer);
    EXPECT_EQ(renderer.error(), "Failed to find suitable GPU adapter");
    EXPECT_FALSE(shared_gpu_context());
    // Nothing is kept: the next export tries again and fails the same way.
    EXPECT_EQ(render_figure_native_surface(1, 1).error(), "Failed to find suitable GPU adapter");
}

// A driver without its hardware: the instance is made, enumerating the devices fails.
TEST(GpuAbsent, DriverWithoutItsHardwareGivesTheAdapterError) {
    if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has a GPU device node";
    use_drivers("/usr/share/vulkan/icd.d/intel_icd.x86_64.json");
    auto context = create_headless_gpu_context();
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), "Failed to find suitable GPU adapter");
}

}  // namespace
}  // namespace marvex_plot::export_
