// The netplay frame admission gate: a blocking wait on the main thread that
// stages the local pad, reports progress, and ends the match on a dead
// link, a stalled peer, a failed shared load or Escape. The session is
// reached through a table of functions so the gate runs against a fake
// session and a fake clock in tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/present/present_ring.h"
#include "host/mod_pad_records.h"
#include "netplay/netplay_pad.h"

// What the gate uses of the session and of the host. Every slot is set.
struct NetplayAdmitOps {
    int (*active)();
    int (*is_running)();
    void (*pump)();
    void (*touch_peer_liveness)();
    int (*in_load_barrier)();
    int (*running_liveness_timeout_ms)();
    int (*peer_disconnected)(int timeout_ms);
    // A peer said goodbye (BYE); the longest silence of a peer.
    int (*peer_left)();
    int (*peer_silence_ms)();
    int (*consume_load_apply_failed)();
    void (*wait_info)(char* text, std::size_t size, int* sim, int* lead);
    void (*link_diag)(char* text, std::size_t size);
    int (*input_desync)(std::uint32_t* tick, std::uint32_t* local, std::uint32_t* remote);
    int (*needs_local_sample)();
    int (*tip_holding)();
    void (*capture_local)(PsxNetPad* pad);
    void (*stage_local)(const PsxNetPad* pad);
    int (*poll_admit)();
    // Drains host events: 1 when Escape was pressed, 2 when the window was
    // closed, else 0.
    int (*drain_events)();
    void (*lobby_pump)();
    // Ends the match with a reason; returns only when a return to the lobby
    // was requested.
    void (*soft_exit)(const char* reason);
    int (*return_to_lobby_requested)();
    void (*heartbeat_paused)(int paused);
    void (*wait_recv)(int ms);
    void (*sleep_ms)(int ms);
    std::uint64_t (*now_ms)();
    int headless;
    // Since when the boot-state digests disagree (session milliseconds,
    // 32 bits, 0 when they agree), and the same clock now.
    std::uint32_t (*boot_mismatch_since_ms)();
    std::uint32_t (*boot_clock_ms)();
    // Headless runs stage the override pad shape while the title
    // negotiates mod content.
    int (*content_negotiation)();
    // A mod plugin takes part in netplay input; the local seat and whether
    // it only watches; the input player's gamepad triggers for a transform.
    int (*mod_input_active)();
    int (*local_slot)();
    int (*is_spectator)();
    void (*trigger_extras)(std::uint32_t* flags, std::uint32_t* l2, std::uint32_t* r2);
    // Rollback: the driver's resume point between polls (may not return),
    // and whether the last frame must be shown again while waiting.
    void (*flush_resume)();
    int (*hold_present)();
    void (*present_held)();
    void (*watchdog_heartbeat)();
    // Timing counters, or null while netplay timing is off, and the
    // performance counter (0 when there is none).
    NetplayAdmitTiming* (*timing)();
    std::uint64_t (*perf_now)();
    // Drops a window close already queued when admission starts (may be
    // null).
    void (*drop_queued_close)();
};

// The admit-stall time-out for a PSX_NET_ADMIT_STALL_MS value: decimal
// milliseconds from 2000 to 600000, otherwise (or unset) 20000.
int netplay_admit_stall_ms_from(const char* text);
// The same for the environment, read once per process.
int netplay_admit_stall_ms();

// The boot-digest rule: digests that have disagreed for hold_ms (wrap-safe
// 32-bit milliseconds; since 0 means they agree).
int netplay_boot_mismatch_final(std::uint32_t since_ms, std::uint32_t now_ms, std::uint32_t hold_ms);

// A mod's pad transform on the local seat's pad before it is staged; the
// frame carries the trigger extras. A NeGcon result packs its twist, L, I
// and II into the four stick bytes.
void netplay_admit_transform_pad(int slot, PsxNetPad* pad, std::uint32_t flags, std::uint32_t l2,
                                 std::uint32_t r2);

// The pad staged when there is no local input: nothing pressed, sticks
// centred, analog, valid.
PsxNetPad netplay_neutral_pad();

// Blocks until the frame is admitted, netplay is inactive, or a return to
// the lobby is requested. override is a pad word to stage instead of the
// local devices, or -1. stall_ms is the admit-stall time-out.
void netplay_barrier_admit_with(const NetplayAdmitOps& ops, int override_word, int stall_ms);
