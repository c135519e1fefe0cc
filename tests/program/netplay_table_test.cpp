// The host's netplay table: handed out only for two players, the
// mod-content members only with negotiation on, the online list empty
// while disconnected; the mod plan's package limit, the check of a room's
// package versions against a made catalogue and the room mod rows with what
// the host runs of each package; the launcher's window keeps drawing while
// a lobby server streams without end.

#include "program/netplay_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/ui_harness.h"
#include "net/net_test_util.h"
#include "mods/mod_netplay.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_host_values.h"
#include "netplay/lobby_state.h"
#include "program/launcher_game_info.h"
#include "program/netplay_table_internal.h"

namespace {

DoderoLauncherCGameInfo fill(int players) {
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Skyrend", "(USA)", players, false, false, 1, nullptr, 0, false);
    return info;
}

TEST(NetplayTable, OnlyTwoPlayerGamesGetTheTable) {
    g_netplay_content_negotiation = 0;
    DoderoLauncherCGameInfo one = fill(1);
    EXPECT_EQ(one.netplay, nullptr);
    EXPECT_EQ(one.netplay_available, 0);

    DoderoLauncherCGameInfo two = fill(2);
    ASSERT_NE(two.netplay, nullptr);
    const DoderoLauncherCNetplayCallbacks* t = two.netplay;
    EXPECT_NE(t->default_url, nullptr);
    EXPECT_NE(t->input_delay_set, nullptr);
    EXPECT_NE(t->memcard_offer_set, nullptr);
    // Negotiation off: every mod-content member stays empty.
    const void* content[] = {
        reinterpret_cast<const void*>(t->need_mods_count),
        reinterpret_cast<const void*>(t->need_mods_get),
        reinterpret_cast<const void*>(t->mod_xfer_start),
        reinterpret_cast<const void*>(t->mod_xfer_failed),
        reinterpret_cast<const void*>(t->push_match_caps),
        reinterpret_cast<const void*>(t->lobby_mods_count),
        reinterpret_cast<const void*>(t->lobby_mods_get),
        reinterpret_cast<const void*>(t->lobby_mods_can_download),
    };
    for (const void* m : content) EXPECT_EQ(m, nullptr);
    // Never provided by this host.
    EXPECT_EQ(t->link_lobby_available, nullptr);
    EXPECT_EQ(t->name_refused, nullptr);
    EXPECT_EQ(t->room_max_players, nullptr);

    EXPECT_EQ(t->online_count(t->user_data), 0);
    // A players list held from before is not counted while disconnected.
    const int held = g_lc.online_count;
    g_lc.online_count = 3;
    EXPECT_EQ(t->online_count(t->user_data), 0);
    g_lc.online_count = held;
    DoderoLauncherCNetplayOnlinePlayer p{};
    EXPECT_EQ(t->online_get(t->user_data, 0, &p), 0);
    EXPECT_EQ(t->spectator_slot(t->user_data, 0), -1);
    EXPECT_EQ(t->lobby_allow_spectators(t->user_data), 0);

    g_netplay_content_negotiation = 1;
    DoderoLauncherCGameInfo neg = fill(2);
    EXPECT_NE(neg.netplay->need_mods_count, nullptr);
    EXPECT_NE(neg.netplay->lobby_mods_missing, nullptr);
    EXPECT_EQ(neg.netplay->mod_xfer_start(nullptr), -1);
    g_netplay_content_negotiation = 0;
}

// A made catalogue: packages "pkg0".."pkgN" each with one enabled feature;
// "ver" lists extra installed versions of pkg0.
struct TableCatalogue {
    int packages = 0;
    std::string version = "1.1";
    std::vector<std::string> extra_versions;
};
TableCatalogue g_cat;

int cat_package_count(void*) { return g_cat.packages; }
int cat_package_get(void*, int i, DoderoLauncherCModPackage* out) {
    if (i < 0 || i >= g_cat.packages) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "pkg%d", i);
    std::snprintf(out->version, sizeof out->version, "%s", g_cat.version.c_str());
    std::snprintf(out->name, sizeof out->name, "Package %d", i);
    out->enabled = 1;
    return 1;
}
int cat_version_count(void*, const char*) { return static_cast<int>(g_cat.extra_versions.size()) + 1; }
int cat_version_get(void*, const char*, int i, DoderoLauncherCModVersion* out) {
    std::memset(out, 0, sizeof *out);
    const std::string v = i == 0 ? g_cat.version : g_cat.extra_versions.at(static_cast<std::size_t>(i - 1));
    std::snprintf(out->version, sizeof out->version, "%s", v.c_str());
    return 1;
}
int cat_feature_count(void*) { return g_cat.packages; }
int cat_feature_get(void*, int i, DoderoLauncherCModFeature* out) {
    if (i < 0 || i >= g_cat.packages) return 0;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->id, sizeof out->id, "feat%d", i);
    std::snprintf(out->package_id, sizeof out->package_id, "pkg%d", i);
    std::snprintf(out->name, sizeof out->name, "Feature %d", i);
    out->enabled = 1;
    return 1;
}

bool ready(const std::filesystem::path&, std::string*) { return true; }
std::string fingerprint(const std::filesystem::path&, std::string*) { return "fp-1234"; }
bool everywhere(const std::string&, const std::string&) { return false; }

// A reported chat line and the block list go to the lobby server through
// the table the launcher's chat panel and moderation list use.
TEST(NetplayTable, ReportsAndBlocksReachTheLobbyServer) {
    g_netplay_content_negotiation = 0;
    DoderoLauncherCGameInfo two = fill(2);
    const DoderoLauncherCNetplayCallbacks* t = two.netplay;
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->chat_report, nullptr);
    ASSERT_NE(t->set_blocks, nullptr);
    lobby_test::FakeLink link(true);
    const char* ids[] = {"m-17"};
    EXPECT_EQ(0, t->chat_report(t->user_data, ids, 1, "spam", "again"));
    EXPECT_EQ(0, t->set_blocks(t->user_data, "acct-a;;acct-b;"));
    const std::vector<std::string> sent = link.sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_NE(sent[0].find("\"op\":\"chat_report\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"mids\":[\"m-17\"]"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"reason\":\"spam\""), std::string::npos) << sent[0];
    EXPECT_EQ(sent[1], "{\"op\":\"set_blocks\",\"accounts\":[\"acct-a\",\"acct-b\"]}");
}

// Connects the lobby client, already upgraded, to the server end of a
// loopback TCP connection; that end's socket, or -1.
int np_stream_link() {
    psx_lobby_disconnect();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener);
        return -1;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool joined = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int server = joined ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    if (server < 0) {
        ::close(client);
        return -1;
    }
    g_lc.sock = client;
    g_lc.connected = 1;
    g_lc.upgraded = 1;
    std::strcpy(g_lc.player_id, "me");
    return server;
}

// A server that never stops sending: the launcher's netplay page, drawn
// frame after frame on the real table, pumps the lobby once a frame and
// each frame reads a bounded share of the stream, so the window keeps
// drawing and the server's lines appear as they come. (A pump that read
// until the server paused would hold the first frame for the whole stream.)
TEST(NetplayTable, TheWindowKeepsDrawingWhileAServerStreams) {
    ZNET_RUN_IN_NETNS("");
    g_netplay_content_negotiation = 0;
    DoderoLauncherCGameInfo two = fill(2);
    ASSERT_NE(two.netplay, nullptr);
    ui_test::PsxModel pm;
    // The pump keeps the account service on the lobby's server: its files
    // stay in the test's folder (this run is a process of its own).
    setenv("XDG_DATA_HOME", pm.dir_.path().c_str(), 1);
    ui_test::Headless ui(1280.0f, 800.0f);
    LauncherModel* m = pm.model.get();
    pm.ready_disc();
    m->netplay = two.netplay;
    m->netplay_available = true;
    m->netplay_mode = 2;
    m->view = 3;
    // A TCP link on loopback: its buffers hold megabytes, so the stream
    // stays ahead of the client however the threads are scheduled.
    const int server = np_stream_link();
    ASSERT_GE(server, 0);

    const std::string line =
        R"({"op":"server_chat","from_player_id":"s","from":"S","text":"flood flood flood"})";
    std::string burst;
    for (int i = 0; i < 64; ++i)
        burst += std::string{static_cast<char>(0x81), static_cast<char>(line.size())} + line;
    using Clock = std::chrono::steady_clock;
    const auto stream_end = Clock::now() + std::chrono::seconds(12);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Whole bursts only, so every frame the client reads is whole.
        while (!stop.load() && Clock::now() < stream_end) {
            std::size_t off = 0;
            while (off < burst.size() && !stop.load() && Clock::now() < stream_end) {
                pollfd p{server, POLLOUT, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const ssize_t n =
                    ::send(server, burst.data() + off, burst.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) off += static_cast<std::size_t>(n);
            }
        }
    });

    // Three seconds of frames while the stream runs.
    const auto until = Clock::now() + std::chrono::seconds(3);
    long long longest_ms = 0;
    int frames = 0;
    bool shown = false;
    while (Clock::now() < until) {
        const auto t0 = Clock::now();
        ui.frame([&] { draw_ui(m, ui.theme, 1280.0f); });
        longest_ms = std::max<long long>(
            longest_ms, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
        ++frames;
        shown = shown || ui.find(3, "flood flood flood") != nullptr;
    }
    const bool streaming = Clock::now() < stream_end;
    stop = true;
    writer.join();
    EXPECT_TRUE(streaming) << "the stream ended before the frames did";
    EXPECT_LT(longest_ms, 1000) << "one frame held the window for " << longest_ms << " ms";
    EXPECT_GE(frames, 10);
    EXPECT_TRUE(shown) << "the server's lines are drawn";
    EXPECT_EQ(1, psx_lobby_connected());
    psx_lobby_disconnect();
    ::close(server);
}

struct ModPlan : testing::Test {
    DoderoLauncherCModProvider provider{};
    NpModPlanServices saved = g_np_mod_plan_services;
    void SetUp() override {
        provider.package_count = cat_package_count;
        provider.package_get = cat_package_get;
        provider.version_count = cat_version_count;
        provider.version_get = cat_version_get;
        provider.feature_count = cat_feature_count;
        provider.feature_get = cat_feature_get;
        g_lnch_mod_provider = &provider;
        g_np_mod_plan_services = {ready, fingerprint, everywhere};
        g_cat = TableCatalogue{};
    }
    void TearDown() override {
        g_lnch_mod_provider = nullptr;
        g_np_mod_plan_services = saved;
    }
};

TEST_F(ModPlan, TwelvePackagesFitAndAThirteenthIsRefused) {
    g_cat.packages = 12;
    PsxLobbyMatchCaps caps{};
    ASSERT_EQ(ae_np_fill_caps_mod_plan(&caps), 1);
    EXPECT_EQ(caps.mod_count, 12);
    EXPECT_STREQ(caps.mods[11].id, "pkg11");
    EXPECT_STREQ(caps.mods[11].feats, "feat11");
    EXPECT_STREQ(caps.mod_plan_fp, "fp-1234");
    EXPECT_EQ(caps.mods[0].builtin, 1);

    g_cat.packages = 13;
    EXPECT_EQ(ae_np_fill_caps_mod_plan(&caps), 0);
    EXPECT_EQ(g_lnch_mod_plan_error, "too many enabled mods for lobby caps");
    EXPECT_EQ(caps.mod_count, 0);
}

TEST_F(ModPlan, RoomPackageVersionsAgainstWhatIsInstalled) {
    g_cat.packages = 1;
    struct {
        const char* id;
        const char* ver;
        std::vector<std::string> extra;
        int installed;
        const char* reason;
    } cases[] = {
        {"pkg0", "1.1", {}, 1, ""},
        {"pkg0", "", {}, 1, ""},
        {"pkg0", "1.2", {}, 0, "version mismatch"},
        {"pkg0", "1.2", {"1.2"}, 1, ""},
        {"pkg7", "1.1", {}, 0, "not installed"},
        {"", "1.1", {}, 0, ""},
    };
    for (const auto& c : cases) {
        g_cat.extra_versions = c.extra;
        PsxLobbyModPkg pkg{};
        std::snprintf(pkg.id, sizeof pkg.id, "%s", c.id);
        std::snprintf(pkg.ver, sizeof pkg.ver, "%s", c.ver);
        char reason[96] = "stale";
        EXPECT_EQ(ae_mod_pkg_installed(&pkg, reason, sizeof reason), c.installed) << c.id << " " << c.ver;
        EXPECT_STREQ(reason, c.reason) << c.id << " " << c.ver;
    }
}

// A room mod row names the features the room runs of its package, one a
// line: the catalogue's name where this machine has the feature, else the
// feature id; a package whose list is empty runs nothing to show.
TEST_F(ModPlan, RoomModRowsNameWhatTheHostRuns) {
    g_cat.packages = 1;
    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    caps.mod_count = 3;
    std::snprintf(caps.mods[0].id, sizeof caps.mods[0].id, "%s", "pkg0");
    std::snprintf(caps.mods[0].ver, sizeof caps.mods[0].ver, "%s", "1.1");
    std::snprintf(caps.mods[0].feats, sizeof caps.mods[0].feats, "%s", "feat0=scale~2+smooth~1,unknown");
    std::snprintf(caps.mods[1].id, sizeof caps.mods[1].id, "%s", "pkg9");
    // More features than the row holds: only whole lines are kept.
    std::string many;
    for (int i = 0; i < 40; ++i) many += (i ? ",feature" : "feature") + std::to_string(10 + i);
    std::snprintf(caps.mods[2].id, sizeof caps.mods[2].id, "%s", "pkg8");
    std::snprintf(caps.mods[2].feats, sizeof caps.mods[2].feats, "%s", many.c_str());
    psx_lobby_set_local_match_caps(&caps);

    DoderoLauncherCNetplayLobbyMod row{};
    ASSERT_EQ(ae_np_lobby_mods_get(0, &row), 1);
    EXPECT_STREQ(row.host_runs, "Feature 0\nunknown");
    EXPECT_EQ(row.installed, 1);
    EXPECT_STREQ(row.features, "feat0=scale~2+smooth~1,unknown");
    ASSERT_EQ(ae_np_lobby_mods_get(1, &row), 1);
    EXPECT_STREQ(row.host_runs, "");
    EXPECT_STREQ(row.status, "not installed");
    ASSERT_EQ(ae_np_lobby_mods_get(2, &row), 1);
    const std::string runs = row.host_runs;
    EXPECT_LT(runs.size(), sizeof row.host_runs);
    EXPECT_EQ(runs.rfind("feature10\nfeature11\n", 0), 0u);
    EXPECT_EQ(runs.size() % 10, 9u);  // whole "featureNN" lines only
    EXPECT_EQ(ae_np_lobby_mods_get(3, &row), 0);
    psx_lobby_set_local_match_caps(nullptr);
}

// The mod offer lists every installed version of every package, and
// nothing without content negotiation.
TEST_F(ModPlan, ModOfferListsInstalledVersions) {
    g_cat.packages = 2;
    g_cat.extra_versions = {"1.2"};
    psx_lobby_set_mod_offer(nullptr);
    g_netplay_content_negotiation = 0;
    ae_np_refresh_mod_offer();
    EXPECT_EQ(psx_lobby_mod_offer().valid, 0);
    g_netplay_content_negotiation = 1;
    ae_np_refresh_mod_offer();
    const LobbyModOffer offer = psx_lobby_mod_offer();
    ASSERT_EQ(offer.valid, 1);
    ASSERT_EQ(offer.count, 4);
    const char* want[4][2] = {{"pkg0", "1.1"}, {"pkg0", "1.2"}, {"pkg1", "1.1"}, {"pkg1", "1.2"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(offer.pkgs[i].id, want[i][0]);
        EXPECT_STREQ(offer.pkgs[i].ver, want[i][1]);
    }
    g_netplay_content_negotiation = 0;
    psx_lobby_set_mod_offer(nullptr);
}

// A room's settings carry the display aspect the title's netplay profile
// lets the mod runtime settle on: one it offers as asked, native for one it
// does not; without a profile the launcher's choice as it is.
TEST(NetplayRoomCaps, TheTitleProfileSettlesTheRoomsAspect) {
    static const PSXModNetplayProfile profile = {"sim", "1.0", 1, 0, 0, 0x3u /* native and 16:9 */};
    const struct {
        bool with_profile;
        int display_aspect;  // 1 16:9, 2 21:9, else 4:3
        int num, den;
    } cases[] = {{true, 1, 16, 9}, {true, 2, 4, 3}, {true, 0, 4, 3}, {false, 2, 21, 9}};
    for (const auto& c : cases) {
        TessaryV4::mod_netplay_profile_reset_for_tests();
        if (c.with_profile) ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        DoderoLauncherCSettings settings{};
        settings.display_aspect = c.display_aspect;
        const PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(&settings);
        EXPECT_EQ(caps.aspect_num, c.num) << c.with_profile << " " << c.display_aspect;
        EXPECT_EQ(caps.aspect_den, c.den) << c.with_profile << " " << c.display_aspect;
    }
    TessaryV4::mod_netplay_profile_reset_for_tests();
}

}  // namespace
