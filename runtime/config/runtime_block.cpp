// The frame of the runtime-block reader and its [localization], [runtime],
// [tamblo_timing] and [timing] tables.
#include "base/host_paths.h"
#include "base/messages.h"
#include "config/config_toml.h"
#include "config/parse_hex.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

namespace TessaryV4 {

using config_detail::ascii_lower;
using config_detail::in_range;

// Turns the parsed TOML root into one RuntimeConfig. parse_runtime_block starts from a
// default-built config, looks up the known tables and hands those present to a reader, which
// overwrites just the fields whose keys it finds; the video, launcher, audio and controller
// readers belong to config_detail. Table order matters, because [localization] and [runtime] can
// both write the language and the later one wins. Range checks come before narrowing casts, and
// the readers rely on fail not returning. toml_number lets a key be written as 1 or 1.0 alike.
double toml_number(const toml::value& table, const char* key) {
    const toml::value& v = table.at(key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

namespace {

// Equal to the largest int32_t, so a value that passes this bound fits a signed 32-bit route field
// without loss.
constexpr std::uint64_t kMaxLba = 2147483647u;
// The error texts spell these limits out as 1..16, 1..64 and at most 8, so a changed constant
// needs its message changed too.
constexpr std::size_t kMaxRoutes = 16;
constexpr std::size_t kMaxRouteLbas = 64;
constexpr std::size_t kMaxGates = 8;

using config_detail::fail;

// Returns whether the key is present, not its value: turbo_loads = false yields true with out set
// to false. An absent key leaves out as it was, which is how defaults survive; a value of another
// type raises the library's type error before out is written.
bool get_bool(const toml::value& t, const char* key, bool& out) {
    if (!t.contains(key)) return false;
    out = t.at(key).as_boolean();
    return true;
}

// Same contract as get_bool. An empty string counts as present, so callers that treat empty as
// unset test the text themselves.
bool get_string(const toml::value& t, const char* key, std::string& out) {
    if (!t.contains(key)) return false;
    out = t.at(key).as_string().str;
    return true;
}

void read_localization(const toml::value& t, RuntimeConfig& rc) {
    get_string(t, "language", rc.language);
    // Both keys feed the same field, so default wins over language when the table has both.
    get_string(t, "default", rc.language);
    // A languages value that is not an array is passed over silently, whereas an array entry that
    // is not a table raises a type error.
    if (t.contains("languages") && t.at("languages").is_array()) {
        for (const toml::value& entry : t.at("languages").as_array()) {
            (void)entry.as_table();
            // Entries with no code, or an empty one, are dropped without an error. The rest keep
            // their file order, repeats included.
            if (!entry.contains("code")) continue;
            RuntimeConfig::LanguageOption option;
            option.code = entry.at("code").as_string().str;
            if (option.code.empty()) continue;
            // The code serves as the label until a label key replaces it, so an entry with just
            // code = "fr" is listed as fr.
            option.label = option.code;
            get_string(entry, "label", option.label);
            rc.languages.push_back(std::move(option));
        }
    }
}

// Builds the route locally and appends it after the last check, so a rejected route does not reach
// the config. The context names the table or array entry in the error texts.
void read_route(const toml::value& t, const std::string& context, RuntimeConfig& rc) {
    if (!t.contains("arm_lba") || !t.contains("lbas")) {
        fail(context + " arm_lba and lbas are required");
    }
    RuntimeConfig::WarmCdRoute route;
    const std::int64_t arm = t.at("arm_lba").as_integer();
    if (!in_range(arm, 0, kMaxLba)) fail(fmt::format("{} arm_lba out of range: {}", context, arm));
    route.arm_lba = static_cast<std::int32_t>(arm);
    const toml::array& lbas = t.at("lbas").as_array();
    // An empty list must be refused here, since the duplicate check below calls front() on this
    // list.
    if (lbas.empty() || lbas.size() > kMaxRouteLbas) {
        fail(context + " lbas must contain 1..64 entries");
    }
    for (const toml::value& lba : lbas) {
        const std::int64_t v = lba.as_integer();
        if (!in_range(v, 0, kMaxLba)) fail(fmt::format("{} LBA out of range: {}", context, v));
        route.lbas.push_back(static_cast<std::int32_t>(v));
    }
    if (t.contains("instant_max_per_frame")) {
        const std::int64_t v = t.at("instant_max_per_frame").as_integer();
        if (!in_range(v, 1, 4096)) {
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", context, v));
        }
        route.instant_max_per_frame = static_cast<std::int32_t>(v);
    }
    // A route is identified by its arm LBA plus its first LBA. With arm 100, the lists 200,300 and
    // 200,400 clash, while 200,300 and 300,200 can stand side by side.
    for (const RuntimeConfig::WarmCdRoute& other : rc.warm_cd_routes) {
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", context, route.arm_lba,
                             route.lbas.front()));
        }
    }
    rc.warm_cd_routes.push_back(std::move(route));
}

// A persist folder must stay a relative path inside the project.
void check_persist_dir(const std::string& text) {
    constexpr const char* kField = "runtime.overlay_capture_persist_dir";
    if (text.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", kField));
    // A letter and colon are refused even with no slash after them: on Windows, C:saves is
    // relative to the current folder of that drive, not to the project.
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if ((!text.empty() && (text[0] == '/' || text[0] == '\\')) || drive) {
        fail(fmt::format("{} must be project-relative", kField));
    }
    // Walks the parts between slashes of either kind. For a/../b the parts are a, .. and b, and
    // the second is refused; a..b is one part and passes. An empty text makes one pass with an
    // empty part and is accepted.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        // The last part has no separator after it. Taking the text's length as its end makes the
        // next start size + 1, which ends the loop.
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0 && end - start == 2) {
            fail(fmt::format("{} must stay inside the project", kField));
        }
        start = end + 1;
    }
}

// Accepts the floor as hex text or as a TOML integer. The physical part decides the range, but the
// value is returned with its prefix: 0x80010000 masks to 0x10000, passes, and comes back as
// 0x80010000.
std::uint32_t read_region_floor(const toml::value& v) {
    constexpr const char* kRange =
        "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
        "prefix allowed): ";
    std::uint32_t floor = 0;
    if (v.is_string()) {
        floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
    } else {
        const std::int64_t n = v.as_integer();
        // Must precede the cast: 0x100010000 would otherwise be cut to 0x10000 and pass the
        // physical test below.
        if (!in_range(n, 0, 0xFFFFFFFFu)) fail(fmt::format("{}{}", kRange, n));
        floor = static_cast<std::uint32_t>(n);
    }
    const std::uint32_t phys = floor & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys > 0x7FFFFFu) fail(fmt::format("{}0x{:08X}", kRange, floor));
    return floor;
}

// Appends to what the list already holds; an absent key changes nothing. Entries must be strings,
// so a bare integer raises a type error.
void read_hex_list(const toml::value& t, const char* key, const char* field,
                   std::vector<std::uint32_t>& out) {
    if (!t.contains(key)) return;
    for (const toml::value& e : t.at(key).as_array()) out.push_back(parse_hex(e.as_string().str, field));
}

// Keys are read in this fixed order, so with several bad values the first one in this order is
// reported, not the first in the file.
void read_runtime(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    get_string(t, "language", rc.language);
    if (t.contains("debug_port")) {
        const std::int64_t v = t.at("debug_port").as_integer();
        if (!in_range(v, 0, 65535)) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", v));
        rc.debug_port = static_cast<std::uint16_t>(v);
        rc.has_debug_port = true;
    }
    // The getter must stand left of the ||. With the flag first, a flag that is already true would
    // short-circuit and the key would not be read.
    rc.has_window_title = get_string(t, "window_title", rc.window_title) || rc.has_window_title;
    if (t.contains("controller")) {
        // Lower-cased before the comparison, so DualShock is accepted and stored as dualshock.
        rc.controller = ascii_lower(t.at("controller").as_string().str);
        rc.has_controller = true;
        if (rc.controller != "digital" && rc.controller != "dualshock") {
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'",
                             rc.controller));
        }
    }
    if (t.contains("memcard_dir")) {
        rc.memcard_dir =
            host_resolve(project_root, std::filesystem::path(t.at("memcard_dir").as_string().str));
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = get_string(t, "disc_speed", rc.disc_speed) || rc.has_disc_speed;
    if (t.contains("instant_max_per_frame")) {
        const std::int64_t v = t.at("instant_max_per_frame").as_integer();
        if (!in_range(v, 1, 4096)) {
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", v));
        }
        rc.instant_max_per_frame = static_cast<std::uint32_t>(v);
        rc.has_instant_max_per_frame = true;
    }
    if (t.contains("warm_cd_route")) {
        psx_message("warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]");
        // The deprecated single table goes through the same reader and into the same list first,
        // so an entry of the newer array that repeats it is refused as a duplicate.
        read_route(t.at("warm_cd_route"), "[runtime.warm_cd_route]", rc);
    }
    if (t.contains("warm_cd_routes")) {
        const toml::value& routes = t.at("warm_cd_routes");
        // An empty array is an error; a config without routes leaves the key out.
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > kMaxRoutes) {
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        }
        std::size_t index = 0;
        for (const toml::value& route : routes.as_array()) {
            if (!route.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_route(route, fmt::format("[[runtime.warm_cd_routes]] entry {}", index), rc);
            ++index;
        }
    }
    get_bool(t, "fast_boot", rc.fast_boot);
    get_bool(t, "openbios", rc.openbios);
    get_bool(t, "bios_hle", rc.bios_hle);
    get_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    get_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
    get_bool(t, "hle_scheduler", rc.hle_scheduler);
    get_bool(t, "overlay_cache", rc.overlay_cache);
    get_bool(t, "overlay_capture_history", rc.overlay_capture_history);
    if (get_string(t, "overlay_capture_persist_dir", rc.overlay_capture_persist_dir)) {
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    rc.has_turbo_loads = get_bool(t, "turbo_loads", rc.turbo_loads) || rc.has_turbo_loads;
    rc.has_offer_turbo_loads =
        get_bool(t, "offer_turbo_loads", rc.offer_turbo_loads) || rc.has_offer_turbo_loads;
    get_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
    get_bool(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
    read_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                  rc.idle_skip_store_counter_sites);
    get_bool(t, "idle_skip", rc.idle_skip);
    if (get_string(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd)) {
        // An empty command turns the flag off, unlike window_title or disc_speed, where being
        // present is enough to turn it on.
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    }
    if (get_string(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc)) {
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    }
    get_string(t, "overlay_backend", rc.overlay_backend);
    if (t.contains("overlay_region_floor")) {
        rc.overlay_region_floor = read_region_floor(t.at("overlay_region_floor"));
        rc.has_overlay_region_floor = true;
    }
    read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

void read_tamblo_timing(const toml::value& t, RuntimeConfig& rc) {
    // The table's presence alone sets the flag, even when it holds no keys.
    rc.has_tamblo_timing = true;
    if (t.contains("mode")) rc.tamblo_mode = ascii_lower(t.at("mode").as_string().str);
    // Pairs each key with the field it fills so that both share one range check and one message.
    for (auto [key, field] :
         {std::pair{"extra_early", &rc.tamblo_extra_early}, std::pair{"extra_late", &rc.tamblo_extra_late}}) {
        if (!t.contains(key)) continue;
        const std::int64_t v = t.at(key).as_integer();
        if (!in_range(v, 0, 60)) fail(fmt::format("[tamblo_timing] {} out of range (0..60): {}", key, v));
        *field = static_cast<std::uint32_t>(v);
    }
}

// Reads one predicate. addr and value are required, since at() raises an error for a missing key,
// while size and mask keep the struct's defaults when absent.
GuestCycleScaleGate read_gate(const toml::value& p) {
    auto word = [&](const char* key) -> std::uint32_t {
        const std::int64_t v = p.at(key).as_integer();
        if (!in_range(v, 0, 0xFFFFFFFFu)) {
            fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
        }
        return static_cast<std::uint32_t>(v);
    };
    GuestCycleScaleGate gate;
    gate.addr = word("addr");
    gate.value = word("value");
    if (p.contains("size")) gate.size = word("size");
    if (p.contains("mask")) gate.mask = word("mask");
    const bool size_ok = gate.size == 1 || gate.size == 2 || gate.size == 4;
    // The size test comes first so that a size of 0 does not reach the modulo. Alignment is judged
    // on the physical address: 0x80012346 leaves remainder 2 for size 4 and is refused, but passes
    // with size 2. The last mask rejects physical addresses from 0x800000 up.
    if (!size_ok || (gate.addr & 0x1FFFFFFFu) % gate.size != 0 || (gate.addr & 0x1F800000u) != 0) {
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    }
    return gate;
}

void read_timing(const toml::value& t, RuntimeConfig& rc) {
    if (t.contains("guest_cycle_scale")) {
        const std::int64_t v = t.at("guest_cycle_scale").as_integer();
        if (!in_range(v, 1, 64)) fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = static_cast<std::uint32_t>(v);
    }
    get_bool(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    get_bool(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    if (t.contains("guest_cycle_scale_gate")) {
        const toml::value& g = t.at("guest_cycle_scale_gate");
        // A single table and an array of tables end up in the same list. An empty array is allowed
        // and adds nothing.
        if (g.is_array()) {
            if (g.as_array().size() > kMaxGates)
                fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
            for (const toml::value& p : g.as_array()) rc.guest_cycle_scale_gates.push_back(read_gate(p));
        } else {
            (void)g.as_table();
            rc.guest_cycle_scale_gates.push_back(read_gate(g));
        }
    }
}

// The named table of the root, or null when absent; a value that is not a
// table raises the TOML library's type error.
const toml::value* table_of(const toml::value& root, const char* name) {
    if (!root.contains(name)) return nullptr;
    const toml::value& t = root.at(name);
    (void)t.as_table();
    // Points into root, so it is valid just as long as root is alive and unchanged.
    return &t;
}

}  // namespace

// Keep [localization] ahead of [runtime]: with default = "fr" in the first and language = "en" in
// the second, the result is en. A TOML type error passes through to the caller, so no half-read
// config is returned.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    if (const toml::value* t = table_of(root, "localization")) read_localization(*t, rc);
    if (const toml::value* t = table_of(root, "runtime")) read_runtime(*t, project_root, rc);
    if (const toml::value* t = table_of(root, "tamblo_timing")) read_tamblo_timing(*t, rc);
    if (const toml::value* t = table_of(root, "timing")) read_timing(*t, rc);
    if (const toml::value* t = table_of(root, "video")) config_detail::read_video_table(*t, project_root, rc);
    if (const toml::value* t = table_of(root, "launcher")) config_detail::read_launcher_table(*t, rc);
    if (const toml::value* t = table_of(root, "audio")) config_detail::read_audio_table(*t, rc);
    if (const toml::value* t = table_of(root, "controller")) config_detail::read_controller_table(*t, rc);
    return rc;
}

}  // namespace TessaryV4
