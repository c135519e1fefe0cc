// The Mods view's pages: installed packages, the option editors, the
// features page, the files a feature needs and the Quick Mods list, plus the
// helpers they share (search rule, author line, status on failure, list
// order). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher_imgui_internal.h"
#include "launcher_records.h"

// ---- shared helpers --------------------------------------------------------
bool mod_text_matches(const char* query, const DoderoLauncherCModPackage& package);
void mod_note_error(LauncherModel* model);
void draw_linkified_mod_author(const char* author, const DoderoLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme);
// A link labelled `label` that opens `url`; the URL is shown on hover and
// only http and https URLs are ever handed to the opener.
void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme);
bool mod_url_openable(const char* url);
// After a mod change: the BIOS status is evaluated again when the game
// takes a BIOS and a verifier is present, since mods may change what fits.
void mod_after_change(LauncherModel* model);

// ---- packages page ---------------------------------------------------------
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
// The install button of both pages with its picker and status text.
void draw_mod_install_button(LauncherModel* model);
// The packages the provider could not load, above the Mods pages (nothing
// when it reports none).
void draw_mod_load_errors(LauncherModel* model, const LauncherTheme& theme);

// ---- option editors --------------------------------------------------------
// The stored text of an integer option as a number: not a whole decimal
// number gives `min`, empty gives 0.
std::int64_t mod_integer_parse(const char* value, std::int64_t min);
// Limited to max, then to min, then snapped down to the step grid at min.
std::int64_t mod_integer_commit_value(std::int64_t value, std::int64_t min, std::int64_t max,
                                      std::int64_t step);
bool draw_mod_integer_option(const DoderoLauncherCModOption& option, char* out);
bool draw_mod_text_option(const DoderoLauncherCModOption& option, char* out);
void draw_mod_feature_option(LauncherModel* model, const DoderoLauncherCModFeature& feature,
                             const DoderoLauncherCModOption& option);

// ---- features page ---------------------------------------------------------
struct ModFeatureListItem {
    int index;
    DoderoLauncherCModFeature feature;
};
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
bool mod_feature_matches(const char* query, const DoderoLauncherCModFeature& feature);
void change_mod_feature(LauncherModel* model, const DoderoLauncherCModFeature& feature, bool enable);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
// Turns every visible enabled feature off; on the first failure the ones it
// turned off are turned on again and the reason is shown.
void mod_disable_all_features(LauncherModel* model);

// ---- resources -------------------------------------------------------------
using ModResourceDone = std::function<void(const char* path, bool stored)>;
// The picker patterns of a resource: comma-separated, empty pieces dropped,
// control characters removed.
std::vector<std::string> mod_resource_patterns(const char* patterns);
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const DoderoLauncherCModResource& resource, ModResourceDone done);
void prompt_missing_mod_resources(LauncherModel* model, const std::string& package_id,
                                  const std::string& feature_id, int start);
void draw_mod_feature_files(LauncherModel* model, const LauncherTheme& theme, const char* package_id,
                            const char* feature_id);

// ---- quick mods ------------------------------------------------------------
void draw_quick_mods(LauncherModel* model, const LauncherTheme& theme);
