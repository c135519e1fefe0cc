// The exit trace: the last 128 trace entries oldest first, short runs and ring wrap, and a file
// that cannot be opened.

#include "host/host_shutdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/interpreter.h"
#include "core/precise_slices.h"
#include "host_test_util.h"

namespace {

using host_test::read_file;
using host_test::ScratchDir;

// Guest stack reads answer with a value derived from the address.
uint32_t fake_read32(uint32_t address) { return address ^ 0xA5A50000u; }

std::vector<HostTraceEntry> make_ring(std::size_t n) {
    std::vector<HostTraceEntry> ring(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        ring[i] = HostTraceEntry{k, 0x80010000u + 4 * k, 0x80020000u + k, 0xA0u + k, 0xA1u + k, 0, 0,
                                 0, 0x801FFF00u - k};
    }
    return ring;
}

std::string entry_line(uint64_t seq, const HostTraceEntry& e, bool last) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                  "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                  static_cast<unsigned long long>(seq), e.host_frame, e.target, e.ra, e.sp, e.a0, e.a1,
                  last ? "" : ",");
    return buf;
}

CPUState make_cpu() {
    CPUState cpu{};
    cpu.pc = 0x80012345u;
    cpu.gpr[31] = 0x8003ABCDu;
    cpu.gpr[29] = 0x801FFF0Bu;  // low two bits are cleared for the stack dump
    cpu.read32 = fake_read32;
    return cpu;
}

TEST(HostExitTrace, TailHoldsTheLast128EntriesOldestFirst) {
    ScratchDir dir;
    const std::vector<HostTraceEntry> ring = make_ring(256);
    const CPUState cpu = make_cpu();
    const std::string path = (dir / "trace.json").string();
    ASSERT_TRUE(host_write_exit_trace(path.c_str(), &cpu, 200, ring.data(), ring.size()));

    std::string want =
        "{\n  \"final_pc\": \"0x80012345\",\n  \"final_ra\": \"0x8003ABCD\",\n"
        "  \"final_sp\": \"0x801FFF0B\",\n  \"fntrace_seq\": 200,\n  \"tail\": [\n";
    for (uint64_t s = 72; s < 200; ++s) want += entry_line(s, ring[s], s == 199);
    want += "  ],\n  \"stack\": [\n";
    const uint32_t base = 0x801FFF08u - 64u;
    for (int k = 0; k < 40; ++k) {
        char buf[96];
        const uint32_t a = base + 4u * k;
        std::snprintf(buf, sizeof buf, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", a, a ^ 0xA5A50000u,
                      k == 39 ? "" : ",");
        want += buf;
    }
    want += "  ]\n}\n";
    EXPECT_EQ(read_file(path), want);
}

TEST(HostExitTrace, ShortRunAndRingWrap) {
    ScratchDir dir;
    const std::vector<HostTraceEntry> ring = make_ring(16);
    const CPUState cpu = make_cpu();
    const std::string path = (dir / "trace.json").string();

    // Fewer than 128 dispatches: every entry, the first with sequence 0.
    ASSERT_TRUE(host_write_exit_trace(path.c_str(), &cpu, 3, ring.data(), ring.size()));
    std::string text = read_file(path);
    EXPECT_NE(text.find(entry_line(0, ring[0], false) + entry_line(1, ring[1], false) +
                        entry_line(2, ring[2], true) + "  ],\n"),
              std::string::npos)
        << text;

    // The ring is indexed by sequence modulo its size.
    ASSERT_TRUE(host_write_exit_trace(path.c_str(), &cpu, 20, ring.data(), ring.size()));
    text = read_file(path);
    EXPECT_NE(text.find(entry_line(17, ring[1], false) + entry_line(18, ring[2], false) +
                        entry_line(19, ring[3], true)),
              std::string::npos)
        << text;

    // No entries at all: an empty tail.
    ASSERT_TRUE(host_write_exit_trace(path.c_str(), &cpu, 0, ring.data(), ring.size()));
    EXPECT_NE(read_file(path).find("  \"tail\": [\n  ],\n"), std::string::npos);
}

TEST(HostExitTrace, UnopenableFileIsNotAnError) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "trace.json");
    const std::vector<HostTraceEntry> ring = make_ring(4);
    const CPUState cpu = make_cpu();
    EXPECT_FALSE(host_write_exit_trace((dir / "trace.json").string().c_str(), &cpu, 1, ring.data(), 4));
}

// The exit's slice line names the slices' own counts and the last slice's
// exit record, each under its own name.
TEST(HostExitTrace, SliceLineCountsWhatItNames) {
    const PsxSliceDiag saved = g_psx_slice_diag;
    const uint64_t saved_insns = g_dirty_ram_insns_run;
    PsxSliceDiag d{};
    d.fired = 7;
    d.irqs_taken = 3;
    d.exit_pc = 0x80012344u;
    d.exit_reason = PSX_SLICE_EXIT_LIMIT;
    d.exit_insns = 200000;
    d.exit_dispatchable = 1;
    d.exit_dirty = 0;
    d.exit_in_text = 1;
    d.exit_wanted = 0;
    g_psx_slice_diag = d;
    g_dirty_ram_insns_run = 123456789012ull;
    EXPECT_EQ(host_slice_diag_line(),
              "tessary runtime: [slice diag] slice_fired=7 slice_irq_taken=3 dirty_insns=123456789012 "
              "exit_pc=0x80012344 reason=4 iter=200000 dispatchable=1 dirty=0 in_text=1 want=0");
    g_psx_slice_diag = saved;
    g_dirty_ram_insns_run = saved_insns;
}

}  // namespace
