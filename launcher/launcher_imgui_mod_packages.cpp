// The "Installed packages" page of the Mods view and the helpers every Mods
// page shares: the package search rule, the author line with its links, the
// opening link, the status line on a provider failure, the install button
// and the load-error block.

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_imgui_mods.h"
#include "launcher_imgui_pick.h"
#include "launcher_model.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

void set_mod_status(LauncherModel* model, const char* text) {
    std::snprintf(model->mod_status, sizeof model->mod_status, "%s", text);
}

// Changes only A to Z and does not depend on the locale. Bytes of multi-byte UTF-8 characters pass
// through unchanged, so accented letters match only in the same case.
void lower_ascii(std::string* s) {
    for (char& c : *s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// True if the provider works with features. The packages page then leaves out the package's own
// switch, its enabled mark and its options, which belong to providers without features.
bool features_mode(const DoderoLauncherCModProvider* p) {
    return p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// A null provider, a null pointer and an empty text all give the default, so the install button
// has a suffix to show and to filter by.
std::string package_extension(const DoderoLauncherCModProvider* p) {
    if (p != nullptr && p->package_extension != nullptr && *p->package_extension != '\0')
        return p->package_extension;
    return ".psxmod";
}

const char* package_file_description(const DoderoLauncherCModProvider* p) {
    if (p != nullptr && p->package_file_description != nullptr && *p->package_file_description != '\0')
        return p->package_file_description;
    return "Tessary mod package (.psxmod)";
}

bool package_listed(const DoderoLauncherCModProvider* p, const DoderoLauncherCModPackage& pkg) {
    return launcher_mod_package_listed(p, pkg.id) != 0;
}

// Clears the record first, so a field that the provider leaves alone reads as 0 or empty. On false
// the record must not be used; both callers check that first.
bool fill_package(const DoderoLauncherCModProvider* p, int index, DoderoLauncherCModPackage* out) {
    std::memset(out, 0, sizeof *out);
    if (p->package_get(p->user_data, index, out) == 0) return false;
    out->name[sizeof out->name - 1] = '\0';
    out->author[sizeof out->author - 1] = '\0';
    out->description[sizeof out->description - 1] = '\0';
    return true;
}

// Draws the editors for a package's own options and stores each change at once. It is reached only
// for providers without the feature callbacks.
void draw_package_options(LauncherModel* model, const LauncherTheme& theme,
                          const DoderoLauncherCModPackage& pkg) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p->option_get == nullptr) return;
    std::string current_group;  // the record has no group: every option sits under none
    for (int i = 0; i < pkg.option_count; ++i) {
        DoderoLauncherCModOption opt;
        std::memset(&opt, 0, sizeof opt);
        if (p->option_get(p->user_data, pkg.id, i, &opt) == 0) continue;
        opt.label[sizeof opt.label - 1] = '\0';
        opt.help[sizeof opt.help - 1] = '\0';
        opt.value[sizeof opt.value - 1] = '\0';
        if (model->mod_search[0] != '\0') {
            // Reuses the package search on a copy whose name and description are the option's
            // label and help. The id and author remain the package's, so a query that matches
            // those keeps all its options, while one that matches only the package name does not.
            DoderoLauncherCModPackage copy = pkg;
            std::snprintf(copy.name, sizeof copy.name, "%s", opt.label);
            std::snprintf(copy.description, sizeof copy.description, "%.510s ", opt.help);
            if (!mod_text_matches(model->mod_search, copy)) continue;
        }
        ImGui::PushID(opt.id);
        char buffer[128];
        // The editors write into this copy, so opt.value keeps the stored value for the
        // comparisons below. Its 128 bytes are the size that write_out expects.
        std::snprintf(buffer, sizeof buffer, "%s", opt.value);
        bool change = false;
        if (opt.type == 0) {
            bool on = std::strcmp(opt.value, "true") == 0;
            if (ui_checkbox(opt.label, &on)) {
                std::snprintf(buffer, sizeof buffer, "%s", on ? "true" : "false");
                change = true;
            }
        } else if (opt.type == 1) {
            ui_text(opt.label);
            ImGui::SameLine(260.0f);
            ImGui::SetNextItemWidth(230.0f);
            // Stays the raw stored value if no choice matches it.
            std::string preview = opt.value;
            for (int k = 0; p->choice_get && k < opt.choice_count; ++k) {
                DoderoLauncherCModChoice c;
                std::memset(&c, 0, sizeof c);
                if (p->choice_get(p->user_data, pkg.id, opt.id, k, &c) == 0) continue;
                // The comparison is limited to the array's width because c.value has not been
                // terminated in this loop.
                if (std::strncmp(c.value, opt.value, sizeof c.value) == 0) {
                    preview = c.label[0] != '\0' ? c.label : c.value;
                    break;
                }
            }
            if (ImGui::BeginCombo("##choice", preview.c_str())) {
                // The callback is part of the loop condition, so without it the list opens empty
                // instead of calling through a null pointer.
                for (int k = 0; p->choice_get && k < opt.choice_count; ++k) {
                    DoderoLauncherCModChoice c;
                    std::memset(&c, 0, sizeof c);
                    if (p->choice_get(p->user_data, pkg.id, opt.id, k, &c) == 0) continue;
                    c.value[sizeof c.value - 1] = '\0';
                    c.label[sizeof c.label - 1] = '\0';
                    const bool selected = std::strcmp(c.value, opt.value) == 0;
                    ImGui::PushID(k);
                    if (ImGui::Selectable(c.label, selected)) {
                        // Picking the choice that is already selected counts as a change too and
                        // is sent to the provider again.
                        std::snprintf(buffer, sizeof buffer, "%s", c.value);
                        change = true;
                    }
                    ImGui::PopID();
                    if (selected) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        } else if (opt.type == 3) {
            change = draw_mod_text_option(opt, buffer);
        } else {
            change = draw_mod_integer_option(opt, buffer);
        }
        if (ImGui::IsItemHovered() && opt.help[0] != '\0') {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(420.0f);
            ImGui::TextUnformatted(opt.help);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        if (change) {
            // A missing callback is reported like a refusal, so a click that stores nothing still
            // leaves a message.
            if (p->set_option == nullptr || p->set_option(p->user_data, pkg.id, opt.id, buffer) == 0)
                mod_note_error(model);
            mod_after_change(model);
        }
        ImGui::PopID();
    }
    (void)theme;
    (void)current_group;
}

// Shows the selected package and its actions. It works on its own copy of the record, so the rest
// of the frame can still read it after the package was removed.
void draw_package_detail(LauncherModel* model, const LauncherTheme& theme) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    const bool features = features_mode(p);
    DoderoLauncherCModPackage pkg;
    // Covers an empty provider, an index that no longer exists and a package that is not listed.
    if (!fill_package(p, model->mod_selected_package, &pkg) || !package_listed(p, pkg)) {
        ui_text_colored(theme.text_dim, tr("Install or select a package to configure it."));
        return;
    }
    ui_text_colored(theme.heading, pkg.name);
    ImGui::SameLine();
    ui_text_colored(theme.text_dim, pkg.version);
    if (pkg.author[0] != '\0')
        draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, theme);
    if (pkg.description[0] != '\0') ui_text_wrapped(pkg.description);
    if (pkg.source_url[0] != '\0') {
        ui_text_colored(theme.text_dim, "Source: ");
        ImGui::SameLine(0.0f, 0.0f);
        draw_mod_link(pkg.source_name[0] != '\0' ? pkg.source_name : "Project page", pkg.source_url, theme);
    }
    if (pkg.license[0] != '\0') {
        char line[96];
        std::snprintf(line, sizeof line, "License: %s", pkg.license);
        ui_text_colored(theme.text_dim, line);
    }
    ImGui::Spacing();
    // With features, each one has its own switch on the other page, so the package has none here.
    if (!features) {
        bool on = pkg.enabled != 0;
        if (ui_checkbox(tr("Enabled"), &on)) {
            if (p->enable == nullptr || p->enable(p->user_data, pkg.id, on ? 1 : 0) == 0)
                mod_note_error(model);
            mod_after_change(model);
        }
    }
    // The version list needs all three callbacks and at least two versions, since with one there
    // is nothing to choose.
    if (p->version_count && p->version_get && p->select && p->version_count(p->user_data, pkg.id) > 1) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(170.0f);
        if (ImGui::BeginCombo("##mod_version", pkg.version)) {
            const int n = p->version_count(p->user_data, pkg.id);
            for (int k = 0; k < n; ++k) {
                DoderoLauncherCModVersion v;
                std::memset(&v, 0, sizeof v);
                if (p->version_get(p->user_data, pkg.id, k, &v) == 0) continue;
                v.version[sizeof v.version - 1] = '\0';
                ImGui::PushID(k);
                // The mark comes from the version record itself and not from a comparison with
                // pkg.version.
                if (ImGui::Selectable(v.version, v.selected != 0)) {
                    if (p->select(p->user_data, pkg.id, v.version) == 0) mod_note_error(model);
                }
                ui_probe_item(0, v.version, true);
                ImGui::PopID();
                if (v.selected != 0) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ui_probe_item(0, "##mod_version", true);
        ui_item_tooltip("Select an installed version (rollback)");
    }
    if (pkg.user_installed_idle != 0) {
        ImGui::SameLine();
        // OpenPopup and BeginPopupModal find each other by this text at the same id level. If one
        // is changed, the other must follow or the question does not open.
        if (ui_button("Remove", ImVec2(0.0f, 0.0f))) ImGui::OpenPopup("Remove mod package?");
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            char question[320];
            std::snprintf(question, sizeof question, "Remove %s %s from this installation?", pkg.name,
                          pkg.version);
            ui_text_wrapped(question);
            if (ui_button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ui_button("Remove", ImVec2(110.0f, 0.0f))) {
                if (p->remove != nullptr && p->remove(p->user_data, pkg.id, pkg.version) != 0) {
                    // Steps back so that the index stays in range when the last entry is removed:
                    // with 3 packages and index 2 selected, it becomes 1. Index 0 stays.
                    if (model->mod_selected_package > 0) --model->mod_selected_package;
                } else {
                    mod_note_error(model);
                }
                // Closes after a failure as well; the reason is then in the page's status line.
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    if (!features && pkg.option_count >= 1) draw_package_options(model, theme, pkg);
}

// Draws the packages that are listed and match the search, and corrects the selection once the
// whole list has been walked.
void draw_package_list(LauncherModel* model, const LauncherTheme& theme) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    const bool features = features_mode(p);
    const int count = p->package_count(p->user_data);
    if (count < 1) {
        ui_text_colored(theme.text_dim, tr("No matching packages."));
        return;
    }
    // These are set before the search test. A search can therefore hide the selected package's row
    // without changing the selection.
    int first_listed = -1;
    bool selected_listed = false;
    bool any_shown = false;
    for (int i = 0; i < count; ++i) {
        DoderoLauncherCModPackage pkg;
        if (!fill_package(p, i, &pkg) || !package_listed(p, pkg)) continue;
        if (first_listed < 0) first_listed = i;
        if (i == model->mod_selected_package) selected_listed = true;
        if (!mod_text_matches(model->mod_search, pkg)) continue;
        any_shown = true;
        ImGui::PushID(i);
        // Name on the first line, version on the second. The enabled mark follows only if the
        // provider has no features, because the package has no switch of its own otherwise.
        char label[196];
        std::snprintf(label, sizeof label, "%s\n%s%s", pkg.name, pkg.version,
                      features ? "" : (pkg.enabled != 0 ? "  [enabled]" : "  [disabled]"));
        if (ImGui::Selectable(label, i == model->mod_selected_package, 0, ImVec2(0.0f, 52.0f)))
            model->mod_selected_package = i;
        ui_probe_item(0, label, true);
        ImGui::PopID();
    }
    if (!any_shown) ui_text_colored(theme.text_dim, tr("No matching packages."));
    // Moves the selection only if the selected package is gone or not listed. If no package is
    // listed at all, the index is left as it is.
    if (first_listed >= 0 && !selected_listed) model->mod_selected_package = first_listed;
}

}  // namespace

// Looks for the query as one substring in the name, id, author and description, ignoring the case
// of ASCII letters. An empty or null query matches each package. The version is not searched.
bool mod_text_matches(const char* query, const DoderoLauncherCModPackage& package) {
    if (query == nullptr || *query == '\0') return true;
    std::string q = query;
    // Reads up to the array's width, so it also works on records whose texts were not terminated.
    auto field = [](const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); };
    std::string hay = field(package.name, sizeof package.name) + " " + field(package.id, sizeof package.id) +
                      " " + field(package.author, sizeof package.author) + " " +
                      field(package.description, sizeof package.description);
    lower_ascii(&q);
    lower_ascii(&hay);
    return hay.find(q) != std::string::npos;
}

// Puts the provider's error text in the status line, or a general message if it has none. Call it
// right after the failed call, before another provider call can replace the text. A null model or
// provider is accepted.
void mod_note_error(LauncherModel* model) {
    if (model == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    const char* e = (p != nullptr && p->error != nullptr) ? p->error(p->user_data) : nullptr;
    if (e == nullptr || *e == '\0') e = "The mod operation failed.";
    std::snprintf(model->mod_status, sizeof model->mod_status, "%.255s", e);
}

// Called after a change to a mod, including a refused one. It refreshes the BIOS status if the
// BIOS can be chosen and there is a function to check it. The model must not be null, unlike in
// mod_note_error.
void mod_after_change(LauncherModel* model) {
    if (model->bios_selectable && model->bios_verify != nullptr) launcher_model_refresh_bios_status(model);
}

bool mod_url_openable(const char* url) {
    if (url == nullptr) return false;
    const bool web = strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
    if (!web) return false;
    for (const char* c = url; *c; ++c)
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) return false;
    return true;
}

// Draws the label as plain text that reacts to a click. An address that cannot be opened is dim,
// keeps the arrow cursor and ignores the click, but its tooltip still shows it.
void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme) {
    const bool openable = mod_url_openable(url);
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(openable ? theme.accent : theme.text_dim));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    ui_probe_item(0, label, openable);
    // The address is always shown before anything opens; only web links open.
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(openable ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_Arrow);
        ui_item_tooltip(url);
    }
    if (openable && ImGui::IsItemClicked(ImGuiMouseButton_Left)) launcher_open_url(url);
}

// Draws the author line piece by piece, with each link name found in the text turned into a link.
// In "Red & Blue" with links for Blue and Red, the first pass finds Red at 0 and moves pos to 3.
// The second finds Blue at 6, draws " & " as text and then the link, and ends at pos 10.
void draw_linkified_mod_author(const char* author, const DoderoLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme) {
    if (author == nullptr || *author == '\0') return;
    ui_text_colored(theme.text_dim, "by: ");
    ImGui::SameLine(0.0f, 0.0f);
    const std::string text = author;
    if (count < 1 || links == nullptr) {
        ui_text_colored(theme.text_dim, author);
        return;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t best = std::string::npos;
        int which = -1;
        for (int k = 0; k < count; ++k) {
            const std::string name(links[k].label, strnlen(links[k].label, sizeof links[k].label));
            // An empty name must be skipped: it would be found at pos with length 0, pos would not
            // advance and the loop would never end.
            if (name.empty() || links[k].url[0] == '\0') continue;
            const std::size_t at = text.find(name, pos);
            // Takes the earliest match, whatever the order of the links. If two names start at the
            // same place, the strict comparison keeps the one that comes first in the array.
            if (at != std::string::npos && at < best) {
                best = at;
                which = k;
            }
        }
        if (which < 0) {
            // No link is left, so the remaining text is drawn in one piece.
            ui_text_colored(theme.text_dim, text.substr(pos).c_str());
            return;
        }
        if (best > pos) {
            ui_text_colored(theme.text_dim, text.substr(pos, best - pos).c_str());
            ImGui::SameLine(0.0f, 0.0f);
        }
        const std::string name(links[which].label, strnlen(links[which].label, sizeof links[which].label));
        const std::string url(links[which].url, strnlen(links[which].url, sizeof links[which].url));
        ImGui::PushID(which);
        draw_mod_link(name.c_str(), url.c_str(), theme);
        ImGui::PopID();
        pos = best + name.size();
        // Returns before SameLine, so whatever the caller draws next starts on a new line.
        if (pos >= text.size()) return;
        ImGui::SameLine(0.0f, 0.0f);
    }
}

// Draws nothing, not even the separator, if the provider cannot report load errors or has none.
void draw_mod_load_errors(LauncherModel* model, const LauncherTheme& theme) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p == nullptr || p->load_error_count == nullptr || p->load_error_get == nullptr) return;
    const int count = p->load_error_count(p->user_data);
    if (count <= 0) return;
    char label[96];
    std::snprintf(label, sizeof label,
                  tr(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
                  count);
    const bool open = ImGui::CollapsingHeader(label, ImGuiTreeNodeFlags_DefaultOpen);
    ui_probe_item(3, label, true);
    if (open) {
        ui_text_colored(theme.text_dim,
                        tr("These are not installed. Fix the manifest and restart, or run: psxmod validate <path>"));
        for (int j = 0; j < count; ++j) {
            DoderoLauncherCModDiagnostic d;
            std::memset(&d, 0, sizeof d);
            // An entry that cannot be read is skipped, although the count in the heading still
            // includes it.
            if (p->load_error_get(p->user_data, j, &d) == 0) continue;
            d.message[sizeof d.message - 1] = '\0';
            d.location[sizeof d.location - 1] = '\0';
            ImGui::PushID(j);
            ui_text_colored(theme.warn, d.message);
            if (d.location[0] != '\0') ui_text_wrapped(d.location);
            ImGui::PopID();
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

// Draws the button and, on a click, opens the file picker. The installation itself happens in the
// callback, once a path arrives.
void draw_mod_install_button(LauncherModel* model) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    const std::string ext = package_extension(p);
    char label[128];
    std::snprintf(label, sizeof label, "%s %.95s", tr("Install"), ext.c_str());
    if (!ui_button(label, ImVec2(0.0f, 0.0f))) return;
    // With the default extension the filter is "*.psxmod". A long extension is cut to 63
    // characters.
    std::vector<std::string> filters{"*" + ext.substr(0, 63)};
    ui_pick_file(model, tr("Install Mod Package"), std::move(filters), package_file_description(p),
                 [model](const char* path) {
                     // A null path means that nothing was chosen, which is no error, so the status
                     // line stays as it was.
                     if (path == nullptr) return;
                     const DoderoLauncherCModProvider* q = model->mod_provider;
                     if (q != nullptr && q->install != nullptr && q->install(q->user_data, path) != 0)
                         set_mod_status(model, tr("Package installed. Changes apply when you press PLAY."));
                     else
                         mod_note_error(model);
                 });
}

// Draws the toolbar with the status line, then the list and the details. Only the two callbacks
// that read packages are required; the rest are tested where they are used.
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme) {
    if (model == nullptr || model->mod_provider == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (p->package_count == nullptr || p->package_get == nullptr) return;
    draw_mod_install_button(model);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300.0f);
    // Edits the same mod_search as the features page, so a search typed on one page also applies
    // on the other.
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", model->mod_search,
                             sizeof model->mod_search);
    if (model->mod_status[0] != '\0') {
        ImGui::SameLine();
        ui_text_colored(theme.warn, model->mod_status);
    }
    ImGui::Spacing();
    ImGui::BeginChild("##mod_list", ImVec2(300.0f, ImGui::GetContentRegionAvail().y), true);
    // The list comes first because it may move the selection, and the details then show the new
    // package in the same frame.
    draw_package_list(model, theme);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
    draw_package_detail(model, theme);
    ImGui::EndChild();
}
