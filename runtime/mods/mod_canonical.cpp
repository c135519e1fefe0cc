// The canonical text of a resolved plan, from which its fingerprint is
// taken: fixed line forms, hex addresses without leading zeros, decimal
// sizes and hex byte strings.
#include "mods/mod_resolution.h"

#include <cinttypes>
#include <cstdio>

namespace TessaryV4 {
namespace {

// 24 characters hold the 16 digits of the largest 64-bit value and the NUL; 0 gives "0" and 2048
// gives "800".
std::string hex_number(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// The feature state and the stored option values the plan was built with.
struct FeatureView {
    bool enabled = false;
    // Borrowed from the selection, which must outlive the view; null means that no stored values
    // apply and the manifest defaults stand.
    const std::map<std::string, std::string>* values = nullptr;
};

// Starts from the manifest default and overrides it as far as the selection goes. A whole-package
// feature takes the package's own switch and values; other features need an entry of their own
// under their id.
FeatureView view_feature(const ModFeature& feature, const ModSelection* selection) {
    FeatureView view{feature.default_enabled, nullptr};
    if (selection == nullptr) return view;
    if (feature.whole_package) {
        view.enabled = selection->enabled;
        view.values = &selection->values;
        return view;
    }
    const auto chosen = selection->features.find(feature.id);
    if (chosen == selection->features.end()) return view;
    view.values = &chosen->second.values;
    // An entry may carry option values without a choice of state; the manifest default then still
    // decides whether the feature is enabled.
    if (chosen->second.enabled_set) view.enabled = chosen->second.enabled;
    return view;
}

void append_package(std::string& out, const ModPackage& package, const ModSelection* selection) {
    // A package whose features are all host-only, or that has none, adds nothing here, not even
    // its id line, so selecting it leaves this part of the text unchanged.
    bool any = false;
    for (const ModFeature& f : package.feature) any = any || !f.host_only;
    if (!any) return;
    out += package.id + "@" + package.version + "\n";
    for (const ModFeature& feature : package.feature) {
        if (feature.host_only) continue;
        const FeatureView view = view_feature(feature, selection);
        out += "feature:" + feature.id + "=" + (view.enabled ? "enabled" : "disabled") + "\n";
        for (const ModOption& option : package.option) {
            // Options are listed per package, so each feature picks out its own. The loop runs
            // over the manifest, so a stored value for an option the manifest lacks does not reach
            // the text.
            if (option.feature != feature.id) continue;
            std::string value = option.default_value;
            if (view.values != nullptr) {
                const auto stored = view.values->find(option.id);
                if (stored != view.values->end()) value = stored->second;
            }
            out += "feature:" + feature.id + ":" + option.id + "=" + value + "\n";
        }
    }
}

// A write without fields shows its old and new bytes in full: 0a 0b replaced by 0c 0d at 0x800
// gives "@800:0a0b>0c0d" after the target name.
void append_write(std::string& out, const ModResolution::Write& w) {
    if (w.fields.empty()) {
        out += std::string(mod_patch_target_name(w.target)) + "@" + hex_number(w.address) + ":" +
               hex_bytes(w.expected) + ">" + hex_bytes(w.replace);
    } else {
        out += std::string("sparse_") + mod_patch_target_name(w.target) + "@" + hex_number(w.address) +
               ":guard=" + hex_bytes(w.expected) + ":owned=";
        // A sparse write lists just the bytes it owns, by offset, each followed by a comma: ff at
        // 1 and 02 at 16 give "1=ff,10=02,".
        for (const ModResolution::Write::Field& f : w.fields)
            out += hex_number(f.offset) + "=" + hex_bytes(f.replace) + ",";
    }
    out += ":" + w.package_id + ":" + w.feature_id + "\n";
}

}  // namespace

// Writes two lowercase digits per byte, high half first, so 0x0a becomes "0a" and the text length
// is exactly twice the byte count.
std::string hex_bytes(const ModBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The sections come in a fixed order, and the entries within each follow the caller's vectors
// unsorted. The caller must therefore pass the same plan in the same order to get the same text;
// changing any line form here changes the fingerprints as well.
std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 std::string_view source_disc) {
    std::string out = "source_disc=";
    out += source_disc;
    out += '\n';
    for (const ModPackage* package : packages) {
        const auto selection = selections.find(package->id);
        append_package(out, *package, selection == selections.end() ? nullptr : &selection->second);
    }
    for (const ModResolution::Write& w : writes) append_write(out, w);
    for (const ModResolution::Overlay& o : overlays) {
        out += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") +
               "@" + hex_number(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id +
               ":" + o.feature_id + "\n";
    }
    for (const ModResolution::DerivedDisc& d : derived_discs) {
        out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
               d.output_sha256 + ":" + d.package_id + "\n";
    }
    for (const ModResolution::Plugin& p : plugins) {
        // Left out so that a plugin marked this way does not alter the text, whether or not it is
        // present.
        if (p.netplay_host_only) continue;
        out += "plugin:" + p.id + ":" + p.package_id + ":" + p.feature_id + "\n";
    }
    for (const ModResolution::Resource& r : resources) {
        out += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.id + "=";
        // A resource whose bytes are loaded is described by format, size and digest, not by where
        // it lies; one without bytes is described by its path.
        if (r.data) {
            out += r.format + ":" + std::to_string(r.data->size()) + ":" + r.sha256;
        } else {
            out += r.path.string();
        }
        out += '\n';
    }
    return out;
}

}  // namespace TessaryV4
