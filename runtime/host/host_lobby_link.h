// What the lobbies need of the run: argv[0], the rule that finds the
// executable's folder, and whether matches negotiate content.
#pragma once

#include <filesystem>

#include "host/host_config_load.h"

void host_lobby_record_run(const char* argv0, const HostConfig& cfg);
// Points the netplay pages at a settings file: the player's name and lobby
// URL are remembered there, and its remembered URL and address-echo
// service are taken from it.
void host_lobby_use_settings(const std::filesystem::path& settings);
// A game session ended on its way back to the launcher: a player who came
// from a room (a match, or the in-game menu's way back) finds the room ready
// again and hears why a match ended, unless the player left the game for a
// match waiting there, whose pending launch is kept. The session values of
// the way back are cleared.
void host_lobby_back_from_game();
