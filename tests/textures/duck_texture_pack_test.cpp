// Creating the DuckStation-layout pack: folder rules, the scan with its
// notes and limits, duplicates, config.yaml options and aliases, and the
// notes and status texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace fs = std::filesystem;
using duck_fixture::p4_name;
using hd_png_fixture::write_file;
using hd_png_fixture::write_png;

namespace {

// The outcome of one creation attempt, and the owner of its pack. A copy would destroy the same
// pack twice, so create fills an existing object instead of returning one.
struct Created {
    DuckTexturePack* pack = nullptr;
    int result = 0;
    std::string error;
    DuckTexturePackInfo info{};
    std::string diagnostic;
    // Also runs after a refused creation, when pack is still null.
    ~Created() { duck_texture_pack_destroy(pack); }
};

void create(const std::string& root, Created& out) {
    char err[256] = "";
    out.result = duck_texture_pack_create(root.c_str(), &out.pack, err, sizeof err);
    out.error = err;
    // Called even when creation failed: for a null pack the info is zeroed, so its diagnostic is
    // null and becomes an empty string below.
    duck_texture_pack_get_info(out.pack, &out.info);
    out.diagnostic = out.info.diagnostic ? out.info.diagnostic : "";
}

// Checks which paths may serve as a pack root, and that a refusal leaves the pack null with its
// reason in the message buffer.
TEST(DuckTexturePackCreate, FolderRules) {
    test_common::TempDir tmp("duck-root");
    const fs::path pack = tmp.path() / "pack";
    write_png(pack / "Replacements" / p4_name(), 4, 4);
    {
        Created c;
        // Naming the replacements folder itself, in another letter case and with a trailing slash,
        // must select its parent as the root; dumps then sits beside Replacements and not inside
        // it.
        create((pack / "Replacements").string() + "/", c);
        ASSERT_EQ(c.result, 1) << c.error;
        EXPECT_EQ(std::string(c.info.root), pack.string());
        EXPECT_EQ(c.info.replacement_count, 1u);
        EXPECT_EQ(c.pack->dumps_dir, pack / "dumps");
    }
    {
        Created c;
        // A root that does not exist is no error and gives an empty pack.
        create(tmp.path().string() + "/missing", c);
        ASSERT_EQ(c.result, 1) << c.error;
        EXPECT_EQ(c.info.replacement_count, 0u);
    }
    write_file(tmp.path() / "file", "x");
    const struct {
        std::string root;
        const char* error;
    } refusals[] = {
        {(tmp.path() / "file").string(), "texture pack root is not a directory"},
        {"", "texture pack root is unset"},
        {tmp.path().string() + "/bad\xff", "texture pack path is not valid UTF-8"},
    };
    for (const auto& r : refusals) {
        Created c;
        create(r.root, c);
        EXPECT_EQ(c.result, 0) << r.root;
        EXPECT_EQ(c.pack, nullptr);
        EXPECT_EQ(c.error, r.error);
    }
    // A message buffer of 5 bytes holds the first 4 characters.
    DuckTexturePack* p = nullptr;
    // Four characters plus the terminator: the message is cut, not left unterminated.
    char small[5];
    EXPECT_EQ(duck_texture_pack_create((tmp.path() / "file").c_str(), &p, small, sizeof small), 0);
    EXPECT_STREQ(small, "text");
}

// Fills one folder with accepted files, three files of one key, bad names, links and deep nesting,
// then checks the counts, the notes and which file of the duplicates is kept.
TEST(DuckTexturePackCreate, ScanNotesAndDuplicates) {
    test_common::TempDir tmp("duck-scan");
    const fs::path rep = tmp.path() / "replacements";
    // Hash digits are compared as a number, so these three spellings are one key: they add one
    // replacement and one ambiguous entry, not three.
    write_png(rep / "a" / p4_name("0123456789abcdef"), 4, 4, 1);
    write_png(rep / "b" / p4_name("0123456789ABCDEF"), 4, 4, 2);  // same key, other case
    write_png(rep / "c" / p4_name("0123456789AbCdEf"), 4, 4, 3);
    write_png(rep / p4_name("1111111111111111", ".webp"), 4, 4);
    // The name is valid up to its extension, which earns the note about the image format rather
    // than the one about the filename.
    write_file(rep / p4_name("2222222222222222", ".bmp"), "BM");
    write_file(rep / "vram-write-0123456789ABCDEF-64x32-0-0-64x32.png", "x");
    write_file(rep / "readme.txt", "ignored without a note");
    write_file(rep / "texupload-garbage.png", "x");
    // Links never lead the scan out of the folder: neither a linked folder
    // nor a linked file is indexed.
    write_png(tmp.path() / "outside" / p4_name("3333333333333333"), 4, 4);
    fs::create_directory_symlink(tmp.path() / "outside", rep / "linked");
    // The link has a key of its own, 4444..., and its target another, 3333.... Following either
    // link would therefore raise the replacement count above 3.
    fs::create_symlink(tmp.path() / "outside" / p4_name("3333333333333333"),
                       rep / p4_name("4444444444444444"));
    // A folder 16 levels down is noted and not entered; a file there counts.
    fs::path deep = rep;
    // The sixteenth d holds the file that is indexed. The seventeenth, created below, holds one
    // that is not, and yields the nesting note.
    for (int i = 0; i < 16; ++i) deep /= "d";
    write_png(deep / p4_name("5555555555555555"), 4, 4);
    write_png(deep / "d" / p4_name("6666666666666666"), 4, 4);

    Created c;
    create(tmp.path().string(), c);
    ASSERT_EQ(c.result, 1) << c.error;
    EXPECT_EQ(c.info.replacement_count, 3u);  // a/..., the .webp and the deep file
    EXPECT_EQ(c.info.ambiguous, 1u);
    EXPECT_EQ(c.info.ignored, 5u) << c.diagnostic;
    EXPECT_NE(c.diagnostic.find("unsupported replacement image format"), std::string::npos);
    EXPECT_NE(c.diagnostic.find("invalid or unsupported replacement filename"), std::string::npos);
    EXPECT_NE(c.diagnostic.find("replacement nesting exceeds 16 levels"), std::string::npos);
    // The first file in path order stays and is ambiguous; it cannot be decoded.
    EXPECT_EQ(c.pack->entries[0].path, (rep / "a" / p4_name("0123456789abcdef")).string());
    EXPECT_TRUE(c.pack->entries[0].ambiguous);
    // Entry numbers start at 1, so this asks for entries[0].
    EXPECT_EQ(duck_texture_pack_request_decode(c.pack, 1), -1);
}

// Going over the file limit fails the whole creation instead of giving a pack with part of the
// files.
TEST(DuckTexturePackCreate, FileLimit) {
    test_common::TempDir tmp("duck-limit");
    const fs::path rep = tmp.path() / "replacements";
    fs::create_directories(rep);
    // Hard links make the 262,145 names cheaply; a file system caps the
    // links of one file, so each source file takes 50,000.
    for (int i = 0; i <= 262144; ++i) {
        // Integer division changes the source at every multiple of 50,000, from src0 to src5. The
        // sources lie outside replacements and so do not add to the count.
        const fs::path source = tmp.path() / ("src" + std::to_string(i / 50000));
        if (i % 50000 == 0) write_file(source, "x");
        const std::string name = "texupload-" + std::to_string(i) + ".png";
        ASSERT_EQ(link(source.c_str(), (rep / name).c_str()), 0) << i;
    }
    Created c;
    create(tmp.path().string(), c);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.error, "texture replacement file limit (262144) exceeded");
}

// Covers the size limit of the notes text, how the diagnostic is joined, and what the getters give
// for a null pack.
TEST(DuckTexturePackStatus, NotesStopGrowingButKeepCounting) {
    test_common::TempDir tmp("duck-notes");
    Created c;
    create(tmp.path().string(), c);
    ASSERT_EQ(c.result, 1);
    DuckTexturePack& p = *c.pack;
    // The first note takes no separator; later ones are preceded by "; ", which is the 2 in the
    // sums below.
    duck_texture::note(p, std::string(2045, 'a'));
    duck_texture::note(p, "b");  // 2045 + 2 + 1 = 2048 characters
    EXPECT_EQ(p.notes.size(), 2048u);
    // At 2048 characters nothing more is appended, but the count still rises to 3.
    duck_texture::note(p, "c");
    EXPECT_EQ(p.notes.size(), 2048u);
    EXPECT_EQ(p.notes_count, 3u);

    Created d;
    create(tmp.path().string(), d);
    // The length is tested before appending, not after: 2047 is still below the limit, so the text
    // may end up longer than 2048.
    duck_texture::note(*d.pack, std::string(2047, 'a'));
    duck_texture::note(*d.pack, "tail");  // appended whole at 2047
    EXPECT_EQ(d.pack->notes.size(), 2047u + 2 + 4);

    // The diagnostic joins notes, the dump error and the worker error.
    Created e;
    create(tmp.path().string(), e);
    {
        // The worker's error is written under the worker's lock. The inner block releases it
        // before the info is read, because std::mutex is not recursive and a second lock on this
        // thread would hang.
        std::lock_guard<std::mutex> hold(e.pack->worker.lock);
        e.pack->worker.error = "worker failed";
    }
    DuckTexturePackInfo info{};
    duck_texture_pack_get_info(e.pack, &info);
    // Empty parts are left out together with their separators.
    EXPECT_STREQ(info.diagnostic, "worker failed");
    duck_texture::note(*e.pack, "n1");
    // Set after the worker error yet shown before it: the order of the parts is fixed, not that of
    // their arrival.
    e.pack->dump_error = "refused";
    duck_texture_pack_get_info(e.pack, &info);
    EXPECT_STREQ(info.diagnostic, "n1; refused; worker failed");

    // Filling with 0xFF first proves that the null-pack call clears the struct and does not merely
    // leave it alone.
    std::memset(&info, 0xFF, sizeof info);
    duck_texture_pack_get_info(nullptr, &info);
    const DuckTexturePackInfo zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    // A pack starts at revision 1, and the notes and errors set above do not advance it, so 0 is
    // left to mean no pack.
    EXPECT_EQ(duck_texture_pack_revision(e.pack), 1u);
    EXPECT_EQ(duck_texture_pack_revision(nullptr), 0u);
}

TEST(DuckTexturePackStatus, UnquoteAndTrim) {
    // Quotes are removed only as a matching pair, and text inside them keeps its #. A lone quote
    // is not a pair, so it stays, as do two different quotes.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  'a b'  ", "a b"}, {"\"x # y\"", "x # y"}, {"'abc\"", "'abc\""}, {"abc # comment", "abc"},
        {"abc#1", "abc#1"},   {" \t\r\n ", ""},       {"''", ""},           {"'", "'"},
        {"  v\t", "v"},      {"abc\t# c", "abc\t# c"},  // only a space opens a comment
    };
    for (const auto& c : cases) EXPECT_EQ(duck_texture::unquote(c.in), c.out) << c.in;
    EXPECT_EQ(duck_texture::trim("\r\n a b \t"), "a b");
}

// A pack whose config.yaml holds text.
struct ConfigPack {
    // Declared before c so that it is destroyed after it: the pack goes first, then the folder it
    // was created from.
    test_common::TempDir tmp{"duck-config"};
    Created c;
    explicit ConfigPack(const std::string& text, bool with_files = false) {
        if (with_files) {
            write_png(tmp.path() / "replacements" / "sub" / "a.png", 4, 4);
            write_png(tmp.path() / "replacements" / p4_name("1111111111111111"), 4, 4);
            write_png(tmp.path() / "outside" / "o.png", 4, 4);
            fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "replacements" / "link");
        }
        // Must precede create, which reads the options while it builds the pack.
        write_file(tmp.path() / "config.yaml", text);
        create(tmp.path().string(), c);
    }
};

TEST(DuckTexturePackConfig, Options) {
    // Values that are too large meet two fates. 5000 entries and 100 MB are accepted and reduced
    // to 4096 and 64 MiB without a note, while 65536 and 4294967296 are refused with one. A
    // refused value leaves the earlier setting, so the last line does not undo the first. Option
    // names are case-sensitive, though the value Yes is accepted.
    ConfigPack p(
        "# pack options\n"
        "MaxHashCacheEntries: 5000\n"
        "DumpTexturePages: Yes\n"
        "DumpFullTexturePages: maybe\n"
        "DumpTextureWidthThreshold: '32'\n"
        "DumpTextureHeightThreshold: 65536\n"
        "MaxVRAMWriteSplits: -1\n"
        "MaxHashCacheVRAMUsageMB: 100\n"
        "MaxReplacementCacheVRAMUsage: 3\r\n"
        "ReplacementScaleLinearFilter: on # smooth\n"
        "ReducePaletteRange: \"false\"\n"
        "dumptexturepages: true\n"
        "  DumpC16Textures: true\n"
        "no colon here\n"
        "MaxHashCacheEntries: 4294967296\n");
    ASSERT_EQ(p.c.result, 1) << p.c.error;
    DuckTextureConfig cfg{};
    duck_texture_pack_get_config(p.c.pack, &cfg);
    EXPECT_TRUE(cfg.DumpTexturePages);
    EXPECT_FALSE(cfg.DumpFullTexturePages);
    EXPECT_EQ(cfg.DumpTextureWidthThreshold, 32);
    EXPECT_EQ(cfg.DumpTextureHeightThreshold, 16);
    EXPECT_EQ(cfg.MaxVRAMWriteSplits, 0);
    EXPECT_TRUE(cfg.ReplacementScaleLinearFilter);
    EXPECT_FALSE(cfg.ReducePaletteRange);
    EXPECT_FALSE(cfg.DumpC16Textures);
    // This option and the width threshold below are not in the text, so these are the defaults.
    EXPECT_TRUE(cfg.DumpVRAMWriteForceAlphaChannel);
    EXPECT_EQ(cfg.DumpVRAMWriteWidthThreshold, 128);
    EXPECT_EQ(duck_texture_pack_linear_filter(p.c.pack), 1);
    EXPECT_EQ(p.c.pack->max_hash_cache_entries, 4096u);
    EXPECT_EQ(p.c.pack->tracked_bytes_limit, 64u << 20);
    // The 3 was followed by a carriage return, which has to be trimmed before the number is read.
    EXPECT_EQ(p.c.pack->worker.budget, 3u << 20);
    // Notes follow the order of the lines in the file.
    EXPECT_EQ(p.c.diagnostic,
              "invalid config.yaml boolean: DumpFullTexturePages; "
              "invalid config.yaml integer: DumpTextureHeightThreshold; "
              "invalid config.yaml integer: MaxVRAMWriteSplits; "
              "unsupported config.yaml option: dumptexturepages; "
              "unsupported nested config.yaml option: DumpC16Textures; "
              "unsupported config.yaml syntax; "
              "invalid config.yaml cache limit: MaxHashCacheEntries");

    // The files are written so that entry 1 exists; the -1 then comes from the zero budget and not
    // from a bad entry number.
    ConfigPack off("MaxReplacementCacheVRAMUsage: 0\nMaxHashCacheVRAMUsageMB: 0\n", true);
    EXPECT_EQ(off.c.pack->tracked_bytes_limit, 0u);
    EXPECT_EQ(duck_texture_pack_request_decode(off.c.pack, 1), -1);  // decoding is off

    DuckTextureConfig none;
    std::memset(&none, 0xFF, sizeof none);
    // A null pack gives all zeros rather than the defaults: the alpha option, true by default,
    // reads false here.
    duck_texture_pack_get_config(nullptr, &none);
    EXPECT_EQ(none.DumpTextureWidthThreshold, 0);
    EXPECT_FALSE(none.DumpVRAMWriteForceAlphaChannel);
}

TEST(DuckTexturePackConfig, SizeAndLineLimits) {
    // Comes first in the text, so its effect tells whether the file was read at all.
    const std::string option = "ReplacementScaleLinearFilter: true\n";
    std::string text = option;
    text += "#" + std::string(5000, 'c') + "\n";                   // a long comment is skipped silently
    // The option and its blank take 17 bytes, and 17 + 4079 + 1 = 4097.
    text += "DumpC16Textures: " + std::string(4079, ' ') + "1\n";  // 4097 bytes
    while (text.size() + 2 <= (1u << 20)) text += "#\n";
    // The filler above adds 2 bytes at a time, so an odd remainder needs a single newline to reach
    // exactly 1 MiB.
    if (text.size() < (1u << 20)) text += "\n";
    ASSERT_EQ(text.size(), 1u << 20);
    {
        ConfigPack p(text);
        EXPECT_EQ(duck_texture_pack_linear_filter(p.c.pack), 1);
        EXPECT_EQ(p.c.diagnostic, "oversized config.yaml line");
    }
    // One byte over the limit drops the whole file, including the valid first line, but the pack
    // is still created and carries the note.
    ConfigPack big(text + "\n");
    EXPECT_EQ(duck_texture_pack_linear_filter(big.c.pack), 0);
    EXPECT_EQ(big.c.diagnostic, "config.yaml exceeds 1 MiB");
}

TEST(DuckTexturePackConfig, Aliases) {
    const std::string key = "texupload-C16-0123456789ABCDEF-64x32-0-0-64x32";
    // Repeats one hash digit 16 times, giving each case its own key that is easy to spot in the
    // text.
    auto alias_key = [&](char c) { return "texupload-C16-" + std::string(16, c) + "-64x32-0-0-64x32"; };
    // Digits 2, 3, 7 and 8 are refused for their target: a step out of the folder, an absolute
    // path, a linked folder and a .bmp file. Digit 5 uses a literal block, which is refused, and 6
    // a folded one, which is accepted. The unindented DumpC16Textures line ends the alias list, so
    // 9 counts as a nested option.
    ConfigPack p(
        "Aliases:\n"
        "  " +
            key +
            ": sub/a.png\n"
            "  " +
            alias_key('2') +
            ".png: ../outside/o.png\n"
            "  " +
            alias_key('3') +
            ": /etc/passwd.png\n"
            "  " +
            alias_key('4') +
            ": missing.png\n"
            "  " +
            alias_key('5') +
            ": |\n"
            "   sub/a.png\n"
            "  " +
            alias_key('6') +
            ": >-\n"
            "      sub/a.png\n"
            "  not-a-name: sub/a.png\n"
            "  " +
            alias_key('7') +
            ": link/o.png\n"
            "  " +
            alias_key('8') +
            ": sub/a.bmp\n"
            "  " +
            p4_name("1111111111111111", "") +
            ": sub/a.png\n"
            "  " +
            key +
            ": sub/a.png\n"
            "DumpC16Textures: true\n"
            "  " +
            alias_key('9') + ": sub/a.png\n",
        true);
    ASSERT_EQ(p.c.result, 1) << p.c.error;
    // The file plus the two accepted aliases; the file's own name and the
    // repeated alias change nothing.
    EXPECT_EQ(p.c.info.replacement_count, 3u);
    // An alias that meets an existing key is dropped without making it ambiguous, unlike a second
    // file with the same key.
    EXPECT_EQ(p.c.info.ambiguous, 0u);
    EXPECT_EQ(
        p.c.diagnostic,
        "unsupported alias path; unsupported alias path; alias target missing; unsupported alias block; "
        "invalid alias key; unsupported alias path; unsupported alias path; "
        "unsupported nested config.yaml option: " +
            alias_key('9'));
    const fs::path target = p.tmp.path() / "replacements" / "sub" / "a.png";
    // Scanned files come before aliases, so entries[0] is the file. Two aliases may share one
    // target, each with its own entry.
    EXPECT_EQ(p.c.pack->entries[1].path, target.string());
    EXPECT_EQ(p.c.pack->entries[2].path, target.string());
    EXPECT_EQ(p.c.pack->names.count(alias_key('6')), 1u);

    // Unlike the faulty aliases above, which only leave a note, a target that is not valid UTF-8
    // fails the creation.
    ConfigPack bad("Aliases:\n  " + key + ": sub/\xff.png\n", true);
    EXPECT_EQ(bad.c.result, 0);
    EXPECT_EQ(bad.c.error, "texture pack path is not valid UTF-8");
}

}  // namespace
