#pragma once
// Test runner for guest programs: copies a fixture PS-X EXE into RAM, marks
// its pages executable as a CD DMA transfer would, sets pc/gp/sp/ra as a
// loader would (ra = 0), and runs it through the scheduler and the
// dispatcher until it returns to address 0. Also a direct driver of the interpreter's instruction step
// for hand-placed instruction words.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/interpreter.h"
#include "core/memory_timing.h"
#include "core_harness.h"
#include "cpu_state.h"
#include "guest/guest_elf.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace core_test {

struct GuestProgram {
    uint32_t entry = 0, gp = 0, sp = 0, load = 0, size = 0;
    tessary_test::GuestElf elf;

    uint32_t symbol(const std::string &name) const {
        auto s = elf.symbol(name);
        EXPECT_TRUE(s.has_value()) << "no symbol " << name;
        return s.value_or(0);
    }
};

inline uint32_t ram_word(uint32_t guest_address) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (guest_address & 0x1FFFFFFFu & g_psx_ram_mask), 4);
    return v;
}

inline void put_ram_word(uint32_t guest_address, uint32_t value) {
    std::memcpy(memory_get_ram_ptr() + (guest_address & 0x1FFFFFFFu & g_psx_ram_mask), &value, 4);
}

// Reads guest/<name>.exe and .elf and copies the text into RAM.
inline bool load_guest_program(const std::string &name, GuestProgram &out) {
    const std::string base = std::string(TESSARY_GUEST_DIR) + "/" + name;
    std::ifstream in(base + ".exe", std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open " << base << ".exe";
        return false;
    }
    std::vector<uint8_t> exe{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, exe.data() + at, 4);
        return v;
    };
    if (exe.size() < 0x800 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
        ADD_FAILURE() << base << ".exe is not a PS-X EXE";
        return false;
    }
    out.entry = u32(0x10);
    out.gp = u32(0x14);
    out.load = u32(0x18);
    out.size = u32(0x1C);
    out.sp = u32(0x30);
    if (exe.size() < 0x800u + out.size) {
        ADD_FAILURE() << base << ".exe is shorter than its header says";
        return false;
    }
    std::string error;
    auto elf = tessary_test::read_guest_elf(base + ".elf", error);
    if (!elf) {
        ADD_FAILURE() << error;
        return false;
    }
    out.elf = std::move(*elf);
    uint32_t phys = out.load & 0x1FFFFFFFu & g_psx_ram_mask;
    std::memcpy(memory_get_ram_ptr() + phys, exe.data() + 0x800, out.size);
    dirty_ram_mark_executable_range(phys, out.size);
    return true;
}

// A booted machine with a CPU record bound to the memory map and the
// interrupt controller, SR with BEV clear (as after the BIOS).
struct GuestMachine {
    CPUState cpu{};

    GuestMachine() = default;
    GuestMachine(const GuestMachine &) = delete;
    GuestMachine &operator=(const GuestMachine &) = delete;
    // The memory map and the interrupt controller keep pointers into cpu.
    ~GuestMachine() {
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    void boot() {
        core_test::boot();
        interrupts_init();
        // The instruction cache holds nothing from an earlier run, as the
        // program's bring-up leaves it.
        psx_icache_reset();
        psx_cpu_state_reset(&cpu);
        cpu.cop0[12] = 0;
        memory_set_sr_ptr(&cpu.cop0[12]);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        psx_dispatch_register_game_tables(nullptr);
        psx_dispatch_register_bios_table(nullptr);
    }

    void start(const GuestProgram &p) {
        cpu.gpr[28] = p.gp;
        cpu.gpr[29] = p.sp;
        cpu.gpr[31] = 0;
        cpu.pc = 0;
    }

    // Through the scheduler, the dispatcher, the dirty-RAM dispatch and the
    // interpreter until the program returns to 0 (no guest threads exist,
    // so the scheduler stops when the dispatch chain ends).
    void run_dispatched(uint32_t entry) {
        cpu.pc = entry;
        psx_scheduler_run(&cpu);
    }

    // One instruction through the instruction step at pc; the pc after it
    // (a taken transfer's target, else the next in line).
    uint32_t step_one(uint32_t pc) {
        uint32_t next;
        if (exec_one_fetched(&cpu, pc, fetch_word(pc), &next)) {
            pc = cpu.pc;
            cpu.pc = 0;
            return pc;
        }
        return next;
    }

    // Drives the instruction step alone, following the pending pc, until
    // control reaches `until` (or max_steps instructions ran). Returns the
    // number of steps; stops early on an unsupported instruction.
    uint64_t step_until(uint32_t pc, uint32_t until, uint64_t max_steps = 1000000) {
        g_unsupported_seen = 0;
        uint64_t n = 0;
        while (pc != until && n < max_steps) {
            uint32_t next;
            uint32_t insn = fetch_word(pc);
            int r = exec_one_fetched(&cpu, pc, insn, &next);
            ++n;
            if (g_unsupported_seen) break;
            if (r) {
                pc = cpu.pc;
                cpu.pc = 0;
            } else {
                pc = next;
            }
        }
        dirty_ram_ld_delay_flush(cpu.gpr);
        return n;
    }
};

}  // namespace core_test
