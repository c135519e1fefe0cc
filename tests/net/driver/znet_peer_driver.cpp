// A peer of the networking tests' multi-process matches: one seat of a real
// session over UDP driving a toy deterministic machine (state = FNV-1a of
// the state and each admitted input row) for a number of ticks, then
// printing its final state on standard output.
//
// znet_peer_driver --seats=N --seat=K --delay=D --ticks=T --sid=ID
//                  --bind=HOST:PORT [--peer=HOST:PORT] [--hub] [--timeout-ms=MS]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fnv1a.h"
#include "net/znet_os.h"
#include "net/znet_session.h"

namespace {

struct Machine {
    uint32_t state = kFnv1a32Offset;
    uint32_t ticks = 0;  // run this many ticks
    int seat = 0;
};

// The input a seat presses at a tick.
void sample(uint32_t tick, ZNetWireFrame* f, void* user) {
    const int seat = static_cast<Machine*>(user)->seat;
    f->len = 4;
    f->payload[0] = static_cast<uint8_t>(seat);
    f->payload[1] = static_cast<uint8_t>(tick);
    f->payload[2] = static_cast<uint8_t>(tick >> 8);
    f->payload[3] = static_cast<uint8_t>(seat * 31 + tick * 7);
}

void publish(uint32_t tick, const ZNetWireFrame* frames, int n, void* user) {
    auto* m = static_cast<Machine*>(user);
    if (tick >= m->ticks) return;  // waiting at the end for the others
    for (int i = 0; i < n; ++i) {
        const uint8_t len = static_cast<uint8_t>(frames[i].len);
        m->state = fnv1a32_update(m->state, &len, 1);
        m->state = fnv1a32_update(m->state, frames[i].payload, len);
    }
}

const char* arg(int argc, char** argv, const char* name, const char* def) {
    const size_t n = strlen(name);
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return def;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Machine m;
    m.seat = atoi(arg(argc, argv, "--seat", "0"));
    m.ticks = static_cast<uint32_t>(strtoul(arg(argc, argv, "--ticks", "3000"), nullptr, 10));
    const uint64_t timeout_ms = strtoull(arg(argc, argv, "--timeout-ms", "60000"), nullptr, 10);

    ZNetSessionConfig cfg{};
    cfg.seat_count = static_cast<uint8_t>(atoi(arg(argc, argv, "--seats", "2")));
    cfg.local_seat = static_cast<uint8_t>(m.seat);
    cfg.input_delay = static_cast<uint8_t>(atoi(arg(argc, argv, "--delay", "2")));
    cfg.input_slack = 3;
    cfg.session_id = static_cast<uint32_t>(strtoul(arg(argc, argv, "--sid", "1"), nullptr, 0));
    cfg.magic = kZNetMagic;
    ZNetSessionCallbacks cb{};
    cb.sample_local_input = sample;
    cb.publish_inputs = publish;
    cb.user = &m;
    ZNetSession* s = znet_session_create(&cfg, &cb);
    if (!s) {
        fprintf(stderr, "znet_peer: bad session settings\n");
        return 2;
    }
    const char* bind = arg(argc, argv, "--bind", "127.0.0.1:7777");
    const int rc = flag(argc, argv, "--hub") ? znet_session_start_lan_hub(s, bind)
                                             : znet_session_start_lan(s, bind, arg(argc, argv, "--peer", ""));
    if (rc != 0) {
        fprintf(stderr, "znet_peer: cannot start on %s\n", bind);
        return 2;
    }

    const uint64_t deadline = znet_os_monotonic_ms() + timeout_ms;
    while (znet_session_sim_tick(s) < m.ticks) {
        if (znet_os_monotonic_ms() > deadline) {
            ZNetSessionStats st;
            znet_session_get_stats(s, &st);
            fprintf(stderr, "znet_peer: seat %d timed out at tick %u (%s)\n", m.seat, st.sim_tick,
                    znet_admit_stall_name(st.admit_status));
            return 3;
        }
        znet_session_pump(s);
        if (znet_session_is_running(s) && znet_session_try_admit(s, znet_session_sim_tick(s)))
            znet_session_advance(s);
        else
            znet_session_wait_recv(s, 1);
    }
    ZNetSessionStats st;
    znet_session_get_stats(s, &st);
    printf("znet_peer seat=%d ticks=%u admitted=%u state=%08x\n", m.seat, st.sim_tick, st.admitted_ticks,
           m.state);
    fflush(stdout);

    // Keep serving inputs and confirmations until every other seat is done.
    uint32_t others = 0;
    for (int i = 0; i < cfg.seat_count; ++i)
        if (i != m.seat) others |= 1u << i;
    uint64_t last_bye = 0;
    const uint64_t linger_end = znet_os_monotonic_ms() + 15000;
    while ((znet_session_peer_gone_mask(s) & others) != others && znet_os_monotonic_ms() < linger_end) {
        const uint64_t now = znet_os_monotonic_ms();
        if (now - last_bye >= 100) {
            znet_session_send_bye(s);
            last_bye = now;
        }
        znet_session_pump(s);
        znet_session_try_admit(s, m.ticks);
        znet_session_wait_recv(s, 1);
    }
    znet_session_send_bye(s);
    znet_session_destroy(s);
    return 0;
}
