// Guest memory for plugins: reads and writes that follow the own-view
// netplay rules, instruction stores that force revalidation, and the two
// mod arenas.

#include "mods/mod_hooks_detail.h"
#include "mods/mod_interface.h"

#include "core/dirty_ram.h"
#include "core/mod_arenas.h"
#include "psx_memory.h"

namespace {

using namespace TessaryV4;

// Inside a host-output hook while only own-view features run: nothing a
// plugin does may differ between peers or touch a device.
bool netplay_safe_context() { return psx_mod_host_output_scope() != 0; }

bool write_dropped() {
    if (netplay_safe_context()) return true;
    const auto* plugin = mod_hooks_detail::context().plugin;
    return mod_runtime_detail::state().own_features_only && plugin && plugin->netplay_host_output;
}

// The aligned word holding `address`, or 0 where peeking is not allowed.
uint32_t peek_containing_word(uint32_t address) {
    uint32_t word = 0;
    return psx_peek_word(address & ~3u, &word) ? word : 0;
}

}  // namespace

extern "C" {

uint8_t psx_mod_read_byte(uint32_t address) {
    if (!netplay_safe_context()) return static_cast<uint8_t>(psx_read_byte(address));
    return static_cast<uint8_t>(peek_containing_word(address) >> (8 * (address & 3u)));
}

uint16_t psx_mod_read_half(uint32_t address) {
    if (!netplay_safe_context()) return static_cast<uint16_t>(psx_read_half(address));
    return static_cast<uint16_t>(peek_containing_word(address) >> ((address & 2u) ? 16 : 0));
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (!netplay_safe_context()) return psx_read_word(address);
    return peek_containing_word(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (!write_dropped()) psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (!write_dropped()) psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!write_dropped()) psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    if (write_dropped()) return;
    psx_host_write_word(address, value);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return netplay_safe_context() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return netplay_safe_context() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

}  // extern "C"
