// mkpsexe: wraps a statically linked little-endian MIPS ELF32 executable in
// a PS-X EXE file.
//
//   mkpsexe <input.elf> <output.exe> --sp <hex> [--guard <bytes>]
//
// The PT_LOAD segments are laid out as one flat image starting at the lowest
// virtual address; gaps between segments are zero. The part of the last
// segment beyond its file bytes (memsz - filesz) is the BSS and is described
// by the header instead of being stored. The image is padded with zeros to a
// multiple of 2048 bytes. The header gets the entry point, the value of the
// symbol `_gp` (0 when absent), the load address, the text size, the BSS,
// the initial stack pointer given with --sp and, with --guard, the guard
// extension that declares how many bytes at the end of the image are guard.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kHeaderSize = 2048;
constexpr std::uint32_t kSectorSize = 2048;
// The 8 MiB limit is tied to the mask in in_main_ram, which accepts physical addresses below
// 0x800000. Change the two together.
constexpr std::uint32_t kMainRamSize = 0x800000;
constexpr std::uint32_t kMaxGuardBytes = 4096;
// Copied into the header without its terminator, so build_exe uses sizeof kMarker - 1, which is 21
// bytes.
constexpr char kMarker[] = "Tessary guest program";

// ELF constants used here.
constexpr std::uint8_t kElfClass32 = 1;
constexpr std::uint8_t kElfDataLsb = 1;
constexpr std::uint16_t kElfTypeExec = 2;
constexpr std::uint16_t kElfMachineMips = 8;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kShtSymtab = 2;
// The table readers step by these fixed entry sizes and refuse a file whose own header states a
// different size.
constexpr std::size_t kElfHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 16;

void fail(const std::string& message) { std::fprintf(stderr, "tessary: mkpsexe: %s\n", message.c_str()); }

// Pads to at least eight digits, so 0x10000 prints as 0x00010000. The widest 64-bit value needs 19
// bytes with its terminator, which the buffer holds.
std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// Neither this nor read32 checks bounds. Callers first prove the range with fits or the minimum
// header size.
std::uint16_t read16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Stores the low byte first whatever the host's byte order: 0x80010000 becomes 00 00 01 80. The
// buffer must already reach at + 4.
void write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
    // Subtracting instead of adding avoids overflow, and testing the offset first keeps the
    // subtraction from wrapping. With a total of 100, offset 90 and size 20 fail because only 10
    // bytes remain.
    return offset <= total && size <= total - offset;
}

// Parses a whole 32-bit number; `base` as for strtoul (16 accepts a 0x prefix).
std::optional<std::uint32_t> parse_u32(const char* text, int base) {
    // Empty text has to be refused here, because strtoull would return 0 with end on the
    // terminator and look successful. Signs are refused because strtoull accepts them and negates
    // after a minus.
    if (!text || !*text || *text == '-' || *text == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, base);
    // The end test rejects trailing characters such as "12x". The 64-bit parse lets a value just
    // above 32 bits be seen and refused instead of cut down.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The first filesz bytes come from the file at offset; the remaining memsz - filesz bytes are zero
// in memory. read_program fills this by position, so reordering these same-typed fields would swap
// values without a compile error.
struct Segment {
    std::uint32_t vaddr;
    std::uint32_t offset;
    std::uint32_t filesz;
    std::uint32_t memsz;
};

struct Program {
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    std::vector<Segment> segments;  // PT_LOAD with memsz > 0, sorted by vaddr
};

bool check_elf_header(const std::vector<std::uint8_t>& elf, std::string& error) {
    // The size test comes first because the fixed-offset header reads here and in the later
    // parsers rely on it. The magic is split into two literals because E is a hex digit and would
    // otherwise be absorbed into the \x7F escape.
    if (elf.size() < kElfHeaderSize || std::memcmp(elf.data(),
                                                   "\x7F"
                                                   "ELF",
                                                   4) != 0) {
        error = "not an ELF file";
        return false;
    }
    if (elf[4] != kElfClass32) {
        error = "not a 32-bit ELF file";
        return false;
    }
    // Must precede the multi-byte fields below, since read16 and read32 assume little-endian data.
    if (elf[5] != kElfDataLsb) {
        error = "not a little-endian ELF file";
        return false;
    }
    if (elf[6] != 1 || read32(elf, 20) != 1) {
        error = "unknown ELF version";
        return false;
    }
    if (read16(elf, 18) != kElfMachineMips) {
        error = "not a MIPS ELF file";
        return false;
    }
    if (read16(elf, 16) != kElfTypeExec) {
        error = "not a statically linked ELF executable";
        return false;
    }
    return true;
}

// Value of the symbol `name` from the first symbol table, if any.
std::optional<std::uint32_t> find_symbol(const std::vector<std::uint8_t>& elf, const char* name) {
    // A missing or malformed section table gives no value rather than an error, so an executable
    // stripped of its symbols can still be converted.
    const std::uint32_t shoff = read32(elf, 32);
    const std::uint16_t shentsize = read16(elf, 46);
    const std::uint16_t shnum = read16(elf, 48);
    if (shoff == 0 || shnum == 0 || shentsize != kSectionHeaderSize ||
        !fits(shoff, std::uint64_t{shnum} * kSectionHeaderSize, elf.size())) {
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < shnum; ++i) {
        const std::size_t sh = shoff + std::size_t{i} * kSectionHeaderSize;
        if (read32(elf, sh + 4) != kShtSymtab) continue;
        const std::uint32_t symoff = read32(elf, sh + 16);
        const std::uint32_t symsize = read32(elf, sh + 20);
        // For a symbol table, the link field is the index of the section holding its names. It is
        // checked against shnum before being used to locate that section header.
        const std::uint32_t link = read32(elf, sh + 24);
        if (link >= shnum || !fits(symoff, symsize, elf.size())) return std::nullopt;
        const std::size_t strsh = shoff + std::size_t{link} * kSectionHeaderSize;
        const std::uint32_t stroff = read32(elf, strsh + 16);
        const std::uint32_t strsize = read32(elf, strsh + 20);
        if (!fits(stroff, strsize, elf.size())) return std::nullopt;
        const std::size_t name_len = std::strlen(name);
        for (std::uint32_t s = 0; s + kSymbolSize <= symsize; s += kSymbolSize) {
            const std::uint32_t name_at = read32(elf, symoff + s);
            // Requires room for the name and its terminator: "_gp" needs at least 4 bytes left in
            // the string table, so the comparison below stays inside it.
            if (name_at >= strsize || strsize - name_at <= name_len) continue;
            const char* sym = reinterpret_cast<const char*>(elf.data() + stroff + name_at);
            // Comparing the terminator too makes this an exact match, so "_gp_disp" is not taken
            // for "_gp".
            if (std::memcmp(sym, name, name_len + 1) == 0) return read32(elf, symoff + s + 4);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool read_program(const std::vector<std::uint8_t>& elf, Program& program, std::string& error) {
    if (!check_elf_header(elf, error)) return false;
    program.entry = read32(elf, 24);
    const std::uint32_t phoff = read32(elf, 28);
    const std::uint16_t phentsize = read16(elf, 42);
    const std::uint16_t phnum = read16(elf, 44);
    if (phnum == 0 || phentsize != kProgramHeaderSize ||
        !fits(phoff, std::uint64_t{phnum} * kProgramHeaderSize, elf.size())) {
        error = "bad or missing program headers";
        return false;
    }
    for (std::uint16_t i = 0; i < phnum; ++i) {
        const std::size_t ph = phoff + std::size_t{i} * kProgramHeaderSize;
        if (read32(elf, ph) != kPtLoad) continue;
        const Segment seg{read32(elf, ph + 8), read32(elf, ph + 4), read32(elf, ph + 16),
                          read32(elf, ph + 20)};
        // An empty segment is dropped before it can lower the load address or become the last
        // segment, both of which shape the image.
        if (seg.memsz == 0) continue;
        if (seg.filesz > seg.memsz || !fits(seg.offset, seg.filesz, elf.size())) {
            error = "load segment at " + hex(seg.vaddr) + " lies outside the file";
            return false;
        }
        // The sum is taken in 64 bits. A segment ending exactly at 0x100000000 is allowed; one
        // byte more is not.
        if (std::uint64_t{seg.vaddr} + seg.memsz > 0x100000000ull) {
            error = "load segment at " + hex(seg.vaddr) + " wraps the address space";
            return false;
        }
        program.segments.push_back(seg);
    }
    if (program.segments.empty()) {
        error = "no loadable segments";
        return false;
    }
    // build_exe takes the load address from the first segment and the BSS from the last, so it
    // depends on this order. Sorting also lets the overlap check compare neighbours only.
    std::sort(program.segments.begin(), program.segments.end(),
              [](const Segment& a, const Segment& b) { return a.vaddr < b.vaddr; });
    for (std::size_t i = 1; i < program.segments.size(); ++i) {
        const Segment& prev = program.segments[i - 1];
        // Uses memsz, so an earlier segment's zero-filled tail may not run into the next one
        // either. Segments that merely touch are accepted.
        if (std::uint64_t{prev.vaddr} + prev.memsz > program.segments[i].vaddr) {
            error =
                "load segments at " + hex(prev.vaddr) + " and " + hex(program.segments[i].vaddr) + " overlap";
            return false;
        }
    }
    program.gp = find_symbol(elf, "_gp").value_or(0);
    return true;
}

// True for an address in KUSEG, KSEG0 or KSEG1 whose physical part is main RAM.
bool in_main_ram(std::uint32_t address) {
    // The top three bits select the segment and the mask tests the physical part. For 0x80010000
    // they give 4 and 0, so it passes; 0x1F800000 fails the mask.
    const std::uint32_t segment = address >> 29;
    return (segment == 0 || segment == 4 || segment == 5) && (address & 0x1F800000) == 0;
}

bool build_exe(const Program& program, std::uint32_t sp, std::optional<std::uint32_t> guard,
               std::vector<std::uint8_t>& exe, const std::vector<std::uint8_t>& elf, std::string& error) {
    // Needs a non-empty, sorted segment list, which a successful read_program guarantees.
    const Segment& last = program.segments.back();
    const std::uint32_t load = program.segments.front().vaddr;
    const std::uint64_t data_end = std::uint64_t{last.vaddr} + last.filesz;
    const std::uint64_t bss_end = std::uint64_t{last.vaddr} + last.memsz;
    const std::uint64_t image = data_end - load;
    // Rounds up to whole sectors: an image of 4660 bytes becomes 6144, while 4096 stays 4096.
    const std::uint64_t text_size = (image + kSectorSize - 1) / kSectorSize * kSectorSize;

    if (!in_main_ram(load)) {
        error = "load address " + hex(load) + " is not in main RAM";
        return false;
    }
    if (text_size == 0) {
        error = "the program has no bytes to load";
        return false;
    }
    // The larger extent counts, since sector padding can reach past a small BSS: 100 data bytes
    // and 50 BSS bytes still occupy 2048. Masking leaves the physical address, so a load at
    // 0x80010000 has 0x7F0000 bytes available.
    if ((load & 0x1FFFFFFF) + std::max(text_size, bss_end - load) > kMainRamSize) {
        error = "the program does not fit in main RAM";
        return false;
    }
    // Tested against data_end rather than text_size, so an entry in the final BSS or the padding
    // is refused.
    if (program.entry < load || program.entry >= data_end) {
        error = "entry point " + hex(program.entry) + " is outside the loaded image";
        return false;
    }
    // With a 2048-byte image the largest guard is 2044, because 2044 + 4 just fits. A 4096-byte
    // guard needs an image of at least 6144 bytes.
    if (guard && (*guard == 0 || *guard > kMaxGuardBytes || *guard % 4 != 0 ||
                  text_size < std::uint64_t{*guard} + 4)) {
        error = "guard size " + std::to_string(*guard) +
                " must be a multiple of 4 from 4 to 4096 and leave a word of image before it";
        return false;
    }

    // Zero filling supplies the segment gaps, the zero tails of earlier segments, the sector
    // padding and each header field not written below.
    exe.assign(kHeaderSize + text_size, 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    write32(exe, 0x10, program.entry);
    write32(exe, 0x14, program.gp);
    write32(exe, 0x18, load);
    write32(exe, 0x1C, static_cast<std::uint32_t>(text_size));
    // Without a BSS both fields stay zero. When there is one, data_end is below bss_end, so it
    // fits in 32 bits.
    if (bss_end > data_end) {
        write32(exe, 0x28, static_cast<std::uint32_t>(data_end));
        write32(exe, 0x2C, static_cast<std::uint32_t>(bss_end - data_end));
    }
    write32(exe, 0x30, sp);
    std::memcpy(exe.data() + 0x4C, kMarker, sizeof kMarker - 1);
    if (guard) {
        std::memcpy(exe.data() + 0x7E0, "TSRYGRD1", 8);
        write32(exe, 0x7E8, *guard);
    }
    // A segment's place follows from its address: with load 0x80010000, one at 0x80010800 goes to
    // file offset 4096. The overlap check keeps each copy within the image.
    for (const Segment& seg : program.segments) {
        std::memcpy(exe.data() + kHeaderSize + (seg.vaddr - load), elf.data() + seg.offset, seg.filesz);
    }
    return true;
}

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
    std::error_code ec;
    // Turns away directories and missing paths; passing ec makes errors return false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.assign(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so a write error that only appears then is still caught by
    // the test below.
    out.close();
    return !out.fail();
}

int usage() {
    fail("usage: mkpsexe <input.elf> <output.exe> --sp <hex> [--guard <bytes>]");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    std::optional<std::uint32_t> sp;
    std::optional<std::uint32_t> guard;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sp" || arg == "--guard") {
            if (i + 1 >= argc) return usage();
            const char* value = argv[++i];
            // The stack pointer is read as hex with or without 0x. The guard uses base 0, so 16
            // and 0x10 are equal and 010 means 8. If an option follows in place of the value, its
            // leading dash makes parsing fail.
            const auto parsed = parse_u32(value, arg == "--sp" ? 16 : 0);
            if (!parsed) {
                fail("bad value for " + arg + ": '" + value + "'");
                return 1;
            }
            (arg == "--sp" ? sp : guard) = parsed;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option '" + arg + "'");
            return 1;
        } else if (!input) {
            // A lone "-" arrives here as an ordinary file name, not as standard input.
            input = argv[i];
        } else if (!output) {
            output = argv[i];
        } else {
            return usage();
        }
    }
    // Tests whether --sp was given, not its value, so an explicit 0 is accepted.
    if (!input || !output || !sp) return usage();

    std::vector<std::uint8_t> elf;
    if (!read_file(input, elf)) {
        fail(std::string("cannot read ") + input);
        return 1;
    }
    Program program;
    std::string error;
    std::vector<std::uint8_t> exe;
    // The short circuit matters: build_exe must not run on a program that read_program rejected.
    if (!read_program(elf, program, error) || !build_exe(program, *sp, guard, exe, elf, error)) {
        fail(std::string(input) + ": " + error);
        return 1;
    }
    // The output is first touched here, so a bad input leaves an existing file as it was. A failed
    // write may leave a partial file, which is then removed.
    if (!write_file(output, exe)) {
        fail(std::string("cannot write ") + output);
        ::unlink(output);  // never a directory that blocks the path
        return 1;
    }
    return 0;
}
