// The host port opener and the host relay's host side against the Python
// fake router, inside a network namespace behind a veth pair: UPnP mapping
// and its removal, the fallbacks to NAT-PMP and STUN, the game port choice,
// probe answers and the test overrides. A hand-moved clock runs the
// time-outs quickly while real sockets carry the traffic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "nat_test_util.h"
#include "net/znet_host_port.h"
#include "net/znet_host_port_detail.h"
#include "net/znet_host_relay.h"
#include "net/znet_os.h"
#include "net_test_util.h"

namespace {

// The machine is 10.77.0.2 on rt0; the router is 10.77.0.1 on the veth's
// other end, the default gateway.
const char* const kRouterNet =
    "ip link add rt0 type veth peer name rt0p || { echo 'no veth'; exit 77; }; "
    "ip addr add 10.77.0.2/24 dev rt0 && ip addr add 10.77.0.1/24 dev rt0p && ip link set rt0 up && "
    "ip link set rt0p up && ip route add default via 10.77.0.1 dev rt0 && ip route add 224.0.0.0/4 dev rt0";

const char kNoAddress[] =
    "Could not find a public address for this machine: the lobby server will relay the match.";

class Router {
public:
    Router(const test_common::TempDir& dir, std::vector<std::string> flags)
        : log_((dir.path() / "router.log").string()),
          ready_((dir.path() / "router.ready").string()),
          settled_((dir.path() / "router.settled").string()),
          wire_((dir.path() / "router.wire").string()) {
        std::remove(log_.c_str());
        std::remove(ready_.c_str());
        std::remove(settled_.c_str());
        std::remove(wire_.c_str());
        std::vector<std::string> argv = {"python3",   nat_test::script("fake_router.py"),
                                         "--gateway", "10.77.0.1",
                                         "--log",     log_,
                                         "--ready",   ready_,
                                         "--settled", settled_,
                                         "--wire",    wire_};
        argv.insert(argv.end(), flags.begin(), flags.end());
        child_ = std::make_unique<nat_test::Child>(argv);
        ok_ = nat_test::wait_for([&] { return !nat_test::read_text(ready_).empty(); }, 10000);
    }
    bool ok() const { return ok_; }
    std::string log() const { return nat_test::read_text(log_); }
    int count(const std::string& line) const {
        int n = 0;
        const std::string text = log();
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    // Every request as it reached the router, in order.
    std::vector<std::string> wire() const {
        std::vector<std::string> out;
        const std::string text = nat_test::read_text(wire_);
        for (size_t at = 0, end; (end = text.find('\x1e', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    }
    // True once the router has logged `request` and has done all it will
    // do at once for every request it logged.
    bool caught_up(const char* request) const {
        const std::string text = log();
        const auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
        return text.find(request) != std::string::npos && lines(nat_test::read_text(settled_)) >= lines(text);
    }

private:
    std::string log_, ready_, settled_, wire_;
    std::unique_ptr<nat_test::Child> child_;
    bool ok_ = false;
};

// Pumps until the opener is done, moving the clock 20 ms per round. The
// clock stands still while the router has not yet seen the request the
// opener's step waits on, or has not dealt with what it saw: a busy machine
// that is slow to run the router must not make a step time out early. A
// step the router has not caught up with in ten seconds of real time is let
// run on the clock, and the test shows what the router missed.
ZNetHostPortStatus run_opener(ZNetHostPort* h, nat_test::ManualClock& clock, const Router& router) {
    // What the router logs for the request of each step while it talks to
    // the router (STUN, the later steps, does not).
    static const char* const kAwaited[] = {
        "SSDP ",          "GET ",       "SOAP AddPortMapping ", "SOAP GetExternalIPAddress ",
        "NATPMP ADDRESS", "NATPMP MAP "};
    // Pumps once more and tells whether the router has caught up.
    const auto router_caught_up = [&] {
        znet_host_port_pump(h);
        return h->step < 0 || h->step > 5 || router.caught_up(kAwaited[h->step]);
    };
    ZNetHostPortStatus st{};
    int given_up = -1;  // the step the router did not catch up with
    for (int i = 0; i < 2000; ++i) {
        znet_host_port_pump(h);
        if (h->step != given_up && !nat_test::wait_for(router_caught_up, 10000)) given_up = h->step;
        znet_host_port_status(h, &st);
        if (st.done) break;
        znet_os_sleep_micros(1000);
        clock.now += 20;
    }
    return st;
}

using nat_test::Sent;

// The router's requests as a UPnP client sends them: the two SSDP searches,
// then for each HTTP request its request line, Host (the router's address
// and port), the client's User-Agent and the headers of a GET or of a SOAP
// 1.1 POST, and for a POST the envelope around the action and its arguments.
const char kServiceType[] = "urn:schemas-upnp-org:service:WANIPConnection:2";

std::string ssdp_search(const char* target) {
    return std::string(
               "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: "
               "2\r\nST: ") +
           target + "\r\n\r\n";
}

std::string soap_post(const char* action, const std::vector<std::pair<std::string, std::string>>& args) {
    std::string body =
        "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    body += std::string(action) + " xmlns:u=\"" + kServiceType + "\">";
    for (const auto& [name, value] : args) body += "<" + name + ">" + value + "</" + name + ">";
    body += std::string("</u:") + action + "></s:Body></s:Envelope>\r\n";
    return "POST /dev/ctl/IPConn HTTP/1.1\r\nHost: 10.77.0.1:5000\r\nUser-Agent: zell-net\r\n"
           "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" +
           std::string(kServiceType) + "#" + action + "\"\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST(ZNetHostPort, UpnpMapsThePortAdvertisesOnceAndLeaveRemovesIt) {
    ZNET_RUN_IN_NETNS(kRouterNet);
    test_common::TempDir dir("znet-router");
    Router router(dir, {});
    ASSERT_TRUE(router.ok());
    nat_test::ManualClock clock;
    Sent sent;
    ZNetHostRelay* relay = znet_host_relay_create();
    ZNetHostRelayUpdate in{1, 1, 7777, nullptr, nullptr, Sent::cb, &sent};
    ZNetHostRelayStatus st{};
    // The UPnP path waits on no time-out: the clock stands still until the
    // router has answered the last request of it.
    nat_test::wait_for(
        [&] {
            znet_host_relay_update(relay, &in);
            return router.caught_up("SOAP GetExternalIPAddress ");
        },
        10000);
    for (int i = 0; i < 2000 && st.advertised[0] == '\0'; ++i) {
        znet_host_relay_update(relay, &in);
        znet_host_relay_status(relay, &st);
        znet_os_sleep_micros(1000);
        clock.now += 20;
    }
    EXPECT_STREQ(st.method, "upnp");
    EXPECT_STREQ(st.phase, "done");
    EXPECT_STREQ(st.endpoint, "203.0.113.77:7777");
    EXPECT_STREQ(st.message, "Your router forwards UDP port 7777 (UPnP).");
    EXPECT_EQ(st.role, 1u);
    // The :2 service's relative control URL, joined to the description's folder.
    EXPECT_EQ(router.count("SOAP AddPortMapping /dev/ctl/IPConn 7777 7200"), 1) << router.log();
    EXPECT_EQ(router.count("SOAP GetExternalIPAddress /dev/ctl/IPConn"), 1);
    {
        const std::vector<std::string> wire = router.wire();
        const std::vector<std::string> want = {
            ssdp_search("urn:schemas-upnp-org:device:InternetGatewayDevice:1"),
            ssdp_search("urn:schemas-upnp-org:service:WANIPConnection:1"),
            "GET /dev/root.xml HTTP/1.1\r\nHost: 10.77.0.1:5000\r\nUser-Agent: zell-net\r\nAccept: "
            "text/xml\r\n"
            "Connection: close\r\n\r\n",
            soap_post("AddPortMapping", {{"NewRemoteHost", ""},
                                         {"NewExternalPort", "7777"},
                                         {"NewProtocol", "UDP"},
                                         {"NewInternalPort", "7777"},
                                         // Both veth ends live in this namespace: the
                                         // address the machine uses towards the router's
                                         // address is that address itself.
                                         {"NewInternalClient", "10.77.0.1"},
                                         {"NewEnabled", "1"},
                                         {"NewPortMappingDescription", "Vorna netplay host"},
                                         {"NewLeaseDuration", "7200"}}),
            soap_post("GetExternalIPAddress", {})};
        // The router may hear a multicast search once per group membership.
        std::vector<std::string> heard;
        for (const std::string& r : wire)
            if (std::find(heard.begin(), heard.end(), r) == heard.end()) heard.push_back(r);
        EXPECT_EQ(heard, want);
    }
    for (int i = 0; i < 3; ++i) znet_host_relay_update(relay, &in);
    ASSERT_EQ(sent.texts.size(), 1u);
    EXPECT_EQ(sent.texts[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"203.0.113.77:7777\"}");
    EXPECT_EQ(router.count("DeletePortMapping"), 0);
    znet_host_relay_leave(relay);
    EXPECT_EQ(router.count("SOAP DeletePortMapping /dev/ctl/IPConn 7777"), 1) << router.log();
    EXPECT_EQ(router.wire().back(),
              soap_post("DeletePortMapping",
                        {{"NewRemoteHost", ""}, {"NewExternalPort", "7777"}, {"NewProtocol", "UDP"}}));
    znet_host_relay_status(relay, &st);
    EXPECT_EQ(st.role, 0u);
    EXPECT_STREQ(st.endpoint, "");

    // Disabling keeps the mapping; a failed send is repeated.
    sent = Sent{};
    sent.rc = 1;
    znet_host_relay_update(relay, &in);
    for (int i = 0; i < 2000 && sent.texts.empty(); ++i) {
        znet_host_relay_update(relay, &in);
        znet_os_sleep_micros(1000);
        clock.now += 20;
    }
    ASSERT_EQ(sent.texts.size(), 1u);
    znet_host_relay_update(relay, &in);
    EXPECT_EQ(sent.texts.size(), 2u);
    in.enabled = 0;
    znet_host_relay_update(relay, &in);
    znet_host_relay_destroy(&relay);
    EXPECT_EQ(relay, nullptr);
    EXPECT_EQ(router.count("SOAP DeletePortMapping"), 1);
}

TEST(ZNetHostPort, RouterFailuresFallThroughToNatPmpAndStun) {
    ZNET_RUN_IN_NETNS(kRouterNet);
    test_common::TempDir dir("znet-router");
    nat_test::ManualClock clock;
    const char* natpmp_msg = "Your router forwards UDP port 8777 (NAT-PMP).";
    struct Case {
        std::vector<std::string> flags;
        const char* method;
        const char* endpoint;
        const char* message;
        const char* logged;  // a line the router must have seen
        const char* not_logged;
    } cases[] = {
        {{"--ssdp", "silent"},
         "nat-pmp",
         "198.51.100.9:8777",
         natpmp_msg,
         "NATPMP MAP 7777 7777 7200",
         "GET"},
        {{"--desc-status", "500"}, "nat-pmp", "198.51.100.9:8777", natpmp_msg, "GET /dev/root.xml", "SOAP"},
        {{"--desc-delay", "3"}, "nat-pmp", "198.51.100.9:8777", natpmp_msg, "GET /dev/root.xml", "SOAP"},
        {{"--external-ip", "0.0.0.0"},
         "nat-pmp",
         "198.51.100.9:8777",
         natpmp_msg,
         "SOAP AddPortMapping",
         "-"},
        {{"--ssdp", "foreign-location"}, "nat-pmp", "198.51.100.9:8777", natpmp_msg, "SSDP", "GET"},
        {{"--control", "http://10.77.0.1:5001/ctl"},
         "nat-pmp",
         "198.51.100.9:8777",
         natpmp_msg,
         "GET",
         "SOAP"},
        {{"--no-length"},
         "upnp",
         "203.0.113.77:7777",
         "Your router forwards UDP port 7777 (UPnP).",
         "SOAP GetExternalIPAddress",
         "NATPMP"},
        {{"--ssdp", "silent", "--natpmp", "code2"}, "", "", kNoAddress, "NATPMP MAP", "-"},
        {{"--ssdp", "silent", "--natpmp", "stranger"}, "", "", kNoAddress, "NATPMP ADDRESS", "NATPMP MAP"},
        {{"--ssdp", "silent", "--natpmp", "silent"}, "", "", kNoAddress, "NATPMP ADDRESS", "NATPMP MAP"},
    };
    for (const auto& c : cases) {
        const std::string what = c.flags[0] + " " + (c.flags.size() > 1 ? c.flags[1] : "");
        Router router(dir, c.flags);
        ASSERT_TRUE(router.ok()) << what;
        ZNetHostPort* h = nullptr;
        ASSERT_EQ(znet_host_port_open(&h, 7777, nullptr, 1), 0) << what;
        const auto st = run_opener(h, clock, router);
        EXPECT_EQ(st.done, 1u) << what;
        EXPECT_STREQ(st.method, c.method) << what;
        EXPECT_STREQ(st.endpoint, c.endpoint) << what;
        EXPECT_STREQ(st.message, c.message) << what;
        EXPECT_GE(router.count(c.logged), 1) << what << "\n" << router.log();
        EXPECT_EQ(router.count(c.not_logged), 0) << what << "\n" << router.log();
        znet_host_port_release(&h);
    }
}

TEST(ZNetHostPort, NatPmpMappingIsDeletedOnLeave) {
    ZNET_RUN_IN_NETNS(kRouterNet);
    test_common::TempDir dir("znet-router");
    Router router(dir, {"--ssdp", "silent"});
    ASSERT_TRUE(router.ok());
    nat_test::ManualClock clock;
    ZNetHostRelay* relay = znet_host_relay_create();
    ZNetHostRelayUpdate in{1, 1, 7777, nullptr, nullptr, nullptr, nullptr};
    ZNetHostRelayStatus st{};
    for (int i = 0; i < 2000 && st.endpoint[0] == '\0'; ++i) {
        znet_host_relay_update(relay, &in);
        znet_host_relay_status(relay, &st);
        // Once NAT-PMP runs, the clock stands still until the router has
        // answered the mapping request (a slow router must not time out).
        if (std::string(st.phase) == "nat-pmp")
            nat_test::wait_for(
                [&] {
                    znet_host_relay_update(relay, &in);
                    return router.caught_up("NATPMP MAP ");
                },
                10000);
        znet_os_sleep_micros(1000);
        clock.now += 20;
    }
    EXPECT_STREQ(st.method, "nat-pmp");
    znet_host_relay_leave(relay);
    EXPECT_TRUE(nat_test::wait_for([&] { return router.count("NATPMP MAP 7777 0 0") == 1; }, 2000))
        << router.log();
    znet_host_relay_destroy(&relay);
}

TEST(ZNetHostPort, GamePortChoiceProbesAndOverrides) {
    ZNET_RUN_IN_NETNS("");
    nat_test::ManualClock clock;
    int64_t holder = znet_os_socket_create_dgram();
    sockaddr_in any{};
    znet_os_resolve_sockaddr(nullptr, 7777, &any);
    ASSERT_EQ(znet_os_bind(holder, &any), 0);

    ZNetHostPort* h = nullptr;
    EXPECT_EQ(znet_host_port_open(&h, 7777, nullptr, 0), -2);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(znet_host_port_open(nullptr, 7777, nullptr, 0), -1);
    ASSERT_EQ(znet_host_port_open(&h, 0, nullptr, 0), 0);
    ZNetHostPortStatus st{};
    znet_host_port_status(h, &st);
    EXPECT_EQ(st.game_port, 7778);
    // No routers and no STUN server: done at once without an address.
    EXPECT_EQ(st.done, 1u);
    EXPECT_STREQ(st.message, kNoAddress);

    // Probes: 17 bytes and 252 bytes go unanswered, 251 bytes get 255.
    sockaddr_in to{};
    znet_os_resolve_sockaddr("127.0.0.1", 7778, &to);
    struct Case {
        size_t len;
        size_t answer;
    } cases[] = {{17, 0}, {252, 0}, {251, 255}, {18, 22}};
    int answered = 0;
    for (const auto& c : cases) {
        std::string probe = "VORNA_HOSTPROBE1 ";
        probe.resize(c.len, '7');
        znet_os_sendto(holder, probe.data(), static_cast<int>(probe.size()), &to);
        znet_os_sleep_micros(20000);
        znet_host_port_pump(h);
        char buf[512];
        const int n = znet_os_poll_recv(holder, 100) == 1
                          ? znet_os_recvfrom(holder, buf, sizeof buf, nullptr, nullptr)
                          : 0;
        EXPECT_EQ(static_cast<size_t>(n > 0 ? n : 0), c.answer) << c.len;
        if (c.answer) {
            ++answered;
            EXPECT_EQ(std::string(buf, 21), "VORNA_HOSTPROBE1_ACK ");
            EXPECT_EQ(std::string(buf + 21, c.len - 17), probe.substr(17));
        }
    }
    znet_host_port_status(h, &st);
    EXPECT_EQ(st.probe_answers, answered);
    znet_host_port_release(&h);
    EXPECT_EQ(h, nullptr);

    // The environment's overrides: routers off puts the opener in the STUN
    // step at once; a fixed endpoint finishes it.
    setenv("ZNET_HOST_RELAY_NO_ROUTER", "1", 1);
    ASSERT_EQ(znet_host_port_open(&h, 0, "127.0.0.1:9", 1), 0);
    znet_host_port_status(h, &st);
    EXPECT_STREQ(st.phase, "stun");
    znet_host_port_release(&h);
    unsetenv("ZNET_HOST_RELAY_NO_ROUTER");
    setenv("ZNET_HOST_RELAY_ENDPOINT", "192.0.2.1:4000", 1);
    ASSERT_EQ(znet_host_port_open(&h, 0, nullptr, 1), 0);
    znet_host_port_status(h, &st);
    EXPECT_EQ(st.done, 1u);
    EXPECT_STREQ(st.method, "env");
    EXPECT_STREQ(st.endpoint, "192.0.2.1:4000");
    EXPECT_STREQ(st.message, "Advertising ZNET_HOST_RELAY_ENDPOINT (test override).");
    znet_host_port_release(&h);
    unsetenv("ZNET_HOST_RELAY_ENDPOINT");
    znet_os_socket_destroy(&holder);
}

TEST(ZNetHostPort, StunFromTheGameSocket) {
    ZNET_RUN_IN_NETNS("");
    test_common::TempDir dir("znet-router");
    nat_test::ManualClock clock;
    const std::string port_file = (dir.path() / "port").string();
    for (const char* mode : {"both", "silent"}) {
        std::remove(port_file.c_str());
        nat_test::Child stun({"python3", nat_test::script("stun_responder.py"), "--port-file", port_file,
                              "--count-file", (dir.path() / "count").string(), "--mode", mode});
        ASSERT_TRUE(nat_test::wait_for([&] { return !nat_test::read_text(port_file).empty(); }, 10000));
        const std::string server = "127.0.0.1:" + nat_test::read_text(port_file);
        ZNetHostPort* h = nullptr;
        ASSERT_EQ(znet_host_port_open(&h, 0, server.c_str(), 0), 0);
        ZNetHostPortStatus st{};
        if (std::string(mode) == "both") {
            EXPECT_TRUE(nat_test::wait_for(
                [&] {
                    znet_host_port_pump(h);
                    znet_host_port_status(h, &st);
                    return st.done == 1;
                },
                10000));
            EXPECT_STREQ(st.method, "stun");
            EXPECT_STREQ(st.endpoint, "203.0.113.5:4242");
            EXPECT_STREQ(
                st.message,
                "No UPnP or NAT-PMP router answered. Players reach you only if UDP port 7777 is forwarded "
                "to this machine; otherwise the lobby server relays the match.");
        } else {
            // Requests at 0, 500 and 1000 ms; done without an answer at 1500.
            znet_host_port_status(h, &st);
            EXPECT_STREQ(st.phase, "stun");
            EXPECT_STREQ(st.message, "Opening UDP port 7777...");
            for (int t : {0, 500, 1000, 1499}) {
                clock.now = 5000000 + t;
                znet_host_port_pump(h);
            }
            // The responder counts what reached it in its own time (a busy
            // machine may take a while to run it).
            const auto counted = [&] {
                return std::atoi(nat_test::read_text((dir.path() / "count").string()).c_str());
            };
            EXPECT_TRUE(nat_test::wait_for([&] { return counted() >= 3; }, 10000));
            znet_os_sleep_micros(50000);
            EXPECT_EQ(counted(), 3);
            znet_host_port_status(h, &st);
            EXPECT_EQ(st.done, 0u);
            clock.now += 1;
            znet_host_port_pump(h);
            znet_host_port_status(h, &st);
            EXPECT_EQ(st.done, 1u);
            EXPECT_STREQ(st.endpoint, "");
            EXPECT_STREQ(st.message, kNoAddress);
        }
        znet_host_port_release(&h);
    }
}

}  // namespace
