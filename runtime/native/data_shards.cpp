// Data-shard capture and replay: arming a capture at a shardable function's
// entry, noting the bytes it reads first and writes, turning the capture
// into a record at its return, and replaying a record whose arguments and
// input bytes still match. The byte maps are allocated once; between
// captures only the touched pages are cleared.

#include "native/data_shards.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/crc32.h"
#include "base/host_paths.h"
#include "base/regular_file.h"
#include "core/core_native_hooks.h"
#include "core/dirty_ram.h"
#include "native/data_shard_record.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_store.h"

namespace {

constexpr uint32_t kPageCount = (DS_TRACK_BYTES + 4095u) / 4096u;  // 2049
constexpr uint32_t kBudget = 0x400000u;
constexpr uint32_t kLoadedKeysCap = 256;
constexpr uint32_t kReplayChunk = 2048;
// A shard file holds at most both byte sets of the whole tracked space and
// one range per two bytes of each.
constexpr uint64_t kFileMaxBytes = 124ull + 2ull * (DS_TRACK_BYTES + 8ull * (DS_TRACK_BYTES / 2 + 1));

int s_shards_enabled;

uint32_t s_arm_key;
CPUState *s_arm_cpu;
uint32_t s_arm_sp, s_arm_ra;
uint32_t s_arm_args[4];
uint64_t s_arm_cyc0;
int s_poisoned;

uint8_t *s_rd_flag, *s_wr_flag, *s_rd_orig;
uint16_t s_pages[kPageCount];
uint32_t s_npages;
uint8_t s_page_touched[kPageCount];
uint32_t s_bytes_touched;

DsRecord *s_buckets[64];
uint32_t s_loaded_keys[kLoadedKeysCap];
uint32_t s_loaded_n;
int s_loaded_full;

char s_dir_buf[1024];

DsStats s_st;

enum PoisonCause { kMmio, kDma, kThread, kBudget_, kStale };

DsRecord *&shard_bucket_of(uint32_t key) { return s_buckets[(key >> 2) & 63]; }

// Host pointer of a tracked offset in the memory now mapped, or null.
uint8_t *tracked_ptr(uint32_t off) {
    if (off < DS_SCRATCH_BASE) {
        uint8_t *ram = memory_get_ram_ptr();
        return ram && off < g_psx_ram_size ? ram + off : nullptr;
    }
    uint8_t *sp = memory_get_scratchpad_ptr();
    return sp && off < DS_TRACK_BYTES ? sp + (off - DS_SCRATCH_BASE) : nullptr;
}

// A range is usable now when every byte of it is mapped.
bool range_mapped(const DsRange &r) {
    uint32_t end = r.offset + r.length;
    if (r.offset < DS_SCRATCH_BASE) {
        uint32_t ram_end = end < DS_SCRATCH_BASE ? end : DS_SCRATCH_BASE;
        if (ram_end > g_psx_ram_size || !memory_get_ram_ptr()) return false;
    }
    if (end > DS_SCRATCH_BASE && !memory_get_scratchpad_ptr()) return false;
    return true;
}

// Compares a range of memory with the recorded bytes, split where RAM ends
// and the scratchpad begins.
bool range_equals(const DsRange &r, const uint8_t *bytes) {
    uint32_t off = r.offset, left = r.length;
    while (left > 0) {
        uint32_t run = left;
        if (off < DS_SCRATCH_BASE && off + run > DS_SCRATCH_BASE) run = DS_SCRATCH_BASE - off;
        const uint8_t *p = tracked_ptr(off);
        if (!p || memcmp(p, bytes, run) != 0) return false;
        off += run;
        bytes += run;
        left -= run;
    }
    return true;
}

void poison(PoisonCause cause) {
    if (s_poisoned) return;
    s_poisoned = 1;
    ++s_st.captures_poisoned;
    switch (cause) {
        case kMmio:
            ++s_st.poison_mmio;
            break;
        case kDma:
            ++s_st.poison_dma;
            break;
        case kThread:
            ++s_st.poison_thread;
            break;
        case kBudget_:
            ++s_st.poison_budget;
            break;
        case kStale:
            ++s_st.poison_stale;
            break;
    }
    s_st.last_poison_key = s_arm_key;
}

bool capturing() { return g_ds_recording && !s_poisoned && s_rd_flag; }

// Tracking offset of a guest address: 1 tracked, 0 ignored (BIOS ROM and
// above), -1 a device address.
int map_address(uint32_t address, uint32_t *off) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) {
        *off = phys & g_psx_ram_mask;
        return 1;
    }
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) {
        *off = DS_SCRATCH_BASE + (phys - 0x1F800000u);
        return 1;
    }
    return phys < 0x1FC00000u ? -1 : 0;
}

// Counts a newly flagged byte; false once the capture is over budget.
bool flag_byte(uint32_t off) {
    uint32_t page = off >> 12;
    if (!s_page_touched[page]) {
        s_page_touched[page] = 1;
        s_pages[s_npages++] = uint16_t(page);
    }
    if (++s_bytes_touched > kBudget) {
        poison(kBudget_);
        return false;
    }
    return true;
}

void note(uint32_t address, int size, bool write) {
    if (!capturing()) return;
    uint32_t off;
    int kind = map_address(address, &off);
    if (kind < 0) {
        poison(kMmio);
        return;
    }
    if (kind == 0) return;
    for (int i = 0; i < size; ++i, ++off) {
        if (off >= DS_TRACK_BYTES) return;
        if (write) {
            if (s_wr_flag[off]) continue;
            s_wr_flag[off] = 1;
        } else {
            if (s_wr_flag[off] || s_rd_flag[off]) continue;
            const uint8_t *p = tracked_ptr(off);
            s_rd_flag[off] = 1;
            s_rd_orig[off] = p ? *p : 0;
        }
        if (!flag_byte(off)) return;
    }
}

void clear_touched() {
    for (uint32_t i = 0; i < s_npages; ++i) {
        uint32_t page = s_pages[i];
        uint32_t at = page * 4096u;
        uint32_t len = std::min<uint32_t>(4096u, DS_TRACK_BYTES - at);
        memset(s_rd_flag + at, 0, len);
        memset(s_wr_flag + at, 0, len);
        s_page_touched[page] = 0;
    }
    s_npages = 0;
    s_bytes_touched = 0;
}

// Maximal runs of flagged bytes over the touched pages (sorted); a run
// crosses a page boundary only into the adjacent touched page. Calls
// emit(offset, length) per run.
template <typename Emit>
void collect_runs(const uint8_t *flags, Emit emit) {
    bool open = false;
    uint32_t start = 0, prev_page = 0;
    for (uint32_t i = 0; i < s_npages; ++i) {
        uint32_t page = s_pages[i];
        if (open && page != prev_page + 1) {
            emit(start, (prev_page + 1) * 4096u - start);
            open = false;
        }
        uint32_t at = page * 4096u, end = std::min<uint32_t>(at + 4096u, DS_TRACK_BYTES);
        for (uint32_t off = at; off < end; ++off) {
            if (flags[off]) {
                if (!open) {
                    open = true;
                    start = off;
                }
            } else if (open) {
                emit(start, off - start);
                open = false;
            }
        }
        prev_page = page;
    }
    if (open) emit(start, std::min<uint32_t>((prev_page + 1) * 4096u, DS_TRACK_BYTES) - start);
}

void write_shard_file(const DsRecord *r) {
    if (!s_dir_buf[0]) return;
    char path[1100];
    snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_dir_buf, r->key, r->crc);
    psx::atomic_write_file(path, ds_file_bytes(r));
}

void finish_capture(CPUState *cpu) {
    std::sort(s_pages, s_pages + s_npages);
    uint32_t nread = 0, read_total = 0, nwrite = 0, write_total = 0;
    collect_runs(s_rd_flag, [&](uint32_t, uint32_t len) { ++nread, read_total += len; });
    collect_runs(s_wr_flag, [&](uint32_t, uint32_t len) { ++nwrite, write_total += len; });
    DsRecord *r = ds_record_alloc(nread, read_total, nwrite, write_total);
    if (!r) return;
    auto *rr = const_cast<DsRange *>(r->read_ranges);
    auto *rb = const_cast<uint8_t *>(r->read_bytes);
    uint32_t i = 0, at = 0;
    collect_runs(s_rd_flag, [&](uint32_t off, uint32_t len) {
        rr[i++] = {off, len};
        memcpy(rb + at, s_rd_orig + off, len);
        at += len;
    });
    auto *wr = const_cast<DsRange *>(r->write_ranges);
    auto *wb = const_cast<uint8_t *>(r->write_bytes);
    i = 0;
    at = 0;
    collect_runs(s_wr_flag, [&](uint32_t off, uint32_t len) {
        wr[i++] = {off, len};
        for (uint32_t k = 0; k < len; ++k) {
            const uint8_t *p = tracked_ptr(off + k);
            wb[at + k] = p ? *p : 0;
        }
        at += len;
    });
    r->key = s_arm_key;
    memcpy(r->args, s_arm_args, sizeof r->args);
    r->crc = crc32_compute(r->read_bytes, r->read_total);
    for (int k = 0; k < 15; ++k) r->regs[k] = cpu->gpr[k + 1];
    r->regs[15] = cpu->gpr[24];
    r->regs[16] = cpu->gpr[25];
    r->regs[17] = cpu->hi;
    r->regs[18] = cpu->lo;
    r->cycles = psx_get_cycle_count() - s_arm_cyc0;
    ++s_st.captures_ok;
    ++s_st.shards;
    r->next = shard_bucket_of(r->key);
    shard_bucket_of(r->key) = r;
    write_shard_file(r);
}

void load_key(uint32_t key) {
    for (uint32_t i = 0; i < s_loaded_n; ++i)
        if (s_loaded_keys[i] == key) return;
    if (s_loaded_n >= kLoadedKeysCap) {
        // Keys past the table are never read from disk: reading them at
        // every call would stack up duplicate records.
        s_loaded_full = 1;
        return;
    }
    s_loaded_keys[s_loaded_n++] = key;
    if (!s_dir_buf[0]) return;
    DIR *d = opendir(s_dir_buf);
    if (!d) return;
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%08X_", key);
    while (struct dirent *de = readdir(d)) {
        size_t n = strlen(de->d_name);
        if (n < 13 || strncmp(de->d_name, prefix, 9) != 0 || strcmp(de->d_name + n - 4, ".dss") != 0)
            continue;
        std::string path = std::string(s_dir_buf) + "/" + de->d_name;
        std::string bytes;
        if (!psx::read_regular_file(path, kFileMaxBytes, bytes)) continue;
        DsRecord *r = ds_file_parse(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), key);
        if (!r) continue;
        r->crc = crc32_compute(r->read_bytes, r->read_total);
        ++s_st.shards;
        r->next = shard_bucket_of(key);
        shard_bucket_of(key) = r;
    }
    closedir(d);
}

bool verify(const DsRecord *r) {
    const uint8_t *bytes = r->read_bytes;
    for (uint32_t i = 0; i < r->nread; ++i) {
        if (!range_mapped(r->read_ranges[i]) || !range_equals(r->read_ranges[i], bytes)) return false;
        bytes += r->read_ranges[i].length;
    }
    for (uint32_t i = 0; i < r->nwrite; ++i)
        if (!range_mapped(r->write_ranges[i])) return false;
    return true;
}

void replay(CPUState *cpu, DsRecord *r) {
    ++r->replay_count;
    ++s_st.replays;
    const uint8_t *bytes = r->write_bytes;
    for (uint32_t i = 0; i < r->nwrite; ++i) {
        const DsRange &w = r->write_ranges[i];
        for (uint32_t k = 0; k < w.length; ++k) {
            uint32_t off = w.offset + k;
            uint32_t address =
                off < DS_SCRATCH_BASE ? 0x80000000u + off : 0x1F800000u + (off - DS_SCRATCH_BASE);
            psx_write_byte(address, bytes[k]);
        }
        if (w.offset < DS_SCRATCH_BASE) {
            uint32_t end = std::min<uint32_t>(w.offset + w.length, DS_SCRATCH_BASE);
            dirty_ram_mark_executable_range(w.offset, end - w.offset);
        }
        bytes += w.length;
    }
    for (int k = 0; k < 15; ++k) cpu->gpr[k + 1] = r->regs[k];
    cpu->gpr[24] = r->regs[15];
    cpu->gpr[25] = r->regs[16];
    cpu->hi = r->regs[17];
    cpu->lo = r->regs[18];
    s_st.bytes_replayed += r->write_total;
    const uint32_t ra = cpu->gpr[31];
    uint64_t left = r->cycles;
    while (left > 0) {
        uint32_t chunk = left > kReplayChunk ? kReplayChunk : uint32_t(left);
        psx_advance_cycles(chunk);
        left -= chunk;
        psx_check_interrupts_at(cpu, ra);
    }
    s_st.cyc_credited += r->cycles;
    cpu->pc = ra;
}

void attach_hooks() {
    g_core_native_hooks.ds_note_read = ds_note_read;
    g_core_native_hooks.ds_note_write = ds_note_write;
    g_core_native_hooks.ds_note_dma_write = ds_note_dma_write;
    g_core_native_hooks.ds_note_thread_switch = ds_note_thread_switch;
}

}  // namespace

extern "C" {

void ds_init(const char *cache_root, const char *game_id) {
    if (!cache_root || !game_id) return;
    snprintf(s_dir_buf, sizeof s_dir_buf, "%s/%s/datashards", cache_root, game_id);
    std::error_code ec;
    std::filesystem::create_directories(s_dir_buf, ec);
}

void ds_set_enabled(int on) {
    s_shards_enabled = on ? 1 : 0;
    if (s_shards_enabled) attach_hooks();
}

int ds_enabled(void) { return s_shards_enabled; }

int psx_datashard_enter(CPUState *cpu, uint32_t key) {
    if (!s_shards_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = key;
    if (g_ds_recording) {
        if (key == s_arm_key || cpu != s_arm_cpu) poison(kStale);
        return 0;
    }
    load_key(key);
    for (DsRecord *r = shard_bucket_of(key); r; r = r->next) {
        if (r->key != key || memcmp(r->args, &cpu->gpr[4], sizeof r->args) != 0) continue;
        if (!verify(r)) {
            ++s_st.verify_fail;
            continue;
        }
        replay(cpu, r);
        return 1;
    }
    if (!s_rd_flag) {
        s_rd_flag = static_cast<uint8_t *>(calloc(DS_TRACK_BYTES, 1));
        s_wr_flag = static_cast<uint8_t *>(calloc(DS_TRACK_BYTES, 1));
        s_rd_orig = static_cast<uint8_t *>(calloc(DS_TRACK_BYTES, 1));
        if (!s_rd_flag || !s_wr_flag || !s_rd_orig) {
            free(s_rd_flag);
            free(s_wr_flag);
            free(s_rd_orig);
            s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
            return 0;
        }
    }
    clear_touched();
    s_arm_sp = cpu->gpr[29];
    memcpy(s_arm_args, &cpu->gpr[4], sizeof s_arm_args);
    s_arm_cpu = cpu;
    s_arm_key = key;
    s_arm_ra = cpu->gpr[31];
    s_arm_cyc0 = psx_get_cycle_count();
    s_poisoned = 0;
    ++s_st.captures_armed;
    attach_hooks();
    g_ds_recording = 1;
    psx_store_gate_refresh();
    return 0;
}

void psx_datashard_ret(CPUState *cpu) {
    if (!g_ds_recording || cpu != s_arm_cpu || cpu->gpr[29] != s_arm_sp || cpu->gpr[31] != s_arm_ra) return;
    g_ds_recording = 0;
    psx_store_gate_refresh();
    if (!s_poisoned) finish_capture(cpu);
    clear_touched();
    s_poisoned = 0;
}

void ds_note_read(uint32_t address, int size) { note(address, size, false); }
void ds_note_write(uint32_t address, int size) { note(address, size, true); }
void ds_note_dma_write(void) {
    if (capturing()) poison(kDma);
}
void ds_note_thread_switch(void) {
    if (capturing()) poison(kThread);
}
void ds_note_mmio(void) {
    if (capturing()) poison(kMmio);
}

int ds_stats_json(char *buf, int size) {
    return snprintf(
        buf, size_t(size > 0 ? size : 0),
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
        "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
        "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,"
        "\"poison_stale\":%u",
        s_shards_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
        (unsigned long long)s_st.captures_armed, (unsigned long long)s_st.captures_ok,
        (unsigned long long)s_st.captures_poisoned, (unsigned long long)s_st.verify_fail, s_st.shards,
        (unsigned long long)s_st.bytes_replayed, (unsigned long long)s_st.cyc_credited,
        g_ds_recording ? 1 : 0, s_st.last_key, s_st.last_poison_key, s_st.poison_mmio, s_st.poison_dma,
        s_st.poison_thread, s_st.poison_budget, s_st.poison_stale);
}

void ds_stats(DsStats *out) {
    if (out) *out = s_st;
}

void ds_reset_for_tests(void) {
    if (s_rd_flag) clear_touched();
    g_ds_recording = 0;
    psx_store_gate_refresh();
    s_poisoned = 0;
    s_shards_enabled = 0;
    for (DsRecord *&b : s_buckets) {
        while (b) {
            DsRecord *next = b->next;
            free(b);
            b = next;
        }
    }
    s_loaded_n = 0;
    s_loaded_full = 0;
    s_dir_buf[0] = 0;
    s_st = DsStats{};
}

}  // extern "C"
