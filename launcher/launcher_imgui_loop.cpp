// The launcher's frame loop on Dear ImGui with its SDL2 and OpenGL 3
// backends: set-up (context, backends, pictures, flag sheet, fonts, debug
// script), one frame after another (events, metrics and scale, gamepads,
// the interface or the modal over a running mod preparation, the idle
// background preparation, present) and the tear-down with the result.

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "dodero_moderation.h"
#include "launcher_binds.h"
#include "launcher_boot_timing.h"
#include "launcher_cards.h"
#include "launcher_debug_script.h"
#include "launcher_display.h"
#include "launcher_entry.h"
#include "launcher_event_batch.h"
#include "launcher_imgui_capture.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_controls.h"
#include "launcher_imgui_game.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_pick.h"
#include "launcher_mod_job.h"
#include "platform/paths.h"

// Borrowed pointer to the theme of the running loop. It may point at a local of imgui_run, so it
// is valid only during a run and set back to null at the end.
const LauncherTheme* g_th = nullptr;
// The first g_pad_count entries are current as of the last poll_pads call.
LauncherGamepadInfo g_pads[kLauncherMaxPads] = {};
int g_pad_count = 0;
// Set by the first pad button pressed outside a job and a capture, and reset at the start of each
// run. Until then a connected pad does not steer the interface.
bool s_pad_nav_armed = false;
// An id of 0 means no picture. Each texture here must also be listed in free_pictures.
LauncherTexture g_boxart{}, g_pad{}, g_pad_analog{}, g_pad_digital{}, g_brand{}, g_wordmark{}, g_tpak{},
    g_memcard{};
LauncherTexture g_cart[5] = {};
LauncherTexture g_verdict_ok{}, g_verdict_warn{}, g_verdict_bad{}, g_verdict_none{};
// Points at the preparation object on imgui_run's stack; null outside a run.
LauncherModPreparation* s_launch_commit = nullptr;

namespace {

const char* const kCartFiles[5] = {"assets/img/cart_empty.tga", "assets/img/cart_red.tga",
                                   "assets/img/cart_blue.tga", "assets/img/cart_yellow.tga",
                                   "assets/img/cart_green.tga"};

// The loaded pictures by texture id, so the item probe can name the picture
// a view drew.
struct PictureName {
    unsigned id;
    std::string path;
};
// load_pictures can register at most 17 pictures (8 general, 5 carts, 4 verdicts), which fits the
// 24 places.
PictureName s_picture_names[24];
int s_picture_count = 0;

// Hands the texture back unchanged, so it can wrap any load. A failed load (id 0) is not recorded,
// and a full table costs only the name, not the picture.
LauncherTexture remember(LauncherTexture t, const std::string& path) {
    if (t.id != 0 && s_picture_count < static_cast<int>(std::size(s_picture_names)))
        s_picture_names[s_picture_count++] = {t.id, path};
    return t;
}

// Loads from the resolved path but records the relative one, which is what launcher_picture_path
// returns.
LauncherTexture load_asset(const std::string& path) {
    return remember(launcher_texture_load(asset(path.c_str()).c_str()), path);
}

void load_pictures(const LauncherModel* model) {
    // May be null; each use below tests it and falls back to a default picture or leaves the
    // texture empty.
    const SystemProfile* profile = model->profile;
    g_boxart = load_asset(model->boxart_path != nullptr && *model->boxart_path != '\0' ? model->boxart_path
                                                                                     : "assets/img/boxart.tga");
    const char* pad = profile != nullptr && profile->pad_image != nullptr && *profile->pad_image
                          ? profile->pad_image
                          : "pad.tga";
    const std::string pad_name = std::string("assets/img/") + pad;
    const std::string pad_path = asset(pad_name.c_str());
    // pad_picture_keyed picks the loader from the file's header, so a picture with its own alpha
    // channel is not colour-keyed as well.
    g_pad =
        remember(pad_picture_keyed(pad_path.c_str()) ? launcher_texture_load_colorkey(pad_path.c_str(), 24)
                                                     : launcher_texture_load(pad_path.c_str()),
                 pad_name);
    if (profile != nullptr && profile->pad_image_analog != nullptr)
        g_pad_analog = load_asset(std::string("assets/img/") + profile->pad_image_analog);
    if (profile != nullptr && profile->pad_image_digital != nullptr)
        g_pad_digital = load_asset(std::string("assets/img/") + profile->pad_image_digital);
    g_brand = load_asset(std::string("assets/img/") + (profile != nullptr && profile->brand_image != nullptr
                                                           ? profile->brand_image
                                                           : "brand_mark.tga"));
    if (profile != nullptr && profile->wordmark_image != nullptr && *profile->wordmark_image != '\0')
        g_wordmark = load_asset(std::string("assets/img/") + profile->wordmark_image);
    // The cart and tpak pictures are loaded only if the model has pak ports; otherwise their ids
    // stay 0.
    if (launcher_model_pak_ports(model) > 0) {
        for (int i = 0; i < 5; ++i) g_cart[i] = load_asset(kCartFiles[i]);
        g_tpak = load_asset("assets/img/tpak_empty.tga");
    }
    g_verdict_ok = load_asset("assets/img/verdict_ok.tga");
    g_verdict_warn = load_asset("assets/img/verdict_warn.tga");
    g_verdict_bad = load_asset("assets/img/verdict_bad.tga");
    g_verdict_none = load_asset("assets/img/verdict_none.tga");
    g_memcard = load_asset("assets/img/memcard.tga");
}

void free_pictures() {
    for (LauncherTexture* t :
         {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_wordmark, &g_tpak, &g_memcard,
          &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none})
        launcher_texture_free(t);
    for (LauncherTexture& t : g_cart) launcher_texture_free(&t);
    // Forgets the names along with the textures, as OpenGL may hand the same ids out again for
    // other pictures.
    s_picture_count = 0;
}

}  // namespace

// Returns null for id 0 and for textures that were not recorded. The pointer belongs to the table
// and holds until its entry is overwritten by a later load.
const char* launcher_picture_path(unsigned id) {
    for (int i = 0; i < s_picture_count; ++i)
        if (id != 0 && s_picture_names[i].id == id) return s_picture_names[i].path.c_str();
    return nullptr;
}

namespace {

// attached must have room for kLauncherMaxPads entries. Each reported pad is reset and then
// filled; entries past the returned count keep their old content, so callers have to respect the
// count.
int poll_pads(PadAttached* attached, bool gyro) {
    g_pad_count = launcher_input_poll(g_pads, kLauncherMaxPads, gyro ? 1 : 0);
    for (int i = 0; i < g_pad_count; ++i) {
        attached[i] = PadAttached{};
        attached[i].device_id = g_pads[i].instance_id;
        std::snprintf(attached[i].name, sizeof attached[i].name, "%s", g_pads[i].name);
        std::snprintf(attached[i].guid, sizeof attached[i].guid, "%s", g_pads[i].guid);
    }
    return g_pad_count;
}

// Only a commit that takes the progress route can be cancelled; for other jobs the modal shows no
// Cancel button and quitting waits for the end.
bool job_cancellable(const LauncherModPreparation& prep) { return prep.commit_with_progress != nullptr; }

// Optional hook asked once per frame; a non-zero answer counts as a request to quit.
int (*s_quit_probe)(void) = nullptr;

// Passes an event through fixed stages: quit, listening capture, arming pad navigation, chat text,
// then ImGui. The order matters, as a capture or a chat input that takes the event ends the route.
void route_event(const SDL_Event& e, LauncherPlatform* platform, LauncherModel* model, bool job_active) {
    // Noted ahead of the capture test, so the window can still be closed while a capture is
    // listening.
    if (e.type == SDL_QUIT) platform->quit_requested = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) platform->quit_requested = true;
    // A listening capture takes the event; no click or key reaches ImGui.
    if (!job_active && capture_listening(model)) {
        capture_route_event(model, e);
        return;
    }
    // Arms navigation for both mapped controllers and plain joysticks, but not while a job is
    // running.
    if (!job_active && (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN))
        s_pad_nav_armed = true;
    // Text typed into a chat input takes the chat's own path (emoji kept).
    if (e.type == SDL_TEXTINPUT && emoji_type_into_chat(e.text.text)) return;
    ImGui_ImplSDL2_ProcessEvent(&e);
    // The backend takes the modifiers held now; a key change routed a frame
    // after it came (one a frame) goes with the modifiers it came with.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        ImGuiIO& io = ImGui::GetIO();
        const Uint16 mod = e.key.keysym.mod;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
}

// Carries route_event's arguments through the batch's void pointer. It lives on the loop's stack
// for one take call.
struct EventRoute {
    LauncherPlatform* platform;
    LauncherModel* model;
    bool job_active;
};

void route_batch_event(const SDL_Event& e, void* user) {
    const EventRoute* to = static_cast<const EventRoute*>(user);
    route_event(e, to->platform, to->model, to->job_active);
}

void draw_prepare_modal(LauncherModPreparation& prep, bool quit_after_prepare) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
    // Popped directly after Begin, which has painted the background by then, so nothing drawn
    // later inherits the colour. Without a theme the window is opaque black.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, g_th != nullptr ? th_vec(g_th->bg) : ImVec4(0, 0, 0, 1));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 0));
    ui_probe_item(2, "Preparing game##launch_commit", true);
    ui_text("Preparing your game...");
    float progress = -1.0f;
    char text[sizeof prep.progress_text];
    {
        // Number and text are copied under one lock so they belong to the same update. Drawing
        // happens after the lock is released and does not hold up the job.
        std::lock_guard<std::mutex> lock(prep.progress_lock);
        progress = prep.progress;
        std::memcpy(text, prep.progress_text, sizeof text);
    }
    // The buffer was copied as raw bytes, so the terminator is forced before it is used as a
    // string.
    text[sizeof text - 1] = '\0';
    ui_progress_bar(progress, ImVec2(-1.0f, 12.0f));
    if (text[0] != '\0') ui_text_wrapped(text);
    ui_text_wrapped(quit_after_prepare ? "Closing when preparation finishes."
                                       : "Checking and preparing your selected content. Please wait.");
    if (job_cancellable(prep)) {
        // A request does not stop the job at once: the button gives way to a notice, and the loop
        // goes on drawing until the job reports finished.
        if (!prep.cancel_requested.load(std::memory_order_acquire)) {
            if (ui_button("Cancel", ImVec2(0.0f, 0.0f)))
                prep.cancel_requested.store(true, std::memory_order_release);
        } else {
            ui_text("Canceling preparation...");
        }
    }
    ImGui::End();
}

// Keeps the mod plan of the chosen media prepared while the player idles.
void background_check(LauncherModel* model, LauncherModPreparation& prep) {
    if (prep.busy || model->resume_mode) return;
    // Idle preparation needs a provider with asynchronous commit, a commit function, a readiness
    // test and a revision; lacking any of them, nothing happens here.
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->async_commit == 0 || p->commit == nullptr || p->plan_ready == nullptr ||
        p->revision == nullptr)
        return;
    const char* effective = launcher_model_effective_rom_path(model);
    const std::string rom = effective != nullptr ? effective : "";
    if (rom.empty()) return;
    // Holds a failure for the same provider and ROM, so a broken plan is not retried and reported
    // on every frame. Choosing another ROM gets past it.
    if (prep.failed && prep.observed && prep.observed_provider == p && prep.observed_label == rom) return;
    std::uint64_t revision = 0;
    if (!prep.read_revision(p, &revision)) {
        // Records the attempt with revision 0, so the failure test above recognises the same pair
        // on the next frame.
        prep.observe(p, rom.c_str(), 0);
        prep.failed = true;
        launch_commit_report(model, &prep);
        return;
    }
    // Same provider, ROM and revision as last observed: nothing changed, so most idle frames end
    // here.
    if (prep.observed && prep.observed_provider == p && prep.observed_label == rom &&
        prep.observed_revision == revision)
        return;
    // Recorded before the request, so the next frame finds the state unchanged and does not ask
    // again.
    if (!prep.observe(p, rom.c_str(), revision)) {
        prep.failed = true;
        launch_commit_report(model, &prep);
        return;
    }
    // Result 1 clears an earlier report and 3 counts as failure; other results leave the report as
    // it is.
    const int r = prep.request(p, rom.c_str(), false);
    if (r == 1) launch_commit_report_clear(model, &prep);
    if (r == 3) {
        prep.failed = true;
        launch_commit_report(model, &prep);
    }
}

// Runs the launcher until an exit is requested and returns model->exit_request. The platform's
// window and OpenGL context must exist already; the ImGui context is created and destroyed here.
int imgui_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    LauncherModPreparation prep;
    s_launch_commit = &prep;
    launcher_boot_timing_mark("lmk:backend_run:begin");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keeps ImGui from reading or writing its settings file.
    io.IniFilename = nullptr;
    s_pad_nav_armed = false;
    const char* nav_env = std::getenv("LNG_NAV_ALWAYS");
    const bool nav_always = nav_env != nullptr && nav_env[0] == '1';

    // Declared at function level because theme and g_th may point at it for the whole run.
    LauncherTheme fallback{};
    if (theme == nullptr) {
        launcher_theme_by_name(&fallback, nullptr);
        theme = &fallback;
    }
    g_th = theme;
    launcher_fonts_new_run();
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    emoji_clipboard_install();
    launcher_boot_timing_mark("lmk:imgui_gl_ready");

    load_pictures(model);
    {
        const std::string data = plat_local_appdata_dir();
        // Falls back to the working directory when no data directory is known. The joined string
        // is a temporary that lives until the call returns, so its c_str() is valid for that long.
        dodero_moderation_load(data.empty() ? "." : (data + "/tessary").c_str());
    }
    // A missing flag sheet is reported and the run goes on.
    if (dodero_emoji_flags_load(asset("assets/img/flags.png").c_str()) == 0)
        std::fprintf(stderr,
                     "[lmk] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    launcher_boot_timing_mark("lmk:textures_loaded");

    // Kept as strings for the whole loop, because the fonts are built again whenever the scale
    // changes.
    const std::string font_main = asset("assets/fonts/LatoLatin-Regular.ttf");
    const std::string font_jp = asset("assets/fonts/NotoSansJP-Subset.ttf");
    const std::string font_symbol = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    const std::string font_emoji = asset("assets/fonts/OpenMoji-black-glyf.ttf");
    dodero_emoji_set_font(asset("assets/fonts/NotoColorEmoji.ttf").c_str());

    launcher_debug_init();
    const char* smoke_env = std::getenv("LNG_SMOKE_FRAMES");
    // Unset, or text atoi cannot read, gives 0 and turns the limit off. With 3, three passes run
    // and the fourth asks to quit.
    const int smoke_frames = smoke_env != nullptr ? std::atoi(smoke_env) : 0;
    int frames = 0;
    // Differs from any scale the loop computes, since those are above 0, and so forces the first
    // font build.
    float last_scale = 0.0f;
    bool first_swap_done = false;
    bool quit_after_prepare = false;
    // Outlives the loop because the launch binds are prepared from it after the interface is gone.
    PadAttached attached[kLauncherMaxPads] = {};
    LauncherEventBatch events;

    for (;;) {
        // The worker is joined before its results are read, and busy is cleared only after that.
        if (prep.busy && prep.finished.load(std::memory_order_acquire)) {
            if (prep.worker.joinable()) prep.worker.join();
            prep.busy = false;
            // A wish to quit outranks the result: even a successful preparation does not launch
            // then.
            if (quit_after_prepare || platform->quit_requested) {
                platform->quit_requested = true;
                break;
            }
            const bool cancelled = prep.cancel_requested.load(std::memory_order_acquire);
            if (cancelled)
                std::snprintf(prep.prepare_error, sizeof prep.prepare_error, "%s", "Preparation canceled.");
            // A cancelled job is reported as such even if it still finished with ok set.
            if (cancelled || !prep.ok) {
                launch_commit_report(model, &prep);
            } else {
                launch_commit_report_clear(model, &prep);
                if (prep.launch_when_done) {
                    model->exit_request = 1;
                    break;
                }
            }
        }
        if (s_quit_probe && s_quit_probe()) platform->quit_requested = true;
        if (model->exit_request != 0 || platform->quit_requested) {
            // The loop must not end while the worker uses prep, so during a job the wish is
            // remembered and drawing continues until the job is done.
            if (!prep.busy) break;
            quit_after_prepare = true;
        }
        if (smoke_frames > 0 && ++frames > smoke_frames) {
            platform->quit_requested = true;
            if (!prep.busy) break;
            quit_after_prepare = true;
        }

        EventRoute to{platform, model, prep.busy};
        launcher_event_batch_take(&events, 16, route_batch_event, &to);

        launcher_platform_refresh_metrics(platform);
        const float scale = platform->ui_scale > 0.0f ? platform->ui_scale : 1.0f;
        // Done before NewFrame, since ImGui locks the font atlas while a frame is being built. New
        // emoji also trigger it through the dirty flag.
        if (scale != last_scale || g_emoji_atlas_dirty) {
            apply_scale(*theme, scale, font_main.c_str(), font_jp.c_str(), font_symbol.c_str(),
                        font_emoji.c_str());
            last_scale = scale;
            if (!first_swap_done) launcher_boot_timing_mark("lmk:fonts_built");
        }
        // During a job the pads are not polled and the model's pad sources stay as they were.
        if (!prep.busy) {
            const int n = poll_pads(attached, model->gyro_offered);
            launcher_binds_sync_psx_pad_sources(model, attached, n);
            launcher_binds_hydrate_snes_pad_names(model, attached, n);
            capture_frame_check(model);
        }

        ImGui_ImplOpenGL3_NewFrame();
        // Cleared on every frame and set again only when allowed: no job, no capture that needs
        // the button itself, and a pad button pressed before. It has to be settled before the SDL
        // backend's NewFrame, which consults it for gamepad input.
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        const bool capturing = model->capture_active || model->hotkey_capture_active ||
                               model->camera_capture_active || model->map_all_active ||
                               controller_config_automap_running();
        if (!prep.busy && !capturing && s_pad_nav_armed) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // The backend's NewFrame has just filled in window sizes, so the correction to logical
        // units goes between it and ImGui::NewFrame. A ratio of 1 needs none.
        const float ratio = platform->pixel_ratio;
        if (platform->window != nullptr && ratio != 1.0f && ratio > 0.0f && platform->logical_width > 0 &&
            platform->logical_height > 0) {
            if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0.0f, 0.0f);
            } else {
                io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                                        static_cast<float>(platform->logical_height));
                io.DisplayFramebufferScale = ImVec2(scale, scale);
                // The smallest float marks a missing mouse and must not be divided. At a ratio of
                // 2, a position of 300 becomes 150.
                if (io.MousePos.x > -FLT_MAX)
                    io.MousePos = ImVec2(io.MousePos.x / ratio, io.MousePos.y / ratio);
            }
        }
        ImGui::NewFrame();
        if (nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;

        if (!prep.busy) {
            draw_ui(model, *theme, static_cast<float>(platform->logical_width));
        } else {
            // Closing the window during a job also asks the job to stop, if it can be cancelled.
            if ((quit_after_prepare || platform->quit_requested) && job_cancellable(prep))
                prep.cancel_requested.store(true, std::memory_order_release);
            draw_prepare_modal(prep, quit_after_prepare);
        }
        ImGui::Render();

        if (!prep.busy && model->exit_request == 0) {
            // Not while the player works a control, a popup or a desktop
            // dialog (a job would hold back the frames that take its answer).
            if (platform->quit_requested) {
                if (prep.start_pending) quit_after_prepare = true;
            } else if (model->rom_loaded && !model->prep_busy && model->view != kViewNetplay &&
                       model->view != kViewLobby && model->view != 8 && model->view != 9 &&
                       !ImGui::IsAnyItemActive() && !ui_pick_dialog_open() &&
                       !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
                background_check(model, prep);
            }
        }
        // Started only after the frame was built, so one frame does not switch from interface to
        // modal halfway. The request may come from the interface or from the background check.
        if (prep.start_pending) {
            if (platform->quit_requested || model->exit_request != 0) quit_after_prepare = true;
            prep.start();
        }

        // The viewport is set in real pixels, unlike the logical size ImGui lays out in.
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!first_swap_done) launcher_boot_timing_mark("lmk:first_frame");

        if (!prep.busy) {
            // Scripted steps act on the interface, so they run only without a job; a step that
            // falls due during one makes the loop end after it.
            if (launcher_debug_active()) launcher_debug_step(platform, model);
        } else if (launcher_debug_active() && launcher_debug_step_pending(platform)) {
            quit_after_prepare = true;
        }
        launcher_platform_present(platform);
        if (!first_swap_done) {
            first_swap_done = true;
            launcher_boot_timing_mark("lmk:first_swap");
        }
    }

    launcher_boot_timing_mark("lmk:action_requested");
    // The launcher closes with a desktop dialog open: the dialog goes too.
    ui_pick_close();
    launcher_input_shutdown();
    launcher_boot_timing_mark("lmk:input_closed");
    cover_art_reset();
    // Textures go while the OpenGL context is still there; the backends then shut down in reverse
    // order of set-up, before the ImGui context they belong to.
    free_pictures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    launcher_boot_timing_mark("lmk:backend_closed");

    // No action was chosen, so the launcher was simply closed. In resume mode this counts as a
    // launch (1) with the mods committed first; otherwise the result is 2.
    if (model->exit_request == 0) {
        if (model->resume_mode) {
            mod_commit_launch(model);
            model->exit_request = 1;
            launcher_binds_prepare_psx_launch(model, attached, g_pad_count);
        } else {
            model->exit_request = 2;
        }
    } else if (model->exit_request == 1 || model->exit_request == 3) {
        launcher_binds_prepare_psx_launch(model, attached, g_pad_count);
    }
    s_launch_commit = nullptr;
    if (job_cancellable(prep)) prep.cancel_requested.store(true, std::memory_order_release);
    // Destroying a std::thread that is still joinable ends the program, and the worker uses prep,
    // so it is joined before prep leaves scope.
    if (prep.worker.joinable()) prep.worker.join();
    return model->exit_request;
}

// The loop launcher_backend_run calls; replaceable through launcher_backend_set_run.
LauncherBackendRun g_run = imgui_run;

}  // namespace

// Reads the 18-byte TGA header, whose byte 16 is the bits per pixel. At 32 the picture carries
// alpha and gives false; 24 gives true, as do a null path, a file that cannot be opened and one
// shorter than the header.
bool pad_picture_keyed(const char* path) {
    unsigned char header[18] = {};
    std::size_t got = 0;
    if (std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    return !(got == sizeof header && header[16] == 32);
}

const char* launcher_backend_name() { return "Dear ImGui"; }

// Passing null restores the built-in loop, so g_run is never null.
void launcher_backend_set_run(LauncherBackendRun run) { g_run = run ? run : imgui_run; }

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    return g_run(platform, model, theme);
}

// Null removes the hook; the loop tests for that before calling it.
void dodero_launcher_set_quit_probe(int (*probe)(void)) { s_quit_probe = probe; }
