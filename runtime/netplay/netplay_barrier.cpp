// The shared save and load barriers of a match and its memory-card
// agreement: the host arms a save that every peer writes at one future tick
// and sends its file to a guest whose file differs; a shared load has every
// peer load the same slot (transferred where needed) and resume in lockstep;
// at the start the host's two cards (or the guest owner's card as card 2)
// are agreed by checksum and sent where they differ. Everything runs from
// the session pump on the emulation thread over the library's probes and
// transfers.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "devices/memcard.h"
#include "net/znet_sched.h"
#include "net/znet_session.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_module_helpers.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

// Runs the save, load and memory-card agreements as one state machine in g_np_barrier, where state
// 0 is idle, 1 to 3 concern cards, 4 to 6 a save and 7 to 10 a load. np_barrier_pump moves it: a
// guest answers the host's probe, a due save is staged, finished transfers are taken, and then
// each role's progress steps run. np_barrier_gate reads the same state to decide whether a frame
// may run. A request starts a barrier with a probe, and a probe that comes back without full
// agreement leads to a transfer. np_barrier_reset has to run after g_np.guest_memcard is set,
// because it copies that choice.
NetplayBarrier g_np_barrier;

namespace {

using netplay_module_helpers::kKindCards;
using netplay_module_helpers::kKindLoad;
using netplay_module_helpers::kKindMediaKf;
using netplay_module_helpers::kKindSave;
using netplay_module_helpers::kKindUpload;
// Travels in the checksum field of a load probe whose size is 0. A hash probe carries the size of
// a slot file, and SlotFile::read rejects empty files, so the two kinds of load probe cannot be
// confused.
constexpr uint32_t kLoadReadyMark = 0x4C4F4144u;  // "LOAD"
constexpr size_t kCardBytes = 0x20000;
// A 4-byte header plus two cards: 4 + 2 * 0x20000 = 0x40004. Header bytes 0 and 1 say whether card
// 1 and card 2 are present.
constexpr size_t kPairBytes = 0x40004;
// The same 4-byte header followed by a single card: 4 + 0x20000 = 0x20004.
constexpr size_t kUploadBytes = 0x20004;
// How long the host waits for the guests' word on storing a sent state.
constexpr uint64_t kReportWaitMs = 3000;

const PsxNetplayHostServices &host() { return g_netplay_host_services; }
ZNetSession *sess() { return g_np.session; }
// Seat 0 alone is not enough: with g_np.spectator set this is false, and the pump then runs the
// guest half of the protocol on this machine.
bool is_host() { return g_np.local_seat == 0 && !g_np.spectator; }
using netplay_module_helpers::tick_now;

// Owns the buffer savestate_read_slot hands back and releases it with free(). Use one object for
// one read: a second read would overwrite the pointer without freeing the first buffer, and a copy
// would free it twice.
struct SlotFile {
    uint8_t *data = nullptr;
    size_t size = 0;
    ~SlotFile() { free(data); }
    // An empty file counts as a failed read, so after success size is nonzero and check() has
    // bytes to work on. Callers test this first in their conditions for that reason.
    bool read(int slot) { return host().savestate_read_slot(slot, &data, &size) && data && size; }
    uint32_t check() const { return znet_checksum(data, size); }
};

// Clears the save flags and the report timer, but leaves applied, committed, ready_acked, verified
// and the card flags alone. It does not end a probe or transfer in the session either, so callers
// finish those themselves.
void to_idle() {
    NetplayBarrier &b = g_np_barrier;
    b.state = 0;
    b.target_staged = b.guest_write_reported = false;
    b.report_wait = false;
}

// Lifts the suppression commit_load_sync sets. The abort paths of a load call it so that this
// seat's inputs flow again when the barrier is given up.
void resume_inputs() { znet_session_set_input_send_suppress(sess(), 0); }

// Every seat stands on the same state again: in rollback mode a desync hold
// left by a movie no longer needs to keep invention off.
void release_media_hold(const char *why) {
    if (g_np.rollback) psx_netplay_rb_clear_fmv_desync_hold(why);
}

// The card owner: the seat driving port 2.
int card_owner() {
    const PsxNetplaySeatPorts &p = g_np.ports;
    if (p.valid) {
        // Searches for the seat mapped to port index 1, which is console port 2. With port_of_slot
        // = {1, 0, 2} the owner is seat 0; if none of the three has it, seat 1 is taken.
        for (int s = 0; s < 3; ++s)
            if (p.port_of_slot[s] == 1) return s;
        return 1;
    }
    return p.host_spectates ? 2 : 1;
}

bool build_card_pair(std::vector<uint8_t> &blob, int *failed_card) {
    // Zero-filling matters for the checksum: an absent card leaves its flag and its whole area at
    // zero, so two peers with the same cards build identical bytes.
    blob.assign(kPairBytes, 0);
    for (int i = 0; i < 2; ++i) {
        if (!memcard_is_present(i)) continue;
        // Card 0 lands at offset 4 and card 1 at 4 + 0x20000 = 0x20004. A present card that cannot
        // be exported fails the whole pair rather than passing as absent; failed_card gets its
        // 1-based number and may be null.
        if (memcard_export_raw(i, blob.data() + 4 + i * kCardBytes) != 0) {
            if (failed_card) *failed_card = i + 1;
            return false;
        }
        blob[i] = 1;
    }
    return true;
}

// Records the exit reason and nothing more. Callers also set cards_failed, which stops an idle
// pump from trying the agreement again.
void refuse_start_for_cards(const char *why) {
    fprintf(stderr, "tessary: netplay memory cards — %s; the match does not start\n", why);
    g_np.exit_tag = "netplay_card_sync_failed";
}

// --- shared save -----------------------------------------------------------

void stage_target_save() {
    NetplayBarrier &b = g_np_barrier;
    // Called from both the pump and the gate, so the target tick is noticed from either one.
    // target_staged keeps the request from being made twice.
    if (b.state != 4 || b.target_staged || !znet_session_is_running(sess()) || tick_now() < b.target) return;
    // A refused request leaves target_staged false, so it is made again on the next call, at a
    // later tick if need be.
    if (!host().savestate_request_save_protocol(b.slot)) return;
    b.target_staged = true;
    fprintf(stderr, "tessary: netplay %s save slot=%d — staging @ sim=%u (target=%u)\n",
            is_host() ? "host" : "guest", b.slot, tick_now(), b.target);
}

void guest_save_progress() {
    NetplayBarrier &b = g_np_barrier;
    if (b.state != 4 || !b.target_staged || host().savestate_pending() || b.guest_write_reported) return;
    uint8_t op;
    // The arming probe was left unanswered when it came in, and this is where its answer is sent.
    // Without a pending save probe there is nobody to tell, so the step waits.
    if (!znet_session_state_probe_pending(sess(), &op, nullptr, nullptr, nullptr) || op != kKindSave) return;
    SlotFile f;
    const uint32_t pc = host().savestate_last_save_pc();
    // A resume PC of 0 counts as a failed write even when the file exists. The 0 sent back makes
    // the host see less than full agreement and abort in state 4.
    if (host().savestate_take_save_failed() || !pc || !f.read(b.slot)) {
        znet_session_state_probe_reply(sess(), 0);
        fprintf(stderr,
                "tessary: netplay guest save slot=%u — local write failed (no safe resume PC) — aborting\n",
                unsigned(b.slot));
        to_idle();
        return;
    }
    znet_session_state_probe_reply(sess(), 1);
    // The guest stays in state 4 with this set, and the gate holds its frames until the hash probe
    // arrives and guest_answer_probe moves it on.
    b.guest_write_reported = true;
    fprintf(
        stderr,
        "tessary: netplay guest save slot=%u — local write done @ target sim pc=0x%08X (frozen until hash "
        "probe)\n",
        unsigned(b.slot), pc);
}

void host_save_progress() {
    NetplayBarrier &b = g_np_barrier;
    if (b.state == 4) {
        // The guests' replies are not looked at until the host's own write is over, since the next
        // step needs the host's finished file.
        if (!b.target_staged || host().savestate_pending()) return;
        const uint32_t pc = host().savestate_last_save_pc();
        if (host().savestate_take_save_failed() || !pc) {
            fprintf(stderr,
                    "tessary: netplay save slot=%d — local write failed (no safe resume PC) — aborting\n",
                    b.slot);
            // The arming probe is still open in the session here, so it is ended before going
            // idle.
            znet_session_state_probe_finish(sess());
            to_idle();
            return;
        }
        int all = 0;
        if (!znet_session_state_probe_take_reply(sess(), &all)) return;
        znet_session_state_probe_finish(sess());
        SlotFile f;
        // The second save probe carries the real size and checksum. Its size is nonzero, which is
        // how a guest tells it from the arming probe with size 0.
        if (!all || !f.read(b.slot) ||
            znet_session_state_probe(sess(), kKindSave, uint8_t(b.slot), uint32_t(f.size), f.check()) != 0) {
            fprintf(stderr, "tessary: netplay save slot=%d — hash probe failed\n", b.slot);
            to_idle();
            return;
        }
        // Kept for state 5, which refuses to send a state without a resume PC.
        b.resume_pc = pc;
        b.state = 5;
        fprintf(stderr, "tessary: netplay save slot=%d — hash probe (%u bytes, pc=0x%08X)\n", b.slot,
                unsigned(f.size), pc);
        return;
    }
    if (b.state == 5) {
        int all = 0;
        if (!znet_session_state_probe_take_reply(sess(), &all)) return;
        znet_session_state_probe_finish(sess());
        // One differing guest is enough to send the file. guest_take_save_blob does not check the
        // state, so a guest that already matched and went idle can take the blob too.
        if (all) {
            fprintf(stderr, "tessary: netplay save slot=%d — hashes match, skip transfer\n", b.slot);
            release_media_hold("netplay save complete");
            to_idle();
            return;
        }
        if (!b.resume_pc) {
            fprintf(stderr, "tessary: netplay save slot=%d — refusing null-PC transfer\n", b.slot);
            to_idle();
            return;
        }
        SlotFile f;
        if (!f.read(b.slot) ||
            znet_session_state_begin(sess(), kKindSave, uint8_t(b.slot), f.data, uint32_t(f.size)) != 0) {
            fprintf(stderr, "tessary: netplay save slot=%d — transfer begin failed\n", b.slot);
            to_idle();
            return;
        }
        // State 6 has no step here; the end of the transfer shows up in take_blobs, which calls
        // host_save_transfer_done.
        b.state = 6;
        fprintf(stderr, "tessary: netplay save slot=%d — transferring %zu bytes to guest (pc=0x%08X)\n",
                b.slot, f.size, b.resume_pc);
    }
}

// Waits (from the first call on) for every guest's report on the blob just
// sent, up to kReportWaitMs; true once all have answered or the wait is
// over, with the seats that stored it and those that said they failed.
bool guest_reports_in(uint32_t *stored, uint32_t *failed) {
    NetplayBarrier &b = g_np_barrier;
    // The first call starts the clock and later calls keep it. to_idle clears report_wait, so the
    // next transfer gets a full wait of its own.
    if (!b.report_wait) {
        b.report_wait = true;
        b.report_since_ms = np_now_ms();
    }
    *stored = *failed = 0;
    znet_session_state_reports(sess(), stored, failed);
    const uint32_t want = g_np.peer_mask;
    // Stored and failed both count as an answer. With peer_mask 0b110, stored 0b010 and failed
    // 0b100 the union covers the mask and the wait ends at once; if seat 2 stays silent it ends
    // after 3000 ms.
    return ((*stored | *failed) & want) == want || np_now_ms() - b.report_since_ms >= kReportWaitMs;
}

// The host's sent save is complete once every guest said it stored it; a
// guest that could not is named instead of a success line.
void host_save_transfer_done() {
    NetplayBarrier &b = g_np_barrier;
    uint32_t stored = 0, failed = 0;
    // Returning without finishing the transfer keeps it open, so that take_blobs can come back
    // here on a later pump until the reports are in.
    if (!guest_reports_in(&stored, &failed)) return;
    const uint32_t want = g_np.peer_mask;
    // Covers seats that reported failure as well as silent ones: want 0b110 with stored 0b010
    // gives 0b100, which is seat 2. The media hold stays in place in that case.
    const uint32_t bad = want & ~stored;
    if (!bad) {
        fprintf(stderr, "tessary: netplay save slot=%u — transfer complete\n", unsigned(b.slot));
        release_media_hold("netplay save complete");
    } else {
        for (int s = 0; s < 8; ++s)
            if (bad & (1u << s))
                fprintf(stderr, "tessary: netplay save slot=%u — seat %d could not store the state (%s)\n",
                        unsigned(b.slot), s, (failed & (1u << s)) ? "write failed" : "no answer");
    }
    znet_session_state_finish(sess(), 0);
    to_idle();
}

void guest_take_save_blob(uint8_t slot, const uint8_t *blob, uint32_t size) {
    const bool wrote = host().savestate_write_slot(slot, blob, size) != 0;
    SlotFile back;
    bool ok = false;
    if (!wrote) {
        fprintf(stderr, "tessary: netplay guest save slot=%u — write failed\n", unsigned(slot));
    } else if (!back.read(slot) || back.size != size || back.check() != znet_checksum(blob, size)) {
        fprintf(stderr, "tessary: netplay guest save slot=%u — post-CRC mismatch\n", unsigned(slot));
    } else {
        ok = true;
        fprintf(stderr, "tessary: netplay guest save slot=%u — synced (%zu bytes)\n", unsigned(slot),
                size_t(size));
        release_media_hold("netplay save complete");
    }
    znet_session_state_report(sess(), 0, ok ? 1 : 0);
    znet_session_state_finish(sess(), 0);
    to_idle();
}

// --- shared load -----------------------------------------------------------

// State 9. A load asked for from a pump inside an admitted frame lands in
// that frame: the frame then is no tick of the match (no commit, no
// advance), or its digest would be of the loaded state.
void enter_load_apply() {
    NetplayBarrier &b = g_np_barrier;
    if (g_np.admitted) b.barrier_frame = true;
    // Misses counted before the load say nothing about the restored timeline, so starvation
    // tracking begins afresh.
    g_np_starve = NetplayStarvation{};
    b.applied = b.committed = b.ready_acked = false;
    b.state = 9;
}

void request_local_load(int slot) {
    // The request has to come before state 9. load_applied_step takes state 9 with nothing pending
    // as a finished load, so the other order would open a gap in which it looks failed.
    host().savestate_request_load_protocol(slot);
    enter_load_apply();
}

void commit_load_sync() {
    NetplayBarrier &b = g_np_barrier;
    // Makes the commit happen once per load; enter_load_apply clears the flag for the next one.
    // The host commits when all guests are ready, a guest when its ready reply has gone out.
    if (b.committed) return;
    ZNetSession *s = sess();
    znet_session_set_input_send_suppress(s, 1);
    znet_session_hard_resync(s);
    // Old inputs are held back before the resync, and the delay window is primed after it with a
    // fresh local sample, since a resync following the priming could discard it.
    ZNetWireFrame f{};
    np_sample_local(0, &f, nullptr);
    znet_session_prime_delay_inputs(s, f.payload, f.len);
    znet_hc_reset(&g_np.hc);
    uint32_t hc_mask = g_np.peer_mask;
    // With fewer than two peers the mask becomes 0: a lone guest at 0b010 gives 0, while 0b110 is
    // kept as it is.
    if (__builtin_popcount(hc_mask) < 2) hc_mask = 0;
    znet_hc_set_peer_mask(&g_np.hc, hc_mask);
    np_commit_reset();
    b.committed = true;
    // An admission granted before the load must not carry over, or the gate would return 1 for
    // state 10 without asking the session.
    g_np.admitted = false;
    release_media_hold("netplay load sync");
}

void load_applied_step() {
    NetplayBarrier &b = g_np_barrier;
    if (b.state != 9 || host().savestate_pending()) return;
    // A load that is no longer pending must also have reported completion; neither failed nor
    // completed is treated as a failure.
    if (host().savestate_take_load_failed() || !host().savestate_take_load_completed()) {
        fprintf(stderr,
                "tessary: netplay load slot=%d — apply failed (incompatible or missing .pst) — aborting "
                "barrier\n",
                b.slot);
        znet_session_state_finish_from(sess(), -1, 0);
        // Stays set after the barrier is gone, until psx_netplay_consume_load_apply_failed
        // collects it.
        b.load_apply_failed = true;
        to_idle();
        resume_inputs();
        return;
    }
    b.applied = true;
    // Marks that the local file the host's hash matched is now the live state.
    // guest_take_load_blob needs this to recognise a blob it has already applied.
    if (b.verified.valid && b.verified.slot == b.slot) b.verified.completed = true;
    b.state = 10;
    if (!is_host()) {
        fprintf(stderr, "tessary: netplay guest load slot=%d — applied, waiting for host…\n", b.slot);
        return;
    }
    // Asks every guest whether its load is applied too. A guest leaves this probe unanswered while
    // its own load is pending.
    if (znet_session_state_probe(sess(), kKindLoad, uint8_t(b.slot), 0, kLoadReadyMark) != 0) {
        fprintf(stderr, "tessary: netplay load slot=%d — ready probe failed\n", b.slot);
        to_idle();
        resume_inputs();
        return;
    }
    fprintf(stderr, "tessary: netplay load slot=%d — applied, waiting for guest…\n", b.slot);
}

void host_load_progress() {
    NetplayBarrier &b = g_np_barrier;
    int all = 0;
    if (b.state == 7) {
        if (!znet_session_state_probe_take_reply(sess(), &all)) return;
        znet_session_state_probe_finish(sess());
        // A guest that answered yes has already started its own load, so the host now does the
        // same from its own slot.
        if (all) {
            request_local_load(b.slot);
            fprintf(stderr, "tessary: netplay load slot=%d — hashes match, applying…\n", b.slot);
            return;
        }
        SlotFile f;
        b.applied = b.committed = false;
        if (!f.read(b.slot) ||
            znet_session_state_begin(sess(), kKindLoad, uint8_t(b.slot), f.data, uint32_t(f.size)) != 0) {
            fprintf(stderr, "tessary: netplay load slot=%d — transfer begin failed\n", b.slot);
            to_idle();
            return;
        }
        // The host has not loaded anything yet. It applies its file in take_blobs once the
        // transfer is through.
        b.state = 8;
        fprintf(stderr, "tessary: netplay load slot=%d — transferring %zu bytes\n", b.slot, f.size);
        return;
    }
    // State 10 is entered with the ready probe already sent. ready_acked keeps this step from
    // looking for a second reply while the gate waits for the first lockstep tick.
    if (b.state == 10 && !b.ready_acked) {
        if (!znet_session_state_probe_take_reply(sess(), &all)) return;
        znet_session_state_probe_finish(sess());
        commit_load_sync();
        b.ready_acked = true;
        fprintf(stderr, "tessary: netplay load slot=%d — mutual ready, waiting lockstep…\n", b.slot);
    }
}

void guest_take_load_blob(uint8_t slot, const uint8_t *blob, uint32_t size) {
    NetplayBarrier &b = g_np_barrier;
    const uint32_t check = znet_checksum(blob, size);
    SlotFile own;
    const bool own_same = own.read(slot) && own.size == size && own.check() == check;
    // Happens when guests disagree: seat 1 matches and loads locally, seat 2 does not, and the
    // host then sends the file. Seat 1 may skip it if its load has completed and slot, size,
    // checksum and its file on disk still agree. While it is in state 9 it applies the blob
    // instead.
    if (b.state == 10 && b.applied && b.verified.valid && b.verified.completed && b.verified.slot == slot &&
        b.verified.size == size && b.verified.check == check && own_same) {
        fprintf(
            stderr,
            "tessary: netplay guest load slot=%u — verified host blob matches completed local apply (size=%u "
            "crc=%08x); skipping duplicate restore\n",
            unsigned(slot), size, check);
        if (!host().savestate_write_slot(slot, blob, size))
            fprintf(
                stderr,
                "tessary: netplay guest load slot=%u — verified sandbox mirror failed (completed local apply "
                "retained)\n",
                unsigned(slot));
        znet_session_state_finish(sess(), 0);
        return;
    }
    // The load is staged from memory, so the slot write below is just a mirror and its failure
    // does not stop the load. Both uses of blob come before the transfer it belongs to is
    // finished.
    if (!host().savestate_request_load_blob_protocol(blob, size)) {
        fprintf(stderr, "tessary: netplay guest load slot=%u — blob stage failed (%zu bytes, sandbox='%s')\n",
                unsigned(slot), size_t(size), host().savestate_dir());
        znet_session_state_finish(sess(), 0);
        to_idle();
        resume_inputs();
        return;
    }
    if (!host().savestate_write_slot(slot, blob, size))
        fprintf(stderr,
                "tessary: netplay guest load slot=%u — sandbox mirror failed (in-memory apply continues)\n",
                unsigned(slot));
    znet_session_state_finish(sess(), 0);
    b.slot = slot;
    // The state about to load comes from the blob, so an earlier hash match must not be marked
    // completed by it.
    b.verified = NetplayBarrier::Verified{};
    enter_load_apply();
    fprintf(stderr, "tessary: netplay load slot=%u — applying after transfer…\n", unsigned(slot));
}

// --- memory cards ----------------------------------------------------------

void host_cards_step() {
    NetplayBarrier &b = g_np_barrier;
    // Waits for idle and for host_cards_ready, which a match using a guest's card withholds until
    // the owner's upload has been handled.
    if (b.cards_settled || !b.host_cards_ready || b.state != 0 || znet_session_state_busy(sess())) return;
    std::vector<uint8_t> blob;
    int bad = 0;
    if (!build_card_pair(blob, &bad)) {
        char why[96];
        snprintf(why, sizeof why, "card %d could not be read", bad);
        refuse_start_for_cards(why);
        // Leaves cards_settled false, so the gate goes on answering 0 and no tick runs while the
        // exit tag takes effect.
        b.cards_failed = true;
        return;
    }
    // If the probe cannot be started the state stays 0, and the next pump builds the pair and
    // tries again.
    if (znet_session_state_probe(sess(), kKindCards, 0, uint32_t(blob.size()),
                                 znet_checksum(blob.data(), blob.size())) != 0)
        return;
    b.state = 2;
    b.card_probe_sent = true;
}

void host_cards_progress() {
    NetplayBarrier &b = g_np_barrier;
    if (b.state != 2) return;
    int all = 0;
    if (!znet_session_state_probe_take_reply(sess(), &all)) return;
    znet_session_state_probe_finish(sess());
    if (all) {
        b.cards_settled = true;
        to_idle();
        fprintf(stderr, "tessary: netplay memory cards agree with every guest\n");
        return;
    }
    std::vector<uint8_t> blob;
    int bad = 0;
    // The pair is built anew because the one used for the checksum was local to host_cards_step.
    if (!build_card_pair(blob, &bad) ||
        znet_session_state_begin(sess(), kKindCards, 0, blob.data(), uint32_t(blob.size())) != 0) {
        refuse_start_for_cards("the host's cards could not be sent");
        b.cards_failed = true;
        to_idle();
        return;
    }
    b.state = 3;
}

// The cards are sent; they count as settled only when every guest says it
// installed them (the next agreement then finds the checksums equal).
void host_cards_sent() {
    NetplayBarrier &b = g_np_barrier;
    uint32_t stored = 0, failed = 0;
    if (!guest_reports_in(&stored, &failed)) return;
    const uint32_t want = g_np.peer_mask;
    znet_session_state_finish(sess(), 0);
    to_idle();
    // Silent seats are treated like failed ones. The barrier is already idle here, and
    // cards_failed keeps the pump from starting another card probe.
    if ((stored & want) != want) {
        for (int s = 0; s < 8; ++s)
            if ((want & ~stored) & (1u << s)) {
                char why[96];
                snprintf(why, sizeof why, "seat %d could not install the host's cards", s);
                refuse_start_for_cards(why);
            }
        b.cards_failed = true;
        return;
    }
    b.cards_settled = true;
}

void guest_take_cards(const uint8_t *blob, uint32_t size) {
    NetplayBarrier &b = g_np_barrier;
    // The size is checked before any flag or card byte is read. The loop also stops at the first
    // card that cannot be installed.
    bool ok = size >= kPairBytes;
    for (int i = 0; ok && i < 2; ++i) {
        if (blob[i]) {
            if (memcard_import_raw(i, blob + 4 + i * kCardBytes) != 0) {
                fprintf(stderr, "tessary: netplay memory cards — card %d could not be installed\n", i + 1);
                ok = false;
            }
        } else if (memcard_is_present(i)) {
            // The host has no card here: a card only this machine holds
            // would make the two consoles differ.
            memcard_rebind_path(i, nullptr);
        }
    }
    if (size < kPairBytes)
        fprintf(stderr, "tessary: netplay memory cards — short card blob (%u bytes)\n", size);
    znet_session_state_report(sess(), 0, ok ? 1 : 0);
    znet_session_state_finish(sess(), 0);
    // After a failure the guest's cards stay unsettled, so its own gate holds it as well.
    if (ok) b.cards_settled = true;
}

void guest_upload_step() {
    NetplayBarrier &b = g_np_barrier;
    // Runs once, on the seat that owns the card. A failed begin leaves upload_sent false, and the
    // next pump tries again.
    if (!g_np.guest_memcard || b.upload_sent || g_np.local_seat != card_owner() || b.state != 0 ||
        znet_session_state_busy(sess()))
        return;
    std::vector<uint8_t> blob(kUploadBytes, 0);
    // A bare 4-byte header with flag 0 means there is no card to use. It is sent all the same,
    // because the host waits for an upload before it starts the card agreement.
    size_t size = 4;
    if (memcard_is_present(0) && memcard_export_raw(0, blob.data() + 4) == 0) {
        blob[0] = 1;
        size = kUploadBytes;
        fprintf(stderr, "tessary: netplay MEMCARD upload — sending local slot-1 card to host (%u bytes)\n",
                unsigned(size));
    } else {
        fprintf(stderr,
                "tessary: netplay MEMCARD upload — local slot-1 export failed; telling host to use its own "
                "cards\n");
    }
    if (znet_session_state_begin(sess(), kKindUpload, 0, blob.data(), uint32_t(size)) != 0) return;
    b.upload_sent = true;
    // Keeps this seat from counting as idle until its own upload comes back through take_blobs.
    b.state = 1;
}

void host_take_upload(int seat, const uint8_t *blob, uint32_t size) {
    NetplayBarrier &b = g_np_barrier;
    if (!g_np.guest_memcard || seat != card_owner()) {
        // Only the card owner's seat may hand the host a card.
        fprintf(stderr, "tessary: netplay ignoring MEMCARD upload from seat %u (guest_memcard=%d)\n",
                unsigned(seat), g_np.guest_memcard ? 1 : 0);
        znet_session_state_finish_from(sess(), seat, 0);
        return;
    }
    // The size test guards the flag and the card bytes. A 4-byte header fails it and the host
    // keeps its own cards.
    if (size >= kUploadBytes && blob[0]) {
        np_enter_host_card_sandbox();
        // The owner is the seat that plays on port 2 (seat 2 when the
        // host spectates).
        if (memcard_import_raw(1, blob + 4) == 0)
            fprintf(stderr, "tessary: netplay MEMCARD upload — seat %d card installed as slot 2 (%u bytes)\n",
                    seat, size);
        else
            fprintf(stderr, "tessary: netplay MEMCARD upload — slot-2 import failed; using host cards\n");
    } else {
        fprintf(stderr, "tessary: netplay MEMCARD upload — seat %d has no card; using host cards\n", seat);
    }
    znet_session_state_finish_from(sess(), seat, 0);
    // Set even when no card came or the import failed. Otherwise host_cards_step would wait for
    // good and the match could not start.
    b.host_cards_ready = true;
}

// --- the guest's answers to probes ----------------------------------------

bool saves_refused() { return host().savestate_title_blocked() != 0; }

void guest_answer_probe() {
    NetplayBarrier &b = g_np_barrier;
    uint8_t op, slot;
    uint32_t size, check;
    if (!znet_session_state_probe_pending(sess(), &op, &slot, &size, &check)) return;
    if (op == kKindMediaKf) {
        // The rollback driver's keyframe: yes when this seat's own snapshot
        // of the load tick is the same bytes (then it is installed).
        znet_session_state_probe_reply(sess(), psx_netplay_rb_media_kf_slot_current(slot, 0) &&
                                                   psx_netplay_rb_media_kf_probe_match(size, check));
        return;
    }
    if (op == kKindCards) {
        std::vector<uint8_t> blob;
        // A match settles the cards without a transfer. On a mismatch the flag waits for
        // guest_take_cards to install the host's pair.
        const bool same = build_card_pair(blob, nullptr) && blob.size() == size &&
                          znet_checksum(blob.data(), blob.size()) == check;
        znet_session_state_probe_reply(sess(), same ? 1 : 0);
        if (same) b.cards_settled = true;
        return;
    }
    // A refused title says no to the arming, hash and ready probes alike, before any barrier state
    // is touched.
    if ((op == kKindSave || op == kKindLoad) && saves_refused()) {
        znet_session_state_probe_reply(sess(), 0);
        return;
    }
    if (op == kKindSave && size == 0) {
        // The arming probe: the answer waits for the local write.
        if (b.state == 0) {
            b.state = 4;
            b.slot = slot;
            b.target = check;
            b.target_staged = b.guest_write_reported = false;
            fprintf(stderr, "tessary: netplay guest save slot=%u — armed target sim=%u\n", unsigned(slot),
                    check);
        }
        return;
    }
    if (op == kKindSave) {
        SlotFile f;
        if (f.read(slot) && f.size == size && f.check() == check) {
            znet_session_state_probe_reply(sess(), 1);
            to_idle();
            fprintf(stderr, "tessary: netplay guest save slot=%u — hashes match, skip transfer\n",
                    unsigned(slot));
            release_media_hold("netplay save complete");
        } else {
            // The no makes the host send its file. State 6 lets ordinary frames run until the blob
            // arrives.
            znet_session_state_probe_reply(sess(), 0);
            b.slot = slot;
            b.state = 6;
        }
        return;
    }
    // Has to be tested before the hash case below, which would compare a slot file with size 0,
    // miss, and ask for a transfer.
    if (op == kKindLoad && size == 0 && check == kLoadReadyMark) {
        if (b.state == 9) {
            if (host().savestate_pending()) return;  // answered once the load completes
            // The pump runs this step after the probe is answered. Running it here lets a load
            // that has just completed be acknowledged in the same pump.
            load_applied_step();
        }
        if (b.state != 10 && !b.applied) return;
        // The commit depends on the reply being accepted. If sending fails, nothing is committed.
        if (znet_session_state_probe_reply(sess(), 1) == 0 && !b.committed) {
            commit_load_sync();
            b.ready_acked = true;
            fprintf(stderr, "tessary: netplay load slot=%u — ready acked, waiting lockstep…\n",
                    unsigned(b.slot));
        }
        return;
    }
    if (op == kKindLoad) {
        SlotFile f;
        char reason[128] = "";
        const bool same = f.read(slot) && f.size == size && f.check() == check;
        // Equal bytes are not enough, since this machine may still be unable to load them.
        // Compatibility is asked after the hash matches, so reason stays empty on a plain
        // mismatch.
        if (same && host().savestate_slot_compatible(slot, reason, sizeof reason)) {
            znet_session_state_probe_reply(sess(), 1);
            // A repeated probe while the load is applying or applied gets its yes again but does
            // not restart the load.
            if (b.state != 9 && b.state != 10) {
                b.slot = slot;
                request_local_load(slot);
                // Remembers which bytes are being loaded, not yet completed. load_applied_step
                // sets completed later.
                b.verified = NetplayBarrier::Verified{true, false, slot, size, check};
                fprintf(stderr, "tessary: netplay guest load slot=%u — hashes match, applying…\n",
                        unsigned(slot));
            }
            return;
        }
        if (same)
            fprintf(stderr,
                    "tessary: netplay guest load slot=%u — hash matched but unloadable (%s); requesting "
                    "transfer\n",
                    unsigned(slot), reason);
        znet_session_state_probe_reply(sess(), 0);
        b.slot = slot;
        b.state = 8;
        fprintf(stderr, "tessary: netplay guest load slot=%u — hash miss, waiting for transfer…\n",
                unsigned(slot));
        return;
    }
    // An operation not handled above is declined rather than left open, so the asking side gets an
    // answer.
    znet_session_state_probe_reply(sess(), 0);
}

void take_blobs() {
    NetplayBarrier &b = g_np_barrier;
    int seat = -1;
    uint8_t op = 0, slot = 0;
    const uint8_t *blob = nullptr;
    uint32_t size = 0;
    if (!znet_session_state_take_ready_from(sess(), &seat, &op, &slot, &blob, &size)) return;
    // The transfer's sender is this machine: the host for saves, loads and cards, or the card
    // owner for its upload.
    if (seat == g_np.local_seat) {
        // The host's own transfer is through to every guest.
        if (op == kKindSave) return host_save_transfer_done();
        if (op == kKindCards) return host_cards_sent();
        if (op == kKindLoad) {
            znet_session_state_finish(sess(), 0);
            b.verified = NetplayBarrier::Verified{};
            request_local_load(b.slot);
            fprintf(stderr, "tessary: netplay load slot=%u — applying after transfer…\n", unsigned(b.slot));
            return;
        }
        if (op == kKindUpload) {
            znet_session_state_finish(sess(), 0);
            // A load probe can move a guest on while its upload is still running, so the state is
            // reset only if it is still the upload's.
            if (b.state == 1) to_idle();
            return;
        }
        if (op == kKindMediaKf && psx_netplay_rb_media_kf_slot_current(slot, 1))
            psx_netplay_rb_media_kf_on_ready(nullptr, 0);
        znet_session_state_finish(sess(), 0);
        return;
    }
    if (op == kKindMediaKf) {
        if (psx_netplay_rb_media_kf_slot_current(slot, 1)) psx_netplay_rb_media_kf_on_ready(blob, size);
        znet_session_state_finish_from(sess(), seat, 0);
        return;
    }
    if (is_host()) return host_take_upload(seat, blob, size);
    // Drops the blob without writing the slot or staging a load.
    if ((op == kKindSave || op == kKindLoad) && saves_refused()) {
        znet_session_state_finish(sess(), 0);
        to_idle();
        return;
    }
    if (op == kKindSave) return guest_take_save_blob(slot, blob, size);
    if (op == kKindLoad) return guest_take_load_blob(slot, blob, size);
    if (op == kKindCards) return guest_take_cards(blob, size);
    znet_session_state_finish(sess(), 0);
}

}  // namespace

void np_barrier_reset(void) {
    g_np_barrier = NetplayBarrier{};
    // Without a guest card there is no upload to wait for, and the host may offer its own pair at
    // once.
    g_np_barrier.host_cards_ready = !g_np.guest_memcard;
}

void np_barrier_pump(void) {
    if (!sess() || !znet_session_is_running(sess())) return;
    NetplayBarrier &b = g_np_barrier;
    // After a failed card agreement nothing is retried and no probes are answered while idle.
    if (b.state == 0 && b.cards_failed) return;
    if (znet_session_state_failed(sess())) {
        fprintf(stderr, "tessary: netplay %s — the transfer kept arriving damaged; giving up\n",
                b.state == 3 ? "memory cards" : "shared state");
        znet_session_state_finish_from(sess(), g_np.local_seat, 0);
        if (b.state == 3) {
            refuse_start_for_cards("the cards could not be sent intact");
            b.cards_failed = true;
        }
        // States 7 to 10 belong to a load, so its caller is told that it failed. A broken save
        // transfer in state 6 just ends.
        if (b.state >= 7) b.load_apply_failed = true;
        to_idle();
        resume_inputs();
        return;
    }
    // Answering comes first so that a save armed by this pump can be staged by the next call if
    // its target tick is already reached.
    if (!is_host()) guest_answer_probe();
    stage_target_save();
    take_blobs();
    if (!is_host()) {
        guest_save_progress();
        load_applied_step();
        guest_upload_step();
        return;
    }
    host_save_progress();
    load_applied_step();
    host_load_progress();
    host_cards_progress();
    // Comes last, so that steps already under way have updated the state before the host decides
    // whether it is idle enough to open the card agreement.
    host_cards_step();
}

// The gate's part: -1 lets ordinary admission decide; 0 or 1 is the answer.
int np_barrier_gate(void) {
    NetplayBarrier &b = g_np_barrier;
    // No tick is admitted until the cards agree, since a game reading different cards would
    // diverge.
    if (!b.cards_settled) return 0;
    switch (b.state) {
        case 4:
            g_np_starve = NetplayStarvation{};
            stage_target_save();
            // Ordinary frames carry the match up to the target tick and on until the write is
            // done, as the save needs running frames to reach a point it can resume from.
            if (!b.target_staged || host().savestate_pending()) return -1;
            if (!is_host()) return 0;
            // With its file written, the host goes on admitting while its remote lead is negative:
            // at -1 ordinary admission decides, at 0 or more the host waits.
            return psx_netplay_remote_lead() < 0 ? -1 : 0;
        case 9:
            // The load has finished, and the next pump has to record the result before another
            // frame runs.
            if (!host().savestate_pending()) return 0;
            if (g_np.admitted) return 1;
            // The frame runs so the guest reaches the safe point where the
            // load is applied; it is no tick of the match (the load replaces
            // what it does), but it runs on the tick's inputs.
            znet_sched_set_admit_stall("load_barrier_rb");
            if (!np_load_barrier_frame_row()) {
                znet_sched_set_admit_stall("load_barrier_prepare_tip");
                psx_netplay_reassert_ports();
                return 0;
            }
            g_np.admitted = true;
            b.barrier_frame = true;
            znet_sched_clear_admit_stall();
            return 1;
        case 10:
            // Both flags are needed. committed says this seat has resynced, ready_acked that the
            // handshake with the other side is through.
            if (!b.committed || !b.ready_acked) return 0;
            if (g_np.admitted) return 1;
            if (!znet_session_try_admit(sess(), tick_now())) {
                psx_netplay_reassert_ports();
                return 0;
            }
            g_np.admitted = true;
            fprintf(stdout, "tessary: netplay load slot=%d — peer ready, resuming lockstep\n", b.slot);
            fflush(stdout);
            b.committed = b.ready_acked = b.applied = false;
            // Going idle waits for an admitted tick. When the session refuses, state 10 stays and
            // the gate tries again on the next call.
            to_idle();
            return 1;
        default:
            return -1;
    }
}

namespace {

// Whether a save or load request may start a barrier now: -1 when it may
// (the host, idle, cards settled); else the answer to give: 0 when netplay
// does not take the request, 1 when netplay swallows it (a guest, or the
// host while a barrier or transfer runs).
int request_gate() {
    if (!psx_netplay_active() || !znet_session_is_running(sess()) ||
        g_netplay_host_services.savestate_title_blocked())
        return 0;
    if (!is_host()) return 1;
    const NetplayBarrier &b = g_np_barrier;
    if (b.state != 0 || znet_session_state_busy(sess()) || znet_session_state_inbound_mask(sess()) ||
        !b.cards_settled)
        return 1;
    return -1;
}

}  // namespace

extern "C" {

int psx_netplay_request_save(int slot) {
    const int gate = request_gate();
    if (gate >= 0) return gate;
    NetplayBarrier &b = g_np_barrier;
    slot = std::clamp(slot, 0, 11);
    // Places the target beyond the inputs already in flight: at tick 100 with delay 2 it is 100 +
    // 2 + 2 = 104, which gives guests time to receive the probe first.
    const uint32_t target = tick_now() + uint32_t(psx_netplay_input_delay()) + 2;
    // Size 0 marks this as the arming probe, and the checksum field carries the target tick. The
    // barrier fields change only after the probe has started, so a failure leaves the barrier
    // idle.
    if (znet_session_state_probe(sess(), kKindSave, uint8_t(slot), 0, target) != 0) return 1;
    b.slot = slot;
    b.target = target;
    b.target_staged = false;
    b.resume_pc = 0;
    b.state = 4;
    fprintf(stderr, "tessary: netplay save slot=%d — coordinating local writes (target sim=%u, now=%u)…\n",
            slot, target, tick_now());
    return 1;
}

int psx_netplay_request_load(int slot) {
    const int gate = request_gate();
    if (gate >= 0) return gate;
    NetplayBarrier &b = g_np_barrier;
    // Slots run from 0 to 11, so a request for 15 becomes 11. The hint below names keys from 1, so
    // slot 0 is shown as Shift+F1.
    slot = std::clamp(slot, 0, 11);
    char reason[128] = "";
    if (!host().savestate_slot_compatible(slot, reason, sizeof reason)) {
        fprintf(stderr, "tessary: netplay load slot=%d refused — %s (resave with this build: Shift+F%d)\n",
                slot, reason[0] ? reason : "incompatible", slot + 1);
        return 1;
    }
    SlotFile f;
    if (!f.read(slot)) return 1;
    if (znet_session_state_probe(sess(), kKindLoad, uint8_t(slot), uint32_t(f.size), f.check()) != 0)
        return 1;
    b.slot = slot;
    b.applied = b.committed = b.ready_acked = b.load_apply_failed = false;
    b.state = 7;
    fprintf(stderr, "tessary: netplay load slot=%d — hash probe (%u bytes)\n", slot, unsigned(f.size));
    return 1;
}

// True for every barrier, not just a load: an armed save, a card agreement and a card upload count
// as well.
int psx_netplay_in_load_barrier(void) { return g_np_barrier.state != 0; }

// Reading clears the flag, so one failed load is reported once. A new load request clears it too.
int psx_netplay_consume_load_apply_failed(void) {
    const bool v = g_np_barrier.load_apply_failed;
    g_np_barrier.load_apply_failed = false;
    return v ? 1 : 0;
}

}  // extern "C"
