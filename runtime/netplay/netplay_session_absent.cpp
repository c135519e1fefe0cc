// The session's answers while no netplay session is part of this build: none
// runs (its tick stays 0), no seat hosts, the rollback driver has no sticky pc, nothing rolls
// back or re-simulates, every request is refused, the diagnostics read
// "off" and the self-check neither records nor holds input. The netplay
// session replaces this file.

#include "netplay/netplay_session.h"

extern "C" {

int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }

int psx_netplay_diag_snapshot(char *arch, size_t n, int *max_players, int *players) {
    if (arch && n > 3) arch[0] = 'o', arch[1] = 'f', arch[2] = 'f', arch[3] = '\0';
    if (max_players) *max_players = 0;
    if (players) *players = 0;
    return 0;
}

void psx_netplay_admit_wait_info(char *stall, size_t n, int *tick, int *remote_lead) {
    if (stall && n) stall[0] = '\0';
    if (tick) *tick = 0;
    if (remote_lead) *remote_lead = 0;
}

uint32_t psx_netplay_resolved_through(void) { return 0; }

int psx_netplay_input_player(void) { return 0; }
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
int psx_selfcheck_mash_override(uint16_t *) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
int psx_selfcheck_input_locked(void) { return 0; }

int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash) {
    if (tick) *tick = 0;
    if (local_hash) *local_hash = 0;
    if (remote_hash) *remote_hash = 0;
    return 0;
}
}
