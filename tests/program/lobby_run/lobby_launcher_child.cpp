// One launcher of the lobby run test: the launcher window with the
// program's real game information and netplay table for a two-player game,
// as the program's launcher stage hands them over, without starting the
// game. It works in the folder given as its argument and is driven by a
// short list of steps from LOBBY_CHILD_STEPS (";"-separated), which name
// the launcher's controls by the labels its UI probe reports, never by
// pixels:
//   click:LABEL       click the control once it has been drawn enabled and
//                     in the same place for a few frames
//   type:LABEL=TEXT   click the field, then type the text into it
//   wait:LABEL        wait until anything with that label is drawn (emoji
//                     in LABEL are matched as the launcher draws them)
//   key:TEXT          type TEXT with real key events (xdotool on the
//                     launcher's X server) into the focused field; a
//                     character the keyboard lacks gets a key of its own,
//                     and keys do not repeat
//   press:KEY         hold KEY down for a few frames, then let it go
//   rclick:LABEL      right-click the last item drawn with that label (a
//                     text, say a chat line's sender, opens its menu)
//   touch:PATH        create the file PATH (tells the other launcher that
//                     every step before this one has finished)
//   until:PATH        wait until the file PATH exists
// Each finished step prints "lobby-child: done N STEP"; a step that does
// not finish within LOBBY_CHILD_STEP_SECONDS (default 150) prints what the
// last frame drew and closes the launcher. On exit it prints one line with
// the launcher's result and, for a launch, the launch record's fields.
//
// Other settings: LOBBY_CHILD_DISC (the game disc), LOBBY_CHILD_NAME (the
// player name), LOBBY_CHILD_ROLLBACK=0 (the title allows no rollback:
// matches run in delay-sync) and LOBBY_CHILD_DUMP (a file that receives
// each frame's labelled items). The netplay pages take their settings
// (the address-echo service among them) from settings.toml in the working
// folder, as the program takes them from the one beside it.
// LOBBY_CHILD_AGAIN (";"-separated steps) plays the player's return from a
// match: when the launcher ended with a launch, the room is made ready for
// a rematch the way the program does when a match returns to the launcher,
// the launcher opens again and these steps drive it; a second result line
// ("lobby-child again result=...") follows.

#include <SDL.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host_lobby_link.h"
#include "host/host_netplay_link.h"
#include "launcher/launcher_debug_script.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_imgui_chat.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_netplay_records.h"
#include "mods/mod_netplay.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "program/launcher_game_info.h"
#include "program/launcher_media_checks.h"
#include "program/netplay_rooms.h"

// Last: Xlib's macros (None, Status, ...) would reach the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Item {
    int kind;
    std::string label;
    float x, y, w, h;
    bool enabled;
};

struct Step {
    std::string verb, label, text;
};

struct Driver {
    std::vector<Step> steps;
    std::size_t at = 0;
    int phase = 0;         // 0 find the target, 1 pointer moved, 2 clicked (type: text next)
    int settle = 0;        // frames the target stayed put
    int wait_frames = 0;   // frames since the last input
    Item target{};
    Clock::time_point step_started = Clock::now();
    double step_seconds = 150.0;
    bool failed = false;
    int frame = -1;
    std::vector<Item> current, last;
};
Driver g_driver;

std::vector<Step> parse_steps(const char* text) {
    std::vector<Step> out;
    std::string all = text != nullptr ? text : "";
    std::size_t pos = 0;
    while (pos <= all.size()) {
        std::size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        const std::string cmd = all.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t colon = cmd.find(':');
        if (colon == std::string::npos) continue;
        Step s;
        s.verb = cmd.substr(0, colon);
        s.label = cmd.substr(colon + 1);
        if (s.verb == "type") {
            const std::size_t eq = s.label.find('=');
            if (eq == std::string::npos) continue;
            s.text = s.label.substr(eq + 1);
            s.label.resize(eq);
        }
        out.push_back(s);
    }
    return out;
}

SDL_Window* window() { return SDL_GL_GetCurrentWindow(); }

// Window coordinates of the centre of an item drawn in UI units.
void item_centre(const Item& item, int* x, int* y) {
    float ratio = 1.0f;
    int ww = 0, wh = 0;
    if (SDL_Window* w = window()) SDL_GetWindowSize(w, &ww, &wh);
    const ImGuiIO& io = ImGui::GetIO();
    if (ww > 0 && io.DisplaySize.x > 0.0f) ratio = static_cast<float>(ww) / io.DisplaySize.x;
    *x = static_cast<int>((item.x + item.w * 0.5f) * ratio);
    *y = static_cast<int>((item.y + item.h * 0.5f) * ratio);
}

// The pointer is moved for real (the UI reads the pointer's position from
// the X server); the button goes in as SDL events.
void move_pointer(const Item& item) {
    int x = 0, y = 0;
    item_centre(item, &x, &y);
    synth_pointer_move(window(), x, y);
}

void press(const Item& item) {
    int x = 0, y = 0;
    item_centre(item, &x, &y);
    synth_click(window(), x, y);
}

void type_text(const std::string& text) {
    SDL_Window* w = window();
    // SDL carries at most 31 bytes of text per event; the steps type short
    // ASCII texts.
    for (std::size_t pos = 0; pos < text.size(); pos += 31) {
        SDL_Event e{};
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = w != nullptr ? SDL_GetWindowID(w) : 0;
        const std::string part = text.substr(pos, 31);
        std::memcpy(e.text.text, part.c_str(), part.size() + 1);
        SDL_PushEvent(&e);
    }
}

// Starts xdotool on the launcher's X server (DISPLAY): its process id.
pid_t xdotool_start(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("xdotool", argv.data());
        _exit(127);
    }
    return pid;
}

// Whether a started xdotool ended well; with wait false, a run still
// going answers false and leaves *pid as it is.
bool xdotool_done(pid_t* pid, bool wait, bool* ok) {
    int status = 0;
    const pid_t got = *pid > 0 ? waitpid(*pid, &status, wait ? 0 : WNOHANG) : -1;
    if (got == 0) return false;
    *ok = got == *pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    *pid = -1;
    return true;
}

// Runs xdotool and waits for it.
bool xdotool(std::vector<std::string> args) {
    pid_t pid = xdotool_start(std::move(args));
    bool ok = false;
    return xdotool_done(&pid, true, &ok) && ok;
}

// Without a window manager the keyboard goes to the window given the
// focus explicitly.
bool focus_window() { return xdotool({"search", "--name", "^Lobby ", "windowfocus", "--sync"}); }

// The keysym of a Unicode character: Latin-1 keysyms are their code points,
// every other character has its Unicode keysym.
KeySym keysym_of(unsigned cp) {
    return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x01000000u | cp;
}

// Makes the keyboard of the launcher's X server the one a player types
// `text` on, for the rest of the run. Every character the keyboard map lacks
// gets a key of its own, one that had no symbols: the player's layout holds
// the emoji they type. Left to xdotool, such a character is put on a key for
// a moment and taken off again half its pause after the press; a launcher
// that reads the press later (a busy machine) looks it up on the key as it
// is then, without the character, and the emoji is lost before the program
// sees it. And keys do not repeat: a key xdotool holds for its pause, and
// longer when it is descheduled on a busy machine, is not meant as a held
// key that types its character twice.
bool prepare_keyboard(const std::string& text) {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(dpy, KBAutoRepeatMode, &control);
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(dpy, &low, &high);
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(low), high - low + 1, &per);
    bool ok = map != nullptr;
    int next = high;  // spare keys are taken from the top, as xdotool takes them
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    for (std::size_t pos = 0; ok && pos < text.size();) {
        std::size_t n = 1;
        unsigned cp = s[pos];
        if ((cp & 0xE0u) == 0xC0u)
            n = 2, cp &= 0x1Fu;
        else if ((cp & 0xF0u) == 0xE0u)
            n = 3, cp &= 0x0Fu;
        else if ((cp & 0xF8u) == 0xF0u)
            n = 4, cp &= 0x07u;
        for (std::size_t i = 1; i < n && pos + i < text.size(); ++i) cp = (cp << 6) | (s[pos + i] & 0x3Fu);
        pos += n;
        KeySym sym = keysym_of(cp);
        if (XKeysymToKeycode(dpy, sym) != 0) continue;
        auto spare = [&](int code) {
            for (int i = 0; i < per; ++i)
                if (map[(code - low) * per + i] != NoSymbol) return false;
            return true;
        };
        while (next >= low && !spare(next)) --next;
        if (next < low) {
            ok = false;
            break;
        }
        KeySym both[2] = {sym, sym};
        XChangeKeyboardMapping(dpy, next, 2, both, 1);
        XSync(dpy, False);
        --next;
    }
    if (map != nullptr) XFree(map);
    XCloseDisplay(dpy);
    return ok;
}

// A label as the launcher draws it: emoji become their sprite characters.
std::string drawn_label(const std::string& label) {
    char shown[512];
    emoji_display(label.c_str(), shown, sizeof shown);
    return shown;
}

// A right button press and release at the item's centre, the pointer
// moved there first (as a left click moves it).
void press_right(const Item& item) {
    int x = 0, y = 0;
    item_centre(item, &x, &y);
    SDL_Window* w = window();
    synth_pointer_move(w, x, y);
    for (Uint32 type : {static_cast<Uint32>(SDL_MOUSEBUTTONDOWN), static_cast<Uint32>(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.button.type = type;
        b.button.windowID = w != nullptr ? SDL_GetWindowID(w) : 0;
        b.button.button = SDL_BUTTON_RIGHT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
    }
}

void report_stuck() {
    Driver& d = g_driver;
    const Step& s = d.steps[d.at];
    std::fprintf(stderr, "lobby-child: step %zu (%s:%s) did not finish; the last frame drew:\n", d.at + 1,
                 s.verb.c_str(), s.label.c_str());
    for (const Item& i : d.last)
        std::fprintf(stderr, "  kind=%d enabled=%d rect=(%.0f,%.0f %.0fx%.0f) \"%s\"\n", i.kind, i.enabled ? 1 : 0,
                     i.x, i.y, i.w, i.h, i.label.c_str());
    std::fflush(stderr);
}

// The last enabled control drawn with this label (modals are drawn after
// the page, so a modal's button wins over the page's button of that name).
const Item* find_control(const std::vector<Item>& items, const std::string& label) {
    const Item* found = nullptr;
    for (const Item& i : items)
        if (i.kind == 0 && i.enabled && i.label == label) found = &i;
    return found;
}

// The last item of any kind drawn with this label.
const Item* find_any(const std::vector<Item>& items, const std::string& label) {
    const Item* found = nullptr;
    for (const Item& i : items)
        if (i.label == label) found = &i;
    return found;
}

// The highest latency of another member, as the start read it (unknown
// latencies count as 0). Printed once the launcher has ended: a LAN room
// keeps measuring until it starts, so the value seen before PLAY is pressed
// may still change before the press lands.
void print_latency() {
    const DoderoLauncherCNetplayCallbacks& np = g_lnch_netplay_callbacks;
    int latency = 0;
    const int n = np.member_count != nullptr && np.member_get != nullptr ? np.member_count(np.user_data) : 0;
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCNetplayMember m{};
        if (np.member_get(np.user_data, i, &m) != 0 && m.is_local == 0) latency = std::max(latency, m.latency_ms);
    }
    std::printf("lobby-child: latency=%d\n", latency);
    std::fflush(stdout);
}

void finish_step() {
    Driver& d = g_driver;
    const Step& s = d.steps[d.at];
    std::printf("lobby-child: done %zu %s:%s\n", d.at + 1, s.verb.c_str(), s.label.c_str());
    std::fflush(stdout);
    ++d.at;
    d.phase = 0;
    d.settle = 0;
    d.wait_frames = 0;
    d.step_started = Clock::now();
}

// Runs once per frame, on the items the previous frame drew.
void drive() {
    Driver& d = g_driver;
    if (d.failed || d.at >= d.steps.size()) return;
    const std::chrono::duration<double> spent = Clock::now() - d.step_started;
    if (spent.count() > d.step_seconds) {
        report_stuck();
        d.failed = true;
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
        return;
    }
    const Step& s = d.steps[d.at];
    if (s.verb == "touch") {
        if (std::FILE* f = std::fopen(s.label.c_str(), "w")) {
            std::fclose(f);
            finish_step();
        }
        return;
    }
    if (s.verb == "until") {
        if (::access(s.label.c_str(), F_OK) == 0) finish_step();
        return;
    }
    if (s.verb == "wait") {
        const std::string drawn = drawn_label(s.label);
        for (const Item& i : d.last)
            if (i.label == s.label || i.label == drawn) {
                finish_step();
                return;
            }
        return;
    }
    if (s.verb == "key") {
        // Typing runs beside the frames, every character on a key of the
        // keyboard map (see prepare_keyboard).
        static pid_t typing = -1;
        bool ok = false;
        if (d.phase == 0 && prepare_keyboard(s.label) && focus_window()) {
            typing = xdotool_start({"type", "--delay", "1000", "--", s.label});
            d.phase = 1;
        } else if (d.phase == 1 && xdotool_done(&typing, false, &ok)) {
            if (ok)
                finish_step();
            else
                d.phase = 0;
        }
        return;
    }
    if (s.verb == "press") {
        // The UI reads keys as held at each frame: the key stays down for
        // a few frames.
        ++d.wait_frames;
        if (d.phase == 0 && focus_window() && xdotool({"keydown", s.label})) {
            d.phase = 1;
            d.wait_frames = 0;
        } else if (d.phase == 1 && d.wait_frames >= 4 && xdotool({"keyup", s.label})) {
            finish_step();
        }
        return;
    }
    ++d.wait_frames;
    switch (d.phase) {
        case 0: {
            const Item* it = s.verb == "rclick" ? find_any(d.last, s.label) : find_control(d.last, s.label);
            if (it == nullptr) {
                d.settle = 0;
                return;
            }
            const bool same = it->x == d.target.x && it->y == d.target.y && it->w == d.target.w &&
                              it->h == d.target.h;
            d.target = *it;
            d.settle = same ? d.settle + 1 : 0;
            // A window that just opened moves and sizes itself in its first
            // frames: act once it has stayed put.
            if (d.settle < 3) return;
            move_pointer(d.target);
            d.phase = 1;
            d.wait_frames = 0;
            return;
        }
        case 1:
            if (d.wait_frames < 2) return;
            if (s.verb == "rclick") {
                press_right(d.target);
                finish_step();
                return;
            }
            press(d.target);
            d.wait_frames = 0;
            if (s.verb == "type") {
                d.phase = 2;
            } else {
                finish_step();
            }
            return;
        default:
            // The field takes the keyboard on the frame after the click.
            if (d.wait_frames < 3) return;
            type_text(s.text);
            finish_step();
            return;
    }
}

// With LOBBY_CHILD_DUMP set, every frame's labelled items go to that file
// (the newest frame replaces the one before).
void dump_frame(const std::vector<Item>& items) {
    static const char* path = std::getenv("LOBBY_CHILD_DUMP");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* f = std::fopen(path, "w")) {
        for (const Item& i : items)
            std::fprintf(f, "kind=%d enabled=%d rect=(%.0f,%.0f %.0fx%.0f) \"%s\"\n", i.kind, i.enabled ? 1 : 0,
                         i.x, i.y, i.w, i.h, i.label.c_str());
        std::fclose(f);
    }
}

void probe(const LauncherUiProbeItem& item) {
    Driver& d = g_driver;
    const int frame = ImGui::GetFrameCount();
    if (frame != d.frame) {
        if (d.frame >= 0) {
            d.last.swap(d.current);
            dump_frame(d.last);
            drive();
        }
        d.current.clear();
        d.frame = frame;
    }
    d.current.push_back(
        {item.kind, item.label != nullptr ? item.label : "", item.x, item.y, item.w, item.h, item.enabled});
}

void print_result(const char* head, int result, const DoderoLauncherCNetplayLaunch& l) {
    std::printf(
        "%s result=%d steps=%zu/%zu valid=%d slot=%d delay=%d prediction=%d rollback=%d "
        "bind=%s peer=%s\n",
        head, result, g_driver.at, g_driver.steps.size(), l.valid, l.slot, l.input_delay, l.input_prediction,
        l.rollback, l.bind, l.peer);
    std::fflush(stdout);
}

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// A title that allows no rollback: its netplay profile says so.
const PSXModNetplayProfile* no_rollback_title() {
    static PSXModNetplayProfile p{};
    p.simulation_plugin = "lobby-child-sim";
    p.version = "1";
    p.rollback = 0;
    p.savestates = 1;
    return &p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "tessary: lobby child needs its working folder\n");
        return 2;
    }
    g_driver.steps = parse_steps(std::getenv("LOBBY_CHILD_STEPS"));
    g_driver.step_seconds = std::atof(env_or("LOBBY_CHILD_STEP_SECONDS", "150"));
    const std::string name = env_or("LOBBY_CHILD_NAME", "Player");
    const char* disc = env_or("LOBBY_CHILD_DISC", "");

    host_lobby_use_settings(std::string(argv[1]) + "/settings.toml");
    host_netplay_attach_services();
    if (std::strcmp(env_or("LOBBY_CHILD_ROLLBACK", "1"), "0") == 0 &&
        psx_mod_register_netplay_profile(no_rollback_title()) != 1) {
        std::fprintf(stderr, "tessary: lobby child could not register its title profile\n");
        return 2;
    }
    g_lnch_exe_dir = argv[1];
    g_lnch_expected_serial.clear();
    g_lnch_has_crc = false;
    g_lnch_lan_player_id = name + "-id";
    psx_lobby_set_display_name(name.c_str());
    psx_lobby_set_max_slots(2);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tessary: lobby child: no video: %s\n", SDL_GetError());
        return 2;
    }
    dodero_launcher_set_preserve_sdl(1);
    DoderoLauncherCSettings settings{};
    std::snprintf(settings.netplay_name, sizeof settings.netplay_name, "%s", name.c_str());
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend: Ironveil", "(USA)", 2, false, false, 1, nullptr, 0, false);

    launcher_ui_set_probe(probe);
    char chosen[1024] = {};
    int result = dodero_launcher_run_window(("Lobby " + name).c_str(), &settings, &info, nullptr, disc,
                                            chosen, static_cast<int>(sizeof chosen));
    print_latency();
    print_result("lobby-child", result, settings.netplay_launch);
    bool ok = !g_driver.failed && g_driver.at == g_driver.steps.size();

    const char* again = std::getenv("LOBBY_CHILD_AGAIN");
    if (ok && again != nullptr && *again != '\0' && result == 0 && settings.netplay_launch.valid != 0) {
        // The match is over and the player is back: the room waits again.
        ae_np_prepare_lobby_rematch();
        std::printf("lobby-child: back in the room\n");
        std::fflush(stdout);
        g_driver = Driver{};
        g_driver.steps = parse_steps(again);
        g_driver.step_seconds = std::atof(env_or("LOBBY_CHILD_STEP_SECONDS", "150"));
        settings.netplay_launch = DoderoLauncherCNetplayLaunch{};
        result = dodero_launcher_run_window(("Lobby " + name).c_str(), &settings, &info, nullptr, disc,
                                            chosen, static_cast<int>(sizeof chosen));
        print_result("lobby-child again", result, settings.netplay_launch);
        ok = !g_driver.failed && g_driver.at == g_driver.steps.size();
    }
    launcher_ui_set_probe(nullptr);
    SDL_Quit();
    return ok ? 0 : 1;
}
