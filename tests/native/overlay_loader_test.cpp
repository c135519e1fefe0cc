// The overlay loader over real shared libraries built by the test build:
// registration and the export walk, the refusals with their messages,
// duplicate pairs, the candidate-table shortfall, publication, and native
// dispatch of small guest functions placed in RAM (validation by page
// generations and CRC, stale and restored code, self-modifying stores,
// bad entries, segments, state restores).

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/guest_runner.h"
#include "core/interp_diag.h"
#include "core/memory_timing.h"
#include "devices/device_hooks.h"
#include "disc/disc_hooks.h"
#include "native/overlay_cache_fixture.h"
#include "native/overlay_image_warm.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_loader_status.h"
#include "platform/dynlib.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

using namespace overlay_test;

std::string lib(const char *name) { return kModuleDir + "/lib" + name + ".so"; }

int resimulating_now() { return 1; }

struct LoaderTest : CacheTest {
    core_test::GuestMachine m;
    DeviceHooks saved_device_hooks = g_device_hooks;

    void SetUp() override {
        CacheTest::SetUp();
        m.boot();
        m.cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override {
        g_device_hooks = saved_device_hooks;
        ovl::loader_reset();
        g_core_native_hooks = kCoreNativeHookDefaults;
        CacheTest::TearDown();
    }

    void init() { overlay_loader_init(root.c_str(), "GAME", kConfigHash); }

    // Guest words at a KSEG0 address, their pages marked as modified code.
    static void put_code(uint32_t address, std::initializer_list<uint32_t> words) {
        uint32_t a = address;
        for (uint32_t w : words) {
            core_test::put_ram_word(a, w);
            a += 4;
        }
        dirty_ram_mark_executable_range(address & 0x1FFFFFu, a - address);
    }
    static uint32_t ram_crc(uint32_t address, uint32_t len) {
        return uint32_t(crc32(0, memory_get_ram_ptr() + (address & 0x1FFFFFu), len));
    }
    static std::string entry(uint32_t address, uint32_t len) {
        char line[96];
        snprintf(line, sizeof line, "F %08X %08X\nR %08X %X\n", address, ram_crc(address, len), address, len);
        return line;
    }
};

TEST_F(LoaderTest, ExportWalkListsWhatNmLists) {
    std::string error;
    PlatDynLib *h = plat_dynlib_open(lib("test_overlay_module_guest").c_str(), &error);
    ASSERT_NE(h, nullptr) << error;
    std::set<std::string> walked;
    ASSERT_GT(plat_dynlib_exports(
                  h,
                  [](const char *name, void *, void *ctx) {
                      static_cast<std::set<std::string> *>(ctx)->insert(name);
                  },
                  &walked),
              0);
    plat_dynlib_close(h);
    FILE *p = popen(("nm -D --defined-only " + lib("test_overlay_module_guest")).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> listed;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        s = s.substr(s.rfind(' ') + 1);
        s.erase(s.find_last_not_of("\n") + 1);
        listed.insert(s.substr(0, s.find('@')));
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(walked, listed);
    EXPECT_TRUE(walked.count("func_80100040"));
}

TEST_F(LoaderTest, LoadRegistersTheManifestFunctions) {
    const std::string dir = tag_dir();
    put_code(0x80010000u, {0x03E00008u, 0, 0, 0});
    const std::string path =
        place(dir, "00010000_00000001", 35, "F 80010000 0\nR 80010000 40\nF 80010040 0\nR 80010040 40\n");
    init();
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 2);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + path + " -> 2 candidates (0 no-manifest)");
    EXPECT_EQ(ovl::s_cand_n, 2);
    EXPECT_TRUE(overlay_loader_is_candidate(0x10040u));
    EXPECT_FALSE(overlay_loader_is_candidate(0x10044u));
    EXPECT_TRUE(overlay_loaded_paths_contains(path.c_str()));
}

std::string functions(uint32_t base, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char line[64];
        snprintf(line, sizeof line, "F %08X 0\nR %08X 40\n", base + 0x40u * i, base + 0x40u * i);
        text += line;
    }
    return text;
}

// Only the small modules of the game's first text region are mapped ahead,
// off the emulation thread and not before five seconds have passed; the
// environment switch turns it off.
TEST_F(LoaderTest, WarmUpMapsTheSmallBootModulesLater) {
    const std::string dir = tag_dir();
    place(dir, "00010000_00000001", 35, functions(0x80010000u, 1));
    place(dir, "00010000_00000002", 35, functions(0x80010000u, 9));  // too many functions
    place(dir, "00020000_00000003", 35, functions(0x80020000u, 1));  // another region
    for (const char *off : {"0", "no", "N"}) {
        SCOPED_TRACE(off);
        setenv("PSX_OVERLAY_IMAGE_WARM", off, 1);
        const int pending = g_overlay_image_warm_pending.load();
        init();
        EXPECT_EQ(g_overlay_image_warm_pending.load(), pending);
        ovl::loader_reset();
    }
    unsetenv("PSX_OVERLAY_IMAGE_WARM");
    const int pending = g_overlay_image_warm_pending.load(), loaded = g_overlay_image_warm_loaded.load();
    const auto started = std::chrono::steady_clock::now();
    init();
    EXPECT_EQ(g_overlay_image_warm_pending.load(), pending + 1);
    EXPECT_EQ(g_overlay_image_warm_loaded.load(), loaded);
    const auto deadline = started + std::chrono::seconds(60);
    while (g_overlay_image_warm_loaded.load() == loaded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_overlay_image_warm_loaded.load(), loaded + 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));
}

TEST_F(LoaderTest, RefusalsNameTheirCause) {
    const std::string dir = tag_dir();
    struct Case {
        const char *name, *library, *manifest, *message;
    } cases[] = {
        {"00010000_00000011", "test_overlay_module_abi35", "P 1\nF 80010000 0\nR 80010000 40\n",
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)"},
        {"00010000_00000012", "test_overlay_module_abi35",
         "F 80010000 0\nR 80010000 40\nF 80010080 0\nR 80010080 40\n",
         "manifest/export mismatch in %s: missing func_80010080 -- rejecting whole DLL"},
        {"00010000_00000013", "test_overlay_module_abi34", "F 80010000 0\nR 80010000 40\n",
         "ABI/flavor mismatch in %s: dll=0x22 runtime=0x23 — rejecting without pathname deletion"},
    };
    init();
    for (const Case &c : cases) {
        const std::string path = place_lib(dir, c.name, lib(c.library), c.manifest);
        EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0) << c.name;
        char want[512];
        snprintf(want, sizeof want, c.message, path.c_str());
        EXPECT_EQ(std::string(overlay_loader_last_msg()), want);
        EXPECT_TRUE(fs::exists(path)) << "never deleted";
    }
    EXPECT_EQ(ovl::s_cand_n, 0);

    // A module others could have written is never loaded.
    const std::string open_path = place(dir, "00010000_00000014", 35, "F 80010000 0\nR 80010000 40\n");
    chmod(open_path.c_str(), 0666);
    EXPECT_EQ(load_one_dll_impl(open_path.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "LoadLibrary(" + open_path +
                  ") refused: not a file of this user, closed to others, inside the cache root");
    EXPECT_EQ(ovl::s_cand_n, 0);
}

TEST_F(LoaderTest, SecondCopyOfAPairIsAnAlias) {
    const std::string manifest = "P 1122334455667788\nF 80010000 0\nR 80010000 40\n";
    const std::string first =
        place_lib(tag_dir(), "00010000_00000001", lib("test_overlay_module_pair"), manifest);
    const std::string second =
        place_lib(tag_dir(), "00010000_00000002", lib("test_overlay_module_pair"), manifest);
    init();
    EXPECT_EQ(load_one_dll_impl(first.c_str(), nullptr), 1);
    EXPECT_EQ(load_one_dll_impl(second.c_str(), nullptr), -1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "validated duplicate overlay pair in " + second + " -- reusing canonical candidate bundle");
    EXPECT_EQ(ovl::s_cand_n, 1);
    EXPECT_TRUE(overlay_loaded_paths_contains(second.c_str())) << "never chosen again";
}

TEST_F(LoaderTest, ShortfallSuppressesAModuleThatCannotFit) {
    std::string manifest;
    for (int i = 0; i < 20; ++i) {
        char line[64];
        snprintf(line, sizeof line, "F %08X 0\nR %08X 40\n", 0x80010000u + 0x40u * i,
                 0x80010000u + 0x40u * i);
        manifest += line;
    }
    const std::string path = place(tag_dir(), "00010000_00000001", 35, manifest);
    init();
    ovl::s_cand_n = 32760;
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    // The last-message text keeps 255 characters of the line.
    const std::string want =
        "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + path +
        " (20 manifest candidates, 8 slots remain); native coverage is falling back to the "
        "interpreter";
    EXPECT_EQ(std::string(overlay_loader_last_msg()), want.substr(0, 255));
    overlay_loader_set_msg("-");
    EXPECT_EQ(load_one_dll_impl(path.c_str(), nullptr), 0);
    EXPECT_STREQ(overlay_loader_last_msg(), "-") << "refused silently once suppressed";
}

TEST_F(LoaderTest, PublicationStaysInsideTheCache) {
    const std::string path = place(tag_dir(), "00010000_00000001", 35, "F 80010000 0\nR 80010000 40\n");
    const std::string outside_dir = (tmp.path() / "elsewhere").string();
    make_private_dirs(outside_dir);
    const std::string outside = place(outside_dir, "00010000_00000001", 35, "F 80010000 0\nR 80010000 40\n");
    const std::string badname = place(tag_dir(), "00010000-00000001", 35, "F 80010000 0\nR 80010000 40\n");
    EXPECT_EQ(overlay_loader_prepare_published(path.c_str()), nullptr) << "loader not active";
    init();
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_prepare_published(badname.c_str()), nullptr);

    OverlayPublication *pub = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(pub, nullptr);
    g_device_hooks.psx_netplay_is_resimulating = resimulating_now;
    EXPECT_EQ(overlay_loader_commit_published(pub), 0) << "nothing commits during a resimulation";
    EXPECT_EQ(ovl::s_cand_n, 0);
    g_device_hooks = saved_device_hooks;

    pub = overlay_loader_prepare_published(path.c_str());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(pub), 1);
    EXPECT_EQ(ovl::s_cand_n, 1);
    overlay_loader_discard_prepared(overlay_loader_prepare_published(path.c_str()));
}

struct DispatchTest : LoaderTest {
    void SetUp() override {
        LoaderTest::SetUp();
        put_code(0x80100000u, {0x24820001u, 0x03E00008u, 0u});  // addiu v0, a0, 1 / jr ra
        put_code(0x80100040u, {0xACA00044u, 0x03E00008u, 0u});  // sw zero, 0x44(a1) / jr ra
        put_code(0x80100080u, {0x24020007u, 0x03E00008u, 0u});  // addiu v0, zero, 7 / jr ra
        const std::string manifest = entry(0x80100000u, 12) + entry(0x80100040u, 12) + entry(0x80100080u, 12);
        place_lib(tag_dir(), "00100000_00000001", lib("test_overlay_module_guest"), manifest);
        init();
    }
    OverlayDispatchCounters counters() {
        OverlayDispatchCounters c;
        overlay_loader_dispatch_counters(&c);
        return c;
    }
};

TEST_F(DispatchTest, NativeRunMatchesTheInterpretedRun) {
    struct Result {
        uint32_t v0, pc;
        uint64_t cycles;
    };
    auto run = [&](bool native) {
        overlay_loader_set_native_exec(native);
        m.cpu.gpr[4] = 41;
        m.cpu.gpr[2] = 0;
        m.cpu.gpr[31] = 0;
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), 1);
        return Result{m.cpu.gpr[2], m.cpu.pc, psx_get_cycle_count() - before};
    };
    // Without memory accesses or instruction-cache misses the interpreter
    // charges one cycle an instruction, as translated code does.
    const int icache = g_psx_icache_active;
    g_psx_icache_active = 0;
    const uint64_t native_before = counters().native;
    const Result native = run(true);
    EXPECT_EQ(counters().native, native_before + 1) << "the lazy loader found the cached module";
    const uint64_t would_run = counters().would_run_native;
    const Result interpreted = run(false);
    g_psx_icache_active = icache;
    EXPECT_EQ(counters().would_run_native, would_run + 1) << "native execution off: counted, interpreted";
    EXPECT_EQ(native.v0, 42u);
    EXPECT_EQ(native.v0, interpreted.v0);
    EXPECT_EQ(native.pc, interpreted.pc);
    EXPECT_EQ(native.cycles, interpreted.cycles);
}

int g_lazy_load_spans;
void count_lazy_load_span(int kind, uint64_t, uint32_t) { g_lazy_load_spans += kind == 6; }

// An interior address whose function is kept from native runs (a failed
// shadow comparison) and that no cached manifest names is interpreted at
// once: no lazy load is tried for it.
TEST_F(DispatchTest, InteriorAddressOfAKeptOutFunctionIsInterpretedWithoutALoad) {
    m.cpu.gpr[31] = 0;
    ASSERT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 1) << "module loaded";
    ovl::s_cand[ovl::s_idx[ovl::idx_find(0x00100000u)].first].device_touch = 1;
    const DiscHooks saved = g_disc_hooks;
    g_disc_hooks.host_span_end = count_lazy_load_span;
    g_lazy_load_spans = 0;
    overlay_loader_cps_probe_set(0x00100004u);
    const int ran = overlay_loader_dispatch(&m.cpu, 0x80100004u);
    g_disc_hooks = saved;
    int32_t outcome = 0;
    overlay_loader_cps_probe_get(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &outcome, nullptr);
    overlay_loader_cps_probe_set(0);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(outcome, 3) << "refused for its device touch";
    EXPECT_EQ(g_lazy_load_spans, 0);
}

TEST_F(DispatchTest, ChangedCodeFallsBackAndRestoredCodeRevalidates) {
    m.cpu.gpr[31] = 0;
    ASSERT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 1);
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 1);
    EXPECT_GE(counters().gen_fastpath, 1u) << "an unwritten page needs no CRC";

    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t rehashes = counters().rehashes;
    psx_write_byte(0x80100000u, 0x02);  // addiu v0, a0, 2
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 0);
    EXPECT_EQ(counters().rehashes, rehashes + 1);
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 0) << "still stale";
    // Interpreted now: the PC table keeps the checksum of the code found.
    m.cpu.gpr[31] = 0;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80100000u, 0), 1);
    const DirtyRamPcEntry *entry = dirty_ram_pc_table_find(0x100000u);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->resident_crc, ram_crc(0x80100000u, 12));
    EXPECT_EQ(entry->resident, 0);

    psx_write_byte(0x80100000u, 0x01);
    ASSERT_EQ(ram[0x100000], 0x01);
    const uint32_t revalidations = counters().revalidations;
    m.cpu.gpr[4] = 1;
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 1);
    EXPECT_EQ(m.cpu.gpr[2], 2u);
    EXPECT_EQ(counters().revalidations, revalidations + 1);

    // A state restore makes the next validation hash again.
    const uint32_t before_restore = counters().rehashes;
    overlay_loader_resync_validation_after_restore();
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100000u), 1);
    EXPECT_EQ(counters().rehashes, before_restore + 1);
}

TEST_F(DispatchTest, StoreIntoOwnCodeBlacklistsTheFunction) {
    m.cpu.gpr[5] = 0x80100000u;  // stores to 0x80100044, inside its own range
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100040u), 1) << "the running call completes";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("blacklist self-mod entry 0x80100040 (write 0x00100044)"), std::string::npos) << err;
    EXPECT_EQ(counters().selfmod, 1u);
    put_code(0x80100044u, {0x03E00008u});  // the bytes are back: still never native
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100040u), 0);
}

TEST_F(DispatchTest, BadEntryNeverReentersTheModule) {
    int32_t owner;
    uint32_t pc;
    uint64_t count;
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100080u), 0);
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(pc, 0x80100080u);
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0x80100080u), 0);
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(count, 1u) << "blocked before the module is entered";
    uint32_t listed[4];
    ASSERT_EQ(overlay_loader_native_block_list(listed, 4), 1);
    EXPECT_EQ(listed[0], 0x100080u);

    for (uint32_t i = 1; i < 64; ++i) EXPECT_GT(overlay_loader_native_block_add(0x200000u + 4 * i), 0);
    EXPECT_EQ(overlay_loader_native_block_add(0x300000u), -1) << "the list keeps 64 entries";
}

TEST_F(DispatchTest, SegmentsOutsideTheThreeAreInterpretedWithoutLookup) {
    const OverlayDispatchCounters before = counters();
    EXPECT_EQ(overlay_loader_dispatch(&m.cpu, 0xC0100000u), 0);
    const OverlayDispatchCounters after = counters();
    EXPECT_EQ(after.interp, before.interp + 1);
    EXPECT_EQ(after.rehashes, before.rehashes);
    EXPECT_EQ(after.candidates, before.candidates) << "no lazy load";
}

}  // namespace

namespace {

// The interpreter benchmark's loop, translated into an overlay module.
struct TranslatedOverlayTest : LoaderTest {
    core_test::GuestProgram p;
    void SetUp() override {
        LoaderTest::SetUp();
        ASSERT_TRUE(core_test::load_guest_program("interp_bench", p));
        std::ifstream in(std::string(TESSARY_OVERLAY_DIR) + "/interp_bench.ranges");
        std::stringstream manifest;
        manifest << in.rdbuf();
        place_lib(tag_dir(), "00100000_00000001",
                  std::string(TESSARY_OVERLAY_DIR) + "/liboverlay_interp_bench.so", manifest.str());
        init();
    }
    struct Run {
        uint32_t out0, out1;
        uint32_t gpr[32];
    };
    Run run(bool native) {
        core_test::GuestProgram again;
        EXPECT_TRUE(core_test::load_guest_program("interp_bench", again));
        overlay_loader_set_native_exec(native);
        m.start(p);
        m.run_dispatched(p.entry);
        Run r{core_test::ram_word(p.symbol("bench_out")), core_test::ram_word(p.symbol("bench_out") + 4), {}};
        std::memcpy(r.gpr, m.cpu.gpr, sizeof r.gpr);
        return r;
    }
};

TEST_F(TranslatedOverlayTest, NativeLoopGivesTheInterpretedResult) {
    OverlayDispatchCounters before;
    overlay_loader_dispatch_counters(&before);
    const Run native = run(true);
    OverlayDispatchCounters after;
    overlay_loader_dispatch_counters(&after);
    EXPECT_GT(after.native, before.native) << "the module ran";
    EXPECT_GT(after.loads, before.loads);
    const Run interpreted = run(false);
    EXPECT_NE(native.out0, 0u);
    EXPECT_EQ(native.out0, interpreted.out0);
    EXPECT_EQ(native.out1, interpreted.out1);
    // Cycles differ by design here: translated code charges loads and
    // stores by the block model, the interpreter through memory timing.
    for (int r = 0; r < 32; ++r) EXPECT_EQ(native.gpr[r], interpreted.gpr[r]) << "r" << r;
}

}  // namespace
