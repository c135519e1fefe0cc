// The Hashes.ini texture pack: key texts, Hashes.ini lines, both folder
// layouts with their failure messages, ambiguous keys, the identity and the
// texture and palette hashes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"

namespace fs = std::filesystem;
using hd_png_fixture::write_file;
using hd_png_fixture::write_png;

namespace {

// Owns one pack for a test's scope, so it is destroyed at every exit, also when a failed ASSERT
// returns early. In FailureMessages the destructor runs with pack still null. A copy would destroy
// the same pack twice, which is why create() fills one by reference.
struct CreatedHdPack {
    HdTexturePack* pack = nullptr;
    bool ok = false;
    std::string error;
    ~CreatedHdPack() { hd_texture_pack_destroy(pack); }
};

// The text is copied after a success too, so hd_texture_pack_create has to leave a terminated
// string in err in both cases. The temporary root string ends with the call, so a pack must not
// keep that pointer.
void create(const fs::path& root, CreatedHdPack& out) {
    char err[256];
    out.ok = hd_texture_pack_create(root.string().c_str(), &out.pack, err, sizeof err);
    out.error = err;
}

TEST(HdTexturePackKeys, KeyTextsAndFileNames) {
    struct Case {
        const char* text;
        bool valid;
        // Texture hash in the upper 32 bits, palette hash in the lower; compared only for valid
        // texts.
        uint64_t key;
    };
    // "index" stands for palette FFFFFFFF and is accepted only after the dash, so "1a-INDEX" gives
    // 0x1A in the upper half and all ones in the lower. Each half needs one to eight bare hex
    // digits: nine digits, a sign, a 0x prefix, a leading space or a second dash refuse the whole
    // text.
    const Case cases[] = {
        {"1A-00ff", true, 0x0000001A000000FFull},
        {"1a-INDEX", true, 0x0000001AFFFFFFFFull},
        {"0-0", true, 0},
        {"ffffffff-FFFFFFFE", true, 0xFFFFFFFFFFFFFFFEull},
        {"1A", false, 0},
        {"1A-", false, 0},
        {"-1A", false, 0},
        {"0x1A-2B", false, 0},
        {"123456789-0", false, 0},
        {"a-b-c", false, 0},
        {"1A-+2", false, 0},
        {" 1A-2", false, 0},
        {"index-1", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t key = 0;
        EXPECT_EQ(hd_texture::parse_key_text(c.text, &key), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
    uint64_t key = 0;
    // Leading zeros and letter case, also that of the extension, do not change the key.
    ASSERT_TRUE(hd_texture::parse_png_filename("0001A-2b.PNG", &key));
    EXPECT_EQ(key, 0x0000001A0000002Bull);
    EXPECT_FALSE(hd_texture::parse_png_filename("1A-2B.jpg", &key));
    EXPECT_FALSE(hd_texture::parse_png_filename("1A-2B", &key));
    EXPECT_FALSE(hd_texture::parse_png_filename(".png", &key));
    // Only the last extension counts, so a .png in the middle of the name is not enough.
    EXPECT_FALSE(hd_texture::parse_png_filename("1A-2B.png.bak", &key));
}

TEST(HdTexturePackKeys, HashesIniLines) {
    // Four of the nine lines are usable and leave three entries, because the later 14-1 replaces
    // the first. An empty value drops its line. A # starts a comment only at the beginning of a
    // line, and a semicolon never does, so both stay inside values; blanks and the carriage return
    // around a value are trimmed.
    const auto map = hd_texture::parse_hashes_ini_text(
        "[section]\r\n"
        "# 1-1 = comment\n"
        "  12-56 = door.png ; old  \r\n"
        "13-00 =\n"
        "no equals sign\n"
        "zz-1 = bad key\n"
        "14-1 = first\n"
        "\t14-1\t=\tsecond = with # more\n"
        "15-index=idx");
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(0x0000001200000056ull), "door.png ; old");
    EXPECT_EQ(map.at(0x0000001400000001ull), "second = with # more");
    EXPECT_EQ(map.at(0x00000015FFFFFFFFull), "idx");
    // An unreadable file looks the same as one without entries, so a caller can't tell them apart
    // from the map.
    EXPECT_TRUE(hd_texture::parse_hashes_ini("/nonexistent/Hashes.ini").empty());
}

TEST(HdTexturePackCreate, FailureMessages) {
    test_common::TempDir tmp("hdpack");
    const fs::path& t = tmp.path();
    // A plain file as root.
    write_file(t / "file", "x");
    // Folder layout without Hashes.ini, and with two replacement folders.
    fs::create_directories(t / "bare");
    write_file(t / "two" / "Hashes.ini", "1-2 = a\n");
    // A valid PNG in one of the two folders, so the folder count alone is the reason to refuse. It
    // lies below the root and so does not make the root a direct layout.
    write_png(t / "two" / "a-texture-replacements" / "1-2.png", 2, 2);
    fs::create_directories(t / "two" / "B-Texture-Replacements");
    // One replacement folder without numeric PNG files.
    write_file(t / "empty" / "Hashes.ini", "");
    write_file(t / "empty" / "x-texture-replacements" / "readme.png", "x");
    // Hashes.ini with no replacement folder at all.
    write_file(t / "none" / "Hashes.ini", "");

    struct Case {
        fs::path root;
        const char* message;
    };
    const Case cases[] = {
        {t / "missing", "HD asset root is not a directory"},
        {t / "file", "HD asset root is not a directory"},
        {t / "bare", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {t / "two", "pack root must contain exactly one *-texture-replacements directory"},
        {t / "none", "pack root must contain exactly one *-texture-replacements directory"},
        {t / "empty", "replacement directory has no numeric PNGs"},
    };
    for (const Case& c : cases) {
        CreatedHdPack made;
        create(c.root, made);
        EXPECT_FALSE(made.ok) << c.root;
        // Creation must not hand out a half-built pack, since the destructor would then destroy
        // it.
        EXPECT_EQ(made.pack, nullptr);
        EXPECT_EQ(made.error, c.message) << c.root;
    }

    char err[256];
    EXPECT_FALSE(hd_texture_pack_create("x", nullptr, err, sizeof err));
    EXPECT_STREQ(err, "out_pack is null");
    // A non-null start value, never dereferenced, shows that a failing call clears the output
    // itself; starting from null would prove nothing.
    HdTexturePack* pack = reinterpret_cast<HdTexturePack*>(1);
    EXPECT_FALSE(hd_texture::create_pack(nullptr, nullptr, &pack, err, sizeof err));
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(err, "HD asset root is unset (TESSARY_HD_TEXTURE_ROOT)");
    EXPECT_FALSE(hd_texture::create_pack("", "", &pack, err, sizeof err));
    EXPECT_STREQ(err, "HD asset root is unset (TESSARY_HD_TEXTURE_ROOT)");
    // The message is cut to the buffer.
    char small[8];
    EXPECT_FALSE(hd_texture::create_pack(nullptr, nullptr, &pack, small, sizeof small));
    // Seven characters and the terminator fill the 8 bytes.
    EXPECT_STREQ(small, "HD asse");
}

TEST(HdTexturePackCreate, FolderLayoutWithNames) {
    test_common::TempDir tmp("hdpack");
    const fs::path root = tmp.path() / "pack";
    // The 99-99 line has no PNG: it counts among the ini entries but makes no usable key, so the
    // later lookup of it returns 0.
    write_file(root / "Hashes.ini", "12-56 = door.png ; old\n1A-2B = wall\n99-99 = no file\n");
    const fs::path repl = root / "Skyrend-Texture-Replacements";
    write_png(repl / "12-56.png", 4, 4);
    write_png(repl / "0001A-2b.PNG", 4, 4);
    write_png(repl / "1c-index.png", 4, 4);
    write_file(repl / "notes.png", "x");
    fs::create_directories(repl / "20-20.png");  // a folder, not a file

    CreatedHdPack made;
    // The folder sub is never created, so this path can only be opened once its dots are folded as
    // text. The reported root is then the plain folder.
    create(tmp.path() / "pack" / "." / "sub" / "..", made);
    ASSERT_TRUE(made.ok) << made.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(made.pack, &info);
    EXPECT_EQ(std::string(info.root), root.string());
    EXPECT_EQ(std::string(info.replacement_dir), repl.string());
    EXPECT_EQ(info.png_files, 3u);
    EXPECT_EQ(info.usable_keys, 3u);
    EXPECT_EQ(info.ambiguous_keys, 0u);
    EXPECT_EQ(info.ini_entries, 3u);

    HdTexturePackEntry e;
    // Lookup returns 1 for a usable key, 0 for an unknown one, 2 for an ambiguous one and -1 for a
    // null pack. Key digits are hexadecimal, hence 0x12 and 0x56 for 12-56.
    ASSERT_EQ(hd_texture_pack_lookup(made.pack, 0x12, 0x56, &e), 1);
    EXPECT_STREQ(e.name, "door.png ; old");
    EXPECT_EQ(std::string(e.path), (repl / "12-56.png").string());
    ASSERT_EQ(hd_texture_pack_lookup(made.pack, 0x1A, 0x2B, &e), 1);
    EXPECT_STREQ(e.name, "wall");
    ASSERT_EQ(hd_texture_pack_lookup(made.pack, 0x1C, 0xFFFFFFFF, &e), 1);
    // A PNG without a Hashes.ini line is still usable; its name is empty, not null.
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(hd_texture_pack_lookup(made.pack, 0x99, 0x99, &e), 0);
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 0x12, 0x56, &e), -1);
    EXPECT_TRUE(hd_texture_pack_has_texture(made.pack, 0x1C));
    EXPECT_FALSE(hd_texture_pack_has_texture(made.pack, 0x99));
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdTexturePackCreate, DirectLayoutTakesParentHashesIni) {
    test_common::TempDir tmp("hdpack");
    const fs::path root = tmp.path() / "pack";
    write_file(root / "Hashes.ini", "1a-2b = from parent\n");
    const fs::path repl = root / "x-texture-replacements";
    write_png(repl / "1A-2B.png", 2, 2);
    write_png(repl / "12-56.png", 2, 2);

    CreatedHdPack made;
    // With the slash kept, parent_path() of std::filesystem would give the replacement folder
    // itself, where no Hashes.ini lies.
    create(repl.string() + "/", made);  // a trailing separator still finds the parent
    ASSERT_TRUE(made.ok) << made.error;
    HdTexturePackEntry e;
    ASSERT_EQ(hd_texture_pack_lookup(made.pack, 0x1A, 0x2B, &e), 1);
    EXPECT_STREQ(e.name, "from parent");
    HdTexturePackInfo info;
    hd_texture_pack_get_info(made.pack, &info);
    EXPECT_EQ(info.ini_entries, 1u);
    // FNV-1a 32 over both keys, ascending, 8 bytes each least significant first.
    EXPECT_EQ(hd_texture_pack_identity(made.pack), 0x3e81b970u);

    // Without any Hashes.ini the pack loads with empty names.
    fs::remove(root / "Hashes.ini");
    CreatedHdPack bare;
    create(repl, bare);
    ASSERT_TRUE(bare.ok) << bare.error;
    hd_texture_pack_get_info(bare.pack, &info);
    EXPECT_EQ(info.ini_entries, 0u);

    // Numeric PNG files in the root win over a replacement folder beside them.
    write_png(root / "5-5.png", 2, 2);
    CreatedHdPack direct;
    create(root, direct);
    ASSERT_TRUE(direct.ok) << direct.error;
    hd_texture_pack_get_info(direct.pack, &info);
    EXPECT_EQ(std::string(info.replacement_dir), root.string());
    // The two PNGs in the folder beside it are not merged in; otherwise this would be 3.
    EXPECT_EQ(info.png_files, 1u);
}

TEST(HdTexturePackCreate, LinkedRootAndReplacementFolder) {
    test_common::TempDir tmp("hdpack");
    const fs::path real = tmp.path() / "real";
    // An empty Hashes.ini is enough for the folder layout, which asks for the file and not for
    // entries.
    write_file(real / "Hashes.ini", "");
    write_png(tmp.path() / "elsewhere" / "7-7.png", 2, 2);
    fs::create_directory_symlink(tmp.path() / "elsewhere", real / "a-texture-replacements");
    fs::create_directory_symlink(real, tmp.path() / "link");
    CreatedHdPack made;
    create(tmp.path() / "link", made);
    ASSERT_TRUE(made.ok) << made.error;
    // The entry pointer may be null when only the return code is wanted.
    EXPECT_EQ(hd_texture_pack_lookup(made.pack, 7, 7, nullptr), 1);
}

TEST(HdTexturePackCreate, AmbiguousKeysAreNeverUsed) {
    test_common::TempDir tmp("hdpack");
    const fs::path root = tmp.path();
    write_png(root / "AB-1.png", 2, 2);
    write_png(root / "000000ab-00000001.png", 2, 2);
    write_png(root / "AB-index.png", 2, 2);
    write_png(root / "ab-FFFFFFFF.png", 2, 2);
    // Differs from the file before it only in letter case, so the count of five files needs a file
    // system that tells case apart.
    write_png(root / "ab-ffffffff.PNG", 2, 2);

    CreatedHdPack made;
    create(root, made);
    ASSERT_TRUE(made.ok) << made.error;
    HdTexturePackInfo info;
    hd_texture_pack_get_info(made.pack, &info);
    EXPECT_EQ(info.png_files, 5u);
    // Counts keys, not files: two names share AB-1 and three share AB-FFFFFFFF, because "index"
    // and the written-out FFFFFFFF are the same number.
    EXPECT_EQ(info.ambiguous_keys, 2u);
    EXPECT_EQ(info.usable_keys, 0u);
    HdTexturePackEntry e;
    // Preset so that the null check below proves the lookup clears the entry when it returns 2.
    e.path = "x";
    EXPECT_EQ(hd_texture_pack_lookup(made.pack, 0xAB, 1, &e), 2);
    EXPECT_EQ(e.path, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(made.pack, 0xAB, 0xFFFFFFFF, &e), 2);
    // True even though neither key of this texture is usable, so this answer does not promise an
    // image; the decode request is still refused.
    EXPECT_TRUE(hd_texture_pack_has_texture(made.pack, 0xAB));
    EXPECT_EQ(hd_texture_pack_request_decode(made.pack, 0xAB, 1), -1);
}

TEST(HdTexturePackCreate, EnvironmentRootIsReadOnce) {
    test_common::TempDir tmp("hdpack");
    write_png(tmp.path() / "3-4.png", 2, 2);
    // Has to come before the first read of the variable in this process, since that value is kept.
    // Tests that need an unset root therefore call create_pack with both texts given.
    setenv("TESSARY_HD_TEXTURE_ROOT", tmp.path().c_str(), 1);
    CreatedHdPack first;
    char err[128];
    first.ok = hd_texture_pack_create(nullptr, &first.pack, err, sizeof err);
    ASSERT_TRUE(first.ok) << err;
    unsetenv("TESSARY_HD_TEXTURE_ROOT");
    CreatedHdPack second;
    // An empty root falls back just like a null one. The folder must still exist here, as the
    // second pack is built from it anew; tmp is declared first and so outlives both packs.
    second.ok = hd_texture_pack_create("", &second.pack, err, sizeof err);
    EXPECT_TRUE(second.ok) << err;
    EXPECT_EQ(hd_texture_pack_lookup(second.pack, 3, 4, nullptr), 1);
}

TEST(HdTextureHashes, WordsAndPalettes) {
    const uint16_t one = 0x1234;
    EXPECT_EQ(hd_texture_crc32_words_le(&one, 1), 0x094a9040u);  // zlib.crc32(b"\x34\x12")
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 1), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(&one, 0), 0u);
    std::vector<uint16_t> words(64);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i);
    EXPECT_EQ(hd_texture_crc32_words_le(words.data(), words.size()), 0x428d69dfu);

    // Row 7 holds each word's column number.
    std::vector<uint16_t> vram(1024 * 512, 0xEEEE);
    // Every other row keeps the fill value, so reading a wrong row, or running on into row 8 past
    // column 1023, changes the hash.
    for (uint32_t x = 0; x < 1024; ++x) vram[7 * 1024 + x] = uint16_t(x);
    // 256 entries from column 900: 900..1023 then 0..131 of the same row.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 900, 7, 1), 0x310c8bcdu);
    // Row numbers wrap at 512.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 1000, 7 + 512, 0), 0x5f263f45u);
    // Modes 2 and 3 have no palette to hash and give 0.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 7, 2), 0u);
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size(), 0, 7, 3), 0u);
    // One word short of the full 1024 x 512 is refused, although row 7 itself would fit.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.size() - 1, 0, 7, 1), 0u);
    EXPECT_EQ(hd_texture_hash_clut(nullptr, vram.size(), 0, 7, 1), 0u);
}

}  // namespace
