// The members of the host's netplay table: each forwards to the online
// lobby client, the LAN lobby or the account service, or answers from the
// match preferences, choosing between the two lobbies by the LAN flags.

#include "program/netplay_table.h"

#include <cstdio>
#include <cstring>

#include "netplay/lan_lobby.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_requests.h"
#include "netplay/znet_account.h"
#include "program/field_text.h"
#include "program/netplay_rooms.h"
#include "program/netplay_start.h"
#include "program/netplay_table_internal.h"

namespace {

using program_field_text::copy_shown;
using program_field_text::copy_text;

// Every callback here takes a context pointer and leaves it unnamed: the state lives in the lobby
// client, the LAN room and the preferences, so two filled tables would act on the same room. Where
// both lobbies can answer, the choice is made in the ae_np_ function or by a LAN test right here.
const char* np_default_url(void*) { return ae_np_default_url(); }
void np_set_lobby_url(void*, const char* url) { ae_np_set_lobby_url(url); }
// Connected once the server answered the upgrade; until then (or until the
// handshake times out) the page shows the attempt as still connecting.
int np_connected(void*) { return psx_lobby_upgraded(); }
int np_connect(void*) { return ae_np_connect(); }
void np_pump(void*) { ae_np_pump(); }
void np_request_list(void*) { ae_np_request_list(); }
int np_list_count(void*) { return ae_np_list_count(); }
int np_list_get(void*, int i, DoderoLauncherCNetplayLobby* out) { return ae_np_list_get(i, out); }
// The last argument has no name and is not passed on, so a value given there changes nothing.
int np_create(void*, const char* name, char* endpoint, std::uint64_t size, const char* password,
              const DoderoLauncherCSettings* settings, int lan, int) {
    return ae_np_create(name, endpoint, size, password, settings, lan);
}
int np_join(void*, const char* target, const char* password, char* endpoint, std::uint64_t size) {
    return ae_np_join(target, password, endpoint, size);
}
// A 1 here is not a result but a wait: keep pumping and polling until np_join_poll gives something
// else. Other values are final and have the same meaning as those of np_join.
int np_join_start(void*, const char* target, const char* password, char* endpoint, std::uint64_t size) {
    return ae_np_join_start(target, password, endpoint, size);
}
int np_join_poll(void*) { return ae_np_join_poll(); }
int np_leave(void*) { return ae_np_leave(); }
int np_in_lobby(void*) { return ae_np_in_lobby(); }
int np_is_host(void*) { return ae_np_is_host(); }
int np_member_count(void*) { return ae_np_member_count(); }
int np_member_get(void*, int i, DoderoLauncherCNetplayMember* out) { return ae_np_member_get(i, out); }
int np_move_member(void*, int from, int to) { return ae_np_move_member(from, to); }
int np_set_ready(void*, int ready) { return ae_np_set_ready(ready); }
int np_kick_member(void*, int seat) { return ae_np_kick_member(seat); }
const char* np_last_error(void*) { return ae_np_last_error(); }
void np_clear_last_error(void*) { ae_np_clear_last_error(); }
int np_lobby_max_slots(void*) { return ae_np_lobby_max_slots(); }
int np_chat_send(void*, const char* text) { return ae_np_chat_send(text); }
int np_chat_count(void*) { return ae_np_chat_count(); }
int np_chat_get(void*, int i, DoderoLauncherCNetplayChatMessage* out) { return ae_np_chat_get(i, out); }
int np_server_chat_get(void*, int i, DoderoLauncherCNetplayChatMessage* out) {
    return ae_np_server_chat_get(i, out);
}
int np_list_scope_set(void*, int scope) { return ae_np_list_scope_set(scope); }
int np_request_start(void*, const DoderoLauncherCSettings* settings) { return ae_np_request_start(settings); }
// The launch calls have a set order: poll until this returns 1, read the record with
// np_fill_launch, and only then clear. Clearing first would zero the waiting LAN record, and there
// would be nothing left to copy.
int np_launch_pending(void*) { return ae_np_launch_pending(); }
void np_clear_launch_pending(void*) { ae_np_clear_launch_pending(); }
int np_fill_launch(void*, DoderoLauncherCNetplayLaunch* out) { return ae_np_fill_launch(out); }
int np_seat_move_self(void*, int seat) { return ae_np_seat_move_self(seat); }
int np_seat_swap_request(void*, int seat) { return ae_np_seat_swap_request(seat); }
int np_seat_swap_incoming(void*, char* name, std::uint64_t cap, int* seat) {
    return ae_np_seat_swap_incoming(name, cap, seat);
}
int np_seat_swap_respond(void*, int accept) { return ae_np_seat_swap_respond(accept); }
int np_seat_swap_outgoing(void*) { return ae_np_seat_swap_outgoing(); }
void np_seat_swap_clear(void*) { ae_np_seat_swap_clear(); }
int np_server_chat_send(void*, const char* text) { return ae_np_server_chat_send(text); }
void np_set_player_name(void*, const char* name) { ae_np_set_player_name(name); }
const char* np_player_name(void*) { return psx_lobby_display_name(); }
int np_local_ip(void*, char* buf, std::uint64_t cap) { return ae_np_local_ip(buf, cap); }
int np_external_ip(void*, char* buf, std::uint64_t cap) { return ae_np_external_ip(buf, cap); }
int np_local_address_get(void*, int i, DoderoLauncherCNetplayLocalAddress* out) {
    return ae_np_local_address_get(i, out);
}
int np_local_ready(void*) { return psx_lobby_local_ready(); }
int np_all_ready(void*) { return psx_lobby_all_ready(); }
// Covers both halves of connecting: the attempt itself, and a connection whose upgrade is not
// answered yet. In that second half np_connected gives 0 while this gives 1.
int np_connecting(void*) {
    return psx_lobby_connecting() || (psx_lobby_connected() && !psx_lobby_upgraded());
}

// The option callbacks from here to the memory card offer go to the match preferences. Setters can
// republish the caps to a hosted room through the hook that ae_np_fill_table installs.
int np_input_delay_get(void*) { return ae_np_input_delay_get(); }
void np_input_delay_set(void*, int v) { ae_np_input_delay_set(v); }
int np_force_input_relay_get(void*) { return ae_np_force_input_relay_get(); }
void np_force_input_relay_set(void*, int v) { ae_np_force_input_relay_set(v); }
int np_force_turn_get(void*) { return ae_np_force_turn_get(); }
void np_force_turn_set(void*, int v) { ae_np_force_turn_set(v); }
int np_rollback_get(void*) { return ae_np_rollback_get(); }
void np_rollback_set(void*, int v) { ae_np_rollback_set(v); }
int np_input_prediction_get(void*) { return ae_np_input_prediction_get(); }
void np_input_prediction_set(void*, int v) { ae_np_input_prediction_set(v); }
int np_multitap_analog_get(void*) { return ae_np_multitap_analog_get(); }
void np_multitap_analog_set(void*, int v) { ae_np_multitap_analog_set(v); }
int np_relay_host_get(void*) { return ae_np_relay_host_get(); }
void np_relay_host_set(void*, int v) { ae_np_relay_host_set(v); }
int np_relay_via_ice_get(void*) { return ae_np_relay_via_ice_get(); }
void np_relay_via_ice_set(void*, int v) { ae_np_relay_via_ice_set(v); }
int np_guest_memcard_get(void*) { return ae_np_guest_memcard_get(); }
int np_guest_memcard_set(void*, int v) { return ae_np_guest_memcard_set(v); }
void np_memcard_offer_set(void*, int has_card, int share) { ae_np_memcard_offer_set(has_card, share); }

// Mod content.
int np_need_mods_count(void*) { return psx_lobby_need_mods_count(); }
// Copies one needed mod package into the launcher's record. The package is zeroed before the
// client fills it, and *out is cleared only once the client has answered, so a refused index
// returns 0 and leaves *out as it was.
int np_need_mods_get(void*, int i, DoderoLauncherCNetplayNeedMod* out) {
    if (!out) return 0;
    PsxLobbyModPkg pkg;
    std::memset(&pkg, 0, sizeof pkg);
    if (!psx_lobby_need_mods_get(i, &pkg)) return 0;
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, pkg.id);
    copy_text(out->version, pkg.ver);
    copy_text(out->name, pkg.name);
    out->builtin = pkg.builtin;
    out->size = pkg.size;
    return 1;
}
int np_need_mods_can_transfer(void*) { return psx_lobby_need_mods_can_transfer(); }
// Also entered in the table as lobby_mods_download, so both entries start the same transfer.
int np_mod_xfer_start(void*) { return psx_lobby_mod_xfer_start(); }
void np_mod_xfer_cancel(void*) {}
int np_mod_xfer_progress(void*) { return psx_lobby_mod_xfer_progress(); }
int np_mod_xfer_failed(void*, char* buf, std::uint64_t cap) {
    return psx_lobby_mod_xfer_failed(buf, static_cast<std::size_t>(cap));
}
void np_push_match_caps_cb(void*) { np_push_match_caps(); }
// Without valid caps there are no mods to count, and a negative count reads as 0, so a caller can
// loop up to the result without a check of its own.
int np_lobby_mods_count(void*) {
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    if (!caps.valid) return 0;
    return caps.mod_count < 0 ? 0 : caps.mod_count;
}
int np_lobby_mods_get(void*, int i, DoderoLauncherCNetplayLobbyMod* out) {
    return ae_np_lobby_mods_get(i, out);
}
int np_lobby_mods_missing(void*) { return ae_np_lobby_mods_missing(); }

// Spectators.
int np_allow_spectators_get(void*) { return psx_lobby_allow_spectators_pref(); }
// In a LAN room the call returns -1 and leaves the preference as it was.
int np_allow_spectators_set(void*, int on) {
    if (np_in_lan_room()) return -1;
    psx_lobby_set_allow_spectators(on);
    return 0;
}
// The spectator answers hold only in an online room; elsewhere they are 0, whatever the client may
// still hold. The slot query gives -1 there instead, since 0 could be taken for a slot.
int np_lobby_allow_spectators(void*) { return np_in_online_room() ? psx_lobby_allow_spectators() : 0; }
int np_lobby_max_spectators(void*) { return np_in_online_room() ? psx_lobby_max_spectators() : 0; }
int np_lobby_spectator_count(void*) { return np_in_online_room() ? psx_lobby_spectator_count() : 0; }
int np_local_is_spectator(void*) { return np_in_online_room() ? psx_lobby_local_is_spectator() : 0; }
int np_spectator_slot(void*, int i) { return np_in_online_room() ? psx_lobby_spectator_slot(i) : -1; }
int np_host_can_spectate(void*) { return np_in_online_room() && psx_lobby_is_host() ? 1 : 0; }

// The server's players and chat.
int np_online_count(void*) { return psx_lobby_connected() ? psx_lobby_online_count() : 0; }
// Player and room names go through copy_shown, while the account and country go through copy_text.
// The player list can change between the count and this call, so a caller must be ready for a 0,
// which leaves *out untouched.
int np_online_get(void*, int i, DoderoLauncherCNetplayOnlinePlayer* out) {
    if (!out || !psx_lobby_connected()) return 0;
    LobbyOnlinePlayer p;
    std::memset(&p, 0, sizeof p);
    if (!psx_lobby_online_get(i, &p)) return 0;
    std::memset(out, 0, sizeof *out);
    copy_shown(out->name, p.display_name);
    copy_text(out->account, p.account);
    copy_text(out->country, p.country);
    copy_shown(out->lobby_name, p.lobby_name);
    out->in_lobby = p.lobby_id[0] ? 1 : 0;
    out->hosting = p.hosting ? 1 : 0;
    const char* self = psx_lobby_player_id();
    // The tag is compared as a prefix of this machine's player id: tag "ab12" matches id
    // "ab12ff09". Comparing zero characters always succeeds, so without the length test a player
    // with an empty tag would be marked as oneself. strnlen stops at the field's size if no
    // terminator comes before it.
    const std::size_t tag = strnlen(p.tag, sizeof p.tag);
    out->is_self = tag > 0 && self && std::strncmp(self, p.tag, tag) == 0 ? 1 : 0;
    return 1;
}
// Inside a LAN room the server chat counts as empty, which hides it without dropping the messages
// the client holds.
int np_server_chat_count(void*) { return np_in_lan_room() ? 0 : psx_lobby_server_chat_count(); }

// Accounts.
int np_account_available(void*) { return znet_account_available(); }
int np_account_login_begin(void*) { return ae_np_account_login_begin(); }
int np_account_state(void*) { return ae_np_account_state(); }
const char* np_account_handle(void*) { return znet_account_handle(); }
const char* np_account_username(void*) { return znet_account_username(); }
const char* np_account_error(void*) { return znet_account_error(); }
int np_account_sign_out(void*) { return znet_account_sign_out(); }
int np_account_set_handle(void*, const char* handle) { return znet_account_set_handle(handle); }

// Automatch.
int np_automatch_available(void*) { return ae_np_automatch_available(); }
int np_automatch_ruleset_count(void*) { return psx_lobby_automatch_ruleset_count(); }
int np_automatch_ruleset_get(void*, int i, DoderoLauncherCNetplayRuleset* out) {
    return ae_np_automatch_ruleset_get(i, out);
}
int np_automatch_queue(void*, const char* id) { return ae_np_automatch_queue(id); }
int np_automatch_cancel(void*) { return psx_lobby_automatch_cancel(); }
int np_automatch_state(void*) { return psx_lobby_automatch_state(); }
int np_automatch_queued_secs(void*) { return psx_lobby_automatch_queued_secs(); }
int np_automatch_pool(void*) { return psx_lobby_automatch_pool(); }
int np_automatch_found_get(void*, DoderoLauncherCNetplayFound* out) { return ae_np_automatch_found_get(out); }
int np_automatch_accept(void*, int accept) { return psx_lobby_automatch_accept(accept); }
const char* np_automatch_error(void*) { return psx_lobby_automatch_error(); }
int np_relay_status(void*, char* buf, std::uint64_t cap) { return ae_np_relay_status(buf, cap); }

// Refused in a LAN room before the arguments are looked at. Online, the ids and their count go to
// the lobby client as given, so `message_ids` must hold at least `count` entries.
int np_chat_report(void*, const char* const* message_ids, int count, const char* reason, const char* note) {
    if (np_in_lan_room()) return -1;
    return psx_lobby_report_chat(message_ids, count, reason, note);
}

// Refused in a LAN room like a chat report, so a block list changed there does not reach the lobby
// client through this call.
int np_set_blocks(void*, const char* account_ids) {
    if (np_in_lan_room()) return -1;
    return psx_lobby_set_blocks(account_ids);
}

int np_ingest_launch(void*, const char* record, char* err, std::uint64_t cap) {
    return psx_lobby_ingest_record(record, err, static_cast<std::size_t>(cap));
}

}  // namespace

// More than a query: while connected but without automatch, each call asks for the rulesets and
// then reads the flag again. A page that polls this therefore triggers the request itself and can
// see the answer turn to 1 on a later call. A LAN room or no connection gives 0 with nothing
// requested.
int ae_np_automatch_available() {
    if (np_in_lan_room() || !psx_lobby_connected()) return 0;
    if (!psx_lobby_automatch_available()) psx_lobby_automatch_request_rulesets();
    return psx_lobby_automatch_available();
}

// Whatever nonzero code the client returns becomes -1, so callers see just 0 for queued and -1 for
// refused. The LAN and connection tests match those in ae_np_automatch_available, but no rulesets
// are requested here.
int ae_np_automatch_queue(const char* ruleset_id) {
    if (np_in_lan_room() || !psx_lobby_connected()) return -1;
    return psx_lobby_automatch_queue(ruleset_id, 0, "") == 0 ? 0 : -1;
}

// Translates a ruleset into the launcher's record: the label becomes the name, the caps summary
// the description and the game version the release. An index the client refuses returns 0 with
// *out untouched.
int ae_np_automatch_ruleset_get(int index, DoderoLauncherCNetplayRuleset* out) {
    if (!out) return 0;
    AutomatchRuleset r{};
    if (!psx_lobby_automatch_ruleset_get(index, &r)) return 0;
    std::memset(out, 0, sizeof *out);
    copy_text(out->id, r.id);
    copy_text(out->name, r.label);
    copy_text(out->description, r.caps_summary);
    copy_text(out->release, r.game_version);
    // A ruleset without a usable player count is shown as a match for two: 4 stays 4, while 0 or a
    // negative number becomes 2.
    out->players = r.max_slots > 0 ? r.max_slots : 2;
    return 1;
}

// The field names cross over here: the record's `name` takes the found player's handle, and the
// record's `handle` takes discord_username. Pairing them by name would put the wrong text in both.
// Returns 0, with *out untouched, while the client has no found match.
int ae_np_automatch_found_get(DoderoLauncherCNetplayFound* out) {
    if (!out) return 0;
    AutomatchFound f{};
    if (!psx_lobby_automatch_found_get(&f)) return 0;
    std::memset(out, 0, sizeof *out);
    copy_shown(out->name, f.handle);
    copy_shown(out->handle, f.discord_username);
    copy_text(out->country, f.country);
    copy_text(out->queue, f.ruleset_label);
    out->latency_ms = f.est_rtt_ms;
    out->seconds_left = f.accept_secs;
    return 1;
}

// Unlike the automatch getters above, this one clears *out before it knows whether the index
// exists, so an index past the end returns 0 with a blank record. A null `out` or a negative index
// returns before that.
int ae_np_local_address_get(int index, DoderoLauncherCNetplayLocalAddress* out) {
    if (!out || index < 0) return 0;
    std::memset(out, 0, sizeof *out);
    // The addresses are gathered anew on each call, so an index is good only against the current
    // list: when an adapter goes away, the entries after it can move up. An entry with an empty
    // address also returns 0.
    const std::vector<NpLocalAddress> list = ae_np_collect_local_addresses();
    if (index >= static_cast<int>(list.size())) return 0;
    copy_text(out->address, list[index].address.c_str());
    copy_text(out->label, list[index].adapter.c_str());
    return out->address[0] ? 1 : 0;
}

// Fills the launcher's function table. The table is cleared first, so an entry not set below is
// null, and a caller must test for that before calling it. Entries are assigned by name, so their
// order is free, but a callback written above cannot be reached through the table until it is
// entered here. Filling also installs the global hook for republishing the match caps. A null
// table returns before either step.
void ae_np_fill_table(DoderoLauncherCNetplayCallbacks* t, bool content_negotiation) {
    if (!t) return;
    *t = DoderoLauncherCNetplayCallbacks{};
    // Option setters republish to a hosted room without the launcher's
    // settings at hand.
    g_np_push_match_caps = [] { ae_np_push_match_caps(nullptr); };
    t->default_url = np_default_url;
    t->set_lobby_url = np_set_lobby_url;
    t->connect = np_connect;
    t->connected = np_connected;
    t->pump = np_pump;
    t->request_list = np_request_list;
    t->list_count = np_list_count;
    t->list_get = np_list_get;
    t->create = np_create;
    t->join = np_join;
    t->join_start = np_join_start;
    t->join_poll = np_join_poll;
    t->leave = np_leave;
    t->in_lobby = np_in_lobby;
    t->is_host = np_is_host;
    t->member_count = np_member_count;
    t->member_get = np_member_get;
    t->move_member = np_move_member;
    t->set_ready = np_set_ready;
    t->request_start = np_request_start;
    t->launch_pending = np_launch_pending;
    t->clear_launch_pending = np_clear_launch_pending;
    t->fill_launch = np_fill_launch;
    t->kick_member = np_kick_member;
    t->last_error = np_last_error;
    t->clear_last_error = np_clear_last_error;
    t->lobby_max_slots = np_lobby_max_slots;
    t->chat_send = np_chat_send;
    t->chat_count = np_chat_count;
    t->chat_get = np_chat_get;
    t->server_chat_get = np_server_chat_get;
    t->list_scope_set = np_list_scope_set;
    t->set_player_name = np_set_player_name;
    t->player_name = np_player_name;
    t->local_ip = np_local_ip;
    t->external_ip = np_external_ip;
    t->local_ready = np_local_ready;
    t->all_ready = np_all_ready;
    t->local_address_get = np_local_address_get;
    t->input_delay_get = np_input_delay_get;
    t->input_delay_set = np_input_delay_set;
    t->force_input_relay_get = np_force_input_relay_get;
    t->force_input_relay_set = np_force_input_relay_set;
    t->force_turn_get = np_force_turn_get;
    t->force_turn_set = np_force_turn_set;
    t->rollback_get = np_rollback_get;
    t->rollback_set = np_rollback_set;
    t->input_prediction_get = np_input_prediction_get;
    t->input_prediction_set = np_input_prediction_set;
    t->multitap_analog_get = np_multitap_analog_get;
    t->multitap_analog_set = np_multitap_analog_set;
    t->connecting = np_connecting;
    // Without content negotiation these entries keep the null from the reset, so the launcher can
    // tell that mods are not on offer. They belong together: setting only some would allow a
    // transfer to be started but not followed.
    if (content_negotiation) {
        t->need_mods_count = np_need_mods_count;
        t->need_mods_get = np_need_mods_get;
        t->need_mods_can_transfer = np_need_mods_can_transfer;
        t->mod_xfer_start = np_mod_xfer_start;
        t->mod_xfer_cancel = np_mod_xfer_cancel;
        t->mod_xfer_progress = np_mod_xfer_progress;
        t->mod_xfer_failed = np_mod_xfer_failed;
        t->push_match_caps = np_push_match_caps_cb;
        t->lobby_mods_count = np_lobby_mods_count;
        t->lobby_mods_get = np_lobby_mods_get;
        t->lobby_mods_missing = np_lobby_mods_missing;
        t->lobby_mods_download = np_mod_xfer_start;
        t->lobby_mods_can_download = np_need_mods_can_transfer;
    }
    // From here on the entries are set whatever the flag says. The spectator, player list and chat
    // report callbacks test the room or the connection on each call, so the table need not be
    // filled again when the player moves between LAN and online rooms.
    t->seat_move_self = np_seat_move_self;
    t->seat_swap_request = np_seat_swap_request;
    t->seat_swap_incoming = np_seat_swap_incoming;
    t->seat_swap_respond = np_seat_swap_respond;
    t->seat_swap_outgoing = np_seat_swap_outgoing;
    t->seat_swap_clear = np_seat_swap_clear;
    t->allow_spectators_get = np_allow_spectators_get;
    t->allow_spectators_set = np_allow_spectators_set;
    t->lobby_allow_spectators = np_lobby_allow_spectators;
    t->lobby_max_spectators = np_lobby_max_spectators;
    t->lobby_spectator_count = np_lobby_spectator_count;
    t->local_is_spectator = np_local_is_spectator;
    t->spectator_slot = np_spectator_slot;
    t->memcard_offer_set = np_memcard_offer_set;
    t->guest_memcard_get = np_guest_memcard_get;
    t->guest_memcard_set = np_guest_memcard_set;
    t->host_can_spectate = np_host_can_spectate;
    t->online_count = np_online_count;
    t->online_get = np_online_get;
    t->server_chat_send = np_server_chat_send;
    t->server_chat_count = np_server_chat_count;
    t->account_available = np_account_available;
    t->account_login_begin = np_account_login_begin;
    t->account_state = np_account_state;
    t->account_handle = np_account_handle;
    t->account_username = np_account_username;
    t->account_error = np_account_error;
    t->account_sign_out = np_account_sign_out;
    t->account_set_handle = np_account_set_handle;
    t->ingest_launch = np_ingest_launch;
    t->chat_report = np_chat_report;
    t->set_blocks = np_set_blocks;
    // Entered even when the server offers no automatch; the launcher learns that from
    // automatch_available, and calling it is also what gets the rulesets requested.
    t->automatch_available = np_automatch_available;
    t->automatch_ruleset_count = np_automatch_ruleset_count;
    t->automatch_ruleset_get = np_automatch_ruleset_get;
    t->automatch_queue = np_automatch_queue;
    t->automatch_cancel = np_automatch_cancel;
    t->automatch_state = np_automatch_state;
    t->automatch_queued_secs = np_automatch_queued_secs;
    t->automatch_pool = np_automatch_pool;
    t->automatch_found_get = np_automatch_found_get;
    t->automatch_accept = np_automatch_accept;
    t->automatch_error = np_automatch_error;
    t->relay_status = np_relay_status;
    t->relay_host_get = np_relay_host_get;
    t->relay_host_set = np_relay_host_set;
    t->relay_via_ice_get = np_relay_via_ice_get;
    t->relay_via_ice_set = np_relay_via_ice_set;
}
