// The files and folders a mod feature needs: the picker request for one
// resource, the chained prompt through the required ones without a path,
// and the "Files" section of the feature details.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher_imgui_mods.h"
#include "launcher_imgui_pick.h"
#include "launcher_model.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Two spellings of the format mean a folder. The match is exact and case-sensitive, so any other
// format, an empty one included, goes to the file picker.
bool folder_resource(const DoderoLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}
// Recognised by its description text, not by its format. The answer affects just the status colour
// and the button caption below; which picker opens still depends on the format.
bool texture_pack_resource(const DoderoLauncherCModResource& r) {
    return std::strcmp(r.file_description, "HD texture pack") == 0;
}

// Forces a zero into the last byte of each text array that a provider filled, so that strcmp, %s
// and the character loops stop inside the array. Call it right after feature_resource_get
// succeeds, before any of the texts is read. Shorter texts are unchanged.
void terminate(DoderoLauncherCModResource* r) {
    r->id[sizeof r->id - 1] = '\0';
    r->label[sizeof r->label - 1] = '\0';
    r->description[sizeof r->description - 1] = '\0';
    r->path[sizeof r->path - 1] = '\0';
    r->status[sizeof r->status - 1] = '\0';
    r->patterns[sizeof r->patterns - 1] = '\0';
    r->file_description[sizeof r->file_description - 1] = '\0';
    r->format[sizeof r->format - 1] = '\0';
}

// Drops bytes below 32 and byte 127, so "a\tb" becomes "ab". The cast matters where char is
// signed: UTF-8 bytes from 128 up would compare as negative and be dropped too, which would break
// accented labels. The text must not be null.
std::string without_controls(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 32 && *c != 127) out += *c;
    return out;
}

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Reports its outcome in mod_status, whether or not the folder opens. The path must first become a
// URL; a nonzero result from launcher_open_url counts as success.
void open_folder(LauncherModel* model, const DoderoLauncherCModResource& r) {
    std::string url, error;
    if (launcher_directory_url(r.path, &url, &error)) {
        if (launcher_open_url(url.c_str()) != 0)
            std::snprintf(model->mod_status, sizeof model->mod_status, "%s opened.", r.label);
        else
            std::snprintf(model->mod_status, sizeof model->mod_status, "Could not open folder: %s",
                          "The system folder opener failed.");
        return;
    }
    // The conversion failed. Its own explanation is preferred, and the general sentence covers the
    // case where it gave none.
    if (!error.empty())
        std::snprintf(model->mod_status, sizeof model->mod_status, "Could not open folder: %s",
                      error.c_str());
    else
        std::snprintf(model->mod_status, sizeof model->mod_status, "%s", tr("Could not open folder."));
}

}  // namespace

// Splits a comma-separated list for the file picker. Empty pieces are dropped, so "*.zip,,*.7z,"
// gives two patterns, and null gives an empty list. Spaces are not trimmed: in "*.zip, *.7z" the
// second pattern starts with a space.
std::vector<std::string> mod_resource_patterns(const char* patterns) {
    std::vector<std::string> out;
    std::string piece;
    const std::string clean = without_controls(patterns != nullptr ? patterns : "");
    for (char c : clean) {
        if (c == ',') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last pattern has no comma after it to push it.
    if (!piece.empty()) out.push_back(piece);
    return out;
}

// Opens one picker and hands a chosen path to the provider. When the provider cannot store paths
// it returns at once, and done is not called. Otherwise done, if given, receives the path and
// whether the provider accepted it. Both ids must be non-null, since they are copied into strings.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const DoderoLauncherCModResource& resource, ModResourceDone done) {
    if (model == nullptr || model->mod_provider == nullptr ||
        model->mod_provider->feature_resource_set_path == nullptr)
        return;
    const DoderoLauncherCModProvider* provider = model->mod_provider;
    // The callback owns copies of these texts because the callers pass a resource that lives on
    // their stack and may be gone when the answer arrives. The model and the provider are captured
    // as plain pointers, so they must outlive the picker.
    const std::string pkg = package_id, feature = feature_id, id = resource.id, label = resource.label;
    PickCallback answer = [model, provider, pkg, feature, id, label, done](const char* path) {
        bool stored = false;
        // A null path means nothing was chosen: nothing is sent to the provider and stored stays
        // false, yet done still runs so that a chain of prompts can react.
        if (path != nullptr) {
            stored = provider->feature_resource_set_path(provider->user_data, pkg.c_str(), feature.c_str(),
                                                         id.c_str(), path) != 0;
            if (stored)
                std::snprintf(model->mod_status, sizeof model->mod_status,
                              "%s verified. Changes apply on PLAY.", label.c_str());
            else
                mod_note_error(model);
        }
        if (done) done(path, stored);
    };
    const std::string title = without_controls(resource.label);
    if (folder_resource(resource)) {
        ui_pick_folder(model, title.c_str(), std::move(answer));
        return;
    }
    const std::string description = without_controls(resource.file_description);
    ui_pick_file(model, title.c_str(), mod_resource_patterns(resource.patterns),
                 description.empty() ? nullptr : description.c_str(), std::move(answer));
}

// Walks the required resources without a path, opening at most one picker per call; the picker's
// callback continues the walk. Say 0 has a path, 1 is missing, 2 is optional and 3 is missing: the
// first call asks for 1, and storing it restarts at 2, which is skipped, so 3 is asked next.
void prompt_missing_mod_resources(LauncherModel* model, const std::string& package_id,
                                  const std::string& feature_id, int start) {
    if (model == nullptr || model->mod_provider == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user_data, package_id.c_str(), feature_id.c_str());
    for (int i = start < 0 ? 0 : start; i < n; ++i) {
        DoderoLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (p->feature_resource_get(p->user_data, package_id.c_str(), feature_id.c_str(), i, &r) == 0)
            continue;
        terminate(&r);
        // Optional resources are not prompted for, and a required one that already has a path is
        // left alone.
        if (r.required == 0 || r.path[0] != '\0') continue;
        const std::string label = r.label;
        pick_mod_feature_resource(model, package_id.c_str(), feature_id.c_str(), r,
                                  [model, package_id, feature_id, i, label](const char* path, bool stored) {
                                      // Only a stored path moves the chain on. A null path ends it
                                      // with a hint about where to finish, and a path the provider
                                      // refused ends it too, without replacing what mod_note_error
                                      // reported.
                                      if (stored) {
                                          prompt_missing_mod_resources(model, package_id, feature_id, i + 1);
                                      } else if (path == nullptr) {
                                          std::snprintf(model->mod_status, sizeof model->mod_status,
                                                        "%s not selected. Select it under Files before PLAY.",
                                                        label.c_str());
                                      }
                                  });
        // Leaving here keeps a second picker from being opened on top of the first; later
        // resources wait for the callback.
        return;
    }
}

// Draws one block per resource and asks the provider afresh on every call, so a changed path or
// status shows the next time. It checks no pointers itself: the caller must have a provider with
// the count, get and set_path functions.
void draw_mod_feature_files(LauncherModel* model, const LauncherTheme& theme, const char* package_id,
                            const char* feature_id) {
    const DoderoLauncherCModProvider* p = model->mod_provider;
    const int n = p->feature_resource_count(p->user_data, package_id, feature_id);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ui_text_colored(theme.accent, tr("Files"));
    for (int i = 0; i < n; ++i) {
        DoderoLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        if (p->feature_resource_get(p->user_data, package_id, feature_id, i, &r) == 0) continue;
        terminate(&r);
        // Several rows carry the same button captions, and ImGui tells widgets apart by id, so
        // each row is scoped by its resource id. A failed read skips the row before this push,
        // which keeps push and pop paired.
        ImGui::PushID(r.id);
        const bool folder = folder_resource(r), pack = texture_pack_resource(r), has_path = r.path[0] != '\0';
        if (r.required != 0) {
            ui_text(r.label);
        } else {
            char line[200];
            std::snprintf(line, sizeof line, "%s %s", r.label, tr("(optional)"));
            ui_text(line);
        }
        if (r.description[0] != '\0') ui_text_wrapped(r.description);
        const char* status = r.status[0] != '\0' ? r.status : tr("Not selected");
        // Starts as a warning and is softened from there. A ready resource gets green for a
        // texture pack and the heading colour otherwise. A missing optional one is dimmed, as is a
        // status that begins with one of the two "not installed" texts. A required resource with
        // no path and no status therefore shows "Not selected" as a warning.
        LauncherRgba colour = theme.warn;
        if (r.ready != 0)
            colour = pack ? LauncherRgba{0.25f, 0.8f, 0.35f, 1.0f} : theme.heading;
        else if (starts_with(status, "Not installed") || starts_with(status, "No texture pack installed") ||
                 (r.required == 0 && !has_path))
            colour = theme.text_dim;
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
        ui_text_wrapped(status);
        ImGui::PopStyleColor();
        if (has_path) {
            // Finds the part after the last slash of either kind, so "mods/hd/pack" shows "pack";
            // the tooltip keeps the full path.
            const char* last = r.path;
            for (const char* c = r.path; *c; ++c)
                if (*c == '/' || *c == '\\') last = c + 1;
            ui_text_colored(theme.text_dim, last);
            ui_item_tooltip(r.path);
        }
        // The texture pack caption wins over the folder and file ones and stays the same once a
        // path is set.
        const char* button = pack     ? "Select Texture Pack Folder"
                             : folder ? (has_path ? "Change folder" : "Select folder")
                                      : (has_path ? "Change file" : "Select file");
        // No done callback, so a pick made here does not lead on to the next missing resource.
        if (ui_button(tr(button), ImVec2(0.0f, 0.0f)))
            pick_mod_feature_resource(model, package_id, feature_id, r, nullptr);
        // Clearing is offered for optional resources alone; a required one can be changed but not
        // emptied from here.
        if (r.required == 0 && has_path) {
            ImGui::SameLine();
            if (ui_button(tr("Clear selection"), ImVec2(0.0f, 0.0f))) {
                if (p->feature_resource_set_path(p->user_data, package_id, feature_id, r.id, "") != 0)
                    std::snprintf(model->mod_status, sizeof model->mod_status,
                                  "%s selection cleared. Changes apply on PLAY.", r.label);
                else
                    mod_note_error(model);
            }
        }
        if (folder && has_path) {
            ImGui::SameLine();
            if (ui_button(tr("Open folder"), ImVec2(0.0f, 0.0f))) open_folder(model, r);
        }
        ImGui::PopID();
        ImGui::Spacing();
    }
}
