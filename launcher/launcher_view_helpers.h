// Helpers the launcher's Dear ImGui views share: the translated text of a
// label and a vertical gap.
#pragma once

#include <imgui.h>

#include "launcher_services.h"

namespace launcher_view_helpers {

inline const char* tr(const char* text) { return launcher_i18n_text(text); }

inline void spacer(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

}  // namespace launcher_view_helpers
