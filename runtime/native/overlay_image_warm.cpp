// The warm-up thread and its slots: one per cache entry, moved between idle,
// queued, mapped, cancelled and failed by compare-exchange, since the
// thread and the emulation thread both move them.

#include "native/overlay_image_warm.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "native/overlay_cache_index.h"
#include "native/overlay_loader_state.h"
#include "platform/dynlib.h"

// Raised once for each slot queued and lowered once for each module of a job, whether it was
// mapped, skipped, cancelled or failed, so it returns to zero when the jobs are through.
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};

namespace {

// Only the initialisation moves idle to queued. The thread moves queued to mapped or failed; the
// emulation side moves queued to cancelled and mapped to idle. A cancelled slot goes back to idle
// through the thread or the next initialisation.
enum : int32_t { kWarmIdle = 0, kWarmQueued = 1, kWarmMapped = 2, kWarmCancelled = 3, kWarmFailed = -1 };

struct WarmImage {
    std::atomic<int32_t> state{kWarmIdle};
    std::atomic<PlatDynLib *> handle{nullptr};
};

WarmImage s_image_warm[OVERLAY_CACHE_IDX_CAP];
bool s_warm_enabled = true;
std::atomic<bool> s_warm_dropped{false};
std::chrono::steady_clock::time_point s_warm_earliest;
// Each initialisation's job; an older job's thread leaves the slots alone.
std::atomic<uint32_t> s_warm_generation{0};

// Holds its own copies of the root and the paths, so the detached thread reads neither the cache
// index nor the caller's string.
struct WarmJob {
    uint32_t generation;
    std::string root;
    std::chrono::steady_clock::time_point earliest;
    std::vector<std::pair<int, std::string>> modules;
};

bool warm_disabled_by_env() {
    const char *v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
    return v && (v[0] == '0' || v[0] == 'N' || v[0] == 'n');
}

bool warm_slot_valid(int i) { return i >= 0 && i < OVERLAY_CACHE_IDX_CAP; }

// The exchange hands the pointer to one caller only; a second caller gets null and closes nothing.
void warm_unmap(WarmImage &w) {
    if (PlatDynLib *h = w.handle.exchange(nullptr)) plat_dynlib_close(h);
}

void warm_run(WarmJob *job) {
    // Below normal priority: this thread only saves the loader a wait.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    std::this_thread::sleep_until(job->earliest);
    for (const auto &[index, path] : job->modules) {
        WarmImage &w = s_image_warm[index];
        if (job->generation == s_warm_generation.load() && w.state.load() == kWarmQueued) {
            // Mapping runs the module's initialisers, as the loader's own load
            // would: only files the loader would trust are mapped.
            std::string error;
            PlatDynLib *h = cache_module_trusted_under(path.c_str(), job->root.c_str())
                                ? plat_dynlib_open(path.c_str(), &error)
                                : nullptr;
            int32_t queued = kWarmQueued;
            if (h) {
                // The handle goes in before the state says mapped: a release that sees the mapped
                // state must find the handle to close.
                w.handle.store(h);
                if (w.state.compare_exchange_strong(queued, kWarmMapped)) {
                    g_overlay_image_warm_loaded.fetch_add(1);
                } else {
                    // Cancelled while it loaded.
                    warm_unmap(w);
                    w.state.store(kWarmIdle);
                }
            } else if (!w.state.compare_exchange_strong(queued, kWarmFailed)) {
                // The exchange fails when the slot was cancelled meanwhile. There is nothing to
                // unmap, so the slot is just made idle again.
                w.state.store(kWarmIdle);
            }
        }
        // Runs for skipped modules as well, since each of them was counted when it was queued.
        g_overlay_image_warm_pending.fetch_sub(1);
    }
    delete job;
}

}  // namespace

void overlay_image_warm_init(const char *cache_root) {
    // A new cache: what an earlier initialisation mapped or queued goes.
    s_warm_generation.fetch_add(1);
    s_warm_dropped.store(false);
    for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; ++i) {
        // Release turns queued into cancelled and mapped into idle; the exchanges below then bring
        // cancelled and failed slots back to idle, so that each can be queued again.
        overlay_image_warm_release(i);
        int32_t cancelled = kWarmCancelled, failed = kWarmFailed;
        if (!s_image_warm[i].state.compare_exchange_strong(cancelled, kWarmIdle))
            s_image_warm[i].state.compare_exchange_strong(failed, kWarmIdle);
    }
    s_warm_enabled = !warm_disabled_by_env();
    s_warm_earliest = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    if (!s_warm_enabled || s_warm_dropped.load() || s_cand_n >= OVERLAY_CAND_CAP) return;
    auto *job = new WarmJob{s_warm_generation.load(), cache_root ? cache_root : "", s_warm_earliest, {}};
    const int n = overlay_cache_entry_count();
    for (int i = 0; i < n && i < OVERLAY_CACHE_IDX_CAP; ++i) {
        const OverlayCacheEntry *e = overlay_cache_entry(i);
        // The function count stays zero until the manifest index has read the module's manifest,
        // so this has to run after the index is built.
        if (!e || e->region != 0x10000u || e->suppressed || e->function_count < 1 || e->function_count > 8)
            continue;
        int32_t idle = kWarmIdle;
        if (!s_image_warm[i].state.compare_exchange_strong(idle, kWarmQueued)) continue;
        job->modules.emplace_back(i, e->path);
        g_overlay_image_warm_pending.fetch_add(1);
    }
    if (job->modules.empty()) {
        delete job;
        return;
    }
    try {
        std::thread(warm_run, job).detach();
    } catch (...) {
        // No thread took the job, so its slots and its share of the pending count are taken back
        // here.
        for (const auto &m : job->modules) {
            int32_t queued = kWarmQueued;
            s_image_warm[m.first].state.compare_exchange_strong(queued, kWarmIdle);
            g_overlay_image_warm_pending.fetch_sub(1);
        }
        delete job;
    }
}

// A slot that is already mapped is left alone, so its mapping still stands while the loader opens
// the same file.
void overlay_image_warm_cancel(int cache_index) {
    if (!warm_slot_valid(cache_index)) return;
    int32_t queued = kWarmQueued;
    s_image_warm[cache_index].state.compare_exchange_strong(queued, kWarmCancelled);
}

void overlay_image_warm_release(int cache_index) {
    if (!warm_slot_valid(cache_index)) return;
    WarmImage &w = s_image_warm[cache_index];
    int32_t queued = kWarmQueued;
    // The thread may be opening this file right now, so the slot is only marked; the thread sees
    // the mark and closes its own handle.
    if (w.state.compare_exchange_strong(queued, kWarmCancelled)) return;
    int32_t mapped = kWarmMapped;
    if (w.state.compare_exchange_strong(mapped, kWarmIdle)) warm_unmap(w);
}

void overlay_image_warm_drop_all(void) {
    s_warm_dropped.store(true);
    for (int i = 0; i < OVERLAY_CACHE_IDX_CAP; ++i) overlay_image_warm_release(i);
}

int overlay_image_warm_dropped(void) { return s_warm_dropped.load() ? 1 : 0; }
