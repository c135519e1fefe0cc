// The "pfx 1" preset text: every parser message with its line, what a good
// preset stores (defaults, cut tokens, the last pass's forced settings),
// the built-in presets, and the shader loaders: built-in names, the 1 MiB
// file limit, and shader files kept inside the preset's own folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_dir.h"
#include "gpu/gl/gl_post_preset.h"

namespace fs = std::filesystem;

namespace {

// Runs preset texts and small files through the parser and the loaders, and compares return codes,
// exact messages and the stored PfxChain fields. The parse tests work on strings with two null
// arguments, a setup in which a plain shader file name is refused. The loader tests write real
// files into temporary folders. A chain that was filled successfully goes through pfx_chain_free
// before it is used again, and text returned by a loader is released with std::free.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string parse_error(const std::string& text) {
    PfxChain chain;
    char error[256];
    const int ok = pfx_chain_parse(text.c_str(), "t", nullptr, nullptr, &chain, error, sizeof error);
    EXPECT_EQ(chain.pass_count, 0) << text;
    return ok ? std::string("(parsed)") : std::string(error);
}

std::string passes(int n, const std::string& body = "  shader builtin:blur\n") {
    std::string t;
    for (int i = 0; i < n; ++i) t += "pass p" + std::to_string(i) + "\n" + body;
    return t;
}

TEST(PfxParse, EveryMessageWithItsLine) {
    const std::string h = "pfx 1\n";
    struct Case {
        std::string text, want;
    } cases[] = {
        {"", "line 0: empty preset"},
        {"\n# only a comment\n\t  \n", "line 3: empty preset"},
        {"pfx 2\npass a\n", "line 1: expected 'pfx 1' first"},
        {"pass a\n", "line 1: expected 'pfx 1' first"},
        {h, "line 1: no passes"},
        {h + "# c\n\n", "line 3: no passes"},
        {h + "shader builtin:blur\n", "line 2: 'shader' outside a pass"},
        {h + "pass a\n  shaderx builtin:blur\n", "line 3: unknown directive 'shaderx'"},
        {h + "pass\n", "line 2: pass needs a name"},
        {h + "pass a\n  shader builtin:blur\npass a\n", "line 4: duplicate pass 'a'"},
        {h + passes(17), "line 34: more than 16 passes"},
        {h + "pass a\n  shader\n", "line 3: shader needs an argument"},
        {h + "pass a\n  shader blur.glsl\n",
         "line 3: built-in presets take built-in shaders only: 'blur.glsl'"},
        {h + "pass a\n  shader builtin:sharpen\n", "line 3: unknown built-in shader 'sharpen'"},
        {h + "pass a\n"
             "  input t0 source\n  input t1 source\n  input t2 mask\n  input t3 depth\n  input t4 source\n",
         "line 7: more than 4 inputs"},
        {h + "pass a\n  input u_tex\n", "line 3: input <sampler> <source>"},
        {h + "pass a\n  input u_tex previous\n", "line 3: the first pass has no previous"},
        {h + "pass a\n  shader builtin:blur\npass b\n  input u_tex b\n",
         "line 5: unknown input 'b' (source, mask, depth, history, previous or an earlier pass)"},
        {h + "pass a\n  input u_tex later\npass later\n",
         "line 3: unknown input 'later' (source, mask, depth, history, previous or an earlier pass)"},
        {h + "pass a\n  scale 4.01\n", "line 3: scale must be in (0, 4]"},
        {h + "pass a\n  scale 0\n", "line 3: scale must be in (0, 4]"},
        {h + "pass a\n  scale\n", "line 3: scale must be in (0, 4]"},
        {h + "pass a\n  format rgb8\n", "line 3: format must be rgba8 or rgba16f"},
        {h + "pass a\n  filter cubic\n", "line 3: filter must be linear or nearest"},
        {h + "pass a\n  blend add\n", "line 3: blend must be replace or screen"},
        {h + "pass a\n  generated skip\n", "line 3: generated must be reuse or run"},
        {h + "pass a\n"
             "  uniform a 1\n  uniform b 1\n  uniform c 1\n  uniform d 1\n"
             "  uniform e 1\n  uniform f 1\n  uniform g 1\n  uniform h 1\n  uniform i 1\n",
         "line 11: more than 8 uniforms"},
        {h + "pass a\n  uniform\n", "line 3: uniform needs a name"},
        {h + "pass a\n  uniform u_x\n", "line 3: uniform 'u_x' needs 1..4 values"},
        {h + "pass a\n  uniform u_x 1e\n", "line 3: bad number '1e'"},
        {h + "pass a\n  uniform u_x 1 2x\n", "line 3: bad number '2x'"},
        // After the whole text: shaders first, then blending, without a line.
        {h + "pass a\n  shader builtin:blur\npass b\n  blend screen\n", "pass 'b' has no shader"},
        {h + "pass a\n  shader builtin:blur\n  blend screen\npass b\n  shader builtin:blur\n",
         "pass 'a': only the last pass may blend"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.want) << c.text;
}

TEST(PfxParse, StoresPassesInputsAndUniforms) {
    // Both CR LF endings stand behind a '#', so the CR belongs to a comment and not to a
    // directive's argument. The pass named "last" sets a scale and reuse that the parser must
    // override.
    const std::string text =
        "# leading comment\r\n"
        "pfx 1   # trailing words are ignored\r\n"
        "pass first_pass_with_a_name_longer_than_31\n"
        "  shader builtin:blur   # comment\n"
        "  input u_tex source_down\n"
        "  input u_m mask\n"
        "  scale 0.5x\n"
        "  format rgba16f\n"
        "  filter nearest\n"
        "  generated reuse\n"
        "  uniform u_v 1 2 3 4 5\n"
        "pass second\n"
        "  shader builtin:fxaa\n"
        "  input a first_pass_with_a_name_longer_than_31\n"
        "  input b previous\n"
        "  input c depth\n"
        "  input d history\n"
        "  uniform u_s -0.25\n"
        "pass last\n"
        "  shader builtin:bloom_composite\n"
        "  shader builtin:blur\n"
        "  input u_tex source\n"
        "  scale 3\n"
        "  generated reuse\n"
        "  blend screen\n";
    PfxChain c;
    // Starts empty so that a failing assertion has a defined string to print.
    char error[256] = "";
    ASSERT_EQ(pfx_chain_parse(text.c_str(), "name", nullptr, nullptr, &c, error, sizeof error), 1) << error;
    EXPECT_STREQ(c.name, "name");
    ASSERT_EQ(c.pass_count, 3);
    // The flags sum up the whole chain: the mask is read by the first pass only and the depth by
    // the second only.
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 1);
    const PfxPass& a = c.passes[0];
    // The 37 characters of the name are cut to the first 31.
    EXPECT_STREQ(a.name, "first_pass_with_a_name_longer_t");
    EXPECT_STREQ(a.shader, pfx_builtin_shader("blur"));
    // Written as "0.5x": scale takes the leading number and ignores the rest, while a uniform
    // value such as "2x" is an error.
    EXPECT_FLOAT_EQ(a.scale, 0.5f);
    // rgba16f, nearest and reuse are each stored as 1. The blend of 0 is the default, since this
    // pass has no blend line.
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    EXPECT_EQ(a.blend, 0);
    ASSERT_EQ(a.input_count, 2);
    EXPECT_EQ(a.inputs[0].source, kPfxSrcSourceDown);
    EXPECT_EQ(a.inputs[1].source, kPfxSrcMask);
    ASSERT_EQ(a.uniform_count, 1);
    EXPECT_EQ(a.uniforms[0].count, 4);  // the fifth value is dropped
    EXPECT_FLOAT_EQ(a.uniforms[0].values[3], 4.0f);
    const PfxPass& b = c.passes[1];
    // The second pass sets no scale, format or filter, so these are the defaults.
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    EXPECT_EQ(b.format, 0);
    EXPECT_EQ(b.filter, 0);
    ASSERT_EQ(b.input_count, 4);
    // A source that is a pass is stored as that pass's index. The reference uses the full
    // 37-character name, so it must be cut like the stored name or it would not be found.
    EXPECT_EQ(b.inputs[0].source, 0);  // named by its cut name
    // Resolved while parsing to the index of the pass before: 1 - 1 = 0, the same pass as the
    // input above.
    EXPECT_EQ(b.inputs[1].source, 0);  // previous
    EXPECT_EQ(b.inputs[2].source, kPfxSrcDepth);
    EXPECT_EQ(b.inputs[3].source, kPfxSrcHistory);
    EXPECT_FLOAT_EQ(b.uniforms[0].values[0], -0.25f);
    // The last pass: a later shader line replaces the earlier text; its
    // scale and reuse are overridden; only it may blend.
    const PfxPass& last = c.passes[2];
    EXPECT_STREQ(last.shader, pfx_builtin_shader("blur"));
    EXPECT_FLOAT_EQ(last.scale, 1.0f);
    EXPECT_EQ(last.generated, 0);
    EXPECT_EQ(last.blend, 1);

    const float v[5] = {7, 8, 9, 10, 11};
    // The uniform is found by name, here in the second pass. It held one value and now takes four,
    // the most it can store: of the five offered, 10 lands in values[3] and 11 is dropped. An
    // unknown name returns 0.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_s", 5, v), 1);
    EXPECT_EQ(c.passes[1].uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(c.passes[1].uniforms[0].values[3], 10.0f);
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_none", 1, v), 0);
    pfx_chain_free(&c);
    // Freeing also resets the count and the shader pointers, so the struct can be filled again, as
    // the next test does.
    EXPECT_EQ(c.pass_count, 0);
    EXPECT_EQ(c.passes[0].shader, nullptr);
}

TEST(PfxParse, BuiltinPresets) {
    PfxChain c;
    char error[256] = "";
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, error, sizeof error), 1) << error;
    // Stops the test on a wrong count, because the loop below reads eight entries.
    ASSERT_EQ(c.pass_count, 8);
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 0);
    const char* names[] = {"bright", "h1", "v1", "h2", "v2", "h3", "v3", "composite"};
    // One blur direction for each of the passes 1 to 6, so pass i uses dirs[i - 1]. Horizontal and
    // vertical steps alternate while the length grows from 1 to 3.
    const float dirs[][2] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}};
    for (int i = 0; i < 8; ++i) {
        const PfxPass& p = c.passes[i];
        EXPECT_STREQ(p.name, names[i]);
        const bool last = i == 7;
        // The first seven passes work at a quarter scale in rgba16f and may be reused. The
        // composite pass has full scale and rgba8, is not reused, and is the one that blends.
        EXPECT_FLOAT_EQ(p.scale, last ? 1.0f : 0.25f) << i;
        EXPECT_EQ(p.format, last ? 0 : 1) << i;
        EXPECT_EQ(p.generated, last ? 0 : 1) << i;
        EXPECT_EQ(p.blend, last ? 1 : 0) << i;
        if (i >= 1 && i <= 6) {
            EXPECT_STREQ(p.shader, pfx_builtin_shader("blur"));
            // Each blur reads the pass just before it. For v2, i is 4: it reads pass 3, which is
            // h2, with the direction {0, 2}.
            EXPECT_EQ(p.inputs[0].source, i - 1);
            EXPECT_FLOAT_EQ(p.uniforms[0].values[0], dirs[i - 1][0]);
            EXPECT_FLOAT_EQ(p.uniforms[0].values[1], dirs[i - 1][1]);
        }
    }
    EXPECT_EQ(c.passes[0].inputs[0].source, kPfxSrcSourceDown);
    EXPECT_STREQ(c.passes[0].uniforms[0].name, "u_thr");
    EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], 0.55f);
    // This input is why uses_mask is 1 for the chain.
    EXPECT_EQ(c.passes[7].inputs[1].source, kPfxSrcMask);
    EXPECT_STREQ(c.passes[7].uniforms[0].name, "u_strength");
    pfx_chain_free(&c);

    // Both presets are a single pass reading the source. The value of u_quality tells them apart:
    // 0 for fxaa, 1 for fxaa_hq.
    for (int hq = 0; hq < 2; ++hq) {
        ASSERT_EQ(pfx_chain_builtin(hq ? "fxaa_hq" : "fxaa", &c, error, sizeof error), 1) << error;
        ASSERT_EQ(c.pass_count, 1);
        EXPECT_EQ(c.passes[0].inputs[0].source, kPfxSrcSource);
        EXPECT_STREQ(c.passes[0].uniforms[0].name, "u_quality");
        EXPECT_FLOAT_EQ(c.passes[0].uniforms[0].values[0], float(hq));
        pfx_chain_free(&c);
    }
    // No text line is involved, so the message has no line number.
    EXPECT_EQ(pfx_chain_builtin("sharpen", &c, error, sizeof error), 0);
    EXPECT_STREQ(error, "unknown preset 'sharpen'");
}

TEST(PfxLoaders, BuiltinNamesAndTheSizeLimit) {
    // Has no contents at first, so it is read only after a call that returned null.
    char msg[160];
    // The loader returns a copy owned by the caller, even for a built-in shader. The pointer from
    // pfx_builtin_shader is only compared and must not be freed.
    char* body = pfx_file_loader("builtin:blur", "", msg, sizeof msg);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body, pfx_builtin_shader("blur"));
    std::free(body);
    // The whole name has to match; beginning with "blur" is not enough.
    EXPECT_EQ(pfx_file_loader("builtin:blurry", "", msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "unknown built-in shader 'blurry'");
    EXPECT_EQ(pfx_builtin_only("shaders/blur.glsl", nullptr, msg, sizeof msg), nullptr);
    EXPECT_STREQ(msg, "built-in presets take built-in shaders only: 'shaders/blur.glsl'");

    test_common::TempDir dir("pfx-size");
    const fs::path exact = dir.path() / "exact.glsl", over = dir.path() / "over.glsl";
    // The limit is inclusive: a file of exactly PFX_MAX_FILE_BYTES loads, and one byte more is
    // refused.
    write_file(exact, std::string(PFX_MAX_FILE_BYTES, 'x'));
    write_file(over, std::string(PFX_MAX_FILE_BYTES + 1, 'x'));
    char* text = pfx_read_file(exact.c_str(), msg, sizeof msg);
    ASSERT_NE(text, nullptr) << msg;
    // Checks that nothing was cut and that the terminator follows directly after the last byte.
    EXPECT_EQ(std::strlen(text), PFX_MAX_FILE_BYTES);
    std::free(text);
    EXPECT_EQ(pfx_read_file(over.c_str(), msg, sizeof msg), nullptr);
    EXPECT_EQ(std::string(msg), "'" + over.string() + "' too large");
    const fs::path missing = dir.path() / "missing.glsl";
    EXPECT_EQ(pfx_read_file(missing.c_str(), msg, sizeof msg), nullptr);
    EXPECT_EQ(std::string(msg), "cannot open '" + missing.string() + "'");
    // On Linux a folder can be opened for reading and only the read itself fails, so this case
    // needs to be told apart from an empty file.
    EXPECT_EQ(pfx_read_file(dir.path().c_str(), msg, sizeof msg), nullptr);  // a folder
    EXPECT_EQ(std::string(msg), "cannot open '" + dir.path().string() + "'");
}

TEST(PfxLoaders, PresetFilesReadShadersOnlyFromTheirOwnFolder) {
    test_common::TempDir dir("pfx-folder");
    const fs::path presets = dir.path() / "presets";
    fs::create_directories(presets / "sub");
    write_file(presets / "sub" / "tint.glsl", "void main() { o = vec4(1.0); }\n");
    write_file(dir.path() / "secret.txt", "not a shader\n");
    // The link's own name lies inside the preset folder while its target does not, so comparing
    // the text of the path would not be enough to refuse it.
    fs::create_symlink(dir.path() / "secret.txt", presets / "leak.glsl");

    const fs::path good = presets / "good.pfx";
    // The shader path is relative to the folder of the preset, not to the current folder of the
    // process.
    write_file(good, "pfx 1\npass a\n  shader sub/tint.glsl\n  input u_tex source\n");
    PfxChain c;
    char error[256] = "";
    ASSERT_EQ(pfx_chain_load_file(good.c_str(), &c, error, sizeof error), 1) << error;
    EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    // The chain is named after the path as passed in, cut to 31 characters like a pass name.
    EXPECT_EQ(std::string(c.name), good.string().substr(0, 31));
    pfx_chain_free(&c);

    // Covers parent steps at the front and behind a real folder, absolute paths, a drive prefix
    // and the link. The forms with a backslash or a drive letter are refused here too, although on
    // Linux these are ordinary file name characters.
    const char* refused[] = {"../secret.txt", "sub/../../secret.txt", "sub\\..\\..\\secret.txt",
                             "/etc/passwd",   "\\etc\\passwd",        "C:secret.txt",
                             "leak.glsl"};
    for (const char* name : refused) {
        const fs::path p = presets / "bad.pfx";
        write_file(p, std::string("pfx 1\npass a\n  shader ") + name + "\n");
        EXPECT_EQ(pfx_chain_load_file(p.c_str(), &c, error, sizeof error), 0) << name;
        // The message quotes the name as the preset wrote it, not a resolved path.
        EXPECT_EQ(std::string(error),
                  std::string("line 3: shader '") + name + "' is not inside the preset's folder");
    }

    const fs::path lost = presets / "lost.pfx";
    write_file(lost, "pfx 1\npass a\n  shader none.glsl\n");
    EXPECT_EQ(pfx_chain_load_file(lost.c_str(), &c, error, sizeof error), 0);
    // A missing file inside the folder gets the open error, not the folder message. The path shown
    // is joined with the preset's folder, and the line is that of the shader directive.
    EXPECT_EQ(std::string(error), "line 3: cannot open '" + (presets / "none.glsl").string() + "'");
    const fs::path absent = presets / "absent.pfx";
    EXPECT_EQ(pfx_chain_load_file(absent.c_str(), &c, error, sizeof error), 0);
    // The preset itself could not be read, so there is no line to report.
    EXPECT_EQ(std::string(error), "cannot open '" + absent.string() + "'");

    // A preset named without a folder reads its shaders from the current
    // folder, by the names as given.
    const fs::path cwd = fs::current_path();
    fs::current_path(presets);
    const int ok = pfx_chain_load_file("good.pfx", &c, error, sizeof error);
    // The current folder belongs to the whole process. It is restored before the assertion, which
    // returns from the test on failure and would leave later tests in the wrong folder.
    fs::current_path(cwd);
    ASSERT_EQ(ok, 1) << error;
    EXPECT_STREQ(c.passes[0].shader, "void main() { o = vec4(1.0); }\n");
    pfx_chain_free(&c);
}

}  // namespace
