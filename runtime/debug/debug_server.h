#pragma once
// The loopback debug server: an I/O thread ("psx-dbg-io") accepts one
// request line per connection on 127.0.0.1 and hands it to the emulation
// thread, which runs the command at its next debug_server_poll and hands
// the reply back. Nothing listens until debug_server_init is called.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Host frame counter: frames presented since boot (advanced by the present
// routine and by debug_server_record_frame).
extern uint64_t s_frame_count;

// Starts listening on 127.0.0.1:port (port <= 0 keeps 4370) and prints
// "tessary: debug server LISTENING on 127.0.0.1:<port>". Relative file
// names of file-writing commands are resolved inside the working folder
// current at this call. Returns 0 on success, -1 otherwise.
int debug_server_init(int port);
// Emulation-thread service: runs at most one pending request.
void debug_server_poll(void);
void debug_server_shutdown(void);
void debug_server_get_status(int *listening, int *port, int *last_error);
int debug_server_is_connected(void);
void debug_server_set_cpu(CPUState *cpu);
void debug_server_wait_if_paused(void);
int64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);

// Reply lines of the command now running (ignored outside a command).
void debug_server_send_line(const char *text);
void debug_server_send_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Per-frame entry point: records the frame history and the display ring,
// then advances the frame counter.
void debug_server_record_frame(void);
// The present routine's per-frame note: records the frame it has just
// counted (s_frame_count - 1) into the history, the display ring and the
// fingerprint ring while the server runs.
void debug_frame_history_note_presented(void);
void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value);
int debug_server_capture_mark(void);

// Pad-override queries for a pad reader. Each query also tells the server
// that someone reads the overrides, so the input commands report them as
// effective from then on.
uint32_t debug_server_get_input_override(void);
uint32_t debug_server_get_input_override_port2(void);
int debug_server_get_axis_override(uint8_t out[4]);
int debug_server_get_trigger_override(int *lt, int *rt);
int debug_server_get_host_pad(uint16_t *buttons, uint8_t axes[4], uint8_t *lt, uint8_t *rt);
int debug_server_get_pad_type_override(void);
int debug_server_get_pad_connected_override(int port_index);
int debug_server_turbo_enabled(void);
int debug_server_note_savestate_loaded(void);

// Dispatch-side hook of the dirty break; 1 when it fired on this call.
int debug_server_dirty_break_maybe_pause(uint32_t addr, CPUState *cpu);
void debug_server_check_watchpoints(void);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

// Quiet mode for full-motion video: sets the flag (on non-zero) unless
// PSX_DEBUG_FMV_QUIET, read on the first call, starts with '0'; returns the
// flag. debug_server_fmv_quiet reads it (1 or 0).
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);

#ifdef __cplusplus
}
#endif
