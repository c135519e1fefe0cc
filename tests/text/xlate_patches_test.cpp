// Fixed-address patches: glyph labels, in-place messages and separators
// written at the 512th dispatches once their expected bytes stand in RAM,
// re-armed after a state restore; VRAM patches at uploads and on the
// "vpatch" command; the debug report's lists.

#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"
#include "text/text_xlate_debug.h"
#include "xlate_test_util.h"

namespace {

using namespace xlate_test;
using Bytes = std::vector<uint8_t>;

// Returns an empty string when the command reports nothing or a length that does not fit. The
// reported length can exceed the buffer, as the bounds test at the end of this file shows, so it
// must be checked before it is used as a size. A null cmd selects the stats report.
std::string debug(const char *cmd) {
    std::string out(1 << 20, '\0');
    const int n = text_xlate_debug_json(cmd, out.data(), int(out.size()));
    out.resize(n > 0 && size_t(n) < out.size() ? size_t(n) : 0);
    return out;
}

class XlatePatches : public XlateTest {};

// The first source has 9 bytes, so 8 are usable: four letters fit, the E is cut and the odd last
// byte EE stays. The second has width 8 for two letters, so 4 bytes of text are followed by two
// full-width spaces. Letters are stored low byte first, A as 60 82.
TEST_F(XlatePatches, GlyphLabelsFillTheirEvenWidth) {
    write_table("a.toml", R"(
[[glyph_label]]
addr = 0x80030000
src_hex = "889f88a0889f88a0ee"
en = "ABCDE"
[[glyph_label]]
addr = 0x80030020
src_hex = "889f88a0"
width = 8
en = "AB"
[[glyph_label]]
addr = 0x80030040
src_hex = "889f"
en = "waits for its bytes"
)");
    init("en");
    put_bytes(0x80030000u, {0x88, 0x9F, 0x88, 0xA0, 0x88, 0x9F, 0x88, 0xA0, 0xEE});
    put_bytes(0x80030020u, {0x88, 0x9F, 0x88, 0xA0, 0x11, 0x22, 0x33, 0x44});
    dispatch_through_next_pass();
    EXPECT_EQ(ram_bytes(0x80030000u, 9), (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x63, 0x82, 0xEE}));
    EXPECT_EQ(ram_bytes(0x80030020u, 8), (Bytes{0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 0x40, 0x81}));
    // Only the third label still waits, as its source bytes are not in RAM yet.
    EXPECT_EQ(xd::g_glyph_pending.load(), 1);

    // Written once: later passes leave the place alone.
    put_bytes(0x80030000u, {0x88, 0x9F, 0x88, 0xA0, 0x88, 0x9F, 0x88, 0xA0, 0xEE});
    // The original bytes are back, yet nothing happens: a finished label is not compared again.
    dispatch_through_next_pass();
    EXPECT_EQ(ram_bytes(0x80030000u, 2), (Bytes{0x88, 0x9F}));
    // The third label is written once its bytes arrive.
    put_bytes(0x80030040u, {0x88, 0x9F});
    dispatch_through_next_pass();
    // The source is 2 bytes wide, so only the first letter of the long text fits: w is 8297,
    // stored as 97 82.
    EXPECT_EQ(ram_bytes(0x80030040u, 2), (Bytes{0x97, 0x82})) << "w";
    EXPECT_EQ(xd::g_glyph_pending.load(), 0);
    const std::string glyph = debug("glyph");
    // The report gives the width from the table, 9, not the 8 bytes that were written.
    EXPECT_NE(glyph.find("{\"addr\":\"80030000\",\"width\":9,\"patched\":true,\"en\":\"ABCDE\"}"),
              std::string::npos)
        << glyph;
}

TEST_F(XlatePatches, SeparatorsAndMessagesWaitForTheirBytesAtThe512thDispatch) {
    write_table("a.toml", R"(
[[msg_sep]]
addr = 0x80031000
[[entry]]
src_hex = "889f88a0889f88a0889f"
en = "ABC"
term = "ffff"
ram_addr = 0x80032000
[[entry]]
src_hex = "88a188a288a388a488a5"
en = "ABC"
term = "none"
ram_addr = 0x80032100
[[entry]]
src_hex = "88a688a7"
en = "ABC"
ram_addr = 0x80032200
)");
    init("en");
    // This pass finds none of the expected bytes and changes nothing, but it brings the dispatch
    // counter to a known point. From here the next pass comes after exactly 512 dispatches, which
    // the loop of 511 relies on.
    dispatch_through_next_pass();
    put_bytes(0x80031000u, {0x40, 0x81});
    // The 77 bytes after each source are markers. They show how far a patch writes past the source
    // it replaces.
    put_bytes(0x80032000u, {0x88, 0x9F, 0x88, 0xA0, 0x88, 0x9F, 0x88, 0xA0, 0x88, 0x9F, 0x77, 0x77});
    put_bytes(0x80032100u, {0x88, 0xA1, 0x88, 0xA2, 0x88, 0xA3, 0x88, 0xA4, 0x88, 0xA5, 0x77});
    put_bytes(0x80032200u, {0x88, 0xA6, 0x88, 0xA7, 0x77, 0x77});
    for (int i = 0; i < 511; ++i) dispatch();
    EXPECT_EQ(ram_bytes(0x80031000u, 2), (Bytes{0x40, 0x81})) << "not before the 512th dispatch";
    dispatch();
    EXPECT_EQ(ram_bytes(0x80031000u, 2), (Bytes{0xFF, 0xFF}));
    // The source has 10 bytes: 6 for ABC, then two full-width spaces to fill it. The FFFF goes
    // behind the source, over both markers.
    EXPECT_EQ(ram_bytes(0x80032000u, 12),
              (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF}));
    // Without a terminator there is no padding either: after 6 bytes of text the source's last two
    // characters and the marker stay.
    EXPECT_EQ(ram_bytes(0x80032100u, 11),
              (Bytes{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x88, 0xA4, 0x88, 0xA5, 0x77}))
        << "term none: the text alone";
    // ABC needs 6 bytes but the source has 4, so C is cut. The NUL lands at offset 4 and the
    // marker at offset 5 survives.
    EXPECT_EQ(ram_bytes(0x80032200u, 6), (Bytes{0x60, 0x82, 0x61, 0x82, 0x00, 0x77}))
        << "cut at the source's length, then NUL";
    EXPECT_EQ(xd::g_msg_sep_pending.load(), 0);
    EXPECT_EQ(xd::g_msg_inplace_pending.load(), 0);

    // A restore brings the old bytes back: every place is patched again.
    put_bytes(0x80031000u, {0x40, 0x81});
    put_bytes(0x80032200u, {0x88, 0xA6, 0x88, 0xA7, 0x77, 0x77});
    dispatch_through_next_pass();
    EXPECT_EQ(ram_bytes(0x80031000u, 2), (Bytes{0x40, 0x81})) << "done stays done until re-armed";
    // Re-arming alone writes nothing; the bytes change in the pass that follows. A place is still
    // compared first, so it is patched only if the restored RAM holds the expected bytes.
    text_xlate_after_restore();
    dispatch_through_next_pass();
    EXPECT_EQ(ram_bytes(0x80031000u, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(ram_bytes(0x80032200u, 6), (Bytes{0x60, 0x82, 0x61, 0x82, 0x00, 0x77}));
}

// The first label would end at 0x80800002, two bytes past the window. For the second, 0x80010000
// plus 0xFFFFFFFF wraps to 0x8000FFFF in 32 bits, so a range check on the sum alone would let it
// through. The separator lies in the scratchpad, not in RAM.
TEST_F(XlatePatches, PlacesOutsideTheRamWindowStayPending) {
    write_table("a.toml", R"(
[[glyph_label]]
addr = 0x807FFFFE
src_hex = "889f"
width = 4
en = "A"
[[glyph_label]]
addr = 0x80010000
src_hex = "889f"
width = 0xFFFFFFFF
en = "A"
[[msg_sep]]
addr = 0x1F800000
)");
    init("en");
    // The source bytes are really there for both labels, so the range is what keeps them pending,
    // not a failed comparison.
    put_bytes(0x807FFFFEu, {0x88, 0x9F});
    put_bytes(0x80010000u, {0x88, 0x9F});
    dispatch_through_next_pass();
    EXPECT_EQ(xd::g_glyph_pending.load(), 2);
    EXPECT_EQ(xd::g_msg_sep_pending.load(), 1);
    EXPECT_EQ(ram_bytes(0x80010000u, 2), (Bytes{0x88, 0x9F}));
}

// Writes each value low byte first, the order the patch tables use: 0x1234 becomes "3412". The
// buffer holds four digits and the NUL.
std::string halfwords_hex(int n, uint16_t v) {
    std::string s;
    char h[5];
    for (int i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02x%02x", v & 0xFF, v >> 8);
        s += h;
    }
    return s;
}

void fill_vram(int x, int y, int w, int h, uint16_t v) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) gr_vram_write(x + i, y + j, v);
}

// The first patch covers x 8 to 23 and lies inside the 64 by 64 upload. The second covers x 60 to
// 67 and crosses its right edge, so it waits for an upload that contains it whole.
TEST_F(XlatePatches, VramPatchesInsideAnUploadAndOnRequest) {
    gpu_init();
    write_table("a.toml", "[[vram_patch]]\nx = 8\ny = 8\nw = 16\nh = 16\nsrc_hex = \"" +
                              halfwords_hex(256, 0x1111) + "\"\nen_hex = \"" + halfwords_hex(256, 0x2222) +
                              "\"\n" + "[[vram_patch]]\nx = 60\ny = 8\nw = 8\nh = 8\nsrc_hex = \"" +
                              halfwords_hex(64, 0x3333) + "\"\nen_hex = \"" + halfwords_hex(64, 0x4444) +
                              "\"\n");
    init("en");
    fill_vram(8, 8, 16, 16, 0x1111);
    fill_vram(60, 8, 8, 8, 0x3333);
    EXPECT_EQ(text_xlate_vram_upload(0, 0, 64, 64), 1);
    EXPECT_EQ(gr_vram_read(8, 8), 0x2222);
    // The last pixel of the patch, 8 + 16 - 1 in both directions, so the whole rectangle was
    // written.
    EXPECT_EQ(gr_vram_read(23, 23), 0x2222);
    EXPECT_EQ(gr_vram_read(60, 8), 0x3333) << "reaches past the upload";
    // The area now holds 0x2222 and not the source pixels, so a repeated upload notice does not
    // count or write the patch again.
    EXPECT_EQ(text_xlate_vram_upload(0, 0, 64, 64), 0) << "the pixels no longer match";

    fill_vram(8, 8, 16, 16, 0x1111);
    fill_vram(9, 9, 1, 1, 0x1112);
    // The 1 is the second patch, which fits into this full-size upload. The first is refused for
    // the single pixel 0x1112, and its other pixels stay 0x1111.
    EXPECT_EQ(text_xlate_vram_upload(0, 0, 1024, 512), 1) << "one pixel off: left alone";
    EXPECT_EQ(gr_vram_read(8, 8), 0x1111);
    const std::string v = debug("vpatch");
    // applied_now covers this command only, while applied counts over the whole session. Neither
    // area matches at this moment: one has the odd pixel, the other is already replaced.
    EXPECT_EQ(v,
              "{\"applied_now\":0,\"patches\":[{\"x\":8,\"y\":8,\"w\":16,\"h\":16,\"applied\":1},"
              "{\"x\":60,\"y\":8,\"w\":8,\"h\":8,\"applied\":1}]}");

    // Repairing the one pixel is enough, because the refused patch left the rest of the area
    // untouched.
    fill_vram(9, 9, 1, 1, 0x1111);
    fill_vram(60, 8, 8, 8, 0x3333);
    EXPECT_EQ(debug("vpatch").rfind("{\"applied_now\":2,", 0), 0u) << "vpatch applies both";
    EXPECT_EQ(gr_vram_read(60, 8), 0x4444);
}

TEST_F(XlatePatches, TodoShrinksWhenAReloadTranslatesAString) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    init("en");
    unsetenv("PSX_XLATE_CAPTURE");
    const Bytes a = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0}, b = {0x82, 0xA6, 0x82, 0xA8, 0x82, 0xAA, 0};
    // The byte before each string must be a NUL for capture to take it as a start; 0x8005FFFF is
    // the one before the first.
    put_bytes(0x8005FFFFu, {0});
    put_bytes(0x80060000u, a);
    put_bytes(0x80060100u - 1, {0});
    put_bytes(0x80060100u, b);
    cpu_.gpr[4] = 0x80060000u;
    cpu_.gpr[5] = 0x80060100u;
    dispatch();
    // Each listed string has one "hash" field, so counting these gives the number of strings in a
    // report.
    const auto count = [](const std::string &list) {
        size_t n = 0;
        for (size_t at = list.find("\"hash\""); at != std::string::npos; at = list.find("\"hash\"", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(debug("todo")), 2u);
    write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"now translated\"\n");
    EXPECT_EQ(debug("reload"), "{\"reloaded\":true,\"entries\":1}");
    const std::string todo = debug("todo"), all = debug("all");
    EXPECT_EQ(count(todo), 1u);
    EXPECT_NE(todo.find("\"hex\":\"82a682a882aa\""), std::string::npos) << todo;
    EXPECT_EQ(count(all), 2u);
    EXPECT_NE(all.find("\"xl\":true,\"hex\":\"82a082a282a4\""), std::string::npos) << all;
}

TEST_F(XlatePatches, DebugOutputIsBoundedAndStaysWhole) {
    init("en");
    // A null buffer or a size of 0 gives 0, and nothing may be written in either case.
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);
    char small[16];
    EXPECT_EQ(text_xlate_debug_json("stats", small, 0), 0);
    const int need = text_xlate_debug_json(nullptr, small, int(sizeof small));
    // The return value is the length the report needs, not the length written, so a caller detects
    // truncation by a result not below the buffer size. The text that was written is still ended
    // by a NUL inside the 16 bytes.
    EXPECT_GE(need, int(sizeof small)) << "too small for the stats object";
    EXPECT_LT(std::strlen(small), sizeof small);
    const std::string stats = debug(nullptr);
    // apply is false although the language is "en", since no table was loaded and there is nothing
    // to replace.
    EXPECT_EQ(stats.rfind("{\"lang\":\"en\",\"apply\":false,\"capture\":false,\"table_entries\":0,", 0), 0u)
        << stats;

    // Labels are listed while whole ones fit.
    std::string table;
    // Each label takes more than 200 characters in the report, so 50 of them are far more than the
    // 1200-byte buffer below can hold. The address is written in decimal, which TOML reads as the
    // same integer.
    for (int i = 0; i < 50; ++i)
        table += "[[glyph_label]]\naddr = " + std::to_string(0x80030000 + 16 * i) +
                 "\nsrc_hex = \"889f\"\nen = \"" + std::string(200, 'q') + "\"\n";
    write_table("a.toml", table);
    debug("reload");
    char buf[1200];
    const int n = text_xlate_debug_json("glyph", buf, int(sizeof buf));
    ASSERT_GT(n, 0);
    // Unlike stats, this list stays below the buffer size by leaving labels out.
    ASSERT_LT(n, int(sizeof buf));
    const std::string listed(buf, size_t(n));
    EXPECT_EQ(listed.back(), ']');
    // The end must be a closed label object and a closed array, so the cut falls between labels
    // and the JSON can still be parsed.
    EXPECT_EQ(listed.substr(listed.size() - 2), "}]");
}

}  // namespace
