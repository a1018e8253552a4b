// The GPU layer's Vulkan objects: shared between its implementation files only.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "marvex/marvex-plot/gpu/gpu.hpp"

namespace marvex_plot::gpu {

// Longest wait for submitted work before it counts as hung.
inline constexpr std::uint64_t kFenceTimeoutNs = 60'000'000'000ull;

std::string vk_result_text(VkResult result);
VkFormat vk_format(TextureFormat format);
VkCompareOp vk_compare(CompareFunction compare);

struct InstanceState {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool debug_utils = false;
    std::atomic<std::uint64_t> validation_errors{0};
    mutable std::mutex messages_mutex;
    std::vector<std::string> messages;
    ~InstanceState();
};

using KeepAlive = std::vector<std::shared_ptr<const void>>;

// A host-visible buffer used to stage queue writes until their submission finishes.
struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::uint8_t* mapped = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t used = 0;
};

struct PendingMap {
    std::shared_ptr<BufferState> buffer;
    std::uint64_t serial = 0;
    bool ok = true;
    std::function<void(bool)> done;
};

struct InFlight {
    std::uint64_t serial = 0;
    VkFence fence = VK_NULL_HANDLE;
    std::vector<VkCommandPool> pools;
    std::vector<StagingChunk> staging;
    KeepAlive keep;
};

// Large device memory given back, kept a second for the next allocation of about its size: an export
// makes the same attachments and buffers every time, and on a CPU device, whose device memory is host
// memory, allocating them anew each time leaves holes in the host heap that later ones do not fit.
struct KeptMemory {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::uint32_t type = 0;
    void* mapped = nullptr;
    std::chrono::steady_clock::time_point since;
};

struct DeviceState {
    std::shared_ptr<InstanceState> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    VkPhysicalDeviceMemoryProperties memory{};
    AdapterInfo info;
    Limits limits;
    Features features;
    PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;

    // Queue state, under queue_mutex: the writes staged for the next submission and the work in flight.
    std::mutex queue_mutex;
    VkCommandPool pending_pool = VK_NULL_HANDLE;
    VkCommandBuffer pending_cmd = VK_NULL_HANDLE;
    std::vector<StagingChunk> pending_staging;
    KeepAlive pending_keep;
    std::vector<std::shared_ptr<BufferState>> pending_buffers;
    std::uint64_t next_serial = 1;
    std::uint64_t completed_serial = 0;
    std::vector<InFlight> in_flight;  // in submission order
    std::vector<PendingMap> maps;

    std::mutex slots_mutex;
    std::map<std::string, std::shared_ptr<void>, std::less<>> slots;

    std::mutex kept_mutex;
    std::vector<KeptMemory> kept;  // oldest first
    VkDeviceSize kept_bytes = 0;
    std::weak_ptr<DeviceState> weak_self;  // for the sweeper of kept memory

    ~DeviceState();

    // Memory of at least `size` bytes of memory type `type`: a kept allocation of at most a quarter more
    // when there is one, else a new one; its size in `got` and its mapping, if it has one, in `mapped`.
    bool allocate_memory(VkDeviceSize size, std::uint32_t type, VkDeviceMemory& memory, VkDeviceSize& got,
                         void*& mapped);
    // Gives memory back: a large allocation is kept for reuse (mapped or not), any other freed.
    void release_memory(VkDeviceMemory memory, VkDeviceSize size, std::uint32_t type, void* mapped);
    // Frees the kept memory released a second ago or earlier; true while some is kept.
    bool sweep_kept_memory();
    // Frees all the kept memory now; true when there was some.
    bool free_kept_memory();

    void report_error(std::string text) const;
    // A memory type with `want` among `bits`, else one with `fallback`; UINT32_MAX when none.
    std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags fallback) const;
    void name(VkObjectType type, std::uint64_t handle, const std::string& label) const;
    // Begins the pending-writes command buffer when needed (queue_mutex held).
    bool begin_pending();
    // Room for `size` bytes of staged data (queue_mutex held).
    StagingChunk* staging_for(std::uint64_t size);
    // Retires finished submissions in order (queue_mutex held); returns the callbacks now due.
    std::vector<PendingMap> retire_locked();
    // Waits (60 s at most) for every submission in flight (queue_mutex held).
    void wait_in_flight_locked();
};

// Makes the process wait at exit for the device's work in flight, before the driver's own static
// objects are destroyed: a driver thread still executing a submission (lavapipe compiles shaders on
// its queue thread) would otherwise run into them.
void finish_at_exit(const std::shared_ptr<DeviceState>& state);

// Keeps the device's queue drained while users hold it; breaks the cycle between the device and the
// objects its submissions keep alive.
struct DeviceOwner {
    std::shared_ptr<DeviceState> state;
    ~DeviceOwner();
};

struct BufferState {
    std::shared_ptr<DeviceState> device;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize memory_size = 0;
    std::uint32_t memory_type = 0;
    std::uint8_t* mapped = nullptr;  // persistent mapping of the whole allocation
    std::uint64_t size = 0;
    std::uint32_t usage = 0;
    std::string label;
    std::atomic<std::uint64_t> last_serial{0};
    enum class Map : std::uint8_t { Unmapped, Pending, Mapped } map_state = Map::Unmapped;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    ~BufferState();
};

struct TextureState {
    std::shared_ptr<DeviceState> device;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize memory_size = 0;
    std::uint32_t memory_type = 0;
    TextureDescriptor desc;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as recorded so far
    ~TextureState();
};

struct TextureViewState {
    std::shared_ptr<TextureState> texture;
    VkImageView view = VK_NULL_HANDLE;
    ~TextureViewState();
};

struct SamplerState {
    std::shared_ptr<DeviceState> device;
    VkSampler sampler = VK_NULL_HANDLE;
    SamplerDescriptor desc;
    ~SamplerState();
};

struct BindGroupLayoutState {
    std::shared_ptr<DeviceState> device;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    BindGroupLayoutDescriptor desc;
    ~BindGroupLayoutState();
};

struct BindGroupState {
    std::shared_ptr<DeviceState> device;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::string label;
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<std::shared_ptr<BufferState>> buffers;
    KeepAlive keep;
    ~BindGroupState();
};

struct PipelineLayoutState {
    std::shared_ptr<DeviceState> device;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
    ~PipelineLayoutState();
};

struct ShaderModuleState {
    std::shared_ptr<DeviceState> device;
    VkShaderModule module = VK_NULL_HANDLE;
    std::string label;
    ~ShaderModuleState();
};

struct RenderPipelineState {
    std::shared_ptr<DeviceState> device;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::shared_ptr<PipelineLayoutState> layout;
    RenderPipelineDescriptor desc;
    ~RenderPipelineState();
};

struct ComputePipelineState {
    std::shared_ptr<DeviceState> device;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::shared_ptr<PipelineLayoutState> layout;
    ComputePipelineDescriptor desc;
    ~ComputePipelineState();
};

// A command buffer being recorded, and after `finish` the recorded one.
struct EncoderState {
    std::shared_ptr<DeviceState> device;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    std::string label;
    KeepAlive keep;
    std::vector<std::shared_ptr<BufferState>> buffers;
    bool failed = false;
    bool finished = false;
    bool submitted = false;
    enum class Pass : std::uint8_t { None, Render, Compute } pass = Pass::None;
    // Bind state of the open pass: sets are bound with the current pipeline's layout at each draw.
    std::shared_ptr<PipelineLayoutState> pass_layout;
    std::vector<std::shared_ptr<BindGroupState>> pass_groups;
    std::uint32_t dirty_groups = 0;
    std::uint32_t pass_height = 0;
    std::uint32_t pass_samples = 1;
    ~EncoderState();

    // Records a validation failure: the command buffer will not be submitted.
    void fail(const std::string& text);
    bool recording(const char* what, Pass needed);
    void use(const std::shared_ptr<BufferState>& buffer);
    void barrier(std::span<const VkImageMemoryBarrier2> images);
    void transition(TextureState& texture, VkImageLayout layout, std::vector<VkImageMemoryBarrier2>& out);
    bool bind_groups(VkPipelineBindPoint point);
};

// The whole-subresource range of a texture.
VkImageSubresourceRange subresource_range(const TextureState& texture);

}  // namespace marvex_plot::gpu
