// Run-time string replacement and capture at the per-dispatch hook: what
// reads as a text record, where the translated copy goes, when a register
// is left alone, the capture inventory, netplay, and a translated guest
// program that prints the string it is handed.

#include <cstdlib>

#include "../core/guest_runner.h"
#include "core/core_session_hooks.h"
#include "core/dirty_ram.h"
#include "core/mod_arenas.h"
#include "psx_dispatch.h"
#include "sjis_show_tables.h"
#include "text/text_xlate_debug.h"
#include "xlate_test_util.h"

namespace {

using namespace xlate_test;
using Bytes = std::vector<uint8_t>;

// A KSEG0 address, which is where the tests plant their source strings. It lies outside the range
// in_ring accepts, so an argument register that still holds it was left alone.
constexpr uint32_t kStr = 0x80050000u;
// Two hiragana, 82A0 and 82A2, plus the NUL. The table key in load_ab is the same four bytes
// without the terminator.
const Bytes kAiNul = {0x82, 0xA0, 0x82, 0xA2, 0x00};

// Keeps the top 12 bits, so any address from 0x9F000000 to 0x9F0FFFFF passes. 0x9F012340 masks to
// 0x9F000000 and is accepted; kStr masks to 0x80000000 and is not.
bool in_ring(uint32_t a) { return (a & 0xFFF00000u) == 0x9F000000u; }

// The rows sit on both sides of the smallest accepted text: "OK" with two letters is refused,
// "YES" with three is read. 'a', 0x0A, 'b', 0x01 has four bytes but only two visible ones, so it
// is refused as well.
TEST(XlateRecords, WhatReadsAsAShiftJisText) {
    core_test::boot();
    struct Case {
        const char *name;
        Bytes bytes;
        bool read;
        uint32_t len;
        xd::Term term;
    } cases[] = {
        {"two letters", {'O', 'K', 0}, false, 0, xd::kTermNul},
        {"three letters", {'Y', 'E', 'S', 0}, true, 3, xd::kTermNul},
        {"two kanji pairs", {0x88, 0x9F, 0x88, 0xA0, 0}, true, 4, xd::kTermNul},
        {"FFFF terminator", {0x82, 0xA0, 0x82, 0xA2, 0xFF, 0xFF}, true, 4, xd::kTermFfff},
        {"a lone FF is a byte", {'a', 0xFF, 'b', 'c', 0}, true, 4, xd::kTermNul},
        {"not a text start", {0x05, 'a', 'b', 'c', 0}, false, 0, xd::kTermNul},
        {"control bytes are invisible", {'a', 0x0A, 'b', 0x01, 0}, false, 0, xd::kTermNul},
    };
    uint8_t out[512];
    for (const Case &c : cases) {
        put_bytes(kStr, c.bytes);
        uint32_t len = 0;
        xd::Term term = xd::kTermNone;
        EXPECT_EQ(xd::sj_read_record(memory_get_ram_ptr(), kStr, out, &len, &term), c.read) << c.name;
        // A refused record promises nothing about len and term, so the 0 and kTermNul in those
        // rows are only fillers.
        if (!c.read) continue;
        EXPECT_EQ(len, c.len) << c.name;
        EXPECT_EQ(term, c.term) << c.name;
    }
    // 511 bytes before the NUL are a record; 512 are not.
    Bytes longest(511, 'a');
    longest.push_back(0);
    put_bytes(kStr, longest);
    uint32_t len = 0;
    xd::Term term;
    EXPECT_TRUE(xd::sj_read_record(memory_get_ram_ptr(), kStr, out, &len, &term));
    EXPECT_EQ(len, 511u);
    // Overwrites the NUL at offset 511 with an 'a' and puts a new NUL at offset 512. The run is
    // now 512 bytes long, one more than a record may have.
    put_bytes(kStr + 511, {'a', 0});
    EXPECT_FALSE(xd::sj_read_record(memory_get_ram_ptr(), kStr, out, &len, &term));
    // A string running into the end of the window ends there.
    put_bytes(0x807FFFFDu, {'x', 'y', 'z'});
    // 0x807FFFFD plus three bytes is 0x80800000, the first address past the window. The record is
    // accepted with length 3 although no terminator was stored.
    EXPECT_TRUE(xd::sj_read_record(memory_get_ram_ptr(), 0x807FFFFDu, out, &len, &term));
    EXPECT_EQ(len, 3u);
    EXPECT_FALSE(xd::sj_read_record(memory_get_ram_ptr(), 0x1F800000u, out, &len, &term)) << "scratchpad";
}

TEST(XlateRecords, CaptureWorthyStringsAreMostlyJapanese) {
    EXPECT_TRUE(xd::sj_capture_worthy(Bytes{0x82, 0xA0, 0x82, 0xA2}.data(), 4));
    EXPECT_FALSE(xd::sj_capture_worthy(Bytes{0x82, 0xA0, 0x82}.data(), 3)) << "3 bytes or fewer";
    // The record reader accepts these same two kanji as text. Capture asks for more, so a string
    // can be readable and still not be worth listing.
    EXPECT_FALSE(xd::sj_capture_worthy(Bytes{0x88, 0x9F, 0x88, 0xA0}.data(), 4)) << "no kana";
    // The two kana take 4 of the 9 bytes, just under half.
    EXPECT_FALSE(xd::sj_capture_worthy(Bytes{0x82, 0xA0, 0x82, 0xA2, 'a', 'b', 'c', 'd', 'e'}.data(), 9))
        << "common characters fill less than half";
}

class XlateDispatch : public XlateTest {
protected:
    // The table has to be on disk before init, which loads it. Text in extra is appended as
    // further TOML, so a test can add entries beside the one that turns 82A0 82A2 into "AB".
    void load_ab(const std::string &extra = "") {
        write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"AB\"\n" + extra);
        init("en");
    }
};

TEST_F(XlateDispatch, TableStringIsReplacedByACopyInTheModArena) {
    load_ab();
    put_bytes(kStr, kAiNul);
    // Registers 4 and 5 are a0 and a1, the first two argument registers of the MIPS calling
    // convention, so this stands for a guest call that passes the string twice.
    cpu_.gpr[4] = kStr;
    cpu_.gpr[5] = kStr;  // the same string twice: each register gets a copy
    dispatch();
    ASSERT_TRUE(in_ring(cpu_.gpr[4])) << std::hex << cpu_.gpr[4];
    EXPECT_EQ(cpu_.gpr[4] % 8, 0u);
    // "AB" comes out as the full-width letters 8260 and 8261, followed by the NUL the source also
    // had.
    EXPECT_EQ(guest_bytes(cpu_.gpr[4], 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
    EXPECT_EQ(guest_bytes(cpu_.gpr[5], 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
    EXPECT_NE(cpu_.gpr[4], cpu_.gpr[5]);
    EXPECT_EQ(ram_bytes(kStr, 5), kAiNul) << "the source is never changed";
    // Hits count replaced registers, not dispatches: one dispatch with two matching registers
    // gives 2.
    EXPECT_EQ(xd::g_hits.load(), 2u);

    // Passed on to the next function, the copy's address is left alone.
    const uint32_t copy = cpu_.gpr[4];
    // Clears the second copy so that a0 is the only text pointer left. The unchanged hit count
    // below then speaks for that one register.
    cpu_.gpr[5] = 0;
    dispatch();
    EXPECT_EQ(cpu_.gpr[4], copy);
    EXPECT_EQ(xd::g_hits.load(), 2u);

    // The arena is reset under the ring: the next copy takes room again.
    ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    cpu_.gpr[4] = kStr;
    dispatch();
    ASSERT_TRUE(in_ring(cpu_.gpr[4]));
    EXPECT_EQ(guest_bytes(cpu_.gpr[4], 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
    // The reset gave back the memory that held the ring. At least kRingSlots times kSlotBytes in
    // use afterwards shows that the whole ring was allocated anew, not just one slot. Writing on
    // through the old ring address would put copies into memory the arena no longer counts as
    // taken.
    EXPECT_GE(mod_memory_used, xd::kRingSlots * xd::kSlotBytes);

    // A stack far below the kernel's: nothing is replaced.
    cpu_.gpr[4] = kStr;
    // Register 29 is the stack pointer. The previous dispatch left a copy's address in a0, so a0
    // is loaded with the source again first; otherwise the final check could not tell a skipped
    // replacement from an old one.
    cpu_.gpr[29] = 0x80000FF0u;
    dispatch();
    EXPECT_EQ(cpu_.gpr[4], kStr);
}

TEST_F(XlateDispatch, CopySizeLimitTerminatorsAndControlCodes) {
    // 256 letters encode to 512 bytes, 256 letters and a "!" to 514.
    const std::string letters(256, 'x');
    // The C++ literal \\n reaches the TOML file as \n, which the parser turns into a single 0x0A
    // in the text. Each entry has its own source bytes, so each row below selects exactly one of
    // them, and two rows may share an entry while differing only in the source's terminator.
    write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"" + letters + "\"\n" +
                              "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"" + letters + "!\"\n" +
                              "[[entry]]\nsrc_hex = \"82a882aa\"\nen = \"A\\nB\"\n" +
                              "[[entry]]\nsrc_hex = \"82ac82ae\"\nen = \"A\\nB\"\nterm = \"none\"\n" +
                              "[[entry]]\nsrc_hex = \"82b082b205\"\nen = \"C\"\n");
    init("en");
    // The terminator found in RAM decides what happens to a line feed. "A\nB" with an FFFF source
    // becomes 8260, FE FF, 8261, which is 6 bytes before the FF FF; with a NUL source the line
    // feed goes and 4 bytes remain. The entry with term "none" gets a NUL even though its source
    // ended in FFFF. A source containing code 05 is replaced by default only when it ends in FFFF.
    struct Case {
        const char *name;
        Bytes source;
        bool replaced;
        Bytes copy_head;
        size_t copy_len;  // bytes before the terminator
    } cases[] = {
        {"512 bytes", {0x82, 0xA0, 0x82, 0xA2, 0}, true, {0x82, 0x98, 0x82, 0x98}, 512},
        {"513 and more", {0x82, 0xA4, 0x82, 0xA6, 0}, false, {}, 0},
        {"FFFF source: line feed kept as FFFE",
         {0x82, 0xA8, 0x82, 0xAA, 0xFF, 0xFF},
         true,
         {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF},
         6},
        {"NUL source: line feed dropped", {0x82, 0xA8, 0x82, 0xAA, 0}, true, {0x82, 0x60, 0x82, 0x61, 0}, 4},
        {"term none still ends in NUL",
         {0x82, 0xAC, 0x82, 0xAE, 0xFF, 0xFF},
         true,
         {0x82, 0x60, 0x82, 0x61, 0},
         4},
        {"a control code with NUL", {0x82, 0xB0, 0x82, 0xB2, 0x05, 0}, false, {}, 0},
        {"a control code with FFFF",
         {0x82, 0xB0, 0x82, 0xB2, 0x05, 0xFF, 0xFF},
         true,
         {0x82, 0x62, 0xFF, 0xFF},
         2},
    };
    for (const Case &c : cases) {
        // A NUL right before the string makes kStr the start of a string, whatever an earlier test
        // left in RAM.
        put_bytes(kStr - 1, {0});
        put_bytes(kStr, c.source);
        // Loaded in every round, because after a replaced case the register holds the address of
        // the previous copy.
        cpu_.gpr[4] = kStr;
        dispatch();
        if (!c.replaced) {
            EXPECT_EQ(cpu_.gpr[4], kStr) << c.name;
            continue;
        }
        ASSERT_TRUE(in_ring(cpu_.gpr[4])) << c.name;
        EXPECT_EQ(guest_bytes(cpu_.gpr[4], c.copy_head.size()), c.copy_head) << c.name;
        // This row's copy_head covers only the first 4 of 512 bytes, so the terminator is checked
        // separately at offset 512. The other replaced rows carry their terminator in copy_head.
        if (c.copy_len == 512) {
            EXPECT_EQ(guest_bytes(cpu_.gpr[4] + 512, 1), Bytes{0}) << c.name;
        }
    }
}

TEST_F(XlateDispatch, ControlCodesAreReplacedWhenAllowed) {
    // Lifts the default refusal of a NUL-terminated source with a control code, the case the
    // previous test expects to be left alone. The variable stays set across both the table load
    // and the dispatch.
    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    load_ab("[[entry]]\nsrc_hex = \"82b082b205\"\nen = \"C\"\n");
    put_bytes(kStr, {0x82, 0xB0, 0x82, 0xB2, 0x05, 0});
    cpu_.gpr[4] = kStr;
    dispatch();
    // Unset before the assertions: a failing ASSERT returns from the test at once and would leave
    // the variable set for the tests that follow.
    unsetenv("PSX_XLATE_ALLOW_NUL");
    ASSERT_TRUE(in_ring(cpu_.gpr[4]));
    EXPECT_EQ(guest_bytes(cpu_.gpr[4], 3), (Bytes{0x82, 0x62, 0x00}));
}

TEST_F(XlateDispatch, CaptureListsEachUntranslatedStringOnce) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load_ab();
    // Capture still works in the dispatches below, so the choice is made during init and kept.
    // Removing the variable here keeps it from reaching other tests.
    unsetenv("PSX_XLATE_CAPTURE");
    const Bytes untranslated = {0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8, 0};
    put_bytes(kStr - 1, {0});
    put_bytes(kStr, untranslated);
    // The second copy of the string also needs a NUL before it; without a terminator there, its
    // address could look like the middle of a longer string.
    put_bytes(kStr + 0x100 - 1, {0});
    put_bytes(kStr + 0x100, untranslated);
    cpu_.gpr[4] = kStr;
    cpu_.gpr[31] = 0x80012345u;
    dispatch(0x80011000u);
    // The byte before kStr + 2 is A6's lead neighbour 0xA4, not a terminator, so this pointer is
    // passed over. The remaining bytes would otherwise form a different, shorter string and a
    // second inventory item.
    cpu_.gpr[4] = kStr + 2;  // the middle of a string is not captured
    dispatch();
    cpu_.gpr[4] = kStr + 0x100;
    dispatch(0x80011100u);
    // Both addresses hold equal bytes and share one item, so the inventory goes by content and not
    // by place.
    ASSERT_EQ(xd::g_inv.size(), 1u);
    const xd::CapturedString &c = xd::g_inv.begin()->second;
    // The two full sightings are counted, and the address and pc come from the later one. The
    // pointer into the middle adds nothing.
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.addr, kStr + 0x100);
    EXPECT_EQ(c.pc, 0x80011100u);
    EXPECT_EQ(c.len, 6u);
    EXPECT_FALSE(c.xl);

    std::string todo(1 << 16, '\0');
    // The return value is the length of the JSON, which cuts the unused rest of the 64 KiB buffer
    // away before the search.
    todo.resize(size_t(text_xlate_debug_json("todo", todo.data(), int(todo.size()))));
    // If the string were listed twice, find would stop at the first place and rfind at the second,
    // and the positions would differ.
    EXPECT_EQ(todo.find("\"hex\":\"82a482a682a8\""), todo.rfind("\"hex\":")) << todo;
}

TEST_F(XlateDispatch, CaptureWithoutReplacementAndBothOff) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    init("jp");  // tables of a language that replaces nothing
    unsetenv("PSX_XLATE_CAPTURE");
    put_bytes(kStr - 1, {0});
    put_bytes(kStr, kAiNul);
    cpu_.gpr[4] = kStr;
    dispatch();
    EXPECT_EQ(cpu_.gpr[4], kStr);
    EXPECT_EQ(xd::g_inv.size(), 1u);
    // With "jp" nothing is replaced, so clearing the capture flag turns off the last reason for
    // the hook to work. The call counter must then stand still.
    xd::g_capture_on = false;
    const uint64_t calls = xd::g_calls.load();
    dispatch();
    EXPECT_EQ(xd::g_calls.load(), calls) << "both off: the hook returns at once";
}

TEST_F(XlateDispatch, NetplayTurnsTranslationOffWithOneLine) {
    load_ab();
    // The hook table is global. The old pointer is put back before the expectations run, so a
    // failure here cannot leave later tests in netplay.
    const auto saved = g_core_netplay_hooks.psx_netplay_active;
    g_core_netplay_hooks.psx_netplay_active = [] { return 1; };
    put_bytes(kStr, kAiNul);
    cpu_.gpr[4] = kStr;
    ::testing::internal::CaptureStderr();
    dispatch();
    // A second dispatch during the same netplay state must add no further output: the comparison
    // below is with the complete captured text, not with a part of it.
    dispatch();
    const std::string said = ::testing::internal::GetCapturedStderr();
    g_core_netplay_hooks.psx_netplay_active = saved;
    EXPECT_EQ(cpu_.gpr[4], kStr);
    EXPECT_EQ(said,
              "tessary: text translation is off during netplay: the language and tables are not part of the "
              "content agreement yet\n");
}

// The guest function receives the copy's address and prints the translation.
TEST_F(XlateDispatch, TranslatedGuestFunctionPrintsTheTranslation) {
    load_ab();
    core_test::GuestMachine m;
    m.boot();
    core_test::GuestProgram p;
    ASSERT_TRUE(core_test::load_guest_program("sjis_show", p));
    // Masking with 0x1FFFFFFF drops the segment bits and leaves the physical address, for example
    // 0x80010000 becomes 0x00010000. The RAM mask then keeps the offset inside the host buffer.
    const uint8_t *ram = memory_get_ram_ptr() + (p.load & 0x1FFFFFFFu & g_psx_ram_mask);
    // Taken after loading and before the program runs, so the registered text image holds the code
    // as loaded, without anything the guest writes later.
    std::vector<uint8_t> image(ram, ram + p.size);
    dirty_ram_register_text_image(p.load & 0x1FFFFFFFu, image.data(), p.size);
    xl_sjis_show::psx_generated_register();
    // Saved before text_attach_machine_hooks installs the real hook. The hook, the game tables and
    // the reference image are all global state, and all three are reset after the run.
    const auto saved = g_core_text_hooks.text_xlate_on_dispatch;
    text_attach_machine_hooks();
    m.start(p);
    m.run_dispatched(p.entry);
    g_core_text_hooks.text_xlate_on_dispatch = saved;
    psx_dispatch_register_game_tables(nullptr);
    text_ref_image = nullptr;
    // shown_ptr shows which address the guest function was given, and shown holds the bytes it
    // read through it. Together they prove that the replaced register reached translated code.
    EXPECT_TRUE(in_ring(core_test::ram_word(p.symbol("shown_ptr"))));
    EXPECT_EQ(ram_bytes(p.symbol("shown"), 5), (Bytes{0x82, 0x60, 0x82, 0x61, 0x00}));
}

}  // namespace
