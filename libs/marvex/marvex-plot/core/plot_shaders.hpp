// The renderer's shader programs as SPIR-V, compiled from shaders/ at build time.
#pragma once

#include <cstdint>
#include <span>

namespace marvex_plot::core {

enum class PlotShader : std::uint8_t { Line, Triangle, PointBillboard, GridPlane, ImageDirect, DirectLine, DirectPoint };

// One module holding the program's entry points vs_main and fs_main.
std::span<const std::uint32_t> plot_shader_spirv(PlotShader shader);

}  // namespace marvex_plot::core
