// The Vulkan entry points the renderer uses, each held in a function
// variable p_<name> that bring-up fills by name lookup (the library comes
// through SDL, so nothing links against the loader).
#pragma once

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

// Resolved before the instance exists.
#define VK_GLOBAL_FUNCS(X)                    \
    X(vkCreateInstance)                       \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)

// Resolved through the instance, in this order.
#define VK_INSTANCE_FUNCS(X)                     \
    X(vkDestroyInstance)                         \
    X(vkEnumeratePhysicalDevices)                \
    X(vkGetPhysicalDeviceProperties)             \
    X(vkGetPhysicalDeviceQueueFamilyProperties)  \
    X(vkGetPhysicalDeviceMemoryProperties)       \
    X(vkGetPhysicalDeviceFormatProperties)       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
    X(vkCreateDevice)                            \
    X(vkDestroySurfaceKHR)                       \
    X(vkGetDeviceProcAddr)

// Resolved through the device, in this order.
#define VK_DEVICE_FUNCS(X)           \
    X(vkDestroyDevice)               \
    X(vkGetDeviceQueue)              \
    X(vkDeviceWaitIdle)              \
    X(vkQueueWaitIdle)               \
    X(vkCreateSwapchainKHR)          \
    X(vkDestroySwapchainKHR)         \
    X(vkGetSwapchainImagesKHR)       \
    X(vkAcquireNextImageKHR)         \
    X(vkQueuePresentKHR)             \
    X(vkCreateImageView)             \
    X(vkDestroyImageView)            \
    X(vkCreateImage)                 \
    X(vkDestroyImage)                \
    X(vkGetImageMemoryRequirements)  \
    X(vkBindImageMemory)             \
    X(vkCreateBuffer)                \
    X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) \
    X(vkBindBufferMemory)            \
    X(vkAllocateMemory)              \
    X(vkFreeMemory)                  \
    X(vkMapMemory)                   \
    X(vkUnmapMemory)                 \
    X(vkCreateCommandPool)           \
    X(vkDestroyCommandPool)          \
    X(vkResetCommandPool)            \
    X(vkAllocateCommandBuffers)      \
    X(vkFreeCommandBuffers)          \
    X(vkBeginCommandBuffer)          \
    X(vkEndCommandBuffer)            \
    X(vkResetCommandBuffer)          \
    X(vkQueueSubmit)                 \
    X(vkCreateSemaphore)             \
    X(vkDestroySemaphore)            \
    X(vkCreateFence)                 \
    X(vkDestroyFence)                \
    X(vkWaitForFences)               \
    X(vkResetFences)                 \
    X(vkCmdPipelineBarrier)          \
    X(vkCmdClearColorImage)          \
    X(vkCmdClearDepthStencilImage)   \
    X(vkCmdCopyBufferToImage)        \
    X(vkCmdCopyImageToBuffer)        \
    X(vkCmdBlitImage)                \
    X(vkCmdCopyImage)                \
    X(vkCreateRenderPass)            \
    X(vkDestroyRenderPass)           \
    X(vkCreateFramebuffer)           \
    X(vkDestroyFramebuffer)          \
    X(vkCreateShaderModule)          \
    X(vkDestroyShaderModule)         \
    X(vkCreatePipelineLayout)        \
    X(vkDestroyPipelineLayout)       \
    X(vkCreateGraphicsPipelines)     \
    X(vkCreateComputePipelines)      \
    X(vkDestroyPipeline)             \
    X(vkCreateDescriptorSetLayout)   \
    X(vkDestroyDescriptorSetLayout)  \
    X(vkCreateDescriptorPool)        \
    X(vkDestroyDescriptorPool)       \
    X(vkAllocateDescriptorSets)      \
    X(vkUpdateDescriptorSets)        \
    X(vkCreateSampler)               \
    X(vkDestroySampler)              \
    X(vkCmdBeginRenderPass)          \
    X(vkCmdEndRenderPass)            \
    X(vkCmdBindPipeline)             \
    X(vkCmdBindVertexBuffers)        \
    X(vkCmdBindDescriptorSets)       \
    X(vkCmdPushConstants)            \
    X(vkCmdSetViewport)              \
    X(vkCmdSetScissor)               \
    X(vkCmdSetStencilReference)      \
    X(vkCmdDispatch)                 \
    X(vkCmdDraw)                     \
    X(vkCmdClearAttachments)

// Declares one typed function pointer for each name in the three lists above. Each list takes the
// name of a macro and applies it to its entries, so the lists stay the single place where a name
// is added or removed, and other code can expand them again with a different macro to define or
// fill the same pointers. Here vkCmdDraw becomes extern PFN_vkCmdDraw p_vkCmdDraw; with the type
// taken from the Vulkan header. These are declarations only: the storage has to be defined in
// exactly one source file, or linking fails.
#define VK_DECLARE_FUNC(name) extern PFN_##name p_##name;
// The expansions need no semicolon, as the macro supplies one per entry. The grouping follows what
// must exist before a lookup can succeed: the global names need no instance, the instance names
// need one, and the device names need a device, which is made through vkCreateDevice from the
// second list. A pointer may be called only once its group has been filled. The KHR names also
// depend on their extensions being enabled when the instance or device is created. With
// VK_NO_PROTOTYPES in force, a call that forgets the p_ prefix fails to compile rather than at
// link time.
VK_GLOBAL_FUNCS(VK_DECLARE_FUNC)
VK_INSTANCE_FUNCS(VK_DECLARE_FUNC)
VK_DEVICE_FUNCS(VK_DECLARE_FUNC)
#undef VK_DECLARE_FUNC

// The instance-level lookup taken from SDL at bring-up.
extern PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr;
