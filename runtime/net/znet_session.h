// A netplay session as one machine sees it: 2 to 8 seats (the host is seat 0;
// an observer has none), the handshake to a common start tick, per-seat input
// rings with redundant sending, input confirmations, lockstep admission of
// ticks, agreed delay changes, liveness and statistics.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "net/znet_ice.h"
#include "net/znet_proto.h"

struct ZNetSession;

struct ZNetSessionConfig {
    uint8_t seat_count;   // 2..8
    uint8_t local_seat;   // 0..seat_count-1, or seat_count for an observer
    uint8_t relay_slot;   // nonzero: the wire seat used instead of the local seat
    uint8_t input_delay;  // initial delay in ticks, 0..20
    uint8_t input_slack;  // extra ticks of redundancy and window (the emulator passes 3)
    uint32_t session_id;
    uint32_t magic;
    uint32_t occupied_mask;  // bit per played seat; 0 means every seat
};

typedef void (*ZNetSampleInputFn)(uint32_t tick, ZNetWireFrame* frame, void* user);
typedef void (*ZNetPublishInputsFn)(uint32_t tick, const ZNetWireFrame* frames, int seat_count, void* user);
typedef uint64_t (*ZNetClockFn)(void* user);
typedef void (*ZNetSignalOutFn)(const ZNetSignal* signal, void* user);

struct ZNetSessionCallbacks {
    ZNetSampleInputFn sample_local_input;  // required
    ZNetPublishInputsFn publish_inputs;    // required
    ZNetClockFn clock;                     // optional: milliseconds; the monotonic clock otherwise
    ZNetSignalOutFn signal_out;            // optional: ICE signalling messages
    void* user;
};

// 128 frames indexed by tick modulo 128.
inline constexpr int kZNetRingSlots = 128;

struct ZNetInputRing {
    ZNetWireFrame slots[kZNetRingSlots];
};

void znet_ring_clear(ZNetInputRing* ring);
void znet_ring_store(ZNetInputRing* ring, const ZNetWireFrame* frame);
bool znet_ring_get(const ZNetInputRing* ring, uint32_t tick, ZNetWireFrame* out);
uint32_t znet_ring_highest_valid(const ZNetInputRing* ring);

// Admission statuses (znet_admit_stall_name).
enum ZNetAdmitStatus : uint32_t {
    kZNetAdmitOk = 0,
    kZNetAdmitNotRunning = 1,
    kZNetAdmitStateXfer = 2,
    kZNetAdmitSimMismatch = 3,
    kZNetAdmitDesync = 4,
    kZNetAdmitWaitLocal = 5,
    kZNetAdmitWaitRemote = 6,
    kZNetAdmitWaitConfirm = 7,
};

struct ZNetSessionStats {
    uint32_t sim_tick;
    uint8_t input_delay;
    uint8_t local_seat;
    uint8_t seat_count;
    uint32_t running;
    uint32_t bye_received;
    uint64_t ms_since_last_recv;
    uint32_t highest_remote_tip;
    int32_t remote_lead;
    uint32_t admit_status;
    uint32_t consecutive_stalls;
    uint32_t admitted_ticks;
    uint32_t stall_episodes;
    uint32_t current_stall_ms;
    uint32_t longest_stall_ms;
    uint32_t desync;
    uint32_t desync_tick;
    uint32_t desync_local_check;
    uint32_t desync_remote_check;
    uint32_t ice_state;
    char path_kind[16];
    char local_address[96];
    char remote_address[96];
    uint32_t ice_recv_drops;
    uint32_t state_busy;
    uint8_t transfer_operation;
    uint32_t transfer_outgoing;
    uint32_t transfer_size;
    uint32_t transfer_done;
    uint32_t datagrams_accepted;
    uint32_t bundles_sent;
    uint32_t receiver_mask;
    uint32_t receivers_done;
    uint32_t inbound_mask;
    uint32_t probe_expected;
    uint32_t probe_replied;
    uint32_t gone_mask;
    int64_t rx_age_ms[8];
};

// Creation, start and destruction.
ZNetSession* znet_session_create(const ZNetSessionConfig* config, const ZNetSessionCallbacks* callbacks);
void znet_session_destroy(ZNetSession* s);
int znet_session_start_lan(ZNetSession* s, const char* bind, const char* peer);
int znet_session_start_lan_hub(ZNetSession* s, const char* bind);
int znet_session_start_ice(ZNetSession* s, const ZNetIceConfig* config);
int znet_session_start_ice_hub(ZNetSession* s, const ZNetIceConfig* config, uint32_t guest_seat_mask);
struct ZNetHubAgentEntry {
    int seat;  // 1..7
    ZNetIceAgent* agent;
};
int znet_session_start_ice_hub_adopt(ZNetSession* s, const ZNetHubAgentEntry* entries, int count);
int znet_session_adopt_ice_agent(ZNetSession* s, ZNetIceAgent* agent);
void znet_session_push_signal(ZNetSession* s, const ZNetSignal* signal);
int znet_session_push_signal_from(ZNetSession* s, int seat, const ZNetSignal* signal);

// The periodic work: receive and dispatch, handshake, bundles, delay resends.
void znet_session_pump(ZNetSession* s);
// 1 when a datagram is waiting (polls the UDP socket up to ms); other
// transports sleep ms and answer 0.
int znet_session_wait_recv(ZNetSession* s, int ms);
int znet_session_send_bye(ZNetSession* s);
// Leaving a running match: the pump plus the confirmations of the ticks
// this side has played, resent until the peers have them.
void znet_session_pump_leaving(ZNetSession* s);
// True when every occupied peer has asked to play this side's current tick,
// so it has played every tick this side has (also true when not running,
// as an observer or with inputs suppressed).
bool znet_session_peers_caught_up(const ZNetSession* s);

// The keep-alive thread: while the thread that owns the session sends
// nothing for 250 ms (it boots, loads, runs a long step, waits on its
// display or gets no processor time), the running session's keep-alive
// (HELLO) and its last input datagram go out from this thread every 250 ms,
// so the peers never take a live copy for gone; but only while the owner
// pumped the session within its limit (the time its peers wait for a silent
// seat; 1500 ms until the owner names one), so a copy whose own thread
// hangs falls silent. On a hub host the thread also passes the guests'
// datagrams on between them while the owner is silent. Start it once the
// session is started (0, or -1 without a transport); a later start of the
// session, and destroy, stop it. The counts are of the datagrams it sent
// and passed on.
int znet_session_keepalive_start(ZNetSession* s);
void znet_session_keepalive_stop(ZNetSession* s);
void znet_session_keepalive_set_owner_limit(ZNetSession* s, uint32_t ms);
uint32_t znet_session_keepalives_sent(const ZNetSession* s);
uint32_t znet_session_keepalive_relayed(const ZNetSession* s);

// Liveness (timeouts in ms).
bool znet_session_peer_disconnected(ZNetSession* s, uint32_t timeout_ms);
bool znet_session_peer_slot_disconnected(ZNetSession* s, int seat, uint32_t timeout_ms);
uint32_t znet_session_disconnected_peers(ZNetSession* s, uint32_t timeout_ms);
bool znet_session_peer_gone(ZNetSession* s, int seat);
uint32_t znet_session_peer_gone_mask(ZNetSession* s);
int64_t znet_session_peer_rx_age_ms(ZNetSession* s, int seat);
void znet_session_touch_peer_liveness(ZNetSession* s);

// Accessors.
int znet_session_local_slot(const ZNetSession* s);
bool znet_session_is_observer(const ZNetSession* s);
uint32_t znet_session_sim_tick(const ZNetSession* s);
bool znet_session_is_running(const ZNetSession* s);
int znet_session_peer_wire_version_mismatch(const ZNetSession* s);

// Inputs and admission.
int znet_session_try_admit(ZNetSession* s, uint32_t tick);
void znet_session_advance(ZNetSession* s);
void znet_session_set_sim_tick(ZNetSession* s, uint32_t tick);
int znet_session_prepare_local_tip(ZNetSession* s, uint32_t tick);
// Fixes this seat's input of a tick it has not sampled yet (a replay that
// runs past its input tip): the input held now goes to every tick from the
// newest one held up to it, and is what this seat sends for them, so the
// replay and the peers use the same input. 1 when the tick holds an input;
// 0 for an observer, a tick older than the newest one held, or one more
// than kZNetLocalFixAhead ticks past it.
inline constexpr uint32_t kZNetLocalFixAhead = 48;
int znet_session_fix_local_input(ZNetSession* s, uint32_t tick);
int znet_session_peek_input(ZNetSession* s, int seat, uint32_t tick, ZNetWireFrame* out);
int znet_session_peek_remote_input(ZNetSession* s, int seat, uint32_t tick, ZNetWireFrame* out);
int znet_session_remote_tip(ZNetSession* s, int seat, uint32_t* tick);
int64_t znet_session_remote_arrival_age_ms(ZNetSession* s, int seat, uint32_t tick);
void znet_session_clear_remote_inputs(ZNetSession* s);
int znet_session_committed_delay(const ZNetSession* s);
// The measured round trip in ms (0 before the first acknowledgement), and
// the datagrams this session sent.
uint32_t znet_session_rtt_ms(const ZNetSession* s);
uint32_t znet_session_datagrams_sent(const ZNetSession* s);
int znet_session_request_delay_change(ZNetSession* s, int delay);
int znet_session_input_desync(const ZNetSession* s, uint32_t* tick, uint32_t* local_check,
                              uint32_t* remote_check);
void znet_session_set_input_send_suppress(ZNetSession* s, int on);
void znet_session_hard_resync(ZNetSession* s);
void znet_session_prime_delay_inputs(ZNetSession* s, const void* payload, int len);

// Side channels: a per-tick state-digest commit and the rollback driver's
// RB_SYNC message, sent once when asked (0, or -1 unless running); received
// ones wait in bounded queues (256 commits, the oldest overwritten; 32
// RB_SYNC, identical duplicates folded and the new one dropped when full).
// A take returns 1 with the outputs that are not null filled, 0 when empty.
int znet_session_send_rb_frame_commit(ZNetSession* s, uint32_t tick, uint32_t digest);
// The same commit riding the next input confirmations (delay-sync, where
// they go out every tick): it goes out on its own when none does soon.
int znet_session_queue_frame_commit(ZNetSession* s, uint32_t tick, uint32_t digest);
int znet_session_take_rb_frame_commit(ZNetSession* s, uint32_t* tick, uint32_t* digest);
int znet_session_send_rb_sync(ZNetSession* s, uint32_t epoch_id, uint32_t mismatch_tick, uint32_t load_tick,
                              uint32_t target_tick, uint8_t corrected_seat, uint8_t kind, uint8_t flags);
int znet_session_take_rb_sync(ZNetSession* s, uint32_t* epoch_id, uint32_t* mismatch_tick,
                              uint32_t* load_tick, uint32_t* target_tick, uint8_t* corrected_seat,
                              uint8_t* kind, uint8_t* flags);
// The sender seat of the message most recently taken (-1 none).
int znet_session_rb_last_take_from(const ZNetSession* s);
uint32_t znet_session_rb_ctrl_dropped(const ZNetSession* s);

// State transfers: one blob of 1..8,388,608 bytes from the host to the
// guests (operations 0..4 and 6) or from a guest to the host (operation 5),
// streamed in 1120-byte chunks inside a byte window and checked as a whole
// with FNV-1a 32. The blobs handed out stay owned by the session until
// finish. Probes ask every guest whether it can take part in an operation.
inline constexpr uint32_t kZNetStateMaxBytes = 8u * 1024u * 1024u;
int znet_session_state_begin(ZNetSession* s, uint8_t operation, uint8_t slot, const void* blob,
                             uint32_t size);
int znet_session_state_busy(const ZNetSession* s);
int znet_session_state_take_ready(ZNetSession* s, uint8_t* operation, uint8_t* slot, const uint8_t** blob,
                                  uint32_t* size);
int znet_session_state_take_ready_from(ZNetSession* s, int* seat, uint8_t* operation, uint8_t* slot,
                                       const uint8_t** blob, uint32_t* size);
void znet_session_state_finish(ZNetSession* s, int resync);
void znet_session_state_finish_from(ZNetSession* s, int seat, int resync);
int znet_session_state_drop_peer(ZNetSession* s, int seat);
int znet_session_state_progress(ZNetSession* s, int seat, uint32_t* acknowledged, uint32_t* size);
uint32_t znet_session_state_pending_receivers(const ZNetSession* s);
uint32_t znet_session_state_inbound_mask(const ZNetSession* s);
// The outgoing transfer gave up: a receiver found the whole blob's checksum
// wrong more often than the sender restarts (1; the caller finishes it).
int znet_session_state_failed(const ZNetSession* s);
// A receiver tells the sender of a finished incoming transfer (by sender
// seat) whether it could store the blob; the sender collects the answers
// for its outgoing transfer: seats that stored it and seats that failed.
int znet_session_state_report(ZNetSession* s, int sender_seat, int stored);
void znet_session_state_reports(const ZNetSession* s, uint32_t* stored_mask, uint32_t* failed_mask);

int znet_session_state_probe(ZNetSession* s, uint8_t operation, uint8_t slot, uint32_t size,
                             uint32_t sim_tick);
int znet_session_state_probe_take_reply(ZNetSession* s, int* all_agree);
int znet_session_state_probe_take_reply_from(ZNetSession* s, int seat, int* can);
void znet_session_state_probe_replies(const ZNetSession* s, uint32_t* expected, uint32_t* replied,
                                      uint32_t* agreed);
int znet_session_state_probe_pending(const ZNetSession* s, uint8_t* operation, uint8_t* slot, uint32_t* size,
                                     uint32_t* sim_tick);
int znet_session_state_probe_reply(ZNetSession* s, int can);
void znet_session_state_probe_finish(ZNetSession* s);

// The window rules of a transfer over ICE: a loss halves window and burst
// and lengthens the time-out; progress widens them again.
struct ZNetStateWindow {
    uint32_t window, burst, timeout_ms;
};
void znet_state_window_on_loss(ZNetStateWindow* w);
void znet_state_window_on_progress(ZNetStateWindow* w);

// Further side channels: the rollback driver's episode messages, the mod
// set and its acknowledgements, and the serial channel.
struct ZNetInputFrame;
int znet_session_send_rb_seal_rows(ZNetSession* s, uint32_t epoch_id, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint8_t row_seat, uint32_t first_row_tick,
                                   const ZNetInputFrame* frames, int count);
int znet_session_take_rb_seal_rows(ZNetSession* s, uint32_t* epoch_id, uint32_t* seal_base_tick,
                                   uint32_t* target_tick, uint8_t* row_seat, uint32_t* first_row_tick,
                                   ZNetInputFrame* frames, int* row_count);
int znet_session_send_rb_baseline(ZNetSession* s, uint32_t epoch_id, uint32_t baseline_tick, uint32_t value0,
                                  uint32_t ready, uint32_t value1, uint32_t value2);
int znet_session_take_rb_baseline(ZNetSession* s, uint32_t* epoch_id, uint32_t* baseline_tick,
                                  uint32_t* value0, uint32_t* ready, uint32_t* value1, uint32_t* value2);
int znet_session_send_rb_post(ZNetSession* s, uint32_t epoch_id, uint32_t tip_tick, uint32_t value0,
                              uint32_t value1, int flag);
int znet_session_take_rb_post(ZNetSession* s, uint32_t* epoch_id, uint32_t* tip_tick, uint32_t* value0,
                              uint32_t* value1, int* flag);
int znet_session_send_rb_resolved(ZNetSession* s, uint32_t resolved_tick);
int znet_session_take_rb_resolved(ZNetSession* s, uint32_t* resolved_tick);
// The mod set's text is at most 1023 characters; a longer one is refused.
int znet_session_send_modset(ZNetSession* s, const char* text);
// 1 with the text copied (NUL included) when it fits in cap; 0 when none is
// pending or cap is too small (the text then stays queued).
int znet_session_take_modset(ZNetSession* s, char* out, size_t cap);
int znet_session_send_modset_ack(ZNetSession* s, uint8_t status, const char* text);
int znet_session_take_modset_ack(ZNetSession* s, uint8_t* status, char* out, size_t cap);
int znet_session_send_sio_multi_xfer(ZNetSession* s, uint8_t tag, uint32_t value, uint16_t word0,
                                     uint16_t word1);
int znet_session_poll_sio_multi_xfer(ZNetSession* s, uint8_t* tag, uint32_t* value, uint16_t* word0,
                                     uint16_t* word1);
// -1 clears: otherwise only that seat's rollback and state messages count,
// and it alone receives transfers and probes.
void znet_session_set_rb_peer_slot(ZNetSession* s, int seat);

// Statistics and diagnostics.
void znet_session_get_stats(ZNetSession* s, ZNetSessionStats* out);
uint32_t znet_session_ice_state(ZNetSession* s);
const char* znet_admit_stall_name(uint32_t status);
const char* znet_version_string();
