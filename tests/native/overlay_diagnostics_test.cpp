// The overlay loader's diagnostics over a module of small guest functions:
// the native-call ring and its dump, the hot-function table, the register
// fingerprint file (checked by Python's own CRC-32 and JSON reader) and the
// candidate dumps.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/core_debug_hooks.h"
#include "core/core_native_hooks.h"
#include "core/guest_runner.h"
#include "core/memory_timing.h"
#include "native/overlay_cache_fixture.h"
#include "native/overlay_diagnostics.h"
#include "native/overlay_guest_code.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"

namespace {

using namespace overlay_test;

struct DiagnosticsTest : CacheTest {
    core_test::GuestMachine m;

    void SetUp() override {
        CacheTest::SetUp();
        m.boot();
        m.cpu.gpr[29] = 0x801FFF00u;
        put_code(0x80100000u, {0x24820001u, 0x03E00008u, 0u});  // addiu v0, a0, 1 / jr ra
        put_code(0x80100040u, {0xACA00044u, 0x03E00008u, 0u});  // sw zero, 0x44(a1) / jr ra
        place_lib(tag_dir(), "00100000_00000001", kModuleDir + "/libtest_overlay_module_guest.so",
                  manifest_entry(0x80100000u, 12) + manifest_entry(0x80100040u, 12));
    }
    void TearDown() override {
        unsetenv("PSX_RUNTIME_PERF_DIAG");
        ovl::loader_reset();
        g_core_native_hooks = kCoreNativeHookDefaults;
        CacheTest::TearDown();
    }
    void init() { overlay_loader_init(root.c_str(), "GAME", kConfigHash); }
    int call(uint32_t address) {
        m.cpu.gpr[4] = 41;
        m.cpu.gpr[5] = 0x80180000u;  // the store lands outside the code
        m.cpu.gpr[31] = 0;
        return overlay_loader_dispatch(&m.cpu, address);
    }
    std::string path(const char *name) const { return (tmp.path() / name).string(); }
    static void save(const std::string &file, const std::string &text) {
        FILE *f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    static int python(const std::string &program, const std::string &file) {
        return system(("python3 -c '" + program + "' " + file).c_str());
    }
};

TEST_F(DiagnosticsTest, NativeRingListsCallsNewestFirst) {
    init();
    char buf[4096];
    overlay_loader_dump_native_ring(buf, sizeof buf);
    EXPECT_STREQ(
        buf,
        "{\"native_exec\":1,\"calls_total\":0,\"would_run\":0,\"in_progress\":\"0x00000000\",\"recent\":[]}");
    ASSERT_EQ(call(0x80100000u), 1);
    ASSERT_EQ(call(0x80100040u), 1);
    const uint32_t crc0 = ovl::s_cand[ovl::s_idx[ovl::idx_find(0x100000u)].first].code.crc;
    const uint32_t crc1 = ovl::s_cand[ovl::s_idx[ovl::idx_find(0x100040u)].first].code.crc;
    char want[512];
    snprintf(
        want, sizeof want,
        "{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":\"0x00000000\",\"recent\":["
        "{\"addr\":\"0x00100040\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":2,\"returned\":1},"
        "{\"addr\":\"0x00100000\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":1,\"returned\":1}]}",
        crc1, uint32_t(s_frame_count), crc0, uint32_t(s_frame_count));
    overlay_loader_dump_native_ring(buf, sizeof buf);
    EXPECT_STREQ(buf, want);
    // A record needs 140 free bytes: 200 bytes hold the frame only.
    char small[200];
    overlay_loader_dump_native_ring(small, sizeof small);
    EXPECT_STREQ(
        small,
        "{\"native_exec\":1,\"calls_total\":2,\"would_run\":0,\"in_progress\":\"0x00000000\",\"recent\":[]}");
}

TEST_F(DiagnosticsTest, HotTableGivesTheHottestThenNothing) {
    uint32_t address = 1;
    uint64_t count = 1;
    init();
    call(0x80100000u);
    overlay_loader_take_hot_native(&address, &count);
    EXPECT_EQ(address, 0u) << "the table is off without PSX_RUNTIME_PERF_DIAG";
    EXPECT_EQ(count, 0u);

    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    init();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call(0x80100000u), 1);
    ASSERT_EQ(call(0x80100040u), 1);
    overlay_loader_take_hot_native(&address, &count);
    EXPECT_EQ(address, 0x00100000u);
    EXPECT_EQ(count, 3u);
    overlay_loader_take_hot_native(&address, &count);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(DiagnosticsTest, FingerprintFileKeepsTheLast65536) {
    init();
    CPUState after{};
    OverlayRegsSnap before{};
    for (uint32_t i = 0; i < 70000; ++i) {
        for (int r = 0; r < 32; ++r) before.r[r] = i * 32u + uint32_t(r);
        before.hi = i;
        before.lo = ~i;
        after.gpr[2] = i + 1;
        after.hi = 7;
        overlay_fp_log(0x80100000u, &before, &after, int(i & 1));
    }
    const std::string file = path("fp.json");
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 65536);
    // Python checks the layout and recomputes both CRCs over r1..r31, hi, lo.
    const char *check =
        "import json,struct,sys,zlib\n"
        "d=json.load(open(sys.argv[1]))\n"
        "assert len(d)==65536 and d[0][\"seq\"]==4464 and d[-1][\"seq\"]==69999\n"
        "for e in (d[0],d[-1]):\n"
        " assert e[\"addr\"]==\"0x00100000\" and e[\"native\"]==e[\"seq\"]%2\n"
        " for k,c in ((\"in_regs\",\"in\"),(\"out_regs\",\"out\")):\n"
        "  w=[int(x,16) for x in e[k]]\n"
        "  assert len(w)==34\n"
        "  assert \"0x%08X\"%zlib.crc32(struct.pack(\"<33I\",*w[1:]))==e[c], (k,e[c])\n"
        "assert int(d[0][\"in_regs\"][33],16)==(~4464)&0xFFFFFFFF\n";
    EXPECT_EQ(python(check, file), 0);
    EXPECT_EQ(overlay_loader_write_fp_file((tmp.path() / "missing" / "fp.json").c_str()), -1);
}

TEST_F(DiagnosticsTest, LazyDumpListsRecordsAtTheirOwnAddressOnly) {
    init();
    char buf[4096];
    overlay_loader_dump_lazy_at(0x80100000u, buf, sizeof buf);
    const std::string at = buf;
    EXPECT_EQ(at.rfind("{\"recovered_region\":\"0x00100000\",\"entries\":[{\"li\":", 0), 0u) << at;
    EXPECT_NE(at.find("\"region\":\"0x00100000\",\"entry\":\"0x80100000\",\"file\":\"00100000_00000001.dll\","
                      "\"funcs\":2,"),
              std::string::npos)
        << at;
    EXPECT_NE(at.find("\"loaded\":0,"), std::string::npos) << "not loaded before its first call";
    EXPECT_NE(at.find("\"match\":1,\"contains\":1}]}"), std::string::npos) << at;
    // Inside the function's range but not at its entry: nothing.
    overlay_loader_dump_lazy_at(0x80100004u, buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"recovered_region\":\"0x00100000\",\"entries\":[]}");
    save(path("lazy.json"), at);
    EXPECT_EQ(python("import json,sys; json.load(open(sys.argv[1]))", path("lazy.json")), 0);
}

TEST_F(DiagnosticsTest, DumpsParseAsJson) {
    init();
    call(0x80100000u);
    put_code(0x80100040u, {0xACA00048u});  // the second function's code changed
    static char buf[1 << 16];
    overlay_loader_dump_native_ring(buf, sizeof buf);
    std::string ring = buf;
    overlay_loader_dump_candidates(buf, sizeof buf);
    std::string cands = buf;
    overlay_loader_dump_candidates_at(0x80100040u, buf, sizeof buf);
    std::string at = buf;
    for (const std::string *text : {&ring, &cands, &at}) {
        save(path("dump.json"), *text);
        EXPECT_EQ(python("import json,sys; json.load(open(sys.argv[1]))", path("dump.json")), 0) << *text;
    }
    save(path("c.json"), cands);
    EXPECT_EQ(python("import json,sys\n"
                     "d=json.load(open(sys.argv[1]))\n"
                     "assert [c[\"addr\"] for c in d]==[\"0x00100000\",\"0x00100040\"]\n"
                     "assert [c[\"match\"] for c in d]==[1,0] and d[0][\"live\"]==d[0][\"crc\"]\n",
                     path("c.json")),
              0)
        << cands;
    EXPECT_NE(at.find("\"addr\":\"0x00100040\",\"seg\":\"0x80000000\""), std::string::npos) << at;
    EXPECT_EQ(at.find("0x00100000"), std::string::npos);
}

}  // namespace
