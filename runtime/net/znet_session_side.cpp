// Session side channels: per-tick state-digest commits and RB_SYNC messages,
// sent once when asked and queued on arrival until the caller takes them.

#include <string.h>

#include "net/znet_session.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace znet_detail {

void on_side_channel(ZNetSession* s, const ZNetMsg& m) {
    if (m.seat == s->wire_seat) return;
    if (m.type == kZNetRbFrameCommit) {
        if (s->commit_count == kCommitQueue) {
            s->commit_read = (s->commit_read + 1) % kCommitQueue;
            --s->commit_count;
        }
        CommitEntry& e = s->commits[(s->commit_read + s->commit_count) % kCommitQueue];
        e.seat = m.seat;
        e.tick = m.commit_tick;
        e.digest = m.digest;
        ++s->commit_count;
        return;
    }
    if (m.type != kZNetRbSync) return;
    SyncEntry n{};
    n.seat = m.seat;
    n.epoch_id = m.epoch_id;
    n.mismatch_tick = m.mismatch_tick;
    n.load_tick = m.load_tick;
    n.target_tick = m.target_tick;
    n.corrected_seat = m.corrected_seat;
    n.kind = m.kind;
    n.flags = m.flags;
    for (int i = 0; i < s->sync_count; ++i) {
        const SyncEntry& e = s->syncs[(s->sync_read + i) % kSyncQueue];
        if (e.seat == n.seat && e.epoch_id == n.epoch_id && e.mismatch_tick == n.mismatch_tick &&
            e.load_tick == n.load_tick && e.target_tick == n.target_tick &&
            e.corrected_seat == n.corrected_seat && e.kind == n.kind && e.flags == n.flags)
            return;
    }
    if (s->sync_count == kSyncQueue) {
        ++s->rb_ctrl_dropped;
        return;
    }
    s->syncs[(s->sync_read + s->sync_count) % kSyncQueue] = n;
    ++s->sync_count;
}

}  // namespace znet_detail

int znet_session_send_rb_frame_commit(ZNetSession* s, uint32_t tick, uint32_t digest) {
    if (!s || s->state != 3) return -1;
    uint8_t buf[64];
    const int n = znet_proto_encode_rb_frame_commit(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                    s->wire_seat, tick, digest);
    if (n <= 0) return -1;
    send_raw(s, buf, n);
    return 0;
}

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
    s->sync_read = (s->sync_read + 1) % kSyncQueue;
    --s->sync_count;
    return 1;
}

int znet_session_rb_last_take_from(const ZNetSession* s) { return s ? s->last_take_seat : -1; }

uint32_t znet_session_rb_ctrl_dropped(const ZNetSession* s) { return s ? s->rb_ctrl_dropped : 0; }
