// Texture pack session configuration: decides the pack kind of a folder,
// builds and preloads a new session, carries the upload tracking over when
// the same folder is configured again, and only then replaces the active
// session, so a failed configuration leaves the running one untouched.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "textures/hd_texture_config.h"
#include "textures/hd_texture_session_internal.h"

namespace hd_session {
namespace {

namespace fs = std::filesystem;

// Bytes for short reason texts, the dump flush error among them. The two pack open errors that are
// reported to the caller use 1024 byte buffers instead.
constexpr size_t kScratch = 256;

// Cuts the text to fit and still ends it with a zero byte. A null buffer or a size of 0 drops the
// text, so callers may pass neither.
void put_message(char* message, size_t size, const std::string& text) {
    if (message && size) std::snprintf(message, size, "%s", text.c_str());
}

// Looks at the entry itself without following links, so a dangling link named Hashes.ini counts as
// present. Any other error, such as a folder that may not be read, counts as absent instead of
// throwing.
bool exists_any(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The last component of a path; empty when it ends with a separator.
std::string last_component(const std::string& root) {
    // Only '/' counts as a separator here: "a/b" gives "b", "b" gives "b" and "a/b/" gives an
    // empty text.
    if (!root.empty() && root.back() == '/') return {};
    const size_t slash = root.rfind('/');
    return slash == std::string::npos ? root : root.substr(slash + 1);
}

// Three signs make a Hashes.ini pack: the file in the folder, the file one level above, or the
// folder name's ending. The answer decides how configure() treats a pack that does not open: an
// error when true, a fall back to the DuckStation layout when false.
bool looks_like_hashes_pack(const std::string& root) {
    fs::path p = fs::u8path(root);
    if (exists_any(p / "Hashes.ini")) return true;
    // The folder above the pack: "pack/" names the same folder as "pack",
    // and a bare relative name sits in the working folder.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    // "/packs/game" looks in "/packs". "game/" has become "game" by now, which has no parent path,
    // so "." is searched.
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (exists_any(parent / "Hashes.ini")) return true;
    const std::string last = last_component(root);
    static constexpr std::string_view kSuffix = "-texture-replacements";
    // The length test must come first, because the subtraction would wrap around for a name
    // shorter than the suffix. A root ending in '/' has an empty last component and cannot match
    // here.
    return last.size() >= kSuffix.size() && last.compare(last.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Fills both packs of a session that is not installed yet. Errors and partial results only change
// the printed line; they never make the configuration fail, since images that were not preloaded
// decode on demand.
void preload(Session& s) {
    const auto start = std::chrono::steady_clock::now();
    HdTexturePreloadStats d{}, p{};
    const int r_duck = duck_texture_pack_preload(s.duck, HD_TEXTURES_PRELOAD_CAP, HD_TEXTURES_PRELOAD_THREADS, &d);
    int r_pack = 1;
    if (s.pack) {
        // The cap is shared, and the DuckStation pack is served first: if it pins 200 MiB of the
        // 512 MiB, the Hashes.ini pack may pin 312 MiB. The comparison keeps the unsigned
        // subtraction from wrapping to a huge budget.
        const uint64_t budget =
            d.pinned_bytes > HD_TEXTURES_PRELOAD_CAP ? 0 : HD_TEXTURES_PRELOAD_CAP - d.pinned_bytes;
        r_pack = hd_texture_pack_preload(s.pack, budget, HD_TEXTURES_PRELOAD_THREADS, &p);
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const uint64_t candidates = uint64_t(d.total) + p.total;
    // An empty pack prints nothing, but an error is reported even when no image was found.
    if (candidates == 0 && r_duck >= 0 && r_pack >= 0) return;
    // A negative result is an error and 1 means complete. Without a Hashes.ini pack r_pack keeps
    // its initial 1, so the DuckStation result alone decides between complete and partial.
    const char* suffix = (r_duck < 0 || r_pack < 0) ? " (preload error)"
                         : (r_duck == 1 && r_pack == 1) ? " (complete)"
                                                        : " (partial)";
    std::printf(
        "tessary: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload "
        "cap, %d failed (%d worker errors); the rest decode on demand\n",
        int(d.preloaded + p.preloaded), int(candidates), double(d.pinned_bytes + p.pinned_bytes) / 1048576.0, ms,
        suffix, int(d.over_cap + p.over_cap), unsigned(HD_TEXTURES_PRELOAD_CAP / 1048576),
        int(d.failed + p.failed), int(d.worker_errors + p.worker_errors));
    std::fflush(stdout);
}

// Prepares the hand-over from the active session; false with the reason.
bool hand_over(Session& old, Session& s, std::string& reason) {
    g_hd_texture_renderer_services.gl_renderer_clear_hd_texture_cache();
    char scratch[kScratch] = "";
    // Dumps still pending in the old pack are flushed before it can be replaced. A failure cancels
    // the switch, and the text is also kept in the old session's error, which
    // gpu_hd_textures_get_diag adds to its diagnostic.
    if (duck_texture_pack_flush_dumps(old.duck, scratch, sizeof scratch) < 0) {
        old.error = scratch;
        reason = scratch;
        return false;
    }
    // Tracking is carried over only from a session that had a flag on and has the same root. The
    // roots are compared as text, so "pack" and "pack/" count as different and the new session
    // starts without the old tracking.
    if (!(old.replacements || old.dump) || old.root != s.root) return true;
    if (duck_texture_pack_copy_tracking(s.duck, old.duck) != 1) {
        reason = "Could not preserve texture-upload tracking during reload.";
        return false;
    }
    // The Hashes.ini pack keeps its own tracking, which travels as a saved blob. Both sessions
    // need such a pack; a folder that gained or lost it between the two calls skips this step.
    if (old.pack && s.pack) {
        uint8_t* blob = nullptr;
        size_t length = 0;
        if (!hd_texture_pack_tracking_state_save(old.pack, &blob, &length)) {
            reason = "Could not save Beetle texture-upload tracking during reload.";
            return false;
        }
        const bool loaded = hd_texture_pack_tracking_state_load(s.pack, blob, length);
        // Freed before the result is looked at, so both the failing and the successful path
        // release the blob.
        std::free(blob);
        if (!loaded) {
            reason = "Could not restore Beetle texture-upload tracking during reload.";
            return false;
        }
        s.resident_uploads = old.resident_uploads;
    }
    return true;
}

// The DuckStation pack supplies all three counts at first. A Hashes.ini pack then overrides
// replacements and ambiguous, while the ignored count and the diagnostic still come from the
// DuckStation pack.
void report(const Session& s) {
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(s.duck, &info);
    size_t replacements = size_t(info.replacement_count), ambiguous = size_t(info.ambiguous);
    if (s.pack) {
        HdTexturePackInfo pi{};
        hd_texture_pack_get_info(s.pack, &pi);
        replacements = size_t(pi.usable_keys);
        ambiguous = size_t(pi.ambiguous_keys);
    }
    std::printf("tessary: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(),
                replacements, ambiguous, size_t(info.ignored));
    std::fflush(stdout);
    if (info.diagnostic && info.diagnostic[0]) std::fprintf(stderr, "tessary: texture pack: %s\n", info.diagnostic);
}

// Builds the new session; false with the reason (the new session is then dropped).
bool configure(const char* root, int replacements, int dump, std::string& reason) {
    // The new session is built beside the running one, so both exist until install_session. Every
    // early return or exception destroys this one through the unique_ptr.
    auto s = std::make_unique<Session>();
    s->root = root;
    s->replacements = replacements != 0;
    s->dump = dump != 0;
    char scratch[kScratch] = "";
    if (looks_like_hashes_pack(s->root)) {
        char message[1024] = "";
        if (!hd_texture_pack_create(root, &s->pack, message, sizeof message)) {
            reason = message;
            return false;
        }
    } else {
        // A folder of numeric PNG files without Hashes.ini still opens as one.
        if (!hd_texture_pack_create(root, &s->pack, scratch, sizeof scratch)) s->pack = nullptr;
    }
    // Without a Hashes.ini pack the DuckStation layout is used and its two folders are created on
    // disk. create_directories throws when it cannot create them, which gpu_hd_textures_configure
    // turns into a message.
    if (!s->pack) {
        fs::path layout = fs::u8path(s->root);
        // A root of "x/replacements" uses "x" as the layout folder, which avoids creating
        // "x/replacements/replacements".
        if (last_component(s->root) == "replacements") layout = layout.parent_path();
        fs::create_directories(layout / "replacements");
        fs::create_directories(layout / "dumps");
    }
    char message[1024] = "";
    // Opened for both pack kinds: preload, hand_over, report and the diagnostics all use s->duck
    // without testing it, so a session must not be installed without one.
    if (!duck_texture_pack_create(root, &s->duck, message, sizeof message)) {
        reason = message;
        return false;
    }
    if (s->replacements) preload(*s);
    // The last step that can refuse. Tracking is copied after the slow preload, right before the
    // session is replaced.
    if (Session* old = state().session.get()) {
        if (!hand_over(*old, *s, reason)) return false;
    }
    // Taken before the move, because s is empty afterwards and report() still needs the session.
    Session& installed = *s;
    install_session(std::move(s));
    report(installed);
    return true;
}

}  // namespace
}  // namespace hd_session

extern "C" {

int gpu_hd_textures_configure(const char* root, int replacements, int dump, char* message, size_t message_size) {
    using namespace hd_session;
    if (message && message_size) message[0] = '\0';
    // A null root is treated like an empty one: with a flag set it is an error, with both off it
    // shuts the session down and succeeds.
    if (!root || !root[0]) {
        if (replacements || dump) {
            put_message(message, message_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    std::string reason;
    // Exceptions must not leave a function with C linkage, so file system and memory errors end
    // here as a message and a result of 0.
    try {
        if (configure(root, replacements, dump, reason)) return 1;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "texture pack configuration failed";
    }
    put_message(message, message_size, reason);
    return 0;
}

int gpu_hd_textures_reload(char* message, size_t message_size) {
    using namespace hd_session;
    if (message && message_size) message[0] = '\0';
    const Session* s = state().session.get();
    if (!s) {
        put_message(message, message_size, "No texture-pack session is active.");
        return 0;
    }
    std::string root;
    try {
        // A copy is needed because configuring replaces the session that owns this string while
        // the root is still in use. For the same reason s must not be touched after the call
        // below.
        root = s->root;
    } catch (const std::exception& e) {
        put_message(message, message_size, e.what());
        return 0;
    }
    return gpu_hd_textures_configure(root.c_str(), s->replacements, s->dump, message, message_size);
}

}  // extern "C"
