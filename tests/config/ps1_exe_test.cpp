// PS-X EXE parsing: header and image checks, little-endian fields, the analysis guard, the
// text-size bound and file errors.

#include "config/ps1_exe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Tessary::PS1Executable;
using Tessary::PS1ExeHeader;
using Tessary::PS1ExeParser;

// Builds a PS-X EXE file image: a header with the given fields and a text
// image of `text_bytes` bytes filled with a non-zero pattern.
struct ExeBuilder {
    // The defaults already form a valid image: pc equals load, so the entry lies inside the
    // 0x1000-byte text. A case therefore sets only the fields it is about.
    std::uint32_t pc = 0x80010000;
    std::uint32_t load = 0x80010000;
    std::uint32_t text_size = 0x1000;
    std::uint32_t bss = 0;
    std::uint32_t bss_size = 0;
    // At most 8 bytes reach the header; a shorter string leaves the rest of the magic field as
    // PS1ExeHeader initialised it.
    const char* magic = "PS-X EXE";
    bool guard = false;
    std::uint32_t guard_word = 0;
    // Bytes of image actually written (defaults to text_size).
    std::int64_t text_bytes = -1;
    // Image bytes from this offset on are zero (defaults to none).
    std::int64_t zero_from = -1;

    PS1ExeHeader header() const {
        PS1ExeHeader h;
        // The length is capped at both ends: "ELF" copies 3 bytes instead of reading past the
        // literal, and a longer string cannot spill beyond the 8-byte field. The terminator is not
        // copied.
        std::memcpy(h.bytes.data(), magic, std::strlen(magic) < 8 ? std::strlen(magic) : 8);
        h.set_word(0x10, pc);
        h.set_word(0x18, load);
        h.set_word(0x1C, text_size);
        h.set_word(0x28, bss);
        h.set_word(0x2C, bss_size);
        if (guard) {
            // The mark at 0x7E0 and its word at 0x7E8 both lie inside the 2048-byte header, so
            // adding a guard changes neither the file length nor the image bytes.
            std::memcpy(h.bytes.data() + 0x7E0, "TSRYGRD1", 8);
            h.set_word(0x7E8, guard_word);
        }
        return h;
    }

    std::vector<std::uint8_t> file() const {
        const PS1ExeHeader h = header();
        std::vector<std::uint8_t> out(h.bytes.begin(), h.bytes.end());
        const std::size_t n = text_bytes >= 0 ? static_cast<std::size_t>(text_bytes) : text_size;
        for (std::size_t i = 0; i < n; ++i) {
            // The index counts from the start of the image, not of the file, so zero_from = 0xF00
            // clears file offsets from 0x1700 on.
            const bool zero = zero_from >= 0 && i >= static_cast<std::size_t>(zero_from);
            // i % 0xE0 is at most 0xDF, so the pattern runs from 0x11 to 0xF0 and is never zero.
            // The BSS cases depend on this, because only non-zero bytes count as an overlap.
            out.push_back(zero ? 0 : static_cast<std::uint8_t>(0x11 + i % 0xE0));
        }
        return out;
    }
};

struct ParseCase {
    const char* name;
    ExeBuilder exe;
    bool ok;
    std::string message;  // expected error text (also on success: a warning or "")
};

// All three arguments have the same type, so a swapped order still compiles: entry point, load
// address, text size.
ExeBuilder with(std::uint32_t pc, std::uint32_t load, std::uint32_t size) {
    ExeBuilder b;
    b.pc = pc;
    b.load = load;
    b.text_size = size;
    return b;
}

std::vector<ParseCase> parse_cases() {
    std::vector<ParseCase> cases;
    // The builder is taken by value, so a block can add a case, change its builder further and add
    // it again without altering the earlier row.
    auto add = [&](const char* name, ExeBuilder b, bool ok, std::string msg) {
        cases.push_back({name, b, ok, std::move(msg)});
    };

    add("smallest image", with(0x80010000, 0x80010000, 4), true, "");
    {
        ExeBuilder b = with(0x80010000, 0x80010000, 4);
        // 2048 + 3 = 2051 misses the minimum of a header plus one word, so the length error is
        // expected rather than the mismatch with text_size.
        b.text_bytes = 3;
        add("buffer one byte short", b, false, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
    }
    {
        ExeBuilder b = with(0x80010000, 0x80010000, 4);
        b.text_bytes = 5;
        add("one byte too long", b, false,
            "File size mismatch: header specifies 2052 bytes total (2048 + 4), got 2053");
    }
    {
        ExeBuilder b = with(0x80010000, 0x80010000, 0x1000);
        // 0xFFC is 4092, one word less than the header's 4096, which gives 2048 + 4092 = 6140
        // bytes in the file.
        b.text_bytes = 0xFFC;
        add("image shorter than header says", b, false,
            "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6140");
    }
    {
        ExeBuilder b;
        b.magic = "PS-X EXF";
        add("wrong magic", b, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'");
    }
    {
        ExeBuilder b;
        b.magic = "ELF";
        add("short magic stops at NUL", b, false, "Invalid magic identifier. Expected 'PS-X EXE', got 'ELF'");
    }
    {
        ExeBuilder b;
        // The literal is split because a hex escape takes every hex digit that follows: joined up,
        // the E of "EXE" would become part of \x1b. The two pieces together make exactly 8 bytes.
        b.magic =
            "PS\nX\x1b"
            "EXE";
        add("control bytes in magic", b, false,
            "Invalid magic identifier. Expected 'PS-X EXE', got 'PS?X?EXE'");
    }
    const std::string bad_load =
        ". Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or "
        "KSEG1 0xA0000000-0xA07FFFFF";
    // The first address after the window. pc is just as invalid here, so the expected text also
    // fixes that the load address is reported before the entry point.
    add("load past 8 MiB", with(0x80800000, 0x80800000, 4), false,
        "Invalid load address 0x80800000" + bad_load);
    add("load in KSEG2", with(0xC0000000, 0xC0000000, 4), false,
        "Invalid load address 0xC0000000" + bad_load);
    add("load in BIOS ROM", with(0xBFC00000, 0xBFC00000, 4), false,
        "Invalid load address 0xBFC00000" + bad_load);
    add("load in scratchpad", with(0x1F800000, 0x1F800000, 4), false,
        "Invalid load address 0x1F800000" + bad_load);
    {
        // Header checks come before the size check, so a short image is enough.
        ExeBuilder b = with(0x80010000, 0x80010000, 0);
        // Four bytes bring the file to the 2052-byte minimum, so the length check passes and the
        // header's own fields decide the result.
        b.text_bytes = 4;
        add("zero text size", b, false, "Invalid file size: 0 bytes");
        b.text_size = 0x800004;
        // This text would overrun the window even from the base of KSEG0, so the case also fixes
        // that the size limit is reported before the region overflow.
        b.pc = b.load = 0x80000000;
        add("text size past 8 MiB", b, false,
            "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)");
    }
    // 0x807F0000 + 0x20000 = 0x80810000. Start and size are each acceptable alone; only their sum
    // crosses the end of RAM.
    add("region overflows KSEG0", with(0x807F0000, 0x807F0000, 0x20000), false,
        "Load region overflows RAM: 0x807F0000-0x80810000 (beyond 0x80800000)");
    add("region overflows KUSEG", with(0x007FFFFC, 0x007FFFFC, 8), false,
        "Load region overflows RAM: 0x007FFFFC-0x00800004 (beyond 0x00800000)");
    // 0x807FFFFC + 4 equals the limit 0x80800000. The end is exclusive, so this last word is still
    // allowed.
    add("region ends exactly at RAM end", with(0x807FFFFC, 0x807FFFFC, 4), true, "");
    // The load address is a valid KSEG1 one, and 0xBFC00000 is in KSEG1 too, so what fails is the
    // RAM window and not the segment match.
    add("entry in BIOS ROM", with(0xBFC00000, 0xA0010000, 4), false,
        "Invalid entry point 0xBFC00000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)");
    add("entry past 8 MiB", with(0x80900000, 0x80010000, 4), false,
        "Invalid entry point 0x80900000. Must be in main RAM (KUSEG, KSEG0 or KSEG1)");
    // Both addresses name the same physical byte 0x10000, yet the image is refused: the comparison
    // is by segment, not by physical address.
    add("entry and load in two segments", with(0x80010000, 0x00010000, 4), false,
        "Entry point 0x80010000 (KSEG0) and load address 0x00010000 (KUSEG) are in different "
        "segments; an image has one link segment");
    add("KSEG1 image", with(0xA0010000, 0xA0010000, 4), true, "");
    // An entry outside the image is not an error. Parsing succeeds and the warning comes back
    // through the error string, so a non-empty string alone does not mean failure.
    add("entry beyond image warns", with(0x80020000, 0x80010000, 0x8000), true,
        "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80018000). This "
        "may indicate overlay-based loading.");
    // 0x80010000 + 0x8000 = 0x80018000 is the first byte after the image, so an entry there
    // already counts as outside.
    add("entry at image end warns", with(0x80018000, 0x80010000, 0x8000), true,
        "Warning: Entry point 0x80018000 is outside loaded range [0x80010000, 0x80018000). This "
        "may indicate overlay-based loading.");
    add("entry below image warns", with(0x8000FFFC, 0x80010000, 0x8000), true,
        "Warning: Entry point 0x8000FFFC is outside loaded range [0x80010000, 0x80018000). This "
        "may indicate overlay-based loading.");
    {
        ExeBuilder b = with(0x80010000, 0x80010000, 0x1000);
        b.bss = 0x80010F00;
        b.bss_size = 0x100;
        // The BSS starts at image offset 0xF00 and covers its last 0x100 bytes, which are all zero
        // here, so clearing them would lose nothing.
        b.zero_from = 0xF00;
        add("BSS over zero tail of image", b, true, "");
        // Moving the zeros up by one byte leaves offset 0xF00 at 0x11 + 0x20 = 0x31, and a single
        // non-zero byte under the BSS is enough to refuse the image.
        b.zero_from = 0xF01;
        add("BSS over non-zero byte", b, false,
            "BSS section [0x80010F00, 0x80011000) overlaps non-zero code/data [0x80010000, "
            "0x80011000)");
        b.bss = 0x00010F00;  // KUSEG alias of the same physical bytes
        add("BSS alias over non-zero byte", b, false,
            "BSS section [0x00010F00, 0x00011000) overlaps non-zero code/data [0x80010000, "
            "0x80011000)");
    }
    {
        ExeBuilder b = with(0x80010000, 0x80010000, 0x1000);
        // 0x8000FF00 + 0x200 = 0x80010100, so the BSS starts below the image and runs 0x100 bytes
        // into it.
        b.bss = 0x8000FF00;
        b.bss_size = 0x200;
        add("BSS below image", b, false,
            "BSS section [0x8000FF00, 0x80010100) begins before code [0x80010000, 0x80011000)");
        // The BSS now begins at the image's exclusive end, so the two touch but share no byte.
        b.bss = 0x80011000;
        add("BSS right after image", b, true, "");
        b.bss_size = 0;
        b.bss = 0x00001000;
        add("empty BSS is not checked", b, true, "");
    }
    return cases;
}

TEST(PS1ExeParserTest, HeaderAndImageChecks) {
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::vector<std::uint8_t> file = c.exe.file();
        const auto exe = PS1ExeParser::parse_buffer(file, error);
        // The error text is compared on success as well, so an unexpected warning fails the case
        // just as a wrong message does.
        EXPECT_EQ(exe.has_value(), c.ok);
        EXPECT_EQ(error, c.message);
        if (exe) {
            EXPECT_EQ(exe->code, std::vector<std::uint8_t>(file.begin() + 2048, file.end()));
            EXPECT_EQ(exe->exe_header.pc(), c.exe.pc);
            EXPECT_EQ(exe->exe_header.load_address(), c.exe.load);
            EXPECT_EQ(exe->exe_header.text_size(), c.exe.text_size);
            EXPECT_EQ(exe->guard_bytes, 0u);
        }
    }
}

TEST(PS1ExeParserTest, ValidateChecksImageLength) {
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(with(0x80010000, 0x80010000, 0x100).file(), error);
    ASSERT_TRUE(exe);
    // Parsing has already accepted the image; dropping one byte afterwards shows that validate()
    // compares the code length with the header again. Code that edits one must keep the other in
    // step.
    exe->code.pop_back();
    EXPECT_FALSE(exe->validate(error));
    EXPECT_EQ(error, "Code data size mismatch: header specifies 256 bytes, got 255");
}

TEST(PS1ExeParserTest, HeaderAccessorsReadLittleEndianFields) {
    PS1ExeHeader h;
    // Each byte holds the low 8 bits of its own offset, so a wrong offset or byte order shows in
    // the value: the word at 0x10 reads 0x13121110.
    for (std::size_t i = 0; i < h.bytes.size(); ++i) h.bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(h.pc(), 0x13121110u);
    EXPECT_EQ(h.gp(), 0x17161514u);
    EXPECT_EQ(h.load_address(), 0x1B1A1918u);
    EXPECT_EQ(h.text_size(), 0x1F1E1D1Cu);
    EXPECT_EQ(h.data_address(), 0x23222120u);
    EXPECT_EQ(h.data_size(), 0x27262524u);
    EXPECT_EQ(h.bss_address(), 0x2B2A2928u);
    EXPECT_EQ(h.bss_size(), 0x2F2E2D2Cu);
    EXPECT_EQ(h.stack_base(), 0x33323130u);
    EXPECT_EQ(h.stack_offset(), 0x37363534u);
}

TEST(PS1ExeParserTest, GuardBytes) {
    struct Case {
        bool magic;
        std::uint32_t word;
        std::uint32_t text_size;
        std::uint32_t expected;
    };
    // The guard must be a non-zero multiple of 4, at most 4096, with a word of image after it:
    // 0x100 needs 0x104 bytes. In the 0xFFFFFFFC row, adding 4 would wrap to 0 in 32 bits, so that
    // word must not pass as a small one.
    const Case cases[] = {
        {true, 0x100, 0x100, 0},  // image must hold the guard plus one word
        {true, 0x100, 0x103, 0},
        {true, 0x100, 0x104, 0x100},  // smallest image that can hold it
        {true, 0x100, 0x1000, 0x100},
        {true, 0x102, 0x1000, 0},  // not a multiple of 4
        {true, 0, 0x1000, 0},
        {true, 4, 0x1000, 4},
        {true, 4096, 0x2000, 4096},
        {true, 4100, 0x2000, 0},  // above 4096
        {true, 0xFFFFFFFC, 0xFFFFFFFF, 0},
        {false, 0x100, 0x1000, 0},  // the word means nothing without the magic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "magic=" << c.magic << " word=0x" << std::hex << c.word << " size=0x" << c.text_size);
        ExeBuilder b = with(0x80010000, 0x80010000, 0x1000);
        b.guard = c.magic;
        b.guard_word = c.word;
        // The size is passed separately from the header, whose own text_size stays 0x1000 in every
        // row. Odd sizes such as 0x103 can be tried this way without building a file.
        EXPECT_EQ(Tessary::decode_analysis_guard_bytes(b.header(), c.text_size), c.expected);
    }

    // The parser applies the same rule to the image it reads.
    std::string error;
    ExeBuilder b = with(0x80010000, 0x80010000, 0x1000);
    b.guard = true;
    b.guard_word = 0x100;
    auto exe = PS1ExeParser::parse_buffer(b.file(), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->guard_bytes, 0x100u);
    // 0x100 bytes leave no room for the guard plus a word. The file still parses; only the guard
    // is dropped.
    b.text_size = 0x100;
    exe = PS1ExeParser::parse_buffer(b.file(), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->guard_bytes, 0u);
}

TEST(PS1ExeParserTest, StaticAnalysisBound) {
    struct Case {
        const char* name;
        std::uint32_t pc;
        std::uint32_t bound;
        bool ok;
        std::uint32_t size_after;
        std::string message;
    };
    // The image is 0x1800 bytes, which rounds up to 0x2000 in 4 KiB pages. That one larger bound
    // is accepted and leaves the image as it is. For the RAM rows, 0x80010000 + 0x7F0000 ends
    // exactly at 0x80800000, and 4 more bytes go past it.
    const Case cases[] = {
        {"page-rounded reservation", 0x80010000, 0x2000, true, 0x1800, ""},
        {"larger, not the reservation", 0x80010000, 0x1C00, false, 0x1800,
         "game.text_size 0x1C00 exceeds PS-X EXE size 0x1800 and is not its canonical page-rounded "
         "reservation"},
        {"two pages past", 0x80010000, 0x3000, false, 0x1800,
         "game.text_size 0x3000 exceeds PS-X EXE size 0x1800 and is not its canonical page-rounded "
         "reservation"},
        {"same size", 0x80010000, 0x1800, true, 0x1800, ""},
        {"truncated to a page", 0x80010000, 0x1000, true, 0x1000, ""},
        {"truncated off a page", 0x80010000, 0x1400, false, 0x1800,
         "truncated game.text_size 0x1400 must be 4 KiB page-aligned"},
        {"zero", 0x80010000, 0, false, 0x1800, "game.text_size must be nonzero"},
        {"unaligned", 0x80010000, 0x1802, false, 0x1800, "game.text_size 0x1802 is not instruction-aligned"},
        {"past RAM", 0x80010000, 0x7F0004, false, 0x1800, "game.text_size 0x7F0004 extends past PS1 RAM"},
        {"bound reaching RAM end passes the RAM check", 0x80010000, 0x7F0000, false, 0x1800,
         "game.text_size 0x7F0000 exceeds PS-X EXE size 0x1800 and is not its canonical "
         "page-rounded reservation"},
        {"entry cut off", 0x80011000, 0x1000, false, 0x1800,
         "game.text_size 0x1000 excludes entry_pc 0x80011000"},
        {"entry outside image", 0x80012000, 0x2000, false, 0x1800,
         "game.text_size 0x2000 excludes entry_pc 0x80012000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExeBuilder b = with(c.pc, 0x80010000, 0x1800);
        b.guard = true;
        b.guard_word = 0x100;
        std::string error;
        auto exe = PS1ExeParser::parse_buffer(b.file(), error);
        ASSERT_TRUE(exe);
        // The bound is applied to the executable in place, so the full image is copied first for
        // the prefix comparison below.
        const std::vector<std::uint8_t> original = exe->code;
        // The row with pc 0x80012000 parses with a warning because the image ends at 0x80011800;
        // left in place, that text could be mistaken for the result of the bound.
        error.clear();
        EXPECT_EQ(Tessary::apply_static_analysis_bound(*exe, c.bound, error), c.ok);
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(exe->exe_header.text_size(), c.size_after);
        // Fatal on purpose: std::equal below reads as many bytes from the original as the code now
        // holds, so the size must be known first.
        ASSERT_EQ(exe->code.size(), c.size_after);
        EXPECT_TRUE(std::equal(exe->code.begin(), exe->code.end(), original.begin()));
        // Narrowing to 0x1000 drops the guard although 0x104 bytes would still fit, while a
        // refused bound leaves it at 0x100.
        EXPECT_EQ(exe->guard_bytes, c.size_after == 0x1800 ? 0x100u : 0u);
    }

    // Narrowing needs the whole image in hand.
    std::string error;
    auto exe = PS1ExeParser::parse_buffer(with(0x80010000, 0x80010000, 0x1800).file(), error);
    ASSERT_TRUE(exe);
    // The payload now equals the requested bound, but the header still says 0x1800. The call must
    // refuse instead of taking the image as already narrowed.
    exe->code.resize(0x1000);
    EXPECT_FALSE(Tessary::apply_static_analysis_bound(*exe, 0x1000, error));
    EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 4096 bytes, header is 6144");
}

class PS1ExeFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests running at the same time out of each other's
        // files. The directory is emptied first, since process ids are reused and an old run may
        // have left files.
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("ps1_exe_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path write(const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path p = dir_ / name;
        // Binary mode keeps 0x0A bytes from being translated on platforms that do so. The stream
        // closes when the function returns, so the caller reads a complete file.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    std::filesystem::path dir_;
};

TEST_F(PS1ExeFileTest, ReadsFilesAndReportsFileErrors) {
    std::string error;
    const std::filesystem::path missing = dir_ / "missing.exe";
    EXPECT_FALSE(PS1ExeParser::parse_file(missing, error));
    EXPECT_EQ(error, "Failed to open file: " + missing.string());
    error.clear();
    // A directory can exist and still not be readable as a file; it must give the same message as
    // a missing path.
    EXPECT_FALSE(PS1ExeParser::parse_file(dir_, error));
    EXPECT_EQ(error, "Failed to open file: " + dir_.string());

    ExeBuilder b = with(0x80010000, 0x80010000, 4);
    b.text_bytes = 3;
    error.clear();
    EXPECT_FALSE(PS1ExeParser::parse_file(write("short.exe", b.file()), error));
    EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

    b.text_bytes = 4;
    error.clear();
    const auto exe = PS1ExeParser::parse_file(write("ok.exe", b.file()), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(error, "");
    // These are the first four values of the builder's pattern, so the image starts right after
    // the header with no byte lost or shifted.
    EXPECT_EQ(exe->code, (std::vector<std::uint8_t>{0x11, 0x12, 0x13, 0x14}));

    // A file larger than any valid image gets the verdict the whole file
    // would get: its header is judged first, then its size.
    b = with(0x80000000, 0x80000000, 0x800000);
    b.text_bytes = 0x800001;
    error.clear();
    EXPECT_FALSE(PS1ExeParser::parse_file(write("huge.exe", b.file()), error));
    EXPECT_EQ(error,
              "File size mismatch: header specifies 8390656 bytes total (2048 + 8388608), got "
              "8390657");
    b.magic = "XXXXXXXX";
    error.clear();
    EXPECT_FALSE(PS1ExeParser::parse_file(write("huge-bad.exe", b.file()), error));
    EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'XXXXXXXX'");
}

}  // namespace
