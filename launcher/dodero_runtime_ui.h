// The in-game settings menu: a renderer-independent model of a paged list
// menu drawn over the running game. A host describes the menu once as a
// flat array of items (dotted id, section path such as "Display" or
// "Display/Advanced", label, help, kind and range or choices) and a table of
// callbacks through which the menu reads and writes the host's values. The
// model derives sections and nested folders from the paths, keeps the page,
// folder path and cursor, a press-twice confirmation for dangerous actions,
// a status line and a toast, and takes seven abstract input events. It
// never draws: dodero_runtime_ui_render_argb8888 draws it into a 32-bit
// pixel buffer. Every call on one menu comes from one thread at a time; the
// owner serialises them. Operations accept a null menu unless said.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DODERO_RUNTIME_UI_TOGGLE = 0,
    DODERO_RUNTIME_UI_RANGE = 1,
    DODERO_RUNTIME_UI_CHOICE = 2,
    DODERO_RUNTIME_UI_ACTION = 3,
    DODERO_RUNTIME_UI_TEXT = 4,
};

enum {
    DODERO_RUNTIME_UI_INPUT_MENU = 0,
    DODERO_RUNTIME_UI_INPUT_BACK = 1,
    DODERO_RUNTIME_UI_INPUT_UP = 2,
    DODERO_RUNTIME_UI_INPUT_DOWN = 3,
    DODERO_RUNTIME_UI_INPUT_LEFT = 4,
    DODERO_RUNTIME_UI_INPUT_RIGHT = 5,
    DODERO_RUNTIME_UI_INPUT_ACCEPT = 6,
};

// nav_flags bit 0: the cursor skips disabled items.
#define DODERO_RUNTIME_UI_NAV_SKIP_DISABLED 1u

typedef struct DoderoRuntimeUiItem {
    const char *id;
    const char *section;  // null or empty: "Settings"
    const char *label;
    const char *help;
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;  // 0 or less counts as 1
    const char *const *choice_labels;
    size_t choice_count;  // 0: max - min + 1
    const int32_t *choice_values;  // null: choice i has value min + i
} DoderoRuntimeUiItem;

typedef struct DoderoRuntimeUiDesc {
    const char *title;
    const char *subtitle;
    const DoderoRuntimeUiItem *items;
    size_t item_count;
    void *user;
    int (*get_value)(void *user, const DoderoRuntimeUiItem *item, int *out);
    int (*set_value)(void *user, const DoderoRuntimeUiItem *item, int value);
    int (*action)(void *user, const DoderoRuntimeUiItem *item);
    int (*enabled)(void *user, const DoderoRuntimeUiItem *item);
    void (*changed)(void *user);
    void (*visibility)(void *user, int open);
    int (*get_text)(void *user, const DoderoRuntimeUiItem *item, char *buf, size_t size);
    int (*set_text)(void *user, const DoderoRuntimeUiItem *item, const char *text);
    const char *system;  // selects the colour theme ("psx")
    const char *accept_label;
    const char *back_label;
    uint32_t render_flags;
    uint32_t nav_flags;
} DoderoRuntimeUiDesc;

typedef struct DoderoRuntimeUiRow {
    const DoderoRuntimeUiItem *item;  // null for a section or folder row
    char label[96];
    char value[96];
    int32_t enabled;
} DoderoRuntimeUiRow;

typedef struct DoderoRuntimeUiPageCache DoderoRuntimeUiPageCache;

typedef struct DoderoRuntimeUi {
    DoderoRuntimeUiDesc desc;
    char **sections;
    size_t section_count;
    size_t section;
    size_t cursor;
    int32_t open;
    int32_t in_section;
    char folder_path[192];
    size_t depth;
    size_t cursor_stack[8];
    int32_t status_frames;
    float status_remainder;
    char status[48];
    DoderoRuntimeUiItem *owned_items;
    const char **owned_choice_labels;
    int32_t *owned_choice_values;
    const char **confirm_prompts;
    const DoderoRuntimeUiItem *pending_confirm;
    int32_t text_editing;
    char text[128];
    float backdrop_dim;
    float panel_opacity;
    char toast_title[96];
    char toast_body[320];
    // The rows of the page last walked, kept until the page changes (the
    // item array is fixed for the menu's life).
    DoderoRuntimeUiPageCache *page_cache;
} DoderoRuntimeUi;

DoderoRuntimeUi *dodero_runtime_ui_create(const DoderoRuntimeUiDesc *desc);
void dodero_runtime_ui_destroy(DoderoRuntimeUi *ui);
int dodero_runtime_ui_is_open(const DoderoRuntimeUi *ui);
void dodero_runtime_ui_open(DoderoRuntimeUi *ui);
void dodero_runtime_ui_close(DoderoRuntimeUi *ui);
int dodero_runtime_ui_handle_input(DoderoRuntimeUi *ui, int event, int pressed, int repeat);
void dodero_runtime_ui_set_backdrop(DoderoRuntimeUi *ui, float dim, float opacity);
void dodero_runtime_ui_set_status(DoderoRuntimeUi *ui, const char *text);
int dodero_runtime_ui_confirm(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, const char *prompt);
void dodero_runtime_ui_set_toast(DoderoRuntimeUi *ui, const char *title, const char *body);
int dodero_runtime_ui_toast_visible(const DoderoRuntimeUi *ui);
int dodero_runtime_ui_wants_text_input(const DoderoRuntimeUi *ui);

void dodero_runtime_ui_enter_section(DoderoRuntimeUi *ui, size_t index);
int dodero_runtime_ui_open_section(DoderoRuntimeUi *ui, const char *name);
void dodero_runtime_ui_leave_section(DoderoRuntimeUi *ui);
size_t dodero_runtime_ui_page_entry_count(const DoderoRuntimeUi *ui);
const DoderoRuntimeUiItem *dodero_runtime_ui_page_entry(DoderoRuntimeUi *ui, size_t row, char *folder_name,
                                                        size_t size);
int dodero_runtime_ui_enter_folder(DoderoRuntimeUi *ui, size_t row);
int dodero_runtime_ui_leave_folder(DoderoRuntimeUi *ui);
void dodero_runtime_ui_page_title(const DoderoRuntimeUi *ui, char *out, size_t size);
size_t dodero_runtime_ui_section_item_count(const DoderoRuntimeUi *ui, size_t section);
const DoderoRuntimeUiItem *dodero_runtime_ui_section_item(const DoderoRuntimeUi *ui, size_t section, size_t n);

// These three require a valid menu.
int dodero_runtime_ui_item_enabled(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item);
int dodero_runtime_ui_current_value(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, int *out);
void dodero_runtime_ui_adjust_current(DoderoRuntimeUi *ui, int direction, int activate, int repeat);

void dodero_runtime_ui_current_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, char *buf, size_t size);
int dodero_runtime_ui_commit_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, const char *text);
size_t dodero_runtime_ui_view_row_count(const DoderoRuntimeUi *ui);
size_t dodero_runtime_ui_view_selected_row(const DoderoRuntimeUi *ui);
int dodero_runtime_ui_view_row(DoderoRuntimeUi *ui, size_t row, DoderoRuntimeUiRow *out);
// The value text of an item row (at most 95 characters).
void dodero_runtime_ui_value_text(DoderoRuntimeUi *ui, const DoderoRuntimeUiItem *item, char *out, size_t size);

// Draws the menu (and its toast) into width x height 32-bit 0xAARRGGBB
// pixels whose rows lie stride bytes apart, blending over what is there.
// Allocates nothing; counts the status line down by one drawn frame.
void dodero_runtime_ui_render_argb8888(DoderoRuntimeUi *ui, uint32_t *pixels, int width, int height, int stride);

#ifdef __cplusplus
}
#endif
