// The renderer and internal-resolution rows: the stored choice against the
// host's renderer labels and ids (an id names a renderer across host
// versions, the index is where it sits in this host's list) and the host's
// internal-resolution values.

#include <algorithm>
#include <cstring>

#include "launcher_display.h"
#include "launcher_model_internal.h"

namespace {

// Keeps the stored renderer and internal resolution in step with the lists this host offers. The
// renderer rows work in three tiers: a host with ids is matched by id, a host with labels only by
// index, and a host with neither falls back to two renderers. The apply functions repair stored
// settings against the current lists, and the setters and the toggle then change them. Internal
// resolution is stored as a value and turned back into a row by searching the host's values.
bool has_ids(const LauncherModel* m) { return m->renderer_ids != nullptr && m->renderer_count > 0; }
bool has_labels(const LauncherModel* m) { return m->renderer_labels != nullptr && m->renderer_count > 0; }

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// Writes index and id together so that they cannot disagree. The caller has to make sure that the
// id table exists and that the index is in range, since neither is checked here.
void choose_by_index(LauncherModel* m, int index) {
    m->settings.renderer = index;
    lm_copy(m->settings.renderer_id, m->renderer_ids[index]);
}

// Leaves the count unchecked: a list with no entries still passes, so callers test the count or
// the index themselves.
bool resolution_lists(const LauncherModel* m) {
    return m != nullptr && m->internal_resolution_offered && m->internal_resolution_labels != nullptr &&
           m->internal_resolution_values != nullptr;
}

}  // namespace

// Needs ids as well as the flag, so a host that gives only labels does not get this row, although
// the setter still accepts a choice for it.
bool launcher_model_renderer_offered(const LauncherModel* model) {
    return model != nullptr && model->renderer_offered && has_ids(model);
}

int launcher_model_renderer_count(const LauncherModel* model) {
    if (model == nullptr) return 2;
    // An id table settles the answer even when it is empty: a count of 0 or less gives 0, not the
    // two built-in renderers.
    if (model->renderer_ids != nullptr) return std::max(model->renderer_count, 0);
    return has_labels(model) ? model->renderer_count : 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* model, int index) {
    if (model == nullptr) return index == 0 ? "Software" : "OpenGL";
    if (model->renderer_ids != nullptr) {
        if (index < 0 || index >= model->renderer_count) return "";
        const char* label = model->renderer_labels != nullptr ? model->renderer_labels[index] : nullptr;
        // A missing or blank label falls back to the id, so the row still shows something that
        // identifies the renderer.
        return label != nullptr && *label != '\0' ? label : text_or_empty(model->renderer_ids[index]);
    }
    if (has_labels(model)) {
        if (index < 0 || index >= model->renderer_count) return "";
        return text_or_empty(model->renderer_labels[index]);
    }
    // Without host lists there are just two names, so index 0 takes the first and any other value
    // the second.
    if (model->profile != nullptr && model->profile->renderer_labels != nullptr)
        return text_or_empty(model->profile->renderer_labels[index == 0 ? 0 : 1]);
    return index == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* model) {
    if (model == nullptr) return launcher_model_renderer_label_at(model, 0);
    int index = model->settings.renderer;
    // Only the labels-only tier clamps. A stored index of 5 with three labels shows the last
    // label, while with three ids it gives an empty text.
    if (model->renderer_ids == nullptr && has_labels(model))
        index = std::clamp(index, 0, model->renderer_count - 1);
    return launcher_model_renderer_label_at(model, index);
}

void launcher_model_set_renderer(LauncherModel* model, int index) {
    if (model == nullptr || !model->renderer_offered) return;
    if (has_ids(model)) {
        choose_by_index(model, std::clamp(index, 0, model->renderer_count - 1));
        return;
    }
    model->settings.renderer =
        has_labels(model) ? std::clamp(index, 0, model->renderer_count - 1) : std::clamp(index, 0, 1);
    // No id belongs to a choice made by index alone. An old one left here would override that
    // choice if a later host supplied ids.
    model->settings.renderer_id[0] = '\0';
}

void launcher_model_toggle_renderer(LauncherModel* model) {
    if (model == nullptr) return;
    int& r = model->settings.renderer;
    if (has_ids(model)) {
        const int n = model->renderer_count;
        // The remainder of a negative number is negative in C++, hence the second step. With n =
        // 3, an index of 2 wraps to 0, and a stored -5 gives -4, then -1, then 2, which is in
        // range for the id table.
        choose_by_index(model, ((r + 1) % n + n) % n);
    } else if (has_labels(model)) {
        const int n = model->renderer_count;
        r = ((r + 1) % n + n) % n;
    } else {
        r = r == 0 ? 1 : 0;
    }
}

// An id that is not in the list leaves the current choice untouched; null entries in the host's
// table are skipped.
void launcher_model_set_renderer_id(LauncherModel* model, const char* id) {
    if (model == nullptr || !model->renderer_offered || model->renderer_ids == nullptr || lm_empty(id))
        return;
    for (int i = 0; i < model->renderer_count; ++i) {
        if (model->renderer_ids[i] != nullptr && std::strcmp(model->renderer_ids[i], id) == 0) {
            choose_by_index(model, i);
            return;
        }
    }
}

const char* launcher_model_renderer_id(const LauncherModel* model) {
    return model != nullptr ? model->settings.renderer_id : "";
}

const char* launcher_model_renderer_note(const LauncherModel* model) {
    return model != nullptr ? model->renderer_note : nullptr;
}

// Repairs the stored choice against the host's current list. With ids, the id wins over the index:
// index 0 stored with an id that now sits at position 2 becomes index 2.
void launcher_model_apply_renderer_settings(LauncherModel* model) {
    if (model == nullptr || !model->renderer_offered) return;
    DoderoLauncherCSettings& s = model->settings;
    if (model->renderer_ids != nullptr) {
        // An empty list has to be handled first, because choose_by_index would read entry 0 of the
        // id table.
        if (model->renderer_count <= 0) {
            s.renderer = 0;
            s.renderer_id[0] = '\0';
            return;
        }
        // An empty or unknown id ends at entry 0; the stored index is ignored, as it may refer to
        // another host's order.
        int index = 0;
        if (s.renderer_id[0] != '\0') {
            for (int i = 0; i < model->renderer_count; ++i) {
                if (model->renderer_ids[i] != nullptr &&
                    std::strcmp(model->renderer_ids[i], s.renderer_id) == 0) {
                    index = i;
                    break;
                }
            }
        }
        choose_by_index(model, index);
    } else if (has_labels(model)) {
        // An index in range is kept as it is. Otherwise the first label containing "OpenGL", in
        // exactly that case, is taken, or entry 0 if there is none.
        if (s.renderer < 0 || s.renderer >= model->renderer_count) {
            s.renderer = 0;
            for (int i = 0; i < model->renderer_count; ++i) {
                if (model->renderer_labels[i] != nullptr &&
                    std::strstr(model->renderer_labels[i], "OpenGL")) {
                    s.renderer = i;
                    break;
                }
            }
        }
    } else {
        // Folds any other non-zero value to 1, so a stored 7 selects the second renderer.
        s.renderer = s.renderer != 0 ? 1 : 0;
    }
}

// ---- Internal resolution ----

bool launcher_model_internal_resolution_offered(const LauncherModel* model) {
    return resolution_lists(model) && model->internal_resolution_count > 0;
}

int launcher_model_internal_resolution_count(const LauncherModel* model) {
    // A negative count from the host is reported as 0, so it can be used directly as a loop limit.
    return resolution_lists(model) ? std::max(model->internal_resolution_count, 0) : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int index) {
    if (!resolution_lists(model) || index < 0 || index >= model->internal_resolution_count) return "";
    return text_or_empty(model->internal_resolution_labels[index]);
}

// Returns the first match, so of two rows with the same value the earlier one is shown as
// selected; -1 means the stored value is not listed.
int launcher_model_internal_resolution_index(const LauncherModel* model) {
    if (!resolution_lists(model)) return -1;
    for (int i = 0; i < model->internal_resolution_count; ++i)
        if (model->internal_resolution_values[i] == model->settings.internal_resolution) return i;
    return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* model) {
    // A result of -1 needs no check here, because the label lookup answers any index out of range
    // with an empty text.
    return launcher_model_internal_resolution_label_at(model,
                                                       launcher_model_internal_resolution_index(model));
}

void launcher_model_set_internal_resolution(LauncherModel* model, int index) {
    // An index out of range is ignored, not clamped as in the renderer setter.
    if (!resolution_lists(model) || index < 0 || index >= model->internal_resolution_count) return;
    model->settings.internal_resolution = model->internal_resolution_values[index];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* model) {
    return launcher_model_internal_resolution_offered(model) ? model->internal_resolution_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* model) {
    // The offered check also guarantees a positive count, which the read of entry 0 below relies
    // on. A stored 3 against the values 1, 2 and 4 becomes 1.
    if (!launcher_model_internal_resolution_offered(model)) return;
    if (launcher_model_internal_resolution_index(model) < 0)
        model->settings.internal_resolution = model->internal_resolution_values[0];
}
