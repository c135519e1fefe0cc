// The state blob checker and reader. A blob may come from an untrusted
// source (a file from anywhere, a netplay peer): every length is checked
// against what its section may legally hold before anything is allocated or
// inflated, and nothing in the machine changes until every section has been
// found well formed.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "base/crc32.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/ram_geometry.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "host/savestate_blob.h"
#include "host/savestate_blob_internal.h"
#include "host/savestate_neighbours.h"
#include "mods/mod_hooks.h"
#include "platform/clock.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

using namespace boot_state_detail;

namespace {

constexpr uint32_t kMaxSectionPayload = BOOT_STATE_MAX_BYTES;
constexpr uint32_t kSpuCdMaxFrames = 352800;
// The MDEC section holds a header below 4 KiB, at most 0x400000 halfwords
// of pending input and 0x800000 bytes of pending output.
constexpr uint64_t kMdecMaxPayload = 4096u + 2u * 0x400000u + 0x800000u;

void append_reason(char *reason, size_t size, const char *text) {
    if (!reason || size == 0) return;
    size_t used = strlen(reason);
    size_t add = strlen(text) + (used ? 1 : 0);
    if (used + add + 1 > size) return;  // does not fit: dropped
    if (used) reason[used++] = ',';
    memcpy(reason + used, text, strlen(text) + 1);
}

uint32_t spu_max_len() {
    static uint32_t max = 0;
    if (!max)
        for (uint32_t n = 16384; n > 0; --n)
            if (spu_snapshot_len_ok(n)) {
                max = n;
                break;
            }
    return max;
}

// The most a payload of this id may hold in the running program; 0 for ids
// whose payload is ignored.
uint64_t legal_max(uint32_t id) {
    switch (id) {
        case BS_SEC_CPU:
            return BS_CPU_SECTION_BYTES;
        case BS_SEC_RAM:
            return memory_get_ram_bytes();
        case BS_SEC_SCRATCHPAD:
            return PSX_SCRATCHPAD_BYTES;
        case BS_SEC_IRQ:
            return 12;
        case BS_SEC_TIMERS:
            return TIMERS_SNAPSHOT_BYTES;
        case BS_SEC_CYCLES:
            return 8;
        case BS_SEC_GPU:
            return gpu_snapshot_bytes();
        case BS_SEC_VRAM:
            return BOOT_STATE_VRAM_BYTES;
        case BS_SEC_SPU:
            return spu_max_len();
        case BS_SEC_SPU_RAM:
            return spu_get_ram_bytes();
        case BS_SEC_CDROM:
            return cdrom_snapshot_bytes();
        case BS_SEC_DMA:
            return uint64_t(dma_snapshot_bytes());
        case BS_SEC_SIO:
            return sio_snapshot_bytes();
        case BS_SEC_DIRTY_RAM:
            return 4u * uint64_t(dirty_ram_get_bitmap_word_count());
        case BS_SEC_MDEC:
            return kMdecMaxPayload;
        case BS_SEC_ICACHE:
            return 4096;
        case BS_SEC_MOD_MEMORY:
            return psx_mod_memory_snapshot_bytes();
        case BS_SEC_GAME_STARTED:
            return 4;
        case BS_SEC_CYCLE_SCALE:
            return 12;
        case BS_SEC_CPU_TIMING:
            return BS_CPU_TIMING_SECTION_BYTES;
        case BS_SEC_SPU_CD:
            return 4u + 4u * uint64_t(kSpuCdMaxFrames);
        case BS_SEC_MOD_BLOCK:
            return kMaxSectionPayload;
        case BS_SEC_DISC:
            return BS_DISC_SECTION_BYTES;
        case BS_SEC_CHECKSUM:
            return BS_CHECKSUM_SECTION_BYTES;
        default:
            return 0;
    }
}

// Why a blob was refused, for the player.
enum class Refusal {
    kNone,
    kDamaged,
    kNotAState,
    kOtherSetup,
    kOtherRam,
    kVersion,
    kOtherBios,
    kOtherGame,
    kOtherBuild,
    kOtherDisc,
    kCannotResume,
    kEmpty,
    kNotAFile,
};

const char *refusal_text(Refusal r) {
    switch (r) {
        case Refusal::kNone:
            return "";
        case Refusal::kDamaged:
            return "the file is damaged";
        case Refusal::kNotAState:
            return "not a save state";
        case Refusal::kOtherSetup:
            return "saved with other mods or settings";
        case Refusal::kOtherRam:
            return "saved with another RAM size";
        case Refusal::kVersion:
            return "made by a version this one cannot read";
        case Refusal::kOtherBios:
            return "saved with another BIOS";
        case Refusal::kOtherGame:
            return "saved from another game";
        case Refusal::kOtherBuild:
            return "made by another build";
        case Refusal::kOtherDisc:
            return "saved from another disc";
        case Refusal::kCannotResume:
            return "no place to resume it";
        case Refusal::kEmpty:
            return "the slot is empty";
        case Refusal::kNotAFile:
            return "not a regular file";
    }
    return "";
}

Refusal s_last_refusal = Refusal::kNone;

// Notes the first reason of a check (the later ones follow from it).
void note(Refusal *first, Refusal r) {
    if (first && *first == Refusal::kNone) *first = r;
}

// The disc and checksum sections of a blob whose heads walk to its end:
// where each payload lies, and where the checksum's head starts (what it
// covers). Sections of another form are reported as malformed.
struct Trailer {
    const uint8_t *disc = nullptr;
    const uint8_t *sum = nullptr;
    size_t sum_head = 0;
    bool malformed = false;
};

Trailer find_trailer(const uint8_t *data, size_t len) {
    Trailer t;
    const uint32_t count = rd32(data + 28);
    if (count < 1 || count > BOOT_STATE_MAX_SECTIONS) return t;
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        if (len - off < BOOT_STATE_SECTION_HEAD_BYTES) return Trailer{};
        const uint32_t id = rd32(data + off), flag = rd32(data + off + 4);
        const uint64_t stored = rd64(data + off + 8);
        const size_t head = off;
        off += BOOT_STATE_SECTION_HEAD_BYTES;
        if (stored > len - off) return Trailer{};
        if (id == BS_SEC_DISC) {
            if (t.disc || flag != 0 || stored != BS_DISC_SECTION_BYTES) t.malformed = true;
            t.disc = data + off;
        } else if (id == BS_SEC_CHECKSUM) {
            // The last section, four bytes stored as they are.
            if (t.sum || flag != 0 || stored != BS_CHECKSUM_SECTION_BYTES || i + 1 != count)
                t.malformed = true;
            t.sum = data + off;
            t.sum_head = head;
        }
        off += size_t(stored);
    }
    if (off != len) return Trailer{};
    return t;
}

// The first four bytes of a disc identity, as the reasons show it.
uint32_t id_word(const uint8_t *id) {
    return uint32_t(id[0]) << 24 | uint32_t(id[1]) << 16 | uint32_t(id[2]) << 8 | id[3];
}

int check_blob(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word, char *reason,
               size_t reason_size, Refusal *first);

struct Section {
    uint32_t id;
    uint32_t compressed;
    const uint8_t *stored;  // payload as stored (after the head)
    uint64_t stored_len;
    uint64_t len;         // payload length once inflated
    const uint8_t *data;  // payload to use (in place or in the inflate arena)
};

double ms_since(uint64_t t0) { return double(plat_clock_now_ns() - t0) / 1e6; }

// A blob whose sections do not hold together.
int fail_msg(const char *what) {
    fprintf(stderr, "boot_state: reject — %s\n", what);
    s_last_refusal = Refusal::kDamaged;
    return 0;
}

int boot_state_load_buffer_impl(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                CPUState *cpu, BootStatePcOk pc_ok, bool quiet) {
    const uint64_t t_start = plat_clock_now_ns();
    s_last_refusal = Refusal::kNone;
    if (!psx_mod_snapshot_ready()) return 0;
    char reason[256] = "";
    Refusal first = Refusal::kNone;
    if (!check_blob(data, len, bios_word, entry_word, reason, sizeof reason, &first)) {
        fprintf(stderr, "boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        s_last_refusal = first == Refusal::kNone ? Refusal::kDamaged : first;
        return 0;
    }
    BootStateHeader h;
    if (!boot_state_parse_header(data, len, &h)) return 0;
    if (h.section_count < 1 || h.section_count > BOOT_STATE_MAX_SECTIONS) return fail_msg("section count");

    // Walk the heads; judge every claimed length before allocating.
    static Section secs[BOOT_STATE_MAX_SECTIONS];
    uint32_t nsec = 0;
    uint32_t seen = 0;  // bit per id 1..31
    uint64_t inflate_total = 0;
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        if (len - off < BOOT_STATE_SECTION_HEAD_BYTES) return fail_msg("truncated section head");
        const uint32_t id = rd32(data + off), flag = rd32(data + off + 4);
        const uint64_t stored = rd64(data + off + 8);
        off += BOOT_STATE_SECTION_HEAD_BYTES;
        if (stored > kMaxSectionPayload || stored > len - off) return fail_msg("section length");
        Section s{id, flag, data + off, stored, stored, data + off};
        off += size_t(stored);
        if (flag == 1) {
            if (h.version <= 3 || stored < 4) return fail_msg("compressed section");
            s.len = rd32(s.stored);
            if (s.len < 1 || s.len > kMaxSectionPayload) return fail_msg("compressed section length");
        } else if (flag != 0) {
            return fail_msg("section flag");
        }
        if (id > BS_SEC_CHECKSUM) continue;  // not ours: skipped
        if (id == 0) continue;
        if (seen & (1u << id)) {
            char msg[64];
            snprintf(msg, sizeof msg, "duplicate section %u", id);
            return fail_msg(msg);
        }
        seen |= 1u << id;
        const uint64_t max = legal_max(id);
        if (s.len > max) {
            char msg[96];
            snprintf(msg, sizeof msg, "section %u claims %llu bytes (at most %llu)", id,
                     (unsigned long long)s.len, (unsigned long long)max);
            return fail_msg(msg);
        }
        if (flag == 1) inflate_total += s.len;
        secs[nsec++] = s;
    }
    // A blob ends with its last section; anything after it is not a blob
    // this writer made.
    if (off != len) {
        char msg[80];
        snprintf(msg, sizeof msg, "%llu bytes after the last section", (unsigned long long)(len - off));
        return fail_msg(msg);
    }

    // Lengths that are fixed, checked before inflating.
    const uint32_t mod_mem_bytes = psx_mod_memory_snapshot_bytes();
    for (uint32_t i = 0; i < nsec; ++i) {
        const Section &s = secs[i];
        bool ok = true;
        switch (s.id) {
            case BS_SEC_CPU:
            case BS_SEC_RAM:
            case BS_SEC_SCRATCHPAD:
            case BS_SEC_TIMERS:
            case BS_SEC_CYCLES:
            case BS_SEC_GPU:
            case BS_SEC_VRAM:
            case BS_SEC_SPU_RAM:
            case BS_SEC_DMA:
            case BS_SEC_ICACHE:
            case BS_SEC_GAME_STARTED:
            case BS_SEC_CYCLE_SCALE:
            case BS_SEC_CPU_TIMING:
            case BS_SEC_DISC:
            case BS_SEC_CHECKSUM:
                ok = s.len == legal_max(s.id);
                break;
            case BS_SEC_IRQ:
                ok = s.len == 8 || s.len == 12;
                break;
            case BS_SEC_SPU:
                ok = spu_snapshot_len_ok(uint32_t(s.len)) != 0;
                break;
            case BS_SEC_DIRTY_RAM:
                ok = s.len % 4 == 0;
                break;
            case BS_SEC_SPU_CD:
                ok = s.len >= 4 && s.len % 4 == 0;
                break;
            case BS_SEC_MOD_BLOCK:
                ok = h.version == BOOT_STATE_VERSION_MODS;
                break;
            case BS_SEC_MOD_MEMORY:
                ok = mod_mem_bytes != 0;
                break;
            default:
                break;
        }
        if (!ok) {
            char msg[64];
            snprintf(msg, sizeof msg, "section %u length %llu", s.id, (unsigned long long)s.len);
            return fail_msg(msg);
        }
    }

    // Required sections.
    uint32_t need = 0xFFFEu | 1u << BS_SEC_GAME_STARTED;  // ids 1..15 and 18
    if (mod_mem_bytes) need |= 1u << BS_SEC_MOD_MEMORY;
    if (psx_mod_snapshot_layout_cookie() || h.version == BOOT_STATE_VERSION_MODS)
        need |= 1u << BS_SEC_MOD_BLOCK;
    if ((seen & need) != need) {
        char msg[64];
        snprintf(msg, sizeof msg, "missing section %d", __builtin_ctz(need & ~seen));
        return fail_msg(msg);
    }

    // Inflate into one arena bounded by the legal sizes judged above.
    const uint64_t t_inflate = plat_clock_now_ns();
    uint8_t *arena = nullptr;
    if (inflate_total) {
        arena = static_cast<uint8_t *>(malloc(size_t(inflate_total)));
        if (!arena) return fail_msg("out of memory");
        size_t at = 0;
        for (uint32_t i = 0; i < nsec; ++i) {
            Section &s = secs[i];
            if (s.compressed != 1) continue;
            uLongf out = uLongf(s.len);
            if (uncompress(arena + at, &out, s.stored + 4, uLong(s.stored_len - 4)) != Z_OK || out != s.len) {
                free(arena);
                char msg[64];
                snprintf(msg, sizeof msg, "section %u does not inflate", s.id);
                return fail_msg(msg);
            }
            s.data = arena + at;
            at += size_t(s.len);
        }
    }
    const double inflate_ms = ms_since(t_inflate);

    // Checks that read the payloads; still nothing has changed.
    const uint32_t bitmap_words = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < nsec; ++i) {
        const Section &s = secs[i];
        const uint32_t n = uint32_t(s.len);
        bool ok = true;
        switch (s.id) {
            case BS_SEC_CDROM:
                ok = cdrom_snapshot_validate(s.data, n);
                break;
            case BS_SEC_SIO:
                ok = sio_snapshot_validate(s.data, n);
                break;
            case BS_SEC_MDEC:
                ok = mdec_snapshot_validate(s.data, n);
                break;
            case BS_SEC_DIRTY_RAM:
                ok = n / 4 <= bitmap_words && n / 4 <= 64;
                break;
            case BS_SEC_MOD_MEMORY:
                ok = psx_mod_memory_snapshot_validate(s.data, n);
                break;
            case BS_SEC_GAME_STARTED:
                ok = rd32(s.data) <= 1;
                break;
            case BS_SEC_MOD_BLOCK:
                ok = psx_mod_snapshot_validate(s.data, n);
                break;
            default:
                break;
        }
        if (!ok) {
            free(arena);
            char msg[64];
            snprintf(msg, sizeof msg, "section %u refused", s.id);
            return fail_msg(msg);
        }
    }

    // Apply in blob order; a section that cannot be applied stops the walk
    // with what was applied so far left in place.
    double ram_ms = 0, vram_ms = 0, spuram_ms = 0;
    const Section *mod_block = nullptr;
    uint64_t restored_cycles = psx_cycle_count;
    bool ok = true;
    for (uint32_t i = 0; i < nsec && ok; ++i) {
        const Section &s = secs[i];
        const uint8_t *d = s.data;
        const uint32_t n = uint32_t(s.len);
        switch (s.id) {
            case BS_SEC_CPU:
                if (!cpu) {
                    ok = false;
                    break;
                }
                memcpy(cpu, d, BS_CPU_SECTION_BYTES);
                gte_canonicalize_cpu_state(cpu);
                psx_irq_software_refresh();
                break;
            case BS_SEC_RAM: {
                const uint64_t t = plat_clock_now_ns();
                memcpy(memory_get_ram_ptr(), d, n);
                psx_kernel_bless_note_range(0, n);
                ram_ms += ms_since(t);
                break;
            }
            case BS_SEC_SCRATCHPAD:
                memcpy(memory_get_scratchpad_ptr(), d, n);
                break;
            case BS_SEC_IRQ:
                i_stat = rd32(d);
                i_mask = rd32(d + 4);
                psx_irq_pending_refresh();
                interrupts_set_cycles_since_vblank(n == 12 ? rd32(d + 8) : 0);
                break;
            case BS_SEC_TIMERS:
                ok = timers_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_CYCLES:
                restored_cycles = rd64(d);
                psx_cycle_count = restored_cycles;
                // The restored count is the whole clock: cycles the running
                // code counted and did not commit belong to the state being
                // replaced (the sections after this one read the clock).
                if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
                g_psx_cyc_batch = 0;
                g_psx_cyc_batch_limit = 0;
                g_psx_gcs_frac = 0;
                break;
            case BS_SEC_GPU:
                ok = gpu_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_VRAM: {
                const uint64_t t = plat_clock_now_ns();
                // Staged through the mirror (the payload may be unaligned);
                // the renderer takes it so backends and texture tracking see it.
                memcpy(s_vram_mirror, d, BOOT_STATE_VRAM_BYTES);
                gr_vram_transfer_in(0, 0, 1024, 512, s_vram_mirror);
                if (gpu_vram_dirty_tracking()) {
                    s_vram_mirror_valid = 1;
                    gpu_vram_dirty_clear();
                } else {
                    s_vram_mirror_valid = 0;
                }
                vram_ms += ms_since(t);
                break;
            }
            case BS_SEC_SPU:
                ok = spu_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_SPU_RAM: {
                const uint64_t t = plat_clock_now_ns();
                memcpy(spu_get_ram_ptr(), d, n);
                spuram_ms += ms_since(t);
                break;
            }
            case BS_SEC_CDROM:
                ok = cdrom_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_DMA:
                ok = dma_snapshot_read(d, int(n)) != 0;
                break;
            case BS_SEC_SIO:
                ok = sio_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_DIRTY_RAM: {
                uint32_t words[64];
                memcpy(words, d, n);
                dirty_ram_set_bitmap_words(words, n / 4);
                break;
            }
            case BS_SEC_MDEC:
                ok = mdec_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_ICACHE:
                memcpy(g_psx_icache_tv, d, sizeof g_psx_icache_tv);
                break;
            case BS_SEC_MOD_MEMORY:
                ok = psx_mod_memory_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_GAME_STARTED:
                fntrace_restore_game_started(int(rd32(d)));
                break;
            case BS_SEC_CYCLE_SCALE: {
                PsxGcsState rec;
                memcpy(&rec, d, sizeof rec);
                psx_guest_cycle_scale_restore(&rec);
                break;
            }
            case BS_SEC_CPU_TIMING:
                if (!cpu) {
                    ok = false;
                    break;
                }
                cpu->gte_busy_until = restored_cycles + rd32(d);
                cpu->hilo_ready_cycle = restored_cycles + rd32(d + 4);
                memcpy(cpu->ld_credit, d + 8, 40);
                g_boot_state_cpu_timing_restored = 1;
                break;
            case BS_SEC_SPU_CD:
                ok = spu_cd_snapshot_read(d, n) != 0;
                break;
            case BS_SEC_MOD_BLOCK:
                mod_block = &s;
                break;
            default:
                break;
        }
        if (!ok) {
            fprintf(stderr, "boot_state: section %u could not be applied\n", s.id);
            s_last_refusal = Refusal::kDamaged;
        }
    }
    if (ok && mod_block) ok = psx_mod_snapshot_read(mod_block->data, size_t(mod_block->len)) != 0;
    free(arena);
    overlay_watch_invalidate_after_ram_restore();
    // RAM holds the state's bytes again: the fixed text patches apply anew.
    text_xlate_after_restore();
    if (!ok) return 0;

    if (pc_ok && (!cpu || !pc_ok(cpu->pc))) {
        fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu ? cpu->pc : 0u);
        s_last_refusal = Refusal::kCannotResume;
        return 0;
    }
    // A quiet load puts back what was there (the copy taken before a load
    // that was then refused): no state was loaded, so nothing is timed.
    if (quiet) return 1;
    psx_mod_snapshot_notify_loaded(data, len);
    mod_runtime_on_savestate_loaded();
    const double total = ms_since(t_start);
    fprintf(stderr,
            "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
            "apply_other=%.1f total=%.1f ms (file=%zu)\n",
            inflate_ms, ram_ms, vram_ms, spuram_ms, total - inflate_ms - ram_ms - vram_ms - spuram_ms, total,
            len);
    return 1;
}

int load_file(const char *path, uint32_t bios_word, uint32_t entry_word, CPUState *cpu, BootStatePcOk pc_ok) {
    s_last_refusal = Refusal::kNone;
    psx::RegularFile f;
    if (!path || !f.open(path)) {
        if (path && f.refusal() == psx::FileRefusal::kNotRegular) {
            psx_message("save state %s: %s; refused", path, f.reason().c_str());
            s_last_refusal = Refusal::kNotAFile;
        } else {
            fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
            s_last_refusal = Refusal::kEmpty;
        }
        return 0;
    }
    const uint64_t size = f.size();
    if (size < BOOT_STATE_HEADER_BYTES || size > BOOT_STATE_MAX_BYTES) {
        fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", long(size), path);
        s_last_refusal = Refusal::kDamaged;
        return 0;
    }
    uint8_t *buf = static_cast<uint8_t *>(malloc(size_t(size)));
    const bool read_ok = buf && f.read_at(0, buf, size_t(size));
    f.close();
    if (!read_ok) s_last_refusal = Refusal::kDamaged;
    int r = read_ok ? boot_state_load_buffer_impl(buf, size_t(size), bios_word, entry_word, cpu, pc_ok, false)
                    : 0;
    free(buf);
    return r;
}

int check_blob(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word, char *reason,
               size_t reason_size, Refusal *first) {
    if (reason && reason_size) reason[0] = 0;
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        append_reason(reason, reason_size, "missing_or_truncated");
        note(first, Refusal::kDamaged);
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        append_reason(reason, reason_size, "too_large");
        note(first, Refusal::kDamaged);
        return 0;
    }
    BootStateHeader h;
    if (!boot_state_parse_header(data, len, &h)) {
        append_reason(reason, reason_size, "header_parse");
        note(first, Refusal::kDamaged);
        return 0;
    }
    char t[128];
    // A blob that carries a checksum is judged by it first: once a byte has
    // changed, what the other words say is not to be trusted.
    const Trailer trailer = find_trailer(data, len);
    if (trailer.malformed || (trailer.disc && !trailer.sum)) {
        append_reason(reason, reason_size, "checksum_section");
        note(first, Refusal::kDamaged);
        return 0;
    }
    if (trailer.sum) {
        const uint32_t want = rd32(trailer.sum), got = crc32_compute(data, trailer.sum_head);
        if (got != want) {
            snprintf(t, sizeof t, "checksum=%08X(want %08X)", got, want);
            append_reason(reason, reason_size, t);
            note(first, Refusal::kDamaged);
            return 0;
        }
    }
    bool ok = true;
    if (h.magic != BOOT_STATE_MAGIC) {
        snprintf(t, sizeof t, "magic=%08X(want %08X)", h.magic, BOOT_STATE_MAGIC);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kNotAState);
        ok = false;
    }
    const bool ram8 = psx_ram_8mb_active() != 0;
    const uint32_t mod_cookie = h.integrity ^ psx_mod_memory_layout_cookie() ^
                                (ram8 ? boot_state_ram8_tag : 0u) ^ boot_state_integrity_constant;
    if (!psx_mod_snapshot_layout_cookie_matches(mod_cookie)) {
        if ((h.integrity ^ boot_state_ram8_tag) == boot_state_integrity_word()) {
            snprintf(t, sizeof t, "main_ram=%uMiB(want %uMiB)", ram8 ? 2u : 8u, ram8 ? 8u : 2u);
            append_reason(reason, reason_size, t);
            note(first, Refusal::kOtherRam);
        } else {
            append_reason(reason, reason_size,
                          "enhancement_memory_layout_or_execution_profile_or_host_provider");
            note(first, Refusal::kOtherSetup);
        }
        return 0;
    }
    // Only the versions this reader knows: 9, and 10 with a mod block.
    if (h.version < BOOT_STATE_VERSION_MIN || h.version > BOOT_STATE_VERSION_MAX) {
        snprintf(t, sizeof t, "version=%u(want %u..%u)", h.version, BOOT_STATE_VERSION_MIN,
                 BOOT_STATE_VERSION_MAX);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kVersion);
        ok = false;
    }
    if (h.bios_word != bios_word) {
        snprintf(t, sizeof t, "bios=%08X(want %08X)", h.bios_word, bios_word);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kOtherBios);
        ok = false;
    }
    if (h.entry_word != entry_word) {
        snprintf(t, sizeof t, "entry=%08X(want %08X)", h.entry_word, entry_word);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kOtherGame);
        ok = false;
    }
    if (h.codegen_hash != boot_state_codegen_hash) {
        snprintf(t, sizeof t, "codegen_hash=%08X(want %08X)", h.codegen_hash, boot_state_codegen_hash);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kOtherBuild);
        ok = false;
    }
    if (h.abi_tag != BOOT_STATE_ABI_TAG) {
        snprintf(t, sizeof t, "abi_tag=%d(want %d)", int(h.abi_tag), int(BOOT_STATE_ABI_TAG));
        append_reason(reason, reason_size, t);
        note(first, Refusal::kOtherBuild);
        ok = false;
    }
    if (h.codegen_version != BOOT_STATE_CODEGEN_VERSION) {
        snprintf(t, sizeof t, "codegen_ver=%u(want %u)", h.codegen_version, BOOT_STATE_CODEGEN_VERSION);
        append_reason(reason, reason_size, t);
        note(first, Refusal::kOtherBuild);
        ok = false;
    }
    // The disc the blob was saved from must be the one in the drive.
    if (trailer.disc) {
        uint8_t running[BS_DISC_SECTION_BYTES];
        if (!cdrom_disc_identity(running)) {
            snprintf(t, sizeof t, "disc=%08X(want none)", id_word(trailer.disc));
            append_reason(reason, reason_size, t);
            note(first, Refusal::kOtherDisc);
            ok = false;
        } else if (memcmp(running, trailer.disc, BS_DISC_SECTION_BYTES) != 0) {
            snprintf(t, sizeof t, "disc=%08X(want %08X)", id_word(trailer.disc), id_word(running));
            append_reason(reason, reason_size, t);
            note(first, Refusal::kOtherDisc);
            ok = false;
        }
    }
    return ok ? 1 : 0;
}

}  // namespace

extern "C" {

int boot_state_parse_header(const uint8_t *data, size_t len, BootStateHeader *header) {
    if (!data || len < BOOT_STATE_HEADER_BYTES || len > BOOT_STATE_MAX_BYTES || !header) return 0;
    uint32_t *w = &header->magic;
    for (int i = 0; i < 9; ++i) w[i] = rd32(data + 4 * i);
    return 1;
}

int boot_state_check_buffer(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                            char *reason, size_t reason_size) {
    return check_blob(data, len, bios_word, entry_word, reason, reason_size, nullptr);
}

const char *boot_state_last_refusal(void) { return refusal_text(s_last_refusal); }

uint32_t boot_state_walk_sections(const uint8_t *data, size_t len, BootStateSectionFn fn, void *user) {
    BootStateHeader h;
    if (!boot_state_parse_header(data, len, &h) || h.magic != BOOT_STATE_MAGIC) return 0;
    if (h.section_count < 1 || h.section_count > BOOT_STATE_MAX_SECTIONS) return 0;
    // Every head first, so that fn never sees a blob that fails later on.
    size_t off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        if (len - off < BOOT_STATE_SECTION_HEAD_BYTES) return 0;
        const uint32_t flag = rd32(data + off + 4);
        const uint64_t stored = rd64(data + off + 8);
        off += BOOT_STATE_SECTION_HEAD_BYTES;
        if (flag > 1 || stored > len - off) return 0;
        off += size_t(stored);
    }
    if (off != len) return 0;
    off = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        const uint64_t stored = rd64(data + off + 8);
        if (fn)
            fn(user, rd32(data + off), rd32(data + off + 4), data + off + BOOT_STATE_SECTION_HEAD_BYTES,
               stored);
        off += BOOT_STATE_SECTION_HEAD_BYTES + size_t(stored);
    }
    return h.section_count;
}

int boot_state_load_buffer(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                           CPUState *cpu) {
    return boot_state_load_buffer_impl(data, len, bios_word, entry_word, cpu, nullptr, false);
}
int boot_state_load_buffer_checked(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                   CPUState *cpu, BootStatePcOk pc_ok) {
    return boot_state_load_buffer_impl(data, len, bios_word, entry_word, cpu, pc_ok, false);
}
int boot_state_load_buffer_quiet(const uint8_t *data, size_t len, uint32_t bios_word, uint32_t entry_word,
                                 CPUState *cpu) {
    return boot_state_load_buffer_impl(data, len, bios_word, entry_word, cpu, nullptr, true);
}
int boot_state_load(const char *path, uint32_t bios_word, uint32_t entry_word, CPUState *cpu) {
    return load_file(path, bios_word, entry_word, cpu, nullptr);
}
int boot_state_load_checked(const char *path, uint32_t bios_word, uint32_t entry_word, CPUState *cpu,
                            BootStatePcOk pc_ok) {
    return load_file(path, bios_word, entry_word, cpu, pc_ok);
}

}  // extern "C"
