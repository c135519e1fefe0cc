// The bottom of the znet_ networking library: IPv4 UDP sockets over POSIX,
// readiness polling, millisecond clocks, short sleeps, random bytes and the
// parsing and resolution of host:port texts.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

// A socket is the descriptor held in a 64-bit integer; all ones is invalid.
inline constexpr int64_t kZNetInvalidSocket = -1;

// Kept for callers that start the socket layer explicitly; POSIX sockets
// need no start-up. Returns 0 on the first call of the process, 1 after.
int znet_os_startup();
bool znet_os_socket_valid(int64_t sock);
// An IPv4 UDP socket, or kZNetInvalidSocket.
int64_t znet_os_socket_create_dgram();
// Closes a valid socket and stores the invalid value; a null pointer is ignored.
void znet_os_socket_destroy(int64_t* sock);
int znet_os_setsockopt_reuseaddr(int64_t sock, int on);
int znet_os_setsockopt_broadcast(int64_t sock, int on);
int znet_os_setsockopt_recvbuf(int64_t sock, int bytes);
// Asks for a receive buffer of at least `bytes` (forcing it past the
// system's limit where this process may) and answers the size the system
// granted, as it reports it, or -1.
int znet_os_recvbuf_at_least(int64_t sock, int bytes);
int znet_os_bind(int64_t sock, const sockaddr_in* addr);
int znet_os_set_nonblocking(int64_t sock);
// One datagram: its length, or -1. *would_block (when given) is cleared
// first and set to 1 when nothing was waiting; *from is filled when given.
int znet_os_recvfrom(int64_t sock, void* buf, int size, sockaddr_in* from, int* would_block);
// Has the system stamp every datagram it receives on the socket with the
// time it arrived, for znet_os_recvfrom_stamped. 0 or -1.
int znet_os_enable_receive_stamps(int64_t sock);
// znet_os_recvfrom that also answers, in *received_ms (when given), when
// the datagram reached the socket in milliseconds of the monotonic clock:
// its stamp, or now for a datagram without one.
int znet_os_recvfrom_stamped(int64_t sock, void* buf, int size, sockaddr_in* from, int* would_block,
                             uint64_t* received_ms);
// One datagram to dest: the byte count or -1. Never raises SIGPIPE.
int znet_os_sendto(int64_t sock, const void* data, int len, const sockaddr_in* dest);
// -1 for an invalid socket or a failed poll; 1 when the socket is readable,
// hung up or in error within timeout_ms (negative counts as 0), else 0.
int znet_os_poll_recv(int64_t sock, int timeout_ms);
// The last socket error (errno).
int znet_os_last_error();

// Milliseconds since 1970-01-01 UTC.
uint64_t znet_os_wall_ms();
// Milliseconds of the monotonic clock.
uint64_t znet_os_monotonic_ms();

// One pump call's share of a socket that anyone on the network can send to:
// at most kZNetPumpDatagrams datagrams, and none more once kZNetPumpMs have
// passed, so a flood cannot hold the thread that pumps it (the launcher's
// frame, the game's); what is left waits for the next call.
inline constexpr int kZNetPumpDatagrams = 2048;
inline constexpr uint64_t kZNetPumpMs = 5;
struct ZNetPumpBudget {
    int left = kZNetPumpDatagrams;
    uint64_t until_ms = znet_os_monotonic_ms() + kZNetPumpMs;
    // True while one more datagram may be read.
    bool more() { return left-- > 0 && znet_os_monotonic_ms() < until_ms; }
};
// Sleeps the given microseconds (0 returns at once).
void znet_os_sleep_micros(uint64_t micros);
// Cryptographic random bytes: 0, or -1 (null buffer with a nonzero length,
// or the kernel refused). Length 0 returns 0.
int znet_os_random_bytes(void* buf, size_t len);

// Splits "host:port" at the last colon. With a host buffer the host part is
// copied (an empty one reads "0.0.0.0") and must be shorter than the buffer.
// The port must be decimal and at most 65535. 0 or -1.
int znet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port);
// An IPv4 address for host and port: "", null and "0.0.0.0" give the any
// address, a dotted quad is taken as it is, anything else is looked up.
int znet_os_resolve_sockaddr(const char* host, uint16_t port, sockaddr_in* out);

// True when both are IPv4 addresses with the same address and port.
bool znet_os_sockaddr_equal(const sockaddr_in* a, const sockaddr_in* b);
