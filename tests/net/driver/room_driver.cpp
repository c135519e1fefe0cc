// One player of a two-player room without the launcher window: it drives
// the host's netplay table exactly as the launcher's netplay pages do (name,
// create or join, pump every frame, ready, start, launch_pending,
// fill_launch), prints the launch record as one line, and then starts the
// game from it through the program's own start-up, with a launcher double
// that hands the record back as the launcher's result.
//
// room_driver --role=host|guest --room=lan|online --bios=PATH --disc=PATH
//             [--lobby=URL] [--port=N] [--target=lan:ADDR:PORT]
//             [--name=NAME] [--delay=FRAMES] [--timeout-ms=MS]
//             [--memcard-dir=PATH] [--game=PATH] [--window]
//             [--debug-port=N] [--rematch]
//
// A LAN host opens its room on 0.0.0.0:<port>; a LAN guest joins --target.
// An online host creates a room on the lobby server at --lobby; the guest
// finds it in the room list. The host sets the match's input delay. Exit
// codes: 2 bad arguments, 3 the room never launched, else the game's.
// The game's memory cards go to --memcard-dir, else to "cards" in the
// working folder, never beside the program, where every run side by side
// would claim the same cards.
//
// --game names the game description to play; --window plays in an OpenGL
// window on $DISPLAY (with the in-game menu) instead of headless;
// --debug-port starts the game's debug server. When a match ends and the
// program shows the launcher again, the double prints the room as the
// launcher finds it ("room_driver back in the room ...", once both seats
// are taken again or the time is up); with --rematch the first time it
// then plays the room's next match as before (the launch line is printed
// again; the host starts it once the file "rematch.go" appears in its
// working folder), and otherwise it closes the launcher.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_lobby_link.h"
#include "host/host_session.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_imgui_netplay.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_records.h"
#include "program/launcher_game_info.h"
#include "program/launcher_handoff.h"
#include "program/netplay_rooms.h"

namespace {

struct Options {
    std::string role, room, lobby, target, name, bios, disc, memcard_dir, game;
    int port = 7801;
    int delay = 4;
    int timeout_ms = 30000;
    int debug_port = 0;
    bool window = false, rematch = false;
};

const char* arg(int argc, char** argv, const char* name) {
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return nullptr;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

bool parse(int argc, char** argv, Options* o) {
    auto text = [&](const char* name, std::string* out) {
        if (const char* v = arg(argc, argv, name)) *out = v;
    };
    auto number = [&](const char* name, int* out) {
        if (const char* v = arg(argc, argv, name)) *out = std::atoi(v);
    };
    text("--role", &o->role);
    text("--room", &o->room);
    text("--lobby", &o->lobby);
    text("--target", &o->target);
    text("--name", &o->name);
    text("--bios", &o->bios);
    text("--disc", &o->disc);
    text("--memcard-dir", &o->memcard_dir);
    text("--game", &o->game);
    number("--port", &o->port);
    number("--delay", &o->delay);
    number("--timeout-ms", &o->timeout_ms);
    number("--debug-port", &o->debug_port);
    o->window = flag(argc, argv, "--window");
    o->rematch = flag(argc, argv, "--rematch");
    if (o->name.empty()) o->name = o->role == "host" ? "Hostess" : "Wren";
    const bool role = o->role == "host" || o->role == "guest";
    const bool room = o->room == "lan" || (o->room == "online" && !o->lobby.empty());
    const bool lan_guest = o->room != "lan" || o->role != "guest" || !o->target.empty();
    return role && room && lan_guest && !o->bios.empty() && !o->disc.empty();
}

// The table and what the launcher's frame loop does with it.
struct Room {
    const DoderoLauncherCNetplayCallbacks* t = nullptr;
    void* u = nullptr;
    std::chrono::steady_clock::time_point until;

    // Pumps once a frame (16 ms) until `done` holds; false on the deadline.
    bool frames_until(const std::function<bool()>& done) const {
        for (;;) {
            t->pump(u);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    int members() const { return t->member_count(u); }
};

bool fail(const char* step, const Room& r) {
    const char* why = r.t->last_error ? r.t->last_error(r.u) : nullptr;
    std::fprintf(stderr, "room_driver: %s failed%s%s\n", step, why ? ": " : "", why ? why : "");
    return false;
}

// The LAN guest presses Join again while the host's room is not up yet.
int join_lan(const Room& r, const char* target) {
    for (;;) {
        char endpoint[64] = "";
        const int rc = r.t->join(r.u, target, "", endpoint, sizeof endpoint);
        if (rc != -3 || std::chrono::steady_clock::now() >= r.until) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The guest's room browser: asks for the list every half second until the
// host's online room shows up, then joins it.
bool join_online(const Room& r) {
    std::string id;
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const bool found = r.frames_until([&] {
        if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(500)) {
            r.t->request_list(r.u);
            last = std::chrono::steady_clock::now();
        }
        const int n = r.t->list_count(r.u);
        for (int i = 0; i < n; ++i) {
            DoderoLauncherCNetplayLobby row{};
            if (r.t->list_get(r.u, i, &row) && row.id[0] && std::strncmp(row.id, "lan:", 4) != 0) {
                id = row.id;
                return true;
            }
        }
        return false;
    });
    if (!found) return fail("finding the online room", r);
    char endpoint[64] = "";
    if (r.t->join(r.u, id.c_str(), "", endpoint, sizeof endpoint) != 0) return fail("join", r);
    return r.frames_until([&] { return r.t->in_lobby(r.u) == 1; }) || fail("entering the room", r);
}

// Ready, start (the host) and take the launch as the launcher does.
bool start_match(const Room& r, bool host, bool lan, DoderoLauncherCNetplayLaunch* launch) {
    DoderoLauncherCSettings settings{};
    // Seats in a LAN room count as ready; an online room waits for every
    // member's ready before the host may start.
    if (!lan && r.t->set_ready(r.u, 1) != 0) return fail("ready", r);
    if (host) {
        if (!lan && !r.frames_until([&] { return r.t->all_ready(r.u) == 1; })) return fail("readiness", r);
        if (r.t->request_start(r.u, &settings) != 0) return fail("start", r);
    }
    if (!r.frames_until([&] { return r.t->launch_pending(r.u) == 1; }))
        return fail("waiting for the launch", r);
    *launch = DoderoLauncherCNetplayLaunch{};
    if (!r.t->fill_launch(r.u, launch) || !launch->valid) return fail("fill_launch", r);
    r.t->clear_launch_pending(r.u);
    return true;
}

// Create or join, then start as the launcher does.
bool play_room(const Options& o, DoderoLauncherCNetplayLaunch* launch) {
    DoderoLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Demo", "", 2, false, false, 0, nullptr, 0, false);
    if (!info.netplay) {
        std::fprintf(stderr, "room_driver: a two-player game got no netplay table\n");
        return false;
    }
    Room r;
    r.t = info.netplay;
    r.u = r.t->user_data;
    r.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    const bool host = o.role == "host", lan = o.room == "lan";
    DoderoLauncherCSettings settings{};

    if (!lan) r.t->set_lobby_url(r.u, o.lobby.c_str());
    r.t->set_player_name(r.u, o.name.c_str());
    if (host) r.t->input_delay_set(r.u, o.delay);
    if (!lan) {
        if (r.t->connect(r.u) != 0) return fail("connect", r);
        if (!r.frames_until([&] { return r.t->connected(r.u) == 1; })) return fail("connecting", r);
    }
    if (host) {
        char endpoint[96] = "";
        if (lan) std::snprintf(endpoint, sizeof endpoint, "0.0.0.0:%d", o.port);
        if (r.t->create(r.u, "Den", endpoint, sizeof endpoint, "", &settings, lan ? 1 : 0, 2) != 0)
            return fail("create", r);
        if (!r.frames_until([&] { return r.t->in_lobby(r.u) == 1; })) return fail("entering the room", r);
        std::printf("room_driver: room open at %s\n", endpoint);
        std::fflush(stdout);
        if (!r.frames_until([&] { return r.members() == 2; })) return fail("waiting for the guest", r);
    } else if (lan) {
        if (join_lan(r, o.target.c_str()) != 0) return fail("join", r);
    } else if (!join_online(r)) {
        return false;
    }
    return start_match(r, host, lan, launch);
}

void print_launch(const DoderoLauncherCNetplayLaunch& l) {
    std::string seats;
    for (int i = 0; i < 9; ++i) seats += (i ? "," : "") + std::to_string(l.seats[i]);
    std::printf(
        "room_driver launch valid=%d slot=%d input_player=%d bind=%s peer=%s session_id=%u input_delay=%d "
        "input_prediction=%d slots=%d participants=%d participant_mask=%u force_input_relay=%d force_turn=%d "
        "rollback=%d spectator=%d spectator_wire_slot=%d guest_memcard=%d host_spectates=%d seats_valid=%d "
        "seats=%s host_relay=%d\n",
        l.valid, l.slot, l.input_player, l.bind, l.peer, l.session_id, l.input_delay, l.input_prediction,
        l.slots, l.participants, l.participant_mask, l.force_input_relay, l.force_turn, l.rollback,
        l.spectator, l.spectator_wire_slot, l.guest_memcard, l.host_spectates, l.seats_valid, seats.c_str(),
        l.host_relay);
    std::fflush(stdout);
}

Options s_opts;
DoderoLauncherCNetplayLaunch s_launch{};
int s_launcher_runs = 0;

// The room as the launcher finds it when the program shows it again after
// a match: at once, whether the player still sits in it, whether a launch
// is left over and the message the launcher shows; then, once the other
// player sits in it again (or the time is up), the seats and this player's
// readiness as the room has them.
void report_room(const Room& r, bool lan) {
    const char* why = r.t->last_error ? r.t->last_error(r.u) : nullptr;
    std::printf("room_driver back in the room run=%d in_lobby=%d launch_pending=%d message=%s\n",
                s_launcher_runs, r.t->in_lobby(r.u), r.t->launch_pending(r.u), why ? why : "");
    std::fflush(stdout);
    r.frames_until([&] { return r.members() == 2 && (lan || r.t->local_ready(r.u) == 0); });
    std::printf("room_driver room run=%d seated=%d ready=%d\n", s_launcher_runs, r.members(),
                r.t->local_ready(r.u));
    std::fflush(stdout);
}

// The launcher double: no SDL, and the window ends at once. The first time
// it hands over the negotiated match and the disc it was given as the
// choice; when the program shows it again after a match it reports the
// room and closes (or, with --rematch the first time, plays the room's next
// match).
int no_sdl_init() { return 1; }
void no_sdl_quit() {}
int hand_over_launch(const char*, DoderoLauncherCSettings* settings, const DoderoLauncherCGameInfo* info,
                     void*, const char* media_path, char* out_path, int out_size) {
    ++s_launcher_runs;
    if (s_launcher_runs > 1) {
        if (!info || !info->netplay) {
            std::printf("room_driver back without a netplay table run=%d\n", s_launcher_runs);
            std::fflush(stdout);
            return kLauncherQuit;
        }
        Room r;
        r.t = info->netplay;
        r.u = r.t->user_data;
        r.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_opts.timeout_ms);
        const bool lan = s_opts.room == "lan";
        report_room(r, lan);
        if (!s_opts.rematch || s_launcher_runs > 2) return kLauncherQuit;
        // The host starts once told the other player is back too (the file
        // "rematch.go" in the working folder), as a player looks at the
        // room before pressing PLAY.
        const bool host = s_opts.role == "host";
        if (host && !r.frames_until([] { return std::filesystem::exists("rematch.go"); })) {
            fail("waiting to start the next match", r);
            return kLauncherQuit;
        }
        if (!start_match(r, host, lan, &s_launch)) return kLauncherQuit;
        print_launch(s_launch);
    }
    settings->netplay_launch = s_launch;
    std::snprintf(out_path, static_cast<std::size_t>(out_size), "%s", media_path ? media_path : "");
    return kLauncherLaunch;
}
int no_relaunch(const char*, const char*) { return 1; }
int no_query(const char*, const DoderoLauncherCSettings*, const char*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
    Options& o = s_opts;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: room_driver --role=host|guest --room=lan|online --bios=PATH --disc=PATH "
                     "[--lobby=URL] [--port=N] [--target=lan:ADDR:PORT] [--name=NAME] [--delay=N] "
                     "[--timeout-ms=MS] [--memcard-dir=PATH] [--game=PATH] [--window] [--debug-port=N] "
                     "[--rematch]\n");
        return 2;
    }
    // What start-up sets before the launcher runs: the program's folder
    // (its settings and LAN room file live there) and the game's name.
    host_lobby_record_run(argv[0], HostConfig{});
    g_lnch_netplay_game_name = "Demo";
    if (!play_room(o, &s_launch)) return 3;
    print_launch(s_launch);

    // The program's start-up with the launcher due (--launcher), whose
    // result carries the match; the run itself is headless.
    program_attach_launcher();
    const ProgramLauncherServices services = {no_sdl_init, no_sdl_quit, hand_over_launch, no_relaunch,
                                              no_query};
    program_set_launcher_services(&services);
    const std::string cards =
        !o.memcard_dir.empty() ? o.memcard_dir : (std::filesystem::current_path() / "cards").string();
    std::vector<std::string> args{argv[0],  "--launcher", "--bios",        o.bios,
                                  "--disc", o.disc,       "--memcard-dir", cards};
    if (o.window) {
        args.insert(args.end(), {"--renderer", "opengl"});
    } else {
        args.insert(args.end(), {"--headless", "--renderer", "software"});
    }
    if (!o.game.empty()) args.insert(args.end(), {"--game", o.game});
    if (o.debug_port > 0) args.insert(args.end(), {"--debug-port", std::to_string(o.debug_port)});
    std::vector<char*> host_argv;
    for (std::string& a : args) host_argv.push_back(a.data());
    host_argv.push_back(nullptr);
    return host_main(static_cast<int>(args.size()), host_argv.data());
}
