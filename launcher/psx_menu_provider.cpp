// The PlayStation menu provider's table, its attach and detach, the menu's
// items and callbacks against the host's services, and the mapping of SDL
// keyboard and gamepad events to menu events.

#include "launcher/psx_menu_provider.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/dodero_runtime_settings.h"

namespace {

// Joins one menu model to the game host: input goes into the model, and the model's callbacks read
// settings from the host and send changes back. p_attach stores the host and creates the model,
// p_detach destroys it, and the state here serves that single attachment. The provider's entry
// points and the SDL path take lmk_psx::lock(), while the helpers and callbacks below them take
// none and rely on their caller. Opening the menu refreshes the host's settings and may pause the
// game; closing it releases the pause and then requests any pending restart.
DoderoRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
PsxHostVideoSettings g_video{};
// Nonzero while a changed video setting waits for a restart; the request goes out when the menu
// closes.
int g_restart = 0;
// True only while the host has accepted a pause from this menu, so closing never releases a pause
// that was refused.
bool g_paused = false;
// The user's choice; neither opening nor attaching resets it, so it lasts as long as the process.
bool g_pause_in_menu = true;
int g_disc = 1;
// The model gets this buffer's address once, at attach, and the text is rewritten at each opening,
// so it needs static storage.
char g_subtitle[96];
char g_menu_status[160];
unsigned g_pad_held = 0;

// Order matters: p_attach writes the disc limit into index 1 and, with fewer than two discs,
// offers only the first entry.
DoderoRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread; restarts when this menu closes.", DODERO_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr,
     0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.",
     DODERO_RUNTIME_UI_RANGE, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     DODERO_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Standard items: display.fullscreen, system.resume, system.return_to_launcher,
// system.quit and system.pause_in_menu.
constexpr std::uint64_t kFeatures = 0x161001;

bool is(const DoderoRuntimeUiItem* item, const char* id) {
    return item && item->id && std::strcmp(item->id, id) == 0;
}

// Gives 0 without a host or without its disc_count service, which callers treat like a single-disc
// game.
int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

void set_status(const char* text) {
    // Copying into the static buffer keeps the text alive after the caller returns; anything past
    // 159 characters is cut.
    std::snprintf(g_menu_status, sizeof g_menu_status, "%s", text);
    dodero_runtime_ui_set_status(g_ui, g_menu_status);
}

// Returns 1 when it has filled *out; for an unknown item it returns 0 and leaves *out untouched.
int cb_get(void*, const DoderoRuntimeUiItem* item, int* out) {
    if (!out) return 0;
    if (is(item, "display.fullscreen"))
        *out = g_video.window_fullscreen;
    else if (is(item, "graphics.render_thread"))
        *out = g_video.render_thread;
    else if (is(item, "system.pause_in_menu"))
        *out = g_pause_in_menu ? 1 : 0;
    else if (is(item, "media.disc"))
        *out = g_disc;
    else
        return 0;
    return 1;
}

// The model writes its own "Saved" over this line in the same call, so the
// hint stays only as long as that allows.
void apply_video() {
    if (!g_host || !g_host->video_apply) return;
    // The whole settings struct goes to the host, not just the changed field, which is why
    // cb_visibility reloads it at each opening.
    const int r = g_host->video_apply(&g_video);
    // A negative result means the host put the change off; g_restart keeps its earlier value.
    if (r < 0) {
        set_status("Applies after the match");
        return;
    }
    // Only the low three bits count as a restart request: 5 stays 5, while 8 becomes 0 and asks
    // for none. A later change that yields 0 cancels an earlier request.
    g_restart = r & 7;
    if (g_restart) set_status("Applies with a quick restart when you close the menu");
}

int cb_set(void*, const DoderoRuntimeUiItem* item, int value) {
    if (is(item, "display.fullscreen")) {
        g_video.window_fullscreen = value;
        apply_video();
        return 1;
    }
    if (is(item, "graphics.render_thread")) {
        g_video.render_thread = value != 0;
        apply_video();
        return 1;
    }
    if (is(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        // Switching the option on while the menu is already open has to pause at once, since
        // cb_visibility pauses only at the moment of opening.
        if (g_pause_in_menu && dodero_runtime_ui_is_open(g_ui) && !g_paused) {
            if (g_host && g_host->set_paused) g_paused = g_host->set_paused(1) != 0;
        } else if (g_paused) {
            if (g_host && g_host->set_paused) g_host->set_paused(0);
            g_paused = false;
        }
        return 1;
    }
    if (is(item, "media.disc")) {
        // With three discs 1 to 3 are accepted, while 0 and 4 are refused. This only records the
        // choice; the disc changes when media.insert runs.
        if (value <= 0 || !g_host || !g_host->disc_count || value > g_host->disc_count()) return 0;
        g_disc = value;
        return 1;
    }
    return 0;
}

int cb_action(void*, const DoderoRuntimeUiItem* item) {
    if (!g_host) return 0;
    if (is(item, "system.resume")) {
        dodero_runtime_ui_close(g_ui);
    } else if (is(item, "system.return_to_launcher")) {
        dodero_runtime_ui_close(g_ui);
        // Exit codes sent to the host: 1 returns to the launcher, 0 quits, and 2, sent by
        // cb_visibility, restarts.
        if (g_host->request_exit) g_host->request_exit(1);
    } else if (is(item, "system.quit")) {
        dodero_runtime_ui_close(g_ui);
        if (g_host->request_exit) g_host->request_exit(0);
    } else if (is(item, "media.insert")) {
        // A host without disc_insert counts as failure -1 and gets the general message. The menu
        // closes only on 0, so after a failure it stays open with the reason shown.
        const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
        if (r == 0) {
            dodero_runtime_ui_close(g_ui);
        } else {
            set_status(r == 3 ? "Disc changes are unavailable in this game mode."
                              : "That disc could not be inserted.");
        }
    }
    return 0;
}

int cb_enabled(void*, const DoderoRuntimeUiItem* item) {
    // Only ids starting with the six characters "media." can be disabled; every other item stays
    // enabled.
    if (!item || !item->id || std::strncmp(item->id, "media.", 6) != 0) return 1;
    // Asked anew on each call, so disc items go dead as soon as netplay becomes active.
    return g_host && disc_count() > 1 && !(g_host->netplay_active && g_host->netplay_active());
}

void cb_visibility(void*, int open) {
    if (!g_host) return;
    if (open) {
        dodero_runtime_ui_enter_section(g_ui, 0);
        dodero_runtime_ui_leave_section(g_ui);
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart = 0;
        const int mounted = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        g_disc = mounted > 1 ? mounted : 1;
        if (disc_count() > 1)
            std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", mounted);
        else
            g_subtitle[0] = '\0';
        g_paused = false;
        // The host may refuse to pause; its answer decides g_paused, and a refusal tells the
        // player the game goes on.
        if (g_pause_in_menu && g_host->set_paused) {
            g_paused = g_host->set_paused(1) != 0;
            if (!g_paused) set_status("Online: the game keeps running");
        }
        return;
    }
    if (g_paused && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
    if (g_restart) {
        // Cleared before the request, so a further close cannot ask for the same restart again.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

int p_attach(void*, void*, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    if (!host || host->version != 1) return 0;
    // A host with its own menu provider is taken over only when it has more than one disc. Both
    // refusals come before any state changes, so an earlier attachment survives them.
    if (host->builtin_provider && !(host->disc_count && host->disc_count() > 1)) return 0;
    g_host = host;
    if (g_ui) dodero_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    // Needs g_host to be set already, because disc_count() asks through it.
    const int n = disc_count();
    g_extra[1].max = n > 1 ? n : 1;
    DoderoRuntimeUiStandardDesc desc{};
    desc.base.title = "Game menu";
    desc.base.subtitle = g_subtitle;
    desc.base.system = "psx";
    desc.base.accept_label = "Enter / Cross";
    desc.base.back_label = "Esc / Circle";
    desc.base.get_value = cb_get;
    desc.base.set_value = cb_set;
    desc.base.action = cb_action;
    desc.base.enabled = cb_enabled;
    desc.base.visibility = cb_visibility;
    desc.features = kFeatures;
    desc.extra_items = g_extra;
    desc.extra_item_count = n < 2 ? 1 : 3;
    g_ui = dodero_runtime_ui_create_standard(&desc);
    // Keeps the pair consistent: after a failed creation neither model nor host remains, and the
    // callbacks see no host.
    if (!g_ui) g_host = nullptr;
    return g_ui ? 1 : 0;
}

int p_detach(void*) {
    lmk_psx::release_gl();
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    if (g_ui) {
        // Closed while g_host is still set, so a visibility callback raised by the close can still
        // release the pause.
        dodero_runtime_ui_close(g_ui);
        dodero_runtime_ui_destroy(g_ui);
    }
    g_ui = nullptr;
    g_host = nullptr;
    return 1;
}

int p_is_open(void*) {
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    return g_ui && dodero_runtime_ui_is_open(g_ui) ? 1 : 0;
}

int p_set_open(void*, int open) {
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    if (!g_ui) return 0;
    if (open)
        dodero_runtime_ui_open(g_ui);
    else
        dodero_runtime_ui_close(g_ui);
    return 1;
}

// Takes no lock here because sdl_event locks the same mutex, which is not recursive.
int p_event(void*, const void* event) { return lmk_psx::sdl_event(event); }
int p_draw(void*, int width, int height) { return lmk_psx::draw(width, height); }

// The initialisers are positional and must follow the member order of PsxMenuProvider.
const PsxMenuProvider g_provider = {1,         "loom-kit", nullptr, p_attach, p_event,
                                    p_is_open, p_set_open, p_draw,  p_detach};

// The caller must hold the lock and have checked g_ui.
void press(int event, int repeat) { dodero_runtime_ui_handle_input(g_ui, event, 1, repeat); }

int key_event(SDL_Keycode key) {
    switch (key) {
        case SDLK_BACKSPACE:
        case SDLK_ESCAPE:
            return DODERO_RUNTIME_UI_INPUT_BACK;
        case SDLK_RETURN:
        case SDLK_SPACE:
        case SDLK_KP_ENTER:
            return DODERO_RUNTIME_UI_INPUT_ACCEPT;
        case SDLK_UP:
            return DODERO_RUNTIME_UI_INPUT_UP;
        case SDLK_DOWN:
            return DODERO_RUNTIME_UI_INPUT_DOWN;
        case SDLK_LEFT:
            return DODERO_RUNTIME_UI_INPUT_LEFT;
        case SDLK_RIGHT:
            return DODERO_RUNTIME_UI_INPUT_RIGHT;
        default:
            return -1;
    }
}

// SDL names buttons by Xbox layout, so A is Cross and B is Circle on a PlayStation pad, matching
// the labels set in p_attach. -1 means no menu event.
int button_event(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return DODERO_RUNTIME_UI_INPUT_ACCEPT;
        case SDL_CONTROLLER_BUTTON_B:
            return DODERO_RUNTIME_UI_INPUT_BACK;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return DODERO_RUNTIME_UI_INPUT_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return DODERO_RUNTIME_UI_INPUT_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return DODERO_RUNTIME_UI_INPUT_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return DODERO_RUNTIME_UI_INPUT_RIGHT;
        default:
            return -1;
    }
}

}  // namespace

extern "C" const PsxMenuProvider* loom_kit_psx_menu_provider() { return &g_provider; }

extern "C" int loom_kit_psx_menu_input(int event) {
    std::lock_guard<std::mutex> lock(lmk_psx::lock());
    if (!g_ui || event < 0 || event > 6) return 0;
    // input() does not lock, so the lock taken above covers it.
    lmk_psx::input(event);
    return 1;
}

namespace lmk_psx {

std::mutex& lock() {
    // Built on first use, which C++ makes thread-safe, so it is ready even for calls during static
    // initialisation.
    static std::mutex m;
    return m;
}

// Hands out the pointer without locking; attach and detach destroy the model under the lock, so
// hold it for as long as the pointer is used.
DoderoRuntimeUi* model() { return g_ui; }

void input(int event) {
    if (!g_ui) return;
    // The menu event is handled here rather than passed on, as it must also work while the menu is
    // closed.
    if (event == DODERO_RUNTIME_UI_INPUT_MENU) {
        if (dodero_runtime_ui_is_open(g_ui))
            dodero_runtime_ui_close(g_ui);
        else
            dodero_runtime_ui_open(g_ui);
        return;
    }
    press(event, 0);
}

// Returns 1 when the menu has consumed the event and 0 when the game should still get it.
int sdl_event(const void* raw) {
    std::lock_guard<std::mutex> guard(lock());
    const SDL_Event* ev = static_cast<const SDL_Event*>(raw);
    if (!ev || !g_ui) return 0;
    const bool open = dodero_runtime_ui_is_open(g_ui) != 0;
    switch (ev->type) {
        case SDL_KEYDOWN: {
            const SDL_Keycode key = ev->key.keysym.sym;
            const bool toggle = key == SDLK_F10 || (key == SDLK_l && (ev->key.keysym.mod & KMOD_CTRL) != 0);
            if (toggle && !ev->key.repeat) {
                input(DODERO_RUNTIME_UI_INPUT_MENU);
                return 1;
            }
            if (!open) return 0;
            // A held toggle key repeats without effect; any other key is
            // the menu's while it is open.
            if (!toggle) {
                const int e = key_event(key);
                if (e >= 0) press(e, ev->key.repeat ? 1 : 0);
            }
            return 1;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const int button = ev->cbutton.button;
            // A button number of 32 or more gets an empty mask, since shifting a 32-bit value that
            // far is undefined.
            const unsigned bit = button >= 0 && button < 32 ? 1u << button : 0u;
            // Back is bit 4 and the left stick click bit 7, so the chord is 0x90. Holding Back
            // gives 0x10; adding the stick completes 0x90 and toggles the menu once. Further
            // presses find the chord already held and do not toggle.
            const unsigned chord = 1u << SDL_CONTROLLER_BUTTON_BACK | 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
            const bool was = (g_pad_held & chord) == chord;
            if (ev->type == SDL_CONTROLLERBUTTONUP) {
                // Releases are recorded even while the menu is closed, otherwise a chord would
                // seem held and never trigger again.
                g_pad_held &= ~bit;
                return open ? 1 : 0;
            }
            g_pad_held |= bit;
            if (!was && (g_pad_held & chord) == chord) {
                input(DODERO_RUNTIME_UI_INPUT_MENU);
                return 1;
            }
            if (!open) return 0;
            const int e = button_event(button);
            if (e >= 0) press(e, 0);
            return 1;
        }
        // These have no menu action, but an open menu consumes them so that they do not reach the
        // game.
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_CONTROLLERAXISMOTION:
            return open ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace lmk_psx
