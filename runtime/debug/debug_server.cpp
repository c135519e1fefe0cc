// The debug server's transport and request hand-off. The I/O thread owns
// the sockets: it accepts one connection at a time on 127.0.0.1, reads one
// request line, posts it and waits for the reply, then sends it and closes
// the connection. Commands only ever run on the emulation thread, inside
// debug_server_poll. The lock is held only to post, take, publish and
// collect; sending happens outside it. Every posted request carries a
// sequence number, so a reply reaches only the connection that asked for it
// and a request given up after the time-out is cancelled instead of running
// later.

#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/messages.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_out_dir.h"

namespace {

constexpr int kDefaultPort = 4370;
constexpr size_t kLineMax = 8192;               // line buffer, 8191 characters used
constexpr size_t kReplyCapDefault = 64u << 20;  // 64 MiB of reply text
constexpr size_t kSendChunk = 1u << 20;         // 1 MiB per send call
constexpr int kSendTimeoutMs = 2000;
constexpr int kSendBudgetMs = 15000;
const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

enum : int { kIdle = 0, kPosted = 1, kRunning = 2, kReady = 3 };

int s_port = kDefaultPort;
int s_listen = -1;
std::atomic<int> s_client{-1};
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
bool s_started = false;
std::atomic<int> s_request_timeout_ms{30000};
std::atomic<int64_t> s_tcp_send_stall_ms{0};

// Hand-off between the I/O thread and the emulation thread.
std::mutex s_io_mutex;
std::condition_variable s_io_resp_cv;
std::condition_variable s_io_done_cv;
char s_io_req[kLineMax];
int s_io_state = kIdle;
uint64_t s_io_seq = 0;        // sequence of the request posted last
uint64_t s_io_reply_seq = 0;  // sequence whose reply s_io_reply holds
std::string s_io_reply;

// Reply being built by the command now running (emulation thread only).
std::string s_resp;
bool s_resp_truncated = false;
int s_in_command = 0;
int s_cmd_id = 0;
bool s_quit_after_reply = false;
size_t s_reply_cap = kReplyCapDefault;

CPUState *s_cpu = nullptr;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void send_all_blocking(int fd, const char *data, size_t len) {
    const int64_t start = now_ms();
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    size_t sent = 0;
    while (sent < len && now_ms() - start <= kSendBudgetMs) {
        const size_t chunk = len - sent < kSendChunk ? len - sent : kSendChunk;
        const ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        sent += size_t(n);
    }
    s_tcp_send_stall_ms.fetch_add(now_ms() - start);
}

// Reads one request line; false when the connection closed, failed or the
// server stops before a line arrived.
bool read_line(int fd, char *line) {
    size_t held = 0;
    line[0] = '\0';
    for (;;) {
        if (!s_io_running.load()) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        const ssize_t n = recv(fd, line + held, kLineMax - 1 - held, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        if (n == 0) return false;
        held += size_t(n);
        line[held] = '\0';
        if (char *nl = static_cast<char *>(std::memchr(line, '\n', held))) {
            *nl = '\0';
            held = size_t(nl - line);
            break;
        }
        if (held >= kLineMax - 1) break;
    }
    if (held > 0 && line[held - 1] == '\r') line[held - 1] = '\0';
    return true;
}

// The fast path answers on this thread only a request whose cmd field is
// exactly "ping"; every other line goes to the emulation thread.
bool is_ping_request(const char *line) {
    char word[64];
    return json_get_str(line, "cmd", word, sizeof word) && std::strcmp(word, "ping") == 0;
}

void serve_connection(int fd) {
    static char line[kLineMax];
    if (!read_line(fd, line)) return;
    if (is_ping_request(line)) {
        send_all_blocking(fd, kPong, sizeof kPong - 1);
        return;
    }
    std::string reply;
    bool answered = false;
    {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        std::snprintf(s_io_req, sizeof s_io_req, "%s", line);
        const uint64_t mine = ++s_io_seq;
        s_io_state = kPosted;
        int waited = 0;
        const int limit = s_request_timeout_ms.load();
        while (s_io_running.load() && !(s_io_state == kReady && s_io_reply_seq == mine)) {
            const int step = limit - waited < 1000 ? limit - waited : 1000;
            if (step <= 0) break;
            if (s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(step)) == std::cv_status::timeout) {
                waited += step;
            }
        }
        if (s_io_state == kReady && s_io_reply_seq == mine) {
            reply.swap(s_io_reply);
            answered = true;
        }
        // Answered or given up: either way this request is finished, and a
        // command still running for it will find its reply unwanted.
        s_io_state = kIdle;
        s_io_done_cv.notify_all();
    }
    if (answered) {
        if (!reply.empty()) send_all_blocking(fd, reply.data(), reply.size());
    } else {
        send_all_blocking(fd, kBusy, sizeof kBusy - 1);
    }
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    while (s_io_running.load()) {
        pollfd p{s_listen, POLLIN, 0};
        const int r = poll(&p, 1, 200);
        if (r < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r == 0) continue;
        const int fd = accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        const int flags = fcntl(fd, F_GETFL, 0);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        s_client.store(fd);
        serve_connection(fd);
        s_client.store(-1);
        close(fd);
    }
}

void append_reply(const char *text, size_t len) {
    if (s_resp.size() + len + 1 > s_reply_cap) {
        s_resp_truncated = true;
        return;
    }
    s_resp.append(text, len);
    s_resp.push_back('\n');
}

// After a quit: let the I/O thread deliver the reply, then take the
// program's exit path unless the host loop honours the exit request itself.
void finish_quit() {
    if (psx_exit_request_honoured()) return;
    {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        s_io_done_cv.wait_for(lock, std::chrono::seconds(20),
                              [] { return s_io_state == kIdle || !s_io_running.load(); });
    }
    debug_server_shutdown();
    std::exit(0);
}

}  // namespace

extern "C" int debug_server_init(int port) {
    if (s_started) return s_listen >= 0 ? 0 : -1;
    if (port > 0) s_port = port;
    debug_input_env_at_start();
    debug_session_env_at_start();

    s_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s_listen < 0) {
        s_listen_err = errno;
        psx_message_out("debug server socket() FAILED");
        std::fflush(stdout);
        return -1;
    }
    // Loopback only; no address reuse, so a port another program holds is
    // never shared.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(s_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        s_listen_err = errno;
        psx_message_out("debug server bind(%d) FAILED", s_port);
        std::fflush(stdout);
        close(s_listen);
        s_listen = -1;
        return -1;
    }
    (void)listen(s_listen, 16);
    const int flags = fcntl(s_listen, F_GETFL, 0);
    if (flags < 0 || fcntl(s_listen, F_SETFL, flags | O_NONBLOCK) < 0) {
        s_listen_err = errno;
        close(s_listen);
        s_listen = -1;
        return -1;
    }
    psx_message_out("debug server LISTENING on 127.0.0.1:%d", s_port);
    std::fflush(stdout);
    s_started = true;
    debug_session_reset_at_start();
    debug_memory_reset_at_start();

    std::atexit(debug_server_shutdown);
    debug_out_dir_open();
    s_io_running.store(1);
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_io_running.store(0);
    }
    return 0;
}

extern "C" void debug_server_poll(void) {
    if (!s_started || s_in_command) return;
    static char line[kLineMax];
    uint64_t taken;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state != kPosted) return;
        std::memcpy(line, s_io_req, kLineMax);
        line[kLineMax - 1] = '\0';
        taken = s_io_seq;
        s_io_state = kRunning;
    }
    s_resp.clear();
    s_resp_truncated = false;
    s_in_command = 1;
    int id = 0;
    if (line[0]) {
        char word[64];
        if (!json_get_str(line, "cmd", word, sizeof word)) {
            size_t n = std::strlen(line);
            if (n > sizeof word - 1) n = sizeof word - 1;
            std::memcpy(word, line, n);
            word[n] = '\0';
            while (n > 0 && (word[n - 1] == ' ' || word[n - 1] == '\r')) word[--n] = '\0';
        }
        id = json_get_int(line, "id", 0);
        s_cmd_id = id;
        if (DebugCommandHandler h = debug_command_find(word)) {
            ls_suppress_begin();
            h(id, line);
            ls_suppress_end();
        } else {
            debug_reply_error(id, "unknown command");
        }
    }
    s_in_command = 0;
    if (s_resp_truncated) {
        char note[160];
        const int n = std::snprintf(note, sizeof note,
                                    "{\"id\":%d,\"ok\":false,\"error\":\"reply truncated: over the "
                                    "%zu-byte limit\"}",
                                    id, s_reply_cap);
        s_resp.append(note, size_t(n));
        s_resp.push_back('\n');
    }
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state == kRunning && s_io_seq == taken) {
            s_io_reply.swap(s_resp);
            s_io_reply_seq = taken;
            s_io_state = kReady;
            s_io_resp_cv.notify_all();
        }
    }
    s_resp.clear();
    if (s_quit_after_reply) {
        s_quit_after_reply = false;
        finish_quit();
    }
}

extern "C" void debug_server_send_line(const char *text) {
    if (!s_in_command || !text) return;
    append_reply(text, std::strlen(text));
}

extern "C" void debug_server_send_fmt(const char *format, ...) {
    if (!s_in_command || !format) return;
    char local[65536];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(local, sizeof local, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (size_t(n) < sizeof local) {
        append_reply(local, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, again);
        append_reply(big.data(), size_t(n));
    }
    va_end(again);
}

extern "C" void debug_server_shutdown(void) {
    s_io_running.store(0);
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_io_resp_cv.notify_all();
        s_io_done_cv.notify_all();
    }
    if (s_io_thread.joinable() && s_io_thread.get_id() != std::this_thread::get_id()) {
        s_io_thread.join();
    }
    if (s_listen >= 0) {
        close(s_listen);
        s_listen = -1;
    }
}

extern "C" void debug_server_get_status(int *listening, int *port, int *last_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

extern "C" int debug_server_is_connected(void) { return s_client.load() >= 0 ? 1 : 0; }

extern "C" void debug_server_set_cpu(CPUState *cpu) {
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
}

// The server never pauses the emulation thread.
extern "C" void debug_server_wait_if_paused(void) {}

extern "C" int64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }

extern "C" int debug_server_get_tcp_drops(void) { return 0; }

CPUState *debug_server_cpu(void) { return s_cpu; }

int debug_server_started(void) { return s_started ? 1 : 0; }

void debug_server_request_quit_after_reply(void) { s_quit_after_reply = true; }

void debug_server_set_reply_cap(size_t bytes) { s_reply_cap = bytes ? bytes : kReplyCapDefault; }

void debug_server_set_request_timeout_ms(int ms) { s_request_timeout_ms.store(ms > 0 ? ms : 1); }

void debug_reply_error(int id, const char *text) {
    char esc[512];
    json_escape_string(esc, sizeof esc, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

DebugCommandHandler debug_command_find(const char *word) {
    static const DebugCommand *const tables[] = {debug_cmds_session, debug_cmds_input, debug_cmds_capture,
                                                 debug_cmds_memory};
    for (const DebugCommand *t : tables) {
        for (; t->name; ++t) {
            if (std::strcmp(t->name, word) == 0) return t->handler;
        }
    }
    return nullptr;
}

int debug_read_addr(const char *line, const char *key, uint32_t *out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return 0;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 16);
    *out = (end == p) ? 0u : uint32_t(v);
    return 1;
}
