// The Hashes.ini pack's replacement image cache: one background thread
// decodes requested keys, ready images are handed out as counted
// references, and on-demand images stay within a byte budget, least
// recently used out first.

#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <new>
#include <string>

#include "base/regular_file.h"
#include "textures/hd_texture_pack_internal.h"

// The counted reference behind HdTexturePixels::handle.
struct HdTexturePixelsHandle {
    // Shares ownership with the cache entry: evicting the entry drops only the cache's reference,
    // and the pixels live until the last handle is released.
    std::shared_ptr<const hd_texture::DecodedImage> image;
};

namespace hd_texture {
namespace {

// Decoding is background work: run below the emulation thread's priority.
void lower_thread_priority() {
    // SCHED_BATCH accepts only a static priority of 0. The result is ignored: if the policy is
    // refused, the thread decodes under the one it already has.
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

// Null stands for every failure alike: unreadable or empty file, file above the size limit,
// undecodable image, or pixels above the budget. Memory errors may throw, which decode_worker
// catches.
std::shared_ptr<const DecodedImage> read_and_decode(const std::string& path, uint64_t budget) {
    std::string bytes;
    if (!psx::read_regular_file(path, kMaxImageFileBytes, bytes) || bytes.empty()) return nullptr;
    return decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), budget);
}

}  // namespace

// Makes room for extra bytes; the caller must hold cache->lock. With a budget of 100, 90 used and
// 30 extra, ready images go, oldest use first, until at most 70 are used. Pinned images and items
// that are not ready (state 2) are skipped, so it can return without enough room and the caller
// has to check again.
void evict_decode_cache(DecodeCache* cache, uint64_t extra) {
    while (cache->used + extra > cache->budget) {
        auto victim = cache->items.end();
        for (auto it = cache->items.begin(); it != cache->items.end(); ++it) {
            if (it->second.state != 2 || it->second.pinned) continue;
            if (victim == cache->items.end() || it->second.last_use < victim->second.last_use) victim = it;
        }
        if (victim == cache->items.end()) return;
        cache->used -= victim->second.bytes;
        cache->items.erase(victim);
    }
}

// Moves an item to state 1 while it decodes, then to 2 (ready) or 3 (failed). The lock is held
// except during the file read and decode, so draws asking for images do not wait for them.
void decode_worker(DecodeCache* cache) {
    lower_thread_priority();
    std::unique_lock<std::mutex> lock(cache->lock);
    for (;;) {
        cache->wake.wait(lock, [cache] { return cache->stop || !cache->queue.empty(); });
        // Stop wins over queued work: keys still waiting are left undecoded.
        if (cache->stop) return;
        const uint64_t key = cache->queue.front();
        cache->queue.pop_front();
        auto it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        it->second.state = 1;
        // Path and budget are copied because the item and the cache must not be read once the lock
        // is released.
        const std::string path = it->second.path;
        const uint64_t budget = cache->budget;

        lock.unlock();
        std::shared_ptr<const DecodedImage> image;
        try {
            // The header check against the budget happens before any pixel
            // memory is taken; an image larger than the budget fails anyway.
            image = read_and_decode(path, budget);
        } catch (...) {
            image.reset();
        }
        lock.lock();

        // The map may have changed while the lock was open, so the old iterator is not reused. If
        // the entry is gone, the image is dropped.
        it = cache->items.find(key);
        if (it == cache->items.end()) continue;
        // Four bytes per pixel, computed in 64 bits: 1024 x 1024 takes 4194304 bytes.
        const uint64_t bytes = image ? uint64_t(image->width) * image->height * 4 : 0;
        // The budget may have been lowered during the decode, so it is checked again. This also
        // avoids evicting other images for one that could not fit even in an empty cache.
        if (image && cache->budget >= bytes) {
            evict_decode_cache(cache, bytes);
            // Eviction never removes a decoding item, so the entry is still there.
            it = cache->items.find(key);
            if (it != cache->items.end() && cache->used + bytes <= cache->budget) {
                it->second.image = std::move(image);
                it->second.bytes = bytes;
                it->second.last_use = ++cache->use_clock;
                it->second.state = 2;
                cache->used += bytes;
                continue;
            }
        }
        // Reached when decoding failed or no room could be made. State 3 is lasting: later
        // requests for the key get -1 and do not queue it again.
        if (it != cache->items.end()) it->second.state = 3;
    }
}

void stop_decode_worker(DecodeCache* cache) {
    {
        std::lock_guard<std::mutex> lock(cache->lock);
        // Set under the lock, so the worker cannot miss the wake-up between testing its condition
        // and going to sleep.
        cache->stop = true;
    }
    cache->wake.notify_all();
    // The join waits for a decode in progress, and the worker needs the lock to finish, so the
    // caller must not hold it. Without a started worker there is nothing to join.
    if (cache->worker.joinable()) cache->worker.join();
}

}  // namespace hd_texture

extern "C" {

// Returns 1 when the image is ready, 0 while it is pending and -1 when there will be none. It
// never waits for a decode; the pixels are fetched with hd_texture_pack_acquire_decoded.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash) {
    using namespace hd_texture;
    if (!pack) return -1;
    const uint64_t key = make_key(texture_hash, palette_hash);
    auto entry = pack->entries.find(key);
    if (entry == pack->entries.end() || entry->second.ambiguous) return -1;
    DecodeCache& c = pack->decode;
    std::unique_lock<std::mutex> lock(c.lock);
    if (auto it = c.items.find(key); it != c.items.end()) {
        switch (it->second.state) {
            case 2:
                // Asking for a ready image counts as use and keeps it from being the next one
                // evicted.
                it->second.last_use = ++c.use_clock;
                return 1;
            case 3:
                return -1;
            default:
                return 0;
        }
    }
    // Tested after the lookup, so images already in the cache are still served with a budget of 0;
    // only new decodes are refused.
    if (c.budget == 0) return -1;
    // A full queue answers 0 without recording the key, so a later draw can ask again.
    if (c.queue.size() >= kMaxQueuedDecodes) return 0;
    try {
        DecodeItem item;
        item.path = entry->second.path;
        c.items.emplace(key, std::move(item));
        c.queue.push_back(key);
        if (!c.worker_started) {
            // The worker starts with the first request. It blocks on the lock held here until this
            // function lets go, so it sees the complete item and queue.
            c.worker = std::thread(decode_worker, &c);
            c.worker_started = true;
        }
    } catch (...) {
        // No memory or no thread: forget the request so a later draw asks again.
        c.items.erase(key);
        if (!c.queue.empty() && c.queue.back() == key) c.queue.pop_back();
        return 0;
    }
    lock.unlock();
    c.wake.notify_one();
    return 0;
}

int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                    HdTexturePixels* out) {
    using namespace hd_texture;
    if (out) std::memset(out, 0, sizeof *out);
    if (!pack || !out) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.lock);
    auto it = c.items.find(make_key(texture_hash, palette_hash));
    // An unknown key gives 0 like a pending one; nothing is queued here, so a request must come
    // first.
    if (it == c.items.end()) return 0;
    if (it->second.state == 3) return -1;
    if (it->second.state != 2) return 0;
    // The handle takes its own reference, so out->pixels stays valid until
    // hd_texture_pixels_release even if the image is evicted meanwhile.
    auto* handle = new (std::nothrow) HdTexturePixelsHandle{it->second.image};
    if (!handle) return -1;
    it->second.last_use = ++c.use_clock;
    const DecodedImage& image = *handle->image;
    out->pixels = image.pixels.data();
    out->width = image.width;
    out->height = image.height;
    out->row_bytes = image.width * 4;
    out->handle = handle;
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels* pixels) {
    using namespace hd_texture;
    if (!pixels) return;
    // Zeroing the record afterwards makes a second release of it harmless. A copy of the record
    // keeps the old handle, so only one of the copies may be released.
    delete pixels->handle;
    std::memset(pixels, 0, sizeof *pixels);
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
    using namespace hd_texture;
    if (!pack) return;
    std::lock_guard<std::mutex> lock(pack->decode.lock);
    pack->decode.budget = bytes;
    // Applies at once: a budget of 0 drops every ready image that is not pinned.
    evict_decode_cache(&pack->decode, 0);
}

}  // extern "C"
