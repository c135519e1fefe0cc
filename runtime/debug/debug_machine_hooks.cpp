// The debug subsystem's entries in the machine's debug-services table: the
// debug server's poll, pause and RAM read watch, the crash capture's
// dispatch ring, crash text, report and unknown-dispatch ring, the
// execution event ring, the device and parity traces, the memory-card read
// summary and the GPU timeline; the disc table's host timing spans; and
// the present path's frame stamps, latency marks, cadence reports, frame
// history and frame trace. The RAM-store hooks (parity writes, card data
// writes) are placed by their traces while armed, and the debug server's
// traces (stores, dispatches, I/O registers, threads) when it starts
// (debug_trace_producers). The GPU core's diagnostics files (the draw
// census) go to the debug output folder under its rules.

#include "debug/debug_machine_hooks.h"

#include <chrono>

#include "core/core_debug_hooks.h"
#include "debug/card_read_summary.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/frame_trace.h"
#include "debug/gpu_timeline.h"
#include "debug/host_span_ring.h"
#include "debug/latency_ring.h"
#include "debug/parity_trace.h"
#include "debug/starvation_hooks.h"
#include "debug/video_telemetry.h"
#include "devices/device_hooks.h"
#include "disc/disc_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/present/present_diag_hooks.h"

namespace {

FILE *diag_file_open(const char *path) { return debug_out_open(path, nullptr); }

// The table's signatures are the machine's; the rings take their own widths.
void note_event(int kind, int detail) { event_ring_record(uint16_t(kind), uint8_t(detail)); }
void note_event_aux(int kind, int detail, int64_t aux) {
    event_ring_record_aux(uint16_t(kind), uint8_t(detail), uint32_t(aux));
}
void note_device(int source, int value) { device_trace_note(uint32_t(source), uint32_t(value)); }
void note_parity(int kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t arg, ParityTraceReader read32,
                 CPUState *cpu) {
    parity_trace_record(uint32_t(kind), value, ra, sp, arg, read32, cpu);
}
void note_card_read(int port, int command, int sector, int checksum, int data_index, const uint8_t *data) {
    card_read_summary_record(uint8_t(port), uint8_t(command), int16_t(sector), uint8_t(checksum),
                             uint8_t(data_index), data);
}

void note_timeline(int kind, int a, int b) { gpu_timeline_note(uint8_t(kind), uint32_t(a), uint32_t(b)); }
void span_end(int kind, uint64_t start, uint32_t arg) { host_span_end(uint16_t(kind), start, arg); }

// A frame opens on the backend that presents it.
uint64_t latency_frame_begin() {
    static int s_backend = -1;
    const int b = gr_backend();
    if (b != s_backend) {
        s_backend = b;
        latency_ring_set_backend(b == GR_OPENGL ? "opengl" : b == GR_VULKAN ? "vulkan" : "software");
    }
    return latency_ring_frame_begin();
}

uint64_t frame_trace_clock_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void frame_trace_session_reset(uint64_t (*clock_ms)()) {
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(clock_ms);
    psx_frame_trace_reset();
}

void cadence_readout(PresentCadenceReadout *out) {
    VideoCadenceStats c;
    psx_video_telemetry_cadence(1000, 0, &c);
    *out = PresentCadenceReadout{c.valid, c.fps, c.hitches, c.max_us};
}

}  // namespace

extern "C" void debug_attach_machine_hooks(void) {
    CoreDebugHooks &h = g_core_debug_hooks;
    h.debug_server_poll = debug_server_poll;
    h.debug_server_wait_if_paused = debug_server_wait_if_paused;
    h.debug_server_trace_ram_read_watch = debug_server_trace_ram_read_watch;
    h.crash_trace_dispatch_ring_get = crash_trace_dispatch_ring_get;
    h.crash_trace_dispatch_seq_get = crash_trace_dispatch_seq_get;
    h.psx_crash_text_write = psx_crash_text_write;
    h.psx_crash_trace_dump = psx_crash_trace_dump;
    h.psx_unknown_dispatch_record = psx_unknown_dispatch_record;
    h.event_ring_record = note_event;
    h.event_ring_record_aux = note_event_aux;
    h.device_trace_note = note_device;
    h.parity_trace_record = note_parity;
    h.starvation_watchdog_check = starvation_watchdog_check;
    h.starvation_ring_pc_sample = starvation_ring_pc_sample;
    h.starvation_ring_record = starvation_ring_record;
    g_device_hooks.card_read_summary_record = note_card_read;
    g_device_hooks.card_data_writes_arm = card_data_writes_arm;
    g_gpu_diagnostics_hooks.diag_file_open = diag_file_open;
    g_gpu_diagnostics_hooks.diag_file_close = debug_out_close;
    h.gpu_timeline_note = note_timeline;
    g_disc_hooks.host_span_begin = host_span_begin;
    g_disc_hooks.host_span_end = span_end;
    PresentDiagHooks &p = g_present_diag_hooks;
    p.host_frame_stamp = host_frame_stamp;
    p.latency_ring_frame_begin = latency_frame_begin;
    p.latency_ring_mark = latency_ring_mark;
    p.latency_ring_restamp_input = latency_ring_restamp_input;
    p.latency_ring_set_backend = latency_ring_set_backend;
    p.latency_ring_set_present_mode = latency_ring_set_present_mode;
    p.video_telemetry_present = psx_video_telemetry_present;
    p.video_telemetry_compose = psx_video_telemetry_compose;
    p.video_telemetry_readout = cadence_readout;
    p.frame_history_note = debug_frame_history_note_presented;
    p.frame_trace_present_begin = frame_trace_present_begin;
    p.frame_trace_present_end = frame_trace_present_end;
    p.frame_trace_enabled = psx_frame_trace_enabled;
    p.frame_trace_add = psx_frame_trace_add;
    p.frame_trace_draw = psx_frame_trace_draw;
    p.frame_trace_eye_cycles = psx_frame_trace_eye_cycles;
    p.frame_trace_gpu = psx_frame_trace_gpu;
    p.frame_trace_flag = psx_frame_trace_flag;
    p.frame_trace_session_reset = frame_trace_session_reset;
    p.frame_trace_open = psx_frame_trace_open;
    p.frame_trace_attempt = psx_frame_trace_attempt;
    p.frame_trace_result = psx_frame_trace_result;
    p.frame_trace_commit = psx_frame_trace_commit;
    p.frame_trace_note = psx_frame_trace_note;
    psx_frame_trace_set_clock(frame_trace_clock_ms);
}
