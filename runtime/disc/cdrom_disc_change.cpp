// CD-ROM disc roster and lid: up to eight image paths, the mounted entry,
// a lid that opens for a disc change and closes by itself two seconds
// later, and the status bits and interrupts the guest sees meanwhile.
#include "disc/cdrom_internal.h"

#include <cstring>

namespace cdrom_detail {

namespace {

char s_disc_roster[8][1024];
int32_t s_disc_roster_count = 0;
int32_t s_disc_selected = 0;

}  // namespace

void deliver_lid_irq() {
    resp_clear();
    resp_push(0x11);
    resp_push(0x08);
    g.stat_reg = 0x11;
    set_irq(5);
    g.lid_irq_pending = 0;
}

void begin_tray_open_cycle() {
    const bool irq_was_free = g.irq_flag == 0;
    g.stat_reg &= 0x7F;
    stop_stream();
    stop_cdda();
    reset_xa();
    g_nb->cd_audio_reset();
    g.stat_reg = 0x11;
    g.pending_dataready = 0;
    g.pending_present_due = 0;
    g.lid.lid_open = 1;
    g.lid.shell_opened = 1;
    g.lid.close_due = now() + kLidOpenCycles;
    g.lid_irq_pending = 1;
    if (irq_was_free) deliver_lid_irq();
    trace_cdrom('O', 0, int32_t(kLidOpenCycles), 0);
}

void process_lid_state() {
    if (g.lid_irq_pending && g.irq_flag == 0) deliver_lid_irq();
    if (g.lid.lid_open && now() >= g.lid.close_due) {
        g.lid.lid_open = 0;
        g.lid.close_due = 0;
        trace_cdrom('w', 0, g_iso ? 1 : 0, 0);
        if (g_iso)
            g.stat_reg = static_cast<uint8_t>((g.stat_reg & 0x0C) | 0x12);
        else
            g.stat_reg = static_cast<uint8_t>((g.stat_reg & 0x0E) | 0x10);
    }
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_disc_roster_set(const char *const paths[8], int count, int selected) {
    std::memset(s_disc_roster, 0, sizeof s_disc_roster);
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!paths || count <= 0) return;
    const int n = count < 8 ? count : 8;
    for (int i = 0; i < n; ++i) {
        const char *p = paths[i];
        if (!p) continue;
        const std::size_t len = std::strlen(p);
        if (len >= sizeof s_disc_roster[0]) continue;
        std::memcpy(s_disc_roster[s_disc_roster_count++], p, len + 1);
    }
    if (selected > 0 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }
int cdrom_disc_selected(void) { return s_disc_selected; }

const char *cdrom_disc_roster_path(int n) {
    if (n <= 0 || n > s_disc_roster_count) return nullptr;
    return s_disc_roster[n - 1];
}

int cdrom_disc_select(int n) {
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == 0) return 0;
    begin_tray_open_cycle();
    if (g_iso) iso_close(g_iso);
    g_iso = iso_open(s_disc_roster[n - 1]);
    if (!g_iso) {
        s_disc_selected = 0;
        return 0;
    }
    g.request_reg &= 0x7F;
    clear_ring_and_fifo();
    g.last_sector_lba = -1;
    g.last_sector_size = 0;
    g.setloc_lba = -1;
    s_stream_generation += 1;
    s_disc_selected = n;
    trace_cdrom('M', n, 1, 0);
    warm_route_disarm();
    g_nb->set_disc_scope(s_disc_roster_count < 2 ? 0 : n);
    return 1;
}

void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

uint32_t cdrom_mounted_sector_count(void) { return g_iso ? iso_sector_count(g_iso) : 0; }
int cdrom_mounted_track_count(void) { return g_iso ? iso_track_count(g_iso) : 0; }
int cdrom_disc_identity(uint8_t out[32]) { return iso_disc_identity(g_iso, out); }

}  // extern "C"
