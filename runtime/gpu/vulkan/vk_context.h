// Bring-up pieces of the Vulkan context that the presenter and the tests
// reach: device choice, swapchain creation and the swapchain's teardown.
#pragma once

// Chooses the physical device and its graphics-and-present queue family
// (s_phys, s_qfam, s_memprops); 0 with a message when none qualifies.
int vk_pick_device();
// Creates the swapchain for s_surface and fetches its images; 0 on failure.
int vk_create_swapchain();
// Destroys the swapchain when there is one.
void vk_destroy_swapchain();
