// Buffers, textures, views, samplers, bind group layouts and bind groups.
#include <cstring>

#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

// Creates and destroys the GPU resources that shaders and passes use. Buffers and textures are
// checked against the device limits, created in Vulkan, then given memory through bind_memory,
// which may hand out an allocation kept from an earlier resource. Buffers stay mapped from
// creation on, so mapping calls only move a state and queue a request on the device. Shared state
// objects own the handles: their destructors destroy the Vulkan object first and give its memory
// back afterwards. Bind groups tie it together, checking each resource against the layout before
// writing the descriptors.
VkBufferUsageFlags vk_buffer_usage(std::uint32_t usage) {
    VkBufferUsageFlags out = 0;
    if (usage & BufferUsage::CopySrc) out |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (usage & BufferUsage::CopyDst) out |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (usage & BufferUsage::Index) out |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & BufferUsage::Vertex) out |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & BufferUsage::Uniform) out |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (usage & BufferUsage::Storage) out |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (usage & BufferUsage::Indirect) out |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    // Vulkan does not allow a buffer without usage, and the map usages have no Vulkan flag, so a
    // buffer with only those gets a harmless transfer bit.
    return out ? out : static_cast<VkBufferUsageFlags>(VK_BUFFER_USAGE_TRANSFER_DST_BIT);
}

// RenderAttachment depends on the format as well: Vulkan has separate bits for depth and colour
// attachments, and the wrong one makes the image invalid.
VkImageUsageFlags vk_image_usage(std::uint32_t usage, TextureFormat format) {
    VkImageUsageFlags out = 0;
    if (usage & TextureUsage::CopySrc) out |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & TextureUsage::CopyDst) out |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & TextureUsage::TextureBinding) out |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & TextureUsage::StorageBinding) out |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (usage & TextureUsage::RenderAttachment)
        out |= format == TextureFormat::Depth32Float ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                      : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return out;
}

VkSamplerAddressMode vk_address(AddressMode mode) {
    switch (mode) {
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    // Modes without a case clamp to the edge.
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

VkDescriptorType vk_descriptor(BindingType type) {
    switch (type) {
    case BindingType::UniformBuffer: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::StorageBuffer:
    // Vulkan has one storage descriptor type; read-only access is declared in the shader, not in
    // the layout.
    case BindingType::ReadOnlyStorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingType::FilteringSampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    // What is left is a texture. It is bound apart from its sampler, not as a combined image
    // sampler.
    default: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    }
}

// Collects the stages bit by bit, so Vertex and Fragment together give both flags; no visibility
// gives 0.
VkShaderStageFlags vk_stages(std::uint32_t visibility) {
    VkShaderStageFlags out = 0;
    if (visibility & ShaderStage::Vertex) out |= VK_SHADER_STAGE_VERTEX_BIT;
    if (visibility & ShaderStage::Fragment) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (visibility & ShaderStage::Compute) out |= VK_SHADER_STAGE_COMPUTE_BIT;
    return out;
}

// Allocates memory of the wanted kind (memory kept for reuse where it fits): its handle, size and type, and
// its mapping where it has one; false on failure.
bool bind_memory(DeviceState& s, VkMemoryRequirements req, VkMemoryPropertyFlags want, VkMemoryPropertyFlags fallback,
                 VkDeviceMemory& memory, VkDeviceSize& size, std::uint32_t& type, void*& mapped) {
    type = s.memory_type(req.memoryTypeBits, want, fallback);
    // UINT32_MAX means that no memory type fits. The caller's memory handle is left as it was, so
    // its destructor has nothing to give back.
    if (type == UINT32_MAX) return false;
    // The size that comes back may exceed req.size, as kept memory up to a quarter larger is
    // accepted: a request for 4 MiB may receive 5 MiB. It must be stored and given back as
    // received, or the device's count of kept bytes goes wrong.
    return s.allocate_memory(req.size, type, memory, size, mapped);
}

// A buffer in host-visible memory, mapped for its whole life; `zero` clears it.
Buffer make_buffer(const std::shared_ptr<DeviceState>& device, const BufferDescriptor& d, bool zero) {
    DeviceState& s = *device;
    // Any early return below drops this state, and its destructor cleans up whatever was made so
    // far; null handles are skipped there.
    auto b = std::make_shared<BufferState>();
    b->device = device;
    b->size = d.size;
    b->usage = d.usage;
    b->label = d.label;
    // Compared with the requested size, before anything is created in Vulkan.
    if (d.size > s.limits.max_buffer_size) {
        s.report_error("create_buffer: buffer '" + d.label + "' of " + std::to_string(d.size) +
                       " bytes exceeds the device's buffer size limit of " + std::to_string(s.limits.max_buffer_size) +
                       " bytes");
        return {};
    }
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Rounded up to whole words: 5 becomes 8, 8 stays 8, 0 becomes 4. The state keeps the
    // requested size, so range checks still work with 5.
    info.size = std::max<std::uint64_t>((d.size + 3) / 4 * 4, 4);  // Vulkan has no empty buffers
    info.usage = vk_buffer_usage(d.usage);
    if (vkCreateBuffer(s.device, &info, nullptr, &b->buffer) != VK_SUCCESS) {
        b->buffer = VK_NULL_HANDLE;
        s.report_error("create_buffer: cannot create buffer '" + d.label + "' of " + std::to_string(d.size) + " bytes");
        return {};
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(s.device, b->buffer, &req);
    // Coherent memory needs no flush or invalidate calls around CPU access; no code here makes
    // any.
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Buffers read by the CPU prefer cached memory, as uncached reads are slow; the others prefer
    // memory local to the GPU. Where the device has no such type, plain host memory is the
    // fallback.
    const VkMemoryPropertyFlags want = host | ((d.usage & BufferUsage::MapRead) ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT
                                                                               : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Memory kept from an earlier buffer comes mapped already.
    void* mapped = nullptr;
    const bool bound = bind_memory(s, req, want, host, b->memory, b->memory_size, b->memory_type, mapped);
    // Stored before the checks below, so that on failure the destructor gives the memory back
    // together with its mapping. Otherwise it would be kept as unmapped, and its next user would
    // map it a second time, which Vulkan forbids.
    b->mapped = static_cast<std::uint8_t*>(mapped);
    // The order matters: nothing is bound without memory, and mapping is only tried when the
    // memory did not come with one, as with fresh memory or memory last held by a texture.
    if (!bound || vkBindBufferMemory(s.device, b->buffer, b->memory, 0) != VK_SUCCESS ||
        (!mapped && vkMapMemory(s.device, b->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)) {
        s.report_error("create_buffer: out of memory for buffer '" + d.label + "' of " + std::to_string(d.size) + " bytes");
        return {};
    }
    b->mapped = static_cast<std::uint8_t*>(mapped);
    // Clears the rounded size, padding included. Reused memory still holds the bytes of its former
    // owner, so a caller that passes false must write the contents itself.
    if (zero) std::memset(b->mapped, 0, info.size);
    // The whole buffer counts as mapped at once, without a request in the queue, until unmap is
    // called.
    if (d.mapped_at_creation) {
        b->map_state = BufferState::Map::Mapped;
        b->map_offset = 0;
        b->map_size = d.size;
    }
    s.name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(b->buffer), d.label);
    return Buffer{std::move(b)};
}

}  // namespace

// Formats without a case become plain RGBA8. The pipelines use the same mapping, so their
// attachment formats agree with the images.
VkFormat vk_format(TextureFormat format) {
    switch (format) {
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
    default: return VK_FORMAT_R8G8B8A8_UNORM;
    }
}

// Shared by samplers and depth-stencil state; a value without a case lets every comparison pass.
VkCompareOp vk_compare(CompareFunction compare) {
    switch (compare) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default: return VK_COMPARE_OP_ALWAYS;
    }
}

// One mip level and one layer, matching what create_texture makes. The aspect has to follow the
// format, since a depth image has no colour aspect.
VkImageSubresourceRange subresource_range(const TextureState& t) {
    const VkImageAspectFlags aspect =
        t.desc.format == TextureFormat::Depth32Float ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    return {aspect, 0, 1, 0, 1};
}

// ---- destructors ----

BufferState::~BufferState() {
    // The buffer goes before its memory: once released, the memory may be handed to another
    // resource or freed at once.
    if (buffer) vkDestroyBuffer(device->device, buffer, nullptr);
    // Passes on the size and type received at allocation, and the mapping, so the next buffer can
    // use it without mapping again. Null memory is ignored.
    device->release_memory(memory, memory_size, memory_type, mapped);
}
TextureState::~TextureState() {
    if (image) vkDestroyImage(device->device, image, nullptr);
    // The mapping is null because create_texture unmapped the memory if it came mapped.
    device->release_memory(memory, memory_size, memory_type, nullptr);
}
// The view reaches the device through its texture, which it shares, so the image is still there
// when the view is destroyed.
TextureViewState::~TextureViewState() {
    if (view) vkDestroyImageView(texture->device->device, view, nullptr);
}
SamplerState::~SamplerState() {
    if (sampler) vkDestroySampler(device->device, sampler, nullptr);
}
BindGroupLayoutState::~BindGroupLayoutState() {
    if (layout) vkDestroyDescriptorSetLayout(device->device, layout, nullptr);
}
// Destroying the pool also frees the one set allocated from it, so the set needs no call of its
// own.
BindGroupState::~BindGroupState() {
    if (pool) vkDestroyDescriptorPool(device->device, pool, nullptr);
}

// ---- buffers ----

const std::string& Buffer::label() const { return impl->label; }
// The size asked for, without the padding to whole words.
std::uint64_t Buffer::size() const { return impl->size; }
std::uint32_t Buffer::usage() const { return impl->usage; }

// Checks the request, then queues it with the buffer's last serial. Failed requests are queued
// too, marked not ok, so the callback does not run inside this call. Vulkan is not involved, as
// the memory is already mapped.
void Buffer::map_async(std::uint64_t offset, std::optional<std::uint64_t> size, std::function<void(bool)> done) {
    BufferState& b = *impl;
    DeviceState& s = *b.device;
    // Without a size the range runs to the end: offset 4 in 16 bytes gives 12. An offset past the
    // end gives 0 instead of a wrapped subtraction, and is rejected below.
    const std::uint64_t length = size.value_or(offset <= b.size ? b.size - offset : 0);
    PendingMap pending{impl, b.last_serial.load(), true, std::move(done)};
    if (!(b.usage & (BufferUsage::MapRead | BufferUsage::MapWrite))) {
        s.report_error("map_async: buffer '" + b.label + "' lacks a map usage");
        pending.ok = false;
    } else if (b.map_state != BufferState::Map::Unmapped) {
        s.report_error("map_async: buffer '" + b.label + "' is already mapped");
        pending.ok = false;
    } else if (offset > b.size || length > b.size - offset) {
        s.report_error("map_async: range overruns buffer '" + b.label + "'");
        pending.ok = false;
    } else {
        // Not readable yet: mapped_range returns nothing until the state is Mapped.
        b.map_state = BufferState::Map::Pending;
        b.map_offset = offset;
        b.map_size = length;
    }
    // The list is shared by all buffers of the device, so it is only touched with the queue mutex
    // held.
    std::lock_guard lock(s.queue_mutex);
    s.maps.push_back(std::move(pending));
}

// The offset counts from the start of the buffer, not of the mapped range. With 16 bytes mapped at
// 8, offset 16 and size 8 fit exactly, while size 9 gives an empty span. Testing the offset first
// keeps the subtraction from wrapping.
std::span<const std::uint8_t> Buffer::mapped_range(std::uint64_t offset, std::uint64_t size) const {
    const BufferState& b = *impl;
    if (b.map_state != BufferState::Map::Mapped || offset < b.map_offset || offset > b.map_offset + b.map_size ||
        size > b.map_offset + b.map_size - offset)
        return {};
    return {b.mapped + offset, size};
}

// Reuses the checks of the const version. Dropping const is valid as the bytes behind the span are
// writable; an empty range stays empty.
std::span<std::uint8_t> Buffer::mapped_range_mut(std::uint64_t offset, std::uint64_t size) {
    auto range = mapped_range(offset, size);
    return {const_cast<std::uint8_t*>(range.data()), range.size()};
}

void Buffer::unmap() {
    BufferState& b = *impl;
    // A request still in the queue is marked as failed rather than removed, so its callback is not
    // lost.
    if (b.map_state == BufferState::Map::Pending) {
        std::lock_guard lock(b.device->queue_mutex);
        for (PendingMap& m : b.device->maps)
            if (m.buffer == impl) m.ok = false;
    }
    // Only the state changes. The Vulkan mapping stays, for the next map request and for whoever
    // reuses the memory.
    b.map_state = BufferState::Map::Unmapped;
}

Buffer Device::create_buffer(const BufferDescriptor& descriptor) {
    return make_buffer(impl->state, descriptor, !descriptor.uninitialized);
}

// Creates the buffer without clearing it, since the copy and the fill below write every byte. They
// use the mapping directly, so the buffer need not be in the Mapped state.
Buffer Device::create_buffer_init(const std::string& label, std::span<const std::uint8_t> contents, std::uint32_t usage) {
    // Rounded to whole words, so 5 bytes of contents make a buffer of size 8. Empty contents keep
    // size 0, though 4 bytes are allocated.
    const std::uint64_t size = contents.empty() ? 0 : std::max<std::uint64_t>((contents.size() + 3) / 4 * 4, 4);
    Buffer b = make_buffer(impl->state, BufferDescriptor{label, size, usage, false}, false);
    if (!b) return b;
    if (!contents.empty()) std::memcpy(b.impl->mapped, contents.data(), contents.size());
    // Clears the rest: 3 bytes after 5 bytes of contents, and all 4 allocated bytes when there are
    // none.
    std::memset(b.impl->mapped + contents.size(), 0, std::max<std::uint64_t>(size, 4) - contents.size());
    return b;
}

// ---- textures, views, samplers ----

const TextureDescriptor& Texture::descriptor() const { return impl->desc; }

// Makes a single-level, single-layer 2D image in device memory. Size and sample count are checked
// first, so bad values give a readable message instead of a driver error.
Texture Device::create_texture(const TextureDescriptor& d) {
    auto device = impl->state;
    DeviceState& s = *device;
    const std::uint32_t max_dim = std::max<std::uint32_t>(s.limits.max_texture_dimension_2d, 1);
    if (d.width == 0 || d.height == 0 || d.width > max_dim || d.height > max_dim) {
        s.report_error("create_texture: size " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                       " of texture '" + d.label + "' is out of range");
        return {};
    }
    // A power of two has one bit set: 4 & 3 is 0, while 3 & 2 is 2 and is rejected. Zero slips
    // through that test and is checked apart.
    if ((d.sample_count & (d.sample_count - 1)) != 0 || d.sample_count == 0 ||
        !(s.limits.sample_counts & d.sample_count)) {
        s.report_error("create_texture: sample count " + std::to_string(d.sample_count) + " is not supported");
        return {};
    }
    auto t = std::make_shared<TextureState>();
    t->device = device;
    t->desc = d;
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = vk_format(d.format);
    info.extent = {d.width, d.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = static_cast<VkSampleCountFlagBits>(d.sample_count);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = vk_image_usage(d.usage, d.format);
    // The contents start undefined, so the image needs a layout transition before its first use.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryRequirements req{};
    if (vkCreateImage(s.device, &info, nullptr, &t->image) != VK_SUCCESS) {
        t->image = VK_NULL_HANDLE;
        s.report_error("create_texture: cannot create texture '" + d.label + "'");
        return {};
    }
    vkGetImageMemoryRequirements(s.device, t->image, &req);
    void* mapped = nullptr;
    // Device-local memory is preferred; the fallback of 0 demands no particular property.
    const bool bound =
        bind_memory(s, req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, t->memory, t->memory_size, t->memory_type, mapped);
    // The destructor hands the memory back as unmapped, so it must really be so: the next buffer
    // to get it will map it.
    if (mapped) vkUnmapMemory(s.device, t->memory);  // kept from a buffer; a texture holds its memory unmapped
    // On failure the state's destructor destroys the image and gives back any memory obtained.
    if (!bound || vkBindImageMemory(s.device, t->image, t->memory, 0) != VK_SUCCESS) {
        s.report_error("create_texture: out of memory for texture '" + d.label + "'");
        return {};
    }
    s.name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(t->image), d.label);
    return Texture{std::move(t)};
}

TextureView Texture::create_view() const {
    DeviceState& s = *impl->device;
    auto v = std::make_shared<TextureViewState>();
    // Sharing the texture's state keeps the image alive as long as a view of it exists, even when
    // the last Texture handle is gone.
    v->texture = impl;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = impl->image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = vk_format(impl->desc.format);
    info.subresourceRange = subresource_range(*impl);
    if (vkCreateImageView(s.device, &info, nullptr, &v->view) != VK_SUCCESS) {
        v->view = VK_NULL_HANDLE;
        s.report_error("create_view: cannot view texture '" + impl->desc.label + "'");
        return {};
    }
    return TextureView{std::move(v)};
}

// Another handle to the same state, not a copy of the image.
Texture TextureView::texture() const { return Texture{impl->texture}; }

const SamplerDescriptor& Sampler::descriptor() const { return impl->desc; }

Sampler Device::create_sampler(const SamplerDescriptor& d) {
    DeviceState& s = *impl->state;
    auto out = std::make_shared<SamplerState>();
    out->device = impl->state;
    out->desc = d;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = d.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = d.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode =
        d.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = vk_address(d.address_mode_u);
    info.addressModeV = vk_address(d.address_mode_v);
    info.addressModeW = vk_address(d.address_mode_w);
    info.minLod = d.lod_min_clamp;
    info.maxLod = d.lod_max_clamp;
    // A compare function makes this a comparison sampler; without one Vulkan ignores compareOp.
    info.compareEnable = d.compare ? VK_TRUE : VK_FALSE;
    info.compareOp = d.compare ? vk_compare(*d.compare) : VK_COMPARE_OP_ALWAYS;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    if (vkCreateSampler(s.device, &info, nullptr, &out->sampler) != VK_SUCCESS) {
        out->sampler = VK_NULL_HANDLE;
        s.report_error("create_sampler: cannot create sampler '" + d.label + "'");
        return {};
    }
    s.name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(out->sampler), d.label);
    return Sampler{std::move(out)};
}

// ---- bind groups ----

const BindGroupLayoutDescriptor& BindGroupLayout::descriptor() const { return impl->desc; }

// Each entry becomes one descriptor with its own binding number, so numbers may have gaps. The
// descriptor is kept in the state because create_bind_group walks its entries again.
BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) {
    DeviceState& s = *impl->state;
    auto out = std::make_shared<BindGroupLayoutState>();
    out->device = impl->state;
    out->desc = d;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const BindGroupLayoutEntry& e : d.entries)
        bindings.push_back({e.binding, vk_descriptor(e.type), 1, vk_stages(e.visibility), nullptr});
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (vkCreateDescriptorSetLayout(s.device, &info, nullptr, &out->layout) != VK_SUCCESS) {
        out->layout = VK_NULL_HANDLE;
        s.report_error("create_bind_group_layout: cannot create '" + d.label + "'");
        return {};
    }
    s.name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(out->layout), d.label);
    return BindGroupLayout{std::move(out)};
}

// Leaves the offset and size at their defaults; where no size is set, create_bind_group binds up
// to the end of the buffer.
BindGroupEntry BindGroupEntry::whole_buffer(std::uint32_t binding, Buffer buffer) {
    BindGroupEntry e;
    e.binding = binding;
    e.buffer = std::move(buffer);
    return e;
}

BindGroupEntry BindGroupEntry::of_sampler(std::uint32_t binding, Sampler sampler) {
    BindGroupEntry e;
    e.binding = binding;
    e.sampler = std::move(sampler);
    return e;
}

BindGroupEntry BindGroupEntry::of_view(std::uint32_t binding, TextureView view) {
    BindGroupEntry e;
    e.binding = binding;
    e.view = std::move(view);
    return e;
}

const std::string& BindGroup::label() const { return impl->label; }

// Gives each group a pool of its own with room for one set, so its lifetime is independent of
// other groups. Any failure returns early and the state's destructor removes the pool.
BindGroup Device::create_bind_group(const BindGroupDescriptor& d) {
    DeviceState& s = *impl->state;
    auto fail = [&](const std::string& why) {
        s.report_error("create_bind_group '" + d.label + "': " + why);
        return BindGroup{};
    };
    if (!d.layout) return fail("invalid layout");
    const BindGroupLayoutState& layout = *d.layout.impl;
    auto out = std::make_shared<BindGroupState>();
    out->device = impl->state;
    out->label = d.label;
    out->layout = d.layout.impl;

    std::vector<VkDescriptorPoolSize> sizes;
    // One pool entry per binding. A type may occur several times, and Vulkan adds the counts up.
    for (const BindGroupLayoutEntry& e : layout.desc.entries) sizes.push_back({vk_descriptor(e.type), 1});
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    // A layout without bindings still gets a pool with one unused descriptor, so the pool is not
    // created without sizes. The pointer is taken again because the push allocates new storage.
    if (sizes.empty()) {
        sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
        pool_info.poolSizeCount = 1;
        pool_info.pPoolSizes = sizes.data();
    }
    if (vkCreateDescriptorPool(s.device, &pool_info, nullptr, &out->pool) != VK_SUCCESS) {
        out->pool = VK_NULL_HANDLE;
        return fail("cannot create its descriptor pool");
    }
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = out->pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout.layout;
    if (vkAllocateDescriptorSets(s.device, &alloc, &out->set) != VK_SUCCESS) return fail("cannot allocate its set");

    const std::size_t n = layout.desc.entries.size();
    // Sized up front: the writes point into these arrays until the update call, and growing them
    // would leave the pointers dangling.
    std::vector<VkDescriptorBufferInfo> buffer_infos(n);
    std::vector<VkDescriptorImageInfo> image_infos(n);
    std::vector<VkWriteDescriptorSet> writes;
    // Goes by the layout, not by the given entries, so each binding must have a resource, while
    // entries for bindings the layout lacks are ignored.
    for (std::size_t k = 0; k < n; ++k) {
        const BindGroupLayoutEntry& le = layout.desc.entries[k];
        const BindGroupEntry* e = nullptr;
        // The search does not stop at a match, so of two entries for the same binding the later
        // one wins.
        for (const BindGroupEntry& candidate : d.entries)
            if (candidate.binding == le.binding) e = &candidate;
        const std::string where = "binding " + std::to_string(le.binding);
        if (!e) return fail(where + " has no resource");
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = out->set;
        w.dstBinding = le.binding;
        w.descriptorCount = 1;
        w.descriptorType = vk_descriptor(le.type);
        if (le.type == BindingType::FilteringSampler) {
            if (!e->sampler) return fail(where + " needs a sampler");
            image_infos[k].sampler = e->sampler.impl->sampler;
            w.pImageInfo = &image_infos[k];
            // Vulkan does not keep the objects behind a descriptor alive, so the group stores
            // their states itself.
            out->keep.push_back(e->sampler.impl);
        } else if (le.type == BindingType::FloatTexture) {
            if (!e->view) return fail(where + " needs a texture view");
            image_infos[k].imageView = e->view.impl->view;
            // A promise to Vulkan: the image must be in this layout whenever a shader reads it
            // through the group.
            image_infos[k].imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            w.pImageInfo = &image_infos[k];
            out->keep.push_back(e->view.impl);
        } else {
            if (!e->buffer) return fail(where + " needs a buffer");
            const BufferState& b = *e->buffer.impl;
            // Both storage types end up in the second case and need the Storage usage.
            const std::uint32_t needed = le.type == BindingType::UniformBuffer ? BufferUsage::Uniform : BufferUsage::Storage;
            if (!(b.usage & needed)) return fail(where + ": buffer '" + b.label + "' lacks the binding's usage");
            // Without a size the rest of the buffer is bound: offset 64 of 256 bytes gives 192. An
            // offset at or past the end gives 0 and fails the next check.
            const std::uint64_t size = e->size.value_or(e->offset <= b.size ? b.size - e->offset : 0);
            if (size == 0 || e->offset > b.size || size > b.size - e->offset)
                return fail(where + ": the range of buffer '" + b.label + "' is empty or out of bounds");
            const bool uniform = le.type == BindingType::UniformBuffer;
            const std::uint64_t range = uniform ? s.limits.max_uniform_buffer_binding_size : s.limits.max_storage_buffer_binding_size;
            // At least 1, so the remainder below does not divide by zero.
            const std::uint64_t align = std::max<std::uint64_t>(
                uniform ? s.limits.min_uniform_buffer_offset_alignment : s.limits.min_storage_buffer_offset_alignment, 1);
            if (size > range)
                return fail(where + ": " + std::to_string(size) + " bytes of buffer '" + b.label +
                            "' exceed the device's binding range of " + std::to_string(range) + " bytes");
            // With an alignment of 256, offset 512 passes, while 300 leaves 44 and fails.
            if (e->offset % align != 0)
                return fail(where + ": offset " + std::to_string(e->offset) + " into buffer '" + b.label +
                            "' is not a multiple of " + std::to_string(align));
            buffer_infos[k] = {b.buffer, e->offset, size};
            w.pBufferInfo = &buffer_infos[k];
            out->buffers.push_back(e->buffer.impl);
        }
        writes.push_back(w);
    }
    // Written in one call once all bindings have passed, so a group that fails a check has no
    // descriptors written.
    vkUpdateDescriptorSets(s.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    s.name(VK_OBJECT_TYPE_DESCRIPTOR_SET, reinterpret_cast<std::uint64_t>(out->set), d.label);
    return BindGroup{std::move(out)};
}

}  // namespace marvex_plot::gpu
