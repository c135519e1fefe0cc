// [[draw_distance.clamp]] and [[mod_immediate.sites]] of game.toml: the
// instructions before which mods may clamp a register, and the I-type
// instructions whose immediate a mod selector group may swap.
#include "base/physical_address.h"
#include "config/config_toml.h"
#include "config/parse_hex.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace TessaryV4 {

namespace {

using config_detail::fail;


// The array of tables under table.list, or null when either is absent.
const toml::array* entries(const toml::value& root, const char* table, const char* list) {
    // Only absence yields null. A `list` key that holds something other than an array makes
    // as_array throw.
    if (!root.contains(table)) return nullptr;
    const toml::value& t = root.at(table);
    if (!t.contains(list)) return nullptr;
    return &t.at(list).as_array();
}

}  // namespace

// Decodes a MIPS instruction word and tells whether it takes `reg` as a source, since clamping a
// register just before an instruction that ignores it would not affect that instruction.
// 0x28820100 (SLTI, rs 4, rt 2) is true for register 4 and false for 2, its destination. Register
// 0 is refused because it is hardwired to zero.
bool draw_distance_clamp_reads(std::uint32_t w, std::uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const std::uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, funct = w & 63u;
    // Immediate ALU forms ADDI to XORI read rs alone. Opcode 15, LUI, has no source register and
    // is left out; loads, stores and branches also end up false.
    if (op >= 8 && op <= 14) return rs == reg;
    if (op != 0) return false;
    // Shifts by a constant (0, 2, 3) read only rt, while shifts by a register (4, 6, 7) also take
    // the amount from rs.
    switch (funct) {
        case 0:
        case 2:
        case 3:
            return rt == reg;
        case 4:
        case 6:
        case 7:
            return rs == reg || rt == reg;
        default:
            // ADD to NOR, SLT and SLTU; 40 and 41 are gaps in that range of function codes.
            if (funct >= 32 && funct <= 43 && funct != 40 && funct != 41) return rs == reg || rt == reg;
            return false;
    }
}

// Returns the first rule the site breaks, or an empty string when it passes. The text carries no
// path or address; parse_mod_immediate_sites puts both in front.
std::string mod_immediate_site_error(const ModImmediateSite& site) {
    if (site.address % 4 != 0) return "address is not instruction-aligned";
    // The mask tests bits 23 to 28, which keeps the offset below 8 MB in any segment: 0x80010000
    // passes and 0x1F800000 fails. It ignores the top three bits, so the second test is needed to
    // refuse 0xC0000000 and above.
    if ((site.address & 0x1F800000u) != 0 || site.address > 0xBFFFFFFFu) return "address is not main RAM";
    const std::uint32_t op = site.expected >> 26;
    // LUI (15) is accepted here, unlike in draw_distance_clamp_reads, because what matters is the
    // immediate and not a source register.
    if (!((op >= 8 && op <= 15) || (op >= 32 && op <= 43 && op != 39))) {
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    }
    if (site.group > 63) return "group must be 0..63";
    if (site.values.empty()) return "values must list at least one immediate";
    if (site.values.size() > 15) return "at most 15 values";
    return "";
}

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root,
                                                              const std::filesystem::path& config_path) {
    std::vector<DrawDistanceClampSite> out;
    const toml::array* list = entries(root, "draw_distance", "clamp");
    if (list == nullptr) return out;
    const std::string path = config_path.string();
    std::set<std::uint32_t> seen;
    for (const toml::value& e : *list) {
        const std::uint32_t address =
            parse_hex(e.at("address").as_string().str, "draw_distance.clamp.address");
        const std::uint32_t expected =
            parse_hex(e.at("expected").as_string().str, "draw_distance.clamp.expected");
        const std::int64_t reg = e.at("reg").as_integer();
        const std::int64_t max = e.at("max").as_integer();
        if (address % 4 != 0) {
            fail(fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path,
                             address));
        }
        // Compared after masking, so two spellings of one physical address count as a duplicate.
        // Each address can carry one clamp.
        if (!seen.insert(address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, address));
        }
        if (reg < 1 || reg > 31)
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, address));
        // Checked on the 64-bit TOML integer, before the cast below would silently narrow it.
        if (max < INT32_MIN || max > INT32_MAX) {
            fail(fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path,
                             address));
        }
        // The range check on reg has to come first, as this cast would turn a negative number into
        // a large one.
        if (!draw_distance_clamp_reads(expected, static_cast<std::uint32_t>(reg))) {
            fail(fmt::format(
                "{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that "
                "reads reg {}",
                path, address, expected, reg));
        }
        out.push_back(DrawDistanceClampSite{address, expected, static_cast<std::uint32_t>(reg),
                                            static_cast<std::int32_t>(max)});
    }
    return out;
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& config_path) {
    std::vector<ModImmediateSite> out;
    const toml::array* list = entries(root, "mod_immediate", "sites");
    if (list == nullptr) return out;
    const std::string path = config_path.string();
    // Keyed by address and expected word together: one address may appear several times as long as
    // each entry expects a different instruction.
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const toml::value& e : *list) {
        ModImmediateSite site;
        site.address = parse_hex(e.at("address").as_string().str, "mod_immediate.sites.address");
        site.expected = parse_hex(e.at("expected").as_string().str, "mod_immediate.sites.expected");
        site.group = static_cast<std::uint32_t>(e.at("group").as_integer());
        for (const toml::value& v : e.at("values").as_array()) {
            const std::int64_t value = v.as_integer();
            // The range joins signed and unsigned 16-bit notation, so -1 and 65535 are both
            // accepted and both stored as 0xFFFF.
            if (value < -32768 || value > 65535) {
                fail(fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", path,
                                 site.address, value));
            }
            site.values.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
        }
        // Runs once the values are collected, because the check also covers how many there are.
        const std::string error = mod_immediate_site_error(site);
        if (!error.empty())
            fail(fmt::format("{}: mod_immediate site 0x{:08X}: {}", path, site.address, error));
        if (!seen.insert({site.address & kPhysicalMask, site.expected}).second) {
            fail(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", path, site.address));
        }
        out.push_back(std::move(site));
    }
    return out;
}

}  // namespace TessaryV4
