// CD-ROM read stream: the sector clock, fetching and classifying sectors,
// the eight-slot sector ring, the data FIFO behind port 2, DMA channel 3
// and the data-ready interrupt with its hold-back.
#include "disc/cdrom_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace cdrom_detail {

bool g_cd_dma_trace_on;

void cd_dma_trace_read_env() {
    const char *e = std::getenv("PSX_CD_DMA_TRACE");
    g_cd_dma_trace_on = e && e[0] && std::strcmp(e, "0") != 0;
}

namespace {

bool slot_unconsumed(const Slot &s) { return s.size > 0 && s.pos < s.size; }

void copy_slot_to_fifo(Slot &s) {
    std::memcpy(g.fifo.data, s.data, kSlotBytes);
    g.fifo.size = s.size;
    g.fifo.pos = 0;
    s.pos = s.size;
}

void note_burst() {
    const uint32_t frame = host_frame();
    if (g.burst_valid && g.burst_last_frame + 30 >= frame) {
        g.burst_last_frame = frame;
        g.burst_sectors += 1;
        cd_note_burst_ring(1);
        return;
    }
    cd_note_burst_ring(0);
    g.burst_valid = 1;
    g.burst_first_frame = g.burst_last_frame = frame;
    g.burst_sectors = 1;
}

bool dma_trace_env() { return g_cd_dma_trace_on; }

void stream_end_on_eof() {
    g.xa_data_end_pending = 1;
    if (g.mode_reg & 0x02) stop_stream();
}

}  // namespace

int read_lba() { return (g.read_min * 60 + g.read_sec) * 75 + g.read_sect - 150; }

void advance_read_position() {
    if (++g.read_sect >= 75) {
        g.read_sect = 0;
        if (++g.read_sec >= 60) {
            g.read_sec = 0;
            g.read_min += 1;
        }
    }
}

void clear_ring_and_fifo() {
    for (Slot &s : g.ring) s.size = s.pos = 0;
    g.fifo.size = g.fifo.pos = 0;
    g.ring_read = g.ring_write = 0;
}

void stop_stream() {
    g.reading = 0;
    g.read_cmd = 0;
    g.read_delay = 0;
    g.pending_dataready = 0;
    g.pending_present_due = 0;
    cd_timing_stream_stop();
}

void start_read_stream(uint8_t cmd) {
    g.request_reg &= 0x7F;
    stop_cdda();
    g.stat_reg &= 0x7F;
    clear_ring_and_fifo();
    g.pending_dataready = 0;
    g.pending_present_due = 0;
    if (g.mode_reg & 0x40) {
        reset_xa();
        g_nb->cd_audio_reset();
    }
    if (g.setloc_pending) {
        g.read_min = g.seek_min;
        g.read_sec = g.seek_sec;
        g.read_sect = g.seek_sect;
        g.setloc_pending = 0;
    }
    g.read_cmd = cmd;
    g.read_delay = first_sector_delay();
    g.accel_block_accum = 0;
    g.reading = 1;
    g.stat_reg |= 0x20;
    cd_timing_stream_start(g.read_delay);
}

int read_continues_current_stream() {
    if (!g.reading) return 0;
    if (g.setloc_pending && g.read_min * 4500 + g.read_sec * 75 + g.read_sect != g.setloc_lba + 150) return 0;
    g.setloc_pending = 0;
    resp_push(g.stat_reg);
    set_irq(3);
    return 1;
}

int read_sector_at_with_raw(int min, int sec, int sect, const uint8_t *raw) {
    const int lba = (min * 60 + sec) * 75 + sect - 150;
    uint8_t raw_buf[2352];
    uint8_t user[2048];
    const uint8_t *rs = nullptr;
    if (raw) {
        rs = raw;
    } else if (g_iso && lba >= 0 &&
               iso_read_raw_sector(g_iso, static_cast<uint32_t>(lba), raw_buf, sizeof raw_buf)) {
        rs = raw_buf;
    } else if (!g_iso || lba < 0 || !iso_read_sector(g_iso, static_cast<uint32_t>(lba), user, sizeof user)) {
        std::memset(user, 0, sizeof user);
    }
    if (rs) std::memcpy(user, rs + 24, sizeof user);

    SectorInfo info{};
    if (rs) {
        info.raw_mode = rs[15];
        if (info.raw_mode == 2) {
            info.file = rs[16];
            info.channel = rs[17];
            info.submode = rs[18];
            info.coding = rs[19];
        }
    }
    const bool eof_audio = (info.submode & 0x84) == 0x84;
    const bool filter = (g.mode_reg & 0x08) != 0;
    const bool match = info.file == g.filter_file && info.channel == g.filter_channel;

    bool deliver;
    if (maybe_deliver_xa_audio(rs, lba, &info)) {
        info.xa_audio = 1;
        info.skipped = 1;
        if (eof_audio && (!filter || match)) stream_end_on_eof();
        deliver = false;
    } else if (filter) {
        if (info.raw_mode == 2 && (info.submode & 0x44) == 0x44) {
            info.skipped = 1;
            deliver = false;
        } else {
            deliver = true;
        }
        if (eof_audio && match) stream_end_on_eof();
    } else {
        if (eof_audio) stream_end_on_eof();
        deliver = true;
    }

    trace_cdrom('S', 0, lba, 0);
    if (deliver) {
        if (slot_unconsumed(g.fifo)) trace_cdrom('O', 0, g.fifo.pos, 0);
        const int o = (g.ring_write + 1) % kRingSlots;
        Slot &s = g.ring[o];
        if (slot_unconsumed(s)) g.ring_dropped += 1;
        std::memset(s.data, 0, kSlotBytes);
        if (!(g.mode_reg & 0x20)) {
            std::memcpy(s.data, user, 2048);
            s.size = 2048;
        } else if (rs) {
            std::memcpy(s.data, rs + 12, kSlotBytes);
            s.size = static_cast<int32_t>(kSlotBytes);
        } else {
            s.data[0] = bcd(static_cast<uint32_t>(min) % 100);
            s.data[1] = bcd(static_cast<uint32_t>(sec) % 100);
            s.data[2] = bcd(static_cast<uint32_t>(sect) % 100);
            s.data[3] = 0x02;
            std::memcpy(s.data + 12, user, 2048);
            s.size = 2060;
        }
        s.pos = 0;
        g.ring_write = o;
        std::memcpy(g.last_sector_buffer, s.data, kSlotBytes);
        g.last_sector_size = s.size;
        note_burst();
        if (g.warm_route_active) g.warm_route_sectors += 1;
        info.delivered = 1;
        record_sector_history(lba, s.size, g.mode_reg, rs ? 1 : 0, s.data, &info);
    } else {
        std::memset(g.last_sector_buffer, 0, kSlotBytes);
        std::memcpy(g.last_sector_buffer, user, 2048);
        g.last_sector_size = 2048;
        trace_cdrom('s', 0,
                    int32_t(uint32_t(info.file) << 24 | uint32_t(info.channel) << 16 |
                            uint32_t(info.submode) << 8 | info.coding),
                    0);
        record_sector_history(lba, 2048, g.mode_reg, rs ? 1 : 0, user, &info);
    }
    g.last_sector_lba = lba;
    g.last_sector_frame = host_frame();
    g.last_sector_mode = g.mode_reg;
    g.last_sector_have_raw = rs ? 1 : 0;
    g.last_sector_raw_mode = info.raw_mode;
    g.last_sector_xa_file = info.file;
    g.last_sector_xa_channel = info.channel;
    g.last_sector_xa_submode = info.submode;
    g.last_sector_xa_coding = info.coding;
    return deliver ? 1 : 0;
}

int deliver_read_sector_with_raw(const uint8_t *raw) {
    const int delivered = read_sector_at_with_raw(g.read_min, g.read_sec, g.read_sect, raw);
    advance_read_position();
    const int64_t tick = cd_timing_tick_current();
    if (delivered && tick >= 0) cd_timing_flag(uint64_t(tick), 0x01);
    if (g.xa_data_end_pending) {
        g.xa_data_end_pending = 0;
        resp_clear();
        resp_push(g.stat_reg);
        set_irq(4);
        cd_timing_int1_set(tick);
        return 1;
    }
    if (!delivered) return 0;
    resp_clear();
    resp_push(g.stat_reg);
    g.ring_read = g.ring_write;
    fifo_reload();
    set_irq(1);
    cd_timing_int1_set(tick);
    g.dataready_fires += 1;
    return 1;
}

void read_step(uint32_t cycles) {
    if (consumer_wait_step(cycles)) return;
    const int64_t left = int64_t(g.read_delay) - cycles;
    g.read_delay = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    if (g.read_delay > 0) return;

    cd_timing_tick_begin(read_lba());
    const uint64_t tick = uint64_t(cd_timing_tick_current());
    if (g.irq_flag != 0) {
        const bool dma = g_nb->dma_transfer_active() != 0;
        const int delivered = read_sector_at_with_raw(g.read_min, g.read_sec, g.read_sect, nullptr);
        advance_read_position();
        if (delivered) cd_timing_flag(tick, 0x01);
        if (delivered && dma) {
            g.ring_read = g.ring_write;
            fifo_reload();
            cd_timing_flag(tick, 0x02);
        } else if (delivered) {
            if (g.pending_dataready) {
                g.int1_lost += 1;
                trace_cdrom('P', 0, g.last_sector_lba, 0);
            }
            cd_timing_int1_held(tick);
            g.pending_dataready = 1;
            g.pending_dataready_stat = g.stat_reg;
            g.pending_dataready_slot = g.ring_write;
            g.int1_pended += 1;
        }
    } else {
        deliver_read_sector_with_raw(nullptr);
    }
    if (!g.reading) {
        cd_timing_tick_end(0);
        return;
    }
    g.accel_block_accum = 0;
    const int32_t period = sector_period();
    const int64_t sum = int64_t(g.read_delay) + period;
    g.read_delay = sum <= 0 ? period : static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum);
    cd_timing_tick_end(now() + uint64_t(g.read_delay > 0 ? g.read_delay : 0));
}

void held_dataready_step() {
    if (g.pending_present_due != 0 && now() >= g.pending_present_due) g.pending_present_due = 0;
    if (!g.pending_dataready || g.irq_flag != 0 || g.pending_present_due != 0) return;
    resp_clear();
    resp_push(g.pending_dataready_stat);
    g.ring_read = g.pending_dataready_slot;
    fifo_reload();
    g.pending_dataready = 0;
    set_irq(1);
    cd_timing_int1_set(cd_timing_take_held());
    g.dataready_fires += 1;
}

void fifo_reload() {
    if (!(g.request_reg & 0x80)) return;
    if (slot_unconsumed(g.fifo)) return;
    Slot &s = g.ring[g.ring_read];
    if (slot_unconsumed(s)) copy_slot_to_fifo(s);
}

void request_write(uint8_t v) {
    g.request_reg = v;
    if (!(v & 0x80)) {
        g.fifo.size = g.fifo.pos = 0;
        return;
    }
    if (slot_unconsumed(g.fifo)) return;
    Slot &s = g.ring[g.ring_read];
    if (s.size > 0) copy_slot_to_fifo(s);
}

uint8_t fifo_read_byte() {
    if (!(g.request_reg & 0x80)) return 0;
    if (g.fifo.pos >= 0 && g.fifo.pos < g.fifo.size) return g.fifo.data[g.fifo.pos++];
    if (g.ring_read != g.ring_write) g.ring_starved += 1;
    return 0;
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// What cdrom_dma_ready would answer, without loading the FIFO or counting
// a starved read.
int cdrom_dma_ready_peek(void) {
    if (!(g.request_reg & 0x80)) return 0;
    if (g.fifo.pos + 3 < g.fifo.size) return 1;
    if (slot_unconsumed(g.fifo) || !g_nb->dma_transfer_active()) return 0;
    const Slot &s = g.ring[g.ring_read];
    return slot_unconsumed(s) && 3 < s.size ? 1 : 0;
}

int cdrom_dma_fifo_prime(void) {
    if (!(g.request_reg & 0x80) || slot_unconsumed(g.fifo) || !g_nb->dma_transfer_active()) return 0;
    Slot &s = g.ring[g.ring_read];
    if (!slot_unconsumed(s)) return 0;
    copy_slot_to_fifo(s);
    return 1;
}

int cdrom_dma_ready(void) {
    if (!(g.request_reg & 0x80)) return 0;
    if (g_nb->dma_transfer_active() && !slot_unconsumed(g.fifo)) {
        Slot &s = g.ring[g.ring_read];
        if (slot_unconsumed(s)) copy_slot_to_fifo(s);
    }
    if (g.fifo.pos + 3 < g.fifo.size) return 1;
    if (g.fifo.pos >= g.fifo.size && g.ring_read != g.ring_write) g.ring_starved += 1;
    return 0;
}

uint32_t cdrom_dma_read(void) {
    if (!(g.request_reg & 0x80) || g.fifo.size <= 0 || g.fifo.pos < 0 || g.fifo.pos + 4 > g.fifo.size)
        return 0;
    const uint8_t *b = g.fifo.data + g.fifo.pos;
    const uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g.fifo.pos += 4;
    if (dma_trace_env()) trace_cdrom('D', 0, int32_t(w), 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count(void) {
    if (g.fifo.size > 0) return static_cast<uint32_t>(g.fifo.size + 3) / 4;
    return (g.mode_reg & 0x20) ? 585 : 512;
}

int32_t cdrom_get_setloc_lba(void) { return g.setloc_lba; }
int32_t cdrom_get_stream_start_lba(void) { return g.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return g.last_sector_lba; }
uint64_t cdrom_get_stream_generation(void) { return s_stream_generation; }
int cdrom_data_read_active(void) { return g.reading && !g.xa_stream_active; }
uint64_t cdrom_get_dataready_fires(void) { return g.dataready_fires; }

}  // extern "C"
