// The built-in loading-speed plugins: faster loads ("psx.fast-loading") and
// disc read speed ("psx.cd-speed"); the host's setters check the ranges.

#include "mods/host_enhancements.h"
#include "mods/mod_builtin_options.h"
#include "mods/mod_registry.h"

namespace {

using TessaryV4::mod_builtin::OptionText;
using TessaryV4::mod_builtin::positive_or;

constexpr const char* kFastPackage = "psx.enhancement.fast-loading";
constexpr const char* kFastFeature = "fast-loading";
constexpr const char* kCdPackage = "psx.enhancement.cd-speed";
constexpr const char* kCdFeature = "cd-speed";

// The uncapped option is tested first; when it is "true" the multiplier option is not read and 0
// takes its place in the setter call.
void builtin_fast_loading_activate() {
    if (OptionText<16>(kFastPackage, kFastFeature, "uncapped").is_true()) {
        mod_builtin_setters().set_load_acceleration(0, 0);
        return;
    }
    const OptionText<32> multiplier(kFastPackage, kFastFeature, "multiplier");
    // A multiplier of "8" passes 8, while absent text, "0" or "2.5" falls back to 4.
    mod_builtin_setters().set_load_acceleration(positive_or(multiplier.c_str(), 4), 0);
}

void builtin_cd_speed_activate() {
    if (OptionText<16>(kCdPackage, kCdFeature, "instant").is_true()) {
        const OptionText<32> budget(kCdPackage, kCdFeature, "instant_budget");
        // Instant mode passes speed 0 plus the budget, 32 when the option holds no usable number;
        // the branch below does the reverse and passes budget 0.
        mod_builtin_setters().set_disc_speed(0, positive_or(budget.c_str(), 32));
        return;
    }
    const OptionText<32> multiplier(kCdPackage, kCdFeature, "multiplier");
    mod_builtin_setters().set_disc_speed(positive_or(multiplier.c_str(), 4), 0);
}

}  // namespace

extern "C" int psx_register_builtin_speed_plugins(void) {
    // Both registrations run before the results are joined, so a failed first one does not keep
    // the second from being tried.
    const int a = psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    const int b = psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
    return a && b;
}
