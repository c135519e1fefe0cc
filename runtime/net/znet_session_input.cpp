// The lockstep core of a session: local input sampled ahead by the input
// delay, redundant input bundles with acknowledgements, the acceptance
// window for remote frames, input confirmations, tick admission, agreed
// delay changes and the hard resynchronisation after a shared load.
//
// Traffic stays lean: a bundle goes out when the tip moves, and again only
// when the peers have not acknowledged it within the measured round trip;
// the confirmations ride it, every one the peers have not yet shown to hold
// (and the frame commits waiting with them). They go out on their own only
// when a peer may be waiting for one now, when no bundle came to take a new
// one within a tick's time, or on the same round-trip time-out.

#include <algorithm>
#include <cstring>

#include "base/fnv1a.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace {

constexpr uint32_t kMaxResend = 64;
// Resends wait the smoothed round trip plus four deviations, within these
// (a peer whose frames merely come late must not be flooded).
constexpr uint64_t kResendMinMs = 50, kResendMaxMs = 500, kResendUnknownMs = 100;
// A frame commit waiting for a confirmation longer than this goes alone.
constexpr uint64_t kCarryWaitMs = 50;
// A new confirmation waits this long for a bundle to ride (about a tick).
constexpr uint64_t kConfirmRideMs = 20;
// Frames received this long ago without a bundle since are acknowledged by
// one (a moving tip carries the acknowledgement sooner).
constexpr uint64_t kAckOwedMs = 40;
constexpr int kMinDelay = 2;
constexpr int kMaxDelay = 20;

bool xfer_active(const ZNetSession* s) { return s->xfer_busy; }

void cut_payload(ZNetWireFrame* f) {
    if (f->len > kZNetMaxPayload) f->len = kZNetMaxPayload;
}

// The frame a seat holds for a tick: the local ring for the local seat, the
// seat's remote ring otherwise.
bool frame_of(const ZNetSession* s, int seat, uint32_t tick, ZNetWireFrame* out) {
    if (!s->observer && seat == s->cfg.local_seat) return znet_ring_get(&s->local, tick, out);
    return znet_ring_get(&s->remote[seat], tick, out);
}

// Every occupied seat's frame for the tick is held.
bool row_complete(const ZNetSession* s, uint32_t tick) {
    for (int i = 0; i < s->cfg.seat_count; ++i)
        if (seat_occupied(s, i) && !frame_of(s, i, tick, nullptr)) return false;
    return true;
}

// FNV-1a 32 over u32 tick, then per seat: u8 length, u8 0, the payload.
uint32_t input_check(const ZNetSession* s, uint32_t tick) {
    uint8_t head[4] = {static_cast<uint8_t>(tick), static_cast<uint8_t>(tick >> 8),
                       static_cast<uint8_t>(tick >> 16), static_cast<uint8_t>(tick >> 24)};
    uint32_t h = fnv1a32_update(kFnv1a32Offset, head, sizeof head);
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        ZNetWireFrame f{};
        if (seat_occupied(s, i)) frame_of(s, i, tick, &f);
        const uint8_t len = static_cast<uint8_t>(std::min<int>(f.len, kZNetMaxPayload));
        const uint8_t pre[2] = {len, 0};
        h = fnv1a32_update(h, pre, 2);
        h = fnv1a32_update(h, f.payload, len);
    }
    return h;
}

void record_desync(ZNetSession* s, uint32_t tick, uint32_t local, uint32_t remote) {
    if (s->desync) return;
    s->desync = true;
    s->desync_tick = tick;
    s->desync_local = local;
    s->desync_remote = remote;
}

// How far back the confirmation window reaches from the sim tick.
uint32_t confirm_reach(const ZNetSession* s) {
    return std::clamp<uint32_t>(s->delay + s->cfg.input_slack + 8u, 16u, 64u);
}

// The highest tick every occupied peer has shown to have played (so it
// holds this machine's confirmation of it): a peer samples tick t + delay
// when it asks to play t, so a tip past t + delay shows t played. kNone
// when some peer showed nothing yet.
uint32_t peers_played_through(const ZNetSession* s) {
    const uint32_t d = std::max<uint32_t>(s->delay, s->pending_delay ? s->pending_delay_value : 0u);
    uint32_t through = kNone;
    bool any = false;
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        if (!seat_occupied(s, i) || (!s->observer && i == s->cfg.local_seat)) continue;
        bool held = false;
        for (const ZNetWireFrame& f : s->remote[i].slots) held = held || f.valid;
        const uint32_t tip = znet_ring_highest_valid(&s->remote[i]);
        if (!held || tip < d + 1) return kNone;
        const uint32_t played = tip - d - 1;
        through = any ? std::min(through, played) : played;
        any = true;
    }
    return any ? through : kNone;
}

// Computes and stores the local check of a tick and compares it with the
// peers': 1 when a confirmation stands, 0 when inputs are missing or a
// desync was found. The confirmations go out together (flush_confirms).
int prepare_wire_confirm(ZNetSession* s, uint32_t tick) {
    if (!row_complete(s, tick)) return 0;
    const uint32_t check = input_check(s, tick);
    ConfirmEntry& mine = s->local_confirm[tick % kWindow];
    if (!mine.valid || mine.tick != tick || mine.check != check) {
        s->confirm_dirty_low = s->confirm_dirty ? std::min(s->confirm_dirty_low, tick) : tick;
        if (!s->confirm_dirty) {
            const uint64_t now = now_ms(s);
            s->confirm_dirty_ms = now ? now : 1;
        }
        s->confirm_dirty = true;
    }
    mine.tick = tick;
    mine.check = check;
    mine.valid = 1;
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        if (!seat_occupied(s, i) || (!s->observer && i == s->cfg.local_seat)) continue;
        const ConfirmEntry& peer = s->peer_confirm[tick % kWindow][i];
        if (peer.valid && peer.tick == tick && peer.check != check) {
            record_desync(s, tick, check, peer.check);
            return 0;
        }
    }
    return 1;
}

// Makes the confirmations of the ticks around T whose rows are complete.
void make_recent_confirms(ZNetSession* s, uint32_t T) {
    const uint32_t h = confirm_reach(s);
    for (uint32_t t = T > h ? T - h : 0; t <= T + s->delay; ++t) {
        const ConfirmEntry& mine = s->local_confirm[t % kWindow];
        if (!mine.valid || mine.tick != t) prepare_wire_confirm(s, t);
    }
}

// The same, then sends what is due.
void resend_recent_confirms(ZNetSession* s, uint32_t T) {
    make_recent_confirms(s, T);
    flush_confirms(s);
}

// The round-trip sample of a newly acknowledged tip.
void note_ack_sample(ZNetSession* s, uint32_t acked) {
    SentStamp& st = s->tip_sent[acked % kWindow];
    if (!st.ms || st.tick != acked) return;
    const uint64_t now = now_ms(s);
    const uint64_t sample = now > st.ms ? now - st.ms : 0;
    st.ms = 0;
    if (sample > 2000) return;
    const uint32_t r = static_cast<uint32_t>(sample);
    if (!s->rtt_have) {
        s->srtt_ms = r;
        s->rttvar_ms = r / 2;
        s->rtt_have = true;
        return;
    }
    const uint32_t dev = r > s->srtt_ms ? r - s->srtt_ms : s->srtt_ms - r;
    s->rttvar_ms = (3u * s->rttvar_ms + dev) / 4u;
    s->srtt_ms = (7u * s->srtt_ms + r) / 8u;
}

// Whether every occupied peer acknowledged this machine's input through tip.
bool peers_hold(const ZNetSession* s, uint32_t tip) {
    if (s->cfg.seat_count == 2) return s->peer_ack != kNone && s->peer_ack >= tip;
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        if (i == s->cfg.local_seat || !seat_occupied(s, i)) continue;
        if (s->acked_by[i] == kNone || s->acked_by[i] < tip) return false;
    }
    return true;
}

void note_stall(ZNetSession* s, uint32_t status) {
    const uint64_t now = now_ms(s);
    s->admit_status = status;
    if (s->consecutive_stalls == 0) ++s->stall_episodes;
    ++s->consecutive_stalls;
    if (!s->stall_start_ms) s->stall_start_ms = now ? now : 1;
    s->current_stall_ms = static_cast<uint32_t>(now > s->stall_start_ms ? now - s->stall_start_ms : 0);
    s->longest_stall_ms = std::max(s->longest_stall_ms, s->current_stall_ms);
}

void commit_due_delay_change(ZNetSession* s) {
    if (s->pending_delay && s->sim_tick >= s->pending_apply_tick) {
        s->delay = s->pending_delay_value;
        s->cfg.input_delay = s->pending_delay_value;
        s->pending_delay = false;
    }
}

// Samples the local input at tick T and stores it for tick T + delay. After
// the delay grew, the ticks between the old tip and the new one were never
// sampled; they get the same input, or admission would wait for them for
// ever.
void store_sampled_tip(ZNetSession* s, uint32_t T) {
    ZNetWireFrame f{};
    s->cb.sample_local_input(T, &f, s->cb.user);
    f.valid = 1;
    cut_payload(&f);
    for (uint32_t t = s->delay ? T + 1 : T; t <= T + s->delay; ++t) {
        if (znet_ring_get(&s->local, t, nullptr)) continue;
        f.tick = t;
        znet_ring_store(&s->local, &f);
    }
}

// The confirmations the peers may lack, newest first, and the frame
// commits waiting to ride them.
struct ConfirmLoad {
    ZNetTickValue list[1 + kZNetMaxConfirmWindow];
    int n = 0;
    ZNetTickValue commits[kZNetMaxCarriedCommits];
    int nc = 0;
    bool commit_waited = false;
};

void gather_confirms(const ZNetSession* s, uint64_t now, ConfirmLoad* c) {
    const uint32_t sim = s->sim_tick;
    const uint32_t h = confirm_reach(s);
    const uint32_t lo = sim > h ? sim - h : 0;
    const uint32_t played = peers_played_through(s);
    const uint32_t from = played == kNone ? lo : std::max(lo, played + 1);
    for (uint32_t t = sim + s->delay + 1; t-- > from && c->n < 1 + kZNetMaxConfirmWindow;) {
        const ConfirmEntry& e = s->local_confirm[t % kWindow];
        if (e.valid && e.tick == t) c->list[c->n++] = ZNetTickValue{t, e.check};
        if (t == 0) break;
    }
    for (const CarriedCommit& m : s->carried) {
        if (!m.ms || m.sends >= 2) continue;
        c->commits[c->nc++] = ZNetTickValue{m.tick, m.digest};
        c->commit_waited = c->commit_waited || (m.sends == 0 && now - m.ms >= kCarryWaitMs);
    }
    std::sort(c->commits, c->commits + c->nc,
              [](const ZNetTickValue& a, const ZNetTickValue& b) { return a.tick < b.tick; });
}

// The gathered confirmations (and commits with them) went out.
void note_confirms_sent(ZNetSession* s, const ConfirmLoad& c, uint64_t now) {
    for (CarriedCommit& m : s->carried)
        if (m.ms && m.sends < 2) m.sends = c.n > 0 ? uint8_t(m.sends + 1) : 2;
    if (c.n == 0) return;
    if (s->confirm_dirty) {
        s->confirm_sent_sim = s->sim_tick;
        s->confirm_sent_sim_valid = true;
    }
    s->confirm_dirty = false;
    s->confirm_send_ms = now ? now : 1;
}

}  // namespace

namespace znet_detail {

uint64_t resend_after_ms(const ZNetSession* s) {
    if (!s->rtt_have) return kResendUnknownMs;
    return std::clamp<uint64_t>(uint64_t(s->srtt_ms) + 4u * uint64_t(s->rttvar_ms), kResendMinMs,
                                kResendMaxMs);
}

void flush_confirms(ZNetSession* s) {
    if (s->state != 3 || xfer_active(s) || s->suppress) return;
    const uint64_t now = now_ms(s);
    const uint32_t sim = s->sim_tick;
    ConfirmLoad c;
    gather_confirms(s, now, &c);
    // New confirmations ride the next bundle; they go now when a peer may
    // be waiting for one (its tick is about to be played), or when no
    // bundle came for them within a tick's time (once per sim tick).
    const bool fresh_tick = !s->confirm_sent_sim_valid || s->confirm_sent_sim != sim;
    const bool urgent = s->confirm_dirty && s->confirm_dirty_low <= sim + 1;
    const bool waited = s->confirm_dirty && fresh_tick && now - s->confirm_dirty_ms >= kConfirmRideMs;
    const bool due = c.n > 0 && now - s->confirm_send_ms >= resend_after_ms(s);
    if (!urgent && !waited && !c.commit_waited && !due) return;
    if (c.n == 0 && c.nc == 0) return;
    uint8_t buf[kZNetMaxDatagram];
    int len;
    if (c.n > 0) {
        len = znet_proto_encode_input_confirm_window(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                     s->wire_seat, s->resync_epoch, c.list[0].tick,
                                                     c.list[0].value, c.list + 1, c.n - 1, c.commits, c.nc);
    } else {
        // No confirmation yet: the commits go as they are.
        for (int i = 0; i < c.nc; ++i)
            znet_session_send_rb_frame_commit(s, c.commits[i].tick, c.commits[i].value);
        len = 0;
    }
    if (len > 0) send_raw(s, buf, len);
    note_confirms_sent(s, c, now);
}

void send_input_bundle(ZNetSession* s) {
    if (s->observer || s->state != 3 || xfer_active(s) || s->suppress) return;
    const uint64_t now = now_ms(s);
    const uint32_t tip = s->sim_tick + s->delay;
    const uint32_t m = s->cfg.input_slack ? s->cfg.input_slack : 1;
    const uint32_t window = s->delay >= m ? s->delay + 1u : m;
    // The newest frame held up to the tip (before the tip is sampled, the
    // one before it).
    uint32_t top = tip;
    while (!znet_ring_get(&s->local, top, nullptr) && top > 0 && tip - top < window) --top;
    if (!znet_ring_get(&s->local, top, nullptr)) return;
    // A bundle goes out for a frame not sent yet; otherwise only to carry an
    // acknowledgement owed, or again when the peers have not acknowledged
    // it within the round trip.
    const bool fresh = !s->bundle_valid || top > s->bundle_tip;
    const bool ack_due = s->ack_owed_ms && now - s->ack_owed_ms >= kAckOwedMs;
    if (!fresh && !ack_due && (peers_hold(s, top) || now - s->bundle_ms < resend_after_ms(s))) return;

    uint32_t first = top + 1 >= window ? top + 1 - window : 0;
    uint32_t candidate = top + 1;
    if (s->cfg.seat_count == 2) {
        if (s->peer_ack == kNone)
            candidate = 0;
        else if (s->peer_ack < top)
            candidate = s->peer_ack + 1;
    } else {
        for (int i = 0; i < s->cfg.seat_count; ++i) {
            if (i == s->cfg.local_seat || !seat_occupied(s, i)) continue;
            candidate = s->acked_by[i] == kNone ? 0 : std::min(candidate, s->acked_by[i] + 1);
            if (candidate == 0) break;
        }
    }
    if (top + 1 > kMaxResend) candidate = std::max(candidate, top + 1 - kMaxResend);
    first = std::min(first, candidate);

    const int n = s->cfg.seat_count;
    // What this side holds without a gap from the next seat: a frame lost
    // behind later ones is then sent again (kNone while nothing is held).
    const uint32_t ack_tick = s->contiguous[(s->cfg.local_seat + 1) % n];
    // The last datagram of the bundle carries the confirmations.
    ConfirmLoad c;
    gather_confirms(s, now, &c);
    bool carried = false;
    ZNetWireFrame frames[kZNetMaxInputFrames];
    uint8_t buf[kZNetMaxDatagram];
    int sent = 0;
    uint32_t t = first;
    while (t <= top) {
        int count = 0;
        for (; t <= top && count < kZNetMaxInputFrames; ++t)
            if (znet_ring_get(&s->local, t, &frames[count])) ++count;
        if (count == 0) break;
        const uint32_t* acks = n >= 3 ? s->contiguous : nullptr;
        const int ack_count = n >= 3 ? n : 0;
        int len = -1;
        if (t > top && c.n > 0) {
            len = znet_proto_encode_input_confirms(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                   s->wire_seat, s->resync_epoch, ack_tick, frames, count,
                                                   acks, ack_count, c.list, c.n, c.commits, c.nc);
            carried = len > 0;
        }
        if (len <= 0)
            len = ack_count ? znet_proto_encode_input_acks(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                           s->wire_seat, s->resync_epoch, ack_tick, frames,
                                                           count, acks, ack_count)
                            : znet_proto_encode_input(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                      s->wire_seat, s->resync_epoch, ack_tick, frames, count);
        if (len <= 0) break;
        send_raw(s, buf, len);
        keepalive_note_input(s, buf, len);
        ++sent;
    }
    if (sent) {
        if (fresh) {
            SentStamp& st = s->tip_sent[top % kWindow];
            st.tick = top;
            st.ms = now ? now : 1;
        }
        s->bundle_ms = now;
        s->bundle_tip = top;
        s->bundle_valid = true;
        s->bundles_sent += static_cast<uint32_t>(sent);
        s->ack_owed_ms = 0;
    }
    if (carried) note_confirms_sent(s, c, now);
}

void on_input(ZNetSession* s, const ZNetMsg& m) {
    if (m.epoch != s->resync_epoch) return;
    const int n = s->cfg.seat_count;
    const int seat = m.seat;
    if (seat < n && (s->observer || seat != s->cfg.local_seat)) {
        const uint32_t slack = s->cfg.input_slack;
        const uint32_t behind = slack + 8;
        const uint32_t lo = s->sim_tick > behind ? s->sim_tick - behind : 0;
        const uint32_t hi = s->sim_tick + s->delay + slack + 8;
        ZNetInputRing& ring = s->remote[seat];
        const uint64_t now = now_ms(s);
        for (int i = 0; i < m.frame_count; ++i) {
            const ZNetWireFrame& in = m.frames[i];
            if (s->state == 3) {
                if (in.tick > hi) continue;
                if (in.tick < lo) {
                    const bool newer = in.tick > znet_ring_highest_valid(&ring);
                    const bool recent = s->sim_tick <= kMaxResend || in.tick + kMaxResend >= s->sim_tick;
                    if (!newer || !recent) continue;
                }
            }
            if (znet_ring_get(&ring, in.tick, nullptr)) continue;
            ZNetWireFrame f{};
            f.tick = in.tick;
            f.len = std::min<uint16_t>(in.len, kZNetMaxPayload);
            memcpy(f.payload, in.payload, f.len);
            f.valid = 1;
            znet_ring_store(&ring, &f);
            uint32_t c = s->contiguous[seat];
            while (znet_ring_get(&ring, c + 1, nullptr)) ++c;  // kNone + 1 wraps to tick 0
            if (c != s->contiguous[seat] && !s->ack_owed_ms) s->ack_owed_ms = now ? now : 1;
            s->contiguous[seat] = c;
            Arrival& a = s->arrival[seat][in.tick % kWindow];
            a.tick = in.tick;
            a.ms = now ? now : 1;
        }
    }
    if (n >= 3) {
        if (seat <= 7 && seat_occupied(s, seat) && m.ack_count == n && s->cfg.local_seat < n) {
            const uint32_t v = m.acks[s->cfg.local_seat];
            if (!s->acked_by_present[seat] ||
                (v != kNone && (s->acked_by[seat] == kNone || s->acked_by[seat] < v))) {
                if (v != kNone) note_ack_sample(s, v);
                s->acked_by[seat] = v;
                s->acked_by_present[seat] = 1;
            }
        }
    } else if (m.ack_tick != kNone && (s->peer_ack == kNone || m.ack_tick > s->peer_ack)) {
        note_ack_sample(s, m.ack_tick);
        s->peer_ack = m.ack_tick;
    }
    if (m.input_confirms && seat < n) take_confirms(s, m);
}

void on_input_confirm(ZNetSession* s, const ZNetMsg& m) {
    if (m.epoch != s->resync_epoch || m.seat >= s->cfg.seat_count) return;
    take_confirms(s, m);
}

void take_confirms(ZNetSession* s, const ZNetMsg& m) {
    auto take = [&](uint32_t tick, uint32_t check) {
        ConfirmEntry& e = s->peer_confirm[tick % kWindow][m.seat];
        e.tick = tick;
        e.check = check;
        e.valid = 1;
        const ConfirmEntry& mine = s->local_confirm[tick % kWindow];
        if (mine.valid && mine.tick == tick && mine.check != check) record_desync(s, tick, mine.check, check);
    };
    take(m.tick, m.check);
    for (int i = 0; i < m.confirm_count; ++i) take(m.confirms[i].tick, m.confirms[i].value);
    if (m.seat != s->wire_seat)
        for (int i = 0; i < m.commit_count; ++i)
            queue_peer_commit(s, m.seat, m.commits[i].tick, m.commits[i].value);
}

void emit_delay_sync(ZNetSession* s, uint8_t delay, uint32_t apply_tick) {
    uint8_t buf[32];
    const int n =
        znet_proto_encode_delay_sync(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, delay, apply_tick);
    if (n > 0) send_raw(s, buf, n);
    const uint64_t now = now_ms(s);
    s->last_delay_sync_ms = now ? now : 1;
}

void on_delay_sync(ZNetSession* s, const ZNetMsg& m) {
    // A delay outside what a request may ask for is never taken from the wire.
    if (m.new_delay < kMinDelay || m.new_delay > kMaxDelay) {
        ++s->ignored_commands;
        return;
    }
    if (s->state == 3 && s->sim_tick < m.apply_tick) {
        s->pending_delay = true;
        s->pending_delay_value = m.new_delay;
        s->pending_apply_tick = m.apply_tick;
        return;
    }
    s->delay = m.new_delay;
    s->cfg.input_delay = m.new_delay;
    s->pending_delay = false;
}

}  // namespace znet_detail

int znet_session_try_admit(ZNetSession* s, uint32_t T) {
    if (!s) return 0;
    if (s->state != 3) {
        note_stall(s, kZNetAdmitNotRunning);
        return 0;
    }
    if (xfer_active(s)) {
        note_stall(s, kZNetAdmitStateXfer);
        return 0;
    }
    if (T != s->sim_tick) {
        note_stall(s, kZNetAdmitSimMismatch);
        return 0;
    }
    if (s->desync) {
        note_stall(s, kZNetAdmitDesync);
        return 0;
    }
    // The confirmations are made before the bundle goes, so that they ride
    // it.
    if (!s->observer && !znet_ring_get(&s->local, T + s->delay, nullptr)) store_sampled_tip(s, T);
    make_recent_confirms(s, T);
    if (!s->observer) send_input_bundle(s);
    flush_confirms(s);

    if (!s->observer && !znet_ring_get(&s->local, T, nullptr)) {
        send_input_bundle(s);
        note_stall(s, kZNetAdmitWaitLocal);
        return 0;
    }
    const int n = s->cfg.seat_count;
    for (int i = 0; i < n; ++i) {
        if (!seat_occupied(s, i) || (!s->observer && i == s->cfg.local_seat)) continue;
        if (!znet_ring_get(&s->remote[i], T, nullptr)) {
            send_input_bundle(s);
            note_stall(s, kZNetAdmitWaitRemote);
            return 0;
        }
    }

    ZNetWireFrame row[8];
    for (int i = 0; i < n; ++i) {
        row[i] = ZNetWireFrame{};
        if (!seat_occupied(s, i) || !frame_of(s, i, T, &row[i])) {
            row[i] = ZNetWireFrame{};
            row[i].valid = 1;
        }
        row[i].tick = T;
    }
    const uint32_t check = input_check(s, T);
    if (!prepare_wire_confirm(s, T)) {
        note_stall(s, s->desync ? kZNetAdmitDesync : kZNetAdmitWaitConfirm);
        return 0;
    }
    const ConfirmEntry& mine = s->local_confirm[T % kWindow];
    if (mine.check != check) {
        record_desync(s, T, mine.check, check);
        note_stall(s, kZNetAdmitDesync);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (!seat_occupied(s, i) || (!s->observer && i == s->cfg.local_seat)) continue;
        const ConfirmEntry& peer = s->peer_confirm[T % kWindow][i];
        if (!peer.valid || peer.tick != T || peer.check != check) {
            prepare_wire_confirm(s, T);
            send_input_bundle(s);
            note_stall(s, kZNetAdmitWaitConfirm);
            return 0;
        }
    }

    s->cb.publish_inputs(T, row, n, s->cb.user);
    const uint64_t end = now_ms(s);
    if (s->stall_start_ms) {
        s->current_stall_ms = static_cast<uint32_t>(end > s->stall_start_ms ? end - s->stall_start_ms : 0);
        s->longest_stall_ms = std::max(s->longest_stall_ms, s->current_stall_ms);
        s->stall_start_ms = 0;
    } else {
        s->current_stall_ms = 0;
    }
    ++s->admitted_ticks;
    s->admit_status = kZNetAdmitOk;
    s->consecutive_stalls = 0;
    return 1;
}

void znet_session_advance(ZNetSession* s) {
    if (!s) return;
    ++s->sim_tick;
    commit_due_delay_change(s);
}

void znet_session_set_sim_tick(ZNetSession* s, uint32_t tick) {
    if (!s) return;
    s->sim_tick = tick;
    commit_due_delay_change(s);
}

int znet_session_prepare_local_tip(ZNetSession* s, uint32_t tick) {
    if (!s || s->state != 3 || tick != s->sim_tick) return 0;
    bool sampled = false;
    ZNetWireFrame f{};
    for (uint32_t t = tick; t <= tick + s->delay; ++t) {
        if (znet_ring_get(&s->local, t, nullptr)) continue;
        if (!sampled) {
            s->cb.sample_local_input(s->sim_tick, &f, s->cb.user);
            cut_payload(&f);
            f.valid = 1;
            sampled = true;
        }
        f.tick = t;
        znet_ring_store(&s->local, &f);
    }
    send_input_bundle(s);
    return 1;
}

int znet_session_fix_local_input(ZNetSession* s, uint32_t tick) {
    if (!s || s->observer || s->state != 3) return 0;
    if (znet_ring_get(&s->local, tick, nullptr)) return 1;
    const uint32_t newest = znet_ring_highest_valid(&s->local);
    if (tick <= newest || tick - newest > kZNetLocalFixAhead) return 0;
    ZNetWireFrame f{};
    s->cb.sample_local_input(s->sim_tick, &f, s->cb.user);
    cut_payload(&f);
    f.valid = 1;
    for (uint32_t t = newest + 1; t <= tick; ++t) {
        f.tick = t;
        znet_ring_store(&s->local, &f);
    }
    return 1;
}

int znet_session_peek_input(ZNetSession* s, int seat, uint32_t tick, ZNetWireFrame* out) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count) return 0;
    return frame_of(s, seat, tick, out) ? 1 : 0;
}

int znet_session_peek_remote_input(ZNetSession* s, int seat, uint32_t tick, ZNetWireFrame* out) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count || seat == s->cfg.local_seat) return 0;
    if (!seat_occupied(s, seat)) {
        if (out) {
            *out = ZNetWireFrame{};
            out->tick = tick;
            out->valid = 1;
        }
        return 1;
    }
    return znet_ring_get(&s->remote[seat], tick, out) ? 1 : 0;
}

int znet_session_remote_tip(ZNetSession* s, int seat, uint32_t* tick) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count || seat == s->cfg.local_seat || !seat_occupied(s, seat))
        return 0;
    bool any = false;
    for (const ZNetWireFrame& f : s->remote[seat].slots) any = any || f.valid;
    if (!any) return 0;
    if (tick) *tick = znet_ring_highest_valid(&s->remote[seat]);
    return 1;
}

int64_t znet_session_remote_arrival_age_ms(ZNetSession* s, int seat, uint32_t tick) {
    if (!s || seat < 0 || seat >= s->cfg.seat_count || seat == s->cfg.local_seat) return -1;
    const Arrival& a = s->arrival[seat][tick % kWindow];
    if (!a.ms || a.tick != tick) return -1;
    const uint64_t now = now_ms(s);
    return static_cast<int64_t>(now > a.ms ? now - a.ms : 0);
}

void znet_session_clear_remote_inputs(ZNetSession* s) {
    if (!s) return;
    for (int i = 0; i < 8; ++i) {
        if (!s->observer && i == s->cfg.local_seat) continue;
        znet_ring_clear(&s->remote[i]);
    }
    s->peer_ack = kNone;
    for (int i = 0; i < 8; ++i) {
        s->contiguous[i] = kNone;
        s->acked_by[i] = kNone;
    }
}

int znet_session_committed_delay(const ZNetSession* s) { return s ? s->delay : 0; }

uint32_t znet_session_rtt_ms(const ZNetSession* s) { return s && s->rtt_have ? std::max(s->srtt_ms, 1u) : 0; }

uint32_t znet_session_datagrams_sent(const ZNetSession* s) { return s ? s->datagrams_sent : 0; }

int znet_session_request_delay_change(ZNetSession* s, int delay) {
    if (!s || s->state != 3) return 0;
    const uint8_t want = static_cast<uint8_t>(std::clamp(delay, kMinDelay, kMaxDelay));
    const uint32_t apply = s->sim_tick + 2u * s->delay + 8u;
    if (want == s->delay && !s->pending_delay) return 0;
    if (!s->pending_delay) {
        s->pending_delay = true;
        s->pending_delay_value = want;
        s->pending_apply_tick = apply;
        emit_delay_sync(s, want, apply);
        return 1;
    }
    if (!(s->sim_tick < s->pending_apply_tick && s->pending_delay_value == want)) {
        s->pending_delay_value = want;
        s->pending_apply_tick = apply;
    }
    emit_delay_sync(s, s->pending_delay_value, s->pending_apply_tick);
    return 1;
}

int znet_session_input_desync(const ZNetSession* s, uint32_t* tick, uint32_t* local_check,
                              uint32_t* remote_check) {
    if (!s || !s->desync) return 0;
    if (tick) *tick = s->desync_tick;
    if (local_check) *local_check = s->desync_local;
    if (remote_check) *remote_check = s->desync_remote;
    return 1;
}

void znet_session_pump_leaving(ZNetSession* s) {
    znet_session_pump(s);
    if (!s || s->state != 3 || s->observer || xfer_active(s) || s->suppress) return;
    resend_recent_confirms(s, s->sim_tick);
}

bool znet_session_peers_caught_up(const ZNetSession* s) {
    if (!s || s->state != 3 || s->observer || s->suppress) return true;
    // A peer samples the tick sim + delay when it asks to play tick sim, so
    // that tip shows it has played every tick before ours. It must also
    // hold every input this side sampled (its acknowledgement reaches our
    // newest one), or it could not play the ticks after ours that this side
    // already sampled for.
    const uint32_t want = s->sim_tick + s->delay;
    const uint32_t sampled = znet_ring_highest_valid(&s->local);
    for (int i = 0; i < s->cfg.seat_count; ++i) {
        if (i == s->cfg.local_seat || !seat_occupied(s, i)) continue;
        if (znet_ring_highest_valid(&s->remote[i]) < want) return false;
        const uint32_t acked = s->cfg.seat_count == 2 ? s->peer_ack : s->acked_by[i];
        if (acked == kNone || acked < sampled) return false;
    }
    return true;
}

void znet_session_set_input_send_suppress(ZNetSession* s, int on) {
    if (s) s->suppress = on != 0;
}

void znet_session_hard_resync(ZNetSession* s) {
    if (!s) return;
    znet_ring_clear(&s->local);
    for (ZNetInputRing& r : s->remote) znet_ring_clear(&r);
    memset(s->local_confirm, 0, sizeof s->local_confirm);
    memset(s->peer_confirm, 0, sizeof s->peer_confirm);
    memset(s->tip_sent, 0, sizeof s->tip_sent);
    s->ack_owed_ms = 0;
    memset(s->carried, 0, sizeof s->carried);
    s->confirm_dirty = false;
    s->confirm_sent_sim_valid = false;
    s->confirm_send_ms = 0;
    for (int i = 0; i < 8; ++i) {
        s->contiguous[i] = kNone;
        s->acked_by[i] = kNone;
        s->acked_by_present[i] = 0;
    }
    ++s->resync_epoch;
    s->last_take_seat = -1;
    clear_side_channels(s);
    s->desync = false;
    s->desync_tick = s->desync_local = s->desync_remote = 0;
    s->bundle_valid = false;
    s->bundle_ms = 0;
    s->bundle_tip = 0;
    s->sim_tick = 0;
    s->peer_ack = kNone;
    s->suppress = true;
    s->pending_delay = false;
    keepalive_forget_input(s);
}

void znet_session_prime_delay_inputs(ZNetSession* s, const void* payload, int len) {
    if (!s || s->state != 3 || !payload || len < 1 || len > kZNetMaxPayload) return;
    for (uint32_t t = s->sim_tick; t < s->sim_tick + s->delay; ++t) {
        ZNetWireFrame f{};
        f.tick = t;
        f.len = static_cast<uint16_t>(len);
        memcpy(f.payload, payload, static_cast<size_t>(len));
        f.valid = 1;
        znet_ring_store(&s->local, &f);
    }
    s->bundle_valid = false;
    s->bundle_ms = 0;
    s->bundle_tip = 0;
    s->suppress = false;
    const bool busy = s->xfer_busy;
    s->xfer_busy = false;
    send_input_bundle(s);
    s->xfer_busy = busy;
}
