// The host's netplay table: one plain record of function pointers through
// which the launcher reaches every lobby, room and account service. Every
// member takes the table's user pointer first; a null member hides the
// feature that uses it. Record types of the netplay pages are passed by
// pointer only and declared with those pages.
#pragma once

#include <cstdint>

#include "launcher_records.h"

// Gives the launcher one set of entry points into the host's netplay: the launcher calls through
// the pointers, and results come back as an int, a text pointer, or data written into storage the
// caller passes in. Lists are read by pairing a count member with an indexed get member that fills
// one record. netplay_of hands the table out only while the model says netplay is available, so a
// caller checks the table pointer first and then the member it wants. The record types are merely
// declared here, and code that creates one or reads its fields needs the full definition.
struct DoderoLauncherCNetplayLobby;
struct DoderoLauncherCNetplayMember;
struct DoderoLauncherCNetplayLocalAddress;
struct DoderoLauncherCNetplayNeedMod;
struct DoderoLauncherCNetplayLobbyMod;
struct DoderoLauncherCNetplayChatMessage;
struct DoderoLauncherCNetplayOnlinePlayer;
struct DoderoLauncherCNetplayRuleset;
struct DoderoLauncherCNetplayFound;

// Member order is part of the layout. Inserting or moving a pointer shifts the offsets of those
// after it, and a host built against the former layout would then have the wrong function called.
// Members added at the end keep earlier offsets, and a host that fills the table with an
// initializer leaves the ones it does not name null.
struct DoderoLauncherCNetplayCallbacks {
    // Opaque to the launcher, which hands it back unchanged as the first argument of the calls
    // below.
    void* user_data;
    // Texts returned by pointer carry no size, and the table has no call to release them, so the
    // launcher must not free them.
    const char* (*default_url)(void* user);
    void (*set_lobby_url)(void* user, const char* url);
    int (*connect)(void* user);
    int (*connected)(void* user);
    void (*pump)(void* user);
    void (*set_player_name)(void* user, const char* name);
    const char* (*player_name)(void* user);
    void (*request_list)(void* user);
    int (*list_count)(void* user);
    int (*list_get)(void* user, int index, DoderoLauncherCNetplayLobby* out);
    // Buffer sizes are 64-bit on both sides whatever the width of size_t in the build.
    int (*local_ip)(void* user, char* buffer, std::uint64_t size);
    // The public address: 1 with the text, 0 while the look-up (which runs
    // beside the window) has not answered yet, negative when it ended
    // without an address.
    int (*external_ip)(void* user, char* buffer, std::uint64_t size);
    // name, password and settings are inputs; endpoint is the caller's writable buffer of
    // endpoint_size bytes.
    int (*create)(void* user, const char* name, char* endpoint, std::uint64_t endpoint_size, const char* password,
                  const DoderoLauncherCSettings* settings, int lan_room, int player_limit);
    // Gives its answer in this one call, so the calling thread can be held until the host replies.
    int (*join)(void* user, const char* target, const char* password, char* endpoint, std::uint64_t endpoint_size);
    int (*leave)(void* user);
    int (*in_lobby)(void* user);
    int (*is_host)(void* user);
    int (*member_count)(void* user);
    // The record arrives cleared, so fields left unwritten read as 0. For latency_ms that would
    // mean 0 ms, not unknown, so an unmeasured latency has to be written as -1.
    int (*member_get)(void* user, int index, DoderoLauncherCNetplayMember* out);
    int (*move_member)(void* user, int from_seat, int to_seat);
    int (*local_ready)(void* user);
    int (*all_ready)(void* user);
    int (*set_ready)(void* user, int ready);
    int (*request_start)(void* user, const DoderoLauncherCSettings* settings);
    int (*launch_pending)(void* user);
    void (*clear_launch_pending)(void* user);
    int (*fill_launch)(void* user, DoderoLauncherCNetplayLaunch* out);
    int (*local_address_get)(void* user, int index, DoderoLauncherCNetplayLocalAddress* out);
    int (*kick_member)(void* user, int seat);
    const char* (*last_error)(void* user);
    void (*clear_last_error)(void* user);
    int (*input_delay_get)(void* user);
    void (*input_delay_set)(void* user, int frames);
    int (*force_input_relay_get)(void* user);
    void (*force_input_relay_set)(void* user, int on);
    int (*lobby_max_slots)(void* user);
    int (*force_turn_get)(void* user);
    void (*force_turn_set)(void* user, int on);
    int (*rollback_get)(void* user);
    void (*rollback_set)(void* user, int on);
    int (*input_prediction_get)(void* user);
    void (*input_prediction_set)(void* user, int frames);
    int (*multitap_analog_get)(void* user);
    void (*multitap_analog_set)(void* user, int on);
    int (*connecting)(void* user);
    int (*need_mods_count)(void* user);
    // Texts are copied into fixed arrays: id has 96 bytes, so 95 and a terminator, and a longer id
    // arrives cut.
    int (*need_mods_get)(void* user, int index, DoderoLauncherCNetplayNeedMod* out);
    int (*need_mods_can_transfer)(void* user);
    int (*mod_xfer_start)(void* user);
    void (*mod_xfer_cancel)(void* user);
    int (*mod_xfer_progress)(void* user);
    int (*mod_xfer_failed)(void* user, char* buffer, std::uint64_t size);
    int (*link_lobby_available)(void* user);
    int (*lobby_kind_get)(void* user);
    void (*lobby_kind_set)(void* user, int kind);
    void (*push_match_caps)(void* user);
    int (*lobby_mods_count)(void* user);
    // host_runs holds one feature a line in 192 bytes, so a long list can end in the middle of a
    // name.
    int (*lobby_mods_get)(void* user, int index, DoderoLauncherCNetplayLobbyMod* out);
    int (*lobby_mods_missing)(void* user);
    int (*lobby_mods_download)(void* user);
    int (*lobby_mods_can_download)(void* user);
    int (*lobby_mod_download_one)(void* user, int index);
    int (*lobby_mod_download_state)(void* user, int index);
    int (*seat_move_self)(void* user, int seat);
    int (*seat_swap_request)(void* user, int seat);
    // Has two outputs: the name goes into the sized buffer and the seat through the int pointer.
    int (*seat_swap_incoming)(void* user, char* name, std::uint64_t name_size, int* seat);
    int (*seat_swap_respond)(void* user, int accept);
    int (*seat_swap_outgoing)(void* user);
    void (*seat_swap_clear)(void* user);
    int (*allow_spectators_get)(void* user);
    int (*allow_spectators_set)(void* user, int allow);
    int (*lobby_allow_spectators)(void* user);
    int (*lobby_max_spectators)(void* user);
    int (*lobby_spectator_count)(void* user);
    int (*local_is_spectator)(void* user);
    int (*spectator_slot)(void* user, int index);
    void (*memcard_offer_set)(void* user, int has_card, int share);
    int (*guest_memcard_get)(void* user);
    int (*guest_memcard_set)(void* user, int on);
    int (*chat_send)(void* user, const char* text);
    int (*chat_count)(void* user);
    int (*chat_get)(void* user, int index, DoderoLauncherCNetplayChatMessage* out);
    int (*host_can_spectate)(void* user);
    int (*online_count)(void* user);
    int (*online_get)(void* user, int index, DoderoLauncherCNetplayOnlinePlayer* out);
    int (*server_chat_send)(void* user, const char* text);
    int (*server_chat_count)(void* user);
    // Fills the same record type as chat_get, so one drawing routine can serve both chats.
    int (*server_chat_get)(void* user, int index, DoderoLauncherCNetplayChatMessage* out);
    int (*name_refused)(void* user, const char* name);
    int (*account_available)(void* user);
    int (*account_login_begin)(void* user);
    int (*account_state)(void* user);
    const char* (*account_handle)(void* user);
    const char* (*account_username)(void* user);
    const char* (*account_error)(void* user);
    int (*account_sign_out)(void* user);
    int (*account_set_handle)(void* user, const char* handle);
    // message_ids is an array of count pointers; its length comes from count, not from a closing
    // null.
    int (*chat_report)(void* user, const char* const* message_ids, int count, const char* reason, const char* note);
    // Takes a single text for the whole set, unlike the array and count of chat_report.
    int (*set_blocks)(void* user, const char* account_ids);
    int (*list_scope_set)(void* user, int scope);
    int (*automatch_available)(void* user);
    int (*automatch_ruleset_count)(void* user);
    int (*automatch_ruleset_get)(void* user, int index, DoderoLauncherCNetplayRuleset* out);
    int (*automatch_queue)(void* user, const char* ruleset_id);
    int (*automatch_cancel)(void* user);
    int (*automatch_state)(void* user);
    int (*automatch_queued_secs)(void* user);
    int (*automatch_pool)(void* user);
    int (*automatch_found_get)(void* user, DoderoLauncherCNetplayFound* out);
    int (*automatch_accept)(void* user, int accept);
    const char* (*automatch_error)(void* user);
    int (*connection_type_count)(void* user);
    // Returns the text and writes the id through the pointer. index is a position in the list,
    // while connection_type_set takes an id: if position 2 reports id 5, pass 5.
    const char* (*connection_type_get)(void* user, int index, int* id);
    int (*connection_type_current)(void* user);
    void (*connection_type_set)(void* user, int id);
    int (*room_max_players)(void* user, int lan_room);
    int (*room_max_players_set)(void* user, int players);
    int (*ingest_launch)(void* user, const char* record, char* error, std::uint64_t error_size);
    int (*relay_host_get)(void* user);
    void (*relay_host_set)(void* user, int on);
    int (*relay_status)(void* user, char* buffer, std::uint64_t size);
    // Runs the other way from the getters: the launcher reports a state to the host and gets no
    // answer.
    void (*can_launch_changed)(void* user, int can_launch);
    int (*relay_via_ice_get)(void* user);
    void (*relay_via_ice_set)(void* user, int on);
    // `join` without waiting: 1 when the join waits for its host, else the
    // join's answer at once; `join_poll` then gives 1 while it waits, else
    // the answer. A table without them is joined through `join`.
    int (*join_start)(void* user, const char* target, const char* password, char* endpoint,
                      std::uint64_t endpoint_size);
    // Takes no buffer, so an endpoint that is known late can only reach the one given to
    // join_start; keep that buffer alive until the poll stops giving 1. As 1 means waiting, it
    // can't also be a finished join's answer.
    int (*join_poll)(void* user);
};
