// The Quick Mods list on the save panel: the features marked for quick
// access, one checkbox each, in the features page's order.

#include <cstring>

#include "launcher_imgui_mods.h"
#include "launcher_imgui_mods_internal.h"
#include "launcher_model.h"
#include "launcher_services.h"

void draw_quick_mods(LauncherModel* model, const LauncherTheme& theme) {
    (void)theme;
    eyebrow_tracked(launcher_i18n_text("Quick Mods"));
    if (model == nullptr || model->mod_provider == nullptr) return;
    const DoderoLauncherCModProvider* p = model->mod_provider;
    if (!p->feature_count || !p->feature_get || !p->feature_enable) return;
    // Read afresh every frame: marking a feature for quick access does not
    // raise the provider's revision, so a cached list would miss it.
    static ModFeatureCache cache;
    cache.valid = false;
    cache.refresh(p, "", true);
    const bool can = launcher_model_can_open_mods(model);
    if (!can) ImGui::BeginDisabled();
    ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
    for (const ModFeatureListItem& item : cache.items) {
        const DoderoLauncherCModFeature& f = item.feature;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        bool changed = ui_checkbox("##enabled", &on);
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        ui_text(f.name);
        ImGui::PopTextWrapPos();
        hovered = hovered || ImGui::IsItemHovered();
        if (can && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
            on = !on;
            changed = true;
        }
        if (changed) change_mod_feature(model, f, on);
        if (hovered) {
            if (f.has_diagnostic != 0)
                ImGui::SetTooltip("%s", f.diagnostic);
            else if (model->mod_status[0] != '\0')
                ImGui::SetTooltip("%s", model->mod_status);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (!can) ImGui::EndDisabled();
}
