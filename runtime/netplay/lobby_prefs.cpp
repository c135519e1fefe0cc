// The netplay preferences with their start-up values.

#include "netplay/lobby_prefs.h"

// Holds the preference values in force until something edits them, with both frame counts inside
// their ranges, and the clamps that pull a count back to the nearest limit.
int g_lnch_lobby_input_delay = 6;
int g_lnch_lobby_input_prediction = 10;
int g_lnch_rollback = 1;
int g_lnch_force_turn = 0;
int g_lnch_force_input_relay = 0;
int g_lnch_relay_host = 1;
int g_lnch_relay_via_ice = 1;
int g_lnch_multitap_analog = 1;
int g_lnch_guest_memcard = 1;
LnchMemcardOffer g_lnch_memcard_offer = {0, 0, 0};

int lnch_clamp_input_delay(int frames) { return frames < 2 ? 2 : frames > 20 ? 20 : frames; }
int lnch_clamp_input_prediction(int frames) { return frames < 2 ? 2 : frames > 16 ? 16 : frames; }
