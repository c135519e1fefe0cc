// Reads a BIOS profile TOML into a BiosProfile. The frame follows the game
// description reader (absolute path, project root, hex words, the error
// form) but prefers [program] over [game] and `rom` over `exe`, and
// refuses a [runtime] table.
#include "config/bios_profile.h"

#include "base/host_paths.h"
#include "config/config_paths.h"
#include "config/config_toml.h"
#include "config/parse_hex.h"
#include "disc/bios_rom_scan.h"

#include <fmt/format.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

using config_detail::fail;

using config_detail::hex_at;

// Keeps the low 32 bits of the 64-bit TOML integer, so -1 becomes 0xFFFFFFFF and 0x100000002
// becomes 2. A missing key or a value that is not an integer throws the TOML library's own error.
std::uint32_t low32(const toml::value& t, const char* key) {
    return static_cast<std::uint32_t>(t.at(key).as_integer());
}

// Takes the configured path when it names an existing non-folder, else looks for a file with the
// same model token. With "SCPH-1001.BIN" absent, "1001.rom" beside it matches on token "1001", and
// the "bios" sub-folder is tried next. When nothing matches, the candidate comes back unchanged,
// so a missing image raises no error here.
fs::path resolve_rom(const fs::path& project_root, const std::string& text) {
    const fs::path candidate = host_resolve(project_root, fs::path(text));
    // The error_code overloads make a failed file query count as false instead of throwing, which
    // leads on to the token search.
    std::error_code ec;
    if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate;
    return resolve_bios_rom(candidate);
}

// Appends the optional lists of [recompiler] to the profile in file order. An absent list leaves
// its vector empty, but an entry that is present must carry its required keys. `path` serves the
// error messages alone.
void read_bios_recompiler_lists(const toml::value& rec, const std::string& path, BiosProfile& p) {
    if (rec.contains("bios_vectors")) {
        for (const toml::value& e : rec.at("bios_vectors").as_array()) {
            BiosVector v;
            v.ram_addr = hex_at(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = low32(e, "index_reg");
            v.table_rom_addr = hex_at(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = low32(e, "table_count");
            // Without this key the field keeps its default of 0.
            if (e.contains("table_ram_addr"))
                v.table_ram_addr = hex_at(e, "table_ram_addr", "bios_vectors.table_ram_addr");
            p.bios_vectors.push_back(v);
        }
    }
    if (rec.contains("bios_aliases")) {
        for (const toml::value& e : rec.at("bios_aliases").as_array()) {
            BiosAlias a;
            a.ram_addr = hex_at(e, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = hex_at(e, "target_key", "bios_aliases.target_key");
            p.bios_aliases.push_back(a);
        }
    }
    if (rec.contains("address_model")) {
        const toml::value& model = rec.at("address_model");
        // The mask is checked but not stored in the profile: a file may leave it out, but one that
        // states it must state exactly this value.
        if (model.contains("normalize_mask") &&
            hex_at(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu) {
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", path));
        }
        if (model.contains("copy")) {
            for (const toml::value& e : model.at("copy").as_array()) {
                AddressCopy c;
                c.name = e.at("name").as_string().str;
                c.rom_lo = hex_at(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex_at(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex_at(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex_at(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string& key = e.at("dispatch_key").as_string().str;
                // Checked before the text is reduced to a bool, since the comparison below would
                // turn any other spelling into a ROM key. The match is case-sensitive: "RAM" is
                // refused.
                if (key != "ram" && key != "rom") {
                    fail(fmt::format(
                        "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'",
                        path, c.name, key));
                }
                c.dispatch_ram = key == "ram";
                if (e.contains("kernel_bless")) c.kernel_bless = e.at("kernel_bless").as_boolean();
                p.address_copies.push_back(std::move(c));
            }
        }
    }
    if (rec.contains("install_slots")) {
        for (const toml::value& e : rec.at("install_slots").as_array()) {
            InstallSlot s;
            s.ram_addr = hex_at(e, "ram_addr", "install_slots.ram_addr");
            // An absent length keeps the struct's default of 16.
            if (e.contains("len")) s.len = hex_at(e, "len", "install_slots.len");
            // An absent key leaves resume at 0, the same as writing "jalr".
            if (e.contains("resume")) {
                const std::string& resume = e.at("resume").as_string().str;
                if (resume == "jalr") {
                    s.resume = 0;
                } else if (resume == "fallthrough") {
                    s.resume = 1;
                } else if (resume == "none") {
                    s.resume = 2;
                } else {
                    fail(fmt::format(
                        "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", "
                        "got '{}'",
                        path, s.ram_addr, resume));
                }
            }
            p.install_slots.push_back(s);
        }
    }
    // Either export may be left out and then stays 0, which readers of the profile cannot tell
    // from a written 0.
    if (rec.contains("runtime_exports")) {
        const toml::value& ex = rec.at("runtime_exports");
        if (ex.contains("shell_entry_phys")) {
            p.shell_entry_phys = hex_at(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        }
        if (ex.contains("deliver_event_ret")) {
            p.deliver_event_ret = hex_at(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret");
        }
    }
}

}  // namespace

// Fills the profile in dependency order: paths first, then the parsed text, the program block and
// the recompiler block. A fault throws, so the caller never receives a half-filled profile.
BiosProfile load_bios_config(const fs::path& path) {
    BiosProfile p;
    std::error_code ec;
    p.config_path = host_absolute(path, ec);
    // If the absolute path cannot be formed, the path as given is used from here on.
    if (ec) p.config_path = path;
    // A status that cannot be determined is reported as not found too. A folder passes this test
    // and is left to the read below, which accepts regular files alone.
    const fs::file_status st = fs::status(p.config_path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none ||
        st.type() == fs::file_type::unknown) {
        fail(fmt::format("config file not found: {}", p.config_path.string()));
    }
    // Must be known before the ROM, seeds and output paths are resolved, as all three are taken
    // relative to it.
    p.project_root = find_project_root(p.config_path);
    const std::string path_text = p.config_path.string();

    // The size, line, nesting and work caps are applied in this call, before the parser sees the
    // text. It gets the not-found message again because the file can vanish after the status
    // check.
    const std::string text = config_detail::read_config_text(
        p.config_path, path_text, fmt::format("config file not found: {}", path_text));
    const toml::value root = config_detail::parse_config_text(text, path_text);
    if (root.contains("runtime")) {
        fail(fmt::format(
            "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime "
            "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
            "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret "
            "enables the kernel-call HLE tier.)",
            path_text));
    }
    // Points into `root` rather than copying the table, so `root` must stay alive while `prog` is
    // used. When both blocks exist, [program] wins and [game] is ignored.
    const toml::value* program = nullptr;
    if (root.contains("program")) {
        program = &root.at("program");
    } else if (root.contains("game")) {
        program = &root.at("game");
    } else {
        fail(fmt::format("{}: missing [program] (or [game]) block", path_text));
    }
    const toml::value& prog = *program;
    p.name = prog.at("name").as_string().str;
    if (prog.contains("id")) p.id = prog.at("id").as_string().str;
    // Holds the file name as configured, because the output stem may be derived from it further
    // down.
    std::string raw_rom;
    if (prog.contains("rom")) {
        raw_rom = prog.at("rom").as_string().str;
    } else if (prog.contains("exe")) {
        raw_rom = prog.at("exe").as_string().str;
    } else {
        fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", path_text));
    }
    p.rom_path = resolve_rom(p.project_root, raw_rom);
    p.load_address = hex_at(prog, "load_address", "program.load_address");
    // Falls back to the load address, which therefore has to be read first.
    p.entry_pc = prog.contains("entry_pc") ? hex_at(prog, "entry_pc", "program.entry_pc") : p.load_address;
    p.text_size = hex_at(prog, "text_size", "program.text_size");
    // An `image` entry that is not a table is skipped without an error.
    if (prog.contains("image") && prog.at("image").is_table()) {
        const toml::value& image = prog.at("image");
        if (image.contains("sha256")) p.image_sha256 = image.at("sha256").as_string().str;
        if (image.contains("redistributable"))
            p.image_redistributable = image.at("redistributable").as_boolean();
    }

    if (!root.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", path_text));
    const toml::value& rec = root.at("recompiler");
    if (!rec.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));
    p.seeds_path = host_resolve(p.project_root, fs::path(rec.at("seeds").as_string().str));
    // The default is a "generated" folder, resolved against the project root like a configured
    // one.
    p.out_dir = host_resolve(
        p.project_root, fs::path(rec.contains("out_dir") ? rec.at("out_dir").as_string().str : "generated"));
    if (rec.contains("strict")) p.strict = rec.at("strict").as_boolean();
    if (rec.contains("out_stem")) {
        p.out_stem = rec.at("out_stem").as_string().str;
    } else {
        // Derived from the configured name, not from rom_path: if "SCPH-1001.BIN" was resolved to
        // "1001.rom", the stem still comes from "SCPH-1001.BIN" and does not depend on which file
        // was found.
        p.out_stem = derive_out_stem(fs::path(raw_rom).filename().string());
    }
    read_bios_recompiler_lists(rec, path_text, p);
    return p;
}

}  // namespace TessaryV4
