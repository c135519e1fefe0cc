// The interrupt controller's Cause rule, exception delivery through the
// check point (handler address, EPC, SR, Cause, RFE, register restore), the
// redelivery spacing after a handler, and the vertical-blank period.

#include "core/core_session_hooks.h"
#include "core/cycle_scale.h"
#include "core/idle_skip.h"
#include "core/interpreter.h"
#include "core/neighbour_services.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/video_timing.h"
#include "exec_harness.h"
#include "psx_inline.h"

namespace {

using namespace exec_test;
using namespace guest_set;
using Trace = std::vector<std::string>;

constexpr uint32_t kIEcIM2 = 0x401u;

TEST_F(ExecTest, RaiseSetsStatusAndIp2FollowsTheMask) {
    psx_irq_raise(2, 0);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & PSX_CAUSE_IP2, 0u) << "masked: status only";

    psx_write_word(0x1F801074u, 0x4u);  // guest enables the CD-ROM line
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & PSX_CAUSE_IP2, PSX_CAUSE_IP2);

    psx_write_word(0x1F801070u, ~0x4u);  // acknowledge
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & PSX_CAUSE_IP2, 0u);

    psx_irq_raise(2, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & PSX_CAUSE_IP2, PSX_CAUSE_IP2) << "mask set: IP2 at once";
    cpu.cop0[PSX_COP0_CAUSE] |= 0x300u;  // other Cause bits are left alone
    psx_write_word(0x1F801074u, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u);
}

TEST_F(ExecTest, DeliveryWithBevEntersTheRomHandlerAndRfeResumes) {
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV | kIEcIM2;
    cpu.cop0[PSX_COP0_CAUSE] = 8u << 2;  // a stale exception code
    psx_irq_raise(0, 0);                 // masked until the function's first block enables it
    cpu.gpr[4] = 1;
    g_handler.ack = 1;
    g_handler.rfe = 1;
    g_handler.clobber = 0xDEAD;
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kBlock);

    EXPECT_EQ(trace(), (Trace{"func_80010E00", "OpenBIOS_func_1FC00180", "func_80010E00 @80010E08"}));
    EXPECT_EQ(g_handler.epc, kBlock_R1) << "EPC is where the interrupted code resumes";
    EXPECT_EQ(g_handler.sr, PSX_SR_BEV | 0x404u) << "mode stack pushed: IEc cleared, old IEc kept";
    EXPECT_EQ(g_handler.cause & 0x7Cu, 0u) << "exception code 0: interrupt";
    EXPECT_EQ(g_handler.cause & PSX_CAUSE_IP2, PSX_CAUSE_IP2);
    EXPECT_EQ(g_handler.i_stat, 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], PSX_SR_BEV | kIEcIM2) << "RFE popped the mode stack";
    EXPECT_EQ(cpu.gpr[2], 0x1234u) << "the interrupted code's registers are back";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(ExecTest, DeliveryThroughTheInstalledRamVector) {
    cpu.cop0[PSX_COP0_SR] = kIEcIM2;
    i_mask = 4;
    psx_irq_pending_refresh();
    psx_irq_raise(2, 0);
    g_handler.ack = 1;
    g_handler.rfe = 1;
    g_ls_suppress_record = 5;  // raised by a caller around this check
    uint64_t by_source[12], by_source_after[12];
    psx_interrupt_source_diag(by_source, nullptr, nullptr);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    psx_interrupt_source_diag(by_source_after, nullptr, nullptr);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(by_source_after[i] - by_source[i], i == 2 ? 1u : 0u) << "the CD-ROM line (bit 2) counts it";
    }
    EXPECT_EQ(g_ls_suppress_record, 5) << "the load/store record suppression is balanced";
    g_ls_suppress_record = 0;
    EXPECT_EQ(trace(), Trace{"func_8000F000"});
    EXPECT_EQ(g_handler.k0, 0x8000F000u) << "lui/addiu of the vector performed, k0 holds the handler";
    EXPECT_EQ(g_handler.epc, 0x80012340u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], kIEcIM2);
}

// The guest reloads a saved context inside the handler (its non-local
// return): the handler is left and the restored address runs inside the
// same delivery.
TEST_F(ExecTest, RestoreEscapeRunsTheRestoredAddressInsideTheDelivery) {
    cpu.cop0[PSX_COP0_SR] = kIEcIM2;
    i_mask = 1;
    psx_irq_pending_refresh();
    psx_irq_raise(0, 0);
    g_handler.ack = 1;
    g_handler.extra = [](CPUState *c) {
        c->gpr[31] = 0;
        c->pc = kBlock_R1;
        psx_restore_state_escape();
    };
    uint64_t before[6];
    psx_interrupt_delivery_diag(before);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_EQ(trace(), (Trace{"func_8000F000", "func_80010E00 @80010E08"}));
    uint64_t after[6];
    psx_interrupt_delivery_diag(after);
    EXPECT_EQ(after[5] - before[5], 1u);
    EXPECT_EQ(after[4] - before[4], 1u) << "one exit";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    // Outside a handler the escape does nothing.
    psx_restore_state_escape();
}

TEST_F(ExecTest, NoDeliveryWhileMaskedOrInterruptsOff) {
    i_mask = 1;
    psx_irq_pending_refresh();
    psx_irq_raise(0, 0);
    for (uint32_t sr : {0u, 0x400u, 0x001u}) {
        cpu.cop0[PSX_COP0_SR] = sr;
        psx_check_interrupts_at(&cpu, 0x80012340u);
        EXPECT_EQ(g_handler.runs, 0) << sr;
    }
    cpu.cop0[PSX_COP0_SR] = kIEcIM2;
    i_mask = 0;
    psx_irq_pending_refresh();
    psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_EQ(g_handler.runs, 0);
}

TEST_F(ExecTest, NoResumeAddressUsesTheSentinelAndRestoresEveryRegister) {
    cpu.cop0[PSX_COP0_SR] = kIEcIM2;
    i_mask = 1;
    psx_irq_pending_refresh();
    psx_irq_raise(0, 0);
    g_handler.ack = 1;  // returns to EPC without RFE
    g_handler.clobber = 0xBAD;
    cpu.gpr[2] = 77;
    psx_check_interrupts(&cpu);  // no resume latch: top level
    EXPECT_EQ(g_handler.epc, PSX_EXC_SENTINEL);
    EXPECT_EQ(cpu.read32(PSX_EXC_SENTINEL), 0u) << "a no-op is placed at the sentinel";
    EXPECT_EQ(cpu.gpr[2], 77u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], kIEcIM2) << "the exit pops SR when the handler did not";
    EXPECT_EQ(psx_get_in_exception(), 0);
}

// A check with nothing to do (the inline path of translated code) counts
// itself like the full check does, runs the save-state, netplay, rewind and
// debug polls on every 16384th such check with the resume address, and
// sees an interrupt that the committing of its own pending cycles raised.
std::vector<uint32_t> g_polls;
void record_poll(CPUState *, uint32_t pc) { g_polls.push_back(pc); }

TEST_F(ExecTest, QuietChecksCountThemselvesAndPollEvery16384th) {
    const CoreSavestateHooks saved = g_core_savestate_hooks;
    g_core_savestate_hooks.savestate_poll = record_poll;
    g_polls.clear();
    const uint64_t checks = psx_interrupt_total_checks();
    uint64_t paths[6];
    psx_interrupt_check_path_diag(paths);
    const uint64_t quiet = psx_interrupt_fast_maintenance();
    const uint64_t to_poll = 0x4000u - (quiet & 0x3FFFu);
    for (uint64_t i = 1; i < to_poll; ++i) psx_check_interrupts_at(&cpu, 0x80012340u);
    EXPECT_TRUE(g_polls.empty());
    psx_check_interrupts_at(&cpu, 0x80012344u);
    EXPECT_EQ(g_polls, (std::vector<uint32_t>{0x80012344u}));
    for (int i = 0; i < 0x4000; ++i) psx_check_interrupts(&cpu);
    EXPECT_EQ(g_polls.size(), 2u);
    EXPECT_EQ(psx_interrupt_total_checks(), checks + to_poll + 0x4000u);
    uint64_t now[6];
    psx_interrupt_check_path_diag(now);
    EXPECT_EQ(now[0], paths[0] + to_poll + 0x4000u) << "entries";
    EXPECT_EQ(now[2], paths[2] + to_poll + 0x4000u) << "nothing pending";
    g_core_savestate_hooks = saved;

    // Cycles a translated body left in the batch reach the vblank: the check
    // commits them first and delivers it.
    cpu.cop0[PSX_COP0_SR] = kIEcIM2;
    i_mask = 1;
    psx_irq_pending_refresh();
    g_handler.ack = 1;
    g_handler.rfe = 1;
    psx_cyc_batch_flush();
    psx_advance_cycles(interrupts_cycles_to_vblank() - 1);
    ++g_psx_cyc_bb_defer;
    psx_cyc_charge(1);
    EXPECT_EQ(i_stat & 1u, 0u);
    psx_check_interrupts_at(&cpu, 0x80012340u);
    --g_psx_cyc_bb_defer;
    EXPECT_EQ(g_handler.runs, 1);
}

// A block end with nothing to do takes the whole path as an idle sample
// (which latches its resume address) on every 1024th check while idle
// skipping is on, and not before the 16384th while it is off.
TEST_F(ExecTest, QuietBlockEndsSampleEvery1024thOnlyWithIdleSkipping) {
    const int32_t saved = g_idle_skip_enabled;
    for (const int32_t idle : {0, 1}) {
        interrupts_init();
        psx_idle_skip_set_enabled(idle);
        for (int i = 1; i < 0x400; ++i) psx_check_interrupts_block_end(&cpu, 0x80012340u);
        EXPECT_EQ(psx_last_irq_check_pc(), 0u) << "idle skip " << idle;
        psx_check_interrupts_block_end(&cpu, 0x80012344u);
        EXPECT_EQ(psx_last_irq_check_pc(), idle ? 0x80012344u : 0u) << "idle skip " << idle;
        EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x400u) << "every check counted";
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
    }
    g_idle_skip_enabled = saved;
    psx_irq_check_gate_refresh();
}

// While the idle watch alone gates the checks, a block end still does what
// the whole check would: with nothing pending it counts itself and latches
// its resume address; a software interrupt is delivered; once a netplay
// session has started it takes the whole path, which raises the session's
// gate bit.
static int s_netplay_on;
static int netplay_answer() { return s_netplay_on; }

TEST_F(ExecTest, BlockEndsUnderTheIdleWatchDoWhatTheWholeCheckDoes) {
    const int32_t saved = g_idle_skip_enabled;
    const CoreNetplayHooks hooks = g_core_netplay_hooks;
    g_core_netplay_hooks.psx_netplay_active = netplay_answer;
    psx_idle_skip_set_enabled(1);
    auto watch = [] {
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 1);
        ASSERT_EQ(g_psx_irq_check_gate, PSX_IRQ_GATE_IDLE_WATCH);
    };

    watch();
    uint64_t paths[6], now[6];
    psx_interrupt_check_path_diag(paths);
    const uint64_t quiet = psx_interrupt_fast_maintenance();
    psx_check_interrupts_block_end(&cpu, 0x80012348u);
    psx_interrupt_check_path_diag(now);
    EXPECT_EQ(now[0] - paths[0], 1u) << "entries";
    EXPECT_EQ(now[2] - paths[2], 1u) << "nothing pending";
    EXPECT_EQ(psx_interrupt_fast_maintenance() - quiet, 1u);
    EXPECT_EQ(psx_last_irq_check_pc(), 0x80012348u);
    EXPECT_EQ(g_handler.runs, 0);

    watch();
    cpu.cop0[PSX_COP0_SR] = PSX_SR_IEC | 0x100u;
    psx_cop0_write_cause(&cpu, 0x100u);  // MTC0, as the guest raises it
    g_handler.rfe = 1;
    psx_check_interrupts_block_end(&cpu, 0x8001234Cu);
    EXPECT_EQ(g_handler.runs, 1) << "software interrupt";
    EXPECT_EQ(g_handler.epc, 0x8001234Cu);
    psx_cop0_write_cause(&cpu, 0);
    cpu.cop0[PSX_COP0_SR] = 0;

    watch();
    s_netplay_on = 1;
    psx_check_interrupts_block_end(&cpu, 0x80012350u);
    EXPECT_NE(g_psx_irq_check_gate & PSX_IRQ_GATE_NETPLAY, 0u);
    s_netplay_on = 0;
    psx_check_interrupts_block_end(&cpu, 0x80012350u);
    EXPECT_EQ(g_psx_irq_check_gate & PSX_IRQ_GATE_NETPLAY, 0u);

    g_core_netplay_hooks = hooks;
    g_idle_skip_enabled = saved;
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
    psx_irq_check_gate_refresh();
}

// A block end tests the rarely switched conditions of the check through the
// gate word their setters keep. Each one switched on sends the next block
// end (alone or running into a block) the whole way: frozen guest time
// returns at once without counting, undecided idle skipping evaluates the
// check (which asks whether a netplay session runs); switched off, the next
// block end only counts itself.
static int g_netplay_asked;
static int count_netplay_question() {
    ++g_netplay_asked;
    return 0;
}

TEST_F(ExecTest, CheckConditionsReachTheNextBlockEnd) {
    static CycleSpanState span;
    struct Case {
        const char *what;
        void (*on)();
        void (*off)();
        uint64_t counted;
        bool evaluated;
    } cases[] = {
        {"guest time frozen", [] { ASSERT_EQ(psx_cycle_freeze_begin(&span, 0, nullptr), 1); },
         [] { psx_cycle_freeze_end(&span); }, 0, false},
        {"idle skipping undecided", [] { psx_idle_skip_forget_decisions(); },
         [] { psx_idle_skip_set_enabled(0); }, 1, true},
        // Interrupts off in SR: a pending line is looked at and left.
        {"interrupt raised", [] { psx_irq_raise(2, 0); }, [] { psx_write_word(0x1F801070u, ~0x4u); }, 1,
         true},
        {"interrupt unmasked",
         [] {
             psx_write_word(0x1F801074u, 0);
             psx_irq_raise(2, 0);
             psx_write_word(0x1F801074u, 0x4u);
         },
         [] {
             psx_write_word(0x1F801074u, 0);
             psx_write_word(0x1F801070u, ~0x4u);
         },
         1, true},
    };
    const CoreNetplayHooks saved = g_core_netplay_hooks;
    g_core_netplay_hooks.psx_netplay_active = count_netplay_question;
    unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(0);
    for (const Case &c : cases) {
        for (const bool into_block : {false, true}) {
            psx_write_word(0x1F801074u, 0x4u);  // the CD-ROM line enabled
            auto block_end = [&](uint64_t counted, bool evaluated, const char *state) {
                const uint64_t quiet = g_psx_irq_quiet_checks;
                g_netplay_asked = 0;
                if (into_block)
                    psx_block_end_charge(&cpu, 0x80012340u, 0);  // no device service to ask
                else
                    psx_check_interrupts_block_end(&cpu, 0x80012340u);
                EXPECT_EQ(g_psx_irq_quiet_checks - quiet, counted)
                    << c.what << " " << state << " " << into_block;
                EXPECT_EQ(g_netplay_asked > 0, evaluated) << c.what << " " << state << " " << into_block;
            };
            c.on();
            block_end(c.counted, c.evaluated, "on");
            c.off();
            block_end(1, false, "off");
        }
    }
    g_core_netplay_hooks = saved;
}

// Software interrupt 0 raised by writing IP0 to Cause, whichever way the
// write comes: MTC0 as translated code makes it, MTC0 interpreted, a
// thread's saved context put back, a CPU record loaded and the machine
// resynced after the restore. Raised while SR has interrupts off, it is
// taken at the first block end after they come back on (as an RFE turns
// them on), a block end alone or running into the next block, at the block
// end's resume address; once the handler clears it, the next block end only
// counts itself.
TEST_F(ExecTest, SoftwareInterruptWrittenToCauseIsTakenAtTheNextBlockEnd) {
    struct Writer {
        const char *what;
        void (*write)(CPUState *cpu);
    } writers[] = {
        {"MTC0 the call translated code makes", [](CPUState *c) { psx_cop0_write_cause(c, 0xFFFFF100u); }},
        {"MTC0 interpreted",
         [](CPUState *c) {
             uint32_t next;
             c->gpr[8] = 0x100u;
             ASSERT_EQ(exec_one_fetched(c, 0x80012000u, 0x40886800u, &next), 0);  // mtc0 t0, Cause
         }},
        {"thread context restored",
         [](CPUState *c) {
             c->write32(tcb(1) + PSX_TCB_SR, 0x104u);  // IM0 | IEp: the restore pops it to IM0 | IEc
             c->write32(tcb(1) + PSX_TCB_CAUSE, 0x100u);
             c->write32(tcb(1) + PSX_TCB_RESUME, 0x80012000u);
             psx_restore_context_from_tcb(c, tcb(1));
             c->cop0[PSX_COP0_SR] &= ~PSX_SR_IEC;
         }},
        {"CPU record restored",
         [](CPUState *c) {
             CPUState record = *c;
             record.cop0[PSX_COP0_CAUSE] = 0x100u;
             *c = record;
             interrupts_resync_after_restore();
         }},
    };
    psx_idle_skip_set_enabled(0);
    g_handler.rfe = 1;
    g_handler.extra = [](CPUState *c) { psx_cop0_write_cause(c, 0); };
    for (const Writer &w : writers) {
        for (const bool into_block : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (into_block ? ", into a block" : ", alone"));
            auto block_end = [&](uint32_t resume) {
                if (into_block)
                    psx_block_end_charge(&cpu, resume, 0);
                else
                    psx_check_interrupts_block_end(&cpu, resume);
            };
            interrupts_init();  // no redelivery spacing left from the last case
            g_handler.runs = 0;
            cpu.cop0[PSX_COP0_SR] = 0x100u;  // IM0, interrupts off
            psx_advance_cycles(1);           // a device service sets the next deadline
            ASSERT_NE(g_psx_block_end_limit, 0u) << "block ends test the limit alone";
            w.write(&cpu);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x300u, 0x100u);
            block_end(0x80012340u);
            EXPECT_EQ(g_handler.runs, 0) << "interrupts off";
            cpu.cop0[PSX_COP0_SR] |= PSX_SR_IEC;
            block_end(0x80012344u);
            EXPECT_EQ(g_handler.runs, 1);
            EXPECT_EQ(g_handler.epc, 0x80012344u);
            EXPECT_EQ(g_handler.cause & 0x300u, 0x100u);
            const uint64_t quiet = g_psx_irq_quiet_checks;
            block_end(0x80012348u);
            EXPECT_EQ(g_handler.runs, 1) << "cleared by the handler";
            EXPECT_EQ(g_psx_irq_quiet_checks - quiet, 1u);
            EXPECT_EQ(g_psx_irq_check_gate & PSX_IRQ_GATE_SOFTWARE, 0u) << "the clear lowered the bit";
        }
    }
    g_handler = HandlerSeen{};
}

// The handler acknowledges (or not) and the source is raised again at once:
// how long until the next delivery.
struct Redelivery {
    uint32_t source;
    int ack;
    uint32_t spacing;
};

TEST_F(ExecTest, RedeliverySpacingAfterAHandler) {
    const Redelivery cases[] = {{0, 0, 8192}, {0, 1, 128}, {7, 1, 0}, {7, 0, 8192}};
    for (const Redelivery &c : cases) {
        interrupts_init();
        cpu.cop0[PSX_COP0_SR] = kIEcIM2;
        i_mask = 1u << c.source;
        psx_irq_pending_refresh();
        psx_irq_raise(c.source, 0);
        g_handler = HandlerSeen{};
        g_handler.ack = c.ack;
        g_handler.rfe = 1;
        psx_check_interrupts_at(&cpu, 0x80012340u);
        ASSERT_EQ(g_handler.runs, 1);
        psx_irq_raise(c.source, 0);
        if (c.spacing) {
            psx_advance_cycles(c.spacing - 1);
            psx_check_interrupts_at(&cpu, 0x80012340u);
            EXPECT_EQ(g_handler.runs, 1) << "source " << c.source << " ack " << c.ack;
            psx_advance_cycles(1);
        }
        psx_check_interrupts_at(&cpu, 0x80012340u);
        EXPECT_EQ(g_handler.runs, 2) << "source " << c.source << " ack " << c.ack;
        i_stat = 0;
        psx_irq_pending_refresh();
    }
}

// Under netplay a vblank alone is not delivered while the check resumes at
// either of the two addresses the game polls the vblank from; any other
// address, or another source pending with it, is delivered.
TEST_F(ExecTest, NetplayHoldsALoneVblankAtTheGamesTwoPollAddresses) {
    const CoreNetplayHooks hooks = g_core_netplay_hooks;
    g_core_netplay_hooks.psx_netplay_active = [] { return 1; };
    struct Case {
        uint32_t sources, resume;
        int delivered;
    } cases[] = {{1u, 0x8006CD54u, 0}, {1u, 0x800768C8u, 0}, {1u, 0x80012340u, 1}, {5u, 0x8006CD54u, 1}};
    for (const Case &c : cases) {
        interrupts_init();
        cpu.cop0[PSX_COP0_SR] = kIEcIM2;
        i_mask = c.sources;
        psx_irq_pending_refresh();
        for (uint32_t source : {0u, 2u})
            if (c.sources & (1u << source)) psx_irq_raise(source, 0);
        g_handler = HandlerSeen{};
        g_handler.ack = 1;
        g_handler.rfe = 1;
        psx_check_interrupts_at(&cpu, c.resume);
        EXPECT_EQ(g_handler.runs, c.delivered) << std::hex << c.sources << " at " << c.resume;
        i_stat = 0;
        psx_irq_pending_refresh();
    }
    g_core_netplay_hooks = hooks;
}

// The vblank is held back while a memory-card transfer is in progress and
// the serial port moved within the last 10 frame lengths of cycles; it is
// raised once the transfer stalls that long or ends.
TEST_F(ExecTest, VblankWaitsWhileAMemoryCardTransferProgresses) {
    const std::string cards = (core_test::temp_dir() / "vblank_cards").string();
    for (bool deselect : {false, true}) {
        ASSERT_EQ(memcard_init(cards.c_str()), 0);
        sio_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        const uint32_t frame = interrupts_cycles_to_vblank();
        // A sector read left half done, port 0 still selected.
        sio_write(0x1F80104Au, 0x1003u);
        for (uint32_t b : {0x81u, 0x52u, 0x00u}) {
            sio_write(0x1F801040u, b);
            sio_advance(1258);
        }
        ASSERT_EQ(sio_card_protocol_active(), 1);
        // The serial port last moved now; the check notes it at the next
        // service, at most a cycle later.
        const uint64_t progress = psx_get_cycle_count();
        psx_advance_cycles(frame);
        EXPECT_EQ(i_stat & 1u, 0u) << "held while the transfer moves";
        if (deselect) {
            sio_write(0x1F80104Au, 0);
            ASSERT_EQ(sio_card_protocol_active(), 0);
            psx_advance_cycles(1);
            EXPECT_EQ(i_stat & 1u, 1u) << "the transfer ended";
        } else {
            psx_advance_cycles(uint32_t(progress + 10ull * frame - 1 - psx_get_cycle_count()));
            EXPECT_EQ(i_stat & 1u, 0u) << "not yet 10 frames without progress";
            psx_advance_cycles(2);
            EXPECT_EQ(i_stat & 1u, 1u) << "the transfer stalled for 10 frames";
        }
        sio_write(0x1F80104Au, 0);
        i_stat = 0;
        psx_irq_pending_refresh();
    }
    memcard_init_slots(nullptr, nullptr);
    sio_init();
}

int s_pumps;

TEST_F(ExecTest, SpuSampleEventsOnlyWithAPumpAndTheSpuInterruptEnabled) {
    psx_set_midframe_audio_pump(nullptr);
    spu_write(0x1F801DAAu, 0x0040u);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "no pump installed";
    psx_set_midframe_audio_pump([] { ++s_pumps; });
    spu_write(0x1F801DAAu, 0);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "SPU interrupt disabled";
    spu_write(0x1F801DAAu, 0x0040u);
    psx_cycles_reset_for_boot();
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u) << "on a sample boundary";
    psx_advance_cycles(100);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 668u);
    s_pumps = 0;
    psx_advance_cycles(668 + 768 * 3 - 1);
    EXPECT_EQ(s_pumps, 3);
    psx_advance_cycles(1);
    EXPECT_EQ(s_pumps, 4);
    psx_set_midframe_audio_pump(nullptr);
    spu_write(0x1F801DAAu, 0);
}

TEST_F(ExecTest, VblankEveryFrameLengthOfCycles) {
    for (int pal : {0, 1}) {
        psx_video_timing_set_pal(pal);
        const uint32_t frame = pal ? 677376u : 564480u;
        psx_cycles_reset_for_boot();
        interrupts_init();
        EXPECT_EQ(interrupts_cycles_to_vblank(), frame);
        for (int n = 1; n <= 2; ++n) {
            psx_advance_cycles(frame - 1);
            EXPECT_EQ(i_stat & 1u, 0u) << "pal " << pal << " frame " << n;
            psx_advance_cycles(1);
            EXPECT_EQ(i_stat & 1u, 1u) << "pal " << pal << " frame " << n;
            EXPECT_EQ(psx_cycle_count, uint64_t(n) * frame);
            i_stat = 0;
            psx_irq_pending_refresh();
        }
    }
    psx_video_timing_set_pal(0);
}

}  // namespace
