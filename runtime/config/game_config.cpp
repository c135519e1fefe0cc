// Reads game.toml: [game] (or [program]), [netplay], [recompiler] with its
// patches and lists, [data_shards], [load_accel.vsync_query], [widescreen]
// with its site tables and the offers of [widescreen] and [video], the
// runtime tables, then the draw-distance and mod immediate-site tables. The first fault ends
// the read with an exception whose message names the file and the key.
#include "config/game_config.h"

#include "base/host_paths.h"
#include "base/physical_address.h"
#include "config/config_paths.h"
#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/parse_hex.h"
#include "config/ps1_exe.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

using config_detail::ascii_lower;

using config_detail::fail;

// Main RAM, word aligned: no bit of the mask may be set (KSEG0/KSEG1
// prefixes are allowed, KSEG2 is checked separately where it matters).
constexpr std::uint32_t kAlignedMainRamMask = 0x1F800003u;
// Used when neither the game table nor the executable's header supplies a stack base.
constexpr std::uint32_t kDefaultStackBase = 0x801FFFF0u;
constexpr std::size_t kMaxViewportWidthSites = 16;

// Holds references to the parsed file and to the very GameConfig being filled, so it must not
// outlive either of them, and project_root has to be set before the first resolve().
struct Reader {
    const toml::value& root;
    const GameConfig& base;  // config_path and project_root
    std::string path_text;   // config_path in its narrow form, for messages

    fs::path resolve(const std::string& text) const {
        return host_resolve(base.project_root, fs::path(text));
    }

    // A missing key and an empty list both come back as an empty vector. A caller that must tell
    // them apart has to ask contains() itself, as read_netplay does for the state values.
    std::vector<std::uint32_t> hex_list(const toml::value& t, const char* key, const char* field) const {
        std::vector<std::uint32_t> out;
        if (!t.contains(key)) return out;
        for (const toml::value& e : t.at(key).as_array()) out.push_back(parse_hex(e.as_string().str, field));
        return out;
    }
};

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A list of 64-digit hex hashes under `key` of [game], stored lower-cased.
std::vector<std::string> hash_list(const toml::value& game, const std::string& key) {
    std::vector<std::string> out;
    if (!game.contains(key)) return out;
    const toml::array& items = game.at(key).as_array();
    // An absent key returned an empty result above, but a list that is written has to name at
    // least one hash. An empty result therefore means the key was not given.
    if (items.empty()) fail("game." + key + " must not be empty");
    for (const toml::value& item : items) {
        const std::string& text = item.as_string().str;
        bool ok = text.size() == 64;
        for (char c : text) ok = ok && is_hex_digit(c);
        if (!ok) fail("game." + key + " requires 64 hexadecimal characters per hash");
        out.push_back(ascii_lower(text));
    }
    return out;
}

// Candidates for the image words from the executable's header.
struct HeaderWords {
    std::uint32_t load_address = 0;
    std::uint32_t entry_pc = 0;
    std::uint32_t text_size = 0;
    std::uint32_t stack_base = 0;
};

// A file that cannot be parsed gives nothing, and the parser's error text is dropped. The caller
// decides what that means, since the missing words may have other fallbacks.
std::optional<HeaderWords> header_words(const fs::path& exe_path) {
    std::string error;
    const std::optional<Tessary::PS1Executable> exe = Tessary::PS1ExeParser::parse_file(exe_path, error);
    if (!exe) return std::nullopt;
    HeaderWords words;
    words.load_address = exe->exe_header.load_address();
    words.entry_pc = exe->exe_header.pc();
    const std::uint32_t size = exe->exe_header.text_size();
    // Rounds up to a whole 0x1000 block: 0x12345 becomes 0x13000, and 0x13000 stays as it is. A
    // text_size written in the game table does not pass through here and is kept exact.
    words.text_size = (size + 0xFFFu) & ~0xFFFu;
    // The header's initial stack pointer base; zero in many files.
    words.stack_base = exe->exe_header.stack_base();
    return words;
}

// Fills the image words, disc list and hashes. `raw_exe` hands back the executable's path as the
// file wrote it, because read_recompiler_head derives the default output stem from that text.
void read_game_block(const Reader& r, const toml::value& game, GameConfig& gc, std::string& raw_exe) {
    gc.name = game.at("name").as_string().str;
    if (game.contains("id")) gc.id = game.at("id").as_string().str;
    if (game.contains("region")) gc.region = game.at("region").as_string().str;
    if (game.contains("players")) {
        const std::int64_t n = game.at("players").as_integer();
        // The narrowed value is kept and only a warning tells of the difference: 4294967298 is
        // stored as 2. The comparison widens gc.players again, so it differs exactly when bits
        // were lost.
        gc.players = static_cast<std::int32_t>(n);
        if (n != gc.players)
            config_detail::warn_value(
                game.at("players"), "[game] players",
                "does not fit in 32 bits; its low 32 bits give " + std::to_string(gc.players));
    }

    // "exe" wins when both keys are present; "rom" is then not looked at.
    if (game.contains("exe")) {
        raw_exe = game.at("exe").as_string().str;
    } else if (game.contains("rom")) {
        raw_exe = game.at("rom").as_string().str;
    } else {
        fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", r.path_text));
    }
    gc.exe_path = r.resolve(raw_exe);

    // Keeps "not written" apart from a written zero, so that an explicit 0 is taken as the value
    // and does not trigger a fallback.
    auto word = [&](const char* key) -> std::optional<std::uint32_t> {
        if (!game.contains(key)) return std::nullopt;
        return parse_hex(game.at(key).as_string().str, std::string("game.") + key);
    };
    const std::optional<std::uint32_t> load = word("load_address");
    const std::optional<std::uint32_t> entry = word("entry_pc");
    const std::optional<std::uint32_t> text = word("text_size");
    const std::optional<std::uint32_t> stack = word("stack_base");
    std::optional<HeaderWords> header;
    // The executable is opened only when at least one of the four words is missing. A table that
    // gives all four can be read without the executable being there.
    if (!load || !entry || !text || !stack) header = header_words(gc.exe_path);

    if (load) {
        gc.load_address = *load;
    } else if (header) {
        gc.load_address = header->load_address;
    } else {
        fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    }
    // The load address has to be settled first, as it is the last fallback. With load_address
    // 0x80010000 written, no entry_pc and an unreadable header, execution starts at 0x80010000. A
    // missing entry_pc is thus never an error by itself.
    gc.entry_pc = entry ? *entry : (header ? header->entry_pc : gc.load_address);
    if (text) {
        gc.text_size = *text;
    } else if (header) {
        gc.text_size = header->text_size;
    } else {
        fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    }
    if (stack) {
        // A written value is taken even when it is 0, whereas a 0 in the header counts as absent
        // and leads on to the default.
        gc.stack_base = *stack;
    } else if (header && header->stack_base != 0) {
        gc.stack_base = header->stack_base;
    } else {
        gc.stack_base = kDefaultStackBase;
    }

    // "discs" replaces "disc" and is not merged with it; even an empty "discs" list keeps "disc"
    // from being read. The order of the list is preserved.
    if (game.contains("discs")) {
        for (const toml::value& d : game.at("discs").as_array())
            gc.discs.push_back(r.resolve(d.as_string().str));
    } else if (game.contains("disc")) {
        gc.discs.push_back(r.resolve(game.at("disc").as_string().str));
    }
    if (game.contains("disc_serials")) {
        for (const toml::value& s : game.at("disc_serials").as_array())
            gc.disc_serials.push_back(s.as_string().str);
    }
    if (game.contains("disc_crc")) {
        gc.disc_crc = parse_hex(game.at("disc_crc").as_string().str, "game.disc_crc");
        // Zero is a possible checksum, so the value alone could not show whether the key was
        // given.
        gc.has_disc_crc = true;
    }
    if (game.contains("disc_sha1")) gc.disc_sha1 = ascii_lower(game.at("disc_sha1").as_string().str);
    // Messages from these lists say "game." even when the table was written as [program].
    gc.required_disc_sha256 = hash_list(game, "required_disc_sha256");
    gc.required_disc_fps = hash_list(game, "required_disc_fps");
}

// The order of the reads matters: local_viewport comes first because the aspect, renderer and
// state address are checked against it, and the renderer is settled before the width sites are
// checked. Words are lower-cased before they are compared, so "Vertical_Split" is accepted.
void read_netplay(const Reader& r, const toml::value& t, GameConfig& gc) {
    if (t.contains("content_negotiation"))
        gc.netplay_content_negotiation = t.at("content_negotiation").as_boolean();
    if (t.contains("require_cue")) gc.netplay_require_cue = t.at("require_cue").as_boolean();
    if (t.contains("required_tracks"))
        gc.netplay_required_tracks = toml::get<std::int32_t>(t.at("required_tracks"));
    if (t.contains("required_leadout_lba")) {
        gc.netplay_required_leadout_lba =
            static_cast<std::int32_t>(t.at("required_leadout_lba").as_integer());
        // Set beside the value so that a required lead-out of 0 can be told from no requirement.
        gc.netplay_has_required_leadout_lba = true;
    }
    if (t.contains("required_disc_fp"))
        gc.netplay_required_disc_fp = ascii_lower(t.at("required_disc_fp").as_string().str);
    if (t.contains("required_disc_fps")) {
        for (const toml::value& fp : t.at("required_disc_fps").as_array()) {
            gc.netplay_required_disc_fps.push_back(ascii_lower(fp.as_string().str));
        }
    }
    if (t.contains("local_viewport")) {
        gc.netplay_local_viewport = ascii_lower(t.at("local_viewport").as_string().str);
        // An empty string is accepted and means the same as no local viewport in the checks below.
        if (!gc.netplay_local_viewport.empty() && gc.netplay_local_viewport != "vertical_split") {
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                             gc.netplay_local_viewport));
        }
    }
    if (t.contains("local_viewport_aspect")) {
        const std::string aspect = ascii_lower(t.at("local_viewport_aspect").as_string().str);
        // An empty aspect skips both checks and so is allowed without local_viewport.
        if (!aspect.empty()) {
            if (aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive") {
                fail(
                    fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or "
                                "\"adaptive\", got '{}'",
                                aspect));
            }
            if (gc.netplay_local_viewport.empty())
                fail("[netplay] local_viewport_aspect requires local_viewport");
        }
        gc.netplay_local_viewport_aspect = aspect;
    }
    gc.netplay_local_viewport_width_sites =
        r.hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites");
    if (t.contains("local_viewport_renderer")) {
        const std::string renderer = ascii_lower(t.at("local_viewport_renderer").as_string().str);
        // Unlike the viewport and the aspect, an empty renderer is refused: once the key is
        // present it has to be one of the two words.
        if (renderer != "native_wide" && renderer != "projection") {
            fail(fmt::format(
                "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                renderer));
        }
        if (gc.netplay_local_viewport.empty())
            fail("[netplay] local_viewport_renderer requires local_viewport");
        gc.netplay_local_viewport_renderer = renderer;
    }
    const std::vector<std::uint32_t>& sites = gc.netplay_local_viewport_width_sites;
    if (!sites.empty()) {
        // Runs whether or not local_viewport_renderer was written, so without that key it is the
        // GameConfig's initial renderer that is tested.
        if (gc.netplay_local_viewport_renderer != "projection") {
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        }
        if (sites.size() > kMaxViewportWidthSites)
            fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<std::uint32_t> seen;
        for (std::uint32_t site : sites) {
            // The low two mask bits reject a misaligned word and the others an address outside
            // main RAM: 0x80012340 leaves 0 and passes, 0x80012342 leaves 2, and 0x1F801000 leaves
            // 0x1F800000.
            if ((site & kAlignedMainRamMask) != 0) {
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            }
            // Compared by physical address, so 0x80012340 and 0xA0012340 count as one site. The
            // list itself keeps the addresses as written.
            if (!seen.insert(site & kPhysicalMask).second)
                fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const bool has_addr = t.contains("local_viewport_state_addr");
    const bool has_values = t.contains("local_viewport_state_values");
    // One key without the other is an error, so from here on has_addr also stands for has_values
    // and the lookups below find both keys.
    if (has_addr != has_values) {
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    }
    if (has_addr) {
        if (gc.netplay_local_viewport.empty())
            fail("[netplay] local_viewport_state_addr requires local_viewport");
        gc.netplay_local_viewport_state_addr =
            parse_hex(t.at("local_viewport_state_addr").as_string().str, "netplay.local_viewport_state_addr");
        gc.netplay_local_viewport_state_values =
            r.hex_list(t, "local_viewport_state_values", "netplay.local_viewport_state_values");
        // hex_list accepts an empty list, so this has to be refused here: an address with no
        // values to compare it to would say nothing.
        if (gc.netplay_local_viewport_state_values.empty()) {
            fail("[netplay] local_viewport_state_values must not be empty");
        }
    }
}

// Needs `raw_exe` from read_game_block and so runs after it. It also establishes that [recompiler]
// exists, which read_recompiler_lists takes for granted.
void read_recompiler_head(const Reader& r, const std::string& raw_exe, GameConfig& gc) {
    if (!r.root.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", r.path_text));
    const toml::value& t = r.root.at("recompiler");
    if (!t.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", r.path_text));
    gc.seeds_path = r.resolve(t.at("seeds").as_string().str);
    if (t.contains("bios_thunks")) gc.bios_thunks_path = r.resolve(t.at("bios_thunks").as_string().str);
    if (t.contains("bios_config")) gc.bios_config_path = r.resolve(t.at("bios_config").as_string().str);
    // The default folder is resolved like a written one, so it too is anchored at the project
    // root.
    gc.out_dir =
        r.resolve(t.contains("out_dir") ? t.at("out_dir").as_string().str : std::string("generated"));
    if (t.contains("strict")) gc.strict = t.at("strict").as_boolean();
    if (t.contains("discovery")) gc.discovery = t.at("discovery").as_string().str;
    // Stands outside the test for the key, so the initial value is checked as well. The match is
    // case-sensitive, unlike the words of [netplay].
    if (gc.discovery != "whole-image" && gc.discovery != "reachable") {
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", r.path_text));
    }
    if (t.contains("out_stem")) {
        gc.out_stem = t.at("out_stem").as_string().str;
    } else {
        // Only the file name of the written path counts: "iso/MAIN.EXE" gives "MAIN". A written
        // out_stem is taken as it is, without removing an extension.
        gc.out_stem = derive_out_stem(fs::path(raw_exe).filename().string());
    }
    // Leaves the function when there are no patches, so the reading of any further [recompiler]
    // key belongs above this line.
    if (!t.contains("patch")) return;
    // Two separate checks for duplicates: an id may appear once, and so may a physical address,
    // even under different ids.
    std::set<std::string> ids;
    std::set<std::uint32_t> physical;
    for (const toml::value& entry : t.at("patch").as_array()) {
        DoderoilerPatch patch;
        patch.id = entry.at("id").as_string().str;
        patch.address = parse_hex(entry.at("address").as_string().str, "recompiler.patch.address");
        patch.expected = parse_hex(entry.at("expected").as_string().str, "recompiler.patch.expected");
        patch.replacement =
            parse_hex(entry.at("replacement").as_string().str, "recompiler.patch.replacement");
        if (entry.contains("note")) patch.note = entry.at("note").as_string().str;
        if (patch.id.empty()) fail("recompiler.patch.id must not be empty");
        // MIPS instructions are four bytes long, so a patch has to start on a multiple of four;
        // 0x80010006 leaves 2 and is refused.
        if (patch.address % 4 != 0) {
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                             r.path_text, patch.id, patch.address));
        }
        if (!ids.insert(patch.id).second) {
            fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", r.path_text, patch.id));
        }
        // Masking makes 0x80010000 and 0xA0010000 the same key. The patch keeps its address as
        // written, and only the duplicate test uses the masked one.
        const std::uint32_t phys = patch.address & kPhysicalMask;
        if (!physical.insert(phys).second) {
            fail(fmt::format(
                "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are "
                "one site)",
                r.path_text, phys));
        }
        gc.patches.push_back(std::move(patch));
    }
}

void read_recompiler_lists(const Reader& r, GameConfig& gc) {
    if (r.root.contains("data_shards")) {
        gc.data_shard_funcs = r.hex_list(r.root.at("data_shards"), "funcs", "data_shards.funcs");
    }
    // Looked up without a contains() test because read_recompiler_head has already refused a file
    // without this table.
    const toml::value& t = r.root.at("recompiler");
    gc.mod_instruction_sites = r.hex_list(t, "mod_instruction_sites", "recompiler.mod_instruction_sites");
    for (std::uint32_t site : gc.mod_instruction_sites) {
        // The mask ignores the top three address bits, so a KSEG2 address such as 0xC0010000 would
        // pass it; the upper bound is what turns it away.
        if (site > 0xBFFFFFFFu || (site & kAlignedMainRamMask) != 0)
            fail("mod instruction site must be aligned main RAM");
    }
    gc.mod_function_entry_funcs =
        r.hex_list(t, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    gc.hot_funcs = r.hex_list(t, "hot_funcs", "recompiler.hot_funcs");
    if (t.contains("load_charge_batch")) gc.load_charge_batch = t.at("load_charge_batch").as_boolean();
    gc.load_charge_batch_funcs =
        r.hex_list(t, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // Has to follow the reading of hot_funcs, which serves as the default list. It applies only
    // when batching is on and no list, or an empty one, was given; if hot_funcs is empty too, the
    // list stays empty.
    if (gc.load_charge_batch && gc.load_charge_batch_funcs.empty()) gc.load_charge_batch_funcs = gc.hot_funcs;
}

void read_vsync_query(const Reader& r, GameConfig& gc) {
    if (!r.root.contains("load_accel")) return;
    const toml::value& accel = r.root.at("load_accel");
    if (!accel.contains("vsync_query")) return;
    const toml::value& t = accel.at("vsync_query");
    // The order must match that of `fields` below, since word i of the file is stored through
    // pointer i.
    static constexpr const char* kWords[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                             "timer1_cache_addr"};
    int present = 0;
    for (const char* key : kWords) present += t.contains(key) ? 1 : 0;
    // Without any of the five words the whole table is passed over, including the event_horizon
    // keys, which are read only further down.
    if (present == 0) return;
    // All or nothing: four of the five words are an error, so a query function never ends up with
    // a partly set group of addresses.
    if (present != 5) {
        fail(fmt::format(
            "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
            "timer1_cache_addr must be set together",
            r.path_text));
    }
    std::uint32_t* fields[] = {&gc.vsync_query_func, &gc.vsync_query_counter_addr,
                               &gc.vsync_query_gpustat_ptr_addr, &gc.vsync_query_timer1_ptr_addr,
                               &gc.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i) {
        *fields[i] =
            parse_hex(t.at(kWords[i]).as_string().str, std::string("load_accel.vsync_query.") + kWords[i]);
    }
    gc.event_horizon_sites =
        r.hex_list(t, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    gc.event_horizon_extra_sites =
        r.hex_list(t, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    if (t.contains("event_horizon_any")) gc.event_horizon_any = t.at("event_horizon_any").as_boolean();
}

void read_widescreen_offers(const Reader& r, GameConfig& gc) {
    if (!r.root.contains("widescreen")) return;
    const toml::value& t = r.root.at("widescreen");
    // Each key overwrites its field only when it is present; otherwise the GameConfig's initial
    // value stands.
    if (t.contains("offer")) gc.widescreen_offer = t.at("offer").as_boolean();
    if (t.contains("offer_ultrawide")) gc.widescreen_offer_ultrawide = t.at("offer_ultrawide").as_boolean();
    if (t.contains("adaptive_view")) gc.widescreen_adaptive_view = t.at("adaptive_view").as_boolean();
}

}  // namespace

// Works on a local record and returns it at the very end, so an exception from any reader leaves
// the caller without a half-filled one. The order of the calls also decides which error is
// reported when a file has several.
GameConfig load_game_config(const fs::path& path) {
    GameConfig gc;
    std::error_code ec;
    gc.config_path = host_absolute(path, ec);
    // When the absolute form cannot be had, the path is used as given, and the status check below
    // still decides whether it exists.
    if (ec) gc.config_path = path;
    // Follows links, so a dangling one counts as not found. A folder passes this check and is
    // turned away later by read_config_text.
    const fs::file_status st = fs::status(gc.config_path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none ||
        st.type() == fs::file_type::unknown) {
        fail(fmt::format("game config not found: {}", gc.config_path.string()));
    }
    // Set before the Reader's first use, because every relative path in the file is resolved
    // against it.
    gc.project_root = find_project_root(gc.config_path);
    const std::string path_text = gc.config_path.string();

    const std::string text = config_detail::read_config_text(
        gc.config_path, path_text, fmt::format("game config not found: {}", path_text));
    const toml::value root = config_detail::parse_config_text(text, path_text);
    // Comes before the readers so that the warnings appear even when one of them then throws. The
    // capped values stay in `root`, and the readers see them as they are.
    config_detail::warn_capped_integers(root);
    const Reader r{root, gc, path_text};

    const toml::value* game = nullptr;
    // With both tables present [game] is used and [program] is ignored.
    if (root.contains("game")) {
        game = &root.at("game");
    } else if (root.contains("program")) {
        game = &root.at("program");
    } else {
        fail(fmt::format("{}: missing [game] (or [program]) block", path_text));
    }
    std::string raw_exe;
    read_game_block(r, *game, gc, raw_exe);
    if (root.contains("netplay")) read_netplay(r, root.at("netplay"), gc);
    read_recompiler_head(r, raw_exe, gc);
    // Only the offer is taken from [video] here. The key may be absent, and the table too, hence
    // the two tests.
    if (root.contains("video") && root.at("video").contains("offer_vulkan")) {
        gc.video_offer_vulkan = root.at("video").at("offer_vulkan").as_boolean();
    }
    read_recompiler_lists(r, gc);
    read_vsync_query(r, gc);
    config_detail::read_widescreen_keys(root, path_text, gc);
    read_widescreen_offers(r, gc);
    config_detail::read_widescreen_sub_tables(root, path_text, gc);
    gc.runtime = parse_runtime_block(root, gc.project_root);
    gc.draw_distance_clamps = parse_draw_distance_clamps(root, gc.config_path);
    // The mere presence of the table ends the read, whatever it holds. By this point the runtime
    // tables and the clamps have been read, so an error in those is reported first.
    if (root.contains("quality")) {
        fail(fmt::format(
            "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables "
            "(the title's [video] keys are its only look, and players adjust it through the built-in "
            "CRT Filter and Image Filtering mods, docs/config_schema.md)",
            path_text));
    }
    gc.mod_immediate_sites = parse_mod_immediate_sites(root, gc.config_path);
    return gc;
}

}  // namespace TessaryV4
