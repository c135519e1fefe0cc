// A look at a whole parsed lobby server message before any field of it is
// acted on: a message that carries a field the client reads with the wrong
// kind or an integer outside its range is dropped whole.
#include <cstdio>
#include <string>

#include "netplay/lobby_json.h"

namespace {

enum class LobbyFieldKind { text, integer };

// min and max are both inclusive and matter to integer rules alone; text rules carry 0, 0. They
// are long long because "magic" reaches 4294967295, beyond int.
struct LobbyFieldRule {
    const char* key;
    LobbyFieldKind kind;
    long long min;
    long long max;
};

// The limits of a 32-bit int. Fields with these bounds may hold any such value, so code that needs
// a narrower range must test it itself.
constexpr long long kIntLo = -2147483648LL;
constexpr long long kIntHi = 2147483647LL;

// Fields the client reads, by key, wherever they occur in a message.
constexpr LobbyFieldRule kLobbyFieldRules[] = {
    {"op", LobbyFieldKind::text, 0, 0},
    {"player_id", LobbyFieldKind::text, 0, 0},
    {"from_player_id", LobbyFieldKind::text, 0, 0},
    {"from", LobbyFieldKind::text, 0, 0},
    {"from_account", LobbyFieldKind::text, 0, 0},
    {"mid", LobbyFieldKind::text, 0, 0},
    {"text", LobbyFieldKind::text, 0, 0},
    {"host_player_id", LobbyFieldKind::text, 0, 0},
    {"display_name", LobbyFieldKind::text, 0, 0},
    {"lobby_id", LobbyFieldKind::text, 0, 0},
    {"lobby_name", LobbyFieldKind::text, 0, 0},
    {"asker_player_id", LobbyFieldKind::text, 0, 0},
    {"asker_name", LobbyFieldKind::text, 0, 0},
    {"code", LobbyFieldKind::text, 0, 0},
    {"host_endpoint", LobbyFieldKind::text, 0, 0},
    {"guest_endpoint", LobbyFieldKind::text, 0, 0},
    {"relay_endpoint", LobbyFieldKind::text, 0, 0},
    {"transport", LobbyFieldKind::text, 0, 0},
    {"account", LobbyFieldKind::text, 0, 0},
    {"country", LobbyFieldKind::text, 0, 0},
    {"path", LobbyFieldKind::text, 0, 0},
    {"stun_host", LobbyFieldKind::text, 0, 0},
    {"turn_host", LobbyFieldKind::text, 0, 0},
    {"username", LobbyFieldKind::text, 0, 0},
    {"password", LobbyFieldKind::text, 0, 0},
    {"slot", LobbyFieldKind::integer, -1, 255},
    {"from_slot", LobbyFieldKind::integer, -1, 255},
    {"local_slot", LobbyFieldKind::integer, -1, 255},
    {"player_count", LobbyFieldKind::integer, 0, 255},
    {"max_slots", LobbyFieldKind::integer, 0, 255},
    {"max_spectators", LobbyFieldKind::integer, 0, 255},
    {"spectator_count", LobbyFieldKind::integer, 0, 255},
    {"spectator_slot_base", LobbyFieldKind::integer, -1, 255},
    {"spectator_relay_base", LobbyFieldKind::integer, -1, 255},
    {"session_id", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"stun_port", LobbyFieldKind::integer, 0, 65535},
    {"turn_port", LobbyFieldKind::integer, 0, 65535},
    {"ttl_secs", LobbyFieldKind::integer, 0, kIntHi},
    {"type", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"flag", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"input_delay", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"input_prediction", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"aspect_num", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"aspect_den", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"retry_secs", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"cooldown_secs", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"queued_secs", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"accept_secs", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"est_rtt_ms", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"pool", LobbyFieldKind::integer, kIntLo, kIntHi},
    {"magic", LobbyFieldKind::integer, 0, 4294967295LL},
};

// Keys are compared whole and with case. Null means the key has no rule, and a field under it may
// then be of any kind; what it contains is still searched.
const LobbyFieldRule* lobby_field_rule(const std::string& key) {
    for (const LobbyFieldRule& r : kLobbyFieldRules)
        if (key == r.key) return &r;
    return nullptr;
}

bool lobby_field_fits(const LobbyFieldRule& rule, const LobbyJson& value) {
    // JSON null is not a string, so "host_player_id": null fails and the message is dropped, while
    // a message that leaves the key out passes.
    if (rule.kind == LobbyFieldKind::text) return value.is_string();
    // The parser stores integers without a minus sign as unsigned. For a "slot" (-1 to 255), 3 is
    // tested here and fits, 256 is tested here and fails, and -1 goes to the signed branch below
    // and fits.
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        // The upper bound is tested first: once n is at most rule.max it also fits long long, so
        // the cast for the lower bound cannot overflow.
        return n <= static_cast<unsigned long long>(rule.max) && static_cast<long long>(n) >= rule.min;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        return n >= rule.min && n <= rule.max;
    }
    // Reached by fractions, booleans, texts, null and containers. A number written 2.0 is a
    // floating-point value to the library and fails as well.
    return false;
}

// The first field (at any depth) that breaks its rule, or null.
const char* lobby_first_bad_field(const LobbyJson& node) {
    // Depth first, so a "slot" inside an element of an array is held to the same rule as one at
    // the top. The recursion is as deep as the document, which lobby_json_parse limits for the
    // texts it reads.
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            const LobbyFieldRule* rule = lobby_field_rule(it.key());
            // The returned key is the literal in the rule table, not the document's own text, so
            // it stays valid after the document is gone.
            if (rule && !lobby_field_fits(*rule, it.value())) return rule->key;
            if (const char* bad = lobby_first_bad_field(it.value())) return bad;
        }
    } else if (node.is_array()) {
        for (const auto& element : node)
            if (const char* bad = lobby_first_bad_field(element)) return bad;
    }
    return nullptr;
}

}  // namespace

int lobby_message_check(const LobbyJson& doc, char* why, size_t cap) {
    // Returns 0 so that a refusal can be written as one return statement. The reason and the key
    // are joined as in "bad field slot"; with a null why or a zero cap nothing is written.
    auto say = [&](const char* reason, const char* key) {
        if (why && cap) std::snprintf(why, cap, "%s%s%s", reason, key ? " " : "", key ? key : "");
        return 0;
    };
    // The search below would find nothing wrong with a bare text or number, so the outer kind has
    // to be tested separately.
    if (!doc.is_object()) return say("not an object", nullptr);
    if (const char* bad = lobby_first_bad_field(doc)) return say("bad field", bad);
    return 1;
}
