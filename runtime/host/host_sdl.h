// The thin layer over SDL that the host uses for its window, events,
// display queries and message boxes. SDL types stay inside host_sdl.cpp so
// that no other file needs SDL's headers.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

// Window flag bits for host_sdl_create_window.
enum : unsigned {
    HOST_WIN_RESIZABLE = 1u << 0,
    HOST_WIN_OPENGL = 1u << 1,
    HOST_WIN_VULKAN = 1u << 2,
    HOST_WIN_HIDDEN = 1u << 3,
    HOST_WIN_HIGH_DPI = 1u << 4,
};

// Hints set before video starts (linear scaling when aa is set, joystick
// behaviour).
void host_sdl_set_window_hints(bool linear_scaling);

// Starts SDL video and game controllers unless they already run. On
// failure returns false with SDL's error text in *error.
bool host_sdl_init_video(std::string* error);

// Starts video alone (the hidden validation window).
bool host_sdl_init_video_only(std::string* error);

// Usable bounds of the primary display; false when unknown.
bool host_sdl_usable_bounds(int* w, int* h);

// Pixel height of the primary display, 0 when unknown.
int host_sdl_display_pixel_height();

// Creates the game window (one per process at a time).
bool host_sdl_create_window(const char* title, int w, int h, unsigned flags, std::string* error);
bool host_sdl_window_exists();
// Current size of the game window in screen coordinates; false without one.
bool host_sdl_window_size(int* w, int* h);
// Pixel height of the window's drawable area, 0 without a window.
int host_sdl_window_pixel_height();

// Software present path: an SDL renderer for the game window (vsync when
// asked) with a letterboxed logical size. The present path adopts it.
bool host_sdl_create_renderer(bool vsync, std::string* error);
void host_sdl_set_logical_size(int w, int h);

// The game window as SDL's handle (null without one), for the present path.
SDL_Window* host_sdl_window();

// SDL's text of the last error.
std::string host_sdl_last_error();

// Drains pending events; true when the player asked to close the window.
bool host_sdl_pump_events();

// Destroys the renderer and the window (when present).
void host_sdl_destroy_window();
void host_sdl_quit();

// Index of a gamepad button by SDL's name for it, or -1.
int host_sdl_gamepad_button_from_name(const char* name);

// Warning and information message boxes without a parent window; they
// block until closed.
void host_sdl_show_warning_box(const char* title, const char* text);
void host_sdl_show_info_box(const char* title, const char* text);
