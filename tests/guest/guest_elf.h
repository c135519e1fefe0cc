// Host-side reader for the .elf files of the guest test programs (statically
// linked little-endian MIPS ELF32). Tests use it to find symbols such as the
// result block ("result") and to see the bytes the linker placed in each
// section. Only what those tests need; not a general ELF library.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessary_test {

struct GuestElfSection {
    std::string name;
    std::uint32_t type = 0;   // 1 = PROGBITS, 8 = NOBITS
    std::uint32_t flags = 0;  // 2 = ALLOC
    std::uint32_t addr = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;  // empty for NOBITS
};

struct GuestElf {
    static constexpr std::uint32_t kProgbits = 1;
    static constexpr std::uint32_t kNobits = 8;
    static constexpr std::uint32_t kAlloc = 2;

    std::uint32_t entry = 0;
    std::vector<GuestElfSection> sections;
    std::map<std::string, std::uint32_t> symbols;

    std::optional<std::uint32_t> symbol(const std::string& name) const {
        auto it = symbols.find(name);
        if (it == symbols.end()) return std::nullopt;
        return it->second;
    }
};

namespace guest_elf_detail {
inline std::uint32_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
inline bool fits(std::uint64_t off, std::uint64_t size, std::uint64_t total) {
    return off <= total && size <= total - off;
}
inline std::string cstr(const std::vector<std::uint8_t>& b, std::size_t table, std::size_t size,
                        std::uint32_t at) {
    std::string s;
    for (std::size_t i = at; i < size && b[table + i]; ++i) s.push_back(static_cast<char>(b[table + i]));
    return s;
}
}  // namespace guest_elf_detail

// Reads `path`; on failure returns nothing and says why in `error`.
inline std::optional<GuestElf> read_guest_elf(const std::string& path, std::string& error) {
    using namespace guest_elf_detail;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() < 52 ||
        std::memcmp(b.data(),
                    "\x7F"
                    "ELF\x01\x01",
                    6) != 0 ||
        u16(b, 18) != 8) {
        error = path + " is not a little-endian MIPS ELF32 file";
        return std::nullopt;
    }
    GuestElf elf;
    elf.entry = u32(b, 24);
    const std::uint32_t shoff = u32(b, 32);
    const std::uint32_t shnum = u16(b, 48);
    const std::uint32_t shstrndx = u16(b, 50);
    if (u16(b, 46) != 40 || !fits(shoff, std::uint64_t{shnum} * 40, b.size()) || shstrndx >= shnum) {
        error = path + " has no usable section headers";
        return std::nullopt;
    }
    auto sh = [&](std::uint32_t i, std::size_t field) { return u32(b, shoff + i * 40 + field); };
    auto table_ok = [&](std::uint32_t i) { return fits(sh(i, 16), sh(i, 20), b.size()); };
    if (!table_ok(shstrndx)) {
        error = path + " has a bad section name table";
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < shnum; ++i) {
        GuestElfSection s;
        s.name = cstr(b, sh(shstrndx, 16), sh(shstrndx, 20), sh(i, 0));
        s.type = sh(i, 4);
        s.flags = sh(i, 8);
        s.addr = sh(i, 12);
        s.size = sh(i, 20);
        if (s.type != GuestElf::kNobits && s.type != 0) {
            if (!table_ok(i)) {
                error = path + ": section " + s.name + " lies outside the file";
                return std::nullopt;
            }
            s.bytes.assign(b.begin() + sh(i, 16), b.begin() + sh(i, 16) + s.size);
        }
        if (s.type == 2 /* SYMTAB */ && sh(i, 24) < shnum && table_ok(sh(i, 24))) {
            const std::uint32_t strtab = sh(i, 24);
            for (std::uint32_t at = 0; at + 16 <= s.size; at += 16) {
                const std::size_t sym = sh(i, 16) + at;
                std::string name = cstr(b, sh(strtab, 16), sh(strtab, 20), u32(b, sym));
                if (!name.empty()) elf.symbols[name] = u32(b, sym + 4);
            }
        }
        elf.sections.push_back(std::move(s));
    }
    return elf;
}

}  // namespace tessary_test
