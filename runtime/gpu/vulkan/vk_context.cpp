// Vulkan context bring-up and teardown: the library through SDL, the
// instance and window surface, device choice, the logical device and its
// queue, command pools, the swapchain, per-frame synchronisation objects and
// the VRAM image, then the GPU resources; teardown in reverse.

#include <SDL.h>

#include <cstdio>
#include <vector>

#include "gpu/vulkan/vk_context.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_renderer.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_sdl.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_present.h"
#include "gpu/vulkan/vk_wide.h"

namespace {

int s_library_loaded = 0;

// Prints "missing <name>" when a lookup yielded nothing.
bool resolved(void *fn, const char *name) {
    if (fn) return true;
    char line[128];
    std::snprintf(line, sizeof line, "missing %s", name);
    vk_msg(line);
    return false;
}

bool resolve_instance_funcs() {
#define VK_RESOLVE(name)                                                                 \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(s_instance, #name)); \
    if (!resolved(reinterpret_cast<void *>(p_##name), #name)) return false;
    VK_INSTANCE_FUNCS(VK_RESOLVE)
#undef VK_RESOLVE
    return true;
}

bool resolve_device_funcs() {
#define VK_RESOLVE(name)                                                          \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetDeviceProcAddr(s_dev, #name)); \
    if (!resolved(reinterpret_cast<void *>(p_##name), #name)) return false;
    VK_DEVICE_FUNCS(VK_RESOLVE)
#undef VK_RESOLVE
    return true;
}

bool create_instance() {
    std::vector<const char *> extensions;
    if (!vk_sdl_instance_extensions(s_win, &extensions)) {
        vk_msg("SDL_Vulkan_GetInstanceExtensions failed");
        return false;
    }
    // The first sixteen are enough for any window system SDL drives.
    if (extensions.size() > 16) extensions.resize(16);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "tessary";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    ci.ppEnabledExtensionNames = extensions.data();
    if (p_vkCreateInstance(&ci, nullptr, &s_instance) != VK_SUCCESS) {
        s_instance = VK_NULL_HANDLE;
        vk_msg("vkCreateInstance failed");
        return false;
    }
    return true;
}

bool create_device() {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo q{};
    q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    q.queueFamilyIndex = s_qfam;
    q.queueCount = 1;
    q.pQueuePriorities = &priority;
    const char *ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &q;
    ci.enabledExtensionCount = 1;
    ci.ppEnabledExtensionNames = &ext;
    if (p_vkCreateDevice(s_phys, &ci, nullptr, &s_dev) != VK_SUCCESS) {
        s_dev = VK_NULL_HANDLE;
        vk_msg("vkCreateDevice failed");
        return false;
    }
    return true;
}

bool create_pools_and_sync() {
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.queueFamilyIndex = s_qfam;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (p_vkCreateCommandPool(s_dev, &pool, nullptr, &s_cmd_pool) != VK_SUCCESS) {
        s_cmd_pool = VK_NULL_HANDLE;
        vk_msg("vkCreateCommandPool failed");
        return false;
    }
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (p_vkCreateCommandPool(s_dev, &pool, nullptr, &s_work_pool) != VK_SUCCESS) {
        s_work_pool = VK_NULL_HANDLE;
        vk_msg("vkCreateCommandPool(work) failed");
        return false;
    }
    if (!vk_create_swapchain()) return false;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, s_cmd) != VK_SUCCESS) {
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        vk_msg("vkAllocateCommandBuffers failed");
        return false;
    }
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fi{};
    fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < 2; ++i) {
        if (p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_acquire[i]) != VK_SUCCESS ||
            p_vkCreateSemaphore(s_dev, &si, nullptr, &s_sem_render[i]) != VK_SUCCESS ||
            p_vkCreateFence(s_dev, &fi, nullptr, &s_fence[i]) != VK_SUCCESS) {
            vk_msg("sync object creation failed");
            return false;
        }
    }
    return true;
}

// The scaled VRAM image, cleared to black with clear mask bits and left as
// a transfer source.
bool create_vram_image() {
    const int s = s_scale;
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = VK_FORMAT_R8G8B8A8_UNORM;
    ci.extent = {1024u * s, 512u * s, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (p_vkCreateImage(s_dev, &ci, nullptr, &s_vram_img) != VK_SUCCESS) {
        s_vram_img = VK_NULL_HANDLE;
        vk_msg("vram image create failed");
        return false;
    }
    s_img_scale = s;
    s_vram_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkMemoryRequirements req;
    p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
    const int type = vk_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) {
        vk_msg("no device-local memory");
        return false;
    }
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (p_vkAllocateMemory(s_dev, &ai, nullptr, &s_vram_mem) != VK_SUCCESS) {
        s_vram_mem = VK_NULL_HANDLE;
        vk_msg("vram memory alloc failed");
        return false;
    }
    p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return false;
    vk_img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue black{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    vk_img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    s_work_pending = 1;
    return true;
}

}  // namespace

int vk_pick_device() {
    VkPhysicalDevice devices[8];
    uint32_t count = 8;
    const VkResult r = p_vkEnumeratePhysicalDevices(s_instance, &count, devices);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || count == 0) {
        vk_msg("no Vulkan physical devices");
        return 0;
    }
    if (count > 8) count = 8;
    int best_score = 0;
    VkPhysicalDevice best = VK_NULL_HANDLE;
    uint32_t best_family = 0;
    VkPhysicalDeviceProperties best_props{};
    for (uint32_t d = 0; d < count; ++d) {
        VkPhysicalDeviceProperties props;
        p_vkGetPhysicalDeviceProperties(devices[d], &props);
        VkQueueFamilyProperties families[16];
        uint32_t nfam = 16;
        p_vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &nfam, families);
        if (nfam > 16) nfam = 16;
        for (uint32_t f = 0; f < nfam; ++f) {
            if (!(families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            VkBool32 present = VK_FALSE;
            if (p_vkGetPhysicalDeviceSurfaceSupportKHR(devices[d], f, s_surface, &present) != VK_SUCCESS ||
                !present)
                continue;
            const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
            if (score > best_score) {
                best_score = score;
                best = devices[d];
                best_family = f;
                best_props = props;
            }
            break;
        }
    }
    if (!best) {
        vk_msg("no graphics+present queue family");
        return 0;
    }
    s_phys = best;
    s_qfam = best_family;
    p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
    std::printf("tessary: vulkan: device = %s\n", best_props.deviceName);
    std::fflush(stdout);
    return 1;
}

int vk_create_swapchain() {
    VkSurfaceCapabilitiesKHR caps;
    if (p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps) != VK_SUCCESS) {
        vk_msg("vkCreateSwapchainKHR failed");
        return 0;
    }
    VkSurfaceFormatKHR formats[16];
    uint32_t nfmt = 16;
    p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nfmt, formats);
    if (nfmt > 16) nfmt = 16;
    if (nfmt == 0) {
        vk_msg("vkCreateSwapchainKHR failed");
        return 0;
    }
    VkSurfaceFormatKHR chosen = formats[0];
    for (uint32_t i = 0; i < nfmt; ++i) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            chosen = formats[i];
            break;
        }
    }
    s_sc_format = chosen.format;
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        vk_sdl_window_pixels(s_win, &w, &h);
        extent.width = static_cast<uint32_t>(w);
        extent.height = static_cast<uint32_t>(h);
    }
    s_sc_extent = extent;
    uint32_t images = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && caps.maxImageCount < images) images = caps.maxImageCount;
    VkPresentModeKHR modes[8];
    uint32_t nmodes = 8;
    p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nmodes, modes);
    if (nmodes > 8) nmodes = 8;
    const VkPresentModeKHR wanted =
        s_present_mode_req == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_MAILBOX_KHR;
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < nmodes; ++i)
        if (modes[i] == wanted) mode = wanted;
    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = s_surface;
    ci.minImageCount = images;
    ci.imageFormat = chosen.format;
    ci.imageColorSpace = chosen.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
        s_swapchain = VK_NULL_HANDLE;
        vk_msg("vkCreateSwapchainKHR failed");
        return 0;
    }
    s_sc_count = VK_MAX_SWAPCHAIN_IMAGES;
    const VkResult r = p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &s_sc_count, s_sc_images);
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) s_sc_count = 0;
    return 1;
}

void vk_destroy_swapchain() {
    if (s_swapchain) p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
    s_sc_count = 0;
}

extern "C" int vk_renderer_init_context(SDL_Window *window) {
    s_win = window;
    if (!vk_sdl_load_library()) {
        vk_msg("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
        return 0;
    }
    s_library_loaded = 1;
    p_vkGetInstanceProcAddr = vk_sdl_instance_proc_addr();
    if (!p_vkGetInstanceProcAddr) {
        vk_msg("no vkGetInstanceProcAddr from SDL");
        return 0;
    }
#define VK_RESOLVE_GLOBAL(name)                                                              \
    p_##name = reinterpret_cast<PFN_##name>(p_vkGetInstanceProcAddr(VK_NULL_HANDLE, #name)); \
    if (!resolved(reinterpret_cast<void *>(p_##name), #name)) return 0;
    VK_GLOBAL_FUNCS(VK_RESOLVE_GLOBAL)
#undef VK_RESOLVE_GLOBAL
    if (!create_instance()) return 0;
    if (!resolve_instance_funcs()) return 0;
    if (!vk_sdl_create_surface(s_win, s_instance, &s_surface)) {
        s_surface = VK_NULL_HANDLE;
        vk_msg("SDL_Vulkan_CreateSurface failed");
        return 0;
    }
    if (!vk_pick_device()) return 0;
    if (!create_device()) return 0;
    if (!resolve_device_funcs()) return 0;
    p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);
    if (!create_pools_and_sync()) return 0;
    if (!create_vram_image()) return 0;
    if (!vk_create_render_targets()) return 0;
    s_ctx_ok = 1;
    vk_msg("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

extern "C" void vk_renderer_shutdown(void) {
    // GPU drawing is read back first, so the CPU copy of VRAM is whole for
    // whichever renderer draws next.
    vk_readback();
    if (s_dev) {
        p_vkDeviceWaitIdle(s_dev);
        vk_gpu_sync_internal();
        vk_present_shutdown();
        wide_free_all();
        vk_staging_destroy_all();
        vk_destroy_resources();
        for (int i = 0; i < 2; ++i) {
            if (s_sem_acquire[i]) p_vkDestroySemaphore(s_dev, s_sem_acquire[i], nullptr);
            if (s_sem_render[i]) p_vkDestroySemaphore(s_dev, s_sem_render[i], nullptr);
            if (s_fence[i]) p_vkDestroyFence(s_dev, s_fence[i], nullptr);
            s_sem_acquire[i] = s_sem_render[i] = VK_NULL_HANDLE;
            s_fence[i] = VK_NULL_HANDLE;
        }
        vk_destroy_swapchain();
        if (s_cmd_pool) p_vkDestroyCommandPool(s_dev, s_cmd_pool, nullptr);
        if (s_work_pool) p_vkDestroyCommandPool(s_dev, s_work_pool, nullptr);
        s_cmd_pool = s_work_pool = VK_NULL_HANDLE;
        s_cmd[0] = s_cmd[1] = VK_NULL_HANDLE;
        s_work_cb = VK_NULL_HANDLE;
        s_work_pending = 0;
        p_vkDestroyDevice(s_dev, nullptr);
        s_dev = VK_NULL_HANDLE;
        s_queue = VK_NULL_HANDLE;
    }
    if (s_instance) {
        if (s_surface && p_vkDestroySurfaceKHR) p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
        if (p_vkDestroyInstance) p_vkDestroyInstance(s_instance, nullptr);
    }
    s_surface = VK_NULL_HANDLE;
    s_instance = VK_NULL_HANDLE;
    s_phys = VK_NULL_HANDLE;
    s_ctx_ok = 0;
    s_ready = 0;
    if (s_library_loaded) {
        vk_sdl_unload_library();
        s_library_loaded = 0;
    }
}
