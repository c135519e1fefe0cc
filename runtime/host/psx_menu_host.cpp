// The in-game menu host: provider registry, overlay set-up and teardown,
// the `PsxMenuHost` services that post the menu's requests under
// `g_ovl_mu`, the restart bits of a posted video change, and the serving of
// the posted video and mod changes on the main thread.

#include "host/psx_menu_host.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"
#include "config/user_settings.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"
#include "host/host_disc_tray.h"
#include "host/host_events.h"
#include "host/host_overlay.h"
#include "host/host_pause.h"
#include "host/host_runtime_files.h"
#include "host/host_sdl.h"
#include "host/host_video.h"
#include "host/psx_host_menu.h"
#include "mods/mod_interface.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/netplay_session.h"

namespace {

// Lets an in-game menu provider read host state and request changes through g_menu_host without
// applying them itself. Video and mod requests are stored under g_ovl_mu until
// psx_menu_host_serve_posts takes them out and applies them with the lock released; pause, exit,
// binding and disc requests go to the host_menu_post functions. The menu reads video settings from
// copies that setup, serving and resolution changes refresh. A provider must be registered, or a
// built-in one available, before dodero_overlay_setup attaches it and installs the hooks that
// dodero_overlay_teardown removes.
struct ModPost {
    std::string package, feature, option, value;
};

// Not recursive: mh_netplay_active, mh_video_get and mh_restart_bits lock it themselves, so they
// must be called with it free.
std::mutex g_ovl_mu;
// Guarded by g_ovl_mu.
bool g_ovl_netplay = false;
// The current, boot and post records hold what is set now, what the session started with and the
// newest request. There is one request slot, so a second post before the next serve replaces the
// first.
PsxHostVideoSettings g_ovl_video_current{};
PsxHostVideoSettings g_ovl_video_boot{};
PsxHostVideoSettings g_ovl_video_post{};
bool g_ovl_video_pending = false;
// The launcher settings have their own slot, so a post from there does not overwrite one made
// through mh_video_apply.
PsxHostVideoSettings g_ovl_ls_post{};
bool g_ovl_ls_pending = false;
std::vector<ModPost> g_ovl_mod_posts;

bool g_ovl_on = false;
// The attached provider, as opposed to s_provider, the registered one. Registering another does
// not touch a running overlay; it counts from the next setup.
const PsxMenuProvider* g_ovl = nullptr;
std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;

// Outlives an overlay teardown; psx_menu_host_video_session_reset is what invalidates it.
PsxHostVideoSettings g_video_boot{};
bool g_video_boot_valid = false;
std::atomic<bool> g_video_res_live_capable{false};

const PsxMenuProvider* s_provider = nullptr;
const void* s_disc_ops = nullptr;
const PsxMenuProvider* (*s_builtin)() = nullptr;

// Resuming is accepted even in netplay, so a pause that began before a match can still be lifted;
// pausing is refused then.
int mh_set_paused(int on) {
    if (!on) {
        host_menu_post_pause(0);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        if (g_ovl_netplay) return 0;
    }
    host_menu_post_pause(1);
    return 1;
}

int mh_netplay_active() {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    return g_ovl_netplay ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    *out = g_ovl_video_current;
}

// What a requested change N needs: a restart-level change counts only when
// it differs both from what the renderer started with and from what is set
// now; a resolution change the renderer cannot make live needs a restart;
// anything beyond fullscreen waits for the end of a netplay match.
int mh_restart_bits(const PsxHostVideoSettings& n) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    const PsxHostVideoSettings c = g_ovl_video_current;
    PsxHostVideoSettings b = g_ovl_video_boot;
    int ir = 0, ss = 0;
    // The applied resolution replaces the boot one because it may have been changed live since the
    // start. The lock order here is g_ovl_mu, then the inner mutex; code that takes both the other
    // way round could deadlock.
    psx_video_resolution_applied(&ir, &ss, nullptr, nullptr);  // takes the applied-resolution mutex
    b.internal_res = ir;
    b.ss_milli = ss;
    const int live = g_video_res_live_capable.load() ? 1 : 0;
    // If the renderer started as A and is now set to B, asking for A again differs only from the
    // current record and asking for B only from the boot one, so the AND clears the bit in both
    // cases.
    unsigned bits = unsigned(psx_host_video_restart_bits_backend(&b, &n, 0)) &
                    unsigned(psx_host_video_restart_bits(&c, &n));
    // Only bit 2 is taken from this comparison, the one that knows whether the renderer can change
    // resolution live; the other bits stay as the AND left them.
    if (n.internal_res != c.internal_res || n.ss_milli != c.ss_milli)
        bits |= unsigned(psx_host_video_restart_bits_backend(&b, &n, live)) & 2u;
    // Bit 1 of the live changes is fullscreen, so fullscreen alone gives 1 and passes, while a
    // resolution change has 0x80 and does not. The flag is the sign bit of the returned int, so
    // callers must test bits rather than compare with zero.
    if (g_ovl_netplay && psx_host_video_live_changes(&c, &n) > 1) bits |= 0x80000000u;
    return int(bits);
}

int mh_video_apply(const PsxHostVideoSettings* settings) {
    if (!settings) return 0;
    // Worked out before locking, since mh_restart_bits takes the same mutex. The bits only inform
    // the menu: the record is posted whatever they say.
    const int bits = mh_restart_bits(*settings);
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_post = *settings;
    g_ovl_video_pending = true;
    return bits;
}

int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !value) return 0;
    bool netplay;
    {
        // The flag is copied out so that the mod query below runs without the lock.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        netplay = g_ovl_netplay;
    }
    // During a match a feature switch is refused outright, and an option passes only when it
    // concerns the host alone.
    if (netplay && !(option && psx_mod_option_live_host_only(package, feature))) return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_mod_posts.push_back({package, feature, option ? option : "", value});
    }
    // 1 means a posted option can take effect in the running game. 0 covers refusals as well as
    // posted changes that wait for the next start, so it does not prove that the request was
    // dropped.
    return option ? (psx_mod_option_live_capable(package, feature) ? 1 : 0) : 0;
}

int mh_reload_bindings() { return host_menu_post_reload_binds(); }

int mh_request_exit(int kind) {
    // Kinds 0 to 2 become the host's codes 1 to 3, so kind 1 posts 2; other values quit.
    return host_menu_post_exit(kind >= 0 && kind <= 2 ? kind + 1 : kMenuExitQuit);
}

int mh_disc_count() { return psx_disc_tray_disc_count(); }
int mh_disc_mounted() { return psx_disc_tray_mounted_disc(); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

// 0 says only that the request was posted, not that the disc went in. -1 is a number outside 1 to
// the disc count, and 3 a refusal during netplay.
int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (mh_netplay_active()) return 3;
    host_menu_post_disc(disc);
    return 0;
}

// The initialisers are positional and must follow the field order of PsxMenuHost. The launcher
// services stay null until psx_menu_host_set_launcher_services fills them.
PsxMenuHost g_menu_host = {1,
                           mh_set_paused,
                           mh_netplay_active,
                           mh_video_get,
                           mh_video_apply,
                           mh_mod_set,
                           mh_reload_bindings,
                           mh_request_exit,
                           mh_disc_count,
                           mh_disc_mounted,
                           mh_disc_path,
                           mh_disc_insert,
                           nullptr,
                           nullptr,
                           nullptr,
                           "",
                           0};

int ovl_sink(const void* event, const void*) {
    const PsxMenuProvider* p = g_ovl;
    return p && p->event ? p->event(p->user, event) : 0;
}

void ovl_draw(int width, int height, void*) {
    const PsxMenuProvider* p = g_ovl;
    if (p && p->draw) p->draw(p->user, width, height);
}

// Takes the provider from user rather than g_ovl, so psx_menu_host_view can ask about the pointer
// it copied under the lock.
int ovl_is_open(void* user) {
    const PsxMenuProvider* p = static_cast<const PsxMenuProvider*>(user);
    return p && p->is_open ? p->is_open(p->user) : 0;
}

void ovl_set_open(void* user, int open) {
    const PsxMenuProvider* p = static_cast<const PsxMenuProvider*>(user);
    if (p && p->set_open) p->set_open(p->user, open);
}

// Only the first character counts: "0" and "01" switch the overlay off, while an unset or empty
// variable leaves it on.
bool overlay_switched_off() {
    const char* env = std::getenv("PSX_OVERLAY");
    return env && env[0] == '0';
}

// The player's settings file keeps the renderer, the fullscreen mode, the
// two threads and frame generation of an applied record for the next
// start. A file that cannot be read or written is left as it is.
void persist_video(const PsxHostVideoSettings& want) {
    if (g_ovl_argv0.empty()) return;
    const std::filesystem::path path = host_player_files_folder(g_ovl_argv0.c_str()) / "settings.toml";
    TessaryV4::UserSettings s = TessaryV4::load_user_settings(path);
    // Saving after a failed load would write a record that lacks what the file held, losing the
    // player's other settings.
    if (s.parse_failed || s.read_failed) return;
    s.has_renderer = true;
    s.renderer = want.renderer;
    s.has_fullscreen = true;
    s.fullscreen = want.window_fullscreen;
    s.has_render_thread = true;
    s.render_thread = want.render_thread != 0;
    s.has_present_thread = true;
    s.present_thread = want.present_thread != 0;
    s.has_frame_generation = true;
    s.frame_generation = want.frame_generation != 0;
    TessaryV4::save_user_settings(path, s);
}

// Applies a posted video record: the fullscreen mode at once (the present
// cadence follows the new mode); outside a match also the internal
// resolution and supersampling, and frame generation on OpenGL; the rest
// is kept for the quick restart the menu asks for.
void apply_video(const PsxHostVideoSettings& want, const PsxHostVideoSettings& cur) {
    const int changes = psx_host_video_live_changes(&cur, &want);
    // The cadence is recomputed only when the mode change returns 0.
    if ((changes & 0x01) && host_sdl_window() &&
        psx_window_fullscreen_set(host_sdl_window(), &host_window_fullscreen(), want.window_fullscreen) ==
            0) {
        apply_present_cadence();
        log_present_cadence();
    }
    if (!psx_netplay_active()) {
        if (changes & 0x80) {
            // A new resolution (auto with dynamic resolution), else the one
            // stored with a new supersampling factor.
            int code = g_video_internal_res, dynres = g_video_dynres;
            // A request of 0 or an unchanged value keeps the stored resolution and dynamic flag,
            // so a change of supersampling alone does not disturb them. A new request of -2 gives
            // code -2 with dynres 1, and 4 gives code 4 with dynres 0.
            if (want.internal_res != 0 && want.internal_res != cur.internal_res) {
                code = want.internal_res;
                dynres = code == -2 ? 1 : 0;
            }
            video_resolution_apply_live(code, dynres, want.ss_milli);
        }
        if ((changes & 0x40) && g_gl_active) {
            g_frame_generation = want.frame_generation ? 1 : 0;
            gl_renderer_set_frame_generation(g_frame_generation);
        }
    }
    persist_video(want);
}

}  // namespace

extern "C" {

// A record of another version is refused and the earlier registration stays; null clears it. Only
// the pointer is kept, so the record must outlive its use.
int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (provider && provider->version != 1) return 0;
    s_provider = provider;
    return 1;
}

const PsxMenuProvider* psx_menu_provider() { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc_ops = ops; }
const void* psx_menu_disc_ops() { return s_disc_ops; }

}  // extern "C"

void psx_menu_set_builtin_provider(const PsxMenuProvider* (*get)()) { s_builtin = get; }

std::mutex& psx_menu_host_mutex() { return g_ovl_mu; }

const PsxMenuHost* psx_menu_host() { return &g_menu_host; }

PsxMenuHostView psx_menu_host_view() {
    PsxMenuHostView v{};
    const PsxMenuProvider* attached = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        attached = g_ovl_on ? g_ovl : nullptr;
        // Falls back to the registered provider, so the name can be filled in while attached is 0.
        const PsxMenuProvider* named = attached ? attached : s_provider;
        std::snprintf(v.provider, sizeof v.provider, "%s", named && named->name ? named->name : "");
        v.attached = g_ovl_on ? 1 : 0;
        v.builtin_provider = g_menu_host.builtin_provider;
        v.netplay = g_ovl_netplay ? 1 : 0;
        v.video = g_ovl_video_current;
    }
    // The provider takes its own lock: it is asked with ours released.
    v.open = attached ? ovl_is_open(const_cast<PsxMenuProvider*>(attached)) : 0;
    return v;
}

PsxHostVideoSettings psx_menu_host_gather_video() {
    PsxHostVideoSettings v{};
    v.window_fullscreen = host_window_fullscreen().mode;
    v.frame_generation = g_frame_generation ? 1 : 0;
    v.renderer = g_video_renderer;
    // Dynamic resolution is reported as -2, the code requests use, so gathered and requested
    // records can be compared directly.
    v.internal_res = g_video_dynres ? -2 : g_video_internal_res;
    // Once a boot record exists its scale is reported, so a later change of g_video_scale does not
    // appear as a difference.
    v.scale = g_video_boot_valid ? g_video_boot.scale : g_video_scale;
    v.render_thread = g_render_thread ? 1 : 0;
    v.present_thread = g_present_thread ? 1 : 0;
    v.ss_milli = g_video_ss_milli;
    return v;
}

unsigned psx_menu_host_apply_resolution(int internal_res, int ss_milli) {
    const PsxHostVideoSettings cur = psx_menu_host_gather_video();
    PsxHostVideoSettings next = cur;
    next.internal_res = internal_res;
    next.ss_milli = ss_milli;
    unsigned bits = 0;
    if (psx_host_video_live_changes(&cur, &next) & 0x80) {
        if (psx_netplay_active())
            bits |= 0x8u;  // every copy of a match keeps the picture it started with
        else
            video_resolution_apply_live(internal_res == -2 ? g_video_internal_res : internal_res,
                                        internal_res == -2, ss_milli);
    }
    // Without a boot record, the settings gathered before the change above stand in for it.
    PsxHostVideoSettings boot = g_video_boot_valid ? g_video_boot : cur;
    psx_video_resolution_applied(&boot.internal_res, &boot.ss_milli, nullptr, nullptr);
    bits |= unsigned(psx_host_video_restart_bits_backend(&boot, &next, 0));
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // Gathered again rather than copied from next, because a match may have kept the resolution
    // from being applied.
    g_ovl_video_current = psx_menu_host_gather_video();
    return bits;
}

// Makes the next overlay setup record fresh boot values; otherwise restart checks would compare
// with the previous session's renderer.
void psx_menu_host_video_session_reset() {
    g_video_boot_valid = false;
    g_video_res_live_capable = false;
    video_resolution_session_reset();
}

void dodero_overlay_setup(const char* argv0, const char* game_name) {
    // A registered provider wins over the built-in one. The flag is settled before the early
    // returns below, so it is updated even when nothing gets attached.
    g_menu_host.builtin_provider = 0;
    const PsxMenuProvider* provider = s_provider;
    if (!provider && s_builtin) {
        provider = s_builtin();
        g_menu_host.builtin_provider = 1;
    }
    if (!provider) return;
    // A second setup leaves a running overlay alone; changing the provider takes a teardown first.
    if (g_ovl_on || !g_gl_active || g_headless || overlay_switched_off()) return;

    const std::filesystem::path dir = exe_dir_from_argv(argv0);
    const std::filesystem::path player_files = host_player_files_folder(argv0);
    g_ovl_name = game_name ? game_name : "";
    g_ovl_argv0 = argv0 ? argv0 : "";
    g_ovl_keybinds = (player_files / "keybinds.ini").string();
    g_ovl_config = (player_files / "config.ini").string();
    g_ovl_assets = (dir / "assets").string();
    // The host table holds a raw pointer into g_ovl_assets, so that string must not change while a
    // provider may read it.
    g_menu_host.assets_dir = g_ovl_assets.c_str();

    const PsxHostVideoSettings video = psx_menu_host_gather_video();
    g_video_res_live_capable =
        g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable();
    // A later setup in the same session keeps the first record, since restart checks need the
    // values the renderer started with, not those at the latest attach.
    if (!g_video_boot_valid) {
        g_video_boot = video;
        g_video_boot_valid = true;
        psx_video_resolution_record_applied(video.internal_res, video.ss_milli);
    }
    {
        // Filled before attach, because the provider may call the host services from inside it.
        // The lock is released again first, as those services take it.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_netplay = psx_netplay_active() != 0;
        g_ovl_video_current = video;
        g_ovl_video_boot = g_video_boot;
    }

    // A provider that has no attach or refuses leaves no hooks behind, and the built-in disc menu
    // stays available.
    if (!provider->attach ||
        !provider->attach(provider->user, host_sdl_window(), SDL_GL_GetCurrentContext(), &g_menu_host))
        return;
    // Set before the hooks are installed, because ovl_sink and ovl_draw find the provider through
    // it.
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    const HostMenuProvider menu = {provider->name, const_cast<PsxMenuProvider*>(provider), ovl_is_open,
                                   ovl_set_open};
    host_menu_attach(&menu);
    g_ovl_on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    psx_line_out("tessary: in-game menu ready (%s)", provider->name ? provider->name : "provider");
}

void dodero_overlay_teardown() {
    if (!g_ovl_on) return;
    // The hooks go before detach, so no draw or input event reaches a provider that has shut down.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    // A provider detached while its menu was open would otherwise leave the capture switched on.
    psx_host_set_ui_capture(0);
    host_menu_attach(nullptr);
    if (g_ovl && g_ovl->detach) g_ovl->detach(g_ovl->user);
    g_ovl = nullptr;
    g_ovl_on = false;
    psx_runtime_menu_set_fallback_enabled(1);
}

int dodero_overlay_attached() { return g_ovl_on ? 1 : 0; }

void psx_menu_host_serve_posts() {
    const PsxHostVideoSettings now = psx_menu_host_gather_video();
    PsxHostVideoSettings post{}, cur{};
    bool video = false;
    std::vector<ModPost> mods;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        // The menu services see a match begin or end only through this copy, so it is as fresh as
        // the latest serve.
        g_ovl_netplay = psx_netplay_active() != 0;
        g_ovl_video_current = now;
        g_ovl_video_boot = g_video_boot;
        cur = g_ovl_video_current;
        video = g_ovl_video_pending;
        post = g_ovl_video_post;
        // The flag is cleared and the list swapped under the same lock that copies the post, so a
        // request arriving while these are applied waits for the next serve instead of being lost.
        g_ovl_video_pending = false;
        mods.swap(g_ovl_mod_posts);
    }
    // Runs unlocked, because it works on the window, the renderer and the settings file, and menu
    // calls would have to wait meanwhile.
    if (video) apply_video(post, cur);
    PsxHostVideoSettings ls{};
    bool launcher = false;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        launcher = g_ovl_ls_pending;
        ls = g_ovl_ls_post;
        g_ovl_ls_pending = false;
    }
    // When both records came, the second is compared with the first rather than with the older
    // settings. With cur windowed and both asking for fullscreen, the mode is set once.
    if (launcher) apply_video(ls, video ? post : cur);
    video = video || launcher;
    // The player's selection keeps each change for the next start (a
    // feature switched on or off takes effect only then); an option is
    // applied to the running plugins too. A selection held for netplay is
    // the match's, not the player's: it is left as it is.
    const bool own_selection = !TessaryV4::mod_runtime_netplay_selection_held();
    for (const ModPost& m : mods) {
        // mh_mod_set stores a null option as empty, which marks a feature switch. Only the exact
        // text "true" enables the feature; "1" disables it.
        if (m.option.empty()) {
            if (own_selection)
                psx_mod_feature_enable(m.package.c_str(), m.feature.c_str(), m.value == "true" ? 1 : 0);
            continue;
        }
        if (own_selection)
            psx_mod_feature_set_option(m.package.c_str(), m.feature.c_str(), m.option.c_str(),
                                       m.value.c_str());
        // Done even while a netplay selection is held: the running plugins follow the change
        // although the player's selection does not.
        psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
    }
    // One save covers the whole batch.
    if (!mods.empty()) psx_mod_save_selection();
    if (video) {
        // Refreshes the copy now, so the menu reads the outcome without waiting for the next
        // serve.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_current = psx_menu_host_gather_video();
    }
}

void psx_menu_host_set_launcher_services(int (*game_info)(void*), int (*settings_get)(void*),
                                         int (*settings_apply)(const void*)) {
    // These fields are written without the lock, so set them before a provider is attached and may
    // call through them.
    g_menu_host.launcher_game_info = game_info;
    g_menu_host.launcher_settings_get = settings_get;
    g_menu_host.launcher_settings_apply = settings_apply;
}

int psx_menu_host_post_launcher_video(int fullscreen, int frame_generation, int renderer, int render_thread,
                                      int present_thread) {
    PsxHostVideoSettings n{};
    // Starts from the current record so that resolution, scale and supersampling, which the
    // launcher does not pass, stay as they are.
    mh_video_get(&n);
    // The launcher knows only on and off: on keeps a current mode of 2 and turns 0 into 1, while
    // off gives 0.
    n.window_fullscreen = fullscreen == 0 ? 0 : (n.window_fullscreen != 0 ? n.window_fullscreen : 1);
    n.frame_generation = frame_generation ? 1 : 0;
    n.render_thread = render_thread ? 1 : 0;
    n.present_thread = present_thread ? 1 : 0;
    n.renderer = renderer;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_ls_post = n;
        g_ovl_ls_pending = true;
    }
    return mh_restart_bits(n);
}

// Only looks: the request stays pending, and out is filled even when the result is 0.
int psx_menu_host_posted_launcher_video_for_tests(PsxHostVideoSettings* out) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    if (out) *out = g_ovl_ls_post;
    return g_ovl_ls_pending ? 1 : 0;
}

void psx_menu_host_set_state_for_tests(int netplay, const PsxHostVideoSettings* current,
                                       const PsxHostVideoSettings* boot, int live_capable) {
    // A null record keeps its present value, while the pending posts are dropped in every case, so
    // a test starts with none.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_netplay = netplay != 0;
    if (current) g_ovl_video_current = *current;
    if (boot) g_ovl_video_boot = *boot;
    g_video_res_live_capable = live_capable != 0;
    g_ovl_video_pending = false;
    g_ovl_ls_pending = false;
    g_ovl_mod_posts.clear();
}

int psx_menu_host_posted_video_for_tests(PsxHostVideoSettings* out) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    if (out) *out = g_ovl_video_post;
    return g_ovl_video_pending ? 1 : 0;
}
