// SDL's Vulkan support behind the renderer: library loading, the
// instance-level lookup, instance extensions, window surface and size.

#include "gpu/vulkan/vk_sdl.h"

#include <SDL.h>
#include <SDL_vulkan.h>

// Wraps SDL's Vulkan calls and turns their differing results into 1 or 0: loading the library
// reports success as 0, creating a surface as SDL_TRUE.
int vk_sdl_load_library() { return SDL_Vulkan_LoadLibrary(nullptr) == 0 ? 1 : 0; }

void vk_sdl_unload_library() { SDL_Vulkan_UnloadLibrary(); }

PFN_vkGetInstanceProcAddr vk_sdl_instance_proc_addr() {
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
}

int vk_sdl_instance_extensions(SDL_Window *window, std::vector<const char *> *out) {
    unsigned count = 0;
    // The first call passes no array and only fetches the count, which sizes the array that the
    // second call fills.
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return 0;
    out->assign(count, nullptr);
    // With a count of zero the second call is skipped, and the result is an empty list and
    // success.
    if (count > 0 && !SDL_Vulkan_GetInstanceExtensions(window, &count, out->data())) return 0;
    out->resize(count);
    return 1;
}

int vk_sdl_create_surface(SDL_Window *window, VkInstance instance, VkSurfaceKHR *out) {
    return SDL_Vulkan_CreateSurface(window, instance, out) == SDL_TRUE ? 1 : 0;
}

void vk_sdl_window_pixels(SDL_Window *window, int *w, int *h) { SDL_Vulkan_GetDrawableSize(window, w, h); }
