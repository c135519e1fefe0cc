// The player's identity as the launcher's netplay pages keep it: the
// display name and lobby URL (remembered in settings.toml), the account
// service kept on the lobby's server, this machine's IPv4 addresses and
// its external address as an address-echo service sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The user settings file; empty means identity changes are not saved.
extern std::string g_lnch_settings_path;
// The lobby URL chosen in the launcher (empty: the client's default).
extern std::string g_lnch_lobby_url;

// The chosen lobby URL, else the online client's default.
const char* ae_np_default_url();
// Display name: "Player" for a null or empty name; a non-empty name is
// remembered in the settings file.
void ae_np_set_player_name(const char* name);
// Stores the URL (null or empty: the default), remembers it and points
// the account service at its server.
void ae_np_set_lobby_url(const char* url);
// Writes the non-empty values into [netplay] of the settings file, only
// when that file was read and parsed.
void ae_np_save_identity(const char* name, const char* url);
// Points the account service at the server of `url` when it changed; the
// first time also places the account secret beside the executable.
void vizuza_dorplay_account_sync(const char* url);
// The number of account initialisations so far (a diagnostic count).
int np_account_sync_count();
// `name` in the executable's folder into dst when it fits: 1, else 0.
int ae_np_exe_dir_path(const char* name, char* dst, std::size_t cap);

int ae_np_account_login_begin();
int ae_np_account_state();

// Appends `text` as a JSON string: control bytes become spaces, quote and
// backslash are escaped, everything else is copied.
void ae_np_json_escaped(std::string* out, const char* text);

struct NpLocalAddress {
    std::string address;  // dotted IPv4
    std::string adapter;  // interface name
};
// The IPv4 addresses of interfaces that are up and not loopback, in
// interface order, each listed once.
std::vector<NpLocalAddress> ae_np_collect_local_addresses();
// The first local address (1), else "Unavailable" (0).
int ae_np_local_ip(char* buf, std::uint64_t cap);

// The address-echo service asked for the external address (a setting;
// tests point it at a loopback server).
void np_set_address_echo(const char* host, int port);
// The service asked, as "host:port".
std::string np_address_echo();
// Asks the echo service once (blocking, at most a few seconds): 1 with the
// dotted address written, else 0.
int np_query_external_address(char* buf, std::uint64_t cap);
// The launcher's member: never blocks. The first call starts the query on
// a worker thread; 1 with the address once it answered, 0 while it is
// still asking, -1 when it ended without an address.
int ae_np_external_ip(char* buf, std::uint64_t cap);
// Waits for a running query (tests and shutdown) and forgets its answer.
void np_external_ip_reset();

// "host:port" into an IPv4 socket address; 0, or -1 when malformed or the
// name does not resolve.
struct sockaddr_in;
int netplay_hostport_addr(const char* text, sockaddr_in* addr);
