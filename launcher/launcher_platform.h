// The launcher's window: one SDL2 window with an OpenGL 3.3 core context,
// sized to fit the display, with its logical and pixel metrics; and the
// launcher's images (RGBA decoding for the window icon, GL textures with an
// optional colour key).
#pragma once

#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;  // SDL_GLContext
    int logical_width;
    int logical_height;
    int pixel_width;
    int pixel_height;
    float ui_scale;
    float pixel_ratio;
    bool quit_requested;  // set by the launcher UI when the window is to close
};

struct LauncherTexture {
    unsigned id;  // GL texture name, 0 when none
    int width;
    int height;
};

// 1 when the window and its context are open; `title` null gives "Launcher".
// kLauncherPlatformNoDisplay when there is no screen to show it on (SDL found
// only its window-less drivers, which nobody named in SDL_VIDEODRIVER); 0
// when it could not be opened for another reason.
enum { kLauncherPlatformNoDisplay = -1 };
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
// Shows a folder in the desktop's file browser ("xdg-open" with the path as
// its one argument, no shell); 0 when started, -1 otherwise.
int launcher_platform_open_folder(const char* path);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);
// When set (the default), closing the launcher or failing to open it shuts
// SDL down; a host that keeps SDL for the game clears it.
void launcher_platform_set_quit_sdl(int quit);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);

// The size the window is created at: the wanted size fitted into bounds
// (the usable display area) less 64 in each direction, never shrunk below
// 820 x 600 while the bounds allow that. Bounds of 0 keep the wanted size.
void launcher_window_fit(int want_w, int want_h, int bounds_w, int bounds_h, int* out_w, int* out_h);
// LNG_FORCE_USABLE_BOUNDS ("WxH", both positive); false when unset or malformed.
bool launcher_forced_usable_bounds(int* w, int* h);

// 8-bit RGBA rows, top first; null for an empty path, an unreadable or
// undecodable file or a non-positive size. Released with launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);

// The largest image a texture may hold, in pixels.
inline constexpr std::int64_t kLauncherTextureMaxPixels = 16777216;

LauncherTexture launcher_texture_load(const char* path);
// Pixels within `tolerance` (per channel, red, green and blue) of the
// top-left pixel become transparent; a negative tolerance counts as 0.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);
// A texture of decoded 8-bit RGBA rows (top first) in the current context;
// all zero when a side is not positive or above GL_MAX_TEXTURE_SIZE.
LauncherTexture launcher_texture_from_rgba(const unsigned char* rgba, int width, int height);
// Clears alpha of every pixel within `tolerance` of the first pixel.
void launcher_image_colour_key(unsigned char* rgba, int width, int height, int tolerance);
