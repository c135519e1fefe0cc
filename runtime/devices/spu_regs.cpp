// SPU register window, sound RAM transfers, the IRQ address test, key-on and
// key-off, the SPU event ring and the full reset.
//
// Every access first catches the renderer up to the current guest cycle, so
// a register change takes effect at the first sample after it was made.

#include <string.h>

#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "devices/spu_state.h"

SpuState g_spu;
static SpuEvent s_spu_events[SPU_EVENT_RING];

namespace {

constexpr uint32_t kWindowBase = 0x1F801C00u;
constexpr uint32_t kRegEnd = 0x1F801E00u;       // end of the register file
constexpr uint32_t kVoiceVolEnd = 0x1F801E60u;  // end of the current-volume block

void latch_pair(uint32_t *latch, bool high, uint32_t value) {
    if (high)
        *latch = (*latch & 0xFFFFu) | ((value & 0xFFu) << 16);
    else
        *latch = (*latch & 0xFFFF0000u) | (value & 0xFFFFu);
}

// The register rules that follow the store. `idx` is the halfword register,
// `even` whether the access hit the register's even address.
void write_side_effects(uint32_t idx, uint16_t value, bool even) {
    if (idx < SPU_GUEST_VOICES * 8) {
        const uint32_t v = idx / 8;
        const uint32_t slot = idx & 7;
        if (slot == SPU_V_REPEAT) {
            g_spu.voices[v].repeat_addr = (uint32_t(value) * 8u) & 0x7FFF0u;
        } else if (slot == SPU_V_VOL_L || slot == SPU_V_VOL_R) {
            SpuSweepEnv &env = g_spu.sweep_voice_env[v][slot];
            env.counter = 0;
            if (!(value & 0x8000u)) env.level = int16_t(uint16_t(value * 2u));
        }
        return;
    }
    if (!even) return;
    switch (idx) {
        case SPU_R_MAIN_VOL_L:
        case SPU_R_MAIN_VOL_R: {
            SpuSweepEnv &env = g_spu.sweep_main_env[idx - SPU_R_MAIN_VOL_L];
            env.counter = 0;
            if (!(value & 0x8000u)) env.level = int16_t(uint16_t(value * 2u));
            break;
        }
        case SPU_R_REV_BASE:
            g_spu.rev_cur = uint32_t(value) * 8u;
            break;
        case SPU_R_KON_LO:
        case SPU_R_KON_HI: {
            const bool high = idx == SPU_R_KON_HI;
            latch_pair(&g_spu.kon_latch, high, value);
            const uint32_t bits = high ? (value & 0xFFu) : value;
            for (uint32_t b = 0; b < 16; ++b)
                if (bits & (1u << b)) spu_voice_key_on(b + (high ? 16u : 0u));
            break;
        }
        case SPU_R_KOFF_LO:
        case SPU_R_KOFF_HI: {
            const bool high = idx == SPU_R_KOFF_HI;
            latch_pair(&g_spu.koff_latch, high, value);
            const uint32_t bits = high ? (value & 0xFFu) : value;
            for (uint32_t b = 0; b < 16; ++b)
                if (bits & (1u << b)) spu_voice_key_off(b + (high ? 16u : 0u));
            break;
        }
        case SPU_R_TRANSFER_ADDR:
            g_spu.transfer_addr = (uint32_t(value) * 8u) & 0x7FFFFu;
            spu_irq_test(g_spu.transfer_addr, 2);
            break;
        case SPU_R_IRQ_ADDR:
            spu_irq_test(g_spu.transfer_addr, 2);
            break;
        case SPU_R_TRANSFER_FIFO: {
            spu_irq_test(g_spu.transfer_addr, 2);
            const uint32_t a = g_spu.transfer_addr;
            if (a + 1u <= 0x7FFFFu) {
                g_spu.spu_ram[a] = uint8_t(value);
                g_spu.spu_ram[a + 1] = uint8_t(value >> 8);
            }
            g_spu.transfer_addr = (a + 2u) & 0x7FFFFu;
            break;
        }
        case SPU_R_CONTROL:
            if (value & SPU_CTRL_IRQ_ENABLE)
                spu_irq_test(g_spu.transfer_addr, 2);
            else
                g_spu.irq_flag = 0;
            break;
        default:
            break;
    }
}

}  // namespace

void spu_irq_match(uint32_t address, uint32_t bytes) {
    if (bytes == 0) return;
    const uint32_t a = address & 0x7FFFFu;
    const uint16_t target = g_spu.spu_regs[SPU_R_IRQ_ADDR];
    for (uint32_t unit = a >> 3; unit <= (a + bytes - 1u) >> 3; ++unit) {
        if (uint16_t(unit) != target) continue;
        if (g_spu.irq_flag) return;
        g_spu.irq_flag = 1;
        const uint32_t byte_addr = (unit << 3) & 0x7FFFFu;
        device_irq_raise(9, byte_addr);
        spu_record_event(SPU_EVENT_IRQ, 0xFF, byte_addr);
        return;
    }
}

void spu_record_event(uint8_t kind, uint32_t voice, uint32_t address) {
    SpuEvent &e = s_spu_events[g_spu.event_idx & (SPU_EVENT_RING - 1u)];
    e.seq = g_spu.event_seq;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.voice = uint8_t(voice);
    e.address = address;
    if (voice < SPU_ALL_VOICES) {
        const uint16_t *r = spu_voice_regs(voice);
        e.pitch = r[SPU_V_PITCH];
        e.adsr_lo = r[SPU_V_ADSR_LO];
        e.adsr_hi = r[SPU_V_ADSR_HI];
        e.vol_l = r[SPU_V_VOL_L];
        e.vol_r = r[SPU_V_VOL_R];
    } else {
        e.pitch = e.adsr_lo = e.adsr_hi = e.vol_l = e.vol_r = 0;
    }
    g_spu.event_seq++;
    g_spu.event_idx++;
}

void spu_voice_key_on(uint32_t v) {
    SpuVoice &voice = g_spu.voices[v];
    const int32_t bank = voice.next_bank;
    memset(&voice, 0, sizeof voice);
    voice.bank = bank;
    voice.active = 1;
    voice.sample_index = 28;
    const uint16_t *r = spu_voice_regs(v);
    voice.block_addr = (uint32_t(r[SPU_V_START]) * 8u) & 0x7FFF0u;
    voice.repeat_addr = (uint32_t(r[SPU_V_REPEAT]) * 8u) & 0x7FFF0u;
    if (v < SPU_GUEST_VOICES) g_spu.endx_latch &= ~(1u << v);
    g_spu.key_on_count++;
    spu_record_event(SPU_EVENT_KEYON, v, voice.block_addr);
}

void spu_voice_key_off(uint32_t v) {
    SpuVoice &voice = g_spu.voices[v];
    if (!voice.active) return;
    spu_record_event(SPU_EVENT_KEYOFF, v, voice.block_addr);
    voice.env_phase = 3;
    voice.env_counter = 0;
}

extern "C" {

void spu_write(uint32_t address, uint32_t value) {
    spu_catch_up();
    audio_trace_event(AUDIO_EV_REG, int32_t(address), value);
    if (address < kWindowBase || address >= kRegEnd) return;
    const uint32_t idx = (address - kWindowBase) >> 1;
    const uint16_t v16 = uint16_t(value);
    g_spu.spu_regs[idx] = v16;
    write_side_effects(idx, v16, (address & 1u) == 0);
}

uint32_t spu_read(uint32_t address) {
    spu_catch_up();
    if (address >= kRegEnd && address < kVoiceVolEnd) {
        const uint32_t i = (address - kRegEnd) >> 1;
        const uint32_t v = i / 2, side = i & 1;
        return uint16_t(spu_volume_level(g_spu.spu_regs[v * 8 + side], &g_spu.sweep_voice_env[v][side]));
    }
    if (address < kWindowBase || address >= kRegEnd) return 0;
    const uint32_t idx = (address - kWindowBase) >> 1;
    const uint16_t stored = g_spu.spu_regs[idx];
    if (idx < SPU_GUEST_VOICES * 8) {
        const uint32_t v = idx / 8, slot = idx & 7;
        if ((slot == SPU_V_VOL_L || slot == SPU_V_VOL_R) && (stored & 0x8000u))
            return uint16_t(g_spu.sweep_voice_env[v][slot].level);
        if (slot == SPU_V_ENVX) return uint16_t(g_spu.voices[v].env_level);
        return stored;
    }
    switch (idx) {
        case SPU_R_STATUS: {
            const uint16_t ctrl = g_spu.spu_regs[SPU_R_CONTROL];
            uint32_t s = ctrl & 0x3Fu;
            if (g_spu.irq_flag) s |= 1u << 6;
            if (ctrl & (1u << 5)) s |= 1u << 7;
            if (g_spu.capture_pos & 0x200u) s |= 1u << 11;
            return s;
        }
        case SPU_R_MAIN_VOL_L:
        case SPU_R_MAIN_VOL_R:
            if (stored & 0x8000u) return uint16_t(g_spu.sweep_main_env[idx - SPU_R_MAIN_VOL_L].level);
            return stored;
        case SPU_R_CUR_MAIN_L:
        case SPU_R_CUR_MAIN_R: {
            const uint32_t side = idx - SPU_R_CUR_MAIN_L;
            return uint16_t(
                spu_volume_level(g_spu.spu_regs[SPU_R_MAIN_VOL_L + side], &g_spu.sweep_main_env[side]));
        }
        case SPU_R_ENDX_LO:
            return g_spu.endx_latch & 0xFFFFu;
        case SPU_R_ENDX_HI:
            return (g_spu.endx_latch >> 16) & 0xFFu;
        default:
            return stored;
    }
}

uint32_t spu_ctrl_read(void) { return g_spu.spu_regs[SPU_R_CONTROL]; }

void spu_dma_write(uint32_t word) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_test(a, 4);
    if (a + 3u <= 0x7FFFFu) memcpy(&g_spu.spu_ram[a], &word, 4);
    g_spu.transfer_addr = (a + 4u) & 0x7FFFFu;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_test(a, 4);
    uint32_t word = 0;
    if (a + 3u <= 0x7FFFFu) memcpy(&word, &g_spu.spu_ram[a], 4);
    g_spu.transfer_addr = (a + 4u) & 0x7FFFFu;
    return word;
}

int spu_dma_ready(void) { return 1; }

uint8_t *spu_get_ram(void) { return g_spu.spu_ram; }
uint8_t *spu_get_ram_ptr(void) { return g_spu.spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t pos, void *dst, uint32_t len) {
    if (!dst || pos > 0x7FFFFu) return 0;
    if (len > SPU_RAM_BYTES - pos) len = SPU_RAM_BYTES - pos;
    memcpy(dst, &g_spu.spu_ram[pos], len);
    return len;
}

uint64_t spu_event_total(void) { return g_spu.event_seq; }

uint32_t spu_event_get(SpuEvent *out, uint32_t n) {
    if (!out || n == 0 || g_spu.event_seq == 0) return 0;
    uint64_t count = n;
    if (count > g_spu.event_seq) count = g_spu.event_seq;
    if (count > SPU_EVENT_RING) count = SPU_EVENT_RING;
    const uint64_t first = g_spu.event_seq - count;
    for (uint64_t i = 0; i < count; ++i) out[i] = s_spu_events[(first + i) & (SPU_EVENT_RING - 1u)];
    return uint32_t(count);
}

void spu_event_reset(void) {
    // Only slots that were ever written can hold anything.
    const uint64_t used = g_spu.event_seq < SPU_EVENT_RING ? g_spu.event_seq : SPU_EVENT_RING;
    memset(s_spu_events, 0, size_t(used) * sizeof(SpuEvent));
    g_spu.event_seq = 0;
    g_spu.event_idx = 0;
}

void spu_init(void) {
    spu_free_sample_banks();
    g_spu.sample_bank_epoch++;
    if (g_spu.sample_bank_epoch == 0) g_spu.sample_bank_epoch = 1;

    spu_event_reset();
    memset(g_spu.spu_ram, 0, sizeof g_spu.spu_ram);
    memset(g_spu.spu_regs, 0, sizeof g_spu.spu_regs);
    memset(g_spu.voices, 0, sizeof g_spu.voices);
    memset(g_spu.sweep_voice_env, 0, sizeof g_spu.sweep_voice_env);
    memset(g_spu.sweep_main_env, 0, sizeof g_spu.sweep_main_env);
    spu_private_voices_clear();
    g_spu.kon_latch = g_spu.koff_latch = g_spu.endx_latch = g_spu.key_on_count = 0;
    g_spu.transfer_addr = 0;
    g_spu.irq_flag = 0;
    g_spu.noise_lfsr = 0;
    g_spu.noise_timer = 0;
    g_spu.rev_cur = 0;
    g_spu.rev_phase = 0;
    g_spu.rev_in_hold_l = g_spu.rev_in_hold_r = 0;
    g_spu.rev_out_l = g_spu.rev_out_r = 0;
    g_spu.capture_pos = 0;
    g_spu.render_frames = g_spu.nonzero_frames = 0;
    g_spu.last_peak = g_spu.peak = 0;
    spu_cd_ring_clear();
    spu_shadow_tap_clear();
    spu_shadow_reset();

    g_spu.s_clock = 0;
    g_spu.s_clock_valid = 0;
    g_spu.s_catching_up = 0;
    spu_output_flush();
}

}  // extern "C"
