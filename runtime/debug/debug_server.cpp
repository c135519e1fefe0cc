// The debug server's transport and request hand-off. The I/O thread owns
// the sockets: it serves every open connection on 127.0.0.1 at once from one
// poll loop, so that no client (one that connects and sends nothing, one
// that reads its reply slowly) holds up another. Each connection sends one
// request line and gets one reply, then is closed; a connection that does
// not finish its line within the read deadline is closed unanswered, and a
// line over the limit is answered "line too long" and runs nothing.
// Commands only ever run on the emulation thread, inside
// debug_server_poll, one request per call, in the order they arrived. The
// lock is held only to post, take, publish and collect. Every posted
// request carries a sequence number, so a reply reaches only the
// connection that asked for it and a request given up after the time-out
// is cancelled instead of running later.

#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_instruments.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_out_dir.h"
#include "debug/guest_cycle_profile.h"
#include "debug/host_span_ring.h"
#include "debug/io_trace_store.h"
#include "debug/serial_trace_store.h"
#include "debug/thread_trace_store.h"
#include "debug/trace_producers.h"
#include "debug/write_trace_store.h"

namespace {

constexpr int kDefaultPort = 4370;
constexpr size_t kLineMax = 8192;               // line buffer, 8191 characters used
constexpr size_t kReplyCapDefault = 64u << 20;  // 64 MiB of reply text
constexpr size_t kSendChunk = 1u << 20;         // 1 MiB per send call
constexpr int kSendBudgetMs = 15000;
constexpr int kMaxConnections = 64;
constexpr int kLingerMs = 1000;
const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

int s_port = kDefaultPort;
int s_listen = -1;
std::atomic<int> s_client{-1};
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
bool s_started = false;
std::atomic<int> s_request_timeout_ms{30000};
std::atomic<int> s_read_deadline_ms{5000};
std::atomic<int64_t> s_tcp_send_stall_ms{0};
int s_wake = -1;  // eventfd: a reply is ready, or the server stops

// Hand-off between the I/O thread and the emulation thread.
struct Posted {
    uint64_t seq;
    std::string line;
};
struct Answer {
    uint64_t seq;
    std::string text;
};
std::mutex s_io_mutex;
std::condition_variable s_io_done_cv;
std::deque<Posted> s_io_queue;           // posted, not yet taken
std::atomic<int> s_io_queued{0};         // s_io_queue.size(), read without the lock
uint64_t s_io_seq = 0;                   // sequence of the request posted last
uint64_t s_io_running_seq = 0;           // taken and running (0: none)
bool s_io_running_cancelled = false;     // its connection gave up on it
std::vector<Answer> s_io_answers;        // published, not yet collected
std::vector<uint64_t> s_io_undelivered;  // published, not yet sent and closed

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

void wake_io_thread() {
    if (s_wake < 0) return;
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(s_wake, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

// The fast path answers on the I/O thread only a request whose cmd field is
// exactly "ping"; every other line goes to the emulation thread.
bool is_ping_request(const char *line) {
    char word[64];
    return json_get_str(line, "cmd", word, sizeof word) && std::strcmp(word, "ping") == 0;
}

// One client connection, owned by the I/O thread.
struct Connection {
    enum State { kFree, kReading, kWaiting, kSending, kClosing } state = kFree;
    int fd = -1;
    // reading: the read deadline; waiting: the request time-out; sending:
    // the send budget; closing: the end of the linger
    int64_t deadline = 0;
    int64_t send_start = 0;
    uint64_t seq = 0;  // request posted for it (waiting), or whose reply it sends (0: none)
    size_t held = 0;
    char line[kLineMax];
    std::string out;
    size_t sent = 0;
};

Connection *s_conns = nullptr;  // kMaxConnections records, made at start

// Forgets that a published reply is still to be delivered.
void note_delivered(uint64_t seq) {
    if (seq == 0) return;
    std::lock_guard<std::mutex> lock(s_io_mutex);
    s_io_undelivered.erase(std::remove(s_io_undelivered.begin(), s_io_undelivered.end(), seq),
                           s_io_undelivered.end());
    s_io_done_cv.notify_all();
}

void close_connection(Connection &c) {
    if (c.state == Connection::kSending) {
        s_tcp_send_stall_ms.fetch_add(now_ms() - c.send_start);
        note_delivered(c.seq);
    }
    if (s_client.load() == c.fd) s_client.store(-1);
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.state = Connection::kFree;
    c.seq = 0;
    c.held = 0;
    c.out.clear();
    c.out.shrink_to_fit();
    c.sent = 0;
}

void start_sending(Connection &c, std::string text) {
    c.out = std::move(text);
    c.sent = 0;
    c.state = Connection::kSending;
    c.send_start = now_ms();
    c.deadline = c.send_start + kSendBudgetMs;
}

// Sends what the socket takes now. Once all is sent the connection is shut
// for writing and lingers briefly, discarding what the client still sends,
// so that the close does not reset the connection before the client has
// read the reply. On an error it is closed at once.
void send_some(Connection &c) {
    while (c.sent < c.out.size()) {
        const size_t chunk = std::min(c.out.size() - c.sent, kSendChunk);
        const ssize_t n = send(c.fd, c.out.data() + c.sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            close_connection(c);
            return;
        }
        c.sent += size_t(n);
    }
    s_tcp_send_stall_ms.fetch_add(now_ms() - c.send_start);
    note_delivered(c.seq);
    c.seq = 0;
    c.out = std::string();
    shutdown(c.fd, SHUT_WR);
    c.state = Connection::kClosing;
    c.deadline = now_ms() + kLingerMs;
}

// Discards input until the client closes its side.
void drain_some(Connection &c) {
    char scratch[4096];
    for (;;) {
        const ssize_t n = recv(c.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
    }
    close_connection(c);
}

// The line is complete: answered here (ping), or posted for the emulation
// thread.
void take_line(Connection &c) {
    if (c.held > 0 && c.line[c.held - 1] == '\r') c.line[--c.held] = '\0';
    if (is_ping_request(c.line)) {
        start_sending(c, kPong);
        return;
    }
    std::lock_guard<std::mutex> lock(s_io_mutex);
    c.seq = ++s_io_seq;
    s_io_queue.push_back(Posted{c.seq, std::string(c.line, c.held)});
    s_io_queued.store(int(s_io_queue.size()));
    c.state = Connection::kWaiting;
    c.deadline = now_ms() + s_request_timeout_ms.load();
}

// Reads what has arrived; the line ends at the first newline (what follows
// it is not read). A line that fills the buffer without one runs nothing.
void read_some(Connection &c) {
    for (;;) {
        const ssize_t n = recv(c.fd, c.line + c.held, kLineMax - 1 - c.held, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            close_connection(c);  // closed or failed before a whole line
            return;
        }
        const size_t before = c.held;
        c.held += size_t(n);
        c.line[c.held] = '\0';
        if (char *nl = static_cast<char *>(std::memchr(c.line + before, '\n', c.held - before))) {
            *nl = '\0';
            c.held = size_t(nl - c.line);
            take_line(c);
            return;
        }
        if (c.held >= kLineMax - 1) {
            char reply[96];
            std::snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":false,\"error\":\"line too long\"}\n",
                          json_get_int(c.line, "id", 0));
            start_sending(c, reply);
            return;
        }
    }
}

// Gives up on a request the emulation thread has not answered in time: it
// is taken off the queue, or its reply is dropped when it is running.
void give_up(Connection &c) {
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        for (auto it = s_io_queue.begin(); it != s_io_queue.end(); ++it) {
            if (it->seq == c.seq) {
                s_io_queue.erase(it);
                break;
            }
        }
        s_io_queued.store(int(s_io_queue.size()));
        if (s_io_running_seq == c.seq) s_io_running_cancelled = true;
    }
    c.seq = 0;
    start_sending(c, kBusy);
}

// Hands every published reply to its connection; a reply whose connection
// is gone is dropped.
void collect_answers() {
    std::vector<Answer> answers;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        answers.swap(s_io_answers);
    }
    for (Answer &a : answers) {
        Connection *owner = nullptr;
        for (int i = 0; i < kMaxConnections; ++i) {
            Connection &c = s_conns[i];
            if (c.state == Connection::kWaiting && c.seq == a.seq) owner = &c;
        }
        if (!owner) {
            note_delivered(a.seq);
            continue;
        }
        if (a.text.empty()) {
            note_delivered(a.seq);
            owner->seq = 0;
            close_connection(*owner);
            continue;
        }
        start_sending(*owner, std::move(a.text));
        send_some(*owner);
    }
}

Connection *free_connection() {
    for (int i = 0; i < kMaxConnections; ++i) {
        if (s_conns[i].state == Connection::kFree) return &s_conns[i];
    }
    // Full: the connection that has waited longest for its own line makes
    // room, so idle clients cannot lock everyone out.
    Connection *oldest = nullptr;
    for (int i = 0; i < kMaxConnections; ++i) {
        Connection &c = s_conns[i];
        if (c.state == Connection::kReading && (!oldest || c.deadline < oldest->deadline)) oldest = &c;
    }
    if (oldest) close_connection(*oldest);
    return oldest;
}

void accept_connections() {
    for (;;) {
        const int fd = accept4(s_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
        Connection *c = free_connection();
        if (!c) {
            close(fd);  // every slot waits for the emulation thread or sends
            continue;
        }
        c->fd = fd;
        c->state = Connection::kReading;
        c->held = 0;
        c->line[0] = '\0';
        c->seq = 0;
        c->deadline = now_ms() + s_read_deadline_ms.load();
        s_client.store(fd);
    }
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    std::vector<pollfd> fds;
    std::vector<Connection *> owners;
    while (s_io_running.load()) {
        fds.clear();
        owners.clear();
        fds.push_back(pollfd{s_wake, POLLIN, 0});
        owners.push_back(nullptr);
        fds.push_back(pollfd{s_listen, POLLIN, 0});
        owners.push_back(nullptr);
        int64_t next = now_ms() + 200;
        for (int i = 0; i < kMaxConnections; ++i) {
            Connection &c = s_conns[i];
            if (c.state == Connection::kFree) continue;
            next = std::min(next, c.deadline);
            if (c.state == Connection::kWaiting) continue;
            fds.push_back(pollfd{c.fd, short(c.state == Connection::kSending ? POLLOUT : POLLIN), 0});
            owners.push_back(&c);
        }
        const int64_t wait = std::max<int64_t>(0, next - now_ms());
        const int r = poll(fds.data(), nfds_t(fds.size()), int(wait));
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            while (read(s_wake, &count, sizeof count) > 0) {
            }
        }
        collect_answers();
        for (size_t i = 2; r > 0 && i < fds.size(); ++i) {
            Connection &c = *owners[i];
            if (!fds[i].revents || c.fd != fds[i].fd) continue;
            if (c.state == Connection::kReading) {
                read_some(c);
            } else if (c.state == Connection::kSending) {
                send_some(c);
            } else if (c.state == Connection::kClosing) {
                drain_some(c);
            }
        }
        if (r > 0 && (fds[1].revents & POLLIN)) accept_connections();
        const int64_t now = now_ms();
        for (int i = 0; i < kMaxConnections; ++i) {
            Connection &c = s_conns[i];
            if (c.state == Connection::kFree || now < c.deadline) continue;
            if (c.state == Connection::kWaiting) {
                give_up(c);
                send_some(c);
            } else {
                close_connection(c);  // no whole line in time, or a reply not taken
            }
        }
    }
    for (int i = 0; i < kMaxConnections; ++i) {
        if (s_conns[i].state != Connection::kFree) close_connection(s_conns[i]);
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
void finish_quit(uint64_t seq) {
    if (psx_exit_request_honoured()) return;
    {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        s_io_done_cv.wait_for(lock, std::chrono::seconds(20), [seq] {
            return std::find(s_io_undelivered.begin(), s_io_undelivered.end(), seq) ==
                       s_io_undelivered.end() ||
                   !s_io_running.load();
        });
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
    // Loopback only. Address reuse lets a restarted server bind the port its
    // last connections still hold in TIME_WAIT; the kernel still refuses a
    // port another socket listens on, so a port another program holds is
    // never shared.
    const int reuse = 1;
    (void)setsockopt(s_listen, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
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
    // A deep backlog: a burst of connections waits to be accepted instead of
    // having its handshakes dropped and retried a second later.
    (void)listen(s_listen, SOMAXCONN);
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
    // The frame stamps' page faults and bytes read are read from here on.
    host_frame_stamp_counters(1);
    debug_session_reset_at_start();
    debug_memory_reset_at_start();
    debug_dispatch_reset_at_start();
    debug_probes_env_at_start();
    debug_sampler_start();
    wtrace_reset_at_start();
    mmio_trace_reset_at_start();
    thread_traces_reset_at_start();
    serial_traces_reset_at_start();
    debug_trace_producers_install();

    static bool s_atexit_registered = false;
    if (!s_atexit_registered) {
        std::atexit(debug_server_shutdown);
        s_atexit_registered = true;
    }
    debug_out_dir_open();
    s_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s_conns = new (std::nothrow) Connection[kMaxConnections];
    if (s_wake < 0 || !s_conns) return 0;  // listens, but never answers
    s_io_running.store(1);
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_io_running.store(0);
    }
    return 0;
}

extern "C" void debug_server_poll(void) {
    if (!s_started || s_in_command || s_io_queued.load(std::memory_order_relaxed) == 0) return;
    static char line[kLineMax];
    uint64_t taken;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_queue.empty()) return;
        Posted &front = s_io_queue.front();
        const size_t n = std::min(front.line.size(), kLineMax - 1);
        std::memcpy(line, front.line.data(), n);
        line[n] = '\0';
        taken = front.seq;
        s_io_queue.pop_front();
        s_io_queued.store(int(s_io_queue.size()));
        s_io_running_seq = taken;
        s_io_running_cancelled = false;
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
    bool published = false;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_running_seq == taken && !s_io_running_cancelled) {
            s_io_answers.push_back(Answer{taken, std::move(s_resp)});
            s_io_undelivered.push_back(taken);
            published = true;
        }
        s_io_running_seq = 0;
        s_io_running_cancelled = false;
    }
    if (published) wake_io_thread();
    s_resp = std::string();
    if (s_quit_after_reply) {
        s_quit_after_reply = false;
        finish_quit(taken);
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
    debug_sampler_stop();
    s_io_running.store(0);
    wake_io_thread();
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_io_done_cv.notify_all();
    }
    if (s_io_thread.joinable() && s_io_thread.get_id() != std::this_thread::get_id()) {
        s_io_thread.join();
    }
    if (s_listen >= 0) {
        close(s_listen);
        s_listen = -1;
    }
    // Once the I/O thread is gone the server can be started again: its
    // wake-up descriptor, connection table and queued work go with it.
    if (s_io_thread.joinable()) return;
    if (s_wake >= 0) {
        close(s_wake);
        s_wake = -1;
    }
    delete[] s_conns;
    s_conns = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_io_queue.clear();
        s_io_queued.store(0);
        s_io_answers.clear();
        s_io_undelivered.clear();
    }
    s_client.store(-1);
    s_started = false;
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
    // With a CPU bound the guest cycle profile is always on.
    if (cpu) guest_cycle_profile_install();
}

// The server never pauses the emulation thread.
extern "C" void debug_server_wait_if_paused(void) {}

extern "C" int64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }

extern "C" int debug_server_get_tcp_drops(void) { return 0; }

CPUState *debug_server_cpu(void) { return s_cpu; }

void debug_server_request_quit_after_reply(void) { s_quit_after_reply = true; }

void debug_server_set_reply_cap(size_t bytes) { s_reply_cap = bytes ? bytes : kReplyCapDefault; }

size_t debug_server_reply_cap(void) { return s_reply_cap; }

void debug_server_set_request_timeout_ms(int ms) { s_request_timeout_ms.store(ms > 0 ? ms : 1); }

void debug_server_set_read_deadline_ms(int ms) { s_read_deadline_ms.store(ms > 0 ? ms : 1); }

void debug_reply_error(int id, const char *text) {
    char esc[512];
    json_escape_string(esc, sizeof esc, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

DebugCommandHandler debug_command_find(const char *word) {
    static const DebugCommand *const tables[] = {debug_cmds_session, debug_cmds_input, debug_cmds_capture,
                                                 debug_cmds_memory, debug_cmds_load_accel,
                                                 debug_cmds_widescreen,
                                                 debug_cmds_dispatch,
                                                 debug_cmds_freeze,
                                                 debug_cmds_bios,
                                                 debug_cmds_probes,
                                                 debug_cmds_sampler,
                                                 debug_cmds_overlay,
                                                 debug_cmds_dirty_ram,
                                                 debug_cmds_mods,
                                                 debug_cmds_cdrom,
                                                 debug_cmds_serial,
                                                 debug_cmds_wtrace,
                                                 debug_cmds_io_traces,
                                                 debug_cmds_threads,
                                                 debug_cmds_host_profile,
                                                 debug_cmds_gpu,
                                                 debug_cmds_gte,
                                                 debug_cmds_video,
                                                 debug_cmds_stereo,
                                                 debug_cmds_frame_reports};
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
