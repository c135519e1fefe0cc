// The netplay session's process-wide state shared by its start, pad staging,
// admission and frame-commit files (emulation thread only).
#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "net/znet_hash_confirm.h"
#include "net/znet_input_history.h"
#include "net/znet_session.h"
#include "netplay/netplay_config.h"

struct NetplayContentIdentity {
    uint32_t w[8];
    uint32_t expected, confirmed, agreeing;
    uint8_t progress[9];
    uint64_t last_send_ms;
    bool valid, mismatch, mismatch_logged;
    int local_seat;
};

struct NetplayStarvation {
    bool starving, logged, recovery_pending;
    int misses, exits, recovery_budget;
};

struct NetplaySeatCache {
    uint16_t buttons;
    uint8_t sticks[4];
    uint8_t type;
    uint32_t tick;
    bool present;
};

struct NetplayLocalView {
    uint32_t x, y, w, h, tick;
    bool present;
};

struct NetplayState {
    ZNetSession *session;
    bool enabled;
    // pads
    PsxNetPad staged, live;
    bool staged_set, live_set, admitted, latched;
    uint32_t latched_tick;
    // seats
    int seat_count, local_seat;
    bool spectator, input_player;
    PsxNetplaySeatPorts ports;
    uint32_t peer_mask, occupied;
    // transport
    bool ice, adopted;
    char bind[64], peer[64];
    const char *connection_kind;
    // mode
    bool rollback;
    int32_t delay, prediction, force_relay, local_seat_i32;
    uint32_t session_id;
    uint32_t bios_word, entry_word;
    ZNetHashConfirm hc;
    ZNetInputHistory history;
    uint64_t frames;
    // divergence and the exit reason the host's barrier ends the match with
    bool diverged;
    const char *exit_tag;
    int64_t last_commit_tick;
    bool guest_memcard;
};

extern NetplayState g_np;
extern NetplayContentIdentity g_np_content;
extern NetplayStarvation g_np_starve;
extern NetplaySeatCache g_np_seat_cache[3];
extern NetplayLocalView g_np_view;
extern CPUState *g_np_cpu;

// The clock every netplay decision reads (milliseconds); one seam so tests
// can drive it.
uint64_t np_now_ms(void);
void np_set_clock(uint64_t (*clock)(void));

// Pads: the session callbacks and the application of a tick's pads.
void np_sample_local(uint32_t tick, ZNetWireFrame *frame, void *user);
void np_publish_inputs(uint32_t tick, const ZNetWireFrame *frames, int count, void *user);
void np_pads_reset(void);

// Frame commits: record and send the digest of a finished tick; take the
// peers' commits; look for a divergence.
void np_emit_frame_commit(uint32_t tick);
void np_drain_peer_frame_commits(void);
void np_check_core_diverge(void);

// Puts back the card paths and save-state folder a sandbox replaced.
void np_sandbox_restore(void);

// Admission bookkeeping reset at start, shutdown and cold reset.
void np_admit_reset(void);
