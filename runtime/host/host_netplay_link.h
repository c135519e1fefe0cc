#pragma once
// Netplay's link to the host: the state-blob services its snapshot glue
// calls (capture into a snapshot ring, the checked loader, the section
// walk) installed at start-up, and the netplay start record built from
// its defaults, the environment and the command line.

#include "netplay/netplay_config.h"

// Fills netplay's table of host services; called once at start-up, before
// any netplay code runs.
void host_netplay_attach_services();

// The start record in force for this run (defaults until bring-up fills it).
PsxNetplayConfig& host_netplay_config();
