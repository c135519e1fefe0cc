// The "Features" page of the Mods view: the grouped and searchable feature
// list, the selected feature's details and options, "Disable all" with its
// rollback, and the one feature change that the page and Quick Mods share.
// The list is rebuilt only when the provider's revision, the hidden-feature
// rule or the search changes, so a frame does not copy every record.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_display.h"
#include "launcher_imgui_mods.h"
#include "launcher_imgui_mods_internal.h"
#include "launcher_model.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Puts a zero in the last byte of each text array, so the strcmp, %s and string appends used on
// the record stop inside it even when the provider filled an array to its full width. Call it on a
// record fresh from feature_get, before its texts are compared, searched or drawn.
void terminate(DoderoLauncherCModFeature* f) {
    f->id[sizeof f->id - 1] = '\0';
    f->package_id[sizeof f->package_id - 1] = '\0';
    f->package_version[sizeof f->package_version - 1] = '\0';
    f->package_name[sizeof f->package_name - 1] = '\0';
    f->name[sizeof f->name - 1] = '\0';
    f->author[sizeof f->author - 1] = '\0';
    f->description[sizeof f->description - 1] = '\0';
    f->source_name[sizeof f->source_name - 1] = '\0';
    f->source_url[sizeof f->source_url - 1] = '\0';
    f->group[sizeof f->group - 1] = '\0';
    f->diagnostic[sizeof f->diagnostic - 1] = '\0';
}

// Null stands for a channel without a mark. Callers test for it before they draw, so a value other
// than 1 or 2 adds nothing to the row or the details.
const char* channel_tag(int channel) { return channel == 1 ? "EXP" : channel == 2 ? "DEV" : nullptr; }
const char* channel_detail(int channel) {
    return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr;
}
const char* channel_text(int channel) {
    if (channel == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
               "something "
               "looks wrong.";
    if (channel == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include "
               "it -- "
               "you are seeing it because this is a local build.";
    return nullptr;
}
// Both callers ask only after channel_tag, channel_detail or channel_text gave a text, so the
// second colour is in practice the one for channel 2.
const LauncherRgba& channel_colour(int channel, const LauncherTheme& theme) {
    return channel == 1 ? theme.warn : theme.heading;
}

// The page needs all five callbacks and draws nothing if one is null. Other callbacks, such as
// those for diagnostics and resources, are optional and tested where they are used.
bool features_offered(const DoderoLauncherCModProvider* p) {
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// One cache for the page, built on first use and kept between frames, which is what lets refresh
// skip the rebuild.
ModFeatureCache& page_cache() {
    static ModFeatureCache cache;
    return cache;
}

// Draws one row from the cached record. A click on the checkbox goes through change_mod_feature
// and leaves the cached copy alone, so the item stays valid for the rest of the row; a later
// refresh reads the new state.
void draw_feature_row(LauncherModel* model, const LauncherTheme& theme, const ModFeatureListItem& item) {
    const DoderoLauncherCModFeature& f = item.feature;
    // Both ids are pushed, so two packages may use the same feature id without their rows sharing
    // ImGui state.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // The checkbox may flip "on" during this call. The tooltip needs the state from before it, to
    // name the action that a click on the box as shown would do.
    const bool was = on;
    if (ui_checkbox("##enabled", &on)) change_mod_feature(model, f, on);
    if (ImGui::IsItemHovered()) {
        const bool notice = f.diagnostic[0] != '\0';
        char tip[1024];
        std::snprintf(tip, sizeof tip, "%s %s\n%s%s%s", was ? "Disable" : "Enable", f.name, f.description,
                      notice ? "\n" : "", notice ? f.diagnostic : "");
        ui_item_tooltip(tip);
    }
    ImGui::SameLine();
    // The mark depends on the flag alone. A flagged feature with an empty diagnostic text still
    // gets its "!", only without a tooltip.
    if (f.has_diagnostic != 0) {
        ui_text_colored(theme.warn, "!");
        if (f.diagnostic[0] != '\0') ui_item_tooltip(f.diagnostic);
        ImGui::SameLine();
    }
    if (const char* tag = channel_tag(f.channel)) {
        ui_text_colored(channel_colour(f.channel, theme), tr(tag));
        char tip[512];
        std::snprintf(tip, sizeof tip, "%s\n%s", tr(channel_detail(f.channel)), tr(channel_text(f.channel)));
        ui_item_tooltip(tip);
        ImGui::SameLine();
    }
    // Two lines: the feature name, then the package with its version. A package without a name is
    // shown by its id, and the two spaces before the version appear only if there is one.
    char label[320];
    std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name,
                  f.package_name[0] ? f.package_name : f.package_id, f.package_version[0] ? "  " : "",
                  f.package_version);
    // item.index is the provider's index, not the position in the sorted list, so the selection
    // still means the same feature when sorting or a search moves the row.
    if (ImGui::Selectable(label, item.index == model->mod_selected_feature, 0, ImVec2(0.0f, 44.0f)))
        model->mod_selected_feature = item.index;
    ui_probe_item(0, label, true);
    ImGui::PopID();
    ImGui::PopID();
}

// Draws the sorted items as one collapsible section per group. It relies on mod_feature_less
// comparing the group first, which puts features of one group next to each other.
void draw_feature_list(LauncherModel* model, const LauncherTheme& theme, const ModFeatureCache& cache) {
    if (cache.items.empty()) {
        // "listed" is filled before the search is applied, so it tells a provider with nothing to
        // show apart from a search without a hit.
        ui_text_colored(theme.text_dim,
                        tr(cache.listed.empty() ? "No mod features installed." : "No matching features."));
        return;
    }
    std::size_t i = 0;
    // Each pass takes one run of equal groups. With the groups "", "", "Video" the first pass
    // draws items 0 and 1, sets i to 2, and the second draws item 2.
    while (i < cache.items.size()) {
        const char* group = cache.items[i].feature.group;
        std::size_t end = i;
        while (end < cache.items.size() && std::strcmp(cache.items[end].feature.group, group) == 0) ++end;
        // The empty group needs an id of its own, and a fixed one does not change with the
        // translated heading.
        ImGui::PushID(group[0] != '\0' ? group : "##general");
        // Set again each frame while a search is active, so a section that the user had closed
        // cannot hide a match.
        if (model->mod_search[0] != '\0') ImGui::SetNextItemOpen(true);
        const bool open =
            ImGui::CollapsingHeader(group[0] != '\0' ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
        ui_probe_item(0, group[0] != '\0' ? group : "General", true);
        if (open)
            for (std::size_t k = i; k < end; ++k) draw_feature_row(model, theme, cache.items[k]);
        ImGui::PopID();
        i = end;
    }
}

// Shows the selected feature from a fresh provider read, not from the cached copy, so a change
// made earlier in the frame is already visible here.
void draw_feature_detail(LauncherModel* model, const LauncherTheme& theme, const ModFeatureCache& cache) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    DoderoLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    // Looks in "listed" and not in "items": the details stay open while a search hides the
    // selected feature's row.
    const bool listed_selected = std::find(cache.listed.begin(), cache.listed.end(),
                                           model->mod_selected_feature) != cache.listed.end();
    // The order matters. The provider is asked only for an index known to be listed, and the rule
    // for hidden features is then checked on the record just read, which may differ from the
    // cached one.
    if (cache.listed.empty() || !listed_selected ||
        p->feature_get(p->user_data, model->mod_selected_feature, &f) == 0 ||
        launcher_mod_feature_listed(p, &f) == 0) {
        ui_text_colored(theme.text_dim, tr("Install or select a feature to configure it."));
        return;
    }
    terminate(&f);
    ui_text_colored(theme.heading, f.name);
    if (model->quick_controls && p->feature_set_quick != nullptr) {
        bool quick = f.quick_visible != 0;
        // The provider is called only when the box was clicked, and "quick" then holds the new
        // state. A return of 0 counts as failure and puts a message in the status line.
        if (ui_checkbox(tr("Show in Quick Mods"), &quick) &&
            p->feature_set_quick(p->user_data, f.package_id, f.id, quick ? 1 : 0) == 0)
            mod_note_error(model);
    }
    if (const char* detail = channel_detail(f.channel)) {
        ImGui::SameLine();
        ui_text_colored(channel_colour(f.channel, theme), tr(detail));
    }
    if (f.group[0] != '\0') {
        ImGui::SameLine();
        ui_text_colored(theme.text_dim, f.group);
    }
    char from[320];
    std::snprintf(from, sizeof from, "%s %s%s%s", tr("From"),
                  f.package_name[0] ? f.package_name : f.package_id, f.package_version[0] ? " " : "",
                  f.package_version);
    ui_text_colored(theme.text_dim, from);
    if (f.author[0] != '\0') draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, theme);
    if (f.source_url[0] != '\0') {
        ui_text_colored(theme.text_dim, "Source: ");
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(f.source_name[0] ? f.source_name : "Project page", f.source_url, theme);
    }
    if (const char* text = channel_text(f.channel)) {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(channel_colour(f.channel, theme)));
        ui_text_wrapped(tr(text));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0] != '\0') ui_text_wrapped(f.description);
    ImGui::Spacing();
    if (f.camera_controls != 0) {
        // Its keys are edited with the first player's bindings.
        ImGui::Separator();
        ImGui::Spacing();
        ui_text_colored(theme.accent, tr("3D camera controls"));
        if (f.enabled != 0) {
            ui_text_wrapped(
                tr("This mod adds live camera input. Review the current right-stick and keyboard "
                   "bindings before playing."));
            // Offered only while the feature is enabled; a disabled one gets a text that says what
            // to do first.
            if (ui_button(tr("Review Camera Bindings"), ImVec2(0.0f, 0.0f)))
                launcher_model_open_config(model, 0);
        } else {
            ui_text_wrapped(tr("Enable this feature to expose its camera bindings on the Controller page."));
        }
        ImGui::Spacing();
    }
    // The file section needs all three resource callbacks and at least one resource; otherwise it
    // is left out whole.
    if (p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path &&
        p->feature_resource_count(p->user_data, f.package_id, f.id) > 0)
        draw_mod_feature_files(model, theme, f.package_id, f.id);
    if (f.diagnostic[0] != '\0') {
        ImGui::Spacing();
        // The text is shown whether or not the flag is set. The flag only chooses between the
        // warning colour and the dim one.
        ui_text_colored(f.has_diagnostic ? theme.warn : theme.text_dim, f.diagnostic);
    }
    // Without both diagnostic callbacks the count is 0, so the block below is skipped and
    // diagnostic_get is not called through a null pointer.
    const int diagnostics = (p->diagnostic_count && p->diagnostic_get)
                                ? p->diagnostic_count(p->user_data, f.package_id, f.id)
                                : 0;
    if (diagnostics > 0) {
        ImGui::Spacing();
        ui_text_colored(theme.accent, tr("Validation"));
        ImGui::Separator();
        for (int k = 0; k < diagnostics; ++k) {
            DoderoLauncherCModDiagnostic d;
            std::memset(&d, 0, sizeof d);
            // A record that cannot be read is skipped and the rest are still shown. The same holds
            // for the options further down.
            if (p->diagnostic_get(p->user_data, f.package_id, f.id, k, &d) == 0) continue;
            d.message[sizeof d.message - 1] = '\0';
            d.location[sizeof d.location - 1] = '\0';
            d.package_id[sizeof d.package_id - 1] = '\0';
            d.feature_id[sizeof d.feature_id - 1] = '\0';
            ImGui::PushID(k);
            ui_text_colored(d.severity == 2 ? theme.warn : theme.text_dim, d.message);
            char line[512];
            if (d.location[0] != '\0') {
                std::snprintf(line, sizeof line, "Resource: %s", d.location);
                ui_text_colored(theme.text_dim, line);
            }
            if (d.feature_id[0] != '\0') {
                // The package part is optional: package "a" and feature "b" give "a / b", while an
                // empty package gives just "b".
                std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.package_id,
                              d.package_id[0] ? " / " : "", d.feature_id);
                ui_text_colored(theme.text_dim, line);
            }
            ImGui::PopID();
        }
    }
    if (f.option_count > 0) {
        ImGui::Spacing();
        ImGui::Separator();
        // Options come in manifest order; each change of group opens a
        // heading, so a leading run without a group has none.
        std::string group;
        for (int k = 0; k < f.option_count; ++k) {
            DoderoLauncherCModOption opt;
            std::memset(&opt, 0, sizeof opt);
            // option_get is not tested here because draw_mod_features returns early if
            // features_offered finds it null.
            if (p->feature_option_get(p->user_data, f.package_id, f.id, k, &opt) == 0) continue;
            opt.id[sizeof opt.id - 1] = '\0';
            opt.label[sizeof opt.label - 1] = '\0';
            opt.help[sizeof opt.help - 1] = '\0';
            opt.group[sizeof opt.group - 1] = '\0';
            // With the groups "", "Audio", "Audio", "" the first option gets no heading, the
            // second opens "Audio", the third continues it and the fourth opens "Configuration".
            // That word thus appears only when ungrouped options follow a grouped one.
            if (group != opt.group) {
                group = opt.group;
                ImGui::Spacing();
                ui_text_colored(theme.accent, group.empty() ? tr("Configuration") : group.c_str());
                ImGui::Separator();
            }
            draw_mod_feature_option(model, f, opt);
        }
    }
}

}  // namespace

// Orders by group, name, package id and feature id. The group must stay the first key, since
// draw_feature_list finds its sections as runs of equal groups. The ids settle equal names, so
// such rows do not depend on the provider's order. The comparison is by byte, so upper-case ASCII
// sorts before lower-case.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    int c = std::strcmp(a.feature.group, b.feature.group);
    if (c == 0) c = std::strcmp(a.feature.name, b.feature.name);
    if (c == 0) c = std::strcmp(a.feature.package_id, b.feature.package_id);
    if (c == 0) c = std::strcmp(a.feature.id, b.feature.id);
    return c < 0;
}

// Joins the searchable texts into one string and looks for the query in it, ignoring case. The
// query is one substring, not a list of words. The record must have been through terminate,
// because its arrays are read as C strings.
bool mod_feature_matches(const char* query, const DoderoLauncherCModFeature& f) {
    if (query == nullptr || *query == '\0') return true;
    std::string hay;
    for (const char* part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id}) {
        hay += part;
        // The space keeps the end of one field and the start of the next from forming a word that
        // neither contains.
        hay += ' ';
    }
    hay += f.diagnostic;
    // Adds the channel word that the details show, so typing "experimental" finds such features
    // even if their own texts do not say it.
    if (f.channel == 1) hay += " EXPERIMENTAL";
    if (f.channel == 2) hay += " DEVELOPER";
    std::string q = query;
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // of UTF-8 text become where char is signed.
    for (char& c : hay) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hay.find(q) != std::string::npos;
}

// Rebuilds both lists if something they depend on has changed, and returns whether it did.
// "listed" gets the provider indexes of the features that may be shown, "items" the copies that
// also match the search. quick_only is not among the values compared, so one cache object has to
// be used with one setting of it.
bool ModFeatureCache::refresh(const DoderoLauncherCModProvider* p, const char* query, bool quick_only) {
    const bool have_revision = p->revision != nullptr;
    const std::uint64_t rev = have_revision ? p->revision(p->user_data) : 0;
    const std::string q = query != nullptr ? query : "";
    // A provider without a revision callback gives no sign of a change, so its lists are rebuilt
    // on each call.
    if (valid && have_revision && provider == p && revision == rev && conceal == p->conceal_hidden &&
        search == q)
        return false;
    provider = p;
    revision = rev;
    conceal = p->conceal_hidden;
    search = q;
    valid = true;
    items.clear();
    listed.clear();
    const int count = p->feature_count(p->user_data);
    if (count > 0) items.reserve(static_cast<std::size_t>(count));
    DoderoLauncherCModFeature f;
    for (int i = 0; i < count; ++i) {
        // The same record is reused for each index, so it is cleared to keep one feature's values
        // out of the next.
        std::memset(&f, 0, sizeof f);
        if (p->feature_get(p->user_data, i, &f) == 0) continue;
        terminate(&f);
        if (launcher_mod_feature_listed(p, &f) == 0) continue;
        if (quick_only && f.quick_visible == 0) continue;
        // Added before the search test, in the provider's order. The page uses this to keep a
        // selection that the search hides.
        listed.push_back(i);
        if (!q.empty() && !mod_feature_matches(q.c_str(), f)) continue;
        items.push_back({i, f});
    }
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    return true;
}

// Asks the provider to switch one feature and reports a refusal in the status line. A missing
// callback, a model that may not open mods and a feature that is not listed take the same failure
// path.
void change_mod_feature(LauncherModel* model, const DoderoLauncherCModFeature& feature, bool enable) {
    if (model == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    bool ok = false;
    if (p != nullptr && p->feature_enable != nullptr && launcher_model_can_open_mods(model) &&
        launcher_mod_feature_listed(p, &feature) != 0)
        ok = p->feature_enable(p->user_data, feature.package_id, feature.id, enable ? 1 : 0) != 0;
    if (!ok)
        mod_note_error(model);
    else if (enable)
        prompt_missing_mod_resources(model, feature.package_id, feature.id, 0);
    // Runs after a failure too, so the BIOS status is brought up to date in either case.
    mod_after_change(model);
}

// Turns off the enabled features one by one, and on the first refusal turns the ones already
// changed back on. Concealed features are left as they are.
void mod_disable_all_features(LauncherModel* model) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const int count = p->feature_count(p->user_data);
    // All records are copied before the first change, so the loop below does not depend on the
    // provider keeping its indexes while features are switched.
    std::vector<DoderoLauncherCModFeature> all;
    if (count > 0) all.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        DoderoLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (p->feature_get(p->user_data, i, &f) == 0) continue;
        terminate(&f);
        all.push_back(f);
    }
    std::vector<std::size_t> changed;
    bool failed = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Features that are already off must not enter "changed", or the rollback would turn on
        // something the user had off.
        if (launcher_mod_feature_concealed(p, &all[i]) != 0 || all[i].enabled == 0) continue;
        if (p->feature_enable(p->user_data, all[i].package_id, all[i].id, 0) == 0) {
            failed = true;
            break;
        }
        changed.push_back(i);
    }
    if (!failed) {
        mod_after_change(model);
        std::snprintf(model->mod_status, sizeof model->mod_status, "%s",
                      tr("All mod features disabled. Changes apply on PLAY."));
        return;
    }
    // The reason is copied out before the rollback, because the enable calls below go to the same
    // provider and may replace its error text.
    char reason[256] = "";
    if (p->error != nullptr)
        if (const char* e = p->error(p->user_data)) std::snprintf(reason, sizeof reason, "%s", e);
    // Undone in reverse order. If features 0 and 1 were turned off and 2 refused, 1 is enabled
    // again first and then 0. The results are ignored, and the status keeps the first failure.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        p->feature_enable(p->user_data, all[*it].package_id, all[*it].id, 1);
    if (reason[0] != '\0')
        std::snprintf(model->mod_status, sizeof model->mod_status, "%s", reason);
    else
        mod_note_error(model);
}

// Draws the toolbar, settles the selection and then draws the list and the details from the same
// cache. The selection is corrected before either of them reads it.
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme) {
    if (model == nullptr || model->mod_provider == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (!features_offered(p)) return;
    const int count = p->feature_count(p->user_data);
    draw_mod_install_button(model);
    ImGui::SameLine();
    if (ui_button(tr("Disable all"), ImVec2(0.0f, 0.0f))) mod_disable_all_features(model);
    ui_item_tooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", model->mod_search,
                             sizeof model->mod_search);
    if (model->mod_status[0] != '\0') {
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.warn));
        ui_text_wrapped(model->mod_status);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    // Keeps the index in range after features went away: with 3 left, a selection of 5 becomes 2.
    if (count < 1)
        model->mod_selected_feature = 0;
    else if (model->mod_selected_feature >= count)
        model->mod_selected_feature = count - 1;
    ModFeatureCache& cache = page_cache();
    // Called after the search box, so text typed in this frame already filters the list drawn
    // below.
    cache.refresh(p, model->mod_search, false);
    // An index in range can still belong to a hidden feature. The selection then moves to the
    // first row on show, or to the first listed feature if the search leaves no rows.
    if (!cache.listed.empty() && std::find(cache.listed.begin(), cache.listed.end(),
                                           model->mod_selected_feature) == cache.listed.end())
        model->mod_selected_feature = cache.items.empty() ? cache.listed.front() : cache.items.front().index;
    ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
    draw_feature_list(model, theme, cache);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
    draw_feature_detail(model, theme, cache);
    ImGui::EndChild();
}
