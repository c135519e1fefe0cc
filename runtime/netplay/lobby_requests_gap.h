// Online room requests the launcher's netplay table needs from the lobby
// client that the client does not offer yet (room creation and joining,
// readiness, the match settings and the start request). The client fills
// this table once it has them; until then every member is null and the
// table's callers refuse the action with -1 instead of guessing.
#pragma once

#include "netplay/lobby_records.h"

struct NpLobbyRequests {
    int (*create)(const char* name, const char* endpoint, const char* password,
                  const PsxLobbyMatchCaps* caps);
    int (*join)(const char* lobby_id, const char* endpoint, const char* password);
    int (*leave)();
    int (*set_ready)(int ready);
    int (*set_match_caps)(const PsxLobbyMatchCaps* caps);
    int (*start)(const PsxLobbyMatchCaps* caps);
    int (*request_list)();
    int (*kick)(int seat);
    int (*move_member)(int from_seat, int to_seat);
    int (*chat_send)(const char* text);
    int (*server_chat_send)(const char* text);
    int (*clear_launch_pending)();
    int (*seat_move_self)(int seat);
    int (*seat_swap_request)(int seat);
    int (*seat_swap_respond)(int accept);
};

// The requests in force (all null until the lobby client provides them).
extern NpLobbyRequests g_np_lobby_requests;
