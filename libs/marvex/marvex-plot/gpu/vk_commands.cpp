// Command encoders, render and compute passes, and copies. Every pass and copy starts with a full
// memory barrier: simple, and cheap at the few passes a frame has.
#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

VkAttachmentLoadOp vk_load(LoadOp op) {
    return op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
}
VkAttachmentStoreOp vk_store(StoreOp op) {
    return op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

}  // namespace

EncoderState::~EncoderState() {
    if (pool) vkDestroyCommandPool(device->device, pool, nullptr);
}

void EncoderState::fail(const std::string& text) {
    if (!failed) device->report_error("command encoder '" + label + "': " + text);
    failed = true;
}

bool EncoderState::recording(const char* what, Pass needed) {
    if (failed) return false;
    if (finished) {
        fail(std::string(what) + " after finish");
        return false;
    }
    if (pass != needed) {
        fail(std::string(what) + (needed == Pass::None ? " inside an open pass" : " outside its pass"));
        return false;
    }
    return true;
}

void EncoderState::use(const std::shared_ptr<BufferState>& buffer) {
    buffers.push_back(buffer);
    keep.push_back(buffer);
}

void EncoderState::barrier(std::span<const VkImageMemoryBarrier2> images) {
    VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    m.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    m.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &m;
    dep.imageMemoryBarrierCount = static_cast<std::uint32_t>(images.size());
    dep.pImageMemoryBarriers = images.data();
    vkCmdPipelineBarrier2(cmd, &dep);
}

void EncoderState::transition(TextureState& texture, VkImageLayout layout, std::vector<VkImageMemoryBarrier2>& out) {
    VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = texture.layout;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = texture.image;
    b.subresourceRange = subresource_range(texture);
    out.push_back(b);
    texture.layout = layout;
}

bool EncoderState::bind_groups(VkPipelineBindPoint point) {
    if (!pass_layout) {
        fail("draw or dispatch without a pipeline");
        return false;
    }
    const auto& wanted = pass_layout->groups;
    for (std::uint32_t i = 0; i < wanted.size(); ++i) {
        if (i >= pass_groups.size() || !pass_groups[i]) {
            fail("bind group " + std::to_string(i) + " is not set");
            return false;
        }
        if (pass_groups[i]->layout->desc.entries != wanted[i]->desc.entries) {
            fail("bind group " + std::to_string(i) + " ('" + pass_groups[i]->label + "') does not fit the pipeline");
            return false;
        }
        if (!(dirty_groups & (1u << i))) continue;
        vkCmdBindDescriptorSets(cmd, point, pass_layout->layout, i, 1, &pass_groups[i]->set, 0, nullptr);
    }
    dirty_groups = 0;
    return true;
}

CommandEncoder Device::create_command_encoder(const std::string& label) {
    DeviceState& s = *impl->state;
    auto e = std::make_shared<EncoderState>();
    e->device = impl->state;
    e->label = label;
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = s.queue_family;
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkCreateCommandPool(s.device, &pool_info, nullptr, &e->pool) != VK_SUCCESS) {
        e->pool = VK_NULL_HANDLE;
        e->fail("cannot create a command pool");
        return CommandEncoder{std::move(e)};
    }
    alloc.commandPool = e->pool;
    if (vkAllocateCommandBuffers(s.device, &alloc, &e->cmd) != VK_SUCCESS ||
        vkBeginCommandBuffer(e->cmd, &begin) != VK_SUCCESS) {
        e->fail("cannot begin a command buffer");
        return CommandEncoder{std::move(e)};
    }
    s.name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(e->cmd), label);
    return CommandEncoder{std::move(e)};
}

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
    EncoderState& e = *impl;
    if (!e.recording("begin_render_pass", EncoderState::Pass::None)) return RenderPass{};
    const std::string where = "render pass '" + d.label + "': ";
    std::uint32_t width = 0, height = 0, samples = 0;
    auto fits = [&](const TextureView& view, bool depth) -> std::string {
        if (!view) return "an attachment is invalid";
        const TextureDescriptor& t = view.impl->texture->desc;
        if (!(t.usage & TextureUsage::RenderAttachment)) return "'" + t.label + "' lacks the render-attachment usage";
        if ((t.format == TextureFormat::Depth32Float) != depth) return "'" + t.label + "' has the wrong format";
        if (width == 0) {
            width = t.width;
            height = t.height;
            samples = t.sample_count;
        } else if (t.width != width || t.height != height || t.sample_count != samples) {
            return "'" + t.label + "' differs in size or samples from the other attachments";
        }
        return {};
    };
    for (const RenderPassColorAttachment& a : d.color_attachments) {
        std::string problem = fits(a.view, false);
        if (problem.empty() && a.resolve_target) {
            const TextureDescriptor& t = a.view.impl->texture->desc;
            const TextureDescriptor& r = a.resolve_target.impl->texture->desc;
            if (t.sample_count < 2 || r.sample_count != 1 || r.format != t.format || r.width != t.width ||
                r.height != t.height || !(r.usage & TextureUsage::RenderAttachment))
                problem = "resolve target '" + r.label + "' does not fit its attachment";
        }
        if (!problem.empty()) {
            e.fail(where + problem);
            return RenderPass{};
        }
    }
    if (d.depth_stencil_attachment) {
        const std::string problem = fits(d.depth_stencil_attachment->view, true);
        if (!problem.empty()) {
            e.fail(where + problem);
            return RenderPass{};
        }
    }
    if (width == 0) {
        e.fail(where + "no attachments");
        return RenderPass{};
    }

    // Cleared attachments and resolve targets are overwritten whole: their old contents are discarded.
    std::vector<VkImageMemoryBarrier2> barriers;
    auto enter = [&](TextureState& t, VkImageLayout layout, bool discard) {
        if (discard) t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
        e.transition(t, layout, barriers);
    };
    std::vector<VkRenderingAttachmentInfo> colors;
    for (const RenderPassColorAttachment& a : d.color_attachments) {
        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        info.imageView = a.view.impl->view;
        info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        info.loadOp = vk_load(a.load_op);
        info.storeOp = vk_store(a.store_op);
        info.clearValue.color.float32[0] = static_cast<float>(a.clear_value.r);
        info.clearValue.color.float32[1] = static_cast<float>(a.clear_value.g);
        info.clearValue.color.float32[2] = static_cast<float>(a.clear_value.b);
        info.clearValue.color.float32[3] = static_cast<float>(a.clear_value.a);
        enter(*a.view.impl->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, a.load_op == LoadOp::Clear);
        e.keep.push_back(a.view.impl);
        if (a.resolve_target) {
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = a.resolve_target.impl->view;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            enter(*a.resolve_target.impl->texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
            e.keep.push_back(a.resolve_target.impl);
        }
        colors.push_back(info);
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (d.depth_stencil_attachment) {
        const RenderPassDepthStencilAttachment& a = *d.depth_stencil_attachment;
        depth.imageView = a.view.impl->view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = vk_load(a.depth_load_op);
        depth.storeOp = vk_store(a.depth_store_op);
        depth.clearValue.depthStencil = {a.depth_clear_value, 0};
        enter(*a.view.impl->texture, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, a.depth_load_op == LoadOp::Clear);
        e.keep.push_back(a.view.impl);
    }
    e.barrier(barriers);
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
    info.pColorAttachments = colors.data();
    info.pDepthAttachment = d.depth_stencil_attachment ? &depth : nullptr;
    vkCmdBeginRendering(e.cmd, &info);
    e.pass = EncoderState::Pass::Render;
    e.pass_layout.reset();
    e.pass_groups.clear();
    e.dirty_groups = 0;
    e.pass_height = height;
    e.pass_samples = samples;
    RenderPass pass(impl);
    pass.set_viewport(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 1);
    pass.set_scissor_rect(0, 0, width, height);
    return pass;
}

RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}

RenderPass::~RenderPass() { end(); }

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!encoder_ || !encoder_->recording("set_pipeline", EncoderState::Pass::Render)) return;
    EncoderState& e = *encoder_;
    if (!pipeline || !pipeline.impl->pipeline) return e.fail("set_pipeline: invalid pipeline");
    if (pipeline.impl->desc.multisample.count != e.pass_samples)
        return e.fail("pipeline '" + pipeline.impl->desc.label + "' has " +
                      std::to_string(pipeline.impl->desc.multisample.count) + " samples, the pass " +
                      std::to_string(e.pass_samples));
    vkCmdBindPipeline(e.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.impl->pipeline);
    e.pass_layout = pipeline.impl->layout;
    e.dirty_groups = ~0u;
    e.keep.push_back(pipeline.impl);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    if (!encoder_ || !encoder_->recording("set_bind_group", EncoderState::Pass::Render)) return;
    EncoderState& e = *encoder_;
    if (!group || index >= 8) return e.fail("set_bind_group: invalid bind group or index");
    if (e.pass_groups.size() <= index) e.pass_groups.resize(index + 1);
    e.pass_groups[index] = group.impl;
    e.dirty_groups |= 1u << index;
    e.keep.push_back(group.impl);
    for (const auto& b : group.impl->buffers) e.buffers.push_back(b);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_ || !encoder_->recording("set_vertex_buffer", EncoderState::Pass::Render)) return;
    EncoderState& e = *encoder_;
    if (!buffer || !(buffer.usage() & BufferUsage::Vertex) || offset > buffer.size())
        return e.fail("set_vertex_buffer: buffer without the vertex usage or offset out of range");
    const VkBuffer handle = buffer.impl->buffer;
    const VkDeviceSize at = offset;
    vkCmdBindVertexBuffers(e.cmd, slot, 1, &handle, &at);
    e.use(buffer.impl);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!encoder_ || !encoder_->recording("set_index_buffer", EncoderState::Pass::Render)) return;
    EncoderState& e = *encoder_;
    if (!buffer || !(buffer.usage() & BufferUsage::Index) || offset > buffer.size())
        return e.fail("set_index_buffer: buffer without the index usage or offset out of range");
    vkCmdBindIndexBuffer(e.cmd, buffer.impl->buffer, offset,
                         format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    e.use(buffer.impl);
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!encoder_ || !encoder_->recording("set_viewport", EncoderState::Pass::Render)) return;
    // Negative height: clip-space y points up, and row 0 of the target stays at the top.
    const VkViewport v{x, y + height, width, -height, min_depth, max_depth};
    vkCmdSetViewport(encoder_->cmd, 0, 1, &v);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (!encoder_ || !encoder_->recording("set_scissor_rect", EncoderState::Pass::Render)) return;
    const VkRect2D r{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, {width, height}};
    vkCmdSetScissor(encoder_->cmd, 0, 1, &r);
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    if (!encoder_ || !encoder_->recording("draw", EncoderState::Pass::Render)) return;
    if (!encoder_->bind_groups(VK_PIPELINE_BIND_POINT_GRAPHICS)) return;
    vkCmdDraw(encoder_->cmd, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    if (!encoder_ || !encoder_->recording("draw_indexed", EncoderState::Pass::Render)) return;
    if (!encoder_->bind_groups(VK_PIPELINE_BIND_POINT_GRAPHICS)) return;
    vkCmdDrawIndexed(encoder_->cmd, index_count, instance_count, first_index, base_vertex, first_instance);
}

void RenderPass::draw_indirect(const Buffer& indirect, std::uint64_t offset) {
    if (!encoder_ || !encoder_->recording("draw_indirect", EncoderState::Pass::Render)) return;
    EncoderState& e = *encoder_;
    if (!indirect || !(indirect.usage() & BufferUsage::Indirect) || offset % 4 != 0 || offset > indirect.size() ||
        indirect.size() - offset < 16)
        return e.fail("draw_indirect: buffer without the indirect usage or range out of bounds");
    if (!e.bind_groups(VK_PIPELINE_BIND_POINT_GRAPHICS)) return;
    vkCmdDrawIndirect(e.cmd, indirect.impl->buffer, offset, 1, 16);
    e.use(indirect.impl);
}

void RenderPass::end() {
    if (!encoder_) return;
    std::shared_ptr<EncoderState> e = std::move(encoder_);
    if (e->pass != EncoderState::Pass::Render) return;
    vkCmdEndRendering(e->cmd);
    e->pass = EncoderState::Pass::None;
    e->pass_layout.reset();
    e->pass_groups.clear();
}

ComputePass CommandEncoder::begin_compute_pass(const std::string&) {
    EncoderState& e = *impl;
    if (!e.recording("begin_compute_pass", EncoderState::Pass::None)) return ComputePass{};
    e.barrier({});
    e.pass = EncoderState::Pass::Compute;
    e.pass_layout.reset();
    e.pass_groups.clear();
    e.dirty_groups = 0;
    return ComputePass(impl);
}

ComputePass& ComputePass::operator=(ComputePass&& other) noexcept {
    if (this != &other) {
        end();
        encoder_ = std::move(other.encoder_);
    }
    return *this;
}

ComputePass::~ComputePass() { end(); }

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    if (!encoder_ || !encoder_->recording("set_pipeline", EncoderState::Pass::Compute)) return;
    EncoderState& e = *encoder_;
    if (!pipeline || !pipeline.impl->pipeline) return e.fail("set_pipeline: invalid compute pipeline");
    vkCmdBindPipeline(e.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.impl->pipeline);
    e.pass_layout = pipeline.impl->layout;
    e.dirty_groups = ~0u;
    e.keep.push_back(pipeline.impl);
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group) {
    if (!encoder_ || !encoder_->recording("set_bind_group", EncoderState::Pass::Compute)) return;
    EncoderState& e = *encoder_;
    if (!group || index >= 8) return e.fail("set_bind_group: invalid bind group or index");
    if (e.pass_groups.size() <= index) e.pass_groups.resize(index + 1);
    e.pass_groups[index] = group.impl;
    e.dirty_groups |= 1u << index;
    e.keep.push_back(group.impl);
    for (const auto& b : group.impl->buffers) e.buffers.push_back(b);
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!encoder_ || !encoder_->recording("dispatch_workgroups", EncoderState::Pass::Compute)) return;
    const std::uint32_t most = encoder_->device->limits.max_compute_workgroups_per_dimension;
    if (x > most || y > most || z > most)
        return encoder_->fail("dispatch_workgroups: more than " + std::to_string(most) + " workgroups in a dimension");
    if (!encoder_->bind_groups(VK_PIPELINE_BIND_POINT_COMPUTE)) return;
    vkCmdDispatch(encoder_->cmd, x, y, z);
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& indirect, std::uint64_t offset) {
    if (!encoder_ || !encoder_->recording("dispatch_workgroups_indirect", EncoderState::Pass::Compute)) return;
    EncoderState& e = *encoder_;
    if (!indirect || !(indirect.usage() & BufferUsage::Indirect) || offset % 4 != 0 || offset > indirect.size() ||
        indirect.size() - offset < 12)
        return e.fail("dispatch_workgroups_indirect: buffer without the indirect usage or range out of bounds");
    if (!e.bind_groups(VK_PIPELINE_BIND_POINT_COMPUTE)) return;
    vkCmdDispatchIndirect(e.cmd, indirect.impl->buffer, offset);
    e.use(indirect.impl);
}

void ComputePass::end() {
    if (!encoder_) return;
    std::shared_ptr<EncoderState> e = std::move(encoder_);
    if (e->pass != EncoderState::Pass::Compute) return;
    e->pass = EncoderState::Pass::None;
    e->pass_layout.reset();
    e->pass_groups.clear();
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    EncoderState& e = *impl;
    if (!e.recording("copy_buffer_to_buffer", EncoderState::Pass::None)) return;
    if (!source || !destination || !(source.usage() & BufferUsage::CopySrc) ||
        !(destination.usage() & BufferUsage::CopyDst))
        return e.fail("copy_buffer_to_buffer: buffers without the copy usages");
    if (size % 4 != 0 || source_offset % 4 != 0 || destination_offset % 4 != 0 || source_offset > source.size() ||
        size > source.size() - source_offset || destination_offset > destination.size() ||
        size > destination.size() - destination_offset)
        return e.fail("copy_buffer_to_buffer: range out of bounds or unaligned");
    if (size == 0) return;
    e.barrier({});
    const VkBufferCopy region{source_offset, destination_offset, size};
    vkCmdCopyBuffer(e.cmd, source.impl->buffer, destination.impl->buffer, 1, &region);
    e.use(source.impl);
    e.use(destination.impl);
}

void CommandEncoder::copy_texture_to_buffer(const Texture& source, const Buffer& destination, std::uint64_t offset,
                                            std::uint32_t bytes_per_row, std::uint32_t rows_per_image,
                                            std::uint32_t width, std::uint32_t height) {
    EncoderState& e = *impl;
    if (!e.recording("copy_texture_to_buffer", EncoderState::Pass::None)) return;
    if (!source || !destination) return e.fail("copy_texture_to_buffer: invalid texture or buffer");
    TextureState& t = *source.impl;
    if (!(t.desc.usage & TextureUsage::CopySrc) || t.desc.sample_count != 1 || t.desc.format == TextureFormat::Depth32Float)
        return e.fail("copy_texture_to_buffer: texture '" + t.desc.label + "' cannot be copied from");
    if (!(destination.usage() & BufferUsage::CopyDst))
        return e.fail("copy_texture_to_buffer: buffer '" + destination.label() + "' lacks the copy-destination usage");
    if (width == 0 || height == 0) return;
    const std::uint64_t needed = std::uint64_t{bytes_per_row} * (height - 1) + std::uint64_t{width} * 4;
    if (bytes_per_row % 256 != 0 || bytes_per_row < width * 4 || rows_per_image < height || width > t.desc.width ||
        height > t.desc.height || offset % 4 != 0 || offset > destination.size() || needed > destination.size() - offset)
        return e.fail("copy_texture_to_buffer: rows of " + std::to_string(bytes_per_row) + " bytes for " +
                      std::to_string(width) + " x " + std::to_string(height) + " texels do not fit buffer '" +
                      destination.label() + "' (rows are multiples of 256 bytes)");
    if (t.layout == VK_IMAGE_LAYOUT_UNDEFINED && (t.desc.usage & TextureUsage::RenderAttachment)) {
        // Never drawn to: reads as zeros, as a fresh texture does in WebGPU.
        RenderPassColorAttachment zero;
        zero.view = source.create_view();
        if (zero.view) begin_render_pass({"zero " + t.desc.label, {zero}, std::nullopt}).end();
    }
    std::vector<VkImageMemoryBarrier2> barriers;
    e.transition(t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, barriers);
    e.barrier(barriers);
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.bufferRowLength = bytes_per_row / 4;
    region.bufferImageHeight = rows_per_image;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(e.cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.impl->buffer, 1, &region);
    e.keep.push_back(source.impl);
    e.use(destination.impl);
}

CommandBuffer CommandEncoder::finish() {
    EncoderState& e = *impl;
    if (e.recording("finish", EncoderState::Pass::None)) {
        // What the commands wrote becomes visible to the host once the submission's fence signals.
        VkMemoryBarrier2 m{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
        m.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
        m.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
        m.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        m.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.memoryBarrierCount = 1;
        dep.pMemoryBarriers = &m;
        vkCmdPipelineBarrier2(e.cmd, &dep);
        if (vkEndCommandBuffer(e.cmd) != VK_SUCCESS) e.fail("cannot end the command buffer");
    }
    e.finished = true;
    return CommandBuffer{impl};
}

}  // namespace marvex_plot::gpu
