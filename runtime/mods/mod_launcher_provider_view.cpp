// The read side of the launcher's mod provider: counts and getters that copy
// packages, versions, features, options, choices, feature resources and the
// preview's diagnostics from the live store into the launcher's records.
// Each takes the runtime's lock and reads the store as it is at that moment.
#include "mods/mod_launcher_provider_detail.h"

#include "mods/mod_commands.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_detail.h"
#include "mods/mod_texture_install.h"
#include "textures/hd_texture_install_check.h"

#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace TessaryV4::mod_provider_detail {

namespace {

using mod_runtime_detail::state;
using Lock = std::lock_guard<std::recursive_mutex>;

// The helpers in this namespace take no lock of their own. The exported getters hold
// mod_runtime_mutex() before they get here, and pointers taken from the store must not be kept
// past that lock.
ModPackageManager& store() { return state().store; }

// Serves both the package and the feature record, which share the author_links and
// author_link_count fields. The count is of links copied, not links declared: a package with ten
// links reports 8.
template <typename Record>
void fill_links(Record& out, const ModPackage& package) {
    int n = 0;
    for (const ModAuthorLink& link : package.author_link) {
        // 8 is the length of author_links in both records; a ninth link would write past the
        // array.
        if (n == 8) break;
        copy_text(out.author_links[n].label, link.name);
        copy_text(out.author_links[n].url, link.url);
        ++n;
    }
    out.author_link_count = n;
}

// Counts a feature that is on only implicitly as well. The records' enabled fields ask
// feature_enabled alone, so a feature can show enabled as 0 and still keep its package from being
// idle.
bool feature_on(const std::string& package, const std::string& feature) {
    return store().feature_enabled(package, feature) || store().feature_implicitly_enabled(package, feature);
}

// No feature of the selected package is on, even implicitly.
bool package_idle(const ModPackage& package) {
    for (const ModFeature& f : package.feature) {
        if (feature_on(package.id, f.id)) return false;
    }
    return true;
}

// (package id, feature) of every listed feature, in list order.
std::vector<std::pair<const ModPackage*, const ModFeature*>> listed_features() {
    // In the netplay lobby view, with a profile that names a loading plugin, the list shrinks to
    // the features the profile accepts with a result of exactly 1. A null or empty plugin name
    // leaves the list whole.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    const bool loading_only = mod_runtime_netplay_lobby_view() && profile != nullptr &&
                              profile->loading_plugin != nullptr && profile->loading_plugin[0] != '\0';
    std::vector<std::pair<const ModPackage*, const ModFeature*>> out;
    for (const auto& [id, versions] : store().packages) {
        (void)versions;
        // Only the selected version's features are listed, and a package without one adds nothing.
        // The pairs point into the store, so they are good only under the caller's lock.
        const ModPackage* package = store().selected_package(id);
        if (package == nullptr) continue;
        for (const ModFeature& f : package->feature) {
            if (loading_only && psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str()) != 1) continue;
            out.emplace_back(package, &f);
        }
    }
    return out;
}

// Looks the value up by option id alone, so options of two features that share an id read one
// stored value here. Without a stored value the manifest's default is used.
std::string selected_value(const std::string& package_id, const ModOption& option) {
    const auto sel = store().selections.find(package_id);
    if (sel != store().selections.end()) {
        const auto v = sel->second.values.find(option.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return option.default_value;
}

// The package view reads package-level values; the feature view reads the
// feature's own.
struct View {
    // A default-made View is the package view; feature must be set whenever feature_view is true,
    // since value() then passes it to the store.
    bool feature_view = false;
    std::string feature;
    std::string value(const ModPackage& package, const ModOption& option) const {
        return feature_view ? store().feature_option_value(package.id, feature, option.id)
                            : selected_value(package.id, option);
    }
};

void fill_option(const ModPackage& package, const ModOption& option, const View& view,
                 DoderoLauncherCModOption* out) {
    *out = DoderoLauncherCModOption{};
    copy_text(out->id, option.id);
    copy_text(out->label, option.label);
    copy_text(out->help, option.description);
    copy_text(out->group, option.group);
    copy_text(out->value, view.value(package, option));
    copy_text(out->default_value, option.default_value);
    const int type = static_cast<int>(option.type);
    // The record knows three types, so a value other than 0 or 1 goes out as 2, the integer type.
    out->type = type == 0 || type == 1 ? type : 2;
    out->minimum = option.min;
    out->maximum = option.max;
    out->step = option.step;
    out->choice_count = static_cast<int32_t>(option.choice.size());
    // The controlling option is sought within the same feature, because ids repeat across
    // features. Its value is read through the same view as this option's, and the text "true"
    // disables. If it isn't found, disabled stays at the zero set above.
    if (!option.disabled_by.empty()) {
        for (const ModOption& other : package.option) {
            if (other.feature == option.feature && other.id == option.disabled_by) {
                out->disabled = view.value(package, other) == "true" ? 1 : 0;
                break;
            }
        }
    }
}

// A diagnostic concerns a pair of features, so it matches from either side and shows up under
// both.
bool names(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
    return (d.package_id == package && d.feature_id == feature) ||
           (d.other_package_id == package && d.other_feature_id == feature);
}

// Both the resource count and the resource getter go through this filter, which keeps their
// indexes in step. Hidden resources and those not active for the feature take no index.
std::vector<const ModResource*> listed_resources(const ModPackage& package, const std::string& feature) {
    std::vector<const ModResource*> out;
    for (const ModResource& r : package.resource) {
        if (r.feature == feature && !r.hidden && store().feature_resource_active(package.id, feature, r.id))
            out.push_back(&r);
    }
    return out;
}

const ModOption* find_option(const ModPackage& package, const char* feature, const char* option) {
    for (const ModOption& o : package.option) {
        if ((feature == nullptr || o.feature == feature) && o.id == option) return &o;
    }
    return nullptr;
}

}  // namespace

int package_count(void*) {
    Lock lock(mod_runtime_mutex());
    return static_cast<int>(store().packages.size());
}

int package_get(void*, int index, DoderoLauncherCModPackage* out) {
    Lock lock(mod_runtime_mutex());
    // Failed checks return before the record is zeroed, so the caller's record is left as it was.
    if (out == nullptr || index < 0 || index >= static_cast<int>(store().packages.size())) return 0;
    // The index is a position in the store's own iteration order, reached by stepping from the
    // start.
    auto it = store().packages.begin();
    std::advance(it, index);
    const ModPackage* p = store().selected_package(it->first);
    // package_count includes packages with no selected version, so a 0 here can fall in the middle
    // of the range. A caller should skip that index rather than end its loop.
    if (p == nullptr) return 0;
    *out = DoderoLauncherCModPackage{};
    copy_text(out->id, p->id);
    copy_text(out->version, p->version);
    copy_text(out->name, p->name);
    copy_text(out->author, p->author);
    fill_links(*out, *p);
    copy_text(out->description, p->description);
    copy_text(out->license, p->license);
    copy_text(out->source_name, p->source_name);
    copy_text(out->source_url, p->source_url);
    // One explicitly enabled feature is enough to mark the package enabled.
    for (const ModFeature& f : p->feature) {
        if (store().feature_enabled(p->id, f.id)) out->enabled = 1;
    }
    // Covers the options of all features together, which is the index range option_get accepts.
    out->option_count = static_cast<int32_t>(p->option.size());
    out->user_installed_idle = package_idle(*p) && p->origin == ModPackageOrigin::installed ? 1 : 0;
    return 1;
}

int version_count(void*, const char* package) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr) return 0;
    const auto it = store().packages.find(package);
    return it == store().packages.end() ? 0 : static_cast<int>(it->second.size());
}

int version_get(void*, const char* package, int index, DoderoLauncherCModVersion* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || out == nullptr || index < 0) return 0;
    const auto found = store().packages.find(package);
    if (found == store().packages.end() || index >= static_cast<int>(found->second.size())) return 0;
    auto it = found->second.begin();
    std::advance(it, index);
    // May be null when no version is selected; then no version is marked as selected.
    const ModPackage* selected = store().selected_package(package);
    *out = DoderoLauncherCModVersion{};
    copy_text(out->version, it->first);
    const bool is_selected = selected != nullptr && selected->version == it->first;
    out->selected = is_selected ? 1 : 0;
    const bool installed = it->second.origin == ModPackageOrigin::installed;
    // package_idle looks at the selected version, so only that one has to be idle; others need
    // only be user installed. With 1.0 and 1.1 both installed and 1.1 selected with a feature on,
    // 1.0 gets 1 and 1.1 gets 0.
    out->user_installed_idle = (is_selected ? installed && package_idle(*selected) : installed) ? 1 : 0;
    return 1;
}

int feature_count(void*) {
    Lock lock(mod_runtime_mutex());
    // The lock is released between calls, so this count can be out of date when feature_get runs;
    // the getter builds the list again and checks the index against it.
    return static_cast<int>(listed_features().size());
}

int feature_get(void*, int index, DoderoLauncherCModFeature* out) {
    Lock lock(mod_runtime_mutex());
    if (out == nullptr || index < 0) return 0;
    const auto list = listed_features();
    if (index >= static_cast<int>(list.size())) return 0;
    const ModPackage& p = *list[static_cast<std::size_t>(index)].first;
    const ModFeature& f = *list[static_cast<std::size_t>(index)].second;
    *out = DoderoLauncherCModFeature{};
    copy_text(out->id, f.id);
    copy_text(out->package_id, p.id);
    copy_text(out->package_version, p.version);
    copy_text(out->package_name, p.name);
    copy_text(out->name, f.name);
    // A feature without an author of its own shows the package's; links and source are always the
    // package's.
    copy_text(out->author, f.author.empty() ? p.author : f.author);
    fill_links(*out, p);
    copy_text(out->description, f.description);
    copy_text(out->source_name, p.source_name);
    copy_text(out->source_url, p.source_url);
    copy_text(out->group, f.group);
    out->hidden = f.hidden ? 1 : 0;
    out->quick_visible = store().quick_visible(p.id, f.id) ? 1 : 0;
    out->channel = static_cast<int32_t>(f.channel);
    out->enabled = store().feature_enabled(p.id, f.id) ? 1 : 0;
    // Either the manifest's vsync "off" or the runtime's own answer for this feature sets the
    // flag.
    out->forces_vsync = f.vsync_off || mod_runtime_vsync_forced(p.id, f.id) ? 1 : 0;
    // Counts this feature's options only, giving the index range for feature_option_get.
    for (const ModOption& o : p.option) {
        if (o.feature == f.id) ++out->option_count;
    }
    // Only the first matching diagnostic fits in the record; diagnostic_count and diagnostic_get
    // give the full set. These come from the last resolution, not from a new one.
    for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics) {
        if (!names(d, p.id, f.id)) continue;
        out->has_diagnostic = 1;
        copy_text(out->diagnostic, d.message);
        break;
    }
    return 1;
}

int option_get(void*, const char* package, int index, DoderoLauncherCModOption* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || out == nullptr || index < 0) return 0;
    const ModPackage* p = store().selected_package(package);
    if (p == nullptr || index >= static_cast<int>(p->option.size())) return 0;
    // The index runs over the options of all features in manifest order, and the empty View reads
    // package-level values.
    fill_option(*p, p->option[static_cast<std::size_t>(index)], View{}, out);
    return 1;
}

int feature_option_get(void*, const char* package, const char* feature, int index,
                       DoderoLauncherCModOption* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0) return 0;
    const ModPackage* p = store().selected_package(package);
    if (p == nullptr) return 0;
    for (const ModOption& o : p->option) {
        if (o.feature != feature) continue;
        // index counts down on this feature's options only. For index 1 and options of features f,
        // g, f, the first lowers it to 0, the second is skipped and the third is returned.
        if (index-- == 0) {
            fill_option(*p, o, View{true, feature}, out);
            return 1;
        }
    }
    return 0;
}

int choice_get(void*, const char* package, const char* option, int index, DoderoLauncherCModChoice* out) {
    // Takes no lock itself, as the call it forwards to does.
    return feature_choice_get(nullptr, package, nullptr, option, index, out);
}

// With a null feature, the first option of that id in any feature.
int feature_choice_get(void*, const char* package, const char* feature, const char* option, int index,
                       DoderoLauncherCModChoice* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || option == nullptr || out == nullptr || index < 0) return 0;
    const ModPackage* p = store().selected_package(package);
    const ModOption* o = p ? find_option(*p, feature, option) : nullptr;
    if (o == nullptr || index >= static_cast<int>(o->choice.size())) return 0;
    *out = DoderoLauncherCModChoice{};
    copy_text(out->value, o->choice[static_cast<std::size_t>(index)].value);
    copy_text(out->label, o->choice[static_cast<std::size_t>(index)].label);
    return 1;
}

int diagnostic_count(void*, const char* package, const char* feature) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || feature == nullptr) return 0;
    int n = 0;
    for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics)
        n += names(d, package, feature);
    return n;
}

int diagnostic_get(void*, const char* package, const char* feature, int index,
                   DoderoLauncherCModDiagnostic* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0) return 0;
    for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics) {
        // The order of the two tests matters: index drops only for diagnostics that name this
        // feature, so it counts matches rather than list positions.
        if (!names(d, package, feature) || index-- != 0) continue;
        *out = DoderoLauncherCModDiagnostic{};
        out->severity = 2;
        copy_text(out->location, d.resource);
        copy_text(out->message, d.message);
        // The record carries the opposite side of the pair. For a diagnostic between A/x and B/y,
        // asking about B/y reports A/x, and asking about A/x reports B/y.
        const bool first_side = d.package_id == package && d.feature_id == feature;
        copy_text(out->package_id, first_side ? d.other_package_id : d.package_id);
        copy_text(out->feature_id, first_side ? d.other_feature_id : d.feature_id);
        return 1;
    }
    return 0;
}

int feature_resource_count(void*, const char* package, const char* feature) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || feature == nullptr) return 0;
    const ModPackage* p = store().selected_package(package);
    return p ? static_cast<int>(listed_resources(*p, feature).size()) : 0;
}

int feature_resource_get(void*, const char* package, const char* feature, int index,
                         DoderoLauncherCModResource* out) {
    Lock lock(mod_runtime_mutex());
    if (package == nullptr || feature == nullptr || out == nullptr || index < 0) return 0;
    const ModPackage* p = store().selected_package(package);
    if (p == nullptr) return 0;
    const auto list = listed_resources(*p, feature);
    if (index >= static_cast<int>(list.size())) return 0;
    const ModResource& r = *list[static_cast<std::size_t>(index)];
    *out = DoderoLauncherCModResource{};
    copy_text(out->id, r.id);
    copy_text(out->label, r.label);
    copy_text(out->description, r.description);
    const fs::path path = store().feature_resource_path(package, feature, r.id);
    copy_text(out->path, path.string());
    copy_text(out->patterns, r.file_patterns);
    copy_text(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    copy_text(out->format, r.format);
    // With no path chosen, ready keeps its zero.
    if (path.empty()) {
        copy_text(out->status, "Not selected");
    } else {
        // The error_code overloads make an unreadable path count as missing instead of throwing
        // out through the function table.
        std::error_code ec;
        const bool folder = r.format == "directory" || r.format == "folder";
        const bool ready = folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec);
        out->ready = ready ? 1 : 0;
        copy_text(out->status, ready ? "Selected" : "Selected path is missing");
    }
    // A texture resource is judged by the install check instead, which replaces the status and
    // ready set above, including those for an empty path.
    if (!r.texture_game_id.empty()) {
        // The line break keeps id and path apart, so id AB with path C and id A with path BC get
        // different keys.
        const std::string key = r.texture_game_id + "\n" + path.string();
        auto& cache = texture_install_status();
        auto it = cache.find(key);
        // The check runs once per key, under the runtime's lock, and its verdict and message are
        // reused. A folder that changes at the same path keeps its old verdict for as long as the
        // entry stays in the cache.
        if (it == cache.end()) {
            char root[4096] = "";
            char message[1024] = "";
            const bool valid =
                gpu_hd_textures_validate_install(path.string().c_str(), r.texture_game_id.c_str(), root,
                                                 sizeof root, message, sizeof message) != 0;
            it = cache.emplace(key, std::make_pair(valid, std::string(message))).first;
        }
        copy_text(out->status, it->second.second);
        out->ready = it->second.first ? 1 : 0;
    }
    return 1;
}

}  // namespace TessaryV4::mod_provider_detail
