#pragma once
// Compiled-in plugins of the mod hook tests: they register from static
// initialisers at the probe program's fixed function addresses, write what
// they see into one log, and take their answers from the knobs below.

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"

namespace mod_hook_test {

// Fixed addresses of the probe program (tests/guest/mod_probe).
constexpr std::uint32_t kBootProbe = 0x80010040u;
constexpr std::uint32_t kBootMarker = 0x80010044u;  // ori v0, zero, 0x1111
constexpr std::uint32_t kHookedFn = 0x80010080u;
constexpr std::uint32_t kPlainFn = 0x800100C0u;
constexpr std::uint32_t kGuestFn = 0x8F000010u;     // a plugin's guest function
constexpr std::uint32_t kGameHooked = 0x80010200u;  // the game's own netplay filter
constexpr std::uint32_t kOverridden = 0x80010100u;
constexpr std::uint32_t kInsnPc = 0x80020000u;     // instruction and memory hooks
constexpr std::uint32_t kStoreWord = 0xAC820008u;  // sw v0, 8(a0)

struct Knobs {
    bool first_finishes = false;  // "hk-first" asks to finish (v0 = 0x77)
    int filter_result = 0;        // "hk-filter" answer (v0 = 0x99 when non-zero)
    bool insn_moves_pc = false;   // "hk-insn" breaks its contract
    std::uint32_t mem_delta = 0;  // "hk-mem" adds this to the address
    std::uint32_t host_write_at = 0x80001000u;
    int host_finish_answer = -1;  // what psx_mod_finish_function told "hk-host"
    std::uint32_t host_io_read = 0xFFFFFFFFu;
    std::uint32_t host_ram_read = 0;
    int activation_finish_answer = -1;
    int active_in_entry = -1;    // psx_mod_function_entry_active() inside "hk-first"
    int host_output_scope = -1;  // psx_mod_host_output_scope() inside "hk-host"
};

Knobs& knobs();
std::vector<std::string>& log();
void reset();
// True when every registration above was accepted.
bool plugins_registered();

// A plan plugin record with the host-output role as asked.
TessaryV4::ModResolution::Plugin plan_plugin(const std::string& id, bool host_output = false);

}  // namespace mod_hook_test
