// Creating the DuckStation-layout pack: the pack folder and its
// "replacements" and "dumps" folders, the bounded scan and index of the
// replacement files, config.yaml, and the pack's notes and status.

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "textures/duck_texture_internal.h"

namespace fs = std::filesystem;

namespace duck_texture {
namespace {

// "vram-write-" files pass this filter although parse has no such kind, so they end up in the
// notes instead of being skipped silently like unrelated files.
bool has_replacement_prefix(const std::string& name) {
    return name.rfind("texupload-", 0) == 0 || name.rfind("texpage-", 0) == 0 ||
           name.rfind("vram-write-", 0) == 0;
}

// UTF-8 text of a path; throws for one that is not UTF-8.
std::string utf8_text(const fs::path& path) {
    std::string text = path.string();
    if (!utf8_valid(text)) throw std::runtime_error("texture pack path is not valid UTF-8");
    return text;
}

// The pack as creation builds it; false with the reason for the creation
// failures that are not thrown.
bool build(DuckTexturePack& pack, const char* root_text, std::string& reason) {
    // Settles the folders first, then indexes the files, then reads the configuration. A missing
    // root or replacements folder is accepted and leaves the pack without entries from files.
    const std::string text(root_text);
    if (!utf8_valid(text)) throw std::runtime_error("texture pack path is not valid UTF-8");
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(text), ec);
    if (ec) {
        reason = "texture pack root is not a directory";
        return false;
    }
    root = root.lexically_normal();
    // A trailing separator leaves an empty file name: "/packs/a/" becomes "/packs/a". A bare
    // filesystem root has no relative part and stays as it is.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    const fs::file_status st = fs::status(root, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) {
        reason = "texture pack root is not a directory";
        return false;
    }
    // The caller may name the replacements folder itself, in any ASCII case:
    // "/packs/a/Replacements" makes "/packs/a" the root, so dumps go to "/packs/a/dumps".
    if (lower_ascii(root.filename().string()) == "replacements") {
        pack.replacements_dir = root;
        root = root.parent_path();
    } else {
        pack.replacements_dir = root / "replacements";
    }
    pack.root = utf8_text(root);
    pack.dumps_dir = root / "dumps";

    const fs::file_status rst = fs::status(pack.replacements_dir, ec);
    if (!fs::is_directory(rst)) {
        // Absence is normal, but any other error fails creation so that an unreadable folder is
        // not taken for an empty pack.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            reason = "cannot inspect replacement directory: " + ec.message();
            return false;
        }
    } else {
        std::vector<fs::path> files;
        size_t scanned = 0;
        fs::recursive_directory_iterator it(pack.replacements_dir,
                                            fs::directory_options::skip_permission_denied, ec);
        const fs::recursive_directory_iterator end;
        // increment reports failure through ec, which ends the loop; the check after the loop
        // tells that from a finished scan.
        for (; !ec && it != end; it.increment(ec)) {
            // Counts whatever the iterator visits, folders and unrelated files included, which
            // bounds the walk itself and not just the files kept.
            if (++scanned > kMaxScanEntries) {
                reason = "texture replacement directory scan limit exceeded";
                return false;
            }
            const fs::directory_entry& entry = *it;
            std::error_code tec;
            // symlink_status describes the link, not its target, which is what lets the test below
            // leave links out.
            const fs::file_status own = entry.symlink_status(tec);
            // Direct children have depth 0. Folders at the limit are not entered, but files found
            // at that depth are still considered.
            if (it.depth() >= kMaxNesting) {
                note(pack, "replacement nesting exceeds 16 levels");
                if (fs::is_directory(own)) it.disable_recursion_pending();
            }
            // Only plain files count: a link is never followed out of the pack.
            if (tec || !fs::is_regular_file(own)) continue;
            const std::string name = entry.path().filename().string();
            if (!has_replacement_prefix(name)) continue;
            if (!image_extension(entry.path())) {
                note(pack, "unsupported replacement image format");
                continue;
            }
            if (files.size() >= kMaxEntries) {
                reason = "texture replacement file limit (262144) exceeded";
                return false;
            }
            files.push_back(entry.path());
        }
        if (ec) {
            reason = "cannot scan replacement directory: " + ec.message();
            return false;
        }
        // Directory order is unspecified. Sorting fixes the entry positions, and with them which
        // duplicate is kept and how the matcher breaks ties between regions of equal size.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            DuckTextureKey key{};
            if (duck_texture_parse_name(file.filename().string().c_str(), &key))
                add_entry(pack, key, utf8_text(file));
            else
                note(pack, "invalid or unsupported replacement filename");
        }
    }
    const fs::path config = root / "config.yaml";
    // Runs last, when the entries and their names are already indexed. symlink_status makes even a
    // dangling link count as present, so it reaches read_config.
    if (fs::exists(fs::symlink_status(config, ec))) read_config(pack, config);
    return true;
}

}  // namespace

// Cuts text to fit and terminates it: a size of 8 keeps at most 7 bytes. A null or empty buffer is
// left alone.
void copy_message(char* out, size_t size, const std::string& text) {
    if (!out || size == 0) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void note(DuckTexturePack& pack, const std::string& message) {
    ++pack.notes_count;
    // The count goes on rising after the text is full. The limit is tested before appending, so
    // the last message may run past it.
    if (pack.notes.size() >= kNotesTextLimit) return;
    if (!pack.notes.empty()) pack.notes += "; ";
    pack.notes += message;
}

// The canonical name is the identity of an entry, so the same key from another folder or with
// another image type is a duplicate. The first path is kept and the entry is marked ambiguous.
void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& utf8_path) {
    std::string name = stem(key);
    if (auto found = pack.names.find(name); found != pack.names.end()) {
        Entry& first = pack.entries[found->second];
        // Counted once per name: three files with one key add 1.
        if (!first.ambiguous) {
            first.ambiguous = true;
            ++pack.duplicate_count;
        }
        return;
    }
    if (pack.entries.size() >= kMaxEntries)
        throw std::runtime_error("texture replacement entry limit (262144) exceeded");
    // The indexes store positions, not pointers, and this one becomes valid with the push_back at
    // the end.
    const uint32_t position = uint32_t(pack.entries.size());
    pack.names.emplace(std::move(name), position);
    if (key.kind == 1) {
        // Four 16-bit values fill the 64 bits without overlap, so different rectangles cannot
        // share a key: 64, 0, 32, 16 gives 0x0040000000200010.
        const uint64_t geometry = uint64_t(key.offset_x) << 48 | uint64_t(key.offset_y) << 32 |
                                  uint64_t(key.width) << 16 | key.height;
        PageGroup& group = pack.page_groups[key.mode][geometry];
        group.x = key.offset_x;
        group.y = key.offset_y;
        group.width = key.width;
        group.height = key.height;
        group.by_hash[key.texture_hash].push_back(position);
    } else {
        pack.upload_index[key.mode][key.texture_hash].push_back(position);
    }
    pack.entries.push_back(Entry{key, utf8_path, false});
}

}  // namespace duck_texture

DuckTexturePack::~DuckTexturePack() {
    {
        // Setting stop under the lock keeps the worker from missing the wake-up between testing
        // the flag and starting to wait.
        std::lock_guard<std::mutex> hold(worker.lock);
        worker.stop = true;
    }
    worker.wake.notify_all();
    // Joined here, before the members are destroyed, because the thread may still be using them.
    if (worker.thread.joinable()) worker.thread.join();
}

extern "C" {

int duck_texture_pack_create(const char* root, DuckTexturePack** out_pack, char* message,
                             size_t message_size) {
    using duck_texture::copy_message;
    // Cleared before any check, so the caller sees null after every failure.
    if (out_pack) *out_pack = nullptr;
    if (!out_pack || !root || !*root) {
        copy_message(message, message_size, "texture pack root is unset");
        return 0;
    }
    std::string reason;
    try {
        // Owned here until release, so a failed or throwing build frees the partly filled pack.
        auto pack = std::make_unique<DuckTexturePack>();
        if (!duck_texture::build(*pack, root, reason)) {
            copy_message(message, message_size, reason);
            return 0;
        }
        *out_pack = pack.release();
        return 1;
    } catch (const std::exception& e) {
        // An exception with empty text still gives the caller a reason.
        reason = *e.what() ? e.what() : "texture pack allocation failed";
    } catch (...) {
        reason = "texture pack allocation failed";
    }
    copy_message(message, message_size, reason);
    return 0;
}

void duck_texture_pack_destroy(DuckTexturePack* pack) {
    if (!pack) return;
    // Has to come before delete because it works on the live pack; the null buffer means its
    // message is not wanted.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    if (!pack) return;
    std::string worker_error;
    {
        // Worker fields are copied under its lock, so the text below can be put together without
        // holding it.
        std::lock_guard<std::mutex> hold(pack->worker.lock);
        worker_error = pack->worker.error;
        info->decoded_images = pack->worker.decoded_images;
        info->decode_evictions = pack->worker.decode_evictions;
        info->decoded_bytes = pack->worker.decoded_bytes;
    }
    // The text is owned by the pack and rebuilt on each call, so the diagnostic pointer from an
    // earlier call must not be used after this.
    pack->info_text.clear();
    for (const std::string* part : {&pack->notes, &pack->dump_error, &worker_error}) {
        if (part->empty()) continue;
        if (!pack->info_text.empty()) pack->info_text += "; ";
        pack->info_text += *part;
    }
    info->root = pack->root.c_str();
    info->diagnostic = pack->info_text.c_str();
    info->replacement_count = pack->entries.size();
    info->ambiguous = pack->duplicate_count;
    // This is the number of notes, so it also includes those that are not about a file, such as
    // the matcher's budget note.
    info->ignored = pack->notes_count;
    info->dumped_textures = pack->dumped_textures;
    for (const duck_texture::SourceRef& source : pack->sources) {
        // A checkpointed source keeps its usage records but owes no dump.
        if (source->pack != pack || !source->pending || source->records.empty()) continue;
        ++info->pending_dump_sources;
        info->pending_dump_usages += source->records.size();
    }
    info->tracked_bytes = pack->source_bytes;
}

void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTextureConfig* out) {
    if (!out) return;
    if (!pack) {
        // Without a pack the caller gets zeros, not a default configuration.
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = pack->config;
}

int duck_texture_pack_linear_filter(const DuckTexturePack* pack) {
    return pack && pack->config.ReplacementScaleLinearFilter ? 1 : 0;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack* pack) { return pack ? pack->revision : 0; }

}  // extern "C"
