#pragma once
// Netplay's opt-in diagnostics: the environment switches (each read once),
// the JSON-lines file saves/netplay/net_diag.jsonl, the CD-ROM crumb window,
// the Start-button traces and the link and admission-wait texts the host
// and the debug server show. Nothing here changes the match. Emulation
// thread only.

#include <stddef.h>
#include <stdint.h>

#include "netplay/netplay_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cached switches as 0/1.
int np_delay_sync_diag_enabled(void);
int np_pad_trace_enabled(void);
int np_pad_diag_enabled(void);
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
int psx_start_consumer_enabled(void);
// Reads every switch now (bring-up), printing the switch-on messages.
void np_diag_read_switches(void);
// Whether PSX_NET_DIAG is on and its tick interval in milliseconds.
void np_diag_file_settings(int *on, uint32_t *interval_ms);
// Forgets every cached switch so the next query reads the environment
// again (each run's bring-up, before np_diag_read_switches).
void np_diag_switches_reload(void);

// The NAT class of an ICE path kind ("lan" when the transport is not ICE).
const char *np_diag_ice_nat(const char *path_kind, int ice);

// The JSON-string form of `in` cut to `cap` - 1 bytes: a quote or a
// backslash gets a backslash, control characters are dropped.
void np_diag_json_escape(char *out, size_t cap, const char *in);

// The tick-line interval of PSX_NET_DIAG_HZ in milliseconds (500 when unset
// or empty; a rate of 0 counts as 1; rates above 30 count as 30).
uint32_t np_diag_interval_ms(const char *hz);

// Netplay start notes the architecture, the seats and the configured
// players, and begins a new diagnostics session (a new file).
void np_diag_note_start(const PsxNetplayConfig *cfg, int seats);
void np_diag_note_shutdown(void);

// One step of the JSON-lines diagnostics (session pump and admission).
void psx_netplay_diag_tick(void);
// Where the diagnostics file goes (a folder holding "saves/"); null or
// empty: the working directory. Tests point it at a temporary folder.
void np_diag_set_root(const char *root);
// The diagnostics file's size limit in bytes; lines past it are not
// written.
void np_diag_set_file_limit(uint64_t bytes);

// The CD-ROM crumb window.
void np_cd_bisect_init(void);
void np_cd_bisect_reload(void);
void np_cd_bisect_range(uint32_t *lo, uint32_t *hi, uint32_t *arm_span);
void psx_netplay_cd_bisect_arm(uint32_t tick, uint32_t span);
uint32_t np_cd_bisect_armed_until(void);
int psx_netplay_cd_bisect_active(void);
void np_cd_bisect_tick(uint32_t tick);

// Start-button traces.
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int seat, uint32_t sim, uint16_t buttons);
void np_pad_log_edge(const char *source, int seat, uint32_t sim, uint16_t old_buttons, uint16_t new_buttons);
// The Start-press verdict: 0 none, 1 pulse, 2 multipress.
int np_pad_trace_start_down(const char *source, uint32_t sim);
// A Start release remembered for the next verdict.
void np_pad_trace_start_up(uint32_t sim);
void np_pad_trace_reset(void);
// The pad device's buttons as the host read them (card and fallback
// device in use, the SDL Start sample): a line when they change.
void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons);

// Status texts.
int psx_netplay_diag_snapshot(char *arch, size_t n, int *max_players, int *players);
void psx_netplay_link_diag(char *out, size_t n);
void psx_netplay_admit_wait_info(char *stall, size_t n, int *tick, int *remote_lead);
// The rollback controller's phase name for the admission-wait text.
void np_diag_rb_phase_text(uint32_t phase, char *out, size_t n);

#ifdef __cplusplus
}
#endif
