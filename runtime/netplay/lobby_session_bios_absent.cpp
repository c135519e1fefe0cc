// The agreed session BIOS while no lobby is part of this build: no match,
// so no session BIOS. The lobby replaces this file and sets both when a
// match agrees on a BIOS.

#include "netplay/lobby_session_bios.h"

char g_lnch_session_bios[32];
std::uint32_t g_lnch_session_bios_crc;
