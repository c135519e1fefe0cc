// CD-ROM controller: the four guest ports, the command set with its first
// and second responses, interrupt delivery to line 2, and the controller
// step that the device clock drives.
#include "disc/cdrom_internal.h"

#include <cstring>

#include "core/core_debug_hooks.h"
#include "devices/dma.h"
#include "devices/spu.h"
#include "disc/disc_hooks.h"
#include "psx_cycles.h"

extern "C" {
void psx_irq_raise(uint32_t line, uint32_t value);
}

namespace cdrom_detail {

State g;
IsoHandle g_iso = nullptr;
uint64_t s_stream_generation = 1;
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;
uint8_t cd_pending_vol[4] = {0x80, 0, 0, 0x80};
uint8_t cd_decode_vol[4] = {0x80, 0, 0, 0x80};
int32_t s_savestate_cd_boost_vblanks = 0;

// The save-state slots follow the disc through the service above the machine.
static void set_disc_scope(int disc) { g_disc_hooks.savestate_set_disc_scope(disc); }

const CdromNeighbours kDefaultNeighbours = {
    psx_irq_raise, spu_cd_audio_push, spu_cd_audio_reset, dma_cdrom_transfer_active, set_disc_scope,
};

namespace {

// Commands whose code answers "error 1".
bool is_invalid_command(uint8_t c) {
    switch (c) {
        case 0x00:
        case 0x04:
        case 0x05:
        case 0x12:
        case 0x17:
        case 0x18:
        case 0x1C:
        case 0x1D:
            return true;
        default:
            return c > 0x1E;
    }
}

uint32_t until(uint64_t t) {
    const uint64_t n = now();
    if (t <= n) return 0;
    const uint64_t d = t - n;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}

void schedule(uint8_t cmd, uint64_t delay) {
    g.pending.cmd = cmd;
    g.pending.active = 1;
    g.pending.stage = 1;
    g.pending.due = now() + delay;
    cd_probe_schedule(cmd, delay);
}

// Pause delay: proportional to how far out the head is, doubled at single
// speed; a short fixed delay when nothing is being read or played.
uint64_t pause_delay() {
    int64_t p;
    if (g.reading) {
        p = read_lba();
    } else if (g.stat_reg & 0xA0) {
        p = g.last_sector_lba;
    } else {
        return 5000;
    }
    if (p < 0) p = 0;
    int64_t d = 1124584 + p * 42596 / 4500;
    if (!(g.mode_reg & 0x80)) d *= 2;
    return d < 0 ? 0 : static_cast<uint64_t>(d);
}

void motor_stop_common() {
    stop_stream();
    stop_cdda();
    reset_xa();
    g_nb->cd_audio_reset();
}

void getstat() {
    const bool disc = g_iso != nullptr;
    if (disc && g.lid.lid_open) {
        g.stat_reg |= 0x10;
        resp_push(g.stat_reg);
        return;
    }
    g.stat_reg |= disc ? 0x02 : 0x10;
    resp_push(g.stat_reg);
    if (!g.lid.lid_open && g.lid.shell_opened) {
        g.lid.shell_opened = 0;
        g.stat_reg &= 0xEF;
    }
}

void setloc(const uint8_t *p, int n) {
    if (n < 3) {
        resp_push(g.stat_reg);
        set_irq(3);
        return;
    }
    const bool valid = (p[0] & 15) <= 9 && p[0] <= 0x99 && (p[1] & 15) <= 9 && p[1] <= 0x59 &&
                       (p[2] & 15) <= 9 && p[2] <= 0x74;
    if (!valid) {
        resp_push(g.stat_reg | 1);
        resp_push(0x10);
        set_irq(5);
        return;
    }
    const int32_t previous = g.last_sector_lba >= 0 ? g.last_sector_lba : g.setloc_lba;
    s_stream_generation += 1;
    g.setloc_pending = 1;
    g.seek_min = static_cast<uint8_t>(from_bcd(p[0]));
    g.seek_sec = static_cast<uint8_t>(from_bcd(p[1]));
    g.seek_sect = static_cast<uint8_t>(from_bcd(p[2]));
    g.setloc_lba = (g.seek_min * 60 + g.seek_sec) * 75 + g.seek_sect - 150;
    const int32_t dist = previous - g.setloc_lba;
    g.setloc_seek_far = (dist > 16 || dist < -16) ? 1 : 0;
    warm_route_match(g.setloc_lba);
    resp_push(g.stat_reg);
    set_irq(3);
}

void push_msf(int64_t frames) {
    const uint32_t f = frames < 0 ? 0u : static_cast<uint32_t>(frames);
    resp_push(bcd_min(f));
    resp_push(bcd_sec(f));
    resp_push(bcd_frame(f));
}

void getloc_l() {
    int64_t p = g.last_sector_lba >= 0 ? int64_t(g.last_sector_lba) + 150
                                       : int64_t(g.read_min) * 4500 + g.read_sec * 75 + g.read_sect;
    push_msf(p);
    resp_push(g.last_sector_raw_mode ? g.last_sector_raw_mode : 2);
    resp_push(g.last_sector_xa_file);
    resp_push(g.last_sector_xa_channel);
    resp_push(g.last_sector_xa_submode);
    resp_push(g.last_sector_xa_coding);
    set_irq(3);
}

void getloc_p() {
    int track = 1;
    int64_t t = read_lba(), s = 0;
    if (g.cdda_playing) {
        track = g.cdda_track;
        t = g.cdda_lba;
        s = iso_cdda_track_start_lba(g_iso, g.cdda_track);
    }
    resp_push(bcd(static_cast<uint32_t>(track < 0 ? 0 : track) % 100));
    resp_push(0x01);
    push_msf(t - s);
    push_msf(t + 150);
    set_irq(3);
}

void get_td(const uint8_t *p, int n) {
    if (!cdrom_has_disc()) {
        resp_push(g.stat_reg | 1);
        resp_push(0x80);
        set_irq(5);
        return;
    }
    int64_t pos;
    if (n >= 1 && p[0] != 0xAA && from_bcd(p[0]) != 0)
        pos = iso_cdda_track_start_lba(g_iso, from_bcd(p[0]));
    else
        pos = iso_cdda_sector_count(g_iso);
    const int64_t f = pos + 150 < 0 ? 0 : pos + 150;
    resp_push(g.stat_reg);
    resp_push(bcd_min(static_cast<uint32_t>(f)));
    resp_push(bcd_sec(static_cast<uint32_t>(f)));
    set_irq(3);
}

// SeekL and SeekP: true when the second response was scheduled.
bool seek(uint8_t cmd) {
    if (!cdrom_has_disc()) {
        error_response(5);
        return false;
    }
    s_stream_generation += 1;
    stop_stream();
    reset_xa();
    g_nb->cd_audio_reset();
    stop_cdda();
    g.read_min = g.seek_min;
    g.read_sec = g.seek_sec;
    g.read_sect = g.seek_sect;
    g.stat_reg = static_cast<uint8_t>((g.stat_reg & 0x7F) | 0x40);
    resp_push(g.stat_reg);
    set_irq(3);
    uint32_t t = g.setloc_seek_far ? 1806336u : 2048u;
    if (!g.xa_stream_active) t = scaled_command_delay(t);
    schedule(cmd, t);
    return true;
}

}  // namespace

const CdromNeighbours *g_nb = &kDefaultNeighbours;

uint64_t now() { return psx_cycle_count; }
uint32_t host_frame() { return static_cast<uint32_t>(s_frame_count); }

void resp_clear() { g.response_count = g.response_read = 0; }

void resp_push(uint8_t b) {
    if (g.response_count < 16) g.response_fifo[g.response_count++] = b;
}

void set_irq(uint8_t type) {
    g.irq_generation += 1;
    g.irq_flag = type;
    trace_cdrom('I', 0, type, 0);
    if ((type & g.irq_enable & 7) == 0) trace_cdrom('f', 0, type, 0);
    g_core_debug_hooks.event_ring_record_aux(10, 19, type);
    g.intc_request_latched = 0;
    g.irq_present_due = now() + kIrqPresentDelay;
    present_irq();
}

void present_irq() {
    if (g.irq_flag == 0) return;
    if ((g.irq_flag & g.irq_enable & 7) == 0) return;
    if (g.irq_present_due != 0 && now() < g.irq_present_due) return;
    if (g.intc_request_latched) return;
    g_nb->irq_raise(2, g.irq_flag);
    trace_cdrom('F', 0, g.irq_flag, 0);
    g_core_debug_hooks.event_ring_record(3, 2);
    if (g.irq_flag == 1 || g.irq_flag == 4) cd_timing_int1_raised();
    g.intc_request_latched = 1;
    g.intc_latched_generation = g.irq_generation;
}

void error_response(uint8_t e) {
    resp_push(g.stat_reg | e);
    set_irq(5);
}

void exec_command(uint8_t cmd) {
    if (g.pending.active) {
        trace_cdrom('X', 0, g.pending.cmd, 0);
        g.pending.active = 0;
    }
    uint8_t p[16];
    const int n = g.param_count < 0 ? 0 : (g.param_count > 16 ? 16 : g.param_count);
    std::memcpy(p, g.param_fifo, sizeof p);
    resp_clear();
    trace_cdrom('C', 0, cmd, 0);
    g_core_debug_hooks.event_ring_record_aux(9, 17, cmd);

    if (is_invalid_command(cmd)) {
        error_response(1);
    } else {
        switch (cmd) {
            case 0x01:
                getstat();
                set_irq(3);
                break;
            case 0x02:
                setloc(p, n);
                break;
            case 0x03:
                play_command(p, n);
                break;
            case 0x06:
            case 0x1B:
                if (!cdrom_has_disc()) {
                    error_response(1);
                } else if (!read_continues_current_stream()) {
                    start_read_stream(cmd);
                    resp_push(g.stat_reg);
                    set_irq(3);
                }
                break;
            case 0x07:
                if (g.stat_reg & 0x02) {
                    resp_push(g.stat_reg | 1);
                    resp_push(0x20);
                    set_irq(5);
                } else {
                    resp_push(g.stat_reg);
                    set_irq(3);
                    schedule(cmd, scaled_command_delay(30000));
                }
                break;
            case 0x08:
                motor_stop_common();
                g.stat_reg &= 0x1F;
                resp_push(g.stat_reg);
                set_irq(3);
                schedule(cmd, scaled_command_delay(30000));
                break;
            case 0x09: {
                const uint64_t t2 = pause_delay();
                stop_stream();
                stop_cdda();
                g.stat_reg &= 0x7F;
                reset_xa();
                g_nb->cd_audio_reset();
                g.stat_reg &= 0x5F;
                resp_push(g.stat_reg);
                set_irq(3);
                schedule(cmd, t2);
                break;
            }
            case 0x0A:
                g.stat_reg &= 0x7F;
                stop_stream();
                stop_cdda();
                g_nb->cd_audio_reset();
                reset_xa();
                g.stat_reg = cdrom_has_disc() ? 0x02 : 0x10;
                resp_push(g.stat_reg);
                set_irq(3);
                schedule(cmd, 0x20000);
                break;
            case 0x0B:
                g.cd_muted = 1;
                resp_push(g.stat_reg);
                set_irq(3);
                break;
            case 0x0C:
                g.cd_muted = 0;
                resp_push(g.stat_reg);
                set_irq(3);
                break;
            case 0x0D:
                if (n >= 2) {
                    g.filter_file = p[0];
                    g.filter_channel = p[1];
                    reset_xa();
                }
                resp_push(g.stat_reg);
                set_irq(3);
                break;
            case 0x0E:
                if (n >= 1) {
                    g.mode_reg = p[0];
                    if (!(p[0] & 0x40)) {
                        reset_xa();
                        g_nb->cd_audio_reset();
                    }
                }
                resp_push(g.stat_reg);
                set_irq(3);
                break;
            case 0x0F:
                resp_push(g.stat_reg);
                resp_push(g.mode_reg);
                resp_push(0x00);
                resp_push(g.filter_file);
                resp_push(g.filter_channel);
                set_irq(3);
                break;
            case 0x10:
                getloc_l();
                break;
            case 0x11:
                getloc_p();
                break;
            case 0x13: {
                int last = 1;
                if (cdrom_has_disc()) {
                    last = iso_cdda_track_count(g_iso);
                    if (last < 1) last = 1;
                }
                resp_push(g.stat_reg);
                resp_push(0x01);
                resp_push(bcd(static_cast<uint32_t>(last) % 100));
                set_irq(3);
                break;
            }
            case 0x14:
                get_td(p, n);
                break;
            case 0x15:
            case 0x16:
                seek(cmd);
                break;
            case 0x19:
                if (n >= 1 && p[0] == 0x20) {
                    resp_push(0x94);
                    resp_push(0x09);
                    resp_push(0x19);
                    resp_push(0xC0);
                } else {
                    resp_push(g.stat_reg);
                }
                set_irq(3);
                break;
            case 0x1A:
                resp_push(g.stat_reg);
                set_irq(3);
                schedule(cmd, 33868);
                break;
            case 0x1E:
                resp_push(g.stat_reg);
                set_irq(3);
                schedule(cmd, 30000000);
                break;
            default:
                break;
        }
    }
    g.param_count = 0;
    record_command_history('C', cmd, p, n);
    cd_bisect_cmd_log("ISSUE", cmd, p, n);
    present_irq();
}

void process_pending() {
    g.pending.active = 0;
    g.pending.due = 0;
    resp_clear();
    switch (g.pending.cmd) {
        case 0x07:
            g.stat_reg |= 0x02;
            resp_push(g.stat_reg);
            set_irq(2);
            break;
        case 0x08:
            g.stat_reg &= 0x1D;
            resp_push(g.stat_reg);
            set_irq(2);
            break;
        case 0x09:
            g.stat_reg &= 0xDF;
            resp_push(g.stat_reg);
            set_irq(2);
            break;
        case 0x0A:
        case 0x1E:
            resp_push(g.stat_reg);
            set_irq(2);
            break;
        case 0x15:
        case 0x16:
            g.setloc_seek_far = 0;
            g.setloc_pending = 0;
            g.stat_reg = static_cast<uint8_t>((g.stat_reg & ~0x40) | 0x20);
            resp_push(g.stat_reg);
            set_irq(2);
            break;
        case 0x1A:
            if (!cdrom_has_disc()) {
                resp_push(g.stat_reg | 0x08);
                resp_push(0x80);
                set_irq(5);
            } else {
                const uint8_t id[8] = {g.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
                for (uint8_t b : id) resp_push(b);
                set_irq(2);
            }
            break;
        default:
            break;
    }
    cd_bisect_cmd_log("DONE", g.pending.cmd, nullptr, 0);
}

void reset_state() {
    std::memset(&g, 0, sizeof g);
    g.irq_enable = 0x1F;
    g.setloc_lba = -1;
    g.xa_stream_file = g.xa_stream_channel = g.xa_stream_coding = 0xFF;
    g.last_sector_lba = -1;
    g.warm_route_armed_lba = -1;
    g.warm_route_active_index = -1;
    g.warm_route_last_lba = -1;
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

namespace {

void run_queued_command() {
    int count = g.queued_cmd.count;
    if (count < 0) count = 0;
    if (count > 16) count = 16;
    std::memcpy(g.param_fifo, g.queued_cmd.params, sizeof g.param_fifo);
    g.param_count = count;
    const uint8_t cmd = g.queued_cmd.cmd;
    std::memset(&g.queued_cmd, 0, sizeof g.queued_cmd);
    exec_command(cmd);
}

void queue_command(uint8_t cmd) {
    g.queued_cmd.cmd = cmd;
    std::memcpy(g.queued_cmd.params, g.param_fifo, sizeof g.queued_cmd.params);
    int count = g.param_count;
    if (count < 0) count = 0;
    if (count > 16) count = 16;
    g.queued_cmd.count = count;
    g.queued_cmd.valid = 1;
    trace_cdrom('Q', 0, cmd, 0);
    record_command_history('Q', cmd, g.queued_cmd.params, count);
    cd_bisect_cmd_log("QUEUE", cmd, g.queued_cmd.params, count);
    g.param_count = 0;
}

void acknowledge(uint8_t value) {
    const uint8_t before = g.irq_flag & 0x1F;
    g.irq_flag = static_cast<uint8_t>(g.irq_flag & ~(value & 0x1F));
    if (before != 0 && (g.irq_flag & 0x1F) == 0) {
        g.intc_request_latched = 0;
        if (g.lid_irq_pending) deliver_lid_irq();
    }
    if (value & 0x40) g.param_count = 0;
    if (g.pending_dataready && g.pending_present_due == 0) g.pending_present_due = now() + 500;
    if (g.pending.active && now() >= g.pending.due) {
        if (g.irq_flag != 0) return;
        process_pending();
    }
    if (g.queued_cmd.valid && g.irq_flag == 0) run_queued_command();
}

uint32_t read_port(uint32_t address) {
    switch (address) {
        case 0x1F801800u: {
            uint8_t v = g.index_reg & 3;
            if (g.param_count == 0)
                v |= 0x18;
            else if (g.param_count < 16)
                v |= 0x10;
            if (g.response_read < g.response_count) v |= 0x20;
            if ((g.request_reg & 0x80) && g.fifo.size > 0 && g.fifo.pos < g.fifo.size) v |= 0x40;
            if (g.queued_cmd.valid) v |= 0x80;
            return v;
        }
        case 0x1F801801u:
            if (g.response_read < g.response_count && g.response_read >= 0)
                return g.response_fifo[g.response_read++];
            return 0;
        case 0x1F801802u:
            return fifo_read_byte();
        case 0x1F801803u:
            if (g.index_reg & 1) return g.irq_flag | 0xE0u;
            return g.irq_enable;
        default:
            return 0;
    }
}

void write_port(uint32_t address, uint32_t value) {
    const uint8_t v = static_cast<uint8_t>(value);
    const uint8_t idx = g.index_reg & 3;
    switch (address) {
        case 0x1F801800u:
            g.index_reg = v & 3;
            break;
        case 0x1F801801u:
            if (idx == 0) {
                if (g.irq_flag == 0)
                    exec_command(v);
                else
                    queue_command(v);
            } else if (idx == 3) {
                cd_pending_vol[3] = v;
            }
            break;
        case 0x1F801802u:
            if (idx == 0) {
                if (g.param_count < 16) g.param_fifo[g.param_count++] = v;
            } else if (idx == 1) {
                g.irq_enable = v & 0x1F;
            } else if (idx == 2) {
                cd_pending_vol[0] = v;
            } else {
                cd_pending_vol[2] = v;
            }
            break;
        case 0x1F801803u:
            if (idx == 0) {
                request_write(v);
            } else if (idx == 1) {
                acknowledge(v);
            } else if (idx == 2) {
                cd_pending_vol[1] = v;
            } else if (v & 0x20) {
                std::memcpy(cd_decode_vol, cd_pending_vol, 4);
            }
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" {

void cdrom_set_neighbours(const CdromNeighbours *table) { g_nb = table ? table : &kDefaultNeighbours; }

void cdrom_init(const char *path) {
    reset_state();
    // A state loaded into an earlier session of this process sped up that
    // session's drive, not this one's.
    s_savestate_cd_boost_vblanks = 0;
    cd_dma_trace_read_env();
    g_disc_speed_divisor = 1;
    g_nb->cd_audio_reset();
    if (path) {
        if (g_iso) iso_close(g_iso);
        g_iso = iso_open(path);
    }
    g.stat_reg = cdrom_has_disc() ? 0x02 : 0x10;
    trace_cdrom('N', 0, cdrom_has_disc() ? 1 : 0, 0);
}

int cdrom_has_disc(void) { return g_iso != nullptr && !g.lid.lid_open; }

uint32_t cdrom_read(uint32_t address) {
    const uint32_t v = read_port(address);
    trace_cdrom('R', int32_t(address), int32_t(v & 0xFF), 1);
    return v;
}

int cdrom_peek_port(uint32_t address, uint32_t *out) {
    // The index/status register and port 3's interrupt flag or enable
    // register read without side effects; the response and data FIFOs pop.
    if (address != 0x1F801800u && address != 0x1F801803u) return 0;
    *out = read_port(address);
    return 1;
}

void cdrom_write(uint32_t address, uint32_t value) {
    trace_cdrom('W', int32_t(address), int32_t(value & 0xFF), 1);
    write_port(address, value);
}

void cdrom_advance(uint32_t cycles) {
    process_lid_state();
    present_irq();
    if (g.pending.active && now() >= g.pending.due && g.irq_flag == 0) process_pending();
    if (g.queued_cmd.valid && g.irq_flag == 0) run_queued_command();
    held_dataready_step();
    if (g.reading) read_step(cycles);
    process_cdda_stream(cycles);
    if (g.xa_data_end_pending && g.irq_flag == 0) {
        g.xa_data_end_pending = 0;
        resp_clear();
        resp_push(g.stat_reg);
        set_irq(4);
    }
    process_lid_state();
    present_irq();
}

void cdrom_tick(void) { cdrom_advance(33868); }

int cdrom_steps_only_count_down(void) {
    if (g.lid.lid_open || g.lid_irq_pending) return 0;
    if (g.irq_flag == 0 && (g.queued_cmd.valid || g.xa_data_end_pending || g.cdda_data_end_pending ||
                            (g.pending_dataready && g.pending_present_due == 0)))
        return 0;
    if (g.reading && (g.read_delay <= 0 || consumer_wait_possible())) return 0;
    if (g.cdda_playing && g.cdda_delay <= 0) return 0;
    return 1;
}

uint32_t cdrom_cycles_to_irq(uint32_t line_mask) {
    if (!(line_mask & 4)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](uint32_t d) {
        if (d < best) best = d;
    };
    // An interrupt set but not yet raised.
    if ((g.irq_flag & g.irq_enable & 7) && !g.intc_request_latched) take(until(g.irq_present_due));
    if (g.pending.active) {
        if (now() < g.pending.due)
            take(until(g.pending.due));
        else if (g.irq_flag == 0)
            take(0);
    }
    if (g.pending_dataready && g.pending_present_due != 0) take(until(g.pending_present_due));
    if (g.reading && !warm_route_consumer_blocked() && g.read_delay > 0)
        take(static_cast<uint32_t>(g.read_delay));
    // A played audio sector reaches the sound chip at its own cycle, not at
    // whichever later service happens to come: the CD input's fill level
    // then never depends on how the clock was stepped.
    if (g.cdda_playing) take(g.cdda_delay > 0 ? static_cast<uint32_t>(g.cdda_delay) : 0);
    return best;
}

}  // extern "C"
