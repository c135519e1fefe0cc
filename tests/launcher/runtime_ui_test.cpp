// The in-game settings menu: pages, folders and sections from item paths,
// navigation over disabled rows, value changes, two-press actions, status
// and toast; the software renderer's geometry, font, blend and toast
// against hand-worked numbers and small golden images; and the standard
// settings items.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/png_stored.h"
#include "launcher/dodero_runtime_settings.h"
#include "launcher/dodero_runtime_ui.h"
#include "launcher/dodero_runtime_ui_font.h"

namespace {

// A host with values per item id and a record of what the menu called.
struct MenuHost {
    std::map<std::string, int> values;
    std::map<std::string, int> disabled;
    std::vector<std::string> actions;
    int changed = 0;
    std::vector<int> visibility;
    bool fail_get = false;
};

int get_value(void* u, const DoderoRuntimeUiItem* it, int* out) {
    auto* h = static_cast<MenuHost*>(u);
    if (h->fail_get) return 0;
    *out = h->values[it->id ? it->id : ""];
    return 1;
}
int set_value(void* u, const DoderoRuntimeUiItem* it, int v) {
    static_cast<MenuHost*>(u)->values[it->id] = v;
    return 1;
}
int action(void* u, const DoderoRuntimeUiItem* it) {
    static_cast<MenuHost*>(u)->actions.push_back(it->id);
    return 1;
}
int enabled(void* u, const DoderoRuntimeUiItem* it) {
    return static_cast<MenuHost*>(u)->disabled.count(it->id) ? 0 : 1;
}
void changed(void* u) { ++static_cast<MenuHost*>(u)->changed; }
void visibility(void* u, int open) { static_cast<MenuHost*>(u)->visibility.push_back(open); }

DoderoRuntimeUiDesc desc_for(MenuHost& h, const DoderoRuntimeUiItem* items, size_t n) {
    DoderoRuntimeUiDesc d{};
    d.items = items;
    d.item_count = n;
    d.user = &h;
    d.get_value = get_value;
    d.set_value = set_value;
    d.action = action;
    d.enabled = enabled;
    d.changed = changed;
    d.visibility = visibility;
    d.system = "psx";
    return d;
}

DoderoRuntimeUiItem toggle(const char* id, const char* section, const char* label = nullptr) {
    DoderoRuntimeUiItem it{};
    it.id = id;
    it.section = section;
    it.label = label ? label : id;
    it.kind = DODERO_RUNTIME_UI_TOGGLE;
    it.max = 1;
    it.step = 1;
    return it;
}

struct Ui {
    DoderoRuntimeUi* ui;
    explicit Ui(DoderoRuntimeUi* p) : ui(p) {}
    ~Ui() { dodero_runtime_ui_destroy(ui); }
    int in(int event, int pressed = 1, int repeat = 0) {
        return dodero_runtime_ui_handle_input(ui, event, pressed, repeat);
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        DoderoRuntimeUiRow r;
        for (size_t i = 0; dodero_runtime_ui_view_row(ui, i, &r); ++i)
            out.push_back(std::string(r.item ? "item:" : "folder:") + r.label);
        return out;
    }
};

// ---- Model ----

TEST(RuntimeUi, SectionsAndFoldersFromPaths) {
    MenuHost h;
    const DoderoRuntimeUiItem items[] = {
        toggle("a", "A"),        toggle("ax", "A/X"),  toggle("ay", "A/Y"),    toggle("axz", "A/X/Z"),
        toggle("b", "B"),        toggle("bad1", "/A"), toggle("bad2", "A//B"), toggle("bad3", "A/"),
        toggle("none", nullptr), toggle("empty", "")};
    const DoderoRuntimeUiDesc d = desc_for(h, items, std::size(items));
    Ui m(dodero_runtime_ui_create(&d));
    ASSERT_NE(m.ui, nullptr);
    ASSERT_EQ(m.ui->section_count, 3u);
    EXPECT_STREQ(m.ui->sections[0], "A");
    EXPECT_STREQ(m.ui->sections[1], "B");
    EXPECT_STREQ(m.ui->sections[2], "Settings");
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"folder:A", "folder:B", "folder:Settings"}));

    dodero_runtime_ui_enter_section(m.ui, 0);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"item:a", "folder:X", "folder:Y"}));
    ASSERT_EQ(dodero_runtime_ui_enter_folder(m.ui, 1), 1);
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"item:ax", "folder:Z"}));
    EXPECT_EQ(dodero_runtime_ui_enter_folder(m.ui, 0), 0);  // an item row is no folder
    ASSERT_EQ(dodero_runtime_ui_enter_folder(m.ui, 1), 1);
    char title[64];
    dodero_runtime_ui_page_title(m.ui, title, sizeof title);
    EXPECT_STREQ(title, "A > X > Z");
    EXPECT_EQ(m.rows(), (std::vector<std::string>{"item:axz"}));
    // BACK pops one folder with its cursor, then returns to the root page
    // with the section still selected.
    m.in(DODERO_RUNTIME_UI_INPUT_MENU);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);  // into X
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);  // into Z
    EXPECT_STREQ(m.ui->folder_path, "X/Z");
    m.in(DODERO_RUNTIME_UI_INPUT_BACK);
    EXPECT_STREQ(m.ui->folder_path, "X");
    EXPECT_EQ(m.ui->cursor, 1u);
    m.in(DODERO_RUNTIME_UI_INPUT_BACK);
    m.in(DODERO_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(m.ui->in_section, 0);
    EXPECT_EQ(m.ui->section, 0u);

    // The section's own items, without folders or null paths.
    EXPECT_EQ(dodero_runtime_ui_section_item_count(m.ui, 0), 1u);
    EXPECT_STREQ(dodero_runtime_ui_section_item(m.ui, 0, 0)->id, "a");
    EXPECT_EQ(dodero_runtime_ui_section_item_count(m.ui, 2), 0u);  // null and empty paths are not "Settings"
    EXPECT_EQ(dodero_runtime_ui_section_item(m.ui, 2, 0), nullptr);
}

TEST(RuntimeUi, NavigationSkipsDisabledRows) {
    MenuHost h;
    h.disabled = {{"r0", 1}, {"r1", 1}};
    const DoderoRuntimeUiItem items[] = {toggle("r0", "S"), toggle("r1", "S"), toggle("r2", "S"),
                                         toggle("r3", "S")};
    DoderoRuntimeUiDesc d = desc_for(h, items, 4);
    d.nav_flags = DODERO_RUNTIME_UI_NAV_SKIP_DISABLED;
    Ui m(dodero_runtime_ui_create(&d));
    dodero_runtime_ui_open_section(m.ui, "S");
    EXPECT_EQ(m.ui->cursor, 2u);
    m.in(DODERO_RUNTIME_UI_INPUT_UP);  // past the two disabled rows to the last
    EXPECT_EQ(m.ui->cursor, 3u);
    h.disabled["r3"] = 1;
    m.in(DODERO_RUNTIME_UI_INPUT_UP);
    EXPECT_EQ(m.ui->cursor, 2u);  // the nearest enabled row above
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(m.ui->cursor, 2u);  // a lap finds no other enabled row
    h.disabled["r2"] = 1;
    dodero_runtime_ui_enter_section(m.ui, 0);
    EXPECT_EQ(m.ui->cursor, 0u);  // all disabled: row 0

    // Events: MENU repeat on a closed menu is passed on; an open menu
    // swallows everything, releases too.
    dodero_runtime_ui_close(m.ui);
    EXPECT_EQ(m.in(DODERO_RUNTIME_UI_INPUT_MENU, 1, 1), 0);
    EXPECT_EQ(m.in(DODERO_RUNTIME_UI_INPUT_UP), 0);
    EXPECT_EQ(m.in(DODERO_RUNTIME_UI_INPUT_MENU), 1);
    EXPECT_EQ(m.in(DODERO_RUNTIME_UI_INPUT_UP, 0), 1);
    EXPECT_EQ(m.in(42), 1);
    EXPECT_EQ(h.visibility, (std::vector<int>{1, 0, 1}));
}

TEST(RuntimeUi, ValueChanges) {
    MenuHost h;
    DoderoRuntimeUiItem range{};
    range.id = "range";
    range.section = "S";
    range.kind = DODERO_RUNTIME_UI_RANGE;
    range.min = 0;
    range.max = 10;
    range.step = 0;
    static const char* const labels[] = {"Low", "Mid", "High"};
    static const int32_t values[] = {5, 7, 9};
    DoderoRuntimeUiItem choice{};
    choice.id = "choice";
    choice.section = "S";
    choice.kind = DODERO_RUNTIME_UI_CHOICE;
    choice.choice_labels = labels;
    choice.choice_values = values;
    choice.choice_count = 3;
    DoderoRuntimeUiItem plain{};
    plain.id = "plain";
    plain.section = "S";
    plain.kind = DODERO_RUNTIME_UI_CHOICE;
    plain.min = 2;
    plain.max = 4;
    plain.choice_labels = labels;
    plain.choice_count = 3;
    const DoderoRuntimeUiItem items[] = {toggle("t", "S"), range, choice, plain};
    const DoderoRuntimeUiDesc d = desc_for(h, items, 4);
    Ui m(dodero_runtime_ui_create(&d));
    dodero_runtime_ui_open_section(m.ui, "S");

    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT, 1, 1);  // a held key does not flicker a toggle
    EXPECT_EQ(h.values["t"], 0);
    m.in(DODERO_RUNTIME_UI_INPUT_LEFT);
    EXPECT_EQ(h.values["t"], 1);
    EXPECT_STREQ(m.ui->status, "Saved");
    EXPECT_EQ(m.ui->status_frames, 90);
    EXPECT_EQ(h.changed, 1);

    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);  // step 0 moves by 1
    EXPECT_EQ(h.values["range"], 1);
    h.values["range"] = 10;
    m.ui->status_frames = 0;
    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);  // at max: nothing, no status
    EXPECT_EQ(h.values["range"], 10);
    EXPECT_EQ(m.ui->status_frames, 0);

    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    h.values["choice"] = 6;  // not in the table: steps to index 1
    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(h.values["choice"], 7);
    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);
    m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);  // wraps
    EXPECT_EQ(h.values["choice"], 5);

    DoderoRuntimeUiRow row;
    h.values["plain"] = 1;  // below min, with labels
    ASSERT_TRUE(dodero_runtime_ui_view_row(m.ui, 3, &row));
    EXPECT_STREQ(row.value, "?");
    h.values["plain"] = 3;
    dodero_runtime_ui_view_row(m.ui, 3, &row);
    EXPECT_STREQ(row.value, "Mid");
    dodero_runtime_ui_view_row(m.ui, 0, &row);
    EXPECT_STREQ(row.value, "On");
    h.fail_get = true;
    dodero_runtime_ui_view_row(m.ui, 1, &row);
    EXPECT_STREQ(row.value, "?");
}

TEST(RuntimeUi, PromptedActionRunsOnTheSecondPressWithinItsWindow) {
    MenuHost h;
    DoderoRuntimeUiStandardDesc sd{};
    sd.base = desc_for(h, nullptr, 0);
    sd.features = (1ull << 17) | (1ull << 18);
    Ui m(dodero_runtime_ui_create_standard(&sd));
    ASSERT_NE(m.ui, nullptr);
    dodero_runtime_ui_open_section(m.ui, "System");
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);  // Quit game
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(m.ui->status, "Press again to quit");
    EXPECT_EQ(m.ui->status_frames, 180);
    EXPECT_TRUE(h.actions.empty());
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, std::vector<std::string>{"system.quit"});
    EXPECT_STREQ(m.ui->status, "Done");

    // Another prompt in between re-arms instead of running.
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    m.in(DODERO_RUNTIME_UI_INPUT_UP);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(m.ui->status, "Press again for the launcher");
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions.size(), 1u);
    EXPECT_STREQ(m.ui->status, "Press again to quit");

    // The window is the status line's life, counted by drawn frames.
    std::vector<uint32_t> px(320 * 240);
    for (int i = 0; i < 180; ++i) dodero_runtime_ui_render_argb8888(m.ui, px.data(), 320, 240, 320 * 4);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions.size(), 1u);  // lapsed: armed again
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions.size(), 2u);

    // Status texts: cut at 47 characters; empty hides at once.
    dodero_runtime_ui_set_status(m.ui, std::string(60, 'x').c_str());
    EXPECT_EQ(std::strlen(m.ui->status), 47u);
    EXPECT_EQ(m.ui->status_frames, 180);
    dodero_runtime_ui_set_status(m.ui, "");
    EXPECT_EQ(m.ui->status_frames, 0);
}

// ---- Software renderer ----

constexpr uint32_t kBg = 0xFF404040u;

struct Frame {
    int w, h;
    std::vector<uint32_t> px;
    Frame(int width, int height) : w(width), h(height), px(size_t(width) * height, kBg) {}
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
    void draw(DoderoRuntimeUi* ui) { dodero_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

constexpr uint32_t kPsAccent = 0xFF2D7CFFu, kPsSelected = 0xFF202C45u, kPsDim = 0xFF7D89A2u;

uint32_t over(uint32_t colour, int a, uint32_t d) {
    auto ch = [&](int sh) {
        return ((a * ((colour >> sh) & 255) + (255 - a) * ((d >> sh) & 255)) / 255) << sh;
    };
    return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

// The panel's accent outline: its left column.
int panel_left(const Frame& f, int y) {
    for (int x = 0; x < f.w; ++x)
        if (f.at(x, y) == kPsAccent) return x;
    return -1;
}
int panel_right(const Frame& f, int y) {
    for (int x = f.w - 1; x >= 0; --x)
        if (f.at(x, y) == kPsAccent) return x;
    return -1;
}

struct Menu {
    MenuHost h;
    std::vector<DoderoRuntimeUiItem> items;
    std::vector<std::string> ids;
    Ui m{nullptr};
    explicit Menu(int rows, const char* title = "Settings") {
        ids.reserve(rows);
        for (int i = 0; i < rows; ++i) ids.push_back("row" + std::to_string(i));
        for (int i = 0; i < rows; ++i) items.push_back(toggle(ids[i].c_str(), "Display", ids[i].c_str()));
        DoderoRuntimeUiDesc d = desc_for(h, items.data(), items.size());
        d.title = title;
        m.ui = dodero_runtime_ui_create(&d);
    }
};

TEST(RuntimeUiRender, PanelGeometryScalesWithHeight) {
    struct Case {
        int w, h, pw, x0, s;
    } cases[] = {
        {320, 240, 244, 38, 1}, {640, 480, 488, 76, 2}, {100, 224, 88, 6, 1}, {320, 200, 244, 38, 1}};
    for (const Case& c : cases) {
        Menu menu(3);
        dodero_runtime_ui_open(menu.m.ui);
        Frame f(c.w, c.h);
        f.draw(menu.m.ui);
        const int y = 6 * c.s;  // the outline's top band
        EXPECT_EQ(panel_left(f, y + 1), c.x0) << c.w << "x" << c.h;
        EXPECT_EQ(panel_right(f, y + 1), c.x0 + c.pw - 1) << c.w << "x" << c.h;
        // The backdrop: black at alpha 130 over the background.
        EXPECT_EQ(f.at(0, 0), over(0, 130, kBg)) << c.w;
    }
}

TEST(RuntimeUiRender, TenRowsShowTheCursorAtTheBottom) {
    Menu menu(20);
    dodero_runtime_ui_open_section(menu.m.ui, "Display");
    menu.m.ui->cursor = 12;
    Frame f(256, 224);
    f.draw(menu.m.ui);
    // Rows are 15 lines from 38; the selected band starts 3 above its row.
    // N = (190 - 38) / 15 = 10, rows 3..12: the cursor is the tenth.
    const int x0 = (256 - 244) / 2;
    EXPECT_EQ(f.at(x0 + 6, 38 + 15 * 9 - 3), kPsSelected);
    EXPECT_NE(f.at(x0 + 6, 38 + 15 * 8 - 3), kPsSelected);
    // The first drawn row is row 3: its label "ROW3" starts at left = x0 + 8
    // in the dim colour, its "R" as the font gives it.
    const uint64_t r = k_dodero_ui_font['R' - 32];
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(f.at(x0 + 8 + col, 38 + row) == kPsDim, bool((r >> (5 * row)) & (16u >> col)))
                << row << col;
    const uint64_t three = k_dodero_ui_font['3' - 32];
    for (int col = 0; col < 5; ++col)
        EXPECT_EQ(f.at(x0 + 8 + 18 + col, 38) == kPsDim, bool(three & (16u >> col))) << col;
}

TEST(RuntimeUiRender, FontRules) {
    // The letter A as given, and the fallback glyph for codes without one.
    const char* a_rows[] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(bool((k_dodero_ui_font['A' - 32] >> (5 * row)) & (16u >> col)),
                      a_rows[row][col] == '#');
    for (char c : {'"', '$', '&', '*', ';', '@', '\\', '^'})
        EXPECT_EQ(k_dodero_ui_font[c - 32], kDoderoUiFontFallback) << c;

    // Drawn: lower case as capitals, "@" as "?", a two-byte letter dropped.
    auto render_title = [](const char* title) {
        Menu menu(1, title);
        dodero_runtime_ui_open(menu.m.ui);
        Frame f(320, 224);
        f.draw(menu.m.ui);
        std::vector<uint32_t> strip;
        for (int y = 14; y < 21; ++y)
            for (int x = 46; x < 46 + 6 * 4; ++x) strip.push_back(f.at(x, y));
        return strip;
    };
    EXPECT_EQ(render_title("abc"), render_title("ABC"));
    EXPECT_EQ(render_title("@"), render_title("?"));
    EXPECT_EQ(render_title("A\xC3\xA9"
                           "B"),
              render_title("AB"));
}

TEST(RuntimeUiRender, BlendIsTheTruncatedQuotientEverywhere) {
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c)
            for (uint32_t d = 0; d < 256; ++d)
                ASSERT_EQ(dodero_ui_blend_channel(a, c, d), (a * c + (255 - a) * d) / 255)
                    << a << " " << c << " " << d;
}

TEST(RuntimeUiRender, ToastAlone) {
    Menu menu(1);
    Frame f(320, 224);
    dodero_runtime_ui_set_toast(menu.m.ui, "Title", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    f.draw(menu.m.ui);
    // Closed: no backdrop, only the toast box of 8 lines: 9 x 8 + 6 high from y 4.
    EXPECT_EQ(f.at(0, 0), kBg);
    EXPECT_EQ(f.at(0, 223), kBg);
    const int x = 160;
    EXPECT_EQ(f.at(x, 4), kPsAccent);           // top border
    EXPECT_EQ(f.at(x, 4 + 78 - 1), kPsAccent);  // bottom border
    EXPECT_EQ(f.at(x, 4 + 78), kBg);
    Frame g(320, 224);
    dodero_runtime_ui_set_toast(menu.m.ui, "", "a\nb\n");  // a final break starts no line
    g.draw(menu.m.ui);
    EXPECT_EQ(g.at(x, 4 + 9 * 2 + 6 - 1), kPsAccent);
}

// Golden images, written with TESSARY_WRITE_GOLDENS=1 and looked at once.
void expect_golden(const Frame& f, const std::string& name) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : f.px) {
        rgb.push_back(uint8_t(p >> 16));
        rgb.push_back(uint8_t(p >> 8));
        rgb.push_back(uint8_t(p));
    }
    std::string png;
    ASSERT_TRUE(png_encode_stored(rgb.data(), uint32_t(f.w), uint32_t(f.h), 3, &png));
    const std::string path = std::string(TESSARY_FIXTURE_DIR) + "/menu/" + name;
    if (std::getenv("TESSARY_WRITE_GOLDENS")) {
        std::ofstream(path, std::ios::binary) << png;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string want((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(png == want) << name << " differs from its golden image";
}

// The golden images were written by the renderer itself; these checks read
// the same frames against the layout rules worked by hand: a text drawn at
// (x, y) in a colour, scale s, clipped at clip_x, pixel for pixel of its glyph
// cells, and solid bands and outline points in the theme's colours.
constexpr uint32_t kPsLine = 0xFF283147u, kPsBright = 0xFFE8EBF5u;

void expect_menu_text(const Frame& f, int x, int y, int s, uint32_t colour, const std::string& text,
                      int clip_x) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int gx = x + 6 * s * int(i);
        if (gx + 5 * s > clip_x) break;
        const uint64_t glyph = k_dodero_ui_font[text[i] - 32];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                const bool set = (glyph >> (5 * row)) & (16u >> col);
                for (int d = 0; d < s * s; ++d)
                    ASSERT_EQ(f.at(gx + col * s + d % s, y + row * s + d / s) == colour, set)
                        << "\"" << text << "\" letter " << i << " row " << row << " column " << col;
            }
    }
}

void expect_menu_band(const Frame& f, int x, int y, int w, int h, uint32_t colour) {
    for (int yy = y; yy < y + h; ++yy) {
        EXPECT_EQ(f.at(x, yy), colour) << x << "," << yy;
        EXPECT_EQ(f.at(x + w - 1, yy), colour) << x + w - 1 << "," << yy;
    }
    for (int xx = x; xx < x + w; xx += 7) {
        EXPECT_EQ(f.at(xx, y), colour) << xx << "," << y;
        EXPECT_EQ(f.at(xx, y + h - 1), colour) << xx << "," << y + h - 1;
    }
    // Just outside each side, halfway along it.
    EXPECT_NE(f.at(x + w / 2, y - 1), colour);
    EXPECT_NE(f.at(x + w / 2, y + h), colour);
    EXPECT_NE(f.at(x - 1, y + h / 2), colour);
    EXPECT_NE(f.at(x + w, y + h / 2), colour);
}

// Root page, 320 x 240, scale 1: panel 244 wide at x 38, text from 46 to
// 274, list at 38, footer top 206.
void expect_root_menu_layout(const Frame& f) {
    EXPECT_EQ(f.at(0, 0), over(0, 130, kBg));
    EXPECT_EQ(f.at(319, 239), over(0, 130, kBg));
    expect_menu_band(f, 38, 6, 1, 228, kPsAccent);    // outline, left
    expect_menu_band(f, 281, 6, 1, 228, kPsAccent);   // right
    expect_menu_band(f, 38, 6, 244, 1, kPsAccent);    // top
    expect_menu_band(f, 38, 233, 244, 1, kPsAccent);  // bottom
    expect_menu_text(f, 46, 14, 1, kPsAccent, "SETTINGS", 274);
    // The subtitle, 15 letters, ends at the right edge: x = 274 - 90.
    expect_menu_text(f, 184, 14, 1, kPsDim, "MOUNTED: DISC 1", 274);
    expect_menu_band(f, 46, 30, 228, 1, kPsLine);
    // The sections; the first is selected: its band from (42, 35), 236 x 15.
    expect_menu_band(f, 42, 35, 236, 15, kPsSelected);
    expect_menu_text(f, 46, 38, 1, kPsBright, "DISPLAY", 262);
    expect_menu_text(f, 269, 38, 1, kPsAccent, ">", 1000);
    expect_menu_text(f, 46, 53, 1, kPsDim, "AUDIO", 262);
    expect_menu_text(f, 269, 53, 1, kPsDim, ">", 1000);
    expect_menu_text(f, 46, 68, 1, kPsDim, "SYSTEM", 262);
    // Footer rule at F - 4 = 202; the hint, 47 letters where 38 fit, at
    // F + 3 up to the last space that fits and on at F + 12, nothing of it
    // beyond the text's right edge.
    expect_menu_band(f, 46, 202, 228, 1, kPsLine);
    expect_menu_text(f, 46, 209, 1, kPsDim, "UP/DOWN SELECT  LEFT/RIGHT CHANGE", 274);
    expect_menu_text(f, 46, 218, 1, kPsDim, "ENTER ACCEPT", 274);
    for (int y = 209; y < 225; ++y)
        for (int x = 275; x < 282; ++x) EXPECT_NE(f.at(x, y), kPsDim) << x << "," << y;
}

// The System page at 640 x 480, scale 2, "Quit game" pressed once, with a
// toast: panel 488 wide at x 76, text from 92 to 548, rows 30 apart from 76,
// footer top 412.
void expect_system_menu_layout(const Frame& f) {
    expect_menu_band(f, 76, 12, 2, 456, kPsAccent);
    expect_menu_band(f, 562, 12, 2, 456, kPsAccent);
    expect_menu_text(f, 92, 28, 2, kPsAccent, "SETTINGS", 548);
    expect_menu_band(f, 92, 60, 456, 2, kPsLine);
    expect_menu_text(f, 92, 76, 2, kPsDim, "RESUME GAME", 548);
    expect_menu_text(f, 536, 76, 2, kPsDim, ">", 548);  // an action's value
    expect_menu_text(f, 92, 106, 2, kPsDim, "STATE SLOT", 548);
    expect_menu_text(f, 536, 106, 2, kPsDim, "3", 548);  // right-aligned value
    expect_menu_band(f, 84, 130, 472, 30, kPsSelected);
    expect_menu_text(f, 92, 136, 2, kPsBright, "QUIT GAME", 548);
    expect_menu_text(f, 536, 136, 2, kPsAccent, ">", 548);
    expect_menu_band(f, 92, 404, 456, 2, kPsLine);
    expect_menu_text(f, 92, 418, 2, kPsDim, "CLOSE THE GAME. PRESS TWICE.", 548);
    // The prompt on the status line, right-aligned: 19 letters end at 548.
    expect_menu_text(f, 548 - 19 * 12, 444, 2, kPsAccent, "PRESS AGAIN TO QUIT", 548);
    // The toast: two lines, the widest 10 letters: 136 wide at x 252, y 8,
    // 2 x 18 + 12 high, outlined 1 pixel in accent.
    expect_menu_band(f, 252, 8, 1, 48, kPsAccent);
    expect_menu_band(f, 387, 8, 1, 48, kPsAccent);
    expect_menu_band(f, 252, 8, 136, 1, kPsAccent);
    expect_menu_band(f, 252, 55, 136, 1, kPsAccent);
    expect_menu_text(f, 260, 16, 2, kPsAccent, "DISC", 384);
    expect_menu_text(f, 260, 34, 2, kPsBright, "SWAP DISC?", 384);
}

TEST(RuntimeUiRender, GoldenMenus) {
    MenuHost h;
    DoderoRuntimeUiStandardDesc sd{};
    sd.base = desc_for(h, nullptr, 0);
    sd.base.subtitle = "Mounted: Disc 1";
    sd.features = (1ull << 0) | (1ull << 2) | (1ull << 11) | (1ull << 12) | (1ull << 18) | (1ull << 21);
    sd.view_modes = 6;
    h.values["audio.volume"] = 75;
    h.values["system.state_slot"] = 3;
    Ui m(dodero_runtime_ui_create_standard(&sd));
    dodero_runtime_ui_open(m.ui);
    Frame root(320, 240);
    root.draw(m.ui);
    expect_root_menu_layout(root);
    expect_golden(root, "root_320x240.png");
    dodero_runtime_ui_open_section(m.ui, "System");
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
    m.in(DODERO_RUNTIME_UI_INPUT_ACCEPT);
    dodero_runtime_ui_set_toast(m.ui, "Disc", "Swap disc?");
    Frame system(640, 480);
    system.draw(m.ui);
    expect_system_menu_layout(system);
    expect_golden(system, "system_640x480.png");
}

// ---- Standard items ----

TEST(RuntimeUiStandard, CatalogueSelection) {
    MenuHost h;
    DoderoRuntimeUiStandardDesc sd{};
    sd.base = desc_for(h, nullptr, 0);
    sd.features = (1ull << 0) | (1ull << 12) | (1ull << 17) | (1ull << 18) | (1ull << 20);
    {
        Ui m(dodero_runtime_ui_create_standard(&sd));
        ASSERT_EQ(m.ui->section_count, 2u);
        EXPECT_STREQ(m.ui->sections[0], "Display");
        EXPECT_STREQ(m.ui->sections[1], "System");
        std::vector<std::string> labels;
        for (size_t i = 0; i < m.ui->desc.item_count; ++i) labels.push_back(m.ui->desc.items[i].label);
        EXPECT_EQ(labels, (std::vector<std::string>{"Fullscreen", "Resume game", "Pause in menu",
                                                    "Return to launcher", "Quit game"}));
    }
    sd.features = (1ull << 1) | (1ull << 2) | (1ull << 21);
    sd.view_modes = 4;
    sd.state_slots = -3;
    {
        Ui m(dodero_runtime_ui_create_standard(&sd));
        const DoderoRuntimeUiItem* items = m.ui->desc.items;
        EXPECT_EQ(items[0].max, 8);  // window scale 1..8
        ASSERT_EQ(items[1].choice_count, 2u);
        EXPECT_STREQ(items[1].choice_labels[1], "Adaptive");
        EXPECT_EQ(items[1].choice_values[1], 2);
        EXPECT_EQ(items[2].min, 1);
        EXPECT_EQ(items[2].max, 10);
        dodero_runtime_ui_open_section(m.ui, "Display");
        m.in(DODERO_RUNTIME_UI_INPUT_DOWN);
        m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);
        EXPECT_EQ(h.values["display.view_mode"], 2);
        m.in(DODERO_RUNTIME_UI_INPUT_RIGHT);
        EXPECT_EQ(h.values["display.view_mode"], 0);
    }
    sd.features = 1ull << 19;
    {
        Ui m(dodero_runtime_ui_create_standard(&sd));
        ASSERT_EQ(m.ui->desc.item_count, 2u);
        EXPECT_STREQ(m.ui->desc.items[0].label, "Game dimming");
        EXPECT_STREQ(m.ui->desc.items[1].label, "Menu opacity");
    }
    sd.features = 0;
    EXPECT_EQ(dodero_runtime_ui_create_standard(&sd), nullptr);
    const DoderoRuntimeUiItem extra[] = {toggle("x1", "Mine"), toggle("x2", "Mine"), toggle("x3", "Mine")};
    sd.extra_items = extra;
    sd.extra_item_count = 3;
    Ui m(dodero_runtime_ui_create_standard(&sd));
    ASSERT_EQ(m.ui->desc.item_count, 3u);
    EXPECT_STREQ(m.ui->desc.items[2].id, "x3");
}

}  // namespace
