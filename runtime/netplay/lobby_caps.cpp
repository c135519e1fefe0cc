// A room's match capabilities and mod packages in their JSON form, both
// ways: the "match_caps" member the host sends and the server relays, and
// the package arrays of "match_caps", "mod_offer" and "need_mods".
#include <cctype>
#include <cstdio>
#include <cstring>

#include "net/znet_ice.h"
#include "netplay/lobby_client_helpers.h"
#include "netplay/lobby_json.h"
#include "netplay/lobby_requests.h"
#include "netplay/lobby_state.h"
#include "netplay/netplay_bios.h"

namespace {

// Looks for the terminator inside the field's own bytes, so the later strcmp, strchr and "%s" uses
// cannot run past a field that was filled to its end.
bool terminated(const char* text, size_t cap) { return std::memchr(text, '\0', cap) != nullptr; }

// No character let through here needs escaping in JSON, which is what allows id, ver and feats to
// be printed between quotes as they are. Widening the set with a quote or a backslash would break
// the written text. An empty string passes.
bool chars_ok(const char* text, const char* extra) {
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || std::strchr("-./:_", c) || (extra && std::strchr(extra, c))) continue;
        return false;
    }
    return true;
}

// Both directions use this check. Termination comes first because chars_ok reads up to the NUL.
// The name is only checked for termination, since the writer escapes it; an empty id is refused,
// while an empty ver or feats passes.
bool pkg_ok(const PsxLobbyModPkg& p) {
    if (!terminated(p.id, sizeof p.id) || !terminated(p.ver, sizeof p.ver) ||
        !terminated(p.name, sizeof p.name) || !terminated(p.feats, sizeof p.feats))
        return false;
    return p.id[0] && chars_ok(p.id, nullptr) && chars_ok(p.ver, nullptr) && chars_ok(p.feats, "+,=~");
}

// An empty string counts as hex, so a caller that needs a fingerprint to be present has to test
// its first character as well.
bool all_hex(const char* s) {
    for (; *s; ++s)
        if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

using lobby_client_helpers::tf;

}  // namespace

// The buffer must hold kModPkgArrayCap bytes, as no size is passed in. A count of 0 succeeds with
// "[]"; a failure returns 0 and leaves an empty string, never a partial array.
int append_mod_pkg_array(char* buf, const PsxLobbyModPkg* pkgs, int count) {
    if (!buf) return 0;
    buf[0] = '\0';
    if (count < 0 || count > kLobbyMaxModPkgs || (count > 0 && !pkgs)) return 0;
    size_t len = 0;
    auto put = [&](const char* text) {
        const size_t n = std::strlen(text);
        // The >= keeps a byte for the terminator, which the copy of n + 1 bytes brings along: with
        // len 10 and n 5, a cap of 15 refuses and 16 fits.
        if (len + n >= kModPkgArrayCap) return false;
        std::memcpy(buf + len, text, n + 1);
        len += n;
        return true;
    };
    if (!put("[")) return 0;
    for (int i = 0; i < count; ++i) {
        const PsxLobbyModPkg& p = pkgs[i];
        // One bad package refuses the whole array instead of being left out, so a reader never
        // gets a shorter list than the room has.
        if (!pkg_ok(p)) {
            buf[0] = '\0';
            return 0;
        }
        char name[136];
        json_escape(p.name, name, sizeof name);
        char item[800];
        std::snprintf(
            item, sizeof item,
            "%s{\"id\":\"%s\",\"ver\":\"%s\",\"name\":\"%s\",\"feats\":\"%s\",\"builtin\":%s,\"size\":%u}",
            i ? "," : "", p.id, p.ver, name, p.feats, tf(p.builtin), p.size);
        if (!put(item)) {
            buf[0] = '\0';
            return 0;
        }
    }
    if (!put("]")) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

// Writes a fragment that starts with a comma, to follow an earlier member of an open object, and
// returns its length. On 0 the caller has nothing to append. The static work buffers mean two
// threads must not be in here at once.
size_t append_match_caps_json(char* buf, size_t size, const PsxLobbyMatchCaps* caps) {
    if (!buf) return 0;
    if (size > 0) buf[0] = '\0';
    if (!caps || !caps->valid || size <= 7) return 0;
    if (!terminated(caps->language, sizeof caps->language) ||
        !terminated(caps->session_bios, sizeof caps->session_bios) ||
        !terminated(caps->mod_plan_fp, sizeof caps->mod_plan_fp))
        return 0;
    char language[16];
    size_t ln = 0;
    // Characters outside the set are dropped, not refused: "p t" becomes "pt". If nothing is left,
    // "en" is sent.
    for (const char* p = caps->language; *p && ln < 15; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) || c == '-' || c == '_') language[ln++] = static_cast<char>(c);
    }
    language[ln] = '\0';
    if (!ln) std::strcpy(language, "en");
    const int count = caps->mod_count < 0 ? 0 : caps->mod_count;
    if (count > kLobbyMaxModPkgs) return 0;
    static char mods[kModPkgArrayCap];
    if (!append_mod_pkg_array(mods, caps->mods, count)) return 0;
    const bool scph = std::strcmp(caps->session_bios, "scph1001") == 0;
    const bool openbios = std::strcmp(caps->session_bios, "openbios") == 0;
    char crc[16];
    // The checksum belongs to scph1001 alone; for any other BIOS name the stored value is ignored
    // and 0 is formatted.
    netplay_bios_format_crc(scph ? caps->session_bios_crc : 0, crc, sizeof crc);
    const bool fp_ok = all_hex(caps->mod_plan_fp);
    const char* fp = fp_ok ? caps->mod_plan_fp : "";
    static char mod_part[kModPkgArrayCap + 128];
    mod_part[0] = '\0';
    // With no packages and no usable fingerprint both members are left out. A fingerprint alone
    // still sends "mods":[], and packages with a fingerprint that is not hex send it as an empty
    // string.
    if (count > 0 || (fp_ok && caps->mod_plan_fp[0]))
        std::snprintf(mod_part, sizeof mod_part, ",\"mod_plan_fp\":\"%s\",\"mods\":%s", fp, mods);
    // The relay runs over ICE only when the player wants it and the host
    // ICE hub exists in this build.
    const char* relay = "";
    // The text carries its own trailing comma, so it can sit between two members or vanish when
    // empty. The choice of ICE comes from the local preference, not from caps->relay_via_ice.
    if (caps->relay_host)
        relay = psx_lobby_relay_via_ice_pref() && psx_lobby_ice_available()
                    ? "\"relay\":\"host\",\"relay_via\":\"ice\","
                    : "\"relay\":\"host\",";
    const int n =
        std::snprintf(buf, size,
                      ",\"match_caps\":{\"v\":1,\"aspect_num\":%d,\"aspect_den\":%d,\"turbo_loads\":%s,"
                      "\"bios_hle\":%s,\"fast_boot\":%s,"
                      "\"auto_skip_fmv\":%s,\"input_delay\":%d,\"input_prediction\":%d,%s\"force_input_"
                      "relay\":%s,\"force_turn\":%s,"
                      "\"rollback\":%s,\"multitap_analog\":%s,\"guest_memcard\":%s,\"guest_memcard_active\":%"
                      "s,\"language\":\"%s\","
                      "\"session_bios\":\"%s\",\"session_bios_crc\":\"%s\"%s}",
                      caps->aspect_num, caps->aspect_den, tf(caps->turbo_loads), tf(caps->bios_hle),
                      tf(caps->fast_boot), tf(caps->auto_skip_fmv), caps->input_delay, caps->input_prediction,
                      relay, tf(caps->force_input_relay), tf(caps->force_turn), tf(caps->rollback),
                      tf(caps->multitap_analog), tf(caps->guest_memcard), tf(caps->guest_memcard_active),
                      language, scph || openbios ? caps->session_bios : "", crc, mod_part);
    // snprintf returns the length it needed, so n equal to size already means the closing brace
    // was lost. A cut fragment would spoil the message around it, hence the empty string.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

// On 0 the package may be partly filled and must not be used.
int parse_one_mod_pkg(const LobbyJson& o, PsxLobbyModPkg* pkg) {
    if (!pkg || !o.is_object()) return 0;
    *pkg = PsxLobbyModPkg{};
    if (!json_get_mod_str(o, "id", pkg->id, sizeof pkg->id)) return 0;
    if (!json_get_mod_str(o, "ver", pkg->ver, sizeof pkg->ver)) return 0;
    if (!json_get_mod_str(o, "name", pkg->name, sizeof pkg->name)) return 0;
    if (!json_get_mod_str(o, "feats", pkg->feats, sizeof pkg->feats)) return 0;
    pkg->builtin = json_get_bool(o, "builtin", 0);
    if (const LobbyJson* size = json_member(o, "size")) {
        // Whole numbers that are not negative come from the parser unsigned.
        if (!size->is_number_unsigned()) return 0;
        const auto v = size->get<unsigned long long>();
        // 4294967295 is the largest size accepted; without this test 4294967296 would wrap to 0 in
        // the cast.
        if (v > 0xFFFFFFFFull) return 0;
        pkg->size = static_cast<std::uint32_t>(v);
    }
    return pkg_ok(*pkg) ? 1 : 0;
}

// Returns 0 when the key is absent but -1 when the list is malformed, so callers can tell "no
// mods" from bad data. pkgs needs room for kLobbyMaxModPkgs entries, and some may be overwritten
// before a -1.
int parse_mod_pkg_array(const LobbyJson& owner, const char* key, PsxLobbyModPkg* pkgs) {
    const LobbyJson* list = json_member(owner, key);
    if (!list) return 0;
    // The length is checked before the loop because count++ indexes pkgs with no check of its own.
    if (!list->is_array() || list->size() > static_cast<size_t>(kLobbyMaxModPkgs)) return -1;
    int count = 0;
    for (const LobbyJson& element : *list)
        if (!parse_one_mod_pkg(element, &pkgs[count++])) return -1;
    return count;
}

// Success returns the BIOS checksum, which is 0 for anything but scph1001, so only a negative
// result means failure.
std::int64_t parse_match_caps_object(const LobbyJson& o, PsxLobbyMatchCaps* caps) {
    if (!caps) return -1;
    *caps = PsxLobbyMatchCaps{};
    if (!o.is_object()) return -1;
    caps->aspect_num = json_get_int(o, "aspect_num", 4);
    caps->aspect_den = json_get_int(o, "aspect_den", 3);
    caps->turbo_loads = json_get_bool(o, "turbo_loads", 0);
    caps->bios_hle = json_get_bool(o, "bios_hle", 1);
    caps->fast_boot = json_get_bool(o, "fast_boot", 0);
    caps->auto_skip_fmv = json_get_bool(o, "auto_skip_fmv", 0);
    int delay = json_get_int(o, "input_delay", 6);
    // Held to 0..20: 25 becomes 20 and -3 becomes 0. The writer sends the number unclamped, so the
    // range is applied here.
    caps->input_delay = delay < 0 ? 0 : delay > 20 ? 20 : delay;
    int pred = json_get_int(o, "input_prediction", 10);
    // Held to 2..16, so 1 becomes 2 and 40 becomes 16.
    caps->input_prediction = pred < 2 ? 2 : pred > 16 ? 16 : pred;
    caps->force_input_relay = json_get_bool(o, "force_input_relay", 0);
    caps->force_turn = json_get_bool(o, "force_turn", 0);
    caps->rollback = json_get_bool(o, "rollback", 0);
    caps->multitap_analog = json_get_bool(o, "multitap_analog", 0);
    caps->guest_memcard = json_get_bool(o, "guest_memcard", 1);
    caps->guest_memcard_active = json_get_bool(o, "guest_memcard_active", 0);
    char word[12] = "";
    json_get_str(o, "relay", word, sizeof word);
    caps->relay_host = std::strcmp(word, "host") == 0;
    // Cleared so that the "relay" text cannot be taken for the value of "relay_via".
    word[0] = '\0';
    json_get_str(o, "relay_via", word, sizeof word);
    caps->relay_via_ice = std::strcmp(word, "ice") == 0;
    json_get_str(o, "language", caps->language, sizeof caps->language);
    json_get_str(o, "session_bios", caps->session_bios, sizeof caps->session_bios);
    json_get_str(o, "mod_plan_fp", caps->mod_plan_fp, sizeof caps->mod_plan_fp);
    // A bad fingerprint is only dropped; a bad package list below fails the whole parse.
    if (!all_hex(caps->mod_plan_fp)) caps->mod_plan_fp[0] = '\0';
    const int mods = parse_mod_pkg_array(o, "mods", caps->mods);
    // The fields read so far stay filled in, so valid is what tells a reader to ignore them.
    if (mods < 0) {
        caps->mod_count = 0;
        caps->valid = 0;
        return -1;
    }
    caps->mod_count = mods;
    const bool scph = std::strcmp(caps->session_bios, "scph1001") == 0;
    // An unknown BIOS name is blanked and the capabilities remain valid.
    if (!scph && std::strcmp(caps->session_bios, "openbios") != 0) caps->session_bios[0] = '\0';
    char crc[16] = "";
    json_get_str(o, "session_bios_crc", crc, sizeof crc);
    caps->session_bios_crc = scph ? netplay_bios_parse_crc(crc) : 0;
    caps->valid = 1;
    return caps->session_bios_crc;
}

// A message without the object leaves the stored capabilities alone. A malformed one replaces them
// with a record whose valid is 0, for which append_match_caps_json writes nothing.
void ingest_match_caps_from_json(const LobbyJson& message) {
    const LobbyJson* object = json_get_object(message, "match_caps");
    if (!object) return;
    PsxLobbyMatchCaps caps;
    parse_match_caps_object(*object, &caps);
    g_lc.match_caps = caps;
}
