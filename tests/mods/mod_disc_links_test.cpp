// Mods and the drive's disc: the per-thread reader of a read session, the
// host's link to the disc in the drive, a plugin's disc change hook and its
// gates, and the CD-ROM controller reading the plan's disc through its ports.
#include "../disc/cdrom_test_util.h"
#include "common/temp_dir.h"
#include "core/core_session_hooks.h"
#include "core/fntrace.h"
#include "disc_writer.h"
#include "mod_disc_test_util.h"
#include "mods/mod_disc.h"
#include "mods/mod_hooks.h"
#include "mods/mod_hooks_detail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
namespace detail = mod_runtime_detail;

using mod_disc_test::pattern;

// A raw Mode 2 disc holding FILE.BIN of 5000 bytes made from `seed`.
mkdisc::WrittenDisc make_disc(const fs::path& dir, const char* name, std::uint32_t seed) {
    mkdisc::DiscSpec spec;
    // The content depends only on the size and the seed, so a test can recompute the expected
    // bytes with the same seed and tell discs apart by them.
    spec.files.push_back({"FILE.BIN", pattern(5000, seed)});
    mkdisc::WrittenDisc disc;
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(mkdisc::write_disc(spec, (dir / name).string(), disc, error)) << error;
    return disc;
}

// Mod state belongs to the process, so it is reset both before and after each test. The static
// helpers also serve the drive tests further down, which have a different base class.
struct ModDiscLinks : ::testing::Test {
    void SetUp() override {
        mod_attach_machine_hooks();
        reset();
    }
    void TearDown() override {
        reset();
        // The disc request test marks the game as started, and this mark is cleared here apart
        // from the reset.
        fntrace_restore_game_started(0);
    }
    static void reset() { mod_disc_test::reset_disc_state(); }
    // Puts a plan straight into the runtime state, as if it had been resolved. The plugin list is
    // always replaced by a single test plugin, while a fingerprint is filled in only when the
    // caller left it empty.
    static void commit(ModResolution plan, const fs::path& disc) {
        detail::RuntimeMods& mods = detail::state();
        plan.ok = true;
        if (plan.fingerprint.empty()) plan.fingerprint = std::string(64, 'a');
        plan.plugins = {ModResolution::Plugin{"test.disc", "pkg", "feat"}};
        mods.plan = std::move(plan);
        // The index is built from the state, so the plan has to be moved in first.
        detail::build_disc_index(mods);
        mods.initialized = true;
        mods.stock_disc_path = disc;
    }
    // Runs `fn` as the plan plugin's activation callback.
    template <typename Fn>
    static void activate(Fn fn) {
        detail::RuntimeMods& mods = detail::state();
        // Points into the committed plan, so commit() must run before activate() and the plan must
        // not be replaced while the callback runs.
        mod_hooks_detail::context().plugin = &mods.plan.plugins[0];
        mods.activating = true;
        fn();
        mods.activating = false;
        mod_hooks_detail::context().plugin = nullptr;
        // Set only after the callback, when activation has ended.
        mods.disc_patches_enabled = true;
    }
    static int read_file(Bytes& out) {
        // Sized and zeroed first, so the buffer matches the capacity passed below and bytes from
        // an earlier read cannot pass for a new result.
        out.assign(5000, 0);
        std::uint32_t size = 0;
        return psx_mod_read_disc_file("FILE.BIN", out.data(), 5000, &size);
    }
    test_common::TempDir tmp{"mod-disc-links"};
};

TEST_F(ModDiscLinks, ASessionKeepsOneOpenedDiscPerThreadUntilItsLastScopeEnds) {
    const mkdisc::WrittenDisc disc = make_disc(tmp.path(), "game", 7);
    commit(ModResolution{}, disc.cue_path);
    Bytes got;
    {
        ModDiscReadSession outer;
        {
            ModDiscReadSession inner;
            ASSERT_EQ(read_file(got), 1);
            EXPECT_EQ(mod_disc_read_session_state().depth, 2);
        }
        // The reader was opened inside the inner scope and is still there after it ended, because
        // the outer scope keeps the depth at 1.
        ASSERT_NE(mod_disc_read_session_state().reader, nullptr);
        EXPECT_EQ(mod_disc_read_session_state().path, disc.cue_path);
        // The image is gone from the folder; the session's opened disc still
        // serves every reader on this thread.
        fs::remove(disc.cue_path);
        fs::remove(disc.bin_path);
        ASSERT_EQ(read_file(got), 1);
        EXPECT_EQ(got, pattern(5000, 7));
        Bytes sectors;
        std::uint32_t lba = 0, size = 0;
        std::string error;
        EXPECT_TRUE(mod_runtime_read_disc_file_sectors("FILE.BIN", 0, sectors, lba, size, &error)) << error;
        // 5000 bytes need three sectors, and whole sectors are returned: 3 * 2048 = 6144.
        EXPECT_EQ(sectors.size(), 6144u);
        // Another thread has no session, so it opens the disc anew and fails.
        int other = -1;
        // The thread is joined at once, so it can safely write to the local variable it captured
        // by reference.
        std::thread([&] {
            Bytes b;
            other = read_file(b);
            EXPECT_EQ(mod_disc_read_session_state().reader, nullptr);
        }).join();
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(mod_disc_read_session_state().depth, 0);
    EXPECT_EQ(mod_disc_read_session_state().reader, nullptr);
    EXPECT_TRUE(mod_disc_read_session_state().path.empty());
    // With the session over, the read has to open the disc by its path again, and the files are
    // gone.
    EXPECT_EQ(read_file(got), 0);
}

// The resolver takes plain functions without arguments, so the path they report is held in a
// global that the test changes between reads.
const char* g_drive_path = nullptr;
const char* drive_path() { return g_drive_path; }
int drive_index() { return 2; }

TEST_F(ModDiscLinks, ModsReadTheDiscInTheDriveWithTheDerivedImageForThePlayersDisc) {
    const mkdisc::WrittenDisc stock = make_disc(tmp.path(), "stock", 1);
    const mkdisc::WrittenDisc derived = make_disc(tmp.path(), "derived", 2);
    const mkdisc::WrittenDisc other = make_disc(tmp.path(), "other", 3);
    commit(ModResolution{}, stock.cue_path);
    // The three discs differ only in their seeds, so the bytes read tell which image was used: 1
    // stock, 2 derived, 3 other.
    detail::state().effective_disc_path = derived.cue_path;
    Bytes got;
    // Without the host's link mods read the effective disc.
    ASSERT_EQ(read_file(got), 1);
    EXPECT_EQ(got, pattern(5000, 2));
    EXPECT_EQ(psx_mod_mounted_disc(), 0);

    mod_runtime_set_mounted_disc_resolver(drive_path, drive_index);
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    // The global holds a bare pointer, so these strings must live as long as it points to them. It
    // is set to null at the end of the test.
    const std::string stock_path = stock.cue_path, other_path = other.cue_path;
    g_drive_path = stock_path.c_str();
    ASSERT_EQ(read_file(got), 1);
    EXPECT_EQ(got, pattern(5000, 2)) << "the player's disc reads as the derived image";
    g_drive_path = other_path.c_str();
    ASSERT_EQ(read_file(got), 1);
    EXPECT_EQ(got, pattern(5000, 3));
    g_drive_path = "";
    // With no disc in the drive both ways of reading fail. Neither falls back to the derived
    // image, which is still set as the effective disc.
    EXPECT_EQ(read_file(got), 0);
    std::uint32_t lba = 0, size = 0;
    Bytes sectors;
    std::string error;
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("FILE.BIN", 0, sectors, lba, size, &error));
    EXPECT_EQ(error, "FILE.BIN: no disc mounted");
    g_drive_path = nullptr;
}

int g_answer = 0;
int g_calls = 0;
const mod_hooks_detail::PlanPlugin* g_seen_plugin = nullptr;
// Records the call and the plugin that is current during it. A negative g_answer makes it throw,
// after *ready has already been set.
int ask_for_disc(int32_t* ready) {
    ++g_calls;
    g_seen_plugin = mod_hooks_detail::context().plugin;
    *ready = 1;
    if (g_answer < 0) throw std::runtime_error("provider failed");
    return g_answer;
}
int netplay_on() { return 1; }

TEST_F(ModDiscLinks, TheDiscRequestHookIsInstalledInActivationAndAskedOnlyWhenEveryGateIsOpen) {
    commit(ModResolution{}, fs::path());
    g_calls = 0;
    g_answer = 2;
    // Starts at a value the runtime would not give, so the 0 checked below shows that the call
    // clears it even without a hook.
    int32_t ready = 7;
    psx_mod_set_disc_request_provider(ask_for_disc);  // outside activation: ignored
    fntrace_restore_game_started(1);
    EXPECT_EQ(mod_runtime_disc_request(&ready), 0);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(mod_runtime_disc_request(nullptr), 0);

    activate([] { psx_mod_set_disc_request_provider(ask_for_disc); });
    const mod_hooks_detail::PlanPlugin* owner = &detail::state().plan.plugins[0];
    EXPECT_EQ(mod_runtime_disc_request(&ready), 2);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(g_seen_plugin, owner);
    EXPECT_EQ(mod_hooks_detail::context().plugin, nullptr) << "the context is put back";

    // Each closed gate answers 0 without asking the hook.
    const CoreNetplayHooks saved_netplay = g_core_netplay_hooks;
    // Each gate is closed alone and opened again before the next, so every refusal has a single
    // cause. Netplay has no open step and must stay last: its hook is put back only after the
    // loop.
    struct Gate {
        const char* name;
        void (*close)();
        void (*open)();
    } gates[] = {
        {"game not started", [] { fntrace_restore_game_started(0); }, [] { fntrace_restore_game_started(1); }},
        {"plan not ok", [] { detail::state().plan.ok = false; }, [] { detail::state().plan.ok = true; }},
        {"not initialised", [] { detail::state().initialized = false; }, [] { detail::state().initialized = true; }},
        {"own-view mode", [] { detail::state().own_features_only = true; },
         [] { detail::state().own_features_only = false; }},
        {"netplay", [] { g_core_netplay_hooks.psx_netplay_active = netplay_on; }, nullptr},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.name);
        g.close();
        const int before = g_calls;
        ready = 5;
        EXPECT_EQ(mod_runtime_disc_request(&ready), 0);
        EXPECT_EQ(ready, 0);
        // An unchanged count shows that the hook was not called, which the answer 0 alone would
        // not prove.
        EXPECT_EQ(g_calls, before);
        if (g.open) g.open();
    }
    g_core_netplay_hooks = saved_netplay;

    // A throwing hook passes its exception on with the context put back.
    g_answer = -1;
    EXPECT_THROW(mod_runtime_disc_request(&ready), std::runtime_error);
    EXPECT_EQ(mod_hooks_detail::context().plugin, nullptr);

    // Null removes the hook; an installation during netplay is ignored.
    psx_mod_set_disc_request_provider(nullptr);
    // The hook would answer 2 if it were still installed, so the 0 below shows that it is gone.
    g_answer = 2;
    EXPECT_EQ(mod_runtime_disc_request(&ready), 0);
    g_core_netplay_hooks.psx_netplay_active = netplay_on;
    activate([] { psx_mod_set_disc_request_provider(ask_for_disc); });
    // Netplay is switched off again before the question, so the 0 comes from the ignored
    // installation and not from the netplay gate.
    g_core_netplay_hooks = saved_netplay;
    EXPECT_EQ(mod_runtime_disc_request(&ready), 0);
}

// The CD-ROM controller, driven through its ports, reads the plan's disc: an
// overlaid sector and a replaced file's new sectors after the image's end.
struct ModDiscDrive : cdrom_test::CdromTest {
    void SetUp() override {
        CdromTest::SetUp();
        mod_attach_machine_hooks();
        ModDiscLinks::reset();
    }
    void TearDown() override {
        ModDiscLinks::reset();
        CdromTest::TearDown();
    }
    // The 2048 user bytes of `lba` through Setloc, ReadN and DMA.
    static Bytes read_user(std::uint32_t lba) {
        exchange(0x0E, {0x80});
        exchange(0x02, cdrom_test::setloc_params(lba));
        exchange(0x06);
        EXPECT_EQ(run_to_raise(), 1u);
        ack();
        reg_write(cdrom_test::kPort3, 0, 0x80);
        Bytes out;
        for (std::uint32_t i = 0; i < cdrom_dma_sector_word_count(); ++i) {
            const std::uint32_t w = cdrom_dma_read();
            // Each word holds its first byte in the lowest bits: 0x44332211 gives 11, 22, 33, 44.
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        }
        reg_write(cdrom_test::kPort3, 0, 0x00);
        // Reading would go on by itself, so it is paused and the second response is taken. The
        // next call then starts with no reply left over.
        exchange(0x09);  // Pause
        std::uint32_t type = 0;
        second_response(&type);
        return out;
    }
    test_common::TempDir tmp{"mod-disc-drive"};
};

TEST_F(ModDiscDrive, TheDriveReadsOverlaidSectorsAndAReplacedFileAfterTheImage) {
    const mkdisc::WrittenDisc disc = make_disc(tmp.path(), "game", 7);
    ModResolution plan;
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_user;
    // 2048 * 2 + 100 = 4196, which is user byte 100 of LBA 2.
    o.offset = 2048 * 2 + 100;
    o.payload = Bytes(16, 0xC3);
    plan.overlays.push_back(o);
    ModDiscLinks::commit(plan, disc.cue_path);
    // A seed other than the disc's own 7, so the original file's bytes cannot pass for the
    // replacement.
    const Bytes fresh = pattern(5000, 99);
    std::uint32_t lba = 0;
    ModDiscLinks::activate([&] { EXPECT_EQ(psx_mod_replace_disc_file("FILE.BIN", fresh.data(), 5000, &lba), 1); });
    mount(disc.cue_path);

    // LBA 2 from the image file, with the overlay's 16 bytes at user byte 100.
    Bytes want(2048);
    {
        std::ifstream in(disc.bin_path, std::ios::binary);
        // The expected bytes come from the untouched image: LBA 2 starts at 2 * 2352 and its user
        // data 24 bytes later, at 4728.
        in.seekg(2 * 2352 + 24);
        in.read(reinterpret_cast<char*>(want.data()), 2048);
    }
    std::fill(want.begin() + 100, want.begin() + 116, 0xC3);
    EXPECT_EQ(read_user(2), want);
    // The new file takes three sectors (2048 + 2048 + 904 bytes) at the very end of the mounted
    // disc, so it starts three before the sector count.
    ASSERT_EQ(lba, cdrom_mounted_sector_count() - 3);
    EXPECT_EQ(read_user(lba), Bytes(fresh.begin(), fresh.begin() + 2048));
    const Bytes last = read_user(lba + 2);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 904), Bytes(fresh.begin() + 4096, fresh.end()));
    // The last sector holds 5000 - 4096 = 904 bytes of the file, and the other 1144 must read as
    // zero.
    EXPECT_EQ(Bytes(last.begin() + 904, last.end()), Bytes(1144, 0));
}

}  // namespace
}  // namespace TessaryV4
