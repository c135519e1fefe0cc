// Stand-in for the launcher UI's frame loop until the UI lands: it draws
// only the theme's background, pumps events, keeps the gamepad list and the
// metrics current and runs the debug script, so the entry, the window and
// the script can run end to end.

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher_backend.h"
#include "launcher_boot_timing.h"
#include "launcher_debug_script.h"
#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_platform.h"

namespace {

int standin_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    launcher_debug_init();
    bool first = true;
    LauncherGamepadInfo pads[8];
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) model->exit_request = 2;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                launcher_platform_refresh_metrics(platform);
        }
        launcher_input_poll(pads, 8, 0);
        if (launcher_debug_active()) launcher_debug_step(platform, model);
        if (model->exit_request != 0) break;
        const std::uint32_t c = theme ? theme->clear_rgba : 0x202020ffu;
        glViewport(0, 0, platform->pixel_width, platform->pixel_height);
        glClearColor(((c >> 24) & 0xff) / 255.0f, ((c >> 16) & 0xff) / 255.0f, ((c >> 8) & 0xff) / 255.0f,
                     (c & 0xff) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        launcher_platform_present(platform);
        if (first) launcher_boot_timing_mark("lmk:first_frame");
        first = false;
    }
    launcher_input_shutdown();
    return model->exit_request;
}

LauncherBackendRun g_run = standin_run;

}  // namespace

void launcher_backend_set_run(LauncherBackendRun run) { g_run = run ? run : standin_run; }

int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
    return g_run(platform, model, theme);
}

void launcher_theme_by_name(LauncherTheme* theme, const char* system_id) {
    if (!theme) return;
    std::memset(theme, 0, sizeof *theme);
    if (system_id && std::strcmp(system_id, "psx") == 0) {
        std::snprintf(theme->name, sizeof theme->name, "psx");
        theme->clear_rgba = 0x1c2233ffu;
        return;
    }
    std::snprintf(theme->name, sizeof theme->name, "default");
    theme->clear_rgba = 0x202020ffu;
}
