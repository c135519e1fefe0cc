// The Vulkan renderer's GPU resources: the images beside the scaled VRAM
// image, render pass, framebuffer, sampler, descriptor sets, pipeline
// layouts, program modules, the pack pipeline and the vertex arenas, made
// once at bring-up and destroyed at shutdown.

#include <cstring>

#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// 65536 vertices of 24 bytes make 1572864 bytes, and 24576 vertices of 76 bytes make 1867776. The
// assertion below ties both products to the vertex record sizes, so adding a field to either
// record or changing an arena's vertex count stops the build until the totals are reconsidered.
constexpr VkDeviceSize kGeoArenaBytes = VkDeviceSize(VK_GEO_ARENA_VERTS) * sizeof(VkGeoVertex);
constexpr VkDeviceSize kTexArenaBytes = VkDeviceSize(VK_TEX_ARENA_VERTS) * sizeof(VkTexVertex);
static_assert(kGeoArenaBytes == 1572864 && kTexArenaBytes == 1867776, "vertex arena sizes");

// Logs the reason and yields false in one expression. Functions here that return int use it too,
// where false converts to their failure value 0.
bool fail(const char *text) {
    vk_msg(text);
    return false;
}

// On failure the output handle is set to null, because teardown decides by null what to skip, and
// Vulkan does not promise a usable value in an output after an error.
bool make_set_layout(const VkDescriptorSetLayoutBinding *bindings, uint32_t count, VkDescriptorSetLayout *out,
                     const char *what) {
    VkDescriptorSetLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    ci.bindingCount = count;
    ci.pBindings = bindings;
    if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(what);
    }
    return true;
}

// Every layout gets exactly one push-constant range, starting at byte 0. The stages given here
// must also be the stages named when the constants are pushed, or Vulkan rejects the push as
// invalid. A null set means the program takes no descriptors.
bool make_pipeline_layout(VkShaderStageFlags stages, uint32_t push_bytes, const VkDescriptorSetLayout *set,
                          VkPipelineLayout *out, const char *what) {
    VkPushConstantRange range{stages, 0, push_bytes};
    VkPipelineLayoutCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    ci.setLayoutCount = set ? 1 : 0;
    ci.pSetLayouts = set;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return fail(what);
    }
    return true;
}

// Raw mirror cleared to zero for sampling; depth-stencil cleared and made
// an attachment.
bool clear_companions() {
    // Everything below is only recorded into the work command buffer; the clears take effect when
    // that buffer is submitted and run.
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return fail("work command buffer failed");
    // vkCmdClearColorImage needs the image in a transfer-destination or general layout, so the
    // mirror is moved there first and on to shader-read afterwards. The tracked layout is passed
    // by address so that it follows the image.
    vk_img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    vk_img_to_shader_read(cb, s_raw_img, &s_raw_layout);

    // Both aspects are named because a combined depth-stencil image has to be transitioned as a
    // whole, and the clear below covers both as well.
    const VkImageSubresourceRange ds{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // An undefined old layout lets the driver discard the contents, which loses nothing because
    // the clear overwrites the whole image.
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = s_ds_img;
    b.subresourceRange = ds;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &b);
    // Depth and stencil both start at 0. The stencil half matters across passes, since the render
    // pass loads it each time and would otherwise load garbage on first use.
    const VkClearDepthStencilValue clear{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, s_ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &ds);
    // The same barrier structure is reused for the way back: the source access makes the clear's
    // writes available, and the destination access makes them visible to depth and stencil tests.
    // The final layout is the one the render pass expects on entry.
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0,
                           0, nullptr, 0, nullptr, 1, &b);
    // Marks the work buffer as holding commands, so that the next sync has something to finish.
    s_work_pending = 1;
    return true;
}

// Needs the VRAM and depth-stencil views and s_ds_format to exist already. The framebuffer is
// built against the render pass, so the pass comes first.
bool make_render_pass_and_sampler() {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Colour is loaded and stored, so each pass draws on top of what VRAM already holds. Clearing
    // or discarding here would lose everything outside the primitives of the current pass.
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Initial and final layout are equal, so the pass performs no transition of its own: the image
    // must be moved to the attachment layout before the pass begins, and moved away again before
    // it is sampled or copied.
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = s_ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // Depth does not survive between passes and is undefined when one starts, so any draw that
    // tests depth must rely only on values written within the same pass. Stencil is the opposite:
    // it carries the mask bits and is loaded and stored.
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour;
    sub.pDepthStencilAttachment = &depth;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 2;
    rp.pAttachments = att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (p_vkCreateRenderPass(s_dev, &rp, nullptr, &s_rpass) != VK_SUCCESS) {
        s_rpass = VK_NULL_HANDLE;
        return fail("render pass failed");
    }
    // The order must match the attachment array: index 0 is colour, index 1 depth-stencil.
    // Swapping them would pair views with attachments of another format.
    const VkImageView views[2] = {s_vram_view, s_ds_view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    // The area is the 1024 by 512 VRAM times the image scale, so scale 4 gives 4096 by 2048. Both
    // attached images must be at least this large.
    fb.width = 1024u * s_img_scale;
    fb.height = 512u * s_img_scale;
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_fbo) != VK_SUCCESS) {
        s_fbo = VK_NULL_HANDLE;
        return fail("framebuffer failed");
    }
    VkSamplerCreateInfo sc{};
    sc.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Nearest filtering is required, not just preferred: the raw mirror is an unsigned integer
    // format, which Vulkan cannot filter linearly, and blending packed 16-bit words would give
    // meaningless values.
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (p_vkCreateSampler(s_dev, &sc, nullptr, &s_samp) != VK_SUCCESS) {
        s_samp = VK_NULL_HANDLE;
        return fail("sampler failed");
    }
    return true;
}

// Runs after the sampler and image views exist, since the writes at the end refer to them, and
// before make_programs, whose pipeline layouts use the set layouts made here.
bool make_descriptors() {
    // One binding description serves both the textured and the blit layout: a single sampled image
    // at binding 0, read in the fragment stage.
    const VkDescriptorSetLayoutBinding tex{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                           VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    const VkDescriptorSetLayoutBinding pack[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    if (!make_set_layout(&tex, 1, &s_dsl_tex, "dsl tex")) return false;
    if (!make_set_layout(&tex, 1, &s_dsl_blit, "dsl blit")) return false;
    if (!make_set_layout(pack, 2, &s_dsl_pack, "dsl pack")) return false;

    // The pool is sized exactly by kind: the textured set and the pack set take one sampler each,
    // leaving 64 of the 66 for the blit ring, and the pack set takes the one storage image.
    // Raising VK_BLIT_SETS above 64 means raising both this count and maxSets.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                           {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    // No flag for freeing single sets is given, so sets are released only together with the pool.
    VkDescriptorPoolCreateInfo pc{};
    pc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pc.maxSets = 66;
    pc.poolSizeCount = 2;
    pc.pPoolSizes = sizes;
    if (p_vkCreateDescriptorPool(s_dev, &pc, nullptr, &s_dpool) != VK_SUCCESS) {
        s_dpool = VK_NULL_HANDLE;
        return fail("desc pool");
    }
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = s_dpool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &s_dsl_tex;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_tex) != VK_SUCCESS) return fail("desc set alloc");
    ai.pSetLayouts = &s_dsl_pack;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_pack) != VK_SUCCESS) return fail("desc set alloc");
    // Allocating several sets in one call takes one layout per set, so the same handle is repeated
    // across an array.
    VkDescriptorSetLayout blit_layouts[VK_BLIT_SETS];
    for (auto &l : blit_layouts) l = s_dsl_blit;
    ai.descriptorSetCount = VK_BLIT_SETS;
    ai.pSetLayouts = blit_layouts;
    if (p_vkAllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS) return fail("blit set alloc");
    // The ring's sets are allocated but not written here, so a blit has to point its set at a
    // source image before binding it.
    s_ds_blit_idx = 0;

    // The layout stored in a descriptor must be the image's real layout when the shader runs. The
    // raw mirror therefore has to be in shader-read layout for textured draws and in general
    // layout while the pack program writes it, and the VRAM image in shader-read layout while pack
    // samples it.
    const VkDescriptorImageInfo raw_sampled{s_samp, s_raw_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo vram_sampled{s_samp, s_vram_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    // A storage image is accessed without a sampler, hence the null handle.
    const VkDescriptorImageInfo raw_storage{VK_NULL_HANDLE, s_raw_view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet w[3]{};
    // The defaults suit the two sampled writes at binding 0; only the storage write below
    // overrides binding and type.
    for (auto &x : w) {
        x.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        x.descriptorCount = 1;
        x.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    }
    w[0].dstSet = s_ds_tex;
    w[0].pImageInfo = &raw_sampled;
    w[1].dstSet = s_ds_pack;
    w[1].pImageInfo = &vram_sampled;
    w[2].dstSet = s_ds_pack;
    w[2].dstBinding = 1;
    w[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[2].pImageInfo = &raw_storage;
    p_vkUpdateDescriptorSets(s_dev, 3, w, 0, nullptr);
    return true;
}

// Builds the four pipeline layouts, keeps the six graphics modules and makes the pack pipeline.
// The graphics pipelines themselves are not built here.
bool make_programs() {
    const VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // Only the vertex stage reads this block, and no descriptor set is involved. All the push
    // blocks, 48 bytes at most, fit within the 128 bytes every Vulkan device guarantees.
    if (!make_pipeline_layout(VK_SHADER_STAGE_VERTEX_BIT, sizeof(VkGeoPush), nullptr, &s_pl_geo, "pl geo"))
        return false;
    if (!make_pipeline_layout(vf, sizeof(VkTexPush), &s_dsl_tex, &s_pl_tex, "pl tex")) return false;
    if (!make_pipeline_layout(vf, sizeof(VkBlitPush), &s_dsl_blit, &s_pl_blit, "pl blit")) return false;
    if (!make_pipeline_layout(VK_SHADER_STAGE_COMPUTE_BIT, sizeof(VkPackPush), &s_dsl_pack, &s_pl_pack,
                              "pl pack"))
        return false;

    s_mod_geo_v = vk_make_module(VK_PROG_GEOMETRY_VERT);
    s_mod_geo_f = vk_make_module(VK_PROG_GEOMETRY_FRAG);
    s_mod_tex_v = vk_make_module(VK_PROG_TEXTURED_VERT);
    s_mod_tex_f = vk_make_module(VK_PROG_TEXTURED_FRAG);
    s_mod_blit_v = vk_make_module(VK_PROG_BLIT_VERT);
    s_mod_blit_f = vk_make_module(VK_PROG_BLIT_FRAG);
    // Checked together after all six attempts. Modules that did succeed stay in their globals,
    // where vk_destroy_resources finds them.
    if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f)
        return fail("shader module failed");
    VkShaderModule pack = vk_make_module(VK_PROG_PACK_COMP);
    if (!pack) return fail("pack module failed");
    VkComputePipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = pack;
    ci.stage.pName = "main";
    ci.layout = s_pl_pack;
    const VkResult r = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pipe_pack);
    // A module is no longer needed once pipeline creation has returned. Destroying it before the
    // result is checked releases it on both paths.
    p_vkDestroyShaderModule(s_dev, pack, nullptr);
    if (r != VK_SUCCESS) {
        s_pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }
    return true;
}

// Skips null handles and nulls the others after destroying them, so teardown works on a half-built
// set of resources and can be repeated without destroying anything twice.
template <typename T, typename D>
void destroy(T &handle, D fn) {
    if (handle) fn(s_dev, handle, nullptr);
    handle = VK_NULL_HANDLE;
}

// The view refers to the image and the image is bound to the memory, so they go in that order.
void destroy_image(VkImage &img, VkImageView &view, VkDeviceMemory &mem) {
    destroy(view, p_vkDestroyImageView);
    destroy(img, p_vkDestroyImage);
    destroy(mem, p_vkFreeMemory);
}

// A non-null map pointer is the sign that the memory is mapped, so it is both tested and cleared
// here, before the memory is freed.
void destroy_arena(VkBuffer &buf, VkDeviceMemory &mem, void *&map) {
    if (map) p_vkUnmapMemory(s_dev, mem);
    map = nullptr;
    destroy(buf, p_vkDestroyBuffer);
    destroy(mem, p_vkFreeMemory);
}

}  // namespace

// The program number indexes the table directly, so it must be a VkProgramId below
// VK_PROGRAM_COUNT. Failure gives a null handle without a message; the caller reports it.
VkShaderModule vk_make_module(int program) {
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = VK_PROGRAMS[program].size_bytes;
    ci.pCode = VK_PROGRAMS[program].words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    return m;
}

// The first depth-stencil format the device can attach with optimal tiling.
int vk_choose_depth_format() {
    // Order is preference: the 32-bit float format is tried only when D24S8 cannot be attached.
    // The choice goes into s_ds_format, which both the image and the render pass read, so this
    // must run before either is made.
    const VkFormat candidates[2] = {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT};
    for (VkFormat f : candidates) {
        VkFormatProperties props;
        p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            s_ds_format = f;
            return 1;
        }
    }
    // Drawing relies on the stencil mask bit, so without a usable format the
    // renderer cannot work; the host then runs on the software renderer.
    vk_msg("no depth-stencil attachment format (D24S8 or D32S8)");
    return 0;
}

// Returns the lowest type index that the resource allows and that has every wanted property, or
// -1. With allowed = 0b1010 only types 1 and 3 are considered; if type 1 lacks one of the wanted
// flags, the answer is 3.
int vk_memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) {
    for (uint32_t i = 0; i < s_memprops.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & wanted) == wanted)
            return int(i);
    return -1;
}

// Makes a single-level, device-local image, its memory and, if view is not null, a view. A failure
// returns 0 but leaves what was already made in the outputs, so callers pass handles that
// vk_destroy_resources will release.
int vk_make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect, VkImage *image, VkDeviceMemory *memory, VkImageView *view) {
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // A new image has no defined layout, which is why callers set their tracked layout to
    // undefined right after this succeeds.
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (p_vkCreateImage(s_dev, &ci, nullptr, image) != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return fail("image create failed");
    }
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, *image, &req);
    const int type = vk_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    // A type of -1 becomes a huge index here, but the test below checks the sign first and then
    // never reaches the allocation.
    ai.memoryTypeIndex = uint32_t(type);
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, memory) != VK_SUCCESS) {
        *memory = VK_NULL_HANDLE;
        return fail("image memory alloc failed");
    }
    // Memory has to be bound before a view can be created on the image.
    p_vkBindImageMemory(s_dev, *image, *memory, 0);
    if (view) {
        VkImageViewCreateInfo vi{};
        vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        vi.image = *image;
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = format;
        vi.subresourceRange = {aspect, 0, 1, 0, 1};
        if (p_vkCreateImageView(s_dev, &vi, nullptr, view) != VK_SUCCESS) {
            *view = VK_NULL_HANDLE;
            return fail("image view failed");
        }
    }
    return 1;
}

// Unlike vk_make_image, this cleans up after itself: the outputs are written only when buffer,
// memory and mapping all succeeded. The optional memory_failed is set to 1 when allocating,
// binding or mapping fails and is otherwise left alone, so the caller must start it at 0.
int vk_create_buffer_mapped(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                            VkDeviceMemory *memory, void **mapped, int *memory_failed) {
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer b = VK_NULL_HANDLE;
    if (p_vkCreateBuffer(s_dev, &ci, nullptr, &b) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    p_vkGetBufferMemoryRequirements(s_dev, b, &req);
    // Host-coherent memory lets the CPU write through the mapping without explicit flushes. The
    // mapping is kept for the buffer's lifetime.
    const int type = vk_memory_type(
        req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = uint32_t(type);
    VkDeviceMemory m = VK_NULL_HANDLE;
    void *p = nullptr;
    if (type < 0 || p_vkAllocateMemory(s_dev, &ai, nullptr, &m) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_dev, b, nullptr);
        if (memory_failed) *memory_failed = 1;
        return 0;
    }
    // Freeing the memory also ends any mapping, so this path needs no separate unmap.
    if (p_vkBindBufferMemory(s_dev, b, m, 0) != VK_SUCCESS ||
        p_vkMapMemory(s_dev, m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
        p_vkDestroyBuffer(s_dev, b, nullptr);
        p_vkFreeMemory(s_dev, m, nullptr);
        if (memory_failed) *memory_failed = 1;
        return 0;
    }
    *buffer = b;
    *memory = m;
    *mapped = p;
    return 1;
}

// If the second arena fails, the first stays in its globals for vk_destroy_resources. The shared
// flag only selects which of the two messages is logged.
int vk_make_vertex_arenas() {
    int memory_failed = 0;
    if (!vk_create_buffer_mapped(kGeoArenaBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &s_vbuf, &s_vbuf_mem,
                                 &s_vmap, &memory_failed) ||
        !vk_create_buffer_mapped(kTexArenaBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &s_tbuf, &s_tbuf_mem,
                                 &s_tmap, &memory_failed))
        return fail(memory_failed ? "vertex buffer memory failed" : "vertex buffer failed");
    // Both arenas start empty, with base and count at 0.
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    return 1;
}

// Expects the device, memory properties, s_img_scale and the VRAM image to be in place. The order
// follows the dependencies: views and depth format feed the render pass and framebuffer, the
// sampler feeds the descriptors, and the set layouts feed the pipeline layouts. Any failure
// returns 0 without undoing earlier steps, which is left to vk_destroy_resources.
int vk_create_render_targets() {
    const uint32_t s = uint32_t(s_img_scale);
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = s_vram_img;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (p_vkCreateImageView(s_dev, &vi, nullptr, &s_vram_view) != VK_SUCCESS) {
        s_vram_view = VK_NULL_HANDLE;
        return fail("vram image view failed");
    }
    const VkImageUsageFlags tsrc = VK_IMAGE_USAGE_TRANSFER_SRC_BIT, tdst = VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                            sampled = VK_IMAGE_USAGE_SAMPLED_BIT;
    // The raw mirror stays at native size, one 16-bit word per VRAM pixel, whatever the scale. It
    // needs storage usage for the pack program's writes and sampled usage for textured draws.
    if (!vk_make_image(VK_FORMAT_R16_UINT, 1024, 512, tsrc | tdst | sampled | VK_IMAGE_USAGE_STORAGE_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
        return 0;
    s_raw_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vk_choose_depth_format()) return 0;
    // Scaled like the VRAM image because both are attached to one framebuffer.
    // Transfer-destination usage is there for the clear in clear_companions.
    if (!vk_make_image(s_ds_format, 1024 * s, 512 * s, tdst | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem,
                       &s_ds_view))
        return 0;
    // The scratch image has the scaled size, whereas the one after it stays at native 1024 by 512.
    if (!vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024 * s, 512 * s, tdst | sampled, VK_IMAGE_ASPECT_COLOR_BIT,
                       &s_scratch_img, &s_scratch_mem, &s_scratch_view))
        return 0;
    s_scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512, tdst | sampled, VK_IMAGE_ASPECT_COLOR_BIT,
                       &s_up_img, &s_up_mem, &s_up_view))
        return 0;
    s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!clear_companions()) return 0;
    if (!make_render_pass_and_sampler()) return 0;
    if (!make_descriptors()) return 0;
    if (!make_programs()) return 0;
    if (!vk_make_vertex_arenas()) return 0;
    // Finishes the recorded clears before the VRAM upload is started.
    vk_gpu_sync_internal();
    // Set only once every step above has succeeded; until then vk_renderer_sync_cpu does nothing.
    s_ready = 1;
    // The GPU images start from the CPU copy of VRAM, mask bits included.
    // The staging pair of that whole-VRAM upload is far larger than later
    // uploads need, so it is freed rather than kept in the cache.
    vk_restage_vram();
    // The upload must have finished before its staging buffers are destroyed, since the GPU could
    // still be reading from them.
    vk_gpu_sync_internal();
    vk_staging_destroy_all();
    return 1;
}

// The device must be idle and still exist. Works after a failed bring-up too, because handles that
// were never made are null and skipped.
void vk_destroy_resources() {
    vk_draw_reset_state();
    for (VkPipeline &p : s_pipes) destroy(p, p_vkDestroyPipeline);
    destroy(s_pipe_pack, p_vkDestroyPipeline);
    destroy(s_mod_geo_v, p_vkDestroyShaderModule);
    destroy(s_mod_geo_f, p_vkDestroyShaderModule);
    destroy(s_mod_tex_v, p_vkDestroyShaderModule);
    destroy(s_mod_tex_f, p_vkDestroyShaderModule);
    destroy(s_mod_blit_v, p_vkDestroyShaderModule);
    destroy(s_mod_blit_f, p_vkDestroyShaderModule);
    destroy(s_pl_geo, p_vkDestroyPipelineLayout);
    destroy(s_pl_tex, p_vkDestroyPipelineLayout);
    destroy(s_pl_blit, p_vkDestroyPipelineLayout);
    destroy(s_pl_pack, p_vkDestroyPipelineLayout);
    destroy(s_dpool, p_vkDestroyDescriptorPool);
    // Destroying the pool has already freed its sets, so the handles are only cleared.
    s_ds_tex = s_ds_pack = VK_NULL_HANDLE;
    for (VkDescriptorSet &d : s_ds_blit_ring) d = VK_NULL_HANDLE;
    destroy(s_dsl_tex, p_vkDestroyDescriptorSetLayout);
    destroy(s_dsl_blit, p_vkDestroyDescriptorSetLayout);
    destroy(s_dsl_pack, p_vkDestroyDescriptorSetLayout);
    destroy(s_samp, p_vkDestroySampler);
    // The framebuffer goes before the render pass and the image views it was built from.
    destroy(s_fbo, p_vkDestroyFramebuffer);
    destroy(s_rpass, p_vkDestroyRenderPass);
    destroy_arena(s_vbuf, s_vbuf_mem, s_vmap);
    destroy_arena(s_tbuf, s_tbuf_mem, s_tmap);
    s_vbase = s_vcount = s_tbase = s_tcount = 0;
    // The VRAM image is released here along with its companions, although vk_create_render_targets
    // only adds a view to it.
    destroy_image(s_vram_img, s_vram_view, s_vram_mem);
    destroy_image(s_raw_img, s_raw_view, s_raw_mem);
    destroy_image(s_ds_img, s_ds_view, s_ds_mem);
    destroy_image(s_scratch_img, s_scratch_view, s_scratch_mem);
    destroy_image(s_up_img, s_up_view, s_up_mem);
    // A later bring-up makes new images whose layout is undefined, so stale tracked values would
    // produce barriers with the wrong old layout.
    s_vram_layout = s_raw_layout = s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}
