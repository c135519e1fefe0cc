// Choices made from what a faked device and surface report: the
// swapchain's format, extent, image count and present mode, and the
// depth-stencil format of the mask-bit stencil.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/vulkan/vk_context.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// Stands in for the driver behind the backend's p_vk function pointers, so that its choices can be
// tested with no GPU. A test fills the g_ globals with what the device or surface should report,
// points the p_vk pointers at the fakes, calls the backend, then checks both the request it made
// and the s_ state it kept. The fake create call stores its request in g_created, and the fake
// image query sizes its answer from that, so creation has to come first. The pointers and the s_
// state are shared with the rest of the test program, which is why both tests put them back at the
// end.
VkSurfaceCapabilitiesKHR g_caps;
std::vector<VkSurfaceFormatKHR> g_formats;
std::vector<VkPresentModeKHR> g_modes;
VkSwapchainCreateInfoKHR g_created;

VKAPI_ATTR VkResult VKAPI_CALL fake_caps(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR *out) {
    *out = g_caps;
    return VK_SUCCESS;
}

// Follows Vulkan's two-call rule: a null `out` asks for the count, otherwise at most *count
// entries are copied and *count becomes the number written. With 2 formats and room for 1, it
// writes 1 and returns VK_INCOMPLETE.
template <typename T>
VkResult two_call(const std::vector<T> &all, uint32_t *count, T *out) {
    if (!out) {
        *count = uint32_t(all.size());
        return VK_SUCCESS;
    }
    const uint32_t k = std::min<uint32_t>(*count, uint32_t(all.size()));
    for (uint32_t i = 0; i < k; ++i) out[i] = all[i];
    *count = k;
    return k < all.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_formats(VkPhysicalDevice, VkSurfaceKHR, uint32_t *n, VkSurfaceFormatKHR *out) {
    return two_call(g_formats, n, out);
}
VKAPI_ATTR VkResult VKAPI_CALL fake_modes(VkPhysicalDevice, VkSurfaceKHR, uint32_t *n, VkPresentModeKHR *out) {
    return two_call(g_modes, n, out);
}
VKAPI_ATTR VkResult VKAPI_CALL fake_create(VkDevice, const VkSwapchainCreateInfoKHR *ci, const VkAllocationCallbacks *,
                                           VkSwapchainKHR *out) {
    // A shallow copy: pointers inside the request may dangle once the caller returns, so the test
    // reads only plain values from it.
    g_created = *ci;
    *out = reinterpret_cast<VkSwapchainKHR>(uintptr_t(0x5C));
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL fake_images(VkDevice, VkSwapchainKHR, uint32_t *n, VkImage *out) {
    // Reports exactly as many images as were requested, which lets the test expect s_sc_count to
    // equal want_count. All the handles are the same made-up value.
    const std::vector<VkImage> images(g_created.minImageCount, reinterpret_cast<VkImage>(uintptr_t(0x1A)));
    return two_call(images, n, out);
}

TEST(VkSwapchain, ChoosesFormatExtentCountAndMode) {
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = fake_caps;
    p_vkGetPhysicalDeviceSurfaceFormatsKHR = fake_formats;
    p_vkGetPhysicalDeviceSurfacePresentModesKHR = fake_modes;
    p_vkCreateSwapchainKHR = fake_create;
    p_vkGetSwapchainImagesKHR = fake_images;
    const VkSurfaceFormatKHR bgra{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR bgra_p3{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
    struct Case {
        uint32_t min, max;
        std::vector<VkSurfaceFormatKHR> formats;
        std::vector<VkPresentModeKHR> modes;
        int mode_req;
        uint32_t want_count;
        VkSurfaceFormatKHR want_format;
        VkPresentModeKHR want_mode;
    };
    // The count wanted is the minimum plus one, held to the maximum: 2 with a maximum of 2 stays
    // 2, while a maximum of 0 means no limit, so 2 becomes 3. BGRA in sRGB wins even when listed
    // second. Request 1 takes mailbox if offered; request 0 takes immediate, and falls back to
    // FIFO even where mailbox is offered.
    const Case cases[] = {
        {2, 2, {rgba, bgra}, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 1, 2, bgra,
         VK_PRESENT_MODE_MAILBOX_KHR},
        {2, 0, {bgra_p3, rgba}, {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, 0, 3, bgra_p3,
         VK_PRESENT_MODE_FIFO_KHR},
        {3, 8, {rgba}, {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}, 0, 4, rgba,
         VK_PRESENT_MODE_IMMEDIATE_KHR},
        {1, 4, {bgra}, {VK_PRESENT_MODE_FIFO_KHR}, 1, 2, bgra, VK_PRESENT_MODE_FIFO_KHR},
    };
    for (const Case &c : cases) {
        // Gives each case its own label: 22, 20, 38 and 14.
        SCOPED_TRACE(c.min * 10 + c.max);
        g_caps = VkSurfaceCapabilitiesKHR{};
        g_caps.minImageCount = c.min;
        g_caps.maxImageCount = c.max;
        g_caps.currentExtent = {640, 480};
        g_caps.currentTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        g_formats = c.formats;
        g_modes = c.modes;
        s_present_mode_req = c.mode_req;
        // Stops on failure, since g_created could still hold the previous case's request.
        ASSERT_EQ(vk_create_swapchain(), 1);
        EXPECT_EQ(g_created.minImageCount, c.want_count);
        EXPECT_EQ(g_created.imageFormat, c.want_format.format);
        EXPECT_EQ(g_created.imageColorSpace, c.want_format.colorSpace);
        EXPECT_EQ(g_created.presentMode, c.want_mode);
        EXPECT_EQ(g_created.imageExtent.width, 640u);
        EXPECT_EQ(g_created.imageExtent.height, 480u);
        EXPECT_EQ(g_created.imageUsage, VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                           VK_IMAGE_USAGE_TRANSFER_DST_BIT));
        EXPECT_EQ(g_created.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
        // Must hold in later cases too, after earlier ones have already created a swapchain.
        EXPECT_EQ(g_created.oldSwapchain, VK_NULL_HANDLE);
        EXPECT_EQ(s_sc_format, c.want_format.format);
        EXPECT_EQ(s_sc_count, c.want_count);
    }
    s_present_mode_req = 1;
    // The fake handle must not reach code that would hand it to a real driver.
    s_swapchain = VK_NULL_HANDLE;
    s_sc_count = 0;
    p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR = nullptr;
    p_vkGetPhysicalDeviceSurfaceFormatsKHR = nullptr;
    p_vkGetPhysicalDeviceSurfacePresentModesKHR = nullptr;
    p_vkCreateSwapchainKHR = nullptr;
    p_vkGetSwapchainImagesKHR = nullptr;
}

VkFormatFeatureFlags g_d24_features, g_d32_features;

VKAPI_ATTR void VKAPI_CALL fake_format_props(VkPhysicalDevice, VkFormat f, VkFormatProperties *out) {
    *out = VkFormatProperties{};
    if (f == VK_FORMAT_D24_UNORM_S8_UINT) out->optimalTilingFeatures = g_d24_features;
    if (f == VK_FORMAT_D32_SFLOAT_S8_UINT) out->optimalTilingFeatures = g_d32_features;
}

// D24S8 first, D32S8 next; neither fails bring-up with one line instead of
// making an image the device cannot attach.
TEST(VkDepthFormat, FirstAttachableFormatOrFailure) {
    p_vkGetPhysicalDeviceFormatProperties = fake_format_props;
    const VkFormatFeatureFlags attach = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Nonzero but without the attachment bit, so a chooser that merely looked for some supported
    // feature would wrongly settle on D24S8.
    const VkFormatFeatureFlags sampled_only = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    struct Case {
        VkFormatFeatureFlags d24, d32;
        int rc;
        VkFormat want;
    };
    for (const Case c : {Case{attach, attach, 1, VK_FORMAT_D24_UNORM_S8_UINT},
                         Case{sampled_only, attach, 1, VK_FORMAT_D32_SFLOAT_S8_UINT},
                         Case{sampled_only, 0, 0, VK_FORMAT_UNDEFINED}}) {
        g_d24_features = c.d24;
        g_d32_features = c.d32;
        // Cleared so that a choice left by the case before cannot pass for this one's.
        s_ds_format = VK_FORMAT_UNDEFINED;
        testing::internal::CaptureStdout();
        EXPECT_EQ(vk_choose_depth_format(), c.rc);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s_ds_format, c.want);
        // Success must print nothing; failure must print exactly this one line.
        EXPECT_EQ(out, c.rc ? "" : "tessary: vulkan: no depth-stencil attachment format (D24S8 or D32S8)\n");
    }
    s_ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
    p_vkGetPhysicalDeviceFormatProperties = nullptr;
}

}  // namespace
