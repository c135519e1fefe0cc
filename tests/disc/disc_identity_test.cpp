// Disc identification: the fixture cue set against independent digests, cooked images, serial
// and CRC rules, descriptor probing, netplay requirements, boot serials and regions.

#include "disc/disc_identity.h"

#include "disc/disc_content_digest.h"
#include "disc_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_test;
using TessaryV4::DiscIdentity;
using TessaryV4::identify_disc;
using TessaryV4::NetplayDiscExpect;

// SHA-256 of a text, computed by the independent checker.
std::string python_sha256_of_text(const fs::path& scratch, const std::string& text) {
    // The text goes through a file because the checker takes a path. The bytes are written in
    // binary mode, so newlines reach the hash unchanged.
    write_file(scratch, text);
    return checker("text-sha256", scratch)["sha256"];
}

// Rebuilds the text whose SHA-256 is the track-table fingerprint. One track and a lead-out of 100
// give "tessary-toc-v1", "tracks=1", "leadout=100" and the track line, each ended by a newline,
// the last one included. A change to a single byte here changes every fingerprint the tests
// expect.
std::string toc_text(const std::vector<std::string>& track_lines, uint32_t leadout) {
    std::string t = "tessary-toc-v1\ntracks=" + std::to_string(track_lines.size()) +
                    "\nleadout=" + std::to_string(leadout) + "\n";
    for (const auto& l : track_lines) t += l + "\n";
    return t;
}

TEST(DiscIdentity, FixtureCueSetMatchesIndependentDigests) {
    ScratchDir dir;
    Fixture f = build_fixture(dir.path(), true, false);
    const auto digest = checker("digest", f.disc.bin_path);
    // The checker fills "error" only when the script exits with a failure, and the streamed text
    // is evaluated only when the assertion fails.
    ASSERT_EQ(digest.count("sha256"), 1u) << digest.at("error");

    // The track table follows from the files: the data track, then the
    // audio file whose first 150 sectors are track 2's INDEX 00 pregap.
    const uint32_t data = f.disc.data_sectors;
    // Sectors count from 0 and the audio file follows the data track directly, so the sum of both
    // lengths is the first sector after the disc's content.
    const uint32_t leadout = data + f.disc.cdda_sectors;
    // In a track line, a=1 marks audio, start is the INDEX 01 sector and pregap the INDEX 00
    // sector. With 200 data sectors, track 2 would read start=350 and pregap=200. Track 1 has no
    // pregap of its own, so both its values are 0.
    const std::string fp = python_sha256_of_text(
        dir / "toc.txt", toc_text({"t=1,a=0,start=0,pregap=0", "t=2,a=1,start=" + std::to_string(data + 150) +
                                                                   ",pregap=" + std::to_string(data)},
                                  leadout));
    ASSERT_EQ(fp.size(), 64u);

    // Every requirement is filled in, so netplay_ok below is true only if the sheet, track count,
    // lead-out and fingerprint are all accepted together.
    NetplayDiscExpect expect;
    expect.require_full_cue = true;
    expect.track_count = 2;
    expect.check_leadout = true;
    expect.leadout_lba = leadout;
    expect.toc_fingerprint = fp;

    // The checker prints the CRC as hexadecimal text, hence base 16.
    const uint32_t crc = static_cast<uint32_t>(std::stoul(digest.at("crc32"), nullptr, 16));
    // Choosing the sheet or its data track must give the same identity; the one field that differs
    // is promoted_to_cue.
    for (const std::string& chosen : {f.disc.cue_path, f.disc.bin_path}) {
        SCOPED_TRACE(chosen);
        // After the path come the expected serial, the expected CRC, whether to compare the CRC,
        // whether to compute it, and the optional netplay requirements.
        const DiscIdentity id = identify_disc(chosen, "SCES-00001", crc, true, true, &expect);
        EXPECT_TRUE(id.opened);
        EXPECT_TRUE(id.iso_header);
        EXPECT_EQ(id.volume_id, "MY DISC");
        EXPECT_EQ(id.serial, "SCES-00001");
        EXPECT_EQ(id.region, "PAL");
        EXPECT_TRUE(id.has_expected_serial);
        EXPECT_TRUE(id.serial_matches);
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc32, crc);  // the data-track file only
        EXPECT_TRUE(id.crc_matches);
        EXPECT_TRUE(id.from_cue);
        // True only for the .bin, which had to be exchanged for its sheet; the .cue was already
        // the sheet.
        EXPECT_EQ(id.promoted_to_cue, chosen == f.disc.bin_path);
        EXPECT_TRUE(id.toc_mounted);
        EXPECT_EQ(id.track_count, 2);
        EXPECT_EQ(id.leadout_lba, leadout);
        EXPECT_EQ(id.toc_fingerprint, fp);
        EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
        EXPECT_EQ(id.error, "");
    }

    std::string hex;
    std::string error;
    // The checker was given the .bin path, yet its digest must hold for each file of the set,
    // because all three choices lead to the same sheet and so to the same content.
    EXPECT_TRUE(TessaryV4::disc_content_sha256(f.disc.cue_path, hex, &error)) << error;
    EXPECT_EQ(hex, digest.at("sha256"));
    EXPECT_TRUE(TessaryV4::disc_content_sha256(f.disc.bin_path, hex, &error)) << error;
    EXPECT_EQ(hex, digest.at("sha256"));
    EXPECT_TRUE(TessaryV4::disc_content_sha256(f.disc.cdda_path, hex, &error)) << error;
    EXPECT_EQ(hex, digest.at("sha256"));  // the audio track promotes to the same sheet
}

TEST(DiscIdentity, CookedImage) {
    ScratchDir dir;
    Fixture f = build_fixture(dir.path(), false, true);
    const auto digest = checker("digest", f.disc.iso_path);
    // A cooked image stores just the 2048 user bytes of each sector, so the file size gives the
    // sector count. With a single track starting at 0, that count is also the lead-out.
    const uint32_t sectors = static_cast<uint32_t>(fs::file_size(f.disc.iso_path) / 2048);
    const std::string fp =
        python_sha256_of_text(dir / "toc.txt", toc_text({"t=1,a=0,start=0,pregap=0"}, sectors));

    // Compute without compare: the CRC is filled in and reported, but crc_matches stays false
    // because no comparison was asked for.
    const DiscIdentity id = identify_disc(f.disc.iso_path, "", 0, false, true, nullptr);
    EXPECT_TRUE(id.opened && id.iso_header);
    EXPECT_EQ(id.serial, "SCES-00001");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_FALSE(id.from_cue);
    EXPECT_EQ(id.track_count, 1);
    EXPECT_EQ(id.leadout_lba, sectors);
    EXPECT_EQ(id.toc_fingerprint, fp);
    EXPECT_EQ(id.crc32, static_cast<uint32_t>(std::stoul(digest.at("crc32"), nullptr, 16)));
    EXPECT_FALSE(id.verify_crc || id.crc_matches);
}

TEST(DiscIdentity, SerialRulesAndCrcRequests) {
    ScratchDir dir;
    mkdisc::DiscSpec spec;
    // The boot file has a plain name, so the boot line yields no serial and the expected serial
    // has to be searched for in the disc's data.
    spec.files.push_back({"SYSTEM.CNF", text_bytes("BOOT = cdrom:PSX.EXE;1\r\n"), false});
    spec.files.push_back({"PSX.EXE", tiny_exe(), false});
    // The one place where the serial occurs, as file contents in the underscore-and-dot form.
    // "scus-12345" is found here because it is also searched for as SCUS_123.45.
    spec.files.push_back({"NOTES.TXT", text_bytes("made from SCUS_123.45 sources"), false});
    mkdisc::WrittenDisc disc;
    std::string error;
    ASSERT_TRUE(mkdisc::write_disc(spec, (dir / "psx").string(), disc, error)) << error;

    // The region comes from the expected serial's prefix even when that serial is not on the disc.
    // With no expected serial and none found, it stays empty.
    struct Case {
        const char* expected;
        bool matches;
        const char* region;
    } cases[] = {
        {"scus-12345", true, "NTSC-U"},   // lower case, found in file-name form
        {"SCUS12345", false, "NTSC-U"},   // nine characters: only its own form is searched
        {"SLPS-99999", false, "NTSC-J"},  // absent; the region still follows it
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Compare without compute: the request is recorded in verify_crc, but with no CRC computed
        // there is nothing to match.
        const DiscIdentity id = identify_disc(disc.bin_path, c.expected, 0, true, false, nullptr);
        EXPECT_EQ(id.serial, "");  // cdrom:PSX.EXE;1 is too short for a serial
        EXPECT_EQ(id.serial_matches, c.matches);
        EXPECT_EQ(id.region, c.region);
        EXPECT_TRUE(id.verify_crc);
        EXPECT_FALSE(id.crc_computed);
        EXPECT_FALSE(id.crc_matches);
    }
    const auto digest = checker("digest", disc.bin_path);
    const uint32_t crc = static_cast<uint32_t>(std::stoul(digest.at("crc32"), nullptr, 16));
    EXPECT_TRUE(identify_disc(disc.bin_path, "", crc, true, true, nullptr).crc_matches);
    // Flipping the lowest bit gives a value that is certain to differ from the real CRC.
    EXPECT_FALSE(identify_disc(disc.bin_path, "", crc ^ 1, true, true, nullptr).crc_matches);
}

// The volume descriptor is sector 16. In a cooked image it starts at 16 * 2048 = 32768; in a raw
// one at 16 * 2352 + 24 = 37656, past the sync, header and subheader. A location is probed only if
// 2048 bytes fit after it, so the file needs 34816 bytes for the first and 39704 for the second.
// The sizes below sit exactly at those limits or one byte under them.
TEST(DiscIdentity, DescriptorIsProbedOnlyWhereTheFileIsLargeEnough) {
    ScratchDir dir;
    // Start of an ISO9660 primary volume descriptor: type 1, the identifier CD001 and version 1.
    const uint8_t sig[7] = {1, 'C', 'D', '0', '0', '1', 1};
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t sig_at;
        bool found;
    } cases[] = {
        {"cooked_only.bin", 39703, 32768, true},  // too short for the raw location
        {"raw_only.bin", 39703, 37656, false},    // the raw location is not probed
        {"raw.bin", 39704, 37656, true},
        {"short.bin", 34815, 32768, false},  // neither location is probed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All other bytes are zero, so a header can be found only at the one offset where the
        // signature is copied.
        std::vector<uint8_t> bytes(c.size, 0);
        std::memcpy(bytes.data() + c.sig_at, sig, 7);
        write_file(dir / c.name, bytes);
        const DiscIdentity id = identify_disc(dir / c.name, "SLES-01234", 0, false, false, nullptr);
        EXPECT_TRUE(id.opened);
        EXPECT_EQ(id.iso_header, c.found);
        EXPECT_EQ(id.region, "PAL");  // no serial on the disc: the expected one decides
        if (!c.found) {
            EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
        }
    }
}

TEST(DiscIdentity, NetplayRequirements) {
    ScratchDir dir;
    // A missing image: nothing mounts, nothing opens.
    NetplayDiscExpect any;
    DiscIdentity id = identify_disc(dir / "gone.bin", "", 0, false, false, &any);
    EXPECT_FALSE(id.toc_mounted);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file.");
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");

    // A cue set that falls back to its first track file.
    Fixture f = build_fixture(dir.path(), true, false);
    // The first file exists and the second does not. The image can still open through game.bin,
    // but a bare data track is not the full sheet that the requirement asks for.
    write_file(dir / "broken.cue",
               "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE \"gone.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    NetplayDiscExpect full;
    full.require_full_cue = true;
    id = identify_disc(dir / "broken.cue", "", 0, false, false, &full);
    EXPECT_TRUE(id.fell_back);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

    // Identified once without requirements; the cases below apply theirs to copies. The mount is
    // asserted because they take the lead-out and fingerprint from this result.
    id = identify_disc(f.disc.cue_path, "", 0, false, false, nullptr);
    ASSERT_TRUE(id.toc_mounted);
    // The initialisers follow the order require_full_cue, track_count, check_leadout, leadout_lba,
    // toc_fingerprint. A track count of 0 and an empty fingerprint ask for nothing, and the
    // lead-out counts only with its flag set. Each refused case meets the requirements checked
    // before its own, so the message names the intended one: the disc has 2 tracks, so 3 fails on
    // the count, while 2 with lead-out 7 gets as far as the lead-out.
    struct Case {
        NetplayDiscExpect expect;
        bool ok;
        std::string message;
    } cases[] = {
        {{false, 0, false, 0, ""}, true, ""},
        {{false, 3, false, 0, ""},
         false,
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {{false, 2, true, 7, ""},
         false,
         "Disc lead-out LBA " + std::to_string(id.leadout_lba) + " != required 7."},
        {{true, 2, true, id.leadout_lba, std::string(64, 'a')},
         false,
         "Disc TOC fingerprint does not match this build's required dump."},
        {{true, 2, true, id.leadout_lba, id.toc_fingerprint}, true, ""},
    };
    for (const Case& c : cases) {
        DiscIdentity copy = id;
        // Stale values show that both fields are written each time: a pass has to set the flag and
        // also empty the message.
        copy.netplay_ok = false;
        copy.netplay_message = "stale";
        TessaryV4::apply_netplay_disc_expect(copy, c.expect);
        EXPECT_EQ(copy.netplay_ok, c.ok) << c.message;
        EXPECT_EQ(copy.netplay_message, c.message);
    }
}

TEST(DiscIdentity, BootSerialScanAndRegions) {
    // The serial is read from the last path component after "cdrom:", in either letter case and
    // with either slash. ABCD_123.45 becomes ABCD-12345: the underscore turns into a dash and the
    // dot is dropped. A name that does not fit, such as SHORT, does not end the scan, so a later
    // "cdrom:" can still supply the serial. The first four characters must be letters, which rules
    // out 1234_567.89.
    struct Case {
        const char* text;
        const char* serial;
    } cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345"},
        {"BOOT=cdrom:\\\\GAME\\\\ABCD_123.45;1", "ABCD-12345"},
        {"BOOT = cdrom:PSX.EXE;1", ""},
        {"boot = CDROM:/slus_001.23", "SLUS-00123"},
        {"cdrom:\\SHORT;1 then cdrom:\\SCPS_100.01;1", "SCPS-10001"},
        {"cdrom:", ""},
        {"cdrom:\\1234_567.89;1", ""},
    };
    for (const Case& c : cases) {
        const std::string s = c.text;
        // The vector holds the characters without a terminating zero, so for "cdrom:" the data
        // ends right after the colon and the scan has to stop there.
        EXPECT_EQ(TessaryV4::scan_boot_serial(std::vector<uint8_t>(s.begin(), s.end())), c.serial) << c.text;
    }
    // The prefix alone decides: "slus" works in lower case and without a number. An unknown prefix
    // such as ABCD, or one cut short such as SCU, gives an empty region.
    struct Region {
        const char* serial;
        const char* region;
    } regions[] = {
        {"SCUS-94900", "NTSC-U"}, {"slus", "NTSC-U"}, {"LSP9-00000", "NTSC-U"}, {"SCES-00001", "PAL"},
        {"SLES", "PAL"},          {"SCED-1", "PAL"},  {"SLED", "PAL"},          {"SCPS", "NTSC-J"},
        {"SLPS", "NTSC-J"},       {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"},       {"ESPM", "NTSC-J"},
        {"ABCD-12345", ""},       {"SCU", ""},
    };
    for (const Region& r : regions) EXPECT_EQ(TessaryV4::region_from_serial(r.serial), r.region) << r.serial;
}

}  // namespace
