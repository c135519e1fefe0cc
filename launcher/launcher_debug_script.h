// The launcher's debug script: LNG_SCRIPT, split at ";" into at most 64
// commands, drives the window one command per frame (size, click, key,
// text, wait, screenshot, view, player, captures, pad input, quit).
#pragma once

struct LauncherPlatform;
struct SDL_Window;
struct LauncherModel;

inline constexpr int kLauncherScriptMaxCommands = 64;

// Reads LNG_SCRIPT afresh; prints "[dbg] script: N commands" when there are any.
void launcher_debug_init();
int launcher_debug_active();
// Runs one step; non-zero when the launcher should close (the model's
// close request is then set).
int launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step before a model exists: only size, click, key, text, wait, shot
// and quit run; any other command waits for the model.
int launcher_debug_step_pending(LauncherPlatform* platform);
// Writes the bottom-left width x height pixels of the GL framebuffer as an
// 8-bit RGB PNG, top row first; 1 on success.
int launcher_capture_png(const char* path, int width, int height);
// Pushes a key-down and a key-up event for an SDL keycode.
void synth_key(LauncherPlatform* platform, int keycode);
// Moves the pointer to window coordinates (x, y) for real and pushes the
// motion event; synth_click then also pushes a left button press and release.
void synth_pointer_move(SDL_Window* window, int x, int y);
void synth_click(SDL_Window* window, int x, int y);
