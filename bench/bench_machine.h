// The machine the core benchmarks run on: memory over an all-zero BIOS
// image, interrupts, cycles and the instruction cache reset, and a CPU whose
// status and cause registers the memory map and interrupt lines use.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory_timing.h"
#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace bench_machine {

// The console's CPU clock, for rates shown against real time.
inline constexpr double kConsoleHz = 33868800.0;

// Boots once per call; `bios_name` names the zero image in the temporary
// folder. Aborts with the memory error when the image is refused.
inline void boot_on_zero_bios(CPUState &cpu, const char *bios_name) {
    const auto bios = std::filesystem::temp_directory_path() / bios_name;
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(bios, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    if (memory_init(bios.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    interrupts_init();
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    psx_cpu_state_reset(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
}

}  // namespace bench_machine
