// The packers' shared steps and the axis-data buffers.
#include <fmt/format.h>

#include "marvex/marvex-plot/core/plot_renderer.hpp"
#include "marvex/marvex-plot/gpu/pack_internal.hpp"
#include "marvex/marvex-plot/gpu/packers.hpp"

namespace marvex_plot::gpu {

namespace pack {

Labels labels(std::string_view kind) {
    const std::string k(kind);
    return {k + "-pack-shader",   k + "-pack-bind-layout", k + "-pack-pipeline-layout", k + "-pack-pipeline",
            k + "-pack-uniforms", k + "-pack-bind-group",  k + "-pack-encoder",         k + "-pack-pass"};
}

Pipeline pipeline(Device& device, Shader shader, bool f64, const Labels& labels, std::string_view bindings) {
    const std::string key = fmt::format("pack:{}:{}:{}", static_cast<int>(shader), f64 ? 64 : 32, labels.bind_layout);
    auto made = device.shared_slot(key, [&]() -> std::shared_ptr<void> {
        BindGroupLayoutDescriptor layout_desc{labels.bind_layout, {}};
        for (std::uint32_t b = 0; b < bindings.size(); ++b) {
            const BindingType type = bindings[b] == 'u'   ? BindingType::UniformBuffer
                                     : bindings[b] == 'w' ? BindingType::StorageBuffer
                                                          : BindingType::ReadOnlyStorageBuffer;
            layout_desc.entries.push_back({b, ShaderStage::Compute, type});
        }
        auto out = std::make_shared<Pipeline>();
        out->layout = device.create_bind_group_layout(layout_desc);
        PipelineLayout pipeline_layout = device.create_pipeline_layout({labels.pipeline_layout, {out->layout}});
        ShaderModule module = device.create_shader_module({labels.shader, spirv(shader, f64)});
        ComputePipelineDescriptor desc;
        desc.label = labels.pipeline;
        desc.layout = pipeline_layout;
        desc.module = module;
        desc.entry_point = "main";
        desc.constants = {{0, kPackWorkgroupSize}};
        out->pipeline = device.create_compute_pipeline(desc);
        return out;
    });
    return *std::static_pointer_cast<Pipeline>(made);
}

void dispatch(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
              const std::vector<Buffer>& buffers, std::uint32_t n) {
    std::vector<BindGroupEntry> entries;
    for (std::uint32_t b = 0; b < buffers.size(); ++b) entries.push_back(BindGroupEntry::whole_buffer(b, buffers[b]));
    dispatch(device, queue, pipeline, labels, std::move(entries), n);
}

void dispatch(Device& device, Queue& queue, const Pipeline& pipeline, const Labels& labels,
              std::vector<BindGroupEntry> entries, std::uint32_t n) {
    BindGroup bind_group = device.create_bind_group({labels.bind_group, pipeline.layout, std::move(entries)});
    CommandEncoder encoder = device.create_command_encoder(labels.encoder);
    {
        ComputePass pass = encoder.begin_compute_pass(labels.pass);
        pass.set_pipeline(pipeline.pipeline);
        pass.set_bind_group(0, bind_group);
        const std::uint32_t groups = n / kPackWorkgroupSize + (n % kPackWorkgroupSize != 0 ? 1 : 0);
        if (groups > 0) pass.dispatch_workgroups(groups, 1, 1);
        pass.end();
    }
    queue.submit({encoder.finish()});
}

Buffer uniforms(Device& device, const std::string& label, std::span<const std::uint8_t> block, std::uint32_t usage) {
    return device.create_buffer_init(label, block, usage);
}

qv::Result<Buffer, std::string> vertex_buffer(Device& device, const std::string& label, std::uint64_t slots,
                                              bool written_whole) {
    // A zero-sized buffer cannot be bound; one vertex slot stands in for none.
    const std::uint64_t size = std::max<std::uint64_t>(slots, 1) * sizeof(core::Vertex);
    const std::uint64_t range = device.limits().max_storage_buffer_binding_size;
    if (size > range)
        return qv::fail(fmt::format("{}: {} bytes exceed the device's storage buffer range of {} bytes", label, size, range));
    // Copy-source too, so that the vertices can be read back.
    Buffer out = device.create_buffer({label, size,
                                       BufferUsage::Storage | BufferUsage::Vertex | BufferUsage::CopyDst | BufferUsage::CopySrc,
                                       false, written_whole});
    if (!out) return qv::fail(fmt::format("{}: the device could not allocate {} bytes", label, size));
    return out;
}

qv::Result<core::GpuVertexBuffer, std::string> run_vertex_pack(Device& device, Queue& queue, Shader shader, bool f64, std::string_view kind,
                                      std::string_view bindings, std::vector<Buffer> inputs,
                                      std::span<const std::uint8_t> params, std::uint64_t slots, std::uint32_t n,
                                      bool written_whole) {
    const Labels names = labels(kind);
    const Pipeline made = pipeline(device, shader, f64, names, bindings);
    Buffer out = QV_TRY(vertex_buffer(device, fmt::format("{}-gpu-vertices", kind), slots, written_whole));
    inputs.push_back(out);
    inputs.push_back(uniforms(device, names.uniforms, params));
    dispatch(device, queue, made, names, inputs, n);
    return core::GpuVertexBuffer{core::wrap_gpu_buffer(out), slots, std::nullopt};
}

bool f64_unsupported(const Device& device, bool f64) { return f64 && !device.features().shader_f64; }

}  // namespace pack

qv::Result<Buffer, std::string> axis_data_buffer(Device& device, std::string_view label, const AxisData& data,
                                                 bool f64) {
    if (const auto* buffer = std::get_if<Buffer>(&data)) return *buffer;
    constexpr std::uint32_t usage = BufferUsage::Storage | BufferUsage::CopyDst;
    if (const auto* f = std::get_if<std::vector<float>>(&data)) {
        if (f64) return qv::fail(fmt::format("{}': expected f64 axis data for f64 shader", label));
        return device.create_buffer_init(std::string(label), as_bytes(std::span<const float>(*f)), usage);
    }
    const auto& d = std::get<std::vector<double>>(data);
    if (!f64) return qv::fail(fmt::format("{}': expected f32 axis data for f32 shader", label));
    return device.create_buffer_init(std::string(label), as_bytes(std::span<const double>(d)), usage);
}

qv::Result<std::uint32_t, std::string> checked_contour_vertex_count(bool fits, std::uint64_t product) {
    if (!fits || product > 0xffffffffull) return qv::fail(std::string("contour: vertex count overflowed"));
    return static_cast<std::uint32_t>(product);
}

qv::Result<std::uint32_t, std::string> checked_contourf_vertex_count(bool fits, std::uint64_t product) {
    if (!fits || product > 0xffffffffull) return qv::fail(std::string("contourf: vertex count overflowed"));
    return static_cast<std::uint32_t>(product);
}

}  // namespace marvex_plot::gpu
