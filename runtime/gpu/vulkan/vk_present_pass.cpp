// The Vulkan presenter's scaling pass: its programs, samplers, descriptor
// sets and pipeline layout (made once), its render pass and pipeline for
// the swapchain format and the per-image views and framebuffers (made again
// after the swapchain is), and the draw of one source rectangle.

#include "gpu/vulkan/vk_present_internal.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// Draws a sampled image into a swapchain image with a single triangle, building the Vulkan objects
// it needs on first use and keeping them in these statics, where a null handle means not made yet.
// A draw goes through the fixed objects, the render pass, the pipeline and the image's framebuffer
// in that order, because the pipeline needs the layout and the render pass, and the framebuffer
// needs the render pass. Losing the swapchain drops the last three, and the next draw makes them
// again. If something cannot be made, pp_draw returns 0 and the caller blits instead.
VkShaderModule s_pp_vs = VK_NULL_HANDLE, s_pp_fs = VK_NULL_HANDLE;
VkSampler s_pp_near = VK_NULL_HANDLE, s_pp_lin = VK_NULL_HANDLE;
VkDescriptorSetLayout s_pp_dsl = VK_NULL_HANDLE;
VkDescriptorPool s_pp_pool = VK_NULL_HANDLE;
// One set per frame slot, so the set for the frame being recorded can be rewritten while the GPU
// may still be reading the other slot's.
VkDescriptorSet s_pp_ds[2] = {};
VkPipelineLayout s_pp_pl = VK_NULL_HANDLE;
VkRenderPass s_pp_rp = VK_NULL_HANDLE;
VkPipeline s_pp_pipe = VK_NULL_HANDLE;
VkImageView s_pp_views[VK_MAX_SWAPCHAIN_IMAGES] = {};
VkFramebuffer s_pp_fbs[VK_MAX_SWAPCHAIN_IMAGES] = {};
// Set once the shared objects cannot be made, so later frames go straight to the blit instead of
// retrying and logging each time. A new swapchain does not clear it; pp_destroy_all does.
int s_pp_failed = 0;

bool make_sampler(VkFilter filter, VkSampler *out) {
    VkSamplerCreateInfo sc{};
    sc.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sc.magFilter = sc.minFilter = filter;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    // With linear filtering, a sample at u = 0 or u = 1 of a widescreen target repeats the edge
    // texel; a repeating mode would mix in the opposite side of the picture.
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // On failure the handle is put back to null, since the callers and pp_destroy_all test it to
    // tell whether a sampler exists.
    if (p_vkCreateSampler(s_dev, &sc, nullptr, out) == VK_SUCCESS) return true;
    *out = VK_NULL_HANDLE;
    return false;
}

// Programs, samplers, set layout, pool, the two sets and the layout.
bool make_fixed_objects() {
    // The pipeline layout is made last, so its presence proves that everything before it exists
    // too. Each earlier step tests its own handle and keeps what is already there.
    if (s_pp_pl) return true;
    if (!s_pp_vs) s_pp_vs = vk_make_module(VK_PROG_PRESENT_VERT);
    if (!s_pp_fs) s_pp_fs = vk_make_module(VK_PROG_PRESENT_FRAG);
    if (!s_pp_vs || !s_pp_fs) return false;
    if (!s_pp_near && !make_sampler(VK_FILTER_NEAREST, &s_pp_near)) return false;
    if (!s_pp_lin && !make_sampler(VK_FILTER_LINEAR, &s_pp_lin)) return false;
    if (!s_pp_dsl) {
        const VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo ci{};
        ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        ci.bindingCount = 1;
        ci.pBindings = &b;
        if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, &s_pp_dsl) != VK_SUCCESS) {
            s_pp_dsl = VK_NULL_HANDLE;
            return false;
        }
    }
    if (!s_pp_pool) {
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
        VkDescriptorPoolCreateInfo pc{};
        pc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pc.maxSets = 2;
        pc.poolSizeCount = 1;
        pc.pPoolSizes = &size;
        if (p_vkCreateDescriptorPool(s_dev, &pc, nullptr, &s_pp_pool) != VK_SUCCESS) {
            s_pp_pool = VK_NULL_HANDLE;
            return false;
        }
        // Both sets share one layout, which lets either be bound with the same pipeline layout.
        // They belong to the pool and go when it is destroyed.
        const VkDescriptorSetLayout layouts[2] = {s_pp_dsl, s_pp_dsl};
        VkDescriptorSetAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        ai.descriptorPool = s_pp_pool;
        ai.descriptorSetCount = 2;
        ai.pSetLayouts = layouts;
        if (p_vkAllocateDescriptorSets(s_dev, &ai, s_pp_ds) != VK_SUCCESS) return false;
    }
    // 16 bytes hold the four floats u0, v0, u1, v1 that pp_draw pushes. Only the fragment stage
    // may read them, and the stage flags of the push must match this range.
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = 1;
    ci.pSetLayouts = &s_pp_dsl;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, &s_pp_pl) != VK_SUCCESS) {
        s_pp_pl = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Render pass: cleared on load, left for the overlay copies in the
// transfer-destination layout.
bool make_render_pass() {
    VkAttachmentDescription att{};
    att.format = s_sc_format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    // The clear covers the whole render area whatever the scissor is, which paints the bars around
    // the target rectangle.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Undefined discards the image's old contents, which is fine as the clear replaces them, and
    // it makes the pass work whatever layout the acquired image was in.
    att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The overlay blits and the final barrier in finish_present both name this layout as the
    // current one, so it must change together with them. The clear-and-blit path leaves the image
    // in the same layout.
    att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    VkSubpassDependency deps[2]{};
    // The source stage matches the colour-output stage at which the submission waits for the
    // acquire semaphore, so the transition out of undefined cannot start before the image has been
    // acquired.
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // Makes the finished colour writes visible to the transfers that follow, so overlays land on
    // top of the drawn frame.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 1;
    rp.pAttachments = &att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    rp.dependencyCount = 2;
    rp.pDependencies = deps;
    if (p_vkCreateRenderPass(s_dev, &rp, nullptr, &s_pp_rp) == VK_SUCCESS) return true;
    s_pp_rp = VK_NULL_HANDLE;
    return false;
}

// Needs the two programs, s_pp_pl and s_pp_rp to exist already. It is tied to the render pass, and
// so to the swapchain format, but not to the window size, as viewport and scissor are set at draw
// time.
bool make_pipeline() {
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto &s : stages) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = s_pp_vs;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = s_pp_fs;
    // No bindings or attributes: the vertex program gets no vertex data and has to derive its
    // positions itself.
    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off through the zero initialisation, so the source's alpha is written as it
    // is and does not mix with the black clear.
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;
    // The target rectangle can change between frames with the aspect setting or force_4_3; keeping
    // it dynamic avoids a new pipeline for that.
    const VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    ds.dynamicStateCount = 2;
    ds.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vin;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &ds;
    ci.layout = s_pp_pl;
    ci.renderPass = s_pp_rp;
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pp_pipe) == VK_SUCCESS)
        return true;
    s_pp_pipe = VK_NULL_HANDLE;
    return false;
}

// Makes the view and framebuffer of one swapchain image the first time that image is drawn to. The
// caller must have checked index against both the array size and s_sc_count.
bool make_image_target(uint32_t index) {
    if (s_pp_fbs[index]) return true;
    // A view left from a call whose framebuffer failed is used again here, not made twice.
    if (!s_pp_views[index]) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = s_sc_images[index];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = s_sc_format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_pp_views[index]) != VK_SUCCESS) {
            s_pp_views[index] = VK_NULL_HANDLE;
            return false;
        }
    }
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_pp_rp;
    fb.attachmentCount = 1;
    fb.pAttachments = &s_pp_views[index];
    // The size is fixed when the framebuffer is made, one reason these have to be released
    // whenever the swapchain is replaced.
    fb.width = s_sc_extent.width;
    fb.height = s_sc_extent.height;
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_pp_fbs[index]) == VK_SUCCESS) return true;
    s_pp_fbs[index] = VK_NULL_HANDLE;
    return false;
}

}  // namespace

// Every return of 0 comes before the first command is recorded, so the caller can still record its
// own clear and blit into the same command buffer.
int pp_draw(VkCommandBuffer cb, uint32_t index, uint32_t slot, VkImageView view, int linear,
            VkPresentRect target, float u0, float v0, float u1, float v1) {
    if (s_pp_failed) return 0;
    if (!make_fixed_objects() || (!s_pp_rp && !make_render_pass()) || (!s_pp_pipe && !make_pipeline())) {
        s_pp_failed = 1;
        vk_msg("present pass unavailable, using blit");
        return 0;
    }
    if (index >= VK_MAX_SWAPCHAIN_IMAGES || index >= s_sc_count) return 0;
    // A failure here does not set s_pp_failed: this frame is blitted and the next one tries again.
    if (!make_image_target(index)) return 0;

    const VkDescriptorImageInfo info{linear ? s_pp_lin : s_pp_near, view,
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    // Updating a set that a pending command buffer uses is not allowed. acquire_present has
    // already waited for this slot's fence, so the slot's previous frame is done with it.
    w.dstSet = s_pp_ds[slot & 1];
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);

    VkClearValue black{};
    black.color.float32[3] = 1.0f;
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_pp_rp;
    rb.framebuffer = s_pp_fbs[index];
    rb.renderArea.extent = s_sc_extent;
    rb.clearValueCount = 1;
    rb.pClearValues = &black;
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
    // The viewport scales the picture into the target. A 4:3 frame in a 1920 x 1080 image gets x =
    // 240 and w = 1440, leaving a 240-pixel black bar on each side.
    const VkViewport vp{float(target.x), float(target.y), float(target.w), float(target.h), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    VkRect2D sc{};
    // The scissor keeps the triangle's pixels out of the bars, as a viewport alone is not
    // guaranteed to limit where fragments land.
    sc.offset = {target.x, target.y};
    sc.extent = {uint32_t(target.w), uint32_t(target.h)};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pipe);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp_pl, 0, 1, &s_pp_ds[slot & 1], 0,
                              nullptr);
    // For VRAM columns 320 to 640 and rows 0 to 240 the caller passes 0.3125, 0, 0.625, 0.46875,
    // fractions of the 1024 x 512 area, so the values do not depend on the internal scale.
    const float uv[4] = {u0, v0, u1, v1};
    p_vkCmdPushConstants(cb, s_pp_pl, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof uv, uv);
    p_vkCmdDraw(cb, 3, 1, 0, 0);
    p_vkCmdEndRenderPass(cb);
    return 1;
}

// The GPU must have finished with these objects: recreate_swapchain waits for the device first,
// and calls this before the swapchain goes because the views refer to its images. Handles return
// to null, which is what makes the next draw rebuild them.
void pp_release_swapchain_objects() {
    if (!s_dev) return;
    for (int i = 0; i < VK_MAX_SWAPCHAIN_IMAGES; ++i) {
        if (s_pp_fbs[i]) p_vkDestroyFramebuffer(s_dev, s_pp_fbs[i], nullptr);
        if (s_pp_views[i]) p_vkDestroyImageView(s_dev, s_pp_views[i], nullptr);
        s_pp_fbs[i] = VK_NULL_HANDLE;
        s_pp_views[i] = VK_NULL_HANDLE;
    }
    // The render pass carries the swapchain format, which may differ next time, and the pipeline
    // was made against that render pass, so both go together.
    if (s_pp_pipe) p_vkDestroyPipeline(s_dev, s_pp_pipe, nullptr);
    if (s_pp_rp) p_vkDestroyRenderPass(s_dev, s_pp_rp, nullptr);
    s_pp_pipe = VK_NULL_HANDLE;
    s_pp_rp = VK_NULL_HANDLE;
}

// Releases the swapchain part first, then the fixed objects. Without a device nothing is
// destroyed, but the fixed handles and the failure flag are still reset.
void pp_destroy_all() {
    pp_release_swapchain_objects();
    if (s_dev) {
        if (s_pp_pl) p_vkDestroyPipelineLayout(s_dev, s_pp_pl, nullptr);
        if (s_pp_pool) p_vkDestroyDescriptorPool(s_dev, s_pp_pool, nullptr);
        if (s_pp_dsl) p_vkDestroyDescriptorSetLayout(s_dev, s_pp_dsl, nullptr);
        if (s_pp_near) p_vkDestroySampler(s_dev, s_pp_near, nullptr);
        if (s_pp_lin) p_vkDestroySampler(s_dev, s_pp_lin, nullptr);
        if (s_pp_vs) p_vkDestroyShaderModule(s_dev, s_pp_vs, nullptr);
        if (s_pp_fs) p_vkDestroyShaderModule(s_dev, s_pp_fs, nullptr);
    }
    s_pp_pl = VK_NULL_HANDLE;
    s_pp_pool = VK_NULL_HANDLE;
    // Destroying the pool freed both sets, so only the stale handles are left to clear.
    s_pp_ds[0] = s_pp_ds[1] = VK_NULL_HANDLE;
    s_pp_dsl = VK_NULL_HANDLE;
    s_pp_near = s_pp_lin = VK_NULL_HANDLE;
    s_pp_vs = s_pp_fs = VK_NULL_HANDLE;
    // Lets the pass be tried afresh if the renderer is brought up again.
    s_pp_failed = 0;
}
