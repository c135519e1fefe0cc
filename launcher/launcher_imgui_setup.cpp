// The first-run setup wizard (portable toolchain page, then BIOS and disc
// with the generate step) and the progress modal that replaces it while a
// preparation job runs. The wizard keeps no state of its own: pages,
// choices and job texts all live in the model.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "launcher_imgui_game.h"
#include "launcher_imgui_pick.h"
#include "launcher_jobs.h"
#include "launcher_model_queries.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

// Addresses the text links open.
constexpr const char* kToolchainRepoUrl = "https://github.com/Brindlecraft/orvane-toolchains";
constexpr const char* kToolchainReleasesUrl = "https://github.com/Brindlecraft/orvane-toolchains/releases";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";

// The disc set's Browse button passes the number of these patterns as a literal 6, so a change in
// length has to be made there too.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
// Filters for the generate step's own picker on PlayStation. The list is copied with begin and
// end, so its length may change freely.
const char* const kDiscPreparePatterns[] = {"*.cue", "*.bin", "*.car"};
const char* const kRawDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
// Three bytes in UTF-8, which setup_shorten_status adds to at most 256 bytes of text.
constexpr const char kEllipsis[] = "\xE2\x80\xA6";

// Selects wording, file filters and the PlayStation-only controls. Whether there is a BIOS row at
// all is decided by the model's bios_selectable and not by this class.
enum PlatClass { kPlatOther = 0, kPlatPlayStation = 1, kPlatGba = 2, kPlatSnes = 3 };

using launcher_model_queries::empty;

// Looks for known names anywhere in the console's name, ignoring case, and the first match wins.
// "Super Nintendo Entertainment System" gives kPlatSnes, while "Game Boy" alone, an unknown name
// or null gives kPlatOther.
int plat_class(const char* name) {
    if (name == nullptr) return kPlatOther;
    if (setup_plat_contains_ci(name, "PLAYSTATION") || setup_plat_contains_ci(name, "PSX") ||
        setup_plat_contains_ci(name, "PS1"))
        return kPlatPlayStation;
    if (setup_plat_contains_ci(name, "GAME BOY ADVANCE") || setup_plat_contains_ci(name, "GBA"))
        return kPlatGba;
    if (setup_plat_contains_ci(name, "SUPER NINTENDO") || setup_plat_contains_ci(name, "SNES"))
        return kPlatSnes;
    return kPlatOther;
}

// The fallback is worded to fit into the middle of a sentence, since the result is inserted into
// the page texts.
const char* title_of(const LauncherModel* m) { return empty(m->title) ? "this game" : m->title; }
using launcher_model_queries::noun_of;

using launcher_view_helpers::spacer;

// wrap_x is a position inside the window, not a width. Callers take it once from the cursor plus
// the available width, so texts started further right still wrap at the same edge.
void wrap_at(float wrap_x, const LauncherRgba& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ImGui::PushTextWrapPos(wrap_x);
    ui_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The link is plain text, so hover and click are asked of the last item drawn. Nothing may be
// drawn between the text and these tests.
void text_link(const LauncherTheme& theme, const char* label, const char* url) {
    ui_text_colored(theme.accent, label);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The address goes through "%s" because SetTooltip takes a format, and a percent sign in
        // an address would otherwise be read as one.
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked()) launcher_open_url(url);
}

bool padded_button(const char* label, ImVec2 size, bool enabled = true) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
    // The result is held until the style has been popped, so the wider padding applies to this one
    // button.
    const bool pressed = ui_button(label, size, enabled);
    ImGui::PopStyleVar();
    return pressed;
}

// Shortens the text into a local buffer and draws that, leaving the stored path untouched.
void elided(const char* text, float width, const LauncherRgba& colour) {
    char shown[512];
    elide_left(text, width, shown, sizeof shown);
    ui_text_colored(colour, shown);
}

// Shows the status and the error of the last job or action, both if both are set. The closing gap
// is added even when neither is, so the buttons below keep their distance.
void info_lines(const LauncherModel* m, const LauncherTheme& theme, float wrap_x) {
    if (m->prep_status[0] != '\0') {
        spacer(8.0f);
        wrap_at(wrap_x, theme.ok, m->prep_status);
    }
    if (m->prep_error[0] != '\0') {
        spacer(6.0f);
        wrap_at(wrap_x, theme.warn, m->prep_error);
    }
    spacer(14.0f);
}

// Returns true when the popup was closed because a job started.
bool toolchain_page(LauncherModel* m, const LauncherTheme& theme, float wrap_x) {
    // An update is offered only when a toolchain is installed, a newer one is known and the user
    // hasn't skipped it. Otherwise the page speaks of a first install.
    const bool update = m->toolchain_present && m->toolchain_has_update && !m->toolchain_update_skipped;
    char line[512];
    ui_text_colored(theme.accent, update ? "Toolchain update" : "Build tools");
    // Both texts are formats with exactly one %s, filled by the title. An edited text has to keep
    // that.
    std::snprintf(
        line, sizeof line,
        update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                 "install for this session, or install from an offline zip."
               : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                 "(cmake-clang-v1), or provide a matching zip for offline setup.",
        title_of(m));
    wrap_at(wrap_x, theme.text_dim, line);
    spacer(12.0f);
    ui_text("1. Portable toolchain");
    wrap_at(
        wrap_x, theme.text_dim,
        "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles "
        "(no "
        "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
        "asset from the repo below).");
    // The versions also show without an update as soon as one of them is known. The update_label
    // field is printed as the installed version and update_note as the latest, with a dash for
    // whichever is empty.
    if (update || m->toolchain_update_label[0] != '\0' || m->toolchain_update_note[0] != '\0') {
        spacer(4.0f);
        char versions[160];
        std::snprintf(versions, sizeof versions, "Installed: %s   Latest: %s",
                      m->toolchain_update_label[0] ? m->toolchain_update_label : "\xE2\x80\x94",
                      m->toolchain_update_note[0] ? m->toolchain_update_note : "\xE2\x80\x94");
        ui_text_colored(update ? theme.warn : theme.ok, versions);
    }
    spacer(4.0f);
    ui_text_colored(theme.text_dim, "Source / manual download:");
    ImGui::SameLine();
    text_link(theme, "Brindlecraft/orvane-toolchains", kToolchainRepoUrl);
    spacer(6.0f);
    // The checkbox writes straight into the model. Ticking it clears the last error, while
    // unticking it leaves the error in view. The part from "##" on belongs to the ID and isn't
    // drawn.
    if (ui_checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                    &m->toolchain_auto_download) &&
        m->toolchain_auto_download)
        m->prep_error[0] = '\0';
    if (!m->toolchain_auto_download) {
        spacer(8.0f);
        ui_text("Toolchain zip");
        wrap_at(wrap_x, theme.text_dim,
                "Select a cmake-clang-v1-*.zip from Brindlecraft/orvane-toolchains releases.");
        text_link(theme, "Open orvane-toolchains releases", kToolchainReleasesUrl);
        spacer(4.0f);
        // Read once before the row, so its mark, path and colours agree with each other. A newly
        // picked zip shows from the next frame.
        const bool has_zip = m->toolchain_zip_path[0] != '\0';
        ImGui::AlignTextToFramePadding();
        ui_text_colored(has_zip ? theme.ok : theme.warn, has_zip ? "OK" : "Needed");
        ImGui::SameLine();
        elided(has_zip ? m->toolchain_zip_path : "(none selected)", 320.0f,
               has_zip ? theme.text : theme.text_dim);
        ImGui::SameLine();
        if (padded_button("Browse zip\xE2\x80\xA6##tc", ImVec2(128.0f, 32.0f))) {
            PickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.filters = {"*.zip"};
            r.filter_description = "Toolchain zip archives";
            if (has_zip) r.default_path = m->toolchain_zip_path;
            // Marks the request as the wizard's, which makes draw_setup_wizard_modal show the
            // picker in place of the page while it is open.
            r.in_wizard = true;
            // A null path keeps the earlier choice. A new one is cut to the field's size if need
            // be and clears the error left by the previous attempt.
            r.on_pick = [m](const char* path) {
                if (path == nullptr) return;
                std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
                m->prep_error[0] = '\0';
            };
            ui_pick(m, std::move(r));
        }
    }
    info_lines(m, theme, wrap_x);
    const bool can = launcher_model_can_advance_toolchain(m);
    if (ui_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140.0f, 34.0f), can)) {
        launcher_model_start_ensure_toolchain(m);
        // The start is judged by prep_busy, as no result is returned here. If no job is running
        // the page stays open, where info_lines can show an error.
        if (m->prep_busy) return true;
    }
    // The tooltip belongs to the last item drawn, so this has to come right after the button.
    if (!can) ui_item_tooltip("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (ui_button("Skip for now##tc_skip", ImVec2(140.0f, 34.0f)))
            launcher_model_skip_toolchain_update(m);
        ui_item_tooltip("Keep the installed toolchain for this session.");
        // Leaves the cursor on this line for the Quit button, which the caller draws after the
        // page.
        ImGui::SameLine();
    }
    return false;
}

// Explains why the page is shown, in order of urgency: a BIOS that needs a rebuild or preparation,
// then a finished build whose picks only need confirming, then a first setup. A rebuild wins even
// when confirm_only is also set.
void page_heading(LauncherModel* m, const LauncherTheme& theme, float wrap_x, int cls, bool confirm_only,
                  bool regen) {
    const bool needs_bios = m->bios_selectable;
    char text[512];
    if (regen) {
        // When the model can prepare the BIOS itself, its own title and note replace the fixed
        // rebuild text.
        if (launcher_model_bios_prepare_available(m)) {
            ui_text_colored(theme.accent, launcher_model_bios_prepare_title(m));
            wrap_at(wrap_x, theme.text_dim, launcher_model_bios_prepare_note(m));
        } else {
            ui_text_colored(theme.accent, "Rebuild required for this BIOS");
            std::snprintf(
                text, sizeof text,
                "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                "rebuild to compile this one in (you need a disc image for that), or switch back to "
                "OpenBIOS to play now.",
                title_of(m));
            wrap_at(wrap_x, theme.text_dim, text);
        }
    } else if (confirm_only) {
        char heading[128];
        if (needs_bios)
            std::snprintf(heading, sizeof heading, "Confirm BIOS and %s", noun_of(m));
        else
            std::snprintf(heading, sizeof heading, "Confirm %s", noun_of(m));
        ui_text_colored(theme.accent, heading);
        // The three texts take different arguments: the PlayStation one names the game, the other
        // two name the medium. Text and argument have to be changed together.
        if (needs_bios && cls == kPlatPlayStation)
            std::snprintf(
                text, sizeof text,
                "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                "picks were cleared from settings.",
                title_of(m));
        else if (needs_bios)
            std::snprintf(
                text, sizeof text,
                "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                "previous picks were cleared from settings.",
                noun_of(m));
        else
            std::snprintf(
                text, sizeof text,
                "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                "was cleared from settings.",
                noun_of(m));
        wrap_at(wrap_x, theme.text_dim, text);
    } else {
        ui_text_colored(theme.accent, "Setup required");
        // One call below fills whichever form is chosen, so every form must take the title first
        // and the medium second. A form with the two swapped would still compile but read wrongly.
        const char* form =
            "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
            "this dump).";
        // This test comes first, so a Super Nintendo game gets this text whatever needs_bios says.
        // With no case matching, the general form above stays.
        if (cls == kPlatSnes)
            form =
                "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                "legally own this dump).";
        else if (needs_bios && cls == kPlatPlayStation)
            form = "%s needs a %s to launch. You must legally own the dumps.";
        else if (needs_bios && cls == kPlatGba)
            form =
                "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                "below "
                "(you must legally own these dumps).";
        else if (needs_bios && cls == kPlatOther)
            form =
                "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                "legally own these dumps).";
        std::snprintf(text, sizeof text, form, title_of(m), noun_of(m));
        wrap_at(wrap_x, theme.text_dim, text);
    }
    spacer(10.0f);
}

// Shows the chosen BIOS with its state, a Browse button and, on PlayStation, the way back to the
// bundled BIOS. The mark follows bios_usable and the text follows the path, so an empty path isn't
// by itself shown as needed.
void bios_row(LauncherModel* m, const LauncherTheme& theme, float wrap_x, int cls) {
    struct Texts {
        const char* heading;
        const char* hint;
        const char* picker;
        const char* none;
    };
    const Texts psx{
        "1. PlayStation BIOS (optional)",
        "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
        "Select PlayStation BIOS (SCPH1001.BIN)", "OpenBIOS"};
    const Texts gba{
        "1. GBA BIOS (required)",
        "Browse for your gba_bios.bin dump (16 KB \xE2\x80\x94 dumped from a Game Boy Advance). Setup "
        "packages do not ship a redistributable GBA BIOS.",
        "Select GBA BIOS (gba_bios.bin)", "(none selected)"};
    const Texts other{"1. BIOS", "Browse for a BIOS image required by this console.", "Select BIOS file",
                      "(none selected)"};
    // kPlatSnes and kPlatOther both use the general texts. The reference points at one of the
    // locals above, so it can't outlive this call.
    const Texts& t = cls == kPlatPlayStation ? psx : cls == kPlatGba ? gba : other;
    ui_text(t.heading);
    wrap_at(wrap_x, theme.text_dim, t.hint);
    const bool has_path = m->settings.bios_path[0] != '\0';
    ImGui::AlignTextToFramePadding();
    ui_text_colored(m->bios_usable ? theme.ok : theme.warn, m->bios_usable ? "OK" : "Needed");
    ImGui::SameLine();
    elided(has_path ? m->settings.bios_path : t.none, 300.0f, has_path ? theme.text : theme.text_dim);
    ImGui::SameLine();
    if (padded_button("Browse BIOS##setup", ImVec2(120.0f, 32.0f))) request_bios_picker(m, t.picker, true);
    if (cls == kPlatPlayStation) {
        ImGui::SameLine();
        // An empty path is how the wizard asks for the bundled BIOS, here and in the footer. The
        // button is disabled when the path is already empty, and its tooltip then says why.
        if (padded_button("Use OpenBIOS##setup", ImVec2(128.0f, 32.0f), has_path))
            launcher_model_request_bios_path(m, "");
        ui_item_tooltip(has_path ? "Switch to bundled OpenBIOS (no rebuild)."
                                 : "OpenBIOS is already selected.");
    }
    if (m->bios_message[0] != '\0')
        wrap_at(wrap_x, (m->bios_unrecorded || m->bios_needs_prepare) ? theme.warn : theme.text_dim,
                m->bios_message);
    spacer(12.0f);
}

// One row per disc for a game with several. Each row shows the located file, a chosen file that is
// missing, or the name to look for, and below them a button searches for the rest.
void disc_set_rows(LauncherModel* m, const LauncherTheme& theme, float wrap_x) {
    const int count = launcher_model_disc_count(m);
    const int ready = launcher_model_discs_ready_count(m);
    char line[160];
    // The BIOS row takes number 1 when there is one, so the discs become step 2. single_media and
    // generate_step number themselves by the same test.
    std::snprintf(line, sizeof line, "%s. Disc images (%d)", m->bios_selectable ? "2" : "1", count);
    ui_text(line);
    std::snprintf(line, sizeof line, "%d of %d located", ready, count);
    ui_text_colored(ready < count ? theme.warn : theme.ok, line);
    ImGui::SameLine();
    ui_text_colored(theme.text_dim, "- all discs are required.");
    ImGui::SameLine();
    ui_text_colored(theme.text_dim, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        // The width follows the font: at a 16 px font the help wraps at 512 px.
        ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
        std::string help =
            "tessary games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
            "re-release image (.car, e.g. from the Steam Gildmark Edition).\n\nA single-track .bin or .iso "
            "cannot "
            "be converted to multitrack. Redump-style dumps are the usual source; you can make your own from "
            "the "
            "original disc with redumper (";
        help += kRedumperUrl;
        help += ").\n\nAlways point Generate at the .cue when one exists.";
        ImGui::TextUnformatted(help.c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // The box is made exactly high enough for its rows, which is why it needs no scrollbar. With 8
    // px padding, 27 px rows and 4 discs it is 16 + 108 = 124 px high.
    const float h =
        2.0f * style.WindowPadding.y + static_cast<float>(count) * ImGui::GetFrameHeightWithSpacing();
    ImGui::BeginChild("##setup_discs", ImVec2(0.0f, h), true, ImGuiWindowFlags_NoScrollbar);
    for (int i = 0; i < count; ++i) {
        // Every row has a button named "Browse", and the disc index in the ID stack keeps them
        // apart.
        ImGui::PushID(i);
        const float row_x = ImGui::GetCursorPosX();
        const char* label = launcher_model_disc_label(m, i);
        ImGui::AlignTextToFramePadding();
        ui_text_colored(theme.text, label != nullptr ? label : "");
        ImGui::SameLine();
        ImGui::SetCursorPosX(row_x + 72.0f);
        // Holds back 100 px for the 88 px Browse button and the gap before it, so a long path is
        // shortened instead of running under the button.
        const float room = ImGui::GetContentRegionAvail().x - 100.0f;
        if (launcher_model_disc_ready(m, i)) {
            const char* path = launcher_model_disc_path(m, i);
            elided(path, room, theme.text);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
        } else {
            const char* want = launcher_model_disc_suggested_name(m, i);
            // A file chosen for this disc (given with --disc, or remembered)
            // that is not there is named, not the name the game expects.
            const char* chosen = launcher_model_disc_path(m, i);
            // The path from the game's own disc list isn't the user's choice, so a match with it
            // falls through to the suggested name. Without a disc list, any path that is set
            // counts as chosen.
            const char* listed = m->discs != nullptr ? m->discs[i].path : nullptr;
            if (!empty(chosen) && (listed == nullptr || std::strcmp(chosen, listed) != 0)) {
                char missing[1100];
                std::snprintf(missing, sizeof missing, "%s (not found)", chosen);
                elided(missing, room, theme.warn);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("This file does not exist:\n%s", chosen);
            } else if (!empty(want)) {
                elided(want, room, theme.text_dim);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", want);
            } else {
                ui_text_colored(theme.text_dim, "(not selected)");
            }
        }
        ImGui::SameLine();
        const float left = ImGui::GetContentRegionAvail().x;
        // Pushes the button to the right edge: with 130 px left it moves 42 px. With 88 px or less
        // it stays where it is.
        if (left > 88.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left - 88.0f);
        if (ui_button("Browse", ImVec2(88.0f, 0.0f))) {
            char title[96];
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)",
                          label != nullptr ? label : "");
            request_disc_slot_picker(m, i, title, kDiscPatterns, 6,
                                     "Disc image (.cue .bin .img .iso .car .chd)", true);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    // The search starts from a disc already located and needs one still missing. With none located
    // the tooltip explains this, and with all located the button is simply disabled.
    const bool can = ready >= 1 && ready < count;
    if (ui_button("Find other discs", ImVec2(150.0f, 28.0f), can)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        // The result goes into prep_status, which info_lines draws further down the same page. It
        // replaces whatever status was there.
        if (found > 0)
            std::snprintf(m->prep_status, sizeof m->prep_status, "Located %d more disc image(s).", found);
        else
            std::snprintf(m->prep_status, sizeof m->prep_status, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
    if (ready == 0) ui_item_tooltip("Pick one disc first, then this looks for the rest.");
    (void)wrap_x;
}

// The picker row for a game with at most one disc or a ROM, with the notes that fit the console.
// It shows the state of the current file and, on disc systems, the verdict on it.
void single_media(LauncherModel* m, const LauncherTheme& theme, float wrap_x, int cls) {
    char line[640];
    std::snprintf(line, sizeof line, "%s. %s image", m->bios_selectable ? "2" : "1", noun_of(m));
    ui_text(line);
    if (cls == kPlatPlayStation) {
        std::snprintf(
            line, sizeof line,
            "NOTE: tessary games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
            "official re-release image (.car, e.g. from the Steam Gildmark Edition). Note the number of "
            "tracks required by this project; multitrack discs are often Redump-formatted dumps. You can "
            "generate your own from the original disc with redumper (%s). You cannot convert a "
            "single-track .bin or .iso to multitrack.",
            kRedumperUrl);
        wrap_at(wrap_x, theme.text_dim, line);
        text_link(theme, "Open redumper", kRedumperUrl);
    } else {
        wrap_at(wrap_x, theme.text_dim,
                cls == kPlatGba    ? "Select your verified Game Boy Advance ROM (.gba)."
                : cls == kPlatSnes ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                   : "Select your game ROM file.");
    }
    const bool disc = m->profile != nullptr && m->profile->disc_system;
    // A file still counts as needed while its size text is "--", even if rom_loaded is set. The
    // disc verdict is looked at only on disc systems, so a cartridge game is never held up by it.
    const bool needed = !m->rom_loaded || std::strcmp(m->rom_size_text, "--") == 0 ||
                        (disc && (m->disc_check.verdict == 0 || m->disc_check.verdict == 3));
    ImGui::AlignTextToFramePadding();
    ui_text_colored(needed ? theme.warn : theme.ok, needed ? "Needed" : "OK");
    ImGui::SameLine();
    elided(m->rom_path[0] ? m->rom_path : "(none selected)", 360.0f, theme.text);
    ImGui::SameLine();
    char browse[48];
    std::snprintf(browse, sizeof browse, "Browse %s##setup", noun_of(m));
    if (padded_button(browse, ImVec2(128.0f, 32.0f))) {
        char title[96];
        if (cls == kPlatPlayStation)
            std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun_of(m));
        else
            std::snprintf(title, sizeof title, "Select %s", noun_of(m));
        int count = 0;
        const char* description = nullptr;
        // The patterns, their number and their description come together from one call, so the
        // filter and its caption can't drift apart.
        const char* const* patterns = game_media_patterns(m, &count, &description);
        request_rom_picker(m, title, patterns, count, description, true);
    }
    if (disc) draw_verdict_block(m, theme, ImGui::GetContentRegionAvail().x);
    if (cls == kPlatPlayStation && m->rom_loaded) {
        // Takes the text from the last dot on: "game.v1.bin" gives ".bin". A dot in a folder name
        // alone, as in "/a.b/game", gives ".b/game" and matches neither ending. The hint is only
        // advice and blocks nothing.
        const char* dot = std::strrchr(m->rom_path, '.');
        if (dot != nullptr && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img"))) {
            std::snprintf(
                line, sizeof line,
                "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                "discs are handled correctly.",
                dot);
            wrap_at(wrap_x, theme.warn, line);
        }
    }
}

// Returns true when the popup was closed because a job started.
bool generate_step(LauncherModel* m, const LauncherTheme& theme, float wrap_x, int cls) {
    spacer(12.0f);
    // The step follows the BIOS row when there is one.
    const bool third = m->bios_selectable;
    char line[256];
    const char* heading = line;
    // A label from the host replaces the built-in heading but still gets the step number in front.
    // In the other cases heading points at a literal, and line stays unused until it is needed.
    if (!empty(m->generate_label))
        std::snprintf(line, sizeof line, "%s. %s", third ? "3" : "2", m->generate_label);
    else if (cls == kPlatPlayStation)
        heading = third ? "3. Generate from disc" : "2. Generate from disc";
    else
        heading = third ? "3. Convert raw dump (optional)" : "2. Convert raw dump (optional)";
    ui_text(heading);
    // The host's note, if set, wins over both built-in ones.
    const char* note =
        !empty(m->setup_note) ? m->setup_note
        : cls == kPlatPlayStation
            ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
              "with the local SDK, then verifies digests against the game identity. Always point "
              "Generate at the .cue when one exists."
            : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
              "Output is written next to the game.";
    wrap_at(wrap_x, theme.text_dim, note);
    // The host's own caption comes first. "Generate & rebuild" needs both the offer and a
    // rebuild_game callback. Without them the console decides the wording.
    const char* caption = !empty(m->setup_button_label) ? m->setup_button_label
                          : (m->rebuild_offered && m->rebuild_game != nullptr)
                              ? "Generate & rebuild\xE2\x80\xA6"
                          : cls == kPlatPlayStation ? "Prepare disc\xE2\x80\xA6"
                                                    : "Convert raw dump\xE2\x80\xA6";
    // The host's generate hook works on the disc chosen above.
    const bool uses_selected = m->prepare_generate != nullptr;
    if (uses_selected) {
        // The same "--" test as in single_media, so the button isn't enabled for a file whose size
        // is unknown. When it is disabled, the tooltip names what to select.
        const bool can = m->rom_loaded && m->rom_path[0] != '\0' && std::strcmp(m->rom_size_text, "--") != 0;
        if (ui_button(caption, ImVec2(240.0f, 32.0f), can)) launcher_model_start_prepare_disc(m, m->rom_path);
        if (!can) {
            char tip[96];
            std::snprintf(tip, sizeof tip, "Select a verified %s first", noun_of(m));
            ui_item_tooltip(tip);
        }
    } else if (ui_button(caption, ImVec2(240.0f, 32.0f))) {
        PickRequest r;
        if (cls == kPlatPlayStation) {
            r.title = "Select disc (.cue/.bin/.car)";
            r.filters.assign(std::begin(kDiscPreparePatterns), std::end(kDiscPreparePatterns));
            r.filter_description = "PlayStation disc (.cue/.bin/.car)";
        } else {
            r.title = "Select raw disc dump to convert";
            r.filters.assign(std::begin(kRawDumpPatterns), std::end(kRawDumpPatterns));
            r.filter_description = "Disc dump";
        }
        r.in_wizard = true;
        // The job starts from the picker's callback. If that happens outside this step,
        // draw_setup_wizard_modal finds prep_busy set on its next call and switches to the
        // progress modal.
        r.on_pick = [m](const char* path) {
            if (path != nullptr) launcher_model_start_prepare_disc(m, path);
        };
        ui_pick(m, std::move(r));
    }
    // Reports the job and not the click, so a start that left nothing running keeps the page open.
    return m->prep_busy;
}

// Draws the buttons under the media page. A BIOS rebuild replaces the continue button, and a setup
// with missing sources finishes by itself. The button paths end with SameLine so that the caller's
// Quit button joins the row.
void footer(LauncherModel* m, bool regen_buttons, bool confirm_only) {
    if (m->toolchain_offered) {
        if (ui_button("Back", ImVec2(100.0f, 34.0f))) {
            // Returns to the toolchain page and takes back the skip, so a pending update is
            // offered again. The messages are cleared because both pages draw the same two fields.
            m->setup_step = 0;
            m->toolchain_update_skipped = false;
            m->prep_error[0] = '\0';
            m->prep_status[0] = '\0';
        }
        ImGui::SameLine();
    }
    if (regen_buttons) {
        const char* caption = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                       : "Generate & rebuild";
        // Null means the rebuild may start. Otherwise the text is the reason, so one value both
        // disables the button and fills its tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        if (ui_button(caption, ImVec2(220.0f, 34.0f), blocker == nullptr))
            launcher_model_setup_start_bios_regen(m);
        if (blocker != nullptr) ui_item_tooltip(blocker);
        ImGui::SameLine();
        if (ui_button("Use OpenBIOS", ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
        ui_item_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
        // No continue button follows here. The user either rebuilds or goes back to the bundled
        // BIOS.
        return;
    }
    if (m->sources_missing) {
        // There is no button in this case: the wizard finishes in the first frame the model allows
        // it, unless an exit request of 3 is already set.
        if (launcher_model_can_finish_setup(m) && m->exit_request != 3) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        return;
    }
    char caption[64];
    if (confirm_only && m->bios_selectable)
        std::snprintf(caption, sizeof caption, "Confirm BIOS and %s", noun_of(m));
    else if (confirm_only)
        std::snprintf(caption, sizeof caption, "Confirm %s", noun_of(m));
    else
        std::snprintf(caption, sizeof caption, "%s", "Continue to launcher");
    const bool can = launcher_model_can_finish_setup(m);
    if (ui_button(caption, ImVec2(220.0f, 34.0f), can)) {
        launcher_model_finish_setup(m);
        // Must run while the wizard's popup is the current one, between its begin and end. The
        // rest of the page is still drawn for this frame.
        ImGui::CloseCurrentPopup();
    }
    if (!can) {
        const bool disc = m->profile != nullptr && m->profile->disc_system;
        char tip[96] = "";
        // The first reason that applies is shown, so the user works through them in order. With no
        // file chosen and an unusable BIOS, the tooltip asks for the file. If no reason matches,
        // tip stays empty and no tooltip is drawn.
        if (!m->rom_loaded || m->rom_path[0] == '\0')
            std::snprintf(tip, sizeof tip, "Select a %s first", noun_of(m));
        else if (m->prep_busy)
            std::snprintf(tip, sizeof tip, "%s", "Wait for the current job to finish");
        else if (m->bios_selectable && m->bios_needs_prepare)
            std::snprintf(tip, sizeof tip, "%s",
                          launcher_model_bios_prepare_available(m)
                              ? "Prepare this BIOS first, or switch to OpenBIOS"
                              : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
        else if (m->bios_selectable && !m->bios_usable)
            std::snprintf(tip, sizeof tip, "%s", "BIOS check required");
        else if (m->netplay_available && disc && m->disc_check.netplay_ok == 0)
            std::snprintf(tip, sizeof tip, "%s", "Disc mount / track layout not accepted");
        if (tip[0] != '\0') ui_item_tooltip(tip);
    }
    ImGui::SameLine();
}

// Returns true when the popup was closed because a job started.
bool media_page(LauncherModel* m, const LauncherTheme& theme, float wrap_x, int cls) {
    // Both answers are taken once, before anything is drawn, so heading, generate step and footer
    // agree even if a button changes the model halfway through the page.
    const bool confirm_only = launcher_model_setup_media_confirm_only(m);
    const bool regen = launcher_model_setup_needs_bios_regen(m);
    const bool generate = m->prepare_media != nullptr || m->prepare_generate != nullptr;
    // The footer offers the rebuild only where generate_step isn't drawn, on a confirm-only page
    // or without a prepare hook. Elsewhere that step already has the button.
    const bool regen_buttons = regen && (confirm_only || !generate);
    page_heading(m, theme, wrap_x, cls, confirm_only, regen);
    if (m->bios_selectable) bios_row(m, theme, wrap_x, cls);
    if (launcher_model_disc_count(m) > 1)
        disc_set_rows(m, theme, wrap_x);
    else
        single_media(m, theme, wrap_x, cls);
    // generate_step is reached, and so drawn, only when the first two conditions hold. If it
    // reports a job, the messages and footer are skipped, because the caller closes the popup at
    // once.
    if (!confirm_only && generate && generate_step(m, theme, wrap_x, cls)) return true;
    info_lines(m, theme, wrap_x);
    footer(m, regen_buttons, confirm_only);
    return false;
}

// The test for setup_shorten_status, which knows nothing of ImGui and passes the box through user.
// The text is measured as wrapped to the box's width, and with the flag at false anything after
// "##" is measured too.
bool fits_two_lines(const std::string& candidate, void* user) {
    const float* box = static_cast<const float*>(user);  // {width, height}
    return ImGui::CalcTextSize(candidate.c_str(), nullptr, false, box[0]).y <= box[1];
}

}  // namespace

// Tells whether part occurs anywhere in text, ignoring the case of ASCII letters. An empty or null
// part is found in everything, even in a null text, because that test comes first.
bool setup_plat_contains_ci(const char* text, const char* part) {
    if (part == nullptr || *part == '\0') return true;
    if (text == nullptr) return false;
    // Folds A to Z only and doesn't depend on the locale, so the bytes of UTF-8 characters are
    // compared as they are.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const std::size_t n = std::strlen(part);
    for (const char* t = text; *t; ++t) {
        // Each start position is compared afresh. The comparison also stops at the end of text, so
        // a part longer than what is left can't read past it.
        std::size_t i = 0;
        while (i < n && t[i] && lower(t[i]) == lower(part[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

// Compares whole strings, ignoring ASCII case. Null equals only null, not an empty string.
bool lps_streq_ci(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop ends when either string does, so they are equal only if both ended together: ".bin"
    // against ".bin2" compares the terminator with "2" and gives false.
    return *a == *b;
}

// Returns the longest start of the text that fits with an ellipsis behind it. The ellipsis is
// added even if the whole text would fit, so the caller tests the full text first. The callback
// sees each candidate with its ellipsis, exactly as it would be returned.
std::string setup_shorten_status(const std::string& text, bool (*fits)(const std::string&, void*),
                                 void* user) {
    // Candidate cut points: every character start up to 256 bytes, so the
    // result with its ellipsis stays within 259 bytes.
    std::vector<std::size_t> cuts;
    const std::size_t limit = std::min<std::size_t>(text.size(), 256);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, and cutting before one would split
    // it. The bytes C3 A9 21, two characters, give the cuts 0, 2 and 3, the last being the end of
    // the text.
    for (std::size_t i = 0; i <= limit; ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    // Bisection for the last cut that fits (the empty prefix always counts).
    std::size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        // Rounded up so that lo = mid always moves on. With lo 3 and hi 4 this gives 4, where
        // rounding down would give 3 and loop forever. The search relies on shorter text fitting
        // whenever longer text does.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(text.substr(0, cuts[mid]) + kEllipsis, user))
            lo = mid;
        else
            hi = mid - 1;
    }
    // With lo still 0 the result is the ellipsis alone, even if that doesn't fit, because cut 0 is
    // never tested.
    return text.substr(0, cuts[lo]) + kEllipsis;
}

// Shows the running job's title, status and progress with no close button. It is called each frame
// while the job runs, and also in the frame where the wizard has just closed itself.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& theme) {
    ImGui::OpenPopup("Setup progress");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is fixed, while a height of 0 lets the window fit its content.
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
    // When this returns false the popup must not be ended, so the function leaves at once.
    if (!ImGui::BeginPopupModal("Setup progress", nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ui_probe_item(2, "Setup progress", true);
    const float wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // The job's own title comes first, then the host's button caption, then a plain word.
    const char* title = m->prep_title[0] != '\0'        ? m->prep_title
                        : !empty(m->setup_button_label) ? m->setup_button_label
                                                        : "Setup";
    ui_text_colored(theme.accent, title);
    char line[320];
    std::snprintf(line, sizeof line, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                  title_of(m));
    wrap_at(wrap_x, theme.text_dim, line);
    spacer(14.0f);

    const std::string status = m->prep_status[0] != '\0' ? m->prep_status : "Working\xE2\x80\xA6";
    // Room for two lines of status, with one pixel of slack for the comparison in fits_two_lines.
    // At a line height of 16 px the box is 33 px high.
    const float h = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    float box[2] = {ImGui::GetContentRegionAvail().x, h};
    const float top = ImGui::GetCursorPosY();
    // A search backwards from position 0 can match only there, so this tests whether the status
    // starts with "WARNING". All these tests respect case and use the full status, so a phrase
    // lost in shortening still sets the colour.
    const bool warning = status.rfind("WARNING", 0) == 0 || status.find("Do not close") != std::string::npos;
    const bool loud = warning || status.find("DO NOT") != std::string::npos;
    const std::string shown =
        fits_two_lines(status, box) ? status : setup_shorten_status(status, fits_two_lines, box);
    wrap_at(wrap_x, loud ? theme.warn : theme.accent, shown.c_str());
    // Moves to the bottom of the two-line box whatever the text's height, so the bar doesn't jump
    // when the status changes between one line and two.
    ImGui::SetCursorPosY(top + h);
    spacer(8.0f);
    // A negative progress means the amount isn't known, and the spinner value fills the bar
    // instead. A progress of 0.4 fills 40 percent. The empty overlay text replaces the percentage
    // ImGui would print.
    ImGui::ProgressBar(m->prep_progress >= 0.0f ? m->prep_progress : m->prep_spinner, ImVec2(-1.0f, 14.0f),
                       "");
    ui_probe_item(0, "##setup_progress_bar", true);
    if (m->prep_error[0] != '\0') {
        spacer(8.0f);
        wrap_at(wrap_x, theme.warn, m->prep_error);
    }
    ImGui::EndPopup();
}

// Entry point for each frame: it shows the progress modal while a job runs, otherwise the wizard
// if it is open. A running job is enough by itself, so one started outside the wizard is shown
// too.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& theme) {
    if (!m->codegen_host_present || !(m->setup_open || m->prep_busy)) return;
    // Polled before prep_busy is read, so the choice below is made on the job's state after the
    // poll.
    launcher_model_poll_prepare_disc(m);
    if (m->prep_busy) {
        draw_setup_progress_modal(m, theme);
        return;
    }
    // The job may have been the only reason to get past the first test. If it is over and the
    // wizard isn't open, there is nothing left to draw.
    if (!m->setup_open) return;
    ImGui::OpenPopup("First-run setup");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Read once, so that the window's width and its content agree for the whole frame. The
    // wizard's own picker needs more room, 720 px instead of 640.
    const bool picker = g_picker.open && g_picker.in_wizard;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(picker ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
    // Limits the height to 92 percent of the work area, so 920 px of 1000. A long page then
    // scrolls and its buttons stay within reach.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
    if (!ImGui::BeginPopupModal("First-run setup", nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
        return;
    ui_probe_item(2, "First-run setup", true);
    const float wrap_x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // The picker takes the page's place inside the same popup, so no second modal has to be
    // stacked on the wizard.
    if (picker) {
        draw_builtin_rom_picker_contents(m, theme, false);
        ImGui::EndPopup();
        return;
    }
    const int cls = plat_class(m->system_name);
    // The step counts only when a toolchain is offered. Without one the wizard opens on the media
    // page whatever setup_step holds.
    const bool toolchain = m->toolchain_offered && m->setup_step == 0;
    const bool job = toolchain ? toolchain_page(m, theme, wrap_x) : media_page(m, theme, wrap_x, cls);
    if (job) {
        // The popup has to be closed before it is ended, and ended before the progress modal is
        // opened, or that one would be nested inside it. Drawing the modal right away avoids a
        // frame with neither window.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        draw_setup_progress_modal(m, theme);
        return;
    }
    // Only notes the request, and the frame is drawn to its end. The page above decides through
    // its last SameLine whether this button shares its row.
    if (ui_button("Quit", ImVec2(100.0f, 34.0f))) m->exit_request = 2;
    ImGui::EndPopup();
}
