// The BIOS a netplay match agreed on, settled by the lobby (online rooms,
// LAN starts) and read by the host's BIOS choice.

#include "netplay/lobby_session_bios.h"

#include <cstring>

char g_lnch_session_bios[32];
std::uint32_t g_lnch_session_bios_crc;

void ae_np_set_session_bios_token(const char* token, std::uint32_t crc) {
    g_lnch_session_bios[0] = '\0';
    g_lnch_session_bios_crc = 0;
    if (!token) return;
    const bool openbios = std::strcmp(token, "openbios") == 0;
    const bool retail = std::strcmp(token, "scph1001") == 0;
    if (!openbios && !retail) return;
    std::strncpy(g_lnch_session_bios, token, 15);
    g_lnch_session_bios[15] = '\0';
    if (retail) g_lnch_session_bios_crc = crc;
}
