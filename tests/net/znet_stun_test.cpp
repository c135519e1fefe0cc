// The STUN client: the binding-response parser on crafted datagrams, and
// discovery against the Python responder on loopback (good, malformed,
// foreign and silent servers, the pause schedule) and against coturn inside
// a network namespace.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/temp_dir.h"
#include "nat_test_util.h"
#include "net/znet_os.h"
#include "net/znet_stun.h"
#include "net_test_util.h"

namespace {

// Checks the STUN client on two levels. The helpers below assemble binding responses byte by byte,
// sound or broken in one chosen place, and the first test hands them straight to the parser with
// this transaction id. The other tests run discovery over real sockets: a server process is
// started, its port goes into a ZNetStunConfig, and the discover call blocks until it has a
// result. The Python responder reports through two files, its port and its request count, so a
// test can tell how often the client really sent. Those tests measure real time.
const uint8_t kTx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Network byte order. Only the low 16 bits of x are written, which put32 relies on for its lower
// half.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
}

// Builds a 12-byte address attribute. For type 0x0020 the port is masked with the upper half of
// the cookie and the address with all of it: port 4242 is 0x1092 and goes out as 0x3180. The
// family is just a byte here; passing 2 leaves the value at IPv4 length.
std::vector<uint8_t> addr_attr(uint16_t type, uint32_t addr, uint16_t port, uint8_t family = 1) {
    std::vector<uint8_t> v;
    put16(v, type);
    // The length counts the value alone, without the four bytes of type and length.
    put16(v, 8);
    v.push_back(0);
    v.push_back(family);
    put16(v, type == 0x0020 ? port ^ 0x2112 : port);
    put32(v, type == 0x0020 ? addr ^ 0x2112A442u : addr);
    return v;
}

// The stated length and the bytes that follow are set apart, so that an attribute can be padded (5
// stated, 8 present) or cut short (5 stated, 4 present).
std::vector<uint8_t> raw_attr(uint16_t type, uint16_t len, size_t bytes) {
    std::vector<uint8_t> v;
    put16(v, type);
    put16(v, len);
    v.resize(v.size() + bytes, 0xEE);
    return v;
}

// A negative length_field writes the true body size; any other value is written as it is, to
// contradict the body. The header takes 20 bytes: type, length, cookie and the 12 bytes that tx
// must point to.
std::vector<uint8_t> response(const std::vector<std::vector<uint8_t>>& attrs, int length_field = -1,
                              const uint8_t* tx = kTx, uint16_t type = 0x0101,
                              uint32_t cookie = 0x2112A442u) {
    std::vector<uint8_t> body;
    for (auto& a : attrs) body.insert(body.end(), a.begin(), a.end());
    std::vector<uint8_t> v;
    put16(v, type);
    put16(v, length_field < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length_field));
    put32(v, cookie);
    v.insert(v.end(), tx, tx + 12);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// Packs the first octet into the top byte, the form in which the parser returns addresses.
constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(ZNetStun, ParseBindingResponses) {
    const uint8_t other_tx[12] = {9};
    const auto xor_a = addr_attr(0x0020, ip(203, 0, 113, 5), 4242);
    const auto mapped_a = addr_attr(0x0001, ip(198, 51, 100, 7), 1111);
    // In the first row the plain address precedes the masked one, so taking the first match would
    // fail. A masked port of 0 travels as 0x2112 and is refused only after unmasking. The row with
    // a cut attribute begins with a good address and is still refused, so the whole list has to be
    // sound.
    struct Case {
        const char* what;
        std::vector<uint8_t> d;
        // 0 is an address found, 1 a response to another transaction, -1 anything refused.
        int rc;
        uint32_t addr;
        uint16_t port;
    } cases[] = {
        {"XOR-MAPPED wins over MAPPED", response({mapped_a, xor_a}), 0, ip(203, 0, 113, 5), 4242},
        {"MAPPED alone", response({mapped_a}), 0, ip(198, 51, 100, 7), 1111},
        {"highest unicast first octet", response({addr_attr(0x0001, ip(223, 1, 1, 1), 9)}), 0,
         ip(223, 1, 1, 1), 9},
        {"unknown attribute of length 5 skipped as 8", response({raw_attr(0x8022, 5, 8), xor_a}), 0,
         ip(203, 0, 113, 5), 4242},
        {"another transaction", response({xor_a}, -1, other_tx), 1, 0, 0},
        {"XOR port encoded as 0x2112", response({addr_attr(0x0020, ip(203, 0, 113, 5), 0)}), -1, 0, 0},
        {"MAPPED port 0", response({addr_attr(0x0001, ip(198, 51, 100, 7), 0)}), -1, 0, 0},
        {"MAPPED 0.x.x.x", response({addr_attr(0x0001, ip(0, 1, 2, 3), 80)}), -1, 0, 0},
        {"MAPPED 224.x.x.x", response({addr_attr(0x0001, ip(224, 0, 0, 1), 80)}), -1, 0, 0},
        {"IPv6 family", response({addr_attr(0x0020, ip(203, 0, 113, 5), 80, 2)}), -1, 0, 0},
        {"attribute longer than what is left", response({xor_a, raw_attr(0x8022, 5, 4)}), -1, 0, 0},
        {"length field 6 with the bytes there", response({raw_attr(0x8022, 2, 2)}, 6), -1, 0, 0},
        {"length field larger than the datagram", response({xor_a}, 16), -1, 0, 0},
        {"no address attribute", response({raw_attr(0x8022, 4, 4)}), -1, 0, 0},
        {"empty response", response({}), -1, 0, 0},
        {"binding request type", response({xor_a}, -1, kTx, 0x0001), -1, 0, 0},
        {"wrong cookie", response({xor_a}, -1, kTx, 0x0101, 0x2112A443u), -1, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0;
        uint16_t p = 0;
        EXPECT_EQ(znet_stun_parse_binding_response_ex(c.d.data(), c.d.size(), kTx, &a, &p), c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(a, c.addr) << c.what;
            EXPECT_EQ(p, c.port) << c.what;
        }
    }
    const auto good = response({xor_a});
    uint32_t a = 0;
    // 19 bytes are one short of the header, though the buffer behind the pointer is complete.
    EXPECT_EQ(znet_stun_parse_binding_response(good.data(), 19, kTx, &a), -1);
    EXPECT_EQ(znet_stun_parse_binding_response(good.data(), good.size(), kTx, nullptr), -1);
    EXPECT_EQ(znet_stun_parse_binding_response(good.data(), good.size(), kTx, &a), 0);
    EXPECT_EQ(a, ip(203, 0, 113, 5));
}

// The Python responder on 127.0.0.1 in one of its modes.
class Responder {
public:
    // The initialisers clear both files before the child starts. Several responders share one
    // directory in turn, and a port left by the previous one would otherwise end the wait at once
    // with the wrong number.
    Responder(const test_common::TempDir& dir, const char* mode)
        : port_file_(fresh(dir, "port")),
          count_file_(fresh(dir, "count")),
          child_({"python3", nat_test::script("stun_responder.py"), "--port-file", port_file_, "--count-file",
                  count_file_, "--mode", mode}) {
        // A port file still empty after 10 s parses to 0, which the first discovery test checks
        // for.
        nat_test::wait_for([&] { return !nat_test::read_text(port_file_).empty(); }, 10000);
        port_ = static_cast<uint16_t>(std::atoi(nat_test::read_text(port_file_).c_str()));
    }
    uint16_t port() const { return port_; }
    // Reads the file anew on each call, so a test can poll it while the child is still counting.
    int requests() const { return std::atoi(nat_test::read_text(count_file_).c_str()); }
    ZNetStunConfig config(int timeout_ms) const { return ZNetStunConfig{"127.0.0.1", port_, timeout_ms}; }

private:
    // Removing a file that does not exist is no error, so the first responder in a directory needs
    // no special case.
    static std::string fresh(const test_common::TempDir& dir, const char* name) {
        std::filesystem::remove(dir.path() / name);
        return (dir.path() / name).string();
    }
    // Must stay above child_: members are initialised in declaration order, and the child's
    // arguments use both paths.
    std::string port_file_, count_file_;
    nat_test::Child child_;
    uint16_t port_ = 0;
};

TEST(ZNetStun, DiscoversTheMappedAddressAndEndpoint) {
    test_common::TempDir dir("znet-stun");
    Responder r(dir, "both");
    ASSERT_NE(r.port(), 0);
    const auto c = r.config(1000);
    // Filled beforehand, so the comparison passes only if the call wrote its result.
    char out[64] = "stale";
    EXPECT_EQ(znet_external_ipv4_discover(&c, out, sizeof out), 0);
    EXPECT_STREQ(out, "203.0.113.5");

    // The client binds a local port picked here, yet the expected port is 4242: the result is what
    // the server reported, not the local socket.
    const std::string bind = net_test::loopback(net_test::free_port());
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "203.0.113.5:4242");

    // "203.0.113.5" needs 12 bytes.
    char small[11];
    // An address that does not fit is not cut short: the call fails and leaves an empty string.
    EXPECT_EQ(znet_external_ipv4_discover(&c, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(ZNetStun, ArgumentsRefusedBeforeSending) {
    test_common::TempDir dir("znet-stun");
    Responder r(dir, "both");
    const auto c = r.config(1000);
    // A refused bind address must also clear the buffer, so that no caller mistakes an old address
    // for a new one.
    char out[64] = "stale";
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, ":0", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, "", out, sizeof out), -1);
    EXPECT_EQ(znet_external_udp_endpoint_discover(&c, "no-port", out, sizeof out), -1);
    EXPECT_EQ(znet_external_ipv4_discover(&c, nullptr, 16), -1);
    EXPECT_EQ(znet_external_ipv4_discover(&c, out, 0), -1);
    // The count proves that the five refusals above happened before a datagram went out to this
    // server.
    EXPECT_EQ(r.requests(), 0);

    // The built-in server is empty: nothing is contacted without a setting.
    ZNetStunConfig d;
    znet_external_ipv4_config_init(&d);
    EXPECT_EQ(d.server_port, 19302);
    EXPECT_EQ(d.timeout_ms, 750);
    EXPECT_EQ(znet_external_ipv4_discover(&d, out, sizeof out), kZNetStunNoResolve);
    // A null configuration ends with the same code as the defaults set above.
    EXPECT_EQ(znet_external_ipv4_discover(nullptr, out, sizeof out), kZNetStunNoResolve);
    // The top-level name "invalid" is reserved and never resolves.
    ZNetStunConfig bad{"name.invalid", 3478, 100};
    EXPECT_EQ(znet_external_ipv4_discover(&bad, out, sizeof out), kZNetStunNoResolve);
}

TEST(ZNetStun, UnusableAnswersEndInTimeOut) {
    test_common::TempDir dir("znet-stun");
    // Only the malformed answer has a code of its own; the other two modes end as if nothing had
    // come.
    struct Case {
        const char* mode;
        int rc;
    } cases[] = {{"bad-length", kZNetStunMalformed},
                 {"foreign", kZNetStunTimeout},
                 {"other-source", kZNetStunTimeout}};
    for (const auto& k : cases) {
        Responder r(dir, k.mode);
        const auto c = r.config(300);
        // Left uninitialised: the empty string expected below has to be written by the failing
        // call.
        char out[64];
        EXPECT_EQ(znet_external_ipv4_discover(&c, out, sizeof out), k.rc) << k.mode;
        EXPECT_STREQ(out, "") << k.mode;
    }
}

TEST(ZNetStun, RequestsFollowThePauseSchedule) {
    test_common::TempDir dir("znet-stun");
    // The pauses after the requests are 250, 500 and 250 ms, which add up to 1000. Neither
    // time-out is taken literally: 5000 ends after the third pause, and 0 still gets two requests
    // and the first two pauses, 750 ms.
    struct Case {
        int timeout;
        int requests;
        uint64_t at_least_ms;
    } cases[] = {{5000, 3, 1000}, {0, 2, 750}};  // 0, 250, 750 ms / 0, 250 ms
    for (const auto& k : cases) {
        Responder r(dir, "silent");
        const auto c = r.config(k.timeout);
        char out[64];
        const uint64_t t0 = znet_os_monotonic_ms();
        EXPECT_EQ(znet_external_ipv4_discover(&c, out, sizeof out), kZNetStunTimeout);
        const uint64_t spent = znet_os_monotonic_ms() - t0;
        EXPECT_GE(spent, k.at_least_ms) << k.timeout;
        // The 400 ms of slack allow for scheduling, yet are far too little for a client that
        // waited out the 5000.
        EXPECT_LT(spent, k.at_least_ms + 400) << k.timeout;
        // The responder is another process and may write its count after the client has returned.
        // Waiting for at least the expected number and then comparing for equality also catches a
        // request too many.
        nat_test::wait_for([&] { return r.requests() >= k.requests; }, 500);
        EXPECT_EQ(r.requests(), k.requests) << k.timeout;
    }
}

TEST(ZNetStun, CoturnAnswersWithTheNamespaceAddress) {
    // The server and the client both use the address added here, so the rest of the test depends
    // on running inside the namespace.
    ZNET_RUN_IN_NETNS(net_test::netns_add_interface("stun0", "10.61.0.2/24"));
    if (access("/usr/bin/turnserver", X_OK) != 0) TESSARY_MISSING("coturn is not installed");
    test_common::TempDir dir("znet-stun");
    const int port = net_test::free_port();
    // The database, pid and log files go into the temporary directory, which is declared earlier
    // and so outlives the child.
    nat_test::Child turn({"/usr/bin/turnserver", "-n", "--listening-ip=10.61.0.2", "--relay-ip=10.61.0.2",
                          "--listening-port=" + std::to_string(port), "--lt-cred-mech", "--user=u:p",
                          "--realm=t", "--allow-loopback-peers", "--no-tls", "--no-dtls", "--no-cli",
                          "--userdb=" + (dir.path() / "turndb").string(),
                          "--pidfile=" + (dir.path() / "turn.pid").string(),
                          "--log-file=" + (dir.path() / "turn.log").string()});
    ZNetStunConfig c{"10.61.0.2", static_cast<uint16_t>(port), 1000};
    // Chosen in advance because the mapped port is compared with it; each retry binds the same
    // one.
    const int local = net_test::free_port();
    const std::string bind = "10.61.0.2:" + std::to_string(local);
    char out[64] = "";
    // coturn needs a moment before it listens.
    const bool ok = nat_test::wait_for(
        [&] { return znet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out) == 0; }, 8000);
    ASSERT_TRUE(ok) << nat_test::read_text((dir.path() / "turn.log").string());
    // No address translation lies between client and server in the namespace, so the server sees
    // exactly the endpoint that was bound.
    EXPECT_EQ(std::string(out), bind);
}

}  // namespace
