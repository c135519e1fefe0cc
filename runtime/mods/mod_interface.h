// The flat interface compiled-in plugins use to act on the running game:
// guest memory that stays safe during netplay, the two mod arenas, the
// calling plugin's option values and resources, and live option changes.
// Plain linkage and plain types; every member runs on the emulation thread,
// never throws and refuses silently (0, null or no effect).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Guest memory. Inside a host-output hook in the own-view netplay mode reads
// peek RAM, scratchpad and BIOS without device side effects (anything else
// reads 0) and writes are dropped; writes of a host-output plugin are also
// dropped whenever that mode is set.
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// A store of an instruction: the word is marked for validation again
// before translated or interpreted code runs it.
void psx_mod_write_code_word(uint32_t address, uint32_t value);
// Zeroed blocks of the 1 MiB mod RAM arena and the 8 MiB GPU-DMA arena:
// alignment 0 or a power of two up to 4096; 0 for a size of 0, a bad
// alignment, a full arena or inside a host-output hook of the own-view mode.
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

// Option values as text ("true"/"false", decimal, a choice's value): 1
// when a non-empty value fitted with its NUL; otherwise 0 and an empty
// destination. A live override shadows the plan's value.
int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *out,
                         uint32_t out_size);
// The same for the plugin whose callback is running (0 outside one).
int psx_mod_current_option_value(const char *option_id, char *out, uint32_t out_size);
// The loaded bytes of the current plugin's resource; they belong to the
// plan and stay valid while it stays installed.
int psx_mod_current_resource_bytes(const char *resource_id, const uint8_t **out_data, uint64_t *out_size);
// The file-system path of the current plugin's resource (UTF-8).
int psx_mod_current_resource_path(const char *resource_id, char *out, uint32_t out_size);
// The folder of the current plugin's package (UTF-8); 0 outside a plugin.
int psx_mod_current_package_dir(char *out, uint32_t out_size);

// Live options. A callback gets (option id, new value) and answers non-zero
// when it applied the change.
typedef int (*PsxModOptionChangedFn)(const char *option_id, const char *value);
int psx_mod_register_option_changed_plugin(const char *plugin_id, PsxModOptionChangedFn callback);
int psx_mod_option_live_capable(const char *package_id, const char *feature_id);
int psx_mod_option_live_host_only(const char *package_id, const char *feature_id);
// 1 applied, 0 not applied (rolled back), -1 refused during netplay.
int psx_mod_set_option_live(const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);
// Writes the selection to state.toml: 1 saved, 0 otherwise.
int psx_mod_save_selection(void);

#ifdef __cplusplus
}

#include <string>

namespace TessaryV4 {
// Drops every live override: at each plan installation, start-up and the
// netplay clear.
void reset_live_option_overrides();
// Whether the selected package's feature is marked host-only.
bool mod_runtime_feature_host_only(const std::string &package_id, const std::string &feature_id);
}  // namespace TessaryV4
#endif
