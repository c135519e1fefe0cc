// Native overlay code end to end: the program boots a disc whose program
// lies wholly in the overlay region, with that program's translated module
// in the overlay cache beside it; the module's functions run natively and
// the result block equals the one of a run forced to interpret.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "../guest/guest_elf.h"
#include "config/game_config.h"
#include "host_test_util.h"
#include "native/overlay_cache_names.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

// Runs the program once in the prepared folder and returns what it left in state.txt as a map. The
// exit check is an EXPECT, so a run that failed or timed out still returns the state it managed to
// write, and the captured output goes back through `output` for the caller's messages.
std::map<std::string, std::string> run_child(const fs::path& dir, uint32_t result_addr, const fs::path& cue,
                                             const std::vector<std::pair<std::string, std::string>>& env,
                                             std::string& output) {
    PlatProcessOptions o;
    o.argv = {(dir / "tessary").string(),          "--headless", "--bios",
              (dir / "rom" / "boot.bin").string(), "--disc",     cue.string()};
    o.working_dir = dir.string();
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                   {"TESSARY_BRINGUP_STATE", (dir / "state.txt").string()},
                   {"TESSARY_BRINGUP_RESULT", std::to_string(result_addr)}};
    o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
    o.timeout_ms = 120000;
    std::error_code ec;
    // Both runs share one folder: without this, a second run that ended before writing its state
    // would be judged by the first run's values. A file that is not there yet is no error.
    fs::remove(dir / "state.txt", ec);
    PlatProcessResult r;
    plat_process_run(o, &r);
    output = r.output;
    EXPECT_TRUE(r.started && !r.timed_out && r.exit_code == 0) << r.output;
    std::map<std::string, std::string> state;
    std::istringstream in(read_file(dir / "state.txt"));
    // The split is at the first '=', so a value may hold more of them: "result0=0x0E7A11D0" gives
    // key result0. Lines without '=' are dropped, and a repeated key keeps its last value.
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            state[line.substr(0, eq)] = line.substr(eq + 1);
    return state;
}

TEST(OverlayEndToEnd, CachedModuleRunsNativelyWithTheInterpretedResult) {
    const fs::path child = fs::path(TESSARY_BINARY_DIR) / "tests" / "bringup_child";
    const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "overlay_boot.exe";
    const fs::path module = fs::path(TESSARY_OVERLAY_DIR) / "liboverlay_overlay_boot.so";
    if (!fs::exists(child) || !fs::exists(exe) || !fs::exists(module)) GTEST_SKIP() << "not built";
    ScratchDir dir;
    std::error_code ec;
    // A hard link saves copying the program but cannot cross file systems, hence the copy as
    // fallback.
    fs::create_hard_link(child, dir / "tessary", ec);
    if (ec) fs::copy_file(child, dir / "tessary");
    host_test::install_boot_rom(dir / "rom" / "boot.bin");
    PlatProcessOptions o;
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(), "--out",
              (dir / "ovl").string(), "--exe", "OVLBOOT.EXE=" + exe.string()};
    PlatProcessResult r;
    plat_process_run(o, &r);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string error;
    auto elf =
        tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "overlay_boot.elf").string(), error);
    ASSERT_TRUE(elf && elf->symbol("result")) << error;
    const uint32_t result_addr = *elf->symbol("result");

    // This has to be written before the hash is taken, since the hash is computed from the
    // configuration as loaded back from the file. The id is the one passed for the cache folder
    // below.
    write_file(dir / "game.toml",
               "[game]\nname = \"Overlay boot\"\nid = \"OVLBOOT\"\nexe = \"" + exe.string() +
                   "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n");
    const uint32_t config_hash =
        TessaryV4::overlay_codegen_config_hash(TessaryV4::load_game_config(dir / "game.toml"));
    char tag[768];
    overlay_cache_tag_dir(tag, sizeof tag, (dir / "cache").c_str(), "OVLBOOT", "gcc", config_hash);
    fs::create_directories(tag);
    // Gives each folder from the tag up to, but not including, the scratch root mode 0700 whatever
    // the umask. The loop ends only because the tag lies beneath that root.
    for (fs::path p = tag; p != dir.path(); p = p.parent_path()) chmod(p.c_str(), 0700);
    // The module and its ranges file must share this stem; the shared library is stored under a
    // .dll name here too.
    const fs::path placed = fs::path(tag) / "00100000_00000001.dll";
    fs::copy_file(module, placed);
    chmod(placed.c_str(), 0644);
    fs::copy_file(fs::path(TESSARY_OVERLAY_DIR) / "overlay_boot.ranges",
                  fs::path(tag) / "00100000_00000001.ranges");

    std::string native_out, interp_out;
    auto native = run_child(dir.path(), result_addr, dir / "ovl.cue", {}, native_out);
    // Same disc, cache and result address as the run before; the two switches are the only
    // difference.
    auto interpreted = run_child(dir.path(), result_addr, dir / "ovl.cue",
                                 {{"PSX_FORCE_INTERP", "1"}, {"PSX_OVERLAY_NATIVE_OFF", "1"}}, interp_out);
    EXPECT_EQ(native["result0"], "0x0E7A11D0") << native_out;
    EXPECT_EQ(native["overlay.active"], "1");
    // Stops the test here if the key is absent, because stoull would throw on the empty string
    // that operator[] supplies.
    ASSERT_TRUE(native.count("overlay.native")) << native_out;
    EXPECT_GT(std::stoull(native["overlay.native"]), 0u) << native_out;
    EXPECT_EQ(interpreted["overlay.native"], "0") << interp_out;
    // result0 was already held to a fixed value above, so this ties the interpreted run to that
    // value as well.
    for (const char* key : {"result0", "result1", "result2"}) EXPECT_EQ(native[key], interpreted[key]) << key;
}

}  // namespace
