// Cover art of the selected disc: the pictures of artwork/<serial>, front
// cover first, decoded on a thread of their own when the serial changes and
// turned into textures by the frame that finds them ready, within a pixel
// budget; drawn one at a time with arrows, a counter and a gallery window.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "launcher_artwork.h"
#include "launcher_imgui_game.h"
#include "launcher_services.h"

namespace fs = std::filesystem;

namespace {

// One decoding run for one serial. The thread fills `ready` in scan order;
// the frame takes the pictures out and uploads them.
struct CoverDecode {
    // Checked by decode_all before each picture, not during one, so a cancelled run ends after at
    // most the picture it is decoding.
    std::atomic<bool> cancel{false};
    // Set as the thread's last action, after the final push into ready. Once it reads true no
    // further picture can arrive, and a join returns almost at once.
    std::atomic<bool> finished{false};
    std::mutex lock;
    struct Picture {
        // Owned by whoever holds the Picture: it must be given to launcher_image_free exactly
        // once, whether it was uploaded or dropped.
        unsigned char* rgba;
        int width, height;
    };
    std::vector<Picture> ready;  // guarded by lock
};

// A std::thread that is destroyed or assigned to while still joinable ends the program, so a
// running decoder must be moved to the retired list or joined before its slot is reused.
struct CoverDecoder {
    std::shared_ptr<CoverDecode> job;
    std::thread thread;
};

// State of the drawing thread alone. The decoder thread never touches it; the two meet only in the
// shared CoverDecode.
struct CoverArtCache {
    std::string key;
    std::vector<fs::path> images;
    std::vector<LauncherTexture> textures;
    std::uint64_t index = 0;
    bool gallery_open = false;
    CoverDecoder current;
    std::vector<CoverDecoder> retired;  // cancelled runs still finishing their picture

    // At program exit a decoder may still run (a launcher session that never
    // reached its frame loop's end): stop it and release only memory.
    ~CoverArtCache() {
        if (current.job) retired.push_back(std::move(current));
        for (CoverDecoder& d : retired) {
            // Cancel comes before join to keep the wait short, and join before freeing, so the
            // thread can't add a picture after the list has been walked.
            d.job->cancel = true;
            if (d.thread.joinable()) d.thread.join();
            std::lock_guard<std::mutex> guard(d.job->lock);
            for (auto& pic : d.job->ready) launcher_image_free(pic.rgba);
        }
    }
};

CoverArtCache g_artwork;

const CoverTextureOps kGlTextures = {launcher_texture_from_rgba, launcher_texture_free};
const CoverTextureOps* g_tex = &kGlTextures;

// Runs on the decoder thread. The arguments are taken by value, so the run keeps its own path and
// serial and shares ownership of the job even after the cache has moved on to another disc.
void decode_all(std::shared_ptr<CoverDecode> job, fs::path root, std::string serial) {
    std::uint64_t kept = 0;
    for (const fs::path& p : launcher_artwork::scan(root, serial.c_str())) {
        if (job->cancel) break;
        const std::u8string u8 = p.u8string();
        const std::string path(u8.begin(), u8.end());
        int w = 0, h = 0;
        unsigned char* rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
        if (rgba == nullptr) continue;
        // A picture that would exceed the budget is skipped, not the end of the run: a smaller one
        // later in the scan may still fit. The size is known only after decoding, hence the check
        // here.
        if (!cover_art_fits(kept, w, h)) {
            launcher_image_free(rgba);
            continue;
        }
        // Counts pixels, not bytes, and only for pictures that were kept: a 1000 x 1500 cover adds
        // 1,500,000.
        kept += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
        std::lock_guard<std::mutex> guard(job->lock);
        job->ready.push_back({rgba, w, h});
    }
    job->finished = true;
}

void drop_pictures(CoverDecode& job) {
    std::lock_guard<std::mutex> guard(job.lock);
    for (auto& pic : job.ready) launcher_image_free(pic.rgba);
    job.ready.clear();
}

// Joins every retired run that has ended (or all of them when `all`).
void reap(bool all) {
    auto& list = g_artwork.retired;
    for (auto it = list.begin(); it != list.end();) {
        // Without `all` only finished runs are joined, so a frame doesn't stall on a decode. With
        // `all` the call blocks until every retired thread has ended its current picture.
        if (all || it->job->finished) {
            it->job->cancel = true;
            if (it->thread.joinable()) it->thread.join();
            // After the join nothing else can push into ready, so this empties it for good.
            drop_pictures(*it->job);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

void retire_current() {
    // Never waits: the thread is only told to stop and is parked in the retired list, where reap
    // joins it in a later frame.
    if (!g_artwork.current.job) return;
    g_artwork.current.job->cancel = true;
    g_artwork.retired.push_back(std::move(g_artwork.current));
    g_artwork.current = CoverDecoder{};
}

fs::path artwork_root(const LauncherModel* model) {
    if (model->artwork_dir != nullptr && *model->artwork_dir != '\0') return fs::u8path(model->artwork_dir);
    fs::path exe = fs::u8path(asset("")).lexically_normal();
    // A path ending in a separator has an empty filename; parent_path strips that separator, so
    // "/opt/app/" gives "/opt/app" and then "/opt/app/artwork".
    if (exe.filename().empty()) exe = exe.parent_path();
    return exe / "artwork";
}

void refill(const LauncherModel* model, const std::string& serial) {
    // Runs before the frame adds the cover to its draw list, so no texture is freed here that this
    // frame will still render.
    for (LauncherTexture& t : g_artwork.textures) g_tex->release(&t);
    g_artwork.textures.clear();
    g_artwork.images.clear();
    g_artwork.key = serial;
    g_artwork.index = 0;
    g_artwork.gallery_open = false;
    // Must come before the new thread is assigned below, because the old one may still be
    // joinable.
    retire_current();
    auto job = std::make_shared<CoverDecode>();
    g_artwork.current.job = job;
    g_artwork.current.thread = std::thread(decode_all, job, artwork_root(model), serial);
}

// Uploads what the decoder has finished since the last frame.
void collect() {
    CoverDecode* job = g_artwork.current.job.get();
    if (job == nullptr) return;
    std::vector<CoverDecode::Picture> ready;
    {
        std::lock_guard<std::mutex> guard(job->lock);
        // Swapping under the lock keeps it held only briefly; the slow uploads then run without
        // blocking the decoder.
        ready.swap(job->ready);
    }
    for (auto& pic : ready) {
        const LauncherTexture t = g_tex->upload(pic.rgba, pic.width, pic.height);
        // The pixels are freed whether or not the upload worked, so an upload function must not
        // keep the pointer. A texture id of 0 counts as failure and is left out.
        launcher_image_free(pic.rgba);
        if (t.id != 0) g_artwork.textures.push_back(t);
    }
    // Pictures may have arrived between the swap and this test. The run is therefore closed only
    // if ready is still empty; otherwise it stays current and the next frame collects the rest.
    if (job->finished) {
        std::lock_guard<std::mutex> guard(job->lock);
        if (job->ready.empty()) {
            g_artwork.current.thread.join();
            g_artwork.current = CoverDecoder{};
        }
    }
}

// Largest size within w x h that keeps the proportions, enlarging small pictures too. A 600 x 800
// picture in 300 x 300 has scales 0.5 and 0.375; the smaller wins and gives 225 x 300. Empty
// textures yield zero size instead of a division by zero.
ImVec2 fit(const LauncherTexture& t, float w, float h) {
    if (t.width <= 0 || t.height <= 0 || w <= 0.0f) return ImVec2(0.0f, 0.0f);
    const float s = std::min(h / static_cast<float>(t.height), w / static_cast<float>(t.width));
    return ImVec2(static_cast<float>(t.width) * s, static_cast<float>(t.height) * s);
}

ImTextureID tex_id(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

void draw_gallery(const LauncherTexture& shown) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Cover gallery", &g_artwork.gallery_open, ImGuiWindowFlags_NoSavedSettings))
        return;
    ui_probe_item(2, "Cover gallery", true);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves two rows of widgets below the picture for the Close button.
    const float h = std::max(1.0f, avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing());
    const ImVec2 size = fit(shown, avail.x, h);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - size.x) * 0.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(tex_id(shown), at, ImVec2(at.x + size.x, at.y + size.y));
    // AddImage only paints and doesn't move the cursor; this button reserves the space. ImGui
    // rejects zero-sized invisible buttons, hence the minimum of 1.
    ImGui::InvisibleButton("##large_cover", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    if (ui_button(launcher_i18n_text("Close"), ImVec2(0.0f, 0.0f))) {
        g_artwork.gallery_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

bool cover_art_fits(std::uint64_t kept, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // Widened before multiplying: 50000 x 50000 would overflow a 32-bit int. A total exactly equal
    // to the budget still fits.
    return kept + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kCoverPixelBudget;
}

// Only the pointer is stored, so `ops` must outlive its use. Textures already held will be
// released through the new set.
void cover_art_set_texture_ops(const CoverTextureOps* ops) { g_tex = ops != nullptr ? ops : &kGlTextures; }

// Stays true after the thread has ended, until collect has taken its last picture.
bool cover_art_loading() { return static_cast<bool>(g_artwork.current.job); }
int cover_art_count() { return static_cast<int>(g_artwork.textures.size()); }
int cover_art_index() { return static_cast<int>(g_artwork.index); }
// The pointer goes into a vector that grows as covers arrive, so don't keep it across a draw or
// reset.
const LauncherTexture* cover_art_texture(int i) {
    if (i < 0 || i >= cover_art_count()) return nullptr;
    return &g_artwork.textures[static_cast<std::size_t>(i)];
}

void cover_art_reset() {
    retire_current();
    // Waits for all decoders, so no thread or undelivered picture is left when this returns.
    reap(true);
    for (LauncherTexture& t : g_artwork.textures) g_tex->release(&t);
    g_artwork.textures.clear();
    g_artwork.images.clear();
    g_artwork.key.clear();
    g_artwork.index = 0;
    g_artwork.gallery_open = false;
}

void draw_cover_art(LauncherModel* model, const LauncherTheme& theme, float height, float width) {
    const std::string serial = model->disc_check.serial;
    // The order matters: refill retires the old run first, so collect can only add pictures of the
    // current serial.
    if (serial != g_artwork.key) refill(model, serial);
    collect();
    reap(false);

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 start_local = ImGui::GetCursorPos();
    const int count = cover_art_count();
    if (g_artwork.index >= static_cast<std::uint64_t>(std::max(count, 1))) g_artwork.index = 0;
    const LauncherTexture* shown = count > 0 ? &g_artwork.textures[g_artwork.index] : nullptr;
    if (shown == nullptr && g_boxart.id != 0) shown = &g_boxart;
    if (shown == nullptr) {
        hero_boxart_centered(LauncherTexture{}, height, width);
        // While the decoder runs the folder may still turn out to hold pictures.
        if (!cover_art_loading()) {
            ImGui::BeginDisabled();
            ui_text(launcher_i18n_text("No readable cover images in this folder."));
            ImGui::EndDisabled();
        }
        return;
    }
    // With several covers, a strip on each side is kept for the square arrow buttons. At width 300
    // and frame height 20 the margin is 24 and the picture gets 252.
    const float margin = count >= 2 ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
    ImGui::SetCursorPos(ImVec2(start_local.x + margin, start_local.y));
    const float w = std::max(1.0f, width - 2.0f * margin);
    const ImVec2 size = fit(*shown, w, height);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - size.x) * 0.5f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(tex_id(*shown), at, ImVec2(at.x + size.x, at.y + size.y));
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)))) {
        g_artwork.gallery_open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    ui_probe_item(0, "##enlarge_cover", true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_i18n_text("Click to enlarge"));
    if (count >= 2) {
        // The index is unsigned, so stepping back adds n first: from 0 of 3, (0 + 3 - 1) % 3 = 2,
        // the last cover.
        const std::uint64_t n = static_cast<std::uint64_t>(count);
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height * 0.5f));
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
            g_artwork.index = (g_artwork.index + n - 1) % n;
        ui_probe_item(0, "##cover_previous", true);
        ImGui::SetCursorScreenPos(ImVec2(start.x + width - ImGui::GetFrameHeight(), start.y + height * 0.5f));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % n;
        ui_probe_item(0, "##cover_next", true);
    }
    // The arrows were placed at absolute positions; this returns the cursor to the left edge below
    // the full row, so the counter doesn't jump with the picture's shape.
    ImGui::SetCursorPos(ImVec2(start_local.x, start_local.y + std::max(size.y, height)));
    if (count >= 2) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", static_cast<unsigned>(g_artwork.index + 1),
                      static_cast<unsigned>(count));
        ImGui::BeginDisabled();
        ui_text(counter);
        ImGui::EndDisabled();
    }
    // Reads the index again, since an arrow may have changed it after `shown` was chosen. It must
    // run at the same ID level as OpenPopup above, or the popup's id would not match.
    if (g_artwork.gallery_open && count > 0) draw_gallery(g_artwork.textures[g_artwork.index]);
    (void)theme;
}
