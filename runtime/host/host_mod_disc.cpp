// The mods' view of the drive's disc and the disc changes a mod asks for.

#include "host/host_mod_disc.h"

#include <cstdint>
#include <string>

#include "base/messages.h"
#include "disc/cdrom.h"
#include "host/host_disc_tray.h"
#include "host/host_osd.h"
#include "mods/mod_disc.h"

namespace {

std::string s_mounted_path;  // the session's disc, for a drive without a roster

// The roster disc the drive switched to, else the session's disc.
const char* drive_disc_path() {
    if (const char* path = cdrom_disc_roster_path(cdrom_disc_selected())) return path;
    return s_mounted_path.empty() ? nullptr : s_mounted_path.c_str();
}

int drive_disc_index() {
    const int selected = cdrom_disc_selected();
    if (selected > 0) return selected;
    return s_mounted_path.empty() ? 0 : 1;
}

}  // namespace

void host_mod_disc_links_reset() {
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    s_mounted_path.clear();
    psx_disc_tray_reset_session();
}

void host_mod_disc_links_install(const std::filesystem::path& mounted) {
    s_mounted_path = mounted.string();
    mod_runtime_set_mounted_disc_resolver(drive_disc_path, drive_disc_index);
}

void host_mod_disc_request_poll() {
    int32_t ready = 0;
    const int disc = mod_runtime_disc_request(&ready);
    const int result = psx_disc_tray_auto_poll(disc, ready);
    if (result < 0) return;
    psx_line_out("tessary: mod disc request %d -> %s", disc, result == kTrayOk ? "inserted" : "unavailable");
    if (result > 0) host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
}
