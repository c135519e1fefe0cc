// The post-effect preset text "pfx 1": the parsed chain record, its parser,
// the two shader loaders (built-in shaders only, or files confined to the
// preset's own folder) and the built-in presets and shader bodies. Pure
// text work: nothing here touches OpenGL.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPfxMaxPasses = 16,
    kPfxMaxInputs = 4,
    kPfxMaxUniforms = 8,
    kPfxNameMax = 32,  // names keep 31 characters
};

// A file read for a preset or a shader is refused above this size.
#define PFX_MAX_FILE_BYTES 1048576u

// Input sources; 0..15 name the output of an earlier pass.
enum PfxSourceCode {
    kPfxSrcSource = -1,
    kPfxSrcMask = -2,
    kPfxSrcSourceDown = -3,
    kPfxSrcDepth = -4,
    kPfxSrcHistory = -5,
};

typedef struct PfxInput {
    char sampler[kPfxNameMax];
    int source;
} PfxInput;

typedef struct PfxUniform {
    char name[kPfxNameMax];
    int count;  // 1..4
    float values[4];
} PfxUniform;

typedef struct PfxPass {
    char name[kPfxNameMax];
    char *shader;   // fragment body, owned by the chain (malloc)
    float scale;    // target size relative to the picture rectangle
    int format;     // 0 rgba8, 1 rgba16f
    int filter;     // 0 linear, 1 nearest
    int generated;  // 0 run, 1 reuse
    int blend;      // 0 replace, 1 screen
    int input_count;
    PfxInput inputs[kPfxMaxInputs];
    int uniform_count;
    PfxUniform uniforms[kPfxMaxUniforms];
} PfxPass;

typedef struct PfxChain {
    char name[kPfxNameMax];
    int pass_count;
    int uses_mask;
    int uses_depth;
    PfxPass passes[kPfxMaxPasses];
} PfxChain;

// Turns a "shader" argument into a malloc'd NUL-terminated text, or returns
// null with a message of at most `size` bytes.
typedef char *(*PfxShaderLoader)(const char *argument, const void *context, char *message, size_t size);

// Parses preset text into `chain` (zero-filled first). 1 on success; 0 with
// the message in `error` and an empty chain. A null loader means
// pfx_builtin_only.
int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const void *loader_context,
                    PfxChain *chain, char *error, size_t error_size);
// Reads a preset file and parses it; its shader files are looked up in the
// preset's own folder.
int pfx_chain_load_file(const char *path, PfxChain *chain, char *error, size_t error_size);
// "bloom", "fxaa" or "fxaa_hq".
int pfx_chain_builtin(const char *name, PfxChain *chain, char *error, size_t error_size);
// The preset text of a built-in preset, or null.
const char *pfx_builtin_preset(const char *name);
// The fragment body of a built-in shader ("fxaa", "bloom_bright", "blur",
// "bloom_composite"), or null.
const char *pfx_builtin_shader(const char *name);
// Frees every pass's shader text; the pass count becomes 0.
void pfx_chain_free(PfxChain *chain);
// Sets every uniform of that name in every pass to min(count, 4) values;
// returns how many uniforms changed.
int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float *values);

// The loaders. pfx_file_loader's context is the preset's folder (a
// NUL-terminated string; empty means the current folder); names must stay
// inside it: absolute names and ".." are refused.
char *pfx_builtin_only(const char *argument, const void *context, char *message, size_t size);
char *pfx_file_loader(const char *argument, const void *folder, char *message, size_t size);
// The whole file as a malloc'd NUL-terminated text, or null with
// "cannot open '%s'", "'%s' too large" or "out of memory".
char *pfx_read_file(const char *path, char *error, size_t size);

#ifdef __cplusplus
}
#endif
