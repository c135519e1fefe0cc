// The LAN room record and the state file: reading and publishing the room,
// seat normalisation and lookup, unique display names, seating, the seats'
// BIOS and memory-card offers, the local player id, the chat ring and the
// room password's check value.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/host_paths.h"
#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "net/znet_os.h"
#include "netplay/chat_filter.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_prefs.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace fs = std::filesystem;

// These three flags choose where the room record lives and whose seat is the local one. While
// g_lnch_remote_lan is set, reads and writes use g_lnch_remote_lan_state in memory and no file is
// touched. While g_lnch_hosting_lan is set, the local seat is the record's host seat; otherwise it
// is g_lnch_lan_my_slot.
bool g_lnch_hosting_lan = false;
bool g_lnch_joined_lan = false;
bool g_lnch_remote_lan = false;
AeLanLobbyState g_lnch_remote_lan_state;
std::string g_lnch_lan_endpoint;
std::int64_t g_lnch_lan_udp = kZNetInvalidSocket;
int g_lnch_lan_my_slot = -1;
sockaddr_in g_lnch_lan_peers[kLanMaxSeats];
bool g_lnch_lan_peer_ok[kLanMaxSeats];
std::string g_lnch_lan_peer_player[kLanMaxSeats];
std::string g_lnch_lan_start_text;
// These are the values ae_np_lan_clear_slot_bios puts back: no offer recorded yet, OpenBIOS
// preferred and possible, no SCPH1001 and checksum 0.
LanSlotBios g_lnch_lan_slot_bios[kLanMaxSeats] = {{0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0},
                                                  {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0},
                                                  {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}};
LanSlotMemcard g_lnch_lan_slot_memcard[kLanMaxSeats];
std::string g_lnch_lan_player_id;
LanChatEntry g_lnch_lan_chat[kLanChatRing];
// The oldest line sits at the head and the count lines follow it, wrapping at kLanChatRing.
int g_lnch_lan_chat_count = 0, g_lnch_lan_chat_head = 0;
// The first counter grows with each pushed line, the base with each overwritten one, so base +
// count equals the sequence and the k-th line from the head has number base + k. After 10 lines in
// a ring of 4, the base is 6 and the lines held are 6 to 9.
int g_lnch_lan_chat_seq = 0, g_lnch_lan_chat_seq_base = 0;
LanSeatSwap g_lnch_lan_swap = {false, "", "", -1, 0};
std::uint32_t g_lnch_lan_session_id = 1;
std::uint32_t g_lnch_lan_start_plan_session = 0;
int g_lnch_lan_guest_memcard_allow = 1;
int g_lnch_lan_guest_memcard_active = 0;
std::uint32_t g_lnch_lan_beacon_announce_ms = 0;
std::uint32_t g_lnch_lan_join_pulse_ms = 0;

const char* g_lnch_argv0 = nullptr;
int g_netplay_content_negotiation = 0;
LnchExeDirFn g_lnch_exe_dir_fn = nullptr;
void (*g_lnch_refresh_bios_offer)(const char* bios_path) = nullptr;

namespace {

constexpr char kStateFileName[] = "netplay_lan_lobby.txt";
// A room file is a few hundred bytes plus the capabilities text; anything
// far larger is no room of this program.
constexpr std::uint64_t kStateFileMax = 256 * 1024;
// Upper bound on how long the LanStateLock constructor may hold up its caller before it gives up.
constexpr int kLockWaitMs = 500;
constexpr char kDigestTag[] = "sha256$";

std::uint32_t (*g_lan_clock)() = nullptr;

// Gives an empty string when no folder callback is set. The file path and the lock both start from
// this result, so they must treat the empty case alike: a bare file name in the working directory,
// and a lock on ".".
std::string dir_of_state_file() {
    if (!g_lnch_exe_dir_fn) return std::string();
    return g_lnch_exe_dir_fn(g_lnch_argv0 ? g_lnch_argv0 : "");
}

// Decimal value up to the first non-digit after an optional sign; 0 when
// there are no digits.
long parse_long(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
// Text without digits gives 0, which read_state_file takes as "no session id".
std::uint32_t parse_unsigned(const std::string& s) {
    return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
}

// Cuts to cap - 1 bytes and still ends the text with a zero byte; a null source is copied as empty
// text.
void copy_cut(char* dst, size_t cap, const char* src) {
    if (!src) src = "";
    std::snprintf(dst, cap, "%s", src);
}

// Lower case matters: ae_np_lan_password_matches compares this output as text, so upper-case
// digits would fail to match stored values.
std::string hex(const std::uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Fields are known only by their line position, in the order format_state_file writes them.
// Parsing goes into a local record, so an unreadable file leaves the caller's record as it was.
bool read_state_file(AeLanLobbyState* state) {
    std::string text;
    if (!psx::read_regular_file(ae_np_lan_file(), kStateFileMax, text)) return false;
    std::vector<std::string> lines;
    size_t at = 0;
    // Empty lines in the middle are kept because they hold a position: "a\n\nb\n" gives "a", ""
    // and "b". The final newline adds no extra line.
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    size_t next = 0;
    // Reading past the end clears the field instead of failing, so a short file yields empty
    // trailing fields. Only the seat count below looks at the result, to tell the two layouts
    // apart.
    auto line = [&](std::string* out) {
        if (next < lines.size()) {
            *out = lines[next++];
            return true;
        }
        out->clear();
        return false;
    };
    AeLanLobbyState s;
    std::string started, host_seat, session;
    line(&s.room_name);
    line(&s.game_name);
    line(&s.endpoint);
    line(&s.host_name);
    line(&s.guest_name);
    line(&started);
    line(&host_seat);
    line(&s.password);
    line(&session);
    s.started = started == "1";
    s.host_seat = static_cast<int>(parse_long(host_seat));
    // Only the lower bound can be checked here, as the seat count is not read yet;
    // ae_np_lan_sync_legacy_names checks the upper one.
    if (s.host_seat < 0) s.host_seat = 0;
    s.session_id = 1;
    // Session ids are never 0 in a record that was read: a missing, unreadable or zero value
    // leaves the 1 set above.
    if (!session.empty() && parse_unsigned(session) != 0) s.session_id = parse_unsigned(session);
    s.max_seats = 2;
    std::string seats;
    if (!line(&seats)) {
        // The older two-seat layout: the legacy names are the seats.
        const int host = s.host_seat == 1 ? 1 : 0;
        // With host seat 1, the host's name goes to seat 1 and the guest's to seat 0; any other
        // value puts the host in seat 0.
        s.slot_names[host] = s.host_name;
        s.slot_names[1 - host] = s.guest_name;
    } else {
        const long n = parse_long(seats);
        // A count outside 2 to kLanMaxSeats leaves 2, and that number then also decides how many
        // name and id lines are consumed before the capabilities line.
        if (n >= 2 && n <= kLanMaxSeats) s.max_seats = static_cast<int>(n);
        for (int i = 0; i < s.max_seats; ++i) line(&s.slot_names[i]);
        for (int i = 0; i < s.max_seats; ++i) line(&s.slot_ids[i]);
    }
    // Must follow the seat lines: it brings the host seat into range and derives the host and
    // guest names from the seats. A host seat of 5 in a four-seat room becomes 0.
    ae_np_lan_sync_legacy_names(&s);
    line(&s.match_caps_text);
    *state = std::move(s);
    // A record without an endpoint does not count as a room, even though its fields have been
    // handed over.
    return !state->endpoint.empty();
}

// Writes one value per line in the exact order read_state_file expects; a new field must be added
// to both. Values must not contain a newline, because that would shift every later field.
std::string format_state_file(const AeLanLobbyState& s) {
    std::string out;
    auto add = [&](const std::string& v) {
        out += v;
        out += '\n';
    };
    add(s.room_name);
    add(s.game_name);
    add(s.endpoint);
    add(s.host_name);
    add(s.guest_name);
    add(s.started ? "1" : "0");
    add(std::to_string(s.host_seat));
    add(s.password);
    add(std::to_string(s.session_id ? s.session_id : 1u));
    add(std::to_string(s.max_seats));
    // The reader consumes as many lines as the count written above, so max_seats must already be
    // within range. ae_np_write_lan_state ensures this by normalising its copy first.
    const int n = s.max_seats < kLanMaxSeats ? s.max_seats : kLanMaxSeats;
    for (int i = 0; i < n; ++i) add(s.slot_names[i]);
    for (int i = 0; i < n; ++i) add(s.slot_ids[i]);
    // Comes last so that it can be left out: the reader then finds no line and keeps the text
    // empty.
    if (!s.match_caps_text.empty()) add(s.match_caps_text);
    return out;
}

// Bounds the seat loops for records that may not have been normalised, so that max_seats can never
// lead past the seat arrays.
int seat_limit(const AeLanLobbyState& s) { return s.max_seats < kLanMaxSeats ? s.max_seats : kLanMaxSeats; }

// The room file changes from the launcher's pump (joins, leaves, swaps):
// the new room is renamed into place at once, whole, and this thread
// makes it durable, so that no pump call waits on the disk.
class RoomFileSyncer {
public:
    // A request still pending at exit is carried out before the join returns, because run() looks
    // at pending_ before it obeys stop_.
    ~RoomFileSyncer() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    // Holds one path, not a queue: requests that arrive while a sync is running fold into a single
    // further sync of the latest path.
    void request(const std::string& path) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            path_ = path;
            pending_ = true;
            // The thread starts with the first request, so a process that never writes a room file
            // never has one. The mutex is held, so two callers cannot both start it.
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            // The condition is tested before sleeping, so a notification sent before the thread
            // got here is not lost.
            wake_.wait(hold, [this] { return pending_ || stop_; });
            if (!pending_) return;
            const std::string path = path_;
            // Cleared before the mutex is released: a request made during the sync sets it again
            // and gets its own pass. Clearing it afterwards would lose that request.
            pending_ = false;
            // The disk wait happens without the mutex; otherwise request() would block on it,
            // which this thread exists to avoid.
            hold.unlock();
            psx::sync_published_file(path);
            hold.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string path_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

RoomFileSyncer& room_file_syncer() {
    // Built on first use and destroyed at normal program exit, where the destructor finishes
    // pending work and joins the thread.
    static RoomFileSyncer syncer;
    return syncer;
}

}  // namespace

// The 32-bit value wraps after about 49.7 days, so times must be compared by unsigned difference,
// as ae_np_lan_rtt_pump does. With a due time of 5 and a clock of 0xFFFFFFF0, the difference is
// 0xFFFFFFEB, at least 0x80000000, so the ping is not due yet.
std::uint32_t ae_np_lan_now_ms() {
    if (g_lan_clock) return g_lan_clock();
    return static_cast<std::uint32_t>(znet_os_monotonic_ms());
}

// Passing null returns to the system's monotonic clock.
void ae_np_lan_set_clock(std::uint32_t (*now_ms)()) { g_lan_clock = now_ms; }

std::string ae_np_lan_file() {
    const std::string dir = dir_of_state_file();
    if (dir.empty()) return kStateFileName;
    return (fs::path(dir) / kStateFileName).string();
}

// True means that a room with an endpoint was found. The caller gets a copy, so changes take
// effect only through ae_np_write_lan_state.
bool ae_np_read_lan_state(AeLanLobbyState* state) {
    if (!state) return false;
    if (g_lnch_remote_lan) {
        *state = g_lnch_remote_lan_state;
        ae_np_lan_sync_legacy_names(state);
        return !state->endpoint.empty();
    }
    return read_state_file(state);
}

bool ae_np_write_lan_state(const AeLanLobbyState& state) {
    // Normalisation works on this copy; the caller's record keeps its own seat count and names.
    AeLanLobbyState copy = state;
    ae_np_lan_sync_legacy_names(&copy);
    if (g_lnch_remote_lan) {
        g_lnch_remote_lan_state = std::move(copy);
        return true;
    }
    const std::string path = ae_np_lan_file();
    const std::string text = format_state_file(copy);
    // A room that did not change is not written again (a seated guest's
    // JOIN comes every 400 ms).
    std::string held;
    // Identical text counts as success and skips both the rename and the sync request.
    if (psx::read_regular_file(path, kStateFileMax, held) && held == text) return true;
    std::string error;
    if (!psx::atomic_write_file_unsynced(path, text, &error)) {
        std::fprintf(stderr, "netplay: cannot write the LAN room file %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // Asked for only after the new file is in place, since the syncer works on the published path.
    room_file_syncer().request(path);
    return true;
}

namespace {
// A plain counter without a mutex, so LanStateLock may be used from that one thread only.
int g_lock_depth = 0;  // the launcher thread's nesting of held locks
}  // namespace

LanStateLock::LanStateLock() {
    if (g_lnch_remote_lan || g_lock_depth > 0) {
        // Remote rooms live in memory; a nested cycle runs under the outer
        // lock (a second flock of this process would wait for itself).
        held_ = true;
        // Counted here too, because the destructor lowers the depth for every lock that is held,
        // nested or not.
        ++g_lock_depth;
        return;
    }
    // The lock is taken on the folder that holds the state file, so that
    // the file itself can be replaced by a rename while it is held.
    std::string dir = dir_of_state_file();
    // Matches ae_np_lan_file, which gives a bare file name in this case.
    if (dir.empty()) dir = ".";
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A steady clock keeps the limit at 500 ms even if the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        // A blocking flock would have no time limit and could stall the launcher for as long as
        // another process holds the folder, so the lock is tried and retried every 2 ms.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            ++g_lock_depth;
            return;
        }
        // Another holder or an interrupting signal is worth a retry; waiting does not cure other
        // errors.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::fprintf(stderr, "netplay: the LAN room file is busy; the change is skipped\n");
}

LanStateLock::~LanStateLock() {
    // Nested and remote locks only give back their depth; the outermost file lock also has a
    // descriptor to release. After a timeout the descriptor is closed without an unlock.
    if (held_) --g_lock_depth;
    if (fd_ >= 0) {
        if (held_) ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

// Only the host removes the room file. The flag is cleared afterwards, so a second call does
// nothing, and the error_code form keeps a missing file from throwing.
void ae_np_lan_atexit_cleanup() {
    if (!g_lnch_hosting_lan) return;
    std::error_code ec;
    fs::remove(ae_np_lan_file(), ec);
    g_lnch_hosting_lan = false;
}

// Brings a record into a consistent state in place. The host's seat name wins over host_name,
// which only fills an empty seat, and guest_name becomes the first other occupied seat. Host seat
// 1 with seats "", "H", "G" gives host "H" and guest "G".
void ae_np_lan_sync_legacy_names(AeLanLobbyState* s) {
    if (!s) return;
    // The count is fixed first because the host seat is checked against it and then used as an
    // index.
    if (s->max_seats < 2) s->max_seats = 2;
    if (s->max_seats > kLanMaxSeats) s->max_seats = kLanMaxSeats;
    if (s->host_seat < 0 || s->host_seat >= s->max_seats) s->host_seat = 0;
    std::string& host = s->slot_names[s->host_seat];
    if (!host.empty())
        s->host_name = host;
    else if (!s->host_name.empty())
        host = s->host_name;
    // Rebuilt from nothing, so the name of a guest who has left does not linger.
    s->guest_name.clear();
    for (int i = 0; i < s->max_seats; ++i) {
        if (i != s->host_seat && !s->slot_names[i].empty()) {
            s->guest_name = s->slot_names[i];
            break;
        }
    }
}

int ae_np_lan_find_slot_by_id(const AeLanLobbyState& s, const char* id) {
    // Free seats can hold an empty id, so an empty search would otherwise report one of them as a
    // match.
    if (!id || !*id) return -1;
    for (int i = 0; i < seat_limit(s); ++i)
        if (s.slot_ids[i] == id) return i;
    return -1;
}

// The host's seat is passed over, so a guest using the host's name is not mistaken for the host.
int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& s, const char* name) {
    if (!name || !*name) return -1;
    for (int i = 0; i < seat_limit(s); ++i)
        if (i != s.host_seat && s.slot_names[i] == name) return i;
    return -1;
}

// The first answer is cached and kept, even if an online id turns up later, so that the player
// stays the same to the room. The pointer is valid until g_lnch_lan_player_id changes.
const char* ae_np_lan_local_player_id() {
    if (!g_lnch_lan_player_id.empty()) return g_lnch_lan_player_id.c_str();
    const char* online = psx_lobby_player_id();
    if (online && *online) {
        g_lnch_lan_player_id = online;
        return g_lnch_lan_player_id.c_str();
    }
    const std::uint64_t ms = znet_os_monotonic_ms();
    const std::uint64_t counter = plat_clock_counter();
    // Differs between processes started at the same moment: the process id
    // and where this process's stack lies.
    int marker = 0;
    const std::uint64_t place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&marker)) ^
                                (static_cast<std::uint64_t>(::getpid()) << 12);
    std::uint64_t x = ms ^ (counter << 17) ^ (place << 32);
    std::uint8_t b[16];
    for (std::uint8_t& v : b) {
        // One step of a linear congruential generator per byte. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        x = x * 6364136223846793005ull + 1;
        v = static_cast<std::uint8_t>(x >> 56);
    }
    char text[40];
    // 32 hex digits and 4 hyphens make 36 characters, which fit the buffer with the closing zero.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    g_lnch_lan_player_id = text;
    return g_lnch_lan_player_id.c_str();
}

// Pass a seated player's own seat as exclude_seat, or the player would clash with their own name;
// -1 excludes none. If "Player" and "Player (2)" are taken, the result is "Player (3)".
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& s, const char* name, int exclude_seat) {
    const std::string base = name && *name ? name : "Player";
    auto free_name = [&](const std::string& candidate) {
        for (int i = 0; i < seat_limit(s); ++i)
            if (i != exclude_seat && s.slot_names[i] == candidate) return false;
        return true;
    };
    if (free_name(base)) return base;
    for (int n = 2; n <= 64; ++n) {
        char text[96];
        std::snprintf(text, sizeof text, "%s (%d)", base.c_str(), n);
        if (free_name(text)) return text;
    }
    // Reached only when the plain name and all suffixes from 2 to 64 were refused; the start of
    // the local player id then serves as the suffix.
    return base + " (" + std::string(ae_np_lan_local_player_id()).substr(0, 8) + ")";
}

// Changes only the record passed in; the caller has to write it. Returns the seat, or -1 for a
// missing id, the host's own id or a full room.
int ae_np_lan_seat_guest(AeLanLobbyState* s, const char* id, const char* name) {
    if (!s || !id || !*id || s->max_seats <= 0) return -1;
    const int seated = ae_np_lan_find_slot_by_id(*s, id);
    // A repeated join with the same id keeps its seat and only refreshes the name, so it never
    // takes up a second seat.
    if (seated >= 0) {
        if (seated == s->host_seat) return -1;
        s->slot_names[seated] = ae_np_lan_unique_display_name(*s, name, seated);
        return seated;
    }
    for (int i = 0; i < seat_limit(*s); ++i) {
        // A seat is free when its name is empty, whatever its id says. Seating always stores a
        // non-empty name, since an empty one becomes "Player", so the seat then counts as taken.
        if (i == s->host_seat || !s->slot_names[i].empty()) continue;
        s->slot_ids[i] = id;
        s->slot_names[i] = ae_np_lan_unique_display_name(*s, name, -1);
        return i;
    }
    return -1;
}

void ae_np_lan_clear_slot_bios(int seat) {
    if (seat < 0 || seat >= kLanMaxSeats) return;
    g_lnch_lan_slot_bios[seat] = LanSlotBios{0, 1, 1, 0, 0};
    g_lnch_lan_slot_memcard[seat] = LanSlotMemcard{0, 0, 0};
}

void ae_np_lan_store_slot_bios(int seat, int prefer_openbios, int can_openbios, int can_scph1001,
                               std::uint32_t retail_crc) {
    if (seat < 0 || seat >= kLanMaxSeats) return;
    // Flags are reduced to 0 or 1, and the checksum is kept only together with SCPH1001, so a seat
    // without that BIOS always shows 0.
    g_lnch_lan_slot_bios[seat] = LanSlotBios{1, prefer_openbios != 0, can_openbios != 0, can_scph1001 != 0,
                                             can_scph1001 ? retail_crc : 0u};
}

namespace {

// This machine's seat: the host seat from the state file when hosting,
// else the seat a guest was given; -1 when unknown.
int local_seat() {
    if (g_lnch_hosting_lan) {
        AeLanLobbyState s;
        // While hosting, each call reads the record again, since the host's seat can change by a
        // swap.
        if (!ae_np_read_lan_state(&s)) return -1;
        return s.host_seat;
    }
    return g_lnch_lan_my_slot;
}

}  // namespace

void ae_np_lan_sync_local_slot_bios() {
    // Has to come before the offer is fetched, so that the fetch sees what the callback updated.
    if (g_lnch_refresh_bios_offer) g_lnch_refresh_bios_offer(nullptr);
    const LobbyBiosOffer offer = psx_lobby_bios_offer();
    const int seat = local_seat();
    // Without a known seat or a valid offer the seat's earlier entry stays as it is.
    if (seat < 0 || seat >= kLanMaxSeats || !offer.valid) return;
    const int can_scph = offer.can_scph1001 != 0;
    int can_open = offer.can_openbios != 0;
    // An offer that names neither BIOS is recorded as able to run OpenBIOS, in line with the
    // default for an empty seat.
    if (!can_open && !can_scph) can_open = 1;
    g_lnch_lan_slot_bios[seat] =
        LanSlotBios{1, offer.prefer_openbios != 0, can_open, can_scph, can_scph ? offer.retail_crc : 0u};
}

void ae_np_lan_sync_local_slot_memcard() {
    const int seat = local_seat();
    if (seat < 0 || seat >= kLanMaxSeats || !g_lnch_memcard_offer.present) return;
    g_lnch_lan_slot_memcard[seat] =
        LanSlotMemcard{1, g_lnch_memcard_offer.has_card != 0, g_lnch_memcard_offer.share != 0};
}

// True while a guest's seat has no confirmed peer although its id is the one remembered for that
// seat. A seat whose id differs from the remembered player does not hold up the start.
bool ae_np_lan_start_awaits_guest(const AeLanLobbyState& state) {
    for (int i = 0; i < state.max_seats && i < kLanMaxSeats; ++i) {
        if (i == state.host_seat || state.slot_ids[i].empty() || g_lnch_lan_peer_ok[i]) continue;
        if (state.slot_ids[i] == g_lnch_lan_peer_player[i]) return true;
    }
    return false;
}

void ae_np_lan_chat_push(const char* from_id, const char* from_name, const char* text, int system) {
    int at;
    // In a full ring the oldest line's place is reused and the head moves on. In a ring of 4 with
    // head 3, the new line goes to place 3 and the head becomes 0.
    if (g_lnch_lan_chat_count >= kLanChatRing) {
        ++g_lnch_lan_chat_seq_base;
        at = g_lnch_lan_chat_head;
        g_lnch_lan_chat_head = (g_lnch_lan_chat_head + 1) % kLanChatRing;
    } else {
        at = (g_lnch_lan_chat_head + g_lnch_lan_chat_count) % kLanChatRing;
        ++g_lnch_lan_chat_count;
    }
    LanChatEntry& e = g_lnch_lan_chat[at];
    // Clears the whole entry, so nothing of a longer earlier line remains behind the new text.
    std::memset(&e, 0, sizeof e);
    copy_cut(e.from_id, sizeof e.from_id, from_id);
    copy_cut(e.from_name, sizeof e.from_name, from_name);
    copy_cut(e.text, sizeof e.text, text);
    // Runs on the stored copy after the cut, so it sees exactly what will be shown; system lines
    // are stored unfiltered.
    if (!system) znet_chat_filter_apply(e.text, sizeof e.text);
    e.system = system;
    ++g_lnch_lan_chat_seq;
}

// An empty password gives an empty string, which marks an open room. Otherwise the result is the
// tag, 32 hex digits of salt, "$" and 64 hex digits of hash. The salt differs per call, so two
// results cannot be compared directly; use ae_np_lan_password_matches.
std::string ae_np_lan_password_digest(const char* password) {
    if (!password || !*password) return std::string();
    std::uint8_t salt[16];
    if (!plat_random_bytes(salt, sizeof salt)) {
        // No random source: still salted, by the clock and the process.
        std::uint64_t x = plat_clock_counter() ^ (static_cast<std::uint64_t>(::getpid()) << 40);
        for (std::uint8_t& v : salt) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            v = static_cast<std::uint8_t>(x >> 56);
        }
    }
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // Salt first, then password: ae_np_lan_password_matches must feed the hash in the same order.
    psx_sha256_update(&ctx, salt, sizeof salt);
    psx_sha256_update(&ctx, password, std::strlen(password));
    std::uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return std::string(kDigestTag) + hex(salt, sizeof salt) + "$" + hex(digest, sizeof digest);
}

bool ae_np_lan_password_matches(const std::string& stored, const char* offered) {
    if (!offered) offered = "";
    // An open room accepts only an empty offer, and a room with a password refuses an empty one
    // before any hashing.
    if (stored.empty()) return *offered == '\0';
    if (*offered == '\0') return false;
    std::uint8_t digest[32];
    const size_t tag = sizeof kDigestTag - 1;
    // The exact length, 7 + 32 + 1 + 64 = 104, is tested first and keeps the fixed positions below
    // within the string: salt from 7, "$" at 39, hash from 40.
    if (stored.size() == tag + 32 + 1 + 64 && stored.compare(0, tag, kDigestTag) == 0 &&
        stored[tag + 32] == '$') {
        std::uint8_t salt[16];
        for (int i = 0; i < 16; ++i) {
            // Two hex digits per salt byte: byte 3 is read from position 13.
            const std::string byte = stored.substr(tag + 2 * i, 2);
            char* end = nullptr;
            salt[i] = static_cast<std::uint8_t>(std::strtoul(byte.c_str(), &end, 16));
            // The conversion stops at the first character that is not a hex digit, so a pair such
            // as "4g" leaves a rest and the stored value is refused.
            if (!end || *end) return false;
        }
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        psx_sha256_update(&ctx, salt, sizeof salt);
        psx_sha256_update(&ctx, offered, std::strlen(offered));
        psx_sha256_final(&ctx, digest);
        return stored.compare(tag + 33, 64, hex(digest, sizeof digest)) == 0;
    }
    // A stored value in any other form is compared with the plain, unsalted SHA-256 of the offer
    // in lower-case hex.
    psx_sha256_compute(offered, std::strlen(offered), digest);
    return stored == hex(digest, sizeof digest);
}

// Returns the in-memory session to its starting values. The room file on disk and the local player
// id are left alone.
void ae_np_lan_reset_records() {
    ae_np_lan_udp_close();
    g_lnch_hosting_lan = g_lnch_joined_lan = g_lnch_remote_lan = false;
    g_lnch_remote_lan_state = AeLanLobbyState();
    g_lnch_lan_endpoint.clear();
    g_lnch_lan_my_slot = -1;
    std::memset(g_lnch_lan_peers, 0, sizeof g_lnch_lan_peers);
    for (std::string& id : g_lnch_lan_peer_player) id.clear();
    g_lnch_lan_start_text.clear();
    // Also clears each seat's memory-card offer.
    for (int i = 0; i < kLanMaxSeats; ++i) ae_np_lan_clear_slot_bios(i);
    std::memset(g_lnch_lan_chat, 0, sizeof g_lnch_lan_chat);
    g_lnch_lan_chat_count = g_lnch_lan_chat_head = g_lnch_lan_chat_seq = g_lnch_lan_chat_seq_base = 0;
    g_lnch_lan_swap = LanSeatSwap{false, "", "", -1, 0};
    // Starts at 1 because the state file treats 0 as no id.
    g_lnch_lan_session_id = 1;
    g_lnch_lan_start_plan_session = 0;
    g_lnch_lan_guest_memcard_allow = 1;
    g_lnch_lan_guest_memcard_active = 0;
    g_lnch_lan_beacon_announce_ms = 0;
    g_lnch_lan_join_pulse_ms = 0;
    // Closes the probe and sets the seats' latencies back to -1, so a new room does not show
    // values from the last one.
    ae_np_lan_rtt_reset();
}
