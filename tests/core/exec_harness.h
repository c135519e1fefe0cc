#pragma once
// A booted memory map, a CPU state record bound to it, a fresh interrupt
// controller and the hand-written translated set registered.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dispatch_neighbours.h"
#include "core/io_registers.h"
#include "core_harness.h"
#include "debug/debug_machine_hooks.h"
#include "dispatch_guest_set.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_scheduler.h"
#include "psx_traps.h"

namespace exec_test {

// Where the thread tests lay the kernel's process block and thread
// control blocks, and the address of thread i's block.
constexpr uint32_t kPcb = 0x80001000u;
constexpr uint32_t kTcbTable = 0x80002000u;
constexpr uint32_t tcb(int i) { return kTcbTable + PSX_TCB_BYTES * uint32_t(i); }

constexpr uint32_t kStackTop = 0x801FFF00u;

// The hand-written functions run as translated code only where their text
// matches the registered image and kernel code only where it is blessed:
// register RAM's game text as loaded, and bless every kernel key.
inline void register_text_as_loaded() {
    static std::vector<uint8_t> image;
    image.assign(g_psx_ram + PSX_GAME_TEXT_LO, g_psx_ram + PSX_GAME_TEXT_HI + 1);
    dirty_ram_register_text_image(PSX_GAME_TEXT_LO, image.data(), uint32_t(image.size()));
}
inline int bless_all(uint32_t) { return 1; }

struct ExecTest : ::testing::Test {
    CPUState cpu;

    void SetUp() override {
        core_test::boot();
        psx_cpu_state_reset(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[29] = kStackTop;
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
        interrupts_init();
        psx_scheduler_reset_for_tests();
        guest_set::install(&cpu);
        register_text_as_loaded();
        g_psx_kernel_bless_check = bless_all;
        g_psx_call_bail = 0;
        g_psx_bail_first = g_psx_bail_flattened = g_psx_bail_resolved = 0;
        g_pc0_reason = 0;
        // As at start-up: fatal traps reach the crash capture through the table.
        debug_attach_machine_hooks();
    }
    void TearDown() override {
        guest_set::uninstall();
        g_psx_kernel_bless_check = psx_kernel_bless_dispatchable;
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
        i_stat = 0;
        i_mask = 0;
        psx_irq_pending_refresh();
    }
};

// A directory to run a fatal case in; psx_crash.txt lands there. A death
// test's child computes the same name: the folder is named for the test
// process that started the run (passed to its children in the
// environment), so copies of the program running side by side keep apart.
// The owning process removes its folder when it exits; a child that exits
// leaves it to the owner.
inline pid_t g_crash_dir_owner_pid = 0;
inline std::filesystem::path crash_dirs_of(const std::string &owner) {
    return std::filesystem::path(TESSARY_BINARY_DIR) / "test_crash_dirs" / owner;
}
inline std::filesystem::path crash_dir(const std::string &name) {
    static const std::string owner = [] {
        if (const char *v = std::getenv("TESSARY_TEST_CRASH_OWNER")) return std::string(v);
        const std::string id = std::to_string(::getpid());
        ::setenv("TESSARY_TEST_CRASH_OWNER", id.c_str(), 1);
        g_crash_dir_owner_pid = ::getpid();
        std::atexit([] {
            if (::getpid() != g_crash_dir_owner_pid) return;
            std::error_code ec;
            std::filesystem::remove_all(crash_dirs_of(std::to_string(g_crash_dir_owner_pid)), ec);
        });
        return id;
    }();
    auto dir = crash_dirs_of(owner) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_text(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace exec_test
