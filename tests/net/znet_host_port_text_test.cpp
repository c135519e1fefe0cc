// The port opener's text helpers: SSDP headers, XML elements, URL joining,
// the WAN service choice, SOAP envelopes, NAT-PMP datagrams, the routing
// table and HTTP status lines.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/znet_host_port.h"

namespace {

TEST(ZNetHostPortText, SsdpLocation) {
    struct Case {
        const char* answer;
        int rc;
        const char* value;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.1:5000/root.xml\r\n\r\n", 1,
         "http://10.0.0.1:5000/root.xml"},
        {"HTTP/1.1 200 OK\r\nLocation:\t  http://r/x \t\r\n", 1, "http://r/x"},
        {"HTTP/1.1 200 OK\r\nlocation : http://r/x\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nLOCATION:   \r\nlocation: http://r/second\r\n", 1, "http://r/second"},
        {"HTTP/1.1 200 OK\r\nX-LOCATION: http://r/x\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(znet_hr_ssdp_location(c.answer, out, sizeof out), c.rc) << c.answer;
        if (c.rc) {
            EXPECT_STREQ(out, c.value) << c.answer;
        }
    }
    // Eight bytes hold seven characters and the terminator. A URL that does not fit is cut and
    // still reported as found, so the return value alone does not tell a caller that the text is
    // whole.
    char small[8];
    EXPECT_EQ(znet_hr_ssdp_location("LOCATION: http://router/x\r\n", small, sizeof small), 1);
    EXPECT_STREQ(small, "http://");
}

TEST(ZNetHostPortText, XmlTextAndUrls) {
    char out[128];
    // The element is asked for by its bare name; a namespace prefix such as "m:" is skipped.
    EXPECT_EQ(znet_hr_xml_text("<a><m:NewExternalIPAddress>1.2.3.4</m:NewExternalIPAddress></a>",
                               "NewExternalIPAddress", out, sizeof out),
              1);
    EXPECT_STREQ(out, "1.2.3.4");
    // XURLBase ends in the wanted name but is a different element, so its "no" must not be
    // returned.
    EXPECT_EQ(
        znet_hr_xml_text("<XURLBase>no</XURLBase><URLBase>http://r:1/</URLBase>", "URLBase", out, sizeof out),
        1);
    EXPECT_STREQ(out, "http://r:1/");
    // The tag has to close right after the name, so an element with attributes is not found.
    EXPECT_EQ(znet_hr_xml_text("<URLBase attr=\"1\">x</URLBase>", "URLBase", out, sizeof out), 0);
    // Here the colon belongs to an attribute of <a>, not to a prefix that follows the "<"
    // directly.
    EXPECT_EQ(znet_hr_xml_text("<a b:URLBase>x</URLBase>", "URLBase", out, sizeof out), 0);

    struct Case {
        const char* url;
        const char* base;
        const char* want;
    } cases[] = {
        {"ctl/IPConn", "http://r/dev/root.xml", "http://r/dev/ctl/IPConn"},
        {"/ctl/IPConn", "http://r/dev/root.xml", "http://r/ctl/IPConn"},
        {"ctl", "http://r:5000", "http://r:5000/ctl"},
        {"http://other/x", "http://r/dev/root.xml", "http://other/x"},
        {"ctl", "no-scheme/base", "ctl"},
        {"ctl", nullptr, "ctl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(znet_hr_absolute_url(c.url, c.base, out, sizeof out), 1) << c.url;
        EXPECT_STREQ(out, c.want) << c.url;
    }
    EXPECT_EQ(znet_hr_absolute_url(nullptr, "http://r/", out, sizeof out), 0);
}

TEST(ZNetHostPortText, PrefersWanIpConnection2WhereverItStands) {
    const char* v1 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
        "<controlURL>/one</controlURL></service>";
    const char* v2 =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL>two</controlURL></service>";
    const char* ppp =
        "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
        "<controlURL>/ppp</controlURL></service>";
    // A service without a control URL cannot be called, so it must not win on its type.
    const char* v2_empty =
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL></controlURL></service>";
    struct Case {
        std::string desc;
        int rc;
        const char* control;
        const char* type;
    } cases[] = {
        {std::string(v1) + v2, 1, "http://r/dev/two", "urn:schemas-upnp-org:service:WANIPConnection:2"},
        {std::string(v2) + v1, 1, "http://r/dev/two", "urn:schemas-upnp-org:service:WANIPConnection:2"},
        {std::string(ppp) + v2_empty + v1, 1, "http://r/one",
         "urn:schemas-upnp-org:service:WANIPConnection:1"},
        {ppp, 1, "http://r/ppp", "urn:schemas-upnp-org:service:WANPPPConnection:1"},
        {v2_empty, 0, "", ""},
    };
    for (const auto& c : cases) {
        char control[128] = "", type[96] = "";
        EXPECT_EQ(znet_hr_igd_control_url(c.desc.c_str(), "http://r/dev/root.xml", control, sizeof control,
                                          type, sizeof type),
                  c.rc);
        if (c.rc) {
            EXPECT_STREQ(control, c.control);
            EXPECT_STREQ(type, c.type);
        }
    }
}

TEST(ZNetHostPortText, SoapEnvelope) {
    // An argument with an empty value still has to appear, as an opening and closing tag pair.
    const ZNetSoapArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", "7777"}};
    char out[512];
    ASSERT_EQ(znet_hr_soap_body("urn:x:1", "DeletePortMapping", args, 2, out, sizeof out), 1);
    const std::string want =
        "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:DeletePortMapping "
        "xmlns:u=\"urn:x:1\"><NewRemoteHost></NewRemoteHost><NewExternalPort>7777</NewExternalPort>"
        "</u:DeletePortMapping></s:Body></s:Envelope>\r\n";
    EXPECT_EQ(out, want);
    // The size must include the terminator: a buffer of exactly the text's length fails, and one
    // byte more succeeds. Unlike the SSDP value, an envelope that does not fit is refused.
    EXPECT_EQ(znet_hr_soap_body("urn:x:1", "DeletePortMapping", args, 2, out, want.size()), 0);
    EXPECT_EQ(znet_hr_soap_body("urn:x:1", "DeletePortMapping", args, 2, out, want.size() + 1), 1);
}

TEST(ZNetHostPortText, NatPmpDatagrams) {
    uint8_t req[12];
    znet_hr_natpmp_mapping_request(req, 7777, 7778, 7200);
    // Version 0, opcode 1 for UDP and two reserved bytes, then big-endian fields: internal port
    // 7777 (0x1E61), external port 7778 (0x1E62) and lifetime 7200 (0x1C20).
    const uint8_t want[12] = {0, 1, 0, 0, 0x1E, 0x61, 0x1E, 0x62, 0, 0, 0x1C, 0x20};
    EXPECT_EQ(std::memcmp(req, want, 12), 0);

    // An answer's opcode is the request's plus 128, so 129 here. Bytes 2 and 3 carry the result
    // code, and bytes 10 and 11 the port the router granted: 0x2249 is 8777, which may differ from
    // the one requested.
    const uint8_t map_ok[16] = {0, 129, 0, 0, 0, 0, 3, 232, 0x1E, 0x61, 0x22, 0x49, 0, 0, 0x1C, 0x20};
    const uint8_t map_code2[16] = {0, 129, 0, 2, 0, 0, 3, 232, 0x1E, 0x61, 0x22, 0x49, 0, 0, 0x1C, 0x20};
    uint16_t port = 0, rc = 99;
    EXPECT_EQ(znet_hr_natpmp_parse_mapping(map_ok, 16, &port, &rc), 1);
    EXPECT_EQ(port, 8777);
    EXPECT_EQ(rc, 0);
    port = 0;
    // A refusal reports the router's code but leaves the port untouched.
    EXPECT_EQ(znet_hr_natpmp_parse_mapping(map_code2, 16, &port, &rc), 0);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(port, 0);
    rc = 99;
    // One byte short, the datagram is not read at all: rc keeps its 99, which sets a malformed
    // answer apart from a refusal.
    EXPECT_EQ(znet_hr_natpmp_parse_mapping(map_ok, 15, &port, &rc), 0);
    EXPECT_EQ(rc, 99);

    const uint8_t addr_ok[12] = {0, 128, 0, 0, 0, 0, 3, 232, 198, 51, 100, 9};
    char out[16];
    EXPECT_EQ(znet_hr_natpmp_parse_address(addr_ok, 12, out, sizeof out), 1);
    EXPECT_STREQ(out, "198.51.100.9");
    EXPECT_EQ(znet_hr_natpmp_parse_address(addr_ok, 11, out, sizeof out), 0);
    // Long enough for an address answer, but opcode 129 is not 128.
    EXPECT_EQ(znet_hr_natpmp_parse_address(map_ok, 16, out, sizeof out), 0);
}

TEST(ZNetHostPortText, GatewayAndHttpStatus) {
    // The kernel prints addresses as hex words in host order, so on a little-endian machine
    // 0100A8C0 reads backwards as C0.A8.00.01, or 192.168.0.1. The first row is no default route,
    // and the second is one without a gateway; both must be passed over.
    const char* table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
        "eth1\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n"
        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t0\t00000000\n";
    char out[32];
    EXPECT_EQ(znet_hr_gateway_from_route(table, out, sizeof out), 1);
    EXPECT_STREQ(out, "192.168.0.1");
    EXPECT_EQ(znet_hr_gateway_from_route("Iface\tDestination\tGateway\n", out, sizeof out), 0);

    struct Case {
        std::string text;
        int rc;
        int status;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 1, 200, "body"},
        {"HTTP/1.0 500 Oops\n\nx", 1, 500, "x"},
        {"HTTP/1.1 404 Not found", 1, 404, ""},
        {"HTTP/1.1 2", 0, 0, ""},
        {"HTTPS/1.1 200 OK\r\n\r\n", 0, 0, ""},
    };
    for (const auto& c : cases) {
        int status = 0;
        const char* body = nullptr;
        size_t len = 0;
        EXPECT_EQ(znet_hr_http_split(c.text.data(), c.text.size(), &status, &body, &len), c.rc) << c.text;
        if (c.rc) {
            EXPECT_EQ(status, c.status);
            // The body is a pointer and a length, so the comparison goes by the length instead of
            // a terminator.
            EXPECT_EQ(std::string(body, len), c.body);
        }
    }
}

}  // namespace
