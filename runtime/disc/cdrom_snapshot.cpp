// CD-ROM save-state section: a fixed little-endian layout of the
// controller's state (a base part, an extension block with the sector ring
// and a short tail), written deterministically so that netplay can digest
// it, and read back only after every count and index in it was checked,
// since these blobs arrive from save files and from network peers.
#include "disc/cdrom_internal.h"

#include <cstdint>
#include <cstring>

#include "devices/section_fields.h"

namespace cdrom_detail {

namespace {

constexpr uint32_t kTag2 = 'C' | 'D' << 8 | 'F' << 16 | uint32_t('2') << 24;  // "CDF2"
constexpr uint32_t kTag3 = 'C' | 'D' << 8 | 'F' << 16 | uint32_t('3') << 24;  // "CDF3"

// Values that are derived or computed rather than copied field by field.
struct Derived {
    uint32_t present_delay;
    uint32_t data_avail;
    uint32_t frame;
    uint32_t pending_remaining;
    uint32_t tag2;
    uint32_t held_value;
    uint32_t tag3;
    uint8_t setloc_pending;
    int32_t speed_divisor, game_divisor, instant;
};

enum : uint8_t { kState, kDerived };

// The base part: registers, FIFOs, the data FIFO and last sector, read
// position, audio and command flow. Every count and index the controller
// relies on is bounded: FIFO counts by their 16 bytes, positions by their
// sizes, sizes by a sector, a read position by the disc's minutes,
// seconds and sectors.
constexpr auto kBaseFields = section_fields::list({
    SECTION_FIELD(kState, State, index_reg, 1).range(0, 3),
    SECTION_FIELD(kState, State, stat_reg, 1),
    SECTION_FIELD(kState, State, request_reg, 1),
    SECTION_FIELD(kState, State, irq_enable, 1).range(0, 0x1F),
    SECTION_FIELD(kState, State, irq_flag, 1).range(0, 5),
    SECTION_FIELD(kState, State, intc_request_latched, 4),
    SECTION_FIELD(kState, State, irq_generation, 4),
    SECTION_FIELD(kState, State, intc_latched_generation, 4),
    SECTION_FIELD(kDerived, Derived, present_delay, 4),
    SECTION_FIELD(kState, State, param_fifo, 1),
    SECTION_FIELD(kState, State, param_count, 4).range(0, 16),
    SECTION_FIELD(kState, State, response_fifo, 1),
    SECTION_FIELD(kState, State, response_read, 4).range(0, INT32_MAX).at_most("response_count"),
    SECTION_FIELD(kState, State, response_count, 4).range(0, 16),
    SECTION_FIELD(kState, State, fifo.data, 1),
    SECTION_FIELD(kState, State, fifo.pos, 4).range(0, INT32_MAX).at_most("fifo.size"),
    SECTION_FIELD(kDerived, Derived, data_avail, 4),
    SECTION_FIELD(kState, State, fifo.size, 4).range(0, kSlotBytes),
    SECTION_FIELD(kState, State, last_sector_buffer, 1),
    SECTION_FIELD(kState, State, last_sector_lba, 4),
    SECTION_FIELD(kState, State, last_sector_size, 4).range(0, kSlotBytes),
    section_fields::reserved("reserved", 16),
    SECTION_FIELD(kDerived, Derived, frame, 4),
    SECTION_FIELD(kState, State, last_sector_mode, 1),
    SECTION_FIELD(kState, State, last_sector_have_raw, 1),
    SECTION_FIELD(kState, State, last_sector_raw_mode, 1),
    SECTION_FIELD(kState, State, last_sector_xa_file, 1),
    SECTION_FIELD(kState, State, last_sector_xa_channel, 1),
    SECTION_FIELD(kState, State, last_sector_xa_submode, 1),
    SECTION_FIELD(kState, State, last_sector_xa_coding, 1),
    SECTION_FIELD(kState, State, seek_min, 1).range(0, 99),
    SECTION_FIELD(kState, State, seek_sec, 1).range(0, 59),
    SECTION_FIELD(kState, State, seek_sect, 1).range(0, 74),
    SECTION_FIELD(kState, State, setloc_lba, 4),
    SECTION_FIELD(kState, State, setloc_seek_far, 4),
    SECTION_FIELD(kState, State, reading, 4),
    SECTION_FIELD(kState, State, read_min, 4).range(0, 99),
    SECTION_FIELD(kState, State, read_sec, 4).range(0, 59),
    SECTION_FIELD(kState, State, read_sect, 4).range(0, 74),
    SECTION_FIELD(kState, State, mode_reg, 1),
    SECTION_FIELD(kState, State, read_cmd, 1),
    SECTION_FIELD(kState, State, read_delay, 4),
    SECTION_FIELD(kState, State, filter_file, 1),
    SECTION_FIELD(kState, State, filter_channel, 1),
    SECTION_FIELD(kState, State, cd_muted, 1),
    SECTION_FIELD(kState, State, cdda_playing, 4),
    SECTION_FIELD(kState, State, cdda_track, 4),
    SECTION_FIELD(kState, State, cdda_lba, 4),
    SECTION_FIELD(kState, State, cdda_delay, 4),
    SECTION_FIELD(kState, State, cdda_data_end_pending, 4),
    SECTION_FIELD(kState, State, xa_data_end_pending, 4),
    SECTION_FIELD(kState, State, cdda_sectors_played, 8),
    SECTION_FIELD(kState, State, xa_hist_l, 4).range(-32768, 32767),
    SECTION_FIELD(kState, State, xa_hist_r, 4).range(-32768, 32767),
    SECTION_FIELD(kState, State, xa_stream_file, 1),
    SECTION_FIELD(kState, State, xa_stream_channel, 1),
    SECTION_FIELD(kState, State, xa_stream_coding, 1),
    SECTION_FIELD(kState, State, xa_stream_active, 4),
    SECTION_FIELD(kDerived, Derived, speed_divisor, 4).range(0, INT32_MAX),
    SECTION_FIELD(kDerived, Derived, game_divisor, 4).range(0, INT32_MAX),
    SECTION_FIELD(kDerived, Derived, instant, 4).range(1, 4096),
    SECTION_FIELD(kState, State, pending.cmd, 1),
    SECTION_FIELD(kState, State, pending.active, 4),
    SECTION_FIELD(kDerived, Derived, pending_remaining, 4),
    SECTION_FIELD(kState, State, pending.stage, 4),
    SECTION_FIELD(kState, State, queued_cmd.cmd, 1),
    SECTION_FIELD(kState, State, queued_cmd.params, 1),
    SECTION_FIELD(kState, State, queued_cmd.count, 4).range(0, 16),
    SECTION_FIELD(kState, State, queued_cmd.valid, 4),
    SECTION_FIELD(kState, State, pending_dataready, 1),
    SECTION_FIELD(kState, State, pending_dataready_stat, 1),
});

// The extension block: its tag, the sector ring's indices, the held INT1
// presentation (at most 501 cycles away, stored + 1) and the eight slots.
constexpr auto kExtensionFields = section_fields::list({
    SECTION_FIELD(kDerived, Derived, tag2, 4).range(kTag2, kTag2),
    SECTION_FIELD(kState, State, ring_read, 4).range(0, kRingSlots - 1),
    SECTION_FIELD(kState, State, ring_write, 4).range(0, kRingSlots - 1),
    SECTION_FIELD(kState, State, pending_dataready_slot, 4).range(0, kRingSlots - 1),
    SECTION_FIELD(kDerived, Derived, held_value, 4).range(0, 501),
});

// One ring slot, in the state record moved slot by slot.
constexpr auto kSlotFields = section_fields::list({
    SECTION_FIELD(kState, Slot, data, 1),
    SECTION_FIELD(kState, Slot, pos, 4).range(0, INT32_MAX).at_most("size"),
    SECTION_FIELD(kState, Slot, size, 4).range(0, kSlotBytes),
});

// The tail: its tag and whether a Setloc is pending.
constexpr auto kTailFields = section_fields::list({
    SECTION_FIELD(kDerived, Derived, tag3, 4).range(kTag3, kTag3),
    SECTION_FIELD(kDerived, Derived, setloc_pending, 1).range(0, 1),
});

constexpr section_fields::Group kBase[] = {kBaseFields};
constexpr section_fields::Group kExtension[] = {
    kExtensionFields,
    section_fields::Group(kSlotFields).times(kRingSlots).moving(kState, sizeof(Slot), offsetof(State, ring)),
};
constexpr section_fields::Group kTail[] = {kTailFields};

constexpr uint32_t kBaseBytes = section_fields::bytes(kBase);
constexpr uint32_t kExtensionEnd = kBaseBytes + section_fields::bytes(kExtension);
constexpr uint32_t kFullBytes = kExtensionEnd + section_fields::bytes(kTail);
static_assert(kBaseBytes == 4935 && kExtensionEnd == 23739 && kFullBytes == 23744);

uint32_t cap31(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    const uint64_t r = due - t;
    return r > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(r);
}

// Which parts a section of `len` bytes holds; false for a length that is
// none of the three forms, or a value out of its bounds. Touches nothing.
bool section_ok(const uint8_t *buf, uint32_t len, bool &with_ext, bool &with_tail) {
    if (!buf) return false;
    with_ext = len == kExtensionEnd || len == kFullBytes;
    with_tail = len == kFullBytes;
    if (len != kBaseBytes && !with_ext) return false;
    if (section_fields::first_fault(kBase, buf)) return false;
    if (with_ext && section_fields::first_fault(kExtension, buf + kBaseBytes, kBaseBytes)) return false;
    if (with_tail && section_fields::first_fault(kTail, buf + kExtensionEnd, kExtensionEnd)) return false;
    return true;
}

// The state a restore builds before it replaces the live one.
State s_staged;

}  // namespace

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

uint32_t cdrom_snapshot_bytes(void) { return kFullBytes; }

int cdrom_snapshot_write(uint8_t *buf) {
    if (!buf) return 0;
    Derived d{};
    d.present_delay = cap31(g.irq_present_due);
    d.data_avail = (g.fifo.size > 0 && g.fifo.pos < g.fifo.size) ? 1 : 0;
    d.frame = 0;
    d.pending_remaining = g.pending.active ? cap31(g.pending.due) : 0;
    d.tag2 = kTag2;
    if (g.pending_present_due == 0) {
        d.held_value = 0;
    } else if (now() >= g.pending_present_due) {
        d.held_value = 1;
    } else {
        const uint64_t r = g.pending_present_due - now() + 1;
        d.held_value = r > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(r);
    }
    d.tag3 = kTag3;
    d.setloc_pending = g.setloc_pending ? 1 : 0;
    d.speed_divisor = g_disc_speed_divisor;
    d.game_divisor = g_game_divisor;
    d.instant = g_instant_max_per_frame;
    const section_fields::Records rec{&g, &d};
    uint8_t *out = section_fields::write(kBase, rec, buf);
    out = section_fields::write(kExtension, rec, out);
    section_fields::write(kTail, rec, out);
    return 1;
}

int cdrom_snapshot_validate(const uint8_t *buf, uint32_t len) {
    bool ext, tail;
    return section_ok(buf, len, ext, tail) ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t *buf, uint32_t len) {
    bool ext, tail;
    if (!section_ok(buf, len, ext, tail)) return 0;
    State &s = s_staged;
    std::memcpy(&s, &g, sizeof s);
    Derived d{};
    const section_fields::Records rec{&s, &d};
    const uint8_t *in = section_fields::read(kBase, rec, buf);
    if (ext) in = section_fields::read(kExtension, rec, in);
    if (tail) section_fields::read(kTail, rec, in);
    const uint64_t t = now();

    // The last-sector frame reads back as stored (always written as 0).
    s.last_sector_frame = d.frame;
    if (!ext) {
        for (Slot &slot : s.ring) slot.size = slot.pos = 0;
        s.ring[0] = s.fifo;
        s.ring_read = s.ring_write = s.pending_dataready_slot = 0;
        s.pending_present_due = 0;
    } else {
        s.pending_present_due = d.held_value == 0 ? 0 : t + d.held_value - 1;
    }
    s.setloc_pending = tail ? d.setloc_pending : 0;

    s.irq_present_due = d.present_delay >= 1 ? t + d.present_delay : 0;
    const int32_t remaining = static_cast<int32_t>(d.pending_remaining);
    s.pending.due = s.pending.active ? t + static_cast<uint64_t>(remaining < 0 ? 0 : remaining) : 0;

    s.lid.close_due = 0;
    s.lid.lid_open = s.lid.shell_opened = 0;
    s.lid_irq_pending = 0;
    if (g_iso) {
        if ((s.stat_reg & 0x11) == 0x11) {
            s.lid.lid_open = s.lid.shell_opened = 1;
            s.lid.close_due = t + kLidOpenCycles;
        } else if (s.stat_reg & 0x10) {
            s.lid.shell_opened = 1;
        }
    }
    std::memcpy(&g, &s, sizeof g);
    g_disc_speed_divisor = d.speed_divisor;
    g_game_divisor = d.game_divisor;
    g_instant_max_per_frame = d.instant;
    rebase_timing_record();
    return 1;
}

}  // extern "C"
