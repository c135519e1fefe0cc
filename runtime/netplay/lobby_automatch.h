// Automatch of the online lobby client: queueing for a two-player match
// under one of the server's rulesets, the offer and its answer, and the
// state the launcher shows. Operations answer 0, or -1 when refused.
#pragma once

constexpr int kAutomatchMaxRulesets = 8;

struct AutomatchRuleset {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[64];
    int max_slots;
};

// The opponent offered; accept_secs in a copy handed out is the whole
// seconds left to answer.
struct AutomatchFound {
    char handle[64];
    char discord_username[64];
    char country[4];
    char ruleset_id[48];
    char ruleset_label[64];
    int est_rtt_ms;
    int accept_secs;
};

int psx_lobby_automatch_request_rulesets();
int psx_lobby_automatch_available();
int psx_lobby_automatch_ruleset_count();
int psx_lobby_automatch_ruleset_get(int index, AutomatchRuleset* out);
// mod_exempt: items separated by ";" or newlines.
int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exempt);
int psx_lobby_automatch_cancel();
// 0 idle, 1 searching, 2 found, 3 accepted, 4 failed (see the error text).
int psx_lobby_automatch_state();
int psx_lobby_automatch_queued_secs();
int psx_lobby_automatch_pool();
int psx_lobby_automatch_room();
const char* psx_lobby_automatch_error();
// The probe's measured latency, -1 until measured.
int psx_lobby_automatch_rtt_ms();
int psx_lobby_automatch_found_get(AutomatchFound* out);
int psx_lobby_automatch_accept(int accept);
void psx_lobby_automatch_refuse_local(const char* text);
