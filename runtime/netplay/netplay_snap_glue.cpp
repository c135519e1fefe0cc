// Snapshot glue (ring capture and load through the state blob, capture
// telemetry, the audit file) and input glue (pad record <-> input frame).

#include "netplay/netplay_snap_glue.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/crc32.h"
#include "base/messages.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_session.h"
#include "platform/clock.h"

namespace {

// The I-cache section: large and of no use in hex.
constexpr uint32_t kAuditNoHexSection = 16;
constexpr uint64_t kAuditHexMax = 4096;
constexpr uint32_t kAuditMinSections = 6;

uint32_t s_tele_n;
uint64_t s_tele_bytes_sum;
double s_tele_ms_sum;
uint64_t s_tele_dirty_sum;
uint32_t s_tele_incr_n;

// The audit file, opened at the first capture of a run.
FILE* s_snap_audit_file;
bool s_snap_audit_opened;

FILE* audit_file() {
    if (s_snap_audit_opened) return s_snap_audit_file;
    s_snap_audit_opened = true;
    const char* dir = getenv("PSX_RB_SNAP_AUDIT");
    if (!dir || !*dir) return nullptr;
    char path[1024];
    const int n = snprintf(path, sizeof path, "%s/snap-audit-p%d.txt", dir, psx_netplay_local_slot());
    if (n < 0 || size_t(n) >= sizeof path) return nullptr;
    s_snap_audit_file = fopen(path, "w");
    return s_snap_audit_file;
}

struct AuditLine {
    FILE* f;
};

void audit_section(void* user, uint32_t id, uint32_t, const uint8_t* data, uint64_t length) {
    FILE* f = static_cast<AuditLine*>(user)->f;
    fprintf(f, " %x:%08lx", id, static_cast<unsigned long>(crc32_compute(data, size_t(length))));
    if (id == kAuditNoHexSection || length > kAuditHexMax) return;
    fputc('=', f);
    for (uint64_t i = 0; i < length; ++i) fprintf(f, "%02x", data[i]);
}

uint8_t stick_byte(int8_t offset) { return uint8_t(uint8_t(offset) + 0x80u); }
int8_t stick_offset(uint8_t byte) { return int8_t(uint8_t(byte - 0x80u)); }

}  // namespace

int netplay_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    const PsxNetplayHostServices& host = g_netplay_host_services;
    const uint64_t t0 = plat_clock_now_ns();
    if (!host.psx_capture_ring_save(ring, tick, cpu, bios_word, entry_word)) return 0;
    const double ms = double(plat_clock_now_ns() - t0) / 1e6;
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(ring, tick, &size);
    const uint32_t dirty = host.boot_state_last_vram_dirty_rows();
    const int incremental = host.boot_state_last_vram_incremental() ? 1 : 0;
    ++s_tele_n;
    s_tele_bytes_sum += size;
    s_tele_ms_sum += ms;
    s_tele_dirty_sum += dirty;
    s_tele_incr_n += uint32_t(incremental);
    if (s_tele_n % 64 == 0) {
        psx_message(
            "rb snap tele n=%u last=%.2fms avg=%.2fms bytes=%zu avg_bytes=%.0f dirty_rows=%u incr=%d "
            "(avg_dirty=%.1f incr%%=%.0f)",
            s_tele_n, ms, s_tele_ms_sum / s_tele_n, size_t(size), double(s_tele_bytes_sum) / s_tele_n, dirty,
            incremental, double(s_tele_dirty_sum) / s_tele_n, 100.0 * s_tele_incr_n / s_tele_n);
    }
    netplay_snap_audit_note(tick, blob, size);
    return 1;
}

int netplay_snap_ring_load(RbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word) {
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(ring, tick, &size);
    if (!blob || size == 0 || !cpu) return 0;
    return g_netplay_host_services.boot_state_load_buffer(blob, size_t(size), bios_word, entry_word, cpu);
}

void netplay_snap_audit_forget(void) {
    if (s_snap_audit_file) fclose(s_snap_audit_file);
    s_snap_audit_file = nullptr;
    s_snap_audit_opened = false;
}

void netplay_snap_audit_note(uint32_t tick, const uint8_t* blob, uint64_t size) {
    FILE* f = audit_file();
    if (!f || !blob || size == 0) return;
    // Only a blob whose every section head checks out against its length is
    // described.
    const PsxNetplayHostServices& host = g_netplay_host_services;
    if (host.boot_state_walk_sections(blob, size_t(size), nullptr, nullptr) < kAuditMinSections) return;
    fprintf(f, "%c %u", psx_netplay_is_resimulating() ? 'R' : 'L', tick);
    AuditLine line{f};
    host.boot_state_walk_sections(blob, size_t(size), audit_section, &line);
    fputc('\n', f);
    fflush(f);
}

void netplay_snap_telemetry(NetplaySnapTelemetry* out) {
    if (!out) return;
    *out = NetplaySnapTelemetry{s_tele_n, s_tele_bytes_sum, s_tele_ms_sum, s_tele_dirty_sum, s_tele_incr_n};
}

void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int predicted, ZNetInputFrame* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->tick = tick;
    out->valid = 1;
    out->predicted = predicted ? 1 : 0;
    if (!pad) {
        out->buttons = 0xFFFF;
        return;
    }
    PsxNetPad p = *pad;
    psx_netplay_normalize_pad(&p);
    out->buttons = p.buttons;
    out->stick_x = stick_offset(p.lx);
    out->stick_y = stick_offset(p.ly);
    out->pad_type = p.type;
    out->analog2 = p.rx;
    out->analog3 = p.ry;
}

void netplay_ih_frame_to_pad(const ZNetInputFrame* frame, PsxNetPad* out) {
    if (!out) return;
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    if (!frame || !frame->valid) return;
    out->buttons = frame->buttons;
    out->lx = stick_byte(frame->stick_x);
    out->ly = stick_byte(frame->stick_y);
    out->rx = frame->analog2;
    out->ry = frame->analog3;
    out->type = frame->pad_type < 4 ? frame->pad_type : 0;
    psx_netplay_normalize_pad(out);
}

void netplay_spu_cd_after_restore(void) {
    if (!g_spu_cd_restored && !cdrom_xa_stream_active() && !cdrom_fmv_stream_pending()) spu_cd_audio_reset();
    g_spu_cd_restored = 0;
}
