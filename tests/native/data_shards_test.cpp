// Data shards over a real guest function (tests/guest/shard_table): a
// replay leaves memory, registers and time as a real run does; changed
// inputs, poisoning causes, the budget, shard files read back by this
// process and by an independent Python reader, corrupt files, and the
// statistics JSON.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/core_native_hooks.h"
#include "core/guest_runner.h"
#include "core/memory_timing.h"
#include "native/data_shard_record.h"
#include "native/data_shards.h"
#include "psx_cycles.h"

namespace fs = std::filesystem;

namespace {

struct MachineState {
    std::vector<uint8_t> ram, scratch;
    CPUState cpu;
    uint64_t cycles;
};

struct ShardTest : ::testing::Test {
    core_test::GuestMachine m;
    core_test::GuestProgram prog;
    uint32_t fn = 0, table = 0, out = 0;

    void SetUp() override {
        ds_reset_for_tests();
        m.boot();
        ASSERT_TRUE(core_test::load_guest_program("shard_table", prog));
        fn = prog.symbol("table_digest");
        table = prog.symbol("shard_table");
        out = prog.symbol("shard_out");
        for (uint32_t i = 0; i < 1024; ++i) core_test::put_ram_word(table + 4 * i, i * 0x9E3779B1u + 7);
        m.cpu.gpr[28] = prog.gp;
    }
    void TearDown() override {
        ds_reset_for_tests();
        g_core_native_hooks = kCoreNativeHookDefaults;
    }

    // One call of table_digest(count, scale) returning to 0: replayed, or
    // run through the dispatcher and the interpreter. Returns 1 on replay.
    int call(uint32_t count, uint32_t scale) {
        m.cpu.gpr[4] = count;
        m.cpu.gpr[5] = scale;
        m.cpu.gpr[29] = prog.sp;
        m.cpu.gpr[31] = 0;
        psx_icache_reset();
        if (psx_datashard_enter(&m.cpu, fn)) return 1;
        m.run_dispatched(fn);
        psx_datashard_ret(&m.cpu);
        return 0;
    }

    MachineState save() const {
        MachineState s;
        s.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
        s.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
        s.cpu = m.cpu;
        s.cycles = psx_get_cycle_count();
        return s;
    }
    void restore(const MachineState &s) {
        std::memcpy(memory_get_ram_ptr(), s.ram.data(), s.ram.size());
        std::memcpy(memory_get_scratchpad_ptr(), s.scratch.data(), s.scratch.size());
        m.cpu = s.cpu;
    }

    static DsStats stats() {
        DsStats s;
        ds_stats(&s);
        return s;
    }
};

// What a call left: memory, the registers a shard restores, and its time.
void expect_same_effect(const MachineState &before_a, const MachineState &after_a,
                        const MachineState &before_b, const MachineState &after_b) {
    EXPECT_TRUE(after_a.ram == after_b.ram);
    EXPECT_TRUE(after_a.scratch == after_b.scratch);
    for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25})
        EXPECT_EQ(after_a.cpu.gpr[r], after_b.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(after_a.cpu.hi, after_b.cpu.hi);
    EXPECT_EQ(after_a.cpu.lo, after_b.cpu.lo);
    EXPECT_EQ(after_a.cycles - before_a.cycles, after_b.cycles - before_b.cycles);
}

TEST_F(ShardTest, OffCountsNothing) {
    ds_set_enabled(0);
    EXPECT_EQ(call(1024, 3), 0);
    EXPECT_EQ(call(1024, 3), 0);
    DsStats s = stats();
    EXPECT_EQ(s.enters, 0u);
    EXPECT_EQ(s.captures_armed, 0u);
    EXPECT_EQ(g_ds_recording, 0);
}

TEST_F(ShardTest, ReplayLeavesWhatARealRunLeaves) {
    const MachineState start = save();
    ds_set_enabled(0);
    call(1024, 3);
    const MachineState real = save();
    ASSERT_NE(core_test::ram_word(out), 0u);
    ASSERT_NE(real.ram[(prog.symbol("shard_flag") & g_psx_ram_mask) + 1], 0);

    restore(start);
    ds_set_enabled(1);
    MachineState before = save();
    EXPECT_EQ(call(1024, 3), 0);
    MachineState after = save();
    expect_same_effect(start, real, before, after);
    EXPECT_EQ(stats().captures_ok, 1u);

    restore(start);
    before = save();
    EXPECT_EQ(call(1024, 3), 1);
    after = save();
    expect_same_effect(start, real, before, after);
    EXPECT_EQ(m.cpu.pc, 0u);
    DsStats s = stats();
    EXPECT_EQ(s.replays, 1u);
    EXPECT_EQ(s.cyc_credited, real.cycles - start.cycles);
    EXPECT_GE(s.bytes_replayed, 16u);
}

TEST_F(ShardTest, ChangedInputOrArgumentsRecordAgain) {
    const MachineState start = save();
    ds_set_enabled(1);
    // Two words summed: byte 9 of the table is read only by a byte load.
    call(2, 3);
    restore(start);
    memory_get_ram_ptr()[(table & g_psx_ram_mask) + 9] ^= 0x40;
    EXPECT_EQ(call(2, 3), 0);
    DsStats s = stats();
    EXPECT_EQ(s.verify_fail, 1u);
    EXPECT_EQ(s.captures_ok, 2u);
    EXPECT_EQ(s.shards, 2u);

    EXPECT_EQ(call(2, 5), 0);  // other arguments: no record qualifies
    s = stats();
    EXPECT_EQ(s.verify_fail, 1u);
    EXPECT_EQ(s.captures_ok, 3u);
    EXPECT_EQ(s.replays, 0u);
}

TEST_F(ShardTest, EachUnreproducibleEventPoisonsTheCapture) {
    ds_set_enabled(1);
    const uint32_t key = 0x80012340u;
    m.cpu.gpr[29] = 0x801FF000u;
    m.cpu.gpr[31] = 0x80011000u;
    struct Case {
        const char *why;
        void (*event)(CPUState *);
        uint32_t DsStats::*counter;
    };
    const Case cases[] = {
        {"device read", [](CPUState *) { (void)psx_read_word(0x1F801070u); }, &DsStats::poison_mmio},
        {"DMA store", [](CPUState *) { g_core_native_hooks.ds_note_dma_write(); }, &DsStats::poison_dma},
        {"thread switch", [](CPUState *) { g_core_native_hooks.ds_note_thread_switch(); },
         &DsStats::poison_thread},
        {"re-entry", [](CPUState *cpu) { psx_datashard_enter(cpu, 0x80012340u); }, &DsStats::poison_stale},
        {"4,194,305 bytes",
         [](CPUState *) {
             for (uint32_t a = 0; a < 0x200000u; a += 4) g_core_native_hooks.ds_note_read(0x80000000u + a, 4);
             for (uint32_t a = 0; a < 0x200000u; a += 4)
                 g_core_native_hooks.ds_note_write(0x80000000u + a, 4);
             ASSERT_EQ(stats().poison_budget, 0u) << "exactly the budget is allowed";
             g_core_native_hooks.ds_note_read(0x1F800010u, 1);
         },
         &DsStats::poison_budget},
    };
    uint64_t poisoned = 0;
    for (const Case &c : cases) {
        ASSERT_EQ(psx_datashard_enter(&m.cpu, key), 0) << c.why;
        ASSERT_EQ(g_ds_recording, 1) << c.why;
        c.event(&m.cpu);
        psx_datashard_ret(&m.cpu);
        DsStats s = stats();
        EXPECT_EQ(s.*c.counter, 1u) << c.why;
        EXPECT_EQ(s.captures_poisoned, ++poisoned) << c.why;
        EXPECT_EQ(s.last_poison_key, key) << c.why;
        EXPECT_EQ(s.shards, 0u) << c.why;
        EXPECT_EQ(g_ds_recording, 0) << c.why;
    }
    // The next capture starts clean: nothing read or written, so a record
    // of zero ranges that restores registers and charges the time.
    ASSERT_EQ(psx_datashard_enter(&m.cpu, key), 0);
    psx_advance_cycles(300);
    m.cpu.gpr[2] = 0x1234u;
    m.cpu.lo = 0x55u;
    psx_datashard_ret(&m.cpu);
    EXPECT_EQ(stats().captures_ok, 1u);
    m.cpu.gpr[2] = 0;
    m.cpu.lo = 0;
    uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(psx_datashard_enter(&m.cpu, key), 1);
    EXPECT_EQ(psx_get_cycle_count() - t0, 300u);
    EXPECT_EQ(m.cpu.gpr[2], 0x1234u);
    EXPECT_EQ(m.cpu.lo, 0x55u);
    EXPECT_EQ(m.cpu.pc, 0x80011000u);
}

// An independent reader of the shard file layout.
const char kPythonReader[] = R"PY(
import struct, sys, json
data = open(sys.argv[1], 'rb').read()
magic, key, cycles, r, w, rt, wt = struct.unpack_from('<IIQIIII', data, 0)
assert magic == 0x31534450, hex(magic)
args = struct.unpack_from('<4I', data, 32)
regs = struct.unpack_from('<19I', data, 48)
at = 124
rr = [struct.unpack_from('<II', data, at + 8 * i) for i in range(r)]
at += 8 * r
read_bytes = data[at:at + rt]
at += rt
wr = [struct.unpack_from('<II', data, at + 8 * i) for i in range(w)]
at += 8 * w
at += wt
assert at == len(data), (at, len(data))
assert sum(l for _, l in rr) == rt and sum(l for _, l in wr) == wt
print(json.dumps({"key": key, "cycles": cycles, "args": list(args), "v0": regs[1], "reads": rr, "writes": wr}))
)PY";

std::string run(const std::string &cmd) {
    FILE *p = popen(cmd.c_str(), "r");
    std::string s;
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p)) s += buf;
    int rc = p ? pclose(p) : -1;
    EXPECT_EQ(rc, 0) << cmd << "\n" << s;
    return s;
}

TEST_F(ShardTest, FilesReplayInALaterRunAndParseIndependently) {
    test_common::TempDir tmp("tessary-shards");
    const MachineState start = save();
    ds_init(tmp.path().c_str(), "GAME");
    ds_set_enabled(1);
    call(1024, 3);
    const MachineState recorded = save();
    const fs::path dir = tmp.path() / "GAME" / "datashards";
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X_", fn);
    EXPECT_EQ(files[0].filename().string().rfind(prefix, 0), 0u);
    EXPECT_EQ(files[0].extension(), ".dss");

    const fs::path reader = tmp.path() / "reader.py";
    std::ofstream(reader) << kPythonReader;
    const std::string json = run("python3 " + reader.string() + " " + files[0].string());
    char want[128];
    snprintf(want, sizeof want, "\"key\": %u, \"cycles\": %llu, \"args\": [1024, 3, ", fn,
             (unsigned long long)(recorded.cycles - start.cycles));
    EXPECT_NE(json.find(want), std::string::npos) << json;
    char v0[64];
    snprintf(v0, sizeof v0, "\"v0\": %u,", recorded.cpu.gpr[2]);
    EXPECT_NE(json.find(v0), std::string::npos) << json;
    // The table is one read range of 4 KiB at its physical offset.
    char table_range[64];
    snprintf(table_range, sizeof table_range, "[%u, 4096]", table & g_psx_ram_mask);
    EXPECT_NE(json.find(table_range), std::string::npos) << json;

    // A later run: nothing in memory, the file replays.
    ds_reset_for_tests();
    ds_init(tmp.path().c_str(), "GAME");
    ds_set_enabled(1);
    restore(start);
    EXPECT_EQ(call(1024, 3), 1);
    EXPECT_EQ(stats().shards, 1u);
    EXPECT_TRUE(save().ram == recorded.ram);

    char buf[2048];
    int n = ds_stats_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, int(sizeof buf));
    const fs::path stats_file = tmp.path() / "stats.json";
    std::ofstream(stats_file) << "{" << buf << "}";
    EXPECT_EQ(run("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                  "print(d[\"enabled\"], d[\"replays\"], d[\"shards\"], d[\"last_key\"])' " +
                  stats_file.string()),
              "1 1 1 0x" + std::string(prefix).substr(0, 8) + "\n");
}

TEST_F(ShardTest, CorruptFilesAreRefusedWhole) {
    test_common::TempDir tmp("tessary-shards");
    ds_init(tmp.path().c_str(), "GAME");
    ds_set_enabled(1);
    call(1024, 3);
    const fs::path dir = tmp.path() / "GAME" / "datashards";
    fs::path file = fs::directory_iterator(dir)->path();
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parse = [&](const std::vector<uint8_t> &b, uint32_t key) {
        DsRecord *r = ds_file_parse(b.data(), b.size(), key);
        bool ok = r != nullptr;
        free(r);
        return ok;
    };
    ASSERT_TRUE(parse(good, fn));
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto get32 = [](const std::vector<uint8_t> &b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const uint32_t nread = get32(good, 16), read_total = get32(good, 24);
    ASSERT_GE(nread, 2u);
    const size_t write_ranges_at = 124 + 8 * nread + read_total;
    struct Case {
        const char *why;
        std::vector<uint8_t> bytes;
        uint32_t key;
    };
    std::vector<Case> cases;
    auto mutate = [&](const char *why, auto f) {
        std::vector<uint8_t> b = good;
        f(b);
        cases.push_back({why, b, fn});
    };
    cases.push_back({"another key", good, fn + 4});
    mutate("another magic", [&](auto &b) { b[0] ^= 1; });
    mutate("truncated", [&](auto &b) { b.pop_back(); });
    mutate("longer than its content", [&](auto &b) { b.push_back(0); });
    mutate("header only", [&](auto &b) { b.resize(124); });
    mutate("range past the tracked space", [&](auto &b) { put32(b, 124, 0x800400u - get32(b, 128) + 4); });
    mutate("write range onto device space", [&](auto &b) { put32(b, write_ranges_at, 0x800400u); });
    mutate("ranges out of order", [&](auto &b) {
        uint32_t o0 = get32(b, 124), l0 = get32(b, 128);
        put32(b, 124, get32(b, 132));
        put32(b, 128, get32(b, 136));
        put32(b, 132, o0);
        put32(b, 136, l0);
    });
    mutate("overlapping ranges", [&](auto &b) { put32(b, 132, get32(b, 124)); });
    mutate("totals disagree", [&](auto &b) { put32(b, 128, get32(b, 128) + 1); });
    mutate("huge counts", [&](auto &b) { put32(b, 16, 0x7FFFFFFFu); });
    mutate("empty range", [&](auto &b) { put32(b, 128, 0); });
    for (const Case &c : cases) EXPECT_FALSE(parse(c.bytes, c.key)) << c.why;

    // A corrupt file in the folder is skipped and the call runs.
    std::vector<uint8_t> bad = good;
    put32(bad, write_ranges_at, 0x900000u);
    ds_reset_for_tests();
    fs::remove(file);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bad.data()), bad.size());
    ds_init(tmp.path().c_str(), "GAME");
    ds_set_enabled(1);
    m.cpu.gpr[4] = 1024;
    m.cpu.gpr[5] = 3;
    m.cpu.gpr[29] = prog.sp;
    m.cpu.gpr[31] = 0;
    EXPECT_EQ(psx_datashard_enter(&m.cpu, fn), 0);
    EXPECT_EQ(stats().shards, 0u);
    EXPECT_EQ(stats().captures_armed, 1u);
}

}  // namespace
