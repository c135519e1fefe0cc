// The disc boot probe: SYSTEM.CNF's BOOT line, the boot file's PS-X EXE entry point and text, the
// choice of the translated game made from that text, and the check that stops a built-in BIOS run
// with no bootable disc.

#include "host/host_disc_boot.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "native/bios_backend.h"
#include "psx_dispatch.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSystemCnfMax = 2048;
constexpr std::size_t kExeHeader = 2048;
constexpr std::uint32_t kTextMax = 2u << 20;  // no more than guest RAM

bool starts_with_nocase(const std::string& s, std::size_t at, const char* word) {
    for (std::size_t i = 0; word[i]; ++i) {
        if (at + i >= s.size() ||
            std::toupper(static_cast<unsigned char>(s[at + i])) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The built-in image is active (not a placeholder record).
bool builtin_rom_active() {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    return bundled && psx_bios_active == bundled && bundled->image && bundled->image->crc32 != 0;
}

}  // namespace

std::string host_system_cnf_boot_path(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (starts_with_nocase(text, at, "BOOT")) {
            std::size_t q = at + 4;
            while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
            if (q < text.size() && text[q] == '=') {
                ++q;
                std::size_t end = text.find_first_of("\r\n", q);
                std::string v = text.substr(q, end == std::string::npos ? std::string::npos : end - q);
                while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
                if (starts_with_nocase(v, 0, "CDROM")) {
                    const std::size_t colon = v.find(':');
                    v = colon == std::string::npos ? std::string() : v.substr(colon + 1);
                }
                while (!v.empty() && (v.front() == '\\' || v.front() == '/')) v.erase(v.begin());
                if (const std::size_t semi = v.find(';'); semi != std::string::npos) v.resize(semi);
                return v;
            }
        }
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return {};
}

HostDiscBoot host_disc_boot_probe(const fs::path& image) {
    HostDiscBoot r;
    const std::string name = image.string();
    std::error_code ec;
    if (!fs::is_regular_file(image, ec)) {
        r.error = "disc image not found: " + name;
        return r;
    }
    const TessaryV4::DiscPathResolution res = TessaryV4::resolve_disc_path(image);
    PS1::ISOReader reader;
    if (!reader.Open((res.resolved.empty() ? image : res.resolved).string())) {
        r.error = "cannot read the disc image " + name;
        return r;
    }
    std::uint8_t sector[2048];
    if (!reader.ReadSector(16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0 ||
        !reader.ParseVolumeDescriptor()) {
        r.error = name + " has no ISO 9660 volume, so it cannot be booted";
        return r;
    }
    std::vector<std::uint8_t> cnf(kSystemCnfMax);
    PS1::ISOFileEntry entry;
    if (!reader.FindFile("SYSTEM.CNF", entry)) {
        r.error = name + " has no SYSTEM.CNF, so it cannot be booted";
        return r;
    }
    cnf.resize(static_cast<std::size_t>(reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size())));
    r.boot_path = host_system_cnf_boot_path(std::string(cnf.begin(), cnf.end()));
    if (r.boot_path.empty()) {
        r.error = "SYSTEM.CNF on " + name + " names no boot file";
        return r;
    }
    std::vector<std::uint8_t> head(kExeHeader);
    const std::uint64_t got = reader.ReadFile(r.boot_path, head.data(), head.size());
    if (!reader.FindFile(r.boot_path, entry)) {
        r.error = "the boot file " + r.boot_path + " named by SYSTEM.CNF is not on " + name;
        return r;
    }
    if (got < kExeHeader || std::memcmp(head.data(), "PS-X EXE", 8) != 0) {
        r.error = "the boot file " + r.boot_path + " on " + name + " is not a PS-X EXE";
        return r;
    }
    r.entry = le32(head.data() + 0x10);
    r.text_addr = le32(head.data() + 0x18);
    const std::uint32_t text_size = le32(head.data() + 0x1C);
    if (text_size > 0 && text_size <= kTextMax && entry.size >= kExeHeader &&
        entry.size - kExeHeader >= text_size) {
        std::vector<std::uint8_t> exe(kExeHeader + text_size);
        if (reader.ReadFile(r.boot_path, exe.data(), exe.size()) == exe.size())
            r.text.assign(exe.begin() + kExeHeader, exe.end());
    }
    r.ok = true;
    return r;
}

bool host_disc_boot_check(const fs::path& image, std::uint32_t* entry) {
    *entry = 0;
    if (image.empty()) {
        if (!builtin_rom_active()) return true;
        std::fprintf(stderr,
                     "tessary: no disc to boot (give one with --disc); the built-in BIOS boots only "
                     "from a disc\n");
        std::fflush(stderr);
        return false;
    }
    const HostDiscBoot boot = host_disc_boot_probe(image);
    if (boot.ok) {
        *entry = boot.entry;
        if (!boot.text.empty())
            psx_dispatch_choose_game(boot.text_addr & 0x1FFFFFFFu, boot.text.data(),
                                     static_cast<std::uint32_t>(boot.text.size()));
        return true;
    }
    if (!builtin_rom_active()) return true;
    std::fprintf(stderr, "tessary: %s\n", boot.error.c_str());
    std::fflush(stderr);
    return false;
}
