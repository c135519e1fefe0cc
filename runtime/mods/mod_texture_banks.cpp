// The texture bank registry, the texture packet memory arenas and the
// decoding of bank ids and precision blocks from GP0 packets.

#include "mods/mod_texture_banks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mod_arenas.h"
#include "mods/mod_hooks.h"
#include "mods/mod_interface.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kBankCount = 65536;
constexpr uint64_t kBankBudget = 268435456;  // 256 MiB
constexpr uint32_t kArenaLimit = 16;
constexpr uint32_t kPacketBytes = 36;
constexpr uint32_t kPacketWithBlockBytes = 76;
constexpr uint32_t kPrecisionMagic = 0x48545031u;  // "1PTH"

struct TextureBank {
    uint16_t *pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct TexturePacketArena {
    uint32_t address = 0;
    uint32_t length = 0;
};

struct Registry {
    TextureBank banks[kBankCount];
    uint32_t bank_bytes = 0;
    int resolving = 0;
    PsxModTextureBankResolver resolve_bank = nullptr;
    int bank_batching = 0;
    TexturePacketArena arenas[kArenaLimit];
    uint32_t arena_count = 0;
    void (*renderer_forget)(uint32_t, uint32_t) = nullptr;
};

Registry &registry() {
    static Registry *r = new Registry();
    return *r;
}

void drop_bank(Registry &r, uint32_t id) {
    TextureBank &b = r.banks[id];
    if (!b.pixels) return;
    r.bank_bytes -= b.width * b.height * 2u;
    std::free(b.pixels);
    b = TextureBank{};
}

void renderer_forget(Registry &r, uint32_t first, uint32_t count) {
    if (r.renderer_forget) r.renderer_forget(first, count);
}

// Whether some arena of at least min_length bytes holds `bytes` bytes from
// physical address a.
bool inside_arena(const Registry &r, uint32_t a, uint32_t bytes, uint32_t min_length) {
    for (uint32_t i = 0; i < r.arena_count; ++i) {
        const TexturePacketArena &arena = r.arenas[i];
        if (arena.length >= min_length && arena.length >= bytes && a >= arena.address &&
            a - arena.address <= arena.length - bytes)
            return true;
    }
    return false;
}

float word_as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

extern "C" {

int mod_texture_banks_reset_session(void) {
    Registry &r = registry();
    if (r.resolving || g_psx_render_pass_active) return 0;
    renderer_forget(r, 1, 0xFFFF);
    for (uint32_t id = 1; id < kBankCount; ++id) drop_bank(r, id);
    r.arena_count = 0;
    for (TexturePacketArena &a : r.arenas) a = TexturePacketArena{};
    r.resolve_bank = nullptr;
    r.bank_batching = 0;
    return 1;
}

int mod_texture_banks_begin_session(int reset) { return reset ? mod_texture_banks_reset_session() : 1; }

void psx_mod_set_texture_bank_batching(int on) { registry().bank_batching = on != 0; }

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode) {
    const uint32_t semi = static_cast<uint32_t>(semi_mode);
    return registry().bank_batching && bank_selected && !mask_check && (semi == 0 || semi == 1 || semi == 3);
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) {
    registry().resolve_bank = resolver;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    // Only the low 16 bits pick a bank, so the range is checked on those.
    first &= 0xFFFFu;
    Registry &r = registry();
    if (first == 0 || count == 0 || count > kBankCount - first || r.resolving) return 0;
    renderer_forget(r, first, count);
    for (uint32_t id = first; id < first + count; ++id) drop_bank(r, id);
    return 1;
}

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void *pixels) {
    const uint32_t id = bank & 0xFFFFu;
    if (id == 0 || !pixels || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    Registry &r = registry();
    const uint32_t size = width * height * 2u;
    TextureBank &b = r.banks[id];
    if (b.pixels) return b.width == width && b.height == height && std::memcmp(b.pixels, pixels, size) == 0;
    if (uint64_t(r.bank_bytes) + size > kBankBudget) return 0;
    auto *copy = static_cast<uint16_t *>(std::malloc(size));
    if (!copy) return 0;
    std::memcpy(copy, pixels, size);
    b.pixels = copy;
    b.width = width;
    b.height = height;
    r.bank_bytes += size;
    return 1;
}

const void *mod_texture_bank_pixels(uint32_t bank, int *width, int *height) {
    const uint32_t id = bank & 0xFFFFu;
    if (!width || !height || id == 0) return nullptr;
    Registry &r = registry();
    if (!r.banks[id].pixels && r.resolve_bank && !r.resolving) {
        r.resolving = 1;
        r.resolve_bank(bank, bank, height, width);
        r.resolving = 0;
    }
    const TextureBank &b = r.banks[id];
    *width = static_cast<int>(b.width);
    *height = static_cast<int>(b.height);
    return b.pixels;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, int alignment) {
    Registry &r = registry();
    if (psx_mod_host_output_scope() || r.arena_count >= kArenaLimit || length < 40) return 0;
    const uint32_t a = psx_mod_gpu_dma_memory_alloc(length, static_cast<uint32_t>(alignment));
    if (a != 0) r.arenas[r.arena_count++] = TexturePacketArena{a & 0x1FFFFFFFu, length};
    return a;
}

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t *words, int word_count) {
    if (!words || word_count != 9 || (words[0] >> 26) != 13) return 0;
    if (!inside_arena(registry(), address & 0x1FFFFFFFu, kPacketBytes, 0)) return 0;
    return (words[6] >> 24) * 256u + (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]) {
    if (!inside_arena(registry(), address & 0x1FFFFFFFu, kPacketWithBlockBytes, 80)) return 0;
    if (psx_mod_read_word(address + 36) != kPrecisionMagic) return 0;
    for (uint32_t i = 0; i < 9; ++i) {
        const float v = word_as_float(psx_mod_read_word(address + 40 + 4 * i));
        if (!std::isfinite(v)) return 0;
        if (i < 3) {
            if (!(v > 0.0f && v <= 1.0f)) return 0;
            weights[i] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
            positions[i - 3] = v;
        }
    }
    return 1;
}

void mod_texture_banks_set_renderer_forget(void (*forget)(uint32_t first, uint32_t count)) {
    registry().renderer_forget = forget;
}

uint32_t mod_texture_bank_bytes(void) { return registry().bank_bytes; }

}  // extern "C"
