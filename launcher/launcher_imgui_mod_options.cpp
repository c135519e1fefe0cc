// The mod option editors: the bounded integer editor with its step grid, the
// free-text editor with one shared edit buffer, and the feature option row
// that picks the editor by type and stores a committed value.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher_imgui_mods.h"
#include "launcher_model.h"

namespace {

// What one integer field remembers between frames: the number, the field's text and the provider
// text they were loaded from.
struct IntegerEdit {
    std::int64_t value = 0;
    // Compared with the option's value on each frame. A difference means that the provider holds
    // something else, and the entry is loaded again.
    std::string source;
    bool loaded = false;
    char text[32] = "";  // the field's text while it is edited
};

// Integer entries by the ImGui id of their input; they live for the run.
std::unordered_map<ImGuiID, IntegerEdit>& integer_edits() {
    static std::unordered_map<ImGuiID, IntegerEdit> edits;
    return edits;
}

// The id of the text field being edited, or 0 for none. It decides which field must not have the
// buffer refilled.
ImGuiID g_text_owner = 0;
// One buffer can serve all text options because ImGui has at most one active input at a time.
char g_text_edit[128];

// The lower bound is applied last and wins if the bounds cross: with min 10 and max 5, the value 7
// becomes 5 and then 10.
std::int64_t clamp_bounds(std::int64_t v, std::int64_t min, std::int64_t max) {
    if (v > max) v = max;
    if (v < min) v = min;
    return v;
}

// "out" must have room for 128 bytes: up to 127 characters and the terminator. The callers pass
// arrays of that size.
void write_out(char* out, const char* text) { std::snprintf(out, 128, "%.127s", text); }

}  // namespace

// Empty or null text gives 0, even if 0 is below the minimum. Text that is not a whole number, has
// something after it or does not fit in 64 bits gives the minimum. With min 3, "12" gives 12,
// "12x" gives 3 and "" gives 0. The result is not clamped; callers do that.
std::int64_t mod_integer_parse(const char* value, std::int64_t min) {
    if (value == nullptr || *value == '\0') return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0') return min;
    return v;
}

// Clamps the value and then rounds it down to the step grid, which starts at min and not at 0.
// With min 5, max 20 and step 4, 15 is 10 above min, 2 past a grid point, and becomes 13. 30 is
// first clamped to 20 and then becomes 17, so the maximum itself may be out of reach.
std::int64_t mod_integer_commit_value(std::int64_t value, std::int64_t min, std::int64_t max,
                                      std::int64_t step) {
    // A step of 0 would divide by zero below.
    if (step <= 0) step = 1;
    value = clamp_bounds(value, min, max);
    // Unsigned, because the distance from min to value can be larger than a signed 64-bit number
    // holds, for example from INT64_MIN to a positive value.
    const std::uint64_t diff = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(min);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) -
                                     diff % static_cast<std::uint64_t>(step));
}

// Returns true only in the frame in which a value is committed, and writes "out" only then. The
// caller has to store it with the provider.
bool draw_mod_integer_option(const DoderoLauncherCModOption& option, char* out) {
    ui_text(option.label);
    ImGui::SameLine(260.0f);
    // strnlen bounds the read, since the value may fill its array without a terminator.
    const std::string value(option.value, strnlen(option.value, sizeof option.value));
    const std::int64_t parsed = mod_integer_parse(value.c_str(), option.minimum);
    IntegerEdit& e = integer_edits()[ImGui::GetID("##integer")];
    // After a commit, "source" holds the committed text. If the provider stored it, the next frame
    // finds no difference. If it refused, say "6" while still holding "5", the texts differ and
    // the field goes back to 5.
    if (!e.loaded || e.source != value) {
        e.value = clamp_bounds(parsed, option.minimum, option.maximum);
        e.source = value;
        e.loaded = true;
        std::snprintf(e.text, sizeof e.text, "%lld", static_cast<long long>(e.value));
    }
    const std::int64_t step = option.step > 0 ? option.step : 1;
    // A text field with its own step buttons: the stepped scalar input of
    // this ImGui release asserts when its field is left by a click on the
    // window background after an edit.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight();
    // The field and its two buttons together take 230 pixels. With a button of 20 and a gap of 4,
    // the field gets 230 - 48 = 182.
    ImGui::SetNextItemWidth(230.0f - 2.0f * (button + style.ItemInnerSpacing.x));
    ImGui::InputText("##integer", e.text, sizeof e.text, ImGuiInputTextFlags_CharsDecimal);
    ui_probe_item(0, "##integer", true);
    // Must be read before the buttons are drawn, since it asks about the last item.
    const bool active = ImGui::IsItemActive();
    bool commit = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        // The decimal filter limits the characters, not the form, so the text may still be no
        // whole number. "1.5" stops at the point and gives the minimum.
        e.value = mod_integer_parse(e.text, option.minimum);
        commit = true;
    }
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    if (ui_button("-", ImVec2(button, button))) {
        // Stops at the 64-bit limit instead of overflowing. The test adds to INT64_MIN, which
        // cannot overflow itself because step is at least 1.
        e.value = e.value < INT64_MIN + step ? INT64_MIN : e.value - step;
        commit = true;
    }
    ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
    if (ui_button("+", ImVec2(button, button))) {
        e.value = e.value > INT64_MAX - step ? INT64_MAX : e.value + step;
        commit = true;
    }
    if (!commit) {
        // Outside an edit the text follows the number. During one it is left alone, or each frame
        // would undo the typing.
        if (!active) std::snprintf(e.text, sizeof e.text, "%lld", static_cast<long long>(e.value));
        return false;
    }
    e.value = mod_integer_commit_value(e.value, option.minimum, option.maximum, option.step);
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(e.value));
    write_out(out, text);
    std::snprintf(e.text, sizeof e.text, "%s", text);
    e.source = text;
    return true;
}

// Edits the option's text in the shared buffer and returns true in the frame in which an edit
// ends, with the result in "out".
bool draw_mod_text_option(const DoderoLauncherCModOption& option, char* out) {
    ui_text(option.label);
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
    const ImGuiID id = ImGui::GetID("##text");
    // The owner is not refilled: option.value still holds the stored text until the commit and
    // would overwrite what was typed.
    if (id != g_text_owner)
        std::snprintf(g_text_edit, sizeof g_text_edit, "%.*s",
                      static_cast<int>(strnlen(option.value, sizeof option.value)), option.value);
    ImGui::InputText("##text", g_text_edit, sizeof g_text_edit);
    ui_probe_item(0, "##text", true);
    if (ImGui::IsItemActivated()) g_text_owner = id;
    bool commit = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        write_out(out, g_text_edit);
        commit = true;
    }
    // Released only by its owner. When the user clicks from one field to another drawn above it,
    // the upper one has already taken ownership in this frame and must keep it.
    if (ImGui::IsItemDeactivated() && g_text_owner == id) g_text_owner = 0;
    return commit;
}

// Draws the editor for the option's type over a local copy of its value, and hands that copy to
// the provider if the editor reports a change. Without a model or provider it draws nothing.
void draw_mod_feature_option(LauncherModel* model, const DoderoLauncherCModFeature& feature,
                             const DoderoLauncherCModOption& option) {
    const DoderoLauncherCModProvider* p = model != nullptr ? model->mod_provider : nullptr;
    if (p == nullptr) return;
    // The editors use fixed names such as "##integer" and "##text". The option id makes their
    // ImGui ids differ, and the integer entries and the text owner are looked up by those ids.
    ImGui::PushID(option.id);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*s", static_cast<int>(strnlen(option.value, sizeof option.value)),
                  option.value);
    const bool disabled = option.disabled != 0;
    if (disabled) ImGui::BeginDisabled();
    bool change = false;
    if (option.type == 0) {
        // Only the exact text "true" counts as on; an empty or other value shows as off.
        bool on = std::strcmp(buffer, "true") == 0;
        if (ui_checkbox(option.label, &on)) {
            write_out(buffer, on ? "true" : "false");
            change = true;
        }
    } else if (option.type == 1) {
        ui_text(option.label);
        ImGui::SameLine(260.0f);
        ImGui::SetNextItemWidth(230.0f);
        const std::string current = buffer;
        std::string preview = current;
        // Reads choice k into a cleared record and terminates its texts. False means that there is
        // no callback or no such choice, and both loops skip it.
        auto choice = [&](int k, DoderoLauncherCModChoice* c) {
            std::memset(c, 0, sizeof *c);
            if (p->feature_choice_get == nullptr ||
                p->feature_choice_get(p->user_data, feature.package_id, feature.id, option.id, k, c) == 0)
                return false;
            c->value[sizeof c->value - 1] = '\0';
            c->label[sizeof c->label - 1] = '\0';
            return true;
        };
        DoderoLauncherCModChoice c;
        for (int k = 0; k < option.choice_count; ++k) {
            // The first choice with the stored value supplies the preview. If none has it, the
            // preview stays the raw value, so an unknown setting is still visible.
            if (!choice(k, &c) || current != c.value) continue;
            preview = c.label[0] != '\0' ? c.label : c.value;
            break;
        }
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int k = 0; k < option.choice_count; ++k) {
                if (!choice(k, &c)) continue;
                const bool selected = current == c.value;
                ImGui::PushID(k);
                if (ImGui::Selectable(c.label, selected)) {
                    // Only the buffer changes. "current" keeps the old value, so the mark in the
                    // open list does not jump halfway through the loop.
                    write_out(buffer, c.value);
                    change = true;
                }
                ui_probe_item(0, c.label, true);
                ImGui::PopID();
                if (selected) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ui_probe_item(0, "##choice", !disabled);
    } else if (option.type == 3) {
        change = draw_mod_text_option(option, buffer);
    } else {
        // Also the fallback for type numbers not handled above.
        change = draw_mod_integer_option(option, buffer);
    }
    // Asked right after the editor, since it refers to the last item drawn.
    const bool hovered = ImGui::IsItemHovered();
    if (disabled) ImGui::EndDisabled();
    if (hovered && option.help[0] != '\0') {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(option.help);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (!disabled && change) {
        if (p->feature_set_option == nullptr ||
            p->feature_set_option(p->user_data, feature.package_id, feature.id, option.id, buffer) == 0)
            mod_note_error(model);
        // Runs whether or not the provider accepted the value, as in change_mod_feature.
        mod_after_change(model);
    }
    ImGui::PopID();
}
