// The launcher's netplay preferences and this machine's memory-card offer:
// one instance each, edited by the launcher's netplay page and read when the
// host builds a room's capabilities, a LAN beacon or a LAN launch.
#pragma once

extern int g_lnch_lobby_input_delay;       // 2..20 frames
extern int g_lnch_lobby_input_prediction;  // 2..16 frames
extern int g_lnch_rollback;                // 0/1
extern int g_lnch_force_turn;
extern int g_lnch_force_input_relay;
extern int g_lnch_relay_host;
extern int g_lnch_relay_via_ice;
extern int g_lnch_multitap_analog;
extern int g_lnch_guest_memcard;  // guests may bring their own card as the second card

struct LnchMemcardOffer {
    int present;
    int has_card;
    int share;
};
extern LnchMemcardOffer g_lnch_memcard_offer;

// Clamps of the delay and prediction ranges.
int lnch_clamp_input_delay(int frames);
int lnch_clamp_input_prediction(int frames);
