// PS-X EXE parsing and checks: header, main-RAM placement, entry point, BSS, the analysis guard
// and the game description's text-size bound.

#include "config/ps1_exe.h"

#include "base/regular_file.h"
#include "base/physical_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Tessary {

namespace {

// Turns the bytes of an executable into a PS1Executable, or into a reason for refusing it.
// parse_file checks the file's size and hands the bytes to parse_buffer, which checks the header,
// copies the image, decodes the guard count and ends with PS1Executable::validate for the BSS.
// apply_static_analysis_bound is a later step on a parsed executable and may shorten it. Header
// text size and code length must stay equal throughout, and success is told by the result, because
// the error string may hold a warning.
constexpr std::size_t kMinimumFileSize = PS1ExeHeader::kSize + 4;  // header + one instruction
constexpr std::uint32_t kMainRamSize = 0x800000;
constexpr std::uint32_t kPageSize = 4096;
constexpr std::uint32_t kMaxGuardBytes = 4096;
constexpr char kMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr char kGuardMagic[8] = {'T', 'S', 'R', 'Y', 'G', 'R', 'D', '1'};

enum class Segment { kuseg, kseg0, kseg1, other };

// The top three address bits select the segment: 0x80010000 >> 29 is 4 (KSEG0) and 0xA0010000 >>
// 29 is 5 (KSEG1).
Segment segment_of(std::uint32_t address) {
    switch (address >> 29) {
        case 0:
            return Segment::kuseg;
        case 4:
            return Segment::kseg0;
        case 5:
            return Segment::kseg1;
        default:
            return Segment::other;
    }
}

const char* segment_name(Segment segment) {
    switch (segment) {
        case Segment::kuseg:
            return "KUSEG";
        case Segment::kseg0:
            return "KSEG0";
        case Segment::kseg1:
            return "KSEG1";
        default:
            return "other";
    }
}

std::uint32_t segment_base(std::uint32_t address) { return address & ~kPhysicalMask; }

std::uint32_t physical(std::uint32_t address) { return address & kPhysicalMask; }

// An address in KUSEG, KSEG0 or KSEG1 whose physical part is main RAM.
bool in_main_ram(std::uint32_t address) {
    // The mask covers bits 23 to 28, which must be clear for an offset below 8 MiB. 0x807FFFFC
    // passes; 0x80800000 has bit 23 set and fails.
    return segment_of(address) != Segment::other && (address & 0x1F800000) == 0;
}

// The magic field as text for a message: it stops at a NUL like a C string,
// and bytes that are not printable ASCII are shown as '?' so that a damaged
// file cannot put control characters into a one-line message.
std::string magic_text(const PS1ExeHeader& header) {
    std::string text;
    for (std::size_t i = 0; i < sizeof kMagic; ++i) {
        const std::uint8_t c = header.bytes[i];
        if (c == 0) break;
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return text;
}

}  // namespace

bool PS1ExeHeader::has_guard_magic() const {
    return std::memcmp(bytes.data() + kGuardMagicOffset, kGuardMagic, sizeof kGuardMagic) == 0;
}

// An unusable guard declaration gives 0 rather than an error, so the image still loads, only
// without guard bytes.
std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t text_size) {
    if (!header.has_guard_magic()) return 0;
    const std::uint32_t declared = header.guard_word();
    if (declared < 1 || declared > kMaxGuardBytes || declared % 4 != 0) return 0;
    // At least one instruction must remain besides the guard bytes: a count of 16 needs a text
    // size of 20 or more.
    if (text_size < static_cast<std::uint64_t>(declared) + 4) return 0;
    return declared;
}

// The order of the checks matters: the range sums rely on load address and size having been
// bounded first, and the entry range test relies on both addresses being in one segment.
bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
    if (std::memcmp(header.bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", magic_text(header));
        return false;
    }

    const std::uint32_t load = header.load_address();
    if (!in_main_ram(load)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            load);
        return false;
    }

    const std::uint32_t size = header.text_size();
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kMainRamSize) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }

    // Both terms are at most 8 MiB here, so the sums cannot wrap.
    const std::uint32_t end = load + size;
    // An image may end exactly at the top of the window: load 0x80010000 with size 0x7F0000
    // reaches 0x800000 and passes, one byte more fails.
    if (physical(load) + size > kMainRamSize) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, end,
                            segment_base(load) + kMainRamSize);
        return false;
    }

    const std::uint32_t entry = header.pc();
    if (!in_main_ram(entry)) {
        error =
            fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }

    // The range test below compares unmasked addresses. Entry 0x00010000 with load 0x80010000
    // names the same RAM, but is refused here instead of being reported as outside the image.
    if (segment_of(entry) != segment_of(load)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
            "an image has one link segment",
            entry, segment_name(segment_of(entry)), load, segment_name(segment_of(load)));
        return false;
    }

    // Only a warning: the text goes into `error` and the function still returns true. The end is
    // exclusive, so an entry equal to `end` counts as outside.
    if (entry < load || entry >= end) {
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
            "This may indicate overlay-based loading.",
            entry, load, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    // Repeating the header checks here lets the arithmetic below rely on a bounded load address
    // and size even if the header was changed after parsing.
    if (!PS1ExeParser::validate_header(exe_header, error)) return false;

    const std::uint32_t load = exe_header.load_address();
    const std::uint32_t size = exe_header.text_size();
    if (code.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, code.size());
        return false;
    }

    const std::uint32_t bss_size = exe_header.bss_size();
    if (bss_size == 0) return true;

    const std::uint32_t bss = exe_header.bss_address();
    const std::uint32_t end = load + size;
    // Physical addresses are compared, so a BSS address in another segment is judged by its place
    // in RAM. A BSS that starts right at the image end is accepted without looking at the image.
    if (physical(bss) >= physical(end)) return true;
    if (physical(bss) < physical(load)) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, end);
        return false;
    }
    // The BSS starts inside the image: the image must already hold zeros there.
    const std::size_t first = physical(bss) - physical(load);
    // The scan runs from the BSS start to the end of the image. With load 0x80010000, size 0x1000
    // and BSS at 0x80010F00, `first` is 0xF00 and the last 256 bytes must be zero. The length
    // check above keeps `first` inside `code`.
    if (std::any_of(code.begin() + static_cast<std::ptrdiff_t>(first), code.end(),
                    [](std::uint8_t b) { return b != 0; })) {
        error =
            fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                        bss, bss + bss_size, load, end);
        return false;
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<std::uint8_t>& buffer,
                                                        std::string& error) {
    // This bound must come before the memcpy, which reads a full header from the buffer.
    if (buffer.size() < kMinimumFileSize) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", buffer.size());
        return std::nullopt;
    }

    PS1Executable exe;
    std::memcpy(exe.exe_header.bytes.data(), buffer.data(), PS1ExeHeader::kSize);
    if (!validate_header(exe.exe_header, error)) return std::nullopt;

    const std::uint32_t size = exe.exe_header.text_size();
    const std::uint64_t expected = PS1ExeHeader::kSize + static_cast<std::uint64_t>(size);
    // The length must match exactly, so trailing padding is refused too: a text size of 0x800
    // needs a buffer of 4096 bytes.
    if (buffer.size() != expected) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            expected, size, buffer.size());
        return std::nullopt;
    }

    exe.code.assign(buffer.begin() + PS1ExeHeader::kSize, buffer.end());
    exe.guard_bytes = decode_analysis_guard_bytes(exe.exe_header, size);
    // Adds the length and BSS checks, which need `code` to be filled. A warning about the entry
    // point may remain in `error` beside the returned executable.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    // Only a regular file is read: a folder cannot be, and a FIFO or a
    // device would make the open or the read wait.
    psx::RegularFile in;
    if (!in.open(path)) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    const std::uint64_t size = in.size();
    if (size < kMinimumFileSize) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
        return std::nullopt;
    }

    // No valid image is larger than the header plus the 8 MiB RAM window.
    // A larger file gets the same verdict as the whole file would, judged
    // from its header alone, without reading it all into memory.
    if (size > PS1ExeHeader::kSize + kMainRamSize) {
        PS1ExeHeader header;
        if (!in.read_at(0, header.bytes.data(), PS1ExeHeader::kSize)) {
            error = "Failed to read file";
            return std::nullopt;
        }
        // A header that passes declares at most 8 MiB of text, so its total is always smaller than
        // this file and the mismatch reported next always holds.
        if (!validate_header(header, error)) return std::nullopt;
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            PS1ExeHeader::kSize + static_cast<std::uint64_t>(header.text_size()),
                            header.text_size(), size);
        return std::nullopt;
    }

    // The size test above limits this allocation to 8 MiB plus the header.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
    if (!in.read_at(0, buffer.data(), static_cast<std::size_t>(size))) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(buffer, error);
}

// Three cases succeed: the same size, the size rounded up to a whole page, and a smaller
// page-aligned size. Only the last changes the executable, and its writes come after the final
// check, so a failure leaves it as it was.
bool apply_static_analysis_bound(PS1Executable& executable, std::uint32_t text_size, std::string& error) {
    PS1ExeHeader& header = executable.exe_header;
    const std::uint32_t load = header.load_address();
    const std::uint32_t size = header.text_size();
    const std::uint32_t entry = header.pc();

    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    // Summed in 64 bits because `text_size` is still unbounded here and a 32-bit sum could wrap to
    // a small value.
    if (static_cast<std::uint64_t>(physical(load)) + text_size > kMainRamSize) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }

    // The smaller of the two sizes counts, so the entry must lie in bytes the file really holds,
    // not in page padding. An entry outside the image, only a warning in validate_header, is an
    // error here.
    const std::uint64_t analysed_end = static_cast<std::uint64_t>(load) + std::min(text_size, size);
    if (entry < load || entry >= analysed_end) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }

    if (text_size > size) {
        // A size of 0x1800 rounds up to 0x2000, so 0x2000 is accepted and 0x3000 refused. The
        // image is not padded: header and code keep 0x1800. If the size is already a whole number
        // of pages, no larger value passes.
        const std::uint64_t page_rounded =
            (static_cast<std::uint64_t>(size) + kPageSize - 1) / kPageSize * kPageSize;
        if (text_size == page_rounded) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
            "page-rounded reservation",
            text_size, size);
        return false;
    }
    if (text_size == size) return true;

    // Reached only when narrowing, so an unaligned full size has already been accepted above. For
    // a size of 0x5800, 0x4000 passes and 0x4800 does not.
    if (text_size % kPageSize != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    // Ensures that the resize below only cuts; a shorter vector could be filled up with zeros
    // instead.
    if (executable.code.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            executable.code.size(), size);
        return false;
    }
    // Header and image are cut together because validate requires their sizes to match. The guard
    // count was checked against the longer image, so it is reset.
    header.set_word(PS1ExeHeader::kTextSizeOffset, text_size);
    executable.code.resize(text_size);
    executable.guard_bytes = 0;
    return true;
}

}  // namespace Tessary
