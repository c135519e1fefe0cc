// Save-state requests served at the safe point: deferral without a resume
// PC, save before load, refusals with nothing changed, rollback of a load
// that fails half-way, cancellation, received blobs, a save killed
// mid-write over an existing slot, the load trace, and the requests the
// debug server makes through the table the host fills at bring-up.

#include "savestate_test_util.h"

#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "common/temp_dir.h"
#include "core/core_savestate_hooks.h"
#include "core/idle_skip.h"
#include "debug/debug_host_services.h"
#include "host/host_debug_link.h"
#include "host/host_osd.h"
#include "host/savestate_hd_residency.h"
#include "netplay/netplay_digest.h"
#include "psx_interrupts.h"
#include "textures/hd_texture_config.h"
#include "textures/hd_texture_session.h"

using namespace savestate_test;

namespace {

// Each test queues a request and then calls savestate_poll itself, so the request is served at a
// known point and its log lines can be captured. The clock and the resume step are replaced: a
// test moves g_now_ms by hand, and a load adds its PC to g_resumed instead of running the guest.
// One byte of guest RAM, set before a save and read after a load, tells which state is in memory.
// The later tests add a texture session double whose block is stored beside the slot and follows
// it through saves and loads.
uint64_t g_now_ms;
uint64_t fake_now_ms() { return g_now_ms; }
// Stays empty as long as no load has reached its resume step, which is how the tests see that a
// refused load did not continue the guest.
std::vector<uint32_t> g_resumed;
void record_resume(uint32_t pc) { g_resumed.push_back(pc); }

struct RequestsTest : ::testing::Test {
    Machine m;
    core_test::GuestProgram prog;
    std::filesystem::path root = scratch("requests");

    void SetUp() override {
        m.boot_all();
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
        savestate_slots_reset_for_tests();
        savestate_requests_reset_for_tests();
        // Must follow savestate_slots_reset_for_tests, which drops the configuration: a request
        // made after that reset is answered with "not configured".
        savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0);
        g_now_ms = 1000;
        g_resumed.clear();
        savestate_set_clock_for_tests(fake_now_ms);
        savestate_set_resume_for_tests(record_resume);
    }
    // The clock and resume hooks are shared by the process, so they are taken out before the next
    // test.
    void TearDown() override {
        savestate_set_clock_for_tests(nullptr);
        savestate_set_resume_for_tests(nullptr);
        savestate_requests_reset_for_tests();
        savestate_slots_reset_for_tests();
    }
    // Slots count from 0 in calls and file names but from 1 in log lines and on screen: slot 3 is
    // reported as slot 4. Gives an empty string if no path can be built.
    std::string slot_path(int slot) {
        char buf[700];
        return savestate_slot_path(slot, buf, sizeof buf) ? buf : "";
    }
    // A reference into guest RAM, so the same call sets the mark and reads it back. The tests
    // count on nothing else writing this byte.
    uint8_t &marker() { return memory_get_ram_ptr()[0x150000]; }
    // Runs one poll and returns what it logged. GoogleTest allows a single stderr capture at a
    // time, so a caller must not hold one of its own around this.
    std::string poll(uint32_t hint) {
        testing::internal::CaptureStderr();
        savestate_poll(&m.cpu, hint);
        return testing::internal::GetCapturedStderr();
    }
    // Runs save(i) for i = 1, 2, ... 250, 1, ... in a child process and kills
    // it with SIGKILL after four saves completed, in the middle of the next.
    void kill_mid_save(const std::function<bool(uint8_t)> &save) {
        // The child sends one byte for each finished save, and the parent's blocking reads wait
        // for them.
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipefd[0]);
            // The marks run from 1 to 250 and then start again, as 250 % 250 + 1 is 1. They are
            // therefore never 0, the mark of the slot saved before the fork, nor 0xFF, which the
            // parent sets before it loads.
            for (uint8_t i = 1;; i = uint8_t(i % 250 + 1)) {
                // _exit ends the child at once, without running the exit handlers or flushing the
                // stdio buffers it inherited from the test process.
                if (!save(i)) _exit(2);
                char c = char(i);
                if (write(pipefd[1], &c, 1) != 1) _exit(3);
            }
        }
        // With its own write end still open, the parent would never see end of file, and a child
        // that died early would leave it stuck in read.
        close(pipefd[1]);
        char c;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(read(pipefd[0], &c, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        // Collects the child, so that its status can be checked and no zombie process stays
        // behind.
        waitpid(child, &status, 0);
        close(pipefd[0]);
        // Ended by the signal, not by _exit(2) or _exit(3), so no save or pipe write had failed up
        // to then.
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    // Saves through the whole request path, with the program entry as the resume PC. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    void save_slot(int slot, uint8_t mark) {
        marker() = mark;
        ASSERT_EQ(savestate_request_save(slot), 1);
        std::string err = poll(prog.entry);
        ASSERT_NE(err.find("SAVED slot " + std::to_string(slot + 1)), std::string::npos) << err;
    }
};

TEST_F(RequestsTest, SaveWithoutResumePcDefersThenFails) {
    m.cpu.pc = 0;
    // The return address register is cleared along with the PC, and the hint is 0 too, so nothing
    // here can pass for a resume address.
    m.cpu.gpr[31] = 0;
    ASSERT_EQ(savestate_request_save(3), 1);
    EXPECT_EQ(g_psx_savestate_pending, 1u);
    std::string err = poll(0);
    EXPECT_NE(err.find("savestate: deferring slot 4 — no safe resume PC (hint=0x00000000 cpu=0x00000000"),
              std::string::npos)
        << err;
    char json[256];
    savestate_status_json(json, sizeof json);
    EXPECT_NE(
        std::string(json).find("\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":3,\"polls\":1,"
                               "\"wait\":\"resume_pc\""),
        std::string::npos)
        << json;
    // The wait lasts 2000 ms from the first poll: that was at 1000, so the request still waits at
    // 2999 and fails at 3000.
    g_now_ms += 1999;
    EXPECT_EQ(poll(0), "");  // still waiting, no second deferral line
    EXPECT_EQ(savestate_pending(), 1);
    g_now_ms += 1;
    err = poll(0);
    EXPECT_NE(err.find("savestate: SAVE FAILED slot 4 — no safe resume PC (hint=0x00000000 cpu=0x00000000"),
              std::string::npos)
        << err;
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    // Taking the failure clears it, so a second call reports nothing.
    EXPECT_EQ(savestate_take_save_failed(), 0);
    // The failed save leaves no file behind, not even a partial one under the slot's name.
    EXPECT_FALSE(std::filesystem::exists(slot_path(3)));
    SavestateStatus st;
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 1u);
    EXPECT_EQ(st.last_ok, 0u);
}

// A waiting request sends the next block end (alone or running into a
// block) the whole way, where the request is polled; once the request is
// gone the next block end only counts itself again.
static int g_request_polls;
// Only counts and serves nothing, so the request stays queued until the test cancels it.
static void count_request_poll(CPUState *, uint32_t) { ++g_request_polls; }

TEST_F(RequestsTest, WaitingRequestReachesTheNextBlockEnd) {
    // The hook table is global; this copy puts the real poll function back at the end.
    const CoreSavestateHooks saved = g_core_savestate_hooks;
    g_core_savestate_hooks.savestate_poll = count_request_poll;
    psx_idle_skip_set_enabled(0);
    for (const bool into_block : {false, true}) {
        auto block_end = [&](bool polled, const char *state) {
            // Cleared before each block end, so the expected count of 1 belongs to that block end
            // alone.
            g_psx_irq_quiet_checks = 0;
            g_request_polls = 0;
            if (into_block)
                psx_block_end_charge(&m.cpu, prog.entry, 1);
            else
                psx_check_interrupts_block_end(&m.cpu, prog.entry);
            // The count is the same with and without a request; only whether the poll is reached
            // differs.
            EXPECT_EQ(g_psx_irq_quiet_checks, 1u) << state << " " << into_block;
            EXPECT_EQ(g_request_polls > 0, polled) << state << " " << into_block;
        };
        ASSERT_EQ(savestate_request_save(3), 1);
        block_end(true, "waiting");
        savestate_cancel_all_requests();
        block_end(false, "cancelled");
    }
    g_core_savestate_hooks = saved;
}

TEST_F(RequestsTest, SaveIsServedBeforeLoadInOnePoll) {
    save_slot(1, 0xA1);
    EXPECT_TRUE(std::filesystem::exists(root / "openbios" / "state_80010000_slot01.thumb"));
    EXPECT_EQ(savestate_last_save_pc(), prog.entry);
    // Differs from the mark in slot 1, so memory shows whether the load took place.
    marker() = 0xB2;
    // The load is asked for first, so the order seen in the log comes from the service and not
    // from the order of the calls.
    ASSERT_EQ(savestate_request_load(1), 1);
    ASSERT_EQ(savestate_request_save(2), 1);
    std::string err = poll(prog.entry);
    size_t saved = err.find("savestate: SAVED slot 3 @ pc=0x");
    size_t loaded = err.find("savestate: LOADED slot 2 -> resuming pc=0x");
    ASSERT_NE(saved, std::string::npos) << err;
    ASSERT_NE(loaded, std::string::npos) << err;
    EXPECT_LT(saved, loaded);
    EXPECT_EQ(marker(), 0xA1);
    ASSERT_EQ(g_resumed.size(), 1u);
    // The load resumes at the PC that the poll hint gave when slot 1 was saved.
    EXPECT_EQ(g_resumed[0], prog.entry);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
    // Slot 2 holds the state from before the load.
    ASSERT_EQ(boot_state_load(slot_path(2).c_str(), kBios, kEntry, &m.cpu), 1);
    // Had the load run first, slot 2 would have been saved with 0xA1.
    EXPECT_EQ(marker(), 0xB2);
}

// PSX_NETPLAY_LOAD_TRACE=1: three digest lines around a served load, the
// RAM digest moving from the state before the load to the slot's.
TEST_F(RequestsTest, LoadTraceLinesCarryTheDigestsAroundTheLoad) {
    save_slot(4, 0x4A);
    // Taken while memory still equals what the slot holds, so it stands for the digest expected
    // after the load.
    NetplayCoreDigestParts saved;
    netplay_core_digest_parts(&m.cpu, &saved);
    marker() = 0x4B;
    NetplayCoreDigestParts before;
    netplay_core_digest_parts(&m.cpu, &before);
    setenv("PSX_NETPLAY_LOAD_TRACE", "1", 1);
    savestate_requests_reset_for_tests();  // the switch is read once, at the first load
    ASSERT_EQ(savestate_request_load(4), 1);
    const std::string err = poll(prog.entry);
    unsetenv("PSX_NETPLAY_LOAD_TRACE");
    char want[3][96];
    // The PC is left open in this line, as it is the one from before the load; the two later lines
    // must carry the saved PC.
    std::snprintf(want[0], sizeof want[0], "stage=before_apply source=file slot=4 sim=0 pc=");
    std::snprintf(want[1], sizeof want[1], "stage=after_restore source=file slot=4 sim=0 pc=%08x",
                  prog.entry);
    std::snprintf(want[2], sizeof want[2], "stage=before_resume source=file slot=4 sim=0 pc=%08x",
                  prog.entry);
    size_t at = 0;
    std::string lines[3];
    for (int i = 0; i < 3; ++i) {
        // Each search starts behind the line found before it, so the three stages must appear in
        // this order.
        at = err.find("savestate: load_trace gen=1 " + std::string(want[i]), at);
        ASSERT_NE(at, std::string::npos) << want[i] << "\n" << err;
        lines[i] = err.substr(at, err.find('\n', at) - at);
        ++at;
    }
    char ram[32];
    std::snprintf(ram, sizeof ram, " ram=%08x ", before.ram);
    EXPECT_NE(lines[0].find(ram), std::string::npos) << lines[0];
    std::snprintf(ram, sizeof ram, " ram=%08x ", saved.ram);
    EXPECT_NE(lines[1].find(ram), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(ram), std::string::npos) << lines[2];
    // With equal digests the checks above could not tell the state before the load from the
    // restored one.
    EXPECT_NE(before.ram, saved.ram);
    EXPECT_EQ(marker(), 0x4A);

    // Without the switch, no line.
    savestate_requests_reset_for_tests();
    ASSERT_EQ(savestate_request_load(4), 1);
    EXPECT_EQ(poll(prog.entry).find("load_trace"), std::string::npos);
}

TEST_F(RequestsTest, SlotOfAnotherBiosIsRefusedAndNothingChanges) {
    save_slot(0, 0x10);
    // The folder and entry stay the same, so the slot file is still found and the refusal comes
    // from the BIOS value stored in it.
    savestate_configure(root.c_str(), 0x99999999u, kEntry, "openbios", 0);
    marker() = 0x20;
    const CPUState before = m.cpu;
    ASSERT_EQ(savestate_request_load(0), 1);
    std::string err = poll(prog.entry);
    EXPECT_NE(err.find("boot_state: reject — bios=1234ABCD(want 99999999)"), std::string::npos) << err;
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 1 "), std::string::npos) << err;
    EXPECT_EQ(marker(), 0x20);
    // Everything but GTE data register 31, which only mirrors register 30's
    // leading-bit count and comes back in its canonical form.
    for (size_t w = 0; w < BS_CPU_SECTION_BYTES / 4; ++w) {
        // This is word 98: 35 and 32 words come before the GTE data registers, and register 31 is
        // the last of those.
        if (w == 35 + 32 + 31) continue;
        EXPECT_EQ(reinterpret_cast<const uint32_t *>(&before)[w],
                  reinterpret_cast<const uint32_t *>(&m.cpu)[w])
            << "word " << w;
    }
    EXPECT_TRUE(g_resumed.empty());
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
}

TEST_F(RequestsTest, LoadFailingHalfWayIsRolledBack) {
    m.cpu.pc = prog.entry;
    marker() = 0x31;
    auto blob = capture(m.cpu, true);
    auto timers = find_section(blob, 5);
    wr32(blob, timers.payload + 36, 0xFFFFFFF0u);  // the root counters refuse
    ASSERT_EQ(savestate_write_slot(7, blob.data(), blob.size()), 1);
    // Memory and a register now differ from the blob. If the rollback left something out, the
    // marker would still read 0x31 from the slot instead of 0x42.
    marker() = 0x42;
    m.cpu.gpr[9] = 0x0909u;
    ASSERT_EQ(savestate_request_load(7), 1);
    std::string err = poll(prog.entry);
    EXPECT_NE(err.find("savestate: LOAD FAILED slot 8 "), std::string::npos) << err;
    // The screen names the same slot as the line.
    EXPECT_EQ(std::string(host_osd_message()).rfind("Load failed slot 8", 0), 0u) << host_osd_message();
    EXPECT_EQ(marker(), 0x42);  // RAM had been restored, then rolled back
    EXPECT_EQ(m.cpu.gpr[9], 0x0909u);
    EXPECT_TRUE(g_resumed.empty());
    EXPECT_EQ(savestate_take_load_failed(), 1);
}

TEST_F(RequestsTest, ReceivedBlobLoadsAsSlotZeroAndBlockingCancels) {
    m.cpu.pc = prog.entry;
    marker() = 0x55;
    auto blob = capture(m.cpu, false);
    // Changed after the capture, so reading 0x55 later proves that the blob was applied.
    marker() = 0x66;
    // A blob comes from memory and has no slot number of its own, so the log names it as slot 0,
    // printed as slot 1 and tagged [blob].
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    std::string err = poll(prog.entry);
    EXPECT_NE(err.find("savestate: LOADED slot 1 -> resuming pc="), std::string::npos) << err;
    EXPECT_NE(err.find("[blob]"), std::string::npos) << err;
    EXPECT_EQ(marker(), 0x55);

    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    // Blocking drops the waiting load at once, with no poll in between, and reports it as failed
    // so that whoever waits for the result gets an answer.
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(g_psx_savestate_pending, 0u);
    testing::internal::CaptureStderr();
    // The refusal comes from the request call itself: it returns 0 and logs its line without
    // waiting for a poll.
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: Save states are unavailable in this game mode\n");
    // Lifted before the next check, so that the refusal there comes from the missing
    // configuration.
    savestate_set_title_blocked(0);

    savestate_slots_reset_for_tests();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_save(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: not configured\n");
}

TEST_F(RequestsTest, LoadNeedsTheDeterministicScheduler) {
    psx_hle_scheduler_set_default(0);
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    // Comes after the default and the variable are set, so the scheduler starts over with both;
    // the lines that undo this keep the same order.
    psx_scheduler_reset_for_tests();
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
              "states.\n");
    unsetenv("PSX_HLE_SCHEDULER");
    psx_hle_scheduler_set_default(1);
    psx_scheduler_reset_for_tests();
}

// Every refusal the player causes is shown on screen as well as logged,
// and refuses the request.
TEST_F(RequestsTest, EveryRefusalIsShownToThePlayer) {
    // Each row brings about one refusal, names the request that meets it (a load or a save) and
    // says how to lift it again.
    const struct {
        const char *shown;
        std::function<void()> cause, undo;
        bool load;
    } refusals[] = {
        {"Save states require a verified content plan", [] { savestate_set_content_scope("NOT-A-DIGEST"); },
         [] { savestate_set_content_scope(nullptr); }, false},
        {"Save states are unavailable in this game mode", [] { savestate_set_title_blocked(1); },
         [] { savestate_set_title_blocked(0); }, true},
        {"Save states are not available yet", [] { savestate_slots_reset_for_tests(); },
         [this] { savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0); }, false},
        {"Cannot load: this run uses the legacy thread scheduler",
         [] {
             psx_hle_scheduler_set_default(0);
             setenv("PSX_HLE_SCHEDULER", "0", 1);
             psx_scheduler_reset_for_tests();
         },
         [] {
             unsetenv("PSX_HLE_SCHEDULER");
             psx_hle_scheduler_set_default(1);
             psx_scheduler_reset_for_tests();
         },
         true},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.shown);
        // Clears the screen message, so the text of the row before cannot satisfy this one.
        host_osd_reset();
        r.cause();
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.load ? savestate_request_load(2) : savestate_request_save(2), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(host_osd_message(), r.shown);
        EXPECT_EQ(savestate_pending(), 0);
        // Must run before the next row: a refusal still in force could be reported in place of the
        // one that row expects.
        r.undo();
    }
    host_osd_reset();
}

// A slot the loader refuses says why on screen ("Load failed slot N:" and
// the reason) and once on standard error, and the game goes on unchanged:
// a state of another BIOS, a damaged file, an empty slot.
TEST_F(RequestsTest, RefusedLoadSaysWhyOnScreenAndOnce) {
    save_slot(1, 0x10);
    save_slot(2, 0x10);
    auto damaged = read_bytes(slot_path(2));
    // The payload changes while the stored checksum does not, so the loader sees a mismatch.
    damaged[find_section(damaged, BS_SEC_IRQ).payload] ^= 0x04;  // one bit of I_STAT
    write_bytes(slot_path(2), damaged);
    // The rows share one configuration and run in order. The first sets another BIOS, the second
    // puts the right one back, and the third relies on that and asks for a slot that was never
    // saved.
    const struct {
        int slot;
        std::function<void()> before;
        const char *shown;
        const char *logged;
    } cases[] = {
        {1, [this] { savestate_configure(root.c_str(), 0x99999999u, kEntry, "openbios", 0); },
         "Load failed slot 2: saved with another BIOS",
         "boot_state: reject — bios=1234ABCD(want 99999999)\n"},
        {2, [this] { savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0); },
         "Load failed slot 3: the file is damaged", "boot_state: reject — checksum="},
        {5, [] {}, "Load failed slot 6: the slot is empty", "boot_state: reject — missing "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        c.before();
        host_osd_reset();
        // Both saved slots hold 0x10, so a load that got through by mistake would change this
        // byte.
        marker() = 0x20;
        ASSERT_EQ(savestate_request_load(c.slot), 1);
        const std::string err = poll(prog.entry);
        EXPECT_STREQ(host_osd_message(), c.shown);
        // Both searches must end at the same position, so the first reject line is the one with
        // the expected reason; the search after it then finds no second one.
        EXPECT_EQ(err.find("boot_state: reject"), err.find(c.logged)) << err;
        EXPECT_EQ(err.find("boot_state: reject", err.find(c.logged) + 1), std::string::npos) << err;
        EXPECT_EQ(marker(), 0x20);
        EXPECT_TRUE(g_resumed.empty());
    }
    // A load that goes through says nothing of the last refusal.
    host_osd_reset();
    // The second row restored the right BIOS, so the slot refused in the first row loads now.
    ASSERT_EQ(savestate_request_load(1), 1);
    poll(prog.entry);
    EXPECT_STREQ(host_osd_message(), "Loaded slot 2");
    EXPECT_STREQ(savestate_last_load_refusal(), "");
    host_osd_reset();
}

// The debug layer has only neutral answers of its own (nothing is ever
// queued); once the host has installed its services, a debug request
// queues the slot in this service and the status is this service's.
TEST_F(RequestsTest, DebugRequestsReachTheServiceTheHostInstalls) {
    // Null puts the debug layer back on its own table, so the call below still has a function to
    // reach.
    debug_set_host_services(nullptr);
    EXPECT_EQ(debug_host_services()->savestate_request_save(4), 0);
    EXPECT_EQ(savestate_pending(), 0);
    host_debug_link_install();
    EXPECT_EQ(debug_host_services()->savestate_request_save(4), 1);
    // The request made through the table shows up in the service's own count, which proves that
    // both use one queue.
    EXPECT_EQ(savestate_pending(), 1);
    char json[256];
    debug_host_services()->savestate_status_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"pending\":1,"), std::string::npos) << json;
    // Taken out again, so later tests do not start with the host's services installed.
    debug_set_host_services(nullptr);
}

TEST_F(RequestsTest, SaveKilledMidWriteLeavesTheOldSlotLoadable) {
    // A complete slot with mark 0, which the killed saves then write over.
    save_slot(0, 0);
    const std::string path = slot_path(0);
    m.cpu.pc = prog.entry;
    kill_mid_save([&](uint8_t i) {
        // After the fork the child has its own copy of guest memory, so these marks do not reach
        // the parent.
        marker() = i;
        return boot_state_save(&m.cpu, kBios, kEntry, path.c_str()) != 0;
    });
    // The child never saves this value, so what is read after the load must come from the file.
    marker() = 0xFF;
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 1);
    // Four saves had been reported before the kill, so mark 0 of the first slot must be gone.
    EXPECT_GE(marker(), 4);
    EXPECT_LE(marker(), 250);
}

// The HD texture residency file beside a slot: a session double hands out
// a block on save and takes it back on load.
std::string g_block;
// The answer the double gives to a load; false stands for a session that does not accept the
// block.
bool g_accept_request = true;
std::string read_file(const std::string &path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}
// Gets one entry for each block handed back, so an empty list means that the load function was not
// called.
std::vector<std::string> g_loaded;
// Returns 0 with a null block when there is nothing to save. Otherwise the block is a fresh malloc
// copy that is handed over; no pointer to it is kept here.
int fake_residency_save(uint8_t **blob, size_t *len) {
    *blob = nullptr;
    *len = 0;
    if (g_block.empty()) return 0;
    *blob = static_cast<uint8_t *>(malloc(g_block.size()));
    memcpy(*blob, g_block.data(), g_block.size());
    *len = g_block.size();
    return 1;
}
int fake_residency_load(const uint8_t *data, size_t len) {
    // Copies the bytes before answering, so a refused block is recorded too.
    g_loaded.emplace_back(reinterpret_cast<const char *>(data), len);
    return g_accept_request ? 1 : 0;
}

// Runs the request tests' fixture with the double in place of the texture session. The base SetUp
// goes first and the base TearDown last, so the double is added to a configured service and
// removed before that is reset.
struct ResidencyTest : RequestsTest {
    void SetUp() override {
        RequestsTest::SetUp();
        // These are globals and keep their values from one test to the next.
        g_block.clear();
        g_accept_request = true;
        g_loaded.clear();
        savestate_set_hd_residency_for_tests(fake_residency_save, fake_residency_load);
    }
    void TearDown() override {
        savestate_set_hd_residency_for_tests(nullptr, nullptr);
        RequestsTest::TearDown();
    }
    // The slot's own path with the extension "hdres", or an empty string if it cannot be built.
    std::string hdres_path(int slot) {
        char buf[700];
        return savestate_slot_file_path(slot, "hdres", buf, sizeof buf) ? buf : "";
    }
    std::string load_slot(int slot) {
        EXPECT_EQ(savestate_request_load(slot), 1);
        return poll(prog.entry);
    }
};

TEST_F(ResidencyTest, SavedBesideTheSlotAndHandedBackOnLoad) {
    // The length 8 is given because the literal contains zero bytes; without it the string would
    // end after five characters. With the 300 letters the block is 308 bytes long.
    g_block = std::string("PHDR\x02\0\0\0", 8) + std::string(300, 'r');
    save_slot(2, 0x21);
    EXPECT_EQ(read_file(hdres_path(2)), g_block);
    std::string err = load_slot(2);
    EXPECT_NE(err.find("LOADED slot 3"), std::string::npos) << err;
    ASSERT_EQ(g_loaded.size(), 1u);
    EXPECT_EQ(g_loaded[0], g_block);

    // Another pack: the session refuses the block; the load still stands.
    g_accept_request = false;
    // The same slot and file as before; only the session's answer has changed.
    err = load_slot(2);
    EXPECT_NE(err.find("savestate: slot 3 HD texture residency not restored (different pack or VRAM); "
                       "replacements resume on new uploads"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("LOADED slot 3"), std::string::npos) << err;

    // A save without a session takes the old block away.
    g_block.clear();
    save_slot(2, 0x22);
    // A file left here would belong to the state with mark 0x21 and be handed to the session
    // together with the one marked 0x22.
    EXPECT_FALSE(std::filesystem::exists(hdres_path(2)));
}

// The real HD texture session: the block of one pack is refused by a
// session of another pack, and the slot load still stands.
TEST_F(ResidencyTest, BlockOfAnotherPackIsRefusedAndTheLoadStands) {
    // Null removes the double that SetUp installed, so the save and the load go to the real
    // session.
    savestate_set_hd_residency_for_tests(nullptr, nullptr);
    // The size of the console's video memory, 1024 by 512 pixels of 16 bits. The session is given
    // a pointer into it, so it has to stay alive until the unbinding at the end.
    std::vector<uint16_t> vram(1024 * 512, 0x1234);
    gpu_hd_textures_bind_vram(vram.data());
    test_common::TempDir a{"hdres-a"}, b{"hdres-b"};
    // A single letter instead of an image; the two packs have the same content and differ in
    // folder and file name.
    std::ofstream(a.path() / "1-2.png") << "x";
    std::ofstream(b.path() / "3-4.png") << "x";
    char msg[256];
    ASSERT_EQ(gpu_hd_textures_configure(a.path().c_str(), 1, 0, msg, sizeof msg), 1) << msg;
    save_slot(2, 0x21);
    ASSERT_TRUE(std::filesystem::exists(hdres_path(2)));
    EXPECT_EQ(read_file(hdres_path(2)).substr(0, 4), "PHDR");
    // Replaces the first pack between the save and the load, so the block in the file comes from a
    // pack no longer in use.
    ASSERT_EQ(gpu_hd_textures_configure(b.path().c_str(), 1, 0, msg, sizeof msg), 1) << msg;
    const std::string err = load_slot(2);
    EXPECT_NE(err.find("savestate: slot 3 HD texture residency not restored (different pack or VRAM); "
                       "replacements resume on new uploads"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("LOADED slot 3"), std::string::npos) << err;
    // The session is shut down and unbound before the vector is destroyed, which would leave it
    // with a dangling pointer.
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
}

TEST_F(ResidencyTest, OversizedFileAndReceivedBlobsReadNone) {
    // The double has no block yet, so this save writes no residency file and the next lines make
    // one by hand.
    save_slot(3, 0x31);
    {
        // The inner scope closes the stream, so the file has its full size before the load looks
        // at it.
        std::ofstream big(hdres_path(3), std::ios::binary);
        // Seeking first and writing one byte gives a file of 67108865 bytes without writing them
        // all.
        big.seekp(64ll * 1024 * 1024);
        big.put('x');  // 64 MiB + 1 byte
    }
    std::string err = load_slot(3);
    EXPECT_NE(err.find("LOADED slot 4"), std::string::npos) << err;
    EXPECT_TRUE(g_loaded.empty());
    // The file is passed over without a message, unlike a block that the session refuses.
    EXPECT_EQ(err.find("residency"), std::string::npos) << err;

    g_block = "block";
    // Puts a block beside slot 0, the number a received blob is reported under, so a lookup by
    // that number would find one.
    save_slot(0, 0x32);
    m.cpu.pc = prog.entry;
    auto blob = capture(m.cpu, false);
    ASSERT_EQ(savestate_request_load_blob_protocol(blob.data(), blob.size()), 1);
    err = poll(prog.entry);
    EXPECT_NE(err.find("LOADED slot 1"), std::string::npos) << err;
    EXPECT_TRUE(g_loaded.empty());
}

// Saves killed at any point: the slot and its block are each whole, and the
// block, published after the slot, is never newer than the slot.
TEST_F(ResidencyTest, SaveKilledMidWriteKeepsSlotAndBlockTogether) {
    // One byte value fills the whole block, so a mixture of two saves would show up as differing
    // bytes.
    g_block = std::string(1 << 20, char(0));
    save_slot(1, 0);
    const std::string path = slot_path(1);
    kill_mid_save([&](uint8_t i) {
        marker() = i;
        // The block carries the same mark as guest memory, so the two files can be compared after
        // the kill.
        g_block.assign(1 << 20, char(i));
        if (savestate_request_save(1) != 1) return false;
        // Keeps the log lines of the child's many saves out of the test output.
        testing::internal::CaptureStderr();
        savestate_poll(&m.cpu, prog.entry);
        testing::internal::GetCapturedStderr();
        return true;
    });
    marker() = 0xFF;
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 1);
    const uint8_t slot_mark = marker();
    const std::string block = read_file(hdres_path(1));
    ASSERT_EQ(block.size(), size_t(1) << 20);
    // No byte differs from the first, so the block comes from a single save.
    EXPECT_EQ(block.find_first_not_of(block[0]), std::string::npos);  // whole
    const uint8_t block_mark = uint8_t(block[0]);
    // The marks are equal, or the block is one save behind because the kill fell between the two
    // files: slot 5 beside block 4, or slot 1 beside block 250 when the marks start again.
    EXPECT_TRUE(block_mark == slot_mark || uint8_t(block_mark % 250 + 1) == slot_mark)
        << int(block_mark) << " beside slot " << int(slot_mark);
}

}  // namespace
