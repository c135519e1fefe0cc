// Configuring the HD texture session from a pack folder: the empty root,
// pack kind detection and the layout folders, reloads that keep the upload
// tracking, shutdown, the diagnostics record and the residency blob "PHDR"
// (checked by an independent reader).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "textures/duck_fixture.h"
#include "textures/hd_session_fixture.h"
#include "textures/hd_texture_config.h"
#include "textures/hd_texture_pack_internal.h"
#include "textures/hd_texture_residency.h"

namespace {

namespace fs = std::filesystem;
namespace fx = hd_png_fixture;
using hd_session::state;
using hd_session_fixture::renderer_log;

// Drives the configure entry point against folders built under a temporary directory, then reads
// the result from the returned text, the diagnostics record, the folders on disk and the session's
// internal state. The base fixture binds a zeroed VRAM and a recording renderer before each test,
// so the renderer log and the VRAM contents belong to that test alone. Tests that need a tracked
// upload must create the texture file first, then configure, then track the rectangle, because the
// file name depends on the words put into VRAM.
class HdConfigure : public hd_session_fixture::Session {
protected:
    // The buffer starts as "x", so a test that expects an empty message proves that the call
    // cleared it.
    int configure(const fs::path& root, int replacements, int dump) {
        message_[0] = 'x';
        message_[1] = '\0';
        return gpu_hd_textures_configure(root.c_str(), replacements, dump, message_, sizeof message_);
    }
    // An upload of 16 x 16 words whose CRC names the pack's one texture.
    uint32_t upload_known_texture(fs::path dir) {
        // Word i lands at column 40 + i % 16 of row 20 + i / 16, so i = 17 goes to column 41 of
        // row 21. Tests must track exactly the rectangle (40, 20, 16, 16) for the hash to match.
        // The values are the same on each call, so two folders filled this way hold the same key.
        for (size_t i = 0; i < 16 * 16; ++i) vram[(20 + i / 16) * 1024 + 40 + i % 16] = uint16_t(i * 7 + 1);
        std::vector<uint16_t> words(16 * 16);
        // The same words again, packed without the 1024-word row stride, since the hash covers the
        // rectangle's words in row order.
        for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(i * 7 + 1);
        const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
        char name[32];
        std::snprintf(name, sizeof name, "%08x-index.png", hash);
        fx::write_png(dir / name, 32, 32, 1);
        return hash;
    }
    test_common::TempDir tmp_{"hdconfig"};
    char message_[256];
};

TEST_F(HdConfigure, EmptyRootEndsOrRefuses) {
    fx::write_png(tmp_.path() / "1-2.png", 2, 2);
    ASSERT_EQ(configure(tmp_.path(), 1, 0), 1) << message_;
    EXPECT_STREQ(message_, "");
    const uint64_t generation = state().generation;
    // An empty root is refused while replacements or dumping is requested, and the running session
    // stays as it was.
    EXPECT_EQ(gpu_hd_textures_configure("", 1, 0, message_, sizeof message_), 0);
    EXPECT_STREQ(message_, "Select an external texture-pack directory.");
    // A size of 8 leaves room for seven characters and the terminator, so the text is cut to
    // "Select " and stays terminated.
    EXPECT_EQ(gpu_hd_textures_configure(nullptr, 0, 1, message_, 8), 0);
    EXPECT_STREQ(message_, "Select ");
    EXPECT_NE(state().session, nullptr);
    EXPECT_EQ(state().generation, generation);

    // With both switches off, an empty root is a request to end the session, and so it succeeds.
    EXPECT_EQ(gpu_hd_textures_configure("", 0, 0, message_, sizeof message_), 1);
    EXPECT_EQ(state().session, nullptr);
    EXPECT_EQ(state().generation, generation + 1);
    gpu_hd_textures_shutdown();  // also without a session
    EXPECT_EQ(state().generation, generation + 2);
    EXPECT_EQ(gpu_hd_textures_reload(message_, sizeof message_), 0);
    EXPECT_STREQ(message_, "No texture-pack session is active.");
}

TEST_F(HdConfigure, PlainFolderGetsTheLayoutFoldersAndOpensAsLayoutPack) {
    const fs::path plain = tmp_.path() / "plain";
    fs::create_directories(plain);
    ASSERT_EQ(configure(plain, 0, 1), 1) << message_;
    EXPECT_TRUE(fs::is_directory(plain / "replacements"));
    EXPECT_TRUE(fs::is_directory(plain / "dumps"));
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 2);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(d.replacements, 0);
    EXPECT_EQ(d.dump, 1);
    EXPECT_STREQ(d.root, plain.c_str());
    // Dumping alone, with replacements off, still sets the renderer's mode to 1.
    EXPECT_EQ(renderer_log().modes.back(), 1);

    // Picking the replacements folder: its parent is the layout folder.
    const fs::path other = tmp_.path() / "other";
    fs::create_directories(other / "replacements");
    ASSERT_EQ(configure(other / "replacements", 1, 0), 1) << message_;
    EXPECT_TRUE(fs::is_directory(other / "dumps"));
    // A dumps folder here would mean that the picked folder itself had been taken as the pack
    // root.
    EXPECT_FALSE(fs::exists(other / "replacements" / "dumps"));
}

TEST_F(HdConfigure, NamedLikeAHashesPackButBrokenFailsWithoutFoldersOrChange) {
    const fs::path plain = tmp_.path() / "plain";
    fs::create_directories(plain);
    ASSERT_EQ(configure(plain, 0, 1), 1);
    // Root and generation together show that a refused folder leaves the earlier session in place.
    const uint64_t generation = state().generation;
    const fs::path named = tmp_.path() / "game-texture-replacements";
    fs::create_directories(named);
    EXPECT_EQ(configure(named, 1, 0), 0);
    EXPECT_STRNE(message_, "");
    EXPECT_FALSE(fs::exists(named / "replacements"));
    EXPECT_FALSE(fs::exists(named / "dumps"));
    EXPECT_EQ(state().session->root, plain.string());
    EXPECT_EQ(state().generation, generation);

    // Hashes.ini in the folder above counts also when the root ends with a
    // separator: the pack is refused by its own check and nothing is made.
    const fs::path above = tmp_.path() / "above";
    fs::create_directories(above / "pack");
    // The temporary stream closes at the end of the statement, so the empty file exists before the
    // configure call.
    std::ofstream(above / "Hashes.ini") << "";
    // For a path ending in a separator, parent_path() only drops the separator: "above/pack/"
    // gives "above/pack", where no Hashes.ini lies. The file is found only if the root is
    // normalized first.
    EXPECT_EQ(gpu_hd_textures_configure((above / "pack").string().append("/").c_str(), 1, 0, message_,
                                        sizeof message_),
              0);
    EXPECT_STREQ(message_, "no numeric PNGs or Hashes.ini + replacement directory found");
    EXPECT_FALSE(fs::exists(above / "pack" / "replacements"));
    EXPECT_EQ(state().session->root, plain.string());

    // Numeric PNG files without Hashes.ini still open as a Hashes.ini pack.
    const fs::path numeric = tmp_.path() / "numeric";
    fx::write_png(numeric / "1-2.png", 2, 2);
    ASSERT_EQ(configure(numeric, 1, 0), 1) << message_;
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.format, 1);
    EXPECT_EQ(d.replacement_count, 1u);
    EXPECT_FALSE(fs::exists(numeric / "replacements"));
}

TEST_F(HdConfigure, ReloadingTheSameFolderKeepsTrackingAnotherFolderDoesNot) {
    const fs::path a = tmp_.path() / "a", b = tmp_.path() / "b";
    upload_known_texture(a);
    // Both folders hold the same key, so the empty tracking after the switch comes from the change
    // of folder and not from a missing texture.
    upload_known_texture(b);
    ASSERT_EQ(configure(a, 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(40, 20, 16, 16);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(session().pack), 1u);
    ASSERT_EQ(session().resident_uploads.size(), 1u);
    HdTexturePack* before = session().pack;

    ASSERT_EQ(gpu_hd_textures_reload(message_, sizeof message_), 1) << message_;
    // Compares addresses, which tells the packs apart only while the old one is still alive when
    // the new one is made.
    EXPECT_NE(session().pack, before);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session().pack), 1u);
    EXPECT_EQ(session().resident_uploads.size(), 1u);
    // The single upload leaves the next serial at 2, and the reload neither restarts the count nor
    // advances it.
    EXPECT_EQ(session().pack->next_upload_serial, 2u);

    ASSERT_EQ(configure(b, 1, 0), 1) << message_;
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session().pack), 0u);
    EXPECT_TRUE(session().resident_uploads.empty());
}

TEST_F(HdConfigure, DiagnosticTextsStayValidAndCarryTheSessionError) {
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    // Without a session the texts are empty strings, not null pointers.
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.format, 0);
    EXPECT_EQ(d.active, 0);

    ASSERT_EQ(configure(tmp_.path(), 0, 1), 1) << message_;
    gpu_hd_textures_get_diag(&d);
    const char* first = d.diagnostic;
    gpu_hd_textures_get_diag(&d);
    // Compares pointers, not text: an unchanged diagnostic keeps its storage between calls.
    EXPECT_EQ(d.diagnostic, first);
    EXPECT_EQ(renderer_log().syncs.back(), "hd_diag");

    session().error = "dump writer failed";
    session().dump_failed = true;
    gpu_hd_textures_get_diag(&d);
    EXPECT_NE(d.diagnostic, first);
    EXPECT_STREQ(d.diagnostic, "dump writer failed");
    // The pointer handed out earlier must still be readable, with its old text, after the
    // diagnostic has changed.
    EXPECT_STREQ(first, "");
    // A failed dump writer turns off the reported dump flag although dumping was configured, while
    // the session stays active.
    EXPECT_EQ(d.dump, 0);
    EXPECT_EQ(d.active, 1);
}

TEST_F(HdConfigure, ResidencyBlobIsReadableAndFitsOnlyItsPackAndVram) {
    const fs::path a = tmp_.path() / "a", b = tmp_.path() / "b";
    upload_known_texture(a);
    upload_known_texture(b);
    fx::write_png(b / "5-6.png", 2, 2);  // another key set: another identity
    ASSERT_EQ(configure(a, 1, 0), 1) << message_;
    gpu_hd_textures_track_upload(40, 20, 16, 16);
    uint8_t* blob = nullptr;
    size_t length = 0;
    ASSERT_EQ(gpu_hd_textures_residency_save(&blob, &length), 1);
    ASSERT_EQ(length, 16u + 24u + 20u + 12u);
    // The blob belongs to the caller and is released with free(), so the bytes are copied first
    // for the later loads.
    std::string bytes(reinterpret_cast<const char*>(blob), length);
    std::free(blob);

    fx::write_file(tmp_.path() / "slot.hdres", bytes);
    fx::write_file(tmp_.path() / "vram.bin",
                   std::string(reinterpret_cast<const char*>(vram.data()), vram.size() * 2));
    char identity[16];
    std::snprintf(identity, sizeof identity, "0x%08x", hd_texture_pack_identity(session().pack));
    // Standard error is joined to the output, so a failing script can show its message in the
    // comparison.
    const std::string out = duck_fixture::first_line(
        "python3 '" TESSARY_SOURCE_DIR "/tests/textures/check_phdr.py' '" + (tmp_.path() / "slot.hdres").string() +
        "' '" + (tmp_.path() / "vram.bin").string() + "' " + identity + " 2>&1");
    EXPECT_EQ(out, "1");

    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Tracking is emptied so that the count of 1 further down can come only from the successful
    // load.
    hd_texture_pack_reset_tracking(session().pack);
    EXPECT_EQ(gpu_hd_textures_residency_load(data, 15), 0);
    std::string v1 = bytes;
    v1[4] = 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(reinterpret_cast<const uint8_t*>(v1.data()), v1.size()), 0);
    // Word 0 lies outside the uploaded rectangle, so the refusal shows that the check covers VRAM
    // beyond the tracked uploads. The second flip restores the word.
    vram[0] ^= 1;
    EXPECT_EQ(gpu_hd_textures_residency_load(data, bytes.size()), 0);
    vram[0] ^= 1;
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session().pack), 0u);
    ASSERT_EQ(gpu_hd_textures_residency_load(data, bytes.size()), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(session().pack), 1u);

    ASSERT_EQ(configure(b, 1, 0), 1) << message_;
    // VRAM is unchanged here, so the pack's different identity is what refuses the blob.
    EXPECT_EQ(gpu_hd_textures_residency_load(data, bytes.size()), 0);

    // A layout-only session keeps no residency.
    const fs::path plain = tmp_.path() / "plain";
    fs::create_directories(plain);
    ASSERT_EQ(configure(plain, 1, 0), 1) << message_;
    // The length is preset and blob still holds the freed address, so the checks below prove that
    // a refused save resets both outputs.
    length = 7;
    EXPECT_EQ(gpu_hd_textures_residency_save(&blob, &length), 0);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(length, 0u);
}

}  // namespace
