// The mods' view of the drive's disc and the disc changes a mod asks for.

#include "host/host_mod_disc.h"

#include <cstdint>
#include <string>

#include "base/messages.h"
#include "disc/cdrom.h"
#include "host/host_osd.h"
#include "mods/mod_disc.h"

namespace {

std::string s_mounted;  // the session's disc, for a drive without a roster
int s_last_request = 0;

// The roster disc the drive switched to, else the session's disc.
const char* drive_disc_path() {
    if (const char* path = cdrom_disc_roster_path(cdrom_disc_selected())) return path;
    return s_mounted.empty() ? nullptr : s_mounted.c_str();
}

int drive_disc_index() {
    const int selected = cdrom_disc_selected();
    if (selected > 0) return selected;
    return s_mounted.empty() ? 0 : 1;
}

// Puts disc `n` of the roster in the drive; true when it is there. Without
// a roster the session's disc is disc 1.
bool switch_to(int n) {
    if (cdrom_disc_roster_count() == 0) return n == 1 && !s_mounted.empty();
    if (cdrom_disc_selected() == n) return true;
    return cdrom_disc_select(n) != 0;
}

}  // namespace

void host_mod_disc_links_reset() {
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    s_mounted.clear();
    s_last_request = 0;
}

void host_mod_disc_links_install(const std::filesystem::path& mounted) {
    s_mounted = mounted.string();
    mod_runtime_set_mounted_disc_resolver(drive_disc_path, drive_disc_index);
}

void host_mod_disc_request_poll() {
    int32_t ready = 0;
    const int disc = mod_runtime_disc_request(&ready);
    if (disc <= 0) {
        s_last_request = 0;
        return;
    }
    if (!ready || disc == s_last_request) return;
    s_last_request = disc;
    const bool ok = switch_to(disc);
    psx_line_out("tessary: mod disc request %d -> %s", disc, ok ? "inserted" : "unavailable");
    if (!ok) host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
}
