// The netplay start record with its defaults and environment overrides,
// and the mapping from session seats to the console's two pad ports with
// the steps that drive those ports from seats' pads.
#pragma once

#include <stdint.h>

#include "netplay/netplay_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;          // netplay requested
    int32_t local_slot;       // this machine's seat; seat 0 hosts
    int32_t spectator;        // watches only
    int32_t relay_slot;       // a spectator's relayed seat number
    int32_t host_spectates;   // the host runs seat 0 with a muted pad and no port
    int32_t port_map_valid;   // port_of_slot is to be used
    int32_t port_of_slot[9];  // pad port (0 or 1) of each seat, -1 none
    int32_t seat_count;
    int32_t player_count;    // for diagnostics; 0 or less: the seat count
    uint32_t occupied_mask;  // seats really occupied; 0: every seat
    int32_t input_player;    // 1: the second local controller feeds this seat
    int32_t delay;           // input delay in frames
    int32_t prediction;      // rollback prediction window in frames
    int32_t server_relay;
    int32_t host_relay;
    int32_t host_relay_ice;
    int32_t force_turn;
    int32_t transport;  // 0 automatic, 1 ICE, 2 LAN
    int32_t mode;       // 0 delay-sync, 1 rollback
    int32_t guest_memcard;
    char disc_fp[65];     // empty or 64 hex digits
    uint32_t session_id;  // 0 reads as 1
    char bind[64];
    char peer[64];
    int32_t hc_silent;  // rollback: a button misprediction at a hash-confirmed tick is only promoted
    int32_t spu_parts;  // rollback: the SPU's part digests beside every 32nd tick's digest line
} PsxNetplayConfig;

// Zero everywhere, then: port map all -1, 2 seats, input player -1, delay
// 2, prediction 4, session id 1, bind "0.0.0.0:7777", hc_silent on. Null is
// ignored.
void psx_netplay_config_defaults(PsxNetplayConfig *cfg);

// Overrides fields from PSX_NETPLAY and the PSX_NET_ variables (numbers
// only when the whole text is decimal; texts cut to 63 characters), then
// forces delay-sync when the title's netplay profile forbids rollback. No
// range is checked here. Null is ignored.
void psx_netplay_apply_env(PsxNetplayConfig *cfg);

// The pad records netplay uses in place of a missing one: the quiet pad a
// spectating host stages, a remote seat without pad bytes, and the local
// seat before anything was staged.
extern const PsxNetPad kPsxNetPadQuiet;
extern const PsxNetPad kPsxNetPadNeutralRemote;
extern const PsxNetPad kPsxNetPadNeutralLocal;

// The seat-to-port mapping a session keeps after start.
typedef struct PsxNetplaySeatPorts {
    int32_t port_of_slot[3];
    int32_t valid;
    int32_t host_spectates;
} PsxNetplaySeatPorts;

void psx_netplay_seat_ports_from_config(const PsxNetplayConfig *cfg, PsxNetplaySeatPorts *out);
// The port a seat drives: its map entry when the map is valid, else seat - 1
// when the host spectates, else the seat; -1 when that is not 0 or 1.
int psx_netplay_seat_port(const PsxNetplaySeatPorts *map, int seat);

// Both ports in the canonical session state: connected, digital, buttons
// released, sticks centred, no rumble, no pending type request.
void psx_netplay_release_pads(void);
// Both ports connected and answering configuration commands (no multitap
// is emulated), done before a frame's inputs are applied.
void psx_netplay_reassert_ports(void);
// Drives the seat's port (when it has one) with the pad.
void psx_netplay_apply_seat_pad(const PsxNetplaySeatPorts *map, int seat, const PsxNetPad *pad);

#ifdef __cplusplus
}
#endif
