// The regional catalog: finding and checking "regional-launch.toml", matching
// a disc to a profile by serial, size and content digest, the selection
// record, and starting another release's executable.

#include "host/host_regional.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/psx_sha256.h"
#include "config/toml_reader.h"
#include "disc/disc_identity.h"
#include "disc/disc_path_resolution.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace TessaryV4::regional {

// Decides which release's executable runs a disc. startup() loads the catalog, takes the disc from
// the arguments or the selection record, identifies it, and then lets this process go on, answers
// a probe or starts the other executable. Later, picked() makes the same check for a newly chosen
// disc and leaves it in pending, from where handoff() starts that release. The functions share the
// variables below, which load_for() must have filled before a disc can be matched.
std::vector<Profile> profiles;
fs::path self;
fs::path root;
bool disc_selection_locked = false;
// Arguments handed on to another release's executable; the disc is passed separately by spawn().
std::vector<std::string> launch_flags;
// Points into profiles, so it holds only until that vector is cleared or refilled.
const Profile* pending = nullptr;
std::string pending_disc;
std::string selected_disc;

namespace {

constexpr const char* kCatalogName = "regional-launch.toml";
constexpr const char* kSelectionName = "europe-selection.toml";
// The executable's own folder and three above it.
constexpr int kCatalogLevels = 4;

fs::path weakly_canonical_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : out;
}

// Equal paths match even when nothing exists there. Otherwise the file system decides, which sees
// through links, and an error counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Parsed TOML of a file read within the configuration caps.
toml::value parse_file(const fs::path& path) { return toml_read_file(path); }

// For /a/b/c/d/e/run the folders e, d, c and b are searched, but not a, and the nearest catalog
// wins. The root folder is its own parent, which ends the walk early.
fs::path find_catalog_folder() {
    fs::path d = self.parent_path();
    for (int level = 0; level < kCatalogLevels && !d.empty(); ++level) {
        std::error_code ec;
        if (fs::is_regular_file(d / kCatalogName, ec)) return d;
        const fs::path up = d.parent_path();
        if (up == d) break;
        d = up;
    }
    return {};
}

Profile read_profile(const toml::value& entry) {
    Profile p;
    // toml::find throws on a missing key or a wrong type, so one incomplete entry refuses the
    // whole catalog.
    p.id = toml::find<std::string>(entry, "id");
    p.sha256 = toml::find<std::string>(entry, "sha256");
    p.size = toml::find<std::int64_t>(entry, "size");
    const fs::path backend(toml::find<std::string>(entry, "backend"));
    if (backend.empty() || backend.has_root_name() || backend.has_root_directory() ||
        host_path_is_absolute(backend))
        throw std::runtime_error("Profile backend must be relative");
    // Links are followed before the containment test, so a link inside the
    // package that leads out of it is refused like "../"; the package root
    // itself is no executable either.
    p.backend = weakly_canonical_or_same(root / backend);
    // With root /opt/game, "../x/run" becomes /opt/x/run, whose relative path starts with ".." and
    // is refused. This needs a root with its links already resolved, as load_for() sets it.
    const fs::path rel = p.backend.lexically_relative(root);
    if (rel.empty() || *rel.begin() == ".." || rel == ".")
        throw std::runtime_error("Profile backend escapes package");
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0)
        throw std::runtime_error("Invalid regional identity");
    return p;
}

// An absolute path keeps the record and the started process independent of this one's working
// folder.
std::string absolute_normal(const fs::path& disc) {
    std::error_code ec;
    const fs::path abs = host_absolute(disc, ec);
    if (ec) throw std::runtime_error("cannot make " + disc.string() + " absolute: " + ec.message());
    return abs.lexically_normal().string();
}

}  // namespace

void reset() {
    profiles.clear();
    self.clear();
    root.clear();
    disc_selection_locked = false;
    launch_flags.clear();
    pending = nullptr;
    pending_disc.clear();
    selected_disc.clear();
}

void load(const char* argv0) {
    fs::path exe;
    if (argv0 && *argv0) {
        std::error_code ec;
        const fs::path abs = host_absolute(argv0, ec);
        if (!ec) exe = abs;
    }
    // The system's own answer wins over argv[0], which a caller may set to
    // anything.
    const std::string running = plat_executable_path();
    if (!running.empty()) exe = running;
    load_for(exe);
}

void load_for(const fs::path& exe) {
    // Emptied first and filled only at the end, so profiles stays empty without a catalog or after
    // an exception.
    profiles.clear();
    root.clear();
    disc_selection_locked = false;
    self = exe.empty() ? fs::path() : weakly_canonical_or_same(exe);

    const fs::path folder = find_catalog_folder();
    if (folder.empty()) return;
    root = weakly_canonical_or_same(folder);
    const toml::value catalog = parse_file(root / kCatalogName);
    if (catalog.is_table() && catalog.contains("disc_selection_locked")) {
        const toml::value& locked = catalog.at("disc_selection_locked");
        disc_selection_locked = locked.is_boolean() && locked.as_boolean();
    }

    std::vector<Profile> read;
    for (const toml::value& entry : toml::find<toml::array>(catalog, "profile")) {
        Profile p = read_profile(entry);
        for (const Profile& earlier : read) {
            // With each id and each executable allowed once, a disc's serial leads to at most one
            // profile.
            if (earlier.id == p.id || same_file(earlier.backend, p.backend))
                throw std::runtime_error("Duplicate regional profile");
        }
        read.push_back(std::move(p));
    }
    bool declared = false;
    for (const Profile& p : read) declared = declared || same_file(p.backend, self);
    // The search may reach a catalog further up that does not list this executable; it must not be
    // acted on.
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    profiles = std::move(read);
}

const Profile* identify(const fs::path& disc, bool require_backend) {
    const DiscPathResolution resolved = resolve_disc_path(disc);
    const DiscIdentity identity = identify_disc(disc, "", 0, false, false, nullptr);
    if (!identity.opened || !identity.iso_header || resolved.fell_back) return nullptr;
    for (const Profile& p : profiles) {
        // The cheap tests come first: serial, then file size, and only then the digest, which has
        // to read the whole file.
        if (p.id != identity.serial) continue;
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(resolved.data_file, ec);
        if (ec || size != static_cast<std::uintmax_t>(p.size)) continue;
        // The digest is taken anew for every candidate: the file may change
        // between starts and a stale answer would start the wrong release.
        std::uint8_t digest[32];
        if (psx_sha256_file(resolved.data_file, digest) != PSX_FILE_HASH_OK) return nullptr;
        if (psx_sha256_hex(digest) != p.sha256) continue;
        if (require_backend && !fs::is_regular_file(p.backend, ec)) continue;
        return &p;
    }
    return nullptr;
}

void remember(const Profile& profile, const std::string& disc) {
    const toml::value record(toml::table{{"profile", profile.id}, {"disc", disc}});
    std::ostringstream text;
    text << record;
    // The temporary file lies beside the record so that it can replace it in one step, and the
    // process id keeps two running processes from sharing one.
    const fs::path temp = root / ("europe-selection-" + std::to_string(::getpid()) + ".tmp");
    std::string error;
    if (psx::atomic_write_file_through(root / kSelectionName, temp, text.str(), 0644, &error)) return;
    if (error == "atomic replace failed") throw std::runtime_error("Cannot commit regional selection");
    throw std::runtime_error("Cannot save regional selection");
}

int spawn(const Profile& profile, const std::string& disc) {
    std::vector<std::string> args = {profile.backend.string(), "--disc", disc};
    args.insert(args.end(), launch_flags.begin(), launch_flags.end());
    // What this process printed goes out before the other one starts writing
    // to the same streams.
    std::fflush(nullptr);
    // The record is written only after a successful start, so a failed one leaves the earlier
    // selection in place.
    if (plat_spawn_detached(args, nullptr) < 0) return 1;
    remember(profile, disc);
    return 0;
}

// Returns 0 when this process can go on, also when there is no catalog, 1 when handoff() should
// follow, and -1 when the disc is refused.
int picked(const char* disc) {
    if (profiles.empty()) return 0;
    try {
        if (!disc) throw std::runtime_error("no disc given");
        const std::string d = absolute_normal(disc);
        const Profile* p = identify(d, true);
        if (!p) return -1;
        if (same_file(p->backend, self)) {
            remember(*p, d);
            return 0;
        }
        pending = p;
        pending_disc = d;
        return 1;
    } catch (const std::exception& e) {
        psx_line_err("regional selection: %s", e.what());
        return -1;
    }
}

int handoff() {
    try {
        if (!pending) return 1;
        return spawn(*pending, pending_disc);
    } catch (const std::exception& e) {
        psx_line_err("regional handoff: %s", e.what());
        return 1;
    }
}

// A result of -1 means go on with the normal start; 0 or 1 is the exit code.
int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (profiles.empty()) return -1;

        std::string disc;
        bool disc_given = false, probe = false, select_only = false, exec_probe = false, route_probe = false;
        launch_flags.clear();
        for (int i = 1; i < argc; ++i) {
            if (!argv[i]) throw std::runtime_error("empty command-line argument");
            const std::string arg = argv[i];
            // A "--disc" or "--game" that ends the command line has no value and is passed on in
            // launch_flags like an unknown option.
            const bool has_value = i + 1 < argc && argv[i + 1];
            if (arg == "--disc" && has_value) {
                disc = argv[++i];
                disc_given = true;
            } else if (arg == "--game" && has_value) {
                ++i;
            } else if (arg == "--regional-probe") {
                probe = true;
            } else if (arg == "--regional-select-only") {
                select_only = true;
            } else if (arg == "--regional-exec-probe") {
                exec_probe = true;
                launch_flags.push_back(arg);
            } else if (arg == "--regional-ui-route-probe") {
                exec_probe = route_probe = true;
                // The started executable gets the plain probe: it finds that it is the backend
                // itself, prints its id and exits instead of routing again.
                launch_flags.push_back("--regional-exec-probe");
            } else {
                launch_flags.push_back(arg);
            }
        }

        if (!disc_given) {
            const fs::path record = root / kSelectionName;
            std::error_code ec;
            if (fs::exists(record, ec)) {
                try {
                    // A record that cannot be parsed or has no disc entry counts as no record.
                    disc = toml::find<std::string>(parse_file(record), "disc");
                } catch (const std::exception&) {
                    psx_line_err("Ignoring unreadable European selection record");
                    disc.clear();
                }
            }
            // A normal start can go on without a disc; a probe or a selection has nothing to work
            // on and fails.
            if (disc.empty()) return probe || select_only ? 1 : -1;
        }

        disc = absolute_normal(disc);
        const Profile* p = identify(disc, true);
        if (!p) {
            psx_line_err("Unsupported European disc or missing backend");
            // A disc named on the command line makes this an error, while a remembered one that
            // was moved or changed does not block a normal start.
            return disc_given || probe || select_only ? 1 : -1;
        }
        if (probe || select_only) {
            if (select_only) remember(*p, disc);
            psx_line_out("regional profile=%s backend=%s", p->id.c_str(),
                         p->backend.filename().string().c_str());
            return 0;
        }
        if (same_file(p->backend, self)) {
            // Leaves before remember(), so a probe answered here does not change the record.
            if (exec_probe) {
                psx_line_out("regional entered=%s", p->id.c_str());
                return 0;
            }
            selected_disc = disc;
            remember(*p, disc);
            return -1;
        }
        // Takes the same path as a disc chosen while running, and any result of picked() but 1
        // fails the probe.
        if (route_probe) return picked(disc.c_str()) == 1 ? handoff() : 1;
        return spawn(*p, disc);
    } catch (const std::exception& e) {
        psx_line_err("regional launcher: %s", e.what());
        return 1;
    }
}

}  // namespace TessaryV4::regional
