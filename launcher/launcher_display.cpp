// The display, picture-quality, audio, rewind and system rows of the
// launcher's settings pages: each cycle steps one settings member through
// its fixed order (an unlisted value moves to the row's fallback), each
// label formats the current value into its own static buffer.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_display.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

// Indexed by display_aspect and used when the host supplies no aspect list of its own. Readers
// clamp the setting to 0..2 first, so a stray stored value cannot run past the table.
const char* const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Fallback names for a profile without its own screen kinds. The length 4 is spelled out again in
// screen_kinds and launcher_model_screen_kind_count, and as the upper index 3 in
// launcher_model_screen_kind_name, so a new entry means changing those too.
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kNames[3] = {"Off", "Borderless", "Exclusive"};

// The value after `v` in `order`, or `other` when v is not listed.
template <std::size_t N>
int step(int v, const int (&order)[N], int other) {
    // The first match wins and the modulo closes the circle: with kFreqs, 44100 at index 1 gives
    // 48000, and 32040 at index 3 gives order[4 % 4], which is 32000.
    for (std::size_t i = 0; i < N; ++i)
        if (order[i] == v) return order[(i + 1) % N];
    // Several rows pass the value that follows the one their label shows for an unlisted setting,
    // so the first press still looks like one step forward. Keep the two in agreement when
    // changing either.
    return other;
}

// Lets the rewind labels tell a stored value that belongs to the cycle from one that needs the
// default text.
template <std::size_t N>
bool listed(int v, const int (&order)[N]) {
    return std::find(std::begin(order), std::end(order), v) != std::end(order);
}

using launcher_model_queries::flip;

// Host lists are read through this function so that a label is never null: a missing list, a count
// of zero or a null entry gives an empty string. The count is tested first because std::clamp
// needs its lower bound not to exceed its upper one. With 3 entries, index 7 reads entry 2 and
// index -1 reads entry 0.
const char* at_or_empty(const char* const* list, int count, int index) {
    if (list == nullptr || count <= 0) return "";
    const char* s = list[std::clamp(index, 0, count - 1)];
    return s != nullptr ? s : "";
}

// A stored adaptive_view counts only while the host offers the view, so a setting left over from
// another configuration does not hide the plain aspect choices.
bool adaptive_on(const LauncherModel* m) {
    return m->adaptive_view_offered && m->settings.adaptive_view != 0;
}

// Picks the profile's list only when both its pointer and its count are usable. Either way the
// count written is positive, which callers rely on when they clamp to count - 1 or take a
// remainder by count.
const char* const* screen_kinds(const LauncherModel* m, int* count) {
    if (m->profile != nullptr && m->profile->screen_kinds != nullptr && m->profile->screen_kind_count > 0) {
        *count = m->profile->screen_kind_count;
        return m->profile->screen_kinds;
    }
    *count = 4;
    return kScreenKindNames;
}

// The ends of this list match the 1..6 clamp in launcher_model_set_scale; if one grows without the
// other, a scale that was set directly would fall off the cycle and jump back to 1.
constexpr int kScales[] = {1, 2, 3, 4, 5, 6};
// The sequence is the order of the presses, not ascending order: 32040 comes after 48000 and then
// wraps to 32000.
constexpr int kFreqs[] = {32000, 44100, 48000, 32040};
constexpr int kWidths[] = {960, 1280, 1600, 1920};
constexpr int kSupersampling[] = {1, 2, 3, 4};
constexpr int kAa[] = {0, 2, 4, 8};
constexpr int kFmvFilters[] = {1, 2, 3, 4};
// Zero is a real member of this cycle, shown as "Display refresh", so 240 wraps to 0 and 0 moves
// on to 90.
constexpr int kInterpFps[] = {0, 90, 120, 144, 165, 240};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int kVsync[] = {1, 2, 3};

}  // namespace

// ---- Window and output ----

void launcher_model_cycle_scale(LauncherModel* model) {
    // Everything is read and written through the model passed in, so the same function can also be
    // run on a copy to list the labels of the cycle.
    if (model != nullptr) model->settings.window_scale = step(model->settings.window_scale, kScales, 1);
}

const char* launcher_model_scale_label(const LauncherModel* model) {
    static char buf[16];
    const int v = model != nullptr ? model->settings.window_scale : 1;
    // A stored zero or negative scale is shown as 1x, the same value the cycle moves to from
    // there.
    std::snprintf(buf, sizeof buf, "%dx", std::max(v, 1));
    return buf;
}

void launcher_model_set_scale(LauncherModel* model, int n) {
    if (model != nullptr) model->settings.window_scale = std::clamp(n, 1, 6);
}

// Two flags together hold three states, stepped as Nearest (both clear), Linear (linear_filtering
// set), Sharp fractional (scaling_filter set), then Nearest again. Each step leaves at most one
// flag set.
void launcher_model_cycle_scaling_filter(LauncherModel* model) {
    if (model == nullptr || !model->scaling_filter_offered) return;
    DoderoLauncherCSettings& s = model->settings;
    // Tested first, as in the label, so that if both flags were stored set the row counts as Sharp
    // fractional and one press clears both.
    if (s.scaling_filter != 0) {
        s.scaling_filter = 0;
        s.linear_filtering = 0;
    } else if (s.linear_filtering != 0) {
        s.linear_filtering = 0;
        s.scaling_filter = 1;
    } else {
        s.linear_filtering = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* model) {
    if (model == nullptr) return "Nearest";
    if (model->settings.scaling_filter != 0) return "Sharp fractional";
    return model->settings.linear_filtering != 0 ? "Linear" : "Nearest";
}

void launcher_model_toggle_filter(LauncherModel* model) {
    if (model == nullptr) return;
    DoderoLauncherCSettings& s = model->settings;
    s.linear_filtering = flip(s.linear_filtering);
    // Turning linear filtering on drops the sharp mode, which would otherwise win in
    // launcher_model_scaling_filter_label and hide the change. Turning it off leaves
    // scaling_filter alone.
    if (s.linear_filtering != 0 && model->scaling_filter_offered) s.scaling_filter = 0;
}

void launcher_model_cycle_fullscreen(LauncherModel* model) {
    if (model == nullptr) return;
    // Clamping before the step keeps the remainder in range: a stored 7 counts as 2 and moves to
    // 0, while a stored -3 counts as 0 and moves to 1.
    model->settings.fullscreen = (std::clamp(model->settings.fullscreen, 0, 2) + 1) % 3;
}

const char* launcher_model_fullscreen_label(const LauncherModel* model) {
    return kNames[model != nullptr ? std::clamp(model->settings.fullscreen, 0, 2) : 0];
}

void launcher_model_set_fullscreen(LauncherModel* model, int mode) {
    if (model != nullptr) model->settings.fullscreen = std::clamp(mode, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel* model) {
    // Any mode other than Off goes to Off, and Off goes to Borderless. Exclusive is therefore not
    // restored by toggling twice; it is reached through the cycle or the setter.
    if (model != nullptr) model->settings.fullscreen = model->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_cycle_window_size(LauncherModel* model) {
    // The fallback is 1280 because the label shows an unset width as 960, so the first press moves
    // to the next width in the list.
    if (model != nullptr) model->settings.window_size = step(model->settings.window_size, kWidths, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* model) {
    static char buf[32];
    int width = model != nullptr ? model->settings.window_size : 960;
    if (width <= 0) width = 960;
    const int aspect = model != nullptr ? model->settings.display_aspect : 0;
    // Only the width is stored; the height follows from the aspect in integer arithmetic,
    // multiplying before dividing so that the fraction is lost once. A width of 1280 gives 960 at
    // 4:3, 720 at 16:9 and 548 at 21:9, where 11520 / 21 is rounded down.
    const int height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
    std::snprintf(buf, sizeof buf, "%d \xC3\x97 %d", width, height);
    return buf;
}

// ---- Aspect, wide screen and layout ----

void launcher_model_cycle_view_mode(LauncherModel* model) {
    if (model == nullptr) return;
    DoderoLauncherCSettings& s = model->settings;
    const bool adaptive_ok = model->adaptive_view_offered;
    if (model->aspect_count > 0) {
        // Adaptive is the last stop, so leaving it returns to the first aspect. Resetting
        // display_aspect matters because it still holds the last index from before adaptive was
        // switched on.
        if (adaptive_on(model)) {
            s.adaptive_view = 0;
            s.display_aspect = 0;
        } else if (s.display_aspect + 1 < model->aspect_count) {
            // The lower bound repairs a negative stored index: -5 would otherwise become -4, and
            // here it becomes 0.
            s.display_aspect = std::max(s.display_aspect + 1, 0);
        } else if (adaptive_ok) {
            s.adaptive_view = 1;
        } else {
            s.display_aspect = 0;
        }
        return;
    }
    const int mask = model->aspect_offered;
    if (mask == 0) {
        // Native -> 16:9 fixed -> Adaptive -> Native, skipping what is not offered.
        if (adaptive_on(model)) {
            s.adaptive_view = 0;
            s.widescreen = 0;
        } else if (s.widescreen == 0 && model->widescreen_offered) {
            s.widescreen = 1;
        } else if (adaptive_ok) {
            // The fixed flag is cleared as adaptive is set, so this cycle does not leave both on.
            s.widescreen = 0;
            s.adaptive_view = 1;
        } else {
            s.widescreen = 0;
        }
        return;
    }
    if (adaptive_on(model)) {
        s.adaptive_view = 0;
        s.display_aspect = 0;
        return;
    }
    // Bit n of the mask stands for aspect n, and the search only looks upwards from the current
    // one. With mask 4, aspect 0 skips 1 and lands on 2; from 2 nothing is left, so the row goes
    // to adaptive or back to 0. Aspect 0 needs no bit.
    const int current = std::clamp(s.display_aspect, 0, 2);
    for (int next = current + 1; next <= 2; ++next) {
        if ((mask & (1 << next)) != 0) {
            s.display_aspect = next;
            return;
        }
    }
    if (adaptive_ok) {
        s.adaptive_view = 1;
    } else {
        s.display_aspect = 0;
    }
}

const char* launcher_model_view_mode_label(const LauncherModel* model) {
    if (model == nullptr) return "Native";
    if (adaptive_on(model)) return "Adaptive";
    if (model->aspect_count > 0)
        return at_or_empty(model->aspect_labels, model->aspect_count, model->settings.display_aspect);
    if (model->aspect_offered != 0) return kLabels[std::clamp(model->settings.display_aspect, 0, 2)];
    return model->settings.widescreen != 0 ? "16:9 fixed" : "Native";
}

// Steps the fixed aspect alone and does not touch adaptive_view, unlike
// launcher_model_cycle_view_mode.
void launcher_model_cycle_aspect(LauncherModel* model) {
    if (model == nullptr) return;
    DoderoLauncherCSettings& s = model->settings;
    // While the adaptive view is on in a fullscreen mode, the stored aspect stays as it is; in a
    // window it can still be stepped.
    if (adaptive_on(model) && s.fullscreen != 0) return;
    if (model->aspect_count > 0) {
        const int index = std::clamp(s.display_aspect, 0, model->aspect_count - 1);
        s.display_aspect = (index + 1) % model->aspect_count;
        return;
    }
    const int mask = model->aspect_offered;
    if (mask == 0) return;
    switch (std::clamp(s.display_aspect, 0, 2)) {
        case 0:
            // The bits are tested in rising order, so mask 6 gives 1 and mask 4 goes straight to
            // 2. With neither bit set the aspect remains 0.
            s.display_aspect = (mask & 2) != 0 ? 1 : (mask & 4) != 0 ? 2 : 0;
            break;
        case 1:
            s.display_aspect = (mask & 4) != 0 ? 2 : 0;
            break;
        default:
            s.display_aspect = 0;
            break;
    }
}

const char* launcher_model_aspect_label(const LauncherModel* model) {
    if (model == nullptr) return kLabels[0];
    if (model->aspect_count > 0)
        return at_or_empty(model->aspect_labels, model->aspect_count, model->settings.display_aspect);
    return kLabels[std::clamp(model->settings.display_aspect, 0, 2)];
}

bool launcher_model_aspect_offered(const LauncherModel* model, int aspect) {
    // The native shape is available even without a model, and bit 0 of the mask is not consulted
    // for it.
    if (aspect == 0) return true;
    if (model == nullptr || (aspect != 1 && aspect != 2)) return false;
    return (model->aspect_offered & (1 << aspect)) != 0;
}

void launcher_model_cycle_display_layout(LauncherModel* model) {
    if (model == nullptr || model->display_layout_count <= 0) return;
    // An index saved for a longer list is pulled onto the last layout first, so the next press
    // wraps to 0; a saved 5 with 3 layouts counts as 2.
    const int index = std::clamp(model->settings.display_layout, 0, model->display_layout_count - 1);
    model->settings.display_layout = (index + 1) % model->display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* model) {
    if (model == nullptr || model->display_layout_count <= 0) return "Default";
    return at_or_empty(model->display_layout_labels, model->display_layout_count,
                       model->settings.display_layout);
}

void launcher_model_toggle_widescreen(LauncherModel* model) {
    if (model != nullptr && model->widescreen_offered)
        model->settings.widescreen = flip(model->settings.widescreen);
}

// Only this flag changes. The fixed aspect and widescreen settings stay stored underneath and show
// again when adaptive is turned off here.
void launcher_model_toggle_adaptive_view(LauncherModel* model) {
    if (model != nullptr && model->adaptive_view_offered)
        model->settings.adaptive_view = flip(model->settings.adaptive_view);
}

void launcher_model_toggle_integer_scale(LauncherModel* model) {
    if (model != nullptr && model->integer_scale_offered)
        model->settings.integer_scale = flip(model->settings.integer_scale);
}

void launcher_model_ws_cells_delta(LauncherModel* model, int delta) {
    if (model == nullptr || model->profile == nullptr || !model->profile->widescreen_cells) return;
    // Zero means not yet chosen and counts as 8, as in the label, so a first delta of -1 gives 7.
    // The clamp to 1..16 keeps this function from storing zero again.
    const int cells = model->settings.widescreen_cells == 0 ? 8 : model->settings.widescreen_cells;
    model->settings.widescreen_cells = std::clamp(cells + delta, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* model) {
    static char buf[16];
    const int v = model != nullptr ? model->settings.widescreen_cells : 0;
    std::snprintf(buf, sizeof buf, "%d cells", v == 0 ? 8 : std::clamp(v, 1, 16));
    return buf;
}

void launcher_model_toggle_affine_filter(LauncherModel* model) {
    if (model != nullptr && model->affine_filter_offered)
        model->settings.affine_filter = flip(model->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel* model) {
    if (model != nullptr && model->frame_blend_offered)
        model->settings.frame_blend = flip(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel* model, int frames) {
    if (model != nullptr && model->run_ahead_offered) model->settings.run_ahead = std::clamp(frames, 0, 4);
}

// ---- Picture quality ----

void launcher_model_cycle_supersampling(LauncherModel* model) {
    if (model == nullptr) return;
    int& v = model->settings.supersampling;
    // An unset value is shown as 1x, so the first press must go to 2; the plain fallback of 1
    // would leave the label unchanged. A value above 4 is shown as 4x and falls back to 1, just as
    // 4 itself wraps.
    v = v <= 0 ? 2 : step(v, kSupersampling, 1);
}

const char* launcher_model_supersampling_label(const LauncherModel* model) {
    static char buf[16];
    const int v = model != nullptr ? model->settings.supersampling : 1;
    if (v > 1) {
        std::snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
    } else {
        std::snprintf(buf, sizeof buf, "1x");
    }
    return buf;
}

void launcher_model_cycle_aa(LauncherModel* model) {
    if (model != nullptr) model->settings.antialiasing = step(model->settings.antialiasing, kAa, 0);
}

const char* launcher_model_aa_label(const LauncherModel* model) {
    switch (model != nullptr ? model->settings.antialiasing : 0) {
        case 0:
            return "Off";
        case 2:
            return "2x";
        case 4:
            return "4x";
        case 8:
            return "8x";
        default:
            // A level outside the cycle is shown as "On" and not as a number; the next press moves
            // it to 0.
            return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel* model) {
    if (model == nullptr) return;
    int& v = model->settings.texture_filter;
    const int n = model->texture_filter_count;
    // The values are the host's own and need not be consecutive, so the current one is looked up
    // by value and replaced by its neighbour: with {0, 3, 5}, 5 goes to 0. They should be
    // distinct, since a repeated value always matches at its first position and entries after the
    // repeat could not be reached. An unlisted value moves to the first entry.
    if (n > 0 && model->texture_filter_values != nullptr) {
        for (int i = 0; i < n; ++i) {
            if (model->texture_filter_values[i] == v) {
                v = model->texture_filter_values[(i + 1) % n];
                return;
            }
        }
        v = model->texture_filter_values[0];
        return;
    }
    v = v == 0 ? 1 : 0;
}

const char* launcher_model_texture_filter_label(const LauncherModel* model) {
    if (model == nullptr) return "Nearest";
    const int v = model->settings.texture_filter;
    const int n = model->texture_filter_count;
    if (n > 0 && model->texture_filter_values != nullptr) {
        // An unlisted value is labelled as entry 0, the same entry
        // launcher_model_normalize_texture_filter would choose for it.
        int index = 0;
        for (int i = 0; i < n; ++i)
            if (model->texture_filter_values[i] == v) {
                index = i;
                break;
            }
        return at_or_empty(model->texture_filter_labels, n, index);
    }
    return v == 0 ? "Nearest" : "Bilinear";
}

int launcher_model_normalize_texture_filter(const LauncherModel* model, int value) {
    if (model == nullptr || model->texture_filter_count <= 0 || model->texture_filter_values == nullptr)
        return value != 0;
    for (int i = 0; i < model->texture_filter_count; ++i)
        if (model->texture_filter_values[i] == value) return value;
    return model->texture_filter_values[0];
}

void launcher_model_cycle_fmv_filter(LauncherModel* model) {
    // An unlisted value is labelled Bicubic, the last choice, so the fallback of 1 is what follows
    // it in the circle.
    if (model != nullptr && model->fmv_filter_offered)
        model->settings.fmv_filter = step(model->settings.fmv_filter, kFmvFilters, 1);
}

const char* launcher_model_fmv_filter_label(const LauncherModel* model) {
    switch (model != nullptr ? model->settings.fmv_filter : 4) {
        case 1:
            return "Nearest";
        case 2:
            return "Bilinear";
        case 3:
            return "Sharp";
        default:
            return "Bicubic";
    }
}

void launcher_model_cycle_screen_kind(LauncherModel* model) {
    if (model == nullptr) return;
    int count = 0;
    screen_kinds(model, &count);
    model->settings.screen_kind = (std::clamp(model->settings.screen_kind, 0, count - 1) + 1) % count;
}

const char* launcher_model_screen_kind_label(const LauncherModel* model) {
    return launcher_model_screen_kind_name(model, model != nullptr ? model->settings.screen_kind : 0);
}

void launcher_model_set_screen_kind(LauncherModel* model, int kind) {
    if (model == nullptr || !model->screen_kind_offered) return;
    // The count is at least 1, so the upper bound cannot drop below zero and the clamp stays
    // valid.
    model->settings.screen_kind = std::clamp(kind, 0, launcher_model_screen_kind_count(model) - 1);
}

int launcher_model_screen_kind_count(const LauncherModel* model) {
    if (model == nullptr) return 4;
    int count = 0;
    screen_kinds(model, &count);
    return count;
}

const char* launcher_model_screen_kind_name(const LauncherModel* model, int index) {
    if (model == nullptr) return kScreenKindNames[std::clamp(index, 0, 3)];
    int count = 0;
    const char* const* names = screen_kinds(model, &count);
    return at_or_empty(names, count, index);
}

void launcher_model_toggle_scanlines(LauncherModel* model) {
    if (model == nullptr || !model->scanlines_offered) return;
    DoderoLauncherCSettings& s = model->settings;
    s.scanlines = flip(s.scanlines);
    // A strength of zero means none was picked, so switching scanlines on fills in 50. A strength
    // already chosen survives being switched off and on.
    if (s.scanlines != 0 && s.scanline_strength == 0) s.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* model, int percent) {
    if (model != nullptr && model->scanlines_offered)
        model->settings.scanline_strength = std::clamp(percent, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* model) {
    const int v = model != nullptr ? model->settings.scanline_strength : 0;
    // Values outside 1..100 read as 50 without being stored, which matches what
    // launcher_model_toggle_scanlines fills in for zero.
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_cycle_interp_fps(LauncherModel* model) {
    if (model != nullptr)
        model->settings.interpolation_fps = step(model->settings.interpolation_fps, kInterpFps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* model) {
    static char buf[24];
    const int v = model != nullptr ? model->settings.interpolation_fps : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", v);
    return buf;
}

void launcher_model_toggle_frame_interp(LauncherModel* model) {
    if (model != nullptr) model->settings.frame_interpolation = flip(model->settings.frame_interpolation);
}

void launcher_model_toggle_spu_hq(LauncherModel* model) {
    if (model != nullptr) model->settings.spu_hq = flip(model->settings.spu_hq);
}

void launcher_model_toggle_skip_fmv(LauncherModel* model) {
    if (model != nullptr) model->settings.skip_fmv = flip(model->settings.skip_fmv);
}

void launcher_model_toggle_turbo_loads(LauncherModel* model) {
    if (model != nullptr) model->settings.turbo_loads = flip(model->settings.turbo_loads);
}

// Choosing a shader also moves the output method and renderer settings, so the four members change
// together. launcher_model_clear_shader_path empties only the path and leaves the other three as
// they were set here.
void launcher_model_set_shader_path(LauncherModel* model, const char* path) {
    if (model == nullptr || !model->shader_offered) return;
    DoderoLauncherCSettings& s = model->settings;
    lm_copy(s.shader_path, path);
    // An empty path has already been stored by now, but it must not switch the renderer, so the
    // function stops here.
    if (s.shader_path[0] == '\0') return;
    s.output_method = 2;
    s.renderer = 1;
    // renderer is set to 1, so the matching id is the host's second one; with fewer than two ids
    // the text is emptied and no longer names the previous renderer.
    const bool second_id = model->renderer_ids != nullptr && model->renderer_count > 1;
    lm_copy(s.renderer_id, second_id ? model->renderer_ids[1] : "");
}

void launcher_model_clear_shader_path(LauncherModel* model) {
    if (model != nullptr && model->shader_offered) model->settings.shader_path[0] = '\0';
}

bool launcher_model_render_pipeline_offered(const LauncherModel* model) {
    // The row depends on the current renderer as well as on the host's offer, so it can come and
    // go as the renderer setting changes.
    return model != nullptr && model->render_pipeline_offered && model->settings.renderer == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* model) {
    return launcher_model_render_pipeline_offered(model) && model->settings.render_thread != 0;
}

// ---- Audio ----

void launcher_model_cycle_freq(LauncherModel* model) {
    if (model != nullptr)
        model->settings.audio_frequency = step(model->settings.audio_frequency, kFreqs, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* model) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", model != nullptr ? model->settings.audio_frequency : 0);
    return buf;
}

void launcher_model_volume_delta(LauncherModel* model, int delta) {
    // The sum is limited after adding, so a step past the end stops there: 95 with a delta of 10
    // gives 100.
    if (model != nullptr) model->settings.volume = std::clamp(model->settings.volume + delta, 0, 100);
}

void launcher_model_set_audio_device(LauncherModel* model, const char* name) {
    if (model != nullptr) lm_copy(model->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* model) {
    if (model == nullptr || model->settings.audio_device[0] == '\0') return "(system default)";
    return model->settings.audio_device;
}

// ---- Rewind, vertical sync and language ----

void launcher_model_cycle_rewind_depth(LauncherModel* model) {
    // The label shows an unlisted depth as 50, so the fallback is 100, the depth after it.
    if (model != nullptr && model->rewind_offered)
        model->settings.rewind_depth = step(model->settings.rewind_depth, kRewindDepths, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* model) {
    static char buf[16];
    const int v = model != nullptr ? model->settings.rewind_depth : 50;
    std::snprintf(buf, sizeof buf, "%d", listed(v, kRewindDepths) ? v : 50);
    return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel* model) {
    // Here the label falls back to 15, which makes 30 the next step.
    if (model != nullptr && model->rewind_offered)
        model->settings.rewind_interval = step(model->settings.rewind_interval, kRewindIntervals, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* model) {
    static char buf[16];
    const int v = model != nullptr ? model->settings.rewind_interval : 15;
    std::snprintf(buf, sizeof buf, "%d", listed(v, kRewindIntervals) ? v : 15);
    return buf;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* model) {
    if (model != nullptr && model->rewind_offered)
        model->settings.rewind_enabled = flip(model->settings.rewind_enabled);
}

void launcher_model_cycle_vsync(LauncherModel* model) {
    if (model != nullptr && model->vsync_offered)
        model->settings.vsync = step(model->settings.vsync, kVsync, 2);
}

const char* launcher_model_vsync_label(const LauncherModel* model) {
    const int v = model != nullptr ? model->settings.vsync : 1;
    // Values other than 2 and 3 read as "On", so the cycle's fallback of 2 takes an unlisted value
    // from On to Off.
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_set_vsync(LauncherModel* model, int mode) {
    // A mode outside 1..3 is ignored, not clamped, so a bad argument leaves the current choice in
    // place.
    if (model != nullptr && model->vsync_offered && mode >= 1 && mode <= 3) model->settings.vsync = mode;
}

void launcher_model_toggle_vsync(LauncherModel* model) {
    // Off becomes On, and everything else, Adaptive included, becomes Off; toggling twice from
    // Adaptive ends at On.
    if (model != nullptr && model->vsync_offered) model->settings.vsync = model->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_cycle_language(LauncherModel* model) {
    if (model == nullptr || model->language_count <= 0) return;
    // The clamp needs a positive count, which the early return guarantees. A language index saved
    // for a longer list counts as the last entry and so wraps to the first.
    const int index = std::clamp(model->settings.language, 0, model->language_count - 1);
    model->settings.language = (index + 1) % model->language_count;
}

const char* launcher_model_language_label(const LauncherModel* model) {
    if (model == nullptr) return "";
    return at_or_empty(model->languages, model->language_count, model->settings.language);
}
