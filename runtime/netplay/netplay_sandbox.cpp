// Memory-card and save-state sandboxes of a match: a guest's own save
// states and cards move to a "netplay" folder for the match, a host that
// plays with the guest's card keeps card 2 apart, and shutdown restores the
// folder and card paths that were in force before.

#include <stdio.h>
#include <string.h>

#include <string>

#include "devices/memcard.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_state.h"

namespace {

struct Sandbox {
    bool guest, host_card;
    std::string savestate_dir, card[2];
    bool card2_had_path;
    uint32_t bios_word, entry_word;
};
Sandbox g_box;

std::string card_path(int slot) {
    const char *p = nullptr;
    memcard_debug_info(slot, &p, nullptr, nullptr, nullptr);
    return p ? p : "";
}

// The folder a sandbox lives in: the save-state folder without a trailing
// separator, plus "/netplay"; "saves/netplay" without one.
std::string sandbox_dir(const std::string &base) {
    std::string b = base;
    while (!b.empty() && (b.back() == '/' || b.back() == '\\')) b.pop_back();
    return b.empty() ? std::string("saves/netplay") : b + "/netplay";
}

}  // namespace

extern "C" void psx_netplay_bind_guest_saves(void) {
    if (!psx_netplay_active()) return;
    const PsxNetplayHostServices &h = g_netplay_host_services;
    if (g_np.local_seat != 0 && !g_box.guest) {
        std::string dir = h.savestate_root_dir();
        if (dir.empty()) dir = h.savestate_dir();
        g_box.savestate_dir = dir;
        g_box.card[0] = card_path(0);
        g_box.card[1] = card_path(1);
        h.savestate_get_integrity(&g_box.bios_word, &g_box.entry_word);
        const std::string box = sandbox_dir(dir);
        h.savestate_configure(box.c_str(), g_box.bios_word, g_box.entry_word, nullptr,
                              h.savestate_openbios_wordsum());
        memcard_flush_all();
        for (int i = 0; i < 2; ++i) {
            const std::string file = box + "/card" + std::to_string(i + 1) + ".mcd";
            memcard_rebind_path(i, file.c_str());
        }
        // The cards keep the images in memory: every seat starts the match
        // with the cards it booted with.
        g_box.guest = true;
        fprintf(stderr, "tessary: netplay guest sandbox -> %s\n", box.c_str());
    } else if (g_np.local_seat == 0 && g_np.guest_memcard) {
        np_enter_host_card_sandbox();
    }
}

void np_enter_host_card_sandbox(void) {
    if (g_box.host_card || g_box.guest) return;
    const PsxNetplayHostServices &h = g_netplay_host_services;
    std::string dir = h.savestate_root_dir();
    if (dir.empty()) dir = h.savestate_dir();
    g_box.card[1] = card_path(1);
    g_box.card2_had_path = !g_box.card[1].empty();
    memcard_flush(1);
    const std::string file = sandbox_dir(dir) + "/guest_card2.mcd";
    memcard_rebind_path(1, file.c_str());
    g_box.host_card = true;
    fprintf(stderr, "tessary: netplay host slot-2 -> guest card (%s)\n", file.c_str());
}

void np_sandbox_restore(void) {
    const PsxNetplayHostServices &h = g_netplay_host_services;
    if (g_box.guest) {
        memcard_flush_all();
        for (int i = 0; i < 2; ++i)
            memcard_rebind_path(i, g_box.card[i].empty() ? nullptr : g_box.card[i].c_str());
        memcard_reload_bound();
        if (!g_box.savestate_dir.empty()) {
            const char *token = h.savestate_bios_token();
            h.savestate_configure(g_box.savestate_dir.c_str(), g_box.bios_word, g_box.entry_word,
                                  token && *token ? token : nullptr, h.savestate_openbios_wordsum());
        }
    } else if (g_box.host_card) {
        memcard_flush(1);
        memcard_rebind_path(1, g_box.card2_had_path ? g_box.card[1].c_str() : nullptr);
        memcard_reload_bound();
    }
    g_box = Sandbox{};
}
