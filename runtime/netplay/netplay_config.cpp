// The netplay start record: defaults, environment overrides and the
// seat-to-port mapping with the steps that drive the pad ports.

#include "netplay/netplay_config.h"

#include <stdlib.h>
#include <string.h>

#include "devices/sio.h"
#include "netplay/netplay_host_services.h"

namespace {

// A whole decimal text within [lo, hi]; false (out untouched) otherwise.
bool decimal(const char *s, int64_t lo, int64_t hi, int64_t *out) {
    // A null s is accepted because callers pass getenv's result straight in. Only an optional
    // leading minus and digits pass, so "+5", " 5" and a lone "-" are refused.
    if (!s || !*s) return false;
    bool negative = false;
    if (*s == '-') {
        negative = true;
        ++s;
        if (!*s) return false;
    }
    int64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (*s - '0');
        // Checking after each digit keeps v at or below 4294967295 before the next multiplication
        // by ten, so the 64-bit value cannot overflow however long the text is.
        if (v > 0xFFFFFFFFll) return false;
    }
    // The sign is applied last, so "-2147483648" passes the digit bound as a positive magnitude
    // and then meets INT32_MIN exactly.
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// An unset, malformed or out-of-range variable leaves the field as it was.
void env_i32(const char *name, int32_t *field) {
    int64_t v;
    if (decimal(getenv(name), INT32_MIN, INT32_MAX, &v)) *field = int32_t(v);
}

// An empty variable counts as unset, so the environment can replace a text but not clear it.
void env_text(const char *name, char (&field)[64]) {
    const char *v = getenv(name);
    if (!v || !*v) return;
    strncpy(field, v, sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

// Set, non-empty and not beginning with '0'.
bool env_switch(const char *name) {
    const char *v = getenv(name);
    return v && v[0] != '\0' && v[0] != '0';
}

bool set_nonempty(const char *name) {
    const char *v = getenv(name);
    return v && *v;
}

}  // namespace

extern "C" {

// Buttons are active low: 0xFFFF means none pressed. 0x80 is a stick axis at its centre.
const PsxNetPad kPsxNetPadQuiet = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
const PsxNetPad kPsxNetPadNeutralRemote = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
const PsxNetPad kPsxNetPadNeutralLocal = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};

void psx_netplay_config_defaults(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    memset(cfg, 0, sizeof *cfg);
    // Zero is a real port, so the cleared map has to be overwritten with -1 to mean no port.
    for (int32_t &p : cfg->port_of_slot) p = -1;
    cfg->seat_count = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    strcpy(cfg->bind, "0.0.0.0:7777");
    cfg->hc_silent = 1;
}

// Changes only what the environment names, so the record must already hold its defaults.
// PSX_NETPLAY can turn netplay on, but "0" does not turn off an enabled record.
void psx_netplay_apply_env(PsxNetplayConfig *cfg) {
    if (!cfg) return;
    if (env_switch("PSX_NETPLAY")) cfg->enabled = 1;
    env_i32("PSX_NET_SLOT", &cfg->local_slot);
    env_i32("PSX_NET_SLOTS", &cfg->seat_count);
    env_i32("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    env_i32("PSX_NET_DELAY", &cfg->delay);
    env_i32("PSX_NET_PREDICTION", &cfg->prediction);
    int64_t id;
    if (decimal(getenv("PSX_NET_SESSION_ID"), 0, 0xFFFFFFFFll, &id)) cfg->session_id = uint32_t(id);
    env_text("PSX_NET_BIND", cfg->bind);
    env_text("PSX_NET_PEER", cfg->peer);
    if (const char *t = getenv("PSX_NET_TRANSPORT")) {
        // An unknown name keeps the earlier transport.
        if (!strcmp(t, "ice") || !strcmp(t, "ICE")) cfg->transport = 1;
        if (!strcmp(t, "lan") || !strcmp(t, "LAN")) cfg->transport = 2;
    }
    if (env_switch("PSX_NET_FORCE_TURN")) cfg->force_turn = 1;
    if (const char *m = getenv("PSX_NET_MODE")) {
        if (!strcmp(m, "rollback") || !strcmp(m, "rb")) cfg->mode = 1;
        if (!strcmp(m, "delay") || !strcmp(m, "delay-sync")) cfg->mode = 0;
    }
    // Unlike env_switch alone, this can also turn the field off: unset or empty keeps it, a
    // leading '0' clears it.
    if (set_nonempty("PSX_NET_GUEST_MEMCARD")) cfg->guest_memcard = getenv("PSX_NET_GUEST_MEMCARD")[0] != '0';
    if (set_nonempty("PSX_NET_HOST_SPECTATES"))
        cfg->host_spectates = getenv("PSX_NET_HOST_SPECTATES")[0] != '0';
    // PSX_RB_HC_SILENT: any value that reads as the number 0 turns it off.
    if (set_nonempty("PSX_RB_HC_SILENT")) cfg->hc_silent = atoi(getenv("PSX_RB_HC_SILENT")) != 0;
    // PSX_RB_SPU_PARTS: exactly "1" turns the SPU part digests on.
    if (const char *v = getenv("PSX_RB_SPU_PARTS")) cfg->spu_parts = strcmp(v, "1") == 0;
    // Must come after PSX_NET_MODE is read, so that neither the variable nor an earlier setting
    // can select rollback for a title that forbids it.
    if (!g_netplay_host_services.psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

void psx_netplay_seat_ports_from_config(const PsxNetplayConfig *cfg, PsxNetplaySeatPorts *out) {
    if (!out) return;
    *out = PsxNetplaySeatPorts{{-1, -1, -1}, 0, 0};
    // With a null cfg the map stays not valid, so psx_netplay_seat_port falls back to seat 0 on
    // port 0 and seat 1 on port 1.
    if (!cfg) return;
    for (int s = 0; s < 3; ++s) out->port_of_slot[s] = cfg->port_of_slot[s];
    out->valid = cfg->port_map_valid ? 1 : 0;
    out->host_spectates = cfg->host_spectates ? 1 : 0;
}

int psx_netplay_seat_port(const PsxNetplaySeatPorts *map, int seat) {
    if (!map || seat < 0) return -1;
    int port;
    if (map->valid)
        port = seat < 3 ? map->port_of_slot[seat] : -1;
    else
        port = map->host_spectates ? seat - 1 : seat;
    // With a spectating host and no valid map, seats 0, 1, 2 and 3 compute -1, 0, 1 and 2, giving
    // none, port 0, port 1 and none. Map entries pass the same filter.
    return port == 0 || port == 1 ? port : -1;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

void psx_netplay_reassert_ports(void) {
    sio_set_multitap(0);
    for (int p = 0; p < 2; ++p) {
        sio_connect_pad(p);
        sio_set_pad_config_capable(p, 1);
    }
}

void psx_netplay_apply_seat_pad(const PsxNetplaySeatPorts *map, int seat, const PsxNetPad *pad) {
    const int port = psx_netplay_seat_port(map, seat);
    // A seat without a port, or a null pad, returns before any port is touched.
    if (port < 0 || !pad) return;
    // No multitap is emulated: the port answers configuration commands and
    // takes the pad as it is.
    sio_connect_pad(port);
    sio_set_pad_config_capable(port, 1);
    psx_pad_apply_to_sio(unsigned(port), pad);
}

}  // extern "C"
