// The rollback driver's load on a whole machine: a guest program run tick
// by tick under the interpreter, loaded back from a ring snapshot through
// the driver's deferred load and re-simulated from the resume PC it picks,
// computes the same CPU digest, RAM, dirty-page map and registers at every
// tick; a tick-0 snapshot holding a game PC resumes in BIOS ROM.
// (Named to run after the snapshot glue tests, whose audit setting is read
// once by the first capture of the program.)

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/interpreter.h"
#include "host/host_netplay_link.h"
#include "host/savestate_test_util.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_rb_state.h"
#include "netplay/netplay_snap_glue.h"

using namespace savestate_test;

namespace {

constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;
constexpr uint64_t kStepsPerTick = 1500;

struct RbResim : ::testing::Test {
    Machine m;
    core_test::GuestProgram prog;
    CPUState* cpu_ptr = nullptr;
    uint32_t bios = kBios, entry = kEntry;

    void SetUp() override {
        host_netplay_attach_services();
        m.boot_all();
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
        cpu_ptr = &m.cpu;
        psx_netplay_rb_shutdown();
        PsxNetplayRbBinding b{};
        b.cpu = &cpu_ptr;
        b.bios_word = &bios;
        b.entry_word = &entry;
        psx_netplay_rb_bind(&b);
        g_rb.snaps = rbe_snap_ring_create(8);
    }
    void TearDown() override {
        rbe_snap_ring_destroy(g_rb.snaps);
        g_rb.snaps = nullptr;
        psx_netplay_rb_bind(nullptr);
        psx_netplay_rb_shutdown();
    }

    // One tick: a fixed number of interpreted instructions from pc.
    uint32_t tick(uint32_t pc) {
        for (uint64_t i = 0; i < kStepsPerTick && pc != 0; ++i) {
            pc = m.step_one(pc);
        }
        return pc;
    }

    // The parts the program's own work decides: the CPU's registers as the
    // guest sees them, guest RAM and the dirty-page map, with the general
    // registers it computed.
    struct Digest {
        uint32_t cpu, ram, dirty;
        uint32_t gpr[32];
        bool operator==(const Digest& o) const {
            return cpu == o.cpu && ram == o.ram && dirty == o.dirty && memcmp(gpr, o.gpr, sizeof gpr) == 0;
        }
    };
    Digest digest_at(uint32_t pc) {
        NetplayCoreDigestParts parts;
        m.cpu.pc = pc;
        netplay_core_digest_parts(&m.cpu, &parts);
        m.cpu.pc = 0;
        Digest d{parts.cpu, parts.ram, parts.dirty, {}};
        memcpy(d.gpr, m.cpu.gpr, sizeof d.gpr);
        return d;
    }
};

TEST_F(RbResim, ReplayFromARingSnapshotReachesTheSameDigests) {
    uint32_t pc = tick(prog.entry);
    ASSERT_NE(pc, 0u);
    // Snapshot at tick 1, then run ticks 2..9 recording their digests.
    m.cpu.pc = pc;
    ASSERT_EQ(netplay_snap_ring_save(g_rb.snaps, 1, &m.cpu, kBios, kEntry), 1);
    m.cpu.pc = 0;
    std::vector<Digest> first;
    for (int t = 2; t <= 9; ++t) {
        pc = tick(pc);
        ASSERT_NE(pc, 0u);
        first.push_back(digest_at(pc));
    }

    // The deferred load restores tick 1 and keeps its safe PC for the resume.
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_queue_load(1), 1);
    ASSERT_EQ(psx_netplay_rb_apply_pending_load(&m.cpu), 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("tessary: rb snap applied tick=1"), std::string::npos) << out;
    uint32_t resume = psx_netplay_rb_pending_resume_pc();
    ASSERT_TRUE(psx_netplay_rb_safe_resume_pc(resume)) << std::hex << resume;
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), psx_netplay_rb_canon_pc(resume));
    m.cpu.pc = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        resume = tick(resume);
        ASSERT_NE(resume, 0u);
        EXPECT_TRUE(digest_at(resume) == first[i]) << "tick " << i + 2;
    }
}

// A replay's frame ends with the CPU record's PC wherever the running code
// left it (translated code leaves 0), while its snapshot, taken first,
// carries the resume PC chosen for it: loading that snapshot is not stale.
// A snapshot of another state than the one the frame finished with still
// is.
TEST_F(RbResim, TheStaleSnapshotCheckComparesTheStateNotTheResumePc) {
    uint32_t pc = tick(prog.entry);
    ASSERT_NE(pc, 0u);
    struct Case {
        uint32_t tick;
        bool saved_earlier;  // the snapshot holds the state a tick before the frame ended
        bool stale;
    } cases[] = {{1, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        CPUState copy = m.cpu;
        copy.pc = pc;
        ASSERT_EQ(netplay_snap_ring_save(g_rb.snaps, c.tick, &copy, kBios, kEntry), 1);
        if (c.saved_earlier) {
            pc = tick(pc);
            ASSERT_NE(pc, 0u);
        }
        m.cpu.pc = 0;
        rb_note_finished_frame(c.tick, &m.cpu);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(psx_netplay_rb_queue_load(c.tick), 1);
        ASSERT_EQ(psx_netplay_rb_apply_pending_load(&m.cpu), 1);
        const std::string out = ::testing::internal::GetCapturedStderr();
        const std::string stale = "tessary: rb SNAP-STALE tick=" + std::to_string(c.tick) + " ";
        EXPECT_EQ(out.find(stale) != std::string::npos, c.stale) << c.tick << "\n" << out;
        pc = psx_netplay_rb_pending_resume_pc();
        ASSERT_NE(pc, 0u);
        g_rb.pending_resume_valid = false;
        m.cpu.pc = 0;
        pc = tick(pc);
        ASSERT_NE(pc, 0u);
    }
}

TEST_F(RbResim, ATickZeroLoadOfAGamePcResumesInRom) {
    const uint32_t pc = tick(prog.entry);
    ASSERT_NE(pc, 0u);
    m.cpu.pc = pc;
    m.cpu.gpr[31] = 0x80020000;
    ASSERT_EQ(netplay_snap_ring_save(g_rb.snaps, 0, &m.cpu, kBios, kEntry), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_queue_load(0), 1);
    ASSERT_EQ(psx_netplay_rb_apply_pending_load(&m.cpu), 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_pending_resume_pc(), 0xBFC00000u);
    EXPECT_EQ(m.cpu.pc, 0xBFC00000u);
    EXPECT_NE(out.find("tessary: rb snap tick=0 rejected game pc="), std::string::npos) << out;
}

}  // namespace
