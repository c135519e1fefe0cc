// The overlay worker's steps: the capture store path from the environment,
// the environment files or the default, the store and its history, the
// loader and blocklist, the toolchain checks, the compile tier and command,
// the background compiler and autocapture, and the code provider.

#include "native/overlay_worker.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "native/autocompile.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_backend.h"
#include "native/overlay_cache_names.h"
#include "native/overlay_capture.h"
#include "native/overlay_loader.h"
#include "psx_dispatch.h"

namespace fs = std::filesystem;

namespace {

// Turns the start-up inputs into a working overlay setup in which later steps rest on earlier
// ones. overlay_worker_run settles the store path first, because capturing and the compile command
// both use it, then starts the loader, whose codegen hash the toolchain check asks for. The
// outcome of that check and of the gcc lookup gives the tier, the tier picks the command, and
// autocapture is turned on only once a command exists. A folder that cannot be created or a
// toolchain that fails its check is worked around; a store path refused even at the fallback
// throws.
constexpr int kEnvFileFolders = 8;
constexpr const char *kStoreName = "overlay_captures.json";

// A variable set to an empty string counts as unset, so callers need only test for null.
const char *env_text(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// Set, and its first character is not '0'.
bool env_switch(const char *name) {
    const char *v = env_text(name);
    return v && v[0] != '0';
}

std::string trim(const std::string &s) {
    // The range [b, e) closes in from both ends; blank text ends with b == e and gives an empty
    // string. The casts keep bytes above 127 from reaching isspace as negative values, which is
    // undefined.
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// stat follows links, so the owner tested is that of the link's target. A missing path gives
// false, which is how absent environment files get skipped.
bool owned_by_us(const fs::path &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// base is the folder against which relative values of captures and root are resolved; it has to
// change together with them.
struct EnvFileValues {
    std::string captures, root;
    fs::path base;
};

// Reads the two keys of one environment file; true when it set either.
bool read_env_file(const fs::path &file, EnvFileValues *out) {
    std::ifstream in(file);
    if (!in) return false;
    bool found = false;
    // Lines are handled in order, so a key that appears twice keeps its last value.
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // One pair of matching quotes is removed: "a b" gives a b, while a lone quote or an
        // unmatched pair stays in the value.
        if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") {
            out->captures = value;
            found = true;
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            out->root = value;
            found = true;
        }
    }
    // A relative path in the file is meant from the file's own folder. A file that sets neither
    // key leaves *out as it was.
    if (found) out->base = file.parent_path();
    return found;
}

// The environment files in their order: the project root's two, then
// ".tessary.env" in the program's folder and its parents, stopping at a
// folder another user owns (such a folder could redirect capture writes).
bool read_env_files(const OverlayWorkerInputs &in, EnvFileValues *out) {
    if (!in.project_root.empty()) {
        for (const char *name : {".tessary.env", ".env"}) {
            const fs::path f = in.project_root / name;
            // The first file that sets either key ends the search, so values of two files are
            // never mixed. An empty value counts as set: a file with just PSX_OVERLAY_CAPTURES=
            // hides the files after it and leads to the default path.
            if (owned_by_us(in.project_root) && owned_by_us(f) && read_env_file(f, out)) return true;
        }
    }
    fs::path dir = in.exe_dir;
    // Looks in at most eight folders: the program's own and seven above it.
    for (int i = 0; i < kEnvFileFolders && !dir.empty(); ++i) {
        // A folder of another owner ends the walk, whereas a file of another owner inside an owned
        // folder is only passed over.
        if (!owned_by_us(dir)) break;
        const fs::path f = dir / ".tessary.env";
        if (owned_by_us(f) && read_env_file(f, out)) return true;
        // The parent of the root is the root itself; without this stop the same folder would be
        // read again until the limit.
        if (dir == dir.root_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return false;
}

fs::path anchored(const fs::path &base, const std::string &value) {
    const fs::path v(value);
    return TessaryV4::host_path_is_absolute(v) ? v : base / v;
}

}  // namespace

OverlayToolchain overlay_worker_toolchain(const fs::path &exe_dir) {
    OverlayToolchain tc;
    tc.dir = exe_dir / "overlay_toolchain";
    tc.interpreter = tc.dir / "python" / "python";
    tc.script = tc.dir / "compile_overlays.py";
    tc.translator = tc.dir / "tessary-game";
    tc.include = tc.dir / "include";
    tc.tcc = tc.dir / "tcc" / "tcc";
    // compiler.txt is optional and only its first line counts. A path that does not exist leaves
    // gcc_path empty, so no --gcc argument is built from it.
    std::ifstream in(tc.dir / "compiler.txt");
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::error_code ec;
        if (!line.empty() && fs::exists(line, ec)) tc.gcc_path = line;
    }
    return tc;
}

fs::path overlay_worker_store_path(const OverlayWorkerInputs &in) {
    EnvFileValues v;
    v.base = in.project_root;
    if (const char *c = env_text("PSX_OVERLAY_CAPTURES")) v.captures = c;
    if (const char *r = env_text("PSX_OVERLAY_CAPTURE_ROOT")) v.root = r;
    // The files are read only when neither variable is set, so one variable alone shuts them out
    // and its relative path stays based on project_root.
    if (v.captures.empty() && v.root.empty()) read_env_files(in, &v);
    // captures names the store file itself and wins over root, which names a folder shared between
    // games: root "caps" with game_id "G1" gives <base>/caps/G1/overlay_captures.json.
    if (!v.captures.empty()) return anchored(v.base, v.captures);
    if (!v.root.empty()) return anchored(v.base, v.root) / in.game_id / kStoreName;
    return (in.state_dir.empty() ? in.exe_dir : in.state_dir) / kStoreName;
}

// Each path is an argument of its own, so spaces in it need no quoting. Relative values such as
// the default "game.toml" depend on the working directory given when the command is configured.
std::vector<std::string> overlay_worker_built_command(const OverlayWorkerInputs &in,
                                                      const OverlayToolchain &tc, const fs::path &store,
                                                      const char *compiler) {
    std::vector<std::string> argv = {
        tc.interpreter.string(),
        tc.script.string(),
        "--captures",
        store.string(),
        "--game-toml",
        in.game_description_path.empty() ? "game.toml" : in.game_description_path,
        "--recompiler",
        tc.translator.string(),
        "--runtime-include",
        tc.include.string(),
        "--project-root",
        tc.dir.string(),
        "--out-dir",
        (in.exe_dir / "cache").string()};
    if (g_psx_cps_mode) argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(compiler);
    // Without a gcc_path the option is left out, and the script gets only the compiler's name.
    if (strcmp(compiler, "gcc") == 0 && !tc.gcc_path.empty()) {
        argv.push_back("--gcc");
        argv.push_back(tc.gcc_path);
    } else if (strcmp(compiler, "tcc") == 0) {
        argv.push_back("--tcc");
        argv.push_back(tc.tcc.string());
    }
    return argv;
}

void overlay_worker_run(const OverlayWorkerInputs &in) {
    const fs::path fallback = (in.state_dir.empty() ? in.exe_dir : in.state_dir) / kStoreName;
    const fs::path cache = in.exe_dir / "cache";

    // The capture store.
    fs::path store = overlay_worker_store_path(in);
    std::error_code ec;
    // An existing folder is no error here; ec is set only when the folder is neither there nor can
    // be made.
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        psx_message("cannot create overlay capture store %s: %s", store.parent_path().c_str(),
                    ec.message().c_str());
        store = fallback;
    } else {
        store = store.lexically_normal();
    }
    // The path can still be refused after its folder was made. The fallback is then tried once,
    // and store is updated with it, because the compile command and the cache paths below must
    // name the file that captures go to.
    if (!overlay_capture_set_path(store.c_str())) {
        store = fallback;
        if (!overlay_capture_set_path(store.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    psx_message_out("additive overlay capture store = %s (+ .d history)", store.c_str());

    // Durable history.
    std::string persist;
    // persist stays empty when history is off, no folder is configured or the folder cannot be
    // made. The call below then gets null for the folder, yet still gets the history switch.
    if (in.capture_history && !in.persist_dir.empty()) {
        const fs::path dir = in.project_root / in.persist_dir;
        fs::create_directories(dir, ec);
        if (ec)
            psx_message("cannot create overlay capture history %s: %s", dir.c_str(), ec.message().c_str());
        else
            persist = dir.string();
    }
    overlay_capture_configure_history(in.capture_history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                      in.game_id.c_str());

    // The loader and its blocklist; autocapture waits for the compiler.
    overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.codegen_config_hash);
    // The mask drops the top three address bits, so the list holds physical addresses: 0x80012340
    // and 0xA0012340 both become 0x00012340.
    for (uint32_t address : in.native_block) overlay_loader_native_block_add(address & 0x1FFFFFFFu);
    if (!in.native_block.empty())
        psx_message_out("overlay native blocklist seeded with %zu entr%s", in.native_block.size(),
                        in.native_block.size() == 1 ? "y" : "ies");
    overlay_autocapture_set_enabled(0);

    // The toolchain and the tier.
    const OverlayToolchain tc = overlay_worker_toolchain(in.exe_dir);
    bool usable = false;
    // The interpreter must exist in either case; the environment switch only skips the hash
    // comparison, which ties the toolchain's headers to the loader's codegen hash.
    if (fs::exists(tc.interpreter, ec))
        usable = env_switch("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                 autocompile_check_toolchain_hash(tc.include.c_str(), overlay_loader_codegen_hash());
    int gcc_available = 0;
    // gcc is looked for only if something could use it: a configured command or a usable bundled
    // toolchain. A gcc_path from compiler.txt is enough even when the general lookup finds
    // nothing.
    if (!in.compile_cmd.empty() || usable)
        gcc_available = autocompile_toolchain_available() || !tc.gcc_path.empty() ? 1 : 0;
    const int tier =
        overlay_backend_resolve(in.backend_name.empty() ? nullptr : in.backend_name.c_str(), gcc_available);

    // The command.
    std::string text;
    std::vector<std::string> built;
    if (tier == OVERLAY_BACKEND_TCC) {
        if (!in.compile_cmd_tcc.empty()) {
            text = in.compile_cmd_tcc;
        } else if (usable) {
            built = overlay_worker_built_command(in, tc, store, "tcc");
            psx_message_out("tcc tier using bundled toolchain (%s)", tc.dir.c_str());
        } else {
            psx_message_out("tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)",
                            tc.dir.c_str());
        }
    } else {
        if (!in.compile_cmd.empty()) {
            text = in.compile_cmd;
        } else if (usable) {
            built = overlay_worker_built_command(in, tc, store, "gcc");
            psx_message_out("gcc tier using bundled toolchain (%s) with %s", tc.dir.c_str(),
                            tc.gcc_path.empty() ? "gcc from PATH" : tc.gcc_path.c_str());
        }
    }
    // Replaces the command whatever the tier. built must be cleared, since a filled argument list
    // is preferred over text further down.
    if (const char *over = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
        text = over;
        built.clear();
        psx_message_out("overlay autocompile command overridden by environment");
    }

    // The background compiler and autocapture.
    if (env_switch("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        psx_message_out("overlay autocompile disabled by environment");
    } else if (!text.empty() || !built.empty()) {
        // The paths are handed over before the command is configured, and autocapture is enabled
        // after both, so captures do not start ahead of the compiler's setup.
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        const char *cwd_env = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
        const std::string cwd = cwd_env ? cwd_env : in.project_root.string();
        if (!built.empty())
            autocompile_configure_argv(built, cwd.c_str());
        else
            autocompile_configure(text.c_str(), cwd.c_str());
        overlay_autocapture_set_enabled(1);
        psx_message_out("overlay autocompile enabled (%s); cache=%s; captures=%s", overlay_backend_name(tier),
                        cache.c_str(), store.c_str());
    }

    // Last, the native code provider.
    code_provider_init(in.backend_name.empty() ? nullptr : in.backend_name.c_str(), gcc_available);
}
