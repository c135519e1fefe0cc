// The mod hook tests' compiled-in plugins (see mod_hook_plugins.h).

#include "mod_hook_plugins.h"

#include "mods/mod_hooks.h"
#include "mods/mod_registry.h"

namespace mod_hook_test {

// Supplies callbacks that leave recognisable traces, such as a fixed v0 value or a log line, and
// registers them before main runs. A test sets the shared knobs, triggers a hook, and reads back
// the log and the answers that callbacks stored in the knobs. Both shared objects are
// function-local statics, so they are constructed on first use and hold their contents until
// reset().
Knobs& knobs() {
    static Knobs k;
    return k;
}

std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

// Leaves registrations and the active plan alone. It also returns the knobs to their defaults, so
// a test sets them after this call.
void reset() {
    knobs() = Knobs{};
    log().clear();
}

TessaryV4::ModResolution::Plugin plan_plugin(const std::string& id, bool host_output) {
    TessaryV4::ModResolution::Plugin p;
    p.id = id;
    p.package_id = "pkg-" + id;
    p.feature_id = "feature";
    p.netplay_host_output = host_output;
    return p;
}

namespace {

void first_entry(CPUState* cpu, uint32_t) {
    log().push_back("first");
    knobs().active_in_entry = psx_mod_function_entry_active();
    if (knobs().first_finishes) {
        cpu->gpr[2] = 0x77;
        log().push_back(psx_mod_finish_function(cpu) ? "first finish accepted" : "first finish refused");
    }
}

// The top three address bits tell the segments apart: 0x80010080 logs 4 and its KSEG1 alias logs
// 5.
void second_entry(CPUState* cpu, uint32_t address) {
    log().push_back("second " + std::to_string(address >> 29));
    (void)cpu;
}

// v0 changes only together with a non-zero answer, so a test can tell an ending filter from a
// passing one.
int filter(CPUState* cpu, uint32_t) {
    log().push_back("filter");
    if (knobs().filter_result) cpu->gpr[2] = 0x99;
    return knobs().filter_result;
}

void host_entry(CPUState* cpu, uint32_t) {
    log().push_back("host");
    Knobs& k = knobs();
    cpu->gpr[2] = 0x55;
    cpu->write32(k.host_write_at, 0xDEADBEEFu);
    cpu->write8(k.host_write_at, 0xAB);
    k.host_io_read = cpu->read32(0x1F801070u);
    // Reads the upper half of the word just written: 0xDEAD would mean that the store had landed,
    // the old half that it was dropped.
    k.host_ram_read = cpu->read16(k.host_write_at + 2);
    k.host_finish_answer = psx_mod_finish_function(cpu);
    k.host_output_scope = psx_mod_host_output_scope();
}

void guest_function(CPUState* cpu, uint32_t) {
    log().push_back("guest fn pc " + std::to_string(cpu->pc));
    cpu->gpr[2] = cpu->gpr[4] + 1;
}

void instruction(CPUState* cpu, uint32_t pc) {
    log().push_back("insn");
    cpu->gpr[0] = 5;  // r0 is put back to 0 after the hook
    if (knobs().insn_moves_pc) cpu->pc = pc + 8;
}

// Logs before answering, so an empty log proves that the hook was skipped and not merely that it
// added 0.
uint32_t memory_address(const CPUState*, uint32_t, uint32_t, uint32_t address) {
    log().push_back("mem");
    return address + knobs().mem_delta;
}

void vblank() { log().push_back("vblank"); }

// A frame is two samples, hence the doubled count.
void pcm(int16_t* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames * 2; ++i) samples[i] = static_cast<int16_t>(samples[i] + 1);
}

void activation() {
    log().push_back("activate");
    knobs().activation_finish_answer = psx_mod_finish_function(nullptr);
}

void session_reset() { log().push_back("session reset"); }

int override_handler(CPUState*) { return 1; }

int game_filter(CPUState*, uint32_t) {
    log().push_back("game filter");
    return 1;
}

// The chain stops at the first refusal and stays false, which the fixture asserts before each
// test. The two overrides name the same physical address on purpose: a plan with both must fail to
// arm.
const bool registered = [] {
    bool ok = psx_mod_register_function_entry_plugin("hk-first", kHookedFn, first_entry) &&
              psx_mod_register_function_entry_plugin("hk-second", kHookedFn | 0x20000000u, second_entry) &&
              psx_mod_register_function_filter_plugin("hk-filter", kHookedFn, filter) &&
              psx_mod_register_function_entry_plugin("hk-host", kHookedFn, host_entry) &&
              psx_mod_register_guest_function_plugin("hk-guestfn", kGuestFn, guest_function) &&
              psx_mod_register_instruction_plugin("hk-insn", kInsnPc, kStoreWord, instruction) &&
              psx_mod_register_memory_address_plugin("hk-mem", kInsnPc, kStoreWord, memory_address) &&
              psx_mod_register_vblank_plugin("hk-first", vblank) &&
              psx_mod_register_pcm_plugin("hk-pcm", pcm) &&
              psx_mod_register_activation_plugin("hk-activate", activation) &&
              psx_mod_register_session_reset_plugin("hk-activate", session_reset) &&
              psx_mod_register_function_override("hk-ovr-a", kOverridden, override_handler, nullptr, 0, 0) &&
              psx_mod_register_function_override("hk-ovr-b:dup", kOverridden | 0x20000000u, override_handler,
                                                 nullptr, 0, 0) &&
              psx_game_register_netplay_function_filter(kGameHooked, game_filter);
    return ok;
}();

}  // namespace

bool plugins_registered() { return registered; }

}  // namespace mod_hook_test
