// The per-part state digests on a booted machine: each part moves only
// with its own state (RAM, rumble, the GPU's presentation tail, VRAM), the
// title's digest joins the core digest as a sixth word, and two identical
// runs of a guest program agree part by part at every tick.

#include "netplay/netplay_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crc32.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "devices/sio_internal.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "host/savestate_test_util.h"
#include "netplay/netplay_host_services.h"
#include "psx_cycles.h"

using namespace savestate_test;

namespace {

struct Parts {
    NetplayCoreDigestParts core;
    uint32_t av, cd, spu, mdec, spad, dma, sio, aux, ext;
    NetplaySioDigestParts sio_parts;

    bool operator==(const Parts& o) const {
        return std::memcmp(&core, &o.core, sizeof core) == 0 && av == o.av && cd == o.cd && spu == o.spu &&
               mdec == o.mdec && spad == o.spad && dma == o.dma && sio == o.sio && aux == o.aux &&
               ext == o.ext && std::memcmp(&sio_parts, &o.sio_parts, sizeof sio_parts) == 0;
    }
};

// The names of the parts that differ.
std::string differing(const Parts& a, const Parts& b) {
    std::string out;
    const uint32_t* x = reinterpret_cast<const uint32_t*>(&a);
    const uint32_t* y = reinterpret_cast<const uint32_t*>(&b);
    const char* names[] = {"cpu", "clock", "timers",   "ram",      "dirty",      "mod",      "core",
                           "av",  "cd",    "spu",      "mdec",     "spad",       "dma",      "sio",
                           "aux", "ext",   "sio.pads", "sio.card", "sio.pacing", "sio.meta", "sio.rumble"};
    static_assert(sizeof(Parts) == sizeof names / sizeof names[0] * 4);
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (x[i] != y[i]) out += std::string(names[i]) + " ";
    return out;
}

Parts take(const CPUState& cpu) {
    Parts p{};
    netplay_core_digest_parts(&cpu, &p.core);
    p.av = netplay_av_digest();
    p.cd = netplay_cdrom_digest();
    p.spu = netplay_spu_digest();
    p.mdec = netplay_mdec_digest();
    p.spad = netplay_spad_digest();
    p.dma = netplay_dma_digest();
    p.sio = netplay_sio_digest();
    p.aux = netplay_aux_digest();
    p.ext = netplay_baseline_ext_digest();
    netplay_sio_digest_parts(&p.sio_parts);
    return p;
}

struct Digests : ::testing::Test {
    Machine m;
    void SetUp() override { m.boot_all(); }
    void TearDown() override { netplay_set_host_services(nullptr); }
};

TEST_F(Digests, EachPartMovesOnlyWithItsOwnState) {
    const Parts base = take(m.cpu);
    EXPECT_NE(base.core.ram, 0u);
    EXPECT_EQ(base.core.mod, 0u);
    EXPECT_EQ(take(m.cpu), base);  // nothing changed, nothing moves

    // One RAM byte: the RAM part and the combination, nothing else.
    memory_get_ram_ptr()[0x12345] ^= 0x01;
    Parts p = take(m.cpu);
    EXPECT_NE(p.core.ram, base.core.ram);
    EXPECT_NE(p.core.core, base.core.core);
    EXPECT_EQ(p.core.cpu, base.core.cpu);
    EXPECT_EQ(p.core.clock, base.core.clock);
    EXPECT_EQ(p.core.timers, base.core.timers);
    EXPECT_EQ(p.core.dirty, base.core.dirty);
    EXPECT_EQ(p.av, base.av);
    EXPECT_EQ(p.ext, base.ext);
    memory_get_ram_ptr()[0x12345] ^= 0x01;

    // Rumble alone: the SIO digest holds, its rumble part moves.
    sio_detail::g_pads.rumble_small[0] ^= 0x40;
    p = take(m.cpu);
    EXPECT_EQ(p.sio, base.sio);
    EXPECT_EQ(p.sio_parts.pads, base.sio_parts.pads);
    EXPECT_NE(p.sio_parts.rumble, base.sio_parts.rumble);
    sio_detail::g_pads.rumble_small[0] ^= 0x40;

    // The GPU record's last 12 bytes are presentation bookkeeping; a VRAM
    // pixel is not.
    g_gpu.s_d24_prev_disp_h ^= 0x55;
    EXPECT_EQ(netplay_av_digest(), base.av);
    g_gpu.s_d24_prev_disp_h ^= 0x55;
    gpu_get_vram()[1024 * 300 + 17] ^= 0x1F;
    EXPECT_NE(netplay_av_digest(), base.av);
    gpu_get_vram()[1024 * 300 + 17] ^= 0x1F;

    // A register moves the CPU part; the scratchpad its own.
    m.cpu.gpr[7] ^= 1;
    EXPECT_NE(take(m.cpu).core.cpu, base.core.cpu);
    m.cpu.gpr[7] ^= 1;
    memory_get_scratchpad_ptr()[3] ^= 1;
    p = take(m.cpu);
    EXPECT_NE(p.spad, base.spad);
    EXPECT_NE(p.ext, base.ext);
    EXPECT_EQ(p.core.core, base.core.core);
    memory_get_scratchpad_ptr()[3] ^= 1;
    EXPECT_EQ(take(m.cpu), base);

    // CD audio waiting in the SPU's input ring is sound state: it moves the
    // SPU part and the sound combination, not the core, the picture or the
    // drive.
    const Parts before_cd = take(m.cpu);
    const int16_t cd_frames[4] = {1000, -1000, 2000, -2000};
    spu_cd_audio_push(cd_frames, 2);
    p = take(m.cpu);
    EXPECT_NE(p.spu, before_cd.spu);
    EXPECT_NE(p.aux, before_cd.aux);
    EXPECT_EQ(p.core.core, before_cd.core.core);
    EXPECT_EQ(p.av, before_cd.av);
    EXPECT_EQ(p.cd, before_cd.cd);
    spu_cd_audio_reset();

    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    NetplayCoreDigestParts none;
    std::memset(&none, 0xFF, sizeof none);
    netplay_core_digest_parts(nullptr, &none);
    EXPECT_EQ(none.core, 0u);
}

TEST_F(Digests, TheTitleDigestIsTheSixthWord) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(&m.cpu, &p);
    const uint32_t five[5] = {p.cpu, p.clock, p.timers, p.ram, p.dirty};
    EXPECT_EQ(p.core, crc32_compute(five, sizeof five));

    PsxNetplayHostServices s{};
    s.psx_mod_netplay_has_state_digest = [] { return 1; };
    s.psx_mod_netplay_state_digest = [] { return 0xC0FFEEu; };
    netplay_set_host_services(&s);
    netplay_core_digest_parts(&m.cpu, &p);
    const uint32_t six[6] = {p.cpu, p.clock, p.timers, p.ram, p.dirty, 0xC0FFEEu};
    EXPECT_EQ(p.mod, 0xC0FFEEu);
    EXPECT_EQ(p.core, crc32_compute(six, sizeof six));
    EXPECT_EQ(netplay_core_digest(&m.cpu), p.core);
    const uint32_t master[2] = {p.core, netplay_cdrom_digest()};
    EXPECT_EQ(netplay_master_digest(&m.cpu), crc32_compute(master, sizeof master));
}

// A guest program run twice from the same boot, a tick being a fixed
// number of instructions: the digests agree part by part at every tick.
TEST_F(Digests, IdenticalRunsAgreeAtEveryTick) {
    auto run = [this](std::vector<Parts>& out) {
        // Both runs start at cycle 0 with a cold instruction cache.
        psx_cycles_reset_for_boot();
        m.boot_all();
        psx_icache_reset();
        core_test::GuestProgram prog;
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
        uint32_t pc = prog.entry;
        for (int tick = 0; tick < 24 && pc != 0; ++tick) {
            for (int i = 0; i < 2000 && pc != 0; ++i) {
                pc = m.step_one(pc);
            }
            out.push_back(take(m.cpu));
        }
    };
    std::vector<Parts> a, b;
    run(a);
    run(b);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 3u);
    EXPECT_NE(a.front().core.ram, a.back().core.ram);  // the program did change RAM
    for (size_t t = 0; t < a.size(); ++t)
        EXPECT_TRUE(a[t] == b[t]) << "tick " << t << ": " << differing(a[t], b[t]);
}

// The devices are stepped lazily: between two services they stand behind the
// count by whatever the running code charged since. Where the last service
// fell is bookkeeping (a save, a restore or a register access moves it), not
// machine state, so a digest taken with the devices behind equals one taken
// after they were brought up to the count.
TEST_F(Digests, DevicesBehindTheCountDigestAsBroughtUpToIt) {
    psx_cycles_reset_for_boot();
    m.boot_all();
    core_test::GuestProgram prog;
    ASSERT_TRUE(core_test::load_guest_program("hello", prog));
    m.start(prog);
    // Root counter 2 counts the system clock, so it moves with every cycle
    // the devices are stepped.
    timers_write(0x1F801124u, 0);
    uint32_t pc = prog.entry;
    int behind_seen = 0;
    for (int i = 0; i < 4000 && pc != 0; ++i) {
        pc = m.step_one(pc);
        if (i % 97 != 0) continue;
        const uint16_t counted = uint16_t(timers_read(0x1F801120u));
        const Parts lagging = take(m.cpu);
        psx_cyc_batch_flush();
        psx_devices_service_to_now();
        const Parts settled = take(m.cpu);
        behind_seen += uint16_t(timers_read(0x1F801120u)) != counted;
        EXPECT_TRUE(lagging == settled) << "instruction " << i << ": " << differing(lagging, settled);
    }
    EXPECT_GT(behind_seen, 0) << "the devices never stood behind the count; the test measured nothing";
}

}  // namespace
