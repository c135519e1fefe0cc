// The standard settings catalogue and the menu built from it.

#include "launcher/dodero_runtime_settings.h"

#include <cstdlib>

namespace {

// Turns a bit set of features into a settings menu. The table below gives each standard item its
// feature bit, range and texts; creation walks it in table order, copies the items whose bit is
// set into one new array, appends the caller's extra items and hands the array to
// dodero_runtime_ui_create. View-mode labels and values and the confirmation prompts go into
// separate arrays beside it. These belong to this code until the menu exists and to the menu
// afterwards, so a failure before that point frees them here.
enum RuntimeSettingKind { kToggle, kRange, kChoice, kAction };

// Where a range's top comes from.
enum Top { kFixed, kWindowScale, kResolutionScale, kStateSlots };

struct Standard {
    // Position in the features word. Two rows may share one bit, as the dimming and opacity rows
    // do with bit 19.
    int bit;
    const char *id;
    const char *section;
    const char *label;
    RuntimeSettingKind kind;
    int min, max, step;
    Top top;
    // Null for the view mode too, whose labels are built per menu from the caller's description.
    const char *const *labels;
    size_t label_count;
    const char *help;
    // Set only where a second press must confirm the action; null acts on the first press.
    const char *prompt;
};

const char *const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char *const kTextureFilter[] = {"Nearest", "Linear"};
const char *const kFmvFilter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// In menu order (not bit order); bit 19 adds two items.
const Standard kCatalogue[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", kChoice, 0, 2, 1, kFixed, kFullscreen, 3,
     "Choose windowed or fullscreen output.", nullptr},
    {1, "display.window_scale", "Display", "Window scale", kRange, 1, 8, 1, kWindowScale, nullptr, 0,
     "Resize the window in native-size steps.", nullptr},
    {2, "display.view_mode", "Display", "View mode", kChoice, 0, 2, 1, kFixed, nullptr, 0,
     "Native, fixed widescreen, or live window aspect.", nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Anchor status groups to widescreen edges.", nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", kRange, 0, 100, 10, kFixed, nullptr, 0,
     "How dark the game gets behind a menu.", nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", kRange, 0, 100, 10, kFixed, nullptr, 0,
     "How solid the menus' backgrounds are.", nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Snap output to whole native-pixel multiples.", nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Smooth the final game image.", nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", kChoice, 0, 1, 1, kFixed, kTextureFilter, 2,
     "Choose nearest or linear sampling.", nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", kChoice, 0, 3, 1, kFixed, kFmvFilter, 4,
     "Choose how full-motion video is scaled up.", nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", kRange, 1, 8, 1, kResolutionScale, nullptr, 0,
     "Set the internal rendering resolution.", nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Use display-aware handheld color correction.", nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Simulate the original LCD response.", nullptr},
    {10, "audio.enabled", "Audio", "Audio", kToggle, 0, 1, 1, kFixed, nullptr, 0, "Enable or mute game audio output.",
     nullptr},
    {11, "audio.volume", "Audio", "Volume", kRange, 0, 100, 5, kFixed, nullptr, 0, "Set the in-game mixer volume.",
     nullptr},
    {12, "system.resume", "System", "Resume game", kAction, 0, 0, 0, kFixed, nullptr, 0,
     "Close settings and return to the game.", nullptr},
    {21, "system.state_slot", "System", "State slot", kRange, 1, 10, 1, kStateSlots, nullptr, 0,
     "The slot Save state and Load state use.", nullptr},
    {13, "system.save_state", "System", "Save state", kAction, 0, 0, 0, kFixed, nullptr, 0, "Save the current state.",
     nullptr},
    {14, "system.load_state", "System", "Load state", kAction, 0, 0, 0, kFixed, nullptr, 0,
     "Load the current state slot.", nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     "Hold the game while a menu is open.", nullptr},
    {15, "system.reset", "System", "Reset game", kAction, 0, 0, 0, kFixed, nullptr, 0, "Reset the emulated machine.",
     nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", kAction, 0, 0, 0, kFixed, nullptr, 0,
     "Close the game, open the launcher. Press twice.", "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", kAction, 0, 0, 0, kFixed, nullptr, 0, "Close the game. Press twice.",
     "Press again to quit"},
};

// bit must stay below 64; the table uses 0 to 21.
bool has(uint64_t features, int bit) { return (features >> bit) & 1u; }

// A default stands in for a limit of 0 or less: window_scale_max 4 gives a top of 4, and 0 gives
// 8. The table's max is read only for fixed items, so changing it for the other three has no
// effect.
int top_of(const Standard &s, const DoderoRuntimeUiStandardDesc &d) {
    switch (s.top) {
        case kWindowScale:
            return d.window_scale_max > 0 ? d.window_scale_max : 8;
        case kResolutionScale:
            return d.resolution_scale_max > 0 ? d.resolution_scale_max : 8;
        case kStateSlots:
            return d.state_slots > 0 ? d.state_slots : 10;
        default:
            return s.max;
    }
}

}  // namespace

extern "C" DoderoRuntimeUi *dodero_runtime_ui_create_standard(const DoderoRuntimeUiStandardDesc *desc) {
    if (!desc) return nullptr;
    const uint64_t f = desc->features;
    // An upper bound: feature bits without a table row are counted too, which only leaves spare
    // slots at the end. Bit 19 adds one because it fills two rows. With bits 2 and 19 and one
    // extra item, n is 2 + 1 + 1 = 4.
    size_t n = static_cast<size_t>(__builtin_popcountll(f)) + (has(f, 19) ? 1 : 0) + desc->extra_item_count;
    if (n == 0) return nullptr;
    auto *items = static_cast<DoderoRuntimeUiItem *>(std::calloc(n, sizeof(DoderoRuntimeUiItem)));
    // Bits 17 and 18 are the rows with a prompt. A new row with one needs its bit here, or its
    // prompt is dropped when neither of these is set.
    const bool prompted = has(f, 17) || has(f, 18);
    auto *prompts = prompted ? static_cast<const char **>(std::calloc(n, sizeof(const char *))) : nullptr;
    const char **mode_labels = nullptr;
    int32_t *mode_values = nullptr;
    size_t modes = 0;
    if (has(f, 2)) {
        // Native is always there. view_modes 4 gives 1 + 0 + 1 = 2 modes, with values 0 and 2.
        modes = 1 + ((desc->view_modes >> 1) & 1u) + ((desc->view_modes >> 2) & 1u);
        mode_labels = static_cast<const char **>(std::calloc(modes, sizeof(const char *)));
        mode_values = static_cast<int32_t *>(std::calloc(modes, sizeof(int32_t)));
    }
    // free accepts null, so this serves whichever allocation failed.
    auto fail = [&]() -> DoderoRuntimeUi * {
        std::free(items);
        std::free(prompts);
        std::free(mode_labels);
        std::free(mode_values);
        return nullptr;
    };
    if (!items || (prompted && !prompts) || (has(f, 2) && (!mode_labels || !mode_values))) return fail();
    if (has(f, 2)) {
        size_t k = 0;
        // The label pointers are kept, not copied, so the caller's strings must outlive the menu.
        mode_labels[k] = desc->view_mode_native_label ? desc->view_mode_native_label : "Native";
        mode_values[k++] = 0;
        if (desc->view_modes & 2u) {
            mode_labels[k] = desc->view_mode_fixed_label ? desc->view_mode_fixed_label : "16:9 fixed";
            mode_values[k++] = 1;
        }
        if (desc->view_modes & 4u) {
            mode_labels[k] = desc->view_mode_adaptive_label ? desc->view_mode_adaptive_label : "Adaptive";
            mode_values[k++] = 2;
        }
    }

    size_t placed = 0;
    for (const Standard &s : kCatalogue) {
        if (!has(f, s.bit)) continue;
        DoderoRuntimeUiItem &it = items[placed];
        it.id = s.id;
        it.section = s.section;
        it.label = s.label;
        it.help = s.help;
        it.min = s.min;
        it.max = top_of(s, *desc);
        it.step = s.step;
        it.kind = s.kind == kToggle   ? DODERO_RUNTIME_UI_TOGGLE
                  : s.kind == kRange  ? DODERO_RUNTIME_UI_RANGE
                  : s.kind == kChoice ? DODERO_RUNTIME_UI_CHOICE
                                      : DODERO_RUNTIME_UI_ACTION;
        if (s.labels) {
            it.choice_labels = s.labels;
            it.choice_count = s.label_count;
        }
        // The values need not be consecutive (0 and 2 without the fixed mode), so the menu must
        // map through choice_values instead of counting from min.
        if (s.bit == 2) {
            it.choice_labels = mode_labels;
            it.choice_values = mode_values;
            it.choice_count = modes;
        }
        // Same index as the item, since the menu finds a prompt by item position; the other slots
        // stay null.
        if (s.prompt && prompts) prompts[placed] = s.prompt;
        ++placed;
    }
    // Extra items come last and are copied as structs; the strings they point to remain the
    // caller's.
    if (desc->extra_items)
        for (size_t i = 0; i < desc->extra_item_count; ++i) items[placed++] = desc->extra_items[i];

    DoderoRuntimeUiDesc base = desc->base;
    base.items = items;
    // The number filled, not n, so spare slots never show as items.
    base.item_count = placed;
    DoderoRuntimeUi *ui = dodero_runtime_ui_create(&base);
    // A failed create has not taken the arrays, so they are freed here.
    if (!ui) return fail();
    // From here dodero_runtime_ui_destroy frees all four.
    ui->owned_items = items;
    ui->owned_choice_labels = mode_labels;
    ui->owned_choice_values = mode_values;
    ui->confirm_prompts = prompts;
    return ui;
}
