// The command-line argument loop with space-split path joining, the environment switches and
// game-mode detection.

#include "host/host_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/messages.h"

namespace {

// Turns the command line and environment into the option records that start-up reads. The argument
// loop walks argv once from left to right, so a later option overwrites an earlier one, and path
// options hand their index to a joining helper that moves it past the tokens it used. The
// environment switches can turn settings on but not off, so they do not undo an option. Game-mode
// detection stands apart: it decides from the inputs it is handed and reads no environment itself.
// A path whose lookup fails with an error counts as absent.
bool path_exists(const std::string& text) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(text), ec) && !ec;
}

// The second character is read only after the first matched, so an empty argument is not read past
// its terminator.
bool begins_with_dashes(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// Keeps at most 63 bytes and adds the terminator; a 70-character address loses its last 7.
void copy_bounded(char (&dst)[64], const char* src) {
    std::size_t n = std::strlen(src);
    if (n > sizeof(dst) - 1) n = sizeof(dst) - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Decimal integer as the C library reads it (leading spaces and a sign
// allowed, stops at the first non-digit); 0 when nothing parses.
int decimal_int(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

// With "--game My Game.bin --headless" the loop tries "My", then "My Game.bin", and stops at
// "--headless". If the second text exists it is returned and i rests on "Game.bin", so the
// caller's loop goes on with "--headless".
std::string take_path_value(int argc, char** argv, int& i) {
    const int first = i + 1;
    std::string joined;
    std::string best;
    int best_index = -1;
    for (int k = first; k < argc; ++k) {
        // The first token is exempt from the dash test, so a value that itself begins with "--" is
        // still taken.
        if (k > first) {
            if (begins_with_dashes(argv[k])) break;
            joined += ' ';
        }
        joined += argv[k];
        // The search goes on after a hit: an existing folder "My" must not win over a longer "My
        // Game.bin".
        if (path_exists(joined)) {
            best = joined;
            best_index = k;
        }
    }
    if (best_index < 0) {
        // With no match one token is consumed. Any tokens after it return to the argument loop,
        // where they count as options or positional arguments.
        i = first;
        return argv[first];
    }
    i = best_index;
    return best;
}

void host_parse_arguments(int argc, char** argv, LaunchOptions& opts, PsxNetplayConfig& net) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_next = i + 1 < argc;
        // Whole strings are compared, so "--game" does not match "--game-mode" and the order of
        // the tests below does not matter.
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };

        if (is("--bios")) {
            // An option at the very end without its value is skipped; here the default path stays
            // and bios_given remains false.
            if (!has_next) continue;
            opts.bios_path = take_path_value(argc, argv, i);
            opts.bios_given = true;
        } else if (is("--game")) {
            if (!has_next) continue;
            opts.game_path = take_path_value(argc, argv, i);
        } else if (is("--disc")) {
            if (!has_next) continue;
            opts.disc_path = take_path_value(argc, argv, i);
        } else if (is("--memcard-dir")) {
            if (!has_next) continue;
            opts.memcard_dir = take_path_value(argc, argv, i);
        } else if (is("--debug-port")) {
            // The loopback debug server starts after bring-up on this port.
            if (!has_next) continue;
            const int port = decimal_int(argv[++i]);
            // Text without a number parses as 0, and 0, negative values and 70000 all store 0,
            // which also cancels a port given earlier.
            opts.debug_port = (port > 0 && port <= 65535) ? port : 0;
        } else if (is("--renderer")) {
            if (!has_next) continue;
            // An unknown name is consumed as the value but leaves the renderer choice as it was.
            const char* w = argv[++i];
            if (std::strcmp(w, "software") == 0)
                opts.renderer = 0;
            else if (std::strcmp(w, "opengl") == 0)
                opts.renderer = 1;
            else if (std::strcmp(w, "vulkan") == 0)
                opts.renderer = 2;
        } else if (is("--window-title")) {
            if (!has_next) continue;
            opts.window_title = argv[++i];
        } else if (is("--netplay-query")) {
            if (!has_next) continue;
            opts.netplay_query_path = argv[++i];
            opts.force_launcher = true;
        } else if (is("--launcher-disc-check")) {
            opts.launcher_disc_check = true;
        } else if (is("--launcher")) {
            ::setenv("DODERO_LAUNCHER_PREGAME", "1", 1);
            opts.force_launcher = true;
        } else if (is("--no-launcher")) {
            opts.no_launcher = true;
        } else if (is("--game-mode")) {
            opts.game_mode = 1;
        } else if (is("--no-game-mode")) {
            opts.game_mode = 0;
        } else if (is("--headless-opengl")) {
            opts.headless = opts.headless_opengl = true;
            opts.no_launcher = true;
        } else if (is("--headless")) {
            opts.headless = true;
            opts.no_launcher = true;
        } else if (is("--hidden-window")) {
            opts.hidden_window = true;
            opts.no_launcher = true;
        } else if (is("--netplay")) {
            net.enabled = 1;
        } else if (is("--net-slot")) {
            if (!has_next) continue;
            net.local_slot = decimal_int(argv[++i]);
            net.enabled = 1;
        } else if (is("--net-input-player")) {
            if (!has_next) continue;
            net.input_player = decimal_int(argv[++i]);
            net.enabled = 1;
        } else if (is("--net-bind")) {
            if (!has_next) continue;
            copy_bounded(net.bind, argv[++i]);
            net.enabled = 1;
        } else if (is("--net-peer")) {
            if (!has_next) continue;
            copy_bounded(net.peer, argv[++i]);
            net.enabled = 1;
        } else if (is("--net-delay")) {
            if (!has_next) continue;
            net.delay = decimal_int(argv[++i]);
            net.enabled = 1;
        } else if (is("--net-session-id")) {
            if (!has_next) continue;
            net.session_id = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            net.enabled = 1;
        } else if (a[0] == '-') {
            // Unknown options never fail the run.
        } else if (!opts.bios_given) {
            // The flag is tested rather than the path because the path starts out holding the
            // default. A --bios that comes later still replaces this choice.
            opts.bios_path = a;
            opts.bios_given = true;
        } else {
            psx_message("ignoring unexpected positional argument after BIOS selection: %s", a);
        }
    }
}

bool host_env_switch(const char* name) {
    const char* v = std::getenv(name);
    // Only the first character is tested: "01" is off, while "false" is on.
    return v && v[0] != '\0' && v[0] != '0';
}

std::uint32_t env_uint_or_default(const char* name, std::uint32_t def) {
    const char* v = std::getenv(name);
    if (!v || !*v) return def;
    // "0x10" gives 16 and "010" gives 8; text that is no number gives 0, not the default.
    return static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
}

void host_apply_env_switches(LaunchOptions& opts) {
    if (host_env_switch("PSX_HEADLESS")) {
        opts.headless = true;
        opts.no_launcher = true;
    }
    if (host_env_switch("PSX_HIDDEN_WINDOW")) opts.hidden_window = true;
}

// The first source that decides wins: command line, then PSX_GAME_MODE, then signs of the session.
// A command_line of 0 therefore gives 0 even inside a gamescope session, while -1 falls through to
// the next test.
int psx_game_mode_detect(const GameModeInputs* in, const char** label) {
    const char* why = "no environment";
    int result = 0;
    auto nonempty = [](const char* s) { return s && *s; };
    if (!in) {
        // nothing to decide from
    } else if (in->command_line == 0 || in->command_line == 1) {
        result = in->command_line;
        why = result ? "--game-mode" : "--no-game-mode";
    } else if (nonempty(in->psx_game_mode)) {
        // Only the exact text "0" switches it off, so "00" counts as on here, unlike in
        // host_env_switch.
        result = std::strcmp(in->psx_game_mode, "0") == 0 ? 0 : 1;
        // This variable may hold a colon-separated list of names, hence the substring search.
        why = "PSX_GAME_MODE";
    } else if (in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) {
        result = 1;
        why = "gamescope session";
    } else if (nonempty(in->gamescope_wayland_display)) {
        result = 1;
        why = "gamescope session";
    } else if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0) {
        result = 1;
        why = "Steam gamepad session";
    } else {
        why = "desktop";
    }
    // The label points at a string literal, so the caller may keep it and must not free it.
    if (label) *label = why;
    return result;
}
