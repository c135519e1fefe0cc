// The user's choices about mod packages, keyed by package id and feature
// id: package and feature switches, the pinned version, option values and
// the paths chosen for feature resources. A selection outlives the package
// it names.
#pragma once

#include <map>
#include <string>

namespace TessaryV4 {

struct ModFeatureSelection {
    bool enabled = false;
    // The on/off state was chosen; while false the manifest default rules.
    bool enabled_set = false;
    std::map<std::string, std::string> values;     // option id -> value text
    std::map<std::string, std::string> resources;  // resource id -> UTF-8 path
};

struct ModSelection {
    // Switches a whole-package package; feature-style packages use features.
    bool enabled = false;
    // The pinned version; empty means the newest installed one.
    std::string version;
    // Option values of a whole-package package.
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

}  // namespace TessaryV4
