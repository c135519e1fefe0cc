// The overlay cache scan: lists the running build's tag directories into
// the cache index, sweeps out modules built for another module ABI, warns
// when only other builds' modules exist, and prints the inventory on
// request. Modules are loaded only from folders this user owns and nobody
// else can write, since loading runs the module's initialisers.

#include <dirent.h>
#include <fnmatch.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/messages.h"
#include "base/regular_file.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"
#include "platform/dynlib.h"

namespace {

// The settings stored by overlay_cache_configure drive scan_cache_dir, which must run after it and
// returns at once while the root is empty. For each tier and segment folder the scan checks
// ownership, lists modules into the fixed array below, then lets the ABI sweep take entries out
// again. The lazy manifest index is rebuilt last, because it refers to modules by array index.
// Warnings share one message buffer, so a later one replaces an earlier one. Nothing here locks,
// so all of it belongs on one thread.
char s_scan_cache_dir[512];
char s_scan_game_id[64];
uint32_t s_scan_config_hash;

char s_last_msg[256];

OverlayCacheEntry s_cache_idx[OVERLAY_CACHE_IDX_CAP];
int s_cache_idx_count;

constexpr const char *kTiers[2] = {"gcc", "tcc"};
constexpr uint8_t kTierValue[2] = {2, 1};
constexpr const char *kSegDirs[3] = {"", "/seg-kuseg", "/seg-kseg1"};

const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Owned by this user or by root (a system-wide install), and writable by
// no one else: nobody but its owner can have put a module there.
bool owned_and_private(const struct stat &st) {
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// 1 safe, 0 missing (skipped silently), -1 unsafe (skipped with a line).
// Every folder from the cache root down to dir must be a real folder (no
// link below the root) owned by this user or root and writable by nobody
// else.
int folder_chain_state(const char *dir, const char *root_dir) {
    struct stat st;
    // Missing is tested before anything else, so a tier or segment folder that was never created
    // is skipped without a message.
    if (lstat(dir, &st) != 0) return 0;
    std::string root = root_dir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string path = dir;
    // The character after the root must be '/', or "/cache2" would count as lying under "/cache".
    if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/'))
        return -1;
    // stat follows links, so the root itself may be a link to a folder; the components below it
    // are tested with lstat and may not be.
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owned_and_private(st)) return -1;
    size_t at = root.size();
    while (at < path.size()) {
        // Each round extends the prefix by one component: with root "/c" and dir "/c/g/gcc" it
        // tests "/c/g", then "/c/g/gcc". The search starts at at + 1 to step over the slash that
        // ended the previous prefix.
        size_t next = path.find('/', at + 1);
        if (next == std::string::npos) next = path.size();
        std::string prefix = path.substr(0, next);
        at = next;
        // A doubled slash yields a prefix ending in '/', which names no new folder; the next round
        // covers the component after it.
        if (prefix.size() <= root.size() || prefix.back() == '/') continue;
        if (lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owned_and_private(st)) return -1;
    }
    return 1;
}

bool module_file_private(const char *path) {
    struct stat st;
    // lstat makes a symbolic link fail the regular-file test, whatever it points to.
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && owned_and_private(st);
}

int find_entry(const char *path) {
    for (int i = 0; i < s_cache_idx_count; ++i)
        if (cache_path_equal(s_cache_idx[i].path, path)) return i;
    return -1;
}

// Fills the hole with the last entry: removing 1 of 5 moves entry 4 to slot 1 and leaves 4. Order
// is not kept, and indexes or pointers taken earlier may then mean another module. An index of -1
// from find_entry does nothing, so callers need not check it.
void remove_entry(int i) {
    if (i < 0 || i >= s_cache_idx_count) return;
    --s_cache_idx_count;
    if (i != s_cache_idx_count) s_cache_idx[i] = s_cache_idx[s_cache_idx_count];
}

int resident_marker(const char *module_path) {
    size_t n = strlen(module_path);
    if (n < 4) return 0;
    // Swaps the four characters of ".dll" for ".resident", so "X.dll" is paired with "X.resident"
    // in the same folder.
    std::string path(module_path, n - 4);
    path += ".resident";
    psx::RegularFile f;
    if (!f.open(path)) return 0;
    char buf[256] = {};
    long long got = f.read_some_at(0, buf, 255);
    if (got <= 0) return 0;
    buf[got] = 0;
    // The 30-character text may stand anywhere, but it must lie wholly within the first 255 bytes
    // read.
    return memmem(buf, size_t(got), "tessary bios resident shard v1", 30) ? 1 : 0;
}

void scan_one_cache_dir(const char *dir, uint8_t tier) {
    DIR *d = opendir(dir);
    if (!d) return;
    while (struct dirent *de = readdir(d)) {
        uint32_t region, tag;
        if (!psx_overlay_cache_name_parse(de->d_name, &region, &tag)) continue;
        if (s_cache_idx_count >= OVERLAY_CACHE_IDX_CAP) {
            overlay_loader_set_msg(
                "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                "interpreted. Raise CACHE_IDX_CAP.",
                OVERLAY_CACHE_IDX_CAP, dir);
            break;
        }
        char path[768];
        if (snprintf(path, sizeof path, "%s/%s", dir, de->d_name) >= int(sizeof path)) continue;
        // A module already listed keeps its entry and load state when the folder is scanned again,
        // so scans add to the index and do not restart it.
        if (find_entry(path) >= 0) continue;
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!owned_and_private(st)) {
            psx_message("overlay cache: %s is not a file owned by you or root and closed to others; not loaded",
                        path);
            continue;
        }
        OverlayCacheEntry &e = s_cache_idx[s_cache_idx_count++];
        memset(&e, 0, sizeof e);
        e.region = region;
        e.tag = tag;
        e.segment = overlay_cache_dir_segment(path);
        // Seconds and nanoseconds become 100 ns units: 1 s and 500 ns give 10,000,005.
        e.write_time = uint64_t(st.st_mtim.tv_sec) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100u;
        e.tier = tier;
        // The memset left 0 here, so the stamp needs its -1 set explicitly.
        e.loaded_stamp = -1;
        memcpy(e.path, path, sizeof e.path);
        e.bios_resident = resident_marker(path);
    }
    closedir(d);
}

// Loads every module-shaped file of dir once to ask its ABI; modules of
// another ABI leave the index (their files stay). A marker records a
// directory whose modules all passed.
void abi_preflight_sweep(const char *dir) {
    char marker[900];
    // The ABI number is part of the marker name, in hex: ABI 35 looks for ".abi_00000023.ok". A
    // new ABI therefore does not find the old marker and sweeps the folder again.
    snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, OVERLAY_MODULE_ABI);
    struct stat st;
    if (lstat(marker, &st) == 0) return;
    DIR *d = opendir(dir);
    if (!d) return;
    int rejected = 0, kept = 0;
    while (struct dirent *de = readdir(d)) {
        if (!overlay_cache_name_shape(de->d_name)) continue;
        char path[900];
        // This must build the path just as scan_one_cache_dir does, since find_entry compares text
        // exactly; a different spelling would leave a rejected module in the index.
        snprintf(path, sizeof path, "%s/%s", dir, de->d_name);
        bool ok = false;
        // Files others could have written are never loaded (the listing
        // above already said so for module names).
        if (module_file_private(path)) {
            std::string error;
            if (PlatDynLib *lib = plat_dynlib_open(path, &error)) {
                auto abi = reinterpret_cast<int (*)(void)>(plat_dynlib_symbol(lib, "overlay_abi", &error));
                ok = abi && abi() == OVERLAY_MODULE_ABI;
                plat_dynlib_close(lib);
            }
        }
        if (ok) {
            ++kept;
        } else {
            ++rejected;
            // A file that fails to open, lacks the export or is not private counts as rejected,
            // like one with another ABI number. The shape test admits names that the listing
            // refused; for those the index has no entry and nothing is removed.
            remove_entry(find_entry(path));
        }
    }
    closedir(d);
    if (rejected > 0) {
        overlay_loader_set_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
        // Returning before the marker is written makes the next scan sweep this folder again.
        return;
    }
    if (FILE *f = fopen(marker, "wb")) fclose(f);
}

void warn_on_cgtag_mismatch(const char *tier) {
    char arch_dir[768], running[64];
    snprintf(arch_dir, sizeof arch_dir, "%s/%s/%s/%s", s_scan_cache_dir, s_scan_game_id, tier,
             overlay_loader_arch_abi());
    overlay_cache_tag_name(running, sizeof running, s_scan_config_hash);
    DIR *d = opendir(arch_dir);
    if (!d) return;
    while (struct dirent *de = readdir(d)) {
        // Looks at sibling tag folders only: names starting with "cg" other than the running
        // build's own.
        if (strncmp(de->d_name, "cg", 2) != 0 || strcmp(de->d_name, running) == 0) continue;
        char sub[900];
        snprintf(sub, sizeof sub, "%s/%s", arch_dir, de->d_name);
        DIR *m = opendir(sub);
        if (!m) continue;
        bool has_module = false;
        while (struct dirent *f = readdir(m))
            if (fnmatch("*_*.dll", f->d_name, 0) == 0) has_module = true;
        closedir(m);
        if (!has_module) continue;
        overlay_loader_set_msg(
            "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
            "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
            "overlays "
            "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match "
            "THIS build's framework.",
            tier, running, tier, de->d_name);
    }
    closedir(d);
}

bool inventory_requested() {
    const char *v = getenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Only the first character counts: "1" and "yes" turn the listing on, while "0", "01" and an
    // empty value leave it off.
    return v && v[0] && v[0] != '0';
}

}  // namespace

void overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash) {
    snprintf(s_scan_cache_dir, sizeof s_scan_cache_dir, "%s", cache_root ? cache_root : "");
    snprintf(s_scan_game_id, sizeof s_scan_game_id, "%s", game_id ? game_id : "");
    s_scan_config_hash = config_hash;
}

void scan_cache_dir(void) {
    if (!s_scan_cache_dir[0]) return;
    for (int t = 0; t < 2; ++t) {
        char tag_dir[768];
        overlay_cache_tag_dir(tag_dir, sizeof tag_dir, s_scan_cache_dir, s_scan_game_id, kTiers[t],
                              s_scan_config_hash);
        for (const char *seg : kSegDirs) {
            char dir[800];
            snprintf(dir, sizeof dir, "%s%s", tag_dir, seg);
            // The check comes before both calls below, so a refused folder is neither listed nor
            // has its modules opened.
            int state = folder_chain_state(dir, s_scan_cache_dir);
            if (state == 0) continue;
            if (state < 0) {
                psx_message(
                    "overlay cache: %s is not owned by you or root, or others can write it; its modules "
                    "are not loaded",
                    dir);
                continue;
            }
            scan_one_cache_dir(dir, kTierValue[t]);
            abi_preflight_sweep(dir);
        }
    }
    // Entries kept from an earlier scan are not read again by the listing, so this pass picks up a
    // ".resident" file that has appeared or gone since.
    for (int i = 0; i < s_cache_idx_count; ++i)
        s_cache_idx[i].bios_resident = resident_marker(s_cache_idx[i].path);
    // Must follow the sweeps: remove_entry moves entries, and records built earlier would point at
    // the wrong module.
    rebuild_lazy_manifest_index();
    if (s_cache_idx_count == 0)
        for (const char *tier : kTiers) warn_on_cgtag_mismatch(tier);
    if (inventory_requested()) {
        fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                s_cache_idx_count, overlay_loader_arch_abi());
        for (int i = 0; i < s_cache_idx_count; ++i) {
            const OverlayCacheEntry &e = s_cache_idx[i];
            fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, base_name(e.path), e.region,
                    e.indexed_count, e.bios_resident ? ", BIOS-resident" : "");
        }
        fflush(stderr);
    }
}

int overlay_cache_module_trusted(const char *path) {
    return cache_module_trusted_under(path, s_scan_cache_dir);
}

int cache_module_trusted_under(const char *path, const char *cache_root) {
    char root[768], canon[1024];
    // Both paths are resolved first, so a link or ".." that leads out of the root fails the prefix
    // test. A path that does not exist is refused here too.
    if (!path || !cache_root || !overlay_path_canonicalize(cache_root, root, sizeof root) ||
        !overlay_path_canonicalize(path, canon, sizeof canon) || !cache_path_has_root(canon, root))
        return 0;
    if (!module_file_private(canon)) return 0;
    std::string dir = canon;
    // The prefix test guarantees a '/' in canon, so rfind finds one and the cut leaves the
    // containing folder.
    dir.resize(dir.rfind('/'));
    // Compared with 1 because both -1 and 0 (the folder vanished meanwhile) must refuse the
    // module.
    return folder_chain_state(dir.c_str(), root) == 1;
}

int overlay_cache_find(const char *path) { return path ? find_entry(path) : -1; }

int overlay_cache_entry_count(void) { return s_cache_idx_count; }

// The pointer leads into the fixed array and stays readable, but a later removal or reset can give
// its slot to another module.
OverlayCacheEntry *overlay_cache_entry(int index) {
    return index >= 0 && index < s_cache_idx_count ? &s_cache_idx[index] : nullptr;
}

void overlay_cache_reset(void) {
    s_cache_idx_count = 0;
    s_last_msg[0] = 0;
    // Rebuilding with the count at 0 drops the lazy records, which would otherwise still name
    // forgotten entries.
    rebuild_lazy_manifest_index();
}

const char *overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_loader_set_msg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 255 characters is cut, and the buffer is always terminated.
    vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
}
