// CD-ROM read timing: the disc speed divisor and instant budget that scale
// command and sector delays, warm routes (declared load sequences read at a
// fixed rate), resident reads that a mod completes from memory, the boost
// after a save-state load, and the load and movie status queries.
#include "disc/cdrom_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cdrom_detail {

namespace {

uint32_t at_least_500(int64_t v) { return v < kMinDelay ? kMinDelay : static_cast<uint32_t>(v); }

bool dma_running() { return g_nb->dma_transfer_active() != 0; }

}  // namespace

bool consumer_behind() { return g.pending_dataready || (g.irq_flag != 0 && !dma_running()); }

namespace {

// Divided by the disc speed divisor, or the instant budget's share of a
// video frame when the divisor is 0.
uint32_t by_divisor(uint32_t base) {
    if (g_disc_speed_divisor == 0) {
        const int32_t n = g_instant_max_per_frame < 1 ? 1 : g_instant_max_per_frame;
        return at_least_500(kVideoFrame / n);
    }
    if (g_disc_speed_divisor < 0) return base;
    return at_least_500(base / static_cast<uint32_t>(g_disc_speed_divisor));
}

uint32_t warm_route_period() {
    if (!warm_route_active_valid()) return 17640;
    return at_least_500(kVideoFrame / g.warm_routes[g.warm_route_active_index].rate);
}

uint32_t stream_delay(uint32_t base) {
    if (g.xa_stream_active || (g.mode_reg & 0x48)) return base;
    if (g.warm_route_active) return warm_route_period();
    return by_divisor(base);
}

bool probe_env() {
    static const bool on = [] {
        const char *e = std::getenv("PSX_POST_LOAD_PROBE");
        return e && e[0] == '1';
    }();
    return on;
}

constexpr int32_t kBoostCap = 4096;

void boost_clamps(bool print) {
    const uint64_t t = now();
    if (g.pending.active && g.pending.due > t + kBoostCap) {
        if (print)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                         g.pending.cmd, static_cast<int>(g.pending.due - t), kBoostCap);
        g.pending.due = t + kBoostCap;
    }
    if (g.reading && !g.xa_stream_active && g.read_delay > kBoostCap) {
        if (print)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g.read_delay, kBoostCap);
        g.read_delay = kBoostCap;
    }
    if (g.irq_present_due > t + kBoostCap) g.irq_present_due = t + kBoostCap;
}

// A plain Form 1 data sector read raw from the disc: header mode 2, equal
// subheader copies, submode without audio, video, real-time or form 2.
bool plain_form1(const uint8_t *raw) {
    return raw[15] == 2 && std::memcmp(raw + 16, raw + 20, 4) == 0 && (raw[18] & 0x6E) == 0x08;
}

bool stream_ok_for_resident() {
    return g.reading && g.read_cmd == 0x06 && (g.mode_reg & 0xDF) == 0x80 && !g.xa_stream_active &&
           !g.cdda_playing;
}

bool controller_quiet() {
    return g.irq_flag == 0 && !g.pending_dataready && g.pending_present_due == 0 && !g.pending.active &&
           !g.queued_cmd.valid && g.param_count == 0 && g.response_read >= g.response_count && !dma_running();
}

void set_last_sector(int lba, const uint8_t *raw) {
    g.last_sector_lba = lba;
    g.last_sector_frame = host_frame();
    g.last_sector_mode = g.mode_reg;
    g.last_sector_have_raw = 1;
    g.last_sector_raw_mode = raw[15];
    g.last_sector_xa_file = raw[16];
    g.last_sector_xa_channel = raw[17];
    g.last_sector_xa_submode = raw[18];
    g.last_sector_xa_coding = raw[19];
}

void set_read_position(int64_t lba) {
    const int64_t f = lba + 150;
    g.read_min = static_cast<int32_t>(f / 4500);
    g.read_sec = static_cast<int32_t>((f / 75) % 60);
    g.read_sect = static_cast<int32_t>(f % 75);
}

}  // namespace

void rebase_timing_record() {
    // The next sector is due where the restored clock and delay put it,
    // not where the abandoned timeline expected it.
    if (g.reading && g.read_delay > 0)
        cd_timing_reschedule(now() + uint64_t(g.read_delay));
    else if (!g.reading)
        cd_timing_reschedule(0);
}

uint32_t scaled_command_delay(uint32_t base) {
    if (g.xa_stream_active) return base;
    return by_divisor(base);
}

int32_t first_sector_delay() {
    return static_cast<int32_t>(stream_delay((g.mode_reg & 0x80) ? 451584u : 903168u));
}

int32_t sector_period() {
    return static_cast<int32_t>(stream_delay((g.mode_reg & 0x80) ? kSectorDouble : kSectorSingle));
}

int warm_route_active_valid() {
    return g.warm_route_active && g.warm_route_active_index >= 0 &&
           g.warm_route_active_index < g.warm_routes_count;
}

void warm_route_disarm() {
    g.warm_route_armed = 0;
    g.warm_route_armed_lba = -1;
    g.warm_route_active = 0;
    g.warm_route_active_index = -1;
    g.warm_route_next = 0;
    g.warm_route_last_lba = -1;
}

void warm_route_match(int u) {
    if (!g.warm_route_configured || !g.warm_route_enabled) return;
    for (int i = 0; i < g.warm_routes_count; ++i) {
        if (g.warm_routes[i].arm_lba == u) {
            g.warm_route_armed = 1;
            g.warm_route_armed_lba = u;
            g.warm_route_active = 0;
            g.warm_route_active_index = -1;
            g.warm_route_next = 0;
            g.warm_route_last_lba = u;
            return;
        }
    }
    if (g.warm_route_active) {
        if (!warm_route_active_valid()) {
            if (u != g.warm_route_last_lba) {
                warm_route_disarm();
                g.warm_route_mismatches += 1;
            }
            return;
        }
        const WarmRoute &r = g.warm_routes[g.warm_route_active_index];
        if (u == g.warm_route_last_lba) return;
        if (g.warm_route_next < r.count && u == r.lbas[g.warm_route_next]) {
            g.warm_route_last_lba = u;
            g.warm_route_next += 1;
            return;
        }
        warm_route_disarm();
        g.warm_route_mismatches += 1;
        return;
    }
    if (g.warm_route_armed) {
        for (int i = 0; i < g.warm_routes_count; ++i) {
            if (g.warm_routes[i].arm_lba == g.warm_route_armed_lba && g.warm_routes[i].lbas[0] == u) {
                g.warm_route_active_index = i;
                g.warm_route_matches += 1;
                g.warm_route_armed = 0;
                g.warm_route_armed_lba = -1;
                g.warm_route_active = 1;
                g.warm_route_next = 1;
                g.warm_route_last_lba = u;
                return;
            }
        }
        g.warm_route_mismatches += 1;
        g.warm_route_armed = 0;
        g.warm_route_armed_lba = -1;
    }
}

int warm_route_consumer_blocked() { return g.warm_route_active && consumer_behind(); }

int consumer_wait_step(uint32_t cycles) {
    if (g.warm_route_active) {
        if (!consumer_behind()) return 0;
        g.warm_route_consumer_waits += 1;
        g.warm_route_consumer_wait_cycles += cycles;
        return 1;
    }
    if (!accel_wait_allowed() || !consumer_behind()) return 0;
    const int32_t normal = (g.mode_reg & 0x80) ? int32_t(kSectorDouble) : int32_t(kSectorSingle);
    if (g.accel_block_accum >= normal) return 0;
    const int64_t sum = int64_t(g.accel_block_accum) + cycles;
    g.accel_block_accum = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    g.accel_consumer_waits += 1;
    g.accel_consumer_wait_cycles += cycles;
    return 1;
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor; }
void cdrom_notify_game_started(void) { g_disc_speed_divisor = g_game_divisor; }
void cdrom_set_speed(int divisor) { g_disc_speed_divisor = divisor; }

void cdrom_set_instant_rate(int n) { g_instant_max_per_frame = n < 1 ? 1 : (n > 4096 ? 4096 : n); }
int cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

void cdrom_register_warm_route(int arm_lba, const int32_t *lbas, uint32_t count, int rate) {
    if (count < 1 || count > 64 || !lbas || arm_lba < 0 || g.warm_routes_count >= 16) return;
    WarmRoute &r = g.warm_routes[g.warm_routes_count++];
    std::memset(&r, 0, sizeof r);
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, count * sizeof(int32_t));
    r.count = static_cast<int32_t>(count);
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    g.warm_route_configured = 1;
    g.warm_route_enabled = 1;
    warm_route_disarm();
}

void cdrom_warm_route_set_enabled(int on) {
    g.warm_route_enabled = on != 0;
    if (!on) warm_route_disarm();
}

int cdrom_warm_route_stats_json(char *buf, int size) {
    if (!buf || size <= 0) return size;
    int arm = -1, entries = 0, rate = 0;
    const WarmRoute *r = nullptr;
    if (warm_route_active_valid())
        r = &g.warm_routes[g.warm_route_active_index];
    else if (!g.warm_route_active && g.warm_routes_count > 0)
        r = &g.warm_routes[0];
    if (r) {
        arm = r->arm_lba;
        entries = r->count;
        rate = r->rate;
    }
    return std::snprintf(
        buf, static_cast<std::size_t>(size),
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
        "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,"
        "\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,"
        "\"consumer_wait_cycles\":%llu",
        g.warm_route_configured, g.warm_route_enabled, g.warm_route_armed, g.warm_route_active,
        g.warm_routes_count, g.warm_route_active ? g.warm_route_active_index : -1, arm, entries,
        g.warm_route_next, rate, static_cast<unsigned long long>(g.warm_route_matches),
        static_cast<unsigned long long>(g.warm_route_mismatches),
        static_cast<unsigned long long>(g.warm_route_sectors),
        static_cast<unsigned long long>(g.warm_route_consumer_waits),
        static_cast<unsigned long long>(g.warm_route_consumer_wait_cycles));
}

int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t *last_sector_data,
                                 int (*deliver)(void *ctx), void *ctx) {
    if (!last_sector_data || !deliver || count == 0 || !cdrom_has_disc()) return 0;
    const uint32_t sectors = iso_sector_count(g_iso);
    if (lba >= 0x7FFFFF01u || lba >= sectors || uint64_t(lba) + count > sectors ||
        uint64_t(lba) + count > 0x7FFFFF00u)
        return 0;
    if (!stream_ok_for_resident()) return 0;
    if (int64_t(lba) != g.setloc_lba || int64_t(read_lba()) != int64_t(lba)) return 0;
    if (!controller_quiet() || g.setloc_pending) return 0;
    if (g.fifo.size > 0 && g.fifo.pos < g.fifo.size) return 0;
    const uint32_t last = lba + count - 1;
    uint8_t raw[2352];
    if (!iso_read_raw_sector(g_iso, last, raw, sizeof raw) || !plain_form1(raw)) return 0;
    if (std::memcmp(raw + 24, last_sector_data, 2048) != 0) return 0;
    if (!deliver(ctx)) return 0;

    stop_stream();
    for (Slot &s : g.ring) s.size = s.pos = 0;
    const int slot = static_cast<int>(count % kRingSlots);
    g.ring_write = g.ring_read = slot;
    Slot &s = g.ring[slot];
    std::memset(s.data, 0, kSlotBytes);
    const bool whole = (g.mode_reg & 0x20) != 0;
    if (whole) {
        std::memcpy(s.data, raw + 12, kSlotBytes);
        s.size = s.pos = static_cast<int32_t>(kSlotBytes);
    } else {
        std::memcpy(s.data, raw + 24, 2048);
        s.size = s.pos = 2048;
    }
    std::memcpy(g.fifo.data, s.data, kSlotBytes);
    g.fifo.size = s.size;
    g.fifo.pos = whole ? 2060 : 2048;
    g.request_reg |= 0x80;
    std::memcpy(g.last_sector_buffer, s.data, kSlotBytes);
    g.last_sector_size = s.size;
    set_last_sector(static_cast<int>(last), raw);
    set_read_position(int64_t(lba) + count);
    g.setloc_pending = 0;
    trace_cdrom('H', int32_t(lba), int32_t(count), 0);
    return 1;
}

int cdrom_resident_feed_sector(int lba, const uint8_t *data) {
    if (!data || !cdrom_has_disc() || lba < 0 || uint32_t(lba) > 0x7FFFFF00u ||
        uint32_t(lba) >= iso_sector_count(g_iso))
        return 0;
    if (!stream_ok_for_resident() || g.xa_data_end_pending || g.cdda_data_end_pending || g.setloc_pending)
        return 0;
    if (g.read_min * 4500 + g.read_sec * 75 + g.read_sect != lba + 150) return 0;
    if (!controller_quiet()) return 0;
    const bool fifo_done = !(g.fifo.size > 0 && g.fifo.pos < g.fifo.size);
    const bool after_resident = g.mode_reg == 0xA0 && g.fifo.size == 2340 && g.fifo.pos == 2060 &&
                                g.last_sector_mode == 0xA0 && g.last_sector_have_raw &&
                                lba == g.last_sector_lba + 1;
    if (!fifo_done && !after_resident) return 0;
    uint8_t raw[2352];
    if (!iso_read_raw_sector(g_iso, static_cast<uint32_t>(lba), raw, sizeof raw) || !plain_form1(raw))
        return 0;
    if (std::memcmp(raw + 24, data, 2048) != 0) return 0;
    const uint32_t f = static_cast<uint32_t>(lba) + 150;
    if (raw[12] != bcd(f / 4500) || raw[13] != bcd((f / 75) % 60) || raw[14] != bcd(f % 75)) return 0;

    // A fed sector replaces whatever of the previous one the guest did not
    // take, as the next sector from the disc would.
    if (after_resident) g.fifo.pos = g.fifo.size;
    cd_timing_tick_begin(lba);
    deliver_read_sector_with_raw(raw);
    trace_cdrom('H', lba, 1, 0);
    g.accel_block_accum = 0;
    uint32_t period;
    const uint32_t base = (g.mode_reg & 0x80) ? kSectorDouble : kSectorSingle;
    if (g.xa_stream_active || (g.mode_reg & 0x48))
        period = base;
    else if (g.warm_route_active)
        period = at_least_500(
            kVideoFrame / (warm_route_active_valid() ? g.warm_routes[g.warm_route_active_index].rate : 32));
    else
        period = by_divisor(base);
    g.read_delay = static_cast<int32_t>(period);
    cd_timing_tick_end(now() + period);
    return 1;
}

void cdrom_accelerate_after_savestate(void) {
    s_savestate_cd_boost_vblanks = 180;
    const bool print = probe_env();
    boost_clamps(print);
    if (print)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180, kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    boost_clamps(false);
    s_savestate_cd_boost_vblanks -= 1;
}

int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    return (g.pending.active && g.pending.due > now()) || (g.reading && !g.xa_stream_active);
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

void cdrom_resync_deadlines_after_restore(void) {
    rebase_timing_record();
    g.lid.close_due = 0;
    g.lid.lid_open = 0;
    g.lid.shell_opened = 0;
    g.lid_irq_pending = 0;
}

int cdrom_load_in_progress(void) {
    if (g.xa_stream_active) return 0;
    if (g.reading) return 1;
    return g.burst_valid && uint64_t(g.burst_last_frame) + 30 >= uint64_t(host_frame());
}

int cdrom_fmv_stream_pending(void) { return g.xa_stream_active || (g.reading && (g.mode_reg & 0x68)); }

}  // extern "C"
