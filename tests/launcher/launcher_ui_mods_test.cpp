// The Mods view pages over a fixture mod catalogue in a headless ImGui frame:
// the option editors' commit rules, the package search and author line,
// install, versions and removal, the features list order, search and
// "Disable all", the chained prompt for a feature's files, Quick Mods, and
// the links that may be opened.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_imgui_mods.h"
#include "launcher/launcher_imgui_pick.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

// One file or folder a feature needs, kept as strings that c_resource_get copies into the
// provider's fixed arrays. Rows written with three values stay required, since required defaults
// to 1; the "opt" row of the files test passes 0.
struct ModResource {
    std::string id, path, format;
    int required = 1;
};

// The state behind the provider callbacks. They ignore their context pointer and use the single
// g_cat, so a test prepares a situation by editing fields here and reads the logs back afterwards.
struct Catalogue {
    std::vector<DoderoLauncherCModPackage> packages;
    // Runs parallel to packages: c_version_count uses the package's index here without a check of
    // its own, so a test that fills packages must fill this to the same length.
    std::vector<int> versions;  // installed versions per package
    std::vector<DoderoLauncherCModFeature> features;
    std::vector<ModResource> resources;  // of every feature
    std::vector<DoderoLauncherCModOption> options;  // of every feature
    std::string error;
    int install_result = 1;
    int fail_disable_at = -1;  // feature index whose disable fails
    // Install, remove, enable and set-path calls raise this; select and set-option calls do not. A
    // test that edits the vectors directly after a frame has to raise it itself if the features
    // page is to read them again.
    std::uint64_t revision = 1;
    // Counts the calls to c_feature_get, failed ones included, which lets a test measure how often
    // the list is read.
    int feature_gets = 0;
    // Call logs in call order: installs holds paths, removals package ids, selects
    // "package@version", and enables the feature id with "+" or "-" appended.
    std::vector<std::string> installs, removals, selects, enables;
};
Catalogue g_cat;

// N is deduced from the array itself, so text that is too long is cut and still terminated, and
// passing a plain pointer does not compile. The "%s" keeps percent signs in the text from being
// read as a format.
template <std::size_t N>
void put(char (&dst)[N], const std::string& text) {
    std::snprintf(dst, N, "%s", text.c_str());
}

int c_package_count(void*) { return static_cast<int>(g_cat.packages.size()); }
int c_package_get(void*, int i, DoderoLauncherCModPackage* out) {
    if (i < 0 || i >= static_cast<int>(g_cat.packages.size())) return 0;
    *out = g_cat.packages[static_cast<std::size_t>(i)];
    return 1;
}
int find_package(const char* id) {
    for (std::size_t i = 0; i < g_cat.packages.size(); ++i)
        if (std::strcmp(g_cat.packages[i].id, id) == 0) return static_cast<int>(i);
    // -1 stands for an unknown id; c_version_count turns it into zero versions, which makes
    // c_version_get fail for that package as well.
    return -1;
}
int c_version_count(void*, const char* pkg) {
    const int i = find_package(pkg);
    return i < 0 ? 0 : g_cat.versions[static_cast<std::size_t>(i)];
}
// Versions are made up from the index rather than stored: a count of 3 yields 1.0, 1.1 and 1.2,
// with 1.0 marked as selected. That first one equals the version package() writes into the
// package.
int c_version_get(void*, const char* pkg, int k, DoderoLauncherCModVersion* out) {
    if (k >= c_version_count(nullptr, pkg)) return 0;
    std::snprintf(out->version, sizeof out->version, "1.%d", k);
    out->selected = k == 0 ? 1 : 0;
    return 1;
}
// The path is logged and the revision raised whatever install_result says, so a refused install
// still shows up in installs. The packages vector is not touched.
int c_install(void*, const char* path) {
    g_cat.installs.push_back(path);
    ++g_cat.revision;
    return g_cat.install_result;
}
// Logs the package but leaves it in packages, so the package count is the same after a removal. A
// selection that moves from 2 to 1 therefore comes from the UI's own step down and not from
// clamping to a shorter list.
int c_remove(void*, const char* pkg, const char*) {
    g_cat.removals.push_back(pkg);
    ++g_cat.revision;
    return 1;
}
int c_select(void*, const char* pkg, const char* version) {
    g_cat.selects.push_back(std::string(pkg) + "@" + version);
    return 1;
}
// The pointer refers to the string inside g_cat and holds until error is next changed or the
// catalogue is reset.
const char* c_error(void*) { return g_cat.error.c_str(); }
int c_feature_count(void*) { return static_cast<int>(g_cat.features.size()); }
int c_feature_get(void*, int i, DoderoLauncherCModFeature* out) {
    // Counted before the range check, so a request past the end is counted too.
    ++g_cat.feature_gets;
    if (i < 0 || i >= static_cast<int>(g_cat.features.size())) return 0;
    *out = g_cat.features[static_cast<std::size_t>(i)];
    return 1;
}
// The package and feature ids are ignored: the one options list answers for whichever feature is
// asked about. The provider has no count callback for options here, so the number comes from the
// feature's option_count.
int c_feature_option_get(void*, const char*, const char*, int i, DoderoLauncherCModOption* out) {
    if (i < 0 || i >= static_cast<int>(g_cat.options.size())) return 0;
    *out = g_cat.options[static_cast<std::size_t>(i)];
    return 1;
}
int c_feature_set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
// Finds the feature by package and id together, then changes its enabled flag in place. An unknown
// pair returns 0 and leaves the log, the error text and the revision alone.
int c_feature_enable(void*, const char* pkg, const char* id, int on) {
    for (std::size_t i = 0; i < g_cat.features.size(); ++i) {
        DoderoLauncherCModFeature& f = g_cat.features[i];
        if (std::strcmp(f.package_id, pkg) != 0 || std::strcmp(f.id, id) != 0) continue;
        // Only switching off can be made to fail; switching the same feature on still works. The
        // refusal returns before the log entry and the revision step, so it is visible only
        // through the return value and the error text.
        if (on == 0 && static_cast<int>(i) == g_cat.fail_disable_at) {
            g_cat.error = std::string(id) + " is needed by another feature.";
            return 0;
        }
        g_cat.enables.push_back(std::string(id) + (on ? "+" : "-"));
        f.enabled = on;
        ++g_cat.revision;
        return 1;
    }
    return 0;
}
int c_resource_count(void*, const char*, const char*) { return static_cast<int>(g_cat.resources.size()); }
// The id doubles as the label, which is why the chained prompt test can expect a picker titled
// "A". The pattern is the same "*.bin" for all resources and reappears as that picker's filter.
int c_resource_get(void*, const char*, const char*, int i, DoderoLauncherCModResource* out) {
    if (i < 0 || i >= static_cast<int>(g_cat.resources.size())) return 0;
    const ModResource& r = g_cat.resources[static_cast<std::size_t>(i)];
    put(out->id, r.id);
    put(out->label, r.id);
    put(out->path, r.path);
    put(out->format, r.format);
    put(out->patterns, "*.bin");
    out->required = r.required;
    return 1;
}
// Matches on the resource id alone and stops at the first hit, so ids within one test's list must
// differ. An empty path is stored like any other.
int c_resource_set_path(void*, const char*, const char*, const char* id, const char* path) {
    for (ModResource& r : g_cat.resources)
        if (r.id == id) {
            r.path = path;
            ++g_cat.revision;
            return 1;
        }
    return 0;
}
std::uint64_t c_revision(void*) { return g_cat.revision; }

// The value-initialised struct leaves the fields not set here as zero or empty text, so a test
// fills in just what it is about, such as the author and description for the search.
DoderoLauncherCModPackage package(const char* id, const char* name) {
    DoderoLauncherCModPackage p{};
    put(p.id, id);
    put(p.name, name);
    put(p.version, "1.0");
    p.user_installed_idle = 1;
    return p;
}

// Features start disabled, hidden from Quick Mods and without options, because the struct is
// zeroed first. In the search test, channel 1 answers to "Experimental" and channel 2 to "dev".
DoderoLauncherCModFeature feature(const char* pkg, const char* id, const char* group, const char* name,
                                  int channel = 0) {
    DoderoLauncherCModFeature f{};
    put(f.package_id, pkg);
    put(f.id, id);
    put(f.group, group);
    put(f.name, name);
    f.channel = channel;
    return f;
}

class ModsUi : public ::testing::Test {
protected:
    void SetUp() override {
        // The catalogue and the picker are globals, so without this reset the logs, flags or an
        // open picker of one test would carry over into the next.
        g_cat = Catalogue{};
        g_picker = BuiltinPickerState{};
        provider.package_count = c_package_count;
        provider.package_get = c_package_get;
        provider.version_count = c_version_count;
        provider.version_get = c_version_get;
        provider.install = c_install;
        provider.remove = c_remove;
        provider.select = c_select;
        provider.error = c_error;
        provider.feature_count = c_feature_count;
        provider.feature_get = c_feature_get;
        provider.feature_option_get = c_feature_option_get;
        provider.feature_set_option = c_feature_set_option;
        provider.feature_enable = c_feature_enable;
        provider.feature_resource_count = c_resource_count;
        provider.feature_resource_get = c_resource_get;
        provider.feature_resource_set_path = c_resource_set_path;
        provider.revision = c_revision;
        // The model keeps a pointer to the fixture's provider, so a test may change its members
        // later, as the load error test does, without setting this again.
        m.model->mod_provider = &provider;
        m.ready_disc();
    }
    void TearDown() override { g_picker = BuiltinPickerState{}; }
    // The install button's picker is the built-in one.
    ui_test::NoDesktop no_desktop;

    // Wraps page code in a window with a fixed place and size, so positions probed in one frame
    // still hold in the next, and NoMove keeps a press from dragging it. The body is copied, but
    // what it captures by reference must outlive the returned callable. As the return type is
    // deduced, this has to stay above packages(), features() and quick().
    auto in_window(std::function<void()> body) {
        return [body] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(1200.0f, 760.0f));
            ImGui::Begin("mods_test", nullptr, ImGuiWindowFlags_NoMove);
            body();
            ImGui::End();
        };
    }
    auto packages() {
        return in_window([this] { draw_mod_packages(m.model.get(), ui.theme); });
    }
    auto features() {
        return in_window([this] { draw_mod_features(m.model.get(), ui.theme); });
    }
    auto quick() {
        return in_window([this] { draw_quick_mods(m.model.get(), ui.theme); });
    }
    // Clicks the last control drawn with the label (a popup's button comes
    // after the one that opened it).
    template <class Draw>
    void click_last(const std::string& label, Draw draw) {
        // Draws once first so that ui.items describes the current screen, including a popup opened
        // by the click before.
        ui.frame(draw);
        const ui_test::Probed* hit = nullptr;
        // No early exit: the loop runs on so that the last match wins. With the page's and the
        // popup's "Remove" both drawn, the popup's is the one kept.
        for (const auto& p : ui.items)
            if (p.kind == 0 && p.label == label) hit = &p;
        // A fatal assertion leaves just this helper, not the calling test, so callers check the
        // effect of the click themselves.
        ASSERT_NE(hit, nullptr) << label;
        // The centre is worked out now because hit points into ui.items, which the next frame
        // replaces.
        const ImVec2 at(hit->x + hit->w * 0.5f, hit->y + hit->h * 0.5f);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        // One frame with the mouse merely resting on the control, then one with the button down
        // and one with it up. ImGui recognises a click by the change of the button state between
        // frames, so setting and clearing it within one frame would go unseen.
        ui.frame(draw);
        io.MouseDown[0] = true;
        ui.frame(draw);
        io.MouseDown[0] = false;
        ui.frame(draw);
    }
    // Labels of the last drawn frame, in drawing order. In these tests kind 0 marks controls and
    // kind 3 plain text.
    std::vector<std::string> labels(int kind) const {
        std::vector<std::string> out;
        for (const auto& p : ui.items)
            if (p.kind == kind) out.push_back(p.label);
        return out;
    }

    Headless ui;
    PsxModel m;
    DoderoLauncherCModProvider provider{};
};

// The grid starts at min, not at zero, and values snap downwards. For 3 to 20 in steps of 4 the
// grid is 3, 7, 11, 15, 19: a typed 10 lies 7 above min, which holds one whole step, giving 7
// although 11 is nearer. A typed 20 gives 19, so the maximum itself may be out of reach. Steps of
// zero or less leave 7 as it is. In the last row the span from min to max does not fit a signed
// 64-bit value, so the arithmetic must not overflow there.
TEST(ModOptionEditors, IntegerCommitsAreBoundedAndSnappedToTheStepGrid) {
    struct Case {
        std::int64_t min, max, step, typed, expected;
    } cases[] = {
        {0, 100, 5, 42, 40},
        {0, 100, 5, 250, 100},
        {0, 100, 5, -7, 0},
        {3, 20, 4, 10, 7},
        {3, 20, 4, 20, 19},
        {0, 10, 0, 7, 7},
        {0, 10, -3, 7, 7},
        {5, 1, 1, 3, 5},                                       // min wins
        {INT64_MIN, INT64_MAX, 10, INT64_MAX, INT64_MAX - 5},  // grid ends in 8 and 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_integer_commit_value(c.typed, c.min, c.max, c.step), c.expected)
            << c.min << "/" << c.max << "/" << c.step << " typed " << c.typed;
    // The whole text has to be a number that fits: letters, a trailing "x" and an overflow all
    // return the fallback 3. Empty text is different and counts as 0, which the typed integer test
    // relies on for its first shown value.
    EXPECT_EQ(mod_integer_parse("abc", 3), 3);
    EXPECT_EQ(mod_integer_parse("12x", 3), 3);
    EXPECT_EQ(mod_integer_parse("99999999999999999999", 3), 3);
    EXPECT_EQ(mod_integer_parse("", 3), 0);
    EXPECT_EQ(mod_integer_parse("-42", 3), -42);
}

TEST_F(ModsUi, IntegerPlusCommitsAtOnceAndShowsTheMinimumForText) {
    DoderoLauncherCModOption opt{};
    put(opt.id, "speed");
    put(opt.label, "Speed");
    put(opt.value, "abc");
    opt.type = 2;
    opt.minimum = 3;
    opt.maximum = 20;
    opt.step = 4;
    char out[128] = "";
    bool committed = false;
    // The draw call stands left of the || on purpose: once committed is true, the other order
    // would skip drawing the editor. The flag gathers over the several frames that one click
    // takes.
    auto draw = in_window([&] { committed = draw_mod_integer_option(opt, out) || committed; });
    ui.frame(draw);
    EXPECT_FALSE(committed);  // drawing alone never commits
    ui.click(0, "+", draw);
    EXPECT_TRUE(committed);
    EXPECT_STREQ(out, "7");  // "abc" loads as the minimum 3, one step up
}

TEST_F(ModsUi, TypedIntegerCommitsOnlyWhenTheFieldIsLeft) {
    DoderoLauncherCModOption opt{};
    put(opt.id, "volume");
    put(opt.label, "Volume");
    put(opt.value, "");
    opt.type = 2;
    opt.maximum = 100;
    opt.step = 5;
    char out[128] = "";
    int commits = 0;
    // Counts commits over all frames, so a second commit on a later frame of the same click would
    // show up as 2.
    auto draw = in_window([&] { commits += draw_mod_integer_option(opt, out) ? 1 : 0; });
    ui.frame(draw);
    // A copy: every frame replaces the probed items.
    const ui_test::Probed* found = ui.find(0, "##integer");
    ASSERT_NE(found, nullptr);
    const ui_test::Probed field = *found;
    const ui_test::Probed* input = &field;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(input->x + 10.0f, input->y + input->h * 0.5f);
    ui.frame(draw);
    io.MouseDown[0] = true;
    ui.frame(draw);
    io.MouseDown[0] = false;
    ui.frame(draw);
    // End, then Backspace removes the shown "0".
    io.KeyMap[ImGuiKey_End] = 300;
    io.KeyMap[ImGuiKey_Backspace] = 301;
    // 300 and 301 are free slots in KeysDown that KeyMap ties to End and Backspace, so the loop
    // must use the same two numbers. Each key gets a frame down and a frame up to register as a
    // separate press.
    for (int key : {300, 301}) {
        io.KeysDown[key] = true;
        ui.frame(draw);
        io.KeysDown[key] = false;
        ui.frame(draw);
    }
    // The characters are queued and reach the active field during the next frame.
    io.AddInputCharactersUTF8("42");
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(commits, 0);                                      // typing alone does not commit
    io.MousePos = ImVec2(input->x + 10.0f, input->y + 300.0f);  // click elsewhere
    // The press lands 300 pixels below the field and takes the focus away, which triggers the
    // commit. The typed 42 then snaps to 40 on the grid of 5 from 0, and the release frame must
    // not commit again.
    io.MouseDown[0] = true;
    ui.frame(draw);
    io.MouseDown[0] = false;
    ui.frame(draw);
    EXPECT_EQ(commits, 1);
    EXPECT_STREQ(out, "40");
}

// The fields are joined into one text, with the name ahead of the id: "textures skyrend" matches
// across the border between "HD Textures" and "skyrend-hd". Words are not looked up one by one, so
// "walls sharper" fails on order and "ann  and" on its doubled space.
TEST(ModSearch, PackageQueryIsOneCaseFoldedSubstring) {
    DoderoLauncherCModPackage p = package("skyrend-hd", "HD Textures");
    put(p.author, "Ann and Bob");
    put(p.description, "Sharper walls.");
    struct Case {
        const char* query;
        bool match;
    } cases[] = {
        {"", true},          {"hd tex", true},           {"SKYREND-HD", true}, {"ann AND bob", true},
        {"sharper", true},   {"textures skyrend", true}, {"ann  and", false},  {"walls sharper", false},
        {"\xC3\x89", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.match) << c.query;
}

// The links are given as Bob, then Ann, yet must come out in the order of the text. Each expected
// entry is the kind and the label, so "3: and " shows that the middle word stayed plain text with
// its spaces.
TEST_F(ModsUi, AuthorLineLinksNamesInTextOrder) {
    DoderoLauncherCModAuthorLink links[3]{};
    put(links[0].label, "Bob");
    put(links[0].url, "https://example.org/bob");
    put(links[1].label, "Ann");
    put(links[1].url, "https://example.org/ann");
    put(links[2].label, "and");  // no URL: never a link
    ui.frame(in_window([&] { draw_linkified_mod_author("Ann and Bob", links, 3, ui.theme); }));
    std::vector<std::string> drawn;
    for (const auto& p : ui.items) drawn.push_back(std::to_string(p.kind) + ":" + p.label);
    EXPECT_EQ(drawn, (std::vector<std::string>{"3:by: ", "0:Ann", "3: and ", "0:Bob"}));
}

// The scheme is compared without regard to case and must be http or https. A line break rejects an
// address that otherwise begins correctly, and empty text and a null pointer are refused too.
TEST(ModLinks, OnlyWebAddressesReachTheOpener) {
    struct Case {
        const char* url;
        bool open;
    } cases[] = {
        {"https://example.org/x", true},
        {"HTTP://example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"https://a.org/\n--x", false},
        {"", false},
        {"/home/user", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_url_openable(c.url), c.open) << c.url;
    EXPECT_FALSE(mod_url_openable(nullptr));
}

// The status and the log are checked straight after builtin_picker_finish, with no frame in
// between, so the install has to run inside that call. The steps are cancel, success, refusal with
// a reason, and an empty reason, which falls back to a general message.
TEST_F(ModsUi, InstallReportsSuccessOrTheProviderReason) {
    g_cat.packages = {package("a", "Alpha")};
    g_cat.versions = {1};
    ASSERT_TRUE(ui.click(0, "Install .psxmod", packages()));
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.psxmod"}));
    builtin_picker_finish(nullptr);  // cancelled: nothing happens
    EXPECT_TRUE(g_cat.installs.empty());
    EXPECT_STREQ(m.model->mod_status, "");

    ui.click(0, "Install .psxmod", packages());
    builtin_picker_finish("/tmp/new.psxmod");
    EXPECT_EQ(g_cat.installs, (std::vector<std::string>{"/tmp/new.psxmod"}));
    EXPECT_STREQ(m.model->mod_status, "Package installed. Changes apply when you press PLAY.");

    g_cat.install_result = 0;
    g_cat.error = "The archive has no manifest.";
    ui.click(0, "Install .psxmod", packages());
    builtin_picker_finish("/tmp/bad.psxmod");
    EXPECT_STREQ(m.model->mod_status, "The archive has no manifest.");
    g_cat.error.clear();
    mod_note_error(m.model.get());
    EXPECT_STREQ(m.model->mod_status, "The mod operation failed.");
}

// A provider that names its own package type is offered with it; one that
// reports packages it could not load gets them listed above the pages,
// counted in the header, with the reason and the file concerned.
std::vector<std::pair<std::string, std::string>> g_load_errors;  // reason, path
int c_load_error_count(void*) { return static_cast<int>(g_load_errors.size()); }
int c_load_error_get(void*, int i, DoderoLauncherCModDiagnostic* out) {
    // With three entries the count still says 3 while the middle one cannot be read. This makes
    // the header say 3 above a list of two, and the entry after the gap must still be drawn.
    if (i == 1 && g_load_errors.size() > 2) return 0;  // an entry that went away meanwhile
    put(out->message, g_load_errors[static_cast<std::size_t>(i)].first);
    put(out->location, g_load_errors[static_cast<std::size_t>(i)].second);
    return 1;
}

TEST_F(ModsUi, ProviderPackageTypeAndLoadErrorsAreShown) {
    provider.package_extension = ".skymod";
    provider.package_file_description = "Skyrend mod (.skymod)";
    ASSERT_TRUE(ui.click(0, "Install .skymod", packages()));
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.skymod"}));
    EXPECT_EQ(g_picker.filter_description, "Skyrend mod (.skymod)");
    builtin_picker_finish(nullptr);

    // The whole UI is drawn from here on, because the error block stands above the pages and is
    // not part of the packages page alone.
    m.model->view = 4;
    auto view = [this] { draw_ui(m.model.get(), ui.theme, 1200.0f); };
    const char* hint = "These are not installed. Fix the manifest and restart, or run: psxmod validate <path>";
    const struct {
        std::vector<std::pair<std::string, std::string>> errors;
        // False leaves both callbacks null. The second case has an error waiting in g_load_errors,
        // yet no block may appear since the provider offers no way to ask for it.
        bool slots;
        const char* header;  // null: no block
    } cases[] = {
        {{}, true, nullptr},
        {{{"manifest.toml: missing id", "/mods/broken.psxmod"}}, false, nullptr},
        {{{"manifest.toml: missing id", "/mods/broken.psxmod"}}, true, "1 mod package could not be loaded"},
        {{{"manifest.toml: missing id", "/mods/broken.psxmod"}, {"gone", ""}, {"bad version \"x\"", ""}},
         true,
         "3 mod packages could not be loaded"},
    };
    for (const auto& c : cases) {
        g_load_errors = c.errors;
        provider.load_error_count = c.slots ? c_load_error_count : nullptr;
        provider.load_error_get = c.slots ? c_load_error_get : nullptr;
        ui.frame(view);
        ui.frame(view);
        EXPECT_NE(ui.find(0, "Features"), nullptr);  // the pages follow either way
        if (c.header == nullptr) {
            EXPECT_EQ(ui.find(3, hint), nullptr) << c.errors.size();
            continue;
        }
        EXPECT_NE(ui.find(3, c.header), nullptr) << c.header;
        EXPECT_NE(ui.find(3, hint), nullptr);
        EXPECT_NE(ui.find(3, "manifest.toml: missing id"), nullptr);
        EXPECT_NE(ui.find(3, "/mods/broken.psxmod"), nullptr);
        EXPECT_EQ(ui.find(3, "gone"), nullptr) << "an entry the provider no longer fills";
        if (c.errors.size() > 2) {
            EXPECT_NE(ui.find(3, "bad version \"x\""), nullptr);
        }
    }
    // This list is not part of Catalogue, so SetUp does not reset it. The loop uses only non-fatal
    // checks, so this line is reached even when one of them fails.
    g_load_errors.clear();
}

// Alpha has one version and gets no combo; Gamma has three and does. The removals then cover both
// ends of the selection rule: index 2 steps down to 1, while index 0 has nowhere lower to go and
// stays.
TEST_F(ModsUi, VersionComboOnlyWithSeveralVersionsAndRemovalKeepsASelection) {
    g_cat.packages = {package("a", "Alpha"), package("b", "Beta"), package("c", "Gamma")};
    g_cat.versions = {1, 1, 3};
    ui.frame(packages());
    EXPECT_EQ(ui.find(0, "##mod_version"), nullptr);
    m.model->mod_selected_package = 2;
    ui.frame(packages());
    EXPECT_NE(ui.find(0, "##mod_version"), nullptr);

    // Removing the package at index 2 moves the selection down by one ...
    ui.click(0, "Remove", packages());
    click_last("Remove", packages());  // the popup's button
    ASSERT_EQ(g_cat.removals, (std::vector<std::string>{"c"}));
    EXPECT_EQ(m.model->mod_selected_package, 1);
    // ... and removing the one at index 0 keeps it at 0.
    m.model->mod_selected_package = 0;
    g_cat.removals.clear();
    mod_note_error(m.model.get());
    ui.click(0, "Remove", packages());
    click_last("Remove", packages());
    ASSERT_EQ(g_cat.removals, (std::vector<std::string>{"a"}));
    EXPECT_EQ(m.model->mod_selected_package, 0);
}

// The empty group comes first, then "Video" before "video", since capital letters have smaller
// byte values. Among the four "Sharp" rows p1 precedes p2 even though id "y" is greater than "x",
// so the package decides before the id. Items 2 and 5 are equal in all four keys and keep their
// input order only because the sort is stable.
TEST(ModFeatureOrder, GroupThenNameThenPackageThenIdByteWise) {
    std::vector<ModFeatureListItem> items = {
        {0, feature("p2", "x", "video", "Sharp")}, {1, feature("p1", "y", "video", "Sharp")},
        {2, feature("p1", "b", "video", "Sharp")}, {3, feature("p1", "z", "Video", "Zoom")},
        {4, feature("p1", "w", "", "Wide")},       {5, feature("p1", "b", "video", "Sharp")},
    };
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    std::vector<int> order;
    for (const auto& i : items) order.push_back(i.index);
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 5, 1, 0}));
}

// None of the three features contains "Experimental" in its text, so that match comes from channel
// 1 alone. "PLAIN a G" shows that name, id and group are searched as one joined text in that
// order, ignoring case.
TEST(ModFeatureSearch, ChannelWordsMatchWithoutTheirText) {
    const DoderoLauncherCModFeature stable = feature("p", "a", "g", "Plain");
    const DoderoLauncherCModFeature exp = feature("p", "b", "g", "Rough", 1);
    const DoderoLauncherCModFeature dev = feature("p", "c", "g", "Probe", 2);
    struct Case {
        const char* query;
        bool s, e, d;
    } cases[] = {
        {"Experimental", false, true, false}, {"dev", false, false, true},   {"", true, true, true},
        {"PLAIN a G", true, false, false},    {"rough", false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mod_feature_matches(c.query, stable), c.s) << c.query;
        EXPECT_EQ(mod_feature_matches(c.query, exp), c.e) << c.query;
        EXPECT_EQ(mod_feature_matches(c.query, dev), c.d) << c.query;
    }
}

// f0 and f1 go off, f2 refuses, and the two already changed are switched on again, last one first;
// f3 and f4 are not tried. The refused call itself leaves no log entry. The status must still show
// f2's reason after the restoring calls have succeeded.
TEST_F(ModsUi, DisableAllRestoresTheChangedOnesWhenOneFails) {
    for (int i = 0; i < 5; ++i) {
        const std::string id = "f" + std::to_string(i);
        g_cat.features.push_back(feature("p", id.c_str(), "", id.c_str()));
        g_cat.features.back().enabled = 1;
    }
    g_cat.fail_disable_at = 2;
    mod_disable_all_features(m.model.get());
    EXPECT_EQ(g_cat.enables, (std::vector<std::string>{"f0-", "f1-", "f1+", "f0+"}));
    for (const auto& f : g_cat.features) EXPECT_EQ(f.enabled, 1) << f.id;
    EXPECT_STREQ(m.model->mod_status, "f2 is needed by another feature.");

    g_cat.fail_disable_at = -1;
    mod_disable_all_features(m.model.get());
    for (const auto& f : g_cat.features) EXPECT_EQ(f.enabled, 0) << f.id;
    EXPECT_STREQ(m.model->mod_status, "All mod features disabled. Changes apply on PLAY.");
}

// The list is read once per revision. The second frame may ask for one feature at most, and
// raising the revision brings back at least 500 reads.
TEST_F(ModsUi, FeatureListIsReadOnlyWhenTheCatalogueChanges) {
    for (int i = 0; i < 500; ++i) {
        const std::string id = "f" + std::to_string(i);
        g_cat.features.push_back(feature("p", id.c_str(), i % 2 ? "b" : "a", id.c_str()));
    }
    ui.frame(features());
    g_cat.feature_gets = 0;
    ui.frame(features());
    EXPECT_LE(g_cat.feature_gets, 1);  // the selected feature's details only
    ++g_cat.revision;
    g_cat.feature_gets = 0;
    ui.frame(features());
    EXPECT_GE(g_cat.feature_gets, 500);
    // The search text takes effect without a new revision, so filtering works on the list already
    // read. "f49" keeps f49 and f490 to f499 and drops f1. A row's label is the name, a line break
    // and the package id.
    std::snprintf(m.model->mod_search, sizeof m.model->mod_search, "%s", "f49");
    ui.frame(features());
    EXPECT_NE(ui.find(0, "f49\np"), nullptr);
    EXPECT_NE(ui.find(0, "f499\np"), nullptr);
    EXPECT_EQ(ui.find(0, "f1\np"), nullptr);
}

TEST_F(ModsUi, OptionsGetAHeadingEachTimeTheirGroupChanges) {
    g_cat.features = {feature("p", "look", "", "Look")};
    const char* rows[][2] = {{"Opt A", ""},      {"Opt B", "Video"}, {"Opt C", "Video"},
                             {"Opt D", "Audio"}, {"Opt E", ""},      {"Opt F", "Audio"}};
    for (const auto& row : rows) {
        DoderoLauncherCModOption o{};
        put(o.id, row[0]);
        put(o.label, row[0]);
        put(o.group, row[1]);
        put(o.value, "false");
        g_cat.options.push_back(o);
    }
    // Set after the loop, since the page learns the number of options from the feature and would
    // otherwise take it as zero.
    g_cat.features[0].option_count = static_cast<int>(g_cat.options.size());
    ui.frame(features());
    // Gathers just the option controls and the three possible headings, in drawing order, so other
    // text on the page does not disturb the comparison.
    std::vector<std::string> drawn;
    for (const auto& p : ui.items)
        if ((p.kind == 0 && p.label.rfind("Opt ", 0) == 0) ||
            (p.kind == 3 && (p.label == "Video" || p.label == "Audio" || p.label == "Configuration")))
            drawn.push_back(p.label);
    // No heading before the first ungrouped option; an empty group after a
    // named one is "Configuration"; a group seen before opens again.
    EXPECT_EQ(drawn, (std::vector<std::string>{"Opt A", "Video", "Opt B", "Opt C", "Audio", "Opt D",
                                               "Configuration", "Opt E", "Audio", "Opt F"}));
}

// Finishing the picker for A stores the path through c_resource_set_path and opens the next prompt
// within the same call. Cancelling at C ends the chain: its path stays empty and the status names
// the resource still to be chosen.
TEST_F(ModsUi, EnablingAFeatureAsksForEachMissingRequiredFileInTurn) {
    g_cat.features = {feature("p", "hd", "", "HD")};
    g_cat.resources = {{"A", "", "file"}, {"B", "/set/b.bin", "file"}, {"C", "", "file"}};
    change_mod_feature(m.model.get(), g_cat.features[0], true);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "A");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.bin"}));
    builtin_picker_finish("/chosen/a.bin");
    EXPECT_EQ(g_cat.resources[0].path, "/chosen/a.bin");
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "C");  // B has a path and is skipped
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(m.model->mod_status, "C not selected. Select it under Files before PLAY.");
    EXPECT_EQ(g_cat.resources[2].path, "");
}

// Text is split at commas, control characters are removed, and pieces left empty are dropped.
// "*.b\nin" closes up to "*.bin", while the piece holding just the escape character vanishes.
// Spaces are kept, so " *.cue" retains its leading one.
TEST(ModResources, PatternsDropEmptyPiecesAndControlCharacters) {
    EXPECT_EQ(mod_resource_patterns("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mod_resource_patterns("*.bin, *.cue"), (std::vector<std::string>{"*.bin", " *.cue"}));
    EXPECT_EQ(mod_resource_patterns("*.b\nin,\x1b,"), (std::vector<std::string>{"*.bin"}));
    EXPECT_TRUE(mod_resource_patterns("").empty());
}

TEST_F(ModsUi, FilesSectionOffersOpenFolderOnlyForFoldersWithAPath) {
    g_cat.features = {feature("p", "hd", "", "HD")};
    const std::string folder = m.dir_.path().string();
    // "folder" and "directory" are both treated as folders. The first has a path and gives "Change
    // folder" and "Open folder"; the second has none and gives "Select folder". The last row is
    // optional, and having a path earns it "Clear selection".
    g_cat.resources = {{"pack", folder, "folder"},
                       {"empty", "", "directory"},
                       {"disc", "/x/d.bin", "file"},
                       {"opt", "/x/o.bin", "file", 0}};
    ui.frame(features());
    int open_buttons = 0, clear_buttons = 0;
    for (const auto& l : labels(0)) {
        open_buttons += l == "Open folder";
        clear_buttons += l == "Clear selection";
    }
    EXPECT_EQ(open_buttons, 1);
    EXPECT_EQ(clear_buttons, 1);  // only the optional resource with a path
    EXPECT_NE(ui.find(0, "Change folder"), nullptr);
    EXPECT_NE(ui.find(0, "Select folder"), nullptr);
    EXPECT_NE(ui.find(0, "Change file"), nullptr);
}

// Wide is listed before Bloom because group "alpha" sorts before "zeta"; by name alone it would be
// the other way round. Clicking the text of a row toggles it just as its control would, once on
// and once off.
TEST_F(ModsUi, QuickModsToggleByNameAndStayInertWhileModsAreClosed) {
    g_cat.features = {feature("p", "b", "zeta", "Bloom"), feature("p", "a", "alpha", "Wide"),
                      feature("p", "c", "alpha", "Hidden quick")};
    g_cat.features[0].quick_visible = g_cat.features[1].quick_visible = 1;
    ui.frame(quick());
    EXPECT_EQ(labels(3), (std::vector<std::string>{"Quick Mods", "Wide", "Bloom"}));
    ui.click(3, "Bloom", quick());
    EXPECT_EQ(g_cat.features[0].enabled, 1);
    ui.click(3, "Bloom", quick());
    EXPECT_EQ(g_cat.features[0].enabled, 0);

    m.model->rom_loaded = false;  // no verified disc: the Mods view is closed
    ASSERT_FALSE(launcher_model_can_open_mods(m.model.get()));
    // Both ways to toggle are tried while the view is closed, the text and the control. The log
    // checked at the end proves more than the flags do: the provider was not called at all, rather
    // than called twice with the changes cancelling out.
    ui.click(3, "Bloom", quick());
    ui.click(0, "##enabled", quick());
    EXPECT_EQ(g_cat.features[0].enabled, 0);
    EXPECT_EQ(g_cat.features[1].enabled, 0);
    EXPECT_TRUE(g_cat.enables == (std::vector<std::string>{"b+", "b-"}));
}

// A list cached by revision alone, as on the features page, would miss these changes. Wide appears
// as soon as it is flagged, ahead of Bloom by group, and Bloom goes once its flag is cleared.
TEST_F(ModsUi, QuickModsListFollowsTheQuickFlagEvenWhenTheRevisionStandsStill) {
    g_cat.features = {feature("p", "b", "zeta", "Bloom"), feature("p", "a", "alpha", "Wide")};
    g_cat.features[0].quick_visible = 1;
    ui.frame(quick());
    EXPECT_EQ(labels(3), (std::vector<std::string>{"Quick Mods", "Bloom"}));
    // Marking and unmarking a feature for quick access leaves the provider's
    // revision unchanged; the list still shows the flags as they stand now.
    const std::uint64_t revision = g_cat.revision;
    g_cat.features[1].quick_visible = 1;
    ui.frame(quick());
    EXPECT_EQ(labels(3), (std::vector<std::string>{"Quick Mods", "Wide", "Bloom"}));
    g_cat.features[0].quick_visible = 0;
    ui.frame(quick());
    EXPECT_EQ(labels(3), (std::vector<std::string>{"Quick Mods", "Wide"}));
    // Confirms that the revision really stood still, since a change in it would have let a cached
    // list pass this test too.
    EXPECT_EQ(g_cat.revision, revision);
}

}  // namespace
