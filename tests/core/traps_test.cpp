// System calls served on the host and handed to the guest, the fatal traps
// with their crash text, the unknown-target fallback with its trampolines,
// and the bail ledger.

#include "exec_harness.h"

namespace {

using namespace exec_test;
using namespace guest_set;
using Trace = std::vector<std::string>;

const int kTrapsSurviveUnknown = (setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1), 0);

TEST_F(ExecTest, CriticalSectionCallsAreServedOnTheHost) {
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    cpu.gpr[4] = 1;
    cpu.pc = kSyscallAt;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u) << "the old IEc";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);

    cpu.gpr[4] = 2;
    cpu.pc = kSyscallAt;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);

    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[4] = 1;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0u);
}

TEST_F(ExecTest, OtherSystemCallsEnterTheGuestVectorWithTheSyscallsOwnAddress) {
    cpu.cop0[PSX_COP0_SR] = 0x401u;
    cpu.cop0[PSX_COP0_CAUSE] = 0x400u;
    cpu.gpr[4] = 0;
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kSyscallFn);
    EXPECT_EQ(trace(), (Trace{"func_80010E10", "OpenBIOS_func_00000080"}));
    EXPECT_EQ(g_syscall.epc, kSyscallAt) << "EPC names the SYSCALL instruction, as on the hardware";
    EXPECT_EQ(g_syscall.cause, 0x400u | (8u << 2));
    EXPECT_EQ(g_syscall.sr, 0x404u);

    // BEV set: the ROM vector.
    trace_clear();
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    cpu.gpr[4] = 9;
    OpenBIOS_psx_dispatch(&cpu, kSyscallFn);
    EXPECT_EQ(trace(), (Trace{"func_80010E10", "OpenBIOS_func_1FC00180"}));
}

TEST_F(ExecTest, ThreadChangeWithoutKernelThreadsContinuesAfterTheSyscall) {
    cpu.cop0[PSX_COP0_SR] = 0x4u;
    cpu.cop0[PSX_COP0_EPC] = 0x80015550u;  // stale from an earlier exception
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 0x80002000u;
    cpu.pc = kSyscallAt;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, kSyscallAt + 4);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x1u) << "a plain RFE";
}

TEST_F(ExecTest, FatalTrapsWriteTheirCrashText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        void (*run)(CPUState *);
        const char *text;
    } cases[] = {
        {"break", [](CPUState *c) { psx_break(c, 0x400, 0x80010E20u); },
         "BREAK @ PC=0x80010E20, code=0x00400"},
        {"overflow",
         [](CPUState *c) {
             c->pc = 0x80010E24u;
             psx_arith_overflow(c);
         },
         "OVERFLOW @ PC=0x80010E24"},
        {"syscall",
         [](CPUState *c) {
             c->write32(PSX_RAM_EXCEPTION_VECTOR, 0);
             c->gpr[4] = 7;
             c->pc = kSyscallAt;
             psx_syscall(c, 0);
         },
         "SYSCALL 7 with no handler @ PC=0x80010E14"},
    };
    for (const Case &c : cases) {
        auto dir = crash_dir(c.name);
        EXPECT_EXIT(
            {
                std::filesystem::current_path(dir);
                c.run(&cpu);
            },
            ::testing::ExitedWithCode(1), c.text);
        EXPECT_EQ(read_text(dir / "psx_crash.txt"), std::string(c.text) + "\n") << c.name;
    }
}

TEST_F(ExecTest, MisalignedAccessAndTargetReportsBeginWithTheirFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu.gpr[31] = 0x80010BA0u;
    cpu.gpr[2] = 0x22;
    cpu.gpr[4] = 0x44;
    cpu.gpr[25] = 0x99;
    auto dir = crash_dir("adel");
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            psx_unaligned_access(&cpu, 0x80012341u, 0x80010C08u);
        },
        ::testing::ExitedWithCode(1), "ADEL: addr=0x80012341 PC=0x80010C08");
    std::string text = read_text(dir / "psx_crash.txt");
    EXPECT_EQ(text.rfind("ADEL: addr=0x80012341 PC=0x80010C08 ra=0x80010BA0 v0=0x00000022 a0=0x00000044 "
                         "t9=0x00000099 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000000",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(" [10]=0x00000000\n  Mask=0x00000000 s0=0x00000000"), std::string::npos) << text;

    dir = crash_dir("misaligned");
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            cpu.write32(0x80010000u, 0x80010C42u);  // found by the RAM scan
            psx_unknown_dispatch(&cpu, 0x80010C42u, 0x00010C42u);
        },
        ::testing::ExitedWithCode(1), "DISPATCH FATAL: misaligned target 0x80010C42");
    text = read_text(dir / "psx_crash.txt");
    EXPECT_EQ(text.rfind("DISPATCH FATAL: misaligned target 0x80010C42\n  aligned form: 0x80010C40\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("  RAM scan for 0x80010C42:\n    RAM[0x80010000] = 0x80010C42\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  RAM scan for 0x80010C40:\n    (not found in live PSX RAM)\n"), std::string::npos)
        << text;
}

TEST_F(ExecTest, UnknownTargetIsFatalUnlessSwitchedOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t kNowhere = 0x9F000100u;  // expansion region: no code, no RAM
    auto dir = crash_dir("unknown");
    cpu.gpr[31] = 0x80010BA0u;
    cpu.gpr[4] = 0x11;
    cpu.gpr[5] = 0x22;
    EXPECT_EXIT(
        {
            std::filesystem::current_path(dir);
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "1", 1);
            OpenBIOS_psx_dispatch(&cpu, kNowhere);
        },
        ::testing::ExitedWithCode(1),
        "FAIL-FAST unknown dispatch: addr=0x9F000100 phys=0x1F000100 ra=0x80010BA0 a0=0x00000011 "
        "a1=0x00000022");
    std::string text = read_text(dir / "psx_crash.txt");
    EXPECT_EQ(text.rfind("FAIL-FAST unknown dispatch: addr=0x9F000100", 0), 0u) << text;
    EXPECT_NE(text.find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n"), std::string::npos);

    // Switched off (this process): the chain ends there.
    OpenBIOS_psx_dispatch(&cpu, kNowhere);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
}

struct Tramp {
    const char *what;
    std::vector<uint32_t> code;
    uint32_t want_pc;
};

TEST_F(ExecTest, TrampolinesAreFollowed) {
    const uint32_t at = 0x80011F00u;
    cpu.gpr[9] = 0x80012000u;  // t1
    cpu.gpr[10] = 2;           // t2: jump table index
    cpu.write32(0x80013008u, 0x80012468u);
    const Tramp cases[] = {
        {"J", {0x0800488Du}, 0x80012234u},
        {"JR t1", {0x01200008u}, 0x80012000u},
        {"ADDIU/JR/delay", {0x24087F00u, 0x01000008u, 0x24090005u}, 0x00007F00u},
        {"LUI/ADDIU/JR", {0x3C088001u, 0x25082340u, 0x01000008u}, 0x80012340u},
        {"LUI/ADDIU negative", {0x3C088002u, 0x2508F000u, 0x01000008u}, 0x8001F000u},
        {"LUI/ORI/JR", {0x3C088001u, 0x3508F000u, 0x01000008u}, 0x8001F000u},
        {"jump table",
         {0x3C088001u, 0x25083000u, 0x000A4880u, 0x01094021u, 0x8D080000u, 0x01000008u},
         0x80012468u},
        {"jump table, nop",
         {0x3C088001u, 0x25083000u, 0x000A4880u, 0x01094021u, 0x8D080000u, 0, 0x01000008u},
         0x80012468u},
    };
    for (const Tramp &c : cases) {
        for (uint32_t i = 0; i < 8; ++i) cpu.write32(at + 4 * i, i < c.code.size() ? c.code[i] : 0xFFFFFFFFu);
        cpu.gpr[9] = 0x80012000u;
        cpu.pc = 0x1234;
        psx_unknown_dispatch(&cpu, at, at & 0x1FFFFFFFu);
        EXPECT_EQ(cpu.pc, c.want_pc) << c.what;
    }
    EXPECT_EQ(cpu.gpr[9], 0x80012000u);
    // The ADDIU in the delay slot of the short form is performed.
    for (uint32_t i = 0; i < 3; ++i) cpu.write32(at + 4 * i, cases[2].code[i]);
    psx_unknown_dispatch(&cpu, at, at & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.gpr[9], 5u);

    // Targets that end the chain quietly.
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, 0x80000E10u, 0xE10u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(ExecTest, SentinelEndsAHandlerButNotOrdinaryCode) {
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, PSX_EXC_SENTINEL, PSX_EXC_SENTINEL & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u) << "outside a handler the sentinel is an unknown target";
}

TEST(BailLedger, SameSiteAndAddressShareOneEntry) {
    psx_bail_ledger_clear();
    psx_bail_record(0x80010000u, 0x801FFF00u, 0x80020000u, 0x801FFE00u);
    psx_bail_record(0x80010000u, 0x801FFF00u, 0x80020000u, 0x801FFE00u);
    psx_bail_record(0x80010004u, 0x801FFF00u, 0x80020000u, 0x801FFE00u);
    uint32_t ra = 0, wild = 0, ssp = 0, gsp = 0, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &unique);
    EXPECT_EQ(ra, 0x80010000u);
    EXPECT_EQ(wild, 0x80020000u);
    EXPECT_EQ(ssp, 0x801FFF00u);
    EXPECT_EQ(gsp, 0x801FFE00u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(unique, 2u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80010000u);
    EXPECT_EQ(g_bail_first_wild_pc, 0x80020000u);
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    // Seventeen keys on one home slot: the probe window is full, the home
    // slot's count grows.
    psx_bail_ledger_clear();
    uint32_t home = ((0x80010000u * 0x9E3779B1u) ^ (0x80020000u * 0x9E37u)) & 0x3FFu;
    int placed = 0;
    for (uint32_t wildpc = 0x80020000u; placed < 17; wildpc += 4) {
        if ((((0x80010000u * 0x9E3779B1u) ^ (wildpc * 0x9E37u)) & 0x3FFu) != home) continue;
        psx_bail_record(0x80010000u, 0, wildpc, 0);
        ++placed;
    }
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(unique, 16u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(psx_bail_ledger()[home].count, 2u);
    psx_bail_ledger_clear();
}

}  // namespace
