#pragma once
// Netplay's link to the host: the state-blob services its snapshot glue
// calls (capture into a snapshot ring, the checked loader, the section
// walk) installed at start-up, and the netplay start record built from
// its defaults, the environment and the command line.

#include <cstdint>
#include <string>

#include "netplay/netplay_config.h"

// Fills netplay's table of host services; called once at start-up, before
// any netplay code runs.
void host_netplay_attach_services();

// The start record in force for this run (defaults until bring-up fills it).
PsxNetplayConfig& host_netplay_config();

// Starts the match of a run asked to play online: the disc's track-table
// fingerprint becomes the content identity the peers must share. Prints why
// on failure and returns non-zero; a run asked to play online never
// continues offline.
// `game_players` is the game's own player count. A start that fails in a
// match begun from a lobby also asks for the return to the lobby, with the
// failure as the reason the lobby shows.
int host_netplay_begin(const char* disc_path, PsxNetplayConfig& net, int game_players);

// The local player whose controller feeds this seat and the match's seat
// count as the start uses them: an input player other than 0 or 1 becomes
// player 1 when player 1 has an input source, else player 2 when player 2
// has one, else player 1; fewer than 2 seats become the game's player count
// (at least 2), and more than 2 become 2 unless the host spectates (its
// own seat comes on top of the two players').
void host_netplay_settle_seats(PsxNetplayConfig& net, int game_players);

// The content identity's last 8 hex digits XOR-mixed with a tag of the
// guest cycle scale and the batch profile (a fingerprint that is not 64
// digits is replaced by a fixed one first); scales below 2 leave it as it
// is. Copies with different scales then never agree on their content.
void host_netplay_mix_cycle_scale(char fp[65], std::uint32_t scale, int batch);

// A match whose title negotiates its content without a lobby's match
// settings (a LAN room or a direct match) also compares the committed mod
// plan: its 64-digit fingerprint is folded into the disc fingerprint
// (SHA-256 of the two texts). Leaves `disc_fp` alone otherwise.
void host_netplay_fold_plan(char disc_fp[65], const std::string& plan_fp, bool negotiated, bool lan,
                            bool lobby_caps_valid);

// The match's first frame, before the guest runs: waits until every peer
// has started and admitted tick 0, then paces by admission alone (vsync
// forced off), with idle skipping and movie skipping off. False when the
// player went back to the room meanwhile (the guest does not run). A
// session started again from the launcher (`rematch`) also prints where
// admission stood. Nothing happens without an active match.
bool host_netplay_enter_guest(bool rematch);
// After a match's session ends: vsync and idle skipping as before it, the
// match's present flags cleared.
void host_netplay_after_match();

// The frame barrier, once per emulated frame while a match runs: stages the
// local pad (the local player's controller, or the held pad word) and
// spins on admission, sleeping between polls, until every seat's pad of the
// next frame is known. A match that ends (a divergence, a peer gone or a
// stall too long) ends as host_netplay_soft_exit says.
void host_netplay_frame_barrier();

// Ends the match for `reason` (an exit tag): the peers are told (the
// session's goodbye) and the reason is kept for the player. A match that
// came from a lobby or LAN room asks the guest to leave for the launcher,
// which shows the room again, and returns 1 (the caller stops its frame;
// a second call while that request stands does nothing more). Any other
// match prints the reason and ends the run with `exit_code` (1 when the
// match broke, 0 when the player left it).
int host_netplay_soft_exit(const char* reason, int exit_code = 1);
// Tests only: a function the barrier calls once per frame before the gate
// (the match's own requests, such as a shared save, are made from it).
void host_netplay_set_frame_hook_for_tests(void (*hook)());
