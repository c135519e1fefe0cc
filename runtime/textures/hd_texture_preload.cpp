// Preloading the Hashes.ini pack: decodes usable replacement images up
// front into pinned items of the decode cache, on a few threads and within
// a byte cap, so that the first draws of those textures find their pixels.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/regular_file.h"
#include "textures/hd_texture_pack_internal.h"
#include "textures/texture_preload_runner.h"

namespace hd_texture {
namespace {

// Work runs in three phases: under the cache lock, unpinned usable entries are copied into a
// candidate list; without the lock, worker threads read and decode them into per-candidate slots;
// under the lock again, the decoded images are stored as pinned items. The slots in status and
// images share the candidates' indexes, so the last phase can tell what became of each key. Files
// are decoded outside the lock, so the cache may change in between and is looked up afresh before
// storing.
enum : uint8_t { kUntouched = 0, kDecoded = 1, kFailed = 2, kOverCap = 3 };

struct Candidate {
    uint64_t key;
    std::string path;
};

}  // namespace
}  // namespace hd_texture

extern "C" int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                                       HdTexturePreloadStats* stats) {
    using namespace hd_texture;
    HdTexturePreloadStats st{};
    if (stats) *stats = st;
    if (!pack) return -1;
    DecodeCache& c = pack->decode;
    std::vector<Candidate> candidates;
    uint64_t budget = 0;
    try {
        std::lock_guard<std::mutex> lock(c.lock);
        budget = c.budget;
        for (const auto& [key, item] : c.items)
            if (item.pinned) st.pinned_bytes += item.bytes;
        for (const auto& [key, entry] : pack->entries) {
            if (entry.ambiguous) continue;
            ++st.total;
            auto it = c.items.find(key);
            if (it != c.items.end() && it->second.pinned)
                ++st.preloaded;
            else
                candidates.push_back({key, entry.path});
        }
        if (st.pinned_bytes > cap_bytes) {
            st.failed = st.total - st.preloaded;
            if (stats) *stats = st;
            return -1;
        }
    } catch (...) {
        if (stats) *stats = st;
        return -1;
    }

    // Cannot wrap below zero, because pinned bytes above the cap have already returned. With a cap
    // of 100 MiB and 30 MiB pinned, new images share 70 MiB.
    const uint64_t limit = cap_bytes - st.pinned_bytes;
    std::atomic<uint64_t> reserved{0};
    std::vector<uint8_t> status(candidates.size(), kUntouched);
    std::vector<std::shared_ptr<const DecodedImage>> images(candidates.size());
    auto one = [&](uint64_t i) {
        // Set first, so that an early return or an exception leaves the candidate counted as
        // failed.
        status[i] = kFailed;
        std::string bytes;
        if (!psx::read_regular_file(candidates[i].path, kMaxImageFileBytes, bytes) || bytes.empty()) return;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        uint32_t w = 0, h = 0;
        if (!probe_image(data, bytes.size(), &w, &h) || w == 0 || h == 0) return;
        // Dividing the budget keeps the multiplication by 4 below from overflowing. A 64 MiB
        // budget allows 16777216 pixels: 4096 x 4096 passes, 4096 x 4097 counts as failed, not as
        // over the cap.
        if (uint64_t(w) * h > budget / 4) return;
        const uint64_t need = uint64_t(w) * h * 4;
        // Claims the bytes before decoding, since other threads draw on the same limit; each
        // failure path below gives them back.
        if (!psx_texpreload::reserve(reserved, limit, need)) {
            status[i] = kOverCap;
            return;
        }
        try {
            auto image = decode_image(data, bytes.size(), need);
            if (!image || image->width != w || image->height != h) {
                reserved.fetch_sub(need);
                return;
            }
            images[i] = std::move(image);
            status[i] = kDecoded;
        } catch (...) {
            reserved.fetch_sub(need);
            throw;
        }
    };
    st.worker_errors = uint32_t(psx_texpreload::run(candidates.size(), threads, one));

    std::lock_guard<std::mutex> lock(c.lock);
    try {
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (status[i] == kOverCap) {
                ++st.over_cap;
                continue;
            }
            if (status[i] != kDecoded) continue;
            auto it = c.items.find(candidates[i].key);
            // A key queued or being decoded by the cache's own worker is left to it and ends up in
            // the failed count.
            if (it != c.items.end() && (it->second.pinned || it->second.state < 2)) continue;
            // Read before the item is overwritten: a ready on-demand image leaves the evictable
            // total, while pinned bytes are never added to it.
            const uint64_t freed = it != c.items.end() && it->second.state == 2 ? it->second.bytes : 0;
            DecodeItem& item = c.items[candidates[i].key];
            const uint64_t bytes = uint64_t(images[i]->width) * images[i]->height * 4;
            item.state = 2;
            item.path = candidates[i].path;
            item.image = std::move(images[i]);
            item.bytes = bytes;
            item.last_use = ++c.use_clock;
            item.pinned = true;
            c.used -= freed;
            st.pinned_bytes += bytes;
            ++st.preloaded;
        }
    } catch (...) {
        st.failed = st.total - st.preloaded - st.over_cap;
        if (stats) *stats = st;
        return -1;
    }
    st.failed = st.total - st.preloaded - st.over_cap;
    if (stats) *stats = st;
    return st.preloaded == st.total ? 1 : 0;
}
