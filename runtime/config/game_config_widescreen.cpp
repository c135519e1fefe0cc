// The [widescreen] table of game.toml: its own keys and signed screen-edge
// sites, the cull sub-table with its six site tables and the aspect cone,
// and the bg2d, backdrop and dome tables. Every rule violation throws; the
// caller's record is only filled once the whole document has been read.
#include "base/physical_address.h"
#include "config/config_toml.h"
#include "config/parse_hex.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace TessaryV4 {

namespace {

using config_detail::fail;


// R3000A instruction fields.
constexpr std::uint32_t op_of(std::uint32_t w) { return w >> 26; }
// Example with the R-type word 0x012A402B (SLTU rd=8, rs=9, rt=10): op_of gives 0, rs_of 9, rt_of
// 10, rd_of 8 and funct_of 43. The op must be tested before rd or funct is trusted, because in an
// I-type word those bits belong to the immediate.
constexpr std::uint32_t rs_of(std::uint32_t w) { return (w >> 21) & 31u; }
constexpr std::uint32_t rt_of(std::uint32_t w) { return (w >> 16) & 31u; }
constexpr std::uint32_t rd_of(std::uint32_t w) { return (w >> 11) & 31u; }
constexpr std::uint32_t funct_of(std::uint32_t w) { return w & 63u; }
// Zero-extended on purpose of the range checks that use it: an immediate of -1 reads as 65535
// here, so an upper bound such as 1023 turns away negative immediates without a separate sign
// test.
constexpr std::uint32_t imm_of(std::uint32_t w) { return w & 0xFFFFu; }

using config_detail::hex_at;

// A missing key yields the fallback, but a key of another type is an error: as_boolean throws the
// TOML library's type error, which is left to reach the caller.
bool bool_or(const toml::value& t, const char* key, bool fallback) {
    return t.contains(key) ? t.at(key).as_boolean() : fallback;
}

// Appends to `out` and does not replace it, so a list that starts with built-in defaults must be
// cleared by the caller first. The elements have to be TOML strings; a bare integer throws from
// as_string. `field` is the name handed to parse_hex for its messages.
void hex_elements(const toml::value& t, const char* key, const std::string& field,
                  std::vector<std::uint32_t>& out) {
    if (!t.contains(key)) return;
    for (const toml::value& e : t.at(key).as_array()) out.push_back(parse_hex(e.as_string().str, field));
}

// Both ends are inclusive. The comparison is done on the 64-bit TOML integer, before the caller
// narrows it: 4294967297 cast to 32 bits would become 1 and look like a valid small value.
bool in_i64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// ---- [widescreen] own keys ------------------------------------------------

void read_signed_x_bounds(const toml::value& ws, const std::string& path, GameConfig& gc) {
    if (!ws.contains("signed_x_bound")) return;
    // Holds addresses with the segment bits masked off, so one instruction written once through a
    // cached and once through an uncached segment counts as a duplicate, while the site itself
    // keeps the address as written.
    std::set<std::uint32_t> seen;
    for (const toml::value& e : ws.at("signed_x_bound").as_array()) {
        WidescreenSignedBoundSite site;
        site.address = hex_at(e, "address", "widescreen.signed_x_bound.address");
        site.expected = hex_at(e, "expected", "widescreen.signed_x_bound.expected");
        const std::uint32_t op = op_of(site.expected);
        // LUI (op 15) is accepted with no look at its operands. ADDIU (9) and ORI (13) have
        // further conditions because they are constant loads only in the form `rt = $zero + imm`.
        // For example 0x24020140 is ADDIU with rs 0, rt 2 and immediate 320, and passes.
        if (op != 15) {
            if (op != 9 && op != 13) {
                fail(
                    fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path));
            }
            // With another source register the result would depend on run-time state, so the
            // instruction would no longer load a fixed screen edge.
            if (rs_of(site.expected) != 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero",
                                 path));
            }
            // The CPU discards writes to $zero, so such an instruction would set no constant at
            // all.
            if (rt_of(site.expected) == 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero",
                                 path));
            }
            if (imm_of(site.expected) == 0) {
                fail(
                    fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero "
                                "signed screen edge",
                                path));
            }
        }
        if (!seen.insert(site.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path,
                             site.address));
        }
        gc.signed_x_bounds.push_back(site);
    }
}

// ---- [widescreen.cull] site tables ----------------------------------------

void read_masked_reject(const toml::value& cull, GameConfig& gc) {
    if (!cull.contains("masked_reject")) return;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : cull.at("masked_reject").as_array()) {
        WidescreenMaskedRejectSite site;
        site.address = hex_at(e, "address", "widescreen.cull.masked_reject.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.masked_reject.expected");
        // The mask in the shape test below leaves out bit 28, the one bit in which op 1 (000001)
        // and op 5 (000101) differ, so a single compare covers both. The rt test then does double
        // duty: it is the $zero operand of BNE, and in REGIMM it is the selector whose value 0
        // means BLTZ.
        site.reject_mask = hex_at(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // BNE (op 5) or REGIMM (op 1) against rt 0: BNE reg,$zero or BLTZ reg.
        const bool shape = (site.expected & 0xEC000000u) == 0x04000000u && rt_of(site.expected) == 0 &&
                           rs_of(site.expected) != 0 && site.address % 4 == 0 && site.reject_mask != 0;
        if (!shape) fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
        if (!seen.insert(site.address & kPhysicalMask).second) fail("duplicate masked_reject address");
        gc.masked_reject_sites.push_back(site);
        // Checked after the push, so the 256th site is still accepted and the 257th throws. The
        // count is that of the record's list, which is expected to be empty when reading starts.
        if (gc.masked_reject_sites.size() > 256) fail("masked_reject supports at most 256 sites");
    }
}

void read_packed_x(const toml::value& cull, GameConfig& gc) {
    if (!cull.contains("packed_x")) return;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : cull.at("packed_x").as_array()) {
        WidescreenPackedXSite site;
        site.address = hex_at(e, "address", "widescreen.cull.packed_x.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.packed_x.expected");
        const std::uint32_t w = site.expected;
        // The mask 0xFC0007FF keeps the op, the shift amount and funct, and leaves the three
        // register fields free; 0x2B is funct 43, SLTU. The registers are then required to be
        // non-zero: comparing with $zero involves no second coordinate, and a result written to
        // $zero is lost.
        const bool shape = site.address % 4 == 0 && (w & 0xFC0007FFu) == 0x0000002Bu && rs_of(w) != 0 &&
                           rt_of(w) != 0 && rd_of(w) != 0;
        if (!shape) fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
        if (!seen.insert(site.address & kPhysicalMask).second) fail("duplicate packed_x address");
        gc.packed_x_sites.push_back(site);
        if (gc.packed_x_sites.size() > 256) fail("packed_x supports at most 256 sites");
    }
}

void read_keep(const toml::value& cull, const std::string& path, GameConfig& gc) {
    if (!cull.contains("keep")) return;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : cull.at("keep").as_array()) {
        WidescreenCullKeepSite site;
        site.address = hex_at(e, "address", "widescreen.cull.keep.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.keep.expected");
        const std::int64_t result = e.at("result").as_integer();
        const std::uint32_t op = op_of(site.expected), fn = funct_of(site.expected);
        // SLTI and SLTIU are recognised by op alone (10, 11). SLT and SLTU share op 0 with the
        // other register instructions, so funct 42 or 43 decides; looking at funct without op 0
        // would read immediate bits.
        if (!(op == 10 || op == 11 || (op == 0 && (fn == 42 || fn == 43)))) {
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path));
        }
        // A set-on-less-than can produce just 0 or 1, so a forced result outside these would be a
        // value the game's own code could not have seen. The test runs on the 64-bit integer,
        // before the cast.
        if (result != 0 && result != 1)
            fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path));
        site.result = static_cast<std::int32_t>(result);
        if (!seen.insert(site.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, site.address));
        }
        gc.cull_keep_sites.push_back(site);
    }
}

void read_sxy(const toml::value& cull, const std::string& path, GameConfig& gc) {
    if (!cull.contains("sxy")) return;
    // One set serves the whole table: parse_sxy_cull_site adds the addresses of each entry to it,
    // four for a triangle and five for a quad (the ANDs plus the branch), so two entries cannot
    // claim the same instruction.
    std::set<std::uint32_t> taken;
    for (const toml::value& e : cull.at("sxy").as_array()) {
        gc.sxy_sites.push_back(parse_sxy_cull_site(e, path, taken));
        if (gc.sxy_sites.size() > 64)
            fail(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", path));
    }
}

void read_scale(const toml::value& cull, const std::string& path, GameConfig& gc) {
    if (!cull.contains("scale")) return;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : cull.at("scale").as_array()) {
        WidescreenCullScaleSite site;
        site.address = hex_at(e, "address", "widescreen.cull.scale.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.scale.expected");
        // The text names the side of the comparison that holds the bound, and is stored as 0 for
        // rs and 1 for rt. There is no default, since SLT is not symmetric and a wrong guess would
        // alter the other value.
        const std::string& operand = e.at("operand").as_string().str;
        if (operand == "rs") {
            site.operand = 0;
        } else if (operand == "rt") {
            site.operand = 1;
        } else {
            fail(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path));
        }
        const std::int64_t half = e.at("half_extent").as_integer();
        if (!in_i64(half, 1, 1024))
            fail(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path));
        site.half_extent = static_cast<std::int32_t>(half);
        // The immediate forms SLTI and SLTIU are refused here, although the keep table takes them:
        // they have no rt operand to compare against, while this table has to be able to name
        // either register.
        const std::uint32_t fn = funct_of(site.expected);
        if (op_of(site.expected) != 0 || (fn != 42 && fn != 43)) {
            fail(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path));
        }
        if (!seen.insert(site.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path, site.address));
        }
        gc.cull_scale_sites.push_back(site);
    }
}

void read_angle(const toml::value& cull, const std::string& path, GameConfig& gc) {
    if (!cull.contains("angle")) return;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : cull.at("angle").as_array()) {
        WidescreenAngleSite site;
        site.address = hex_at(e, "address", "widescreen.cull.angle.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.angle.expected");
        const std::uint32_t op = op_of(site.expected), imm = imm_of(site.expected);
        // Requiring rs to be $zero makes the loaded value equal to the immediate. 0x24020155
        // passes: op 9, rs 0, immediate 0x155 = 341. A negative immediate such as 0xFFFF reads as
        // 65535 and fails the upper bound.
        if ((op != 8 && op != 9) || rs_of(site.expected) != 0 || imm < 1 || imm > 1023) {
            fail(fmt::format(
                "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                path));
        }
        if (site.address % 4 != 0) {
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path,
                             site.address));
        }
        if (!seen.insert(site.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path, site.address));
        }
        gc.cull_angle_sites.push_back(site);
    }
}

// ---- [widescreen.cull.aspect_cone] ------------------------------------------

struct ConeReader {
    // Both members are references, so a reader must not outlive the table and path it was made
    // from; read_aspect_cone keeps it as a local for that reason.
    const toml::value& t;
    const std::string& path;

    std::array<std::uint32_t, 3> hex_triple(const char* key) const {
        const toml::array& a = t.at(key).as_array();
        // The size is tested before the loop indexes the array, so a shorter one gives an error
        // naming the key, and a longer one is refused instead of being cut to three.
        if (a.size() != 3) {
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path,
                             key));
        }
        std::array<std::uint32_t, 3> out{};
        for (int i = 0; i < 3; ++i) {
            out[i] = parse_hex(a[i].as_string().str, fmt::format("widescreen.cull.aspect_cone.{}", key));
        }
        return out;
    }

    // Kept at full width until the caller's range checks, so a value past
    // 32 bits cannot pass them as its low bits.
    std::array<std::int64_t, 3> int_triple(const char* key) const {
        const toml::array& a = t.at(key).as_array();
        if (a.size() != 3) {
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path,
                             key));
        }
        std::array<std::int64_t, 3> out{};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t v = a[i].as_integer();
            // Rejecting negatives here matters for the later casts to unsigned, where -1 would
            // turn into 4294967295. Upper limits differ by key and are left to the caller.
            if (v < 0)
                fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path,
                                 key));
            out[i] = v;
        }
        return out;
    }
};

// Lets a site override a register of the cone table. The fallback is returned without a check, so
// it has to be in range already; read_aspect_cone validates the table's four registers before it
// reads the sites.
std::int64_t register_index(const toml::value& site, const char* key, std::int64_t fallback,
                            const std::string& path) {
    if (!site.contains(key)) return fallback;
    const std::int64_t v = site.at(key).as_integer();
    if (!in_i64(v, 0, 31))
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key));
    return v;
}

// Works in two phases: everything is read and validated into locals, and the record is assigned at
// the end. A throw anywhere before that leaves the cone fields of the record as they were. Keys
// fetched with at() and no contains() test are required, and their absence throws from the TOML
// library.
void read_aspect_cone(const toml::value& t, const std::string& path, GameConfig& gc) {
    const ConeReader r{t, path};
    const std::uint32_t forward =
        parse_hex(t.at("forward_addr").as_string().str, "widescreen.cull.aspect_cone.forward_addr");
    const std::int64_t type_offset = t.at("object_type_offset").as_integer();
    // The order is object, x, z, y, with z ahead of y. Both the per-site fallbacks and the final
    // assignments use these indices, so a change of order here has to be made in all three places.
    const std::int64_t regs[4] = {t.at("object_reg").as_integer(), t.at("x_reg").as_integer(),
                                  t.at("z_reg").as_integer(), t.at("y_reg").as_integer()};
    const std::int64_t hysteresis =
        t.contains("hysteresis_pixels") ? t.at("hysteresis_pixels").as_integer() : 0;
    const std::int64_t reserve = t.contains("queue_reserve") ? t.at("queue_reserve").as_integer() : 0;
    if (!in_i64(type_offset, 0, 65535)) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", path));
    }
    for (std::int64_t reg : regs) {
        if (!in_i64(reg, 0, 31))
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", path));
    }
    if (!in_i64(hysteresis, 0, 256) || !in_i64(reserve, 0, 256)) {
        fail(fmt::format(
            "{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]",
            path));
    }
    // An odd address cannot be the target of a MIPS halfword load, which would raise an address
    // error. The queue count addresses below are held to the same rule.
    if (forward % 2 != 0)
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", path));

    std::array<std::int64_t, 3> offsets{0, 2, 4};
    if (t.contains("forward_offsets")) {
        offsets = r.int_triple("forward_offsets");
        // A copy is sorted for the comparison, and `offsets` keeps the order given in the file,
        // which carries the meaning. [4, 0, 2] sorts to [0, 2, 4] and is accepted as written; [0,
        // 0, 4] repeats a value and is refused.
        std::array<std::int64_t, 3> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<std::int64_t, 3>{0, 2, 4}) {
            fail(fmt::format(
                "{}: [widescreen.cull.aspect_cone] forward_offsets must be a permutation of [0, 2, 4] for "
                "X, Z, Y (Y is world vertical)",
                path));
        }
    }
    const std::array<std::uint32_t, 3> counts = r.hex_triple("queue_count_addrs");
    const std::array<std::int64_t, 3> caps = r.int_triple("queue_capacities");
    const std::array<std::uint32_t, 3> masks = r.hex_triple("queue_type_masks");
    for (int q = 0; q < 3; ++q) {
        if (counts[q] % 2 != 0) {
            fail(fmt::format(
                "{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", path));
        }
        // The upper limit is the largest value of a signed 16-bit number. The limits also make the
        // later cast to 32 bits lossless.
        if (caps[q] < 1 || caps[q] > 32767) {
            fail(fmt::format(
                "{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", path));
        }
        // Guarantees that capacity minus reserve stays at least 1. A reserve of 200 with a
        // capacity of 200 is refused, since nothing of the queue would be left; the default
        // reserve of 0 passes for any valid capacity.
        if (reserve >= caps[q]) {
            fail(fmt::format(
                "{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity",
                path));
        }
        // Queue 1 is compared with queue 0, and queue 2 with the union of both, which covers the
        // three pairs. Masks 1, 2 and 3 fail at q = 2, because 3 & (1 | 2) is 3. An object type
        // bit therefore selects at most one queue.
        const bool overlap =
            (q == 1 && (masks[0] & masks[1]) != 0) || (q == 2 && (masks[2] & (masks[0] | masks[1])) != 0);
        if (overlap)
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", path));
    }
    if (!t.contains("sites")) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", path));
    }
    std::vector<WidescreenAspectConeSite> sites;
    std::set<std::uint32_t> seen;
    for (const toml::value& e : t.at("sites").as_array()) {
        WidescreenAspectConeSite site;
        site.address = hex_at(e, "address", "widescreen.cull.aspect_cone.sites.address");
        site.expected = hex_at(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
        // The value -1 means "no threshold yet" and lies outside the accepted range. An SLT
        // compares two registers and so has no immediate to take it from; unless the key supplies
        // one, the range check below throws.
        std::int64_t threshold = -1;
        if ((site.expected & 0xFC0007FFu) != 0x0000002Au) {  // not SLT: must be SLTI
            if (op_of(site.expected) != 10) {
                fail(fmt::format(
                    "{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", path));
            }
            // An SLTI carries its own threshold in the immediate. SLTU does not get this far: it
            // fails the SLT mask test by its funct and the SLTI test by its op, as cosines can be
            // negative and need a signed comparison.
            threshold = imm_of(site.expected);
        }
        // An explicit key wins even over the immediate of an SLTI, and the range check applies to
        // whichever value was chosen.
        if (e.contains("cosine_threshold")) threshold = e.at("cosine_threshold").as_integer();
        if (!in_i64(threshold, 1, 1023)) {
            fail(fmt::format(
                "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is "
                "required for SLT)",
                path));
        }
        site.cosine_threshold = static_cast<std::int32_t>(threshold);
        site.object_reg = static_cast<std::uint32_t>(register_index(e, "object_reg", regs[0], path));
        site.x_reg = static_cast<std::uint32_t>(register_index(e, "x_reg", regs[1], path));
        site.z_reg = static_cast<std::uint32_t>(register_index(e, "z_reg", regs[2], path));
        site.y_reg = static_cast<std::uint32_t>(register_index(e, "y_reg", regs[3], path));
        // The guard is on unless the site turns it off with `queue_guard = false`.
        site.queue_guard = !(e.contains("queue_guard") && e.at("queue_guard").is_boolean()) ||
                           e.at("queue_guard").as_boolean();
        if (site.address % 4 != 0) {
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path,
                             site.address));
        }
        if (!seen.insert(site.address & kPhysicalMask).second) {
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path, site.address));
        }
        sites.push_back(site);
    }

    // From here on nothing can fail validation, so the cone settings enter the record together.
    // The casts are lossless because of the range checks above.
    gc.aspect_cone_forward_addr = forward;
    for (int i = 0; i < 3; ++i) {
        gc.aspect_cone_forward_offsets[i] = static_cast<std::uint32_t>(offsets[i]);
        gc.aspect_cone_queue_count_addrs[i] = counts[i];
        gc.aspect_cone_queue_capacities[i] = static_cast<std::uint32_t>(caps[i]);
        gc.aspect_cone_queue_type_masks[i] = masks[i];
    }
    gc.aspect_cone_object_type_offset = static_cast<std::uint32_t>(type_offset);
    gc.aspect_cone_object_reg = static_cast<std::uint32_t>(regs[0]);
    gc.aspect_cone_x_reg = static_cast<std::uint32_t>(regs[1]);
    gc.aspect_cone_z_reg = static_cast<std::uint32_t>(regs[2]);
    gc.aspect_cone_y_reg = static_cast<std::uint32_t>(regs[3]);
    gc.aspect_cone_hysteresis_pixels = static_cast<std::uint32_t>(hysteresis);
    gc.aspect_cone_queue_reserve = static_cast<std::uint32_t>(reserve);
    gc.aspect_cone_sites = std::move(sites);
}

// The plain address lists are read first, driven by a table, then the site tables with their own
// shapes, then the scalar keys. Every key is optional, and an absent one leaves the default of the
// record.
void read_cull(const toml::value& cull, const std::string& path, GameConfig& gc) {
    // Pairs a TOML key with the GameConfig vector it fills. A new plain address list needs a
    // member in GameConfig and one row here; its error field name is built from the key.
    struct ListKey {
        const char* key;
        std::vector<std::uint32_t> GameConfig::*member;
    };
    static const ListKey kLists[] = {
        {"bias_sites", &GameConfig::bias_sites},
        {"bias_lower_sites", &GameConfig::bias_lower_sites},
        {"range_sites", &GameConfig::range_sites},
        {"a1_sites", &GameConfig::a1_sites},
        {"screen_x_sites", &GameConfig::screen_x_sites},
        {"slti_sites", &GameConfig::slti_sites},
        {"slti_lower_sites", &GameConfig::slti_lower_sites},
        {"bltz_sites", &GameConfig::bltz_sites},
        {"negsub_sites", &GameConfig::negsub_sites},
        {"vxrange_sites", &GameConfig::vxrange_sites},
        {"depth_sites", &GameConfig::depth_sites},
        {"plane_nx_sites", &GameConfig::plane_nx_sites},
        {"xclip_load_sites", &GameConfig::xclip_load_sites},
        {"nclip_keep_sites", &GameConfig::nclip_keep_sites},
        {"nclip_exact_sites", &GameConfig::nclip_exact_sites},
        {"branch_keep_sites", &GameConfig::branch_keep_sites},
        {"bgez_sites", &GameConfig::bgez_sites},
        {"clip_edge_x_load_sites", &GameConfig::clip_edge_x_load_sites},
    };
    // The expression `gc.*l.member` groups as `gc.*(l.member)`: the pointer to member is taken
    // from the row and then applied to the record.
    for (const ListKey& l : kLists)
        hex_elements(cull, l.key, fmt::format("widescreen.cull.{}", l.key), gc.*l.member);
    // A configured width is at least 1, so the record's default of 0 remains distinguishable as
    // "not configured".
    if (cull.contains("clip_edge_width")) {
        const std::int64_t width = cull.at("clip_edge_width").as_integer();
        if (!in_i64(width, 1, 1024))
            fail(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path));
        gc.clip_edge_width = static_cast<std::int32_t>(width);
    }
    read_masked_reject(cull, gc);
    read_packed_x(cull, gc);
    read_keep(cull, path, gc);
    read_sxy(cull, path, gc);
    read_scale(cull, path, gc);
    read_angle(cull, path, gc);
    if (cull.contains("aspect_cone")) read_aspect_cone(cull.at("aspect_cone"), path, gc);
    // The two keys share one range check. In the assignment below, the conditional expression
    // yields a reference to one of the two fields, and the key is wrapped in std::string so that
    // its text is compared and not its pointer.
    for (const char* key : {"guard_pixels", "activation_guard_pixels"}) {
        if (!cull.contains(key)) continue;
        const std::int64_t v = cull.at(key).as_integer();
        if (!in_i64(v, 0, 256)) fail(fmt::format("{}: [widescreen.cull] {} must be in [0, 256]", path, key));
        (std::string(key) == "guard_pixels" ? gc.guard_pixels : gc.activation_guard_pixels) =
            static_cast<std::int32_t>(v);
    }
    // The record starts with built-in widths and hex_elements appends, so without the clear the
    // file's values would be added to 320 and 321 and not replace them. An empty array in the file
    // thus gives an empty list. The heights below work the same way.
    if (cull.contains("screen_w_imms")) {
        gc.screen_w_imms.clear();
        hex_elements(cull, "screen_w_imms", "widescreen.cull.screen_w_imms", gc.screen_w_imms);
    }
    if (cull.contains("screen_h_imms")) {
        gc.screen_h_imms.clear();
        hex_elements(cull, "screen_h_imms", "widescreen.cull.screen_h_imms", gc.screen_h_imms);
    }
    gc.auto_screen_x = bool_or(cull, "auto_screen_x", false);
    gc.auto_backdrop = bool_or(cull, "auto_backdrop", false);
}

// ---- background tables -------------------------------------------------------

void read_bg2d(const toml::value& t, GameConfig& gc) {
    auto word = [&](const char* key, std::uint32_t fallback) {
        return t.contains(key) ? hex_at(t, key, fmt::format("widescreen.bg2d.{}", key)) : fallback;
    };
    auto positive = [&](const char* key, std::uint32_t fallback) -> std::uint32_t {
        if (!t.contains(key)) return fallback;
        const std::int64_t v = t.at(key).as_integer();
        // Zero is excluded as well as negatives, which the power-of-two test on ring_cols below
        // relies on.
        if (!in_i64(v, 1, 4294967295LL))
            fail(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
        return static_cast<std::uint32_t>(v);
    };
    // The site keys fall back to 0, the record's value for "no site". The base addresses and sizes
    // further down pass the current field as fallback instead, so the defaults are written in one
    // place, the GameConfig declaration.
    gc.bg2d_count_site = word("count_site", 0);
    gc.bg2d_startcol_site = word("startcol_site", 0);
    gc.bg2d_startx_site = word("startx_site", 0);
    gc.bg2d_stream_left_site = word("stream_left_site", 0);
    gc.bg2d_stream_right_site = word("stream_right_site", 0);
    gc.bg2d_bufbase_site = word("bufbase_site", 0);
    gc.bg2d_cap_site = word("cap_site", 0);
    gc.bg2d_layer_base = word("layer_base", gc.bg2d_layer_base);
    gc.bg2d_ring_base = word("ring_base", gc.bg2d_ring_base);
    gc.bg2d_map_size_addr = word("map_size_addr", gc.bg2d_map_size_addr);
    gc.bg2d_layer_stride_addr = word("layer_stride_addr", gc.bg2d_layer_stride_addr);
    gc.bg2d_ring_cols = positive("ring_cols", gc.bg2d_ring_cols);
    gc.bg2d_layer_count = positive("layer_count", gc.bg2d_layer_count);
    gc.bg2d_layer_struct_stride = positive("layer_struct_stride", gc.bg2d_layer_struct_stride);
    gc.bg2d_packet_cap = positive("packet_cap", gc.bg2d_packet_cap);
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, whereas 48 & 47 is 32 and
    // is refused. Zero would also pass this test, but `positive` has already turned it away.
    if ((gc.bg2d_ring_cols & (gc.bg2d_ring_cols - 1)) != 0)
        fail("widescreen.bg2d.ring_cols must be a power of two");
    gc.bg2d_init_func = word("init_func", 0);
}

// Being [[noreturn]] is what allows parse_sxy_cull_site to use values that are set in just the
// good branches of an if chain; `fail` must therefore throw on every path.
[[noreturn]] void sxy_fail(const std::string& path, const std::string& what) {
    fail(fmt::format("{}: [[widescreen.cull.sxy]] {}", path, what));
}

}  // namespace

// Checks that one entry describes a complete instruction chain: an AND of the first vertex with a
// mask register, one AND per further vertex into the same fold register, and a branch on that
// register. Since AND keeps a bit that is set in every input, the branch tests whether the
// vertices share a masked bit. `taken` belongs to the caller and gains the chain's addresses.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<std::uint32_t>& taken) {
    WidescreenSxyCullSite site;
    const std::string& kind = entry.at("kind").as_string().str;
    if (kind == "tri") {
        site.vertex_count = 3;
    } else if (kind == "quad") {
        site.vertex_count = 4;
    } else {
        sxy_fail(path_text, "kind must be \"tri\" or \"quad\"");
    }
    // The order of this list matters: vertex_regs[i] must be read by the AND at fold_addresses[i],
    // whose word is fold_expected[i]. $zero is refused because it would clear the fold whatever
    // the vertices hold.
    for (const toml::value& v : entry.at("vertex_regs").as_array()) {
        const std::int64_t reg = v.as_integer();
        if (!in_i64(reg, 1, 31)) sxy_fail(path_text, fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
        site.vertex_regs.push_back(static_cast<std::uint32_t>(reg));
    }
    for (const toml::value& e : entry.at("fold_addresses").as_array()) {
        site.fold_addresses.push_back(parse_hex(e.as_string().str, "widescreen.cull.sxy.fold_addresses"));
    }
    for (const toml::value& e : entry.at("fold_expected").as_array()) {
        site.fold_expected.push_back(parse_hex(e.as_string().str, "widescreen.cull.sxy.fold_expected"));
    }
    site.consumer_address = hex_at(entry, "consumer_address", "widescreen.cull.sxy.consumer_address");
    site.consumer_expected = hex_at(entry, "consumer_expected", "widescreen.cull.sxy.consumer_expected");

    const std::size_t n = site.vertex_count;
    // Must come before the checks below, which index the three lists up to n without looking at
    // their sizes again.
    if (site.vertex_regs.size() != n || site.fold_addresses.size() != n || site.fold_expected.size() != n) {
        sxy_fail(path_text,
                 fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (site.vertex_regs[i] == site.vertex_regs[j])
                sxy_fail(path_text, "vertex_regs must be distinct");
        }
    }
    std::vector<std::uint32_t> chain = site.fold_addresses;
    chain.push_back(site.consumer_address);
    // The top three address bits tell the segment: 0x80010000 gives 4 and 0xA0010000 gives 5.
    // Holding the chain to one segment makes the plain comparisons and subtractions below measure
    // real distances in memory.
    const std::uint32_t segment = chain[0] >> 29;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::uint32_t a = chain[i];
        if (a % 4 != 0 || (a >> 29) != segment) {
            sxy_fail(path_text,
                     fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
        }
        // Strictly rising addresses also keep the unsigned subtractions after the loop from
        // wrapping, so this test has to run before them.
        if (i > 0 && a <= chain[i - 1])
            sxy_fail(path_text, fmt::format("0x{:08X} must follow 0x{:08X}", a, chain[i - 1]));
        if (!taken.insert(a & kPhysicalMask).second) {
            sxy_fail(path_text, fmt::format("address 0x{:08X} is already used by another sxy site", a));
        }
    }
    // The limit is a distance between first and last: 60 bytes are 15 steps of 4, hence 16
    // instructions counting both ends. Other instructions may lie between the ANDs.
    if (site.fold_addresses[n - 1] - site.fold_addresses[0] > 60)
        sxy_fail(path_text, "the AND fold spans more than 16 instructions");
    if (site.consumer_address - site.fold_addresses[n - 1] > 16) {
        sxy_fail(path_text, "consumer_address must be within 4 instructions of the last AND");
    }
    // The destination of the first AND defines the fold register for the whole site; the later
    // ANDs and the branch are compared with it.
    const std::uint32_t fold = rd_of(site.fold_expected[0]);
    if (fold == 0) sxy_fail(path_text, "the AND fold must not write $zero");
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t w = site.fold_expected[i];
        const std::uint32_t v = site.vertex_regs[i];
        // The mask keeps op, shift amount and funct, and 0x24 is AND. For example 0x012A4024 is an
        // AND with rd 8, rs 9 and rt 10: it passes with fold register 8, and vertex register 9
        // leaves 10 as the other operand.
        if ((w & 0xFC0007FFu) != 0x00000024u || rd_of(w) != fold) {
            sxy_fail(
                path_text,
                fmt::format(
                    "fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND",
                    w));
        }
        // If a vertex lived in the fold register, the first AND would overwrite it, and a later
        // AND could not tell its two operands apart.
        if (v == fold) sxy_fail(path_text, fmt::format("vertex register {} is the fold register", v));
        // AND is commutative, so the vertex may be in either operand; `other` receives the
        // remaining one. If both operands are the vertex, `other` is the vertex again and is
        // refused by the tests below.
        std::uint32_t other;
        if (rs_of(w) == v) {
            other = rt_of(w);
        } else if (rt_of(w) == v) {
            other = rs_of(w);
        } else {
            sxy_fail(path_text, fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
        }
        // The first AND starts the fold, so its second operand must come from outside: $zero would
        // make the result 0, the fold register would bring in a stale value, and another vertex
        // would leave no place for the mask.
        if (i == 0) {
            const bool is_vertex =
                std::find(site.vertex_regs.begin(), site.vertex_regs.end(), other) != site.vertex_regs.end();
            if (other == 0 || other == fold || is_vertex) {
                sxy_fail(
                    path_text,
                    fmt::format(
                        "first AND 0x{:08X} must combine vertex register {} with a separate mask register", w,
                        v));
            }
        } else if (other != fold) {
            sxy_fail(path_text,
                     fmt::format(
                         "fold_expected 0x{:08X} must combine vertex register {} with the fold register {}",
                         w, v, fold));
        }
    }
    const std::uint32_t c = site.consumer_expected;
    const bool branch = op_of(c) == 4 || op_of(c) == 5;
    // BEQ and BNE compare symmetrically, so $zero may be on either side. The fold register is
    // known to be non-zero by now, so the two forms cannot be confused. 0x11000005 is BEQ with rs
    // 8 and rt 0, and fits fold register 8.
    const bool operands = (rs_of(c) == fold && rt_of(c) == 0) || (rs_of(c) == 0 && rt_of(c) == fold);
    if (!branch || !operands) {
        sxy_fail(
            path_text,
            fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", c,
                        fold));
    }
    return site;
}

namespace config_detail {

// Reads the keys that sit directly in [widescreen], plus its signed_x_bound array; the nested
// tables belong to read_widescreen_sub_tables. Without the table the record keeps its defaults.
// With it, absent flags are assigned their fallback, which matches the default in GameConfig.
void read_widescreen_keys(const toml::value& root, const std::string& path, GameConfig& gc) {
    if (!root.contains("widescreen")) return;
    const toml::value& ws = root.at("widescreen");
    hex_elements(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", gc.sprite_tag_funcs);
    if (ws.contains("sprite_anchor_addr")) {
        gc.sprite_anchor_addr = hex_at(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
    }
    // An anchor of 0 counts as not set, so writing the key with a zero address does not satisfy
    // this rule. An empty function list needs no anchor.
    if (!gc.sprite_tag_funcs.empty() && gc.sprite_anchor_addr == 0) {
        fail(fmt::format("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", path));
    }
    gc.hud_sprt_squash = bool_or(ws, "hud_sprt_squash", false);
    gc.auto_ui_squash = bool_or(ws, "auto_ui_squash", false);
    if (ws.contains("auto_ui_anchor")) {
        const std::string& v = ws.at("auto_ui_anchor").as_string().str;
        if (v == "in_place") {
            gc.auto_ui_anchor_in_place = true;
        } else if (v != "edges") {
            fail(fmt::format("{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"",
                             path, v));
        }
    }
    if (ws.contains("auto_ui_size")) {
        const std::string& v = ws.at("auto_ui_size").as_string().str;
        if (v == "proportional") {
            gc.auto_ui_size_proportional = true;
        } else if (v != "original") {
            fail(fmt::format(
                "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", path,
                v));
        }
    }
    gc.full_2d = bool_or(ws, "full_2d", false);
    gc.gte_game_mode = bool_or(ws, "gte_game_mode", false);
    gc.precise_nclip = bool_or(ws, "precise_nclip", false);
    // Comparing the two presence flags for inequality catches either key standing alone. The same
    // pattern guards the HUD packet range below.
    const bool has_state_addr = ws.contains("gameplay_state_addr");
    if (has_state_addr != ws.contains("gameplay_state_values")) {
        fail(fmt::format(
            "{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", path));
    }
    if (has_state_addr) {
        gc.gameplay_state_addr = hex_at(ws, "gameplay_state_addr", "widescreen.gameplay_state_addr");
        hex_elements(ws, "gameplay_state_values", "widescreen.gameplay_state_values",
                     gc.gameplay_state_values);
        // The pair test above proves that the key is there, not that it has elements; an empty
        // array would name a state address with no value that could match it.
        if (gc.gameplay_state_values.empty()) {
            fail(fmt::format("{}: [widescreen] gameplay_state_values must not be empty", path));
        }
    }
    gc.native_wide = bool_or(ws, "native_wide", true);
    gc.nw_hud_corners = bool_or(ws, "nw_hud_corners", false);
    const bool has_lo = ws.contains("nw_left_hud_packet_lo");
    if (has_lo != ws.contains("nw_left_hud_packet_hi")) {
        fail(fmt::format(
            "{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", path));
    }
    if (has_lo) {
        gc.nw_left_hud_packet_lo = hex_at(ws, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
        gc.nw_left_hud_packet_hi = hex_at(ws, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
        // Equal ends are refused together with reversed ones, so a range that was read from the
        // file has hi above lo. When neither key is given both stay 0, which marks the range as
        // unset.
        if (gc.nw_left_hud_packet_lo >= gc.nw_left_hud_packet_hi) {
            fail(fmt::format("{}: [widescreen] nw_left_hud_packet range is empty or reversed", path));
        }
    }
    gc.nw_backdrop = bool_or(ws, "nw_backdrop", false);
    gc.clear_reveal = bool_or(ws, "clear_reveal", false);
    gc.nw_flat_backdrop = bool_or(ws, "nw_flat_backdrop", false);
    gc.nw_phase_backdrop = bool_or(ws, "nw_phase_backdrop", false);
    gc.nw_textured_edges = bool_or(ws, "nw_textured_edges", false);
    if (ws.contains("nw_textured_edge_scale")) {
        const std::int64_t scale = ws.at("nw_textured_edge_scale").as_integer();
        // Zero is the record's default and may be written out; otherwise the scale must lie in
        // 100..400. So 0, 100 and 400 pass, while 50, 401 and negative values throw.
        if (scale != 0 && !in_i64(scale, 100, 400)) {
            fail(fmt::format("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", path));
        }
        gc.nw_textured_edge_scale = static_cast<std::int32_t>(scale);
    }
    gc.nw_full_mirror = bool_or(ws, "nw_full_mirror", false);
    read_signed_x_bounds(ws, path, gc);
}

// Visits just the nested tables that are present, and does not use anything read_widescreen_keys
// has stored. The lists are appended to the record, so calling it twice on one record would repeat
// their entries.
void read_widescreen_sub_tables(const toml::value& root, const std::string& path, GameConfig& gc) {
    if (!root.contains("widescreen")) return;
    const toml::value& ws = root.at("widescreen");
    if (ws.contains("cull")) read_cull(ws.at("cull"), path, gc);
    if (ws.contains("bg2d")) read_bg2d(ws.at("bg2d"), gc);
    if (ws.contains("backdrop")) {
        const toml::value& t = ws.at("backdrop");
        hex_elements(t, "x_sites", "widescreen.backdrop.x_sites", gc.backdrop_x_sites);
        hex_elements(t, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", gc.backdrop_unsquash_funcs);
    }
    if (ws.contains("dome")) {
        hex_elements(ws.at("dome"), "call_sites", "widescreen.dome.call_sites", gc.dome_call_sites);
    }
}

}  // namespace config_detail

}  // namespace TessaryV4
