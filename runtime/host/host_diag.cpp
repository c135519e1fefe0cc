// The OpenXR readiness receipt and the debug server's synthetic host input.

#include "host/host_diag.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "debug/debug_json.h"
#include "host/host_disc_tray.h"
#include "host/host_events.h"
#include "host/host_input_config.h"
#include "host/host_overlay.h"
#include "host/host_pause.h"
#include "host/host_sdl.h"
#include "host/psx_menu_host.h"
#include "host/savestate_requests.h"

namespace fs = std::filesystem;

namespace {

// Advanced at every game-session start, never 0 once a session began.
std::uint64_t g_openxr_ready_execution_generation;

// One state-load request. A seq of 0 means that none was made; execution ties the request to the
// game session it was made in, and savestate_generation is the save-state counter at that moment.
// A non-null error marks a request that had already failed when it was recorded.
struct LoadRequest {
    std::uint64_t seq;
    std::uint64_t execution;
    std::uint32_t savestate_generation;
    int slot;
    const char* error;
};
// Holds the latest request only: a newer one overwrites it, and the tick notices that by the
// changed seq.
LoadRequest g_openxr_ready_load_request;

// The receipt's progress. The path and the two flags requested and expects_load come from the
// environment once per process, while published, completed, ready, error and the taken values
// start afresh with each game session. observed_execution starts at 0, the same as the session
// counter before any session.
struct ReadyState {
    bool initialized = false;
    bool requested = false;
    bool published = false;
    std::string path;
    bool expects_load = false;
    bool completed = false;
    int ready = 0;
    int slot = -1;
    std::uint64_t taken_seq = 0;
    std::uint32_t taken_generation = 0;
    const char* error = nullptr;
    std::uint64_t retry_at_ms = 0;
    std::uint64_t observed_execution = 0;
};
ReadyState s_ready;

// The whole text must be a decimal number from 0 to 11: "7" gives 7, while "12", "-1", "7x" and an
// empty text fail. On failure *slot keeps its old value.
bool parse_slot(const char* text, int* slot) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 0 || v > 11) return false;
    *slot = int(v);
    return true;
}

// Adopts the recorded request as the one whose outcome is awaited. A request that carries an error
// is complete at once as not ready; otherwise the tick goes on polling the save-state status.
void take_request() {
    const LoadRequest& r = g_openxr_ready_load_request;
    s_ready.taken_seq = r.seq;
    s_ready.taken_generation = r.savestate_generation;
    s_ready.slot = r.slot;
    s_ready.error = r.error;
    if (r.error) {
        s_ready.completed = true;
        s_ready.ready = 0;
    }
}

// Builds the receipt and writes it in one step. The status members are wrapped in braces here, and
// the zeroed buffer yields an empty object if nothing is written to it. The error goes in
// unescaped, so its text must hold no quotes or backslashes.
void publish(std::uint64_t frame) {
    char members[512] = {};
    savestate_status_json(members, sizeof members);
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":0,"
        "\"submitted_session_generation\":0,\"running\":0,\"tracking\":0,\"submitted\":0,\"empty\":0,"
        "\"failures\":0},\"savestate\":{%s}}\n",
        s_ready.ready, s_ready.error ? s_ready.error : "state_load_failed", (unsigned long long)frame,
        members);
    std::string err;
    // A failed write leaves published false and sets a time one second ahead; ticks before that
    // return early, so an unwritable path is not tried on every frame.
    if (!psx::atomic_write_file(s_ready.path, text, &err)) {
        psx_message("cannot publish OpenXR startup receipt '%s': %s", s_ready.path.c_str(), err.c_str());
        s_ready.retry_at_ms = SDL_GetTicks64() + 1000;
        return;
    }
    s_ready.published = true;
}

}  // namespace

void openxr_ready_new_execution() {
    // A wrap to 0 is skipped, because 0 stands for no session yet.
    if (++g_openxr_ready_execution_generation == 0) g_openxr_ready_execution_generation = 1;
}

// Call this when a load is requested. The generation read here is the mark against which the tick
// tells a new outcome from an old one. The error pointer is kept, not copied, so it must point to
// text that outlives the request, such as a literal.
void openxr_ready_record_load_request(int slot, const char* error) {
    LoadRequest& r = g_openxr_ready_load_request;
    if (++r.seq == 0) r.seq = 1;
    r.execution = g_openxr_ready_execution_generation;
    SavestateStatus st{};
    savestate_get_status(&st);
    r.savestate_generation = st.generation;
    r.slot = slot;
    r.error = error;
}

void openxr_ready_report_tick(std::uint64_t frame) {
    if (!s_ready.initialized) {
        // Set before the checks below, so a missing or refused path turns the receipt off for good
        // instead of being examined on each tick.
        s_ready.initialized = true;
        const char* path = std::getenv("PSX_OPENXR_READY_FILE");
        if (!path || !*path) return;
        std::error_code ec;
        // symlink_status does not follow a link, so even a dangling link counts as an existing
        // path. A missing file is the wanted case, hence its error code is let through.
        const fs::file_status st = fs::symlink_status(path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            psx_line_out("tessary: refusing unreadable OpenXR readiness path '%s'", path);
            return;
        }
        if (!ec && fs::exists(st)) {
            psx_line_out("tessary: refusing existing OpenXR readiness path '%s'", path);
            return;
        }
        s_ready.requested = true;
        s_ready.path = path;
        const char* slot = std::getenv("PSX_LOAD_SLOT");
        if (slot && *slot) {
            s_ready.expects_load = true;
            if (!parse_slot(slot, &s_ready.slot)) {
                s_ready.completed = true;
                s_ready.error = "state_load_request_invalid";
            }
        }
    }
    if (!s_ready.requested) return;
    // A new game session decides its own receipt from its own request.
    if (s_ready.observed_execution != g_openxr_ready_execution_generation) {
        s_ready.observed_execution = g_openxr_ready_execution_generation;
        s_ready.published = false;
        s_ready.completed = !s_ready.expects_load;
        s_ready.ready = 0;
        s_ready.error = nullptr;
        s_ready.taken_seq = 0;
        // A request made after the session began but before its first tick is taken at once. One
        // left from an earlier session carries another number, for instance 1 while session 2
        // runs, and is ignored.
        if (g_openxr_ready_load_request.seq != 0 &&
            g_openxr_ready_load_request.execution == g_openxr_ready_execution_generation)
            take_request();
    }
    if (s_ready.published) return;
    if (s_ready.retry_at_ms && SDL_GetTicks64() < s_ready.retry_at_ms) return;
    // Success needs a running OpenXR session showing frames; this program
    // has no OpenXR runtime, so only a failed state load publishes.
    if (!s_ready.expects_load) return;
    if (!s_ready.completed) {
        // Until an outcome is known, a newer request of the same session replaces the one taken.
        if (g_openxr_ready_load_request.seq != 0 && g_openxr_ready_load_request.seq != s_ready.taken_seq &&
            g_openxr_ready_load_request.execution == g_openxr_ready_execution_generation)
            take_request();
        if (!s_ready.completed && s_ready.taken_seq != 0) {
            SavestateStatus st{};
            savestate_get_status(&st);
            // The status must belong to the awaited load. With generation 4 and slot 2 taken, a
            // status still at generation 4 is an older result, generation 5 for slot 3 is another
            // slot's, and generation 5 for slot 2 settles it.
            if (!st.pending && st.generation > s_ready.taken_generation && st.last_op != 0 &&
                int(st.last_slot) == s_ready.slot) {
                s_ready.completed = true;
                s_ready.ready = st.last_ok ? 1 : 0;
            }
        }
    }
    if (s_ready.completed && !s_ready.ready) publish(frame);
}

void openxr_ready_reset_for_tests() {
    // Clearing initialized as well makes the next tick read the environment again.
    s_ready = ReadyState{};
    g_openxr_ready_load_request = LoadRequest{};
    g_openxr_ready_execution_generation = 0;
}

int psx_debug_push_host_key(const char* name, int down) {
    if (!name) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    // The key symbol follows the current keyboard layout. The modifier field stays 0, since a
    // pushed event does not change SDL's own keyboard state.
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_Window* w = host_sdl_window();
    ev.key.windowID = w ? SDL_GetWindowID(w) : 0;
    // SDL_PushEvent gives 0 for a filtered event and a negative value on error; both are reported
    // as 0.
    return SDL_PushEvent(&ev) == 1 ? 1 : 0;
}

int psx_debug_push_host_button(const char* name, int down) {
    if (!name) return 0;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event ev{};
    ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    // The event bears the first player's device id, so it looks as if it came from that player's
    // pad.
    ev.cbutton.which = SDL_JoystickID(g_players[0].instance_id);
    ev.cbutton.button = Uint8(b);
    ev.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&ev) == 1 ? 1 : 0;
}

// Moves the pointer first, then either scrolls or, when wheel is 0, makes one left click.
// Coordinates lose their fraction, so 10.9 becomes 10. The first failed push ends the call with 0,
// while events already queued stay queued.
int psx_debug_push_host_mouse(float x, float y, int wheel) {
    SDL_Window* w = host_sdl_window();
    const Uint32 id = w ? SDL_GetWindowID(w) : 0;
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = id;
    ev.motion.x = int(x);
    ev.motion.y = int(y);
    if (SDL_PushEvent(&ev) != 1) return 0;
    if (wheel != 0) {
        SDL_Event wh{};
        wh.type = SDL_MOUSEWHEEL;
        wh.wheel.windowID = id;
        wh.wheel.y = wheel;
        return SDL_PushEvent(&wh) == 1 ? 1 : 0;
    }
    for (const bool press : {true, false}) {
        SDL_Event b{};
        b.type = press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = id;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = press ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = int(x);
        b.button.y = int(y);
        if (SDL_PushEvent(&b) != 1) return 0;
    }
    return 1;
}

int psx_debug_toggle_key(char, char* out, int n) {
    if (out && n > 0) std::snprintf(out, std::size_t(n), "%s", "unavailable (debug tools not built)");
    return 0;
}

// Writes bare members without enclosing braces, which the caller has to add. Returns the length,
// or 0 when there is no buffer or the text does not fit.
int psx_debug_menu_host_json(char* out, std::size_t n) {
    if (!out || n == 0) return 0;
    const PsxMenuHostView v = psx_menu_host_view();
    // An escaped quote or backslash takes two characters, hence twice the size of the provider
    // field.
    char name[2 * sizeof v.provider];
    json_escape_string(name, sizeof name, v.provider);
    const int len = std::snprintf(
        out, n,
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
        "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,"
        "\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
        name, v.attached, v.builtin_provider, v.open, host_menu_pause_held(), psx_host_pause_depth(),
        psx_host_ui_capture_active(), v.netplay, v.video.internal_res, v.video.window_fullscreen,
        v.video.render_thread, v.video.frame_generation, psx_disc_tray_disc_count(),
        psx_disc_tray_mounted_disc());
    // All or nothing: a cut member would break the reply's JSON.
    if (len < 0 || std::size_t(len) >= n) {
        // snprintf returns the length it needed, so a length equal to n is already cut: with n at
        // 200, 199 characters fit and 200 do not.
        out[0] = '\0';
        return 0;
    }
    return len;
}
