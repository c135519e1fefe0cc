// The BIOS a netplay match agreed on, as the lobby sets it for the host's
// BIOS choice: a token ("openbios" or "scph1001"; empty: no session BIOS)
// and, for a retail image, its CRC-32 (0: any image of that model).
#pragma once

#include <cstdint>

extern char g_lnch_session_bios[32];
extern std::uint32_t g_lnch_session_bios_crc;

// Clears the token and CRC, then stores a token of exactly "openbios" or
// "scph1001" and, for "scph1001" only, the CRC.
void ae_np_set_session_bios_token(const char* token, std::uint32_t crc);
