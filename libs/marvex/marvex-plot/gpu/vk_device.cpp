// The device and its queue: submission, staged writes, polling, read mapping and error scopes.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/logging/log.hpp"
#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

constexpr std::string_view kTarget = "marvex_plot::gpu";
// Smallest chunk that staging_for creates, so many small writes share one buffer and one
// allocation. It must stay a multiple of 16, because `used` moves in steps of 16.
constexpr std::uint64_t kStagingChunk = 256 * 1024;

// The error scopes of this thread, innermost last: (device, first error).
thread_local std::vector<std::pair<const DeviceState*, std::optional<std::string>>> t_scopes;

// Copes with a half-built chunk, since staging_for calls it when allocation, binding or mapping
// fails. Freeing the memory also ends its mapping, and the reset turns a second call into a no-op.
void destroy_chunk(VkDevice device, StagingChunk& c) {
    if (c.buffer) vkDestroyBuffer(device, c.buffer, nullptr);
    if (c.memory) vkFreeMemory(device, c.memory, nullptr);
    c = {};
}

// The caller must know that the GPU is done with this entry, or that it never ran. Destroying a
// pool frees its command buffers too, so they are not freed one by one. Handles in `f` are not
// reset, so the entry has to be dropped afterwards.
void destroy_in_flight(VkDevice device, InFlight& f) {
    if (f.fence) vkDestroyFence(device, f.fence, nullptr);
    for (VkCommandPool pool : f.pools) vkDestroyCommandPool(device, pool, nullptr);
    for (StagingChunk& c : f.staging) destroy_chunk(device, c);
    f.keep.clear();
}

// Makes writes done in the `src` stages visible to reads and writes in the `dst` stages. It is a
// global memory barrier, so it names no buffer and covers them all.
void full_barrier(VkCommandBuffer cmd, VkPipelineStageFlags2 src, VkPipelineStageFlags2 dst) {
    VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    m.srcStageMask = src;
    m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    m.dstStageMask = dst;
    m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &m;
    vkCmdPipelineBarrier2(cmd, &dep);
}

}  // namespace

// ---- device ----

DeviceState::~DeviceState() {
    // A state whose device was never created has nothing to release.
    if (!device) return;
    std::vector<VkFence> fences;
    for (const InFlight& f : in_flight)
        if (f.fence) fences.push_back(f.fence);
    // Nothing may be destroyed while the GPU could still use it, so this wait comes before any
    // release. Entries without a fence were never handed to the queue and need no waiting.
    if (!fences.empty() && vkWaitForFences(device, static_cast<std::uint32_t>(fences.size()), fences.data(), VK_TRUE,
                                           kFenceTimeoutNs) != VK_SUCCESS)
        return;  // hung work: leaking the device beats waiting for ever
    for (InFlight& f : in_flight) destroy_in_flight(device, f);
    in_flight.clear();
    // Writes that were recorded but never submitted are dropped here together with their pool and
    // staging chunks.
    if (pending_pool) vkDestroyCommandPool(device, pending_pool, nullptr);
    for (StagingChunk& c : pending_staging) destroy_chunk(device, c);
    pending_keep.clear();
    // Slots, kept objects and kept memory have to go before vkDestroyDevice, which requires the
    // device's child objects to be gone.
    slots.clear();
    free_kept_memory();
    vkDestroyDevice(device, nullptr);
}

DeviceOwner::~DeviceOwner() {
    // Wait for the work in flight, then let go of what it kept alive: those objects refer to the device.
    std::vector<PendingMap> due;
    {
        std::lock_guard lock(state->queue_mutex);
        state->wait_in_flight_locked();
        // Callbacks in `due` are not called here. The vector is declared outside the block, so the
        // requests it holds are destroyed after both locks are released.
        due = state->retire_locked();
        state->maps.clear();
        state->pending_keep.clear();
        state->pending_buffers.clear();
    }
    std::lock_guard slots_lock(state->slots_mutex);
    state->slots.clear();
}

// The caller holds queue_mutex. The result of the wait is dropped, so returning does not prove
// that the work finished; retire_locked asks each fence again before it frees anything.
void DeviceState::wait_in_flight_locked() {
    std::vector<VkFence> fences;
    for (const InFlight& f : in_flight)
        if (f.fence) fences.push_back(f.fence);
    if (!fences.empty())
        vkWaitForFences(device, static_cast<std::uint32_t>(fences.size()), fences.data(), VK_TRUE, kFenceTimeoutNs);
}

namespace {

// The devices made so far; never destroyed, as it is read at exit.
struct LiveDevices {
    std::mutex mutex;
    std::vector<std::weak_ptr<DeviceState>> devices;
};
LiveDevices& live_devices() {
    static LiveDevices* d = new LiveDevices();
    return *d;
}

void finish_live_devices() {
    LiveDevices& live = live_devices();
    std::vector<std::shared_ptr<DeviceState>> devices;
    {
        // The list lock is held just long enough to take strong references. These keep each state,
        // and the queue_mutex locked below, alive during the wait, which can be long.
        std::lock_guard lock(live.mutex);
        for (const auto& weak : live.devices)
            if (auto d = weak.lock()) devices.push_back(std::move(d));
    }
    for (const auto& d : devices) {
        std::lock_guard lock(d->queue_mutex);
        d->wait_in_flight_locked();
    }
}

}  // namespace

// Registered after the driver was loaded (its device exists), the handler runs before the
// driver's static destructors.
void finish_at_exit(const std::shared_ptr<DeviceState>& state) {
    LiveDevices& live = live_devices();
    std::lock_guard lock(live.mutex);
    // Drops entries of devices that are gone, so the list does not grow as devices come and go.
    std::erase_if(live.devices, [](const std::weak_ptr<DeviceState>& d) { return d.expired(); });
    // A function-local static is initialised once, so the handler is registered by the first
    // device and not again by later ones.
    [[maybe_unused]] static const bool registered = std::atexit(finish_live_devices) == 0;
    live.devices.push_back(state);
}

// Hands the error to the innermost scope that the calling thread opened for this device, passing
// over scopes of other devices. A scope keeps its first error and swallows later ones. Without a
// matching scope the text goes to the log as a warning.
void DeviceState::report_error(std::string text) const {
    for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
        if (it->first != this) continue;
        if (!it->second) it->second = std::move(text);
        return;
    }
    qv::log::write(qv::log::Level::warn, kTarget, "marvex-plot: gpu.uncaptured_error " + text);
}

// Tries `want` on every memory type before it tries `fallback`, so a later type with the wanted
// flags beats an earlier one that just meets the fallback. With bits 0b0110, types 1 and 2 are
// candidates. UINT32_MAX means that none fits, and callers must check for it.
std::uint32_t DeviceState::memory_type(std::uint32_t bits, VkMemoryPropertyFlags want,
                                       VkMemoryPropertyFlags fallback) const {
    for (VkMemoryPropertyFlags flags : {want, fallback})
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return UINT32_MAX;
}

void DeviceState::name(VkObjectType type, std::uint64_t handle, const std::string& label) const {
    if (!set_object_name || label.empty() || handle == 0) return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = label.c_str();
    set_object_name(device, &info);
}

// Opens the command buffer that collects staged writes until the next submit; a no-op if one is
// open already. Called with queue_mutex held. On failure both pending handles are null again, so a
// later write can retry.
bool DeviceState::begin_pending() {
    if (pending_cmd) return true;
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = queue_family;
    if (vkCreateCommandPool(device, &pool_info, nullptr, &pending_pool) != VK_SUCCESS) {
        pending_pool = VK_NULL_HANDLE;
        return false;
    }
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = pending_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkAllocateCommandBuffers(device, &alloc, &pending_cmd) != VK_SUCCESS ||
        vkBeginCommandBuffer(pending_cmd, &begin) != VK_SUCCESS) {
        // Destroying the pool also frees the command buffer, if it was allocated before
        // vkBeginCommandBuffer failed.
        vkDestroyCommandPool(device, pending_pool, nullptr);
        pending_pool = VK_NULL_HANDLE;
        pending_cmd = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Finds room for `size` bytes in the last pending chunk, or adds a new chunk; the tail of a full
// chunk stays unused. The caller copies to mapped + used and advances `used` itself. The pointer
// refers into pending_staging, so the next call that adds a chunk may invalidate it.
StagingChunk* DeviceState::staging_for(std::uint64_t size) {
    if (!pending_staging.empty()) {
        StagingChunk& last = pending_staging.back();
        // Capacity and `used` are both multiples of 16, so a write that fits still fits once
        // rounded up, and the subtraction cannot wrap below zero.
        if (last.capacity - last.used >= size) return &last;
    }
    StagingChunk c;
    // Writes advance `used` in steps of 16 bytes: a chunk made for one large write holds its rounded size.
    c.capacity = std::max((size + 15) / 16 * 16, kStagingChunk);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = c.capacity;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateBuffer(device, &info, nullptr, &c.buffer) != VK_SUCCESS) return nullptr;
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, c.buffer, &req);
    // Coherent memory needs no explicit flush after the memcpy in the write methods.
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = memory_type(req.memoryTypeBits, host, host);
    void* mapped = nullptr;
    if (alloc.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(device, &alloc, nullptr, &c.memory) != VK_SUCCESS ||
        vkBindBufferMemory(device, c.buffer, c.memory, 0) != VK_SUCCESS ||
        vkMapMemory(device, c.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        destroy_chunk(device, c);
        return nullptr;
    }
    c.mapped = static_cast<std::uint8_t*>(mapped);
    pending_staging.push_back(c);
    return &pending_staging.back();
}

// Frees finished submissions and returns the map requests that can be answered. The caller holds
// queue_mutex and runs the callbacks after letting it go, as poll does.
std::vector<PendingMap> DeviceState::retire_locked() {
    std::size_t done = 0;
    for (; done < in_flight.size(); ++done) {
        InFlight& f = in_flight[done];
        // Stops at the first unfinished entry so that completed_serial covers everything before
        // it. If 5 and 7 are done but 6 is not, it stays at 5. This relies on in_flight being in
        // serial order, which submit ensures by numbering and appending under one lock. An entry
        // without a fence counts as done once it is reached.
        if (f.fence && vkGetFenceStatus(device, f.fence) != VK_SUCCESS) break;
        completed_serial = f.serial;
        destroy_in_flight(device, f);
    }
    in_flight.erase(in_flight.begin(), in_flight.begin() + static_cast<std::ptrdiff_t>(done));
    std::vector<PendingMap> due, waiting;
    for (PendingMap& m : maps) {
        // A request waits until the submission with its serial has retired. Failed requests (`ok`
        // false) have nothing to wait for and are returned at once.
        if (m.ok && m.serial > completed_serial) {
            waiting.push_back(std::move(m));
            continue;
        }
        // A buffer that left the Pending state in the meantime keeps its new state, though its
        // callback is still delivered.
        if (m.ok && m.buffer->map_state == BufferState::Map::Pending) m.buffer->map_state = BufferState::Map::Mapped;
        due.push_back(std::move(m));
    }
    maps = std::move(waiting);
    return due;
}

const AdapterInfo& Device::adapter_info() const { return impl->state->info; }
const Limits& Device::limits() const { return impl->state->limits; }
const Features& Device::features() const { return impl->state->features; }

// Retires finished work and runs the map callbacks on the calling thread. With `wait` it first
// blocks on the fences in flight, holding queue_mutex, so writes and submits from other threads
// block as well. A failed wait returns before anything is retired.
qv::Status<std::string> Device::poll(bool wait) {
    DeviceState& s = *impl->state;
    std::vector<PendingMap> due;
    {
        std::lock_guard lock(s.queue_mutex);
        if (wait) {
            std::vector<VkFence> fences;
            for (const InFlight& f : s.in_flight)
                if (f.fence) fences.push_back(f.fence);
            if (!fences.empty()) {
                const VkResult r = vkWaitForFences(s.device, static_cast<std::uint32_t>(fences.size()), fences.data(),
                                                   VK_TRUE, kFenceTimeoutNs);
                if (r == VK_TIMEOUT) return qv::fail(std::string("GPU work did not finish within 60 s"));
                if (r != VK_SUCCESS) return qv::fail("waiting for the GPU failed: " + vk_result_text(r));
            }
        }
        due = s.retire_locked();
    }
    // Runs after queue_mutex is released, so a callback may itself write, submit or poll.
    for (PendingMap& m : due) m.done(m.ok);
    return qv::Ok{};
}

// Scopes belong to the calling thread, so push, the guarded calls and pop must happen on the same
// one. The raw pointer is just compared, never followed.
void Device::push_error_scope() { t_scopes.emplace_back(impl->state.get(), std::nullopt); }

std::optional<std::string> Device::pop_error_scope() {
    for (auto it = t_scopes.rbegin(); it != t_scopes.rend(); ++it) {
        if (it->first != impl->state.get()) continue;
        std::optional<std::string> error = std::move(it->second);
        // Turns the reverse iterator into a forward one to the same element. With three scopes and
        // `it` at index 1, it.base() is index 2 and next(it).base() is index 1.
        t_scopes.erase(std::next(it).base());
        return error;
    }
    return std::nullopt;
}

// `make` runs with slots_mutex held, so two threads asking for the same key cannot both build the
// object. It should therefore be short and not ask for another slot itself.
std::shared_ptr<void> Device::shared_slot(std::string_view key, const std::function<std::shared_ptr<void>()>& make) {
    DeviceState& s = *impl->state;
    std::lock_guard lock(s.slots_mutex);
    auto it = s.slots.find(key);
    if (it != s.slots.end()) return it->second;
    auto made = make();
    s.slots.emplace(std::string(key), made);
    return made;
}

// ---- queue ----

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) {
    DeviceState& s = *impl->state;
    if (!buffer) return s.report_error("write_buffer: invalid buffer");
    const BufferState& b = *buffer.impl;
    if (!(b.usage & BufferUsage::CopyDst))
        return s.report_error("write_buffer: buffer '" + b.label + "' lacks the copy-destination usage");
    if (offset % 4 != 0 || data.size() % 4 != 0)
        return s.report_error("write_buffer: offset and size must be multiples of 4");
    // Comparing with b.size - offset avoids an overflow in offset + size. With 16 bytes at offset
    // 8 of a 20-byte buffer, 16 exceeds 12 and the write is refused.
    if (offset > b.size || data.size() > b.size - offset)
        return s.report_error("write_buffer: " + std::to_string(data.size()) + " bytes at " + std::to_string(offset) +
                              " overrun buffer '" + b.label + "' of " + std::to_string(b.size) + " bytes");
    if (data.empty()) return;
    // Held until the copy is recorded and the buffer is listed, so a submit on another thread
    // cannot take the chunk away halfway.
    std::lock_guard lock(s.queue_mutex);
    // Must be read before begin_pending, which sets pending_cmd.
    const bool earlier = s.pending_cmd != VK_NULL_HANDLE;
    StagingChunk* chunk = s.begin_pending() ? s.staging_for(data.size()) : nullptr;
    if (!chunk) return s.report_error("write_buffer: out of staging memory");
    std::memcpy(chunk->mapped + chunk->used, data.data(), data.size());
    // Copies in one command buffer have no implied order in memory. The barrier makes overlapping
    // writes land in call order; the first write has nothing before it to wait for.
    if (earlier) full_barrier(s.pending_cmd, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT);
    VkBufferCopy region{chunk->used, offset, data.size()};
    vkCmdCopyBuffer(s.pending_cmd, chunk->buffer, b.buffer, 1, &region);
    chunk->used += (data.size() + 15) / 16 * 16;
    s.pending_keep.push_back(buffer.impl);
    // pending_keep keeps the buffer alive until the copy retires, while pending_buffers lets
    // submit stamp it with the serial that the copy runs under.
    s.pending_buffers.push_back(buffer.impl);
}

void Queue::write_texture(const Texture& texture, std::span<const std::uint8_t> data, std::uint32_t bytes_per_row,
                          std::uint32_t width, std::uint32_t height) {
    DeviceState& s = *impl->state;
    if (!texture) return s.report_error("write_texture: invalid texture");
    TextureState& t = *texture.impl;
    if (!(t.desc.usage & TextureUsage::CopyDst))
        return s.report_error("write_texture: texture '" + t.desc.label + "' lacks the copy-destination usage");
    if (t.desc.format == TextureFormat::Depth32Float) return s.report_error("write_texture: depth textures take no writes");
    if (width == 0 || height == 0) return;
    // The last row needs just its texels, not the full stride: 50 x 10 texels at 256 bytes per row
    // need 256 * 9 + 200 = 2504 bytes. The 64-bit operands keep the product from wrapping.
    const std::uint64_t needed = std::uint64_t{bytes_per_row} * (height - 1) + std::uint64_t{width} * 4;
    if (width > t.desc.width || height > t.desc.height || bytes_per_row < width * 4 || bytes_per_row % 4 != 0 ||
        data.size() < needed)
        return s.report_error("write_texture: " + std::to_string(data.size()) + " bytes do not hold " +
                              std::to_string(width) + " x " + std::to_string(height) + " texels for texture '" +
                              t.desc.label + "'");
    std::lock_guard lock(s.queue_mutex);
    StagingChunk* chunk = s.begin_pending() ? s.staging_for(needed) : nullptr;
    if (!chunk) return s.report_error("write_texture: out of staging memory");
    std::memcpy(chunk->mapped + chunk->used, data.data(), needed);

    auto transition = [&](VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = t.image;
        b.subresourceRange = subresource_range(t);
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.imageMemoryBarrierCount = 1;
        dep.pImageMemoryBarriers = &b;
        vkCmdPipelineBarrier2(s.pending_cmd, &dep);
    };
    // Starts from the tracked layout, so the barrier matches the state that the last recorded use
    // left behind.
    transition(t.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.bufferOffset = chunk->used;
    // Vulkan counts the row length in texels, here of four bytes each: 256 bytes per row become
    // 64.
    region.bufferRowLength = bytes_per_row / 4;
    region.bufferImageHeight = height;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(s.pending_cmd, chunk->buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Textures that shaders can read are left ready for sampling; others stay in the transfer
    // layout. t.layout has to follow each recorded transition, as the next barrier starts from it.
    t.layout = (t.desc.usage & TextureUsage::TextureBinding) ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                              : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    if (t.layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) transition(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, t.layout);
    chunk->used += (needed + 15) / 16 * 16;
    s.pending_keep.push_back(texture.impl);
}

// Sends the pending writes followed by the given command buffers as one submission with one serial
// and one fence. All checks come before any state changes, so a refused batch leaves the pending
// writes queued for a later submit.
void Queue::submit(std::vector<CommandBuffer> buffers) {
    DeviceState& s = *impl->state;
    for (const CommandBuffer& cb : buffers) {
        if (!cb || !cb.impl->finished || cb.impl->submitted || cb.impl->failed)
            return s.report_error("submit: a command buffer is invalid, unfinished or already submitted");
        for (const auto& b : cb.impl->buffers)
            if (b->map_state != BufferState::Map::Unmapped)
                return s.report_error("submit: buffer '" + b->label + "' is used while mapped");
    }
    std::lock_guard lock(s.queue_mutex);
    InFlight f;
    f.serial = s.next_serial++;
    std::vector<VkCommandBufferSubmitInfo> infos;
    auto add = [&](VkCommandBuffer cmd) {
        VkCommandBufferSubmitInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
        info.commandBuffer = cmd;
        infos.push_back(info);
    };
    if (s.pending_cmd) {
        // The writes are first in the submission, and this barrier makes them visible to the
        // command buffers that follow.
        full_barrier(s.pending_cmd, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
        vkEndCommandBuffer(s.pending_cmd);
        add(s.pending_cmd);
        // The submission takes over pool, chunks and kept objects; retire_locked frees them when
        // the fence signals.
        f.pools.push_back(s.pending_pool);
        f.staging = std::move(s.pending_staging);
        f.keep = std::move(s.pending_keep);
        for (const auto& b : s.pending_buffers) b->last_serial = f.serial;
        s.pending_cmd = VK_NULL_HANDLE;
        s.pending_pool = VK_NULL_HANDLE;
        s.pending_staging.clear();
        s.pending_keep.clear();
        s.pending_buffers.clear();
    }
    for (const CommandBuffer& cb : buffers) {
        EncoderState& e = *cb.impl;
        add(e.cmd);
        f.pools.push_back(e.pool);
        // Ownership of the pool moves to the in-flight entry, so the encoder must no longer refer
        // to it.
        e.pool = VK_NULL_HANDLE;
        e.cmd = VK_NULL_HANDLE;
        e.submitted = true;
        for (const auto& b : e.buffers) b->last_serial = f.serial;
        f.keep.insert(f.keep.end(), std::make_move_iterator(e.keep.begin()), std::make_move_iterator(e.keep.end()));
        e.keep.clear();
    }
    if (infos.empty()) {
        // An empty submit still uses up a serial. Queued without a fence, it completes as soon as
        // the entries before it have retired.
        s.in_flight.push_back(std::move(f));
        return;
    }
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(s.device, &fence_info, nullptr, &f.fence) != VK_SUCCESS) f.fence = VK_NULL_HANDLE;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = static_cast<std::uint32_t>(infos.size());
    submit.pCommandBufferInfos = infos.data();
    // Without a fence, completion could not be observed, so the work is not submitted at all and
    // is reported as out of memory.
    const VkResult r = f.fence ? vkQueueSubmit2(s.queue, 1, &submit, f.fence) : VK_ERROR_OUT_OF_HOST_MEMORY;
    if (r != VK_SUCCESS) {
        // Nothing runs: release at once.
        if (f.fence) vkDestroyFence(s.device, f.fence, nullptr);
        // A null fence makes retire_locked treat the entry as done when its turn comes, which
        // frees its resources and lets map requests waiting on this serial finish.
        f.fence = VK_NULL_HANDLE;
        s.report_error("submit failed: " + vk_result_text(r));
    }
    s.in_flight.push_back(std::move(f));
}

}  // namespace marvex_plot::gpu
