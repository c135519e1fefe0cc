// The one place where the Vulkan renderer talks to SDL's Vulkan support:
// loading the Vulkan library, the instance-level lookup, the instance
// extensions the window needs, the window surface and its size in pixels.
#pragma once

#include <vector>

#include "gpu/vulkan/vk_api.h"

struct SDL_Window;

// 1 when SDL loaded the default Vulkan library.
int vk_sdl_load_library();
void vk_sdl_unload_library();
// The loader's vkGetInstanceProcAddr, or null.
PFN_vkGetInstanceProcAddr vk_sdl_instance_proc_addr();
// Every instance extension SDL needs for the window (the list is sized to
// what SDL reports); 0 on failure.
int vk_sdl_instance_extensions(SDL_Window *window, std::vector<const char *> *out);
// 1 with the window's surface in *out.
int vk_sdl_create_surface(SDL_Window *window, VkInstance instance, VkSurfaceKHR *out);
// The window's drawable size in pixels.
void vk_sdl_window_pixels(SDL_Window *window, int *w, int *h);
