// The id rule, the SHA-256 text form and the channel names of mod packages.
#include "mods/mod_package.h"

namespace TessaryV4 {

// Checks id and digest text character by character against fixed ASCII ranges, independent of the
// locale, and converts enum values to and from manifest names. The functions share no state.
bool valid_id(std::string_view text) {
    if (text.empty() || text.size() > 96) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (const char c : text) {
        // Only the ends are tested for a dot, so "a.b" and "a..b" pass while ".a" does not.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool is_lowercase_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        // Uppercase hex is refused, so equal digests always have equal text.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool mod_channel_from_name(std::string_view name, ModChannel& out) {
    if (name == "stable") {
        out = ModChannel::stable;
    } else if (name == "experimental") {
        out = ModChannel::experimental;
    } else if (name == "developer") {
        out = ModChannel::developer;
    } else {
        return false;
    }
    return true;
}

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
        case ModChannel::experimental:
            return "experimental";
        case ModChannel::developer:
            return "developer";
        // Covers stable and any number outside the enum, so the result is never null.
        default:
            return "stable";
    }
}

const char* mod_patch_target_name(ModPatchTarget target) {
    switch (target) {
        case ModPatchTarget::main_exe:
            return "main_exe";
        case ModPatchTarget::disc_raw:
            return "disc_raw";
        default:
            return "disc_user";
    }
}

}  // namespace TessaryV4
