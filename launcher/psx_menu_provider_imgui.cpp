// The PlayStation menu provider's drawing: its own ImGui context and the
// ImGui OpenGL3 renderer, one menu frame per presented frame, the caller's
// context restored afterwards, and the release of both on the GL thread.

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cfloat>
#include <cstdint>

#include "launcher/psx_menu_provider.h"
#include "launcher/runtime_ui_imgui.h"

namespace {

ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;
std::uint64_t g_last_ns = 0;

}  // namespace

namespace lmk_psx {

int draw(int width, int height) {
    std::lock_guard<std::mutex> guard(lock());
    DoderoRuntimeUi* ui = model();
    if (!ui || !dodero_runtime_ui_is_open(ui) || width <= 0 || height <= 0) return 0;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready) {
        g_gl_ready = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!g_gl_ready) {
            ImGui::SetCurrentContext(caller);
            return 0;
        }
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // Nothing is hovered: the menu is driven by its own input events.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const std::uint64_t now = SDL_GetPerformanceCounter();
    const std::uint64_t freq = SDL_GetPerformanceFrequency();
    io.DeltaTime =
        g_last_ns && now > g_last_ns && freq ? float(double(now - g_last_ns) / double(freq)) : 1.0f / 60.0f;
    g_last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    dodero_runtime_ui_render_imgui(ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(caller);
    return 1;
}

int release_gl() {
    std::lock_guard<std::mutex> guard(lock());
    if (!g_ctx) return 0;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
    return 1;
}

}  // namespace lmk_psx
