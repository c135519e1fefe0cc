// The capture-and-compile loop end to end: the program boots a disc whose
// guest loads an overlay by CD-ROM DMA and calls it frame after frame;
// autocapture captures it, the background compiler runs the stand-in compile
// script (which builds the overlay's translated source with g++), the module
// is published into the running loader and the overlay then runs natively
// in the same run.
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

TEST(OverlayLiveEndToEnd, CapturedOverlayIsCompiledAndRunsNativelyInTheSameRun) {
    const fs::path child = fs::path(TESSARY_BINARY_DIR) / "tests" / "bringup_child";
    const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "overlay_live.exe";
    const fs::path ovl = fs::path(TESSARY_GUEST_DIR) / "overlay_live_ovl.exe";
    const fs::path source = fs::path(TESSARY_OVERLAY_DIR) / "overlay_live_ovl_overlay.cpp";
    const fs::path ranges = fs::path(TESSARY_OVERLAY_DIR) / "overlay_live_ovl.ranges";
    // A missing input fails the test and names the path, rather than skipping it.
    for (const fs::path& p : {child, exe, ovl, source, ranges}) ASSERT_TRUE(fs::exists(p)) << p;
    ScratchDir dir;
    std::error_code ec;
    fs::create_hard_link(child, dir / "tessary", ec);
    if (ec) fs::copy_file(child, dir / "tessary");
    host_test::install_boot_rom(dir / "rom" / "boot.bin");
    PlatProcessOptions o;
    // The disc carries two files: the program that boots and the overlay it loads later. The
    // output stem "live" is what makes the image available as live.cue below.
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(),
              "--out",
              (dir / "live").string(),
              "--exe",
              "LIVE.EXE=" + exe.string(),
              "--file",
              "OVL.BIN=" + ovl.string()};
    PlatProcessResult r;
    plat_process_run(o, &r);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string error;
    auto elf =
        tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "overlay_live.elf").string(), error);
    // The symbol is looked up only if the ELF was read, and the dereference that follows relies on
    // both checks.
    ASSERT_TRUE(elf && elf->symbol("result")) << error;
    const uint32_t result_addr = *elf->symbol("result");

    // The module goes where the running build's loader looks for it.
    write_file(dir / "game.toml",
               "[game]\nname = \"Overlay live\"\nid = \"OVLLIVE\"\nexe = \"" + exe.string() +
                   "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n");
    // Taken while the file still lacks the compile command, which cannot be there yet because it
    // names a path containing this hash. The test therefore relies on that added key leaving the
    // hash unchanged.
    const uint32_t config_hash =
        TessaryV4::overlay_codegen_config_hash(TessaryV4::load_game_config(dir / "game.toml"));
    char tag[768];
    overlay_cache_tag_dir(tag, sizeof tag, (dir / "cache").c_str(), "OVLLIVE", "gcc", config_hash);
    fs::create_directories(tag);
    // Owner-only mode for the tag folder and its parents below the scratch root, independent of
    // the umask.
    for (fs::path p = tag; p != dir.path(); p = p.parent_path()) chmod(p.c_str(), 0700);
    const std::string module = (fs::path(tag) / "00100000_00000001.dll").string();
    // One line for the shell: the script, its mode word, the compiler, the source, the module to
    // produce, the ranges file and then the compiler flags. It is pasted unescaped into a quoted
    // TOML string, so it must contain no double quotes or backslashes.
    const std::string command = "/bin/sh " + std::string(TESSARY_SOURCE_DIR) +
                                "/tests/native/fixtures/compile_overlay.sh ok g++ " + source.string() + " " +
                                module + " " + ranges.string() + " -I" + TESSARY_SOURCE_DIR +
                                "/runtime/include -fvisibility=hidden -O1 -w";
    std::string toml = read_file(dir / "game.toml");
    // The key lands in [runtime] because that is the last table opened in the file; a table added
    // after it would take the key instead.
    write_file(dir / "game.toml", toml + "overlay_autocompile_cmd = \"" + command + "\"\n");

    PlatProcessOptions run;
    run.argv = {(dir / "tessary").string(),          "--headless", "--bios",
                (dir / "rom" / "boot.bin").string(), "--disc",     (dir / "live.cue").string()};
    run.working_dir = dir.path().string();
    run.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                     {"TESSARY_BRINGUP_STATE", (dir / "state.txt").string()},
                     {"TESSARY_BRINGUP_RESULT", std::to_string(result_addr)},
                     {"TESSARY_BRINGUP_OVERLAY_WATCH", "1"}};
    // Five minutes, since the g++ run has to finish while the program is still playing.
    run.timeout_ms = 300000;
    plat_process_run(run, &r);
    ASSERT_TRUE(r.started && !r.timed_out && r.exit_code == 0) << r.output;
    std::map<std::string, std::string> state;
    std::istringstream in(read_file(dir / "state.txt"));
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            state[line.substr(0, eq)] = line.substr(eq + 1);

    EXPECT_EQ(state["result0"], "0x0B1A11D0") << r.output;
    EXPECT_EQ(state["result3"], "0x00000000") << r.output;
    EXPECT_NE(r.output.find("tessary: overlay autocompile enabled (gcc)"), std::string::npos) << r.output;
    EXPECT_GE(std::stoul(state["autocapture.triggers"]), 1u) << r.output;
    // The status is searched as text, and the trailing comma makes each match exact: "runs":0, is
    // not found in "runs":10,. The run count must not be zero, while the failure counts must be
    // present and zero. The reference stays valid although later lookups may add keys, as std::map
    // never moves its elements.
    const std::string& status = state["autocompile.status"];
    // Later captures may start further runs; the script skips the module it already built.
    EXPECT_EQ(status.find("\"runs\":0,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"fails\":0,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"shard_fail_total\":0,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"degraded\":0,"), std::string::npos) << status;
    EXPECT_NE(r.output.find("tessary: overlay autocompile interpreter: /bin/sh"), std::string::npos);
    // Checked first so that a missing key ends the test with the program's output instead of an
    // exception from stoull.
    ASSERT_TRUE(state.count("overlay.native")) << r.output;
    EXPECT_GT(std::stoull(state["overlay.native"]), 0u) << r.output;
    // Zero passes, as the request and the first native call may fall within the same millisecond;
    // a negative value fails.
    const long long ms = std::stoll(state["overlay.trigger_to_native_ms"]);
    EXPECT_GE(ms, 0) << "a native dispatch followed the compile request";
    // The time is only reported, not limited, because it depends on the compiler and the machine's
    // load.
    std::printf("[ overlay ] trigger to first native dispatch: %lld ms (frames %s)\n", ms,
                state["frames"].c_str());
}

}  // namespace
