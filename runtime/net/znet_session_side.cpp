// Session side channels: per-tick state-digest commits, the rollback
// driver's episode-control messages, the mod set and its acknowledgements
// and the serial channel, sent once when asked and queued on arrival until
// the caller takes them; duplicates are folded and full queues drop or
// overwrite as each message's rule says.

#include <string.h>

#include "net/znet_input_history.h"
#include "net/znet_log.h"
#include "net/znet_session.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace {

// Frame bytes a seal row carries, in wire order.
constexpr int kRowBytes[9] = {4, 5, 6, 7, 10, 8, 9, 11, 12};

// An entry's epoch id is older than the incoming one (serial comparison).
bool epoch_older(uint32_t entry, uint32_t incoming) { return int32_t(entry - incoming) < 0; }

// Counts the message the caller is about to discard, but logs only the first one and then every
// 64th, so drops 1, 64, 128 and 192 print and a stalled caller cannot flood the log.
void note_drop(ZNetSession* s, const char* name) {
    ++s->rb_ctrl_dropped;
    if (s->rb_ctrl_dropped == 1 || s->rb_ctrl_dropped % 64 == 0)
        znet_log(
            "zell_net: %s dropped -- episode-control queue full (%d entries, %u dropped this session); the "
            "host "
            "is not draining rb_* messages between pumps\n",
            name, kCtrlQueue, s->rb_ctrl_dropped);
}

// Room for a message whose epoch may evict older entries from the head;
// false (and counted) when the queue stays full.
template <typename Q>
bool make_room_by_epoch(ZNetSession* s, Q& q, uint32_t epoch_id, const char* name) {
    while (q.full() && epoch_older(q.at(0).epoch_id, epoch_id)) q.pop();
    // Only the head is examined above, so eviction stops at the first entry that is not older than
    // the incoming epoch, even if older ones sit behind it. The signed difference survives counter
    // wrap: a head of 0xFFFFFFFF against an incoming 2 gives -3 and is evicted. Entries pushed out
    // this way are not counted as drops; only a refused new message is.
    if (!q.full()) return true;
    note_drop(s, name);
    return false;
}

// A negative rb_peer_slot turns the filter off and accepts every seat; otherwise only messages
// from that one seat pass.
bool peer_filtered(const ZNetSession* s, int seat) { return s->rb_peer_slot >= 0 && seat != s->rb_peer_slot; }

// Shared tail of several send functions. A non-positive encoder result becomes -1 and nothing goes
// out; 0 means the datagram was handed to send_raw, not that it arrived.
int send_encoded(ZNetSession* s, const uint8_t* buf, int n) {
    if (n <= 0) return -1;
    send_raw(s, buf, n);
    return 0;
}

}  // namespace

namespace znet_detail {

// Empties the queues by resetting their indices and counts. The mod set, its acknowledgements, the
// carried commits and the drop counter are not touched here.
void clear_side_channels(ZNetSession* s) {
    s->commit_read = s->commit_count = 0;
    s->sync_read = s->sync_count = 0;
    s->seals.clear();
    s->baselines.clear();
    s->posts.clear();
    s->resolved.clear();
    s->sio.clear();
    // -1 means no message has been taken since the reset.
    s->last_take_seat = -1;
}

// Ring buffer push that never refuses. When full it gives up the oldest commit for the new one,
// and this loss does not go through note_drop. Commits are not checked for duplicates here.
void queue_peer_commit(ZNetSession* s, int seat, uint32_t tick, uint32_t digest) {
    if (s->commit_count == kCommitQueue) {
        // Moving the read index and lowering the count together leaves the write position on the
        // slot just freed. With read 0 and a full ring, read becomes 1, the count becomes
        // kCommitQueue - 1, and the new entry lands in slot 0.
        s->commit_read = (s->commit_read + 1) % kCommitQueue;
        --s->commit_count;
    }
    CommitEntry& e = s->commits[(s->commit_read + s->commit_count) % kCommitQueue];
    e.seat = seat;
    e.tick = tick;
    e.digest = digest;
    ++s->commit_count;
}

// Sorts one decoded message into its queue or slot. Duplicates are looked for only among entries
// still waiting, so a copy that arrives after the caller has taken the first one is queued again.
void on_side_channel(ZNetSession* s, const ZNetMsg& m) {
    // Messages carrying this session's own seat are ignored, whatever their type.
    if (m.seat == s->wire_seat) return;
    switch (m.type) {
        case kZNetRbSealRows: {
            // Two seal messages count as the same when sender and header fields agree. The row
            // bytes are not compared, so the first copy queued is the one the caller gets.
            for (int i = 0; i < s->seals.count; ++i) {
                const SealEntry& e = s->seals.at(i);
                if (e.seat == m.seat && e.row_seat == m.row_seat && e.epoch_id == m.epoch_id &&
                    e.base_tick == m.seal_base_tick && e.target_tick == m.target_tick &&
                    e.first_row_tick == m.first_row_tick && e.row_count == m.row_count)
                    return;
            }
            if (!make_room_by_epoch(s, s->seals, m.epoch_id, "RB_SEAL_ROWS")) return;
            SealEntry e{};
            e.seat = m.seat;
            e.row_seat = m.row_seat;
            e.epoch_id = m.epoch_id;
            e.base_tick = m.seal_base_tick;
            e.target_tick = m.target_tick;
            e.first_row_tick = m.first_row_tick;
            // The count is clamped before it sizes the copy below, so no more than
            // kZNetMaxSealRows rows are copied.
            e.row_count = m.row_count > kZNetMaxSealRows ? kZNetMaxSealRows : m.row_count;
            memcpy(e.rows, m.rows, sizeof e.rows[0] * e.row_count);
            s->seals.push(e);
            return;
        }
        case kZNetRbBaseline: {
            if (peer_filtered(s, m.seat)) return;
            for (int i = 0; i < s->baselines.count; ++i) {
                BaselineEntry& e = s->baselines.at(i);
                // A repeat for the same seat, epoch and tick refreshes the waiting entry in place.
                // It keeps its position in the queue, and the caller sees only the latest values,
                // for example ready having gone from 0 to 1.
                if (e.seat == m.seat && e.epoch_id == m.epoch_id && e.baseline_tick == m.baseline_tick) {
                    e.value0 = m.values[0];
                    e.ready = m.ready;
                    e.value1 = m.values[1];
                    e.value2 = m.values[2];
                    return;
                }
            }
            if (!make_room_by_epoch(s, s->baselines, m.epoch_id, "RB_BASELINE")) return;
            // The initializer is positional, with ready sitting between the first and second
            // value; reordering the fields of BaselineEntry would silently swap them.
            s->baselines.push(BaselineEntry{m.seat, m.epoch_id, m.baseline_tick, m.values[0], m.ready,
                                            m.values[1], m.values[2]});
            return;
        }
        case kZNetRbPost: {
            if (peer_filtered(s, m.seat)) return;
            for (int i = 0; i < s->posts.count; ++i) {
                PostEntry& e = s->posts.at(i);
                // Same in-place refresh as for baselines, keyed on the tip tick; the newest flag
                // and values win.
                if (e.seat == m.seat && e.epoch_id == m.epoch_id && e.tip_tick == m.tip_tick) {
                    e.flag = m.post_flag;
                    e.value0 = m.values[0];
                    e.value1 = m.values[1];
                    return;
                }
            }
            if (!make_room_by_epoch(s, s->posts, m.epoch_id, "RB_POST")) return;
            s->posts.push(PostEntry{m.seat, m.epoch_id, m.tip_tick, m.values[0], m.values[1], m.post_flag});
            return;
        }
        case kZNetRbResolved: {
            for (int i = 0; i < s->resolved.count; ++i) {
                ResolvedEntry& e = s->resolved.at(i);
                if (e.seat != m.seat) continue;
                // Each seat has at most one waiting entry, which only moves forward. With 100
                // queued, an arriving 105 replaces it and a late 90 is ignored; the signed
                // difference keeps this right across tick wrap.
                if (int32_t(m.resolved_tick - e.tick) > 0) e.tick = m.resolved_tick;
                return;
            }
            // These messages carry no epoch to rank them by, so a full queue refuses a new seat
            // instead of evicting one.
            if (s->resolved.full()) {
                note_drop(s, "RB_RESOLVED");
                return;
            }
            s->resolved.push(ResolvedEntry{m.seat, m.resolved_tick});
            return;
        }
        case kZNetModset: {
            // One byte is kept back for the terminator, so an overlong text is cut to
            // kZNetModsetTextMax - 1 characters. There is a single slot: a newer set replaces one
            // the caller has not taken yet.
            const size_t n = m.text_len < kZNetModsetTextMax ? m.text_len : kZNetModsetTextMax - 1;
            memcpy(s->modset, m.text, n);
            s->modset[n] = '\0';
            s->modset_pending = true;
            return;
        }
        case kZNetModsetAck: {
            // The seat indexes the acknowledgement arrays and picks a bit in an eight-bit mask, so
            // only 0 to 7 can be stored.
            if (m.seat > 7) return;
            const size_t n = m.text_len < kZNetModsetAckTextMax ? m.text_len : kZNetModsetAckTextMax - 1;
            memcpy(s->modset_ack[m.seat], m.text, n);
            s->modset_ack[m.seat][n] = '\0';
            s->modset_ack_status[m.seat] = m.status;
            // One pending bit per seat, so seat 3 sets 0x08. A second acknowledgement from that
            // seat before the first is taken overwrites its text and status.
            s->modset_ack_pending = uint8_t(s->modset_ack_pending | (1u << m.seat));
            return;
        }
        case kZNetSioMultiXfer:
            // The newest transfer always gets in: a full queue loses its oldest entry, and the
            // drop counter does not change.
            if (s->sio.full()) s->sio.pop();
            s->sio.push(SioEntry{m.sio_tag, m.sio_value, m.sio_word0, m.sio_word1});
            return;
        default:
            break;
    }
    // Commits skip the peer filter, so they are queued from any seat other than our own.
    if (m.type == kZNetRbFrameCommit) {
        queue_peer_commit(s, m.seat, m.commit_tick, m.digest);
        return;
    }
    if (m.type != kZNetRbSync || peer_filtered(s, m.seat)) return;
    SyncEntry n{};
    n.seat = m.seat;
    n.epoch_id = m.epoch_id;
    n.mismatch_tick = m.mismatch_tick;
    n.load_tick = m.load_tick;
    n.target_tick = m.target_tick;
    n.corrected_seat = m.corrected_seat;
    n.kind = m.kind;
    n.flags = m.flags;
    // A sync is a duplicate only if all eight fields match. A difference in flags alone makes it a
    // separate entry, and waiting entries are never updated.
    for (int i = 0; i < s->sync_count; ++i) {
        const SyncEntry& e = s->syncs[(s->sync_read + i) % kSyncQueue];
        if (e.seat == n.seat && e.epoch_id == n.epoch_id && e.mismatch_tick == n.mismatch_tick &&
            e.load_tick == n.load_tick && e.target_tick == n.target_tick &&
            e.corrected_seat == n.corrected_seat && e.kind == n.kind && e.flags == n.flags)
            return;
    }
    // Unlike the queues with epoch eviction, a full sync ring refuses the newcomer even when its
    // epoch is newer, so the entries already waiting keep their order.
    if (s->sync_count == kSyncQueue) {
        note_drop(s, "RB_SYNC");
        return;
    }
    s->syncs[(s->sync_read + s->sync_count) % kSyncQueue] = n;
    ++s->sync_count;
}

}  // namespace znet_detail

// Sends one commit at once in a datagram of its own. Like most sends here it needs session state 3
// and returns -1 otherwise.
int znet_session_send_rb_frame_commit(ZNetSession* s, uint32_t tick, uint32_t digest) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    const int n = znet_proto_encode_rb_frame_commit(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                    s->wire_seat, tick, digest);
    if (n <= 0) return -1;
    send_raw(s, buf, n);
    return 0;
}

// Stores the commit in a carried slot instead of sending it now. A return of 0 means it was
// stored.
int znet_session_queue_frame_commit(ZNetSession* s, uint32_t tick, uint32_t digest) {
    if (!s || s->state != 3) return -1;
    // The oldest slot makes room; one that never rode a confirmation goes
    // out on its own first.
    CarriedCommit* slot = &s->carried[0];
    // An ms of 0 marks a free slot, and the first free one ends the search. Otherwise the smallest
    // stamp wins: with 500, 300 and 400 the slot stamped 300 is reused.
    for (CarriedCommit& c : s->carried) {
        if (!c.ms) {
            slot = &c;
            break;
        }
        if (c.ms < slot->ms) slot = &c;
    }
    if (slot->ms && slot->sends == 0) znet_session_send_rb_frame_commit(s, slot->tick, slot->digest);
    // A clock reading of 0 is stored as 1, because 0 would make the filled slot look free and the
    // next commit would overwrite it unsent.
    const uint64_t now = now_ms(s);
    *slot = CarriedCommit{tick, digest, now ? now : 1, 0};
    return 0;
}

// The take functions share one contract: 1 when an entry was handed over, 0 when there was none,
// and any output pointer may be null. The sender's seat is not an output;
// znet_session_rb_last_take_from reports it.
int znet_session_take_rb_frame_commit(ZNetSession* s, uint32_t* tick, uint32_t* digest) {
    if (!s || s->commit_count == 0) return 0;
    const CommitEntry& e = s->commits[s->commit_read];
    if (tick) *tick = e.tick;
    if (digest) *digest = e.digest;
    s->last_take_seat = e.seat;
    s->commit_read = (s->commit_read + 1) % kCommitQueue;
    --s->commit_count;
    return 1;
}

int znet_session_send_rb_sync(ZNetSession* s, uint32_t epoch_id, uint32_t mismatch_tick, uint32_t load_tick,
                              uint32_t target_tick, uint8_t corrected_seat, uint8_t kind, uint8_t flags) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    // The encoder wants the seat, kind and flags before the ticks, which is not the order of this
    // function's own parameters.
    const int n = znet_proto_encode_rb_sync(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                            corrected_seat, kind, flags, epoch_id, mismatch_tick, load_tick,
                                            target_tick);
    if (n <= 0) return -1;
    send_raw(s, buf, n);
    return 0;
}

int znet_session_take_rb_sync(ZNetSession* s, uint32_t* epoch_id, uint32_t* mismatch_tick,
                              uint32_t* load_tick, uint32_t* target_tick, uint8_t* corrected_seat,
                              uint8_t* kind, uint8_t* flags) {
    if (!s || s->sync_count == 0) return 0;
    const SyncEntry& e = s->syncs[s->sync_read];
    if (epoch_id) *epoch_id = e.epoch_id;
    if (mismatch_tick) *mismatch_tick = e.mismatch_tick;
    if (load_tick) *load_tick = e.load_tick;
    if (target_tick) *target_tick = e.target_tick;
    if (corrected_seat) *corrected_seat = e.corrected_seat;
    if (kind) *kind = e.kind;
    if (flags) *flags = e.flags;
    s->last_take_seat = e.seat;
    // The entry is a reference into the ring, so its slot is released only after the last field
    // has been read.
    s->sync_read = (s->sync_read + 1) % kSyncQueue;
    --s->sync_count;
    return 1;
}

// Every rb_* take and the mod set acknowledgement take overwrite this seat, so read it right after
// the take it belongs to. Taking a mod set or polling a serial transfer leaves it unchanged.
int znet_session_rb_last_take_from(const ZNetSession* s) { return s ? s->last_take_seat : -1; }

// Counts episode-control messages refused by a full queue. Evicted older epochs, overwritten
// commits and displaced serial transfers are not included.
uint32_t znet_session_rb_ctrl_dropped(const ZNetSession* s) { return s ? s->rb_ctrl_dropped : 0; }

// The frames must cover consecutive ticks starting at first_row_tick. Their own tick fields are
// not sent; the receiver numbers the rows by position.
int znet_session_send_rb_seal_rows(ZNetSession* s, uint32_t epoch_id, uint32_t seal_base_tick,
                                   uint32_t target_tick, uint8_t row_seat, uint32_t first_row_tick,
                                   const ZNetInputFrame* frames, int count) {
    if (!s || s->state != 3 || !frames || count < 1) return -1;
    // Rows past the limit are left out and the call can still return 0, so a longer run has to be
    // split by the caller.
    if (count > kZNetMaxSealRows) count = kZNetMaxSealRows;
    uint8_t rows[kZNetMaxSealRows][9];
    for (int r = 0; r < count; ++r) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&frames[r]);
        // Copies by byte offset into the frame, in wire order: wire byte 4 comes from offset 10
        // and wire byte 5 from offset 8. The table depends on the layout of ZNetInputFrame and
        // must change together with it on both the send and take side.
        for (int b = 0; b < 9; ++b) rows[r][b] = bytes[kRowBytes[b]];
    }
    uint8_t buf[kZNetMaxDatagram];
    return send_encoded(s, buf,
                        znet_proto_encode_rb_seal_rows(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                       s->wire_seat, row_seat, epoch_id, seal_base_tick,
                                                       target_tick, first_row_tick, rows, count));
}

// No capacity is passed in, so frames needs room for kZNetMaxSealRows entries. With frames null
// the message is still consumed and its rows are lost.
int znet_session_take_rb_seal_rows(ZNetSession* s, uint32_t* epoch_id, uint32_t* seal_base_tick,
                                   uint32_t* target_tick, uint8_t* row_seat, uint32_t* first_row_tick,
                                   ZNetInputFrame* frames, int* row_count) {
    if (!s || s->seals.count == 0) return 0;
    const SealEntry& e = s->seals.at(0);
    if (epoch_id) *epoch_id = e.epoch_id;
    if (seal_base_tick) *seal_base_tick = e.base_tick;
    if (target_tick) *target_tick = e.target_tick;
    if (row_seat) *row_seat = e.row_seat;
    if (first_row_tick) *first_row_tick = e.first_row_tick;
    if (row_count) *row_count = e.row_count;
    if (frames) {
        for (int r = 0; r < e.row_count; ++r) {
            // Rebuilds the tick from the row's position: with a first tick of 100, row 2 becomes
            // tick 102.
            frames[r].tick = e.first_row_tick + uint32_t(r);
            auto* bytes = reinterpret_cast<uint8_t*>(&frames[r]);
            // The same table run in reverse, which puts each wire byte back at the offset it was
            // read from. Bytes outside the table, apart from the tick, keep what the caller had
            // there.
            for (int b = 0; b < 9; ++b) bytes[kRowBytes[b]] = e.rows[r][b];
        }
    }
    s->last_take_seat = e.seat;
    s->seals.pop();
    return 1;
}

int znet_session_send_rb_baseline(ZNetSession* s, uint32_t epoch_id, uint32_t baseline_tick, uint32_t value0,
                                  uint32_t ready, uint32_t value1, uint32_t value2) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    return send_encoded(
        s, buf,
        znet_proto_encode_rb_baseline(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                      epoch_id, baseline_tick, value0, ready, value1, value2));
}

// Hands over the oldest waiting baseline. Because repeats are merged while it waits, polling late
// yields one entry with the latest values, not one per message.
int znet_session_take_rb_baseline(ZNetSession* s, uint32_t* epoch_id, uint32_t* baseline_tick,
                                  uint32_t* value0, uint32_t* ready, uint32_t* value1, uint32_t* value2) {
    if (!s || s->baselines.count == 0) return 0;
    const BaselineEntry& e = s->baselines.at(0);
    if (epoch_id) *epoch_id = e.epoch_id;
    if (baseline_tick) *baseline_tick = e.baseline_tick;
    if (value0) *value0 = e.value0;
    if (ready) *ready = e.ready;
    if (value1) *value1 = e.value1;
    if (value2) *value2 = e.value2;
    s->last_take_seat = e.seat;
    s->baselines.pop();
    return 1;
}

int znet_session_send_rb_post(ZNetSession* s, uint32_t epoch_id, uint32_t tip_tick, uint32_t value0,
                              uint32_t value1, int flag) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    return send_encoded(s, buf,
                        znet_proto_encode_rb_post(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                  s->wire_seat, flag, epoch_id, tip_tick, value0, value1));
}

int znet_session_take_rb_post(ZNetSession* s, uint32_t* epoch_id, uint32_t* tip_tick, uint32_t* value0,
                              uint32_t* value1, int* flag) {
    if (!s || s->posts.count == 0) return 0;
    const PostEntry& e = s->posts.at(0);
    if (epoch_id) *epoch_id = e.epoch_id;
    if (tip_tick) *tip_tick = e.tip_tick;
    if (value0) *value0 = e.value0;
    if (value1) *value1 = e.value1;
    if (flag) *flag = e.flag;
    s->last_take_seat = e.seat;
    s->posts.pop();
    return 1;
}

// Carries only a tick, with no epoch; the receiver keeps the highest one per seat.
int znet_session_send_rb_resolved(ZNetSession* s, uint32_t resolved_tick) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    return send_encoded(s, buf,
                        znet_proto_encode_rb_resolved(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                      s->wire_seat, resolved_tick));
}

int znet_session_take_rb_resolved(ZNetSession* s, uint32_t* resolved_tick) {
    if (!s || s->resolved.count == 0) return 0;
    const ResolvedEntry& e = s->resolved.at(0);
    if (resolved_tick) *resolved_tick = e.tick;
    s->last_take_seat = e.seat;
    s->resolved.pop();
    return 1;
}

int znet_session_send_modset(ZNetSession* s, const char* text) {
    if (!s || s->state != 3 || !text) return -1;
    // The receiver keeps at most 1023 characters: a longer set would arrive
    // cut and agree on the wrong mods.
    if (strlen(text) >= size_t(kZNetModsetTextMax)) return -1;
    uint8_t buf[kZNetMaxDatagram];
    return send_encoded(
        s, buf,
        znet_proto_encode_modset(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat, text));
}

// Hands over the whole text or nothing. A text of 10 characters needs a cap of at least 11, and a
// 0 return can mean either that nothing is pending or that the buffer is too small.
int znet_session_take_modset(ZNetSession* s, char* out, size_t cap) {
    if (!s || !s->modset_pending) return 0;
    const size_t n = strlen(s->modset);
    if (!out || n >= cap) return 0;  // stays queued for a big enough buffer
    memcpy(out, s->modset, n + 1);
    s->modset_pending = false;
    return 1;
}

// A null text is sent as an empty one. Length is not checked against the receiver's limit here,
// and the receiver cuts what it cannot keep.
int znet_session_send_modset_ack(ZNetSession* s, uint8_t status, const char* text) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[256];
    return send_encoded(s, buf,
                        znet_proto_encode_modset_ack(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                     s->wire_seat, status, text ? text : ""));
}

int znet_session_take_modset_ack(ZNetSession* s, uint8_t* status, char* out, size_t cap) {
    if (!s || !s->modset_ack_pending) return 0;
    // The lowest pending seat goes first, not the earliest arrival: a mask of 0x0A yields seat 1,
    // then seat 3. The search ends because the mask was just checked to be non-zero.
    int seat = 0;
    while (!(s->modset_ack_pending & (1u << seat))) ++seat;
    // The acknowledgement is consumed even when out is null or too short for it, unlike the mod
    // set, which stays pending.
    s->modset_ack_pending = uint8_t(s->modset_ack_pending & ~(1u << seat));
    s->last_take_seat = seat;
    if (status) *status = s->modset_ack_status[seat];
    // A zero cap must be excluded here, since cap - 1 would wrap to a huge size. A cap of 1 yields
    // an empty string.
    if (out && cap) {
        size_t n = strlen(s->modset_ack[seat]);
        if (n > cap - 1) n = cap - 1;
        memcpy(out, s->modset_ack[seat], n);
        out[n] = '\0';
    }
    return 1;
}

int znet_session_send_sio_multi_xfer(ZNetSession* s, uint8_t tag, uint32_t value, uint16_t word0,
                                     uint16_t word1) {
    // Serial transfers may also go out in state 2, where the other sends refuse, but they need a
    // transport to be set.
    if (!s || (s->state != 2 && s->state != 3) || s->transport.kind == kZNetTransportNone) return -1;
    uint8_t buf[64];
    const int n = znet_proto_encode_sio_multi_xfer(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                   s->wire_seat, tag, value, word0, word1);
    if (n <= 0) return -1;
    // The same datagram goes out twice, so losing one copy still leaves the other.
    send_raw(s, buf, n);
    send_raw(s, buf, n);
    return 0;
}

// Hands over the oldest waiting transfer. The entry does not record the sender's seat, so the
// last-take seat is left alone.
int znet_session_poll_sio_multi_xfer(ZNetSession* s, uint8_t* tag, uint32_t* value, uint16_t* word0,
                                     uint16_t* word1) {
    if (!s || s->sio.count == 0) return 0;
    const SioEntry& e = s->sio.at(0);
    if (tag) *tag = e.tag;
    if (value) *value = e.value;
    if (word0) *word0 = e.word0;
    if (word1) *word1 = e.word1;
    s->sio.pop();
    return 1;
}
