// A headless Dear ImGui frame for launcher UI tests (no window: the default
// font, a fixed display size, mouse input written into ImGui's IO) with the
// item probe recording what each frame drew, and a PlayStation model whose
// disc can be made ready.
#pragma once

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

namespace ui_test {

// A thumbs-up emoji, as chat lines carry it.
inline const std::string kThumb = "\xF0\x9F\x91\x8D";

// No desktop for the life of the object: DISPLAY and WAYLAND_DISPLAY unset
// (the launcher then takes its built-in file picker, never a desktop one
// that would wait for a user), put back as they were afterwards.
class NoDesktop {
public:
    NoDesktop() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v != nullptr, v != nullptr ? v : ""});
            unsetenv(name);
        }
    }
    ~NoDesktop() {
        for (const Saved& s : saved_)
            if (s.set) setenv(s.name, s.value.c_str(), 1);
    }
    NoDesktop(const NoDesktop&) = delete;
    NoDesktop& operator=(const NoDesktop&) = delete;

private:
    struct Saved {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

struct Probed {
    int kind;
    std::string label;
    float x, y, w, h;
    bool enabled;
};

inline std::mutex g_lock;
inline std::vector<Probed> g_items;

inline void record(const LauncherUiProbeItem& i) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_items.push_back({i.kind, i.label, i.x, i.y, i.w, i.h, i.enabled});
}

inline std::vector<Probed> snapshot() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_items;
}

inline const Probed* find_in(const std::vector<Probed>& items, int kind, const std::string& label) {
    for (const Probed& p : items)
        if (p.kind == kind && p.label == label) return &p;
    return nullptr;
}

class Headless {
public:
    explicit Headless(float width = 1280.0f, float height = 800.0f) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        launcher_theme_by_name(&theme, "psx");
        g_th = &theme;
        apply_scale(theme, 1.0f, "", "", "", "");
        launcher_ui_set_probe(record);
    }
    ~Headless() {
        launcher_ui_set_probe(nullptr);
        ImGui::DestroyContext(ctx_);
        g_th = nullptr;
    }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    template <class Draw>
    void frame(Draw draw) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_items.clear();
        }
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        items = snapshot();
    }
    const Probed* find(int kind, const std::string& label) const { return find_in(items, kind, label); }

    // Hovers the control's centre, presses and releases the left button.
    template <class Draw>
    bool click(int kind, const std::string& label, Draw draw) {
        frame(draw);
        const Probed* p = find(kind, label);
        if (p == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(p->x + p->w * 0.5f, p->y + p->h * 0.5f);
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        return true;
    }
    template <class Draw>
    void hover(int kind, const std::string& label, Draw draw) {
        frame(draw);
        const Probed* p = find(kind, label);
        if (p == nullptr) return;
        ImGui::GetIO().MousePos = ImVec2(p->x + p->w * 0.5f, p->y + p->h * 0.5f);
        frame(draw);
        frame(draw);
    }

    LauncherTheme theme{};
    std::vector<Probed> items;

private:
    ImGuiContext* ctx_ = nullptr;
};

// A PlayStation launcher model over a scratch folder.
class PsxModel {
public:
    PsxModel() : dir_("launcher-ui") {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        g_launcher_exe_dir = dir_.path().string();
        info.title = "Skyrend: Ironveil";
        info.system_name = "PLAYSTATION";
        info.media_noun = "Disc";
        info.player_count = 2;
        model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &settings, &info, nullptr);
    }
    ~PsxModel() {
        std::filesystem::current_path(old_cwd_);
        g_launcher_exe_dir.clear();
    }
    // A verified disc is chosen.
    void ready_disc() {
        model->rom_loaded = true;
        std::snprintf(model->rom_path, sizeof model->rom_path, "%s", "/games/skyrend.cue");
        std::snprintf(model->rom_size_text, sizeof model->rom_size_text, "%s", "700 MB");
        model->disc_check.verdict = 1;
    }

    test_common::TempDir dir_;
    std::filesystem::path old_cwd_;
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model;
};

}  // namespace ui_test
