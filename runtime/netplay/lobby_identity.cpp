// Player name, lobby URL and account service, local and external
// addresses, address parsing and the JSON string writer.

#include "netplay/lobby_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "config/user_settings.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_host_values.h"
#include "netplay/znet_account.h"

// Keeps the player's chosen name and lobby URL in step with three places: the lobby client or
// account service that uses them, the globals here, and the settings file. A changed URL is
// stored, saved and then handed to the account service, which is initialised again only when the
// text differs from the last one. The other half deals with IPv4 addresses: listing the local
// interfaces, parsing host and port text, and asking an echo service over plain HTTP for the
// external address. That last query blocks, so a single worker thread runs it and publishes its
// answer through an atomic state that callers poll.
std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;

namespace {

int s_account_inits = 0;
std::string s_echo_host = "ifconfig.me";
int s_echo_port = 80;

// The external-address worker: started once, its answer kept.
std::mutex s_ext_mutex;
// The states run 0, 1, then 2 or 3, and stay there until np_external_ip_reset. The worker makes
// the final step without taking the mutex, which is why this is atomic.
std::atomic<int> s_ext_state{0};  // 0 not asked, 1 asking, 2 answered, 3 failed
char s_ext_address[64];
// Joined when the program ends: a thread still joinable when it is
// destroyed would end the program through std::terminate.
struct ExtWorker {
    std::thread thread;
    ~ExtWorker() {
        if (thread.joinable()) thread.join();
    }
};
// Declared after the echo settings, the state and the address buffer, so it is destroyed before
// them: the join in its destructor finishes while everything the worker touches still exists.
ExtWorker s_ext_worker;

void copy_out(char* buf, std::uint64_t cap, const char* text) {
    if (!buf || cap == 0) return;
    std::snprintf(buf, static_cast<std::size_t>(cap), "%s", text);
}

}  // namespace

// The result may point into g_lnch_lobby_url, so it is good only until that string next changes.
const char* ae_np_default_url() {
    return g_lnch_lobby_url.empty() ? psx_lobby_default_url() : g_lnch_lobby_url.c_str();
}

void ae_np_set_player_name(const char* name) {
    if (!name) {
        psx_lobby_set_display_name("Player");
        return;
    }
    psx_lobby_set_display_name(*name ? name : "Player");
    // The fallback name goes to the client alone; a name saved earlier stays in the settings file.
    if (*name) ae_np_save_identity(name, nullptr);
}

void ae_np_set_lobby_url(const char* url) {
    // Copied first because url may be the pointer ae_np_default_url returned, which the assignment
    // below can invalidate.
    const std::string chosen = url && *url ? url : psx_lobby_default_url();
    g_lnch_lobby_url = chosen;
    ae_np_save_identity(nullptr, chosen.c_str());
    vizuza_dorplay_account_sync(chosen.c_str());
}

// Loads the whole file, changes the fields given and saves it back, so a null or empty argument
// leaves the stored value as it was.
void ae_np_save_identity(const char* name, const char* url) {
    if (g_lnch_settings_path.empty()) return;
    TessaryV4::UserSettings s = TessaryV4::load_user_settings(g_lnch_settings_path);
    // A file that is broken or could not be read is never written over.
    if (s.parse_failed || s.read_failed) return;
    if (name && *name) {
        s.has_player_name = true;
        s.player_name = name;
    }
    if (url && *url) {
        s.has_lobby_url = true;
        s.lobby_url = url;
    }
    TessaryV4::save_user_settings(g_lnch_settings_path, s);
}

void vizuza_dorplay_account_sync(const char* url) {
    static char s_url[256];
    // The comparison covers 255 characters, the most s_url can hold, so a longer URL still matches
    // its own shortened copy and does not start the service again on each call.
    if (!url || !*url || std::strncmp(url, s_url, sizeof s_url - 1) == 0) return;
    // The secret lives in the user's data folder (the account service's
    // default); one that earlier builds left beside the program is moved
    // there when the service loads it.
    char path[512];
    if (ae_np_exe_dir_path("netplay_secret", path, sizeof path)) znet_account_set_legacy_secret_path(path);
    std::snprintf(s_url, sizeof s_url, "%s", url);
    ++s_account_inits;
    znet_account_init(url);
}

int np_account_sync_count() { return s_account_inits; }

int ae_np_exe_dir_path(const char* name, char* dst, std::size_t cap) {
    std::string dir = g_lnch_exe_dir_fn ? g_lnch_exe_dir_fn(g_lnch_argv0 ? g_lnch_argv0 : "") : std::string();
    if (dir.empty()) dir = ".";
    const std::string path = dir + "/" + (name ? name : "");
    // The extra byte is the terminator: "./netplay_secret" has 16 characters and needs a cap of at
    // least 17. When it does not fit, dst is left untouched rather than cut short.
    if (!dst || path.size() + 1 > cap) return 0;
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return 1;
}

int ae_np_account_login_begin() {
    const int accepted = znet_account_login_begin();
    std::fprintf(stderr, "netplay.account: sign-in request accepted=%d\n", accepted);
    std::fflush(stderr);
    return accepted;
}

int ae_np_account_state() {
    // Remembered between calls so that polling every frame logs a state once, when it changes.
    static int previous = -1;
    const int state = znet_account_state();
    if (state != previous) {
        previous = state;
        std::fprintf(stderr, "netplay.account: state=%d\n", state);
        if (state == 3) {
            const char* err = znet_account_error();
            std::fprintf(stderr, "netplay.account: failure=%s\n", err ? err : "");
        }
        std::fflush(stderr);
    }
    return state;
}

void ae_np_json_escaped(std::string* out, const char* text) {
    out->push_back('"');
    for (const char* p = text ? text : ""; *p; ++p) {
        // Read as unsigned so that UTF-8 bytes above 127 are not negative where char is signed,
        // which would turn them into spaces below.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32) {
            out->push_back(' ');
            continue;
        }
        if (c == '"' || c == '\\') out->push_back('\\');
        out->push_back(static_cast<char>(c));
    }
    out->push_back('"');
}

std::vector<NpLocalAddress> ae_np_collect_local_addresses() {
    std::vector<NpLocalAddress> list;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) return list;
    for (ifaddrs* a = head; a; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the pointer is checked before
        // its family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        const std::string address = text;
        if (address.empty() || address == "0.0.0.0" || address == "127.0.0.1") continue;
        bool seen = false;
        for (const NpLocalAddress& e : list) seen = seen || e.address == address;
        if (seen) continue;
        list.push_back({address, std::string(a->ifa_name ? a->ifa_name : "").substr(0, 63)});
    }
    freeifaddrs(head);
    return list;
}

int ae_np_local_ip(char* buf, std::uint64_t cap) {
    if (!buf || cap == 0) return 0;
    const std::vector<NpLocalAddress> list = ae_np_collect_local_addresses();
    if (list.empty()) {
        copy_out(buf, cap, "Unavailable");
        return 0;
    }
    copy_out(buf, cap, list.front().address.c_str());
    return 1;
}

// The query reads these two values without a lock, so they may change only while no worker is
// running. An empty host makes each query fail at once.
void np_set_address_echo(const char* host, int port) {
    s_echo_host = host ? host : "";
    s_echo_port = port;
}

std::string np_address_echo() { return s_echo_host + ":" + std::to_string(s_echo_port); }

int np_query_external_address(char* buf, std::uint64_t cap) {
    if (!buf || cap == 0 || s_echo_host.empty()) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(s_echo_port);
    if (getaddrinfo(s_echo_host.c_str(), port.c_str(), &hints, &res) != 0 || !res) return 0;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        freeaddrinfo(res);
        return 0;
    }
    // Three seconds for each blocking receive or send; on Linux the send timeout also bounds the
    // connect. The name look-up above is not covered by it.
    timeval tv{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int ok = 0;
    if (connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
        // The Host line names the port when it is not HTTP's own.
        const std::string host = s_echo_port == 80 ? s_echo_host : s_echo_host + ":" + port;
        const std::string request = "GET / HTTP/1.1\r\nHost: " + host +
                                    "\r\nUser-Agent: tessary-netplay/1.0\r\nConnection: close\r\n\r\n";
        char reply[1024] = {};
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it
        // SIGPIPE could end the process.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            const ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
            if (n > 0) {
                reply[n] = '\0';
                const char* body = std::strstr(reply, "\r\n\r\n");
                body = body ? body + 4 : reply;
                while (*body && !((*body >= '0' && *body <= '9') || *body == '.')) ++body;
                char address[64] = {};
                std::size_t len = 0;
                while (len < 63 && ((body[len] >= '0' && body[len] <= '9') || body[len] == '.')) {
                    address[len] = body[len];
                    ++len;
                }
                if (len > 0) {
                    copy_out(buf, cap, address);
                    ok = 1;
                }
            }
        }
    }
    close(fd);
    freeaddrinfo(res);
    return ok;
}

int ae_np_external_ip(char* buf, std::uint64_t cap) {
    if (!buf || cap == 0) return 0;
    // Guards the check of state 0 together with the thread start, so two callers cannot both start
    // a worker. Assigning to a thread that is still joinable would end the program.
    std::lock_guard<std::mutex> lock(s_ext_mutex);
    int state = s_ext_state.load();
    if (state == 0) {
        // The look-up and the connection may take seconds: they run beside
        // the launcher's thread, which asks again on a later frame.
        s_ext_state.store(1);
        s_ext_worker.thread = std::thread([] {
            char address[64] = {};
            const int ok = np_query_external_address(address, sizeof address);
            // The address is written before the state: a caller that reads 2 then sees the
            // complete text.
            std::memcpy(s_ext_address, address, sizeof address);
            s_ext_state.store(ok ? 2 : 3);
        });
        return 0;
    }
    if (state == 1) return 0;  // still looking
    // A failure is kept, so later calls answer -1 without a new query until the reset.
    if (state != 2) return -1;
    copy_out(buf, cap, s_ext_address);
    return 1;
}

void np_external_ip_reset() {
    std::lock_guard<std::mutex> lock(s_ext_mutex);
    // Joining with the mutex held works because the worker never takes it; a lock inside the
    // worker would deadlock here.
    if (s_ext_worker.thread.joinable()) s_ext_worker.thread.join();
    s_ext_state.store(0);
    s_ext_address[0] = '\0';
}

// An empty host means all interfaces, numeric addresses need no look-up, and other names go
// through a blocking resolver call. On a failed look-up addr has already been cleared and given
// its port, so its contents count only when 0 is returned.
int netplay_hostport_addr(const char* text, sockaddr_in* addr) {
    if (!text || !addr) return -1;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return -1;
    const std::size_t host_len = static_cast<std::size_t>(colon - text);
    if (host_len > 127) return -1;
    const char* port_text = colon + 1;
    if (!*port_text) return -1;
    long port = 0;
    for (const char* p = port_text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        port = port * 10 + (*p - '0');
        // Checked after every digit so that a long run of digits cannot overflow: 65535 passes,
        // while 65536 is refused at its last digit, when 6553 * 10 + 6 exceeds the limit. Port 0
        // is accepted.
        if (port > 65535) return -1;
    }
    const std::string host(text, host_len);
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(static_cast<std::uint16_t>(port));
    if (host.empty() || host == "0.0.0.0") {
        addr->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    if (inet_pton(AF_INET, host.c_str(), &addr->sin_addr) == 1) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    for (addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family != AF_INET) continue;
        addr->sin_addr = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr;
        rc = 0;
        break;
    }
    freeaddrinfo(res);
    return rc;
}
