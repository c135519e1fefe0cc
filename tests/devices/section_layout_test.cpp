// Golden layouts of the SPU, root counter, DMA, serial port and MDEC state
// sections: each section is built from its layout table alone, must be
// accepted, land in the right state and come back byte for byte; and a
// section with a count or index out of bounds changes nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/section_golden.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "psx_cycles.h"
#include "spu_test_util.h"

using section_golden::bytes;
using section_golden::field;
using section_golden::Field;
using section_golden::zeros;
using Bytes = std::vector<uint8_t>;

namespace {

// Stores the low byte first, as the sections do: put(c, 36, 2, 0xFFFE) writes FE at 36 and FF at
// 37. The caller keeps offset + width within b, as nothing is checked here.
void put(Bytes &b, uint32_t offset, uint32_t width, uint64_t v) {
    for (uint32_t i = 0; i < width; ++i) b[offset + i] = uint8_t(v >> (8 * i));
}

// ---- SPU ----

class SpuSectionLayout : public spu_test::SpuTest {};

// One voice record (114 bytes) at `at`, with its two volume sweeps.
void add_voice(std::vector<Field> &f, uint32_t at, SpuVoice &v, SpuSweepEnv (&sweep)[2], uint32_t bank) {
    // Offsets are relative to `at`, which lets the public and the private voices share this list.
    // Each entry refers to live state, so expect_state can compare it after a load.
    f.push_back(field("active", at, 4, v.active));
    f.push_back(field("block address", at + 4, 4, v.block_addr));
    f.push_back(field("repeat address", at + 8, 4, v.repeat_addr));
    // The bank and next bank add up to 31, an odd sum, so they are never equal and swapped offsets
    // would show. Voice 5 gets 5 and 26.
    f.push_back(field("bank", at + 12, 4, v.bank, bank));
    f.push_back(field("next bank", at + 16, 4, v.next_bank, 31 - bank));
    // The gap up to the history at 76 is 56 bytes, or 28 samples of 2 bytes; the history then
    // fills 6 bytes, up to 82.
    f.push_back(field("samples", at + 20, 2, v.samples));
    f.push_back(field("history", at + 76, 2, v.history));
    f.push_back(field("sample index", at + 82, 4, v.sample_index));
    f.push_back(field("pitch counter", at + 86, 4, v.pitch_counter));
    f.push_back(field("s1", at + 90, 2, v.s1));
    f.push_back(field("s2", at + 92, 2, v.s2));
    f.push_back(field("block flags", at + 94, 1, v.block_flags));
    f.push_back(field("envelope level", at + 95, 2, v.env_level));
    f.push_back(field("envelope counter", at + 97, 4, v.env_counter));
    f.push_back(field("phase", at + 101, 1, v.env_phase));
    // A sweep takes 6 bytes, a 2-byte level and a 4-byte counter, so the pair fills 102 to 113 and
    // ends the record.
    f.push_back(field("left sweep level", at + 102, 2, sweep[0].level));
    f.push_back(field("left sweep counter", at + 104, 4, sweep[0].counter));
    f.push_back(field("right sweep level", at + 108, 2, sweep[1].level));
    f.push_back(field("right sweep counter", at + 110, 4, sweep[1].counter));
}

TEST_F(SpuSectionLayout, LongFormFieldsSitWhereTheLayoutPutsThem) {
    std::vector<Field> f;
    f.push_back(field("registers", 0, 2, g_spu.spu_regs));
    // The registers fill the first 512 bytes. The 24 records of 114 bytes follow and end at 512 +
    // 2736 = 3248, where the single fields begin.
    for (uint32_t v = 0; v < 24; ++v)
        add_voice(f, 512 + v * 114, g_spu.voices[v], g_spu.sweep_voice_env[v], v);
    f.push_back(field("transfer address", 3248, 4, g_spu.transfer_addr));
    f.push_back(field("key-on count", 3252, 4, g_spu.key_on_count));
    f.push_back(field("ENDX latch", 3256, 4, g_spu.endx_latch));
    f.push_back(field("KON latch", 3260, 4, g_spu.kon_latch));
    f.push_back(field("KOFF latch", 3264, 4, g_spu.koff_latch));
    f.push_back(field("IRQ flag", 3268, 1, g_spu.irq_flag));
    f.push_back(field("noise LFSR", 3269, 2, g_spu.noise_lfsr));
    f.push_back(field("noise timer", 3271, 4, g_spu.noise_timer));
    f.push_back(field("reverb position", 3275, 4, g_spu.rev_cur));
    f.push_back(field("reverb phase", 3279, 1, g_spu.rev_phase));
    f.push_back(field("reverb hold left", 3280, 4, g_spu.rev_in_hold_l));
    f.push_back(field("reverb hold right", 3284, 4, g_spu.rev_in_hold_r));
    f.push_back(field("reverb out left", 3288, 4, g_spu.rev_out_l));
    f.push_back(field("reverb out right", 3292, 4, g_spu.rev_out_r));
    f.push_back(field("capture position", 3296, 4, g_spu.capture_pos));
    f.push_back(field("main sweep left level", 3300, 2, g_spu.sweep_main_env[0].level));
    f.push_back(field("main sweep left counter", 3302, 4, g_spu.sweep_main_env[0].counter));
    f.push_back(field("main sweep right level", 3306, 2, g_spu.sweep_main_env[1].level));
    f.push_back(field("main sweep right counter", 3308, 4, g_spu.sweep_main_env[1].counter));
    // A private voice takes 131 bytes: 16 of registers, 1 of mode and a voice record of 114. The
    // block runs from 3312 to 3312 + 24 * 131 = 6456.
    for (uint32_t i = 0; i < 24; ++i) {
        const uint32_t at = 3312 + i * 131;
        f.push_back(field("private registers", at, 2, g_spu.private_regs[i]));
        // Goes through the modes 0 to 3 in turn, so neighbouring voices differ.
        f.push_back(field("private mode", at + 16, 1, g_spu.private_modes[i], i % 4));
        // Private voices come after the 24 public ones in both state arrays. Their banks count
        // down from 31, the reverse of the public voices' order.
        add_voice(f, at + 17, g_spu.voices[24 + i], g_spu.sweep_voice_env[24 + i], 31 - i);
    }
    // Given as plain bytes because the state keeps a clock instead of this number; the check on
    // s_clock below covers it.
    f.push_back(bytes("pending cycles", 6456, 4, 500));
    const Bytes section = section_golden::build(f, 6460);

    // Has to be set before the read, which turns the 500 pending cycles into a clock value: 100000
    // - 500 = 99500. It stays unchanged until the write, so the same 500 comes out again.
    psx_cycle_count = 100000;
    ASSERT_EQ(spu_snapshot_read(section.data(), 6460), 1);
    section_golden::expect_state(f);
    // The field list has no entry for this flag; loading the long form must leave it set.
    EXPECT_EQ(g_spu.private_enabled, 1);
    EXPECT_EQ(g_spu.s_clock, 100000u - 500u);
    // Sized from the state after the load. The comparison below holds only if that size is 6460
    // again.
    Bytes back(spu_snapshot_bytes());
    spu_snapshot_write(back.data());
    EXPECT_EQ(back, section);
}

// ---- Root counters ----

TEST(TimersSectionLayout, FieldsSitWhereTheLayoutPutsThemAndBadPhasesChangeNothing) {
    // These start without values. The fields refer to them, and timers_get_snapshot() must fill
    // them before expect_state() compares.
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    const std::vector<Field> f = {
        field("counts", 0, 2, count),
        field("modes", 6, 4, mode),
        field("targets", 18, 2, target),
        field("toggle 0", 24, 4, toggle[0], 1),
        field("toggle 1", 28, 4, toggle[1], 0),
        field("toggle 2", 32, 4, toggle[2], 1),
        field("dot-clock remainder", 36, 4, frac[0], 4),  // the largest of each
        field("line remainder", 40, 4, frac[1], 2156),
        field("divide-by-8 remainder", 44, 4, frac[2], 7),
    };
    const Bytes section = section_golden::build(f, TIMERS_SNAPSHOT_BYTES);
    timers_init();
    ASSERT_EQ(timers_snapshot_read(section.data(), TIMERS_SNAPSHOT_BYTES), 1);
    timers_get_snapshot(count, mode, target, toggle, frac);
    section_golden::expect_state(f);
    Bytes back(TIMERS_SNAPSHOT_BYTES);
    timers_snapshot_write(back.data());
    EXPECT_EQ(back, section);

    // Each value is just outside what the counter can hold: a toggle is 0 or 1, and the remainders
    // end at 4, 2156 and 7, the values loaded above. 0xFFFFFFFF would be -1 if taken as signed.
    const struct {
        uint32_t offset;
        uint32_t value;
    } bad[] = {{24, 2}, {32, 0xFFFFFFFFu}, {36, 5}, {40, 2157}, {44, 8}};
    // Each case starts from the accepted section with one word replaced. The state must still
    // write out as that section, so the refused value has not been stored.
    for (const auto &b : bad) {
        Bytes c = section;
        put(c, b.offset, 4, b.value);
        EXPECT_EQ(timers_snapshot_read(c.data(), TIMERS_SNAPSHOT_BYTES), 0) << b.offset;
        timers_snapshot_write(back.data());
        EXPECT_EQ(back, section) << b.offset;
    }
}

// ---- DMA ----

std::vector<Field> dma_fields() {
    // All entries are plain bytes, since this state is seen only through dma_debug_get_state() and
    // the written section. Three registers of 4 bytes for 7 channels take 84 bytes, which puts
    // DPCR at 84.
    std::vector<Field> f;
    for (uint32_t ch = 0; ch < 7; ++ch) {
        f.push_back(bytes("MADR", 12 * ch, 4));
        f.push_back(bytes("BCR", 12 * ch + 4, 4));
        f.push_back(bytes("CHCR", 12 * ch + 8, 4));
    }
    f.push_back(bytes("DPCR", 84, 4));
    f.push_back(bytes("DICR", 88, 4, 0x1F000043u));  // flags and enables, no master flag
    for (uint32_t at : {92u, 110u, 128u}) {          // MDEC in, MDEC out, CD-ROM
        // One record takes 1 + 1 + 4 * 4 = 18 bytes, so the three start at 92, 110 and 128 and end
        // at 146, where the walk begins.
        f.push_back(bytes("transfer active", at, 1, 1));
        f.push_back(bytes("transfer started", at + 1, 1, 1));
        f.push_back(bytes("total words", at + 2, 4));
        f.push_back(bytes("remaining words", at + 6, 4));
        f.push_back(bytes("cycle credit", at + 10, 4));
        f.push_back(bytes("start address", at + 14, 4));
    }
    // While the walk is inactive, channel 2 reports its delayed completion, which the test relies
    // on. The other walk fields are still stored and must come back.
    f.push_back(bytes("walk active", 146, 1, 0));
    // The highest state accepted; the test below has 4 refused.
    f.push_back(bytes("walk state", 147, 1, 3));
    f.push_back(bytes("walk emit", 148, 1, 1));
    f.push_back(bytes("walk error", 149, 1, 1));
    f.push_back(bytes("walk head", 150, 4));
    f.push_back(bytes("walk node", 154, 4));
    f.push_back(bytes("walk next", 158, 4));
    // The node size and the words done are both 255, the largest pair accepted: done may equal the
    // size but not pass it.
    f.push_back(bytes("walk node words", 162, 4, 255));
    f.push_back(bytes("walk words done", 166, 4, 255));
    f.push_back(bytes("walk wait", 170, 4));
    f.push_back(bytes("walk nodes", 174, 4));
    f.push_back(bytes("walk node limit", 178, 4));
    f.push_back(bytes("walk steps", 182, 4));
    f.push_back(bytes("walk table slot", 186, 4));
    // A record takes 9 bytes: the pending flag, then words and cycles of 4 bytes each. Channel 3
    // has its flag at 190 + 27 = 217, its words at 218 and its cycles at 222.
    for (uint32_t ch = 0; ch < 7; ++ch) {
        f.push_back(bytes("delayed pending", 190 + 9 * ch, 1, 1));
        f.push_back(bytes("delayed words", 191 + 9 * ch, 4));
        f.push_back(bytes("delayed cycles", 195 + 9 * ch, 4));
    }
    return f;
}

// The inverse of put() for 4 bytes. Each byte is widened to uint32_t before the shift, because a
// plain uint8_t becomes a signed int, where a high byte of 0x80 or more shifted by 24 would reach
// the sign bit.
uint32_t word_at(const Bytes &b, uint32_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(DmaSectionLayout, FieldsSitWhereTheLayoutPutsThemAndBadWalksChangeNothing) {
    const Bytes section = section_golden::build(dma_fields(), DMA_SNAPSHOT_BYTES);
    dma_init();
    ASSERT_EQ(dma_snapshot_read(section.data(), DMA_SNAPSHOT_BYTES), 1);
    DmaDebugState st;
    dma_debug_get_state(&st);
    // DPCR was listed without a value of its own, so the expected one is taken from the built
    // section.
    EXPECT_EQ(st.dpcr, word_at(section, 84));
    EXPECT_EQ(st.dicr, 0x1F000043u);
    for (uint32_t ch = 0; ch < 7; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(st.ch[ch].madr, word_at(section, 12 * ch));
        EXPECT_EQ(st.ch[ch].bcr, word_at(section, 12 * ch + 4));
        EXPECT_EQ(st.ch[ch].chcr, word_at(section, 12 * ch + 8));
        // Holds for all seven channels, as the section marks both the three transfers active and
        // each delayed completion pending.
        EXPECT_EQ(st.ch[ch].active, 1u);
        // Gradual transfers show their own record; the others (the walk is
        // idle) their delayed completion.
        const uint32_t transfer = ch == 0 ? 92 : ch == 1 ? 110 : ch == 3 ? 128 : 0;
        // Zero stands for a channel without a record of its own, which works because no such
        // record starts at offset 0. Channel 3 is compared with bytes 134 and 138, channel 2 with
        // 209 and 213.
        if (transfer) {
            EXPECT_EQ(st.ch[ch].remaining_words, word_at(section, transfer + 6));
            EXPECT_EQ(st.ch[ch].cycles_accum, word_at(section, transfer + 10));
        } else {
            EXPECT_EQ(st.ch[ch].remaining_words, word_at(section, 191 + 9 * ch));
            EXPECT_EQ(st.ch[ch].cycles_accum, word_at(section, 195 + 9 * ch));
        }
    }
    Bytes back(DMA_SNAPSHOT_BYTES);
    dma_snapshot_write(back.data());
    EXPECT_EQ(back, section);

    // The width matters: the walk state is a single byte, so a 4-byte write there would also
    // change the emit and error flags and the head address behind it.
    const struct {
        const char *what;
        uint32_t offset, width, value;
    } bad[] = {
        {"walk state", 147, 1, 4},
        {"node words past a node", 162, 4, 256},
        {"words done past the node", 166, 4, 256},
        {"words done, negative", 166, 4, 0xFFFFFFFFu},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        Bytes c = section;
        put(c, b.offset, b.width, b.value);
        EXPECT_EQ(dma_snapshot_read(c.data(), DMA_SNAPSHOT_BYTES), 0);
        dma_snapshot_write(back.data());
        EXPECT_EQ(back, section);
    }
}

// ---- Serial port ----

// Card protocol record (143 bytes): state, command, sector and its two
// bytes, the sector buffer, data index, checksum, FLAG.
void add_card_record(std::vector<Field> &f, uint32_t at, uint32_t state, uint32_t index) {
    // The 128-byte buffer runs from 9 to 136, so the index follows at 137. State and index are
    // parameters so that the two saved records differ and cannot be mistaken for each other.
    f.push_back(bytes("card state", at, 4, state));
    f.push_back(bytes("card command", at + 4, 1));
    f.push_back(bytes("card sector", at + 5, 2));
    f.push_back(bytes("sector high byte", at + 7, 1));
    f.push_back(bytes("sector low byte", at + 8, 1));
    f.push_back(bytes("sector buffer", at + 9, 1, 0x30, 128));
    f.push_back(bytes("data index", at + 137, 4, index));
    f.push_back(bytes("checksum", at + 141, 1));
    f.push_back(bytes("FLAG", at + 142, 1));
}

// Many values sit at the edge of what is accepted: pad type 3, pad machine state 2, type requests
// -1 and 3, card state 22 and data index 128. The working card record is written out here instead
// of through add_card_record(), because it has the slot at 42 between state and command. That
// makes it 147 bytes, from 38 to 184.
std::vector<Field> sio_fields() {
    std::vector<Field> f = {
        bytes("TX data", 0, 1),
        bytes("RX data", 1, 1),
        bytes("STAT", 2, 2),
        bytes("MODE", 4, 2),
        bytes("CTRL", 6, 2),
        bytes("BAUD", 8, 2),
        bytes("pad types", 10, 1, 2, 2),  // 2, 3
        bytes("connected", 12, 1, 3),
        bytes("pad machine state", 13, 4, 2),
        bytes("selected port", 17, 4, 1),
        bytes("pad response", 21, 1, 0x41, 8),
        bytes("response length", 29, 1, 8),
        bytes("response index", 30, 1, 3),
        bytes("pad command", 31, 1),
        bytes("in configuration", 32, 1, 0, 2),  // 0, 1
        bytes("type request 0", 34, 2, 0xFFFF),  // -1
        bytes("type request 1", 36, 2, 3),
        bytes("card state", 38, 4, 22),
        bytes("card slot", 42, 4, 1),
        bytes("card command", 46, 1),
        bytes("card sector", 47, 2),
        bytes("sector high byte", 49, 1),
        bytes("sector low byte", 50, 1),
        bytes("sector buffer", 51, 1, 0x90, 128),
        bytes("data index", 179, 4, 128),
        bytes("checksum", 183, 1),
        bytes("FLAG", 184, 1),
    };
    // The saved records fill 185 to 327 and 328 to 470, so the next field starts at 471.
    add_card_record(f, 185, 7, 0);
    add_card_record(f, 328, 21, 127);
    // The fields from 541 on must keep their places: sio_pad_test.cpp has sections accepted that
    // end at 541, 557 and 561, each a boundary between these fields. The motor maps take 12 bytes,
    // 6 for each port, and the later entries one byte a port up to 565.
    const std::vector<Field> rest = {
        bytes("active device", 471, 4, 2),
        bytes("timing active", 475, 4, 1),
        bytes("shift active", 479, 4, 1),
        bytes("shift byte", 483, 1),
        bytes("shift remaining", 484, 4, 300),
        bytes("byte buffered", 488, 4, 1),
        bytes("buffered byte", 492, 1),
        bytes("shift ack interrupt", 493, 4, 0),
        bytes("buffered ack interrupt", 497, 4, 1),
        bytes("ack pending", 501, 4, 1),
        bytes("ack remaining", 505, 4, 90),
        bytes("pending ack interrupt", 509, 4, 1),
        bytes("bus owner", 513, 4, 2),
        bytes("bus byte index", 517, 4, 4),
        bytes("counted delay pending", 521, 4, 1),
        bytes("counted countdown", 525, 4, 6),
        bytes("ack visibility", 529, 4, 2),
        bytes("interrupt source", 533, 1),
        bytes("interrupt port", 534, 1),
        bytes("interrupt delay", 535, 1),
        bytes("interrupt card state", 536, 1),
        bytes("interrupt byte sequence", 537, 4),
        bytes("motor maps", 541, 1, 0x10, 12),
        bytes("rumble small", 553, 1, 0x60, 2),
        bytes("rumble large", 555, 1, 0xC0, 2),
        bytes("wheel position", 557, 1, 0x21, 2),
        bytes("motor command", 559, 1, 0x35, 2),
        bytes("mode lock", 561, 1, 0, 2),      // 0, 1
        bytes("analog device", 563, 1, 1, 2),  // 1, 2
    };
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

TEST(SioSectionLayout, FieldsSitWhereTheLayoutPutsThemAndBadIndicesChangeNothing) {
    const Bytes section = section_golden::build(sio_fields(), SIO_SNAPSHOT_BYTES);
    sio_init();
    // Validation is called on its own first, so a refused section is told apart from a failed
    // load.
    ASSERT_EQ(sio_snapshot_validate(section.data(), SIO_SNAPSHOT_BYTES), 1);
    ASSERT_EQ(sio_snapshot_read(section.data(), SIO_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(sio_peek_rx_data(), section[1]);
    EXPECT_EQ(sio_peek_stat(), section[2] | section[3] << 8);
    EXPECT_EQ(sio_peek_ctrl(), section[6] | section[7] << 8);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2u);
    // Only entries 2 to 8 are compared here; each is named beside its check.
    int64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[2], 1);    // shift active
    EXPECT_EQ(pace[3], 300);  // shift remaining
    EXPECT_EQ(pace[4], 1);    // byte buffered
    EXPECT_EQ(pace[5], 1);    // acknowledge pending
    EXPECT_EQ(pace[6], 90);   // acknowledge remaining
    EXPECT_EQ(pace[7], 2);    // bus owner
    EXPECT_EQ(pace[8], 4);    // bus byte index
    uint32_t counted = 0;
    int32_t countdown = 0;
    uint16_t stat = 0, ctrl = 0;
    int card = 0;
    sio_get_freeze_diag(&counted, &countdown, &stat, &ctrl, &card);
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(countdown, 6);
    // The stored lock bytes are 0 and 1, so reading the wrong port would give the wrong answer.
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    EXPECT_EQ(sio_get_pad_mode_locked(1), 1);
    for (int port = 0; port < 2; ++port) {
        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(port, &small, &large);
        EXPECT_EQ(small, 0x60 + port);
        EXPECT_EQ(large, 0xC0 + port);
    }
    // Starts at 9 so that the 0 expected below has to come from the call.
    uint8_t command = 0, strength = 9;
    sio_get_pad_jogcon_motor(0, &command, &strength);  // port 0 holds the wheel (type 2)
    EXPECT_EQ(command, 0x35);
    EXPECT_EQ(strength, 0);  // not saved: a load stops the motor
    Bytes back(SIO_SNAPSHOT_BYTES);
    sio_snapshot_write(back.data());
    EXPECT_EQ(back, section);

    // Most values are one past the limit, such as card state 23 or data index 129. The type
    // request 0xFFFE is -2, below the -1 that is accepted, and 0x80000000 is negative as a signed
    // state. The second saved record begins at 328, so its index is at 465.
    const struct {
        const char *what;
        uint32_t offset, width, value;
    } bad[] = {
        {"pad type", 11, 1, 4},
        {"pad machine state", 13, 4, 3},
        {"type request", 36, 2, 0xFFFE},
        {"card state", 38, 4, 23},
        {"card slot", 42, 4, 2},
        {"card data index", 179, 4, 129},
        {"saved record state", 328, 4, 0x80000000u},
        {"saved record data index", 328 + 137, 4, 129},
        {"active device", 471, 4, 3},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        Bytes c = section;
        put(c, b.offset, b.width, b.value);
        EXPECT_EQ(sio_snapshot_read(c.data(), SIO_SNAPSHOT_BYTES), 0);
        sio_snapshot_write(back.data());
        EXPECT_EQ(back, section);
    }
}

// ---- MDEC ----

TEST(MdecSectionLayout, HeaderAndDataSitWhereTheLayoutPutsThem) {
    // The tables fix the later offsets: 64 bytes of luma from 68, 64 of chroma from 132 and 64
    // halfwords of scale from 196 end at 324. The data at the end follows the two counts: 3
    // parameters of 2 bytes fill 340 to 345 and 5 output bytes 346 to 350, giving 351 in all.
    // Changing a count moves the output and the total.
    const std::vector<Field> f = {
        bytes("version", 0, 4, 2),
        field("command", 4, 4, mdec.command),
        // The most parameters a busy command can expect.
        field("expected halfwords", 8, 4, mdec.expected_halfwords, 0x1FFFE),
        field("last status", 12, 4, mdec.last_status),
        field("decode macroblocks", 16, 4, mdec.decode_macroblocks),
        field("decode blocks", 20, 4, mdec.decode_blocks),
        field("decode stop reason", 24, 4, mdec.decode_stop_reason),
        field("decode input position", 28, 4, mdec.decode_input_pos),
        field("decode input end", 32, 4, mdec.decode_input_end),
        field("DMA in words", 36, 4, mdec.dma_in_words),
        field("DMA out words", 40, 4, mdec.dma_out_words),
        field("DMA read underflows", 44, 4, mdec.dma_read_underflows),
        field("output position", 48, 4, mdec.output_pos, 5),  // all output read
        zeros("reserved", 52, 8),
        field("output bit 15", 60, 1, mdec.output_bit15),
        field("output signed", 61, 1, mdec.output_signed),
        field("output depth", 62, 1, mdec.output_depth),
        field("current block", 63, 1, mdec.current_block),
        field("busy", 64, 1, mdec.busy, 1),
        field("input full", 65, 1, mdec.input_full),
        field("DMA in enabled", 66, 1, mdec.enable_dma_in),
        field("DMA out enabled", 67, 1, mdec.enable_dma_out),
        field("luma table", 68, 1, mdec.luma_quant),
        field("chroma table", 132, 1, mdec.chroma_quant),
        field("scale table", 196, 2, mdec.scale),
        field("parameter count", 324, 4, mdec.input_count, 3),
        field("output size", 328, 4, mdec.output_size, 5),
        bytes("colour age", 332, 8, 12345),
        bytes("parameters", 340, 2, 0xA1B2, 3),
        bytes("output", 346, 1, 0x70, 5),
    };
    const Bytes section = section_golden::build(f, 351);
    mdec_init();
    // The colour age is a distance from the current cycle, so the clock is set before the read and
    // left alone until the write. The age then reads 12345 again.
    psx_cycle_count = 1000000;
    ASSERT_EQ(mdec_snapshot_read(section.data(), 351), 1);
    section_golden::expect_state(f);
    // The parameters and the output are listed as plain bytes, which expect_state() does not
    // compare with the state, so they are checked here.
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mdec.input[k], 0xA1B2 + k);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(mdec.output[k], 0x70 + k);
    EXPECT_EQ(mdec_color_age_cycles(), 12345);
    // Must stop the test on failure, as the write below goes into a buffer of exactly 351 bytes.
    ASSERT_EQ(mdec_snapshot_bytes(), 351u);
    Bytes back(351);
    mdec_snapshot_write(back.data());
    EXPECT_EQ(back, section);
}

}  // namespace
