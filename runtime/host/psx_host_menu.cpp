// The runtime disc menu: its selected disc, subtitle and status, the item
// answers it gives the model, the insert through the disc tray and its
// 640 x 480 overlay image.

#include "host/psx_host_menu.h"

#include <cstdio>
#include <cstring>

#include "disc/cdrom.h"
#include "host/host_disc_tray.h"
#include "host/savestate_menu_overlay.h"
#include "netplay/netplay_session.h"

namespace {

// Joins a menu model, reached through an operations table, to the disc tray. The table must be
// installed before psx_runtime_menu_init, which creates the model that opening, input and drawing
// need. Choices made in the model come back through kCallbacks to the select, insert and close
// functions here. Whether the menu is open is asked of the model each time, while the selected
// disc and the subtitle text are kept in this file's statics.
constexpr int kImageW = 640;
constexpr int kImageH = 480;

HostDiscMenuModelOps s_ops{};
bool s_have_ops = false;
void* s_ui = nullptr;
int s_disc = 0;
char s_mounted[64];
char s_status[128];
bool s_fallback_enabled = true;
int (*s_netplay)() = nullptr;

int netplay_on() { return s_netplay ? s_netplay() : psx_netplay_active(); }

bool menu_open() { return s_ui && s_ops.is_open(s_ui); }

void set_status(const char* text) {
    std::snprintf(s_status, sizeof s_status, "%s", text ? text : "");
    if (s_ui) s_ops.set_status(s_ui, text);
}

int cb_get(const char*, int* out) {
    if (out) *out = s_disc;
    return 1;
}

int cb_set(const char*, int value) { return psx_runtime_menu_select_disc(value); }

// Every id other than media.insert closes the menu, a null id included.
int cb_action(const char* id) {
    if (id && std::strcmp(id, "media.insert") == 0) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 0;
}

// Ids outside the media. prefix stay enabled, so the menu can still be left when netplay or a
// single disc disables the disc items.
int cb_enabled(const char* id) {
    if (id && std::strncmp(id, "media.", 6) == 0) return psx_disc_tray_disc_count() >= 2 && !netplay_on();
    return 1;
}

const HostDiscMenuCallbacks kCallbacks = {cb_get, cb_set, cb_action, cb_enabled};

}  // namespace

void psx_runtime_menu_set_model_ops(const HostDiscMenuModelOps* ops) {
    // The old model has to be destroyed through the table that created it, so this comes before
    // s_ops is replaced. No new model exists until psx_runtime_menu_init runs again.
    if (s_ui && s_have_ops) s_ops.destroy(s_ui);
    s_ui = nullptr;
    s_have_ops = ops != nullptr;
    s_ops = ops ? *ops : HostDiscMenuModelOps{};
}

void psx_runtime_menu_init() {
    if (s_ui) s_ops.destroy(s_ui);
    s_ui = nullptr;
    s_disc = 0;
    s_fallback_enabled = true;
    s_mounted[0] = '\0';
    s_status[0] = '\0';
    const int count = psx_disc_tray_disc_count();
    if (count < 2 || !s_have_ops) return;
    // The model reads s_mounted at each draw, so later writes to the buffer change the subtitle
    // with no further call, and the buffer must outlive the model.
    s_ui = s_ops.create(count, s_mounted, &kCallbacks);
}

int psx_runtime_menu_open() {
    if (!s_ui || !s_fallback_enabled || netplay_on()) return 0;
    s_disc = psx_disc_tray_mounted_disc();
    if (s_disc > 0) {
        std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", s_disc);
    } else {
        std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
        // The picker's range starts at 1, so an empty drive still needs a valid selection.
        s_disc = 1;
    }
    s_ops.open(s_ui);
    // Clears a failure message left over from an earlier insert.
    set_status(nullptr);
    return 1;
}

void psx_runtime_menu_close() {
    if (s_ui) s_ops.close(s_ui);
}

int psx_runtime_menu_is_open() { return menu_open() ? 1 : 0; }

void psx_runtime_menu_input(int input, int repeat) {
    if (!s_ui || input < 0 || input > 6) return;
    s_ops.input(s_ui, input, repeat);
}

int psx_runtime_menu_select_disc(int n) {
    if (!menu_open() || n < 1 || n > psx_disc_tray_disc_count() || netplay_on()) return 0;
    s_disc = n;
    return 1;
}

int psx_runtime_menu_selected_disc() { return s_disc; }

int psx_runtime_menu_insert() {
    if (!menu_open()) return 0;
    const int result = psx_disc_tray_cycle(s_disc, kTrayOriginMenu);
    if (result == kTrayOk) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed change can leave the drive empty, so the tray is asked again and the subtitle
    // corrected while the menu stays open.
    if (psx_disc_tray_mounted_disc() <= 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    set_status(result == kTrayOpenFailed ? "Could not open that disc. Check its image files and try again."
                                         : "Disc changes are unavailable in this game mode.");
    return 0;
}

void* psx_runtime_menu_model() { return s_ui; }

void psx_runtime_menu_set_fallback_enabled(int on) {
    s_fallback_enabled = on != 0;
    // Switching the fallback back on does not reopen a menu closed here.
    if (!s_fallback_enabled) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(std::uint32_t** pixels, int* width, int* height) {
    static std::uint32_t image[kImageW * kImageH];
    if (!menu_open()) return 0;
    // The buffer is reused between calls, so it is filled with an opaque background first;
    // otherwise parts the model leaves undrawn would show the previous image. Callers get a
    // pointer to this same buffer, which the next call overwrites.
    for (std::uint32_t& px : image) px = 0xFF10151Cu;
    s_ops.render_argb8888(s_ui, image, kImageW, kImageH, kImageW * 4);
    if (pixels) *pixels = image;
    if (width) *width = kImageW;
    if (height) *height = kImageH;
    return 1;
}

int psx_host_menu_overlay_image(std::uint32_t** pixels, int* width, int* height) {
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

const char* psx_runtime_menu_subtitle() { return s_mounted; }

void psx_runtime_menu_set_netplay_probe_for_tests(int (*probe)()) { s_netplay = probe; }
