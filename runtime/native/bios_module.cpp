// Native BIOS modules: recognises a retail BIOS image by its CRC-32, finds
// or builds its module in the cache beside the executable, loads it, checks
// that it belongs to this build, hands it the runtime tables and registers
// its backend.

#include "native/bios_module.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/regular_file.h"
#include "core/core_debug_hooks.h"
#include "core/core_mod_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "native/autocompile.h"
#include "native/bios_module_detail.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"
#include "native/overlay_loader.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_traps.h"

using bios_module::log_line;

namespace {

constexpr uint32_t kRetailSize = 524288;
constexpr uint64_t kMaxBiosFile = 8u << 20;
constexpr int kDefaultTimeoutS = 3600;
constexpr size_t kMaxCommand = 6143;  // characters of the command line

struct KnownImage {
    uint32_t crc32;
    const char *model;
    const char *stem;
};
constexpr KnownImage kKnown[] = {
    {0x37157331u, "SCPH-1001", "SCPH1001"},
    {0xFF3EEB8Cu, "SCPH-5500", "SCPH5500"},
    {0x8D8CB7E4u, "SCPH-5501", "SCPH5501"},
    {0xD786F0B9u, "SCPH-5552", "SCPH5552"},
};

int s_timeout_s = kDefaultTimeoutS;

const KnownImage *known(uint32_t crc, uint32_t size) {
    if (size != kRetailSize) return nullptr;
    for (const KnownImage &k : kKnown)
        if (k.crc32 == crc) return &k;
    return nullptr;
}

void set_error(char *err, size_t len, const char *text) {
    if (err && len) snprintf(err, len, "%s", text);
}

bool regular_file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the image (1 byte to 8 MiB) and computes its CRC-32.
bool read_image(const char *path, uint32_t *crc, uint32_t *size) {
    std::string bytes;
    if (!path || !psx::read_regular_file(path, kMaxBiosFile, bytes) || bytes.empty()) return false;
    *crc = crc32_compute(bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return true;
}

// The modules' own trampolines for services reached through the machine's
// hook tables, and the probe hook that has no body.
void trace_dispatch(uint32_t key) { g_core_debug_hooks.debug_server_trace_dispatch(key); }
void log_probe(void) {}
int mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
    return g_core_mod_hooks.psx_mod_dispatch_guest_function(cpu, address);
}

template <class F>
BiosModuleFn fn(F *f) {
    return reinterpret_cast<BiosModuleFn>(f);
}

struct Toolchain {
    std::string dir, interpreter, script, translator;
    std::string compiler;       // "gcc" or "tcc"; empty when none
    std::string compiler_path;  // empty for a gcc found on PATH
};

// The toolchain folder beside the executable; false when a required part
// is missing or no compiler is found.
bool find_toolchain(const char *exe_dir, Toolchain *tc) {
    if (!exe_dir || !*exe_dir) return false;
    tc->dir = std::string(exe_dir) + "/overlay_toolchain";
    tc->interpreter = plat_find_executable("python3", getenv("PATH"));
    tc->script = tc->dir + "/bios_module_build.py";
    tc->translator = tc->dir + "/tessary-bios";
    if (tc->interpreter.empty() || !regular_file_exists(tc->script) || !regular_file_exists(tc->translator))
        return false;
    std::string gcc;
    if (FILE *f = fopen((tc->dir + "/compiler.txt").c_str(), "r")) {
        char line[1024];
        if (fgets(line, sizeof line, f)) {
            gcc = line;
            while (!gcc.empty() && (gcc.back() == ' ' || gcc.back() == '\r' || gcc.back() == '\n'))
                gcc.pop_back();
        }
        fclose(f);
    }
    const std::string own_tcc = tc->dir + "/tcc/tcc";
    if (!gcc.empty() && regular_file_exists(gcc)) {
        tc->compiler = "gcc";
        tc->compiler_path = gcc;
    } else if (autocompile_toolchain_available()) {
        tc->compiler = "gcc";
    } else if (regular_file_exists(own_tcc)) {
        tc->compiler = "tcc";
        tc->compiler_path = own_tcc;
    } else {
        const std::string system_tcc = plat_find_executable("tcc", getenv("PATH"));
        if (system_tcc.empty()) return false;
        tc->compiler = "tcc";
        tc->compiler_path = system_tcc;
    }
    return true;
}

// Parent folders of the module, private to this user; failures are left
// to the build and the load to report.
void make_parent_dirs(const std::string &path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

// One argument of the build command and whether the command text shows it
// in double quotes (the paths do).
struct CommandPart {
    std::string text;
    bool quoted;
};

// The command as one line: the parts separated by blanks, the quoted ones
// in double quotes. The build runs the parts as an argument vector; the line
// is what the log shows and what the length limit counts.
std::string command_text(const std::vector<CommandPart> &parts) {
    std::string text;
    for (const CommandPart &p : parts) {
        if (!text.empty()) text += ' ';
        text += p.quoted ? "\"" + p.text + "\"" : p.text;
    }
    return text;
}

}  // namespace

extern "C" {

void psx_bios_module_set_build_timeout(int seconds) { s_timeout_s = seconds > 0 ? seconds : kDefaultTimeoutS; }

void psx_bios_module_fill_callbacks(BiosModuleCallbacks *out) {
    if (!out) return;
    *out = BiosModuleCallbacks{};
    out->size = sizeof(BiosModuleCallbacks);
    const BiosModuleFn fns[14] = {fn(psx_arith_overflow),
                                  fn(psx_break),
                                  fn(psx_unaligned_access),
                                  fn(psx_rfe_escape_check),
                                  fn(dirty_ram_dispatch),
                                  fn(dirty_ram_is_dirty),
                                  fn(dirty_ram_text_native_ok),
                                  fn(psx_kernel_bless_dispatchable),
                                  fn(psx_game_address_in_text),
                                  fn(fntrace_is_game_started),
                                  fn(fntrace_record),
                                  fn(trace_dispatch),
                                  fn(log_probe),
                                  fn(psx_segment_miss_record_kind)};
    memcpy(out->fns, fns, sizeof fns);
    void *const data[8] = {&g_psx_bios_hle_hook, &g_psx_dispatch_depth, &g_dispatch_static_hits,
                           &g_debug_current_func_addr, &g_psx_bail_flattened, &g_psx_ram_mask,
                           &s_frame_count, &g_psx_mod_guest_functions};
    memcpy(out->data, data, sizeof data);
    out->mod_dispatch_guest_function = fn(mod_dispatch_guest_function);
}

int psx_bios_module_supported(const char *exe_dir) {
    Toolchain tc;
    return psx_bios_bundled() && find_toolchain(exe_dir, &tc) ? 1 : 0;
}

const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    const KnownImage *k = known(crc32, size);
    return k ? k->model : nullptr;
}

int psx_bios_module_cache_path(const char *exe_dir, const char *stem, uint32_t crc32, char *out, size_t out_size) {
    if (!exe_dir || !stem || !out || !out_size) return 0;
    const int n = snprintf(out, out_size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.dll", exe_dir,
                           overlay_loader_arch_abi(), PSX_BIOS_MODULE_ABI, overlay_loader_codegen_hash(), 0, stem,
                           crc32);
    return n > 0 && size_t(n) < out_size ? 1 : 0;
}

int psx_bios_module_is_cached(const char *bios_path, const char *exe_dir) {
    uint32_t crc = 0, size = 0;
    if (!read_image(bios_path, &crc, &size)) return 0;
    const KnownImage *k = known(crc, size);
    char path[1400];
    if (!k || !psx_bios_module_cache_path(exe_dir, k->stem, crc, path, sizeof path)) return 0;
    return regular_file_exists(path) ? 1 : 0;
}

PsxBiosBackend *psx_bios_module_load(const char *module_path, char *err, size_t err_len) {
    if (!module_path || !regular_file_exists(module_path)) {
        set_error(err, err_len, "module file missing");
        return nullptr;
    }
    std::string why;
    PlatDynLib *lib = plat_dynlib_open(module_path, &why);
    if (!lib) {
        char text[512];
        snprintf(text, sizeof text, "dlopen failed (%s)", why.c_str());
        set_error(err, err_len, text);
        return nullptr;
    }
    auto fail = [&](const char *text) -> PsxBiosBackend * {
        set_error(err, err_len, text);
        plat_dynlib_close(lib);
        return nullptr;
    };
    auto abi = reinterpret_cast<int (*)(void)>(plat_dynlib_symbol(lib, "psx_bios_module_abi", nullptr));
    auto hash = reinterpret_cast<uint32_t (*)(void)>(plat_dynlib_symbol(lib, "psx_bios_module_codegen_hash", nullptr));
    auto init = reinterpret_cast<int (*)(const OverlayCallbacks *, const BiosModuleCallbacks *)>(
        plat_dynlib_symbol(lib, "psx_bios_module_init", nullptr));
    auto backend_fn =
        reinterpret_cast<PsxBiosBackend *(*)(void)>(plat_dynlib_symbol(lib, "psx_bios_module_backend", nullptr));
    if (!abi || !hash || !init || !backend_fn) return fail("not a BIOS module (exports missing)");
    char text[256];
    const int module_abi = abi();
    if (module_abi != PSX_BIOS_MODULE_ABI) {
        snprintf(text, sizeof text, "ABI tag %08x != host %08x", unsigned(module_abi), unsigned(PSX_BIOS_MODULE_ABI));
        return fail(text);
    }
    const uint32_t module_hash = hash(), host_hash = overlay_loader_codegen_hash();
    if (module_hash != host_hash) {
        snprintf(text, sizeof text, "codegen hash %08x != host %08x", module_hash, host_hash);
        return fail(text);
    }
    BiosModuleCallbacks table;
    psx_bios_module_fill_callbacks(&table);
    if (!init(overlay_loader_callbacks(), &table)) return fail("module init refused the callback tables");
    PsxBiosBackend *backend = backend_fn();
    if (!backend || !backend->image || !backend->dispatch || !backend->dispatch_call)
        return fail("module descriptor incomplete");
    if (!psx_bios_register(backend)) return fail("backend registry full");
    log_line(true, "loaded %s (%s, CRC %08X)", module_path,
             backend->image->image_id ? backend->image->image_id : "?", backend->image->crc32);
    return backend;
}

PsxBiosBackend *psx_bios_module_acquire(const char *bios_path, const char *exe_dir, int allow_build, char *err,
                                        size_t err_len) {
    auto fail = [&](const char *text) -> PsxBiosBackend * {
        set_error(err, err_len, text);
        return nullptr;
    };
    if (!psx_bios_bundled()) return fail("no bundled backend (setup host)");
    uint32_t crc = 0, size = 0;
    if (!read_image(bios_path, &crc, &size)) return fail("cannot read the BIOS file");
    const KnownImage *k = known(crc, size);
    if (!k) return fail("no shipped profile matches this image (size/CRC)");
    for (uint32_t i = 0; i < psx_bios_registry_count && i < PSX_BIOS_REGISTRY_MAX; ++i) {
        const PsxBiosBackend *b = psx_bios_registry[i];
        if (b && b->image && b->image->crc32 == crc && b->image->size == kRetailSize) return psx_bios_registry[i];
    }
    char module[1400];
    if (!psx_bios_module_cache_path(exe_dir, k->stem, crc, module, sizeof module))
        return fail("cache path too long");
    const std::string cache_root = std::string(exe_dir) + "/cache";

    if (regular_file_exists(module)) {
        // Loading runs the module's initialisers: only from a cache this
        // user or root owns and nobody else can write.
        if (!cache_module_trusted_under(module, cache_root.c_str())) {
            log_line(true, "cached module %s is not owned by you or root, or others can write it; not loaded",
                     module);
            return fail("cached BIOS module is not private to this user");
        }
        char why[256];
        if (PsxBiosBackend *b = psx_bios_module_load(module, why, sizeof why)) return b;
        log_line(true, "cached module %s rejected: %s (rebuilding)", module, why);
        unlink(module);
    }
    if (!allow_build) return fail("not built yet");

    Toolchain tc;
    if (!find_toolchain(exe_dir, &tc)) return fail("no overlay toolchain beside the executable (or no compiler)");
    make_parent_dirs(module);
    std::vector<CommandPart> parts = {{tc.interpreter, true}, {tc.script, true},
                                      {"--dump", false},     {bios_path, true},
                                      {"--toolchain", false}, {tc.dir, true},
                                      {"--stem", false},     {k->stem, false},
                                      {"--out", false},      {module, true},
                                      {"--flavor", false},   {"0", false},
                                      {"--arch-abi", false}, {overlay_loader_arch_abi(), false},
                                      {"--compiler", false}, {tc.compiler, false}};
    if (tc.compiler == "gcc" && !tc.compiler_path.empty()) {
        parts.push_back({"--gcc", false});
        parts.push_back({tc.compiler_path, true});
    } else if (tc.compiler == "tcc") {
        parts.push_back({"--tcc", false});
        parts.push_back({tc.compiler_path, true});
    }
    const std::string command = command_text(parts);
    if (command.size() > kMaxCommand) return fail("build command too long");
    std::vector<std::string> argv;
    for (const CommandPart &p : parts) argv.push_back(p.text);
    log_line(true, "building %s backend from %s with %s (one-time; this can take a while)", k->stem, bios_path,
             tc.compiler.c_str());
    bios_module::progress(0.02f, "Starting the BIOS build\u2026");
    log_line(false, "%s", command.c_str());

    const bios_module::BuildOutcome run = bios_module::run_build(argv, s_timeout_s);
    char text[300];
    if (run.timed_out) {
        snprintf(text, sizeof text, "bios_module_build.py ran longer than %d s and was stopped", s_timeout_s);
        log_line(true, "%s", text);
        return fail(text);
    }
    if (run.exit_code != 0) {
        snprintf(text, sizeof text, "bios_module_build.py exited %d (see log above)", run.exit_code);
        return fail(text);
    }
    if (!regular_file_exists(module)) return fail("builder reported success but wrote no module");
    if (!cache_module_trusted_under(module, cache_root.c_str()))
        return fail("built BIOS module is not private to this user");
    char why[256];
    if (PsxBiosBackend *b = psx_bios_module_load(module, why, sizeof why)) return b;
    snprintf(text, sizeof text, "freshly built module rejected: %s", why);
    return fail(text);
}

}  // extern "C"
