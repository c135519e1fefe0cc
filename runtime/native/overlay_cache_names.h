#pragma once
// The overlay module cache's names: module file names, the tag directory a
// build reads, the segment a module directory stands for, and the path
// helpers that keep published modules inside the cache root.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Module ABI version of this build: a module's "overlay_abi" export must
// return it, and the ABI marker file of a directory is named after it.
#define OVERLAY_MODULE_ABI 35
// Code-generation generation number in the tag directory name.
#define OVERLAY_CODEGEN_GENERATION 18

// 1 when name is a module file name, "RRRRRRRR_TTTTTTTT.dll" (21 characters)
// or "RRRRRRRR_TTTTTTTT_VVVVVVVV.dll" (30), storing region and tag (either
// pointer may be null); 0 for null or any other name.
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *tag);

// 1 when name has a module name's length and underscore positions (the
// files the ABI sweep loads), whatever the other characters are.
int overlay_cache_name_shape(const char *name);

// The architecture and ABI tag of module directories: "linux-x64".
const char *overlay_loader_arch_abi(void);

// The build's 32-bit code-generation hash: modules built for another build
// sit under another tag directory and are never loaded.
uint32_t overlay_loader_codegen_hash(void);

// Formats the tag directory of a tier ("gcc" or "tcc") into out (cut to
// size): root/game/tier/arch/cg18_<codegen>_gc<config>_f0.
void overlay_cache_tag_dir(char *out, size_t size, const char *root, const char *game_id, const char *tier,
                           uint32_t config_hash);
// The last component of that directory for the running build.
void overlay_cache_tag_name(char *out, size_t size, uint32_t config_hash);

// Guest segment of the modules in a file's parent directory: "seg-kuseg"
// gives 0x00000000, "seg-kseg1" 0xA0000000 (either case), anything else
// 0x80000000.
uint32_t overlay_cache_dir_segment(const char *module_path);

// Canonical absolute path of an existing file or directory, links
// resolved; 1 on success, 0 when it does not exist or does not fit size.
int overlay_path_canonicalize(const char *path, char *out, size_t size);
// The same for an open descriptor (the path the system holds for it, at
// most 1023 characters); 0 for a negative descriptor, a null output or a
// size of 1 or less.
int overlay_path_canonicalize_handle(int fd, char *out, size_t size);

// Exact path comparison (this host's file names are case-sensitive).
int cache_path_equal(const char *a, const char *b);
// 1 when path lies inside root: root without trailing '/' is a prefix and
// the next character of path is '/'. A root of separators only takes any
// absolute path.
int cache_path_has_root(const char *path, const char *root);
// 1 when some component of path equals name; runs of '/' count as one.
int path_component_eq(const char *path, const char *name);

#ifdef __cplusplus
}
#endif
