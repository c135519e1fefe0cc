// The Vulkan renderer's cache of 180 graphics pipelines (kind x blend type x
// mask mode x colour write), with the fixed-function blend and stencil
// tables that carry semi-transparency and the mask bit.

#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// Keys whose creation failed and was reported; a later use tries again
// but reports nothing more.
bool s_reported[VK_PIPELINE_CACHE_SLOTS];

// Fills the blend factors for one blend type and hands back the constant they need, which create()
// copies into the pipeline. Types 1 to 4 blend; 0 and 5 to 9, which vk_get_pipeline also accepts,
// take the default and overwrite the destination.
void blend_state(int blend, VkPipelineColorBlendAttachmentState *a, float *constant) {
    a->colorBlendOp = VK_BLEND_OP_ADD;
    // Source alpha replaces the stored alpha in the blending types too, so only the colour
    // channels are mixed.
    a->srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    a->dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    a->alphaBlendOp = VK_BLEND_OP_ADD;
    *constant = 0.0f;
    switch (blend) {
        case 1:  // B/2 + F/2
            a->blendEnable = VK_TRUE;
            // The weight comes from the blend constant and not from the shader's alpha: with 0.5,
            // a background of 0.8 and a source of 0.4 give 0.4 + 0.2 = 0.6.
            a->srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            a->dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            *constant = 0.5f;
            break;
        case 2:  // B + F
            a->blendEnable = VK_TRUE;
            a->srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            a->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            break;
        case 3:  // B - F
            a->blendEnable = VK_TRUE;
            a->srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            a->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            // Reverse subtract computes destination minus source, so 0.75 behind 0.25 gives 0.5;
            // plain SUBTRACT would swap the operands.
            a->colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
            break;
        case 4:  // B + F/4
            a->blendEnable = VK_TRUE;
            a->srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            a->dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
            *constant = 0.25f;
            break;
        default:
            a->blendEnable = VK_FALSE;
            a->srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
            a->dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
            break;
    }
}

// Bit 0 of the stencil is the mask bit of the scaled pixel.
VkStencilOpState stencil_state(int mask_mode) {
    // Depth testing stays off in create(), so passOp runs whenever the stencil comparison
    // succeeds. Both masks are 1, which leaves the other stencil bits out of the test and
    // unchanged by writes.
    VkStencilOpState s{};
    s.failOp = VK_STENCIL_OP_KEEP;
    s.depthFailOp = VK_STENCIL_OP_KEEP;
    s.compareMask = 1;
    s.writeMask = 1;
    switch (mask_mode) {
        case VK_MASK_CHECK:
            // With a dynamic reference of 0, only pixels whose mask bit is clear are drawn, and
            // the bit stays clear.
            s.compareOp = VK_COMPARE_OP_EQUAL;
            s.passOp = VK_STENCIL_OP_KEEP;
            break;
        case VK_MASK_CHECK_SET:
            s.compareOp = VK_COMPARE_OP_EQUAL;
            // The reference is already taken by the comparison, so REPLACE would write back the
            // value just tested. With reference 0, INVERT turns the tested 0 into 1, and a later
            // overlapping fragment then fails the test.
            s.passOp = VK_STENCIL_OP_INVERT;
            break;
        default:
            s.compareOp = VK_COMPARE_OP_ALWAYS;
            // Every fragment passes and stores bit 0 of the reference, so the caller chooses the
            // new mask bit through the dynamic stencil reference.
            s.passOp = VK_STENCIL_OP_REPLACE;
            break;
    }
    return s;
}

// Builds one pipeline from a key already checked by vk_get_pipeline, which stores the result. Kind
// selects shaders, layout and vertex format; the other three parts select blending, stencil and
// colour writes. Returns null on failure.
VkPipeline create(int kind, int blend, int mask_mode, int colour_off) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto &st : stages) {
        st.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        st.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkPipelineLayout layout = VK_NULL_HANDLE;

    VkVertexInputBindingDescription binding{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[9]{};
    uint32_t nattrs = 0;
    // Appends to attrs without a bounds check. The textured kind fills all nine entries, so
    // another attribute needs a larger array.
    const auto attr = [&](uint32_t loc, VkFormat f, uint32_t off) { attrs[nattrs++] = {loc, 0, f, off}; };
    if (kind == VK_KIND_GEO) {
        stages[0].module = s_mod_geo_v;
        stages[1].module = s_mod_geo_f;
        layout = s_pl_geo;
        binding.stride = sizeof(VkGeoVertex);
        // One attribute covers consecutive floats from its offset: two from x here and four from r
        // below. Reordering those vertex fields would feed the shader wrong values without a
        // compile error.
        attr(0, VK_FORMAT_R32G32_SFLOAT, offsetof(VkGeoVertex, x));
        attr(1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(VkGeoVertex, r));
    } else if (kind == VK_KIND_TEX) {
        stages[0].module = s_mod_tex_v;
        stages[1].module = s_mod_tex_f;
        layout = s_pl_tex;
        binding.stride = sizeof(VkTexVertex);
        attr(0, VK_FORMAT_R32G32_SFLOAT, offsetof(VkTexVertex, x));
        attr(1, VK_FORMAT_R32G32_SFLOAT, offsetof(VkTexVertex, u));
        attr(2, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(VkTexVertex, r));
        attr(3, VK_FORMAT_R32G32_SFLOAT, offsetof(VkTexVertex, page_x));
        attr(4, VK_FORMAT_R32G32_SFLOAT, offsetof(VkTexVertex, clut_x));
        attr(5, VK_FORMAT_R32_SFLOAT, offsetof(VkTexVertex, depth_mode));
        attr(6, VK_FORMAT_R32_SFLOAT, offsetof(VkTexVertex, raw));
        attr(7, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(VkTexVertex, u_min));
        attr(8, VK_FORMAT_R32_SFLOAT, offsetof(VkTexVertex, w));
    } else {
        stages[0].module = s_mod_blit_v;
        stages[1].module = s_mod_blit_f;
        layout = s_pl_blit;
    }
    // Missing modules, layout or render pass end here before any Vulkan call; the null result
    // leaves the cache slot empty, so a later request can succeed.
    if (!stages[0].module || !stages[1].module || !layout || !s_rpass) return VK_NULL_HANDLE;

    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // The blit kind binds no vertex buffer, so its vertex input stays empty.
    if (kind != VK_KIND_BLIT) {
        vin.vertexBindingDescriptionCount = 1;
        vin.pVertexBindingDescriptions = &binding;
        vin.vertexAttributeDescriptionCount = nattrs;
        vin.pVertexAttributeDescriptions = attrs;
    }
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // Only the counts are fixed here; the viewport and scissor themselves are dynamic, so their
    // pointers may stay null.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Without culling, triangles of either winding are drawn, and the identical front and back
    // stencil states treat both alike.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.stencilTestEnable = VK_TRUE;
    ds.front = ds.back = stencil_state(mask_mode);
    VkPipelineColorBlendAttachmentState att{};
    float constant = 0.0f;
    blend_state(blend, &att, &constant);
    // With colour writes off the stencil operation still runs, so such a draw can change the mask
    // bit alone.
    att.colorWriteMask = colour_off ? 0u
                                    : (VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                       VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT);
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &att;
    for (float &c : cb.blendConstants) c = constant;
    // These three values must be set in the command buffer before drawing with any of these
    // pipelines.
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vin;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = layout;
    ci.renderPass = s_rpass;
    ci.subpass = 0;
    VkPipeline p = VK_NULL_HANDLE;
    if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return p;
}

}  // namespace

// Packs the key as mixed-radix digits with 2, 3, 10 and 3 values. Kind 1, blend 3, mask mode 1 and
// colour_off 0 give 0 + 2 + 18 + 60 = 80; the largest key gives 1 + 4 + 54 + 120 = 179. It checks
// no ranges, and changing a range means changing the multipliers.
int vk_pipeline_index(int kind, int blend, int mask_mode, int colour_off) {
    return colour_off + 2 * mask_mode + 6 * blend + 60 * kind;
}

VkPipeline vk_get_pipeline(int kind, int blend, int mask_mode, int colour_off) {
    // Rejects out-of-range keys before they can index s_pipes or alias another key; these return
    // null without being counted or reported.
    if (kind < 0 || kind > 2 || blend < 0 || blend > 9 || mask_mode < 0 || mask_mode > 2 || colour_off < 0 ||
        colour_off > 1)
        return VK_NULL_HANDLE;
    const int i = vk_pipeline_index(kind, blend, mask_mode, colour_off);
    // A non-null slot is returned as it stands, so a destroyed pipeline must also be cleared from
    // s_pipes.
    if (s_pipes[i]) return s_pipes[i];
    s_pipes[i] = create(kind, blend, mask_mode, colour_off);
    if (!s_pipes[i]) {
        // Counts every failed attempt, while the message appears once per key: three failed
        // requests for one key add 3 here and print one line.
        ++s_draw_counts.pipeline_failures;
        if (!s_reported[i]) {
            s_reported[i] = true;
            vk_msg("graphics pipeline create failed");
        }
    }
    return s_pipes[i];
}
