// Cartridge patches on small hand-built fixtures: format detection, the IPS
// and IPS32 record and end rules, BPS actions and every BPS check, then the
// model's patched-ROM cache (its name, its atomic publication and its
// failures) and the MSU-1 copy beside the player's ROM.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/temp_dir.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/loomkit_digest.h"
#include "launcher/rom_patch.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A string literal passed here ends at its first zero byte, so fixtures containing zeros are
// spelled as Bytes lists instead.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One IPS literal record with a 3-byte offset.
Bytes ips_record(unsigned offset, const std::string& data) {
    // Offset and size are stored high byte first: offset 1 with "XY" becomes 00 00 01, 00 02, then
    // the two letters. The data must not be empty, because a size of zero marks a run record.
    Bytes r = {std::uint8_t(offset >> 16), std::uint8_t(offset >> 8), std::uint8_t(offset),
               std::uint8_t(data.size() >> 8), std::uint8_t(data.size())};
    for (char c : data) r.push_back(std::uint8_t(c));
    return r;
}

// A BPS number: seven bits a byte, the last byte flagged, each continuation
// byte standing for one more than its bits.
Bytes bps_num(std::uint64_t n) {
    Bytes out;
    for (;;) {
        const std::uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return out;
        }
        out.push_back(x);
        // This takes off the one that a continuation byte already stands for. So 127 is the single
        // byte FF, while 128 becomes 00 80; without the step it would come out as 00 81.
        --n;
    }
}

// BPS keeps its checksums low byte first, unlike the numbers in an IPS record.
void put_le32(Bytes* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(std::uint8_t(v >> (8 * i)));
}

// "BPS1", sizes, no metadata, the actions, then the three CRC-32s.
Bytes bps_patch(const std::string& source, const std::string& target, const Bytes& actions) {
    Bytes p = cat({bytes("BPS1"), bps_num(source.size()), bps_num(target.size()), bps_num(0), actions});
    put_le32(&p, loomkit_crc32_compute(source.data(), source.size()));
    put_le32(&p, loomkit_crc32_compute(target.data(), target.size()));
    // The last checksum covers everything before it, including the two just added, so it has to be
    // computed last.
    put_le32(&p, loomkit_crc32_compute(p.data(), p.size()));
    return p;
}

// The low two bits hold the kind and the rest the length less one, so the length must be at least
// 1. Kind 3 with length 3 gives (2 << 2) | 3 = 11, stored as the byte 8B.
Bytes bps_action(int kind, std::uint64_t length) { return bps_num(((length - 1) << 2) | kind); }

int apply(int (*fn)(const std::uint8_t*, std::uint64_t, const std::uint8_t*, std::uint64_t, Bytes*),
          const std::string& source, const Bytes& patch, std::string* out) {
    // The output starts with known text, so a failed call that changes it anyway is noticed.
    Bytes result = bytes("untouched");
    const int ok = fn(reinterpret_cast<const std::uint8_t*>(source.data()), source.size(), patch.data(),
                      patch.size(), &result);
    *out = text(result);
    return ok;
}

// The codes are 0 for no known format, 1 for IPS, 2 for IPS32 and 3 for BPS. Four bytes are enough
// to recognise BPS1, but one too few for PATCH.
TEST(RomPatch, FormatDetection) {
    EXPECT_EQ(ips_detect_format(bytes("PATC").data(), 4), 0);
    EXPECT_EQ(ips_detect_format(bytes("BPS1").data(), 4), 3);
    EXPECT_EQ(ips_detect_format(bytes("PATCHEOF").data(), 8), 1);
    EXPECT_EQ(ips_detect_format(bytes("IPS32EEOF").data(), 9), 2);
    EXPECT_EQ(ips_detect_format(bytes("UPS1xx").data(), 6), 0);
    EXPECT_EQ(ips_detect_format(nullptr, 8), 0);
}

TEST(RomPatch, IpsRecordsAndEndRules) {
    struct Case {
        const char* name;
        std::string source;
        Bytes patch;
        int ok;
        std::string result;
    };
    // A run record has size 0, then a two-byte count and the byte to repeat: offset 1, count 3 and
    // 'x' turn "abcde" into "axxxe". When the marker is missing, up to two leftover bytes count as
    // the end and the patch succeeds, while four are read as a cut-off record header and fail. The
    // expected text with the zero-filled gap needs its explicit length of 5, as its literal
    // contains zero bytes.
    const Case cases[] = {
        {"only the marker copies the source", "abc", bytes("PATCHEOF"), 1, "abc"},
        {"only the marker on an empty source", "", bytes("PATCHEOF"), 1, ""},
        {"literal record", "abcdef", cat({bytes("PATCH"), ips_record(1, "XY"), bytes("EOF")}), 1, "aXYdef"},
        {"record past the end zero-fills the gap", "ab",
         cat({bytes("PATCH"), ips_record(4, "Z"), bytes("EOF")}), 1, std::string("ab\0\0Z", 5)},
        {"run record", "abcde", cat({bytes("PATCH"), Bytes{0, 0, 1, 0, 0, 0, 3, 'x'}, bytes("EOF")}), 1,
         "axxxe"},
        {"bytes after the marker are ignored", "abc", cat({bytes("PATCHEOF"), ips_record(0, "Q")}), 1, "abc"},
        {"IPS32 offsets and marker", "abcdef",
         cat({bytes("IPS32"), Bytes{0, 0, 0, 2, 0, 1, 'Z'}, bytes("EEOF")}), 1, "abZdef"},
        {"no marker, fewer than 3 bytes left", "abcdef",
         cat({bytes("PATCH"), ips_record(0, "Q"), Bytes{1, 2}}), 1, "Qbcdef"},
        {"no marker, record header cut short", "abcdef",
         cat({bytes("PATCH"), ips_record(0, "Q"), Bytes{0, 0, 1, 0}}), 0, "untouched"},
        {"literal data cut short", "abcdef", cat({bytes("PATCH"), Bytes{0, 0, 1, 0, 4, 'a', 'b', 'c'}}), 0,
         "untouched"},
        {"run record cut short", "abcdef", cat({bytes("PATCH"), Bytes{0, 0, 1, 0, 0, 0, 3}}), 0, "untouched"},
        {"too short for header and marker", "abc", bytes("PATCHEO"), 0, "untouched"},
        {"unknown header", "abc", bytes("PETCHEOF"), 0, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The entry point is rom_patch_apply, so each case also passes through the choice of
        // format by header.
        EXPECT_EQ(apply(rom_patch_apply, c.source, c.patch, &out), c.ok);
        EXPECT_EQ(out, c.result);
    }
}

TEST(RomPatch, BpsActionsAndChecks) {
    const std::string source = "HELLO";
    // Copy offsets are relative and keep their sign in the lowest bit, so 2 << 1 means plus 2. At
    // that point the output is "HEz", so a copy of three bytes from offset 2 reads bytes that it
    // has just written itself.
    const std::string target = "HEzzzzLO";
    // SourceRead 2 ("HE"), TargetRead 1 ("z"), TargetCopy 3 from one byte
    // back ("zzz"), SourceCopy 2 from source offset 3 ("LO").
    const Bytes actions = cat({bps_action(0, 2), bps_action(1, 1), bytes("z"), bps_action(3, 3),
                               bps_num(2 << 1), bps_action(2, 2), bps_num(3 << 1)});
    const Bytes good = bps_patch(source, target, actions);
    std::string out;
    ASSERT_EQ(apply(bps_apply, source, good, &out), 1);
    EXPECT_EQ(out, target);

    Bytes bad_patch_crc = good;
    bad_patch_crc[good.size() - 1] ^= 1;
    Bytes bad_target_crc = good;
    // The footer is three checksums of four bytes, so the target's begins 8 bytes from the end.
    // Flipping a bit there also breaks the patch checksum that covers it.
    bad_target_crc[bad_target_crc.size() - 8] ^= 1;
    // The same target CRC over a target these actions do not produce.
    const Bytes wrong_target = bps_patch(source, "HEzzzzLP", actions);
    // The byte 80 is the number 0, a further SourceRead of length 1 after the target is already
    // complete.
    const Bytes extra_byte = bps_patch(source, target, cat({actions, Bytes{0x80}}));
    // The last two bytes are the whole SourceCopy action, its head and its offset, so the output
    // stops at 6 of 8 bytes.
    const Bytes short_actions = bps_patch(source, target, Bytes(actions.begin(), actions.end() - 2));

    struct Case {
        const char* name;
        std::string source;
        Bytes patch;
    };
    const Case failures[] = {
        {"source of another size", "HELLO!", good},
        {"source with another CRC", "HELLP", good},
        {"corrupt patch CRC", source, bad_patch_crc},
        {"corrupt target CRC", source, bad_target_crc},
        {"target CRC mismatch", source, wrong_target},
        {"actions do not end at the footer", source, extra_byte},
        {"actions stop short of the target", source, short_actions},
        {"too short", source, bytes("BPS1\x85\x85\x80")},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(rom_patch_apply, c.source, c.patch, &out), 0);
        EXPECT_EQ(out, "untouched");
    }
}

// ---- The model's patched-ROM cache ----

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test_common::write_text;

// "PATCH", XY at offset 1, "EOF"; its SHA-1 and that of "aXYdef".
const Bytes kPatch = cat({bytes("PATCH"), ips_record(1, "XY"), bytes("EOF")});
constexpr const char* kPatchSha1 = "de5ce08c87db84c3d41550e077c1972974b58c00";
constexpr const char* kResultSha1 = "19efb5e729a603649c56ef150678776e9dbbecc8";
// SetUp puts this in the model as the ROM's digest, and it forms the first half of the cached
// file's name.
constexpr const char* kRomSha1 = "0123456789abcdef0123456789abcdef01234567";

// The members build on one another in the order they are declared: dir first, then the paths, then
// the model. Destruction runs backwards, so the model is gone before the strings whose buffers it
// points to.
class PatchedRom : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(rom, "abcdef");
        write_text(patch, text(kPatch));
        fs::create_directory(cache);
        m->rom_patch_offered = true;
        m->rom_loaded = true;
        m->rom_status = kRomStatusVerified;
        std::snprintf(m->rom_path, sizeof m->rom_path, "%s", rom.c_str());
        std::snprintf(m->rom_sha1, sizeof m->rom_sha1, "%s", kRomSha1);
        // The model holds a pointer into cache_text, not a copy, so that string must not change
        // while the model is in use.
        m->rom_patch_cache_dir = cache_text.c_str();
        // After this the patch is enabled, which is why the first toggle in a test turns it off.
        launcher_model_set_rom_patch(m.get(), patch.c_str());
    }
    std::string cache_name(const char* ext) const {
        return cache_text + "/" + kRomSha1 + "-" + kPatchSha1 + ext;
    }

    test_common::TempDir dir{"launcher-patch"};
    std::string rom = (dir.path() / "game.sfc").string();
    std::string patch = (dir.path() / "fix.ips").string();
    fs::path cache = dir.path() / "cache";
    std::string cache_text = cache.string();
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
};

TEST_F(PatchedRom, PreparedCopyIsNamedByBothDigestsAndPublishedWhole) {
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1) << m->rom_patch_message;
    const std::string name = cache_name(".sfc");
    EXPECT_STREQ(m->prepared_rom_path, name.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), name.c_str());
    EXPECT_EQ(read_file(name), "aXYdef");
    // The copy is written under a .tmp name first and then moved into place, so no temporary may
    // remain after success.
    EXPECT_FALSE(fs::exists(name + ".tmp"));
    EXPECT_STREQ(m->prepared_rom_sha1, kResultSha1);
    EXPECT_STREQ(m->settings.patched_rom_digest, kResultSha1);
    EXPECT_STREQ(m->settings.patched_rom_crc32, "3f89810d");
    EXPECT_STREQ(m->rom_patch_message, "Patch prepared and checksum-verified.");
    EXPECT_EQ(read_file(rom), "abcdef");

    // A file already standing under the right name is not reused on the strength of that name;
    // preparing again replaces its content.
    write_text(name, "stale");
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->prepared_rom_path, name.c_str());
    EXPECT_EQ(read_file(name), "aXYdef");

    launcher_model_toggle_rom_patch(m.get());  // disabled: the selected medium launches unchanged
    // With the patch disabled, preparing still succeeds, but the effective path goes back to the
    // player's ROM and the recorded digest is emptied.
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), rom.c_str());
    EXPECT_STREQ(m->settings.patched_rom_digest, "");
}

TEST_F(PatchedRom, LongExtensionFallsBackToRom) {
    const std::string odd = (dir.path() / "game.abcdefghijkl").string();  // 13 characters with the dot
    write_text(odd, "abcdef");
    // Only the path changes; the digests stay the same, so the expected name differs from the
    // usual one in its extension alone.
    std::snprintf(m->rom_path, sizeof m->rom_path, "%s", odd.c_str());
    ASSERT_EQ(launcher_model_prepare_rom_patch(m.get()), 1);
    EXPECT_STREQ(m->prepared_rom_path, cache_name(".rom").c_str());
}

// Each block removes the cause of the failure before it, so the next attempt gets one stage
// further. The order of the blocks therefore matters.
TEST_F(PatchedRom, FailuresStopTheLaunchWithTheirMessage) {
    m->rom_status = kRomStatusNotVerified;
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "The source ROM must verify before applying a patch.");
    m->rom_status = kRomStatusVerified;

    // The expected digest is compared with the patched result, not with the patch file. That is
    // why the patch's own digest is refused here and kResultSha1 lets the later steps go on.
    m->rom_patch_expected_sha1 = kPatchSha1;
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "This executable was built for a different patch release.");
    m->rom_patch_expected_sha1 = kResultSha1;

    const std::string name = cache_name(".sfc");
    // A directory cannot be opened as a file for writing, so occupying the temporary name makes
    // the write fail.
    fs::create_directory(name + ".tmp");  // the temporary cannot be written
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "Could not write the patched-ROM cache.");
    EXPECT_FALSE(fs::exists(name));
    fs::remove(name + ".tmp");

    // Here the write succeeds but the move fails, because a file cannot replace a directory. The
    // temporary must be cleaned up and the prepared path left empty.
    fs::create_directory(name);  // the final name cannot be replaced
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "Could not publish the patched-ROM cache.");
    EXPECT_FALSE(fs::exists(name + ".tmp"));
    EXPECT_STREQ(m->prepared_rom_path, "");

    // This is shorter than a header and an end marker together, so applying it fails. The
    // directory at the final name is still there, but the patch is rejected before publishing is
    // tried.
    write_text(patch, "PATCH\x00\x00");
    EXPECT_EQ(launcher_model_prepare_rom_patch(m.get()), 0);
    EXPECT_STREQ(m->rom_patch_message, "Patch rejected: wrong source, invalid data, or checksum failure.");
}

TEST_F(PatchedRom, Msu1CopyIsWrittenBesideTheRomAndSelected) {
    const std::string msu_patch = (dir.path() / "msu1.ips").string();
    write_text(msu_patch, text(kPatch));
    m->msu1_offered = true;
    m->msu1_patch_path = msu_patch.c_str();
    // Being offered is not enough: without a pending offer the call must not write a file.
    launcher_model_apply_msu1_patch(m.get());  // no offer pending: nothing
    EXPECT_FALSE(fs::exists(dir.path() / "game.msu1.sfc"));

    // Loading the ROM raises the offer only when its CRC is the one the build
    // expects (CRC-32 of "abcdef" is 4B8E39EF).
    m->has_expected_crc32 = true;
    m->expected_crc32 = 0x12345678u;
    launcher_model_set_rom(m.get(), rom.c_str());
    EXPECT_FALSE(m->msu1_offer_pending);
    // Loading the same file again with the matching checksum raises the offer, so the comparison
    // is made on each load.
    m->expected_crc32 = 0x4B8E39EFu;
    launcher_model_set_rom(m.get(), rom.c_str());
    ASSERT_TRUE(m->msu1_offer_pending);
    launcher_model_apply_msu1_patch(m.get());
    // The copy takes the ROM's name with .msu1 put before the extension, and the player's own file
    // stays as it was.
    EXPECT_EQ(read_file(dir.path() / "game.msu1.sfc"), "aXYdef");
    EXPECT_EQ(read_file(rom), "abcdef");
    EXPECT_TRUE(m->msu1_offer_handled);
    // The model now points to the copy, so the copy is what the following steps use as the ROM.
    EXPECT_EQ(fs::path(m->rom_path).filename(), "game.msu1.sfc");
    // An offer once handled is not raised again by a later load.
    launcher_model_set_rom(m.get(), rom.c_str());
    EXPECT_FALSE(m->msu1_offer_pending);
}

}  // namespace
