// The sentences a player reads when a match cannot start or ends early: the
// start-failure message from the start code and the transport's failure,
// the exit-reason messages keyed by the tags the host's frame barrier
// records, and the boot-mismatch time test.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Failure types of the transport start.
enum {
    NETPLAY_FAIL_BIND_PORT = 1,
    NETPLAY_FAIL_BIND_ADDRESS = 2,
    NETPLAY_FAIL_SOCKET = 3,
    NETPLAY_FAIL_PEER = 4
};

void netplay_start_failure_text(int code, int library_available, const char *bind, const char *peer,
                                int failure_type, int sys_errno, const char *sys_text, char *buf,
                                size_t size);
// The message of an exit tag; null for an unknown tag or null.
const char *netplay_exit_reason_text(const char *tag);
// True when since is set and now - since has reached limit.
int netplay_boot_mismatch_expired(uint64_t since_ms, uint64_t now_ms, uint64_t limit_ms);

#ifdef __cplusplus
}
#endif
