// Bring-up of the CD-ROM read timing from the game description: warm routes and disc speed.

#include "host/host_cd_timing.h"

#include "base/messages.h"
#include "disc/cdrom.h"
#include "host/host_mod_services.h"

int host_disc_speed_divisor(const std::string& text) {
    if (text == "instant") return 0;
    // The comparison is exact and case-sensitive, so "4X" or an empty text falls through to 1.
    if (text == "4x") return 4;
    if (text == "2x") return 2;
    return 1;
}

void host_arm_warm_routes(const HostConfig& cfg) {
    if (!cfg.has_game) return;
    for (const TessaryV4::RuntimeConfig::WarmCdRoute& r : cfg.game.runtime.warm_cd_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), static_cast<uint32_t>(r.lbas.size()),
                                  r.instant_max_per_frame);
        psx_message_out("warm CD route armed at LBA %d (%zu entries, %d sectors/frame)", r.arm_lba,
                        r.lbas.size(), r.instant_max_per_frame);
    }
}

void host_apply_disc_speed(const HostConfig& cfg) {
    const TessaryV4::RuntimeConfig* rc = cfg.has_game ? &cfg.game.runtime : nullptr;
    // A description that sets no speed, or no description at all, gives divisor 1. In the mod
    // check that follows, -1 stands for no mod choice, because 0 is a real divisor ("instant"):
    // with "4x" in the description and 0 from a mod, the drive gets 0.
    int divisor = rc && rc->has_disc_speed ? host_disc_speed_divisor(rc->disc_speed) : 1;
    // A mod's disc speed replaces the player's.
    if (g_mod_disc_speed_divisor != -1) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (rc && rc->has_instant_max_per_frame && rc->instant_max_per_frame >= 1)
        cdrom_set_instant_rate(static_cast<int>(rc->instant_max_per_frame));
    // Set after the description's rate so that the mod's value is the one that stays; zero or less
    // leaves the earlier rate alone. The message below reads the budget back from the drive.
    if (g_mod_disc_instant_rate > 0) cdrom_set_instant_rate(g_mod_disc_instant_rate);
    if (divisor != 1)
        psx_message_out("disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)", divisor,
                        cdrom_get_instant_rate());
}
