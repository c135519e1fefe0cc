// The in-game settings menu model: sections from the items' paths, pages
// of item and folder rows (walked once per page and kept until the page
// changes), input, value changes, two-press confirmations, status and toast.

#include "launcher/dodero_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Runs the settings menu as a small state machine: a root list of sections, then a page of items
// and folders inside one section, with folder_path naming the folder. Creation collects the
// sections from the items' paths; input moves the cursor or changes values through the caller's
// callbacks. Rows come from a cached walk of the items, shared by navigation and drawing so that
// both agree on row numbers. The status text doubles as the confirmation window: a second press
// counts only while the prompt has frames left. The item array is held by pointer and must outlive
// the menu unchanged.
struct DoderoRuntimeUiPageCache {
    bool valid;
    size_t section;
    char folder_path[192];
    // Rows in use. The one-element array below is allocated with room for every item, as an item
    // adds at most one row.
    size_t count;
    // Per row: the item index, and whether the row is a folder (named by
    // the next component of that item's path).
    struct Row {
        size_t item;
        bool folder;
    } rows[1];
};

namespace {

constexpr char kDefaultSection[] = "Settings";
constexpr int kSavedFrames = 90;
constexpr int kPromptFrames = 180;

const char *path_of(const DoderoRuntimeUiItem &item) {
    return item.section && *item.section ? item.section : kDefaultSection;
}

// "Audio/Mixer" passes; "/Audio", "Audio/" and "Audio//Mixer" do not. An item with a refused path
// makes no section and gets no row.
bool path_valid(const char *p) {
    const size_t n = std::strlen(p);
    if (n == 0 || p[0] == '/' || p[n - 1] == '/') return false;
    return std::strstr(p, "//") == nullptr;
}

void copy_text(char *dst, size_t cap, const char *src) {
    if (!cap) return;
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// By id, not address, so a caller may pass its own copy of an item. Two null ids count as equal.
bool same_id(const DoderoRuntimeUiItem *a, const DoderoRuntimeUiItem *b) {
    return std::strcmp(a->id ? a->id : "", b->id ? b->id : "") == 0;
}

void set_status_frames(DoderoRuntimeUi *ui, const char *text, int frames) {
    copy_text(ui->status, sizeof ui->status, text);
    ui->status_frames = ui->status[0] ? frames : 0;
    ui->status_remainder = 0.0f;
}

bool section_in_range(const DoderoRuntimeUi *ui) { return ui->section < ui->section_count; }

// The page path of the current section page into out; false when the
// section index is out of range or the path does not fit.
bool page_path(const DoderoRuntimeUi *ui, char *out, size_t size) {
    if (!section_in_range(ui)) return false;
    const int n = ui->folder_path[0] ? std::snprintf(out, size, "%s/%s", ui->sections[ui->section], ui->folder_path)
                                     : std::snprintf(out, size, "%s", ui->sections[ui->section]);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// The rows of the current section page, walked again only when the page
// changed since the last walk.
const DoderoRuntimeUiPageCache *page(const DoderoRuntimeUi *ui) {
    DoderoRuntimeUiPageCache *c = ui->page_cache;
    if (!c || !section_in_range(ui)) return nullptr;
    // Section and folder path are the whole key, as the item array is fixed after creation. The
    // returned pointer stays the same, but its rows are rewritten when another page is asked for.
    if (c->valid && c->section == ui->section && std::strcmp(c->folder_path, ui->folder_path) == 0) return c;
    c->valid = true;
    c->section = ui->section;
    std::memcpy(c->folder_path, ui->folder_path, sizeof c->folder_path);
    c->count = 0;
    char p[256];
    // valid is already set, so a path that does not fit stays cached as a page with no rows.
    if (!page_path(ui, p, sizeof p)) return c;
    const size_t plen = std::strlen(p);
    const DoderoRuntimeUiItem *items = ui->desc.items;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char *path = path_of(items[i]);
        if (!path_valid(path) || std::strncmp(path, p, plen) != 0) continue;
        // On page "Audio", plen is 5: "Audio" is an item here, "Audio/Mixer" shows as folder
        // "Mixer", and "AudioExtra" passes the prefix test but is dropped because its next
        // character is not '/'.
        if (path[plen] == '\0') {
            c->rows[c->count++] = {i, false};
            continue;
        }
        if (path[plen] != '/') continue;
        // A folder row for the first item naming this next component.
        const char *name = path + plen + 1;
        const size_t nlen = std::strcspn(name, "/");
        bool seen = false;
        for (size_t r = 0; r < c->count && !seen; ++r) {
            if (!c->rows[r].folder) continue;
            const char *other = path_of(items[c->rows[r].item]) + plen + 1;
            // Lengths must match as well as bytes, or "Mix" would be hidden by an earlier "Mixer".
            seen = std::strcspn(other, "/") == nlen && std::strncmp(other, name, nlen) == 0;
        }
        if (!seen) c->rows[c->count++] = {i, true};
    }
    return c;
}

// The folder name of a folder row into out.
void folder_name_of(const DoderoRuntimeUi *ui, const DoderoRuntimeUiPageCache *c, size_t row, char *out,
                    size_t size) {
    char p[256];
    page_path(ui, p, sizeof p);
    // row must be a folder row of the current page. The page path is known to fit, since a page
    // whose path does not fit has no rows; + 1 skips the slash.
    const char *name = path_of(ui->desc.items[c->rows[row].item]) + std::strlen(p) + 1;
    const size_t n = std::strcspn(name, "/");
    if (!size) return;
    const size_t k = n < size - 1 ? n : size - 1;
    std::memcpy(out, name, k);
    out[k] = '\0';
}

bool row_enabled(DoderoRuntimeUi *ui, const DoderoRuntimeUiPageCache *c, size_t row) {
    return c->rows[row].folder || dodero_runtime_ui_item_enabled(ui, &ui->desc.items[c->rows[row].item]);
}

// Falls back to row 0 when skipping is off or no row is enabled, so the cursor may rest on a
// disabled item.
void select_first_row(DoderoRuntimeUi *ui) {
    ui->cursor = 0;
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || c->count == 0 || !(ui->desc.nav_flags & DODERO_RUNTIME_UI_NAV_SKIP_DISABLED)) return;
    for (size_t r = 0; r < c->count; ++r) {
        if (row_enabled(ui, c, r)) {
            ui->cursor = r;
            return;
        }
    }
}

// section is left alone, so the root list still highlights the section last chosen.
void to_root(DoderoRuntimeUi *ui) {
    ui->in_section = 0;
    ui->cursor = 0;
    ui->folder_path[0] = '\0';
    ui->depth = 0;
}

// Text editing and a pending confirmation are dropped even if the menu is already closed. The
// visibility callback runs only on a real change, after the state is cleared, so it already sees a
// closed menu.
void close_menu(DoderoRuntimeUi *ui) {
    ui->text_editing = 0;
    if (ui->pending_confirm) {
        ui->pending_confirm = nullptr;
        ui->status[0] = '\0';
        ui->status_frames = 0;
    }
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    ui->folder_path[0] = '\0';
    ui->depth = 0;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

void move_cursor(DoderoRuntimeUi *ui, int dir) {
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || c->count == 0) return;
    const size_t n = c->count;
    const bool skip = ui->desc.nav_flags & DODERO_RUNTIME_UI_NAV_SKIP_DISABLED;
    size_t at = ui->cursor;
    // At most one lap. The last step lands on the starting row, so with all the others disabled
    // the cursor stays put. Adding n first keeps size_t from wrapping: from row 0 of 3, up gives
    // (0 + 3 - 1) % 3 = 2.
    for (size_t lap = 0; lap < n; ++lap) {
        at = dir < 0 ? (at + n - 1) % n : (at + 1) % n;
        if (!skip || row_enabled(ui, c, at)) {
            ui->cursor = at;
            return;
        }
    }
}

// The press-twice rule: true when item was armed and its window is open.
bool second_press(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item) {
    // status_frames is the time limit, shared with ordinary messages. Code that sets another
    // status must also clear pending_confirm, as saved does, or the new message would keep the old
    // window open.
    if (ui->pending_confirm && ui->status_frames > 0 && same_id(ui->pending_confirm, item)) {
        ui->pending_confirm = nullptr;
        return true;
    }
    return false;
}

// prompt must not be empty, or the window gets no frames and no second press can count. The item
// pointer is kept, so the item must stay alive while armed.
void arm(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, const char *prompt) {
    set_status_frames(ui, prompt, kPromptFrames);
    ui->pending_confirm = item;
}

void saved(DoderoRuntimeUi *ui, const char *text) {
    set_status_frames(ui, text, kSavedFrames);
    ui->pending_confirm = nullptr;
}

}  // namespace

extern "C" {

DoderoRuntimeUi *dodero_runtime_ui_create(const DoderoRuntimeUiDesc *desc) {
    if (!desc || !desc->items || desc->item_count == 0) return nullptr;
    auto *ui = static_cast<DoderoRuntimeUi *>(std::calloc(1, sizeof(DoderoRuntimeUi)));
    if (!ui) return nullptr;
    // A shallow copy: the items and their strings are still the caller's.
    // dodero_runtime_ui_create_standard sets owned_items afterwards for an array the menu must
    // free.
    ui->desc = *desc;
    ui->backdrop_dim = 0.5882353f;
    ui->panel_opacity = 1.0f;
    ui->sections = static_cast<char **>(std::calloc(desc->item_count, sizeof(char *)));
    // One row per item at most, so the page walk needs no bounds check; calloc leaves valid false.
    ui->page_cache = static_cast<DoderoRuntimeUiPageCache *>(
        std::calloc(1, sizeof(DoderoRuntimeUiPageCache) + desc->item_count * sizeof(DoderoRuntimeUiPageCache::Row)));
    if (!ui->sections || !ui->page_cache) {
        std::free(ui->sections);
        std::free(ui->page_cache);
        std::free(ui);
        return nullptr;
    }
    for (size_t i = 0; i < desc->item_count; ++i) {
        const char *path = path_of(desc->items[i]);
        if (!path_valid(path)) continue;
        // The first component is the section, so "Audio/Mixer" and "Audio" share "Audio". Sections
        // keep the order in which the items first name them.
        const size_t n = std::strcspn(path, "/");
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; ++s)
            known = std::strlen(ui->sections[s]) == n && std::memcmp(ui->sections[s], path, n) == 0;
        if (known) continue;
        char *name = static_cast<char *>(std::malloc(n + 1));
        if (!name) continue;
        std::memcpy(name, path, n);
        name[n] = '\0';
        ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void dodero_runtime_ui_destroy(DoderoRuntimeUi *ui) {
    if (!ui) return;
    // Called while the menu is still whole, before anything is freed.
    if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
    for (size_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
    std::free(ui->sections);
    // The owned arrays and the prompts are null unless dodero_runtime_ui_create_standard handed
    // them over.
    std::free(ui->owned_items);
    std::free(ui->owned_choice_labels);
    std::free(ui->owned_choice_values);
    std::free(ui->confirm_prompts);
    std::free(ui->page_cache);
    std::free(ui);
}

int dodero_runtime_ui_is_open(const DoderoRuntimeUi *ui) { return ui && ui->open ? 1 : 0; }

void dodero_runtime_ui_open(DoderoRuntimeUi *ui) {
    if (!ui) return;
    // Runs for an open menu too, so calling this again returns to the root without a second
    // visibility call.
    to_root(ui);
    if (ui->open) return;
    ui->open = 1;
    if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
}

void dodero_runtime_ui_close(DoderoRuntimeUi *ui) {
    if (ui) close_menu(ui);
}

// Returns 1 when the menu took the event. While closed that is a fresh menu press only, so holding
// the button cannot reopen what it just closed.
int dodero_runtime_ui_handle_input(DoderoRuntimeUi *ui, int event, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (event != DODERO_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        ui->cursor = 0;
        ui->folder_path[0] = '\0';
        ui->depth = 0;
        ui->open = 1;
        ui->in_section = 0;
        if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
        return 1;
    }
    // An open menu reports releases and unknown events as taken too, without acting on them.
    if (!pressed || event < 0 || event > DODERO_RUNTIME_UI_INPUT_ACCEPT) return 1;
    switch (event) {
        case DODERO_RUNTIME_UI_INPUT_MENU:
            if (!repeat) close_menu(ui);
            break;
        case DODERO_RUNTIME_UI_INPUT_BACK:
            if (repeat) break;
            // Back goes one level at a time: folder to parent, section page to root, root to
            // closed.
            if (!ui->in_section) {
                close_menu(ui);
            } else if (ui->folder_path[0]) {
                dodero_runtime_ui_leave_folder(ui);
            } else {
                ui->in_section = 0;
                ui->cursor = 0;
                ui->depth = 0;
            }
            break;
        case DODERO_RUNTIME_UI_INPUT_UP:
        case DODERO_RUNTIME_UI_INPUT_DOWN: {
            const int dir = event == DODERO_RUNTIME_UI_INPUT_UP ? -1 : 1;
            if (!ui->in_section) {
                const size_t n = ui->section_count;
                ui->section = n == 0 ? 0 : dir < 0 ? (ui->section + n - 1) % n : (ui->section + 1) % n;
            } else {
                move_cursor(ui, dir);
            }
            break;
        }
        case DODERO_RUNTIME_UI_INPUT_LEFT:
        case DODERO_RUNTIME_UI_INPUT_RIGHT:
            // activate is 0, so left and right change values but never enter folders, run actions
            // or start text editing.
            if (ui->in_section)
                dodero_runtime_ui_adjust_current(ui, event == DODERO_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
            break;
        case DODERO_RUNTIME_UI_INPUT_ACCEPT:
            if (ui->in_section) {
                dodero_runtime_ui_adjust_current(ui, 1, 1, repeat);
            } else if (!repeat && section_in_range(ui)) {
                ui->in_section = 1;
                ui->folder_path[0] = '\0';
                ui->depth = 0;
                select_first_row(ui);
            }
            break;
        default:
            break;
    }
    return 1;
}

void dodero_runtime_ui_set_backdrop(DoderoRuntimeUi *ui, float dim, float opacity) {
    if (!ui) return;
    ui->backdrop_dim = dim < 0.0f ? 0.0f : dim > 1.0f ? 1.0f : dim;
    ui->panel_opacity = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
}

void dodero_runtime_ui_set_status(DoderoRuntimeUi *ui, const char *text) {
    if (!ui) return;
    set_status_frames(ui, text, kPromptFrames);
    ui->pending_confirm = nullptr;
}

// Meant to be called on each press: the first arms the item and returns 0, the next within the
// prompt's frames returns 1 and disarms it, so a third starts over. Another item in between moves
// the window to itself.
int dodero_runtime_ui_confirm(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, const char *prompt) {
    if (!ui || !item) return 0;
    if (second_press(ui, item)) return 1;
    arm(ui, item, prompt ? prompt : "Press again to confirm");
    return 0;
}

void dodero_runtime_ui_set_toast(DoderoRuntimeUi *ui, const char *title, const char *body) {
    if (!ui) return;
    copy_text(ui->toast_title, sizeof ui->toast_title, title);
    copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

int dodero_runtime_ui_toast_visible(const DoderoRuntimeUi *ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

int dodero_runtime_ui_wants_text_input(const DoderoRuntimeUi *ui) {
    return ui && ui->open && ui->text_editing ? 1 : 0;
}

void dodero_runtime_ui_enter_section(DoderoRuntimeUi *ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->section = index;
    ui->in_section = 1;
    ui->folder_path[0] = '\0';
    ui->depth = 0;
    select_first_row(ui);
}

int dodero_runtime_ui_open_section(DoderoRuntimeUi *ui, const char *name) {
    if (!ui || !name) return 0;
    for (size_t s = 0; s < ui->section_count; ++s) {
        if (std::strcmp(ui->sections[s], name) != 0) continue;
        // Opening resets to the root, so it has to come before entering the section.
        dodero_runtime_ui_open(ui);
        dodero_runtime_ui_enter_section(ui, s);
        return 1;
    }
    return 0;
}

void dodero_runtime_ui_leave_section(DoderoRuntimeUi *ui) {
    if (ui) to_root(ui);
}

size_t dodero_runtime_ui_page_entry_count(const DoderoRuntimeUi *ui) {
    if (!ui) return 0;
    const DoderoRuntimeUiPageCache *c = page(ui);
    return c ? c->count : 0;
}

const DoderoRuntimeUiItem *dodero_runtime_ui_page_entry(DoderoRuntimeUi *ui, size_t row, char *folder_name,
                                                        size_t size) {
    if (folder_name && size) folder_name[0] = '\0';
    if (!ui) return nullptr;
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || row >= c->count) return nullptr;
    if (!c->rows[row].folder) return &ui->desc.items[c->rows[row].item];
    if (folder_name && size) folder_name_of(ui, c, row, folder_name, size);
    return nullptr;
}

int dodero_runtime_ui_enter_folder(DoderoRuntimeUi *ui, size_t row) {
    if (!ui || ui->depth >= 8) return 0;
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || row >= c->count || !c->rows[row].folder) return 0;
    char name[192];
    // Read before folder_path changes: the name and the row belong to the page being left.
    folder_name_of(ui, c, row, name, sizeof name);
    const size_t have = std::strlen(ui->folder_path);
    const size_t need = have + (have ? 1 : 0) + std::strlen(name);
    // "Mixer" plus "Low" needs 5 + 1 + 3 = 9. At most 191 leaves room for the NUL in 192 bytes,
    // the size the page cache copies.
    if (need > 191) return 0;
    ui->cursor_stack[ui->depth++] = row;
    if (have) std::strcat(ui->folder_path, "/");
    std::strcat(ui->folder_path, name);
    select_first_row(ui);
    return 1;
}

int dodero_runtime_ui_leave_folder(DoderoRuntimeUi *ui) {
    if (!ui || !ui->folder_path[0]) return 0;
    // "Mixer/Low" goes back to "Mixer"; the popped cursor puts the selection on the folder just
    // left.
    char *slash = std::strrchr(ui->folder_path, '/');
    if (slash)
        *slash = '\0';
    else
        ui->folder_path[0] = '\0';
    ui->cursor = ui->depth ? ui->cursor_stack[--ui->depth] : 0;
    return 1;
}

void dodero_runtime_ui_page_title(const DoderoRuntimeUi *ui, char *out, size_t size) {
    if (!out || !size) return;
    out[0] = '\0';
    char p[256];
    if (!ui || !page_path(ui, p, sizeof p)) return;
    size_t o = 0;
    for (const char *c = p; *c; ++c) {
        if (*c == '/') {
            // Three characters and the NUL must fit, so a separator is copied whole or not at all:
            // "Audio/Mixer" becomes "Audio > Mixer".
            if (o + 3 + 1 > size || size - o < 4) break;
            std::memcpy(out + o, " > ", 3);
            o += 3;
        } else {
            // Plain characters ask for 4 free bytes too, so a title without separators stops at
            // size - 3: 7 characters for a size of 10.
            if (size - o < 4) break;
            out[o++] = *c;
        }
    }
    out[o] = '\0';
}

// Compares the whole path with the section name, so items inside folders are not counted.
size_t dodero_runtime_ui_section_item_count(const DoderoRuntimeUi *ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char *p = ui->desc.items[i].section;
        if (p && std::strcmp(p, ui->sections[section]) == 0) ++n;
    }
    return n;
}

const DoderoRuntimeUiItem *dodero_runtime_ui_section_item(const DoderoRuntimeUi *ui, size_t section, size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->desc.item_count; ++i) {
        const char *p = ui->desc.items[i].section;
        if (p && std::strcmp(p, ui->sections[section]) == 0 && n-- == 0) return &ui->desc.items[i];
    }
    return nullptr;
}

int dodero_runtime_ui_item_enabled(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item) {
    if (!ui->desc.enabled) return 1;
    return ui->desc.enabled(ui->desc.user, item) ? 1 : 0;
}

int dodero_runtime_ui_current_value(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, int *out) {
    if (!out || !ui->desc.get_value) return 0;
    return ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

void dodero_runtime_ui_adjust_current(DoderoRuntimeUi *ui, int direction, int activate, int repeat) {
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || ui->cursor >= c->count) return;
    const int dir = direction < 0 ? -1 : 1;
    if (c->rows[ui->cursor].folder) {
        if (activate && !repeat) dodero_runtime_ui_enter_folder(ui, ui->cursor);
        return;
    }
    const DoderoRuntimeUiItem *item = &ui->desc.items[c->rows[ui->cursor].item];
    if (ui->desc.enabled && !ui->desc.enabled(ui->desc.user, item)) return;
    const DoderoRuntimeUiDesc &d = ui->desc;
    switch (item->kind) {
        case DODERO_RUNTIME_UI_ACTION: {
            if (!activate || repeat || !d.action) return;
            // Prompts sit at the item's position in the array, so item must point into d.items.
            const size_t index = static_cast<size_t>(item - d.items);
            const char *prompt = ui->confirm_prompts ? ui->confirm_prompts[index] : nullptr;
            if (prompt && !second_press(ui, item)) {
                arm(ui, item, prompt);
                return;
            }
            // A zero result leaves alone any status the action set itself; otherwise "Done"
            // replaces it. ui is used again after a nonzero result, so the action must not destroy
            // the menu.
            if (d.action(d.user, item)) saved(ui, "Done");
            return;
        }
        case DODERO_RUNTIME_UI_TEXT:
            if (!activate || repeat) return;
            std::memset(ui->text, 0, sizeof ui->text);
            // Without get_text the edit starts from the zeroed buffer; a failing one may have
            // written part of it, so it is emptied.
            if (d.get_text && !d.get_text(d.user, item, ui->text, sizeof ui->text)) ui->text[0] = '\0';
            ui->text[sizeof ui->text - 1] = '\0';
            ui->text_editing = 1;
            return;
        default:
            break;
    }
    if (!d.set_value || !d.get_value) return;
    int v = 0;
    if (!d.get_value(d.user, item, &v)) return;
    int next = v;
    if (item->kind == DODERO_RUNTIME_UI_TOGGLE) {
        // A held button would flip the toggle back and forth; ranges and choices do accept
        // repeats.
        if (repeat) return;
        next = v == 0 ? 1 : 0;
    } else if (item->kind == DODERO_RUNTIME_UI_RANGE) {
        const int s = item->step > 0 ? item->step : 1;
        next = v + dir * s;
        // With step 5 and max 100, 98 goes to 103 and is held at 100; another step gives 100 again
        // and saves nothing.
        if (next < item->min) next = item->min;
        if (next > item->max) next = item->max;
    } else if (item->kind == DODERO_RUNTIME_UI_CHOICE) {
        const long n = item->choice_count ? static_cast<long>(item->choice_count)
                                          : static_cast<long>(item->max) - item->min + 1;
        if (n <= 0) return;
        if (item->choice_values) {
            long i = 0;
            // A value missing from the table is treated as index 0. With values {0, 2} and v = 2,
            // a step right gives (1 + 1 + 2) % 2 = 0, which is value 0.
            for (long k = 0; k < n; ++k) {
                if (item->choice_values[k] == v) {
                    i = k;
                    break;
                }
            }
            next = item->choice_values[(i + dir + n) % n];
        } else {
            // % keeps the sign of the dividend, so n is added back: min 0, max 3, v 0 and a step
            // left give (-1 % 4 + 4) % 4 = 3.
            const long off = ((static_cast<long>(v) - item->min + dir) % n + n) % n;
            next = static_cast<int>(item->min + off);
        }
    } else {
        return;
    }
    if (next == v) return;
    // Only an accepted value shows "Saved" and triggers changed. The status is set first, so
    // changed may replace it.
    if (d.set_value(d.user, item, next)) {
        saved(ui, "Saved");
        if (d.changed) d.changed(d.user);
    }
}

void dodero_runtime_ui_current_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, char *buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    if (!ui || !item || !ui->desc.get_text) return;
    if (!ui->desc.get_text(ui->desc.user, item, buf, size)) buf[0] = '\0';
    buf[size - 1] = '\0';
}

int dodero_runtime_ui_commit_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, const char *text) {
    if (!ui || !item || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text)) return 0;
    saved(ui, "Saved");
    if (ui->desc.changed) ui->desc.changed(ui->desc.user);
    return 1;
}

size_t dodero_runtime_ui_view_row_count(const DoderoRuntimeUi *ui) {
    if (!ui) return 0;
    return ui->in_section ? dodero_runtime_ui_page_entry_count(ui) : ui->section_count;
}

size_t dodero_runtime_ui_view_selected_row(const DoderoRuntimeUi *ui) {
    if (!ui) return 0;
    // At the root the selection is section, on a page it is cursor; both index the rows
    // dodero_runtime_ui_view_row gives.
    return ui->in_section ? ui->cursor : ui->section;
}

void dodero_runtime_ui_value_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, char *out, size_t size) {
    if (!out || !size) return;
    const size_t cap = size < 96 ? size : 96;
    if (item->kind == DODERO_RUNTIME_UI_ACTION) {
        copy_text(out, cap, ">");
        return;
    }
    int v = 0;
    if (!ui->desc.get_value || !ui->desc.get_value(ui->desc.user, item, &v)) {
        copy_text(out, cap, "?");
        return;
    }
    if (item->kind == DODERO_RUNTIME_UI_TOGGLE) {
        copy_text(out, cap, v ? "On" : "Off");
        return;
    }
    if (item->kind == DODERO_RUNTIME_UI_CHOICE && item->choice_labels) {
        long index = -1;
        if (item->choice_values) {
            for (size_t k = 0; k < item->choice_count; ++k) {
                if (item->choice_values[k] == v) {
                    index = static_cast<long>(k);
                    break;
                }
            }
        } else if (v >= item->min) {
            // Without a value table the label index counts from min: min 1 and v 3 give index 2. A
            // value below min leaves the index at -1 and shows "?".
            index = static_cast<long>(v) - item->min;
        }
        if (index < 0 || static_cast<size_t>(index) >= item->choice_count) {
            copy_text(out, cap, "?");
            return;
        }
        copy_text(out, cap, item->choice_labels[index]);
        return;
    }
    std::snprintf(out, cap, "%d", v);
}

int dodero_runtime_ui_view_row(DoderoRuntimeUi *ui, size_t row, DoderoRuntimeUiRow *out) {
    if (!ui || !out) return 0;
    if (!ui->in_section) {
        if (row >= ui->section_count) return 0;
        // Section and folder rows leave item null, which tells them apart from item rows.
        std::memset(out, 0, sizeof *out);
        out->enabled = 1;
        copy_text(out->label, sizeof out->label, ui->sections[row]);
        return 1;
    }
    const DoderoRuntimeUiPageCache *c = page(ui);
    if (!c || row >= c->count) return 0;
    std::memset(out, 0, sizeof *out);
    out->enabled = 1;
    if (c->rows[row].folder) {
        folder_name_of(ui, c, row, out->label, sizeof out->label);
        return 1;
    }
    const DoderoRuntimeUiItem *item = &ui->desc.items[c->rows[row].item];
    out->item = item;
    copy_text(out->label, sizeof out->label, item->label);
    out->enabled = dodero_runtime_ui_item_enabled(ui, item);
    if (item->kind == DODERO_RUNTIME_UI_TEXT) {
        if (!ui->desc.get_text || !ui->desc.get_text(ui->desc.user, item, out->value, sizeof out->value))
            out->value[0] = '\0';
        out->value[sizeof out->value - 1] = '\0';
    } else {
        dodero_runtime_ui_value_text(ui, item, out->value, sizeof out->value);
    }
    return 1;
}

}  // extern "C"
