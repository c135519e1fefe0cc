// The native disc read routine: a dispatch on the resume address (segment
// bits ignored) over the steps of the BIOS's read loop, with all state in
// the guest's registers and its 64-byte stack frame so that the translated
// body can take over at any step and hand back at the next call return.

#include "native/bios_cd_read.h"

#include "core/core_native_hooks.h"
#include "core/idle_skip.h"
#include "native/guest_reg_numbers.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

using namespace guest_regs;

constexpr uint32_t kSegmentMask = 0x1FFFFFFFu;
constexpr uint32_t kRomSegment = 0xA0000000u;  // resume addresses in ra: 0xBFC03xxx
constexpr uint32_t kRetries = 99999, kAfterSuccess = 176, kReadRetries = 10;
constexpr uint32_t kEventDone = 0x4BE0, kEventFailure1 = 0x4BD4, kEventFailure2 = 0x4BD8;
constexpr uint32_t kMaxSkip = 16384, kShortSkip = 32, kStepCost = 32;

PsxBiosCdReadStats s_stats;

uint32_t kernel_word(CPUState *cpu, uint32_t address) { return cpu->read32(0x80000000u | address); }

// A BIOS service call: function number in t1, return to `resume`, the
// dispatcher continues at the table vector.
void call(CPUState *cpu, uint32_t vector, uint32_t function, uint32_t resume) {
    cpu->gpr[T1] = function;
    cpu->gpr[RA] = kRomSegment | resume;
    cpu->pc = vector;
}

void seek(CPUState *cpu) {
    cpu->gpr[A0] = cpu->gpr[SP] + 16;
    call(cpu, 0xA0, 0x78, 0x1FC03B78u);
}

void read_start(CPUState *cpu) {
    cpu->gpr[A0] = cpu->gpr[S0];
    cpu->gpr[A1] = cpu->read32(cpu->gpr[SP] + 72);
    cpu->gpr[A2] = 0x80;
    call(cpu, 0xA0, 0x7E, 0x1FC03BC4u);
}

void test_event(CPUState *cpu, uint32_t descriptor, uint32_t resume) {
    cpu->gpr[A0] = kernel_word(cpu, descriptor);
    call(cpu, 0xB0, 0x0B, resume);
}

void system_error(CPUState *cpu, uint32_t code, uint32_t resume) {
    cpu->gpr[A0] = 0x44;
    cpu->gpr[A1] = code;
    call(cpu, 0xA0, 0xA1, resume);
}

void finish(CPUState *cpu, uint32_t result) {
    uint32_t *r = cpu->gpr;
    const uint32_t sp = r[SP];
    r[V0] = result;
    r[RA] = cpu->read32(sp + 60);
    for (uint32_t i = 0; i < 8; ++i) r[S0 + i] = cpu->read32(sp + 28 + 4 * i);
    r[SP] = sp + 64;
    cpu->pc = r[RA];
}

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); }

void enter(CPUState *cpu) {
    uint32_t *r = cpu->gpr;
    const uint32_t frame = r[SP] - 64;
    cpu->write32(frame + 60, r[RA]);
    for (uint32_t i = 0; i < 8; ++i) cpu->write32(frame + 28 + 4 * i, r[S0 + i]);
    cpu->write32(frame + 72, r[A2]);
    const uint32_t block = r[A1] + 150;
    cpu->write8(frame + 16, bcd(block / 4500));
    cpu->write8(frame + 17, bcd(block % 4500 / 75));
    cpu->write8(frame + 18, bcd(block % 75));
    r[SP] = frame;
    r[S4] = 0x10000;
    r[S0] = r[A0];
    r[S2] = kReadRetries;
    r[S3] = 0xA0;
    r[S1] = kRetries;
    seek(cpu);
}

// The guest's B0 dispatcher and its event test are the BIOS's own code, so
// an event can only come from a device: skipping to the next event is safe.
bool event_test_intact(CPUState *cpu) {
    static constexpr uint32_t kDispatcher[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                                                0x8D4A0000u, 0x240800B0u, 0x01400008u, 0x00000000u};
    if (kernel_word(cpu, 0xB0) != 0x24082AA0u || kernel_word(cpu, 0xB4) != 0x01000008u ||
        kernel_word(cpu, 0xB8) != 0)
        return false;
    if ((kernel_word(cpu, 0x49F8) & kSegmentMask) != 0x1FC0574Cu) return false;
    for (uint32_t i = 0; i < 8; ++i)
        if (kernel_word(cpu, 0x2AA0 + 4 * i) != kDispatcher[i]) return false;
    return true;
}

// Idle wait before re-testing at `resume`: unless an interrupt is due, guest
// time moves to the next observable event (or by the conservative step),
// then the interrupt check point may deliver what the guest waits for.
void wait(CPUState *cpu, uint32_t resume) {
    ++s_stats.waits;
    if (psx_interrupt_delivery_needed(cpu)) {
        ++s_stats.interrupt_waits;
    } else {
        uint32_t skip = kShortSkip;
        if (event_test_intact(cpu)) {
            skip = psx_idle_cycles_to_next_observable_event();
            skip = skip < 1 ? 1 : skip > kMaxSkip ? kMaxSkip : skip;
        } else {
            ++s_stats.short_waits;
        }
        s_stats.skipped_cycles += skip;
        psx_advance_cycles(skip);
    }
    psx_check_interrupts_at(cpu, resume);
    cpu->pc = resume;
}

}  // namespace

extern "C" {

static void native_routine(CPUState *cpu, uint32_t key, PsxTranslatedFn translated) {
    if (key == PSX_BIOS_CD_READ_ENTRY)
        psx_bios_cd_read_step(cpu, translated);
    else
        translated(cpu);
}

void psx_bios_cd_read_step(CPUState *cpu, PsxTranslatedFn translated) {
    psx_cpu_charge(kStepCost);
    uint32_t *r = cpu->gpr;
    const uint32_t at = cpu->pc & kSegmentMask;
    const uint32_t v0 = r[V0];
    switch (at) {
        case 0:
        case PSX_BIOS_CD_READ_ENTRY:
            // Past this block the seek target overflows; the BIOS's own code
            // decides what happens.
            if (r[A1] > 0x7FFFFF69u) {
                ++s_stats.fallbacks;
                translated(cpu);
                return;
            }
            enter(cpu);
            break;
        case 0x1FC03B68u:
            r[S1] = kRetries;
            seek(cpu);
            break;
        case 0x1FC03B70u:
            seek(cpu);
            break;
        case 0x1FC03B78u:
            if (v0) {
                r[S1] = kAfterSuccess;
                r[S5] = r[S6] = 0;
                test_event(cpu, kEventDone, 0x1FC03B9Cu);
            } else if (--r[S1] == 0) {
                system_error(cpu, 0x0B, 0x1FC03C38u);
            } else {
                seek(cpu);
            }
            break;
        case 0x1FC03B90u:
            test_event(cpu, kEventDone, 0x1FC03B9Cu);
            break;
        case 0x1FC03B9Cu:
            if (v0) {
                r[S1] = kRetries;
                r[S6] = 0xA0;
                read_start(cpu);
            } else {
                test_event(cpu, kEventFailure1, 0x1FC03C78u);
            }
            break;
        case 0x1FC03BB4u:
            read_start(cpu);
            break;
        case 0x1FC03BC4u:
            if (v0) {
                r[S1] = kAfterSuccess;
                r[S6] = r[S7] = 0;
                test_event(cpu, kEventDone, 0x1FC03BE8u);
            } else if (--r[S1] == 0) {
                system_error(cpu, 0x0C, 0x1FC03CB0u);
            } else {
                read_start(cpu);
            }
            break;
        case 0x1FC03BDCu:
            test_event(cpu, kEventDone, 0x1FC03BE8u);
            break;
        case 0x1FC03BE8u:
            if (v0)
                finish(cpu, r[S0]);
            else
                test_event(cpu, kEventFailure1, 0x1FC03BFCu);
            break;
        case 0x1FC03BFCu:
            if (v0) {
                --r[S2];
                system_error(cpu, 0x16, 0x1FC03CD0u);
            } else {
                test_event(cpu, kEventFailure2, 0x1FC03C10u);
            }
            break;
        case 0x1FC03C10u:
            if (v0)
                system_error(cpu, 0x17, 0x1FC03C90u);
            else
                wait(cpu, 0xBFC03BDCu);
            break;
        case 0x1FC03C78u:
            if (v0)
                system_error(cpu, 0x0C, 0x1FC03C90u);
            else
                wait(cpu, 0xBFC03B90u);
            break;
        case 0x1FC03CD0u:
            if (r[S2] == 0) {
                system_error(cpu, 0x0C, 0x1FC03CE4u);
            } else {
                r[S1] = kRetries;
                seek(cpu);
            }
            break;
        case 0x1FC03C38u:
        case 0x1FC03C90u:
        case 0x1FC03CB0u:
        case 0x1FC03CE4u:
            finish(cpu, 0xFFFFFFFFu);
            break;
        default:
            ++s_stats.fallbacks;
            translated(cpu);
            return;
    }
    ++s_stats.steps;
}

void psx_bios_cd_read_attach(void) { g_core_native_hooks.psx_bios_native_routine = native_routine; }

void psx_bios_cd_read_stats(PsxBiosCdReadStats *out) {
    if (out) *out = s_stats;
}

void psx_bios_cd_read_reset_stats(void) { s_stats = {}; }

}  // extern "C"
