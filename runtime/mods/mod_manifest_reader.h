// Internal to the manifest reader: the parsed TOML document type (tables
// ordered by key bytes), the three ways of reading a key, and the readers of
// each group of manifest tables. Only the reader's own .cpp files include
// this header, since it pulls in toml11.
#pragma once

#include "config/toml_reader.h"
#include "mods/mod_package.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace TessaryV4::manifest_detail {

using Toml = TomlOrderedValue;

// One validation failure; read_manifest prefixes it with the path.
struct ManifestFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fault(const std::string& message) { throw ManifestFault(message); }

inline bool has(const Toml& table, const char* key) { return table.contains(key); }

// Required: a missing key or another type raises the TOML library's error.
inline std::string required_text(const Toml& t, const char* key) { return toml::find<std::string>(t, key); }
inline std::int64_t required_integer(const Toml& t, const char* key) {
    return toml::find<std::int64_t>(t, key);
}
inline bool required_boolean(const Toml& t, const char* key) { return toml::find<bool>(t, key); }

// When present: a missing key gives the default, another type fails.
inline std::string present_text(const Toml& t, const char* key, const std::string& fallback = {}) {
    return has(t, key) ? required_text(t, key) : fallback;
}

// With fallback: a missing key and another type both give the default.
inline std::string fallback_text(const Toml& t, const char* key, const std::string& fallback = {}) {
    if (!has(t, key)) return fallback;
    const Toml& v = t.at(key);
    return v.is_string() ? v.as_string().str : fallback;
}
inline std::int64_t fallback_integer(const Toml& t, const char* key, std::int64_t fallback) {
    if (!has(t, key)) return fallback;
    const Toml& v = t.at(key);
    return v.is_integer() ? v.as_integer() : fallback;
}
inline bool fallback_boolean(const Toml& t, const char* key, bool fallback) {
    if (!has(t, key)) return fallback;
    const Toml& v = t.at(key);
    return v.is_boolean() ? v.as_boolean() : fallback;
}

// The entries of an array key; empty when the key is missing.
inline const std::vector<Toml>& array_of(const Toml& t, const char* key) {
    static const std::vector<Toml> none;
    return has(t, key) ? t.at(key).as_array() : none;
}

// Every key of `entry` is one of `allowed`, else "<what> has unknown
// field: <key>" for the first other key in byte order.
void check_keys(const Toml& entry, std::initializer_list<const char*> allowed, const std::string& what);

// The when / when_option / when_value keys of one entry owned by
// `feature`, checked against that feature's options.
ModConditions read_conditions(const Toml& entry, const ModPackage& package, const std::string& feature,
                              const std::string& table_name);

// The readers of each group of tables, in reading order; `root` is the
// document and `package` holds what was read before.
void read_package_table(const Toml& root, ModPackage& package);
void read_features_and_options(const Toml& root, ModPackage& package);
void read_resources(const Toml& root, ModPackage& package);
void read_constraints(const Toml& root, ModPackage& package);
void read_requirements(const Toml& root, ModPackage& package);
void read_patches(const Toml& root, ModPackage& package);
void read_overlays(const Toml& root, ModPackage& package);
void read_plugins(const Toml& root, ModPackage& package);
void read_derived_discs(const Toml& root, ModPackage& package);
void check_host_only_features(ModPackage& package);

}  // namespace TessaryV4::manifest_detail
