// Automatch: the server's rulesets, queueing with the disc fingerprint,
// version, mod stance and measured latency, the found offer with its answer
// deadline, the server's automatch messages and errors as player texts, and
// the one-datagram UDP latency probe to the endpoint the server names.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/znet_text_copy.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_state.h"

namespace {

// One instance holds the whole automatch state: the server message handlers, the probe and the
// psx_lobby_automatch_ calls all read and write it. The rulesets, the latency result and the probe
// endpoint outlive a single queue attempt; reset_to_idle clears only what belongs to a ticket or
// an offer.
struct AutomatchState {
    int rulesets_received;
    // Set while a rulesets request awaits its answer. Together with rulesets_received it keeps the
    // request from being sent twice.
    int rulesets_requested;
    int ruleset_count;
    AutomatchRuleset rulesets[kAutomatchMaxRulesets];
    // 0 idle, 1 queued, 2 offer found and unanswered, 3 offer accepted, 4 failed with the reason
    // in error.
    int state;
    char ticket_id[40];
    char match_id[40];
    int queued_secs;
    int pool;
    char error[160];
    AutomatchFound found;
    // On the lobby_now_ms clock; 0 means no offer is running.
    std::int64_t answer_deadline_ms;
    char probe_host[128];
    int probe_port;
    std::uint32_t probe_magic;
    int probe_type;
    // Last measured round trip in milliseconds, or -1 while none is known. It survives
    // reset_to_idle, so a later queue request can carry it at once.
    int rtt_ms;
    std::uint32_t probe_nonce;
    // Nonzero while a probe is in flight; this is what stops probe_send from starting a second
    // one.
    std::int64_t probe_sent_ms;
    int probe_sock;
    // Whether the server already has rtt_ms for this ticket, either inside the queue request or
    // through automatch_rtt.
    int rtt_reported;
    // Covers the gap between sending the queue request and the server's reply, when state is not
    // yet 1. It blocks a second request and lets automatch_on_error claim the refusal.
    int queue_outstanding;
    int automatch_room;
};

// The -1 values matter: 0 is a valid descriptor and a valid round trip, so zero-initialising alone
// would look like an open socket and a measured latency.
AutomatchState make_initial() {
    AutomatchState s{};
    s.probe_type = 200;
    s.rtt_ms = -1;
    s.probe_sock = -1;
    return s;
}

AutomatchState g_am = make_initial();

using znet_text::copy_text;

using lobby_client_helpers::connected;

// Ends a probe whether it was answered, timed out or is being replaced. Clearing probe_sent_ms is
// what allows the next probe_send; rtt_ms is left as it is.
void close_probe() {
    if (g_am.probe_sock >= 0) ::close(g_am.probe_sock);
    g_am.probe_sock = -1;
    g_am.probe_sent_ms = 0;
}

// Back to idle: no offer, no ticket, no counters, no probe in flight.
void reset_to_idle() {
    g_am.state = 0;
    g_am.found = AutomatchFound{};
    g_am.answer_deadline_ms = 0;
    g_am.ticket_id[0] = g_am.match_id[0] = '\0';
    g_am.queued_secs = g_am.pool = 0;
    g_am.rtt_reported = 0;
    g_am.queue_outstanding = 0;
}

// Enters state 4 and keeps the text for the player. A null or empty text becomes a generic one.
// State 4 does not block queueing again.
void fail(const char* text) {
    g_am.state = 4;
    g_am.queue_outstanding = 0;
    copy_text(g_am.error, sizeof g_am.error, text && *text ? text : "automatch failed");
    std::fprintf(stderr, "psx_lobby: automatch failed: %s\n", g_am.error);
}

const char* current_version() { return psx_lobby_game_version(); }

// The pool of the first object of the "titles" array (0 when it has
// none); the current pool when the message has no such array.
int first_pool(const LobbyJson& m) {
    const LobbyJson* titles = json_get_array(m, "titles");
    if (!titles) return g_am.pool;
    for (const LobbyJson& title : *titles)
        if (title.is_object()) return json_get_int(title, "pool", 0);
    return 0;
}

// Splits the endpoint at its last colon, so "relay:7000" gives host "relay" and port 7000. With no
// colon, or nothing after it, the function returns early and the previous probe settings stay in
// force.
void ingest_probe(const LobbyJson& object) {
    char endpoint[160] = "";
    json_get_str(object, "endpoint", endpoint, sizeof endpoint);
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return;
    std::snprintf(g_am.probe_host, sizeof g_am.probe_host, "%.*s", static_cast<int>(colon - endpoint),
                  endpoint);
    g_am.probe_port = std::atoi(colon + 1);
    // Read as an unsigned number because a 32-bit value can exceed what an int holds. A missing,
    // negative or non-numeric magic becomes 0.
    const LobbyJson* magic = json_member(object, "magic");
    g_am.probe_magic = magic && magic->is_number_unsigned()
                           ? static_cast<std::uint32_t>(magic->get<unsigned long long>())
                           : 0;
    g_am.probe_type = json_get_int(object, "type", 200);
}

void ingest_probe_from(const LobbyJson& m) {
    if (const LobbyJson* probe = json_get_object(m, "probe")) ingest_probe(*probe);
}

// Lowest byte first whatever the host's byte order: 0x11223344 is written as 44 33 22 11.
void put_le32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Sends one datagram and returns without waiting; lobby_automatch_pump_probe collects the answer.
// Does nothing without a usable endpoint or while a probe is in flight. On any failure g_am stays
// untouched, so a later call can try again.
void probe_send() {
    if (!g_am.probe_host[0] || g_am.probe_port <= 0 || g_am.probe_sent_ms != 0) return;
    char service[16];
    std::snprintf(service, sizeof service, "%d", g_am.probe_port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(g_am.probe_host, service, &hints, &list) != 0 || !list) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(list);
        return;
    }
    const std::int64_t now = lobby_now_ms();
    const std::uint32_t nonce = static_cast<std::uint32_t>(now) * 2654435761u ^ 0x5A17C0DEu;
    // Layout of the 14 bytes: magic at 0, type at 4, nonce at 6, and the last four stay zero. The
    // pump looks for the nonce at the same offset in the reply.
    unsigned char d[14] = {};
    put_le32(d, g_am.probe_magic);
    // A type of 0 from the server also falls back to 200, which goes out as bytes C8 00.
    const int type = g_am.probe_type ? g_am.probe_type : 200;
    d[4] = static_cast<unsigned char>(type & 0xFF);
    d[5] = static_cast<unsigned char>((type >> 8) & 0xFF);
    put_le32(d + 6, nonce);
    // Connected, the socket takes answers from the probe endpoint only.
    const int linked = ::connect(fd, list->ai_addr, list->ai_addrlen);
    ::freeaddrinfo(list);
    const ssize_t n = linked == 0 ? ::send(fd, d, sizeof d, 0) : -1;
    // Only a datagram sent whole counts as a probe; a failed connect arrives here as -1 and takes
    // the same exit.
    if (n != static_cast<ssize_t>(sizeof d)) {
        ::close(fd);
        return;
    }
    // Must come before the assignments below, since it resets probe_sock and probe_sent_ms.
    close_probe();
    g_am.probe_sock = fd;
    g_am.probe_nonce = nonce;
    g_am.probe_sent_ms = now;
}

void queue_rtt_report() {
    char text[64];
    std::snprintf(text, sizeof text, "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_am.rtt_ms);
    queue_send(text);
    g_am.rtt_reported = 1;
}

// Replaces the whole list. rulesets_received stays set even when the list is empty, so the server
// is not asked again until automatch_reset_all.
void on_rulesets(const LobbyJson& m) {
    g_am.rulesets_received = 1;
    g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    ingest_probe_from(m);
    const LobbyJson* rulesets = json_get_array(m, "rulesets");
    for (size_t i = 0; rulesets && i < rulesets->size() && g_am.ruleset_count < kAutomatchMaxRulesets; ++i) {
        const LobbyJson& object = (*rulesets)[i];
        if (!object.is_object()) continue;
        AutomatchRuleset& r = g_am.rulesets[g_am.ruleset_count];
        // Clears what an earlier list, or a skipped entry, left in this slot.
        r = AutomatchRuleset{};
        json_get_str(object, "id", r.id, sizeof r.id);
        json_get_str(object, "label", r.label, sizeof r.label);
        json_get_str(object, "caps_summary", r.caps_summary, sizeof r.caps_summary);
        json_get_str(object, "game_version", r.game_version, sizeof r.game_version);
        r.max_slots = json_get_int(object, "max_slots", 2);
        // An entry without an id does not advance the count, so the next entry overwrites its
        // slot.
        if (r.id[0]) ++g_am.ruleset_count;
    }
    std::fprintf(stderr, "psx_lobby: automatch %d ruleset(s) for \"%s\"\n", g_am.ruleset_count,
                 g_lc.game_name);
    if (g_am.ruleset_count > 0 && g_am.rtt_ms < 0) probe_send();
}

// The server's confirmation of a ticket. If the latency is known but was not in the queue request,
// as when the probe answered in between, it is reported now; if unknown, a probe is started and
// the pump reports the result.
void on_queued(const LobbyJson& m) {
    g_am.state = 1;
    json_get_str(m, "ticket_id", g_am.ticket_id, sizeof g_am.ticket_id);
    g_am.error[0] = '\0';
    g_am.queue_outstanding = 0;
    g_am.queued_secs = 0;
    g_am.pool = first_pool(m);
    ingest_probe_from(m);
    if (g_am.rtt_ms < 0)
        probe_send();
    else if (!g_am.rtt_reported)
        queue_rtt_report();
    std::fprintf(stderr, "psx_lobby: automatch queued (pool=%d)\n", g_am.pool);
}

void on_found(const LobbyJson& m) {
    g_am.found = AutomatchFound{};
    json_get_str(m, "match_id", g_am.match_id, sizeof g_am.match_id);
    if (const LobbyJson* opponent = json_get_object(m, "opponent")) {
        json_get_str(*opponent, "handle", g_am.found.handle, sizeof g_am.found.handle);
        json_get_str(*opponent, "discord_username", g_am.found.discord_username,
                     sizeof g_am.found.discord_username);
        json_get_str(*opponent, "country", g_am.found.country, sizeof g_am.found.country);
    }
    json_get_str(m, "ruleset_id", g_am.found.ruleset_id, sizeof g_am.found.ruleset_id);
    json_get_str(m, "ruleset_label", g_am.found.ruleset_label, sizeof g_am.found.ruleset_label);
    g_am.found.est_rtt_ms = json_get_int(m, "est_rtt_ms", -1);
    g_am.found.accept_secs = json_get_int(m, "accept_secs", 15);
    g_am.state = 2;
    // A negative answer time counts as zero, which puts the deadline at the present moment.
    const int secs = g_am.found.accept_secs > 0 ? g_am.found.accept_secs : 0;
    g_am.answer_deadline_ms = lobby_now_ms() + static_cast<std::int64_t>(secs) * 1000;
    std::fprintf(stderr, "psx_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n",
                 g_am.found.handle, g_am.found.est_rtt_ms, g_am.found.accept_secs);
}

void on_cancelled(const LobbyJson& m) {
    char reason[32] = "";
    json_get_str(m, "reason", reason, sizeof reason);
    const int cooldown = json_get_int(m, "cooldown_secs", 0);
    // Must precede fail, which sets state 4; the other way round the reset would put the state
    // back to 0 and hide the message. Any other reason, or a decline without a cooldown, simply
    // ends idle.
    reset_to_idle();
    char text[160];
    if (std::strcmp(reason, "timeout") == 0) {
        if (cooldown > 0)
            std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", cooldown);
        else
            copy_text(text, sizeof text, "The offer lapsed before you answered");
        fail(text);
    } else if (std::strcmp(reason, "declined") == 0 && cooldown > 0) {
        std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", cooldown);
        fail(text);
    }
}

struct CodeText {
    const char* code;
    const char* text;
};

// Server error codes and the text shown for each. A code absent from this table is left for the
// caller by automatch_on_error.
constexpr CodeText kErrorTexts[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a disc fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"mod_not_approved", "A mod exemption is not on this queue's approved list"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
};

}  // namespace

void automatch_reset_all() {
    // The socket has to be closed first: the assignment below overwrites its descriptor with -1,
    // and it would leak.
    close_probe();
    g_am = make_initial();
}

void automatch_on_joined() {
    // Read before reset_to_idle wipes the state. A room joined while an offer was open or accepted
    // is marked as an automatch room.
    const bool from_offer = g_am.state == 2 || g_am.state == 3;
    reset_to_idle();
    g_am.automatch_room = from_offer ? 1 : 0;
}

void automatch_on_left() {
    reset_to_idle();
    g_am.automatch_room = 0;
}

// Returns 1 when the error was taken as automatch's own, 0 to leave it to the caller. The first
// test matters because a code such as "already_in_lobby" may answer a different request when no
// queueing is under way.
int automatch_on_error(const char* code, const LobbyJson& message) {
    if (!g_am.queue_outstanding && (g_am.state < 1 || g_am.state > 3)) return 0;
    if (std::strcmp(code, "cooldown") == 0) {
        const int secs = json_get_int(message, "retry_secs", 0);
        char text[160];
        if (secs >= 1)
            std::snprintf(text, sizeof text, "%d Second Cooldown For Declining", secs);
        else
            copy_text(text, sizeof text, "Cooldown For Declining");
        fail(text);
        return 1;
    }
    for (const CodeText& c : kErrorTexts)
        if (std::strcmp(code, c.code) == 0) {
            fail(c.text);
            return 1;
        }
    return 0;
}

// Returns 1 when op is an automatch message, even if the current state makes it a no-op, and 0
// otherwise.
int automatch_handle_op(const char* op, const LobbyJson& m) {
    if (std::strcmp(op, "automatch_rulesets_ok") == 0) {
        on_rulesets(m);
    } else if (std::strcmp(op, "automatch_queued") == 0) {
        on_queued(m);
    } else if (std::strcmp(op, "automatch_status") == 0) {
        // Status is only taken while queued, so a late one cannot alter the numbers after an offer
        // or a cancel.
        if (g_am.state == 1) {
            g_am.queued_secs = json_get_int(m, "queued_secs", g_am.queued_secs);
            g_am.pool = first_pool(m);
        }
    } else if (std::strcmp(op, "automatch_found") == 0) {
        on_found(m);
    } else if (std::strcmp(op, "automatch_accept_ok") == 0) {
        if (json_get_bool(m, "accept", 1)) {
            // The acknowledgement counts only while an offer is still held; arriving after a
            // reset, it does not bring back state 3.
            if (g_am.state == 2 || g_am.state == 3) g_am.state = 3;
        } else {
            reset_to_idle();
        }
    } else if (std::strcmp(op, "automatch_requeue") == 0) {
        if (json_get_bool(m, "queued", 1)) {
            g_am.state = 1;
            g_am.found = AutomatchFound{};
            g_am.answer_deadline_ms = 0;
            g_am.pool = first_pool(m);
            std::fprintf(stderr, "psx_lobby: automatch re-queued (the offer lapsed)\n");
        } else {
            fail("The server is out of rooms -- try again shortly");
        }
    } else if (std::strcmp(op, "automatch_cancelled") == 0) {
        on_cancelled(m);
    } else if (std::strcmp(op, "automatch_rtt_ok") == 0) {
    } else {
        return 0;
    }
    return 1;
}

// Meant to be called repeatedly; it never blocks. The round trip is measured when the pump reads
// the reply, so the time between calls adds to it.
void lobby_automatch_pump_probe() {
    if (g_am.probe_sock < 0 || g_am.probe_sent_ms == 0) return;
    const std::int64_t now = lobby_now_ms();
    for (;;) {
        unsigned char d[64];
        const ssize_t n = ::recv(g_am.probe_sock, d, sizeof d, MSG_DONTWAIT);
        // Nothing to read, or a socket error: both wait for a later call until more than 2000 ms
        // have passed since sending, then the probe is dropped and rtt_ms keeps its value.
        if (n < 0) {
            if (now - g_am.probe_sent_ms > 2000) {
                std::fprintf(
                    stderr,
                    "psx_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n",
                    g_am.probe_host, g_am.probe_port);
                close_probe();
            }
            return;
        }
        // Bytes 6 to 9 hold the nonce, so a shorter datagram cannot be matched and is skipped.
        if (n < 10) continue;
        const std::uint32_t nonce =
            static_cast<std::uint32_t>(d[6]) | (static_cast<std::uint32_t>(d[7]) << 8) |
            (static_cast<std::uint32_t>(d[8]) << 16) | (static_cast<std::uint32_t>(d[9]) << 24);
        if (nonce != g_am.probe_nonce) continue;
        std::int64_t rtt = now - g_am.probe_sent_ms;
        if (rtt < 0) rtt = 0;
        if (rtt > 2000) rtt = 2000;
        g_am.rtt_ms = static_cast<int>(rtt);
        std::fprintf(stderr, "psx_lobby: automatch probe %s:%d rtt=%d ms\n", g_am.probe_host, g_am.probe_port,
                     g_am.rtt_ms);
        close_probe();
        // Before the ticket is confirmed the state is not 1, and nothing is sent here; on_queued
        // then makes the report.
        if (g_am.state == 1 && g_am.rtt_ms >= 0 && !g_am.rtt_reported) queue_rtt_report();
        return;
    }
}

int psx_lobby_automatch_request_rulesets() {
    if (!connected() || !g_lc.game_name[0]) return -1;
    if (g_am.rulesets_requested || g_am.rulesets_received) return 0;
    char game[136];
    json_escape(g_lc.game_name, game, sizeof game);
    char text[200];
    std::snprintf(text, sizeof text, "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", game);
    queue_send(text);
    g_am.rulesets_requested = 1;
    return 0;
}

int psx_lobby_automatch_available() { return g_am.rulesets_received && g_am.ruleset_count > 0; }
int psx_lobby_automatch_ruleset_count() { return g_am.ruleset_count; }

int psx_lobby_automatch_ruleset_get(int index, AutomatchRuleset* out) {
    if (!out || index < 0 || index >= g_am.ruleset_count) return 0;
    *out = g_am.rulesets[index];
    return 1;
}

// Returns 0 once the request is handed over, which is not yet being queued: state 1 comes with
// automatch_queued. Returns -1 when refused locally; only some of those refusals set an error
// text. A null or empty ruleset_id selects the first ruleset.
int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exempt) {
    if (!connected()) return -1;
    if (!ruleset_id || !*ruleset_id) {
        if (g_am.ruleset_count <= 0) return -1;
        ruleset_id = g_am.rulesets[0].id;
    }
    if ((g_am.state >= 1 && g_am.state <= 3) || g_am.queue_outstanding) return -1;
    if (std::strlen(g_lc.disc_fp) != 64) {
        fail("this build cannot fingerprint its disc, so it cannot queue");
        return -1;
    }
    char game[136], version[136], ruleset[104], fp[152];
    json_escape(g_lc.game_name, game, sizeof game);
    json_escape(current_version(), version, sizeof version);
    json_escape(ruleset_id, ruleset, sizeof ruleset);
    json_escape(g_lc.disc_fp, fp, sizeof fp);
    char exempt[1024] = "[";
    size_t len = 1;
    // Turns a list separated by semicolons or newlines into a JSON array: "a;;b" becomes
    // ["a","b"]. Items of 1 to 158 bytes are taken, which fits item with its terminator; others
    // are skipped.
    for (const char* p = mod_exempt; p && *p;) {
        size_t n = std::strcspn(p, ";\n");
        if (n >= 1 && n <= 158) {
            char item[159], escaped[328];
            std::memcpy(item, p, n);
            item[n] = '\0';
            json_escape(item, escaped, sizeof escaped);
            const int w =
                std::snprintf(exempt + len, sizeof exempt - len, "%s\"%s\"", len > 1 ? "," : "", escaped);
            // Keeps the array, closing bracket included, within 767 characters. snprintf returns
            // the length it wanted to write, so a cut-off item is caught here too.
            if (w < 0 || len + static_cast<size_t>(w) + 1 > 767) {
                fail("too many mod exemptions to declare");
                return -1;
            }
            len += static_cast<size_t>(w);
        }
        p += n;
        if (*p) ++p;
    }
    exempt[len++] = ']';
    exempt[len] = '\0';
    if (g_am.rtt_ms < 0) probe_send();
    char rtt[32] = "";
    if (g_am.rtt_ms >= 0) std::snprintf(rtt, sizeof rtt, ",\"rtt_ms\":%d", g_am.rtt_ms);
    char text[2048];
    const int n =
        std::snprintf(text, sizeof text,
                      "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\","
                      "\"disc_fp\":\"%s\",\"ruleset_id\":\"%s\",\"max_slots\":2}],\"mods_enabled\":%s,"
                      "\"mod_exempt\":%s%s}",
                      game, version, fp, ruleset, mods_enabled ? "true" : "false", exempt, rtt);
    // A length above 2047 means the text was truncated, and broken JSON must not be sent.
    if (n < 0 || n > 2047) return -1;
    queue_and_flush(text);
    g_am.error[0] = '\0';
    g_am.queue_outstanding = 1;
    g_am.rtt_reported = rtt[0] != '\0';
    return 0;
}

// Leaves the state alone; the return to idle happens when the server's automatch_cancelled
// arrives.
int psx_lobby_automatch_cancel() {
    if (!connected()) return -1;
    queue_and_flush("{\"op\":\"automatch_cancel\"}");
    return 0;
}

int psx_lobby_automatch_state() { return g_am.state; }
int psx_lobby_automatch_queued_secs() { return g_am.queued_secs; }
int psx_lobby_automatch_pool() { return g_am.pool; }
int psx_lobby_automatch_room() { return g_am.automatch_room; }
const char* psx_lobby_automatch_error() { return g_am.error; }
int psx_lobby_automatch_rtt_ms() { return g_am.rtt_ms; }

// Succeeds only while the offer is unanswered. In the copy, accept_secs becomes the time left,
// rounded up: 14001 ms gives 15, 1 ms gives 1, and a passed deadline gives 0.
int psx_lobby_automatch_found_get(AutomatchFound* out) {
    if (!out || g_am.state != 2) return 0;
    *out = g_am.found;
    if (g_am.answer_deadline_ms) {
        const std::int64_t left = g_am.answer_deadline_ms - lobby_now_ms();
        out->accept_secs = left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    }
    return 1;
}

// An offer can be answered once, as both answers leave state 2. Accepting waits in state 3 for the
// room; declining goes idle at once, without waiting for the server's reply.
int psx_lobby_automatch_accept(int accept) {
    if (!connected() || g_am.state != 2) return -1;
    char id[88];
    json_escape(g_am.match_id, id, sizeof id);
    char text[160];
    std::snprintf(text, sizeof text, "{\"op\":\"automatch_accept\",\"match_id\":\"%s\",\"accept\":%s}", id,
                  accept ? "true" : "false");
    queue_and_flush(text);
    if (accept)
        g_am.state = 3;
    else
        reset_to_idle();
    return 0;
}

// Lets a caller show its own refusal through the same state 4 and error text as a server error.
void psx_lobby_automatch_refuse_local(const char* text) { fail(text); }
