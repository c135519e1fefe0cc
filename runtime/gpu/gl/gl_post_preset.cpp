// The "pfx 1" preset parser, the preset and shader file readers and the
// two shader loaders. A user or mod preset may name shader files only
// inside its own folder: absolute names, ".." and links that lead out are
// refused, so a preset cannot read (and a compile log cannot echo) any
// other file.

#include "gpu/gl/gl_post_preset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/regular_file.h"
#include "mods/mod_paths.h"

namespace {

// Turns preset text into a PfxChain whose passes own their shader texts. The public entry points
// zero the chain, pick a loader and run a Parser, which walks the text line by line and hands each
// line to `directive`, where passes, inputs, uniforms and settings are filled in. Shader arguments
// go through the loader, which returns malloc'd text that the chain frees later. The first error
// stops the parse, writes one message and leaves the chain empty. A caller must therefore test the
// result, and must call pfx_chain_free on a chain it no longer needs.
constexpr size_t kLoaderMessage = 160;
constexpr size_t kMessageMax = 200;
constexpr const char kBuiltinPrefix[] = "builtin:";

// `#` ends a token even in the middle of a word, so `blur#2` reads as `blur`. The cursor then
// stays on the `#`, and further reads on that line return empty tokens.
bool stops_token(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#'; }

// The next token of [c, end) cut to cap - 1 characters (the rest of the
// token is skipped); empty at a comment, a carriage return or the end.
void next_token(const char *&c, const char *end, char *out, size_t cap) {
    while (c < end && (*c == ' ' || *c == '\t')) ++c;
    const char *start = c;
    while (c < end && !stops_token(*c)) ++c;
    // Long tokens are cut without an error: with cap 32, a 40-character name keeps its first 31.
    // Two names that differ only after that point become equal to the parser.
    const size_t n = std::min(size_t(c - start), cap - 1);
    std::memcpy(out, start, n);
    out[n] = 0;
}

void copy_name(char (&dst)[kPfxNameMax], const char *src) { std::snprintf(dst, sizeof dst, "%s", src); }

// The shader texts must be freed before the memset, which wipes the only pointers to them.
void clear_chain(PfxChain *chain) {
    pfx_chain_free(chain);
    std::memset(chain, 0, sizeof *chain);
}

struct Parser {
    PfxShaderLoader loader;
    const void *context;
    PfxChain *chain;
    char *error;
    size_t error_size;
    int line = 0;

    // The message is formatted before the chain is cleared, because the arguments may point into
    // names stored in the chain. The return value is 0 so that callers can write `return
    // fail_line(...)`.
    int fail_line(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char msg[kMessageMax];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, sizeof msg, fmt, ap);
        va_end(ap);
        if (error && error_size) std::snprintf(error, error_size, "line %d: %s", line, msg);
        clear_chain(chain);
        return 0;
    }
    // For errors that concern the finished chain and not one line, so no line number is put in
    // front. As in fail_line, formatting has to come before clear_chain: callers pass pass names
    // that live in the chain.
    int fail_plain(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        if (error && error_size) std::vsnprintf(error, error_size, fmt, ap);
        va_end(ap);
        clear_chain(chain);
        return 0;
    }

    // Resolves the source word in a fixed order: reserved words, then `previous`, then the names
    // of earlier passes. A pass that is itself named `mask` thus cannot be reached by name, since
    // the reserved word wins. `index` is the position of the pass being filled.
    int input(PfxPass &pass, int index, const char *&c, const char *end) {
        char sampler[32], source[32];
        next_token(c, end, sampler, sizeof sampler);
        next_token(c, end, source, sizeof source);
        if (pass.input_count >= kPfxMaxInputs) return fail_line("more than %d inputs", kPfxMaxInputs);
        if (!sampler[0] || !source[0]) return fail_line("input <sampler> <source>");
        static const struct {
            const char *word;
            int code;
        } kWords[] = {{"source", kPfxSrcSource},
                      {"source_down", kPfxSrcSourceDown},
                      {"mask", kPfxSrcMask},
                      {"depth", kPfxSrcDepth},
                      {"history", kPfxSrcHistory}};
        int code = 0;
        bool found = false;
        for (const auto &w : kWords)
            if (std::strcmp(source, w.word) == 0) code = w.code, found = true;
        if (!found && std::strcmp(source, "previous") == 0) {
            // In the pass at index 2, `previous` becomes 1. At index 0 it would become -1, which
            // is the code of kPfxSrcSource, so the case is refused.
            if (index == 0) return fail_line("the first pass has no previous");
            code = index - 1, found = true;
        }
        // Only passes before this one are searched, so a pass can never read itself or a later
        // pass by name, and running the passes in order satisfies these inputs.
        for (int i = 0; !found && i < index; ++i)
            if (std::strcmp(source, chain->passes[i].name) == 0) code = i, found = true;
        if (!found)
            return fail_line("unknown input '%s' (source, mask, depth, history, previous or an earlier pass)",
                             source);
        PfxInput &in = pass.inputs[pass.input_count++];
        copy_name(in.sampler, sampler);
        in.source = code;
        // Noted for the whole chain, so a user of the chain can tell that an input is needed
        // without walking the passes.
        if (code == kPfxSrcMask) chain->uses_mask = 1;
        if (code == kPfxSrcDepth) chain->uses_depth = 1;
        return 1;
    }

    // Builds the uniform in a local record and stores it only when the whole line is good.
    // `uniform tint 1 0.5` gives count 2 and leaves the other two values 0. Reading stops after
    // four values, and whatever follows on the line is not looked at.
    int uniform(PfxPass &pass, const char *&c, const char *end) {
        if (pass.uniform_count >= kPfxMaxUniforms) return fail_line("more than %d uniforms", kPfxMaxUniforms);
        char name[32];
        next_token(c, end, name, sizeof name);
        if (!name[0]) return fail_line("uniform needs a name");
        PfxUniform u{};
        copy_name(u.name, name);
        while (u.count < 4) {
            char number[32];
            next_token(c, end, number, sizeof number);
            if (!number[0]) break;
            char *stop = nullptr;
            const float v = std::strtof(number, &stop);
            // `stop == number` means nothing was converted, and a non-zero `*stop` means text was
            // left over, so both `abc` and `1.5x` are refused.
            if (stop == number || *stop) return fail_line("bad number '%s'", number);
            u.values[u.count++] = v;
        }
        if (u.count == 0) return fail_line("uniform '%s' needs 1..4 values", name);
        pass.uniforms[pass.uniform_count++] = u;
        return 1;
    }

    // One of the two-word settings: `zero` stores 0, `one` stores 1.
    int choice(int &field, const char *&c, const char *end, const char *zero, const char *one,
               const char *msg) {
        char word[16];
        next_token(c, end, word, sizeof word);
        if (std::strcmp(word, zero) == 0)
            field = 0;
        else if (std::strcmp(word, one) == 0)
            field = 1;
        else
            return fail_line("%s", msg);
        return 1;
    }

    // Handles one line whose first word has been read already. `pass` opens a new record; the
    // other directives apply to the pass opened last. Returns 0 after a failure that has already
    // been reported and has cleared the chain.
    int directive(const char *word, const char *&c, const char *end) {
        const int n = chain->pass_count;
        if (std::strcmp(word, "pass") == 0) {
            char name[32];
            next_token(c, end, name, sizeof name);
            // Must come before the slot is touched, since with n equal to kPfxMaxPasses
            // `passes[n]` lies past the array.
            if (n >= kPfxMaxPasses) return fail_line("more than %d passes", kPfxMaxPasses);
            if (!name[0]) return fail_line("pass needs a name");
            for (int i = 0; i < n; ++i)
                if (std::strcmp(chain->passes[i].name, name) == 0)
                    return fail_line("duplicate pass '%s'", name);
            PfxPass &p = chain->passes[n];
            // The zero fill gives the defaults: rgba8, linear, run, replace, no inputs and no
            // uniforms. Scale is the one setting whose default is not 0, so it is set by hand.
            std::memset(&p, 0, sizeof p);
            copy_name(p.name, name);
            p.scale = 1.0f;
            chain->pass_count = n + 1;
            return 1;
        }
        // Keeps the `n - 1` below from indexing before the array.
        if (n == 0) return fail_line("'%s' outside a pass", word);
        PfxPass &pass = chain->passes[n - 1];
        if (std::strcmp(word, "shader") == 0) {
            char argument[512];
            next_token(c, end, argument, sizeof argument);
            if (!argument[0]) return fail_line("shader needs an argument");
            char msg[kLoaderMessage] = {0};
            char *text = loader(argument, context, msg, sizeof msg);
            if (!text) return fail_line("%s", msg);
            // A repeated `shader` line replaces the earlier text. The old one is freed only once
            // the new one has loaded, and the first time this frees null, which does nothing.
            std::free(pass.shader);
            pass.shader = text;
            return 1;
        }
        if (std::strcmp(word, "input") == 0) return input(pass, n - 1, c, end);
        if (std::strcmp(word, "uniform") == 0) return uniform(pass, c, end);
        if (std::strcmp(word, "scale") == 0) {
            char number[32];
            next_token(c, end, number, sizeof number);
            const float v = std::strtof(number, nullptr);
            // Written as a negated range test so that NaN is refused too. A missing number
            // converts to 0 and fails here as well.
            if (!(v > 0.0f && v <= 4.0f)) return fail_line("scale must be in (0, 4]");
            pass.scale = v;
            return 1;
        }
        if (std::strcmp(word, "format") == 0)
            return choice(pass.format, c, end, "rgba8", "rgba16f", "format must be rgba8 or rgba16f");
        if (std::strcmp(word, "filter") == 0)
            return choice(pass.filter, c, end, "linear", "nearest", "filter must be linear or nearest");
        if (std::strcmp(word, "blend") == 0)
            return choice(pass.blend, c, end, "replace", "screen", "blend must be replace or screen");
        if (std::strcmp(word, "generated") == 0)
            return choice(pass.generated, c, end, "run", "reuse", "generated must be reuse or run");
        return fail_line("unknown directive '%s'", word);
    }

    // Runs over the lines, then checks what can be known only at the end. The first line with a
    // token must be `pfx 1`; blank and comment lines may come before it and still count in the
    // line numbers.
    int parse(const char *text) {
        const char *pos = text;
        const char *const text_end = text + std::strlen(text);
        bool header = false;
        while (pos < text_end) {
            const char *nl = static_cast<const char *>(std::memchr(pos, '\n', size_t(text_end - pos)));
            const char *end = nl ? nl : text_end;
            ++line;
            const char *c = pos;
            // The position moves to the next line before this one is examined, so the `continue`
            // statements below cannot loop on the same line. A last line without a newline ends at
            // text_end.
            pos = nl ? nl + 1 : text_end;
            char word[32];
            next_token(c, end, word, sizeof word);
            if (!word[0]) continue;
            if (!header) {
                char version[16];
                next_token(c, end, version, sizeof version);
                if (std::strcmp(word, "pfx") != 0 || std::strcmp(version, "1") != 0)
                    return fail_line("expected 'pfx 1' first");
                header = true;
                continue;
            }
            if (!directive(word, c, end)) return 0;
        }
        if (!header) return fail_line("empty preset");
        if (chain->pass_count == 0) return fail_line("no passes");
        for (int i = 0; i < chain->pass_count; ++i)
            if (!chain->passes[i].shader) return fail_plain("pass '%s' has no shader", chain->passes[i].name);
        // The last pass is forced to full scale and to run, whatever the preset said: a final
        // `scale 0.5` is accepted and then becomes 1.
        PfxPass &last = chain->passes[chain->pass_count - 1];
        last.scale = 1.0f;
        last.generated = 0;
        // The bound `i + 1 < pass_count` leaves out the last pass, the only one allowed to blend;
        // a chain of one pass skips the loop.
        for (int i = 0; i + 1 < chain->pass_count; ++i)
            if (chain->passes[i].blend == 1)
                return fail_plain("pass '%s': only the last pass may blend", chain->passes[i].name);
        return 1;
    }
};

// Copies with malloc because pfx_chain_free releases every shader with std::free, whether it came
// from a file or from the built-in table. `message` must be writable, as it is not tested for
// null.
char *copy_text(const char *text, char *message, size_t size) {
    const size_t n = std::strlen(text);
    char *out = static_cast<char *>(std::malloc(n + 1));
    if (!out) {
        std::snprintf(message, size, "out of memory");
        return nullptr;
    }
    std::memcpy(out, text, n + 1);
    return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Absolute in either platform's sense: a leading separator or a drive.
bool names_absolute(const char *name) {
    // An empty name is not absolute: isalpha fails on its terminator, so `name[1]` is not read.
    // The second test also catches drive-relative names such as `C:blur`.
    if (is_separator(name[0])) return true;
    return std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Compares whole path parts, so `a/../b` and `fx/..` match while `a..b` and `...` do not. In
// `a/../b` the part starts at index 2 and the separator at index 4 closes it with length 2.
bool has_parent_step(const char *name) {
    const char *part = name;
    for (const char *c = name;; ++c) {
        // The terminator counts as the end of a part, and the length test runs before the return,
        // so a trailing `..` is still seen.
        if (*c == 0 || is_separator(*c)) {
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*c == 0) return false;
            part = c + 1;
        }
    }
}

}  // namespace

extern "C" {

// `chain` is overwritten, not freed, so one that still owns shader texts must go through
// pfx_chain_free first. `name` must not point into the chain, because the memset runs before it is
// copied. Null text is treated as empty and fails.
int pfx_chain_parse(const char *text, const char *name, PfxShaderLoader loader, const void *loader_context,
                    PfxChain *chain, char *error, size_t error_size) {
    if (!chain) return 0;
    std::memset(chain, 0, sizeof *chain);
    if (error && error_size) error[0] = 0;
    if (name) copy_name(chain->name, name);
    Parser p{loader ? loader : pfx_builtin_only, loader_context, chain, error, error_size};
    return p.parse(text ? text : "");
}

// The folder is the path up to its last separator: `fx/crt/a.pfx` gives `fx/crt`, and a bare
// `a.pfx` gives an empty string, which the loader takes as the current folder. The chain's name is
// the path itself, cut to 31 characters.
int pfx_chain_load_file(const char *path, PfxChain *chain, char *error, size_t error_size) {
    if (!chain) return 0;
    std::memset(chain, 0, sizeof *chain);
    char *text = pfx_read_file(path ? path : "", error, error_size);
    if (!text) return 0;
    std::string folder(path);
    const size_t cut = folder.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, folder.c_str(), chain, error, error_size);
    // The parser copies whatever it keeps, so the chain holds no pointer into this text.
    std::free(text);
    return ok;
}

int pfx_chain_builtin(const char *name, PfxChain *chain, char *error, size_t error_size) {
    const char *text = pfx_builtin_preset(name);
    if (!text) {
        if (chain) std::memset(chain, 0, sizeof *chain);
        if (error && error_size) std::snprintf(error, error_size, "unknown preset '%s'", name ? name : "");
        return 0;
    }
    return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, chain, error, error_size);
}

// Visits all the slots, not just pass_count of them, so the chain must have been zeroed or parsed
// before; stray pointers would be freed. Nulling each pointer makes a second call harmless. The
// name and the mask and depth flags stay as they were.
void pfx_chain_free(PfxChain *chain) {
    if (!chain) return;
    for (PfxPass &p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

int pfx_chain_set_uniform(PfxChain *chain, const char *name, int count, const float *values) {
    if (!chain || !name || !values || count <= 0) return 0;
    const int n = std::min(count, 4);
    int changed = 0;
    for (int i = 0; i < chain->pass_count; ++i) {
        PfxPass &p = chain->passes[i];
        for (int j = 0; j < p.uniform_count; ++j) {
            if (std::strcmp(p.uniforms[j].name, name) != 0) continue;
            // The count is replaced along with the values: setting two values on a four-value
            // uniform leaves count 2, with the last two old values still in the array but no
            // longer counted.
            p.uniforms[j].count = n;
            std::copy(values, values + n, p.uniforms[j].values);
            ++changed;
        }
    }
    return changed;
}

char *pfx_builtin_only(const char *argument, const void *, char *message, size_t size) {
    // sizeof includes the terminator, hence the minus one: `builtin:blur` minus its 8-character
    // prefix leaves `blur`.
    const size_t prefix = sizeof kBuiltinPrefix - 1;
    if (std::strncmp(argument, kBuiltinPrefix, prefix) != 0) {
        std::snprintf(message, size, "built-in presets take built-in shaders only: '%s'", argument);
        return nullptr;
    }
    const char *body = pfx_builtin_shader(argument + prefix);
    if (!body) {
        std::snprintf(message, size, "unknown built-in shader '%s'", argument + prefix);
        return nullptr;
    }
    return copy_text(body, message, size);
}

// Built-in names are recognised first and never touch the file system. Other names pass the
// textual checks before a path is built, then the containment check on the joined path, and only
// then is the file read.
char *pfx_file_loader(const char *argument, const void *context, char *message, size_t size) {
    if (std::strncmp(argument, kBuiltinPrefix, sizeof kBuiltinPrefix - 1) == 0)
        return pfx_builtin_only(argument, context, message, size);
    if (names_absolute(argument) || has_parent_step(argument)) {
        std::snprintf(message, size, "shader '%s' is not inside the preset's folder", argument);
        return nullptr;
    }
    const char *folder = context ? static_cast<const char *>(context) : "";
    char path[1024];
    const int n = folder[0] ? std::snprintf(path, sizeof path, "%s/%s", folder, argument)
                            : std::snprintf(path, sizeof path, "%s", argument);
    // snprintf returns the length it wanted to write, so a cut path is caught here; opening it
    // could reach a different file from the one named.
    if (n < 0 || size_t(n) >= sizeof path) {
        std::snprintf(message, size, "cannot open '%s'", argument);
        return nullptr;
    }
    // A link inside the folder may still lead out of it.
    if (TessaryV4::mod_path_containment(path, folder[0] ? folder : ".") ==
        TessaryV4::ModPathContainment::outside) {
        std::snprintf(message, size, "shader '%s' is not inside the preset's folder", argument);
        return nullptr;
    }
    return pfx_read_file(path, message, size);
}

// The result ends at the first NUL byte in the file, since the copy is made from a C string.
// `error` may be null here, unlike in the loaders.
char *pfx_read_file(const char *path, char *error, size_t size) {
    std::string text;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (!psx::read_regular_file(path, PFX_MAX_FILE_BYTES, text, nullptr, &refusal)) {
        if (error && size)
            std::snprintf(error, size,
                          refusal == psx::FileRefusal::kTooLarge ? "'%s' too large" : "cannot open '%s'",
                          path);
        return nullptr;
    }
    // Gives copy_text somewhere to write its message when the caller passed no buffer; one byte
    // holds just the terminator.
    char scratch[1];
    return copy_text(text.c_str(), error && size ? error : scratch, error && size ? size : sizeof scratch);
}

}  // extern "C"
