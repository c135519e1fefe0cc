// state.toml: the user's mod selection, quick-mods list and shared sources,
// written as our own TOML text and published atomically, read back whole
// into temporaries that replace the store's records only on success.
#include "base/host_paths.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "config/config_file.h"
#include "config/toml_reader.h"
#include "mods/mod_manifest_reader.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_rules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

using manifest_detail::Toml;

// Paths may be long and escaped control bytes take six bytes each, so the
// state file allows longer lines and a larger whole than settings files;
// the parser's work stays within the common budget, so a file at these
// caps is read in well under half a second or refused before parsing.
constexpr TomlLimits kStateLimits{8u << 20, 65536, kTomlParseBudget};
// Unknown keys named in the one line that reports them; the rest are counted.
constexpr std::size_t kStateUnknownKeysNamed = 8;

const char* flag(bool value) { return value ? "true" : "false"; }

bool whole_package_only(const ModPackage* package) {
    return package != nullptr && package->feature.size() == 1 && package->feature.front().whole_package;
}

// The header names a table inside the latest [[package]] or [[feature]] record, so this must
// follow that record's own keys. An empty map writes nothing, which read_document turns back into
// an empty map.
void write_values(std::string& out, const char* header, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    out += header;
    out += '\n';
    for (const auto& [key, value] : values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
}

// Builds the text from sorted maps, so the same choices give the same bytes; save_state relies on
// that to see that nothing changed.
std::string state_document(const ModPackageManager& store) {
    std::string out = "format_version = 2\n";
    if (!store.quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto& [key, shown] : store.quick_mods) out += quote_toml(key) + " = " + flag(shown) + "\n";
    }
    if (!store.sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [id, path] : store.sources)
            out += quote_toml(id) + " = " + quote_toml(path.string()) + "\n";
    }
    for (const auto& [id, selection] : store.selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
        if (whole_package_only(find_selected(store.packages, id, selection))) {
            // This key has to come before [package.values]: after that header it would be read as
            // an option called enabled.
            out += std::string("enabled = ") + flag(selection.enabled) + "\n";
            write_values(out, "[package.values]", selection.values);
        }
    }
    for (const auto& [id, selection] : store.selections) {
        const ModPackage* package = find_selected(store.packages, id, selection);
        for (const auto& [feature_id, chosen] : selection.features) {
            bool enabled = chosen.enabled;
            // A switch that was not set is written with the manifest's default, since
            // read_document needs enabled in each feature record and marks it as chosen on load.
            // If the package or feature is not found, the stored value is written.
            if (!chosen.enabled_set && package != nullptr) {
                if (const ModFeature* feature = find_feature(*package, feature_id))
                    enabled = feature->default_enabled;
            }
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
                   "\nenabled = " + flag(enabled) + "\n";
            write_values(out, "[feature.values]", chosen.values);
            write_values(out, "[feature.resources]", chosen.resources);
        }
    }
    return out;
}

// TOML can hold only UTF-8 text; the first text that is not names the
// record, so the save refuses instead of writing a file that cannot load.
bool all_texts_utf8(const ModPackageManager& store, std::string& which) {
    // The first text that fails sets which and ends the walk. Ids are checked before they are
    // joined into a description, so the message built from it holds no invalid id.
    const auto check = [&](const std::string& text, const std::string& what) {
        if (config_text_is_utf8(text)) return true;
        which = what;
        return false;
    };
    const auto check_map = [&](const std::map<std::string, std::string>& values, const std::string& what) {
        for (const auto& [k, v] : values) {
            if (!check(k, what) || !check(v, what)) return false;
        }
        return true;
    };
    for (const auto& [key, shown] : store.quick_mods) {
        if (!check(key, "a quick-mods key")) return false;
    }
    for (const auto& [id, path] : store.sources) {
        if (!check(id, "a shared source") || !check(path.string(), "the shared source " + id)) return false;
    }
    for (const auto& [id, selection] : store.selections) {
        if (!check(id, "a package id") || !check(selection.version, "the version of " + id) ||
            !check_map(selection.values, "an option value of " + id))
            return false;
        for (const auto& [feature_id, chosen] : selection.features) {
            if (!check(feature_id, "a feature id of " + id) ||
                !check_map(chosen.values, "an option value of " + id + "/" + feature_id) ||
                !check_map(chosen.resources, "a resource path of " + id + "/" + feature_id))
                return false;
        }
    }
    return true;
}

// Thrown for content that is valid TOML but not a valid state; load_state catches it together with
// the parser's own exceptions.
struct StateFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Options are kept as text whatever their TOML type: true becomes "true" and 3 becomes "3", and a
// later save writes them as quoted strings. Floats, dates, arrays and tables throw the given
// message.
std::map<std::string, std::string> scalar_values(const Toml& table, const char* message) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : table.as_table()) {
        if (value.is_string()) {
            out[key] = value.as_string().str;
        } else if (value.is_boolean()) {
            out[key] = flag(value.as_boolean());
        } else if (value.is_integer()) {
            out[key] = std::to_string(value.as_integer());
        } else {
            throw StateFault(message);
        }
    }
    return out;
}

// Filled by read_document and moved into the store only after the whole file was read, so a fault
// half way through leaves no partial selection behind.
struct StateRecords {
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, fs::path> sources;
    std::vector<std::string> unknown_keys;  // dotted, with the record's index: "package[2].colour"
};

// Notes every key of `table` that is not one of `known`, prefixed with `where`.
void note_unknown_state_keys(const Toml& table, std::initializer_list<const char*> known,
                             const std::string& where, StateRecords& out) {
    // A record that is not a table is passed over here; the lookups in read_document that follow
    // are left to refuse it.
    if (!table.is_table()) return;
    for (const auto& [key, value] : table.as_table()) {
        bool listed = false;
        for (const char* name : known) listed = listed || key == name;
        if (!listed) out.unknown_keys.push_back(where + key);
    }
}

// One line naming the keys nothing reads.
void report_unknown_state_keys(const fs::path& path, const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    std::string list;
    // Eleven unknown keys give the first eight by name and then "and 3 more".
    for (std::size_t i = 0; i < keys.size() && i < kStateUnknownKeysNamed; ++i)
        list += (i ? ", " : "") + keys[i];
    if (keys.size() > kStateUnknownKeysNamed)
        list += " and " + std::to_string(keys.size() - kStateUnknownKeysNamed) + " more";
    psx_message("%s: %s unknown and ignored: %s", path.string().c_str(), keys.size() == 1 ? "key" : "keys",
                list.c_str());
}

void read_document(const Toml& root, StateRecords& out) {
    // toml::find throws when the key is missing or has another type, so a file without an integer
    // format_version is refused.
    const std::int64_t format_version = toml::find<std::int64_t>(root, "format_version");
    if (format_version != 1 && format_version != 2) throw StateFault("unsupported state format_version");
    note_unknown_state_keys(root, {"format_version", "quick_mods", "sources", "package", "feature"}, "", out);
    if (root.contains("quick_mods")) {
        for (const auto& [key, value] : toml::find(root, "quick_mods").as_table()) {
            // A value that is not a boolean is skipped here, while a bad entry under sources
            // refuses the whole file.
            if (value.is_boolean()) out.quick_mods[key] = value.as_boolean();
        }
    }
    if (root.contains("sources")) {
        for (const auto& [key, value] : toml::find(root, "sources").as_table()) {
            if (!valid_id(key) || !value.is_string()) throw StateFault("invalid shared source binding");
            out.sources[key] = fs::path(value.as_string().str);
        }
    }
    if (root.contains("package")) {
        std::size_t index = 0;
        for (const Toml& entry : toml::find(root, "package").as_array()) {
            // The index counts from 0, so the third package record is reported as package[2].
            note_unknown_state_keys(entry, {"id", "enabled", "version", "values"},
                                    "package[" + std::to_string(index++) + "].", out);
            const std::string id = toml::find<std::string>(entry, "id");
            if (!valid_id(id)) throw StateFault("invalid state package id");
            // A repeated id reuses the same entry, and since each field is set or reset here, the
            // last record wins as a whole.
            ModSelection& selection = out.selections[id];
            selection.enabled = entry.contains("enabled") ? toml::find<bool>(entry, "enabled") : false;
            selection.version = entry.contains("version") ? toml::find<std::string>(entry, "version") : "";
            selection.values = entry.contains("values") ? scalar_values(toml::find(entry, "values"),
                                                                        "state option values must be scalar")
                                                        : std::map<std::string, std::string>{};
            selection.features.clear();
        }
    }
    // Version 1 files stop here: a feature key in one is neither read nor reported as unknown.
    if (format_version != 2 || !root.contains("feature")) return;
    std::size_t index = 0;
    for (const Toml& entry : toml::find(root, "feature").as_array()) {
        note_unknown_state_keys(entry, {"package_id", "id", "enabled", "values", "resources"},
                                "feature[" + std::to_string(index++) + "].", out);
        const std::string package_id = toml::find<std::string>(entry, "package_id");
        const std::string id = toml::find<std::string>(entry, "id");
        if (!valid_id(package_id) || !valid_id(id)) throw StateFault("invalid state feature identity");
        ModFeatureSelection chosen;
        chosen.enabled = toml::find<bool>(entry, "enabled");
        chosen.enabled_set = true;
        if (entry.contains("values"))
            chosen.values =
                scalar_values(toml::find(entry, "values"), "state feature option values must be scalar");
        if (entry.contains("resources")) {
            for (const auto& [key, value] : toml::find(entry, "resources").as_table()) {
                if (!valid_id(key)) throw StateFault("invalid state feature resource id");
                if (!value.is_string()) throw StateFault("state feature resource paths must be strings");
                chosen.resources[key] = value.as_string().str;
            }
        }
        // This creates the selection when no package record named it. It has to run after the
        // package loop, which clears features; a repeated feature is replaced by the later record.
        out.selections[package_id].features[id] = std::move(chosen);
    }
}

}  // namespace

std::string quote_toml(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that bytes of 0x80 and above, the parts of longer UTF-8 characters, are not
        // negative and do not fall under the 0x20 test.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if ((u < 0x20 && c != '\t') || u == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", u);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

bool ModPackageManager::save_state(std::string* error) const {
    const auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    std::string which;
    // Checked before anything is built or touched on disk, so a refusal leaves the old file as it
    // was.
    if (!all_texts_utf8(*this, which)) return fail("cannot save state: " + which + " is not valid UTF-8");
    const std::string document = state_document(*this);
    // Nothing to publish when the file already says this, or when there is
    // no mods folder yet and nothing is chosen (which is what a missing
    // file reads as): a program in a folder it cannot write plays without
    // mods.
    {
        const fs::path path = root / "state.toml";
        struct stat st {};
        // True only when the root itself does not exist; after any other lstat failure the file is
        // still compared and, if need be, written below.
        const bool none = ::lstat(root.c_str(), &st) != 0 && errno == ENOENT;
        if (none && selections.empty() && quick_mods.empty() && sources.empty()) return true;
        std::string now;
        // The whole text is compared, so a file with the same choices but other formatting, or
        // with unknown keys, is rewritten.
        if (!none && psx::read_regular_file(path, document.size(), now) && now == document) return true;
    }
    std::error_code ec;
    // The folder must exist before FolderLock can open it.
    fs::create_directories(root, ec);
    if (ec) return fail("cannot create mods directory: " + ec.message());

    // Copies started from one installation share the root and its one
    // temporary name: a lock on the folder lets one write and publish at a
    // time, so no copy renames a temporary another is still writing.
    struct FolderLock {
        int fd;
        explicit FolderLock(const fs::path& dir)
            : fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
            // flock blocks until another holder lets go. The lock belongs to this open descriptor,
            // and the object lives to the end of save_state, so it spans the whole write and
            // replace.
            if (fd >= 0) ::flock(fd, LOCK_EX);
        }
        ~FolderLock() {
            if (fd >= 0) ::close(fd);  // closing releases the lock
        }
    } lock(root);
    const fs::path temp = root / "state.toml.tmp";
    std::string reason;
    if (!psx::atomic_write_file_through(root / "state.toml", temp, document, 0666, &reason)) {
        if (reason == "atomic replace failed") return fail("cannot publish state: " + reason);
        return fail("cannot write " + temp.string());
    }
    return true;
}

bool ModPackageManager::load_state(std::string* error) {
    // The maps are emptied before the file is looked at, so a missing file and a failed load both
    // leave them empty rather than holding the former selection.
    selections.clear();
    quick_mods.clear();
    sources.clear();
    const fs::path path = root / "state.toml";
    {
        std::error_code ec;
        // The link itself is examined, not its target, so a link to a missing file does not count
        // as having no state and goes on to the reader.
        if (!fs::exists(fs::symlink_status(path, ec))) return true;
    }
    std::string message;
    StateRecords read;
    try {
        read_document(toml_read_ordered_file(path, kStateLimits), read);
        selections = std::move(read.selections);
        quick_mods = std::move(read.quick_mods);
        sources = std::move(read.sources);
        // Unknown keys are reported once the records are in place, so a refused file gives its
        // error alone.
        report_unknown_state_keys(path, read.unknown_keys);
        return true;
    } catch (const std::exception& e) {
        message = toml_error_line(e);
    }
    // Only this failing path writes error; a successful load leaves the caller's text as it was.
    if (error != nullptr) *error = path.string() + ": " + message;
    return false;
}

}  // namespace TessaryV4
