// What a guest store does while a render pass runs: RAM and scratchpad are
// written, the GPU ports and a few interrupt and DMA registers reach their
// device, and every other device store is dropped and classed for the
// dropped-write counters. Runs on every store of a pass: no allocation, no lock.

#include <bit>
#include <cstring>

#include "gpu/core/render_pass_plan.h"

namespace {

constexpr std::uint32_t kScratchBase = 0x1F800000u;
constexpr std::uint32_t kDeviceFirst = 0x1F801000u;
constexpr std::uint32_t kDeviceLast = 0x1F803FFFu;
constexpr std::uint32_t kGp0 = 0x1F801810u;
constexpr std::uint32_t kGp1 = 0x1F801814u;

bool in(std::uint32_t a, std::uint32_t first, std::uint32_t last) { return a >= first && a <= last; }

}  // namespace

int render_pass_mmio_class(std::uint32_t phys, std::uint32_t value, std::uint32_t size) {
    if (in(phys, kGp0, kGp0 + 3))
        return phys == kGp0 && size == 4 ? RENDER_PASS_ALLOWED : RENDER_PASS_DROP_GPU;
    if (in(phys, kGp1, kGp1 + 3)) {
        std::uint32_t command = value >> 24;
        bool allowed = phys == kGp1 && size == 4 && (command == 0x04 || command == 0x10);
        return allowed ? RENDER_PASS_ALLOWED : RENDER_PASS_DROP_GPU;
    }
    if (in(phys, 0x1F801070u, 0x1F801077u)) return RENDER_PASS_ALLOWED;  // I_STAT, I_MASK
    if (in(phys, 0x1F8010A0u, 0x1F8010AFu)) return RENDER_PASS_ALLOWED;  // DMA channel 2 (GPU)
    if (in(phys, 0x1F8010E0u, 0x1F8010F7u)) return RENDER_PASS_ALLOWED;  // channel 6, DPCR, DICR
    if (in(phys, 0x1F801080u, 0x1F8010FFu)) return RENDER_PASS_DROP_DMA;
    if (in(phys, 0x1F801C00u, 0x1F801FFFu)) return RENDER_PASS_DROP_SPU;
    if (in(phys, 0x1F801800u, 0x1F801803u)) return RENDER_PASS_DROP_CD;
    if (in(phys, 0x1F801100u, 0x1F80112Fu)) return RENDER_PASS_DROP_TIMER;
    return RENDER_PASS_DROP_OTHER;
}

int render_pass_store_to(const RenderPassStoreContext *ctx, std::uint32_t address, std::uint32_t value,
                         std::uint32_t size) {
    if (address > 0xBFFFFFFFu) return RENDER_PASS_DROP_OTHER;
    if (ctx->isolated_cache) return RENDER_PASS_ALLOWED;
    std::uint32_t phys = address & 0x1FFFFFFFu;
    const std::uint32_t ram_mask = ctx->ram_size - 1;
    if ((address & 0x1F800000u) == 0) phys &= ram_mask;  // RAM mirrors fold onto RAM
    if (phys < ctx->ram_size) {
        if (std::endian::native == std::endian::little && phys + size <= ctx->ram_size) {
            std::memcpy(ctx->ram + phys, &value, size);
            return RENDER_PASS_ALLOWED;
        }
        // Each byte is masked on its own, so a misaligned store at the end
        // of RAM wraps to its start instead of running past the buffer.
        for (std::uint32_t i = 0; i < size; ++i)
            ctx->ram[(phys + i) & ram_mask] = std::uint8_t(value >> (8 * i));
        return RENDER_PASS_ALLOWED;
    }
    if (phys < kScratchBase) return RENDER_PASS_DROP_OTHER;
    if (phys < kScratchBase + ctx->scratchpad_size) {
        std::uint32_t off = phys - kScratchBase;
        for (std::uint32_t i = 0; i < size && off + i < ctx->scratchpad_size; ++i)
            ctx->scratchpad[off + i] = std::uint8_t(value >> (8 * i));
        return RENDER_PASS_ALLOWED;
    }
    if (!in(phys, kDeviceFirst, kDeviceLast)) return RENDER_PASS_DROP_OTHER;
    int cls = render_pass_mmio_class(phys, value, size);
    if (cls == RENDER_PASS_ALLOWED) ctx->mmio_write(phys, value, size);
    return cls;
}
