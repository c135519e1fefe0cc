// The port opener's pure helpers: SSDP headers, the little XML and URL work
// of a UPnP description, SOAP envelopes, NAT-PMP datagrams, the default
// gateway from the routing table and HTTP status lines.

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "net/znet_big_endian.h"
#include "net/znet_host_port.h"

namespace {

void copy_cut(char* out, size_t capacity, const char* text, size_t n) {
    if (!out || capacity == 0) return;
    if (n > capacity - 1) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

using znet_be::rd16;

}  // namespace

int znet_hr_ssdp_location(const char* answer, char* out, size_t capacity) {
    if (!answer || !out || capacity == 0) return 0;
    out[0] = '\0';
    for (const char* line = answer; line && *line;) {
        const char* nl = std::strchr(line, '\n');
        const char* end = nl ? nl : line + std::strlen(line);
        if (end - line > 8 && strncasecmp(line, "location", 8) == 0 && line[8] == ':') {
            const char* v = line + 9;
            while (v < end && (*v == ' ' || *v == '\t')) ++v;
            const char* e = end;
            while (e > v && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
            if (e > v) {
                copy_cut(out, capacity, v, static_cast<size_t>(e - v));
                return 1;
            }
        }
        line = nl ? nl + 1 : nullptr;
    }
    return 0;
}

int znet_hr_xml_text(const char* xml, const char* name, char* out, size_t capacity) {
    if (!xml || !name || !*name || !out || capacity == 0) return 0;
    out[0] = '\0';
    const size_t nl = std::strlen(name);
    for (const char* p = std::strchr(xml, '<'); p; p = std::strchr(p + 1, '<')) {
        const char* tag = p + 1;
        const char* close = std::strchr(tag, '>');
        if (!close) return 0;
        const size_t tl = static_cast<size_t>(close - tag);
        bool match = tl == nl && std::memcmp(tag, name, nl) == 0;
        if (!match && tl > nl + 1 && std::memcmp(close - nl, name, nl) == 0 &&
            close[-static_cast<long>(nl) - 1] == ':') {
            match = true;
            for (const char* q = tag; q < close - nl - 1; ++q)
                if (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n' || *q == ':' || *q == '/')
                    match = false;
        }
        if (!match) continue;
        const char* text = close + 1;
        const char* end = std::strstr(text, "</");
        if (!end) return 0;
        copy_cut(out, capacity, text, static_cast<size_t>(end - text));
        return 1;
    }
    return 0;
}

int znet_hr_absolute_url(const char* url, const char* base, char* out, size_t capacity) {
    if (!url || !out || capacity == 0) return 0;
    const char* scheme = base ? std::strstr(base, "://") : nullptr;
    if (std::strstr(url, "://") || !scheme) {
        std::snprintf(out, capacity, "%s", url);
        return 1;
    }
    const char* slash = std::strchr(scheme + 3, '/');
    std::string origin(base, slash ? static_cast<size_t>(slash - base) : std::strlen(base));
    if (origin.size() > 255) origin.resize(255);
    std::string path = slash ? std::string(slash) : std::string("/");
    if (path.size() > 511) path.resize(511);
    if (url[0] == '/') {
        std::snprintf(out, capacity, "%s%s", origin.c_str(), url);
    } else {
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        std::snprintf(out, capacity, "%s%s%s", origin.c_str(), folder.c_str(), url);
    }
    return 1;
}

int znet_hr_igd_control_url(const char* description, const char* base, char* control, size_t control_capacity,
                            char* service_type, size_t service_capacity) {
    if (!description || !control || control_capacity == 0) return 0;
    static const char* const kTypes[] = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                         "urn:schemas-upnp-org:service:WANIPConnection:1",
                                         "urn:schemas-upnp-org:service:WANPPPConnection:1"};
    for (const char* type : kTypes) {
        for (const char* b = std::strstr(description, "<service>"); b; b = std::strstr(b + 1, "<service>")) {
            const char* e = std::strstr(b, "</service>");
            if (!e) break;
            size_t n = static_cast<size_t>(e - b) + std::strlen("</service>");
            if (n > 2047) n = 2047;
            const std::string block(b, n);
            char st[160], ctl[512];
            if (!znet_hr_xml_text(block.c_str(), "serviceType", st, sizeof st) || std::strcmp(st, type) != 0)
                continue;
            if (!znet_hr_xml_text(block.c_str(), "controlURL", ctl, sizeof ctl) || !ctl[0]) continue;
            znet_hr_absolute_url(ctl, base, control, control_capacity);
            if (service_type && service_capacity) std::snprintf(service_type, service_capacity, "%s", type);
            return 1;
        }
    }
    return 0;
}

int znet_hr_soap_body(const char* service_type, const char* action, const ZNetSoapArg* args, int count,
                      char* out, size_t capacity) {
    if (!service_type || !action || !out || capacity == 0 || count < 0 || (count > 0 && !args)) return 0;
    std::string s =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle="
        "\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    s += std::string("<u:") + action + " xmlns:u=\"" + service_type + "\">";
    for (int i = 0; i < count; ++i) {
        const char* v = args[i].value ? args[i].value : "";
        s += std::string("<") + args[i].name + ">" + v + "</" + args[i].name + ">";
    }
    s += std::string("</u:") + action + "></s:Body></s:Envelope>\r\n";
    if (s.size() >= capacity) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}

void znet_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port, uint16_t external_port,
                                    uint32_t lifetime) {
    out[0] = 0;
    out[1] = 1;
    out[2] = out[3] = 0;
    out[4] = static_cast<uint8_t>(internal_port >> 8);
    out[5] = static_cast<uint8_t>(internal_port);
    out[6] = static_cast<uint8_t>(external_port >> 8);
    out[7] = static_cast<uint8_t>(external_port);
    out[8] = static_cast<uint8_t>(lifetime >> 24);
    out[9] = static_cast<uint8_t>(lifetime >> 16);
    out[10] = static_cast<uint8_t>(lifetime >> 8);
    out[11] = static_cast<uint8_t>(lifetime);
}

int znet_hr_natpmp_parse_mapping(const void* datagram, size_t length, uint16_t* mapped_port,
                                 uint16_t* result) {
    if (!datagram || length < 16) return 0;
    const auto* d = static_cast<const uint8_t*>(datagram);
    if (d[0] != 0 || d[1] != 129) return 0;
    const uint16_t rc = rd16(d + 2);
    if (result) *result = rc;
    if (rc != 0) return 0;
    if (mapped_port) *mapped_port = rd16(d + 10);
    return 1;
}

int znet_hr_natpmp_parse_address(const void* datagram, size_t length, char* out, size_t capacity) {
    if (!datagram || length < 12 || !out || capacity == 0) return 0;
    const auto* d = static_cast<const uint8_t*>(datagram);
    if (d[0] != 0 || d[1] != 128 || rd16(d + 2) != 0) return 0;
    const int n = std::snprintf(out, capacity, "%u.%u.%u.%u", d[8], d[9], d[10], d[11]);
    return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

int znet_hr_gateway_from_route(const char* table, char* out, size_t capacity) {
    if (!table || !out || capacity == 0) return 0;
    const char* line = std::strchr(table, '\n');  // the header line
    while (line) {
        ++line;
        char ifname[64], dest[16], gw[16];
        if (std::sscanf(line, "%63s %15s %15s", ifname, dest, gw) == 3 &&
            std::strcmp(dest, "00000000") == 0 && std::strcmp(gw, "00000000") != 0 && std::strlen(gw) == 8) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(gw, &end, 16);
            if (end && *end == '\0') {
                const int n = std::snprintf(out, capacity, "%lu.%lu.%lu.%lu", v & 255, (v >> 8) & 255,
                                            (v >> 16) & 255, (v >> 24) & 255);
                return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
            }
        }
        line = std::strchr(line, '\n');
    }
    return 0;
}

int znet_hr_default_gateway(char* out, size_t capacity) {
    // The kernel's table (not a player's file): read up to 64 KiB of it.
    std::FILE* f = std::fopen("/proc/net/route", "r");
    if (!f) return 0;
    std::string table(65536, '\0');
    const size_t n = std::fread(table.data(), 1, table.size() - 1, f);
    std::fclose(f);
    table.resize(n);
    return znet_hr_gateway_from_route(table.c_str(), out, capacity);
}

int znet_hr_http_split(const char* response, size_t length, int* status, const char** body,
                       size_t* body_length) {
    if (!response || length <= 11 || std::strncmp(response, "HTTP/", 5) != 0) return 0;
    const char* blank = static_cast<const char*>(std::memchr(response, ' ', length));
    if (!blank || static_cast<size_t>(response + length - blank) < 4) return 0;
    if (status) *status = std::atoi(blank + 1);
    const std::string_view text(response, length);
    size_t at = text.find("\r\n\r\n");
    size_t skip = 4;
    if (at == std::string_view::npos) {
        at = text.find("\n\n");
        skip = 2;
    }
    const size_t off = at == std::string_view::npos ? length : at + skip;
    if (body) *body = response + off;
    if (body_length) *body_length = length - off;
    return 1;
}
