// The account record, its worker jobs and the secret file.
#include "netplay/znet_account.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "net/znet_text_copy.h"
#include "netplay/lobby_json.h"
#include "netplay/znet_sha256.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

constexpr int kDefaultPort = 8765;
constexpr size_t kSecretFileRead = 167;
constexpr int kSessionBackoffMs[] = {250, 750};

enum JobKind { kJobLogin = 1, kJobSession = 2, kJobSetHandle = 3, kJobSignOut = 4 };

// The account record. Texts are guarded by g_mu and never held across
// network traffic; the flags are atomics read by the launcher every frame.
struct AccountState {
    char server_host[192];
    int server_port = kDefaultPort;
    std::atomic<int> state{kAccountSignedOut};
    std::atomic<int> discord_unavailable{0};
    std::atomic<int> cancel{0};
    std::atomic<int> busy{0};
    char secret[96];
    char session[1024];
    char player_id[64];
    char handle[64];
    char username[64];
    char error[192];
    char job_arg[128];
    int job_kind = 0;
    std::thread worker;
    int auto_session_tried = 0;
    int initialized = 0;

    ~AccountState() {
        // A job still running at exit is asked to stop and waited for.
        cancel = 1;
        if (worker.joinable()) worker.join();
    }
};

AccountState g_acc;
std::mutex g_mu;
char g_secret_path[512];
char g_legacy_path[512];
int (*g_url_opener)(const char*) = nullptr;

using znet_text::copy_text;

template <size_t N>
void set_text(char (&field)[N], const char* value) {
    std::lock_guard<std::mutex> lock(g_mu);
    copy_text(field, N, value);
}

template <size_t N>
std::string get_text(const char (&field)[N]) {
    std::lock_guard<std::mutex> lock(g_mu);
    return std::string(field);
}

void set_error(const char* text) { set_text(g_acc.error, text); }

std::string secret_path() {
    if (g_secret_path[0]) return g_secret_path;
    const std::string data = plat_local_appdata_dir();
    return data.empty() ? std::string() : data + "/tessary/netplay_secret";
}

std::string legacy_path() {
    if (g_legacy_path[0]) return g_legacy_path;
    const std::string dir = plat_executable_dir();
    return dir.empty() ? std::string() : dir + "/netplay_secret";
}

// Reads "player_id secret" from the first line of a secret file.
bool secret_read(const std::string& path, std::string* pid, std::string* secret) {
    if (path.empty()) return false;
    psx::RegularFile f;
    if (!f.open(path)) return false;
    char buf[kSecretFileRead + 1];
    const long long n = f.read_some_at(0, buf, kSecretFileRead);
    if (n <= 0) return false;
    buf[n] = '\0';
    buf[std::strcspn(buf, "\r\n")] = '\0';
    char* space = std::strchr(buf, ' ');
    if (!space) return false;
    *space = '\0';
    *pid = buf;
    *secret = space + 1;
    return true;
}

// Writes the pair to the secret file (only its owner may read it) and into
// the record. The record keeps the pair even when the file cannot be
// written; the player then signs in again next time.
bool secret_store(const char* pid, const char* secret) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        copy_text(g_acc.player_id, sizeof g_acc.player_id, pid);
        copy_text(g_acc.secret, sizeof g_acc.secret, secret);
    }
    const std::string path = secret_path();
    if (path.empty()) return false;
    const std::string folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    const std::string line = std::string(pid) + " " + secret + "\n";
    std::string why;
    if (!psx::atomic_write_file_mode(path, line, 0600, &why)) {
        std::fprintf(stderr, "znet_account: could not save the sign-in to %s: %s\n", path.c_str(),
                     why.c_str());
        return false;
    }
    return true;
}

void secret_forget() {
    const std::string path = secret_path();
    if (!path.empty()) ::unlink(path.c_str());
    std::lock_guard<std::mutex> lock(g_mu);
    g_acc.secret[0] = '\0';
    g_acc.player_id[0] = '\0';
}

// Texts inserted into request bodies: control characters dropped, a
// backslash before '"' and '\\', cut at limit characters without splitting
// an escape pair.
std::string body_text(const char* src, size_t limit) {
    std::string out;
    for (const char* p = src ? src : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20) continue;
        const size_t need = (c == '"' || c == '\\') ? 2 : 1;
        if (out.size() + need > limit) break;
        if (need == 2) out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

bool send_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Waits up to total_ms in steps of step_ms; false when cancel was set.
bool wait_unless_cancelled(int total_ms, int step_ms) {
    for (int waited = 0; waited < total_ms; waited += step_ms) {
        if (g_acc.cancel) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return !g_acc.cancel;
}

// The proof for a nonce: HMAC-SHA256 keyed with the hex SHA-256 of the
// secret.
std::string make_proof(const std::string& secret, const char* nonce) {
    uint8_t digest[32];
    znet_sha256_compute(secret.data(), secret.size(), digest);
    char key[65];
    znet_sha256_hex(digest, key);
    char proof[65];
    hmac_sha256_hex(key, nonce, proof);
    return proof;
}

// The body proving the secret for a nonce, with the requested name when
// one is given.
std::string proof_body(const std::string& pid, const char* nonce, const std::string& secret,
                       const char* handle) {
    std::string body = "{\"player_id\":\"" + body_text(pid.c_str(), 126) + "\",\"nonce\":\"" +
                       body_text(nonce, 158) + "\",\"proof\":\"" + make_proof(secret, nonce) + "\"";
    if (handle) body += ",\"handle\":\"" + body_text(handle, 158) + "\"";
    return body + "}";
}

// Asks for a challenge; the status, with the nonce (at most 127 characters).
int challenge(const std::string& pid, char* answer, size_t answer_cap, char (&nonce)[128]) {
    const std::string body = "{\"player_id\":\"" + body_text(pid.c_str(), 126) + "\"}";
    const int status = http_post("/auth/challenge", body.c_str(), answer, answer_cap);
    nonce[0] = '\0';
    if (status == 200) json_get_str(lobby_json_parse(answer), "nonce", nonce, sizeof nonce);
    return status;
}

void job_login() {
    char answer[2048];
    int status = http_post("/auth/discord/start", "{}", answer, sizeof answer);
    if (status == 503) {
        g_acc.discord_unavailable = 1;
        set_error("This lobby server does not offer Discord sign-in.");
        g_acc.state = kAccountError;
        return;
    }
    char url[1024] = "";
    char code[128] = "";
    if (status == 200) {
        const LobbyJson start = lobby_json_parse(answer);
        json_get_str(start, "url", url, sizeof url);
        json_get_str(start, "code", code, sizeof code);
    }
    if (status != 200 || !url[0] || !code[0]) {
        set_error("Could not reach the lobby server to start the sign-in.");
        g_acc.state = kAccountError;
        return;
    }
    g_acc.discord_unavailable = 0;
    set_text(g_acc.job_arg, code);
    if (!znet_open_url(url)) {
        set_error("Could not launch a browser. Check your default browser setup, then press Retry.");
        g_acc.state = kAccountError;
        return;
    }
    const std::string poll_body = "{\"code\":\"" + body_text(code, 158) + "\"}";
    for (int polls = 0; polls < 150; ++polls) {
        if (g_acc.cancel) return;
        status = http_post("/auth/discord/poll", poll_body.c_str(), answer, sizeof answer);
        if (status == 200) {
            char session[1024] = "", handle[64] = "", username[64] = "", secret[96] = "", pid[64] = "";
            const LobbyJson signed_in = lobby_json_parse(answer);
            json_get_str(signed_in, "session", session, sizeof session);
            json_get_str(signed_in, "handle", handle, sizeof handle);
            json_get_str(signed_in, "discord_username", username, sizeof username);
            json_get_str(signed_in, "netplay_secret", secret, sizeof secret);
            json_get_str(signed_in, "player_id", pid, sizeof pid);
            {
                std::lock_guard<std::mutex> lock(g_mu);
                copy_text(g_acc.session, sizeof g_acc.session, session);
                copy_text(g_acc.handle, sizeof g_acc.handle, handle);
                copy_text(g_acc.username, sizeof g_acc.username, username);
            }
            if (secret[0] && pid[0]) secret_store(pid, secret);
            g_acc.state = kAccountSignedIn;
            return;
        }
        if (status == 202) {
            if (!wait_unless_cancelled(2000, 250)) return;
            continue;
        }
        // The answer itself is not printed: a server may put tokens in it.
        std::fprintf(stderr, "znet_account: poll ended with HTTP %d\n", status);
        if (status == 403 && std::strstr(answer, "expired"))
            set_error("That sign-in expired before it finished. Press Retry to start a new one.");
        else if (status < 0)
            set_error("Lost contact with the lobby server during sign-in. Press Retry.");
        else
            set_error("Discord sign-in did not complete. Press Retry.");
        g_acc.state = kAccountError;
        return;
    }
    if (g_acc.cancel) return;
    set_error("Discord did not answer in time. Press Retry.");
    g_acc.state = kAccountError;
}

// 0 signed in, 1 credentials rejected, 2 try again.
int prove_and_get_session() {
    const std::string pid = get_text(g_acc.player_id);
    const std::string secret = get_text(g_acc.secret);
    if (pid.empty() || secret.empty()) return 1;
    char answer[2048];
    char nonce[128];
    int status = challenge(pid, answer, sizeof answer, nonce);
    if (status == 401 || status == 403 || status == 404) return 1;
    if (status != 200 || !nonce[0]) return 2;
    status =
        http_post("/auth/session", proof_body(pid, nonce, secret, nullptr).c_str(), answer, sizeof answer);
    if (status == 401 || status == 403 || status == 404) return 1;
    if (status != 200) return 2;
    char session[1024] = "", handle[64] = "", username[64] = "";
    const LobbyJson proven = lobby_json_parse(answer);
    json_get_str(proven, "session", session, sizeof session);
    json_get_str(proven, "handle", handle, sizeof handle);
    json_get_str(proven, "discord_username", username, sizeof username);
    std::lock_guard<std::mutex> lock(g_mu);
    copy_text(g_acc.session, sizeof g_acc.session, session);
    copy_text(g_acc.handle, sizeof g_acc.handle, handle);
    copy_text(g_acc.username, sizeof g_acc.username, username);
    return session[0] ? 0 : 2;
}

void job_session() {
    int result = prove_and_get_session();
    for (int retry = 0; result == 2 && retry < 2; ++retry) {
        if (!wait_unless_cancelled(kSessionBackoffMs[retry], kSessionBackoffMs[retry])) break;
        result = prove_and_get_session();
    }
    if (result == 0) {
        g_acc.state = kAccountSignedIn;
    } else if (result == 1) {
        set_text(g_acc.session, "");
        secret_forget();
        g_acc.state = kAccountSignedOut;
    } else {
        set_text(g_acc.session, "");
        set_error("Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
        g_acc.state = kAccountError;
    }
}

void job_set_handle() {
    const std::string pid = get_text(g_acc.player_id);
    const std::string secret = get_text(g_acc.secret);
    if (pid.empty() || secret.empty()) {
        set_error("Sign in before changing your name.");
        return;
    }
    char answer[1024];
    char nonce[128];
    if (challenge(pid, answer, sizeof answer, nonce) != 200 || !nonce[0]) {
        set_error("Could not reach the lobby server.");
        return;
    }
    const std::string wanted = get_text(g_acc.job_arg);
    if (http_post("/auth/handle", proof_body(pid, nonce, secret, wanted.c_str()).c_str(), answer,
                  sizeof answer) != 200) {
        set_error("That name can't be used. Please pick another one.");
        return;
    }
    char handle[64] = "";
    json_get_str(lobby_json_parse(answer), "handle", handle, sizeof handle);
    set_text(g_acc.handle, handle);
}

void job_sign_out() {
    const std::string pid = get_text(g_acc.player_id);
    const std::string secret = get_text(g_acc.secret);
    if (!pid.empty() && !secret.empty()) {
        char answer[512];
        char nonce[128];
        challenge(pid, answer, sizeof answer, nonce);
        if (nonce[0])
            http_post("/auth/secret/revoke", proof_body(pid, nonce, secret, nullptr).c_str(), answer,
                      sizeof answer);
    }
    secret_forget();
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_acc.session[0] = '\0';
        g_acc.handle[0] = '\0';
        g_acc.username[0] = '\0';
    }
    g_acc.state = kAccountSignedOut;
}

void auth_worker(int kind) {
    switch (kind) {
        case kJobLogin:
            job_login();
            break;
        case kJobSession:
            job_session();
            break;
        case kJobSetHandle:
            job_set_handle();
            break;
        case kJobSignOut:
            job_sign_out();
            break;
        default:
            break;
    }
    g_acc.busy = 0;
}

// Starts the worker for a job; busy is already set. False when the thread
// cannot start (busy is cleared again).
bool start_job(int kind) {
    g_acc.job_kind = kind;
    // The previous job has cleared busy as its last step; its thread ends
    // right after.
    if (g_acc.worker.joinable()) g_acc.worker.join();
    try {
        g_acc.worker = std::thread(auth_worker, kind);
    } catch (...) {
        g_acc.busy = 0;
        return false;
    }
    return true;
}

int open_with_xdg(const char* url) {
    PlatProcessOptions options;
    options.argv = {"xdg-open", url};
    options.timeout_ms = 15000;
    PlatProcessResult result;
    return plat_process_run(options, &result) ? 1 : 0;
}

void load_secret() {
    std::string pid, secret;
    const std::string path = secret_path();
    if (secret_read(path, &pid, &secret)) {
        std::lock_guard<std::mutex> lock(g_mu);
        copy_text(g_acc.player_id, sizeof g_acc.player_id, pid.c_str());
        copy_text(g_acc.secret, sizeof g_acc.secret, secret.c_str());
        return;
    }
    // A secret left where earlier builds kept it moves to the secret path.
    const std::string old = legacy_path();
    if (old.empty() || old == path) return;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return;  // a file is there, just not a usable one
    if (!secret_read(old, &pid, &secret)) return;
    if (secret_store(pid.c_str(), secret.c_str())) ::unlink(old.c_str());
}

}  // namespace

void znet_account_set_secret_path(const char* path) { copy_text(g_secret_path, sizeof g_secret_path, path); }

void znet_account_set_legacy_secret_path(const char* path) {
    copy_text(g_legacy_path, sizeof g_legacy_path, path);
}

void znet_account_set_url_opener(int (*opener)(const char*)) { g_url_opener = opener; }

int znet_account_init(const char* lobby_url) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_acc.server_host[0] = '\0';
        g_acc.server_port = kDefaultPort;
        if (lobby_url) {
            const char* p = lobby_url;
            if (std::strncmp(p, "wss://", 6) == 0) {
                std::fprintf(
                    stderr,
                    "znet_account: wss:// lobby addresses are not supported (no TLS); sign-in is off\n");
                p = nullptr;
            } else if (std::strncmp(p, "ws://", 5) == 0) {
                p += 5;
            }
            if (p) {
                char authority[192];
                const size_t len = std::strcspn(p, "/");
                std::snprintf(authority, sizeof authority, "%.*s", static_cast<int>(len), p);
                char* colon = std::strrchr(authority, ':');
                if (colon && !std::strchr(colon, ']')) {
                    g_acc.server_port = std::atoi(colon + 1);
                    *colon = '\0';
                }
                copy_text(g_acc.server_host, sizeof g_acc.server_host, authority);
            }
        }
    }
    if (g_acc.initialized) return 0;
    g_acc.state = kAccountSignedOut;
    set_text(g_acc.secret, "");
    set_text(g_acc.player_id, "");
    load_secret();
    g_acc.initialized = 1;
    return get_text(g_acc.secret).empty() ? 0 : 1;
}

void znet_account_pump() {
    if (!g_acc.initialized || g_acc.busy || g_acc.auto_session_tried) return;
    if (get_text(g_acc.secret).empty() || get_text(g_acc.player_id).empty()) return;
    g_acc.state = kAccountWorking;
    g_acc.auto_session_tried = 1;
    g_acc.busy = 1;
    start_job(kJobSession);
}

int znet_account_available() { return g_acc.discord_unavailable ? 0 : 1; }

int znet_account_login_begin() {
    if (g_acc.busy) {
        g_acc.cancel = 1;
        for (int i = 0; i < 40 && g_acc.busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_acc.busy) {
            set_error("Still finishing the last sign-in attempt. Try again in a moment.");
            return -1;
        }
    }
    g_acc.cancel = 0;
    g_acc.state = kAccountWorking;
    set_error("");
    g_acc.busy = 1;
    return start_job(kJobLogin) ? 0 : -1;
}

int znet_account_sign_out() {
    if (g_acc.busy) return -1;
    g_acc.busy = 1;
    return start_job(kJobSignOut) ? 0 : -1;
}

int znet_account_set_handle(const char* handle) {
    if (g_acc.busy || !handle || !handle[0]) return -1;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        copy_text(g_acc.job_arg, 64, handle);
        g_acc.error[0] = '\0';
    }
    g_acc.busy = 1;
    if (!start_job(kJobSetHandle)) return -1;
    for (int i = 0; i < 400 && g_acc.busy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return get_text(g_acc.error).empty() && !g_acc.busy ? 0 : -1;
}

int znet_account_state() { return g_acc.state; }

#define ACCOUNT_TEXT_GETTER(name, field)             \
    const char* name() {                             \
        static char copy[sizeof g_acc.field];        \
        std::lock_guard<std::mutex> lock(g_mu);      \
        std::memcpy(copy, g_acc.field, sizeof copy); \
        return copy;                                 \
    }
ACCOUNT_TEXT_GETTER(znet_account_handle, handle)
ACCOUNT_TEXT_GETTER(znet_account_username, username)
ACCOUNT_TEXT_GETTER(znet_account_error, error)
ACCOUNT_TEXT_GETTER(znet_account_session, session)
#undef ACCOUNT_TEXT_GETTER

int znet_open_url(const char* url) {
    if (!url || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) {
        std::fprintf(stderr, "znet_account: refusing to open a non-http(s) URL\n");
        return 0;
    }
    const int opened = g_url_opener ? g_url_opener(url) : open_with_xdg(url);
    if (!opened) std::fprintf(stderr, "znet_account: could not launch a browser; visit:\n  %s\n", url);
    return opened ? 1 : 0;
}

int http_post(const char* path, const char* body, char* out, size_t cap) {
    if (out && cap) out[0] = '\0';
    std::string host;
    int port;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        host = g_acc.server_host;
        port = g_acc.server_port;
    }
    char request[2048];
    const size_t body_len = body ? std::strlen(body) : 0;
    const int n =
        std::snprintf(request, sizeof request,
                      "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\nContent-Length: "
                      "%zu\r\nConnection: close\r\n\r\n%s",
                      path ? path : "/", host.c_str(), port, body_len, body ? body : "");
    // A request cut to the buffer would still announce the whole body.
    if (n < 0 || static_cast<size_t>(n) >= sizeof request) return kHttpRequestTooLarge;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (host.empty() || ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
        return kHttpResolveFailed;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0) return kHttpConnectFailed;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (!send_all(fd, request, static_cast<size_t>(n))) {
        ::close(fd);
        return kHttpSendFailed;
    }
    char answer[4096];
    size_t got = 0;
    while (got < sizeof answer - 1) {
        const ssize_t r = ::recv(fd, answer + got, sizeof answer - 1 - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    answer[got] = '\0';
    if (got < 12) return kHttpShortAnswer;
    const int status = std::atoi(answer + 9);
    const char* blank = std::strstr(answer, "\r\n\r\n");
    if (blank && out && cap) copy_text(out, cap, blank + 4);
    return status;
}
