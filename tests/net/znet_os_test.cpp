// Sockets, host:port texts and addresses: parsing and resolving without a
// lookup, the endpoint port rewrite, the ranking of the machine's IPv4
// addresses (pure and, inside a network namespace, from its interfaces with a
// default route) and the free port search.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/znet_ipv4.h"
#include "net/znet_os.h"
#include "net_test_util.h"
#include "platform/clock.h"

namespace {

TEST(ZNetOs, ParseHostport) {
    struct Case {
        const char* text;
        int rc;
        const char* host;
        int port;
    } cases[] = {
        {":7777", 0, "0.0.0.0", 7777},
        {"a:b:80", 0, "a:b", 80},
        {"10.0.0.5:0", 0, "10.0.0.5", 0},
        {"host:65535", 0, "host", 65535},
        {"host:65536", -1, "", 0},
        {"host:12x", -1, "", 0},
        {"host:", -1, "", 0},
        {"host", -1, "", 0},
        {"host:-1", -1, "", 0},
    };
    for (const Case& c : cases) {
        char host[64] = "";
        uint16_t port = 0;
        EXPECT_EQ(znet_os_parse_hostport(c.text, host, sizeof host, &port), c.rc) << c.text;
        // Host and port are compared only after success; the test sets no rule for what a failed
        // parse leaves in them.
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    uint16_t port = 0;
    // Room for three characters and the terminator, while "abcd" needs five bytes. The parser must
    // fail and not cut the host short.
    char small[4];
    EXPECT_EQ(znet_os_parse_hostport("abcd:1", small, sizeof small, &port), -1);  // host does not fit
    EXPECT_EQ(znet_os_parse_hostport("abcd:1", nullptr, 0, &port), 0);            // port only
    EXPECT_EQ(port, 1);
    EXPECT_EQ(znet_os_parse_hostport(nullptr, nullptr, 0, &port), -1);
    // The port output is required even when the text is good, whereas the host output may be left
    // out.
    EXPECT_EQ(znet_os_parse_hostport("a:1", nullptr, 0, nullptr), -1);
}

TEST(ZNetOs, ResolveWithoutLookup) {
    sockaddr_in a;
    for (const char* any : {"", "0.0.0.0"}) {
        ASSERT_EQ(znet_os_resolve_sockaddr(any, 7777, &a), 0) << any;
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
        // Address and port are stored in network byte order, so the checks convert with htonl and
        // ntohs.
        EXPECT_EQ(ntohs(a.sin_port), 7777);
    }
    // A null host is accepted like an empty one, but a null output further down is an error.
    ASSERT_EQ(znet_os_resolve_sockaddr(nullptr, 1, &a), 0);
    ASSERT_EQ(znet_os_resolve_sockaddr("127.0.0.1", 9, &a), 0);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(znet_os_resolve_sockaddr("127.0.0.1", 9, nullptr), -1);
    // "localhost" goes through the resolver, which answers from /etc/hosts.
    if (znet_os_resolve_sockaddr("localhost", 4000, &a) == 0) {
        EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(ntohs(a.sin_port), 4000);
    }
}

TEST(ZNetOs, EndpointSetPort) {
    struct Case {
        const char* before;
        // The capacity the function is told, which may be smaller than the real 64-byte buffer.
        // This lets the too-small cases run without any risk to memory around it.
        size_t capacity;
        int port;
        int rc;
        const char* after;
    } cases[] = {
        {"10.0.0.5:7777", 64, 7800, 0, "10.0.0.5:7800"},
        {"", 64, 7800, 0, "0.0.0.0:7800"},
        {":7777", 64, 7800, 0, "0.0.0.0:7800"},
        {"myhost", 64, 80, 0, "myhost:80"},
        {"myhost:bad", 64, 80, 0, "myhost:80"},
        {"10.0.0.5:7777", 13, 7800, -1, nullptr},  // 13 characters need 14 bytes
        {"10.0.0.5:7777", 64, 0, -1, nullptr},
        {"10.0.0.5:7777", 64, 65536, -1, nullptr},
        {"a:1", 3, 80, -1, nullptr},
    };
    for (const Case& c : cases) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s", c.before);
        EXPECT_EQ(znet_endpoint_set_port(buf, c.capacity, c.port), c.rc) << c.before;
        // A null after marks the failing cases, whose buffer contents are not checked.
        if (c.after) EXPECT_STREQ(buf, c.after) << c.before;
    }
}

uint32_t ip(const char* text) {
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

ZNetIpv4Candidate cand(const char* text, const char* ifname) {
    ZNetIpv4Candidate c{};
    c.address = ip(text);
    snprintf(c.ifname, sizeof c.ifname, "%s", ifname);
    return c;
}

// Reads the first n entries, so n must not exceed what was written. The ranking and enumerate
// calls return the full count even when the array is short, so their result fits here only if the
// capacity was large enough. A negative n gives an empty list.
std::vector<std::string> addresses(const ZNetIpv4Entry* e, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(e[i].address);
    return out;
}

TEST(ZNetIpv4, Ranking) {
    const ZNetIpv4Candidate in[] = {
        cand("169.254.3.4", "ll"),  cand("192.168.1.10", "lan"), cand("203.0.113.7", "pub"),
        cand("127.0.0.1", "lo"),    cand("100.64.0.9", "cgn"),   cand("0.0.0.5", "zero"),
        cand("224.0.0.1", "mcast"), cand("192.168.1.10", ""),    cand("10.1.2.3", ""),
    };
    ZNetIpv4Entry out[16];
    int n = znet_ipv4_normalize_candidates(in, std::size(in), ip("203.0.113.7"), out, 16);
    ASSERT_EQ(n, 6);  // 0.0.0.5 and 224.0.0.1 dropped, 192.168.1.10 counted once
    EXPECT_EQ(addresses(out, n), (std::vector<std::string>{"203.0.113.7", "10.1.2.3", "192.168.1.10",
                                                           "100.64.0.9", "169.254.3.4", "127.0.0.1"}));
    // The repeated 192.168.1.10: the empty name sorts first and shows as
    // "Unnamed interface"; 10.1.2.3 has no name either.
    EXPECT_STREQ(out[1].ifname, "Unnamed interface");
    EXPECT_STREQ(out[2].ifname, "Unnamed interface");

    // Without a known default route the public address ranks after the
    // link-local one.
    n = znet_ipv4_normalize_candidates(in, std::size(in), 0, out, 16);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(addresses(out, n), (std::vector<std::string>{"10.1.2.3", "192.168.1.10", "100.64.0.9",
                                                           "169.254.3.4", "127.0.0.1", "203.0.113.7"}));

    // A short output array still gets the count of every distinct address.
    n = znet_ipv4_normalize_candidates(in, std::size(in), 0, out, 2);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(znet_ipv4_normalize_candidates(nullptr, 3, 0, out, 2), -1);
    EXPECT_EQ(znet_ipv4_normalize_candidates(in, 1, 0, nullptr, 2), -1);
    // Null pointers are errors only together with a nonzero count or capacity; with both zero
    // there is nothing to do and the result is 0.
    EXPECT_EQ(znet_ipv4_normalize_candidates(nullptr, 0, 0, nullptr, 0), 0);
}

// Inside a namespace with three interfaces and a default route over the
// public one: the default-route probe finds it, and the order is default
// route, private, link-local, loopback.
TEST(ZNetIpv4, EnumerateInNamespace) {
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("zpub", "203.0.113.7/24") + " && " +
                      net_test::netns_add_interface("zlan", "192.168.1.10/24") + " && " +
                      net_test::netns_add_interface("zll", "169.254.3.4/16") +
                      " && ip route add default via 203.0.113.1 dev zpub");
    ZNetIpv4Entry out[8];
    const int n = znet_ipv4_enumerate(out, 8);
    // The three added interfaces and loopback, which is listed like the others.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(addresses(out, n),
              (std::vector<std::string>{"203.0.113.7", "192.168.1.10", "169.254.3.4", "127.0.0.1"}));
    EXPECT_STREQ(out[0].ifname, "zpub");
    EXPECT_STREQ(out[1].ifname, "zlan");
    EXPECT_STREQ(out[2].ifname, "zll");
    EXPECT_STREQ(out[3].ifname, "lo");
    // As with the ranking, a capacity of 1 does not lower the returned count.
    EXPECT_EQ(znet_ipv4_enumerate(out, 1), 4);
    EXPECT_EQ(znet_ipv4_enumerate(nullptr, 1), -1);
}

// An interface that is down is not listed.
TEST(ZNetIpv4, EnumerateSkipsDownInterfaces) {
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("zlan", "192.168.1.10/24") + " && " +
                      net_test::netns_add_interface("zdown", "10.9.9.9/24") + " && ip link set zdown down");
    ZNetIpv4Entry out[8];
    const int n = znet_ipv4_enumerate(out, 8);
    EXPECT_EQ(addresses(out, n), (std::vector<std::string>{"192.168.1.10", "127.0.0.1"}));
}

// In a fresh namespace every port is free, so the search is exact.
TEST(ZNetUdp, FindFreePortInNamespace) {
    ZNET_RUN_IN_NETNS("");
    // Zeros select the defaults, which the steps below pin down: start at 7777 and try 32 ports.
    EXPECT_EQ(znet_udp_find_free_port(0, 0), 7777);
    EXPECT_EQ(znet_udp_port_available(0), 0);
    EXPECT_EQ(znet_udp_port_available(65536), 0);
    std::vector<int64_t> held;
    // Takes 31 ports, 7777 to 7807, and keeps the sockets open in held; closing one would free its
    // port and change the search results below.
    for (int p = 7777; p <= 7807; ++p) {
        int64_t s = znet_os_socket_create_dgram();
        sockaddr_in a;
        znet_os_resolve_sockaddr("0.0.0.0", static_cast<uint16_t>(p), &a);
        ASSERT_EQ(znet_os_bind(s, &a), 0);
        held.push_back(s);
    }
    EXPECT_EQ(znet_udp_port_available(7790), 0);
    EXPECT_EQ(znet_udp_find_free_port(0, 0), 7808);  // the 32nd port tried
    {
        int64_t s = znet_os_socket_create_dgram();
        sockaddr_in a;
        znet_os_resolve_sockaddr("0.0.0.0", 7808, &a);
        ASSERT_EQ(znet_os_bind(s, &a), 0);
        // Now all 32 default candidates are taken, so the default search fails while a limit of 33
        // reaches 7809.
        held.push_back(s);
    }
    EXPECT_EQ(znet_udp_find_free_port(0, 0), -1);  // 7777..7808 only
    EXPECT_EQ(znet_udp_find_free_port(0, 33), 7809);
    // The first port tried is free and returned at once, although ten tries from here would run
    // past 65535.
    EXPECT_EQ(znet_udp_find_free_port(65535, 10), 65535);
    // By reference, because destroy takes a pointer to the handle and overwrites it.
    for (int64_t& s : held) znet_os_socket_destroy(&s);
}

TEST(ZNetOs, SocketsOnLoopback) {
    const int pa = net_test::free_port();
    const int pb = net_test::free_port(pa);
    int64_t a = znet_os_socket_create_dgram();
    int64_t b = znet_os_socket_create_dgram();
    ASSERT_TRUE(znet_os_socket_valid(a));
    sockaddr_in aa, ba;
    znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(pa), &aa);
    znet_os_resolve_sockaddr("127.0.0.1", static_cast<uint16_t>(pb), &ba);
    ASSERT_EQ(znet_os_bind(a, &aa), 0);
    ASSERT_EQ(znet_os_bind(b, &ba), 0);
    // Must come before the first receive: nothing has been sent yet, and a blocking socket would
    // wait there forever.
    ASSERT_EQ(znet_os_set_nonblocking(b), 0);

    uint8_t buf[64];
    int wb = 0;
    // The flag tells an empty queue from a real error, as both return -1. It is 1 now and must go
    // back to 0 on the successful receive below.
    EXPECT_EQ(znet_os_recvfrom(b, buf, sizeof buf, nullptr, &wb), -1);
    EXPECT_EQ(wb, 1);
    EXPECT_EQ(znet_os_poll_recv(b, 0), 0);
    EXPECT_EQ(znet_os_sendto(a, "ping", 4, &ba), 4);
    // The poll waits up to a second for the datagram, so the receive after it does not depend on
    // delivery being instant.
    EXPECT_EQ(znet_os_poll_recv(b, 1000), 1);
    sockaddr_in from{};
    EXPECT_EQ(znet_os_recvfrom(b, buf, sizeof buf, &from, &wb), 4);
    EXPECT_EQ(wb, 0);
    // The sender is the address a was bound to, which is why a is bound although it only sends.
    EXPECT_TRUE(znet_os_sockaddr_equal(&from, &aa));
    EXPECT_EQ(0, memcmp(buf, "ping", 4));

    znet_os_socket_destroy(&a);
    EXPECT_EQ(a, kZNetInvalidSocket);
    znet_os_socket_destroy(&a);  // twice is harmless
    znet_os_socket_destroy(nullptr);
    // An invalid handle gives -1, distinct from the 0 that means nothing arrived in time.
    EXPECT_EQ(znet_os_poll_recv(a, 0), -1);
    znet_os_socket_destroy(&b);
}

TEST(ZNetOs, ClocksSleepAndRandom) {
    const uint64_t wall = znet_os_wall_ms();
    EXPECT_GT(wall, 1600000000000ull);  // after September 2020
    const uint64_t t0 = plat_clock_now_ns();
    znet_os_sleep_micros(500);
    EXPECT_GE(plat_clock_now_ns() - t0, 500000u);
    const uint64_t m0 = znet_os_monotonic_ms();
    znet_os_sleep_micros(3000);
    // Leaves 1 ms of slack below the 3 ms slept.
    EXPECT_GE(znet_os_monotonic_ms() - m0, 2u);

    EXPECT_EQ(znet_os_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(znet_os_random_bytes(nullptr, 4), -1);
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_EQ(znet_os_random_bytes(a, sizeof a), 0);
    EXPECT_EQ(znet_os_random_bytes(b, sizeof b), 0);
    // Two equal draws of 32 bytes are practically impossible, but both arrays start as zeros and
    // would match if the call reported success without writing.
    EXPECT_NE(0, memcmp(a, b, sizeof a));
}

}  // namespace
