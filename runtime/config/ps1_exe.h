// PlayStation executables in the PS-X EXE format: a 2048-byte header
// followed by the text image that is copied into main RAM at the load
// address. The parser checks that the header describes one image inside
// the 8 MiB main-RAM window and hands back the header with the image.
//
// Every operation reports failure through its result and leaves a one-line
// reason in the caller's error string; nothing throws for bad input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Tessary {

// The 2048 header bytes exactly as they are in the file. The accessors
// read the little-endian fields at their fixed offsets.
struct PS1ExeHeader {
    static constexpr std::size_t kSize = 2048;

    // Field offsets.
    static constexpr std::size_t kMagicOffset = 0x000;
    static constexpr std::size_t kPcOffset = 0x010;
    static constexpr std::size_t kGpOffset = 0x014;
    static constexpr std::size_t kLoadAddressOffset = 0x018;
    static constexpr std::size_t kTextSizeOffset = 0x01C;
    static constexpr std::size_t kDataAddressOffset = 0x020;
    static constexpr std::size_t kDataSizeOffset = 0x024;
    static constexpr std::size_t kBssAddressOffset = 0x028;
    static constexpr std::size_t kBssSizeOffset = 0x02C;
    static constexpr std::size_t kStackBaseOffset = 0x030;
    static constexpr std::size_t kStackOffsetOffset = 0x034;
    static constexpr std::size_t kMarkerOffset = 0x04C;
    static constexpr std::size_t kGuardMagicOffset = 0x7E0;
    static constexpr std::size_t kGuardCountOffset = 0x7E8;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint32_t word(std::size_t offset) const {
        return static_cast<std::uint32_t>(bytes[offset]) |
               static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    }
    void set_word(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    std::uint32_t pc() const { return word(kPcOffset); }
    std::uint32_t gp() const { return word(kGpOffset); }
    std::uint32_t load_address() const { return word(kLoadAddressOffset); }
    std::uint32_t text_size() const { return word(kTextSizeOffset); }
    std::uint32_t data_address() const { return word(kDataAddressOffset); }
    std::uint32_t data_size() const { return word(kDataSizeOffset); }
    std::uint32_t bss_address() const { return word(kBssAddressOffset); }
    std::uint32_t bss_size() const { return word(kBssSizeOffset); }
    std::uint32_t stack_base() const { return word(kStackBaseOffset); }
    std::uint32_t stack_offset() const { return word(kStackOffsetOffset); }
    // True when the optional guard extension magic "TSRYGRD1" is present.
    bool has_guard_magic() const;
    std::uint32_t guard_word() const { return word(kGuardCountOffset); }
};

// A parsed executable: the header, exactly text-size bytes of image, and
// the guard byte count (0 when the image carries no valid guard extension).
struct PS1Executable {
    PS1ExeHeader exe_header;
    std::vector<std::uint8_t> code;
    std::uint32_t guard_bytes = 0;

    // Header checks, then the image length and BSS placement checks.
    // A warning from the header checks may be left in `error` on success.
    bool validate(std::string& error) const;
};

struct PS1ExeParser {
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<std::uint8_t>& buffer,
                                                     std::string& error);
    // May return true and still leave a warning in `error`.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Guard byte count a header declares for an image of `text_size` bytes,
// or 0 when it declares none or an unusable one.
std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t text_size);

// Confirms or narrows the analysed text size of a parsed executable against
// the text size `text_size` given by the game description. On a narrowing
// the header's text size and the image are cut to `text_size` and the
// guard bytes dropped.
bool apply_static_analysis_bound(PS1Executable& executable, std::uint32_t text_size, std::string& error);

}  // namespace Tessary
