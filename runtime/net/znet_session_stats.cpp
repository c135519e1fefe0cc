// A session's statistics snapshot, the ICE state and path kind of its links,
// the names of admission statuses and the library's version text.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/znet_session_detail.h"

using namespace znet_detail;

namespace znet_detail {

// With a hub, the least advanced link speaks for all of them, since the session is only as ready
// as its slowest guest. Failure is tested apart from the minimum, so one failed link decides the
// result at once. Without a hub the single agent's state is returned, or 0 if there is none.
uint32_t ice_state(const ZNetSession* s) {
    if (s->hub_mask) {
        uint32_t lowest = kZNetIceCompleted;
        for (int i = 1; i < 8; ++i) {
            if (!s->hub_agents[i]) continue;
            const uint32_t st = znet_ice_agent_state(s->hub_agents[i]);
            if (st == kZNetIceFailed) return kZNetIceFailed;
            lowest = std::min(lowest, st);
        }
        return lowest;
    }
    return s->agent ? znet_ice_agent_state(s->agent) : 0;
}

}  // namespace znet_detail

uint32_t znet_session_ice_state(ZNetSession* s) { return s ? ice_state(s) : 0; }

// The table is indexed by the status code, so its order must follow the codes: 3 gives
// "sim_mismatch", and 8 or more gives "unknown". The strings are static and need no freeing.
const char* znet_admit_stall_name(uint32_t status) {
    static const char* const kNames[] = {"ok",     "not_running",      "state_xfer",        "sim_mismatch",
                                         "desync", "wait_local_input", "wait_remote_input", "wait_confirm"};
    return status < sizeof kNames / sizeof kNames[0] ? kNames[status] : "unknown";
}

const char* znet_version_string() { return "0.1.0"; }

// Fills a snapshot for display. The output is cleared first, so a null session yields zeros and
// the sums below start from 0. It is not a pure read: the session's stall times are brought up to
// date on the way.
void znet_session_get_stats(ZNetSession* s, ZNetSessionStats* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!s) return;
    const uint64_t now = now_ms(s);
    const int n = s->cfg.seat_count;
    out->sim_tick = s->sim_tick;
    out->input_delay = s->delay;
    out->local_seat = s->cfg.local_seat;
    out->seat_count = s->cfg.seat_count;
    out->running = s->state == 3 ? 1 : 0;
    out->bye_received = s->bye_received ? 1 : 0;
    // Stays 0 if nothing was received yet or the clock has not moved on, so the unsigned
    // subtraction cannot wrap.
    out->ms_since_last_recv = (s->last_rx_ms && now > s->last_rx_ms) ? now - s->last_rx_ms : 0;

    bool any_remote = false;
    uint32_t tip = 0;
    for (int i = 0; i < n; ++i) {
        // The local seat and empty seats have no remote input and would distort the tip.
        if (i == s->cfg.local_seat || !seat_occupied(s, i)) continue;
        any_remote = true;
        tip = std::max(tip, znet_ring_highest_valid(&s->remote[i]));
    }
    out->highest_remote_tip = tip;
    // The cast turns the wrapped difference into a signed lead: tip 98 at tick 100 gives -2.
    // Without a remote seat it is 0, since a tip of 0 would look like a long lag.
    out->remote_lead = any_remote ? static_cast<int32_t>(tip - s->sim_tick) : 0;

    // A stall still going on is measured here, so its length is current at each call.
    if (s->admit_status != kZNetAdmitOk && s->stall_start_ms) {
        s->current_stall_ms = static_cast<uint32_t>(now > s->stall_start_ms ? now - s->stall_start_ms : 0);
        s->longest_stall_ms = std::max(s->longest_stall_ms, s->current_stall_ms);
    }
    out->admit_status = s->admit_status;
    out->consecutive_stalls = s->consecutive_stalls;
    out->admitted_ticks = s->admitted_ticks;
    out->stall_episodes = s->stall_episodes;
    out->current_stall_ms = s->current_stall_ms;
    out->longest_stall_ms = s->longest_stall_ms;
    out->desync = s->desync ? 1 : 0;
    out->desync_tick = s->desync_tick;
    out->desync_local_check = s->desync_local;
    out->desync_remote_check = s->desync_remote;

    out->ice_state = ice_state(s);
    // A hub has several links, so it gets one word for all of them in place of a path kind and
    // addresses.
    if (s->hub_mask) {
        snprintf(out->path_kind, sizeof out->path_kind, "%s",
                 out->ice_state == kZNetIceFailed      ? "failed"
                 : out->ice_state == kZNetIceCompleted ? "hub"
                                                       : "pending");
        for (int i = 1; i < 8; ++i)
            if (s->hub_agents[i]) out->ice_recv_drops += znet_ice_agent_recv_drops(s->hub_agents[i]);
    } else if (s->agent) {
        znet_ice_agent_selected_info(s->agent, out->path_kind, sizeof out->path_kind, out->local_address,
                                     sizeof out->local_address, out->remote_address,
                                     sizeof out->remote_address);
        // Failure replaces whatever kind the agent gave. While the link is still being set up,
        // "pending" fills in only if the agent gave none.
        if (out->ice_state == kZNetIceFailed)
            snprintf(out->path_kind, sizeof out->path_kind, "failed");
        else if (out->ice_state != kZNetIceConnected && out->ice_state != kZNetIceCompleted &&
                 !out->path_kind[0])
            snprintf(out->path_kind, sizeof out->path_kind, "pending");
        out->ice_recv_drops = znet_ice_agent_recv_drops(s->agent);
    } else {
        snprintf(out->path_kind, sizeof out->path_kind, "lan");
    }

    // An outgoing blob is reported until it is released, even after every receiver holds it.
    out->state_busy = s->xfer_busy ? 1 : 0;
    // The transfer under way: the outgoing one, else the first incoming.
    if (s->out.active) {
        out->transfer_operation = s->out.operation;
        out->transfer_outgoing = 1;
        out->transfer_size = s->out.size;
        // The bytes every receiver has acknowledged.
        uint32_t least = s->out.receivers ? s->out.size : 0;
        for (int r = 0; r < 8; ++r)
            if (s->out.receivers & (1u << r)) least = std::min(least, std::min(s->out.acked[r], s->out.size));
        out->transfer_done = least;
        out->receiver_mask = s->out.receivers;
        // Lets a display show which seats are finished while transfer_done follows the slowest
        // one.
        for (int r = 0; r < 8; ++r)
            if ((s->out.receivers & (1u << r)) && s->out.acked[r] >= s->out.size)
                out->receivers_done |= 1u << r;
    } else {
        bool incoming = false;
        // With several blobs coming in, the lowest seat is the one shown; inbound_mask below names
        // them all.
        for (const znet_detail::StateIn& in : s->in) {
            if (!in.active) continue;
            out->transfer_operation = in.operation;
            out->transfer_size = in.size;
            out->transfer_done = in.received;  // received without a gap
            incoming = true;
            break;
        }
        // Without a transfer, a probe under way names its operation.
        if (!incoming && s->probe.active) out->transfer_operation = s->probe.operation;
    }
    out->inbound_mask = znet_session_state_inbound_mask(s);
    znet_session_state_probe_replies(s, &out->probe_expected, &out->probe_replied, nullptr);
    out->datagrams_accepted = s->datagrams_accepted;
    out->bundles_sent = s->bundles_sent;
    out->gone_mask = s->gone_mask;
    // All eight entries are set. -1 stands for no age: the local seat, a seat beyond the count, or
    // one not heard from yet, which 0 could not express because it means heard just now.
    for (int i = 0; i < 8; ++i) {
        if (i >= n || i == s->cfg.local_seat || !s->seat_rx_ms[i])
            out->rx_age_ms[i] = -1;
        else
            out->rx_age_ms[i] = static_cast<int64_t>(now > s->seat_rx_ms[i] ? now - s->seat_rx_ms[i] : 0);
    }
}
