// Preloading the DuckStation-layout pack: decodes replacement images up
// front into pinned, ready entries of the worker's decode cache, on a few
// threads and within a byte cap, before the game draws.

#include <memory>
#include <string>
#include <vector>

#include "textures/duck_texture_internal.h"
#include "textures/texture_preload_runner.h"

namespace duck_texture {
namespace {

// The call runs in three phases: under the worker lock it lists the entries that have no pinned
// image, with the lock released the runner's threads read, probe and decode them, and with the
// lock held again the results move into the worker's decode cache. Each candidate index owns one
// slot of status and one of images, so the decoding threads share just the atomic count of
// reserved bytes. Pinned images count against the caller's cap, not the worker's budget.
enum : uint8_t { kUntouched = 0, kDecoded = 1, kFailed = 2, kOverCap = 3 };

}  // namespace
}  // namespace duck_texture

extern "C" int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                                         HdTexturePreloadStats* stats) {
    using namespace duck_texture;
    HdTexturePreloadStats st{};
    if (stats) *stats = st;
    if (!pack) return -1;
    Worker& w = pack->worker;
    std::vector<uint64_t> candidates;  // entry ids, in entry order
    uint64_t budget = 0;
    std::unique_lock<std::mutex> lock(w.lock);
    // Whatever throws past the per-image calls (the working arrays, the
    // cache's map) ends the preload with the counts reached so far.
    try {
        budget = w.budget;
        for (const auto& [id, d] : w.decodes)
            if (d.pinned && d.image) st.pinned_bytes += d.image->pixels.size();
        for (size_t i = 0; i < pack->entries.size(); ++i) {
            if (pack->entries[i].ambiguous) continue;
            ++st.total;
            const uint64_t id = i + 1;
            auto it = w.decodes.find(id);
            // A ready but unpinned image or an earlier failure (state 3) does not count as
            // preloaded; both are decoded afresh.
            if (it != w.decodes.end() && it->second.pinned)
                ++st.preloaded;
            else
                candidates.push_back(id);
        }
        // Stopping here also keeps the unsigned subtraction for limit from wrapping round.
        if (st.pinned_bytes > cap_bytes) {
            st.failed = st.total - st.preloaded;
            if (stats) *stats = st;
            return -1;
        }
        lock.unlock();

        const uint64_t limit = cap_bytes - st.pinned_bytes;
        std::atomic<uint64_t> reserved{0};
        std::vector<uint8_t> status(candidates.size(), kUntouched);
        std::vector<std::shared_ptr<const Image>> images(candidates.size());
        auto one = [&](uint64_t i) {
            // Failed is the starting assumption, so an early return or an exception leaves a
            // counted failure without further code.
            status[i] = kFailed;
            std::vector<uint8_t> data;
            if (!read_image_file(pack->entries[candidates[i] - 1].path, data)) return;
            TextureImageProbe probe;
            std::string error;
            if (!texture_image_probe(data.data(), data.size(), budget, probe, error)) return;
            // Four bytes per RGBA pixel: a 512 x 256 image reserves 524288 bytes, taken from the
            // probed size before the pixels are decoded.
            const uint64_t need = uint64_t(probe.width) * uint64_t(probe.height) * 4;
            if (!psx_texpreload::reserve(reserved, limit, need)) {
                status[i] = kOverCap;
                return;
            }
            try {
                auto image = std::make_shared<Image>();
                if (!texture_image_decode(data.data(), data.size(), need, *image, error) ||
                    image->pixels.size() != need) {
                    reserved.fetch_sub(need);
                    return;
                }
                images[i] = std::move(image);
                status[i] = kDecoded;
            } catch (...) {
                // The reservation goes back on this path too; otherwise the lost bytes would push
                // later images over the cap.
                reserved.fetch_sub(need);
                throw;
            }
        };
        st.worker_errors = uint32_t(psx_texpreload::run(candidates.size(), threads, one));

        lock.lock();
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (status[i] == kOverCap) {
                ++st.over_cap;
                continue;
            }
            if (status[i] != kDecoded) continue;
            auto it = w.decodes.find(candidates[i]);
            // While the lock was free, a caller may have requested this entry. States 0 and 1
            // belong to the worker, whose commit stores its own result, so the entry is left alone
            // here.
            if (it != w.decodes.end() && (it->second.pinned || it->second.state < 2)) continue;
            const uint64_t freed =
                it != w.decodes.end() && it->second.image ? uint64_t(it->second.image->pixels.size()) : 0;
            Decode& d = w.decodes[candidates[i]];
            const uint64_t bytes = images[i]->pixels.size();
            d.state = 2;
            d.path = pack->entries[candidates[i] - 1].path;
            d.image = std::move(images[i]);
            d.last_use = ++w.use_clock;
            d.pinned = true;
            // An unpinned image replaced here leaves the budgeted total, and the pinned one is not
            // added to it.
            w.decoded_bytes -= freed;
            ++w.preloaded_entries;
            ++w.decoded_images;
            st.pinned_bytes += bytes;
            ++st.preloaded;
        }
        st.failed = st.total - st.preloaded - st.over_cap;
        if (stats) *stats = st;
        return st.preloaded == st.total ? 1 : 0;
    } catch (...) {
        if (lock.owns_lock()) lock.unlock();
        st.failed = st.total - st.preloaded - st.over_cap;
        if (stats) *stats = st;
        return -1;
    }
}
