// The disc boot probe: SYSTEM.CNF's BOOT line, the boot file found at any depth and its PS-X EXE
// header checked by the built-in boot ROM's rules, the EXE's text and the choice of the translated
// game made from it, and the check that stops a built-in BIOS run with no bootable disc.

#include "host/host_disc_boot.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/messages.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "host/host_warning.h"
#include "native/bios_backend.h"
#include "native/bootrom/bootrom.h"
#include "psx_dispatch.h"

namespace fs = std::filesystem;

namespace {

// Walks a disc image's boot chain on the host, where each step needs the one before: volume
// descriptor, SYSTEM.CNF, boot path, EXE header, then EXE text. The probe returns at the first
// step that fails with its reason in error, so ok is set only at the very end, while fields filled
// earlier, such as boot_path, stay filled. host_disc_boot_check turns that result into the
// session's answer, and a failure stops the run only when the built-in ROM is active.
constexpr std::size_t kSystemCnfMax = 2048;
// Doubles as the sector size: the header fills the boot file's first sector, so the text starts
// exactly one sector later and is counted in units of this size.
constexpr std::size_t kExeHeader = 2048;
constexpr std::uint32_t kTextMax = 2u << 20;  // no more than guest RAM

// Only s is folded to upper case, so word must be given in upper case. Running off the end of s
// counts as a mismatch, which lets callers pass an `at` equal to s.size().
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

// A directory record's name as the boot ROM compares it: without the
// trailing '.' of a name that has no extension, in upper case.
std::string rom_name(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Finds a path from the root through any number of directories ('\\' or
// '/' between names), as the boot ROM walks it. False when a part is
// missing, a file stands where a directory is needed, or the path ends on
// a directory.
bool find_boot_path(PS1::ISOReader& reader, const std::string& path, PS1::ISOFileEntry& out) {
    // Each round takes one name and looks it up in the directory held in `at`. For "DATA\MAIN.EXE"
    // the first round covers characters 0 to 3 and lists the root for DATA, the second covers 5 to
    // 12 and lists DATA for MAIN.EXE.
    const auto root = reader.GetRootDirectory();
    PS1::ISOFileEntry at;
    at.lba = root.first;
    at.size = root.second;
    // The root is dressed up as an ordinary directory entry so that the loop needs no special
    // first round.
    at.is_directory = true;
    std::size_t from = 0;
    bool any = false;
    while (from < path.size()) {
        while (from < path.size() && (path[from] == '\\' || path[from] == '/')) ++from;
        std::size_t to = from;
        while (to < path.size() && path[to] != '\\' && path[to] != '/') ++to;
        // Reached when only separators were left at the end of the path; the walk stops with the
        // last name found.
        if (to == from) break;
        // Must come before the listing, or a plain file's contents would be parsed as directory
        // records.
        if (!at.is_directory) return false;
        // Both the wanted name and each record's name pass through rom_name, so neither case nor a
        // trailing dot can cause a mismatch.
        const std::string want = rom_name(path.substr(from, to - from));
        bool found = false;
        for (const PS1::ISOFileEntry& e : reader.ListFilesByLBA(at.lba, at.size)) {
            if (rom_name(e.name) == want) {
                at = e;
                found = true;
                break;
            }
        }
        if (!found) return false;
        any = true;
        from = to;
    }
    // `any` stays false for an empty path or one made only of separators, where `at` is still the
    // root. `out` is written only on success.
    if (!any || at.is_directory) return false;
    out = at;
    return true;
}

std::string hex8(std::uint64_t v) {
    // Room for the prefix, the 16 digits a 64-bit value can need and the terminator. The wide
    // parameter lets a caller print the end of a range whose sum passes 32 bits.
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(v));
    return buf;
}

// The built-in image is active (not a placeholder record).
bool builtin_rom_active() {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    return bundled && psx_bios_active == bundled && bundled->image && bundled->image->crc32 != 0;
}

}  // namespace

// Goes line by line and returns at the first BOOT line that has an equals sign, even if its value
// turns out empty. "BOOT = cdrom:\DATA\MAIN.EXE;1" is trimmed to "cdrom:\DATA\MAIN.EXE;1", loses
// the device up to the colon, then the leading backslash, then everything from the semicolon,
// leaving "DATA\MAIN.EXE".
std::string host_system_cnf_boot_path(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (starts_with_nocase(text, at, "BOOT")) {
            std::size_t q = at + 4;
            while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
            // Requiring the equals sign here keeps longer keys out: in "BOOT2 = ..." the character
            // after BOOT is '2', so the line is passed over.
            if (q < text.size() && text[q] == '=') {
                ++q;
                std::size_t end = text.find_first_of("\r\n", q);
                std::string v = text.substr(q, end == std::string::npos ? std::string::npos : end - q);
                while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
                if (starts_with_nocase(v, 0, "CDROM")) {
                    const std::size_t colon = v.find(':');
                    // A value that starts with the device name but has no colon gives no path, and
                    // the probe reports that no boot file is named.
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
    // The error_code form makes an inaccessible path come back as false instead of throwing.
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
    // ISO 9660 puts its volume descriptors from sector 16 on; type 1 with the "CD001" mark is the
    // primary one. The mark is tested before the reader parses the volume.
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
    // Shrinks the buffer to the bytes actually read, so the zeros it was created with are not
    // parsed as text.
    cnf.resize(static_cast<std::size_t>(reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size())));
    r.boot_path = host_system_cnf_boot_path(std::string(cnf.begin(), cnf.end()));
    if (r.boot_path.empty()) {
        r.error = "SYSTEM.CNF on " + name + " names no boot file";
        return r;
    }
    if (!find_boot_path(reader, r.boot_path, entry)) {
        r.error = "the boot file " + r.boot_path + " named by SYSTEM.CNF is not on " + name;
        return r;
    }
    std::vector<std::uint8_t> head(kExeHeader);
    // The size is tested first, so a file too short for a header is refused without reading a
    // sector that may belong to something else.
    if (entry.size < kExeHeader || !reader.ReadSector(entry.lba, head.data()) ||
        std::memcmp(head.data(), "PS-X EXE", 8) != 0) {
        r.error = "the boot file " + r.boot_path + " on " + name + " is not a PS-X EXE";
        return r;
    }
    const std::string refusal = host_boot_exe_refusal(head.data(), entry.size);
    if (!refusal.empty()) {
        r.error = "the boot file " + r.boot_path + " on " + name + " " + refusal;
        return r;
    }
    r.entry = le32(head.data() + 0x10);
    r.text_addr = le32(head.data() + 0x18);
    const std::uint32_t text_size = le32(head.data() + 0x1C);
    // The refusal check above has already ruled out zero, uneven and truncated text; the upper
    // limit also bounds the allocation. For 6144 bytes of text the loop reads three sectors, from
    // entry.lba + 1 to entry.lba + 3.
    if (text_size > 0 && text_size <= kTextMax && text_size % kExeHeader == 0 &&
        entry.size - kExeHeader >= text_size) {
        r.text.resize(text_size);
        for (std::uint32_t i = 0; i < text_size / kExeHeader; ++i) {
            if (!reader.ReadSector(entry.lba + 1 + i, r.text.data() + std::size_t(i) * kExeHeader)) {
                // Partial text must not be matched against a translation, so it is dropped whole.
                // The probe still succeeds, and host_disc_boot_check then skips the choice of a
                // game.
                r.text.clear();
                break;
            }
        }
    }
    r.ok = true;
    return r;
}

// The fields are read before file_size is looked at, so header must point to a full header even
// for a short file. The tests run in order and only the first failure is reported.
std::string host_boot_exe_refusal(const std::uint8_t* header, std::uint32_t file_size) {
    const std::uint32_t pc = le32(header + 0x10);
    const std::uint32_t taddr = le32(header + 0x18), tsize = le32(header + 0x1C);
    const std::uint32_t baddr = le32(header + 0x28), bsize = le32(header + 0x2C);
    // Dropping the top three bits makes the CPU's mirrored segments compare alike: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    const std::uint32_t tphys = taddr & 0x1FFFFFFFu, bphys = baddr & 0x1FFFFFFFu;
    const std::string ram = " (the boot ROM loads into physical " + hex8(BOOTROM_EXE_RAM_LO) + ".." +
                            hex8(BOOTROM_EXE_RAM_HI - 1) + ")";
    // Has to precede the text size test, where file_size - kExeHeader would wrap around for a
    // shorter file.
    if (file_size < kExeHeader) return "is shorter than the 2048-byte PS-X EXE header";
    if (taddr & 3u) return "loads its text at " + hex8(taddr) + ", which is not word-aligned";
    if (tsize == 0 || tsize % kExeHeader != 0)
        return "declares " + std::to_string(tsize) + " bytes of text, not a non-zero multiple of 2048";
    if (tsize > file_size - kExeHeader)
        return "declares " + std::to_string(tsize) + " bytes of text, but the file holds only " +
               std::to_string(file_size - kExeHeader) + " after its header";
    // Compares the size with the room left instead of adding it to the address, so a huge size
    // cannot overflow past the test. The subtraction relies on the preceding test that tphys is
    // not above the limit. Text ending exactly at the limit passes.
    if (tphys < BOOTROM_EXE_RAM_LO || tphys > BOOTROM_EXE_RAM_HI || tsize > BOOTROM_EXE_RAM_HI - tphys)
        return "puts its text at " + hex8(taddr) + ".." + hex8(std::uint64_t(taddr) + tsize - 1) +
               ", outside RAM" + ram;
    if (pc & 3u) return "starts at " + hex8(pc) + ", which is not word-aligned";
    if (bsize != 0 && (baddr & 3u)) return "has its BSS at " + hex8(baddr) + ", which is not word-aligned";
    // The same room-left test as for the text; a BSS of size zero is ignored whatever its address
    // says.
    if (bsize != 0 &&
        (bphys < BOOTROM_EXE_RAM_LO || bphys > BOOTROM_EXE_RAM_HI || bsize > BOOTROM_EXE_RAM_HI - bphys))
        return "has " + std::to_string(bsize) + " bytes of BSS at " + hex8(baddr) + ", outside RAM" + ram;
    return {};
}

bool host_disc_boot_check(const fs::path& image, std::uint32_t* entry) {
    *entry = 0;
    if (image.empty()) {
        if (!builtin_rom_active()) return true;
        psx_message("no disc to boot (give one with --disc); the built-in BIOS boots only from a disc");
        return false;
    }
    const HostDiscBoot boot = host_disc_boot_probe(image);
    if (boot.ok) {
        *entry = boot.entry;
        // Needs the whole text and its physical address. Finding no match does not fail the check:
        // the message appears only if the program offers translations at all, and the disc still
        // boots.
        if (!boot.text.empty() &&
            !psx_dispatch_choose_game(boot.text_addr & 0x1FFFFFFFu, boot.text.data(),
                                      static_cast<std::uint32_t>(boot.text.size())) &&
            psx_dispatch_game_offer_count() > 0)
            psx_message(
                "no translation here was made from %s as it is on this disc; its code runs interpreted",
                boot.boot_path.c_str());
        return true;
    }
    // With another BIOS the probe's error is dropped silently and *entry stays 0.
    if (!builtin_rom_active()) return true;
    // The reason in the box too: a windowed run would otherwise end with
    // nothing on screen saying why.
    host_startup_failure(boot.error + "; give your game's disc with --disc or in the launcher");
    return false;
}
