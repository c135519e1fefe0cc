// The session record and what the session's files share of it: one
// fixed-size allocation holding every ring and window.
#pragma once

#include <stdint.h>

#include "net/znet_proto.h"
#include "net/znet_session.h"
#include "net/znet_transport.h"

namespace znet_detail {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr int kWindow = 128;

struct HubBridge {
    ZNetSession* session;
    int seat;
};

struct ConfirmEntry {
    uint32_t tick;
    uint32_t check;
    uint8_t valid;
};

struct SentStamp {
    uint32_t tick;
    uint64_t ms;  // 0: never sent
};

struct Arrival {
    uint32_t tick;
    uint64_t ms;  // 0: not recorded
};

struct CarriedCommit {
    uint32_t tick, digest;
    uint64_t ms;    // queued at; 0: empty
    uint8_t sends;  // confirmations it rode so far
};

// Side-channel queue entries.
inline constexpr int kCommitQueue = 256;
inline constexpr int kSyncQueue = 32;
struct CommitEntry {
    int seat;
    uint32_t tick, digest;
};
struct SyncEntry {
    int seat;
    uint32_t epoch_id, mismatch_tick, load_tick, target_tick;
    uint8_t corrected_seat, kind, flags;
};

// State transfers (blobs up to 8 MiB in 1120-byte chunks) and probes.
inline constexpr uint32_t kStateMaxBytes = 8u * 1024u * 1024u;
inline constexpr int kStateChunks = (kStateMaxBytes + kZNetMaxChunk - 1) / kZNetMaxChunk;  // 7490

struct StateOut {
    bool active, done, failed;
    uint8_t operation, slot;
    uint32_t id, size, check;
    uint8_t* blob;
    uint32_t receivers;
    uint32_t acked[8];
    uint64_t progress_ms[8];
    uint32_t next_offset;
    uint64_t start_ms, begin_ms, line_ms;
    uint32_t last_logged;
    uint32_t window, burst, timeout_ms;
    // Restarts from chunk 0 after a receiver found the whole blob's
    // checksum wrong; the receivers' reports of storing the blob.
    uint32_t restarts;
    // Times a receiver's acknowledgement stalled past the time-out and the
    // sender went back to it.
    uint32_t timeouts;
    // Receivers that answered the announcement: chunks sent before a
    // receiver made room for the blob would be lost.
    uint32_t heard_mask;
    uint32_t bad_seen[8];
    uint32_t stored_mask, store_failed_mask;
};

struct StateIn {
    bool active, complete;
    uint8_t operation, slot;
    uint32_t id, size, received, check;
    uint32_t acked_sent;  // the count the last acknowledgement carried
    uint8_t* blob;
    uint64_t ack_ms, start_ms;
    bool bad_check;  // the last full receive failed its checksum
    uint32_t bad_generation;
    uint8_t bitmap[(kStateChunks + 7) / 8];
};

struct StateFinished {
    bool valid, finished;
    uint8_t operation, slot;
    uint32_t id, size, check;
    uint64_t dup_ack_ms;
};

struct StateProbe {
    bool active, initiator;
    uint32_t expected, replied, agree;
    bool answer_pending, answered, my_answer, waiting_done;
    uint8_t operation, slot;
    uint32_t size, sim_tick;
    uint64_t send_ms;
    bool done_valid;
    uint8_t done_operation, done_slot;
    uint32_t done_size, done_sim_tick;
};

// Side channels beyond frame commits and RB_SYNC.
inline constexpr int kCtrlQueue = 32;
struct SealEntry {
    int seat;
    uint8_t row_seat, row_count;
    uint32_t epoch_id, base_tick, target_tick, first_row_tick;
    uint8_t rows[kZNetMaxSealRows][9];
};
struct BaselineEntry {
    int seat;
    uint32_t epoch_id, baseline_tick, value0, ready, value1, value2;
};
struct PostEntry {
    int seat;
    uint32_t epoch_id, tip_tick, value0, value1;
    uint8_t flag;
};
struct ResolvedEntry {
    int seat;
    uint32_t tick;
};
struct SioEntry {
    uint8_t tag;
    uint32_t value;
    uint16_t word0, word1;
};
template <typename T, int N>
struct Queue {
    T items[N];
    int read, count;
    T& at(int i) { return items[(read + i) % N]; }
    bool full() const { return count == N; }
    void push(const T& v) {
        items[(read + count) % N] = v;
        ++count;
    }
    void pop() {
        read = (read + 1) % N;
        --count;
    }
    void clear() { read = count = 0; }
};

}  // namespace znet_detail

struct ZNetKeepAlive;

struct ZNetSession {
    // identity
    ZNetSessionConfig cfg;
    uint32_t occupied;
    uint8_t wire_seat;
    bool observer;
    bool starter;

    ZNetSessionCallbacks cb;

    // links
    ZNetTransport transport;
    ZNetIceAgent* agent;
    ZNetIceAgent* hub_agents[8];
    znet_detail::HubBridge hub_bridge[8];
    uint32_t hub_mask;
    uint64_t ice_start_ms;
    uint64_t ice_connected_ms;

    // handshake
    int state;  // 0 idle, 1 hello, 2 ready, 3 running
    uint8_t ready[8];
    bool first_ready_sent;
    bool start_sent;
    uint64_t last_hello_ms;
    uint64_t last_ready_ms;
    uint8_t peer_version_seen;  // 0 none, 255 for a peer that reported 0
    bool version_reported;

    // ticks and delay
    uint32_t sim_tick;
    uint8_t delay;
    bool pending_delay;
    uint8_t pending_delay_value;
    uint32_t pending_apply_tick;
    uint64_t last_delay_sync_ms;

    // inputs
    ZNetInputRing local;
    ZNetInputRing remote[8];
    uint64_t bundle_ms;
    uint32_t bundle_tip;
    bool bundle_valid;  // a bundle went out; bundle_tip is the newest frame it carried
    uint32_t peer_ack;
    uint32_t contiguous[8];
    uint32_t acked_by[8];
    uint8_t acked_by_present[8];
    znet_detail::ConfirmEntry local_confirm[znet_detail::kWindow];
    znet_detail::ConfirmEntry peer_confirm[znet_detail::kWindow][8];
    bool desync;
    uint32_t desync_tick;
    uint32_t desync_local;
    uint32_t desync_remote;
    znet_detail::Arrival arrival[8][znet_detail::kWindow];
    bool suppress;
    // The round trip, measured from the first send of each input tip to the
    // acknowledgement that covers it; resends of unacknowledged inputs and
    // confirmations wait for it.
    znet_detail::SentStamp tip_sent[znet_detail::kWindow];
    uint32_t srtt_ms, rttvar_ms;
    bool rtt_have;
    // New remote frames arrived since the last bundle (whose acknowledgement
    // the peers have not seen yet), and when the first of them did.
    uint64_t ack_owed_ms;
    // A confirmation was made (or changed) since the last INPUT_CONFIRM,
    // the lowest such tick, and the sim tick of the last one sent for that.
    bool confirm_dirty;
    uint32_t confirm_dirty_low;
    uint64_t confirm_dirty_ms;  // when the oldest unsent one was made
    uint32_t confirm_sent_sim;
    bool confirm_sent_sim_valid;
    uint64_t confirm_send_ms;
    // Frame commits that ride the next confirmations (each at most twice),
    // sent on their own when no confirmation goes out soon.
    znet_detail::CarriedCommit carried[kZNetMaxCarriedCommits];
    uint64_t last_send_ms;
    uint32_t datagrams_sent;
    // The keep-alive thread (null while none runs) and what the ones
    // stopped before sent.
    ZNetKeepAlive* keepalive;
    uint32_t keepalive_sent_before;
    uint32_t keepalive_relayed_before;
    // How long the thread speaks for a silent owner (0: its default).
    uint32_t keepalive_owner_limit_ms;
    // A state transfer or probe in progress (admission answers 2).
    bool xfer_busy;
    znet_detail::StateOut out;
    znet_detail::StateIn in[8];
    znet_detail::StateFinished finished[8];
    znet_detail::StateProbe probe;
    uint32_t transfer_counter;
    int taken;  // -1 none, 0..7 an incoming slot, 8 the outgoing transfer
    uint32_t learned_window, learned_burst;
    int rb_peer_slot;

    // liveness
    uint64_t last_rx_ms;
    uint64_t created_ms;
    bool bye_received;
    uint64_t seat_rx_ms[8];
    uint32_t gone_mask;
    uint64_t last_pump_ms;  // when this side last listened

    uint16_t resync_epoch;

    // side channels: per-tick digest commits and RB_SYNC messages
    znet_detail::CommitEntry commits[znet_detail::kCommitQueue];
    int commit_read, commit_count;
    znet_detail::SyncEntry syncs[znet_detail::kSyncQueue];
    int sync_read, sync_count;
    int last_take_seat;
    uint32_t rb_ctrl_dropped;
    znet_detail::Queue<znet_detail::SealEntry, znet_detail::kCtrlQueue> seals;
    znet_detail::Queue<znet_detail::BaselineEntry, znet_detail::kCtrlQueue> baselines;
    znet_detail::Queue<znet_detail::PostEntry, znet_detail::kCtrlQueue> posts;
    znet_detail::Queue<znet_detail::ResolvedEntry, znet_detail::kCtrlQueue> resolved;
    znet_detail::Queue<znet_detail::SioEntry, znet_detail::kCtrlQueue> sio;
    char modset[kZNetModsetTextMax];
    bool modset_pending;
    char modset_ack[8][kZNetModsetAckTextMax];
    uint8_t modset_ack_status[8];
    uint8_t modset_ack_pending;

    // statistics
    uint32_t admit_status;
    uint32_t consecutive_stalls;
    uint32_t admitted_ticks;
    uint32_t stall_episodes;
    uint64_t stall_start_ms;
    uint32_t current_stall_ms;
    uint32_t longest_stall_ms;
    uint32_t datagrams_accepted;
    uint32_t bundles_sent;
    uint32_t ignored_commands;  // START, BYE or DELAY_SYNC not from the bound peer

    // receive scratch (kept here so the pump uses no stack-heavy records)
    uint8_t rx_buf[kZNetMaxDatagram];
    ZNetMsg rx_msg;
};

namespace znet_detail {

uint64_t now_ms(const ZNetSession* s);
bool seat_occupied(const ZNetSession* s, int seat);
// The send path for everything but BYE: rollback control types are tagged
// with the resync epoch.
void send_raw(ZNetSession* s, const uint8_t* data, int len);
// What the keep-alive thread needs to know, published by the owner: that
// it sent a datagram, its last input datagram (or that there is none any
// more), and the session's state, delay and destinations (after each
// pump). Nothing happens without a keep-alive thread.
void keepalive_note_send(ZNetSession* s);
void keepalive_note_input(ZNetSession* s, const uint8_t* data, int len);
void keepalive_forget_input(ZNetSession* s);
void keepalive_sync(ZNetSession* s);
// Queues a received side-channel message (frame commit or RB_SYNC).
void on_side_channel(ZNetSession* s, const ZNetMsg& m);
// Empties every side-channel queue (create and hard resync).
void clear_side_channels(ZNetSession* s);
// State transfers and probes: receive dispatch, the pump's drive, and
// release of every blob (destroy).
void on_state_message(ZNetSession* s, const ZNetMsg& m);
void state_pump(ZNetSession* s);
void state_release_all(ZNetSession* s);
bool over_ice(const ZNetSession* s);
void send_input_bundle(ZNetSession* s);
void store_neutral_start_frames(ZNetSession* s);
void on_input(ZNetSession* s, const ZNetMsg& m);
void on_input_confirm(ZNetSession* s, const ZNetMsg& m);
// The confirmations and frame commits a datagram of the sender's carries
// (its epoch checked).
void take_confirms(ZNetSession* s, const ZNetMsg& m);
// Sends the confirmation window when something new is in it, a carried
// commit waits, or what the peers have not shown to hold is due again.
void flush_confirms(ZNetSession* s);
// Queues one received frame commit (RB_FRAME_COMMIT, or carried by a
// confirmation) for the caller.
void queue_peer_commit(ZNetSession* s, int seat, uint32_t tick, uint32_t digest);
// The resend time-out from the measured round trip.
uint64_t resend_after_ms(const ZNetSession* s);
void on_delay_sync(ZNetSession* s, const ZNetMsg& m);
void emit_delay_sync(ZNetSession* s, uint8_t delay, uint32_t apply_tick);
uint32_t ice_state(const ZNetSession* s);

}  // namespace znet_detail
