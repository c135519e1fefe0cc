// Automatch: queueing and its local refusals, the server's automatch
// messages and errors as player texts, the offer's answer deadline, the
// 14-byte UDP latency probe against a socket of the test, and a whole match
// made by the test lobby server with a second, hand-written client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "net/net_test_util.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_fake_link.h"
#include "netplay/lobby_state.h"
#include "netplay/lobby_test_server.h"

namespace {

using lobby_test::FakeLink;

// Sixty-four characters, the fingerprint the fixture gives the client. The matchmaking test also
// sends it for its second player, so that both ask for the same disc.
const std::string kAutomatchFp(64, 'a');

// Hands one server message straight to the client's handler. No socket or pump is involved, so its
// effects can be checked on the next line.
void msg(const std::string& text) { handle_server_json(text.c_str()); }

// Builds a ruleset reply with ids r0, r1 and so on, labelled L0, L1. The probe text is pasted in
// as it is, so it must be a complete key and value with its own trailing comma, as probe_json()
// returns. No entry has a max_slots, which lets a test see the default.
std::string rulesets(int n, const std::string& probe = "") {
    std::string s = R"({"op":"automatch_rulesets_ok",)" + probe + R"("rulesets":[)";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += R"({"id":"r)" + std::to_string(i) + R"(","label":"L)" + std::to_string(i) + R"("})";
    }
    return s + "]}";
}

// Client state is global (g_lc and the clock shift), so each test begins with a new fake link, a
// welcome, a known game and disc, and an unshifted clock.
class Automatch : public ::testing::Test {
protected:
    void SetUp() override {
        link_ = std::make_unique<FakeLink>(false);
        // The id "me" matters later: a joined message lists it among the slots.
        msg(R"({"op":"welcome","player_id":"me"})");
        // Empties the outgoing queue after the welcome, so that a test comparing
        // FakeLink::queued() sees its own requests and nothing earlier.
        g_lc.out_count = 0;
        psx_lobby_set_game_identity("Skyrend", "1.0.2");
        psx_lobby_set_disc_fp(kAutomatchFp.c_str());
        g_lobby_clock_shift_ms = 0;
    }
    void TearDown() override {
        link_.reset();
        // A test may end with the clock still shifted, so the shift is taken back here too.
        g_lobby_clock_shift_ms = 0;
    }
    std::unique_ptr<FakeLink> link_;
};

TEST_F(Automatch, QueueingRefusalsAndTheExactRequest) {
    // Clears the fingerprint SetUp stored. The refusal that follows is made locally: the call
    // returns -1, the state becomes 4 (failed, with a text to show) and nothing is put in the
    // outgoing queue.
    g_lc.disc_fp[0] = '\0';
    EXPECT_EQ(-1, psx_lobby_automatch_queue("r0", 0, nullptr));
    EXPECT_EQ(4, psx_lobby_automatch_state());
    EXPECT_STREQ("this build cannot fingerprint its disc, so it cannot queue", psx_lobby_automatch_error());
    EXPECT_EQ(0, g_lc.out_count);
    EXPECT_EQ(-1, psx_lobby_automatch_queue("", 0, nullptr)) << "no ruleset to default to";

    psx_lobby_set_disc_fp(kAutomatchFp.c_str());
    // The exemption list is split at semicolons and at newlines, and empty items are dropped. So
    // "wide;;mod\"b\nlast" gives three names, and the quote inside the second is escaped in the
    // JSON. The second argument, 1, becomes mods_enabled true.
    ASSERT_EQ(0, psx_lobby_automatch_queue("r0", 1, "wide;;mod\"b\nlast"));
    EXPECT_EQ(
        std::vector<std::string>{
            R"({"op":"automatch_queue","titles":[{"game_name":"Skyrend","game_version":"1.0.2","disc_fp":")" +
            kAutomatchFp +
            R"(","ruleset_id":"r0","max_slots":2}],"mods_enabled":true,"mod_exempt":["wide","mod\"b","last"]})"},
        FakeLink::queued());
    // A request that goes out also clears the text left by the earlier refusal.
    EXPECT_STREQ("", psx_lobby_automatch_error());
    EXPECT_EQ(-1, psx_lobby_automatch_queue("r0", 0, nullptr)) << "the first request is unanswered";
    // The pool size is read from the entry in titles, not from the top level of the message.
    msg(R"({"op":"automatch_queued","ticket_id":"t1","titles":[{"game_name":"Skyrend","pool":5}]})");
    EXPECT_EQ(1, psx_lobby_automatch_state());
    EXPECT_EQ(5, psx_lobby_automatch_pool());
    EXPECT_EQ(-1, psx_lobby_automatch_queue("r0", 0, nullptr)) << "already searching";

    // Too many exemptions to declare.
    msg(R"({"op":"automatch_cancelled","reason":"cancelled"})");
    EXPECT_EQ(0, psx_lobby_automatch_state());
    std::string list;
    // Twenty names of 40 letters, each with a separator, make 820 characters. The request is
    // refused as a whole; the list is not cut short, which would leave out mods the player has.
    for (int i = 0; i < 20; ++i) list += std::string(40, static_cast<char>('a' + i)) + ";";
    EXPECT_EQ(-1, psx_lobby_automatch_queue("r0", 0, list.c_str()));
    EXPECT_STREQ("too many mod exemptions to declare", psx_lobby_automatch_error());
}

TEST_F(Automatch, RulesetsOfferAndItsAnswer) {
    std::string ten = rulesets(10);
    // Puts an entry with an empty id just before r3, making eleven in the message. If it took a
    // place in the list, index 3 would hold it and r3 would move to 4.
    ten.insert(ten.find(R"({"id":"r3")"), R"({"id":"","label":"blank"},)");
    msg(ten);
    EXPECT_EQ(1, psx_lobby_automatch_available());
    // The list keeps at most eight entries. Of the ten usable ones r0 to r7 stay, so index 8 below
    // is already past the end.
    ASSERT_EQ(8, psx_lobby_automatch_ruleset_count());
    AutomatchRuleset r;
    ASSERT_EQ(1, psx_lobby_automatch_ruleset_get(3, &r));
    EXPECT_STREQ("r3", r.id) << "the entry without an id is not counted";
    // The message gave no max_slots, so this is the default.
    EXPECT_EQ(2, r.max_slots);
    EXPECT_EQ(0, psx_lobby_automatch_ruleset_get(8, &r));

    // An empty ruleset id takes the first one.
    ASSERT_EQ(0, psx_lobby_automatch_queue(nullptr, 0, nullptr));
    EXPECT_NE(std::string::npos, std::string(g_lc.out_queue[0]).find(R"("ruleset_id":"r0")"));
    msg(R"({"op":"automatch_queued","ticket_id":"t1"})");
    msg(R"({"op":"automatch_status","queued_secs":12,"titles":[{"pool":3}]})");
    EXPECT_EQ(12, psx_lobby_automatch_queued_secs());
    EXPECT_EQ(3, psx_lobby_automatch_pool());

    // The match id holds an escaped quote, and accept_secs is an explicit 0. That 0 is kept and
    // not replaced by the default, and the offer can still be read.
    msg(R"({"op":"automatch_found","match_id":"m\"1","opponent":{"handle":"Vex","country":"NZ"},)"
        R"("est_rtt_ms":30,"accept_secs":0})");
    AutomatchFound f;
    ASSERT_EQ(1, psx_lobby_automatch_found_get(&f));
    EXPECT_STREQ("Vex", f.handle);
    EXPECT_EQ(30, f.est_rtt_ms);
    EXPECT_EQ(0, f.accept_secs);
    msg(R"({"op":"automatch_status","queued_secs":99})");
    EXPECT_EQ(12, psx_lobby_automatch_queued_secs()) << "status counts only while searching";

    // A second offer replaces the first, as the id m2 in the answer shows. Without accept_secs the
    // limit is 15 seconds: after a shift of 1500 ms 13.5 remain, shown as 14. The clock really
    // runs in this test, and rounding up leaves about half a second of slack before the result
    // would be 13.
    msg(R"({"op":"automatch_found","match_id":"m2","opponent":{"handle":"Vex"}})");
    g_lobby_clock_shift_ms = 1500;
    ASSERT_EQ(1, psx_lobby_automatch_found_get(&f));
    EXPECT_EQ(14, f.accept_secs) << "13.5 s left round up";
    g_lc.out_count = 0;
    ASSERT_EQ(0, psx_lobby_automatch_accept(1));
    EXPECT_EQ(std::vector<std::string>{R"({"op":"automatch_accept","match_id":"m2","accept":true})"},
              FakeLink::queued());
    // State 3 means accepted and waiting for the room. The offer is gone at once, so it can be
    // neither read nor answered a second time.
    EXPECT_EQ(3, psx_lobby_automatch_state());
    EXPECT_EQ(0, psx_lobby_automatch_found_get(&f));
    EXPECT_EQ(-1, psx_lobby_automatch_accept(1)) << "no offer waits";
    // The server places the player: an automatch room, automatch idle.
    msg(R"({"op":"joined","lobby_id":"L1","local_slot":1,"player_count":2,"host_player_id":"h",)"
        R"("slots":[{"slot":0,"player_id":"h"},{"slot":1,"player_id":"me"}]})");
    EXPECT_EQ(1, psx_lobby_automatch_room());
    EXPECT_EQ(0, psx_lobby_automatch_state());
    msg(R"({"op":"left"})");
    EXPECT_EQ(0, psx_lobby_automatch_room());
}

TEST_F(Automatch, ServerErrorsAndCancellationsBecomeTexts) {
    // One server message and the text the player should see. A cooldown with a number of seconds
    // puts the number in the text, and it takes precedence over the reason: a timeout with
    // cooldown_secs 60 shows the cooldown, not the lapsed offer.
    struct Case {
        const char* message;
        const char* text;  // null: automatch unchanged
    } cases[] = {
        {R"({"op":"error","code":"need_account"})", "Sign in to use automatch"},
        {R"({"op":"error","code":"automatch_off"})", "This server has no automatch queues"},
        {R"({"op":"error","code":"already_queued"})", "This account is already in a queue"},
        {R"({"op":"error","code":"already_in_lobby"})", "Leave the room first"},
        {R"({"op":"error","code":"unknown_ruleset"})", "That queue type is gone -- refresh"},
        {R"({"op":"error","code":"need_disc_fp"})",
         "The server needs a disc fingerprint this build did not send"},
        {R"({"op":"error","code":"version_not_pooled"})", "This release is not the one this queue pools"},
        {R"({"op":"error","code":"mods_not_pooled"})", "Turn off sim-affecting mods to queue"},
        {R"({"op":"error","code":"mod_not_approved"})",
         "A mod exemption is not on this queue's approved list"},
        {R"({"op":"error","code":"slots_not_pooled"})", "Automatch is two-player only"},
        {R"({"op":"error","code":"queue_full"})", "The queue is full -- try again shortly"},
        {R"({"op":"error","code":"cooldown","retry_secs":30})", "30 Second Cooldown For Declining"},
        {R"({"op":"error","code":"cooldown"})", "Cooldown For Declining"},
        {R"({"op":"error","code":"bad_password"})", nullptr},
        {R"({"op":"automatch_cancelled","reason":"timeout"})", "The offer lapsed before you answered"},
        {R"({"op":"automatch_cancelled","reason":"timeout","cooldown_secs":60})",
         "60 Second Cooldown For Declining"},
        {R"({"op":"automatch_cancelled","reason":"declined","cooldown_secs":5})",
         "5 Second Cooldown For Declining"},
        {R"({"op":"automatch_requeue","queued":false})", "The server is out of rooms -- try again shortly"},
    };
    for (const Case& c : cases) {
        // Returns automatch to idle whatever the row before left behind, a failure or an
        // unanswered request. Otherwise the queue call below could be refused. A reason the client
        // has no text for does not count as a failure.
        msg(R"({"op":"automatch_cancelled","reason":"x"})");
        ASSERT_EQ(0, psx_lobby_automatch_queue("r0", 0, nullptr)) << c.message;
        // Capturing starts after the request is queued, so the comparison below covers exactly
        // what this one message prints.
        testing::internal::CaptureStderr();
        msg(c.message);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.text) {
            EXPECT_EQ(4, psx_lobby_automatch_state()) << c.message;
            EXPECT_STREQ(c.text, psx_lobby_automatch_error()) << c.message;
            EXPECT_EQ(std::string("psx_lobby: automatch failed: ") + c.text + "\n", err) << c.message;
        } else {
            // The state is 0 because a request that was sent but not answered does not yet count
            // as searching. An unrelated code leaves it so and is stored raw as the general lobby
            // error.
            EXPECT_EQ(0, psx_lobby_automatch_state()) << c.message;
            EXPECT_STREQ("bad_password", psx_lobby_last_error());
        }
        g_lc.out_count = 0;
    }
    // Outside an attempt an automatch code is an ordinary error.
    msg(R"({"op":"automatch_cancelled","reason":"x"})");
    msg(R"({"op":"error","code":"queue_full"})");
    EXPECT_EQ(0, psx_lobby_automatch_state());
    EXPECT_STREQ("queue_full", psx_lobby_last_error());
}

// The probe server is a UDP socket of the test. The client's clock stands
// still, so the time-out is placed to the millisecond however slowly the
// test runs.
class AutomatchProbe : public Automatch {
protected:
    void SetUp() override {
        Automatch::SetUp();
        // Runs after the base SetUp, which sets the shift to 0. The stopped time is stored without
        // the shift, because the tests move the clock by changing the shift on top of it.
        g_lobby_clock_stopped_ms = lobby_now_ms() - g_lobby_clock_shift_ms;
        // Non-blocking, so that take() can poll with a limit instead of hanging when no datagram
        // comes.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname then tells which one, for use in
        // the probe's endpoint.
        ASSERT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a));
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    void TearDown() override {
        ::close(fd_);
        // Zero lets the clock run again for the tests that follow.
        g_lobby_clock_stopped_ms = 0;
        Automatch::TearDown();
    }
    // The magic 305419896 is 0x12345678, which the test below expects as the bytes 78 56 34 12,
    // lowest first. The text ends with a comma because rulesets() puts it directly before its own
    // key.
    std::string probe_json() const {
        return R"("probe":{"endpoint":"127.0.0.1:)" + std::to_string(port_) +
               R"(","magic":305419896,"type":7},)";
    }
    // The datagram the client sent, and where from.
    std::vector<unsigned char> take(sockaddr_in* from) {
        unsigned char d[64];
        socklen_t len = sizeof *from;
        // Waits at most about a second, 200 tries of 5 ms. On failure the result is empty, so the
        // caller's size check fails.
        for (int i = 0; i < 200; ++i) {
            const ssize_t n = ::recvfrom(fd_, d, sizeof d, 0, reinterpret_cast<sockaddr*>(from), &len);
            if (n > 0) return {d, d + n};
            usleep(5000);
        }
        return {};
    }
    void answer(std::vector<unsigned char> d, const sockaddr_in& to) {
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // The pump is called straight after this, so the pause gives loopback time to deliver the
        // datagram.
        usleep(20000);
    }
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(AutomatchProbe, OneDatagramItsNonceAndTheTwoSecondLimit) {
    // The probe goes out while the ruleset message is handled; no pump is needed before take().
    msg(rulesets(1, probe_json()));
    sockaddr_in from{};
    std::vector<unsigned char> d = take(&from);
    ASSERT_EQ(14u, d.size());
    // Layout of the 14 bytes: magic in 0 to 3, type in 4 and 5, nonce in 6 to 9, zeros in 10 to
    // 13. Both numbers are little-endian.
    const std::vector<unsigned char> head = {0x78, 0x56, 0x34, 0x12, 7, 0};
    EXPECT_EQ(head, std::vector<unsigned char>(d.begin(), d.begin() + 6));
    EXPECT_EQ(std::vector<unsigned char>(4, 0), std::vector<unsigned char>(d.begin() + 10, d.end()));

    // A wrong nonce and a short datagram are ignored.
    std::vector<unsigned char> wrong = d;
    // Byte 6 is the first of the nonce, so magic and type stay right and the nonce alone is wrong.
    // The short datagram below stops after nine bytes, inside the nonce.
    wrong[6] ^= 0xFF;
    answer(wrong, from);
    answer({d.begin(), d.begin() + 9}, from);
    lobby_automatch_pump_probe();
    EXPECT_EQ(-1, psx_lobby_automatch_rtt_ms());
    // The right datagram from another address is not the endpoint's answer.
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(other, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    usleep(20000);
    lobby_automatch_pump_probe();
    EXPECT_EQ(-1, psx_lobby_automatch_rtt_ms());
    ::close(other);
    // The answer comes late (3 s) but before the time-out check: 2000.
    ASSERT_EQ(0, psx_lobby_automatch_queue("r0", 0, nullptr));
    msg(R"({"op":"automatch_queued","ticket_id":"t1"})");
    g_lc.out_count = 0;
    answer(d, from);
    // The answer already lies in the client's socket when the clock jumps. The pump must read
    // before it checks the time-out, or this answer would be lost. The measured 3000 ms are
    // limited to 2000.
    g_lobby_clock_shift_ms = 3000;
    testing::internal::CaptureStderr();
    lobby_automatch_pump_probe();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2000, psx_lobby_automatch_rtt_ms());
    EXPECT_NE(std::string::npos,
              err.find("psx_lobby: automatch probe 127.0.0.1:" + std::to_string(port_) + " rtt=2000 ms"))
        << err;
    // The queue request left before the latency was known, so while searching the client sends it
    // afterwards in a message of its own.
    EXPECT_EQ(std::vector<std::string>{R"({"op":"automatch_rtt","rtt_ms":2000})"}, FakeLink::queued());

    // A new connection forgets the latency; this probe is never answered.
    msg(R"({"op":"welcome","player_id":"me"})");
    // Must come before the new probe, whose start time is taken from this clock.
    g_lobby_clock_shift_ms = 0;
    msg(rulesets(1, probe_json()));
    ASSERT_EQ(14u, take(&from).size());
    // Exactly 2000 ms is still in time. This pump runs before capturing starts, so a time-out one
    // millisecond early would print its line here and leave the captured text empty.
    g_lobby_clock_shift_ms = 2000;
    lobby_automatch_pump_probe();
    testing::internal::CaptureStderr();
    g_lobby_clock_shift_ms = 2001;
    lobby_automatch_pump_probe();
    EXPECT_EQ("psx_lobby: automatch probe timed out (127.0.0.1:" + std::to_string(port_) +
                  ") -- queueing without a latency estimate\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(-1, psx_lobby_automatch_rtt_ms());
    // Queued without a latency: no "rtt_ms" key.
    g_lc.out_count = 0;
    psx_lobby_set_disc_fp(kAutomatchFp.c_str());
    // Accepted although the client was searching before the second welcome, so a new connection
    // ends the old search as well. A probe without an answer does not stop a player from queueing.
    ASSERT_EQ(0, psx_lobby_automatch_queue("r0", 0, nullptr));
    EXPECT_EQ(std::string::npos, std::string(g_lc.out_queue[0]).find("rtt_ms"));
}

// Here the client talks to a running server over real sockets and is moved on by psx_lobby_pump().
// Each step therefore waits for a visible change of state before the next one starts.
TEST(AutomatchServer, TwoPlayersAreMatchedAndPlacedInARoom) {
    using namespace lobby_test;
    ZNET_RUN_IN_NETNS("");
    NEED_SERVER();
    test_common::TempDir dir("automatch");
    LobbyServer server(dir.path(), {"--probe-port", "9001", "--rulesets", "3"});
    ASSERT_TRUE(server.start());
    psx_lobby_disconnect();
    psx_lobby_set_display_name("Tarn");
    psx_lobby_set_game_identity("Skyrend", "1.0.2");
    psx_lobby_set_disc_fp(kAutomatchFp.c_str());
    // Pumps the client before each look at the condition; without that the awaited message would
    // not be processed.
    auto pump_until = [](const std::function<bool()>& done) {
        return wait_for(
            [&] {
                psx_lobby_pump();
                return done();
            },
            10000);
    };
    ASSERT_EQ(0, psx_lobby_connect(url().c_str()));
    ASSERT_TRUE(pump_until([] { return psx_lobby_player_id()[0] != 0; }));
    ASSERT_EQ(0, psx_lobby_automatch_request_rulesets());
    psx_lobby_pump();
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_available() == 1; }));
    EXPECT_EQ(3, psx_lobby_automatch_ruleset_count());
    // The server's echo answers the probe the rulesets started.
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_rtt_ms() >= 0; }));
    // Queued after the latency is known, so that the request itself can carry it; the log check at
    // the end depends on this order.
    ASSERT_EQ(0, psx_lobby_automatch_queue("r2", 0, ""));
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_state() == 1; }));

    lobby_test::RawClient vex;
    ASSERT_TRUE(vex.open(kPort));
    // The client's pump is passed in so that it keeps running while the test waits for a message
    // to the other player.
    ASSERT_FALSE(vex.wait_op("welcome", psx_lobby_pump).empty());
    vex.say(R"({"op":"hello","display_name":"Vex","game_name":"Skyrend"})");
    // This request has the same game, fingerprint and ruleset as the client's, and the server
    // pairs the two although it names no game version.
    vex.say(R"({"op":"automatch_queue","titles":[{"game_name":"Skyrend","disc_fp":")" + kAutomatchFp +
            R"(","ruleset_id":"r2","max_slots":2}],"mods_enabled":false,"mod_exempt":[]})");
    const std::string found = vex.wait_op("automatch_found", psx_lobby_pump);
    ASSERT_FALSE(found.empty());
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_state() == 2; }));
    AutomatchFound f;
    ASSERT_EQ(1, psx_lobby_automatch_found_get(&f));
    EXPECT_STREQ("Vex", f.handle);
    ASSERT_EQ(0, psx_lobby_automatch_accept(1));
    char match_id[40] = "";
    // The second player must answer with the id from its own offer. It is pasted into the JSON
    // below without escaping, which suits an id without quotes or backslashes.
    psx_lobby_json_str(found.c_str(), "match_id", match_id, sizeof match_id);
    vex.say(std::string(R"({"op":"automatch_accept","match_id":")") + match_id + R"(","accept":true})");
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() == 1; }));
    EXPECT_EQ(1, psx_lobby_automatch_room());
    EXPECT_EQ(0, psx_lobby_automatch_state());
    EXPECT_EQ(2, psx_lobby_member_count());

    const std::string log = server.log();
    // The first such entry is the client's, since the other player queued later and sent no
    // latency. The opening quote in the search for "rtt_ms" keeps it from matching est_rtt_ms in
    // an offer.
    const size_t queue = log.find(R"("op":"automatch_queue")");
    ASSERT_NE(std::string::npos, queue) << log;
    EXPECT_NE(std::string::npos, log.find(R"("rtt_ms":)", queue))
        << "the measured latency went with the queue";
    psx_lobby_disconnect();
}

}  // namespace
