// Pipeline layouts, shader modules, and render and compute pipelines.
#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

// Translates the API's pipeline descriptors into Vulkan layouts, shader modules and pipelines.
// Small mappers turn enums into their Vulkan values, and the create functions fill Vulkan structs
// that point into locals and into the caller's descriptor, then make one driver call while all of
// that is still alive. The resulting handle lives in a shared state object whose destructor
// destroys it, and which holds the device so that the device is still there at that moment.
// Failures go to report_error and come back as an empty handle. A pipeline needs a valid layout
// and module first.
VkFormat vk_vertex_format(VertexFormat f) {
    switch (f) {
    case VertexFormat::Float32: return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Uint32: return VK_FORMAT_R32_UINT;
    // Formats without a case are read as four 32-bit floats, so a new format of another shape
    // needs its own case.
    default: return VK_FORMAT_R32G32B32A32_SFLOAT;
    }
}

VkPrimitiveTopology vk_topology(PrimitiveTopology t) {
    switch (t) {
    case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Topologies without a case draw as separate triangles.
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

VkBlendFactor vk_blend_factor(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    // One is the fallback: the term enters the blend unscaled.
    default: return VK_BLEND_FACTOR_ONE;
    }
}

VkBlendOp vk_blend_op(BlendOperation op) {
    switch (op) {
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
    // Operations without a case add the two terms.
    default: return VK_BLEND_OP_ADD;
    }
}

VkStencilOp vk_stencil_op(StencilOperation op) {
    switch (op) {
    case StencilOperation::Zero: return VK_STENCIL_OP_ZERO;
    case StencilOperation::Replace: return VK_STENCIL_OP_REPLACE;
    // Keep leaves the stored stencil value as it is, which makes it the neutral fallback.
    default: return VK_STENCIL_OP_KEEP;
    }
}

// Builds the state of one face. Vulkan has masks per face while the descriptor has one pair for
// both, so create_render_pipeline passes the same two masks for front and back. The reference
// value stays 0 from the value initialisation.
VkStencilOpState vk_stencil(const StencilFaceState& f, std::uint32_t read_mask, std::uint32_t write_mask) {
    VkStencilOpState s{};
    s.failOp = vk_stencil_op(f.fail_op);
    s.passOp = vk_stencil_op(f.pass_op);
    s.depthFailOp = vk_stencil_op(f.depth_fail_op);
    s.compareOp = vk_compare(f.compare);
    s.compareMask = read_mask;
    s.writeMask = write_mask;
    return s;
}

}  // namespace

// The handle is null when creation failed, and then there is nothing to destroy.
PipelineLayoutState::~PipelineLayoutState() {
    if (layout) vkDestroyPipelineLayout(device->device, layout, nullptr);
}
ShaderModuleState::~ShaderModuleState() {
    if (module) vkDestroyShaderModule(device->device, module, nullptr);
}
RenderPipelineState::~RenderPipelineState() {
    if (pipeline) vkDestroyPipeline(device->device, pipeline, nullptr);
}
ComputePipelineState::~ComputePipelineState() {
    if (pipeline) vkDestroyPipeline(device->device, pipeline, nullptr);
}

// These accessors go through impl unchecked and return references into the state, so they are for
// handles that creation returned successfully, and the reference lasts only as long as that state.
const std::string& PipelineLayout::label() const { return impl->label; }
const std::string& ShaderModule::label() const { return impl->label; }
const RenderPipelineDescriptor& RenderPipeline::descriptor() const { return impl->desc; }
const ComputePipelineDescriptor& ComputePipeline::descriptor() const { return impl->desc; }

// The position of a group in the descriptor becomes its set number in the shaders: the first
// layout is set 0, the second set 1. An empty list is fine and gives a layout without sets.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) {
    DeviceState& s = *impl->state;
    auto out = std::make_shared<PipelineLayoutState>();
    out->device = impl->state;
    out->label = d.label;
    std::vector<VkDescriptorSetLayout> sets;
    for (const BindGroupLayout& g : d.bind_group_layouts) {
        // One invalid group fails the whole layout; skipping it would shift the set numbers of the
        // groups after it.
        if (!g) {
            s.report_error("create_pipeline_layout '" + d.label + "': invalid bind group layout");
            return {};
        }
        sets.push_back(g.impl->layout);
        // Recorded in the same order as the sets, so the group at index i describes set i.
        out->groups.push_back(g.impl);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    if (vkCreatePipelineLayout(s.device, &info, nullptr, &out->layout) != VK_SUCCESS) {
        // Reset because out is destroyed on return, and its destructor would pass any leftover
        // value to vkDestroyPipelineLayout.
        out->layout = VK_NULL_HANDLE;
        s.report_error("create_pipeline_layout: cannot create '" + d.label + "'");
        return {};
    }
    // The handle goes in as a 64-bit integer, with the object type telling which kind it is.
    s.name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(out->layout), d.label);
    return PipelineLayout{std::move(out)};
}

// The SPIR-V is a span of 32-bit words, while Vulkan wants its length in bytes: 300 words give a
// codeSize of 1200.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) {
    DeviceState& s = *impl->state;
    auto out = std::make_shared<ShaderModuleState>();
    out->device = impl->state;
    out->label = d.label;
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = d.spirv.size_bytes();
    info.pCode = d.spirv.data();
    // Empty code is caught first, so the driver is not called with a codeSize of 0, which Vulkan
    // forbids.
    if (d.spirv.empty() || vkCreateShaderModule(s.device, &info, nullptr, &out->module) != VK_SUCCESS) {
        out->module = VK_NULL_HANDLE;
        s.report_error("create_shader_module: cannot create '" + d.label + "'");
        return {};
    }
    s.name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(out->module), d.label);
    return ShaderModule{std::move(out)};
}

// Validates what can be checked cheaply, then describes each fixed-function stage in a local
// struct and links them all into one create call. The vectors must not grow once their data() has
// been stored, as the structs would then point at freed storage.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& d) {
    DeviceState& s = *impl->state;
    // Reports with the pipeline's label and yields the empty handle, so each failing check is a
    // single return.
    auto fail = [&](const std::string& why) {
        s.report_error("create_render_pipeline '" + d.label + "': " + why);
        return RenderPipeline{};
    };
    if (!d.layout || !d.module) return fail("invalid layout or shader module");
    const std::uint32_t samples = d.multisample.count;
    // A valid count has exactly one bit set: 4 & 3 is 0 and passes, 6 & 5 is 4 and fails. Zero
    // would pass that test, hence its own check. Each count is also its own bit in the device's
    // mask, so the last test needs no lookup.
    if (samples == 0 || (samples & (samples - 1)) != 0 || !(s.limits.sample_counts & samples))
        return fail("sample count " + std::to_string(samples) + " is not supported");

    // Both stages come from the same module and differ only in entry point. The names point into
    // the descriptor's strings, which outlive the create call.
    VkPipelineShaderStageCreateInfo stages[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                              {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.module.impl->module;
    stages[0].pName = d.vertex_entry.c_str();
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.module.impl->module;
    stages[1].pName = d.fragment_entry.c_str();

    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // The index of a buffer layout is its Vulkan binding number, and its attributes refer back to
    // it. With two layouts, the attributes of the second read from binding 1, whatever their
    // shader locations are.
    for (std::uint32_t slot = 0; slot < d.buffers.size(); ++slot) {
        const VertexBufferLayout& b = d.buffers[slot];
        bindings.push_back({slot, static_cast<std::uint32_t>(b.array_stride),
                            b.per_instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
        for (const VertexAttribute& a : b.attributes)
            attributes.push_back({a.shader_location, slot, vk_vertex_format(a.format), static_cast<std::uint32_t>(a.offset)});
    }
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    vertex_input.pVertexBindingDescriptions = bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = vk_topology(d.primitive.topology);
    // Only whether a strip format is set matters here; the restart value follows from the index
    // type bound at draw time.
    assembly.primitiveRestartEnable = d.primitive.strip_index_format ? VK_TRUE : VK_FALSE;

    // Only the counts are fixed. The rectangles are dynamic state, so both must be set while
    // recording, before the first draw.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    // With the negative-height viewport of every pass, Vulkan's winding rule agrees with WebGPU's.
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Depth clamping, like the line polygon mode below, is an optional Vulkan feature that the
    // device must have enabled.
    raster.depthClampEnable = d.primitive.unclipped_depth ? VK_TRUE : VK_FALSE;
    raster.polygonMode = d.primitive.polygon_mode == PolygonMode::Line ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.cullMode = d.primitive.cull_mode == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                      : d.primitive.cull_mode == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                                : VK_CULL_MODE_NONE;
    raster.frontFace = d.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Not dynamic, so it has to be set here; widths other than 1 need an optional feature.
    raster.lineWidth = 1.0f;

    // Vulkan takes the mask in 32-bit words, low samples first. A mask of 0x00000001FFFFFFFF
    // splits into 0xFFFFFFFF and 1; the second word is read only above 32 samples.
    const VkSampleMask masks[2] = {static_cast<VkSampleMask>(d.multisample.mask & 0xFFFFFFFFu),
                                   static_cast<VkSampleMask>(d.multisample.mask >> 32)};
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // The cast holds because the count was checked to be a single supported bit: 4 is
    // VK_SAMPLE_COUNT_4_BIT.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
    multisample.pSampleMask = masks;
    multisample.alphaToCoverageEnable = d.multisample.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;

    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Stays undefined without a depth state, which tells Vulkan that the pipeline has no depth
    // attachment.
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    if (d.depth_stencil) {
        const DepthStencilState& ds = *d.depth_stencil;
        depth_format = vk_format(ds.format);
        depth.depthTestEnable = VK_TRUE;
        depth.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = vk_compare(ds.depth_compare);
        depth.stencilTestEnable = VK_FALSE;  // depth-only formats
        depth.front = vk_stencil(ds.stencil_front, ds.stencil_read_mask, ds.stencil_write_mask);
        depth.back = vk_stencil(ds.stencil_back, ds.stencil_read_mask, ds.stencil_write_mask);
        // Vulkan keeps depth bias in the rasterization state, so this block also edits raster.
        // Either a constant or a slope turns it on: bias 0 with slope 1.5 does, a clamp alone does
        // not, since there is no offset to clamp.
        raster.depthBiasEnable = ds.depth_bias != 0 || ds.depth_bias_slope_scale != 0.0f ? VK_TRUE : VK_FALSE;
        raster.depthBiasConstantFactor = static_cast<float>(ds.depth_bias);
        raster.depthBiasSlopeFactor = ds.depth_bias_slope_scale;
        raster.depthBiasClamp = ds.depth_bias_clamp;
    }

    std::vector<VkPipelineColorBlendAttachmentState> blends;
    std::vector<VkFormat> color_formats;
    // The index of a target is its colour attachment index. Blend state and format are pushed
    // together, so the two lists have equal length, as Vulkan requires.
    for (const ColorTargetState& t : d.targets) {
        // Zeroed, so a target without blend state has blending off and the shader's output
        // replaces the pixel.
        VkPipelineColorBlendAttachmentState b{};
        if (t.blend) {
            b.blendEnable = VK_TRUE;
            b.srcColorBlendFactor = vk_blend_factor(t.blend->color.src_factor);
            b.dstColorBlendFactor = vk_blend_factor(t.blend->color.dst_factor);
            b.colorBlendOp = vk_blend_op(t.blend->color.operation);
            b.srcAlphaBlendFactor = vk_blend_factor(t.blend->alpha.src_factor);
            b.dstAlphaBlendFactor = vk_blend_factor(t.blend->alpha.dst_factor);
            b.alphaBlendOp = vk_blend_op(t.blend->alpha.operation);
        }
        // The low four bits are taken as Vulkan's red, green, blue and alpha bits 1, 2, 4 and 8,
        // so 0x7 leaves alpha untouched; higher bits are dropped.
        b.colorWriteMask = t.write_mask & 0xF;
        blends.push_back(b);
        color_formats.push_back(vk_format(t.format));
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
    blend.pAttachments = blends.data();

    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    // Stands in for a render pass object: with dynamic rendering the pipeline only learns the
    // attachment formats, and a pass that uses it must have matching ones.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size());
    rendering.pColorAttachmentFormats = color_formats.data();
    rendering.depthAttachmentFormat = depth_format;

    // The rendering struct is chained through pNext, and renderPass stays null, which is what
    // selects dynamic rendering.
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO, &rendering};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = d.depth_stencil ? &depth : nullptr;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = d.layout.impl->layout;

    // Filled before the driver call, so on failure the state is simply dropped with its handle
    // reset to null.
    auto out = std::make_shared<RenderPipelineState>();
    out->device = impl->state;
    out->layout = d.layout.impl;
    out->desc = d;
    const VkResult r = vkCreateGraphicsPipelines(s.device, VK_NULL_HANDLE, 1, &info, nullptr, &out->pipeline);
    if (r != VK_SUCCESS) {
        out->pipeline = VK_NULL_HANDLE;
        return fail(vk_result_text(r));
    }
    s.name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(out->pipeline), d.label);
    return RenderPipeline{std::move(out)};
}

// Much shorter than the render path: one stage, a layout and optional specialization constants.
ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& d) {
    DeviceState& s = *impl->state;
    if (!d.layout || !d.module) {
        s.report_error("create_compute_pipeline '" + d.label + "': invalid layout or shader module");
        return {};
    }
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<std::uint32_t> values;
    // Each constant takes 4 bytes, packed in iteration order. The offset is computed before the
    // value is pushed, so the third constant gets offset 8 and size 4.
    for (const auto& [id, value] : d.constants) {
        entries.push_back({id, static_cast<std::uint32_t>(values.size() * 4), 4});
        values.push_back(value);
    }
    VkSpecializationInfo special{};
    special.mapEntryCount = static_cast<std::uint32_t>(entries.size());
    // Taken after the loop, because growing the vectors may move their storage.
    special.pMapEntries = entries.data();
    special.dataSize = values.size() * 4;
    special.pData = values.data();
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = d.module.impl->module;
    info.stage.pName = d.entry_point.c_str();
    // Null without constants, which leaves the defaults written in the shader.
    info.stage.pSpecializationInfo = entries.empty() ? nullptr : &special;
    info.layout = d.layout.impl->layout;
    auto out = std::make_shared<ComputePipelineState>();
    out->device = impl->state;
    out->layout = d.layout.impl;
    out->desc = d;
    const VkResult r = vkCreateComputePipelines(s.device, VK_NULL_HANDLE, 1, &info, nullptr, &out->pipeline);
    if (r != VK_SUCCESS) {
        out->pipeline = VK_NULL_HANDLE;
        s.report_error("create_compute_pipeline '" + d.label + "': " + vk_result_text(r));
        return {};
    }
    s.name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(out->pipeline), d.label);
    return ComputePipeline{std::move(out)};
}

}  // namespace marvex_plot::gpu
