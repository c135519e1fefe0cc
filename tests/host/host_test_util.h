// Helpers for the host tests: scratch folders, files, a private copy of the
// program in its own folder (its settings and BIOS live beside it), and a
// virtual X server for windowed runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/xvfb.h"
#include "host/host_mod_services.h"
#include "host/host_pause.h"
#include "platform/process.h"

extern char** environ;

namespace host_test {

namespace fs = std::filesystem;

// A fresh folder, removed afterwards. Made under the build folder so that
// the program can be hard-linked into it; outside the build tree (in the
// system's temporary folder) for a program that must not find the build's
// own files in the folders above it.
class ScratchDir {
public:
    explicit ScratchDir(bool outside_build_tree = false) {
        const fs::path base = outside_build_tree ? fs::temp_directory_path() / "tessary-host-scratch"
                                                 : fs::path(TESSARY_BINARY_DIR) / "tests" / "host-scratch";
        fs::create_directories(base);
        std::string templ = (base / "run-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        EXPECT_NE(made, nullptr);
        path_ = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The key=value lines of a report file (a missing file gives none).
inline std::map<std::string, std::string> read_key_values(const fs::path& p) {
    std::map<std::string, std::string> values;
    std::istringstream in(read_file(p));
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The decoded pixel rows of a PNG written by our writer (8-bit RGB, each
// row after its filter byte); empty when the file cannot be read.
inline std::vector<uint8_t> png_rgb_rows(const fs::path& p, uint32_t* w, uint32_t* h) {
    const std::string s = read_file(p);
    std::string idat;
    *w = *h = 0;
    for (size_t at = 8; at + 12 <= s.size();) {
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len = (len << 8) | uint8_t(s[at + i]);
        const std::string type = s.substr(at + 4, 4);
        if (at + 12 + len > s.size()) break;
        if (type == "IHDR" && len >= 8) {
            for (int i = 0; i < 4; ++i) *w = (*w << 8) | uint8_t(s[at + 8 + i]);
            for (int i = 0; i < 4; ++i) *h = (*h << 8) | uint8_t(s[at + 12 + i]);
        }
        if (type == "IDAT") idat += s.substr(at + 8, len);
        at += 12 + len;
    }
    std::vector<uint8_t> out(size_t(*h) * (size_t(*w) * 3 + 1));
    uLongf n = out.size();
    if (out.empty() ||
        uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        n != out.size())
        out.clear();
    return out;
}

// The built-in boot ROM copied to `p`: the one BIOS image this build runs.
inline void install_boot_rom(const fs::path& p) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    fs::copy_file(fs::path(TESSARY_BINARY_DIR) / "bios" / "openbios.bin", p,
                  fs::copy_options::overwrite_existing);
}

// A disc <stem>.cue/.bin in `dir` that boots the guest test program
// `program` (built as <program>.exe), named `boot_name` on the disc.
// Returns the cue path, empty when the disc tool failed.
inline fs::path make_program_disc(const fs::path& dir, const std::string& stem, const std::string& boot_name,
                                  const std::string& program) {
    PlatProcessOptions o;
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(), "--out",
              (dir / stem).string(), "--exe",
              boot_name + "=" + (fs::path(TESSARY_GUEST_DIR) / (program + ".exe")).string()};
    o.timeout_ms = 60000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    EXPECT_TRUE(r.started && !r.timed_out && r.exit_code == 0) << r.output;
    return r.exit_code == 0 ? dir / (stem + ".cue") : fs::path();
}

// A disc that boots a program returning at once (the guest "hello"), so a
// run with it ends as soon as the guest has started.
inline fs::path make_quick_disc(const fs::path& dir, const std::string& stem = "quick",
                                const std::string& boot_name = "HELLO.EXE") {
    return make_program_disc(dir, stem, boot_name, "hello");
}

// The program, linked (or copied) into `dir`, so that it finds its
// settings and default BIOS there.
inline fs::path install_program(const fs::path& dir) {
    const fs::path src = fs::path(TESSARY_BINARY_DIR) / "tessary";
    const fs::path dst = dir / "tessary";
    std::error_code ec;
    fs::create_hard_link(src, dst, ec);
    if (ec) fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    return dst;
}

struct RunResult {
    bool ran = false;
    int exit_code = -1;
    std::string output;
};

// Runs the program copy in `dir` (also its working folder) with `args`.
// The time limit only guards against a hang; no test measures time.
inline RunResult run_program(const fs::path& dir, const std::vector<std::string>& args,
                             const std::vector<std::pair<std::string, std::string>>& env = {},
                             const std::vector<std::string>& wrapper = {}) {
    PlatProcessOptions o;
    o.argv = wrapper;
    o.argv.push_back((dir / "tessary").string());
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_dir = dir.string();
    // A message box would wait for a user who is not there.
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"}};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    o.timeout_ms = 120000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    RunResult out;
    out.ran = r.started && !r.timed_out;
    out.exit_code = r.exit_code;
    out.output = r.output;
    return out;
}

// Lines of `text` that begin with `prefix`, in order.
inline std::vector<std::string> lines_with_prefix(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// The "tessary" lines of a run's output that tell of something wrong,
// other than `expected` (the one such line a case means to see).
inline std::vector<std::string> trouble_lines(const std::string& output, const std::string& expected) {
    std::vector<std::string> out;
    for (const std::string& line : lines_with_prefix(output, "tessary")) {
        if (line == expected) continue;
        for (const char* word : {"cannot", "failed", "not owned", "refused", "could not", "not saved", "ERROR"}) {
            if (line.find(word) != std::string::npos) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

// What a folder holds below it, by name relative to it (links and folders
// too), sorted.
inline std::vector<std::string> entries_under(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A virtual X server for windowed runs.
using Xvfb = test_common::Xvfb;

// Makes `draw` the HUD draw callback from the game's first frame on, for
// a program run in this process: plug-in activation clears the callback at
// every session start, so it is installed by the first frame hook.
inline PsxHostDrawFn& hud_draw_wanted() {
    static PsxHostDrawFn draw = nullptr;
    return draw;
}
inline void hud_draw_install_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    psx_host_set_hud_draw_cb(hud_draw_wanted(), nullptr);
}
inline void hud_draw_from_first_frame(PsxHostDrawFn draw) {
    hud_draw_wanted() = draw;
    mod_register_frame_hook(hud_draw_install_once);
}

}  // namespace host_test
