// A lobby connection without a server for the client's own tests: one end
// of a socket pair stands in for the server, the client state is marked
// connected (upgraded or still waiting for the upgrade), and the frames the
// client wrote are read back as texts in order.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/lobby_client.h"
#include "netplay/lobby_state.h"
#include "netplay/znet_ws.h"

namespace lobby_test {

class FakeLink {
public:
    // upgraded: whether requests go out at once or wait in the queue.
    explicit FakeLink(bool upgraded) {
        psx_lobby_disconnect();
        int fd[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd) != 0) return;
        g_lc.sock = fd[0];
        server_ = fd[1];
        g_lc.connected = 1;
        g_lc.upgraded = upgraded ? 1 : 0;
        std::strcpy(g_lc.player_id, "me");
    }
    ~FakeLink() {
        psx_lobby_disconnect();
        if (server_ >= 0) ::close(server_);
    }
    // The texts the client has written since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        static char buf[20000];
        for (;;) {
            const int n = znet_ws_read_text(server_, buf, sizeof buf, nullptr);
            if (n <= 0) return out;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
    }
    // The texts waiting in the client's queue, oldest first.
    static std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (int i = 0; i < g_lc.out_count; ++i) out.emplace_back(g_lc.out_queue[i]);
        return out;
    }
    // Sends a server message as an unmasked text frame.
    void server_says(const std::string& text) {
        std::string f(1, static_cast<char>(0x81));
        if (text.size() <= 125) {
            f += static_cast<char>(text.size());
        } else {
            f += static_cast<char>(126);
            f += static_cast<char>(text.size() >> 8);
            f += static_cast<char>(text.size() & 0xFF);
        }
        f += text;
        ASSERT_EQ(static_cast<ssize_t>(f.size()), ::send(server_, f.data(), f.size(), 0));
    }
    int server_fd() const { return server_; }

private:
    int server_ = -1;
};

// Members of a room: (slot, player id) pairs, the local player's id "me".
inline void seat_members(std::initializer_list<std::pair<int, const char*>> members) {
    g_lc.member_count = 0;
    for (const auto& [slot, id] : members) {
        LobbyMember& m = g_lc.members[g_lc.member_count++];
        m = LobbyMember{};
        m.slot = slot;
        std::snprintf(m.player_id, sizeof m.player_id, "%s", id);
        std::snprintf(m.display_name, sizeof m.display_name, "%s", id);
    }
}

}  // namespace lobby_test
