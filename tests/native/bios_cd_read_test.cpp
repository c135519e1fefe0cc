// The native disc read routine against its translated body on a ROM image
// (tests/guest/cd_read_rom) whose services are fakes driven by a state block
// and root counter 2:
// whole reads run native, translated and alternating between the two leave
// the same RAM, result and registers; the frame and seek target of a fresh
// call; what goes to the translated body; the wait step's skip rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cd_read_rom_tables.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "core/guest_runner.h"
#include "core/idle_skip.h"
#include "native/bios_cd_read.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

using core_test::put_ram_word;
using core_test::ram_word;

constexpr uint32_t kState = 0x80008000u, kDest = 0x80040000u, kStack = 0x801FFF00u;
constexpr uint32_t kEntry = 0xBFC03A78u, kSeekStub = 0xBFC03E00u;
constexpr uint32_t kStateWords = 32, kFrameWords = 20;
enum : uint32_t { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T1 = 9, S0 = 16, S1 = 17, SP = 29, RA = 31 };

// What the test scripts the fake disc to do (state block words 1..6): the
// cycles from a seek and from a read start to the read-done event, then the
// calls that fail and the failure events that fire.
struct Script {
    uint32_t seek_latency, read_latency, seek_failures, read_failures, failure1, failure2;
};

struct Outcome {
    uint32_t v0, sp, ra, s[8];
    std::vector<uint32_t> ram;
    bool operator==(const Outcome &) const = default;
};

PsxTranslatedFn routine_entry() {
    for (uint32_t i = 0; i < cd_rom::kBiosDispatchCount; ++i)
        if (cd_rom::dispatch_table[i].key == (kEntry & 0x1FFFFFFFu)) return cd_rom::dispatch_table[i].fn;
    return nullptr;
}

// Native only on every other step: each version continues the other's work.
uint32_t s_alternate;
void alternate(CPUState *cpu, uint32_t, PsxTranslatedFn translated) {
    if (++s_alternate & 1)
        psx_bios_cd_read_step(cpu, translated);
    else
        translated(cpu);
}

enum class Mode { Translated, Native, Alternating };

struct CdReadTest : ::testing::Test {
    core_test::GuestMachine m;

    void SetUp() override {
        m.boot();
        cd_rom::psx_generated_register();
        psx_bios_cd_read_reset_stats();
        // Call vectors: A0 jumps to the ROM's services, B0 to the BIOS's
        // table dispatcher at 0x2AA0, whose function 0Bh is the event test.
        const uint32_t a0_vector[4] = {0x3C08BFC0u, 0x25085000u, 0x01000008u, 0};
        const uint32_t b0_vector[4] = {0x24082AA0u, 0x01000008u, 0, 0};
        const uint32_t dispatcher[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                                        0x8D4A0000u, 0x240800B0u, 0x01400008u, 0x00000000u};
        for (uint32_t i = 0; i < 4; ++i) put_ram_word(0xA0 + 4 * i, a0_vector[i]);
        for (uint32_t i = 0; i < 4; ++i) put_ram_word(0xB0 + 4 * i, b0_vector[i]);
        for (uint32_t i = 0; i < 8; ++i) put_ram_word(0x2AA0 + 4 * i, dispatcher[i]);
        dirty_ram_mark_executable_range(0x2AA0, 32);
        put_ram_word(0x49F8, 0xBFC0574Cu);
        put_ram_word(0x4BE0, 0xF0000011u);  // read done
        put_ram_word(0x4BD4, 0xF0000012u);  // failure events
        put_ram_word(0x4BD8, 0xF0000013u);
    }
    void TearDown() override {
        g_core_native_hooks = kCoreNativeHookDefaults;
        psx_dispatch_register_bios_table(nullptr);
    }

    void prepare(const Script &s, uint32_t count, uint32_t block) {
        for (uint32_t i = 0; i < 128; ++i) put_ram_word(kState + 4 * i, 0);
        for (uint32_t i = 0; i < 8 * 16; ++i) put_ram_word(kDest + 4 * i, 0);
        for (uint32_t i = 0; i < kFrameWords; ++i) put_ram_word(kStack - 64 + 4 * i, 0);
        const uint32_t words[6] = {s.seek_latency,  s.read_latency, s.seek_failures,
                                   s.read_failures, s.failure1,     s.failure2};
        for (uint32_t i = 0; i < 6; ++i) put_ram_word(kState + 4 + 4 * i, words[i]);
        std::memset(m.cpu.gpr, 0, sizeof m.cpu.gpr);
        m.cpu.gpr[A0] = count;
        m.cpu.gpr[A1] = block;
        m.cpu.gpr[A2] = kDest;
        m.cpu.gpr[SP] = kStack;
        for (uint32_t i = 0; i < 8; ++i) m.cpu.gpr[S0 + i] = 0x5A000000u + i;
        i_mask = 1u << 6;  // the timer standing in for the drive's interrupt
        psx_irq_pending_refresh();
    }

    Outcome run(Mode mode) {
        g_core_native_hooks = kCoreNativeHookDefaults;
        if (mode == Mode::Native) psx_bios_cd_read_attach();
        if (mode == Mode::Alternating) {
            s_alternate = 0;
            g_core_native_hooks.psx_bios_native_routine = alternate;
        }
        psx_dispatch_impl(&m.cpu, kEntry, 0);
        Outcome o{m.cpu.gpr[V0], m.cpu.gpr[SP], m.cpu.gpr[RA], {}, {}};
        for (uint32_t i = 0; i < 8; ++i) o.s[i] = m.cpu.gpr[S0 + i];
        // All of the state block but the count of event tests, which
        // depends on how many polls the wait took.
        for (uint32_t i = 0; i < kStateWords; ++i)
            if (i != 30) o.ram.push_back(ram_word(kState + 4 * i));
        for (uint32_t i = 0; i < 8 * 16; ++i) o.ram.push_back(ram_word(kDest + 4 * i));
        for (uint32_t i = 0; i < kFrameWords; ++i) o.ram.push_back(ram_word(kStack - 64 + 4 * i));
        return o;
    }

    // One step through the routine's dispatch entry with cpu->pc = resume.
    void step(uint32_t resume) {
        PsxTranslatedFn fn = routine_entry();
        ASSERT_NE(fn, nullptr);
        m.cpu.pc = resume;
        fn(&m.cpu);
    }
};

TEST_F(CdReadTest, WholeReadsEqualTheTranslatedRoutine) {
    struct Case {
        const char *name;
        Script script;
        uint32_t result;
        std::vector<uint32_t> errors;  // system-error codes, in order
    };
    const Case cases[] = {
        {"clean read after waits", {2000, 6000, 0, 0, 0, 0}, 3, {}},
        {"seek and read start retried", {1000, 1000, 2, 3, 0, 0}, 3, {}},
        {"failure event in transfer restarts", {0, 3000, 0, 0, 1, 0}, 3, {0x16}},
        {"failure event while seeking", {3000, 1000, 0, 0, 1, 0}, 0xFFFFFFFFu, {0x0C}},
        {"second failure event", {0, 3000, 0, 0, 0, 1}, 0xFFFFFFFFu, {0x17}},
        {"ten transfer failures",
         {0, 3000, 0, 0, 10, 0},
         0xFFFFFFFFu,
         {0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x0C}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.script, 3, 16);
        const Outcome translated = run(Mode::Translated);
        EXPECT_EQ(translated.v0, c.result);
        EXPECT_EQ(translated.sp, kStack);
        EXPECT_EQ(translated.ra, 0u);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(translated.s[i], 0x5A000000u + i);
        const uint32_t error_count = ram_word(kState + 44);
        ASSERT_EQ(error_count, c.errors.size());
        for (uint32_t i = 0; i < error_count; ++i) EXPECT_EQ(ram_word(kState + 48 + 4 * i), c.errors[i]);
        if (c.result == 3) {
            // Block 16 is 00:02:16; the fake disc's words are that target
            // plus their index, 16 per sector.
            EXPECT_EQ(ram_word(kDest), 0x00160200u);
            EXPECT_EQ(ram_word(kDest + 4 * 47), 0x00160200u + 47);
            EXPECT_EQ(ram_word(kDest + 4 * 48), 0u);
        }

        psx_bios_cd_read_reset_stats();
        prepare(c.script, 3, 16);
        EXPECT_EQ(run(Mode::Native), translated);
        PsxBiosCdReadStats st;
        psx_bios_cd_read_stats(&st);
        EXPECT_GT(st.steps, 3u);
        EXPECT_EQ(st.fallbacks, 0u);
        if (c.result == 3) EXPECT_GT(st.waits, 0u) << "the transfer is waited for";

        prepare(c.script, 3, 16);
        EXPECT_EQ(run(Mode::Alternating), translated);
    }
}

TEST_F(CdReadTest, FreshCallBuildsTheFrameAndSeeksToTheBcdTarget) {
    struct Case {
        uint32_t block;
        uint8_t bcd[3];
    };
    // 150 blocks are two seconds; 116849 + 150 = 25 min (112500) 59 s (4425) 74 frames.
    const Case cases[] = {{0, {0x00, 0x02, 0x00}}, {16, {0x00, 0x02, 0x16}}, {116849, {0x25, 0x59, 0x74}}};
    psx_bios_cd_read_attach();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        prepare({}, 5, c.block);
        m.cpu.gpr[RA] = 0x80012340u;
        const uint64_t before = psx_get_cycle_count();
        step(0);
        EXPECT_EQ(psx_get_cycle_count() - before, 32u);
        const uint32_t frame = kStack - 64;
        const uint32_t target = ram_word(frame + 16);
        EXPECT_EQ(target & 0xFFu, c.bcd[0]);
        EXPECT_EQ(target >> 8 & 0xFFu, c.bcd[1]);
        EXPECT_EQ(target >> 16 & 0xFFu, c.bcd[2]);
        EXPECT_EQ(ram_word(frame + 60), 0x80012340u);
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ram_word(frame + 28 + 4 * i), 0x5A000000u + i);
        EXPECT_EQ(ram_word(kStack + 8), kDest);
        const uint32_t *r = m.cpu.gpr;
        EXPECT_EQ(r[SP], frame);
        EXPECT_EQ(r[S0], 5u);
        EXPECT_EQ(r[S1], 99999u);
        EXPECT_EQ(r[S0 + 2], 10u);
        EXPECT_EQ(r[S0 + 3], 0xA0u);
        EXPECT_EQ(r[S0 + 4], 0x10000u);
        // The seek call: A0 vector, function 78h, target address in a0.
        EXPECT_EQ(m.cpu.pc, 0xA0u);
        EXPECT_EQ(r[T1], 0x78u);
        EXPECT_EQ(r[A0], frame + 16);
        EXPECT_EQ(r[RA], 0xBFC03B78u);
    }
}

TEST_F(CdReadTest, WhatTheNativeVersionDoesNotTakeRunsTranslated) {
    psx_bios_cd_read_attach();
    // A block whose seek target would overflow: the translated body from
    // its start, which calls the seek through its stub.
    prepare({}, 1, 0x7FFFFF6Au);
    step(0);
    EXPECT_EQ(m.cpu.pc, kSeekStub);
    EXPECT_EQ(m.cpu.gpr[RA], 0xBFC03B78u);
    EXPECT_EQ(m.cpu.gpr[SP], kStack - 64);

    // A resume point of the translated body the native table does not list
    // (the seek retry): it continues with the registers as they are.
    m.cpu.gpr[S1] = 5;
    step(0xBFC03D00u);
    EXPECT_EQ(m.cpu.gpr[S1], 4u);
    EXPECT_EQ(m.cpu.pc, kSeekStub);
    PsxBiosCdReadStats st;
    psx_bios_cd_read_stats(&st);
    EXPECT_EQ(st.fallbacks, 2u);
    EXPECT_EQ(st.steps, 0u);
}

TEST_F(CdReadTest, WaitSkipsToTheNextEventOnlyOverTheBiosOwnEventTest) {
    psx_bios_cd_read_attach();
    prepare({}, 1, 0);
    m.cpu.gpr[V0] = 0;  // neither failure event fired: wait, then test again

    const uint64_t next = psx_idle_cycles_to_next_observable_event();
    ASSERT_GT(next, 64u) << "the wait needs room to skip";
    uint64_t before = psx_get_cycle_count();
    step(0xBFC03C10u);
    EXPECT_EQ(m.cpu.pc, 0xBFC03BDCu);
    EXPECT_EQ(psx_get_cycle_count() - before, 32u + std::min<uint64_t>(next - 32, 16384));

    // A patched dispatcher, vector or table entry: the conservative step.
    struct Patch {
        uint32_t address, value;
    };
    for (const Patch p : {Patch{0x49F8, 0xBFC05750u}, Patch{0xB4, 0x01000009u}, Patch{0x2AA8, 0x00095081u}}) {
        SCOPED_TRACE(p.address);
        const uint32_t old = ram_word(p.address);
        put_ram_word(p.address, p.value);
        m.cpu.gpr[V0] = 0;
        before = psx_get_cycle_count();
        step(0xBFC03C78u);
        EXPECT_EQ(m.cpu.pc, 0xBFC03B90u);
        EXPECT_EQ(psx_get_cycle_count() - before, 64u);
        put_ram_word(p.address, old);
    }
}

TEST_F(CdReadTest, WaitStopsAtTheVblankEvenWhileItsInterruptIsMasked) {
    // The vblank sets its status bit whether or not it is masked, so the
    // guest can see it: a wait never skips past it.
    psx_bios_cd_read_attach();
    prepare({}, 1, 0);
    ASSERT_EQ(i_mask & 1u, 0u);
    interrupts_set_cycles_since_vblank(0);
    interrupts_set_cycles_since_vblank(interrupts_cycles_to_vblank() - 1000);
    ASSERT_EQ(interrupts_cycles_to_vblank(), 1000u);
    m.cpu.gpr[V0] = 0;
    const uint64_t before = psx_get_cycle_count();
    step(0xBFC03C10u);
    EXPECT_EQ(m.cpu.pc, 0xBFC03BDCu);
    EXPECT_EQ(psx_get_cycle_count() - before, 1000u) << "the step's 32 cycles and a skip up to the vblank";
}

TEST_F(CdReadTest, WaitWithAnInterruptDueSkipsNothingAndDeliversIt) {
    // The exception vector jumps to a RAM handler at 0x100 that
    // acknowledges everything and returns to EPC.
    const uint32_t vector[4] = {0x3C1A8000u, 0x275A0100u, 0x03400008u, 0};
    const uint32_t handler[6] = {0x3C1A1F80u, 0xAF401070u, 0x401A7000u, 0, 0x03400008u, 0x42000010u};
    for (uint32_t i = 0; i < 4; ++i) put_ram_word(0x80 + 4 * i, vector[i]);
    for (uint32_t i = 0; i < 6; ++i) put_ram_word(0x100 + 4 * i, handler[i]);
    dirty_ram_mark_executable_range(0x100, 24);
    psx_bios_cd_read_attach();
    prepare({}, 1, 0);
    m.cpu.gpr[V0] = 0;
    const uint64_t next = psx_idle_cycles_to_next_observable_event();
    ASSERT_GT(next, 400u) << "the skip would have to be larger than the handler's cost";
    i_mask = 1u << 2;  // CD-ROM
    i_stat = 1u << 2;
    psx_irq_pending_refresh();
    m.cpu.cop0[12] = PSX_SR_IEC | PSX_SR_IM2;
    psx_irq_refresh_cause_ip2();
    const uint64_t before = psx_get_cycle_count();
    step(0xBFC03C10u);
    EXPECT_EQ(i_stat & (1u << 2), 0u) << "the guest's handler ran";
    EXPECT_EQ(m.cpu.cop0[14], 0xBFC03BDCu) << "interrupted at the resume point";
    EXPECT_LT(psx_get_cycle_count() - before, 32u + 200u);
    EXPECT_EQ(m.cpu.pc, 0xBFC03BDCu);
}

}  // namespace
