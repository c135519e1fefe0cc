// The launcher entry: the launch-record hand-off, the window size file, the
// window and model around the UI's frame loop, and the result codes.

#include "launcher_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_boot_timing.h"
#include "launcher_model.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_pickers.h"
#include "launcher_platform.h"
#include "launcher_settings_file.h"

namespace {

// Holds the program path from a run that ended in a relaunch. dodero_launcher_run_window clears it
// on entry and dodero_launcher_relaunch_exe reads it afterwards, so it describes the latest run
// only.
char g_relaunch_path[512];

constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 880;
constexpr std::uint64_t kLaunchRecordMax = 4ull * 1024 * 1024;

// The result is terminated and cut to size - 1 characters, and null text gives an empty string.
// The text goes through "%s", so a percent sign in a path is not taken as a format.
void copy_text(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<std::size_t>(size), "%s", text ? text : "");
}

// Makes the reason fit inside a JSON string: control characters become spaces, and quotes and
// backslashes gain a backslash. The unsigned type matters, since bytes above 127 in UTF-8 text
// could otherwise be negative and be taken for control characters.
std::string json_reason(const std::string& why) {
    std::string out;
    for (unsigned char c : why) {
        if (c < 32) {
            out += ' ';
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

void write_status(const char* record_path, bool ok, const std::string& why) {
    std::string path = std::string(record_path) + ".status";
    // ".status" adds 7 characters, so a record path longer than 1092 gets no status file.
    if (path.size() > 1099) return;
    const std::string body = ok ? std::string("{\"ok\":true}\n") : "{\"ok\":false,\"why\":\"" + json_reason(why) + "\"}\n";
    psx::atomic_write_file(path, body);
}

// The window file beside the game's config.ini, or in the working folder;
// empty when the folder part is too long.
std::string window_file_path(const DoderoLauncherCGameInfo* info) {
    const char* config = info ? info->config_path : nullptr;
    // An empty result means there is no window file at all: the size defaults, and nothing is
    // written at exit.
    if (!config || !*config) return {};
    const char* slash = std::strrchr(config, '/');
    const char* back = std::strrchr(config, '\\');
    // A path may mix both separators, so the later one ends the folder part: in "a/b\config.ini"
    // the backslash wins and the folder is "a/b\".
    const char* sep = (back && (!slash || back > slash)) ? back : slash;
    if (!sep) return "launcher-window.ini";
    const std::size_t folder_len = static_cast<std::size_t>(sep - config) + 1;
    if (folder_len + 21 > 1024) return {};
    return std::string(config, folder_len) + "launcher-window.ini";
}

void read_window_file(const std::string& path, int* width, int* height) {
    int w = 0, h = 0;
    std::string text;
    if (!path.empty() && psx::read_regular_file(path, 64 * 1024, text)) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            // Only the first 255 characters of a line are examined, but pos moves past the whole
            // line, so the tail is not read as a line of its own.
            const std::string line = text.substr(pos, std::min<std::size_t>(end - pos, 255));
            pos = end + 1;
            // The offsets 14 and 15 are the lengths of the two prefixes. A later line replaces an
            // earlier one, even when its value is unusable and yields 0.
            if (line.rfind("logical_width=", 0) == 0) w = launcher_window_dimension(line.c_str() + 14);
            else if (line.rfind("logical_height=", 0) == 0) h = launcher_window_dimension(line.c_str() + 15);
        }
    }
    // The size is taken as a pair: if either number is missing or out of range, both defaults
    // apply, so a valid width is not combined with an unrelated height.
    if (w == 0 || h == 0) {
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    *width = w;
    *height = h;
}

void write_window_file(const std::string& path, int w, int h) {
    // These limits are the ones launcher_window_dimension accepts, so a size written here can be
    // read back.
    if (path.empty() || w < 200 || w > 16384 || h < 200 || h > 16384) return;
    const std::string body = "# Launcher dimensions in logical UI units.\nlogical_width=" + std::to_string(w) +
                             "\nlogical_height=" + std::to_string(h) + "\n";
    psx::atomic_write_file(path, body);
}

}  // namespace

// Returns 0 for unusable text, which cannot be confused with a size because the minimum is 200.
// Trailing blanks and a carriage return are accepted, so "1100 \r" gives 1100, while "1100px" and
// "199" give 0.
int launcher_window_dimension(const char* text) {
    if (!text) return 0;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || v < 200 || v > 16384) return 0;
    for (; *end; ++end)
        if (*end != '\t' && *end != '\n' && *end != '\r' && *end != ' ') return 0;
    return static_cast<int>(v);
}

// The sense is inverted: a nonzero preserve turns off quitting SDL.
void dodero_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

void dodero_launcher_set_files_folder(const char* folder) { g_launcher_exe_dir = folder ? folder : ""; }

int dodero_launcher_relaunch_exe(char* buffer, int size) {
    if (!g_relaunch_path[0] || !buffer || size <= 0) return 0;
    copy_text(buffer, size, g_relaunch_path);
    return 1;
}

// Runs the hand-off in stages, with `why` as the running state: each stage acts only while it is
// empty, so the first failure supplies the reason and skips the rest. All failures leave through
// one exit that writes the status file and changes neither settings nor out_path.
int launcher_handoff_launch_record(const char* record_path, DoderoLauncherCSettings* settings,
                                   const DoderoLauncherCGameInfo* info, const char* media_path, char* out_path,
                                   int out_size) {
    std::string why;
    const DoderoLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
    DoderoLauncherCNetplayLaunch launch{};
    std::string record;
    if (!np || !np->ingest_launch || !np->fill_launch) {
        why = "this build of the game cannot start a match it did not negotiate itself; update the game";
    } else {
        psx::FileRefusal refusal = psx::FileRefusal::kNone;
        char line[1200];
        if (!psx::read_regular_file(record_path, kLaunchRecordMax, record, nullptr, &refusal) || record.empty()) {
            // An empty file can be read without a refusal, so kNone is grouped with kTooLarge in
            // choosing the message.
            const bool size_fault = refusal == psx::FileRefusal::kTooLarge || refusal == psx::FileRefusal::kNone;
            std::snprintf(line, sizeof line,
                          size_fault ? "the launch record %s is empty or too large" : "cannot read the launch record %s",
                          record_path);
            why = line;
        }
    }
    if (why.empty()) {
        char error[512] = {};
        // This callback reports success as 0, while fill_launch and commit_netplay below report it
        // as nonzero.
        if (np->ingest_launch(np->user_data, record.c_str(), error, sizeof error) != 0)
            why = error[0] ? error : "the game refused the launch record";
    }
    if (why.empty() && (!np->fill_launch(np->user_data, &launch) || !launch.valid)) {
        why = "the game could not settle the match";
        const char* last = np->last_error ? np->last_error(np->user_data) : nullptr;
        if (last && *last) why += std::string(": ") + last;
    }
    // info can be used without a test here: a null info leaves np null, which has already filled
    // `why`.
    if (why.empty() && info->mod_provider && info->mod_provider->commit_netplay &&
        !info->mod_provider->commit_netplay(info->mod_provider->user_data, media_path ? media_path : ""))
        why = "the game's mods could not be cleared for the match";
    if (!why.empty()) {
        std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
        write_status(record_path, false, why);
        return kLauncherQuit;
    }
    if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
    if (settings) settings->netplay_launch = launch;
    copy_text(out_path, out_size, media_path);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, launch.session_id, launch.slot);
    write_status(record_path, true, {});
    return kLauncherLaunch;
}

int dodero_launcher_run_window(const char* title, DoderoLauncherCSettings* settings,
                               const DoderoLauncherCGameInfo* info, void* /*reserved*/, const char* media_path,
                               char* out_path, int out_size) {
    // Cleared before any early return, so a failed run does not leave the previous run's path
    // behind.
    g_relaunch_path[0] = '\0';
    if (launcher_file_picker_selftest()) return kLauncherFailed;

    if (const char* record = std::getenv("VIZUZA_DORPLAY_LAUNCH"); record && *record) {
        char path[1024];
        // The path is copied before the variable is overwritten, because setenv may invalidate the
        // pointer getenv returned. With the variable then empty, a later call in this process
        // opens the window as usual.
        std::snprintf(path, sizeof path, "%s", record);
        // The record belongs to this process alone, not to programs it starts.
        setenv("VIZUZA_DORPLAY_LAUNCH", "", 1);
        return launcher_handoff_launch_record(path, settings, info, media_path, out_path, out_size);
    }
    launcher_boot_timing_mark("lmk:run_window:enter");

    const std::string window_file = window_file_path(info);
    int width = kDefaultWidth, height = kDefaultHeight;
    read_window_file(window_file, &width, &height);

    LauncherPlatform platform{};
    const int opened = launcher_platform_open(&platform, title ? title : "Launcher", width, height);
    if (opened == kLauncherPlatformNoDisplay) return kLauncherNoDisplay;
    if (opened != 1) return kLauncherFailed;

    // The model is large; it lives on the heap for the call.
    auto* model = new LauncherModel();
    if (info) {
        launcher_platform_set_icon(&platform, info->icon_path);
        // Stored settings are read before the model is set up from them, and only when the host
        // does not manage them itself.
        if (!info->host_owns_settings && settings) launcher_settings_load(settings, info);
        launcher_model_init(model, settings, info, media_path);
        launcher_binds_load(model, info->config_path, info->keybinds_path);
    } else {
        launcher_model_init(model, settings, nullptr, media_path);
        launcher_binds_load(model, nullptr, nullptr);
    }
    // Taken before the UI loop edits model->settings, so the save at the end receives both the
    // starting and the final values.
    const DoderoLauncherCSettings snapshot = model->settings;
    launcher_boot_timing_mark("lmk:model+binds_ready");

    LauncherTheme theme{};
    launcher_theme_by_name(&theme, info ? info->system_id : nullptr);
    const int loop = launcher_backend_run(&platform, model, &theme);

    // The final size is read from the platform before it is closed, and is written whichever way
    // the loop ended.
    if (!window_file.empty()) write_window_file(window_file, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("lmk:platform_closed");

    // A regional hand-off leaves before the commit and the save, so edits made in this run reach
    // neither the caller's settings through the commit nor the settings file.
    if (model->regional_handoff) {
        delete model;
        return kLauncherRegional;
    }
    // Commit and save also run on a plain quit; closing the window without launching still keeps
    // the changes.
    launcher_model_commit(model, settings);
    launcher_settings_save(&model->settings, &snapshot, info);

    int result = kLauncherQuit;
    // The loop returns 1 for launch and 3 for relaunch; other values count as quit and leave
    // out_path untouched.
    if (loop == 1 || loop == 3) {
        // The path is copied out while the model still exists, and an empty one falls back to the
        // media path the caller passed.
        const char* effective = launcher_model_effective_rom_path(model);
        copy_text(out_path, out_size, effective && *effective ? effective : media_path);
        if (loop == 1) {
            result = kLauncherLaunch;
        } else {
            if (model->relaunch_path[0]) copy_text(g_relaunch_path, sizeof g_relaunch_path, model->relaunch_path);
            result = kLauncherRelaunch;
        }
    } else if (settings) {
        // A quit must not leave a match in the caller's settings, so the launch data is zeroed
        // after the commit.
        std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
    }
    delete model;
    return result;
}
