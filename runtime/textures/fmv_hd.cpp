// HD movie frames: lookup on the presenting thread (continuity with the
// previous query, a tracking pass around the current frame, then a full
// search), the 32-slot decode ring shared with six decode threads, and the
// buffer of the image shown last.

#include "textures/fmv_hd.h"

#include <pthread.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/regular_file.h"
#include "platform/paths.h"
#include "textures/fmv_hd_internal.h"
#include "textures/hd_texture_pack_internal.h"

namespace fmv_hd {
namespace {

using hd_texture::free_rgba;
using hd_texture::load_rgba;
using hd_texture::probe_image;

constexpr int kSlots = 32;
constexpr int kThreads = 6;
// Counted past the wanted image, so one lookup asks for up to 28 images and leaves four of the 32
// slots for others, such as earlier images kept as a fallback.
constexpr int kAhead = 27;
// 256 MiB of decoded RGBA. A 1920x1080 image takes 8,294,400 bytes, so 32 of them fit.
constexpr uint64_t kDecodeBudget = 0x10000000;
constexpr double kGuestHz = 33868800.0;
// Both thresholds are mean luminance differences per grid cell. The full search demands a closer
// match because it compares with many more frames, where a chance resemblance is likelier.
constexpr int kTrackThreshold = 14;
constexpr int kFullThreshold = 9;
constexpr int kMaxSide = 16384;

// request() moves a slot to kRequested, a decode thread claims it as kDecoding and leaves it
// kReady or kFailed. Slots in kRequested or kDecoding must not be reused.
enum SlotState : int { kEmpty = 0, kRequested = 1, kReady = 2, kFailed = 3, kDecoding = 4 };

// One image of the ring, guarded by s_lock. The slot owns its pixels, and bytes is the share of
// decoded_bytes it must give back when they are freed.
struct Slot {
    int movie = -1;
    int image = -1;
    int state = kEmpty;
    uint8_t* pixels = nullptr;  // from the image decoder (free_rgba)
    int width = 0, height = 0;
    uint64_t last_use = 0;
    uint64_t bytes = 0;
};

// A copy of the delivered image, kept apart from the ring so that a slot can be reused while the
// caller still reads the pixels. Movie and image at -1 force a new copy and a new serial.
struct Shown {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    int movie = -1, image = -1;
    uint64_t serial = 0;
};

// Everything but the statistics returns to these values at shutdown.
struct State {
    // Set even when no movie was found, so the folder is read once and not at each lookup.
    bool initialised = false;
    bool enabled = false;
    std::vector<Movie> movies;
    Slot slots[kSlots];
    uint64_t use_clock = 0;
    // Bytes held by ready slots plus those reserved by decodes still running.
    uint64_t decoded_bytes = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    Shown shown;
    int cur_movie = -1, cur_frame = -1;
    // Guest cycle at which the current source frame was first matched; the image within the frame
    // is timed from here.
    uint64_t cur_since = 0;
    FmvHdQuery last{};
    bool has_last = false;
    // Debug report.
    int last_w = 0, last_h = 0;
    uint32_t last_best_dist = UINT32_MAX;
    int last_best_frame = -1;
};

State s;
// Guards the slots, use_clock, decoded_bytes and stopping, which the presenting thread shares with
// the decode threads. Matching runs without it.
std::mutex s_lock;
std::condition_variable s_wake;
std::atomic<bool> s_reset_requested{false};
uint64_t s_hd_frames = 0, s_queries = 0, s_misses = 0;

// Needs s_lock. The clock is raised first, so a used slot is above 0 and untouched slots are taken
// before it.
void touch(Slot& slot) { slot.last_use = ++s.use_clock; }

// Needs s_lock. Zeroing bytes after the subtraction makes a second call on the same slot harmless
// to the total.
void free_slot_pixels(Slot& slot) {
    if (slot.pixels) free_rgba(slot.pixels);
    slot.pixels = nullptr;
    s.decoded_bytes -= slot.bytes;
    slot.bytes = 0;
    slot.width = slot.height = 0;
}

// Leaves each movie's dy alone, so a correction found earlier is still tried first in the next
// full search.
void forget_match() {
    s.cur_movie = s.cur_frame = -1;
    s.cur_since = 0;
    s.shown.movie = s.shown.image = -1;
}

bool read_whole(const std::string& path, std::string& out) {
    return path.size() <= kMaxPath && psx::read_regular_file(path, kMaxFileBytes, out) && !out.empty();
}

// --- Decode threads ---

void decode_main() {
    pthread_setname_np(pthread_self(), "psx-fmv-hd");
    std::unique_lock<std::mutex> lock(s_lock);
    for (;;) {
        Slot* slot = nullptr;
        // The test runs under the lock, so the slot it finds is still requested when claimed
        // below. It also runs before sleeping, which picks up requests queued while all threads
        // were busy.
        s_wake.wait(lock, [&] {
            if (s.stopping) return true;
            for (Slot& sl : s.slots)
                if (sl.state == kRequested) {
                    slot = &sl;
                    return true;
                }
            return false;
        });
        if (s.stopping) return;
        // Claimed before the lock is released, so no other thread takes the slot and request()
        // does not evict it.
        slot->state = kDecoding;
        const int movie = slot->movie, image = slot->image;
        const std::string dir = s.movies[size_t(movie)].dir;
        lock.unlock();

        // Call with s_lock held: it tells whether the slot still belongs to this decode after the
        // lock was given up.
        auto still_mine = [&] {
            return !s.stopping && slot->movie == movie && slot->image == image && slot->state == kDecoding;
        };
        char path[kMaxPath + 64];
        std::string bytes;
        // Numbers are padded to six digits: image 42 is frames/000042.jpg, then frames/000042.png
        // if the first is absent, empty or unreadable.
        std::snprintf(path, sizeof path, "%s/frames/%06d.jpg", dir.c_str(), image);
        bool ok = read_whole(path, bytes);
        if (!ok) {
            std::snprintf(path, sizeof path, "%s/frames/%06d.png", dir.c_str(), image);
            ok = read_whole(path, bytes);
        }
        uint32_t w = 0, h = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // The size is read before decoding so that the memory can be reserved first. The largest
        // accepted image, 8192x8192, needs exactly the whole budget.
        ok = ok && probe_image(data, bytes.size(), &w, &h) && w >= 1 && w <= 8192 && h >= 1 && h <= 8192;
        const uint64_t need = uint64_t(w) * h * 4;
        lock.lock();
        bool reserved = false;
        // Reserving under the lock keeps six parallel decodes from exceeding the budget together.
        // An image that does not fit ends as kFailed.
        if (ok && !s.stopping && s.decoded_bytes + need <= kDecodeBudget) {
            s.decoded_bytes += need;
            reserved = true;
        }
        lock.unlock();
        uint8_t* px = nullptr;
        if (reserved) {
            uint32_t dw = 0, dh = 0;
            px = load_rgba(data, bytes.size(), &dw, &dh);
            // The reservation and the later copy both use the probed size, so a decoder result of
            // another size is rejected.
            if (px && (dw != w || dh != h)) {
                free_rgba(px);
                px = nullptr;
            }
        }
        lock.lock();
        if (px && still_mine()) {
            slot->pixels = px;
            slot->width = int(w);
            slot->height = int(h);
            // The reservation passes to the slot here; decoded_bytes already contains it and is
            // not raised again.
            slot->bytes = need;
            slot->state = kReady;
            continue;
        }
        if (px) free_rgba(px);
        if (reserved) s.decoded_bytes -= need;
        // A failed slot keeps its movie and image, so request() finds it and does not queue the
        // same file again until the slot is reused.
        if (still_mine()) slot->state = kFailed;
    }
}

// Call without s_lock: the decode threads need it to leave their loop, and joining them while
// holding it would never end.
void shutdown_locked_state() {
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s.enabled = false;
        // Changed under the lock so that a thread about to sleep cannot miss both the flag and the
        // wake-up.
        s.stopping = true;
    }
    s_wake.notify_all();
    for (std::thread& t : s.threads)
        if (t.joinable()) t.join();
    for (Slot& slot : s.slots)
        if (slot.pixels) free_rgba(slot.pixels);
    // The threads must be joined by now, since destroying a joinable std::thread terminates the
    // program. This also clears stopping, so a later initialise() can start new threads.
    s = State{};
}

void initialise() {
    s.initialised = true;
    const std::string root = resolve_root(std::getenv("PSX_FMV_HD_DIR"), plat_executable_dir());
    if (root.empty()) return;
    const char* legacy_env = std::getenv("PSX_FMV_HD_LEGACY");
    const bool legacy = legacy_env && std::strcmp(legacy_env, "1") == 0;
    std::string list;
    if (!read_whole(root + "/liste.txt", list)) return;
    // One allowance for all movies together; parse_index() deducts what each accepted index uses.
    uint64_t data_left = kMaxIndexData;
    try {
        for (const std::string& name : parse_list(list)) {
            if (int(s.movies.size()) >= kMaxMovies) break;
            Movie m;
            m.dir = root + "/" + name;
            if (m.dir.size() > kMaxPath) continue;
            std::string index;
            // A movie with a missing or rejected index is skipped and the remaining ones still
            // load.
            if (!read_whole(m.dir + "/index.bin", index)) continue;
            if (!parse_index(index, legacy, data_left, m)) continue;
            s.movies.push_back(std::move(m));
        }
        if (s.movies.empty()) return;
        for (Slot& slot : s.slots) slot = Slot{};
        // Started last, when the movie list is complete, because the threads index into it. If one
        // fails to start, the handler below joins those already running.
        for (int i = 0; i < kThreads; ++i) s.threads.emplace_back(decode_main);
    } catch (...) {
        shutdown_locked_state();
        // The shutdown cleared this flag; without setting it again each lookup would repeat the
        // failed start.
        s.initialised = true;
        return;
    }
    s.enabled = true;
}

// --- Matching ---

struct Region {
    int x, y, w, h;
};

// Where a movie's picture lies on the displayed frame at vertical
// correction dy; false when it would leave the frame.
bool place(const Header& h, int aw, int height, int dy, Region& r) {
    // A reference size of 0 means the displayed size. With reference 320x240, picture 320x160,
    // centred offsets and a 640x480 frame, the region is 640x320 at y = 480 * 40 / 240 = 80; dy =
    // 8 moves it to 96.
    const int64_t rw = h.ref_w ? h.ref_w : aw;
    const int64_t rh = h.ref_h ? h.ref_h : height;
    int64_t w = aw * int64_t(h.pic_w) / rw;
    int64_t hh = height * int64_t(h.pic_h) / rh;
    if (w < 1 || w > aw) w = aw;
    if (hh < 1 || hh > height) hh = height;
    int64_t x = h.x_off == -1 ? (aw - w) / 2 : aw * int64_t(h.x_off) / rw;
    // Horizontally the region is pushed back inside the frame, while a vertical overflow below
    // rejects the placement.
    if (x + w > aw) x = aw - w;
    const int64_t yo = h.y_off == -1 ? (rh - int64_t(h.pic_h)) / 2 : h.y_off;
    const int64_t y = height * (yo + dy) / rh;
    if (y < 0 || y + hh > height) return false;
    r = Region{int(x), int(y), int(w), int(hh)};
    return true;
}

// Averages the luminance of each grid cell. Neighbouring cells share their computed edge, so none
// overlap or leave gaps: height 100 in 16 rows gives 0-6, 6-12, 12-18. A cell without pixels
// becomes 0.
void signature(const uint32_t* px, int width, const Region& r, int gw, int gh, uint8_t* out) {
    for (int row = 0; row < gh; ++row) {
        const int y0 = r.y + int(int64_t(row) * r.h / gh), y1 = r.y + int(int64_t(row + 1) * r.h / gh);
        for (int col = 0; col < gw; ++col) {
            const int x0 = r.x + int(int64_t(col) * r.w / gw), x1 = r.x + int(int64_t(col + 1) * r.w / gw);
            uint64_t sum = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* line = px + size_t(y) * size_t(width);
                for (int x = x0; x < x1; ++x) {
                    const uint32_t p = line[x];
                    // The weights add up to 256, so white stays 255 after the shift.
                    sum += (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255)) >> 8;
                }
                n += uint64_t(x1 > x0 ? x1 - x0 : 0);
            }
            out[row * gw + col] = n ? uint8_t(sum / n) : 0;
        }
    }
}

// Mean absolute difference, rounded down: a sum of 10239 over 1024 cells gives 9 and still passes
// a threshold of 9. n must not be 0.
uint32_t distance(const uint8_t* a, const uint8_t* b, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += uint32_t(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return uint32_t(sum / n);
}

// With a timeline, just the latest frame whose sector has arrived qualifies. For sectors 100, 110,
// 120 and delivered 115 that is frame 1; before sector 100 there is none. Relies on the ascending
// order parse_index() enforces.
bool frame_delivered(const Movie& m, uint32_t j, int32_t delivered) {
    if (!m.has_timeline) return true;
    if (int64_t(m.timeline[j]) > delivered) return false;
    return j + 1 == m.h.frames || int64_t(m.timeline[j + 1]) > delivered;
}

struct Best {
    uint32_t dist = UINT32_MAX;
    int frame = -1;
    int dy = 0;
};

// The best frame of one movie in [lo, hi] at vertical correction dy.
void compare(const Movie& m, const uint32_t* px, int width, int aw, int height, int dy, uint32_t lo, uint32_t hi,
             int32_t delivered, Best& best) {
    Region r;
    if (!place(m.h, aw, height, dy, r)) return;
    // parse_index() limits both grid sides to 64, so the signature fits.
    uint8_t sig[64 * 64];
    const int gw = int(m.h.grid_w), gh = int(m.h.grid_h);
    signature(px, width, r, gw, gh, sig);
    const size_t n = size_t(gw) * size_t(gh);
    for (uint32_t j = lo; j <= hi; ++j) {
        if (!frame_delivered(m, j, delivered)) continue;
        const uint32_t d = distance(sig, m.signatures.data() + size_t(j) * n, n);
        // The strict comparison keeps the earlier frame, and the correction tried first, on a tie.
        if (d < best.dist) best = Best{d, int(j), dy};
        // For the debug report: the closest frame of the whole query, even if it misses the
        // threshold.
        if (d < s.last_best_dist) {
            s.last_best_dist = d;
            s.last_best_frame = int(j);
        }
    }
}

// A movie with a timeline is considered only if the stream started within its sector range; one
// without is a candidate for any stream.
bool movie_eligible(const Movie& m, int32_t stream_lba) {
    return !m.has_timeline || (stream_lba >= m.h.first_lba && stream_lba <= m.h.last_lba);
}

// The accepted (movie, frame) of one pass; movie -1 when none.
void search(bool tracking, const uint32_t* px, int width, int aw, int height, const FmvHdQuery& q, int& out_movie,
            int& out_frame) {
    static constexpr int kDy[] = {0, -8, 8, -16, 16, -4, 4};
    uint32_t accepted = UINT32_MAX;
    out_movie = out_frame = -1;
    for (size_t mi = 0; mi < s.movies.size(); ++mi) {
        Movie& m = s.movies[mi];
        if (!movie_eligible(m, q.stream_lba)) continue;
        Best best;
        if (tracking) {
            if (int(mi) != s.cur_movie || s.cur_frame < 0) continue;
            const uint32_t c = uint32_t(s.cur_frame);
            // Three frames back and 16 ahead, clipped to the movie: frame 100 is compared with 97
            // to 116.
            const uint32_t lo = c >= 3 ? c - 3 : 0;
            const uint32_t hi = std::min<uint64_t>(uint64_t(c) + 16, m.h.frames - 1);
            compare(m, px, width, aw, height, m.dy, lo, hi, q.delivered_lba, best);
        } else {
            compare(m, px, width, aw, height, m.dy, 0, m.h.frames - 1, q.delivered_lba, best);
            // The remembered correction decides whether the movie is worth more work. Above 27 the
            // others are skipped, and at 4 or less the match is good enough to stop.
            if (best.dist > 27) continue;
            for (int dy : kDy) {
                if (best.dist <= 4) break;
                compare(m, px, width, aw, height, dy, 0, m.h.frames - 1, q.delivered_lba, best);
            }
        }
        const uint32_t threshold = tracking ? kTrackThreshold : kFullThreshold;
        if (best.frame >= 0 && best.dist <= threshold && best.dist < accepted) {
            accepted = best.dist;
            out_movie = int(mi);
            out_frame = best.frame;
            // Remembered per movie, because tracking tries this correction alone.
            m.dy = best.dy;
        }
    }
}

Slot* find_slot(int movie, int image) {
    for (Slot& slot : s.slots)
        if (slot.movie == movie && slot.image == image) return &slot;
    return nullptr;
}

// Needs s_lock. An image already in the ring is just marked as used, whatever its state; otherwise
// the least recently used idle slot is taken over.
void request(int movie, int image) {
    if (Slot* slot = find_slot(movie, image)) {
        touch(*slot);
        return;
    }
    Slot* victim = nullptr;
    for (Slot& slot : s.slots) {
        if (slot.state == kRequested || slot.state == kDecoding) continue;
        if (!victim || slot.last_use < victim->last_use) victim = &slot;
    }
    // With all slots queued or decoding the request is dropped; a later lookup asks again if the
    // image is still in its window.
    if (!victim) return;
    free_slot_pixels(*victim);
    victim->movie = movie;
    victim->image = image;
    victim->state = kRequested;
    touch(*victim);
    s_wake.notify_one();
}

}  // namespace
}  // namespace fmv_hd

extern "C" {

// Match state is settled first, without the lock; the lock is then held while images are queued
// and the chosen one is copied. A match whose image is not decoded yet also returns 0.
int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int active_width, const FmvHdQuery* query,
                      FmvHdFrame* out) {
    using namespace fmv_hd;
    if (!s.initialised) initialise();
    if (!s.enabled) return 0;
    if (!pixels || !out || !query || width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
    const FmvHdQuery& q = *query;
    if (s_reset_requested.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_lock);
        // The exchange consumes the request, so it is applied once; the load before it spares the
        // usual lookup the lock.
        if (s_reset_requested.exchange(false)) {
            forget_match();
            s.has_last = false;
        }
    }
    // A new epoch or stream, or a cycle or frame count that runs backwards, makes the old match
    // meaningless and leads to a full search.
    const bool continuous = s.has_last && q.epoch == s.last.epoch &&
                            q.stream_generation == s.last.stream_generation &&
                            q.guest_cycle >= s.last.guest_cycle && q.frame >= s.last.frame;
    if (!continuous) forget_match();
    // Must be worked out before s.last is overwritten. A newly decoded frame restarts the image
    // timing even if it matches the same source frame.
    const bool new_serial = !s.has_last || q.decode_serial != s.last.decode_serial;
    s.last = q;
    s.has_last = true;
    ++s_queries;
    s.last_w = width;
    s.last_h = height;
    s.last_best_dist = UINT32_MAX;
    s.last_best_frame = -1;

    const int aw = active_width >= 1 && active_width <= width - 1 ? active_width : width;
    int m = -1, f = -1;
    search(true, pixels, width, aw, height, q, m, f);
    // Reached at once when there is no current match, since the tracking pass then skips each
    // movie.
    if (m < 0) search(false, pixels, width, aw, height, q, m, f);
    if (m < 0) {
        ++s_misses;
        forget_match();
        return 0;
    }
    if (m != s.cur_movie || f != s.cur_frame || new_serial) {
        s.cur_movie = m;
        s.cur_frame = f;
        s.cur_since = q.guest_cycle;
        s.shown.movie = s.shown.image = -1;
    }
    const Header& h = s.movies[size_t(m)].h;
    const int64_t k = h.images_per_frame;
    int64_t sub = 0;
    if (k >= 2 && h.rate_num != 0) {
        // Example: rate 15/1, k = 4 and 1,411,200 cycles (1/24 s) give 0.625 frames, so x = 2.5
        // and sub = 2. For source frame 10 the wanted image is 42.
        double x = double(q.guest_cycle - s.cur_since) / kGuestHz * double(h.rate_num);
        if (h.rate_den) x /= double(h.rate_den);
        x *= double(k);
        // Held at the last image of the frame when the next source frame is late, instead of
        // running into images not yet due.
        sub = x >= double(k) ? k - 1 : (x > 0 ? int64_t(x) : 0);
    }
    const int64_t last_image = k * int64_t(h.frames) - 1;
    const int wanted = int(k * f + sub);

    std::lock_guard<std::mutex> lock(s_lock);
    // The wanted image is requested first, so it gets a slot ahead of the later ones. Repeating
    // this at each lookup keeps the window recently used.
    for (int64_t n = wanted; n <= std::min<int64_t>(wanted + kAhead, last_image); ++n) request(m, int(n));
    Slot* show = nullptr;
    if (Slot* slot = find_slot(m, wanted); slot && slot->state == kReady) {
        touch(*slot);
        show = slot;
    } else {
        // Until the wanted image is ready, the nearest ready one from up to two source frames back
        // stands in: with k = 4 and image 42, from 41 down to 34.
        const int64_t floor = std::max<int64_t>(0, wanted - 2 * k);
        for (int64_t n = int64_t(wanted) - 1; n >= floor && !show; --n) {
            Slot* earlier = find_slot(m, int(n));
            if (!earlier) continue;
            touch(*earlier);
            if (earlier->state == kReady) show = earlier;
        }
    }
    if (!show) return 0;
    Shown& sh = s.shown;
    // An unchanged image is neither copied nor given a new serial, so the caller can recognise it.
    if (sh.movie != show->movie || sh.image != show->image) {
        const size_t bytes = size_t(show->width) * size_t(show->height) * 4;
        try {
            if (sh.pixels.size() < bytes) sh.pixels.resize(bytes);
        } catch (...) {
            return 0;
        }
        std::memcpy(sh.pixels.data(), show->pixels, bytes);
        sh.width = uint32_t(show->width);
        sh.height = uint32_t(show->height);
        sh.movie = show->movie;
        sh.image = show->image;
        ++sh.serial;
    }
    out->pixels = sh.pixels.data();
    out->width = sh.width;
    out->height = sh.height;
    out->serial = sh.serial;
    ++s_hd_frames;
    return 1;
}

// Touches nothing but the atomic, because the match state is used by the presenting thread without
// a lock.
void gpu_fmv_hd_reset_tracking(void) { fmv_hd::s_reset_requested.store(true, std::memory_order_release); }

// Must not overlap a lookup, which reads this state partly without s_lock.
void gpu_fmv_hd_shutdown(void) {
    using namespace fmv_hd;
    shutdown_locked_state();
    s_reset_requested.store(false);
}

// Null pointers are skipped. Misses count queries without a match; a match still waiting for its
// image raises neither misses nor hd_frames.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    using namespace fmv_hd;
    if (hd_frames) *hd_frames = s_hd_frames;
    if (queries) *queries = s_queries;
    if (misses) *misses = s_misses;
}

int gpu_fmv_hd_debug_json(char* buf, size_t size) {
    using namespace fmv_hd;
    const int dy = s.cur_movie >= 0 ? s.movies[size_t(s.cur_movie)].dy : 0;
    // A null buffer writes nothing and just measures. A result of size or more means the text was
    // cut off.
    return std::snprintf(buf, buf ? size : 0,
                         "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,"
                         "\"misses\":%llu,\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,"
                         "\"cur_src\":%d,\"dy\":%d,\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,"
                         "\"stream_lba\":%d,\"delivered_lba\":%d,\"decode_serial\":%u",
                         s.initialised ? 1 : 0, s.enabled ? 1 : 0, int(s.movies.size()),
                         (unsigned long long)s_queries, (unsigned long long)s_hd_frames,
                         (unsigned long long)s_misses, s.last_w, s.last_h, s.last_best_dist, s.last_best_frame,
                         s.cur_frame, dy, (unsigned long long)s.last.guest_cycle, (unsigned long long)s.last.epoch,
                         (unsigned long long)s.last.stream_generation, s.last.stream_lba, s.last.delivered_lba,
                         s.last.decode_serial);
}

}  // extern "C"
