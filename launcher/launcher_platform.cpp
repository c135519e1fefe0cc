// The launcher window: SDL2 with an OpenGL 3.3 core context, fitted to the
// display's usable area, with metrics kept in logical and pixel units.

#include "launcher_platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher_boot_timing.h"
#include "platform/process.h"

namespace {

// Opens, measures, places and closes an SDL2 window with an OpenGL context, keeping its handles
// and metrics in a LauncherPlatform that the caller owns. Opening fits the wanted size to the
// display, creates the window and context, reads the metrics and then places the window, which
// reads them again after resizing. A failure after SDL_Init has succeeded, and every close of a
// non-null platform, ends in quit_sdl_if_owned, so a host that keeps SDL running must clear
// g_quit_sdl before opening. The rest sets the window icon and hands a folder to the desktop's
// opener.
int g_quit_sdl = 1;

void quit_sdl_if_owned() {
    if (g_quit_sdl) SDL_Quit();
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// True when SDL settled on a driver that shows nothing (no X or Wayland
// display reached) without being asked for it: a window there would run
// unseen with nobody to close it.
bool no_screen_to_show(const char* driver) {
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0)) return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The variable can hold a comma-separated list, so the driver is searched for inside it:
    // "x11,offscreen" also counts as asking for offscreen.
    return !asked || std::strstr(asked, driver) == nullptr;
}

}  // namespace

void launcher_platform_set_quit_sdl(int quit) { g_quit_sdl = quit; }

bool launcher_forced_usable_bounds(int* w, int* h) {
    const char* v = std::getenv("LNG_FORCE_USABLE_BOUNDS");
    if (!v || !*v) return false;
    int a = 0, b = 0;
    // The outputs are written only after both numbers pass, so callers that start from 0 still
    // have 0 after "1280" or "0x720".
    if (std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

void launcher_window_fit(int want_w, int want_h, int bounds_w, int bounds_h, int* out_w, int* out_h) {
    *out_w = want_w;
    *out_h = want_h;
    // The outputs already hold the wanted size, so each early return below keeps it.
    if (bounds_w <= 0 || bounds_h <= 0 || want_w < 1 || want_h < 1) return;
    const int avail_w = bounds_w - 64, avail_h = bounds_h - 64;
    if (avail_w <= 0 || avail_h <= 0) return;
    if (want_w <= avail_w && want_h <= avail_h) return;
    // One scale for both sides, the smaller ratio. For 1100 x 880 in 1000 x 700, the room is 936 x
    // 636, the ratios are about 0.851 and 0.723, and 0.723 gives roughly 795 x 636.
    const double sw = static_cast<double>(avail_w) / want_w, sh = static_cast<double>(avail_h) / want_h;
    const double scale = sw < sh ? sw : sh;
    if (!(scale > 0.0 && scale < 1.0)) return;
    const int scaled_w = static_cast<int>(want_w * scale), scaled_h = static_cast<int>(want_h * scale);
    // Each side is raised to its minimum on its own, so the proportions can change: the 795 above
    // becomes 820 while the height stays. Where the room itself is 819 or less, the side is only
    // capped to that room.
    int w = (scaled_w <= 819 && avail_w > 819) ? 820 : (scaled_w < avail_w ? scaled_w : avail_w);
    int h = (scaled_h <= 599 && avail_h > 599) ? 600 : (scaled_h < avail_h ? scaled_h : avail_h);
    *out_w = w > 0 ? w : want_w;
    *out_h = h > 0 ? h : want_h;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &p->pixel_width, &p->pixel_height);
    // SDL2 has no per-window display scale: the drawable against the window
    // size tells how much the system scaled it.
    float s = (w > 0 && p->pixel_width > 0) ? static_cast<float>(p->pixel_width) / static_cast<float>(w) : 1.0f;
    if (!(s > 0.0f)) s = 1.0f;
    if (const char* f = std::getenv("LNG_FORCE_SCALE"); f && *f) {
        const double v = std::strtod(f, nullptr);
        // Values up to 1, above 4 or not numeric leave the measured scale in place.
        if (v > 1.0 && v <= 4.0) s = static_cast<float>(v);
    }
    p->ui_scale = s;
    p->logical_width = w;
    p->logical_height = h;
    p->pixel_ratio = 1.0f;
    // With equal window and drawable widths the measured scale is 1, so only a forced scale gets
    // here. A 1640 wide window forced to 2 becomes 820 logical units with a pixel_ratio of 2. If
    // the system scales by itself (window 820, drawable 1640), the logical width stays 820 and the
    // ratio 1.
    if (s > 1.0f && w > 0 && w == p->pixel_width) {
        p->logical_width = static_cast<int>(static_cast<float>(w) / s);
        p->logical_height = static_cast<int>(static_cast<float>(h) / s);
    }
    if (p->logical_width > 0) p->pixel_ratio = static_cast<float>(w) / static_cast<float>(p->logical_width);
}

namespace {

void place_window(LauncherPlatform* p, int want_w, int want_h) {
    float f = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
    // The wanted size is in logical units, and SDL takes window units, hence the factor.
    const int tw = static_cast<int>(static_cast<float>(want_w) * f);
    const int th = static_cast<int>(static_cast<float>(want_h) * f);
    SDL_Rect bounds{};
    int bw = 0, bh = 0;
    bool have_bounds = false;
    if (launcher_forced_usable_bounds(&bw, &bh)) {
        bounds = SDL_Rect{0, 0, bw, bh};
        have_bounds = true;
    } else {
        const int display = SDL_GetWindowDisplayIndex(p->window);
        if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
            have_bounds = true;
    }
    // Without bounds there is nothing to fit into. At a factor of 1 the window was already created
    // centred at this size, so it is left alone.
    if (!have_bounds) {
        if (f != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            launcher_platform_refresh_metrics(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    // A gap of 16 logical units on each side: 32 in all at a factor of 1, and 64 at 2.
    const int margin = 2 * static_cast<int>(f * 16.0f);
    const int avail_w = bounds.w - left - right - margin, avail_h = bounds.h - top - bottom - margin;
    int w = tw, h = th;
    // No room left after borders and margin means the bounds can't guide the size, so the wanted
    // one is kept, just as when it fits.
    if (avail_w <= 0 || avail_h <= 0 || (tw <= avail_w && th <= avail_h)) {
        SDL_SetWindowSize(p->window, w, h);
    } else {
        w = tw < avail_w ? tw : avail_w;
        h = th < avail_h ? th : avail_h;
        SDL_SetWindowSize(p->window, w, h);
        SDL_MaximizeWindow(p->window);
    }
    int x = bounds.x + left + (bounds.w - w - left - right) / 2;
    int y = bounds.y + top + (bounds.h - h - top - bottom) / 2;
    // A window larger than the bounds would centre to a negative offset and lose its title bar; it
    // overhangs to the right and bottom instead.
    if (x < bounds.x + left) x = bounds.x + left;
    if (y < bounds.y + top) y = bounds.y + top;
    SDL_SetWindowPosition(p->window, x, y);
    launcher_platform_refresh_metrics(p);
}

}  // namespace

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return 0;
    // Forgets handles without releasing them, so an open platform must be closed before it is
    // opened again. It also needs LauncherPlatform to stay a plain struct.
    std::memset(p, 0, sizeof *p);
    launcher_boot_timing_mark("lmk:platform_open:begin");
    SDL_SetMainReady();
    // Has to come before SDL_Init, which starts the controller drivers that read it.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    if (no_screen_to_show(SDL_GetCurrentVideoDriver())) {
        quit_sdl_if_owned();
        // This is -1 and therefore not zero: callers have to compare with 1, not test for truth.
        return kLauncherPlatformNoDisplay;
    }
    SDL_version v{};
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // The attributes apply to windows and contexts made afterwards, so they are set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (env_set("LNG_SCRIPT") && env_set("LNG_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
    int cw = width, ch = height;
    if (width >= 1 && height >= 1) {
        int bw = 0, bh = 0;
        SDL_Rect usable{};
        // There is no window yet to ask for its display, so display 0 stands for it. If no bounds
        // are found, bw and bh stay 0 and the fit keeps the wanted size.
        if (!launcher_forced_usable_bounds(&bw, &bh) && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            bw = usable.w;
            bh = usable.h;
        }
        launcher_window_fit(width, height, bw, bh, &cw, &ch);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch,
                                 flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    // place_window reads pixel_ratio, so the metrics must be known before it runs.
    launcher_platform_refresh_metrics(p);
    // Placement starts from the fitted size: starting again from the wanted
    // size would undo the fit (a 1100 x 880 window on a 1000 x 700 area
    // would grow past the 820 x 636 chosen above).
    if (width > 0 && height > 0) place_window(p, cw, ch);
    launcher_boot_timing_mark("lmk:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (!p) return;
    // The context goes before the window it was made for. Clearing both pointers afterwards lets a
    // second close skip them.
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    quit_sdl_if_owned();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !*path) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    // The surface uses px without copying it, so px may be released only after the surface. On a
    // little-endian machine ABGR8888 means the bytes R, G, B, A in memory.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, 4 * w, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

int launcher_platform_open_folder(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    const std::string opener = plat_find_executable("xdg-open", std::getenv("PATH"));
    if (opener.empty()) return -1;
    // 0 says only that the opener was started; whether it showed the folder is not known here.
    return plat_spawn_detached({opener, path}, nullptr) < 0 ? -1 : 0;
}
