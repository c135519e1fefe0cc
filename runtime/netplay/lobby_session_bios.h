// The BIOS a netplay match agreed on, as the lobby sets it for the host's
// BIOS choice: a token ("openbios" or "scph1001"; empty: no session BIOS)
// and, for a retail image, its CRC-32 (0: any image of that model).
#pragma once

#include <cstdint>

extern char g_lnch_session_bios[32];
extern std::uint32_t g_lnch_session_bios_crc;
