// The host's shared save and load barrier and the card agreement on
// loopback against a library session that plays the guest by script: the
// card probe, a save whose file differs (sent, then stored or not), a
// slot beyond 11, requests while a barrier runs, a shared load that ends in
// lockstep, a load that cannot be applied, and a card upload from a seat
// that does not own port 2. Save-state slots are files in a scratch folder.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bare_peer.h"
#include "common/temp_dir.h"
#include "devices/memcard.h"
#include "disc_fingerprint.h"
#include "net/net_test_util.h"
#include "net/znet_sched.h"
#include "net/znet_session.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_media.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

using netplay_test::kFp;

// Save-state slots as files "slotNN" in a folder; saves and loads finish at
// once.
struct FakeSlots {
    std::string dir;
    std::string state = "machine state A";
    bool load_fails = false;
    bool write_fails = false;
    int load_done = 0, load_failed = 0, loads = 0, saves = 0;
    bool load_pending = false;  // a requested load waits for its safe point
} g_slots;

std::string slot_file(int slot) { return g_slots.dir + "/slot" + std::to_string(slot); }

int read_slot(int slot, uint8_t** data, size_t* len) {
    std::ifstream f(slot_file(slot), std::ios::binary);
    if (!f) return 0;
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (s.empty()) return 0;
    *data = static_cast<uint8_t*>(malloc(s.size()));
    memcpy(*data, s.data(), s.size());
    *len = s.size();
    return 1;
}
int write_slot(int slot, const uint8_t* data, size_t len) {
    if (g_slots.write_fails) return 0;
    std::ofstream f(slot_file(slot), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(len));
    return f.good() ? 1 : 0;
}
int compatible(int slot, char* reason, size_t n) {
    std::ifstream f(slot_file(slot));
    if (!f) snprintf(reason, n, "missing");
    return f ? 1 : 0;
}
int save(int slot) {
    ++g_slots.saves;
    const auto* p = reinterpret_cast<const uint8_t*>(g_slots.state.data());
    return write_slot(slot, p, g_slots.state.size());
}
int load(int) {
    ++g_slots.loads;
    (g_slots.load_fails ? g_slots.load_failed : g_slots.load_done) = 1;
    return 1;
}
int load_blob(const uint8_t*, size_t) { return load(0); }
int none() { return 0; }
int pending() { return g_slots.load_pending ? 1 : 0; }
int take_done() { return std::exchange(g_slots.load_done, 0); }
int take_failed() { return std::exchange(g_slots.load_failed, 0); }
uint32_t pc() { return 0x80012340u; }
const char* slots_root() { return g_slots.dir.c_str(); }

struct Barrier : ::testing::Test {
    test_common::TempDir tmp{"np-barrier"};
    ZNetSession* peer = nullptr;
    // The scripted guest: its answer to each probe and whether it stores.
    std::function<int(uint8_t op, uint32_t size)> answer = [](uint8_t, uint32_t) { return 1; };
    bool store_ok = true;
    std::vector<uint8_t> got;
    uint8_t got_op = 0xFF;
    bool resynced = false;

    static void sample(uint32_t tick, ZNetWireFrame* f, void*) {
        *f = ZNetWireFrame{};
        f->tick = tick;
        f->len = 8;
        f->payload[0] = f->payload[1] = 0xFF;
        for (int i = 2; i < 6; ++i) f->payload[i] = 0x80;
        f->valid = 1;
    }
    static void publish(uint32_t, const ZNetWireFrame*, int, void*) {}

    // The seat the netplay session plays; the library session plays the
    // other one.
    virtual int local_seat() const { return 0; }
    // Whether the guest on port 2 brings its own card.
    virtual bool guest_memcard() const { return false; }
    // 1 for a rollback match.
    virtual int mode() const { return 0; }

    void SetUp() override {
        g_slots = FakeSlots{};
        g_slots.dir = tmp.path().string();
        PsxNetplayHostServices s{};
        s.savestate_read_slot = read_slot;
        s.savestate_write_slot = write_slot;
        s.savestate_slot_compatible = compatible;
        s.savestate_request_save_protocol = save;
        s.savestate_request_load_protocol = load;
        s.savestate_request_load_blob_protocol = load_blob;
        s.savestate_pending = pending;
        s.savestate_take_load_completed = take_done;
        s.savestate_take_load_failed = take_failed;
        s.savestate_take_save_failed = none;
        s.savestate_last_save_pc = pc;
        s.savestate_title_blocked = none;
        s.savestate_root_dir = slots_root;
        netplay_set_host_services(&s);

        const int p0 = net_test::free_port(), p1 = net_test::free_port();
        PsxNetplayConfig c;
        psx_netplay_config_defaults(&c);
        c.enabled = 1;
        c.transport = 2;
        std::snprintf(c.disc_fp, sizeof c.disc_fp, "%s", kFp);
        std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", p0);
        std::snprintf(c.peer, sizeof c.peer, "127.0.0.1:%d", p1);
        c.local_slot = local_seat();
        c.guest_memcard = guest_memcard() ? 1 : 0;
        c.mode = mode();
        ASSERT_EQ(psx_netplay_start(&c), 0);
        peer = netplay_test::start_bare_peer(1 - local_seat(), 2, p1, p0, sample, publish);
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(psx_netplay_is_running());
        for (int i = 0; i < 4; ++i)
            psx_netplay_content_note(0x504D4431u, g_np_content.w[2 * i], g_np_content.w[2 * i + 1], 3,
                                     1 - local_seat(), 4, i);
    }
    void TearDown() override {
        if (peer) znet_session_destroy(peer);
        psx_netplay_shutdown();
        netplay_set_host_services(nullptr);
    }

    // One round: the guest answers, takes blobs and plays its tick; the
    // host's gate runs and closes an admitted frame.
    void round() {
        znet_session_pump(peer);
        uint8_t op, slot;
        uint32_t size, check;
        if (znet_session_state_probe_pending(peer, &op, &slot, &size, &check)) {
            const int yes = answer(op, size);
            znet_session_state_probe_reply(peer, yes);
            if (op == 1 && size == 0 && yes && !resynced) {
                resynced = true;
                // The ready mark: the guest resumes lockstep from tick 0.
                znet_session_hard_resync(peer);
                ZNetWireFrame f{};
                sample(0, &f, nullptr);
                znet_session_prime_delay_inputs(peer, f.payload, f.len);
            }
        }
        int seat;
        const uint8_t* blob;
        uint32_t n;
        if (local_seat() == 0 && znet_session_state_take_ready_from(peer, &seat, &got_op, &slot, &blob, &n)) {
            got.assign(blob, blob + n);
            znet_session_state_report(peer, seat, store_ok ? 1 : 0);
            znet_session_state_finish(peer, 0);
        }
        if (znet_session_try_admit(peer, znet_session_sim_tick(peer)) == 1) znet_session_advance(peer);
        if (psx_netplay_poll_admit()) psx_netplay_finish_frame();
        usleep(300);
    }
    bool run_until(const std::function<bool()>& pred, int rounds = 6000) {
        for (int i = 0; i < rounds; ++i) {
            if (pred()) return true;
            round();
        }
        return pred();
    }
    bool settle_cards() {
        return run_until([] { return g_np_barrier.cards_settled; });
    }
    // What the status line shows as the reason admission waits.
    static std::string wait_text() {
        char text[128];
        psx_netplay_admit_wait_info(text, sizeof text, nullptr, nullptr);
        return text;
    }
};

TEST_F(Barrier, CardAgreementComesFirst) {
    EXPECT_EQ(psx_netplay_poll_admit(), 0);     // no frame before the cards agree
    EXPECT_EQ(g_np_barrier.state, 2);           // the host's card probe is out
    EXPECT_EQ(psx_netplay_request_save(1), 1);  // handled, but nothing starts
    EXPECT_EQ(g_np_barrier.state, 2);
    ASSERT_TRUE(settle_cards());
    EXPECT_TRUE(got.empty());  // equal cards: nothing was sent
}

TEST_F(Barrier, SaveSendsTheHostFileAndNamesASeatThatCouldNotStoreIt) {
    ASSERT_TRUE(settle_cards());
    answer = [](uint8_t op, uint32_t size) { return (op == 0 && size != 0) ? 0 : 1; };  // files differ
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_request_save(14), 1);
    EXPECT_EQ(psx_netplay_request_load(3), 1);  // a barrier runs: nothing more starts
    EXPECT_EQ(psx_netplay_in_load_barrier(), 1);
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 0; }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay save slot=11 — coordinating local writes"), std::string::npos) << err;
    EXPECT_NE(err.find("netplay save slot=11 — transferring 15 bytes to guest (pc=0x80012340)"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("netplay save slot=11 — transfer complete"), std::string::npos) << err;
    EXPECT_EQ(g_slots.saves, 1);
    EXPECT_EQ(got_op, 0);
    EXPECT_EQ(std::string(got.begin(), got.end()), g_slots.state);

    store_ok = false;
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_request_save(2), 1);
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 0; }));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay save slot=2 — seat 1 could not store the state (write failed)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("transfer complete"), std::string::npos) << err;
}

TEST_F(Barrier, SharedLoadEndsInLockstep) {
    ASSERT_TRUE(settle_cards());
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_request_load(4), 1);  // no file: refused with the reason
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay load slot=4 refused — missing (resave with this build: Shift+F5)"),
              std::string::npos)
        << err;
    EXPECT_EQ(g_np_barrier.state, 0);

    save(4);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_netplay_request_load(4), 1);
    // The status line follows the barrier: the probe, then the applied
    // load waiting for the guest, named with the admission status.
    std::vector<std::string> shown;
    ASSERT_TRUE(run_until([&] {
        const std::string t = wait_text();
        if (shown.empty() || shown.back() != t) shown.push_back(t);
        return g_np_barrier.state == 0;
    }));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front(), "load_probe");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& t) {
        return t.rfind("load_ready", 0) == 0 && t.find('+') != t.npos;
    })) << ::testing::PrintToString(shown);
    err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t mutual = err.find("netplay load slot=4 — mutual ready, waiting lockstep");
    EXPECT_NE(err.find("netplay load slot=4 — hashes match, applying"), std::string::npos) << err;
    EXPECT_NE(mutual, std::string::npos) << err;
    EXPECT_NE(out.find("tessary: netplay load slot=4 — peer ready, resuming lockstep"), std::string::npos)
        << out;
    EXPECT_EQ(g_slots.loads, 1);
    EXPECT_EQ(psx_netplay_sim_tick(), 1u);  // the first tick after the load ran
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 0);
}

// While a shared load waits for the safe point where it is applied, the
// gate lets frames run on the tick's inputs (every seat's pad applied for
// the tick), but they are no ticks of the match: the tick stays.
TEST_F(Barrier, FramesBeforeAPendingLoadAppliesAreNoTicks) {
    ASSERT_TRUE(settle_cards());
    save(6);
    g_slots.load_pending = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_request_load(6), 1);
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 9; }));
    const uint32_t tick = psx_netplay_sim_tick();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(psx_netplay_poll_admit(), 1);
        EXPECT_TRUE(g_np_barrier.barrier_frame);
        EXPECT_STREQ(znet_sched_admit_stall_tag(), "");
        for (int seat = 0; seat < 2; ++seat) {
            uint64_t pad = 0;
            EXPECT_EQ(psx_netplay_sim_pad(seat, &pad), 1) << seat;
            EXPECT_EQ(pad & 0xFFFF, 0xFFFFu) << seat;  // nothing pressed on either seat
        }
        psx_netplay_finish_frame();
        EXPECT_EQ(psx_netplay_sim_tick(), tick);
    }
    g_slots.load_pending = false;
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay load slot=6 — mutual ready, waiting lockstep"), std::string::npos) << err;
}

TEST_F(Barrier, LoadThatCannotBeAppliedFailsTheBarrier) {
    ASSERT_TRUE(settle_cards());
    save(5);
    g_slots.load_fails = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_request_load(5), 1);
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay load slot=5 — apply failed"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 1);
    EXPECT_EQ(psx_netplay_consume_load_apply_failed(), 0);
}

// In a rollback match a shared load puts every seat on one state again: a
// desync hold a movie left, which keeps invention off until the cores
// rematch, ends with the load's sync.
struct RbBarrier : Barrier {
    int mode() const override { return 1; }
};

TEST_F(RbBarrier, ASharedLoadReleasesTheMoviesDesyncHold) {
    ASSERT_TRUE(settle_cards());
    netplay_media_reset();
    testing::internal::CaptureStderr();
    netplay_media_platform_nondet_enter(0, 0, 5, "test");
    ASSERT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    save(4);
    ASSERT_EQ(psx_netplay_request_load(4), 1);
    ASSERT_TRUE(run_until([] { return g_np_barrier.state == 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    EXPECT_NE(err.find("tessary: rb FMV DESYNC invent-hold cleared (netplay load sync)\n"), std::string::npos)
        << err;
    netplay_media_reset();
}

// With guest_memcard off no seat may hand the host a card.
TEST_F(Barrier, CardUploadFromASeatThatMayNotSendOneIsIgnored) {
    ASSERT_TRUE(settle_cards());
    std::vector<uint8_t> upload(0x20004, 0);
    upload[0] = 1;
    ASSERT_EQ(znet_session_state_begin(peer, 5, 0, upload.data(), uint32_t(upload.size())), 0);
    testing::internal::CaptureStderr();
    // The script's round takes the guest's finished upload as its own blob.
    ASSERT_TRUE(run_until([&] { return got.size() == upload.size(); }));
    for (int i = 0; i < 20; ++i) round();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("netplay ignoring MEMCARD upload from seat 1 (guest_memcard=0)"), std::string::npos)
        << err;
    EXPECT_EQ(znet_session_state_inbound_mask(g_np.session), 0u);
}

// The netplay session as the guest, the library session as the host.
struct GuestBarrier : Barrier {
    int local_seat() const override { return 1; }
};

// The rollback driver's keyframe episode as the guest's media bookkeeping
// sees it: the episode's load tick and what got installed at which tick.
struct KeyframeModel {
    uint32_t load = 0, installed_tick = 0;
    int installs = 0;
    std::string installed;
} g_kf;

NetplayMediaEnv keyframe_env() {
    NetplayMediaEnv e{};
    e.load_tick = [] { return g_kf.load; };
    e.ring_snapshot = [](uint32_t, uint64_t* size) -> const uint8_t* {
        *size = 0;
        return nullptr;
    };
    e.install = [](uint32_t t, const uint8_t* b, uint64_t n) {
        ++g_kf.installs;
        g_kf.installed_tick = t;
        g_kf.installed.assign(reinterpret_cast<const char*>(b), size_t(n));
        return 1;
    };
    e.check_blob = [](const uint8_t*, uint64_t, char*, size_t) { return 1; };
    e.abort_episode = [](const char*) { netplay_media_kf_episode_end(); };
    return e;
}

// A keyframe transfer can outlive the episode it was sent for (the host
// chains or aborts while the bytes are on their way). The next keyframe
// episode, loading another tick, must not take that blob, the state of the
// other tick, for its own: it waits for the one sent for its load.
TEST_F(GuestBarrier, AKeyframeSentForAnEarlierEpisodeIsNotInstalled) {
    g_kf = KeyframeModel{};
    const NetplayMediaEnv env = keyframe_env();
    netplay_media_set_env(&env);
    netplay_media_kf_episode_begin(0);
    g_kf.load = 1012;
    const std::string earlier = "state of tick 1008", current = "state of tick 1012";
    // Each transfer as the keyframe host sends it, until the guest has it.
    auto send = [&](uint32_t load, const std::string& blob) {
        EXPECT_EQ(znet_session_state_begin(peer, 3, netplay_media_kf_slot(load), blob.data(),
                                           uint32_t(blob.size())),
                  0);
        uint32_t acked = 0, size = 1;
        EXPECT_TRUE(run_until([&] {
            return znet_session_state_progress(peer, 1, &acked, &size) && size && acked == size &&
                   znet_session_state_inbound_mask(g_np.session) == 0;
        }));
        for (int i = 0; i < 20; ++i) round();
        znet_session_state_finish(peer, 0);
    };
    testing::internal::CaptureStderr();
    send(1008, earlier);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_kf.installs, 0) << err;
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    EXPECT_NE(err.find("tessary: rb MEDIA-KF stale transfer dropped load=1012 slot=240"), std::string::npos)
        << err;
    testing::internal::CaptureStderr();
    send(1012, current);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_kf.installs, 1) << err;
    EXPECT_EQ(g_kf.installed_tick, 1012u);
    EXPECT_EQ(g_kf.installed, current);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
    netplay_media_kf_episode_end();
    netplay_media_reset();
    netplay_media_set_env(nullptr);
}

// A guest that cannot store the host's save says so; the host then knows
// which seat failed. A guest that stores it reads it back before it says so.
TEST_F(GuestBarrier, StoresTheHostSaveOrSaysItCouldNot) {
    std::vector<uint8_t> cards(0x40004, 0);  // no cards on either side
    ASSERT_EQ(znet_session_state_probe(peer, 2, 0, uint32_t(cards.size()),
                                       znet_checksum(cards.data(), cards.size())),
              0);
    int all = 0;
    ASSERT_TRUE(run_until([&] { return znet_session_state_probe_take_reply(peer, &all) == 1; }));
    EXPECT_EQ(all, 1);
    EXPECT_TRUE(g_np_barrier.cards_settled);
    znet_session_state_probe_finish(peer);

    const std::string first = "host state one", second = "host state number two";
    uint32_t stored = 0, failed = 0;
    g_slots.write_fails = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_session_state_begin(peer, 0, 3, first.data(), uint32_t(first.size())), 0);
    ASSERT_TRUE(run_until([&] {
        znet_session_state_reports(peer, &stored, &failed);
        return (stored | failed) != 0;
    }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 1u << 1);
    EXPECT_NE(err.find("netplay guest save slot=3 — write failed"), std::string::npos) << err;
    znet_session_state_finish(peer, 0);

    g_slots.write_fails = false;
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_session_state_begin(peer, 0, 3, second.data(), uint32_t(second.size())), 0);
    ASSERT_TRUE(run_until([&] {
        znet_session_state_reports(peer, &stored, &failed);
        return (stored | failed) != 0;
    }));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored, 1u << 1);
    EXPECT_NE(err.find("netplay guest save slot=3 — synced (21 bytes)"), std::string::npos) << err;
    std::ifstream f(slot_file(3), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), second);
}

// The guest on port 2 brings its own memory card.
struct CardBarrier : Barrier {
    bool guest_memcard() const override { return true; }
    void SetUp() override {
        memcard_rebind_path(0, nullptr);
        memcard_rebind_path(1, nullptr);
        Barrier::SetUp();
    }
};

// The owner's card arrives: the host plays it as card 2 (in a folder of the
// match's own) and the card pair it then agrees on carries it. A card
// upload without a card leaves the host on its own cards.
TEST_F(CardBarrier, TheGuestsCardBecomesCard2BeforeTheCardsAreAgreed) {
    for (int i = 0; i < 40; ++i) round();
    EXPECT_FALSE(g_np_barrier.cards_settled);  // no probe before the owner's card
    EXPECT_EQ(g_np_barrier.state, 0);
    std::vector<uint8_t> upload(0x20004, 0);
    upload[0] = 1;
    ASSERT_EQ(memcard_format(upload.data() + 4), 0);
    uint32_t probed_size = 0, probed_check = 0;
    answer = [&](uint8_t op, uint32_t) {
        uint8_t o, slot;
        if (op == 2) znet_session_state_probe_pending(peer, &o, &slot, &probed_size, &probed_check);
        return op == 2 ? 1 : 0;
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_session_state_begin(peer, 5, 0, upload.data(), uint32_t(upload.size())), 0);
    std::vector<std::string> shown;
    ASSERT_TRUE(run_until([&] {
        shown.push_back(wait_text());
        return g_np_barrier.cards_settled;
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: netplay host slot-2 -> guest card (" + g_slots.dir +
                       "/netplay/guest_card2.mcd)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("tessary: netplay MEMCARD upload — seat 1 card installed as slot 2 (131076 bytes)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "mc_probe"), shown.end());
    std::vector<uint8_t> pair(0x40004, 0);
    pair[1] = 1;  // no card 1 on the host; card 2 is the guest's
    std::memcpy(pair.data() + 4 + 0x20000, upload.data() + 4, 0x20000);
    EXPECT_EQ(probed_size, pair.size());
    EXPECT_EQ(probed_check, znet_checksum(pair.data(), pair.size()));
    psx_netplay_shutdown();
    const char* path = nullptr;
    memcard_debug_info(1, &path, nullptr, nullptr, nullptr);
    EXPECT_TRUE(!path || !*path);  // card 2 had no file before the match
}

TEST_F(CardBarrier, AnOwnerWithoutACardLeavesTheHostOnItsOwnCards) {
    const uint8_t head[4] = {0, 0, 0, 0};
    testing::internal::CaptureStderr();
    ASSERT_EQ(znet_session_state_begin(peer, 5, 0, head, 4), 0);
    ASSERT_TRUE(settle_cards());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: netplay MEMCARD upload — seat 1 has no card; using host cards\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("slot-2 -> guest card"), std::string::npos) << err;
}

// The netplay session as the owner of port 2's card: it sends its card 1,
// and the status line shows the upload's progress.
struct GuestCardBarrier : Barrier {
    test_common::TempDir cards{"np-cards"};
    int local_seat() const override { return 1; }
    bool guest_memcard() const override { return true; }
    void SetUp() override {
        const std::string card1 = (cards.path() / "mine1.mcd").string();
        memcard_rebind_path(0, card1.c_str());
        std::vector<uint8_t> image(0x20000);
        memcard_format(image.data());
        memcard_import_raw(0, image.data());
        testing::internal::CaptureStderr();
        Barrier::SetUp();
    }
    void TearDown() override {
        Barrier::TearDown();
        memcard_rebind_path(0, nullptr);
        memcard_rebind_path(1, nullptr);
    }
};

TEST_F(GuestCardBarrier, SendsItsCardAndShowsTheUpload) {
    std::string shown;
    ASSERT_TRUE(run_until([&] {
        shown = wait_text();
        return g_np_barrier.state == 1;
    }));
    shown = wait_text();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("tessary: netplay MEMCARD upload — sending local slot-1 card to host (131076 bytes)\n"),
        std::string::npos)
        << err;
    EXPECT_EQ(shown.rfind("mc_upload_", 0), 0u) << shown;
    EXPECT_NE(shown.find("/131076"), std::string::npos) << shown;
}

TEST(NetplayForkWatch, RecoveryStartsAtSixteenPersistedTicks) {
    NetplayForkWatch w{-1, 0, 0};
    EXPECT_FALSE(netplay_fork_recovery_due(&w, 90, 100, false));  // first seen at 100
    EXPECT_FALSE(netplay_fork_recovery_due(&w, 90, 115, false));  // 15 ticks
    EXPECT_TRUE(netplay_fork_recovery_due(&w, 90, 116, false));   // 16 ticks
    EXPECT_FALSE(netplay_fork_recovery_due(&w, 90, 147, false));  // 31 after the attempt
    EXPECT_TRUE(netplay_fork_recovery_due(&w, 90, 148, false));   // 32
    EXPECT_TRUE(netplay_fork_recovery_due(&w, 90, 120, false));   // the last attempt lies ahead
    NetplayForkWatch capped{-1, 0, 0};
    netplay_fork_recovery_due(&capped, 7, 200, true);
    EXPECT_TRUE(netplay_fork_recovery_due(&capped, 7, 216, true));
    EXPECT_FALSE(netplay_fork_recovery_due(&capped, 7, 471, true));
    EXPECT_TRUE(netplay_fork_recovery_due(&capped, 7, 472, true));
    // Another tick starts the count again.
    EXPECT_FALSE(netplay_fork_recovery_due(&capped, 8, 500, true));
    // A seat other than the first asks after twice the persistence.
    NetplayForkWatch second{-1, 0, 0};
    EXPECT_FALSE(netplay_fork_recovery_due(&second, 90, 100, false, false));
    EXPECT_FALSE(netplay_fork_recovery_due(&second, 90, 116, false, false));
    EXPECT_FALSE(netplay_fork_recovery_due(&second, 90, 131, false, false));
    EXPECT_TRUE(netplay_fork_recovery_due(&second, 90, 132, false, false));
}

}  // namespace
