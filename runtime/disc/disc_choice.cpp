// The disc-side facts of a run's disc choice: mounted image, verdict, roster
// serials and fingerprints, region labels, roster slots and the text image
// guard.

#include "disc/disc_choice.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "disc/disc_path_resolution.h"
#include "disc/disc_text.h"
#include "disc/iso_reader.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

std::unordered_map<std::string, std::string> g_disc_serials;
std::unordered_map<std::string, std::string> g_disc_netplay_fps;
TessaryV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;
bool g_disc_choice_netplay = false;

namespace {

constexpr std::uint32_t kExeHeader = 2048;
// SYSTEM.CNF is read into a zeroed buffer of this size, one byte short so
// that the text always ends in a NUL.
constexpr std::size_t kSystemCnfBuffer = 2048;
constexpr std::size_t kBootNameMax = 64;

std::string upper_stem(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

// The reference image handed to the dirty-RAM layer when no translated
// game is built in; it stays alive while registered and is replaced only
// once a newer image has been registered.
std::unique_ptr<std::uint8_t[]> s_guard_image;

std::uint32_t guest_ram_bytes() { return g_psx_ram_size ? g_psx_ram_size : PSX_RAM_BACKING_BYTES; }

// Arms the guard with `block` (the code after the header) and says so.
// Translated code runs only against the text it was made from, so with
// translated games built in the code chooses the one made from it (whose
// own copy is the reference); code that no translation was made from
// leaves the registered one in place, whose check keeps its code from
// running for this program.
void register_guard(std::unique_ptr<std::uint8_t[]> block, std::uint32_t size, std::uint32_t load_address,
                    const std::string& source) {
    const std::uint32_t phys = load_address & 0x1FFFFFFFu;
    if (psx_dispatch_game_offer_count() > 0) {
        if (!psx_dispatch_choose_game(phys, block.get(), size)) {
            psx_message_out(
                "WARNING: text image guard NOT armed (no translated game is made from the %s code) "
                "\xE2\x80\x94 "
                "native text dispatch will be conservative",
                source.c_str());
            return;
        }
    } else {
        dirty_ram_register_text_image(phys, block.get(), size);
        // The layer ignores an image that starts beyond RAM; the one it
        // holds then stays alive.
        if (phys < g_psx_ram_size) s_guard_image = std::move(block);
    }
    psx_message_out("text image guard armed (0x%08X..0x%08X, %s)", load_address, load_address + size,
                    source.c_str());
}

// The code of a local PS-X EXE file; false when it cannot be read.
bool arm_from_local_exe(const std::string& local_exe, std::uint32_t load_address) {
    std::error_code ec;
    if (!fs::is_regular_file(local_exe, ec)) return false;
    std::ifstream in(local_exe, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff end = in.tellg();
    if (end <= static_cast<std::streamoff>(kExeHeader)) return false;
    const std::uint64_t code = std::min<std::uint64_t>(std::uint64_t(end) - kExeHeader, guest_ram_bytes());
    auto block = std::make_unique<std::uint8_t[]>(code);
    in.seekg(kExeHeader);
    if (!in.read(reinterpret_cast<char*>(block.get()), static_cast<std::streamsize>(code))) return false;
    register_guard(std::move(block), static_cast<std::uint32_t>(code), load_address, "local EXE");
    return true;
}

// The boot file SYSTEM.CNF names after "cdrom:", without folders: up to
// the first NUL, tab, line break, space or ';', at most 65 characters.
std::string system_cnf_boot_name(const char* text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::size_t at = lower.find("cdrom:");
    if (at == std::string::npos) return {};
    const char* p = text + at + 6;
    while (*p == '/' || *p == '\\') ++p;
    std::string name;
    for (; *p && !std::strchr("\t\n\r ;", *p); ++p) {
        name += *p;
        if (name.size() > kBootNameMax) break;
    }
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool arm_from_disc(const std::string& local_exe, std::uint32_t load_address, const std::string& disc) {
    PS1::ISOReader reader;
    if (disc.empty() || !reader.Open(disc)) return false;
    PS1::ISOFileEntry entry;
    std::string name;
    if (!local_exe.empty()) {
        const std::size_t slash = local_exe.find_last_of("/\\");
        const std::string candidate = slash == std::string::npos ? local_exe : local_exe.substr(slash + 1);
        if (!candidate.empty() && reader.FindFile(candidate, entry)) name = candidate;
    }
    if (name.empty()) {
        char cnf[kSystemCnfBuffer] = {};
        if (reader.ReadFile("SYSTEM.CNF", reinterpret_cast<std::uint8_t*>(cnf), sizeof cnf - 1) > 0) {
            const std::string boot = system_cnf_boot_name(cnf);
            if (!boot.empty() && reader.FindFile(boot, entry)) name = boot;
        }
    }
    if (name.empty() || entry.size <= kExeHeader) return false;
    // The size comes from the disc: no more than the header and guest RAM
    // is read.
    const std::uint64_t want =
        std::min<std::uint64_t>(entry.size, std::uint64_t(kExeHeader) + guest_ram_bytes());
    std::vector<std::uint8_t> file(want);
    const std::uint64_t got = reader.ReadFile(name, file.data(), want);
    if (got <= kExeHeader) return false;
    const std::uint32_t code = static_cast<std::uint32_t>(got - kExeHeader);
    auto block = std::make_unique<std::uint8_t[]>(code);
    std::memcpy(block.get(), file.data() + kExeHeader, code);
    register_guard(std::move(block), code, load_address, "disc " + name);
    return true;
}

}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& p) {
    const TessaryV4::DiscPathResolution r = TessaryV4::resolve_disc_path(p);
    // A sheet that falls back to one of its files plays without what the
    // missing files held (its CD audio): the player is told once which.
    if (r.fell_back && !r.note.empty()) psx_message_once("%s", r.note.c_str());
    return r.resolved;
}

fs::path resolve_persisted_disc_path(const fs::path& remembered, const fs::path& base) {
    if (remembered.empty()) return {};
    try {
        return normalize_disc_path_for_launch(TessaryV4::host_resolve(base, remembered));
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

DiscImageVerdict validate_disc_image(const fs::path& disc, const std::string& expected_serial) {
    const std::string e = expected_serial_for_disc(disc, expected_serial);
    const TessaryV4::DiscIdentity id = TessaryV4::identify_disc(disc, e, 0, false, false, nullptr);
    DiscImageVerdict v;
    v.opened = id.opened;
    v.iso_header = id.iso_header;
    v.serial_ok = e.empty() || id.serial_matches;
    v.unreadable = id.unreadable;
    v.message = id.error;
    if (v.opened && v.iso_header && !v.serial_ok && v.message.empty()) {
        v.message = "The disc header is readable, but it does not contain the expected game ID " +
                    uppercase_ascii(e) + " in the early disc metadata.";
    }
    return v;
}

std::string expected_serial_for_disc(const fs::path& disc, const std::string& fallback) {
    if (g_disc_serials.empty()) return fallback;
    const auto it = g_disc_serials.find(upper_stem(disc));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

TessaryV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& disc) {
    TessaryV4::NetplayDiscExpect e = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        const auto it = g_disc_netplay_fps.find(upper_stem(disc));
        if (it != g_disc_netplay_fps.end()) e.toc_fingerprint = it->second;
    }
    return e;
}

std::string region_label_from_serial(const std::string& serial) {
    const std::string s = uppercase_ascii(serial);
    if (s.size() <= 2) return {};
    const std::string four = s.substr(0, 4);
    if (four == "SCUS" || four == "SLUS" || s.compare(0, 3, "LSP") == 0) return "(USA)";
    if (four == "SCES" || four == "SLES") return "(Europe)";
    if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
    return {};
}

int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& disc) {
    if (disc.empty() || roster.empty()) return -1;
    const std::string key = upper_stem(disc);
    for (std::size_t i = 0; i < roster.size(); ++i) {
        if (upper_stem(roster[i]) == key) return static_cast<int>(i);
    }
    return -1;
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int slot, const fs::path& disc) {
    if (roster.size() < 2 || slot < 1 || slot > static_cast<int>(roster.size())) return disc;
    const fs::path& entry = roster[static_cast<std::size_t>(slot - 1)];
    if (disc.empty() || upper_stem(entry) != upper_stem(disc)) return entry;
    return disc;
}

void arm_text_image_guard(const std::string& local_exe, std::uint32_t load_address, const std::string& disc) {
    if (!local_exe.empty() && arm_from_local_exe(local_exe, load_address)) return;
    if (arm_from_disc(local_exe, load_address, disc)) return;
    psx_message_out(
        "WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native text "
        "dispatch "
        "will be conservative");
}
