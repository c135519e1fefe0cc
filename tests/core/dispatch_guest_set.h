#pragma once
// A small hand-written set of translated functions in the translator's shape
// (function bodies with resume points, an alias body with two thin entries,
// an untranslated stub, BIOS functions with a kernel-RAM key and a resume
// entry), their game and BIOS tables, and a trace of what ran. Used by the
// dispatcher, interrupt, scheduler and trap tests and the benchmark.

#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"

namespace guest_set {

// Guest addresses of the set.
constexpr uint32_t kFnA = 0x80010B90;  // calls B, resumes at kFnA_R1
constexpr uint32_t kFnA_R1 = 0x80010BA0;
constexpr uint32_t kFnB = 0x80010C00;  // calls alias, stub, vectors
constexpr uint32_t kFnB_R1 = 0x80010C10, kFnB_R2 = 0x80010C18, kFnB_R3 = 0x80010C20;
constexpr uint32_t kFnB_R4 = 0x80010C28, kFnB_R5 = 0x80010C30;
constexpr uint32_t kAlias1 = 0x80010C40, kAlias2 = 0x80010C48;  // one alias body
constexpr uint32_t kStub = 0x80010C80;                          // untranslated; RAM holds J kAlias2
constexpr uint32_t kNest0 = 0x80010D00;                         // nested host calls that are abandoned
constexpr uint32_t kNest0_Stop = 0x80010D10;
constexpr uint32_t kNest1 = 0x80010D40, kNest1_Stop = 0x80010D50;
constexpr uint32_t kNest2 = 0x80010D60;
constexpr uint32_t kWild = 0x80010D80;   // where the abandoned call went
constexpr uint32_t kBlock = 0x80010E00;  // two blocks with a check between
constexpr uint32_t kBlock_R1 = 0x80010E08;
constexpr uint32_t kSyscallFn = 0x80010E10;  // SYSCALL at 0x80010E14
constexpr uint32_t kSyscallAt = 0x80010E14;
constexpr uint32_t kKernel540 = 0x00000540;   // kernel RAM function (key 0x540)
constexpr uint32_t kBios100 = 0xBFC00100;     // BIOS ROM function, calls 0x540
constexpr uint32_t kBios100_R = 0xBFC00110;   // its resume entry
constexpr uint32_t kBevHandler = 0xBFC00180;  // exception handler with BEV set
constexpr uint32_t kRamHandler = 0x8000F000;  // exception handler through the RAM vector
constexpr uint32_t kSyscallVector = 0x80000080;

// Registers the tables and writes the vectors, the trampoline and the
// exception vector words into guest RAM (the memory map must be booted).
void install(CPUState *cpu);
// Unregisters the tables.
void uninstall();

// What ran: function name and the resume pc it was entered with (0 = start).
void trace_clear();
std::vector<std::string> trace();

// Exception handlers record what they saw here.
struct HandlerSeen {
    int runs;
    uint32_t epc, sr, cause, k0, i_stat;
    int ack;                       // handler acknowledges the pending bits it saw
    int rfe;                       // handler ends with RFE (else returns to EPC without it)
    uint32_t clobber;              // value written to v0 by the handler
    void (*extra)(CPUState *cpu);  // more kernel work inside the handler, or null
};
extern HandlerSeen g_handler;

struct SyscallSeen {
    int runs;
    uint32_t epc, sr, cause;
};
extern SyscallSeen g_syscall;

}  // namespace guest_set
