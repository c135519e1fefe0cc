// Session state transfers and probes: whole blobs of up to 8 MiB streamed in
// 1120-byte chunks inside a byte window, acknowledged by the length each
// receiver holds without gaps, resent from the lowest acknowledgement after a
// time-out and checked as a whole with FNV-1a 32; and the host's probe that
// asks every guest whether it can take part in an operation.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_log.h"
#include "net/znet_session.h"
#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace {

// For a transfer that is not over ICE, the burst and time-out stay fixed and the window is chosen
// once at the start. Over ICE all three move with every loss and every step of progress.
constexpr uint32_t kUdpWindow = kZNetUdpStateWindow, kUdpBurst = 128, kUdpTimeoutMs = kZNetUdpStateTimeoutMs;
constexpr uint32_t kUdpMinWindow = 32768;
// These bounds apply where an ICE transfer picks its starting window and burst from what the
// session learned. While it runs, losses may still push it lower, down to 8192 bytes and 4 chunks.
constexpr uint32_t kIceWindowMin = 32768, kIceWindowMax = 262144;
constexpr uint32_t kIceBurstMin = 16, kIceBurstMax = 64, kIceTimeoutMs = 80;
constexpr uint64_t kBeginResendUdpMs = 40, kBeginResendIceMs = 80;
constexpr uint64_t kProgressLineMs = 500;
constexpr uint64_t kUdpAckEveryMs = 3;
// A sender that missed the last acknowledgement may resend a whole burst of a finished blob. One
// answer per 20 ms is enough to stop it without answering each chunk.
constexpr uint64_t kDupAckEveryMs = 20;
constexpr uint64_t kProbeResendMs = 8;
constexpr uint64_t kReplyResendMs = 50;
// With a burst of 128 chunks of 1120 bytes, four drives put at most 573440 bytes on the wire per
// pump, and the window may cut that further.
constexpr int kDrivesPerPump = 4;
// A receiver that finds the whole blob's checksum wrong asks for the blob
// again; after this many restarts the sender gives up.
constexpr uint32_t kMaxRestarts = 3;
// Highest offset whose chunk index still fits the bitmap: 8388799 / 1120 gives 7489, the last of
// the 7490 chunks that a blob of 8 MiB needs.
constexpr uint32_t kLastChunkOffset = 8388799;

bool is_host(const ZNetSession* s) { return !s->observer && s->cfg.local_seat == 0; }

// A complete blob that waits to be collected no longer counts as a transfer, so it neither keeps
// the session busy nor blocks a new one.
bool in_active(const StateIn& in) { return in.active && !in.complete; }

// A failed outgoing blob is still active and not done, so it counts here and blocks a new transfer
// until it is released.
bool any_transfer(const ZNetSession* s) {
    if (s->out.active && !s->out.done) return true;
    for (const StateIn& in : s->in)
        if (in_active(in)) return true;
    return false;
}

// Derives the flag afresh from the transfers and the probe, so code that changes either calls this
// afterwards. A probe of size 0 never makes the session busy. With a size, the host is busy until
// each expected seat has replied, and a guest while its answer is owed or it waits for DONE.
void recompute_busy(ZNetSession* s) {
    const StateProbe& p = s->probe;
    bool busy = any_transfer(s);
    if (p.active && p.size != 0) {
        if (p.initiator && (p.replied & p.expected) != p.expected) busy = true;
        if (!p.initiator && (p.answer_pending || p.waiting_done)) busy = true;
    }
    s->xfer_busy = busy;
}

// Returns a bit mask of seats. Operation 5 goes to seat 0 alone, and a set rb_peer_slot narrows
// the others to that one seat. Otherwise every occupied seat except the local one is included:
// with seats 0 to 3 occupied and seat 0 local, the mask is 0x0e. An observer has no local seat to
// leave out. Zero means nobody to send to, which callers treat as an error.
uint32_t default_receivers(const ZNetSession* s, uint8_t operation) {
    if (operation == 5) return 1u;
    const int local = s->observer ? -1 : s->cfg.local_seat;
    if (s->rb_peer_slot >= 0) {
        const int p = s->rb_peer_slot;
        return (seat_occupied(s, p) && p != local) ? (1u << p) : 0u;
    }
    uint32_t mask = 0;
    for (int i = 0; i < s->cfg.seat_count; ++i)
        if (seat_occupied(s, i) && i != local) mask |= 1u << i;
    return mask;
}

// Whether a state message from this seat is heard at all.
bool heard_from(const ZNetSession* s, int seat) {
    // The range test matters beyond filtering: the handlers index in[], finished[] and acked[] and
    // shift bits by this seat without testing it again.
    if (seat == s->wire_seat || seat < 0 || seat > 7) return false;
    return s->rb_peer_slot < 0 || seat == s->rb_peer_slot;
}

// The received field depends on the status: a byte count for a plain acknowledgement, a failure
// count for a bad checksum, and the blob's size in a store report.
void send_ack(ZNetSession* s, uint32_t id, uint32_t received, uint8_t status = kZNetAckPlain) {
    uint8_t buf[32];
    const int n = znet_proto_encode_state_ack_status(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                     s->wire_seat, id, received, status);
    if (n > 0) send_raw(s, buf, n);
}

// A receiver's acknowledgement: the bytes it holds, or, while it waits for
// the sender to start over after a bad whole-blob checksum, the count of
// such failures (so the sender restarts once per failure).
void send_in_ack(ZNetSession* s, StateIn& in) {
    if (in.bad_check)
        send_ack(s, in.id, in.bad_generation, kZNetAckBadChecksum);
    else
        send_ack(s, in.id, in.received);
    // state_pump compares this with the bytes held to see whether an acknowledgement is still
    // owed.
    in.acked_sent = in.received;
}

void send_begin(ZNetSession* s, uint64_t now) {
    StateOut& o = s->out;
    uint8_t buf[40];
    const int n = znet_proto_encode_state_begin(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                s->wire_seat, o.operation, o.slot, o.id, o.size, o.check);
    if (n > 0) send_raw(s, buf, n);
    // Stamped even when nothing could be encoded, so the next attempt waits the full resend
    // interval.
    o.begin_ms = now;
}

void send_probe(ZNetSession* s, uint64_t now) {
    StateProbe& p = s->probe;
    uint8_t buf[32];
    // The mask of seats that already replied travels with each repeat, so those guests can stay
    // silent.
    const int n = znet_proto_encode_state_probe_ex(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                   s->wire_seat, p.operation, p.slot,
                                                   static_cast<uint8_t>(p.replied), p.size, p.sim_tick);
    if (n > 0) send_raw(s, buf, n);
    p.send_ms = now;
}

void send_reply(ZNetSession* s, uint64_t now) {
    StateProbe& p = s->probe;
    uint8_t buf[32];
    const int n =
        znet_proto_encode_state_probe_reply(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                            p.operation, p.slot, p.my_answer ? 1 : 0, p.size, p.sim_tick);
    if (n > 0) send_raw(s, buf, n);
    // Guest and host share this field: on a guest it times the repeated reply while it waits for
    // DONE, on the host the repeated probe.
    p.send_ms = now;
}

// Reads the done record and not the live probe, because it must also work after the probe has been
// cleared.
void send_done(ZNetSession* s) {
    const StateProbe& p = s->probe;
    uint8_t buf[32];
    const int n =
        znet_proto_encode_state_probe_done(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                           p.done_operation, p.done_slot, p.done_size, p.done_sim_tick);
    if (n > 0) send_raw(s, buf, n);
}

void clear_probe(ZNetSession* s) {
    const bool done_valid = s->probe.done_valid;
    const StateProbe keep = s->probe;
    s->probe = StateProbe{};
    // The done record outlives the probe so a late reply can get DONE again.
    if (done_valid) {
        s->probe.done_valid = true;
        s->probe.done_operation = keep.done_operation;
        s->probe.done_slot = keep.done_slot;
        s->probe.done_size = keep.done_size;
        s->probe.done_sim_tick = keep.done_sim_tick;
    }
}

// Resets the whole record, including the id and the store reports, so those have to be read before
// the release. A blob pointer handed out by take_ready is invalid from here on.
void release_out(ZNetSession* s) {
    free(s->out.blob);
    s->out = StateOut{};
    if (s->taken == 8) s->taken = -1;
}

// Frees one seat's incoming blob. The record in finished[] outlives it, so a sender that missed
// the last acknowledgement can still be answered. This has to be noted before the reset, which
// wipes the id and the complete flag. A blob dropped before it was complete is not marked
// finished, and repeats of its announcement or chunks then get no answer.
void release_in(ZNetSession* s, int seat) {
    StateIn& in = s->in[seat];
    if (in.active && in.complete && s->finished[seat].valid && s->finished[seat].id == in.id)
        s->finished[seat].finished = true;
    free(in.blob);
    in = StateIn{};
    if (s->taken == seat) s->taken = -1;
}

// The slowest receiver decides how far the window may slide. Without receivers the result is the
// full size.
uint32_t lowest_acked(const StateOut& o) {
    uint32_t lowest = o.size;
    for (int r = 0; r < 8; ++r)
        if (o.receivers & (1u << r)) lowest = std::min(lowest, std::min(o.acked[r], o.size));
    return lowest;
}

// True for an empty receiver mask too, which is how a transfer ends when its last receiver is
// dropped.
bool all_hold(const StateOut& o) {
    for (int r = 0; r < 8; ++r)
        if ((o.receivers & (1u << r)) && o.acked[r] < o.size) return false;
    return true;
}

void mark_done(ZNetSession* s) {
    StateOut& o = s->out;
    o.done = true;
    // The session remembers the best window and burst across transfers, so the next one over ICE
    // need not grow from the minimum again.
    if (over_ice(s)) {
        s->learned_window = std::max(s->learned_window, o.window);
        s->learned_burst = std::max(s->learned_burst, o.burst);
    }
    recompute_busy(s);
}

void progress_line(ZNetSession* s, uint32_t lowest, uint64_t now) {
    StateOut& o = s->out;
    // A line appears at once when the lowest acknowledgement moved, and otherwise at most every
    // 500 ms, so a stalled transfer still shows in the log.
    if (lowest == o.last_logged && now - o.line_ms < kProgressLineMs) return;
    const uint64_t elapsed = now - o.start_ms;
    // Computed in 64 bits because 8 MiB times 1000 overflows 32 bits. Example: 1048576 bytes in
    // 2000 ms give 524288 bytes per second, logged as 512 KiB/s. In the first millisecond the rate
    // is 0, which avoids a division by zero.
    const uint64_t rate = elapsed ? uint64_t(lowest) * 1000u / elapsed / 1024u : 0;
    char extra[64] = "";
    int receivers = 0, done = 0;
    for (int r = 0; r < 8; ++r) {
        if (!(o.receivers & (1u << r))) continue;
        ++receivers;
        if (o.acked[r] >= o.size) ++done;
    }
    if (receivers > 1)
        snprintf(extra, sizeof extra, " rcv_done=%d/%d mask=0x%02x", done, receivers, o.receivers);
    znet_log("znet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", o.id,
             o.operation, lowest, o.size, unsigned(rate), o.window, o.burst, o.timeout_ms,
             over_ice(s) ? " (ice)" : "", extra);
    o.last_logged = lowest;
    o.line_ms = now;
}

// One sending step: repeat the announcement if needed, rewind for receivers that timed out, then
// send up to one burst inside the window. All receivers share one next_offset, so a rewind for one
// of them resends to the whole group, and receivers simply store the duplicates again.
void drive_sender(ZNetSession* s, uint64_t now) {
    StateOut& o = s->out;
    if (!o.active || o.done || o.failed || !o.blob) return;
    bool none_yet = false;
    for (int r = 0; r < 8; ++r)
        if ((o.receivers & (1u << r)) && o.acked[r] == 0) none_yet = true;
    const uint64_t begin_every = over_ice(s) ? kBeginResendIceMs : kBeginResendUdpMs;
    // The announcement is repeated until every receiver has acknowledged some bytes, since either
    // BEGIN or its answer can be lost.
    if (none_yet && now - o.begin_ms >= begin_every) send_begin(s, now);

    const uint32_t lowest = lowest_acked(o);
    // Chunks wait until every receiver answered the announcement.
    if ((o.receivers & ~o.heard_mask) == 0 && lowest < o.size) {
        bool loss = false;
        for (int r = 0; r < 8; ++r) {
            if (!(o.receivers & (1u << r)) || o.acked[r] >= o.size) continue;
            // Each receiver has its own clock. Before its first progress stamp the time counts
            // from the start of the transfer.
            const uint64_t since = o.progress_ms[r] ? o.progress_ms[r] : o.start_ms;
            if (now - since < o.timeout_ms) continue;
            // Chunks beyond this receiver's gap are already out, so sending goes back to the gap.
            // With several receivers timed out, next_offset ends at the lowest of them. Example:
            // next_offset 56000 and seats at 11200 and 33600 rewind it to 11200.
            if (o.acked[r] < o.next_offset) {
                o.next_offset = o.acked[r];
                ++o.timeouts;
                loss = true;
            } else if (o.acked[r] == lowest) {
                loss = true;
            }
            // Restarting the clock gives the resent chunks a full time-out to be acknowledged
            // before the next rewind.
            o.progress_ms[r] = now;
        }
        if (loss && over_ice(s)) {
            // However many receivers timed out in this pass, the window is cut once.
            ZNetStateWindow w{o.window, o.burst, o.timeout_ms};
            znet_state_window_on_loss(&w);
            o.window = w.window;
            o.burst = w.burst;
            o.timeout_ms = w.timeout_ms;
            // A learned value of 0 means nothing was learned yet, so the current window is taken
            // instead of a minimum of 0.
            s->learned_window = std::min(s->learned_window ? s->learned_window : o.window, o.window);
            s->learned_burst = std::min(s->learned_burst ? s->learned_burst : o.burst, o.burst);
        }
        // Acknowledgements can overtake a rewound offset. Bytes that every receiver holds are
        // skipped.
        o.next_offset = std::max(o.next_offset, lowest);
        // The sum is formed in 64 bits so it cannot wrap. The limit applies to where a chunk
        // starts: with nothing acknowledged and a window of 32768, chunks start at 0 to 32480,
        // which is 30 chunks, and the last one ends at 33600.
        const uint32_t limit = std::min<uint64_t>(o.size, uint64_t(lowest) + o.window);
        uint8_t buf[kZNetMaxDatagram];
        for (uint32_t sent = 0; o.next_offset < limit && sent < o.burst; ++sent) {
            const int len = int(std::min<uint32_t>(kZNetMaxChunk, o.size - o.next_offset));
            const int n =
                znet_proto_encode_state_chunk(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_seat,
                                              o.id, o.next_offset, o.blob + o.next_offset, len);
            if (n > 0) send_raw(s, buf, n);
            // The offset advances even if the chunk could not be encoded or got lost. The
            // receiver's gap then brings it back after the time-out.
            o.next_offset += uint32_t(len);
        }
        progress_line(s, lowest, now);
    }
    if (all_hold(o)) mark_done(s);
}

// Compares ids on a ring, so a counter that wrapped still counts as newer. Small ids use 24 bits,
// others 30. Example with small ids: last 0xFFFFFF and incoming 1 differ by 2, which is newer;
// last 5 and incoming 3 differ by 0xFFFFFE, which is at least half the ring and so older.
bool serial_older(uint32_t last, uint32_t incoming, bool small_ids) {
    const uint32_t mask = small_ids ? 0xFFFFFFu : 0x3FFFFFFFu;
    const uint32_t half = small_ids ? (1u << 23) : (1u << 29);
    return ((incoming - last) & mask) >= half;
}

// Accepts an announcement, allocates the blob and answers with 0 bytes held, which is what lets
// the sender start its chunks. Operation 5 runs from a guest to the host, the others from the host
// to guests and observers.
void on_begin(ZNetSession* s, const ZNetMsg& m, uint64_t now) {
    const int seat = m.seat;
    if (m.operation == 5) {
        if (!is_host(s) || seat == 0) return;
    } else {
        if (is_host(s)) return;
        // Host-direction blobs come only from the host: a guest never
        // pushes a state or cards into another guest.
        if (seat != 0) {
            znet_log("znet_state: refusing op=%u from seat %d (only the host sends this operation)\n",
                     unsigned(m.operation), seat);
            return;
        }
    }
    if (m.size < 1 || m.size > kStateMaxBytes || m.transfer_id == 0) return;
    StateFinished& fin = s->finished[seat];
    StateIn& in = s->in[seat];
    // A repeated announcement must not reset a transfer that is running or done. It gets the
    // present acknowledgement again if its details match, and is ignored if the same id comes with
    // different ones.
    if (fin.valid && fin.id == m.transfer_id) {
        if (fin.size == m.size && fin.check == m.blob_check && fin.operation == m.operation &&
            fin.slot == m.slot) {
            if (fin.finished)
                send_ack(s, m.transfer_id, m.size);
            else if (in.active && in.id == m.transfer_id)
                send_in_ack(s, in);
        }
        return;
    }
    if (fin.valid) {
        // Bit 30 marks ids made for operation 5, where only the low 24 bits count up and the seat
        // sits above them. The short ring applies if both ids carry the mark.
        const bool small = (fin.id & (1u << 30)) && (m.transfer_id & (1u << 30));
        if (serial_older(fin.id, m.transfer_id, small)) return;
    }
    StateProbe& p = s->probe;
    // The new transfer takes the place of a probe this guest was answering, or of one the host had
    // addressed to this seat alone. A probe to several seats goes on.
    if (p.active && (!p.initiator || p.expected == (1u << seat))) clear_probe(s);
    if (s->out.active && s->out.receivers == (1u << seat)) release_out(s);
    release_in(s, seat);
    auto* blob = static_cast<uint8_t*>(calloc(1, m.size));
    // finished[] still holds the earlier id here, so the sender's next announcement is treated as
    // new and the allocation is tried again.
    if (!blob) {
        recompute_busy(s);
        return;
    }
    in.active = true;
    in.operation = m.operation;
    in.slot = m.slot;
    in.id = m.transfer_id;
    in.size = m.size;
    in.check = m.blob_check;
    in.blob = blob;
    in.start_ms = now;
    in.ack_ms = now;
    fin = StateFinished{};
    fin.valid = true;
    fin.id = m.transfer_id;
    fin.size = m.size;
    fin.check = m.blob_check;
    fin.operation = m.operation;
    fin.slot = m.slot;
    s->xfer_busy = true;
    send_ack(s, in.id, 0);
}

void on_chunk(ZNetSession* s, const ZNetMsg& m, uint64_t now) {
    const int seat = m.seat;
    StateIn& in = s->in[seat];
    // Chunks of a released blob mean the sender has not heard that it is complete. The finished
    // record supplies the full size to acknowledge.
    if (!in.active || in.id != m.transfer_id) {
        StateFinished& fin = s->finished[seat];
        if (fin.valid && fin.finished && fin.id == m.transfer_id && now - fin.dup_ack_ms >= kDupAckEveryMs) {
            send_ack(s, fin.id, fin.size);
            fin.dup_ack_ms = now;
        }
        return;
    }
    const uint32_t off = m.offset, len = m.chunk_len;
    // The end is computed in 64 bits so a large offset cannot wrap past the test. This check has
    // to come before the copy into the blob.
    if (off > in.size || len == 0 || uint64_t(off) + len > in.size) return;
    memcpy(in.blob + off, m.chunk, len);
    // Chunk 0 shows that the sender has started over, so acknowledgements go back to reporting
    // bytes.
    if (off == 0) in.bad_check = false;
    // Progress is tracked per whole chunk, so data at an offset that is no multiple of the chunk
    // size is stored but not counted.
    if (off <= kLastChunkOffset && off % kZNetMaxChunk == 0) {
        const uint32_t idx = off / kZNetMaxChunk;
        in.bitmap[idx >> 3] = uint8_t(in.bitmap[idx >> 3] | (1u << (idx & 7)));
    }
    // Starts at the first chunk not yet counted and steps over those that arrived early. Example
    // with a size of 2500: chunks 0 and 2 give 1120 bytes without a gap. When chunk 1 arrives, the
    // count goes from 1 to 3, and 3360 is cut to 2500.
    uint32_t chunks = (in.received + kZNetMaxChunk - 1) / kZNetMaxChunk;
    while (chunks < uint32_t(kStateChunks) && (in.bitmap[chunks >> 3] & (1u << (chunks & 7)))) ++chunks;
    in.received = uint32_t(std::min<uint64_t>(in.size, uint64_t(chunks) * kZNetMaxChunk));

    if (in.received == in.size && !in.complete) {
        if (znet_checksum(in.blob, in.size) == in.check) {
            in.complete = true;
            // Comes after complete is set, so this blob no longer keeps the session busy.
            recompute_busy(s);
            send_ack(s, in.id, in.received);
        } else {
            // Every chunk arrived but the whole is wrong: start over, and
            // tell the sender so it resends from chunk 0.
            in.received = 0;
            in.bad_check = true;
            // The count tells a new failure from a repeat of the same report. Clearing the bitmap
            // makes every chunk count afresh.
            ++in.bad_generation;
            memset(in.bitmap, 0, sizeof in.bitmap);
            znet_log("znet_state: xfer_id=%u from seat %d failed its checksum — asking for it again\n", in.id,
                     seat);
            send_in_ack(s, in);
        }
        in.ack_ms = now;
        return;
    }
    // Over ICE each chunk is acknowledged. Otherwise acknowledgements are at least 3 ms apart,
    // except once the blob is whole: then every duplicate is answered, since the sender is still
    // waiting.
    if (over_ice(s) || now - in.ack_ms > kUdpAckEveryMs || in.received == in.size) {
        send_in_ack(s, in);
        in.ack_ms = now;
    }
}

void on_ack(ZNetSession* s, const ZNetMsg& m, uint64_t now) {
    StateOut& o = s->out;
    const int r = m.seat;
    if (m.ack_status == kZNetAckStored || m.ack_status == kZNetAckStoreFailed) {
        // Store reports are matched by id without asking whether the transfer is done, because
        // they normally arrive after the last byte was acknowledged. Once the blob is released the
        // id is 0 and reports are dropped.
        if (o.id == 0 || m.transfer_id != o.id || !(o.receivers & (1u << r))) return;
        if (m.ack_status == kZNetAckStored)
            o.stored_mask |= 1u << r;
        else
            o.store_failed_mask |= 1u << r;
        return;
    }
    if (!o.active || m.transfer_id != o.id || !(o.receivers & (1u << r))) return;
    if (m.ack_status == kZNetAckBadChecksum) {
        // The receiver repeats its failure count until chunk 0 arrives. Count 1 restarts the
        // transfer once, further reports of 1 are ignored, and count 2 restarts it again.
        if (o.done || o.failed || m.received <= o.bad_seen[r]) return;  // already restarted for it
        o.bad_seen[r] = m.received;
        // Restarts are counted over all receivers together, and the fourth request ends the
        // transfer. It stays active as failed until the caller releases it.
        if (++o.restarts > kMaxRestarts) {
            o.failed = true;
            znet_log("znet_state: xfer_id=%u seat %d keeps finding the blob's checksum wrong — giving up\n",
                     o.id, r);
            recompute_busy(s);
            return;
        }
        znet_log(
            "znet_state: xfer_id=%u seat %d found the blob's checksum wrong — restarting from chunk 0 "
            "(%u/%u)\n",
            o.id, r, o.restarts, kMaxRestarts);
        // Lowering this seat to 0 also pulls the lowest acknowledgement to 0, so the window opens
        // again at the start of the blob for everybody.
        o.acked[r] = 0;
        o.progress_ms[r] = now;
        o.next_offset = 0;
        return;
    }
    if (!(o.heard_mask & (1u << r))) {
        // Its time-out counts from its answer, not from the announcement.
        o.heard_mask |= 1u << r;
        o.progress_ms[r] = now;
    }
    const uint32_t before = lowest_acked(o);
    // Cut to the blob's size, and taken only if higher than before, so late or reordered
    // acknowledgements cannot move a receiver back.
    const uint32_t v = std::min(m.received, o.size);
    if (v > o.acked[r]) {
        o.acked[r] = v;
        o.progress_ms[r] = now;
    }
    // The window grows only when the slowest receiver advances, since that is the one that limits
    // sending.
    if (lowest_acked(o) > before && over_ice(s)) {
        ZNetStateWindow w{o.window, o.burst, o.timeout_ms};
        znet_state_window_on_progress(&w);
        o.window = w.window;
        o.burst = w.burst;
        o.timeout_ms = w.timeout_ms;
    }
    if (!o.done && all_hold(o)) mark_done(s);
}

// Notes the host's question for the caller, who sees it through probe_pending and answers with
// probe_reply. During a transfer the question is dropped, and the host's repeats bring it back
// later.
void on_probe(ZNetSession* s, const ZNetMsg& m, uint64_t now) {
    if (is_host(s) || s->observer) return;
    if (!s->observer && (m.flag13 & (1u << s->cfg.local_seat))) return;
    if (any_transfer(s)) return;
    StateProbe& p = s->probe;
    const bool same = p.active && !p.initiator && p.operation == m.operation && p.slot == m.slot &&
                      p.size == m.size && p.sim_tick == m.sim_tick;
    // The host did not hear the earlier reply. It is repeated from the record without asking the
    // caller again.
    if (same && p.answered && !p.answer_pending) {
        send_reply(s, now);
        return;
    }
    if (!same) {
        clear_probe(s);
        p.active = true;
        p.operation = m.operation;
        p.slot = m.slot;
        p.size = m.size;
        p.sim_tick = m.sim_tick;
    }
    p.answer_pending = true;
    recompute_busy(s);
}

// Replies are matched on operation, slot, size and tick, so one that belongs to an earlier probe
// does not count for this one. A seat may change its answer: the last one stands.
void on_probe_reply(ZNetSession* s, const ZNetMsg& m) {
    StateProbe& p = s->probe;
    const uint32_t bit = 1u << m.seat;
    if (p.active && p.initiator && (p.expected & bit) && p.operation == m.operation && p.slot == m.slot &&
        p.size == m.size && p.sim_tick == m.sim_tick) {
        p.replied |= bit;
        if (m.flag13)
            p.agree |= bit;
        else
            p.agree &= ~bit;
        recompute_busy(s);
        return;
    }
    // The probe is over, but this guest still sends its yes and so has missed DONE. It is sent
    // again from the record.
    if (p.done_valid && m.flag13 == 1 && p.done_operation == m.operation && p.done_slot == m.slot &&
        p.done_size == m.size && p.done_sim_tick == m.sim_tick)
        send_done(s);
}

void on_probe_done(ZNetSession* s, const ZNetMsg& m) {
    StateProbe& p = s->probe;
    if (p.active && !p.initiator && p.waiting_done && p.operation == m.operation && p.slot == m.slot &&
        p.size == m.size && p.sim_tick == m.sim_tick) {
        clear_probe(s);
        recompute_busy(s);
    }
}

}  // namespace

namespace znet_detail {

bool over_ice(const ZNetSession* s) {
    return s->transport.kind == kZNetTransportIce || s->transport.kind == kZNetTransportIceHub;
}

// Entry point for received state messages. The seat is checked first because the handlers rely on
// it being 0 to 7 and not our own.
void on_state_message(ZNetSession* s, const ZNetMsg& m) {
    if (!heard_from(s, m.seat)) return;
    const uint64_t now = now_ms(s);
    switch (m.type) {
        case kZNetStateBegin:
            on_begin(s, m, now);
            break;
        case kZNetStateChunk:
            on_chunk(s, m, now);
            break;
        case kZNetStateAck:
            on_ack(s, m, now);
            break;
        case kZNetStateProbe:
            on_probe(s, m, now);
            break;
        case kZNetStateProbeReply:
            on_probe_reply(s, m);
            break;
        case kZNetStateProbeDone:
            on_probe_done(s, m);
            break;
        default:
            break;
    }
}

// Drives everything that depends on time: sending chunks, repeating probes and replies, and late
// acknowledgements. Lost messages are recovered only if it is called regularly.
void state_pump(ZNetSession* s) {
    if (s->state != 3) return;
    for (int i = 0; i < kDrivesPerPump; ++i) drive_sender(s, now_ms(s));
    const uint64_t now = now_ms(s);
    StateProbe& p = s->probe;
    if (p.active && p.initiator && (p.replied & p.expected) != p.expected &&
        now - p.send_ms >= kProbeResendMs)
        send_probe(s, now);
    if (p.active && !p.initiator && p.waiting_done && now - p.send_ms >= kReplyResendMs) send_reply(s, now);
    // Chunks that came within 3 ms of the last acknowledgement were not
    // acknowledged; once the sender's window is used up no further chunk
    // would bring that acknowledgement, and the sender would stall until its
    // time-out. The pump sends it.
    for (StateIn& in : s->in) {
        // A receiver waiting for a restart is skipped here. It repeats its failure report when a
        // chunk or an announcement arrives.
        if (!in.active || in.complete || in.bad_check || in.received == in.acked_sent) continue;
        if (now - in.ack_ms > kUdpAckEveryMs) {
            send_in_ack(s, in);
            in.ack_ms = now;
        }
    }
}

void state_release_all(ZNetSession* s) {
    release_out(s);
    for (int i = 0; i < 8; ++i) release_in(s, i);
}

}  // namespace znet_detail

// Backs off quickly: 65536 bytes, 32 chunks and 80 ms become 32768, 16 and 100. The floors keep a
// trickle of chunks going on a poor link.
void znet_state_window_on_loss(ZNetStateWindow* w) {
    if (!w) return;
    w->timeout_ms = std::min<uint32_t>(w->timeout_ms + 20, 180);
    w->window = std::max<uint32_t>(w->window / 2, 8192);
    w->burst = std::max<uint32_t>(w->burst / 2, 4);
}

// Grows slowly compared with the halving on loss: from 32768 bytes, 16 chunks and 100 ms it takes
// four steps to get back to 65536 and 80 ms, and eight to get back to 32 chunks.
void znet_state_window_on_progress(ZNetStateWindow* w) {
    if (!w) return;
    if (w->window <= 262143) w->window = std::min<uint32_t>(w->window + 8192, 262144);
    if (w->burst <= 63) w->burst = std::min<uint32_t>(w->burst + 2, 64);
    if (w->timeout_ms > 40) w->timeout_ms = std::max<uint32_t>(w->timeout_ms - 5, 40);
}

// Starts sending a blob and returns at once; state_pump does the rest. The blob is copied, so the
// caller may reuse its buffer after the call. Returns -1 if the session is not running, a transfer
// is under way, nobody would receive it, or this side may not send the operation.
int znet_session_state_begin(ZNetSession* s, uint8_t operation, uint8_t slot, const void* blob,
                             uint32_t size) {
    if (!s || !blob || size == 0 || size > kStateMaxBytes || s->state != 3 || any_transfer(s) || s->observer)
        return -1;
    const bool host = is_host(s);
    // A guest may send operation 5 only; the host may send 0 to 4 and 6.
    if (operation == 5 ? host : (!host || (operation > 4 && operation != 6))) return -1;
    const uint32_t receivers = default_receivers(s, operation);
    if (!receivers) return -1;
    clear_probe(s);
    // A finished outgoing blob that the caller has not collected yet is dropped here.
    release_out(s);
    auto* copy = static_cast<uint8_t*>(malloc(size));
    if (!copy) {
        recompute_busy(s);
        return -1;
    }
    memcpy(copy, blob, size);
    const uint64_t now = now_ms(s);
    StateOut& o = s->out;
    o.active = true;
    o.operation = operation;
    o.slot = slot;
    o.receivers = receivers;
    // Wraps to 1 and not to 0, because receivers refuse id 0.
    s->transfer_counter = s->transfer_counter == 0xFFFFFFFFu ? 1 : s->transfer_counter + 1;
    o.id = s->transfer_counter;
    // Guests count independently, so the seat goes into bits 24 to 29 to keep their ids apart.
    // Example: seat 3 with counter 7 gives 0x42000007.
    if (operation == 5)
        o.id = (o.id & 0xFFFFFFu) | (uint32_t(s->cfg.local_seat - 1) & 0x3Fu) << 24 | (1u << 30);
    o.size = size;
    o.check = znet_checksum(copy, size);
    o.blob = copy;
    o.start_ms = now;
    if (over_ice(s)) {
        // Before anything is learned the value is 0, which the lower bound raises to 32768 bytes
        // and 16 chunks.
        o.window = std::clamp(s->learned_window, kIceWindowMin, kIceWindowMax);
        o.burst = std::clamp(s->learned_burst, kIceBurstMin, kIceBurstMax);
        o.timeout_ms = kIceTimeoutMs;
    } else {
        // A window the receivers' sockets cannot hold whole loses its tail
        // every round and waits out the time-out each time; the local
        // socket's room stands in for theirs.
        const uint32_t room = s->transport.recv_window_bytes;
        o.window = room ? std::clamp(room, kUdpMinWindow, kUdpWindow) : kUdpWindow;
        o.burst = kUdpBurst;
        o.timeout_ms = kUdpTimeoutMs;
    }
    s->xfer_busy = true;
    send_begin(s, now);
    drive_sender(s, now);
    return 0;
}

int znet_session_state_busy(const ZNetSession* s) { return s && s->xfer_busy ? 1 : 0; }

// Offers the next finished blob: our own outgoing one first, then the incoming one from the lowest
// seat. The session keeps ownership, and the pointer holds until the blob is released. The choice
// is remembered in taken (0 to 7 for a seat, 8 for outgoing, -1 for none), so repeated calls
// return the same blob until it is finished.
int znet_session_state_take_ready_from(ZNetSession* s, int* seat, uint8_t* operation, uint8_t* slot,
                                       const uint8_t** blob, uint32_t* size) {
    if (!s) return 0;
    int pick = -1;
    if (s->taken == 8 || (s->taken < 0 && s->out.active && s->out.done)) {
        if (s->out.active && s->out.done) pick = 8;
    } else if (s->taken >= 0 && s->taken < 8) {
        if (s->in[s->taken].active && s->in[s->taken].complete) pick = s->taken;
    }
    if (pick < 0 && s->taken < 0) {
        for (int i = 0; i < 8; ++i)
            if (s->in[i].active && s->in[i].complete) {
                pick = i;
                break;
            }
    }
    if (pick < 0) return 0;
    s->taken = pick;
    if (pick == 8) {
        const StateOut& o = s->out;
        if (seat) *seat = s->cfg.local_seat;
        if (operation) *operation = o.operation;
        if (slot) *slot = o.slot;
        if (blob) *blob = o.blob;
        if (size) *size = o.size;
    } else {
        const StateIn& in = s->in[pick];
        if (seat) *seat = pick;
        if (operation) *operation = in.operation;
        if (slot) *slot = in.slot;
        if (blob) *blob = in.blob;
        if (size) *size = in.size;
    }
    return 1;
}

int znet_session_state_take_ready(ZNetSession* s, uint8_t* operation, uint8_t* slot, const uint8_t** blob,
                                  uint32_t* size) {
    return znet_session_state_take_ready_from(s, nullptr, operation, slot, blob, size);
}

// Releases the blob that take_ready handed out. If none was taken, it picks in the same order as
// take_ready, and if nothing is complete it drops every transfer, which is also how a failed one
// is cleared.
void znet_session_state_finish(ZNetSession* s, int resync) {
    if (!s) return;
    if (s->taken == 8) {
        release_out(s);
    } else if (s->taken >= 0) {
        release_in(s, s->taken);
    } else if (s->out.active && s->out.done) {
        release_out(s);
    } else {
        int first = -1;
        for (int i = 0; i < 8 && first < 0; ++i)
            if (s->in[i].active && s->in[i].complete) first = i;
        if (first >= 0)
            release_in(s, first);
        else
            state_release_all(s);
    }
    s->taken = -1;
    if (resync) znet_session_hard_resync(s);
    recompute_busy(s);
}

// Like finish, but the caller names the blob: a negative seat releases all, the local seat the
// outgoing blob, and another seat the one it sent.
void znet_session_state_finish_from(ZNetSession* s, int seat, int resync) {
    if (!s) return;
    if (seat < 0) {
        state_release_all(s);
    } else if (!s->observer && seat == s->cfg.local_seat) {
        release_out(s);
    } else if (seat < 8) {
        release_in(s, seat);
    }
    if (resync) znet_session_hard_resync(s);
    recompute_busy(s);
}

// Takes a seat that left out of the transfer and the probe so neither waits for it any longer. If
// the remaining receivers already hold everything, or none remain, the transfer is done at once.
// Returns 1 if the seat was part of either.
int znet_session_state_drop_peer(ZNetSession* s, int seat) {
    if (!s || seat < 0 || seat > 7) return 0;
    const uint32_t bit = 1u << seat;
    int dropped = 0;
    if (s->out.active && (s->out.receivers & bit)) {
        s->out.receivers &= ~bit;
        dropped = 1;
        if (!s->out.done && all_hold(s->out)) mark_done(s);
    }
    if (s->probe.active && s->probe.initiator && (s->probe.expected & bit)) {
        s->probe.expected &= ~bit;
        dropped = 1;
    }
    recompute_busy(s);
    return dropped;
}

int znet_session_state_progress(ZNetSession* s, int seat, uint32_t* acknowledged, uint32_t* size) {
    if (!s || seat < 0 || seat > 7 || !s->out.active || !(s->out.receivers & (1u << seat))) return 0;
    if (acknowledged) *acknowledged = std::min(s->out.acked[seat], s->out.size);
    if (size) *size = s->out.size;
    return 1;
}

uint32_t znet_session_state_pending_receivers(const ZNetSession* s) {
    if (!s || !s->out.active) return 0;
    uint32_t mask = 0;
    for (int r = 0; r < 8; ++r)
        if ((s->out.receivers & (1u << r)) && s->out.acked[r] < s->out.size) mask |= 1u << r;
    return mask;
}

// Includes complete blobs that have not been released yet.
uint32_t znet_session_state_inbound_mask(const ZNetSession* s) {
    if (!s) return 0;
    uint32_t mask = 0;
    for (int i = 0; i < 8; ++i)
        if (s->in[i].active) mask |= 1u << i;
    return mask;
}

int znet_session_state_failed(const ZNetSession* s) { return s && s->out.active && s->out.failed ? 1 : 0; }

// Tells the sender whether its blob was stored. It relies on the finished record, so it also works
// after the blob itself has been released.
int znet_session_state_report(ZNetSession* s, int sender_seat, int stored) {
    if (!s || sender_seat < 0 || sender_seat > 7 || !s->finished[sender_seat].valid) return -1;
    const StateFinished& f = s->finished[sender_seat];
    // Sent three times: the sender waits for it, and a report is small.
    for (int i = 0; i < 3; ++i) send_ack(s, f.id, f.size, stored ? kZNetAckStored : kZNetAckStoreFailed);
    return 0;
}

void znet_session_state_reports(const ZNetSession* s, uint32_t* stored_mask, uint32_t* failed_mask) {
    if (stored_mask) *stored_mask = s ? s->out.stored_mask : 0;
    if (failed_mask) *failed_mask = s ? s->out.store_failed_mask : 0;
}

// Asks the guests whether they can take part; state_pump repeats the question until each expected
// seat has replied. A probe still waiting for replies is not replaced, while a fully answered one
// is. Operation 5 cannot be probed, and a size of 0 asks without making the session busy.
int znet_session_state_probe(ZNetSession* s, uint8_t operation, uint8_t slot, uint32_t size,
                             uint32_t sim_tick) {
    if (!s || !is_host(s) || s->state != 3 || any_transfer(s)) return -1;
    const StateProbe& cur = s->probe;
    if (cur.active && cur.initiator && (cur.replied & cur.expected) != cur.expected) return -1;
    if ((operation > 4 && operation != 6) || size > kStateMaxBytes) return -1;
    const uint32_t expected = default_receivers(s, operation);
    if (!expected) return -1;
    clear_probe(s);
    StateProbe& p = s->probe;
    p.active = true;
    p.initiator = true;
    p.expected = expected;
    p.operation = operation;
    p.slot = slot;
    p.size = size;
    p.sim_tick = sim_tick;
    if (size) s->xfer_busy = true;
    send_probe(s, now_ms(s));
    return 0;
}

// Reports the result without using it up: it stays readable until the probe is finished or
// replaced.
int znet_session_state_probe_take_reply(ZNetSession* s, int* all_agree) {
    if (!s) return 0;
    const StateProbe& p = s->probe;
    if (!p.active || !p.initiator || (p.replied & p.expected) != p.expected) return 0;
    if (all_agree) *all_agree = (p.agree & p.expected) == p.expected ? 1 : 0;
    return 1;
}

// Gives one seat's answer as soon as it is in, without waiting for the others.
int znet_session_state_probe_take_reply_from(ZNetSession* s, int seat, int* can) {
    if (!s || seat < 0 || seat > 7) return 0;
    const StateProbe& p = s->probe;
    const uint32_t bit = 1u << seat;
    if (!p.active || !p.initiator || !(p.expected & bit) || !(p.replied & bit)) return 0;
    if (can) *can = (p.agree & bit) ? 1 : 0;
    return 1;
}

void znet_session_state_probe_replies(const ZNetSession* s, uint32_t* expected, uint32_t* replied,
                                      uint32_t* agreed) {
    const bool mine = s && s->probe.active && s->probe.initiator;
    if (expected) *expected = mine ? s->probe.expected : 0;
    if (replied) *replied = mine ? s->probe.replied : 0;
    if (agreed) *agreed = mine ? s->probe.agree : 0;
}

int znet_session_state_probe_pending(const ZNetSession* s, uint8_t* operation, uint8_t* slot, uint32_t* size,
                                     uint32_t* sim_tick) {
    if (!s || !s->probe.active || s->probe.initiator || !s->probe.answer_pending) return 0;
    if (operation) *operation = s->probe.operation;
    if (slot) *slot = s->probe.slot;
    if (size) *size = s->probe.size;
    if (sim_tick) *sim_tick = s->probe.sim_tick;
    return 1;
}

// Sends the caller's answer and decides what the guest does next. Agreeing to a probe with a size
// means waiting for DONE, with the reply repeated every 50 ms, except for operations 1 and 4,
// which end here. After a refusal the probe stays on record, so a repeated question gets the same
// answer.
int znet_session_state_probe_reply(ZNetSession* s, int can) {
    if (!s || !s->probe.active || s->probe.initiator || !s->probe.answer_pending) return -1;
    StateProbe& p = s->probe;
    p.my_answer = can != 0;
    p.answered = true;
    p.answer_pending = false;
    send_reply(s, now_ms(s));
    const bool ends_at_once = p.operation == 1 || p.operation == 4;
    if (p.size == 0) {
        if (ends_at_once) clear_probe(s);
    } else if (p.my_answer) {
        if (ends_at_once)
            clear_probe(s);
        else
            p.waiting_done = true;
    }
    recompute_busy(s);
    return 0;
}

// Closes the probe on either side. If it had a size and every expected seat agreed, the host sends
// DONE and keeps a record of it. The record is written before clear_probe, which carries it over,
// so a guest that missed DONE can be answered later.
void znet_session_state_probe_finish(ZNetSession* s) {
    if (!s) return;
    StateProbe& p = s->probe;
    if (p.active && p.initiator && p.size != 0 && (p.replied & p.expected) == p.expected &&
        (p.agree & p.expected) == p.expected) {
        p.done_valid = true;
        p.done_operation = p.operation;
        p.done_slot = p.slot;
        p.done_size = p.size;
        p.done_sim_tick = p.sim_tick;
        send_done(s);
    }
    if (p.active) clear_probe(s);
    recompute_busy(s);
}

// Limits state messages and receivers to one seat. A value outside 0 to 7 lifts the limit.
void znet_session_set_rb_peer_slot(ZNetSession* s, int seat) {
    if (s) s->rb_peer_slot = (seat >= 0 && seat < 8) ? seat : -1;
}
