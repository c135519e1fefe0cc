// Loopback helpers of the debug tests: a free port, a client that sends one
// request and collects everything the server writes until it closes, and
// readers of fields in its JSON replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "debug/debug_server.h"

namespace debug_test {

inline sockaddr_in loopback_addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port the system just handed out on 127.0.0.1 and released again.
inline int free_loopback_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback_addr(0);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Sends text to the server on port and appends the reply, read until the
// server closes the connection, to *out. False when no connection was made.
inline bool loopback_request(int port, const std::string &text, std::string *out) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback_addr(port);
    if (connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return false;
    }
    send(s, text.data(), text.size(), MSG_NOSIGNAL);
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out->append(buf, size_t(n));
    }
    close(s);
    return true;
}

// The value text after "key": in a JSON reply (quotes removed), or
// "<absent>".
inline std::string field(const std::string &reply, const std::string &key) {
    const size_t at = reply.find("\"" + key + "\":");
    if (at == std::string::npos) return "<absent>";
    size_t p = at + key.size() + 3;
    if (reply[p] == '"') {
        const size_t end = reply.find('"', p + 1);
        return reply.substr(p + 1, end - p - 1);
    }
    size_t end = p;
    while (end < reply.size() && reply[end] != ',' && reply[end] != '}' && reply[end] != ']') ++end;
    return reply.substr(p, end - p);
}

inline long long num(const std::string &reply, const std::string &key) {
    return std::strtoll(field(reply, key).c_str(), nullptr, 0);
}

inline size_t count_of(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// One request sent from another thread and answered while this thread
// polls the server as the emulation thread would; "<connect failed>" when
// it could not be sent.
inline std::string ask_polling(int port, const std::string &line) {
    auto reply = std::async(std::launch::async, [port, line] {
        std::string out;
        if (!loopback_request(port, line + "\n", &out)) return std::string("<connect failed>");
        return out;
    });
    while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) debug_server_poll();
    return reply.get();
}

}  // namespace debug_test
