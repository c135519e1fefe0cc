// The resolved mod plan for one game image: the active packages in
// dependency order, guarded byte writes, disc overlays, the legacy derived
// disc, the compiled-in plugins to activate, the feature resources and the
// conflicts found, with its canonical text and SHA-256 fingerprint that
// peers and caches compare.
#pragma once

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TessaryV4 {

using ModBytes = std::vector<std::uint8_t>;

struct ModResolution {
    struct Write {
        struct Field {
            std::uint64_t offset = 0;  // relative to the write's address
            ModBytes replace;          // never empty
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        std::uint64_t address = 0;
        ModBytes expected;          // the guard over the whole range, never empty
        ModBytes replace;           // a whole write's new bytes; empty when sparse
        std::vector<Field> fields;  // a sparse write's changed spans
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;  // disc_raw or disc_user
        std::uint64_t offset = 0;
        ModBytes payload;
        std::string sha256;
        std::string expected_sha256;  // may be empty
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind = "vcdiff";
        std::filesystem::path patch;
        std::string patch_sha256;
        std::int64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        // The verified bytes, present exactly when sha256 is declared;
        // copies of a plan share them.
        std::shared_ptr<const ModBytes> data;
    };
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package;
        std::string required_by_feature;
    };
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };

    bool ok = false;
    std::string fingerprint;
    // Point into the store that resolved the plan; valid while it is
    // unchanged.
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// Two lowercase hex digits per byte, no separators.
std::string hex_bytes(const ModBytes& bytes);

// The canonical text of a plan: one line per source disc, package, feature,
// option value, write, overlay, derived disc, plugin and resource, each
// ended by a line feed. Host-only features and host-only plugins are left
// out so peers that differ only in them agree.
std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 std::string_view source_disc);

// Whether a plan keeps the rules every consumer relies on: for a plan
// that succeeded, well-formed writes that agree where they meet, agreeing
// overlays, unique plugin ids, at most one derived disc and a fingerprint;
// for a failed one, errors and nothing to apply. False names the first
// broken rule in `why`.
bool mod_resolution_well_formed(const ModResolution& plan, std::string* why = nullptr);

}  // namespace TessaryV4
