// The state blob writer: one routine for every output form (compressed into
// a growable buffer, published atomically to a file, or raw into a buffer
// sized once), the VRAM mirror of raw captures and the boot-time capture.
//
// Little-endian host assumed throughout (x86-64): payload words are copied
// as they lie in memory.

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "base/crc32.h"
#include "base/host_paths.h"
#include "base/player_files.h"
#include "base/messages.h"
#include "core/device_bus.h"
#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/ram_geometry.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "host/savestate_blob.h"
#include "host/savestate_blob_internal.h"
#include "host/savestate_neighbours.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

using namespace boot_state_detail;

extern "C" {
const uint32_t boot_state_codegen_hash = 0x7E55A201u;
const uint32_t boot_state_ram8_tag = 0x38D1B5A3u;
const uint32_t boot_state_integrity_constant = 0x5EC7A11Du;
}

namespace boot_state_detail {
uint16_t s_vram_mirror[1024 * 512];
int s_vram_mirror_valid;
uint32_t s_last_vram_dirty_rows = 512;
int s_last_vram_incremental;
}  // namespace boot_state_detail

namespace {

constexpr size_t kRawRound = 65536;

// The writer's sink: a buffer that either grows by doubling (compressed
// forms) or is sized once up front (raw form).
struct BootStateStream {
    uint8_t *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    int raw = 0;
};

bool round_up(size_t n, size_t *out) {
    if (n > SIZE_MAX - (kRawRound - 1)) return false;
    *out = (n + kRawRound - 1) / kRawRound * kRawRound;
    return true;
}

bool grow_to(BootStateStream &s, size_t cap) {
    uint8_t *p = static_cast<uint8_t *>(realloc(s.data, cap));
    if (!p) return false;
    s.data = p;
    s.cap = cap;
    return true;
}

// Makes room for n more bytes.
bool ensure(BootStateStream &s, size_t n) {
    if (n > SIZE_MAX - s.len) return false;
    size_t need = s.len + n;
    if (need <= s.cap) return true;
    size_t cap;
    if (s.raw) {
        if (!round_up(need, &cap)) return false;
    } else {
        cap = s.cap ? s.cap : 256 * 1024;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return false;
            cap *= 2;
        }
    }
    return grow_to(s, cap);
}

void put_head(uint8_t *p, uint32_t id, uint32_t compressed, uint64_t length) {
    wr32(p, id & 0xFFu);
    wr32(p + 4, compressed);
    wr64(p + 8, length);
}

// Reserves an uncompressed section in place and returns its payload.
uint8_t *reserve_raw(BootStateStream &s, uint32_t id, size_t size) {
    if (!ensure(s, BOOT_STATE_SECTION_HEAD_BYTES + size)) return nullptr;
    put_head(s.data + s.len, id, 0, size);
    uint8_t *payload = s.data + s.len + BOOT_STATE_SECTION_HEAD_BYTES;
    s.len += BOOT_STATE_SECTION_HEAD_BYTES + size;
    return payload;
}

// Writes a payload that already lies in memory: compressed with zlib level
// 1 when the form compresses and it is big enough, else as is.
bool emit_bytes(BootStateStream &s, uint32_t id, const uint8_t *src, size_t size) {
    if (!s.raw && size >= BOOT_STATE_COMPRESS_MIN && size < 0xFFFFFFFFull) {
        uLong bound = compressBound(uLong(size));
        size_t start = s.len;
        if (ensure(s, BOOT_STATE_SECTION_HEAD_BYTES + 4 + size_t(bound))) {
            uint8_t *head = s.data + start;
            uLongf out_len = bound;
            if (compress2(head + BOOT_STATE_SECTION_HEAD_BYTES + 4, &out_len, src, uLong(size), 1) == Z_OK) {
                put_head(head, id, 1, uint64_t(out_len) + 4);
                wr32(head + BOOT_STATE_SECTION_HEAD_BYTES, uint32_t(size));
                s.len = start + BOOT_STATE_SECTION_HEAD_BYTES + 4 + out_len;
                return true;
            }
        }
        // Compression could not run: store the section as is.
    }
    uint8_t *p = reserve_raw(s, id, size);
    if (!p) return false;
    if (size) memcpy(p, src, size);
    return true;
}

// Scratch for payloads produced by device writers before compression
// (compressed forms only; the raw form writes them in place).
std::vector<uint8_t> s_scratch;

template <typename Produce>
bool emit_produced(BootStateStream &s, uint32_t id, size_t size, Produce produce) {
    if (s.raw || size < BOOT_STATE_COMPRESS_MIN) {
        uint8_t *p = reserve_raw(s, id, size);
        if (!p) return false;
        produce(p);
        return true;
    }
    try {
        if (s_scratch.size() < size) s_scratch.resize(size);
    } catch (...) {
        return false;
    }
    produce(s_scratch.data());
    return emit_bytes(s, id, s_scratch.data(), size);
}

// Both CPU sections are copied straight out of the record.
static_assert(offsetof(CPUState, gte_ctrl) + sizeof(CPUState::gte_ctrl) == BS_CPU_SECTION_BYTES,
              "the CPU section is the record's first 131 words");
static_assert(offsetof(CPUState, ld_pending_value) == offsetof(CPUState, ld_credit) + 36,
              "the load-delay state is 36 bytes and the pending value, back to back");

void write_cpu_section(uint8_t *p, const CPUState *cpu) {
    // 131 words: gpr, pc, hi, lo, cop0, GTE data, GTE control, as laid out
    // at the start of the record.
    memcpy(p, cpu, BS_CPU_SECTION_BYTES);
    // GTE data register 31 is derived: store the count of leading sign bits
    // of register 30 in its place.
    wr32(p + 4 * (35 + 32 + 31), leading_sign_bits(cpu->gte_data[30]));
}

void write_cpu_timing_section(uint8_t *p, const CPUState *cpu) {
    const uint64_t now = psx_get_cycle_count();
    const uint64_t gte = cpu->gte_busy_until > now ? cpu->gte_busy_until - now : 0;
    const uint64_t hilo = cpu->hilo_ready_cycle > now ? cpu->hilo_ready_cycle - now : 0;
    wr32(p, uint32_t(gte));
    wr32(p + 4, uint32_t(hilo));
    // 32 delay counters, four bookkeeping bytes, the pending load value.
    memcpy(p + 8, cpu->ld_credit, 40);
}

// The CPU copy of VRAM made what the guest sees: drawing a hardware
// renderer holds only on its own surfaces is read back first, and the rows
// it brings in are marked changed. Nothing to do under the software
// rasteriser.
void bring_cpu_vram_current() {
    const int backend = gr_backend();
    if (backend == GR_OPENGL)
        gl_renderer_sync_cpu();
    else if (backend == GR_VULKAN)
        vk_renderer_sync_cpu();
}

// VRAM of a raw capture: through the mirror with dirty-row tracking, else
// straight from the renderer.
bool write_vram_raw(BootStateStream &s) {
    if (gpu_vram_dirty_tracking()) {
        bring_cpu_vram_current();
        const uint16_t *vram = gpu_get_vram();
        const uint32_t n = uint32_t(gpu_vram_dirty_row_count());
        int incremental = 0;
        if (!vram) {
            gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        } else if (!s_vram_mirror_valid || n > 511) {
            memcpy(s_vram_mirror, vram, BOOT_STATE_VRAM_BYTES);
        } else {
            const uint64_t *mask = gpu_vram_dirty_mask();
            for (uint32_t row = 0; row < 512; ++row)
                if ((mask[row >> 6] >> (row & 63)) & 1u)
                    memcpy(s_vram_mirror + row * 1024, vram + row * 1024, 2048);
            incremental = 1;
        }
        // A read through the renderer copies every row.
        s_last_vram_dirty_rows = vram ? n : 512;
        s_last_vram_incremental = incremental;
        if (vram && gpu_vram_dirty_verify_enabled()) {
            // The scratch of the raw form is the payload itself: read the
            // renderer's VRAM there and compare.
            uint8_t *p = reserve_raw(s, BS_SEC_VRAM, BOOT_STATE_VRAM_BYTES);
            if (!p) return false;
            uint16_t *tmp = reinterpret_cast<uint16_t *>(p);
            if ((reinterpret_cast<uintptr_t>(p) & 1u) == 0) {
                gr_vram_transfer_out(0, 0, 1024, 512, tmp);
                if (memcmp(tmp, s_vram_mirror, BOOT_STATE_VRAM_BYTES) != 0) {
                    psx_message("VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror", n,
                                incremental);
                    memcpy(s_vram_mirror, tmp, BOOT_STATE_VRAM_BYTES);
                    s_last_vram_dirty_rows = 512;
                    s_last_vram_incremental = 0;
                }
            }
            gpu_vram_dirty_clear();
            s_vram_mirror_valid = 1;
            memcpy(p, s_vram_mirror, BOOT_STATE_VRAM_BYTES);
            return true;
        }
        gpu_vram_dirty_clear();
        s_vram_mirror_valid = 1;
        uint8_t *p = reserve_raw(s, BS_SEC_VRAM, BOOT_STATE_VRAM_BYTES);
        if (!p) return false;
        memcpy(p, s_vram_mirror, BOOT_STATE_VRAM_BYTES);
        return true;
    }
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
    uint8_t *p = reserve_raw(s, BS_SEC_VRAM, BOOT_STATE_VRAM_BYTES);
    if (!p) return false;
    if ((reinterpret_cast<uintptr_t>(p) & 1u) == 0) {
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(p));
    } else {
        // Odd position: read through the mirror, which no longer equals the
        // last tracked capture.
        gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        s_vram_mirror_valid = 0;
        memcpy(p, s_vram_mirror, BOOT_STATE_VRAM_BYTES);
    }
    return true;
}

// VRAM of a compressed form: read from the renderer into the scratch.
bool write_vram_compressed(BootStateStream &s) {
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
    return emit_produced(s, BS_SEC_VRAM, BOOT_STATE_VRAM_BYTES, [](uint8_t *d) {
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(d));
    });
}

// Everything the writer learns before the first byte.
struct Plan {
    uint32_t mod_memory_bytes;
    uint32_t scale;
    const uint8_t *mod_block;
    size_t mod_block_len;
    uint32_t section_count;
    uint32_t integrity;
    // Compressed forms only: the disc in the drive and the closing checksum.
    bool disc;
    uint8_t disc_id[BS_DISC_SECTION_BYTES];
    bool checksum;
};

bool add(size_t *total, size_t payload) {
    size_t n = BOOT_STATE_SECTION_HEAD_BYTES + payload;
    if (payload > SIZE_MAX - BOOT_STATE_SECTION_HEAD_BYTES || *total > SIZE_MAX - n) return false;
    *total += n;
    return true;
}

// The exact size of a raw blob of this plan.
bool raw_size(const Plan &p, size_t *out) {
    size_t t = BOOT_STATE_HEADER_BYTES;
    bool ok =
        add(&t, BS_CPU_SECTION_BYTES) && add(&t, memory_get_ram_bytes()) && add(&t, PSX_SCRATCHPAD_BYTES) &&
        (!p.mod_memory_bytes || add(&t, p.mod_memory_bytes)) && add(&t, 12) &&
        add(&t, TIMERS_SNAPSHOT_BYTES) && add(&t, 8) && add(&t, gpu_snapshot_bytes()) &&
        add(&t, BOOT_STATE_VRAM_BYTES) && add(&t, spu_snapshot_bytes()) && add(&t, spu_get_ram_bytes()) &&
        add(&t, cdrom_snapshot_bytes()) && add(&t, size_t(dma_snapshot_bytes())) &&
        add(&t, sio_snapshot_bytes()) && add(&t, mdec_snapshot_bytes()) && add(&t, sizeof g_psx_icache_tv) &&
        add(&t, 4u * size_t(dirty_ram_get_bitmap_word_count())) && add(&t, 4) &&
        add(&t, spu_cd_snapshot_bytes()) && add(&t, BS_CPU_TIMING_SECTION_BYTES) &&
        (p.scale == 1 || add(&t, sizeof(PsxGcsState))) && (!p.mod_block_len || add(&t, p.mod_block_len));
    if (ok) *out = t;
    return ok;
}

bool write_sections(BootStateStream &s, const CPUState *cpu, const Plan &p) {
    // Room for the header, filled in once every section is written.
    if (!ensure(s, BOOT_STATE_HEADER_BYTES)) return false;
    s.len += BOOT_STATE_HEADER_BYTES;
    // Sections in their fixed order.
    if (!emit_produced(s, BS_SEC_CPU, BS_CPU_SECTION_BYTES, [&](uint8_t *d) { write_cpu_section(d, cpu); }))
        return false;
    const uint8_t *ram = memory_get_ram_ptr();
    if (!ram || !emit_bytes(s, BS_SEC_RAM, ram, memory_get_ram_bytes())) return false;
    if (!emit_bytes(s, BS_SEC_SCRATCHPAD, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES)) return false;
    if (p.mod_memory_bytes && !emit_produced(s, BS_SEC_MOD_MEMORY, p.mod_memory_bytes,
                                             [](uint8_t *d) { psx_mod_memory_snapshot_write(d); }))
        return false;
    if (!emit_produced(s, BS_SEC_IRQ, 12, [](uint8_t *d) {
            wr32(d, i_stat);
            wr32(d + 4, i_mask);
            wr32(d + 8, interrupts_get_cycles_since_vblank());
        }))
        return false;
    if (!emit_produced(s, BS_SEC_TIMERS, TIMERS_SNAPSHOT_BYTES, [](uint8_t *d) { timers_snapshot_write(d); }))
        return false;
    // Cycles charged since the devices were brought up to date belong to
    // the count.
    psx_cyc_batch_flush();
    if (!emit_produced(s, BS_SEC_CYCLES, 8, [](uint8_t *d) { wr64(d, psx_get_cycle_count()); })) return false;
    if (!emit_produced(s, BS_SEC_GPU, gpu_snapshot_bytes(), [](uint8_t *d) { gpu_snapshot_write(d); }))
        return false;
    if (!(s.raw ? write_vram_raw(s) : write_vram_compressed(s))) return false;
    if (!emit_produced(s, BS_SEC_SPU, spu_snapshot_bytes(), [](uint8_t *d) { spu_snapshot_write(d); }))
        return false;
    if (!emit_bytes(s, BS_SEC_SPU_RAM, spu_get_ram_ptr(), spu_get_ram_bytes())) return false;
    if (!emit_produced(s, BS_SEC_CDROM, cdrom_snapshot_bytes(), [](uint8_t *d) { cdrom_snapshot_write(d); }))
        return false;
    if (!emit_produced(s, BS_SEC_DMA, size_t(dma_snapshot_bytes()),
                       [](uint8_t *d) { dma_snapshot_write(d); }))
        return false;
    if (!emit_produced(s, BS_SEC_SIO, sio_snapshot_bytes(), [](uint8_t *d) { sio_snapshot_write(d); }))
        return false;
    if (!emit_produced(s, BS_SEC_MDEC, mdec_snapshot_bytes(), [](uint8_t *d) { mdec_snapshot_write(d); }))
        return false;
    if (!emit_bytes(s, BS_SEC_ICACHE, reinterpret_cast<const uint8_t *>(g_psx_icache_tv),
                    sizeof g_psx_icache_tv))
        return false;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    if (!emit_produced(s, BS_SEC_DIRTY_RAM, 4u * size_t(words), [words](uint8_t *d) {
            for (uint32_t i = 0; i < words; ++i) wr32(d + 4 * i, dirty_ram_get_bitmap_word(i));
        }))
        return false;
    if (!emit_produced(s, BS_SEC_GAME_STARTED, 4,
                       [](uint8_t *d) { wr32(d, fntrace_is_game_started() ? 1u : 0u); }))
        return false;
    if (!emit_produced(s, BS_SEC_SPU_CD, spu_cd_snapshot_bytes(),
                       [](uint8_t *d) { spu_cd_snapshot_write(d); }))
        return false;
    if (!emit_produced(s, BS_SEC_CPU_TIMING, BS_CPU_TIMING_SECTION_BYTES,
                       [cpu](uint8_t *d) { write_cpu_timing_section(d, cpu); }))
        return false;
    if (p.scale != 1 && !emit_produced(s, BS_SEC_CYCLE_SCALE, sizeof(PsxGcsState), [](uint8_t *d) {
            PsxGcsState rec{};
            psx_guest_cycle_scale_snapshot(&rec);
            memcpy(d, &rec, sizeof rec);
        }))
        return false;
    if (p.mod_block_len && !emit_bytes(s, BS_SEC_MOD_BLOCK, p.mod_block, p.mod_block_len)) return false;
    if (p.disc && !emit_bytes(s, BS_SEC_DISC, p.disc_id, BS_DISC_SECTION_BYTES)) return false;
    return true;
}

// Writes a whole blob into s (shared by every writer form).
bool boot_state_save_to(BootStateStream &s, const CPUState *cpu, uint32_t bios_word, uint32_t entry_word) {
    if (!cpu || !psx_mod_snapshot_ready()) return false;
    // Bring the machine up to the current cycle before reading it.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();
    // The run goes on from a fresh search for the next device event, as a
    // load of this blob does: the clock's remembered answer is not in it.
    psx_devices_reschedule();

    Plan p{};
    p.integrity = boot_state_integrity_word();
    p.mod_memory_bytes = psx_mod_memory_snapshot_bytes();
    p.scale = psx_guest_cycle_scale_config();
    if (!psx_mod_snapshot_capture_reused(&p.mod_block, &p.mod_block_len)) return false;
    if (!p.mod_block) p.mod_block_len = 0;
    // A blob that leaves the program names its disc and is checked whole
    // when it comes back; a raw capture stays in memory and is not.
    p.checksum = !s.raw;
    p.disc = !s.raw && cdrom_disc_identity(p.disc_id) != 0;
    p.section_count = 19u + (p.mod_memory_bytes ? 1u : 0u) + (p.scale != 1 ? 1u : 0u) +
                      (p.mod_block_len ? 1u : 0u) + (p.disc ? 1u : 0u) + (p.checksum ? 1u : 0u);

    bool ok = true;
    const size_t start = s.len;
    if (s.raw) {
        size_t total, cap;
        ok = raw_size(p, &total) && total <= SIZE_MAX - s.len && round_up(s.len + total, &cap);
        if (ok && cap > s.cap && s.len + total > s.cap) ok = grow_to(s, cap);
    }
    ok = ok && write_sections(s, cpu, p);
    if (ok) {
        uint8_t *h = s.data + start;
        wr32(h, BOOT_STATE_MAGIC);
        wr32(h + 4, p.mod_block_len ? BOOT_STATE_VERSION_MODS : BOOT_STATE_VERSION);
        wr32(h + 8, bios_word);
        wr32(h + 12, entry_word);
        wr32(h + 16, boot_state_codegen_hash);
        wr32(h + 20, BOOT_STATE_ABI_TAG);
        wr32(h + 24, BOOT_STATE_CODEGEN_VERSION);
        wr32(h + 28, p.section_count);
        wr32(h + 32, p.integrity);
    }
    if (ok && p.checksum) {
        // CRC-32 of the header and every section before this one.
        uint8_t sum[BS_CHECKSUM_SECTION_BYTES];
        wr32(sum, crc32_compute(s.data + start, s.len - start));
        ok = emit_bytes(s, BS_SEC_CHECKSUM, sum, sizeof sum);
    }
    return ok;
}

// Boot-time capture settings.
std::string s_capture_path;
uint32_t s_capture_checksum;
uint32_t s_capture_entry_pc;

}  // namespace

extern "C" {

uint32_t boot_state_integrity_word(void) {
    return (psx_ram_8mb_active() ? boot_state_ram8_tag : 0u) ^ psx_mod_snapshot_layout_cookie() ^
           psx_mod_memory_layout_cookie() ^ boot_state_integrity_constant;
}

int boot_state_save_buffer(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                           size_t *len) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    if (!data || !len) return 0;
    BootStateStream s;
    if (!grow_to(s, 2u * 1024 * 1024)) return 0;
    if (!boot_state_save_to(s, cpu, bios_word, entry_word)) {
        free(s.data);
        return 0;
    }
    *data = s.data;
    *len = s.len;
    return 1;
}

int boot_state_save(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, const char *path) {
    if (!path || !*path) return 0;
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!boot_state_save_buffer(cpu, bios_word, entry_word, &data, &len)) return 0;
    // Published under a temporary name and renamed over the slot, so a
    // failed or interrupted save leaves the previous file whole; by the rule
    // of every player file, a linked slot is saved where the link leads and
    // a read-only one is never replaced, and a failed write is told with
    // its reason (each once).
    const psx::PlayerFileWrite wrote = psx::save_player_file(
        path, std::string_view(reinterpret_cast<const char *>(data), len), psx::kSaveStateFile);
    free(data);
    return wrote == psx::PlayerFileWrite::kWritten ? 1 : 0;
}

int boot_state_capture_raw(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                           size_t *capacity, size_t *len) {
    if (!data || !capacity || !len) return 0;
    if ((*data == nullptr) != (*capacity == 0)) return 0;
    BootStateStream s;
    s.data = *data;
    s.cap = *capacity;
    s.raw = 1;
    bool ok = boot_state_save_to(s, cpu, bios_word, entry_word);
    *data = s.data;
    *capacity = s.cap;
    if (ok) *len = s.len;
    return ok ? 1 : 0;
}

int boot_state_save_buffer_raw(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word, uint8_t **data,
                               size_t *len) {
    if (data) *data = nullptr;
    if (len) *len = 0;
    if (!data || !len) return 0;
    uint8_t *buf = nullptr;
    size_t cap = 0, n = 0;
    if (!boot_state_capture_raw(cpu, bios_word, entry_word, &buf, &cap, &n)) {
        free(buf);
        return 0;
    }
    *data = buf;
    *len = n;
    return 1;
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }
void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

void boot_state_set_capture(const char *path, uint32_t bios_word, uint32_t entry_word) {
    s_capture_path.assign(path ? path : "");
    if (s_capture_path.size() > 511) s_capture_path.resize(511);
    s_capture_checksum = bios_word;
    s_capture_entry_pc = entry_word;
}

void boot_state_trigger_capture(CPUState *cpu) {
    if (s_capture_path.empty()) return;
    std::string path;
    path.swap(s_capture_path);
    if (psx_mod_snapshot_ready()) boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, path.c_str());
}

}  // extern "C"
