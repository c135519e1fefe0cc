// The netplay session's queries and requests that the host side makes: the
// seat this process plays, the rollback mode, save-state requests routed
// through the session, and the session's diagnostics.
#pragma once

#include <stddef.h>
#include <stdint.h>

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
