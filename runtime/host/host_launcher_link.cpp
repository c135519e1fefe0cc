// The launcher link's defaults: a build without a launcher cannot judge a
// disc for it and always goes straight on into the game.

#include "host/host_launcher_link.h"

#include "base/messages.h"

namespace {

int no_disc_check(const HostLauncherStart&) {
    psx_message("--launcher-disc-check needs the launcher, which this build lacks");
    return 1;
}

int no_launcher(const HostLauncherStart&) { return -1; }

}  // namespace

const HostLauncherLink kHostLauncherLinkDefaults = {no_disc_check, no_launcher, nullptr, nullptr, nullptr};
HostLauncherLink g_host_launcher_link = kHostLauncherLinkDefaults;
