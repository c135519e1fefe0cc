// The launcher's small services: UDP port probing on 0.0.0.0, endpoint
// texts, translation lookup, mod visibility and folder URLs.

#include "launcher_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/process.h"

// Gives the launcher pages stateless helpers that check their input and answer with a plain
// fallback or error value. The port functions build on one another: a guest bind searches a range,
// and the search probes each port with a real bind. The mod functions share one rule for hidden
// features, read through the provider's callbacks on each call. A folder goes through
// launcher_directory_url, which makes it absolute and checks it before launcher_directory_path_url
// encodes it; launcher_open_url accepts the resulting file URL.
int lng_net_startup() { return 0; }  // POSIX sockets need no start-up

int launcher_udp_port_available(int port) {
    // Port 0 must be refused here, because bind would take it as a request for any free port and
    // succeed.
    if (port < 1 || port > 65535) return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    // The bind itself is the test. The socket is closed straight afterwards, so the port is not
    // reserved and the answer holds only for that moment.
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok ? 1 : 0;
}

// Probes upwards from start and returns the first free port, or -1. An invalid start becomes 7777
// and a count of zero or less becomes 32. The range ends at 65535 whatever the count: start 65530
// with 32 tries probes six ports.
int launcher_udp_find_free_port(int start, int tries) {
    if (start < 1 || start > 65535) start = 7777;
    if (tries <= 0) tries = 32;
    for (int i = 0; i < tries && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i)) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buffer, int size) {
    if (!buffer || size < 16) return -1;
    // Searches 7778 to 7809, so the text has at most 12 characters and fits the 16 bytes demanded
    // above.
    const int port = launcher_udp_find_free_port(7778, 32);
    if (port < 0) return -1;
    const int n = std::snprintf(buffer, static_cast<std::size_t>(size), "0.0.0.0:%d", port);
    return n > 0 && n < size ? 0 : -1;
}

// Falls back to 7777 whenever no usable port follows the last colon: "host", "host:" and
// "host:70000" all give 7777. Text after the digits is ignored, so "host:8000/x" gives 8000.
int launcher_endpoint_port(const char* text) {
    if (!text || !*text) return 7777;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return 7777;
    char* end = nullptr;
    const long v = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || v < 1 || v > 65535) return 7777;
    return static_cast<int>(v);
}

int launcher_endpoint_set_port(char* buffer, int size, int port) {
    if (!buffer || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(buffer, ':');
    std::string host = colon ? std::string(buffer, static_cast<std::size_t>(colon - buffer)) : std::string(buffer);
    // With the host held to 63 characters, the colon, five digits and terminator fit easily into
    // out.
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    char out[96];
    const int n = std::snprintf(out, sizeof out, "%s:%d", host.c_str(), port);
    if (n < 0 || n >= size) return -1;
    std::memcpy(buffer, out, static_cast<std::size_t>(n) + 1);
    return 0;
}

const char* launcher_i18n_language() { return "en"; }
// Returns the argument's own pointer, so the result lives only as long as the text passed in.
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

int launcher_mod_feature_concealed(const DoderoLauncherCModProvider* provider, const DoderoLauncherCModFeature* f) {
    return f && f->hidden && provider && provider->conceal_hidden ? 1 : 0;
}

// A hidden feature is still listed while it is enabled, unless the provider conceals hidden ones.
// A null provider counts as not concealing.
int launcher_mod_feature_listed(const DoderoLauncherCModProvider* provider, const DoderoLauncherCModFeature* f) {
    if (!f) return 0;
    if (!f->hidden) return 1;
    if (provider && provider->conceal_hidden) return 0;
    return f->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const DoderoLauncherCModProvider* provider, const char* package_id) {
    // In doubt a package is listed: this covers a provider that does not conceal or lacks a
    // callback, and a null id.
    if (!provider || !provider->conceal_hidden || !provider->feature_count || !provider->feature_get || !package_id)
        return 1;
    const int n = provider->feature_count(provider->user_data);
    int features = 0;
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCModFeature f{};
        if (!provider->feature_get(provider->user_data, i, &f)) continue;
        if (std::strcmp(f.package_id, package_id) != 0) continue;
        ++features;
        if (!f.hidden) return 1;
    }
    // A package disappears only if it has features and all of them are hidden; one without
    // features stays listed. Unlike for single features, being enabled makes no difference.
    return features > 0 ? 0 : 1;
}

int launcher_mod_listed_feature_count(const DoderoLauncherCModProvider* provider) {
    if (!provider || !provider->feature_count || !provider->feature_get) return 0;
    const int n = provider->feature_count(provider->user_data);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCModFeature f{};
        if (provider->feature_get(provider->user_data, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
    }
    return listed;
}

std::string launcher_directory_path_url(const std::string& path_in) {
    std::string path = path_in;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return "file:///";
    std::string url;
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') url = "file:";
    else if (path[0] == '/') url = "file://";
    else url = "file:///";
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Encoding goes byte by byte, so a UTF-8 "é" becomes "%C3%A9". The unsigned type keeps c
        // >> 4 within the 16 digits of kHex for bytes above 127.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' ||
                           (c == ':' && i == 1 && i + 1 < path.size() && path[i + 1] == '/');
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Both outputs may be null and are emptied first, so after a failure url holds no earlier result.
bool launcher_directory_url(const std::string& folder, std::string* url, std::string* error) {
    if (url) url->clear();
    if (error) error->clear();
    if (folder.empty()) {
        if (error) *error = "No folder selected.";
        return false;
    }
    // The error_code overloads report file system errors through ec, but building paths and
    // strings can still throw; the catch turns that into an ordinary failure.
    try {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(folder, ec);
        if (ec) {
            if (error) *error = ec.message();
            return false;
        }
        const bool dir = std::filesystem::is_directory(abs, ec);
        if (!dir) {
            // A missing folder is the common case and gets the plain sentence;
            // other status errors (permissions, loops) keep their own text.
            const bool missing = !ec || ec == std::errc::no_such_file_or_directory;
            if (error) *error = missing ? "The selected folder does not exist." : ec.message();
            return false;
        }
        if (url) *url = launcher_directory_path_url(abs.string());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = std::string("Invalid folder path: ") + e.what();
        return false;
    }
}

int launcher_open_url(const char* url) {
    if (!url || !*url) return 0;
    const bool allowed = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0 ||
                         strncasecmp(url, "file:", 5) == 0;
    bool control = false;
    // Control characters are refused anywhere in the URL, whatever its scheme.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || *p == 127) control = true;
    if (!allowed || control) {
        std::fprintf(stderr, "tessary: refusing to open a URL that is not http, https or file: %.64s\n", url);
        return 0;
    }
    PlatChildOptions o;
    o.argv = {"xdg-open", url};
    o.env = plat_environment_with({});
    PlatChild child;
    std::string error;
    if (!plat_child_start(o, &child, &error)) {
        std::fprintf(stderr, "tessary: cannot open %s: %s\n", url, error.c_str());
        return 0;
    }
    // xdg-open hands the URL to the browser and ends; its output is not read.
    plat_child_close_output(&child);
    // The caller is held up until xdg-open ends. Its exit status is not examined, so 1 says that
    // it was started, not that a page opened.
    plat_child_wait_ended(&child);
    plat_child_collect(&child);
    return 1;
}
