// A thin GPU layer in the WebGPU style over Vulkan 1.3: instances and adapters, devices with one queue,
// buffers (initial contents, queue writes, read mapping), 2-D textures and views, samplers, bind groups,
// render and compute pipelines from SPIR-V, and command encoders with render passes (resolve targets,
// indexed and indirect draws), compute passes and copies.
//
// Every object is a shared handle: copies are new references, and the GPU object goes away with the
// last one once no submitted work still uses it. Queue writes take effect before the commands of the
// next submission. Validation failures (bad ranges, missing usages, failed creation) do not throw: they
// go to the innermost error scope of the calling thread (`Device::push_error_scope`), else to the log,
// and the affected object or command does nothing. Texture layouts are tracked in recording order, so
// command buffers are submitted in the order they were finished.
// Render passes keep WebGPU's conventions: y up in clip space, depth 0..1, viewport origin top-left.
// Vulkan's headers stay in the implementation files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_plot::gpu {

struct InstanceState;
struct DeviceState;
struct DeviceOwner;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct RenderPipelineState;
struct ComputePipelineState;
struct EncoderState;

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view device_type_name(DeviceType type);

// Vulkan's driver identifier of Mesa's CPU driver (lavapipe / llvmpipe).
inline constexpr std::uint32_t kDriverIdMesaLlvmpipe = 13;

struct AdapterInfo {
    std::string name;
    std::string driver;
    std::string driver_info;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    DeviceType device_type = DeviceType::Other;
    std::string backend = "Vulkan";
    std::uint32_t driver_id = 0;
    std::uint32_t api_version = 0;
};

struct Limits {
    std::uint32_t max_texture_dimension_2d = 0;
    std::uint32_t max_bind_groups = 0;
    std::uint64_t max_uniform_buffer_binding_size = 0;
    std::uint64_t max_storage_buffer_binding_size = 0;
    std::uint64_t min_uniform_buffer_offset_alignment = 0;
    std::uint64_t min_storage_buffer_offset_alignment = 0;
    std::uint32_t max_vertex_attributes = 0;
    std::uint32_t max_compute_workgroup_size_x = 0;
    std::uint32_t max_compute_invocations_per_workgroup = 0;
    std::uint32_t max_compute_workgroups_per_dimension = 0;
    // The largest buffer: the device's buffer size and allocation size limits, each buffer having an
    // allocation of its own.
    std::uint64_t max_buffer_size = 0;
    // Bit k set: 2^k samples work for an Rgba8Unorm colour and a Depth32Float depth attachment alike.
    std::uint32_t sample_counts = 1;
};

struct Features {
    bool shader_f64 = false;
};

enum class TextureFormat : std::uint8_t { Rgba8Unorm, Rgba8UnormSrgb, Depth32Float };

struct BufferUsage {
    enum : std::uint32_t {
        MapRead = 1u << 0,
        MapWrite = 1u << 1,
        CopySrc = 1u << 2,
        CopyDst = 1u << 3,
        Index = 1u << 4,
        Vertex = 1u << 5,
        Uniform = 1u << 6,
        Storage = 1u << 7,
        Indirect = 1u << 8,
    };
};

struct TextureUsage {
    enum : std::uint32_t {
        CopySrc = 1u << 0,
        CopyDst = 1u << 1,
        TextureBinding = 1u << 2,
        StorageBinding = 1u << 3,
        RenderAttachment = 1u << 4,
    };
};

struct ShaderStage {
    enum : std::uint32_t { Vertex = 1u << 0, Fragment = 1u << 1, Compute = 1u << 2 };
};

// ---- resources ----

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
    bool mapped_at_creation = false;
    // Contents left as the allocation had them rather than zeros: only for a buffer that is written whole
    // before anything reads it.
    bool uninitialized = false;
};

class Buffer {
public:
    const std::string& label() const;
    std::uint64_t size() const;
    std::uint32_t usage() const;
    // Read (or write) mapping: `done(true)` runs from `Device::poll` once the work submitted so far that
    // uses the buffer has finished; `done(false)` when the buffer cannot be mapped.
    void map_async(std::uint64_t offset, std::optional<std::uint64_t> size, std::function<void(bool ok)> done);
    // The mapped bytes; empty when the range is not mapped.
    std::span<const std::uint8_t> mapped_range(std::uint64_t offset, std::uint64_t size) const;
    std::span<std::uint8_t> mapped_range_mut(std::uint64_t offset, std::uint64_t size);
    void unmap();
    explicit operator bool() const { return impl != nullptr; }
    bool operator==(const Buffer& other) const { return impl == other.impl; }

    std::shared_ptr<BufferState> impl;
};

struct TextureDescriptor {
    std::string label;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t sample_count = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::uint32_t usage = 0;
};

class TextureView;

class Texture {
public:
    const TextureDescriptor& descriptor() const;
    // The default view: the whole texture, all aspects.
    TextureView create_view() const;
    explicit operator bool() const { return impl != nullptr; }
    bool operator==(const Texture& other) const { return impl == other.impl; }

    std::shared_ptr<TextureState> impl;
};

class TextureView {
public:
    Texture texture() const;
    explicit operator bool() const { return impl != nullptr; }
    bool operator==(const TextureView& other) const { return impl == other.impl; }

    std::shared_ptr<TextureViewState> impl;
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    std::uint16_t max_anisotropy = 1;
};

class Sampler {
public:
    const SamplerDescriptor& descriptor() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<SamplerState> impl;
};

// ---- bind groups ----

enum class BindingType : std::uint8_t { UniformBuffer, StorageBuffer, ReadOnlyStorageBuffer, FilteringSampler, FloatTexture };

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    std::uint32_t visibility = 0;  // ShaderStage bits
    BindingType type = BindingType::UniformBuffer;
    bool operator==(const BindGroupLayoutEntry&) const = default;
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
public:
    const BindGroupLayoutDescriptor& descriptor() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<BindGroupLayoutState> impl;
};

// One resource of a bind group: a buffer range (the whole buffer by default), a sampler or a view.
struct BindGroupEntry {
    std::uint32_t binding = 0;
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;
    Sampler sampler;
    TextureView view;

    static BindGroupEntry whole_buffer(std::uint32_t binding, Buffer buffer);
    static BindGroupEntry of_sampler(std::uint32_t binding, Sampler sampler);
    static BindGroupEntry of_view(std::uint32_t binding, TextureView view);
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

class BindGroup {
public:
    const std::string& label() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<BindGroupState> impl;
};

// ---- pipelines ----

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
public:
    const std::string& label() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<PipelineLayoutState> impl;
};

struct ShaderModuleDescriptor {
    std::string label;
    std::span<const std::uint32_t> spirv;
};

class ShaderModule {
public:
    const std::string& label() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<ShaderModuleState> impl;
};

enum class VertexFormat : std::uint8_t { Float32, Float32x2, Float32x3, Float32x4, Uint32 };
enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line };
enum class StencilOperation : std::uint8_t { Keep, Zero, Replace };
enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstAlpha, OneMinusDstAlpha };
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32x4;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
    bool operator==(const VertexAttribute&) const = default;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    bool per_instance = false;
    std::vector<VertexAttribute> attributes;
    bool operator==(const VertexBufferLayout&) const = default;
};

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    std::optional<IndexFormat> strip_index_format;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
    PolygonMode polygon_mode = PolygonMode::Fill;
    bool unclipped_depth = false;
    bool conservative = false;
};

struct StencilFaceState {
    CompareFunction compare = CompareFunction::Always;
    StencilOperation fail_op = StencilOperation::Keep;
    StencilOperation depth_fail_op = StencilOperation::Keep;
    StencilOperation pass_op = StencilOperation::Keep;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    StencilFaceState stencil_front;
    StencilFaceState stencil_back;
    std::uint32_t stencil_read_mask = 0;
    std::uint32_t stencil_write_mask = 0;
    std::int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
};

struct MultisampleState {
    std::uint32_t count = 1;
    std::uint64_t mask = ~std::uint64_t{0};
    bool alpha_to_coverage_enabled = false;
};

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

struct ColorWrite {
    enum : std::uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    std::uint32_t write_mask = ColorWrite::All;
};

struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string vertex_entry = "vs_main";
    std::string fragment_entry = "fs_main";
    std::vector<VertexBufferLayout> buffers;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::vector<ColorTargetState> targets;
    bool multiview = false;
};

class RenderPipeline {
public:
    // The descriptor it was made from.
    const RenderPipelineDescriptor& descriptor() const;
    explicit operator bool() const { return impl != nullptr; }
    bool operator==(const RenderPipeline& other) const { return impl == other.impl; }

    std::shared_ptr<RenderPipelineState> impl;
};

struct ComputePipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string entry_point = "main";
    // Specialization constants (constant id, 32-bit value), e.g. a workgroup size.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> constants;
};

class ComputePipeline {
public:
    const ComputePipelineDescriptor& descriptor() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<ComputePipelineState> impl;
};

// ---- commands ----

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

struct RenderPassColorAttachment {
    TextureView view;
    TextureView resolve_target;  // empty: none
    LoadOp load_op = LoadOp::Clear;
    StoreOp store_op = StoreOp::Store;
    Color clear_value;
};

struct RenderPassDepthStencilAttachment {
    TextureView view;
    LoadOp depth_load_op = LoadOp::Clear;
    StoreOp depth_store_op = StoreOp::Store;
    float depth_clear_value = 1.0f;
};

struct RenderPassDescriptor {
    std::string label;
    std::vector<RenderPassColorAttachment> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

// A render pass being recorded; it ends with `end()` or when the object goes away. Viewport and scissor
// start as the whole attachment.
class RenderPass {
public:
    RenderPass() = default;
    explicit RenderPass(std::shared_ptr<EncoderState> encoder) : encoder_(std::move(encoder)) {}
    RenderPass(RenderPass&& other) noexcept = default;
    RenderPass& operator=(RenderPass&& other) noexcept;
    ~RenderPass();

    void set_pipeline(const RenderPipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    void draw_indirect(const Buffer& indirect, std::uint64_t offset);
    void end();

private:
    std::shared_ptr<EncoderState> encoder_;
};

class ComputePass {
public:
    ComputePass() = default;
    explicit ComputePass(std::shared_ptr<EncoderState> encoder) : encoder_(std::move(encoder)) {}
    ComputePass(ComputePass&& other) noexcept = default;
    ComputePass& operator=(ComputePass&& other) noexcept;
    ~ComputePass();

    void set_pipeline(const ComputePipeline& pipeline);
    void set_bind_group(std::uint32_t index, const BindGroup& group);
    void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void dispatch_workgroups_indirect(const Buffer& indirect, std::uint64_t offset);
    void end();

private:
    std::shared_ptr<EncoderState> encoder_;
};

class CommandBuffer {
public:
    explicit operator bool() const { return impl != nullptr; }
    std::shared_ptr<EncoderState> impl;
};

class CommandEncoder {
public:
    RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    ComputePass begin_compute_pass(const std::string& label = {});
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                               std::uint64_t destination_offset, std::uint64_t size);
    // Copies mip 0 of a 4-byte-per-texel texture; `bytes_per_row` is a multiple of 256 (`padded_bytes_per_row`).
    void copy_texture_to_buffer(const Texture& source, const Buffer& destination, std::uint64_t offset,
                                std::uint32_t bytes_per_row, std::uint32_t rows_per_image, std::uint32_t width,
                                std::uint32_t height);
    CommandBuffer finish();
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<EncoderState> impl;
};

// Row pitch of a texture-to-buffer copy: width x 4 bytes rounded up to the 256-byte alignment.
constexpr std::uint32_t padded_bytes_per_row(std::uint32_t width) { return (width + 63) / 64 * 256; }

// ---- device and queue ----

class Queue;

class Device {
public:
    const AdapterInfo& adapter_info() const;
    const Limits& limits() const;
    const Features& features() const;

    Buffer create_buffer(const BufferDescriptor& descriptor);
    // A buffer holding `contents`: its size is the length rounded up to 4 bytes (at least 4; 0 when empty).
    Buffer create_buffer_init(const std::string& label, std::span<const std::uint8_t> contents, std::uint32_t usage);
    Texture create_texture(const TextureDescriptor& descriptor);
    Sampler create_sampler(const SamplerDescriptor& descriptor);
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor);
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor);
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor);
    ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor);
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor);
    ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& descriptor);
    CommandEncoder create_command_encoder(const std::string& label = {});

    // Retires finished work and runs due map callbacks; with `wait`, first waits (60 s at most) until
    // everything submitted so far has finished.
    qv::Status<std::string> poll(bool wait);

    // Errors raised on this thread between push and pop; the first one is kept.
    void push_error_scope();
    std::optional<std::string> pop_error_scope();

    // Objects shared by every user of this device for its whole life (pipeline caches): the object under
    // `key`, made by `make` on first request.
    std::shared_ptr<void> shared_slot(std::string_view key, const std::function<std::shared_ptr<void>()>& make);

    // The bytes of large device memory given back lately and kept for the next allocation of about its
    // size (freed within about a second).
    std::uint64_t kept_memory_bytes() const;
    // Frees that memory now.
    void release_kept_memory();

    explicit operator bool() const { return impl != nullptr; }
    bool operator==(const Device& other) const { return impl == other.impl; }

    std::shared_ptr<DeviceOwner> impl;
};

// An error scope of the calling thread, popped on every way out of its block.
class ErrorScope {
public:
    explicit ErrorScope(Device& device) : device_(device) { device_.push_error_scope(); }
    ~ErrorScope() { (void)pop(); }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    // Closes the scope: the first error raised in it; nothing once closed.
    std::optional<std::string> pop() {
        if (!open_) return std::nullopt;
        open_ = false;
        return device_.pop_error_scope();
    }

private:
    Device& device_;
    bool open_ = true;
};

class Queue {
public:
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data);
    // Writes mip 0 of a 4-byte-per-texel texture from rows of `bytes_per_row` bytes.
    void write_texture(const Texture& texture, std::span<const std::uint8_t> data, std::uint32_t bytes_per_row,
                       std::uint32_t width, std::uint32_t height);
    void submit(std::vector<CommandBuffer> buffers);
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<DeviceOwner> impl;
};

struct DeviceAndQueue {
    Device device;
    Queue queue;
};

class Adapter {
public:
    const AdapterInfo& info() const { return info_; }
    const Limits& limits() const { return limits_; }
    const Features& features() const { return features_; }
    // A device with one queue that can draw and compute, and the optional features asked for. With
    // `tighter`, the device keeps to those limits where they are narrower than the adapter's (smaller
    // maxima, larger alignments, fewer sample counts), and its validation holds work to them.
    qv::Result<DeviceAndQueue, std::string> request_device(const Features& required = {},
                                                           const std::optional<Limits>& tighter = std::nullopt) const;

    std::shared_ptr<InstanceState> instance;
    void* physical_device = nullptr;
    AdapterInfo info_;
    Limits limits_;
    Features features_;
};

class Instance {
public:
    struct Options {
        // The Khronos validation layer with synchronisation checks; its errors are counted.
        bool validation = false;
    };
    // Fails when no Vulkan driver can be loaded. The first one bounds the process's malloc arenas, and
    // the threads of a CPU driver (lavapipe) to eight CPUs' worth unless LP_NUM_THREADS says otherwise.
    static qv::Result<Instance, std::string> create(const Options& options);
    // Every physical device; a failed enumeration is an error text, none found an empty list.
    qv::Result<std::vector<Adapter>, std::string> enumerate_adapters() const;
    std::uint64_t validation_error_count() const;
    std::vector<std::string> validation_messages() const;
    explicit operator bool() const { return impl != nullptr; }

    std::shared_ptr<InstanceState> impl;
};

// The preferred adapter of a list: discrete, integrated, virtual, then CPU devices, Vulkan 1.3 or newer.
std::optional<Adapter> choose_adapter(const std::vector<Adapter>& adapters);

// Views a span of plain values as bytes.
template <class T>
std::span<const std::uint8_t> as_bytes(std::span<const T> values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}
template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

}  // namespace marvex_plot::gpu
