// Input injection: per-port pad overrides, stick and trigger overrides, the
// host-layer pad and a scripted input route, all consulted by a pad reader
// through the override queries. Until a pad reader has asked once, the
// override commands answer with "effective":false and a note, so a client
// is never told that input was injected when nothing reads it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"
#include "debug/frame_fingerprint.h"
#include "devices/sio.h"

namespace {

// Upper bound on stored route steps; cmd_route_append refuses a further step at this count, so the
// fixed array below is never overrun.
constexpr uint32_t kRouteMax = 4096;

// Port 1 button word, with -1 meaning no override. The pad word is active low, so 0xFFFF is a real
// override that says nothing is pressed.
int32_t s_input_override = -1;
// Reads left before the override expires. Zero means it has no expiry and holds until it is
// replaced or cleared.
int32_t s_input_frames = 0;
int32_t s_input_override_p2 = -1;
int32_t s_input_frames_p2 = 0;
// Says whether s_axis_st counts. The bytes keep their old values when this drops to 0, so check
// the flag before using them.
int32_t s_axis_override = 0;
uint8_t s_axis_st[4] = {0x80, 0x80, 0x80, 0x80};
int32_t s_trigger_override = 0;
int32_t s_trigger_lt = 0, s_trigger_rt = 0;
// Indexed from zero, so port 1 is entry 0. -1 leaves the connection state automatic, 0 forces
// unplugged and 1 forces plugged in.
int32_t s_pad_connected_override[2] = {-1, -1};
int32_t s_pad_type_override = -1;
// The host layer is stored apart from the per-port overrides, so both can be set at once;
// precedence between them is up to the pad reader. The neutral state is 0xFFFF buttons, sticks at
// 0x80 and triggers at 0.
int32_t s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {0x80, 0x80, 0x80, 0x80};
uint8_t s_host_lt = 0, s_host_rt = 0;
// Latched to 1 by each of the override queries at the end of the file and never reset, so
// "effective" stays true for the rest of the process once a reader has asked.
int s_reader_seen = 0;

// One scripted step: hold this button word for this many reads of the port. cmd_route_append
// admits only positive frame counts.
struct RouteStep {
    int32_t frames;
    uint16_t buttons;
};
RouteStep s_input_route[kRouteMax];
uint32_t s_input_route_count;
uint32_t s_input_route_port = 1;
// Set from route start until the last step is used up or the route is stopped. Appending is
// refused meanwhile, so the steps don't change while they play.
int s_input_route_active;
// The route is active but holds back until debug_server_note_savestate_loaded releases it.
int s_input_route_wait_load;
uint32_t s_input_route_index;
// Reads left in the current step. It is loaded from the step's frames each time the index moves.
uint32_t s_input_route_remaining;
uint64_t s_input_route_start_frame;

int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Returns a fragment that begins with a comma, to be placed after an existing member and before
// the closing brace of a reply.
const char *effect_members() {
    return s_reader_seen ? ",\"effective\":true"
                         : ",\"effective\":false,\"note\":\"no pad reader consults the debug overrides "
                           "in this build; the state is stored only\"";
}

void reply_ok_effect(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true%s}", id, effect_members()); }

// Buttons of the route step for a read on port, counting the step down.
bool route_answer(uint32_t port, uint32_t *buttons) {
    // A false return makes the caller fall back to the timed override, so a route that is waiting
    // or belongs to the other port leaves this port's override working.
    if (!s_input_route_active || s_input_route_wait_load || s_input_route_port != port) return false;
    if (s_input_route_index >= s_input_route_count) return false;
    if (s_frame_count < s_input_route_start_frame) return false;
    *buttons = s_input_route[s_input_route_index].buttons;
    if (s_input_route_remaining == 0) return true;
    // The count drops once per read, not per emulated frame. With steps of 2 and 1 frames, reads
    // one and two return the first step, read three returns the second and ends the route, and
    // read four finds it inactive.
    if (--s_input_route_remaining == 0) {
        ++s_input_route_index;
        if (s_input_route_index < s_input_route_count) {
            s_input_route_remaining = uint32_t(s_input_route[s_input_route_index].frames);
        } else {
            // The index is left equal to the step count here, which is how the status command
            // shows a route that ran to its end.
            s_input_route_active = 0;
        }
    }
    return true;
}

// Returns the override and uses up one read of it. All ones means no override; it can't be
// confused with a 16-bit pad word.
uint32_t timed_override(int32_t *value, int32_t *frames) {
    if (*value < 0) return 0xFFFFFFFFu;
    const uint32_t v = uint32_t(*value);
    // With frames at 2, the first read leaves 1, the second still returns the value but resets it
    // to -1, and the third gets the no-override answer. A count of 0 skips the countdown, so the
    // value is held.
    if (*frames > 0 && --*frames == 0) *value = -1;
    return v;
}

// Giving one axis takes over all four: lx of 300 alone yields 255,128,128,128, the missing ones
// being centred. With no axis given, an earlier stick override is switched off, so each port 1
// command replaces the whole stick state.
void set_sticks_from(const char *line) {
    const int lx = json_get_int(line, "lx", -1), ly = json_get_int(line, "ly", -1);
    const int rx = json_get_int(line, "rx", -1), ry = json_get_int(line, "ry", -1);
    if (lx >= 0 || ly >= 0 || rx >= 0 || ry >= 0) {
        s_axis_override = 1;
        s_axis_st[0] = uint8_t(lx >= 0 ? clamp255(lx) : 128);
        s_axis_st[1] = uint8_t(ly >= 0 ? clamp255(ly) : 128);
        s_axis_st[2] = uint8_t(rx >= 0 ? clamp255(rx) : 128);
        s_axis_st[3] = uint8_t(ry >= 0 ? clamp255(ry) : 128);
    } else {
        s_axis_override = 0;
    }
}

// Resets the values as well as the flag, because pad_status reports them even when the layer is
// off.
void clear_host_layer() {
    s_host_layer = 0;
    s_host_buttons = 0xFFFF;
    for (uint8_t &a : s_host_axes) a = 0x80;
    s_host_lt = s_host_rt = 0;
}

// Sets a held state, either on the host layer or on one port. Range checks on a path come before
// its first write, so a rejected command leaves the previous overrides as they were.
void cmd_set_input(int id, const char *line) {
    char layer[16] = "";
    json_get_str(line, "layer", layer, sizeof layer);
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1)
        return debug_reply_error(id, "connected must be -1 (automatic), 0, or 1");
    char text[32];
    // The host layer takes no port, pad type or duration. Every field is rewritten, with absent
    // ones going to neutral, so nothing carries over from an earlier host command.
    if (std::strcmp(layer, "host") == 0) {
        uint32_t buttons = 0xFFFF;
        // An absent or unreadable word falls back to no buttons pressed rather than 0, which in an
        // active-low word would press them all.
        if (debug_read_addr(line, "buttons", &buttons) == 0) buttons = 0xFFFF;
        s_host_buttons = uint16_t(buttons);
        s_host_axes[0] = uint8_t(clamp255(json_get_int(line, "lx", 128)));
        s_host_axes[1] = uint8_t(clamp255(json_get_int(line, "ly", 128)));
        s_host_axes[2] = uint8_t(clamp255(json_get_int(line, "rx", 128)));
        s_host_axes[3] = uint8_t(clamp255(json_get_int(line, "ry", 128)));
        s_host_lt = uint8_t(clamp255(json_get_int(line, "lt", 0)));
        s_host_rt = uint8_t(clamp255(json_get_int(line, "rt", 0)));
        // Raised after the values are filled in, since debug_server_get_host_pad hands them out
        // only when this flag is set.
        s_host_layer = 1;
        return reply_ok_effect(id);
    }
    // On the port path buttons are required, unlike on the host layer. This call only tests that
    // the member is present; the number itself is read below.
    if (!json_get_str(line, "buttons", text, sizeof text)) return debug_reply_error(id, "missing buttons");
    uint32_t buttons = 0;
    debug_read_addr(line, "buttons", &buttons);
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2)
        return debug_reply_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    // Port 2 has only a button word and a connected state here. Sticks, triggers and pad type in
    // the command are not applied, and port 1 keeps its own.
    if (json_get_int(line, "port", 1) == 2) {
        s_pad_connected_override[1] = connected;
        s_input_override_p2 = int32_t(buttons & 0xFFFF);
        // Cancels a countdown left by an earlier press, which would otherwise end this held state
        // early.
        s_input_frames_p2 = 0;
        return reply_ok_effect(id);
    }
    s_pad_type_override = pad_type;
    s_pad_connected_override[0] = connected;
    s_input_override = int32_t(buttons);
    s_input_frames = 0;
    set_sticks_from(line);
    const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    // As with the sticks, giving one trigger sets both: lt of 80 alone gives 80 and 0. With
    // neither given, the trigger override is dropped.
    if (lt >= 0 || rt >= 0) {
        s_trigger_override = 1;
        s_trigger_lt = lt >= 0 ? clamp255(lt) : 0;
        s_trigger_rt = rt >= 0 ? clamp255(rt) : 0;
    } else {
        s_trigger_override = 0;
    }
    reply_ok_effect(id);
}

// Like set_input on a port, but with an expiry: the override lasts for a number of reads, 2 by
// default. A frames value of 0 or less never counts down and so holds the buttons. The trigger
// override is left as it was.
void cmd_press(int id, const char *line) {
    const int connected = json_get_int(line, "connected", -1);
    if (connected < -1 || connected > 1)
        return debug_reply_error(id, "connected must be -1 (automatic), 0, or 1");
    const int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return debug_reply_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2)
        return debug_reply_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    const int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        s_pad_connected_override[1] = connected;
        s_input_override_p2 = buttons & 0xFFFF;
        s_input_frames_p2 = frames;
        return reply_ok_effect(id);
    }
    s_pad_connected_override[0] = connected;
    s_pad_type_override = pad_type;
    s_input_override = buttons;
    s_input_frames = frames;
    // The sticks have no countdown of their own. They stay overridden after the buttons expire,
    // until another command changes or clears them.
    set_sticks_from(line);
    reply_ok_effect(id);
}

// Abandons playback and rewinds, but keeps the recorded steps and the port, so the same route can
// be started again.
void stop_route() {
    s_input_route_active = 0;
    s_input_route_wait_load = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
}

// Both ports, the route and the host layer back to the player's own input.
void clear_every_override() {
    stop_route();
    s_input_override = s_input_override_p2 = -1;
    s_input_frames = s_input_frames_p2 = 0;
    s_axis_override = 0;
    s_pad_type_override = -1;
    s_pad_connected_override[0] = s_pad_connected_override[1] = -1;
    clear_host_layer();
}

void cmd_clear_input(int id, const char *line) {
    const int port = json_get_int(line, "port", 0);
    // A route is stopped only when it belongs to the port being cleared. Clearing port 2 leaves a
    // route on port 1 running. Port 0 needs no test, because the full clear below stops the route
    // anyway.
    if (port != 0 && uint32_t(port) == s_input_route_port) stop_route();
    if (port == 0) {
        clear_every_override();
    } else if (port == 2) {
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
        s_pad_connected_override[1] = -1;
    } else {
        s_input_override = -1;
        s_input_frames = 0;
        s_axis_override = 0;
        s_pad_type_override = -1;
        s_pad_connected_override[0] = -1;
        clear_host_layer();
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Formats one console pad slot as a JSON object for cmd_pad_status. The slot counts from zero.
// "analog" and "type" come from the same call: the first only says whether the second is non-zero.
void pad_slot(char *out, size_t n, int slot) {
    uint8_t st[4];
    sio_get_pad_sticks(slot, st);
    SioNegconValues ng{};
    sio_get_pad_negcon(slot, &ng);
    std::snprintf(
        out, n,
        "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
        "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
        unsigned(sio_get_pad_buttons_slot(slot)) & 0xFFFFu, sio_get_pad_connected(slot) ? "true" : "false",
        sio_get_pad_analog(slot) ? "true" : "false", sio_get_pad_analog(slot), st[0], st[1], st[2], st[3],
        ng.a, ng.b, ng.c, sio_get_pad_mode_locked(slot) ? "true" : "false");
}

// Shows what the serial I/O layer currently holds beside the stored overrides, so the two can be
// compared. Reading the variables directly, not through the queries, avoids using up a countdown
// or marking a reader as seen.
void cmd_pad_status(int id, const char *) {
    char s0[256], s1[256];
    pad_slot(s0, sizeof s0, 0);
    pad_slot(s1, sizeof s1, 1);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_"
        "frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%"
        "u],"
        "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u]"
        ","
        "\"host_lt\":%u,\"host_rt\":%u%s}\n",
        id, unsigned(sio_get_pad_buttons()), s0, s1, s_input_override, s_input_frames, s_pad_type_override,
        s_input_override_p2, s_input_frames_p2, s_axis_st[0], s_axis_st[1], s_axis_st[2], s_axis_st[3],
        s_axis_override ? "true" : "false", s_host_layer ? "true" : "false", s_host_buttons, s_host_axes[0],
        s_host_axes[1], s_host_axes[2], s_host_axes[3], s_host_lt, s_host_rt, effect_members());
}

void cmd_route_append(int id, const char *line) {
    // A finished route is no longer active, so steps can then be added behind the old ones. Use
    // the clear command first to record a new route.
    if (s_input_route_active) return debug_reply_error(id, "input route is active");
    const int frames = json_get_int(line, "frames", 0);
    if (frames <= 0) return debug_reply_error(id, "frames must be positive");
    const int buttons = json_get_int(line, "buttons", -1);
    // The word must fit the step's 16-bit field. The range check rejects larger values instead of
    // letting the cast below cut them.
    if (buttons < 0 || buttons > 0xFFFF) return debug_reply_error(id, "buttons must be a 16-bit pad word");
    if (s_input_route_count >= kRouteMax) return debug_reply_error(id, "input route is full");
    s_input_route[s_input_route_count++] = RouteStep{frames, uint16_t(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
}

// Starts the recorded steps on one port: at once, at a given frame, or after the next savestate
// load. Starting again while a route plays restarts it from the first step.
void cmd_route_start(int id, const char *line) {
    if (s_input_route_count == 0) return debug_reply_error(id, "input route is empty");
    const int port = json_get_int(line, "port", 1);
    if (port != 1 && port != 2) return debug_reply_error(id, "port must be 1 or 2");
    const int at_frame = json_get_int(line, "at_frame", 0);
    const int after_load = json_get_int(line, "after_load", 0);
    if (after_load < 0 || after_load > 1 || (after_load == 1 && at_frame > 0)) {
        return debug_reply_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    }
    // The port's older overrides are dropped because route_answer falls through to them while the
    // route waits and after it ends. Without this a stale held button would return once the script
    // finished.
    if (port == 1) {
        s_input_override = -1;
        s_input_frames = 0;
        s_axis_override = 0;
        s_pad_type_override = -1;
    } else {
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
    }
    s_pad_connected_override[port - 1] = -1;
    s_input_route_port = uint32_t(port);
    s_input_route_index = 0;
    s_input_route_remaining = uint32_t(s_input_route[0].frames);
    s_input_route_active = 1;
    s_input_route_wait_load = 0;
    // A frame already reached counts as now: at_frame 500 sent at frame 600 starts at 600. With
    // at_frame 900, reads before frame 900 get no route answer and use up no step.
    if (at_frame > 0 && s_frame_count < uint64_t(at_frame)) {
        s_input_route_start_frame = uint64_t(at_frame);
    } else if (after_load == 1) {
        s_input_route_wait_load = 1;
        s_input_route_start_frame = 0;
    } else {
        s_input_route_start_frame = s_frame_count;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu%s}\n",
        id, s_input_route_count, s_input_route_port, s_input_route_wait_load ? "true" : "false",
        (unsigned long long)s_input_route_start_frame, effect_members());
}

// Halts playback but leaves the index, so the status still tells where it stopped. A new start
// begins at step 0 again, so this is not a pause.
void cmd_route_stop(int id, const char *) {
    s_input_route_active = 0;
    s_input_route_wait_load = 0;
    s_input_route_remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Playback is stopped before the count goes to zero, so an active route is never left without
// steps.
void cmd_route_clear(int id, const char *) {
    stop_route();
    s_input_route_count = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_route_status(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,"
        "\"index\":%u,\"remaining\":%u}\n",
        id, s_input_route_active ? "true" : "false", s_input_route_count, s_input_route_port,
        s_input_route_wait_load ? "true" : "false", s_input_route_index, s_input_route_remaining);
}

// Accepts 0 to 9 for the digit keys and 110 to 112 for the letters b to d, so 111 becomes 'c'. Any
// other key calls nothing and answers with ok false and an empty state.
void cmd_debug_key(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    const int key = json_get_int(line, "key", -1);
    char state[256] = "";
    int ok = 0;
    if ((key >= 0 && key <= 9) || (key >= 110 && key <= 112)) {
        const char ch = key <= 9 ? char('0' + key) : char('b' + (key - 110));
        ok = host.psx_debug_toggle_key(ch, state, int(sizeof state));
        // The state text goes into a JSON string as it is, so quotes and backslashes, which would
        // break the reply, become apostrophes.
        for (char *p = state; *p; ++p) {
            if (*p == '"' || *p == '\\') *p = '\'';
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, ok ? "true" : "false", state);
}

// Presses and releases: down absent or negative pushes both.
int push_both(int (*push)(const char *, int), const char *name, int down) {
    if (down >= 0) return push(name, down != 0);
    // The && means a refused press is not followed by a release, and the result is true only if
    // both were accepted.
    return push(name, 1) && push(name, 0);
}

void cmd_host_key(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    const int ok = push_both(host.psx_debug_push_host_key, name, json_get_int(line, "down", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

void cmd_host_button(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    const int ok = push_both(host.psx_debug_push_host_button, name, json_get_int(line, "down", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

void cmd_host_mouse(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    const int ok = host.psx_debug_push_host_mouse(
        float(json_get_int(line, "x", 0)), float(json_get_int(line, "y", 0)), json_get_int(line, "wheel", 0));
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, ok ? "true" : "false");
}

void cmd_host_pause(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    // 1 pushes a pause and 0 pops one. Any other value, or none, changes nothing and just reports
    // the depth, so pushes and pops should be paired by the client.
    const int on = json_get_int(line, "on", -1);
    int ok = 1;
    if (on == 1) {
        ok = host.psx_host_pause_push("debug");
    } else if (on == 0) {
        host.psx_host_pause_pop();
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, ok ? "true" : "false",
                          host.psx_host_pause_depth());
}

void cmd_menu_host(int id, const char *) {
    const DebugHostServices &host = *debug_host_services();
    char members[768];
    // Starts as an empty string, so the reply stays valid when the host writes no members; the
    // comma is added only when there is text to follow it.
    members[0] = '\0';
    host.psx_debug_menu_host_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

// Performs one menu operation, then reports the state in every case. An empty op or "status" only
// reports, while an unknown op reports with ok false.
void cmd_runtime_menu(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    char op[32] = "";
    json_get_str(line, "op", op, sizeof op);
    int ok = 1;
    if (std::strcmp(op, "open") == 0) {
        ok = host.psx_runtime_menu_open();
    } else if (std::strcmp(op, "close") == 0) {
        host.psx_runtime_menu_close();
    } else if (std::strcmp(op, "select") == 0) {
        ok = host.psx_runtime_menu_select_disc(json_get_int(line, "n", 0));
    } else if (std::strcmp(op, "insert") == 0) {
        ok = host.psx_runtime_menu_insert();
    } else if (std::strcmp(op, "input") == 0) {
        host.psx_runtime_menu_input(json_get_int(line, "button", -1), 0);
    } else if (op[0] && std::strcmp(op, "status") != 0) {
        ok = 0;
    }
    const PsxDiscTrayEvent *log = nullptr;
    // Read after the operation, so last_result includes an event it may have logged.
    const uint64_t events = host.psx_disc_tray_log(&log);
    // The log is a ring of 32 entries and the count keeps growing, so the newest entry is at
    // (events - 1) % 32: after 33 events that is slot 0. With no events the result reads 0.
    const int last = events && log ? log[(events - 1) % 32].result : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":%s,\"open\":%s,\"selected\":%d,\"mounted\":%d,\"tray_events\":%llu,"
        "\"last_result\":%d}",
        id, ok ? "true" : "false", host.psx_runtime_menu_is_open() ? "true" : "false",
        host.psx_runtime_menu_selected_disc(), host.psx_disc_tray_mounted_disc(), (unsigned long long)events,
        last);
}

}  // namespace

// Maps command names to handlers. The null pair marks the end, so new entries must go before it.
const DebugCommand debug_cmds_input[] = {
    {"set_input", cmd_set_input},
    {"press", cmd_press},
    {"clear_input", cmd_clear_input},
    {"pad_status", cmd_pad_status},
    {"input_route_append", cmd_route_append},
    {"input_route_start", cmd_route_start},
    {"input_route_stop", cmd_route_stop},
    {"input_route_clear", cmd_route_clear},
    {"input_route_status", cmd_route_status},
    {"debug_key", cmd_debug_key},
    {"host_key", cmd_host_key},
    {"host_button", cmd_host_button},
    {"host_mouse", cmd_host_mouse},
    {"host_pause", cmd_host_pause},
    {"menu_host", cmd_menu_host},
    {"runtime_menu", cmd_runtime_menu},
    {nullptr, nullptr},
};

// Sets the port 1 state for the start of a session. The clear comes first, so an absent or invalid
// variable still leaves the overrides it covers switched off.
void debug_input_env_at_start(void) {
    // A server started again in the same process begins with no overrides
    // left from the one before.
    clear_every_override();
    const char *v = std::getenv("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!v || !*v) return;
    char *end = nullptr;
    const long t = std::strtol(v, &end, 0);
    // strtol stops at the first character it can't use, so checking the end pointer rejects "1x".
    // Base 0 also admits forms such as 0x1.
    if (*end != '\0' || t < 0 || t > 2) {
        psx_message("invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)", v);
        return;
    }
    s_pad_type_override = int32_t(t);
    // Forces an idle pad along with the type: no buttons pressed, sticks centred and no expiry. It
    // lasts until a command replaces or clears it.
    s_input_override = 0xFFFF;
    s_input_frames = 0;
    s_axis_override = 1;
    for (uint8_t &a : s_axis_st) a = 0x80;
    psx_message_out("debug cold-boot pad type=%ld", t);
}

// Has a side effect: each call uses up one read of the route or the countdown. A reader that asks
// twice per frame halves the duration of a press.
extern "C" uint32_t debug_server_get_input_override(void) {
    s_reader_seen = 1;
    uint32_t b;
    if (route_answer(1, &b)) return b;
    return timed_override(&s_input_override, &s_input_frames);
}

extern "C" uint32_t debug_server_get_input_override_port2(void) {
    s_reader_seen = 1;
    uint32_t b;
    if (route_answer(2, &b)) return b;
    return timed_override(&s_input_override_p2, &s_input_frames_p2);
}

// Returns 0 and leaves out untouched when there is no stick override. Unlike the button queries,
// it can be called repeatedly without using anything up.
extern "C" int debug_server_get_axis_override(uint8_t out[4]) {
    s_reader_seen = 1;
    if (!s_axis_override) return 0;
    std::memcpy(out, s_axis_st, 4);
    return 1;
}

extern "C" int debug_server_get_trigger_override(int *lt, int *rt) {
    s_reader_seen = 1;
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

// Any of the pointers may be null when the caller doesn't need that value. On a 0 return none of
// them is written.
extern "C" int debug_server_get_host_pad(uint16_t *buttons, uint8_t axes[4], uint8_t *lt, uint8_t *rt) {
    s_reader_seen = 1;
    if (!s_host_layer) return 0;
    if (buttons) *buttons = s_host_buttons;
    if (axes) std::memcpy(axes, s_host_axes, 4);
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

extern "C" int debug_server_get_pad_type_override(void) {
    s_reader_seen = 1;
    return s_pad_type_override;
}

// Takes a zero-based index, unlike the commands' ports 1 and 2. An index outside the array answers
// -1, the automatic state.
extern "C" int debug_server_get_pad_connected_override(int port_index) {
    s_reader_seen = 1;
    return port_index == 0 || port_index == 1 ? s_pad_connected_override[port_index] : -1;
}

// To be called after a savestate load. The load is noted for the frame fingerprint every time,
// while the route is touched only if it was waiting for one.
extern "C" int debug_server_note_savestate_loaded(void) {
    frame_fingerprint_note_load();
    if (s_input_route_active && s_input_route_wait_load && s_input_route_count) {
        s_input_route_wait_load = 0;
        s_input_route_index = 0;
        s_input_route_remaining = uint32_t(s_input_route[0].frames);
        // With a start frame of 0 the frame test in route_answer always passes, so the first step
        // plays from the next read whatever the frame counter holds after the load.
        s_input_route_start_frame = 0;
    }
    return 0;
}
