// Minimal reader for the statically linked little-endian MIPS ELF32 files of
// our own guest programs: section headers with their bytes and the symbol
// table with types and sizes. Nothing else is needed to cut functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace xlate {

// One entry per section header, the null one included. Where type is 0 or NOBITS, size still holds
// the header's figure while bytes is empty, so size alone is no bound for indexing bytes.
struct ElfSection {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, size = 0;
    std::vector<uint8_t> bytes;  // empty for NOBITS
};

// shndx can index Elf::sections directly because read_elf keeps every section in header order.
// Reserved indices may lie past the end, so compare with sections.size() first.
struct ElfSymbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t type = 0, bind = 0;  // STT_*, STB_*
    uint16_t shndx = 0;
};

struct Elf {
    uint32_t entry = 0;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
};

constexpr uint32_t kShfAlloc = 2, kShfExec = 4;
constexpr uint32_t kShtProgbits = 1, kShtSymtab = 2, kShtNobits = 8;
constexpr uint8_t kSttNotype = 0, kSttFunc = 2;

// On failure the result is nullopt and error holds the message; on success error is left
// untouched.
inline std::optional<Elf> read_elf(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Subtracting instead of adding off + n rules out wraparound: with 120 bytes and off 100, n
    // may be at most 20.
    auto fits = [&](uint64_t off, uint64_t n) { return off <= b.size() && n <= b.size() - off; };
    auto u16 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The size test must come first: the magic, the u16(18) test and the header reads below, up to
    // byte 51, have no bounds check of their own.
    if (b.size() < 52 ||
        std::memcmp(b.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        b[4] != 1 || b[5] != 1 || u16(18) != 8) {
        error = path + ": not a little-endian MIPS ELF32 file";
        return std::nullopt;
    }
    Elf elf;
    elf.entry = u32(24);
    const uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
    // The section loop reads 40 bytes per header, hence the minimum stride. A file with no
    // sections fails too, since no shstrndx is below 0.
    if (shentsize < 40 || !fits(shoff, uint64_t(shentsize) * shnum) || shstrndx >= shnum) {
        error = path + ": bad section header table";
        return std::nullopt;
    }
    struct Raw {
        uint32_t name, type, flags, addr, off, size, link, entsize;
    };
    std::vector<Raw> raw(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        size_t h = shoff + size_t(i) * shentsize;
        raw[i] = {u32(h),      u32(h + 4),  u32(h + 8),  u32(h + 12),
                  u32(h + 16), u32(h + 20), u32(h + 24), u32(h + 36)};
        if (raw[i].type != kShtNobits && raw[i].type != 0 && !fits(raw[i].off, raw[i].size)) {
            error = path + ": section outside the file";
            return std::nullopt;
        }
    }
    // Stops at a NUL or the table's end; an offset beyond the table gives an empty name.
    auto cstr = [&](const Raw &table, uint32_t at) {
        std::string s;
        for (size_t p = size_t(table.off) + at; p < size_t(table.off) + table.size && b[p]; ++p)
            s += char(b[p]);
        return s;
    };
    for (uint32_t i = 0; i < shnum; ++i) {
        ElfSection s;
        s.name = cstr(raw[shstrndx], raw[i].name);
        s.type = raw[i].type;
        s.flags = raw[i].flags;
        s.addr = raw[i].addr;
        s.size = raw[i].size;
        if (s.type != kShtNobits && s.type != 0)
            s.bytes.assign(b.begin() + raw[i].off, b.begin() + raw[i].off + raw[i].size);
        elf.sections.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < shnum; ++i) {
        if (raw[i].type != kShtSymtab) continue;
        // Each pass reads 16 bytes, and an entsize of 0 would never advance the loop.
        if (raw[i].link >= shnum || raw[i].entsize < 16) {
            error = path + ": bad symbol table";
            return std::nullopt;
        }
        const Raw &strtab = raw[raw[i].link];
        // A partial last record is dropped: size 40 with entsize 16 yields records at 0 and 16
        // only.
        for (uint32_t at = 0; at + 16 <= raw[i].size; at += raw[i].entsize) {
            size_t p = raw[i].off + at;
            ElfSymbol sym;
            sym.name = cstr(strtab, u32(p));
            sym.value = u32(p + 4);
            sym.size = u32(p + 8);
            // One byte packs both fields: 0x12 gives type 2, a function, and bind 1.
            sym.type = b[p + 12] & 0xF;
            sym.bind = b[p + 12] >> 4;
            sym.shndx = uint16_t(u16(p + 14));
            elf.symbols.push_back(std::move(sym));
        }
    }
    return elf;
}

}  // namespace xlate
