// The host's side of the mods' disc links: which disc the drive holds (path
// and roster number) for mod file reads, and the per-frame disc change a
// mod's hook may ask for.
#pragma once

#include <filesystem>

// Session reset for boot: mods read the effective disc until the drive has
// its disc again, and the tray forgets the last automatic request.
void host_mod_disc_links_reset();
// The drive holds `mounted` (the session's disc): mods now read the drive's
// disc, or the roster disc it switched to.
void host_mod_disc_links_install(const std::filesystem::path& mounted);
// Once per presented frame: a mod's disc request goes to the disc tray,
// which acts on it once per new request; a disc that cannot be served shows
// "Disc unavailable. Open game menu to choose another.".
void host_mod_disc_request_poll();
