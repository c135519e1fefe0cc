// Start-failure and exit-reason messages.

#include "netplay/netplay_messages.h"

#include <stdio.h>
#include <string.h>

namespace {

// Turns a failed start's code and socket error, or an exit tag, into one sentence for the player,
// and tests whether a time limit has run out. The start text goes into the caller's buffer through
// snprintf, so a long message is cut to the buffer and still terminated. Exit texts are string
// literals looked up by tag, so the caller must not free them. Nothing is kept between calls, and
// the functions can be called in any order.
struct ExitReason {
    const char *tag;
    const char *text;
};

const ExitReason kExitReasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_card_sync_failed", "The match did not start: the players' memory cards could not be shared."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
    // A delay-sync match whose machines' states no longer agree ends rather
    // than playing on out of step.
    {"netplay_desync", "The match ended: the players' games no longer agree (their machines drifted apart)."},
};

// Accepts at most 80 bytes of plain ASCII, so a system message in a localised encoding is dropped
// and just its number is shown. An empty string passes.
bool printable(const char *t) {
    if (!t) return false;
    const size_t n = strlen(t);
    if (n > 80) return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(t[i]) < 0x20 || static_cast<unsigned char>(t[i]) > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" {

// The checks run from general to specific: a build without the library wins over any code, then -3
// is split by failure type, then -4, and any other code is shown as a number.
void netplay_start_failure_text(int code, int library_available, const char *bind, const char *peer, int type,
                                int err, const char *sys_text, char *buf, size_t size) {
    if (!buf || size == 0) return;
    if (!bind) bind = "";
    if (!peer) peer = "";
    char host[64] = "", port[64] = "";
    if (const char *colon = strrchr(bind, ':')) {
        const size_t hl = size_t(colon - bind);
        // A host of 63 characters is the longest that leaves room for the terminator; beyond that,
        // host and port both stay empty.
        if (hl < 64) {
            if (hl == 0) {
                snprintf(host, sizeof host, "0.0.0.0");
            } else {
                memcpy(host, bind, hl);
                host[hl] = '\0';
            }
            snprintf(port, sizeof port, "%s", colon + 1);
        }
    }
    char sys[128];
    // With 80 bytes of text and an 11-character number the result is 108 characters, so it fits
    // the 128-byte buffer uncut.
    if (printable(sys_text))
        snprintf(sys, sizeof sys, "(system error %d: %s)", err, sys_text);
    else
        snprintf(sys, sizeof sys, "(system error %d)", err);
    if (!library_available) {
        snprintf(buf, size, "This build has no netplay: it was built without the netplay library.");
        return;
    }
    if (code == -3) {
        switch (type) {
            // Platforms number the same socket error differently, so each test below lists several
            // values for one cause. The precisions fit the longest port (5 digits) and dotted IPv4
            // address (15 characters).
            case NETPLAY_FAIL_BIND_PORT:
                if (err == 13 || err == 10013)
                    snprintf(buf, size,
                             "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating "
                             "system "
                             "does not allow this port. Choose another port and start again.",
                             port, host, err);
                else if (err == 48 || err == 98 || err == 10048)
                    snprintf(
                        buf, size,
                        "Netplay could not open UDP port %.5s on %.15s (system error %d). Another program or "
                        "the operating system holds that port. Choose another port and start again.",
                        port, host, err);
                else if (err == 49 || err == 99 || err == 10049)
                    snprintf(buf, size,
                             "Netplay could not listen on %.15s (system error %d). That address is not one "
                             "of this "
                             "computer's addresses. Check the listen address and start again.",
                             host, err);
                else
                    snprintf(buf, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host, sys);
                return;
            case NETPLAY_FAIL_SOCKET:
                snprintf(buf, size, "Netplay could not open a network socket %s.", sys);
                return;
            case NETPLAY_FAIL_BIND_ADDRESS:
                snprintf(buf, size,
                         "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                         bind);
                return;
            case NETPLAY_FAIL_PEER:
                snprintf(buf, size,
                         "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                         peer);
                return;
            default:
                snprintf(buf, size, "Netplay could not start its connection on %.60s.", bind);
                return;
        }
    }
    if (code == -4) {
        snprintf(buf, size, "Netplay could not start the online connection.");
        return;
    }
    snprintf(buf, size, "Netplay could not start (code %d).", code);
}

const char *netplay_exit_reason_text(const char *tag) {
    if (!tag) return nullptr;
    for (const ExitReason &r : kExitReasons)
        if (strcmp(r.tag, tag) == 0) return r.text;
    return nullptr;
}

// A since of 0 means no mismatch is being timed. The subtraction is unsigned, so now must not be
// earlier than since. With since 1000 and limit 5000, 5999 gives 0 and 6000 gives 1.
int netplay_boot_mismatch_expired(uint64_t since, uint64_t now, uint64_t limit) {
    return since != 0 && now - since >= limit ? 1 : 0;
}
}
