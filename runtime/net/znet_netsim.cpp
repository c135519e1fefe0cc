// The link simulator: received datagrams are held for a configured delay
// with jitter from their arrival at the socket, or dropped at a configured
// rate, from one allocation of slots sized for the link; its settings come
// from the environment. A full queue makes the transport stop reading,
// never deliver a datagram undelayed.

#include <cstdlib>
#include <cstring>

#include "net/znet_log.h"
#include "net/znet_os.h"
#include "net/znet_proto.h"
#include "net/znet_transport.h"

namespace {

constexpr uint32_t kMaxLatencyMs = 2000;
constexpr uint32_t kMaxLossPct = 90;
constexpr uint32_t kDefaultSeed = 0x5EED1234u;
constexpr uint64_t kBannerEveryMs = 10000;
// Inputs, confirmations, rollback messages and acknowledgements held beside
// a transfer's chunks.
constexpr uint32_t kNetsimOtherTrafficSlots = 512;

// Advances the 32-bit xorshift state and returns it. A state of zero would stay zero, so
// znet_netsim_create puts the default seed in place of 0. The same seed, settings and sequence of
// held datagrams give the same draws.
uint32_t draw(ZNetNetsim* sim) {
    uint32_t x = sim->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    sim->rng = x;
    return x;
}

void banner(const ZNetNetsim* sim) {
    znet_log(
        "znet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side only; "
        "peer adds its own). held=%llu dropped=%llu overflow=%llu queue=%u/%u\n",
        sim->latency_ms, sim->jitter_ms, sim->loss_pct, static_cast<unsigned long long>(sim->held),
        static_cast<unsigned long long>(sim->dropped), static_cast<unsigned long long>(sim->overflow),
        sim->peak_queue, sim->capacity);
}

}  // namespace

// Rounds the state window up to whole chunks and counts it once for each whole time-out in the
// longest delay, plus two. A delay below one time-out gives a factor of 2; three and a half
// time-outs give 3 + 2 = 5.
uint32_t znet_netsim_capacity_for(uint32_t longest_delay_ms) {
    const uint32_t window_chunks = (kZNetUdpStateWindow + kZNetMaxChunk - 1) / kZNetMaxChunk;
    return window_chunks * (longest_delay_ms / kZNetUdpStateTimeoutMs + 2) + kNetsimOtherTrafficSlots;
}

// Returns null when neither latency nor loss is asked for, when the latency is above the ceiling
// and when memory runs out. Jitter or a seed alone does not engage the simulator. The result is
// released with znet_netsim_destroy.
ZNetNetsim* znet_netsim_create() {
    uint32_t latency = 0;
    uint32_t loss = 0;
    const bool have_latency = znet_env_u32("ZNET_SIM_LATENCY_MS", &latency);
    const bool have_loss = znet_env_u32("ZNET_SIM_LOSS_PCT", &loss);
    if (!have_latency && !have_loss) return nullptr;
    if (latency == 0 && loss == 0) return nullptr;
    if (loss > kMaxLossPct) {
        znet_log(
            "znet: ZNET_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never complete and the run "
            "measures nothing\n",
            loss);
        loss = kMaxLossPct;
    }
    if (latency > kMaxLatencyMs) {
        znet_log(
            "znet: ZNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage (a hold that long "
            "is "
            "indistinguishable from a hung link)\n",
            latency, kMaxLatencyMs);
        return nullptr;
    }
    uint32_t jitter = 0;
    znet_env_u32("ZNET_SIM_JITTER_MS", &jitter);
    if (jitter > latency) {
        znet_log(
            "znet: ZNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would need negative "
            "delay)\n",
            jitter, latency);
        // With jitter no larger than the latency the drawn delay cannot go below zero: 40 ms with
        // 40 ms of jitter spans 0 to 80 ms.
        jitter = latency;
    }
    uint32_t seed = 0;
    if (!znet_env_u32("ZNET_SIM_SEED", &seed) || seed == 0) seed = kDefaultSeed;

    auto* sim = static_cast<ZNetNetsim*>(calloc(1, sizeof(ZNetNetsim)));
    if (!sim) return nullptr;
    // The longest hold is latency plus jitter, so the queue is sized for the sum. calloc leaves
    // the slots unused and first_due_ms at 0, which znet_netsim_due takes as not known yet.
    sim->capacity = znet_netsim_capacity_for(latency + jitter);
    sim->slots = static_cast<ZNetNetsimSlot*>(calloc(sim->capacity, sizeof(ZNetNetsimSlot)));
    if (!sim->slots) {
        free(sim);
        return nullptr;
    }
    sim->latency_ms = latency;
    sim->jitter_ms = jitter;
    sim->loss_pct = loss;
    sim->rng = seed;
    banner(sim);
    sim->next_banner_ms = znet_os_monotonic_ms() + kBannerEveryMs;
    return sim;
}

void znet_netsim_destroy(ZNetNetsim* sim) {
    if (!sim) return;
    znet_log("znet: link simulator released — held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
             static_cast<unsigned long long>(sim->held), static_cast<unsigned long long>(sim->dropped),
             static_cast<unsigned long long>(sim->overflow), sim->peak_queue);
    free(sim->slots);
    free(sim);
}

// Tells whether one more datagram fits. A refusal adds to the overflow count at every call, so the
// total counts refusals and not distinct datagrams.
bool znet_netsim_room(ZNetNetsim* sim) {
    if (!sim) return false;
    if (sim->queue < sim->capacity) return true;
    ++sim->overflow;
    const uint64_t now = znet_os_monotonic_ms();
    if (!sim->overflow_logged_ms || now - sim->overflow_logged_ms >= 1000) {
        // Zero means that nothing was logged yet, so a clock reading of 0 is stored as 1.
        sim->overflow_logged_ms = now ? now : 1;
        znet_log(
            "znet: LINK SIMULATOR OVERFLOW — hold queue full at %u; further datagrams wait in the socket "
            "until a held one is due (total %llu). Timings in this run are longer than the configured "
            "ones.\n",
            sim->capacity, static_cast<unsigned long long>(sim->overflow));
    }
    return false;
}

int znet_netsim_hold(ZNetNetsim* sim, const void* data, int len, const sockaddr_in* src) {
    const int r = znet_netsim_hold_at(sim, data, len, src, 0);
    return r == 2 ? 1 : r;
}

// Answers 0 for unusable arguments, -1 when the queue is full, 1 when the datagram is held or lost
// to the loss rate, and 2 when it is held but already due, so that znet_netsim_due can hand it out
// at once.
int znet_netsim_hold_at(ZNetNetsim* sim, const void* data, int len, const sockaddr_in* src,
                        uint64_t received_ms) {
    if (!sim || !data || len < 1 || len > static_cast<int>(sizeof sim->slots[0].data)) return 0;
    // Room is checked before the loss draw, so a refused datagram uses up no random number. It
    // also makes the slot search below end: the queue counts the used slots, so fewer than
    // capacity means that one is free.
    if (!znet_netsim_room(sim)) return -1;
    if (sim->loss_pct && draw(sim) % 100 < sim->loss_pct) {
        ++sim->dropped;
        return 1;
    }
    // Slots are taken lowest first, so those in use stay below `top`.
    uint32_t free_slot = 0;
    while (sim->slots[free_slot].used) ++free_slot;
    if (free_slot >= sim->top) sim->top = free_slot + 1;
    int64_t delay = sim->latency_ms;
    if (sim->jitter_ms) {
        // Both ends are included: jitter 5 gives a span of 11, the remainder is 0 to 10, and
        // taking off 5 leaves -5 to +5.
        const uint32_t span = 2 * sim->jitter_ms + 1;
        delay += static_cast<int64_t>(draw(sim) % span) - static_cast<int64_t>(sim->jitter_ms);
    }
    ZNetNetsimSlot& s = sim->slots[free_slot];
    memcpy(s.data, data, static_cast<size_t>(len));
    s.len = len;
    // The delay runs from the datagram's arrival: one that waited in the
    // socket while its receiver was held up has served that part already.
    const uint64_t now = znet_os_monotonic_ms();
    // An arrival time of 0, or one not before now, counts as now. With a 50 ms delay, a datagram
    // received at 1000 and read at 1030 is due at 1050; with 20 ms it was due at 1020 and the
    // result is 2.
    const uint64_t arrived = received_ms && received_ms < now ? received_ms : now;
    s.due_ms = arrived + static_cast<uint64_t>(delay < 0 ? 0 : delay);
    if (src)
        s.src = *src;
    else
        memset(&s.src, 0, sizeof s.src);
    s.used = 1;
    // A value of 0 is left alone: it makes the next znet_netsim_due scan the slots, which finds
    // this datagram too.
    if (sim->first_due_ms && s.due_ms < sim->first_due_ms) sim->first_due_ms = s.due_ms;
    ++sim->held;
    ++sim->queue;
    if (sim->queue > sim->peak_queue) sim->peak_queue = sim->queue;
    return s.due_ms <= now ? 2 : 1;
}

// One call hands out at most one datagram, the one due first, so jitter can reorder the traffic.
// On equal due times the lowest slot goes first.
int znet_netsim_due(ZNetNetsim* sim, void* buf, int cap, sockaddr_in* src) {
    if (!sim) return 0;
    const uint64_t now = znet_os_monotonic_ms();
    // Polled far more often than anything falls due: the earliest due time
    // spares the scan of the queue until then.
    if (sim->first_due_ms && now < sim->first_due_ms) return 0;
    int best = -1;
    uint64_t next = 0;  // the earliest due time after the one handed out
    for (uint32_t i = 0; i < sim->top; ++i) {
        const ZNetNetsimSlot& s = sim->slots[i];
        if (!s.used) continue;
        if (best < 0 || s.due_ms < sim->slots[best].due_ms) {
            // The best so far had the smallest due time seen, so it becomes the runner-up. Due
            // times 50, 30, 40 give best 50, then best 30 with next 50, then next 40.
            if (best >= 0) next = sim->slots[best].due_ms;
            best = int(i);
        } else if (!next || s.due_ms < next) {
            next = s.due_ms;
        }
    }
    if (best < 0 || sim->slots[best].due_ms > now) {
        sim->first_due_ms = best < 0 ? UINT64_MAX : sim->slots[best].due_ms;
        return 0;
    }
    // UINT64_MAX stands for an empty queue: later calls return without a scan until
    // znet_netsim_hold_at lowers it.
    sim->first_due_ms = next ? next : UINT64_MAX;
    ZNetNetsimSlot& s = sim->slots[best];
    // The slot is freed before its bytes are copied out; they stay intact because nothing is
    // stored in between. A datagram too long for the buffer is therefore gone, not kept for
    // another try.
    s.used = 0;
    --sim->queue;
    while (sim->top > 0 && !sim->slots[sim->top - 1].used) --sim->top;
    if (!buf || cap < s.len) {
        znet_log(
            "znet: link simulator dropping a %u-byte datagram into a %u-byte buffer — this is a caller bug, "
            "not simulated loss\n",
            static_cast<unsigned>(s.len), static_cast<unsigned>(cap < 0 ? 0 : cap));
        return 0;
    }
    memcpy(buf, s.data, static_cast<size_t>(s.len));
    if (src) *src = s.src;
    return s.len;
}

void znet_netsim_heartbeat(ZNetNetsim* sim) {
    if (!sim) return;
    const uint64_t now = znet_os_monotonic_ms();
    if (now < sim->next_banner_ms) return;
    banner(sim);
    // Counting from now, not from the missed time, gives one banner after a long pause instead of
    // a burst.
    sim->next_banner_ms = now + kBannerEveryMs;
}
