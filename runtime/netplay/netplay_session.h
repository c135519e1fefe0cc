// The netplay session's queries and requests that the host side makes: the
// seat this process plays, the rollback mode, save-state requests routed
// through the session, and the session's diagnostics.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "netplay/netplay_config.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while a session runs, and while rollback re-simulates frames.
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);

// This seat hosts the session (only the host may save or load states).
int psx_netplay_is_host(void);
int psx_netplay_rollback_mode(void);
// A save or load of `slot` for every peer; 1 when the session took it.
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
// A shared save or load (or the card agreement) is under way; a shared load
// that could not be applied (read once: the host ends the match).
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);

// Diagnostics: the architecture's name and the seats; the tick admission
// waits on, why, and the remote lead; the last tick every peer's input is
// known for; an input-hash mismatch (1, with its tick and both hashes).
int psx_netplay_diag_snapshot(char *arch, size_t n, int *max_players, int *players);
void psx_netplay_admit_wait_info(char *stall, size_t n, int *tick, int *remote_lead);
uint32_t psx_netplay_resolved_through(void);
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash);

// The session's current simulation tick (0 without a session).
uint32_t psx_netplay_sim_tick(void);

// The rollback driver's sticky basic-block PC (save-state diagnostics).
uint32_t psx_netplay_rb_sticky_bb_pc(void);

// The local player whose controller feeds this seat (1: the second local
// player; 0 without a session) and this machine's seat (-1 without one).
int psx_netplay_input_player(void);
int psx_netplay_local_slot(void);
// The pad port this machine's seat drives: -1 without a session, for a
// spectator, or for a seat above 2.
int psx_netplay_local_port(void);

// Start and shutdown. psx_netplay_start returns 0 started; -1 no record, not
// enabled or a spectator without a usable relay seat; -2 the library could
// not create the session; -3 the LAN transport could not start; -4 the
// online connection could not start; -5 an invalid disc fingerprint or
// content identity, or the ICE hub path refused; -6 adopting the lobby's
// ICE connection failed.
int psx_netplay_start(const PsxNetplayConfig *cfg);
void psx_netplay_shutdown(void);
// Called right after a successful start once save states are configured:
// a guest seat keeps its save states and cards in a match folder, and a
// host playing with the guest's card keeps card 2 apart. Shutdown puts the
// saved folder and card paths back.
void psx_netplay_bind_guest_saves(void);
void psx_netplay_cold_reset(void);
// Why the LAN transport did not start: the failure type (1 bind port, 2 bind
// address, 3 socket, 4 peer address) and the system error number.
void psx_netplay_last_start_failure(int *type, int *sys_errno);
int psx_transport_decide(int transport, int hub, int host_relay, int server_relay, int in_room,
                         int peer_given, int ice_available);
int psx_ice_hub_map_seats(const int32_t *port_of_slot, int map_valid, int seats, int host_spectates,
                          const int32_t *lobby_seats, int n, int32_t *out_seats, int *error);
const char *psx_ice_hub_map_error_text(int error);

int psx_netplay_is_running(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_seat_count(void);
uint32_t psx_netplay_peer_seats(void);
const char *psx_netplay_transport_name(void);
// Plain ICE and its agent has failed.
int psx_netplay_ice_failed(void);

// What carries the ICE signals of a plain ICE match to the peer: the lobby
// unless another carrier is set (null restores the lobby). send returns 0
// when sent; poll takes the next received signal (1) or answers 0.
struct PsxNetplaySignalChannel {
    int (*send)(int type, int flag, const char *text, void *user);
    int (*poll)(int *type, int *flag, char *text, size_t cap, void *user);
    void *user;
};
void psx_netplay_set_signal_channel(const PsxNetplaySignalChannel *channel);

// The ICE connections the lobby negotiated for one launch: taken (1 when
// something was taken), asked about, or destroyed.
int psx_netplay_ice_stash_from_lobby(void);
int psx_netplay_ice_stash_held(void);
void psx_netplay_ice_stash_discard(void);
int psx_netplay_peer_disconnected(int seat);
// 1 when a peer seat said goodbye (BYE).
int psx_netplay_peer_left(void);
// How long the longest silent peer seat has sent nothing, in ms (-1 when no
// peer was heard yet).
int psx_netplay_peer_silence_ms(void);
int psx_netplay_wait_recv(int ms);
int psx_netplay_hash_confirm_through(uint32_t tick);
// The rollback driver restarts (fresh persistence from now) or clears the
// watch of a persisting core divergence.
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_bind_cpu(CPUState *cpu);

// The frame gate: stage the local pad, then spin on poll_admit (1: the
// frame may run) pumping meanwhile; finish_frame closes an admitted frame.
void psx_netplay_stage_local(const PsxNetPad *pad);
int psx_netplay_needs_local_sample(void);
int psx_netplay_live_pad_buttons(uint16_t *buttons);
int psx_netplay_poll_admit(void);
void psx_netplay_finish_frame(void);
void psx_netplay_pump(void);
int psx_netplay_remote_lead(void);
uint32_t psx_netplay_snap_resume_hint(const CPUState *cpu);
int psx_netplay_input_delay(void);
// Catch-up: the extra frames the present routine may still run unpaced in
// this vsync (min(cap, lead beyond the delay) a vsync, 0 when spent: the
// next frame is paced); each one it runs is consumed.
int psx_netplay_catchup_budget(void);
void psx_netplay_catchup_consume_frame(void);
int psx_netplay_running_liveness_timeout_ms(void);
void psx_netplay_touch_peer_liveness(void);
int psx_netplay_content_note(uint32_t tag, uint32_t w0, uint32_t w1, uint32_t mask, int seat, int count,
                             int index);
// The exit tag that ends the match (a divergence), or null while it plays.
const char *psx_netplay_exit_tag(void);
// Whether the machines' states disagree and no repair has healed it yet, or
// a repair healed it only just before the limit (the peer may have given up
// first): a peer that leaves meanwhile ends the match for that reason.
int psx_netplay_divergence_open(void);
// The session's milliseconds clock (null: the monotonic host clock).
void psx_netplay_set_clock(uint64_t (*clock)(void));

// The local view: the rectangle of the shared picture that is this
// player's own.
void psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void psx_netplay_local_view_clear(void);
int psx_netplay_local_view(uint32_t frame_w, uint32_t frame_h, uint32_t *x, uint32_t *y, uint32_t *w,
                           uint32_t *h);
// 1 while this peer runs far enough behind that it shows the shared frame
// instead of its own view (PSX_NET_LOCAL_VIEW_SHED=0 turns it off).
int psx_netplay_local_view_shed(void);
// Keeps the local player's held buttons pressed across a rollback load.
void psx_netplay_on_rb_snap_loaded(void);
int psx_netplay_sim_pad(int seat, uint64_t *out);

// The determinism self-check: a pseudo-random word while it records (1,
// with the word written), the pads it notes per port, and whether it holds
// the input still.
int psx_selfcheck_mash_override(uint16_t *word);
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            uint8_t type);
int psx_selfcheck_input_locked(void);

#ifdef __cplusplus
}
#endif
