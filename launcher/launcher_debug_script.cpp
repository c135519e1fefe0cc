// The launcher's debug script: parsing LNG_SCRIPT, running one command per
// frame through SDL's event queue, and PNG screenshots of the framebuffer.

#include "launcher_debug_script.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/host_paths.h"
#include "base/png_stored.h"
#include "launcher_display.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_players.h"

namespace {

// Progress of the script between frames: next is the index of the command to run and wait the
// number of frames still to let pass. A default-made state is inactive, which is how
// launcher_debug_init resets it.
struct ScriptState {
    std::vector<std::string> commands;
    bool active = false;
    std::size_t next = 0;
    int wait = 0;
};

ScriptState g_script;

// Button and axis events carry the same made-up joystick id, so they look like input from one
// device.
constexpr SDL_JoystickID kFakePadId = 42;

Uint32 window_id(const LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

// Writes rest only on a match, so a failed test leaves the caller's string as it was.
bool starts(const std::string& s, const char* prefix, std::string* rest) {
    const std::size_t n = std::strlen(prefix);
    if (s.compare(0, n, prefix) != 0) return false;
    *rest = s.substr(n);
    return true;
}

// Reads two decimal numbers around a separator, as in "640x480". Base 10 matters here: with base 0
// a text such as "0x10" would be read as one hexadecimal number. Text after the second number is
// ignored, and a may already be written when the result is false, so callers must test the result
// first.
bool parse_pair(const std::string& s, char sep, long* a, long* b) {
    const char* t = s.c_str();
    char* end = nullptr;
    *a = std::strtol(t, &end, 10);
    if (end == t || *end != sep) return false;
    const char* u = end + 1;
    *b = std::strtol(u, &end, 10);
    return end != u;
}

void push_text(const LauncherPlatform* p, const std::string& text) {
    // SDL2 carries at most 31 bytes of text per event: longer text goes out
    // in several events, never splitting a UTF-8 sequence.
    constexpr std::size_t kChunk = sizeof(SDL_TextInputEvent{}.text) - 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Takes up to 31 bytes, then the loop below steps back while the next chunk would begin
        // with a continuation byte. With a two-byte character at bytes 30 and 31, the first event
        // carries 30 bytes and the character opens the second.
        std::size_t n = std::min(kChunk, text.size() - pos);
        while (n > 0 && pos + n < text.size() && (static_cast<unsigned char>(text[pos + n]) & 0xC0) == 0x80) --n;
        // A long run of continuation bytes can bring n down to 0. Taking the plain chunk then
        // makes sure pos advances and the loop ends.
        if (n == 0) n = std::min(kChunk, text.size() - pos);
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        std::memcpy(e.text.text, text.data() + pos, n);
        e.text.text[n] = '\0';
        SDL_PushEvent(&e);
        pos += n;
    }
}

void click(const LauncherPlatform* p, int x, int y) { synth_click(p ? p->window : nullptr, x, y); }

// Maps a script name to the view number launcher_model_set_view takes; -1 marks an unknown name,
// which the caller ignores.
int view_number(const std::string& name) {
    static const struct {
        const char* name;
        int view;
    } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"assist_tools", 5}, {"credits", 6},
                  {"netplay_mode", 8}, {"netplay", 3}, {"lobby", 7}};
    for (const auto& v : kViews)
        if (name == v.name) return v.view;
    return -1;
}

// The netplay page opens fresh: no dialog open, no list asked for, no
// status line left from an earlier visit.
void clear_netplay_page(LauncherModel* m) {
    m->lobby_list_requested = false;
    m->network_settings_open = false;
    m->join_direct_open = false;
    m->host_modal_open = false;
    m->automatch_open = false;
    m->lobby_status[0] = '\0';
}

// kNeedsModel means that the command has not run and must stay next in line; the other two results
// count it as done.
enum class Ran { kDone, kQuit, kNeedsModel };

// Runs one command, chosen by its prefix. A known command with a malformed argument does nothing
// but still returns kDone, so the script moves on instead of stalling on it.
Ran run_command(LauncherPlatform* p, LauncherModel* m, const std::string& cmd) {
    std::string arg;
    long a = 0, b = 0;
    if (starts(cmd, "size:", &arg)) {
        if (parse_pair(arg, 'x', &a, &b) && a > 0 && b > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, static_cast<int>(a), static_cast<int>(b));
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:", &arg)) {
        if (parse_pair(arg, ',', &a, &b)) click(p, static_cast<int>(a), static_cast<int>(b));
    } else if (starts(cmd, "key:", &arg)) {
        if (arg == "escape") {
            synth_key(p, SDLK_ESCAPE);
        } else {
            const SDL_Keycode k = SDL_GetKeyFromName(arg.c_str());
            if (k == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg.c_str());
            else synth_key(p, k);
        }
    } else if (starts(cmd, "text:", &arg)) {
        // The cut to 255 bytes still leaves more than one event can hold; push_text spreads a
        // full-length text over at least nine events.
        push_text(p, arg.substr(0, 255));
    } else if (starts(cmd, "wait:", &arg)) {
        const long n = std::strtol(arg.c_str(), nullptr, 10);
        // The count is used up by step, one per frame: after "wait:3" three frames pass without a
        // command and the next one runs in the fourth. Negative or unreadable numbers give 0.
        g_script.wait = n > 0 ? static_cast<int>(n) : 0;
    } else if (starts(cmd, "shot:", &arg)) {
        // Uses the pixel size, not the window size, because the framebuffer is larger than the
        // window on a high-density display.
        if (p) launcher_capture_png(arg.c_str(), p->pixel_width, p->pixel_height);
    } else if (cmd == "quit") {
        return Ran::kQuit;
    } else if (starts(cmd, "view:", &arg) || starts(cmd, "player:", &arg) || starts(cmd, "capbtn:", &arg) ||
               starts(cmd, "cappad:", &arg) || starts(cmd, "caphk:", &arg) || starts(cmd, "padbutton:", &arg) ||
               starts(cmd, "padaxis:", &arg)) {
        // Tested for the whole group before anything is changed, so the same command can be tried
        // again in a later frame without side effects from the first try.
        if (!m) return Ran::kNeedsModel;
        // Not used by every command below: "view:" takes its argument as a name, and "padaxis:"
        // parses its pair anew.
        const long n = std::strtol(arg.c_str(), nullptr, 10);
        if (starts(cmd, "view:", &arg)) {
            const int v = view_number(arg);
            // The page state is cleared before the view changes, so the page does not open with
            // leftovers.
            if (v == kViewNetplay) clear_netplay_page(m);
            if (v >= 0) launcher_model_set_view(m, v);
        } else if (starts(cmd, "player:", &arg)) {
            m->config_player = static_cast<int>(n < 0 ? 0 : n > 7 ? 7 : n);
        } else if (starts(cmd, "capbtn:", &arg)) {
            launcher_model_begin_capture(m, static_cast<int>(n));
        } else if (starts(cmd, "cappad:", &arg)) {
            launcher_model_begin_pad_capture(m, static_cast<int>(n));
        } else if (starts(cmd, "caphk:", &arg)) {
            launcher_model_begin_hk_capture(m, static_cast<int>(n));
        } else if (starts(cmd, "padbutton:", &arg)) {
            // Press and release are queued together in one frame, so a script cannot hold a pad
            // button down.
            if (n >= 0 && n <= 31) {
                for (Uint32 type : {static_cast<Uint32>(SDL_CONTROLLERBUTTONDOWN),
                                    static_cast<Uint32>(SDL_CONTROLLERBUTTONUP)}) {
                    SDL_Event e{};
                    e.cbutton.type = type;
                    e.cbutton.which = kFakePadId;
                    e.cbutton.button = static_cast<Uint8>(n);
                    e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                    SDL_PushEvent(&e);
                }
            }
        } else if (parse_pair(arg, ',', &a, &b) && a >= 0 && a <= 5 && b >= -32768 && b <= 32767) {
            SDL_Event e{};
            e.caxis.type = SDL_CONTROLLERAXISMOTION;
            e.caxis.which = kFakePadId;
            e.caxis.axis = static_cast<Uint8>(a);
            e.caxis.value = static_cast<Sint16>(b);
            SDL_PushEvent(&e);
        }
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd.c_str());
    }
    return Ran::kDone;
}

// Advances the script by at most one command and returns 1 when the launcher should close. Once
// the model has an exit request it does nothing, so a script cannot act on a closing launcher.
int step(LauncherPlatform* p, LauncherModel* m) {
    if (!g_script.active || (m && m->exit_request != 0)) return 0;
    if (g_script.wait > 0) {
        --g_script.wait;
        return 0;
    }
    // Running out of commands closes the launcher just as "quit" does. The wait is counted down
    // before this test, so a trailing "wait:" keeps the window open for that many frames.
    if (g_script.next >= g_script.commands.size()) return 1;
    const std::string& cmd = g_script.commands[g_script.next];
    const Ran r = run_command(p, m, cmd);
    // Returning before next is raised keeps the command in place for the following frame.
    if (r == Ran::kNeedsModel) return 0;
    ++g_script.next;
    return r == Ran::kQuit ? 1 : 0;
}

}  // namespace

void launcher_debug_init() {
    g_script = ScriptState{};
    const char* v = std::getenv("LNG_SCRIPT");
    if (!v || !*v) return;
    const std::string text = std::string(v).substr(0, 2047);
    std::size_t pos = 0;
    // The <= admits one last, empty piece after a closing ";", and pos = end + 1 then passes the
    // size and ends the loop.
    while (pos <= text.size() && g_script.commands.size() < kLauncherScriptMaxCommands) {
        std::size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        std::string cmd = text.substr(pos, end - pos);
        // Leading spaces are dropped and blank pieces skipped, so "view:settings; ;quit" gives two
        // commands. Trailing spaces stay part of the command.
        const std::size_t first = cmd.find_first_not_of(' ');
        if (first != std::string::npos) g_script.commands.push_back(cmd.substr(first));
        pos = end + 1;
    }
    // A script of blanks must stay inactive, since an active script with no commands would close
    // the launcher on its first step.
    if (g_script.commands.empty()) return;
    g_script.active = true;
    std::fprintf(stderr, "[dbg] script: %d commands\n", static_cast<int>(g_script.commands.size()));
}

int launcher_debug_active() { return g_script.active ? 1 : 0; }

int launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
    const int close = step(platform, model);
    // Setting the request also stops the script: later calls find exit_request non-zero and return
    // 0.
    if (close && model) model->exit_request = 2;
    return close;
}

// Passing no model makes the model commands return kNeedsModel, so the script holds at the first
// of them until launcher_debug_step is called with one.
int launcher_debug_step_pending(LauncherPlatform* platform) { return step(platform, nullptr); }

// The scancode is derived from the keycode through the current keyboard layout, so handlers that
// look at either field see the same key. The events are only queued here and take effect when the
// event loop reads them.
void synth_key(LauncherPlatform* platform, int keycode) {
    const SDL_Scancode sc = SDL_GetScancodeFromKey(keycode);
    for (Uint32 type : {static_cast<Uint32>(SDL_KEYDOWN), static_cast<Uint32>(SDL_KEYUP)}) {
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = window_id(platform);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = keycode;
        SDL_PushEvent(&e);
    }
}

// Needs the launcher's GL context to be current, and reads whatever the framebuffer holds at the
// time of the call.
int launcher_capture_png(const char* path, int width, int height) {
    if (!path || width <= 0 || height <= 0) return 0;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgba(w * h * 4), rgb(w * h * 3);
    // Rows without padding are what the index arithmetic below relies on. The setting is not
    // restored afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL rows start at the bottom; the PNG's first row is the window's top.
    for (std::size_t y = 0; y < h; ++y) {
        // With a height of 480, output row 0 comes from GL row 479. Alpha is dropped on the way
        // from four bytes a pixel to three.
        const std::uint8_t* src = rgba.data() + (h - 1 - y) * w * 4;
        std::uint8_t* dst = rgb.data() + y * w * 3;
        for (std::size_t x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    std::string png;
    // The file is written only after the encoding has succeeded; a failure of either step is
    // reported and returns 0.
    if (!png_encode_stored(rgb.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 3, &png) ||
        !psx::atomic_write_file(path, png)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

void synth_pointer_move(SDL_Window* window, int x, int y) {
    if (window == nullptr) return;
    // Warping moves the real pointer, so code that asks SDL for the mouse position agrees with the
    // event pushed below.
    SDL_WarpMouseInWindow(window, x, y);
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void synth_click(SDL_Window* window, int x, int y) {
    if (window == nullptr) return;
    // The motion is queued ahead of the press, so the UI knows what lies under the pointer before
    // the button goes down.
    synth_pointer_move(window, x, y);
    for (Uint32 type : {static_cast<Uint32>(SDL_MOUSEBUTTONDOWN), static_cast<Uint32>(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = SDL_GetWindowID(window);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        // Each synthetic click is reported as a single click, so two in a row do not carry a
        // double-click count.
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
    }
}
