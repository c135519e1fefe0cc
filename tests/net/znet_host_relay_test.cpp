// The host relay's guest side and the reachability probe on loopback: the
// request schedule, the exact answer, path reports and their repeat times,
// target changes, and the host side's retry when the game port is taken
// (inside a network namespace, where port 7777 is ours).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nat_test_util.h"
#include "net/znet_host_relay.h"
#include "net/znet_os.h"
#include "net_test_util.h"

namespace {

// A host on loopback that reads probes and answers the ones it is told to.
struct FakeHost {
    // A loopback UDP socket that keeps the raw text of each datagram it reads, so tests can count
    // and compare requests. It reads only inside serve(), on the test's own thread; until then
    // requests wait in the socket's buffer.
    int64_t sock = kZNetInvalidSocket;
    int port = 0;
    std::vector<std::string> requests;
    FakeHost() {
        port = net_test::free_port();
        sock = znet_os_socket_create_dgram();
        sockaddr_in a{};
        znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(port), &a);
        znet_os_bind(sock, &a);
        // serve() reads until nothing is left, so a blocking socket would hang the test at the end
        // of that loop.
        znet_os_set_nonblocking(sock);
    }
    ~FakeHost() { znet_os_socket_destroy(&sock); }
    std::string target() const { return net_test::loopback(port); }
    // Reads what arrived; answers the newest request with `prefix` + its
    // nonce when asked.
    void serve(bool answer, const char* prefix = "VORNA_HOSTPROBE1_ACK ") {
        // The wait before reading lets the guest's datagram cross loopback, and the one at the end
        // lets the answer arrive before the guest's next update looks for it.
        znet_os_sleep_micros(5000);
        char buf[256];
        sockaddr_in from{};
        for (;;) {
            const int n = znet_os_recvfrom(sock, buf, sizeof buf, &from, nullptr);
            if (n < 0) break;
            requests.emplace_back(buf, static_cast<size_t>(n));
            if (answer) {
                // The first 17 characters are "VORNA_HOSTPROBE1 " with its space, so what follows
                // is the nonce. A request ending in "42" is answered with the prefix followed by
                // 42. Each request is answered as it is read, so back() is the one just stored.
                const std::string ack = prefix + requests.back().substr(17);
                znet_os_sendto(sock, ack.data(), static_cast<int>(ack.size()), &from);
            }
        }
        znet_os_sleep_micros(5000);
    }
};

using nat_test::Sent;

// Holds one relay in the guest role with the clock and outbox it uses. The clock is declared
// before the relay, so it exists when the relay is created, and the destructor body destroys the
// relay before the clock goes.
struct Guest {
    nat_test::ManualClock clock;
    ZNetHostRelay* relay = znet_host_relay_create();
    Sent sent;
    std::string target;
    bool with_callback = true;
    ~Guest() { znet_host_relay_destroy(&relay); }
    void update() {
        // The input is built anew on each call, so a test can change target or with_callback
        // between updates without keeping a stale c_str() pointer. The second field is 0 here and
        // 1 in the host-side test; the status reports role 2 and role 1 for them.
        ZNetHostRelayUpdate in{1, 0, 0, target.c_str(), nullptr, with_callback ? Sent::cb : nullptr, &sent};
        znet_host_relay_update(relay, &in);
    }
    ZNetHostRelayStatus status() {
        ZNetHostRelayStatus st{};
        znet_host_relay_status(relay, &st);
        return st;
    }
};

TEST(ZNetHostRelay, HostAnsweringTheThirdRequestIsDirectAndProbedAgainIn45s) {
    FakeHost host;
    Guest g;
    g.target = host.target();
    g.update();  // a new target opens the probe
    EXPECT_EQ(g.status().probe_active, 1u);
    EXPECT_STREQ(g.status().probe_target, g.target.c_str());
    for (int i = 0; i < 2; ++i) {
        // Two silent rounds move the clock from 0 to 800 ms, where the third request falls due.
        // The 400 ms step matches the request interval, so each round yields exactly one request.
        g.update();
        host.serve(false);
        g.clock.now += 400;
    }
    g.update();
    host.serve(true);
    ASSERT_EQ(host.requests.size(), 3u);
    EXPECT_EQ(host.requests[0].rfind("VORNA_HOSTPROBE1 ", 0), 0u);
    // One probe repeats the same nonce in all its requests, so an answer to an earlier request
    // would still match.
    EXPECT_EQ(host.requests[0], host.requests[2]);
    // The answer is already in the guest's socket; this update reads it, ends the probe and sends
    // the report, all at the same clock time.
    g.update();
    auto st = g.status();
    EXPECT_STREQ(st.path, "direct");
    EXPECT_EQ(st.path_reports, 1);
    EXPECT_EQ(st.probe_active, 0u);
    ASSERT_EQ(g.sent.texts.size(), 1u);
    EXPECT_EQ(g.sent.texts[0], "{\"op\":\"path_report\",\"path\":\"direct\"}");

    // The clock has not moved since the answer was read, so this stops 1 ms short of the 45 s wait
    // and the next step lands exactly on it.
    g.clock.now += 44999;
    g.update();
    EXPECT_EQ(g.status().probe_active, 0u);
    g.clock.now += 1;
    g.update();
    EXPECT_EQ(g.status().probe_active, 1u);

    // Cleared path: the next update probes at once.
    g.update();
    host.serve(true);
    g.update();
    // The second probe found "direct" again and was still reported, so an unchanged result is not
    // suppressed.
    EXPECT_EQ(g.status().path_reports, 2);
    // The clock stands still from here on, so the probe seen below can only come from the
    // clearing, not from the 45 s wait running out.
    znet_host_relay_path_cleared(g.relay);
    EXPECT_STREQ(g.status().path, "");
    g.update();
    EXPECT_EQ(g.status().probe_active, 1u);
}

TEST(ZNetHostRelay, SilentHostFailsAfterSixRequestsAndIsProbedAgainIn20s) {
    FakeHost host;
    Guest g;
    g.target = host.target();
    g.update();
    // Requests at 0, 400, ..., 2000 ms; the probe gives up at 2400.
    for (int t = 0; t <= 2000; t += 400) {
        g.update();
        host.serve(false);
        g.clock.now += 400;
    }
    EXPECT_EQ(host.requests.size(), 6u);
    // The loop's last step left the clock at 6 x 400 = 2400 without an update there. Stepping back
    // 1 ms checks that the sixth request also gets its full 400 ms to be answered.
    g.clock.now -= 1;  // 2399
    g.update();
    EXPECT_STREQ(g.status().path, "");
    g.clock.now += 1;
    g.update();
    EXPECT_STREQ(g.status().path, "fail");
    EXPECT_EQ(g.sent.texts.back(), "{\"op\":\"path_report\",\"path\":\"fail\"}");
    // The wait after a failure is 20 s counted from the update that gave up, against 45 s after a
    // success.
    g.clock.now += 19999;
    g.update();
    EXPECT_EQ(g.status().probe_active, 0u);
    g.clock.now += 1;
    g.update();
    EXPECT_EQ(g.status().probe_active, 1u);
}

TEST(ZNetHostRelay, ReportsNeedASuccessfulSend) {
    for (int mode = 0; mode < 2; ++mode) {  // no callback; a callback that fails
        FakeHost host;
        Guest g;
        g.target = host.target();
        // Mode 0 passes a null callback. Mode 1 passes one that returns 1, which the relay must
        // take as a failed send.
        g.with_callback = mode == 1;
        g.sent.rc = 1;
        g.update();
        g.update();
        host.serve(true);
        g.update();
        auto st = g.status();
        // The host did answer, so the probe is over, but the path is recorded only once its report
        // has gone out.
        EXPECT_STREQ(st.path, "") << mode;
        EXPECT_EQ(st.path_reports, 0) << mode;
        EXPECT_EQ(st.probe_active, 0u) << mode;
        // The expected count equals the mode: no text without a callback, and one with the failing
        // callback, which was called but did not succeed.
        EXPECT_EQ(g.sent.texts.size(), static_cast<size_t>(mode)) << mode;
        // The due time is still set: nothing before 45 s.
        g.clock.now += 44999;
        g.update();
        EXPECT_EQ(g.status().probe_active, 0u) << mode;
    }
}

TEST(ZNetHostRelay, WrongNonceIsIgnoredAndANewTargetRestartsAtOnce) {
    FakeHost host, other;
    Guest g;
    g.target = host.target();
    g.update();
    g.update();
    // serve() appends the real nonce after this extra 1, so a nonce of 42 comes back as 142. The
    // answer still ends in the right characters, and only a comparison of the whole nonce rejects
    // it.
    host.serve(true, "VORNA_HOSTPROBE1_ACK 1");  // the right prefix, another nonce
    g.update();
    EXPECT_EQ(g.status().probe_active, 1u);
    EXPECT_STREQ(g.status().path, "");

    // The first host's probe is still open here. Changing the target must replace it without
    // waiting for its 2400 ms to run out.
    g.target = other.target();
    g.update();
    auto st = g.status();
    EXPECT_EQ(st.probe_active, 1u);
    EXPECT_STREQ(st.probe_target, g.target.c_str());
    g.update();
    other.serve(true);
    g.update();
    EXPECT_STREQ(g.status().path, "direct");

    // An unparsable target is retried 20 s later; an empty one clears all.
    g.target = "127.0.0.1:0";
    g.update();
    EXPECT_EQ(g.status().probe_active, 0u);
    g.target = "";
    g.update();
    st = g.status();
    EXPECT_STREQ(st.probe_target, "");
    EXPECT_STREQ(st.path, "");
    // The role does not depend on having a target: it stays 2 for a guest whose target is empty.
    EXPECT_EQ(st.role, 2u);
}

TEST(ZNetHostRelay, ProbeArguments) {
    ZNetHostProbe* p = nullptr;
    // In turn: nothing at all, no host, port zero, no port, and a name under the reserved .invalid
    // domain, which never resolves. All share one handle, which must still be null after the last
    // failure.
    for (const char* bad : {"", ":7777", "127.0.0.1:0", "127.0.0.1", "name.invalid:7777"})
        EXPECT_EQ(znet_host_probe_open(&p, bad, 0), -1) << bad;
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(znet_host_probe_open(nullptr, "127.0.0.1:9", 0), -1);
    EXPECT_EQ(znet_host_probe_pump(nullptr), -1);
    ZNetHostRelayStatus st{};
    // A role that no status here reports is put in first, so reading 0 afterwards proves that the
    // call cleared the struct even without a relay.
    st.role = 7;
    znet_host_relay_status(nullptr, &st);
    EXPECT_EQ(st.role, 0u);
}

TEST(ZNetHostRelay, HostSideRetriesABusyPortEvery5s) {
    ZNET_RUN_IN_NETNS("");
    // The variable supplies the advertised endpoint, which is why the method reads "env" below. It
    // belongs to the whole process, so it is set before the relay exists and removed at the end.
    setenv("ZNET_HOST_RELAY_ENDPOINT", "192.0.2.1:7777", 1);
    nat_test::ManualClock clock;
    int64_t holder = znet_os_socket_create_dgram();
    sockaddr_in any{};
    znet_os_resolve_sockaddr(nullptr, 7777, &any);
    // The port must be held before the relay's first update, or that update would bind it and
    // there would be no retry to observe.
    ASSERT_EQ(znet_os_bind(holder, &any), 0);
    ZNetHostRelay* relay = znet_host_relay_create();
    Sent sent;
    ZNetHostRelayUpdate in{1, 1, 7777, nullptr, nullptr, Sent::cb, &sent};
    znet_host_relay_update(relay, &in);
    ZNetHostRelayStatus st{};
    znet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.message, "UDP port 7777 is in use; retrying.");
    EXPECT_EQ(st.role, 1u);
    // The port is free from now on, yet the message stays at 4999 ms: the relay tries again only
    // when its 5 s are up, not when the port opens.
    znet_os_socket_destroy(&holder);
    clock.now += 4999;
    znet_host_relay_update(relay, &in);
    znet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.message, "UDP port 7777 is in use; retrying.");
    clock.now += 1;
    znet_host_relay_update(relay, &in);
    znet_host_relay_status(relay, &st);
    EXPECT_STREQ(st.method, "env");
    EXPECT_STREQ(st.advertised, "192.0.2.1:7777");
    // The count covers all three updates, so the two that found the port busy, or were still
    // waiting, sent nothing.
    EXPECT_EQ(sent.texts.size(), 1u);

    // Releasing the port hands it to the game; the status stays.
    znet_host_relay_release_port(relay);
    int64_t game = znet_os_socket_create_dgram();
    // This bind succeeds only if the relay has really let go of its socket, since both use the
    // same address and port.
    EXPECT_EQ(znet_os_bind(game, &any), 0);
    znet_os_socket_destroy(&game);
    znet_host_relay_status(relay, &st);
    EXPECT_EQ(st.role, 1u);
    EXPECT_STREQ(st.endpoint, "192.0.2.1:7777");
    znet_host_relay_destroy(&relay);
    unsetenv("ZNET_HOST_RELAY_ENDPOINT");
}

}  // namespace
