// mkpsexe: the PS-X EXE it writes for a hand-made ELF, the guard option,
// and its refusals of input it cannot wrap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/ps1_exe.h"

// Runs the mkpsexe program as a child process on ELF files and checks its exit status, its error
// text and the PS-X EXE it leaves behind. Small helpers build ELF images byte by byte in memory,
// and the fixture gives each test its own scratch directory and captures the child's standard
// error. Successful output is read back through Tessary::PS1ExeParser or compared byte for byte
// with an EXE from the guest build directory. The refusal test feeds in damaged inputs and bad
// options, and expects one error line and no output file.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kMkpsexe = std::string(TESSARY_BINARY_DIR) + "/tools/mkpsexe/mkpsexe";
// Serves both as a valid input and as the base that the refusal cases patch, so it must itself be
// an ELF that mkpsexe accepts.
const std::string kHelloElf = std::string(TESSARY_GUEST_DIR) + "/hello.elf";

// A file that cannot be opened yields an empty vector rather than an error, which is why callers
// assert on the size or contents afterwards.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any existing file. The stream closes on return, so the bytes are on disk before a child
// process is started on them.
void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores little-endian over bytes that already exist: the vector is not grown, so at + 1 must be
// below its size.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or
    // more shifted by 24 would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A memsz larger than bytes.size() describes BSS: 0x10 bytes with a memsz of 0x40 leave 0x30 bytes
// to be zeroed at load time. Nothing here checks the two against each other, so a test can
// describe a bad segment on purpose.
struct Segment {
    std::uint32_t vaddr;
    std::vector<std::uint8_t> bytes;
    std::uint32_t memsz;
};

// A minimal little-endian MIPS ELF32 executable: the given PT_LOAD segments
// and, when `gp` is set, a symbol table defining _gp.
std::vector<std::uint8_t> make_elf(std::uint32_t entry, const std::vector<Segment>& segments,
                                   std::optional<std::uint32_t> gp) {
    // Reserves the 52-byte ELF header and one 32-byte program header per segment up front, so that
    // segment data can simply be appended. With two segments the first one's data starts at file
    // offset 116.
    std::vector<std::uint8_t> b(52 + 32 * segments.size(), 0);
    // The literal is split after \x7F because E is a hex digit and would otherwise be taken into
    // the escape. The three bytes after the magic select 32-bit, little-endian and ELF version 1.
    std::memcpy(b.data(),
                "\x7F"
                "ELF\x01\x01\x01",
                7);
    put16(b, 16, 2);  // ET_EXEC
    put16(b, 18, 8);  // EM_MIPS
    put32(b, 20, 1);
    put32(b, 24, entry);
    // The program header table follows the header directly, at offset 52; the loop below relies on
    // the same position.
    put32(b, 28, 52);
    put16(b, 40, 52);
    put16(b, 42, 32);
    put16(b, 44, static_cast<std::uint16_t>(segments.size()));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t ph = 52 + 32 * i;
        put32(b, ph, 1);  // PT_LOAD
        // The file offset is the current end of the buffer, so it has to be recorded before this
        // segment's bytes are appended.
        put32(b, ph + 4, static_cast<std::uint32_t>(b.size()));
        put32(b, ph + 8, segments[i].vaddr);
        put32(b, ph + 12, segments[i].vaddr);
        put32(b, ph + 16, static_cast<std::uint32_t>(segments[i].bytes.size()));
        put32(b, ph + 20, segments[i].memsz);
        // Data goes in the order given, not by address, which lets a test pass segments out of
        // order. No alignment padding is added.
        b.insert(b.end(), segments[i].bytes.begin(), segments[i].bytes.end());
    }
    if (gp) {
        // Sections: null, .symtab (null symbol, "_gp"), .strtab.
        const char strtab[] = "\0_gp\0";
        // Two 16-byte symbols. The first stays all zero, as ELF requires of symbol 0; the second
        // takes its name offset at byte 16 and its value at byte 20.
        std::vector<std::uint8_t> symtab(32, 0);
        put32(symtab, 16, 1);  // name offset of "_gp"
        put32(symtab, 20, *gp);
        const std::uint32_t sym_off = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), symtab.begin(), symtab.end());
        const std::uint32_t str_off = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), strtab, strtab + sizeof strtab);
        const std::uint32_t sh_off = static_cast<std::uint32_t>(b.size());
        // Adds three zeroed 40-byte section headers. Header 0 stays empty as the mandatory null
        // section, so .symtab is written at sh_off + 40 and .strtab at sh_off + 80.
        b.resize(b.size() + 3 * 40, 0);
        put32(b, sh_off + 40 + 4, 2);  // SHT_SYMTAB
        put32(b, sh_off + 40 + 16, sym_off);
        put32(b, sh_off + 40 + 20, 32);
        put32(b, sh_off + 40 + 24, 2);  // its names are in section 2
        put32(b, sh_off + 40 + 36, 16);
        put32(b, sh_off + 80 + 4, 3);  // SHT_STRTAB
        put32(b, sh_off + 80 + 16, str_off);
        put32(b, sh_off + 80 + 20, sizeof strtab);
        // Points the ELF header at the section table, with its entry size and count. Without a gp
        // these fields stay zero and the file has no sections at all.
        put32(b, 32, sh_off);
        put16(b, 46, 40);
        put16(b, 48, 3);
    }
    return b;
}

// Gives bytes that count up from first and wrap after 0xFF, so misplaced data shows in a
// comparison: filled(0x10, 0xA0) is 0xA0 to 0xAF and shares no value with filled(0x40, 0x10),
// which is 0x10 to 0x4F.
std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

class MkpsexeTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. The directory is
        // removed first because an earlier process may have had the same id.
        dir_ = fs::path(testing::TempDir()) / ("mkpsexe_" + std::to_string(::getpid()) + "_" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs mkpsexe with `args`; returns its exit status and keeps its
    // standard error in stderr_.
    int run(const std::vector<std::string>& args) {
        const std::string err_path = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens the file as descriptor 2 in the child only. O_TRUNC drops the previous run's text,
        // so stderr_ describes just the latest run.
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn wants a null-terminated array of char*. The pointers borrow from kMkpsexe
        // and args, which both outlive the call.
        std::vector<char*> argv{const_cast<char*>(kMkpsexe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, kMkpsexe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn gives -1, as does a child killed by a signal below, so neither can pass
        // for the statuses 0 and 1 that the tests expect.
        if (rc != 0) return -1;
        int status = 0;
        // Wait before reading, since the error file is complete only once the child has exited.
        waitpid(pid, &status, 0);
        const std::vector<std::uint8_t> err = read_bytes(err_path);
        stderr_.assign(err.begin(), err.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string stderr_;
};

TEST_F(MkpsexeTest, LaysSegmentsOutFromTheLowestAddress) {
    // Two segments given out of order, 0x20 bytes apart; the higher one ends
    // in 0x30 bytes of BSS. _gp is defined.
    const std::vector<std::uint8_t> text = filled(0x40, 0x10);
    const std::vector<std::uint8_t> data = filled(0x10, 0xA0);
    const fs::path elf = dir_ / "two.elf";
    const fs::path exe = dir_ / "two.exe";
    // The higher segment comes first, so the load address 0x80020000 is right only if the tool
    // looks for the lowest address instead of taking the first header.
    write_bytes(elf, make_elf(0x80020010, {{0x80020060, data, 0x40}, {0x80020000, text, 0x40}}, 0x80028000u));
    ASSERT_EQ(run({elf.string(), exe.string(), "--sp", "801FFFF0"}), 0) << stderr_;
    EXPECT_EQ(stderr_, "");

    std::string error;
    const auto parsed = Tessary::PS1ExeParser::parse_file(exe, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(error, "");
    const Tessary::PS1ExeHeader& h = parsed->exe_header;
    EXPECT_EQ(h.pc(), 0x80020010u);
    EXPECT_EQ(h.gp(), 0x80028000u);
    EXPECT_EQ(h.load_address(), 0x80020000u);
    EXPECT_EQ(h.text_size(), 2048u);  // 0x70 bytes padded to one 2048-byte unit
    // BSS starts where the higher segment's file bytes end: 0x80020060 + 0x10. Its size is the
    // remainder of that segment, 0x40 - 0x10.
    EXPECT_EQ(h.bss_address(), 0x80020070u);
    EXPECT_EQ(h.bss_size(), 0x30u);
    EXPECT_EQ(h.stack_base(), 0x801FFFF0u);
    EXPECT_EQ(h.stack_offset(), 0u);
    EXPECT_EQ(h.data_address(), 0u);
    EXPECT_EQ(h.data_size(), 0u);
    EXPECT_FALSE(h.has_guard_magic());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes.data() + 0x4C)), "Tessary guest program");

    // The expected image starts zeroed, so the comparison also covers the gap from 0x40 to 0x60
    // and the padding from 0x70 to 2048.
    std::vector<std::uint8_t> image(2048, 0);
    std::copy(text.begin(), text.end(), image.begin());
    std::copy(data.begin(), data.end(), image.begin() + 0x60);
    EXPECT_EQ(parsed->code, image);
}

TEST_F(MkpsexeTest, WritesTheGuardExtension) {
    const fs::path exe = dir_ / "guarded.exe";
    // Here the stack address carries a 0x prefix, while the other tests pass it bare; both
    // spellings are accepted.
    ASSERT_EQ(run({kHelloElf, exe.string(), "--sp", "0x801FFF00", "--guard", "0x100"}), 0) << stderr_;
    std::string error;
    const auto parsed = Tessary::PS1ExeParser::parse_file(exe, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->guard_bytes, 0x100u);

    // Apart from the guard fields it is the build's own hello.exe.
    std::vector<std::uint8_t> bytes = read_bytes(exe);
    const std::vector<std::uint8_t> plain = read_bytes(std::string(TESSARY_GUEST_DIR) + "/hello.exe");
    ASSERT_EQ(bytes.size(), plain.size());
    EXPECT_EQ(std::string(bytes.begin() + 0x7E0, bytes.begin() + 0x7E8), "TSRYGRD1");
    EXPECT_EQ(get32(bytes, 0x7E8), 0x100u);
    // Clears the 8-byte marker and the 4-byte size, 12 bytes in all, so the comparison holds only
    // if the plain file has zeros there and agrees everywhere else.
    std::fill(bytes.begin() + 0x7E0, bytes.begin() + 0x7EC, 0);
    EXPECT_EQ(bytes, plain);
}

TEST_F(MkpsexeTest, RefusesWhatItCannotWrap) {
    const std::vector<std::uint8_t> hello = read_bytes(kHelloElf);
    ASSERT_GT(hello.size(), 52u);
    // Returns a copy of the good ELF with one byte changed. The offsets used below are the
    // header's class (4), byte order (5), type (16) and machine (18).
    auto patched = [&](std::size_t at, std::uint8_t v) {
        std::vector<std::uint8_t> b = hello;
        b[at] = v;
        return b;
    };
    const std::vector<std::uint8_t> text = filled(0x40, 0x10);
    // A segment whose file size claims more than the file holds.
    std::vector<std::uint8_t> past_end = make_elf(0x80010000, {{0x80010000, text, 0x40}}, {});
    // Raises the first program header's file size to 4096 in a file of only 148 bytes. The memory
    // size is raised with it, so that the file size does not also exceed the memory size.
    put32(past_end, 52 + 16, 0x1000);
    put32(past_end, 52 + 20, 0x1000);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> elf;
        std::vector<std::string> extra;  // arguments after the input and output
        std::string message;             // expected to appear in the error line
    };
    // Each case breaks one thing in otherwise usable input. The 60-byte cut keeps the ELF header
    // but no whole program header. The entry 0x80010040 lies within its segment's memory size of
    // 0x80 yet just past its 0x40 file bytes, so an entry in BSS counts as outside the image. The
    // value 1801FFF00 needs 33 bits.
    const std::vector<Case> cases = {
        {"not ELF", filled(100, 0x20), {"--sp", "801FFF00"}, "not an ELF file"},
        {"64-bit", patched(4, 2), {"--sp", "801FFF00"}, "not a 32-bit ELF file"},
        {"big-endian", patched(5, 2), {"--sp", "801FFF00"}, "not a little-endian ELF file"},
        {"not MIPS", patched(18, 3), {"--sp", "801FFF00"}, "not a MIPS ELF file"},
        {"relocatable object",
         patched(16, 1),
         {"--sp", "801FFF00"},
         "not a statically linked ELF executable"},
        {"cut short",
         std::vector<std::uint8_t>(hello.begin(), hello.begin() + 60),
         {"--sp", "801FFF00"},
         "bad or missing program headers"},
        {"segment past end of file",
         past_end,
         {"--sp", "801FFF00"},
         "load segment at 0x80010000 lies outside the file"},
        {"entry outside image",
         make_elf(0x80010040, {{0x80010000, text, 0x80}}, {}),
         {"--sp", "801FFF00"},
         "entry point 0x80010040 is outside the loaded image"},
        {"load address not RAM",
         make_elf(0x1F800000, {{0x1F800000, text, 0x40}}, {}),
         {"--sp", "801FFF00"},
         "load address 0x1F800000 is not in main RAM"},
        {"overlapping segments",
         make_elf(0x80010000, {{0x80010000, text, 0x40}, {0x80010020, text, 0x40}}, {}),
         {"--sp", "801FFF00"},
         "load segments at 0x80010000 and 0x80010020 overlap"},
        {"no --sp", hello, {}, "usage: mkpsexe"},
        {"bad --sp", hello, {"--sp", "80zz"}, "bad value for --sp: '80zz'"},
        {"--sp too wide", hello, {"--sp", "1801FFF00"}, "bad value for --sp: '1801FFF00'"},
        {"guard not a multiple of 4", hello, {"--sp", "801FFF00", "--guard", "6"}, "guard size 6"},
        {"guard too large", hello, {"--sp", "801FFF00", "--guard", "8192"}, "guard size 8192"},
        {"unknown option", hello, {"--sp", "801FFF00", "--pc", "0"}, "unknown option '--pc'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir_ / "in.elf";
        const fs::path out = dir_ / "out.exe";
        write_bytes(in, c.elf);
        std::vector<std::string> args{in.string(), out.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(run(args), 1);
        // rfind with position 0 matches only at the very start. This check also catches empty
        // output, which the newline check below would let through because npos equals size() - 1
        // for an empty string.
        EXPECT_EQ(stderr_.rfind("tessary: ", 0), 0u) << stderr_;
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        EXPECT_EQ(stderr_.find('\n'), stderr_.size() - 1) << "one line: " << stderr_;
        // A refusal must leave no output, not even a partial file. All cases share this path, and
        // the directory is not emptied between them.
        EXPECT_FALSE(fs::exists(out));
    }

    // An output path blocked by a directory is reported and left alone.
    const fs::path blocked = dir_ / "blocked.exe";
    // A directory at the output path makes opening it for writing fail whatever the user's
    // permissions, so the test does not depend on who runs it.
    fs::create_directory(blocked);
    EXPECT_EQ(run({kHelloElf, blocked.string(), "--sp", "801FFF00"}), 1);
    EXPECT_EQ(stderr_, "tessary: mkpsexe: cannot write " + blocked.string() + "\n");
    EXPECT_TRUE(fs::is_directory(blocked));
}

}  // namespace
