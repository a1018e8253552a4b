// The packers' common sequence: cached pipelines per shader and precision, and one dispatch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-plot/core/renderer.hpp"
#include "marvex/marvex-plot/gpu/gpu.hpp"

namespace marvex_plot::gpu::pack {

enum class Shader : std::uint8_t {
    Area,
    Line, Line3, ErrorBar, Bar, LineMarker, Stem, Stairs, Scatter2, Scatter3, Quiver,
    HistCounts, HistCountsW32, HistCountsW64, HistConvert, Contour, ContourFill,
    Surface, Image,
};

// The SPIR-V of a shader in its 32- or 64-bit variant.
std::span<const std::uint32_t> spirv(Shader shader, bool f64);

struct Labels {
    std::string shader, bind_layout, pipeline_layout, pipeline, uniforms, bind_group, encoder, pass;
};
// "<kind>-pack-shader", "<kind>-pack-bind-layout" and so on.
Labels labels(std::string_view kind);

struct Pipeline {
    BindGroupLayout layout;
    ComputePipeline pipeline;
};

// The compute pipeline of the shader with its bindings in order ('r' read-only storage, 'w' storage,
// 'u' uniform), made once per device and kept for the device's life: lavapipe compiles a pipeline
// when it is made.
Pipeline pipeline(Device& device, Shader shader, bool f64, const Labels& labels, std::string_view bindings);

// Binds the buffers in binding order, dispatches ceil(n / 256) workgroups and submits.
void dispatch(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
              const std::vector<Buffer>& buffers, std::uint32_t n);
// The same with the bindings given, ranges of buffers among them.
void dispatch(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
              std::vector<BindGroupEntry> entries, std::uint32_t n);

// A uniform buffer holding the block.
Buffer uniforms(Device& device, const std::string& label, std::span<const std::uint8_t> block,
                std::uint32_t usage = BufferUsage::Uniform | BufferUsage::CopyDst);
// An output vertex buffer of `slots` 48-byte vertices, zeros unless the shader writes every slot
// (`written_whole`); an error names a size past the device's storage range or a buffer the device could
// not make.
qv::Result<Buffer, std::string> vertex_buffer(Device& device, const std::string& label, std::uint64_t slots,
                                              bool written_whole = false);

// The vertex packers' run: the output of `slots` vertices ("<kind>-gpu-vertices") and the uniform
// block bound after the inputs, one dispatch of n invocations.
qv::Result<core::GpuVertexBuffer, std::string> run_vertex_pack(Device& device, Queue& queue, Shader shader, bool f64, std::string_view kind,
                                      std::string_view bindings, std::vector<Buffer> inputs,
                                      std::span<const std::uint8_t> params, std::uint64_t slots, std::uint32_t n,
                                      bool written_whole = false);

// Fails when a 64-bit variant is asked of a device without 64-bit float shaders.
bool f64_unsupported(const Device& device, bool f64);
inline constexpr std::string_view kNoF64 = "64-bit float shaders are not supported by this device";

}  // namespace marvex_plot::gpu::pack
