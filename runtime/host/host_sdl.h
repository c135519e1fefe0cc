// The thin layer over SDL that the host uses for its window, events,
// display queries and message boxes. SDL types stay inside host_sdl.cpp so
// that no other file needs SDL's headers.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;
union SDL_Event;
// SDL's gamepad handle, declared as SDL declares it.
typedef struct _SDL_GameController SDL_GameController;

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
// Pixel height of the display the game window is on, at the window's own
// pixel density (its drawable against its size); 0 when unknown.
int host_sdl_window_display_pixel_height();

// Creates the game window (one per process at a time).
bool host_sdl_create_window(const char* title, int w, int h, unsigned flags, std::string* error);
// Current size of the game window in screen coordinates; false without one.
bool host_sdl_window_size(int* w, int* h);

// Software present path: an SDL renderer for the game window (vsync when
// asked) with a letterboxed logical size. The present path adopts it.
bool host_sdl_create_renderer(bool vsync, std::string* error);
void host_sdl_set_logical_size(int w, int h);
// Rasteriser threads the renderer asks of Mesa's software driver for an
// output of w x h pixels: one per 640x480 or part of it, at least one, at
// most the cores.
int host_sdl_raster_threads(int w, int h, int cores);

// The game window as SDL's handle (null without one), for the present path.
SDL_Window* host_sdl_window();

// SDL's text of the last error.
std::string host_sdl_last_error();

// Lets SDL read its devices without draining the event queue, and brings
// the gamepads' state up to date.
void host_sdl_refresh_input();
// Starts a drain of the event queue: lets SDL read its devices first,
// unless host_sdl_refresh_input did since the last drain started (the
// queue and the keyboard state are as fresh as the frame needs). Then
// host_sdl_next_event takes the queued events one by one (0: none left).
void host_sdl_begin_drain();
int host_sdl_next_event(SDL_Event* ev);

// Destroys the renderer and the window (when present).
void host_sdl_destroy_window();
void host_sdl_quit();

// Gamepads. Positions are SDL's joystick list (0..count-1), read anew at
// every call; instance ids are SDL2's (0 and up; -1 for none). A GUID text
// is SDL's 32 lower-case hexadecimal digits.
inline constexpr int kHostGamepadButtons = 26;  // button numbers the host names
int host_sdl_joystick_count();
std::int32_t host_sdl_joystick_id(int position);
bool host_sdl_joystick_is_gamepad(int position);
// Empty text when there is no joystick at the position.
void host_sdl_joystick_guid(int position, char out[40]);
SDL_GameController* host_sdl_gamepad_open(int position);
// The open handle of an instance, or null.
SDL_GameController* host_sdl_gamepad_from_id(std::int32_t id);
void host_sdl_gamepad_close(SDL_GameController* pad);
bool host_sdl_gamepad_connected(SDL_GameController* pad);
// -1 when the gamepad has no joystick.
std::int32_t host_sdl_gamepad_id(SDL_GameController* pad);
// False (and empty text) when the gamepad has no joystick.
bool host_sdl_gamepad_guid(SDL_GameController* pad, char out[40]);
// Null when SDL has no name.
const char* host_sdl_gamepad_name(SDL_GameController* pad);
// Buttons 21..25 never read as pressed: SDL2 gamepads have 21 buttons.
bool host_sdl_gamepad_button(SDL_GameController* pad, int button);
std::int16_t host_sdl_gamepad_axis(SDL_GameController* pad, int axis);
bool host_sdl_gamepad_rumble(SDL_GameController* pad, std::uint16_t low, std::uint16_t high,
                             std::uint32_t ms);

// SDL's keyboard state, one entry per scancode (512), 1 for a held key.
const bool* host_sdl_keyboard_state();
// Milliseconds on SDL's tick clock.
std::uint64_t host_sdl_ticks_ms();

// Warning and information message boxes without a parent window; they
// block until closed.
void host_sdl_show_warning_box(const char* title, const char* text);
void host_sdl_show_info_box(const char* title, const char* text);
void host_sdl_show_error_box(const char* title, const char* text);
