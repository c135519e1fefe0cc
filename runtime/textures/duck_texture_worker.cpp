// The DuckStation-layout pack's worker thread: dump jobs first, then decode
// jobs of replacement images into a cache bounded by a byte budget and
// evicted least recently used first, and the request, hand-out and queuing
// calls that feed and read it. Files are read and decoded, and dumps
// written, without the worker lock.

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "base/regular_file.h"
#include "textures/duck_texture_internal.h"

// A request creates a cache entry in state 0 and queues its id; the worker moves it to 1 while
// decoding, and commit ends it at 2 (ready) or 3 (failed). The worker lock guards the queues, the
// cache and its totals, and is dropped around slow file work, so the worker looks its entry up
// again afterwards. One condition variable both wakes the worker and signals callers that wait for
// queue room or for the last dump. A handle shares ownership of the image, so its pixels outlive
// eviction.
struct DuckTexturePixelsHandle {
    std::shared_ptr<const duck_texture::Image> image;
};

namespace duck_texture {
namespace {

// Decodes one file; null on any failure.
std::shared_ptr<const Image> decode_file(const std::string& path, uint64_t budget) {
    // This runs on the worker thread, where an escaping exception would end the process.
    try {
        std::vector<uint8_t> data;
        if (!read_image_file(path, data)) return nullptr;
        auto image = std::make_shared<Image>();
        std::string error;
        if (!texture_image_decode(data.data(), data.size(), budget, *image, error)) return nullptr;
        return image;
    } catch (...) {
        return nullptr;
    }
}

// The caller holds the worker lock. An entry that vanished during the decode makes the result be
// dropped.
void commit(Worker& w, uint64_t id, std::shared_ptr<const Image> image) {
    auto found = w.decodes.find(id);
    if (found == w.decodes.end()) return;
    if (!image) {
        found->second.state = 3;
        return;
    }
    const uint64_t bytes = image->pixels.size();
    // With a budget of 64 MB, 60 MB stored and an 8 MB image, eviction goes on until at most 56 MB
    // remain. If nothing more can be evicted, the entry is marked failed although its file decoded
    // well.
    while (w.budget < w.decoded_bytes + bytes) {
        if (!evict_one(w)) {
            // The entry itself is never evicted here: it is decoding.
            found = w.decodes.find(id);
            found->second.state = 3;
            return;
        }
    }
    found = w.decodes.find(id);
    Decode& d = found->second;
    d.image = std::move(image);
    w.decoded_bytes += bytes;
    ++w.decoded_images;
    d.state = 2;
    d.last_use = ++w.use_clock;
}

}  // namespace

// Both callers hold the worker lock, so two threads cannot be started. The flag is set last: if
// creating the thread throws, a later call tries again.
void start_worker(Worker& w) {
    if (w.started) return;
    w.thread = std::thread(worker_main, &w);
    w.started = true;
}

bool read_image_file(const std::string& utf8_path, std::vector<uint8_t>& data) {
    psx::RegularFile file;
    if (!file.open(std::filesystem::path(utf8_path), kMaxImageBytes)) return false;
    if (file.size() == 0) return false;
    data.assign(size_t(file.size()), 0);
    return file.read_at(0, data.data(), data.size());
}

// The lock must be held. Queued and decoding entries are passed over because the worker still has
// to finish them, and pinned ones because they are outside the budget. False means that nothing
// can be freed.
bool evict_one(Worker& w) {
    auto victim = w.decodes.end();
    for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
        if (it->second.state != 2 || it->second.pinned) continue;
        if (victim == w.decodes.end() || it->second.last_use < victim->second.last_use) victim = it;
    }
    if (victim == w.decodes.end()) return false;
    w.decoded_bytes -= victim->second.image ? victim->second.image->pixels.size() : 0;
    ++w.decode_evictions;
    w.decodes.erase(victim);
    return true;
}

void worker_main(Worker* worker) {
    Worker& w = *worker;
    // Below normal priority: decodes and dumps give way to the emulation.
    setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
    std::unique_lock<std::mutex> hold(w.lock);
    for (;;) {
        if (!w.dump_queue.empty()) {
            Dump dump = std::move(w.dump_queue.front());
            w.dump_queue.pop_front();
            // Set before the lock is released, so a flush that sees an empty queue still waits for
            // the dump in hand.
            w.busy = true;
            w.wake.notify_all();
            hold.unlock();
            write_dump(w, dump);
            hold.lock();
            continue;
        }
        // Checked after the dump queue and before the decode queue: stopping still writes all
        // queued dumps but abandons queued decodes.
        if (w.stop) return;
        if (!w.decode_queue.empty()) {
            const uint64_t id = w.decode_queue.front();
            w.decode_queue.pop_front();
            auto found = w.decodes.find(id);
            if (found == w.decodes.end()) continue;
            found->second.state = 1;
            // Path and budget are copied because the entry must not be read without the lock. If
            // the budget changes meanwhile, commit applies the new one.
            const std::string path = found->second.path;
            const uint64_t budget = w.budget;
            hold.unlock();
            std::shared_ptr<const Image> image = decode_file(path, budget);
            hold.lock();
            commit(w, id, std::move(image));
            continue;
        }
        // No predicate is needed, as the loop checks every condition again after a wake-up,
        // spurious or not.
        w.wake.wait(hold);
    }
}

int queue_dump(DuckTexturePack& pack, const std::filesystem::path& target, std::shared_ptr<const Image> image,
               char* message, size_t message_size) {
    Worker& w = pack.worker;
    // The size is taken before the image is moved into the queue.
    const uint64_t bytes = image ? image->pixels.size() : 0;
    std::unique_lock<std::mutex> hold(w.lock);
    start_worker(w);
    // Back-pressure: the producer waits for room unless the worker failed.
    w.wake.wait(hold, [&] {
        return !w.error.empty() || (w.dump_queue.size() <= kMaxQueuedDumps &&
                                    w.pending_dump_bytes + bytes <= kMaxPendingDumpBytes);
    });
    // A worker error refuses this dump and later ones for as long as the error text stays set.
    if (!w.error.empty()) {
        pack.dump_error = w.error;
        copy_message(message, message_size, w.error);
        return -1;
    }
    w.dump_queue.push_back(Dump{target, std::move(image)});
    w.pending_dump_bytes += bytes;
    ++pack.dumped_textures;
    w.wake.notify_one();
    return 1;
}

}  // namespace duck_texture

extern "C" {

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* message, size_t size) {
    if (!pack) return -1;
    try {
        bool finalized = true;
        // A copy of the queue: finalizing never drops sources, but keep the
        // walk independent of the container all the same.
        const std::deque<duck_texture::SourceRef> open = pack->sources;
        // One failure does not stop the walk, so the remaining sources still get their dumps
        // queued.
        for (const duck_texture::SourceRef& source : open)
            if (!duck_texture::finalize_source(*pack, *source, false)) finalized = false;
        duck_texture::Worker& w = pack->worker;
        // The lock is taken only now because queue_dump locks the same mutex, which a thread
        // cannot lock twice.
        std::unique_lock<std::mutex> hold(w.lock);
        w.wake.wait(hold, [&] { return w.dump_queue.empty() && !w.busy; });
        if (!w.error.empty()) {
            duck_texture::copy_message(message, size, w.error);
            return -1;
        }
        if (!finalized) {
            duck_texture::copy_message(message, size, pack->dump_error);
            return -1;
        }
        return 1;
    } catch (const std::exception& e) {
        duck_texture::copy_message(message, size,
                                   *e.what() ? e.what() : "texture dump finalization allocation failed");
    } catch (...) {
        duck_texture::copy_message(message, size, "texture dump finalization allocation failed");
    }
    return -1;
}

int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t entry_id) {
    if (!pack || entry_id == 0 || entry_id > pack->entries.size() || pack->entries[entry_id - 1].ambiguous)
        return -1;
    // A failed allocation or lock is "never available", not an escape.
    try {
        duck_texture::Worker& w = pack->worker;
        std::lock_guard<std::mutex> hold(w.lock);
        if (auto found = w.decodes.find(entry_id); found != w.decodes.end()) {
            // Asking for an entry also counts as using it, so images that are still requested are
            // evicted later.
            found->second.last_use = ++w.use_clock;
            if (found->second.state == 2) return 1;
            if (found->second.state == 3) return -1;
            return 0;
        }
        // Tested after the lookup, so images pinned by a preload are still reported ready with a
        // budget of 0.
        if (w.budget == 0) return -1;
        // No entry is created when the queue is full, so the caller must ask again to get the
        // image queued.
        if (w.decode_queue.size() >= duck_texture::kMaxQueuedDecodes) return 0;
        size_t unpinned = 0;
        for (const auto& [id, d] : w.decodes) unpinned += d.pinned ? 0 : 1;
        if (unpinned >= duck_texture::kMaxUnpinnedDecodes) {
            auto victim = w.decodes.end();
            for (auto it = w.decodes.begin(); it != w.decodes.end(); ++it) {
                const duck_texture::Decode& d = it->second;
                // Unlike evict_one, this also takes failed entries, which hold no budgeted bytes
                // but do count towards the entry limit. A failed entry removed here may be
                // requested and decoded again.
                if (d.pinned || (d.state != 2 && d.state != 3)) continue;
                if (victim == w.decodes.end() || d.last_use < victim->second.last_use) victim = it;
            }
            if (victim == w.decodes.end()) return 0;
            if (victim->second.state == 2 && victim->second.image)
                w.decoded_bytes -= victim->second.image->pixels.size();
            w.decodes.erase(victim);
        }
        duck_texture::start_worker(w);
        duck_texture::Decode& d = w.decodes[entry_id];
        d.state = 0;
        d.path = pack->entries[entry_id - 1].path;
        w.decode_queue.push_back(entry_id);
        w.wake.notify_one();
        return 0;
    } catch (...) {
        return -1;
    }
}

int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t entry_id, DuckTexturePixels* out) {
    if (out) std::memset(out, 0, sizeof *out);
    if (!pack || !out) return -1;
    duck_texture::Worker& w = pack->worker;
    std::lock_guard<std::mutex> hold(w.lock);
    auto found = w.decodes.find(entry_id);
    // Acquiring does not queue anything; an entry nobody requested stays at 0.
    if (found == w.decodes.end()) return 0;
    duck_texture::Decode& d = found->second;
    if (d.state == 3) return -1;
    if (d.state != 2) return 0;
    auto* handle = new (std::nothrow) DuckTexturePixelsHandle;
    if (!handle) return -1;
    // This shared reference keeps out->pixels valid once the lock is released, whatever happens to
    // the cache entry.
    handle->image = d.image;
    d.last_use = ++w.use_clock;
    out->pixels = d.image->pixels.data();
    out->width = d.image->width;
    out->height = d.image->height;
    out->row_bytes = d.image->width * 4;
    out->handle = handle;
    return 1;
}

// Neither the pack nor its lock is needed: deleting the handle drops one shared reference, and the
// last holder frees the pixels.
void duck_texture_pixels_release(DuckTexturePixels* pixels) {
    if (!pixels) return;
    delete pixels->handle;
    std::memset(pixels, 0, sizeof *pixels);
}

void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes) {
    if (!pack) return;
    duck_texture::Worker& w = pack->worker;
    std::lock_guard<std::mutex> hold(w.lock);
    w.budget = bytes;
    // The loop ends early when no ready, unpinned image is left. Evicted images that callers still
    // hold use memory until released, though they no longer count here.
    while (w.decoded_bytes > w.budget && duck_texture::evict_one(w)) {
    }
}

}  // extern "C"
