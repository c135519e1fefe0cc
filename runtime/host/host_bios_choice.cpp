// The BIOS of a run: the order of sources, the check by size and CRC-32 that activates a backend,
// native modules for known retail images, the look-up by model token, the accepted-images text and
// a netplay match's agreed BIOS.

#include "host/host_bios_choice.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/crc32.h"
#include "base/host_paths.h"
#include "disc/bios_rom_scan.h"
#include "host/host_disc_choice.h"
#include "host/host_options.h"
#include "host/host_path_exists.h"
#include "host/host_runtime_files.h"
#include "host/host_warning.h"
#include "native/bios_module.h"
#include "netplay/lobby_session_bios.h"

namespace fs = std::filesystem;

bool s_openbios_allowed = true;
std::string s_bundled_bios_rel = kDefaultBiosPath;
std::string s_bios_exe_dir;

// The module layer knows the checksums; this build supports none of the
// retail images itself.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0u, 524288u},
    {"SCPH5500", "SCPH-5500", 0u, 524288u},
    {"SCPH5501", "SCPH-5501", 0u, 524288u},
    {"SCPH5552", "SCPH-5552", 0u, 524288u},
};

namespace {

// No BIOS image is anywhere near this large; a bigger file is not read.
constexpr std::uint64_t kBiosReadMax = 16u << 20;

using host_path_exists::exists_any;

fs::path absolute_or_same(const fs::path& p) {
    std::error_code ec;
    const fs::path abs = TessaryV4::host_absolute(p, ec);
    return ec ? p : abs;
}

const char* backend_name(const PsxBiosBackend* b) {
    return b && b->image && b->image->image_id ? b->image->image_id : "?";
}

bool modules_supported() {
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0;
}

void setup_host_warning() {
    launcher_warning(
        "Setup host \xE2\x80\x94 finish Generate & rebuild",
        "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate "
        "& rebuild in the launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 "
        "it starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr "
        "run build-release/<game>.exe directly.");
}

// The built-in image beside the executable, activated; empty with a
// warning when it is missing or is not the built-in's.
fs::path use_builtin_image(PsxBiosBackend* builtin, const char* argv0) {
    const fs::path p =
        s_bundled_bios_rel.empty() ? fs::path() : resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
    if (!p.empty() && exists_any(p) && bios_backend_for_file(p, nullptr, nullptr) == builtin &&
        psx_bios_activate(builtin)) {
        return p;
    }
    launcher_warning("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + backend_name(builtin) +
                         "), but the bundled image is missing or does not match.\n\nExpected next to the "
                         "executable:\n" +
                         (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                         "\n\nReinstall or rebuild.");
    return {};
}

// The dialog of a build that needs the player's BIOS.
fs::path prompt_for_bios(const char* argv0) {
    const std::string accepted = bios_accepted_images();
    const char* label = psx_expected_bios_label();
    const std::string& game = s_picker_game_name;
    launcher_notice(
        (game + " \xE2\x80\x94 PlayStation BIOS needed").c_str(),
        game +
            " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the "
            "next window, select your PlayStation BIOS dump. This build requires the exact "
            "image it was compiled from: " +
            accepted + ". Usually named " + label +
            " and exactly 512 KB. Dump from your own console or otherwise legally obtain "
            "it.\n\n(This is NOT the game disc \xE2\x80\x94 that is asked for next.)");
    const std::string title = game + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    static const char kFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    for (;;) {
        fs::path p;
        if (!pick_runtime_file(title.c_str(), kFilter, p, "--bios")) return {};
        if (validate_bios_for_launch(p)) {
            write_cached_path(argv0, "bios.cfg", p);
            return p;
        }
    }
}

// A BIOS the player named that is not there ends the run: playing on
// another image instead would hide the mistake.
fs::path refuse_missing_bios(const char* bios_arg) {
    host_startup_failure(std::string("the BIOS file ") + bios_arg +
                         " does not exist: pass --bios with a BIOS image that exists, choose one in the "
                         "launcher, or leave both out to play on the built-in BIOS");
    return {};
}

}  // namespace

const char* psx_expected_bios_label() {
    static char label[16];
    if (!label[0]) std::snprintf(label, sizeof label, "%s", ".BIN");
    return label;
}

fs::path resolve_bios_for_runtime(const char* bios_arg, const char* argv0, bool bios_arg_given) {
    PsxBiosBackend* builtin = psx_bios_bundled();
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const bool use_builtin = builtin && s_openbios_allowed;
    const bool given = bios_arg && *bios_arg && bios_arg_given;

    // A build that runs only its built-in BIOS: the player's "bios.cfg" and
    // the dialog play no part. A BIOS the player names can only be a copy
    // of the built-in's image, so it is checked and used, and one that is
    // not is refused rather than silently replaced.
    if (!psx_bios_has_selectable() && !modules_supported() && use_builtin) {
        if (psx_bios_registry_seeded_count() == 0) {
            setup_host_warning();
            return {};
        }
        if (given) {
            const fs::path candidate = resolve_bios_path(bios_arg, argv0);
            if (!exists_any(candidate)) return refuse_missing_bios(bios_arg);
            return validate_bios_for_launch(candidate) ? candidate : fs::path();
        }
        return use_builtin_image(builtin, argv0);
    }
    if (psx_bios_registry_seeded_count() == 0) {
        setup_host_warning();
        return {};
    }

    fs::path candidate;
    if (given) {
        candidate = resolve_bios_path(bios_arg, argv0);
        if (!exists_any(candidate)) return refuse_missing_bios(bios_arg);
    } else {
        const fs::path remembered = read_cached_path(argv0, "bios.cfg");
        if (!remembered.empty() && exists_any(remembered)) candidate = remembered;
    }
    if (!candidate.empty() && exists_any(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        return use_builtin ? use_builtin_image(builtin, argv0) : fs::path();
    }
    if (use_builtin) return use_builtin_image(builtin, argv0);
    return prompt_for_bios(argv0);
}

fs::path resolve_bios_path(const char* bios_arg, const char* argv0) {
    if (!bios_arg || !*bios_arg) return {};
    const fs::path p(bios_arg);
    if (exists_any(p)) return absolute_or_same(p);
    const fs::path by_token = TessaryV4::resolve_bios_rom(p);
    if (by_token != p) return absolute_or_same(by_token);
    if (TessaryV4::host_path_is_absolute(p)) return p;

    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path up = find_upward(exe_dir, p); !up.empty()) return up / p;
    // A model-token match in the executable's folder or one above it, as
    // far up as find_upward looks.
    std::error_code ec;
    fs::path d = TessaryV4::host_absolute(exe_dir, ec);
    for (int level = 0; !ec && !d.empty() && level < kFindUpwardLevels; ++level) {
        const fs::path r = TessaryV4::resolve_bios_rom(d / p);
        if (r != d / p && exists_any(r)) return r;
        const fs::path parent = d.parent_path();
        if (parent.empty() || parent == d) break;
        d = parent;
    }
    const fs::path q = fs::path("tessary-v4") / p;
    if (const fs::path up = find_upward(exe_dir, q); !up.empty()) return up / q;
    return p;
}

fs::path bundled_bios_image_present(const char* argv0) {
    PsxBiosBackend* builtin = psx_bios_bundled();
    if (!builtin || s_bundled_bios_rel.empty()) return {};
    const fs::path p = resolve_bios_path(s_bundled_bios_rel.c_str(), argv0);
    if (p.empty() || !exists_any(p) || bios_backend_for_file(p, nullptr, nullptr) != builtin) return {};
    return p;
}

const std::string& bundled_bios_image_name() { return s_bundled_bios_rel; }

PsxBiosBackend* bios_backend_for_file(const fs::path& p, std::uint32_t* out_crc, std::uint64_t* out_size) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return nullptr;
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff end = in.tellg();
    const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    if (out_size) *out_size = size;
    if (size < 1 || size > kBiosReadMax) return nullptr;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return nullptr;
    const std::uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (out_crc) *out_crc = crc;
    for (std::uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

bool validate_bios_for_launch(const fs::path& p) {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (PsxBiosBackend* b = bios_backend_for_file(p, &crc, &size)) return psx_bios_activate(b) != 0;

    const char* id =
        modules_supported() ? psx_bios_module_known_id(crc, static_cast<std::uint32_t>(size)) : nullptr;
    if (id) {
        const std::string path = p.string();
        if (!psx_bios_module_is_cached(path.c_str(), s_bios_exe_dir.c_str())) {
            launcher_notice("Preparing your BIOS",
                            std::string(id) +
                                " is not part of this build, so it will be compiled from your own image now. "
                                "This happens once and can take a minute; the game starts when it finishes.");
        }
        char error[256] = {};
        if (PsxBiosBackend* b =
                psx_bios_module_acquire(path.c_str(), s_bios_exe_dir.c_str(), 1, error, sizeof error)) {
            return psx_bios_activate(b) != 0;
        }
        error[sizeof error - 1] = '\0';
        launcher_warning("BIOS Not Prepared",
                         std::string("Could not build a backend for this BIOS: ") + error +
                             "\n\nSee the log beside the executable. Clear the BIOS field "
                             "to play on the bundled OpenBIOS.");
        return false;
    }
    char text[512];
    std::snprintf(
        text, sizeof text,
        "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
        "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
        static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

std::string bios_accepted_images() {
    std::string text;
    // Every registered backend runs a file holding its image, the built-in
    // one included.
    for (std::uint32_t i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (!b || !b->image) continue;
        if (!text.empty()) text += ", ";
        text += std::string(backend_name(b)) + " (" + std::to_string(b->image->size / 1024) + " KB)";
    }
    if (modules_supported()) {
        for (const PsxKnownBiosImage& k : psx_known_bios_images) {
            if (text.find(k.label) != std::string::npos) continue;
            if (!text.empty()) text += ", ";
            text += std::string(k.label) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)";
        }
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

fs::path discover_retail_bios_near(const char*) { return {}; }

bool resolve_match_session_bios_path(std::uint32_t session_crc, const fs::path& current, const char* bios_arg,
                                     const char* argv0, fs::path* out, const char** out_name) {
    if (out_name) *out_name = nullptr;
    const std::string token = g_lnch_session_bios;
    if (token == "openbios") {
        if (out) *out = fs::path();
        return true;
    }
    if (token != "scph1001") return false;
    std::vector<fs::path> candidates = {current};
    if (bios_arg && *bios_arg) candidates.push_back(resolve_bios_path(bios_arg, argv0));
    candidates.push_back(read_cached_path(argv0, "bios.cfg"));
    candidates.push_back(discover_retail_bios_near(argv0));
    for (const fs::path& c : candidates) {
        if (c.empty() || !exists_any(c)) continue;
        const PsxBiosBackend* b = bios_backend_for_file(c, nullptr, nullptr);
        if (!b || b->image->bundled) continue;
        if (session_crc != 0 && b->image->crc32 != session_crc) continue;
        if (out) *out = c;
        if (out_name) *out_name = backend_name(b);
        return true;
    }
    if (out) *out = fs::path();
    return true;
}
