// The demo game played in a window as a player plays it: the program copied
// into a scratch folder beside its pictures, started on a private X server
// (with a window manager when the test asks for one) with its debug server
// on a free loopback port, and real key presses of human length sent to
// its window with xdotool. What the game's pads received is read back from
// the debug server's frame history.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/precondition.h"
#include "debug/debug_png.h"
#include "host/host_osd.h"
#include "host/e2e_util.h"
#include "host/host_test_util.h"

extern char** environ;

namespace demo_window {

namespace fs = std::filesystem;

inline bool have_demo_game() {
    return fs::exists(e2e::kGameCue) && fs::exists(e2e::kBinary / "demo" / "game.toml") &&
           fs::exists(e2e::kBootRom);
}

// What `command` prints (standard output), run with DISPLAY set to `display`.
inline std::string run_text(const std::string& display, const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

inline bool xdo(const std::string& display, const std::string& args) {
    return std::system(("DISPLAY=" + display + " /usr/bin/xdotool " + args + " >/dev/null 2>&1").c_str()) ==
           0;
}

template <typename Pred>
bool within(Pred pred, int limit_s = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        ::usleep(50000);
    }
    return pred();
}

// Openbox on a display, ended with the test.
class WindowManager {
public:
    bool start(const std::string& display) {
        if (::access("/usr/bin/openbox", X_OK) != 0) return false;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char arg0[] = "/usr/bin/openbox";
        char* argv[] = {arg0, nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        // Running once it has claimed the screen: the root window then names
        // the window manager's check window.
        return within(
            [&] {
                return run_text(display, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            },
            30);
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = 0;
};

// A window's place on the screen: its client area's absolute position and
// size.
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    bool operator!=(const Geometry& o) const { return !(*this == o); }
};
inline std::ostream& operator<<(std::ostream& os, const Geometry& g) {
    return os << g.w << "x" << g.h << " at (" << g.x << "," << g.y << ")";
}

// The bytes of the PNG the debug server writes for the on-screen message
// `text`, made here with the display's own text image.
inline std::string osd_png_of(const std::string& text, const fs::path& scratch) {
    host_osd_clear();
    host_osd_push(text.c_str(), 60000);
    std::uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h)) return {};
    std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        rgb[i * 3] = std::uint8_t(px[i] >> 16);
        rgb[i * 3 + 1] = std::uint8_t(px[i] >> 8);
        rgb[i * 3 + 2] = std::uint8_t(px[i]);
    }
    host_osd_clear();
    std::FILE* f = std::fopen(scratch.c_str(), "wb");
    if (!f) return {};
    png_write_channels(f, rgb.data(), std::uint32_t(w), std::uint32_t(h));
    std::fclose(f);
    return e2e::slurp(scratch);
}

// The demo game running in a window.
class DemoRun {
public:
    // What a run is started with besides its renderer.
    struct Options {
        std::vector<std::pair<std::string, std::string>> files;  // written into its folder (name, text)
        std::vector<std::string> args;                           // more command-line arguments
        std::string audio_driver = "dummy";                      // SDL_AUDIODRIVER
        const DemoRun* same_folder_as = nullptr;                 // a second copy in that run's folder
    };

    // Starts the program with `renderer` on `display`. Settings: the boot
    // ROM, and rewind on (unless the files bring a settings.toml).
    bool start(const std::string& display, const std::string& renderer, const Options& o) {
        display_ = display;
        folder_ = o.same_folder_as ? o.same_folder_as->dir() : dir_.path();
        if (!o.same_folder_as) {
            host_test::install_program(folder_);
            std::error_code ec;
            fs::create_directory_symlink(e2e::kBinary / "assets", folder_ / "assets", ec);
            host_test::write_file(folder_ / "settings.toml", "[bios]\npath = \"" + e2e::kBootRom.string() +
                                                                 "\"\n[rewind]\nenabled = true\n");
        }
        for (const auto& [name, text] : o.files) host_test::write_file(folder_ / name, text);
        port_ = e2e::free_loopback_port();
        std::vector<std::string> args{(folder_ / "tessary").string(),
                                      "--no-launcher",
                                      "--renderer",
                                      renderer,
                                      "--game",
                                      (e2e::kBinary / "demo" / "game.toml").string(),
                                      "--disc",
                                      e2e::kGameCue.string(),
                                      "--debug-port",
                                      std::to_string(port_)};
        args.insert(args.end(), o.args.begin(), o.args.end());
        if (!child_.start(args, folder_,
                          {{"DISPLAY", display},
                           {"SDL_VIDEODRIVER", "x11"},
                           {"SDL_AUDIODRIVER", o.audio_driver},
                           {"LIBGL_ALWAYS_SOFTWARE", "1"}}))
            return false;
        if (!child_.wait_for("LISTENING on 127.0.0.1:" + std::to_string(port_))) return false;
        if (renderer == "opengl" && !child_.wait_for("tessary: in-game menu ready")) return false;
        return find_window("^Skyrend[^-]*$");
    }
    bool start(const std::string& display, const std::string& renderer) {
        return start(display, renderer, Options{});
    }

    const fs::path& dir() const { return folder_; }
    e2e::Child& child() { return child_; }
    const std::string& window() const { return window_; }

    std::string ask(const std::string& cmd, const std::string& fields = "") {
        return e2e::request(port_,
                            "{\"cmd\":\"" + cmd + "\",\"id\":1" + (fields.empty() ? "" : "," + fields) + "}");
    }
    long long frame() { return e2e::reply_int(ask("frame"), "frame"); }

    // Waits until the game has presented `frames` more frames.
    bool run_frames(long long frames) {
        const long long from = frame();
        return from >= 0 && within([&] { return frame() >= from + frames; });
    }

    // The pad word of player 1 in each recorded frame from `from` to `to`.
    std::vector<unsigned> pad_words(long long from, long long to) {
        std::vector<unsigned> words;
        for (long long f = from; f <= to; f += 200) {
            const long long end = std::min(to, f + 199);
            const std::string r =
                ask("frame_range", "\"start\":" + std::to_string(f) + ",\"end\":" + std::to_string(end));
            for (std::size_t at = r.find("\"pad\":\"0x"); at != std::string::npos;
                 at = r.find("\"pad\":\"0x", at + 1))
                words.push_back(unsigned(std::strtoul(r.c_str() + at + 9, nullptr, 16)));
        }
        return words;
    }

    // Holds `keys` down in order (xdotool names), waits `hold_ms`, and lets
    // them go in reverse order; with `modifier_first` the first key (the
    // chord's modifier) is let go first, and the rest a little later. One
    // run of xdotool: a release left to a process of its own could come
    // later than the X server's key repeat delay on a busy machine. Returns
    // how long that run took in milliseconds: on a busy machine the keys may
    // have been held that long rather than `hold_ms`.
    long press(const std::vector<std::string>& keys, int hold_ms = 120, bool modifier_first = false) {
        std::string args;
        for (const std::string& k : keys) args += "keydown " + k + " ";
        args += "sleep " + std::to_string(hold_ms / 1000.0) + " ";
        if (modifier_first && keys.size() > 1) {
            args += "keyup " + keys.front() + " sleep 0.15 ";
            for (std::size_t i = keys.size() - 1; i >= 1; --i) args += "keyup " + keys[i] + " ";
        } else {
            for (auto k = keys.rbegin(); k != keys.rend(); ++k) args += "keyup " + *k + " ";
        }
        const auto start = std::chrono::steady_clock::now();
        xdo(display_, args);
        const long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        ::usleep(100000);
        return took;
    }

    // Looks this copy's window up again (a new session opens a new one):
    // the newest window of the process whose name matches the extended
    // regular expression.
    bool find_window(const std::string& name_regex) {
        const std::string query =
            "/usr/bin/xdotool search --pid " + std::to_string(child_.pid()) + " --name '" + name_regex + "'";
        const bool found = within(
            [&] {
                const std::string ids = run_text(display_, query);
                const std::size_t end = ids.find_last_not_of('\n');
                if (end == std::string::npos) return false;
                const std::size_t nl = ids.rfind('\n', end);
                const std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
                window_ = ids.substr(begin, end + 1 - begin);
                // A window just made may not take the focus yet (not mapped
                // on a busy machine): ask again until it does.
                return xdo(display_, "windowfocus --sync " + window_);
            },
            60);
        return found;
    }

    // The output so far, read to its end: what a test notes before an
    // action, so that lines printed earlier are not taken for its effect.
    std::size_t output_end() {
        child_.wait_for(std::string(1, '\0'), 300);
        return child_.output().size();
    }

    Geometry geometry() {
        Geometry g;
        const std::string s = run_text(display_, "/usr/bin/xdotool getwindowgeometry --shell " + window_);
        auto value = [&](const char* key) {
            const std::size_t at = s.find(std::string(key) + "=");
            return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + std::strlen(key) + 1);
        };
        g.x = value("X"), g.y = value("Y"), g.w = value("WIDTH"), g.h = value("HEIGHT");
        return g;
    }

    std::string title() {
        std::string t = run_text(display_, "/usr/bin/xdotool getwindowname " + window_);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        return t;
    }

private:
    std::string display_;
    host_test::ScratchDir dir_;
    fs::path folder_;
    e2e::Child child_;
    int port_ = 0;
    std::string window_;
};

}  // namespace demo_window
