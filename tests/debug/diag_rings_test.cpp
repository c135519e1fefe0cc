// The diagnostic rings the machine feeds: the execution event ring and its
// dumps, the parity trace's watches and trigger, the device trace, the guest
// cycle profile with its CSV, and the memory-card read summary and
// data-write watch; and how their hooks sit in the machine's table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "core/core_debug_hooks.h"
#include "debug/card_read_summary.h"
#include "debug/debug_machine_hooks.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/guest_cycle_profile.h"
#include "debug/parity_trace.h"
#include "devices/device_hooks.h"
#include "json_check.h"
#include "psx_cycles.h"
#include "psx_inline.h"

namespace fs = std::filesystem;

namespace {

using test_common::read_text;

// Sequence numbers start at 0 and keep counting past the ring's capacity, so an event's number
// still identifies it after the ring wraps. The test fixes both edges of the kept range, first
// through the file dump and then through event_ring_get.
TEST(EventRing, EmptyRingAndTheNewest65536AfterWrapping) {
    test_common::TempDir dir("tessary_event_ring");
    const std::string path = (dir.path() / "event_ring.json").string();
    event_ring_clear();
    char buf[4096];
    const int n = event_ring_dump_json(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, size_t(n)), "{\"total\":0,\"events\":[]}");
    // An empty ring still writes a valid JSON array and returns 0 events, which callers can tell
    // apart from the 0xFFFFFFFF returned on failure.
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 0u);
    EXPECT_EQ(read_text(path), "[]\n");

    // event_ring_record_aux takes no program counter. The dumped "pc" comes from this global, so
    // it has to be set before recording.
    g_debug_last_store_pc = 0x80012345;
    // One event more than the ring holds: numbers 0 to 65536 are issued and number 0 is
    // overwritten. Passing i as aux makes the payload equal the sequence number, so reading back
    // 65536 shows that the right slot was found.
    for (uint32_t i = 0; i < 65537; ++i) event_ring_record_aux(5, uint8_t(i & 7), i);
    EXPECT_EQ(event_ring_dump_file(path.c_str()), 65536u);
    const std::string file = read_text(path);
    EXPECT_TRUE(debug_test::well_formed(file));
    EXPECT_EQ(file.rfind("[{\"seq\":1,", 0), 0u) << file.substr(0, 200);
    EXPECT_NE(file.find("{\"seq\":65536,\"cycle\":"), std::string::npos);
    EXPECT_NE(file.find("\"kind\":\"DMA_KICK\",\"mode\":\"STATIC\",\"pc\":\"0x80012345\""),
              std::string::npos);
    EXPECT_EQ(file.find("{\"seq\":0,"), std::string::npos);
    EXPECT_EQ(file.find("{\"seq\":65537,"), std::string::npos);
    ExecEvent e{};
    EXPECT_EQ(event_ring_get(0, &e), 0);
    ASSERT_EQ(event_ring_get(65536, &e), 1);
    EXPECT_EQ(e.aux, 65536u);

    // A short buffer keeps whole events and still closes the object.
    const int m = event_ring_dump_json(buf, 1400, 10);
    // Ten events were asked for, so the dump starts at 65537 - 10 = 65527. When space runs out the
    // later events are left off, not the earlier ones.
    const std::string tail(buf, size_t(m));
    EXPECT_TRUE(debug_test::well_formed(tail)) << tail;
    EXPECT_EQ(tail.rfind("{\"total\":65537,\"events\":[{\"seq\":65527,", 0), 0u) << tail;

    // An unwritable path (a folder stands there) reports failure.
    fs::create_directories(dir.path() / "blocked");
    EXPECT_EQ(event_ring_dump_file((dir.path() / "blocked").string().c_str()), 0xFFFFFFFFu);
    event_ring_clear();
    EXPECT_EQ(event_ring_total(), 0u);
}

// Guest memory for the parity trace's reader: words by address.
std::map<uint32_t, uint32_t> g_words;
// Unset addresses read as 0, and find keeps a read from adding entries to the map. The thread test
// relies on this: with nothing stored at 0x108 the trace sees a null process table pointer.
uint32_t read_word(CPUState *, uint32_t addr) {
    auto it = g_words.find(addr);
    return it == g_words.end() ? 0 : it->second;
}

// The trace and the hook table are globals that outlive a test, so the fixture attaches the hooks
// and empties the trace beforehand, then disarms, drops the watches and empties it again
// afterwards.
class ParityTrace : public ::testing::Test {
protected:
    void SetUp() override {
        debug_attach_machine_hooks();
        g_words.clear();
        parity_trace_reset();
    }
    void TearDown() override {
        parity_trace_arm(0);
        // Zeros clear the followed thread and the trigger address. 136 is the offset within a
        // thread's control block from which its resume PC is read.
        parity_trace_config(0, 0, 136, 0, nullptr, 0);
        parity_trace_reset();
    }
    CPUState cpu{};
};

// A watch covers the four bytes of its word, and a write counts if it touches at least one of
// them. The cases probe the edges: phys + 3 for one byte hits the last byte, phys - 2 for four
// bytes straddles the start, phys - 4 for four bytes ends just short, and a zero-length write
// touches nothing.
TEST_F(ParityTrace, WritesOverlappingAWatchWordUpdateIt) {
    const uint32_t w = 0x80010000;
    const uint32_t watches[] = {w, 0x80010100};
    parity_trace_config(0, 0, 136, 0, watches, 2);
    parity_trace_arm(1);
    // Watches are configured with the guest's segment address but writes are noted by physical
    // address, so 0x80010000 has to match a write at 0x00010000.
    const uint32_t phys = w & 0x1FFFFFFF;
    struct Case {
        uint32_t address, length;
        bool hits;
    } const cases[] = {
        {phys + 3, 1, true},  {phys - 4, 4, false}, {phys - 2, 4, true},
        {phys + 4, 2, false}, {phys - 1, 0, false},
    };
    uint32_t pc = 0x80040000;
    for (const Case &c : cases) {
        // A new pc per case means equality can come only from this write. After a miss the event
        // still carries the pc of an earlier hit.
        parity_trace_note_write(c.address, c.length, ++pc);
        parity_trace_record(0, 0, 0, 0, 0, read_word, &cpu);
        ParityEvent e[1];
        // With room for one event, parity_trace_get returns the newest, which is the one just
        // recorded.
        ASSERT_EQ(parity_trace_get(e, 1), 1u);
        EXPECT_EQ(e[0].last_wpc[0] == pc, c.hits) << std::hex << c.address << " len " << c.length;
        EXPECT_EQ(e[0].last_wpc[1], 0u);
    }
    // While disarmed nothing is noted and the store path has no hook.
    parity_trace_arm(0);
    EXPECT_EQ(g_core_debug_hooks.parity_trace_note_write, kCoreDebugHookDefaults.parity_trace_note_write);
    // This calls the function directly, past the hook table, so it checks that the function itself
    // ignores writes while disarmed.
    parity_trace_note_write(phys, 4, 0x1234);
    parity_trace_arm(1);
    EXPECT_NE(g_core_debug_hooks.parity_trace_note_write, kCoreDebugHookDefaults.parity_trace_note_write);
    parity_trace_record(0, 0, 0, 0, 0, read_word, &cpu);
    ParityEvent e[1];
    parity_trace_get(e, 1);
    EXPECT_NE(e[0].last_wpc[0], 0x1234u);
}

// First the trigger: the event that carries the trigger address is kept, its kind changed from 0
// to 6, and recording then stops. Four records therefore leave three events, returned oldest
// first. Then the thread filter, which finds the running thread by reading guest memory.
TEST_F(ParityTrace, TriggerFreezesAndWatchedThreadFilters) {
    const uint32_t watches[] = {0x80010000};
    g_words[0x80010000] = 0xCAFEF00D;
    parity_trace_config(0, 0x800CD3F8, 136, 0, watches, 1);
    parity_trace_arm(1);
    parity_trace_record(0, 0x80001000, 1, 2, 0x80001000, read_word, &cpu);
    parity_trace_record(3, 0x80002000, 1, 2, 0x80002000, read_word, &cpu);
    parity_trace_record(0, 0x800CD3F8, 1, 2, 0x800CD3F8, read_word, &cpu);
    parity_trace_record(0, 0x80003000, 1, 2, 0x80003000, read_word, &cpu);
    EXPECT_EQ(parity_trace_is_frozen(), 1);
    ParityEvent e[10];
    ASSERT_EQ(parity_trace_get(e, 10), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(e[i].seq, i);
    EXPECT_STREQ(parity_kind_str(e[1].kind), "yield");
    EXPECT_EQ(e[2].kind, 6u);
    EXPECT_STREQ(parity_kind_str(e[2].kind), "trigger");
    // Watched words are read through the reader passed to parity_trace_record, so the event holds
    // the value at the time of recording.
    EXPECT_EQ(e[2].watch_value[0], 0xCAFEF00Du);
    // A reset thaws it and keeps the configuration and the arming.
    parity_trace_reset();
    EXPECT_EQ(parity_trace_is_frozen(), 0);
    EXPECT_EQ(parity_trace_is_armed(), 1);
    EXPECT_EQ(parity_trace_get(e, 10), 0u);

    // Following one thread: nothing while the BIOS has no process table,
    // then only that thread's events, with its resume PC and state.
    const uint32_t tcb = 0xA000E35C;
    // Reconfiguring also drops the trigger address, so the records below cannot freeze the trace.
    parity_trace_config(tcb, 0, 136, 0, watches, 1);
    parity_trace_record(0, 0x80001000, 1, 2, 0, read_word, &cpu);
    EXPECT_EQ(parity_trace_total(), 0u);
    // The lookup takes two steps: the word at 0x108 points to the process block, and that block's
    // first word is the current thread's control block.
    g_words[0x108] = 0xA0001000;
    g_words[0xA0001000] = 0xA000E400;  // another thread runs
    parity_trace_record(0, 0x80001000, 1, 2, 0, read_word, &cpu);
    EXPECT_EQ(parity_trace_total(), 0u);
    g_words[0xA0001000] = tcb;
    // The resume PC sits at 0xA000E35C + 136 = 0xA000E3E4, while the state is the word at the
    // start of the block.
    g_words[tcb + 136] = 0x80055550;
    g_words[tcb] = 0x4000;
    parity_trace_record(0, 0x80001000, 1, 2, 0, read_word, &cpu);
    ASSERT_EQ(parity_trace_get(e, 10), 1u);
    EXPECT_EQ(e[0].current_tcb, tcb);
    EXPECT_EQ(e[0].tcb_epc, 0x80055550u);
    EXPECT_EQ(e[0].tcb_state, 0x4000u);
}

// The return value is the number of addresses stored. Skipped items take no slot, so the second
// address lands in out[1], and the limit keeps the parser inside the caller's array. Both
// hexadecimal and plain decimal items are accepted.
TEST(ParityTraceEnvironment, WatchListSkipsEmptyItemsAndCapsAtSix) {
    uint32_t out[6];
    EXPECT_EQ(parity_trace_parse_watch_list("0x80010000,,0x80010010", out, 6), 2);
    EXPECT_EQ(out[0], 0x80010000u);
    EXPECT_EQ(out[1], 0x80010010u);
    EXPECT_EQ(parity_trace_parse_watch_list("1,2,3,4,5,6,7,8", out, 6), 6);
    EXPECT_EQ(out[5], 6u);
    EXPECT_EQ(parity_trace_parse_watch_list(",", out, 6), 0);
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
    device_trace_reset();
    device_trace_arm(0);
    EXPECT_EQ(device_trace_note(2, 7), 0u);
    EXPECT_EQ(device_trace_total(), 0u);
    // device_trace_note returns the current frame when armed and 0 when not, so a non-zero frame
    // is needed to tell the two apart.
    s_frame_count = 41;
    device_trace_arm(1);
    EXPECT_EQ(device_trace_note(2, 7), 41u);
    device_trace_note(0, 0);
    DeviceEvent e[4];
    ASSERT_EQ(device_trace_get(e, 4), 2u);
    EXPECT_EQ(e[0].source, 2u);
    EXPECT_EQ(e[0].value, 7u);
    EXPECT_STREQ(device_source_str(e[0].source), "cdrom");
    EXPECT_STREQ(device_source_str(11), "?");
    // The note made while disarmed used up no sequence number: the two recorded events are 0 and
    // 1.
    EXPECT_EQ(e[1].seq, 1u);
    device_trace_reset();
    EXPECT_EQ(device_trace_is_armed(), 1);
    EXPECT_EQ(device_trace_get(e, 4), 0u);
    device_trace_arm(0);
}

TEST(GuestCycleProfile, PeriodFromTheEnvironment) {
    // Installing replaces the process-wide sample hook and period, so both are saved here and put
    // back at the end for later tests.
    const PsxCycleSampleHook hook = psx_cycle_sample_hook;
    const uint32_t period = psx_cycle_sample_period;
    setenv("PSX_GCP_PERIOD", "0x800", 1);
    guest_cycle_profile_install();
    EXPECT_EQ(guest_cycle_profile_period(), 2048u);
    EXPECT_NE(psx_cycle_sample_hook, nullptr);
    setenv("PSX_GCP_PERIOD", "", 1);
    // Installing again reads the variable afresh instead of keeping the earlier 2048.
    guest_cycle_profile_install();
    EXPECT_EQ(guest_cycle_profile_period(), 4096u);
    unsetenv("PSX_GCP_PERIOD");
    psx_cycle_sample_hook = hook;
    psx_cycle_sample_period = period;
}

TEST(GuestCycleProfile, RingWrapsAndCsvSelectsFrames) {
    guest_cycle_profile_reset();
    // One sample beyond the capacity of 524288 pushes out number 0, leaving 1 as the oldest and
    // 524288 as the newest.
    for (uint64_t i = 0; i < 524289; ++i) gcp_record(i * 4096, 1);
    GcpSample s{};
    EXPECT_EQ(guest_cycle_profile_get(0, &s), 0);
    EXPECT_EQ(guest_cycle_profile_oldest(), 1u);
    ASSERT_EQ(guest_cycle_profile_get(524288, &s), 1);
    EXPECT_EQ(s.cycle, 524288ull * 4096);

    guest_cycle_profile_reset();
    const uint32_t frames[] = {9, 10, 10, 11};
    for (uint32_t i = 0; i < 4; ++i) {
        // gcp_record is given just a cycle and a weight. It picks up the frame and the function
        // entry from these globals, so they must be set before the call.
        s_frame_count = frames[i];
        g_psx_last_fn_entry = 0x80010000 + i * 4;
        gcp_record(1000 + i, i + 1);
    }
    test_common::TempDir dir("tessary_gcp");
    const std::string path = (dir.path() / "gcp.csv").string();
    uint64_t count = 0, weights = 0;
    // Both frame bounds are inclusive, so 10 to 10 selects samples 1 and 2, with weights 2 + 3 =
    // 5. Rows keep their ring sequence numbers instead of being renumbered from 0.
    ASSERT_EQ(guest_cycle_profile_write_csv(path.c_str(), 10, 10, &count, &weights), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(weights, 5u);
    const std::string csv = read_text(path);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    std::vector<std::string> lines;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("1,1001,10,2,", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(",80010004,"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("2,1002,10,3,", 0), 0u) << lines[2];
    fs::create_directories(dir.path() / "blocked");
    // The count and weight outputs may be null when the caller does not need them.
    EXPECT_EQ(
        guest_cycle_profile_write_csv((dir.path() / "blocked").string().c_str(), 0, 99, nullptr, nullptr), 0);
    guest_cycle_profile_reset();
}

// The read summary stops at a fixed number of records, while the write watch fires once and then
// has to be armed again.
TEST(CardDiagnostics, FirstThirtyTwoReadsAndOneStorePerArming) {
    debug_attach_machine_hooks();
    card_read_summary_reset();
    const uint8_t data[16] = {0xAB};
    // Through the devices' table, as the card protocol records them.
    for (int i = 0; i < 33; ++i) g_device_hooks.card_read_summary_record(0, 0x52, i, 0, 128, data);
    CardReadRecord *reads = nullptr;
    ASSERT_EQ(card_read_summary_get(&reads), 32u);
    EXPECT_EQ(reads[31].sector, 31);
    EXPECT_EQ(reads[0].data[0], 0xAB);
    card_read_summary_set_dest(0x80100000);
    // reads was fetched before the destination was set, so seeing the new value shows that it
    // points at the live records and not at a copy. The destination goes to the latest record
    // kept.
    EXPECT_EQ(reads[31].dest, 0x80100000u);
    card_read_summary_reset();
    card_read_summary_record(1, 0x52, 40, 0x11, 128, data);
    ASSERT_EQ(card_read_summary_get(&reads), 1u);
    EXPECT_EQ(reads[0].sector, 40);

    card_data_writes_reset();
    EXPECT_EQ(g_core_debug_hooks.card_data_writes_check, kCoreDebugHookDefaults.card_data_writes_check);
    // The watch looks for the byte 0x5A; 11 and 3 are stored with the match as its state and idx.
    card_data_writes_arm(0x5A, 11, 3, 0);
    EXPECT_NE(g_core_debug_hooks.card_data_writes_check, kCoreDebugHookDefaults.card_data_writes_check);
    EXPECT_EQ(card_data_writes_check(0x100, 0x12345600, 4), 0);
    // The low byte of the stored value is what is compared: 0x12345600 gives 0x00 and is passed
    // over, while 0x1234565A gives 0x5A and matches. That match disarms the watch, so the next
    // store of 0x5A returns 0.
    EXPECT_EQ(card_data_writes_check(0x104, 0x1234565A, 4), 1);
    EXPECT_EQ(card_data_writes_check(0x108, 0x5A, 1), 0);
    EXPECT_EQ(g_core_debug_hooks.card_data_writes_check, kCoreDebugHookDefaults.card_data_writes_check);
    CardDataWrite *ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 1u);
    EXPECT_EQ(ring[0].address, 0x104u);
    EXPECT_EQ(ring[0].size, 4u);
    EXPECT_EQ(ring[0].state, 11u);
    EXPECT_EQ(ring[0].idx, 3u);
    EXPECT_EQ(head, 1u);
    card_data_writes_reset();
}

}  // namespace
