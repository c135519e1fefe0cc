// The plan's disc as the drive reads it: sector patches (overlays, raw and
// user writes, guards), sectors and CD-DA tracks appended by plugins, and
// replaced files, on discs made by the fixture-disc writer, genisoimage and
// truncate; expected bytes come from the image files and Python.
#include "mods/mod_disc.h"
#include "mod_disc_test_util.h"
#include "common/command_output.h"
#include "common/temp_dir.h"
#include "disc/iso_reader.h"
#include "disc/iso_reader_c.h"
#include "disc_writer.h"
#include "mods/mod_hooks.h"
#include "mods/mod_hooks_detail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
namespace detail = mod_runtime_detail;

using mod_disc_test::pattern;

using mod_disc_test::write_bytes;

// The buffer starts zero-filled and the stream state isn't examined, so bytes beyond the end of
// the file come back as zeros, not as an error. Offsets are plain file offsets: callers do the
// sector arithmetic, for instance 5 * 2352 + 24 for the user data of LBA 5 in a raw image.
Bytes read_range(const fs::path& path, std::uint64_t at, std::size_t n) {
    Bytes out(n);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    return out;
}

// A disc made by the fixture writer: FILE.BIN of 5000 bytes on raw Mode 2
// sectors, optionally with a CD-DA track.
mkdisc::WrittenDisc raw_disc(const fs::path& dir, bool cdda = false) {
    mkdisc::DiscSpec spec;
    // 5000 bytes take three sectors of 2048, the last holding 904. The cooked image gets the same
    // size and seed, so one set of expectations serves both.
    spec.files.push_back({"FILE.BIN", pattern(5000, 7)});
    if (cdda) spec.cdda_pcm = pattern(2352 * 300, 9);
    mkdisc::WrittenDisc disc;
    std::string error;
    EXPECT_TRUE(mkdisc::write_disc(spec, (dir / "game").string(), disc, error)) << error;
    return disc;
}

// The same file on a cooked image made by genisoimage.
fs::path cooked_disc(const fs::path& dir) {
    // genisoimage takes a directory, so the file goes into a subdirectory of its own and the image
    // is written next to it, not into the tree being packed.
    fs::create_directories(dir / "tree");
    write_bytes(dir / "tree" / "FILE.BIN", pattern(5000, 7));
    const fs::path iso = dir / "cooked.iso";
    EXPECT_EQ(std::system(
                  ("genisoimage -quiet -o '" + iso.string() + "' '" + (dir / "tree").string() + "'").c_str()),
              0);
    return iso;
}

// Fixture around the mod runtime's process-wide state. Because detail::state() outlives each test,
// it is cleared both before and after a case. A test normally calls commit() first, to install a
// plan and open the disc, then either enables the patches or runs activate(), and reads back
// through user() and raw().
struct ModDiscTest : ::testing::Test {
    void SetUp() override {
        mod_attach_machine_hooks();
        reset();
    }
    void TearDown() override {
        reset();
        if (handle) iso_close(handle);
    }
    static void reset() { mod_disc_test::reset_disc_state(); }
    // Commits `plan` for `disc` and mounts the disc in the drive.
    void commit(ModResolution plan, const fs::path& disc) {
        // The index is built from the plan stored in the state, so the move has to come before
        // build_disc_index. Patches stay disabled here, which lets a test look at the stock disc
        // first. The handle is overwritten without being closed: a test that commits twice must
        // close the old one itself.
        detail::RuntimeMods& mods = detail::state();
        plan.ok = true;
        if (plan.fingerprint.empty()) plan.fingerprint = std::string(64, 'a');
        mods.plan = std::move(plan);
        detail::build_disc_index(mods);
        mods.initialized = true;
        mods.stock_disc_path = disc;
        handle = iso_open(disc.string().c_str());
        // A fatal assertion leaves only this helper; the calling test carries on with a null
        // handle.
        ASSERT_NE(handle, nullptr);
    }
    // Runs `fn` as the activation of a plugin owning `resources`.
    template <typename Fn>
    void activate(std::vector<ModResolution::Resource> resources, Fn fn) {
        // Replaces the plan's plugins and resources but keeps its writes and overlays. The
        // resources are stamped with the same package and feature as the plugin, which makes them
        // its own.
        detail::RuntimeMods& mods = detail::state();
        mods.plan.plugins = {ModResolution::Plugin{"test.disc", "pkg", "feat"}};
        for (auto& r : resources) {
            r.package_id = "pkg";
            r.feature_id = "feat";
        }
        mods.plan.resources = std::move(resources);
        // This points into the plugins vector, so fn must not change the plan's plugin list. The
        // pointer is cleared once fn returns.
        mod_hooks_detail::context().plugin = &mods.plan.plugins[0];
        mods.activating = true;
        fn();
        mods.activating = false;
        mod_hooks_detail::context().plugin = nullptr;
        // Set directly, so that what fn appended shows up in drive reads without a call to
        // mod_runtime_enable_disc_patches().
        mods.disc_patches_enabled = true;
    }
    // One cooked sector through the drive. A failed read is reported with its LBA and yields the
    // buffer as the call left it, so later comparisons in the test still run.
    Bytes user(std::uint32_t lba) {
        Bytes out(2048);
        EXPECT_EQ(iso_read_sector(handle, lba, out.data(), 2048), 1) << lba;
        return out;
    }
    Bytes raw(std::uint32_t lba) {
        Bytes out(2352);
        EXPECT_EQ(iso_read_raw_sector(handle, lba, out.data(), 2352), 1) << lba;
        return out;
    }
    IsoHandle handle = nullptr;
};

ModResolution::Resource resource(const std::string& id, Bytes bytes) {
    ModResolution::Resource r;
    r.id = id;
    r.sha256 = std::string(64, '0');
    r.data = std::make_shared<const Bytes>(std::move(bytes));
    return r;
}

// The package and feature names matter to the guard test, whose expected message starts with
// "pkg/feat". The address counts bytes in the target's own space: LBA 3 starts at 6144 for
// disc_user and at 7056 for disc_raw.
ModResolution::Write disc_write(ModPatchTarget target, std::uint64_t address, Bytes expected, Bytes replace) {
    ModResolution::Write w;
    w.target = target;
    w.address = address;
    w.expected = std::move(expected);
    w.replace = std::move(replace);
    w.package_id = "pkg";
    w.feature_id = "feat";
    return w;
}

// Mixes one overlay with raw and user writes and compares both views of the disc with a model. A
// raw Mode 2 sector holds its user data from byte 24 on, so user byte n must appear at raw byte 24
// + n.
TEST_F(ModDiscTest, UserOverlayCoversThreeSectorsAndRawReadsAddTheUserLevel) {
    test_common::TempDir tmp("mod-disc");
    const mkdisc::WrittenDisc disc = raw_disc(tmp.path());
    const fs::path bin = disc.bin_path;
    const Bytes payload = pattern(5000, 11);
    ModResolution plan;
    ModResolution::Overlay o;
    o.target = ModPatchTarget::disc_user;
    o.offset = 1000;
    o.payload = payload;
    plan.overlays.push_back(o);
    // LBA 3: a raw write in the ECC area (sector byte 2300), a user write
    // at user byte 10 and a sparse user write at 100 whose middle byte is
    // not its own.
    const std::uint64_t raw3 = 3ull * 2352;
    const std::uint64_t user3 = 3ull * 2048;
    const Bytes stock_raw3 = read_range(bin, raw3, 2352);
    // Raw byte 2300 lies behind the user data, which ends at 24 + 2048 = 2072. This write can
    // therefore be seen only in the raw view.
    plan.writes.push_back(disc_write(ModPatchTarget::disc_raw, raw3 + 2300,
                                     Bytes(stock_raw3.begin() + 2300, stock_raw3.begin() + 2302),
                                     {0xAA, 0xBB}));
    // The guard bytes come from the raw sector: user bytes 10 and 11 are raw bytes 34 and 35.
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, user3 + 10,
                                     Bytes(stock_raw3.begin() + 34, stock_raw3.begin() + 36), {0x12, 0x34}));
    ModResolution::Write sparse =
        disc_write(ModPatchTarget::disc_user, user3 + 100,
                   Bytes(stock_raw3.begin() + 124, stock_raw3.begin() + 127), {9, 9, 9});
    // The fields take the place of the contiguous replacement, with offsets relative to the
    // write's address. The guard still spans all three bytes, so user byte 101 is checked but must
    // keep its stock value.
    sparse.replace.clear();
    sparse.fields.push_back({0, {0x55}});
    sparse.fields.push_back({2, {0x66}});
    plan.writes.push_back(sparse);
    commit(plan, disc.cue_path);

    // Before the disc is marked mounted the drive reads the stock disc.
    EXPECT_EQ(user(1), read_range(bin, 2352 + 24, 2048));
    mod_runtime_enable_disc_patches();

    // Model: stock user bytes with the payload laid over user bytes
    // 1000..5999.
    for (std::uint32_t lba = 0; lba < 4; ++lba) {
        Bytes want = read_range(bin, lba * 2352ull + 24, 2048);
        for (std::uint64_t b = 0; b < 2048; ++b) {
            const std::uint64_t at = lba * 2048ull + b;
            if (at >= 1000 && at < 6000) want[b] = payload[at - 1000];
        }
        if (lba == 3) {
            want[10] = 0x12;
            want[11] = 0x34;
            want[100] = 0x55;
            want[102] = 0x66;
        }
        EXPECT_EQ(user(lba), want) << "LBA " << lba;
    }
    // Bytes touched: 1000..2047 of LBA 0, all of LBA 1, 0..1903 of LBA 2.
    const Bytes u0 = user(0), u2 = user(2);
    EXPECT_EQ(Bytes(u0.begin(), u0.begin() + 1000), read_range(bin, 24, 1000));
    // Shows that the payload really differs from the stock bytes here; otherwise the comparisons
    // with the model could pass with no overlay applied.
    EXPECT_NE(Bytes(u0.begin() + 1000, u0.end()), read_range(bin, 24 + 1000, 1048));
    EXPECT_EQ(Bytes(u2.begin() + 1904, u2.end()), read_range(bin, 2 * 2352 + 24 + 1904, 144));

    const Bytes r3 = raw(3);
    EXPECT_EQ(r3[2300], 0xAA);
    EXPECT_EQ(r3[2301], 0xBB);
    EXPECT_EQ(r3[24 + 10], 0x12);
    EXPECT_EQ(r3[24 + 100], 0x55);
    EXPECT_EQ(r3[24 + 101], stock_raw3[124]);
    const Bytes r1 = raw(1);
    // LBA 1 starts at user byte 2048, which is payload byte 2048 - 1000 = 1048, and takes 2048
    // bytes up to 3096.
    EXPECT_EQ(Bytes(r1.begin() + 24, r1.begin() + 24 + 2048),
              Bytes(payload.begin() + 1048, payload.begin() + 3096));
}

// Guards are checked when a sector is read. One mismatch must drop the other writes of that sector
// too, and turn the whole plan off, not just the offending write.
TEST_F(ModDiscTest, AFailedGuardRejectsThePlanForTheRestOfTheSession) {
    test_common::TempDir tmp("mod-disc");
    const mkdisc::WrittenDisc disc = raw_disc(tmp.path());
    const Bytes stock = read_range(disc.bin_path, 5 * 2352ull + 24, 2048);
    ModResolution plan;
    plan.fingerprint = std::string(64, 'c');
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 5 * 2048 + 4, {stock[4]}, {Bytes{0x01}}));
    // Flipping all bits of the stock byte gives an expected value that cannot match, whatever the
    // pattern holds.
    plan.writes.push_back(disc_write(ModPatchTarget::disc_user, 5 * 2048 + 40,
                                     {static_cast<std::uint8_t>(stock[40] ^ 0xFF)}, {0x02}));
    // A write crossing into the next sector is never checked or applied.
    plan.writes.push_back(
        disc_write(ModPatchTarget::disc_user, 4 * 2048 + 2046, {0xEE, 0xEE, 0xEE}, {1, 2, 3}));

    std::string why;
    // The check made ahead of mounting names the failing write by LBA and by byte within the
    // sector: 5 * 2048 + 40 becomes 5+40.
    EXPECT_FALSE(detail::disc_write_guards_match(plan, disc.cue_path, &why));
    EXPECT_EQ(why, "pkg/feat: disc write guard does not match the disc at LBA 5+40");

    commit(plan, disc.cue_path);
    mod_runtime_enable_disc_patches();
    // Read ahead of LBA 5, while the plan is still in force. Stock bytes here mean that the
    // crossing write was skipped, not that the plan was already rejected.
    EXPECT_EQ(user(4), read_range(disc.bin_path, 4 * 2352ull + 24, 2048));
    ::testing::internal::CaptureStderr();
    const Bytes first = user(5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessary: disc mod plan " + std::string(64, 'c') +
                       " rejected at LBA 5+40 (expected-byte guard failed; disc overlay disabled)\n");
    EXPECT_EQ(first, stock);  // neither write of the sector applied
    EXPECT_TRUE(detail::state().disc_plan_rejected);
    std::uint8_t out[2048];
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc.cue_path));
    // No write touches LBA 0, yet the effective read is refused as well, because the rejection
    // holds for the disc as a whole.
    EXPECT_FALSE(read_effective_user_sector(reader, 0, out));
}

// The check ahead of mounting covers only writes it can compare with the stock image. Other
// targets and sectors beyond the image must not make it fail.
TEST_F(ModDiscTest, InstallationRefusesAPlanWhoseGuardsMissTheStockDisc) {
    test_common::TempDir tmp("mod-disc");
    const fs::path iso = cooked_disc(tmp.path());
    const Bytes stock = read_range(iso, 16 * 2048, 8);
    struct Case {
        ModResolution::Write write;
        bool ok;
    } cases[] = {
        {disc_write(ModPatchTarget::disc_user, 16 * 2048, Bytes(stock.begin(), stock.begin() + 6), {0, 0}),
         true},
        {disc_write(ModPatchTarget::disc_user, 16 * 2048 + 1, {'X'}, {'Y'}), false},
        // Past the image: left to the per-read check of appended sectors.
        {disc_write(ModPatchTarget::disc_user, 900000ull * 2048, {1}, {2}), true},
        {disc_write(ModPatchTarget::main_exe, 16, {1}, {2}), true},
    };
    // Each case gets a plan of its own, so one write's verdict cannot hide another's.
    for (const Case& c : cases) {
        ModResolution plan;
        plan.writes.push_back(c.write);
        std::string why;
        EXPECT_EQ(detail::disc_write_guards_match(plan, iso, &why), c.ok) << why;
    }
}

// Appended sectors must follow the image without a gap, carry a proper raw header and stop at the
// highest address a disc can express. The image is made by truncate, so its 300000 sectors need
// not be written out.
TEST_F(ModDiscTest, ExtentsFollowTheImageUpToTheLastAddressableSector) {
    test_common::TempDir tmp("mod-disc");
    const fs::path iso = tmp.path() / "big.iso";
    ASSERT_EQ(
        std::system(("truncate -s " + std::to_string(300000ull * 2048) + " '" + iso.string() + "'").c_str()),
        0);
    // Each 2336-byte record is a raw Mode 2 sector without its 16 bytes of sync and header: 8
    // subheader bytes, 2048 of user data, then 280 bytes of EDC and ECC. The user data is filled
    // with the record's index, so a sector read back tells which record it came from.
    Bytes records(150 * 2336);
    for (std::size_t i = 0; i < 150; ++i) {
        std::uint8_t* r = records.data() + i * 2336;
        r[2] = r[6] = 0x08;
        std::memset(r + 8, static_cast<int>(i), 2048);
        r[2056] = 0xE0;
    }
    Bytes bad = records;
    // The subheader is stored twice, as bytes 0..3 and 4..7. Changing byte 5 of the second record
    // makes it disagree with byte 1, so an append of two records has to be refused.
    bad[2336 + 5] = 0x01;
    commit(ModResolution{}, iso);
    ASSERT_EQ(iso_sector_count(handle), 300000u);

    // Nonzero starting values show that a refused call really writes 0 to its output.
    std::uint32_t lba = 7, lba2 = 7, lba3 = 7;
    activate({resource("ext", records), resource("bad", bad)}, [&] {
        EXPECT_EQ(psx_mod_append_disc_extent("bad", 0, 2, &lba), 0);
        EXPECT_EQ(lba, 0u);
        // Starting at record 50 plus one byte, 100 records would end one byte past the resource.
        EXPECT_EQ(psx_mod_append_disc_extent("ext", 2336 * 50 + 1, 100, &lba), 0);
        EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 100, &lba), 1);
        EXPECT_EQ(psx_mod_append_disc_extent("ext", 2336 * 100, 50, &lba2), 1);
    });
    EXPECT_EQ(lba, 300000u);
    EXPECT_EQ(lba2, 300100u);
    EXPECT_EQ(detail::state().extent_start, 300000u);
    EXPECT_EQ(psx_mod_append_disc_extent("ext", 0, 1, &lba3), 0) << "outside activation";

    EXPECT_EQ(iso_sector_count(handle), 300150u);
    EXPECT_EQ(iso_track_count(handle), 2);
    EXPECT_EQ(iso_track_start_lba(handle, 2), 300000u);
    const Bytes r = raw(300000);
    const Bytes sync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 12), sync);
    // The header address is BCD minutes, seconds and frames, 150 frames ahead of the LBA: 300000 +
    // 150 = 300150 frames, at 75 a second 4002 seconds, so 66:42:00. The last byte is the mode, 2.
    EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 16), (Bytes{0x66, 0x42, 0x00, 0x02}));
    EXPECT_EQ(Bytes(r.begin() + 16, r.end()), Bytes(records.begin(), records.begin() + 2336));
    // The second extent began at record 100, so its 50th sector carries fill value 149.
    EXPECT_EQ(user(300149), Bytes(2048, 149));

    // The last extent may end at 449850 and no further: 149 extents of
    // 1000 sectors reach 449000, then 851 more are refused and 850 fit.
    detail::clear_disc_additions(detail::state());
    // The limit comes from the address format: 449849 + 150 = 449999 frames is 99:59:74, the last
    // value that two-digit minutes can hold.
    Bytes block(1000ull * 2336);
    for (std::size_t i = 0; i < 1000; ++i) block[i * 2336 + 2] = block[i * 2336 + 6] = 0x08;
    activate({resource("block", std::move(block))}, [&] {
        for (int i = 0; i < 149; ++i) ASSERT_EQ(psx_mod_append_disc_extent("block", 0, 1000, &lba), 1);
        EXPECT_EQ(psx_mod_append_disc_extent("block", 0, 851, &lba), 0);
        EXPECT_EQ(psx_mod_append_disc_extent("block", 0, 850, &lba), 1);
    });
    EXPECT_EQ(lba, 449000u);
    EXPECT_EQ(iso_sector_count(handle), 449850u);
}

// CD-DA tracks get an LBA numbering separate from the data image's. Some sectors come from a
// plugin's PCM, while others refer back to audio on the disc itself.
TEST_F(ModDiscTest, CddaTracksFormTheirOwnLayout) {
    test_common::TempDir tmp("mod-disc");
    const mkdisc::WrittenDisc disc = raw_disc(tmp.path(), true);
    const Bytes pcm = pattern(2352 * 1000, 3);
    commit(ModResolution{}, disc.cue_path);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(disc.cue_path));
    const std::uint32_t audio_start = reader.TrackStartLBA(2);

    // The first two entries are valid and the third names an absent resource. The call must take
    // all tracks or none, and zero the outputs of the valid ones too.
    PSXModCddaTrack bad[3] = {{"pcm", 0, 1000, 0}, {nullptr, 0, 0, 2}, {"missing", 0, 10, 0}};
    PSXModCddaTrack good[2] = {{"pcm", 0, 1000, 0}, {nullptr, 0, 0, 2}};
    std::uint32_t starts[3] = {9, 9, 9}, counts[3] = {9, 9, 9};
    activate({resource("pcm", pcm)}, [&] {
        EXPECT_EQ(psx_mod_append_cdda_tracks(bad, 3, starts, counts), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[i] + counts[i], 0u);
        EXPECT_TRUE(detail::state().audio_tracks.empty());
        EXPECT_EQ(psx_mod_append_cdda_tracks(good, 2, starts, counts), 1);
    });
    // Track 2 is the last on the disc, so its length runs up to the end of the image.
    const std::uint32_t replay = reader.GetSectorCount() - audio_start;
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(counts[0], 1000u);
    EXPECT_EQ(starts[1], 1150u);
    EXPECT_EQ(counts[1], replay);
    EXPECT_EQ(iso_cdda_track_count(handle), 3);
    // Index 0 gives the end of the layout: 150 + 1000 + the replayed length. Track 1 starts at 0,
    // and the appended tracks are numbers 2 and 3.
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 0), 1150u + replay);
    EXPECT_EQ(iso_cdda_track_start_lba(handle, 1), 0u);
    EXPECT_EQ(iso_cdda_track_is_audio(handle, 2), 1);

    Bytes out(2352);
    std::uint32_t image_lba = 0;
    EXPECT_EQ(mod_runtime_read_cdda_sector(151, out.data(), 2352, &image_lba), 1);
    EXPECT_EQ(out, Bytes(pcm.begin() + 2352, pcm.begin() + 4704));
    // For a replayed sector the result is 2 and image_lba says where the audio lies: 1155 is 5
    // past the track's start at 1150, so image sector audio_start + 5. The drive's own read of
    // 1155 then has to deliver those bytes.
    EXPECT_EQ(mod_runtime_read_cdda_sector(1155, out.data(), 2352, &image_lba), 2);
    EXPECT_EQ(image_lba, audio_start + 5);
    EXPECT_EQ(iso_read_cdda_sector(handle, 1155, out.data(), 2352), 1);
    Bytes direct(2352);
    ASSERT_TRUE(reader.ReadRawSector(audio_start + 5, direct.data()));
    EXPECT_EQ(out, direct);

    detail::state().disc_patches_enabled = false;
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0);
}

// Python's ECMA-130 EDC of bytes 0..2055 of each 2336-byte record.
std::string python_edcs(const Bytes& records) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    const fs::path p = fs::temp_directory_path() / ("mod-disc-edc-" + std::to_string(getpid()));
    write_bytes(p, records);
    const std::string out = test_common::command_output(
        "python3 -c \"import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "def edc(b):\n"
        "  c=0\n"
        "  for x in b:\n"
        "    c^=x\n"
        "    for _ in range(8): c=(c>>1)^(0xD8018001 if c&1 else 0)\n"
        "  return c\n"
        "print(' '.join('%08x'%edc(d[i:i+2056]) for i in range(0,len(d),2336)),end='')\" '" +
        p.string() + "'");
    fs::remove(p);
    return out;
}

// Replacing a file appends its new bytes behind the image and repoints its directory record. The
// test follows that from several sides, the drive, the mod readers and the stored records, on a
// cooked and on a raw image.
TEST_F(ModDiscTest, AReplacedFileIsReadBackThroughTheDriveAndTheModReaders) {
    test_common::TempDir tmp("mod-disc");
    const Bytes fresh = pattern(5000, 21);
    struct Image {
        const char* name;
        fs::path disc;
    } images[] = {{"cooked", cooked_disc(tmp.path())}, {"raw", raw_disc(tmp.path()).cue_path}};
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        reset();
        // The second image is mounted by the same test, and commit() would otherwise lose the
        // first handle.
        if (handle) iso_close(handle);
        commit(ModResolution{}, image.disc);
        const std::uint32_t end = iso_sector_count(handle);
        std::uint32_t lba = 0, refused = 5;
        activate({}, [&] {
            EXPECT_EQ(psx_mod_replace_disc_file("NOPE.BIN", fresh.data(), 5000, &refused), 0);
            EXPECT_EQ(refused, 0u);
            EXPECT_EQ(psx_mod_replace_disc_file("/", fresh.data(), 5000, &refused), 0);
            EXPECT_EQ(psx_mod_replace_disc_file("file.bin", fresh.data(), 0, &refused), 0);
            EXPECT_EQ(psx_mod_replace_disc_file("file.bin", fresh.data(), 5000, &lba), 1);
        });
        ASSERT_EQ(lba, end);
        ASSERT_EQ(detail::state().extents.size(), 1u);
        EXPECT_EQ(detail::state().extents[0].count, 3u);
        EXPECT_EQ(iso_sector_count(handle), end + 3);

        // The drive finds the new bytes where the repointed record says.
        Bytes drive;
        for (std::uint32_t i = 0; i < 3; ++i) {
            const Bytes s = user(lba + i);
            drive.insert(drive.end(), s.begin(), s.end());
        }
        EXPECT_EQ(Bytes(drive.begin(), drive.begin() + 5000), fresh);
        // Three sectors hold 6144 bytes, so 1144 bytes of padding follow the 5000 and must be
        // zero.
        EXPECT_EQ(Bytes(drive.begin() + 5000, drive.end()), Bytes(1144, 0));

        std::uint32_t size = 0, at = 0;
        // A null buffer with capacity 0 asks for the size only. With a real buffer, one byte too
        // few is refused instead of giving a shortened read.
        EXPECT_EQ(psx_mod_read_disc_file("FILE.BIN", nullptr, 0, &size), 1);
        EXPECT_EQ(size, 5000u);
        Bytes buf(5000);
        EXPECT_EQ(psx_mod_read_disc_file("FILE.BIN", buf.data(), 4999, &size), 0);
        EXPECT_EQ(psx_mod_read_disc_file("FILE.BIN", buf.data(), 5000, &size), 1);
        EXPECT_EQ(buf, fresh);
        EXPECT_EQ(psx_mod_disc_file_extent("file.bin", &at, &size), 1);
        EXPECT_EQ(at, lba);

        Bytes sectors;
        std::string error;
        EXPECT_FALSE(mod_runtime_read_disc_file_sectors("FILE.BIN", 4096, sectors, at, size, &error));
        EXPECT_EQ(error, "FILE.BIN: unsupported size 5000");
        EXPECT_TRUE(mod_runtime_read_disc_file_sectors("FILE.BIN", 0, sectors, at, size, &error));
        // The sector reader returns whole sectors, padding included, which is why its result
        // equals the drive's bytes and not just the file's.
        EXPECT_EQ(sectors.size(), 6144u);
        EXPECT_EQ(sectors, drive);

        const Bytes records(detail::state().extents[0].sectors,
                            detail::state().extents[0].sectors + 3 * 2336);
        std::string ours;
        for (int i = 0; i < 3; ++i) {
            char hex[12];
            const std::uint8_t* e = records.data() + i * 2336 + 2056;
            // The EDC is stored low byte first, while Python prints it as a number, so the four
            // bytes are printed from last to first.
            std::snprintf(hex, sizeof hex, "%s%02x%02x%02x%02x", i ? " " : "", e[3], e[2], e[1], e[0]);
            ours += hex;
        }
        EXPECT_EQ(ours, python_edcs(records));
    }
}

// A path is looked up on the effective disc: any letter case and either
// separator, never through a file, never with the version suffix that only
// the records carry; a malformed record is fatal once the walk reaches it.
TEST_F(ModDiscTest, PathLookupOnTheEffectiveDisc) {
    test_common::TempDir tmp("mod-disc");
    fs::create_directories(tmp.path() / "tree" / "SUB");
    write_bytes(tmp.path() / "tree" / "FILE.BIN", pattern(5000, 7));
    write_bytes(tmp.path() / "tree" / "SUB" / "INNER.BIN", pattern(300, 8));
    const fs::path iso = tmp.path() / "sub.iso";
    ASSERT_EQ(std::system(("genisoimage -quiet -o '" + iso.string() + "' '" + (tmp.path() / "tree").string() +
                           "'")
                              .c_str()),
              0);

    // INNER.BIN alone fails because a bare name is searched only in the root, and SUB fails
    // because a directory is not a file.
    const struct {
        const char* path;
        std::uint32_t size;  // 0: not found
    } cases[] = {
        {"FILE.BIN", 5000},       {"file.Bin", 5000},       {"FILE.BIN;1", 0},
        {"SUB/INNER.BIN", 300},   {"\\sub\\inner.bin", 300}, {"//SUB//INNER.BIN/", 300},
        {"FILE.BIN/INNER.BIN", 0}, {"INNER.BIN", 0},         {"SUB", 0},
    };
    commit(ModResolution{}, iso);
    for (const auto& c : cases) {
        std::uint32_t lba = 0, size = 0;
        EXPECT_EQ(psx_mod_disc_file_extent(c.path, &lba, &size), c.size != 0) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
    }

    // The root directory's records as stored: ".", "..", FILE.BIN;1, SUB.
    const Bytes pvd = read_range(iso, 16 * 2048, 2048);
    // The root directory's record sits at byte 156 of the volume descriptor; its extent is the
    // little-endian word 2 bytes in.
    const std::uint32_t root = pvd[158] | pvd[159] << 8 | pvd[160] << 16 | pvd[161] << 24;
    const Bytes dir = read_range(iso, root * 2048ull, 2048);
    // The first byte of a record is its length, so the length of "." is also the offset of "..".
    // The walk adds lengths until it meets a zero, comparing the name length at byte 32 and the
    // name from byte 33.
    std::uint64_t parent = dir[0], sub = 0;
    for (std::uint64_t at = 0; at < 2048 && dir[at] != 0; at += dir[at])
        if (dir[at + 32] == 3 && std::memcmp(&dir[at + 33], "SUB", 3) == 0) sub = at;
    ASSERT_NE(sub, 0u);

    // A record of length 20 stops the lookup only when it comes before the
    // wanted entry.
    for (const std::uint64_t bad : {parent, sub}) {
        reset();
        ModResolution plan;
        ModResolution::Overlay o;
        o.target = ModPatchTarget::disc_user;
        o.offset = root * 2048ull + bad;
        // Only the length byte is overlaid. A record has 33 bytes ahead of its name, so 20 is too
        // short to be one.
        o.payload = {20};
        plan.overlays.push_back(o);
        iso_close(handle);
        handle = nullptr;
        // Patches aren't enabled for the drive here, yet the lookup has to see the overlay.
        commit(plan, iso);
        std::uint32_t lba = 0, size = 0;
        // FILE.BIN comes before SUB, so it is still found when SUB's record is the damaged one.
        // Damage to ".." comes before both and stops both lookups.
        EXPECT_EQ(psx_mod_disc_file_extent("FILE.BIN", &lba, &size), bad == sub ? 1 : 0) << bad;
        EXPECT_EQ(psx_mod_disc_file_extent("SUB/INNER.BIN", &lba, &size), 0) << bad;
    }
}

// The second replacement takes fresh sectors and redirects the same record. The 100 bytes of the
// first fill one sector, so the second starts one LBA later, and a single derived patch must
// remain, pointing at the newer data.
TEST_F(ModDiscTest, ReplacingTheSameFileTwiceRepointsOneRecord) {
    test_common::TempDir tmp("mod-disc");
    commit(ModResolution{}, cooked_disc(tmp.path()));
    const Bytes a = pattern(100, 1), b = pattern(3000, 2);
    std::uint32_t first = 0, second = 0;
    activate({}, [&] {
        EXPECT_EQ(psx_mod_replace_disc_file("FILE.BIN", a.data(), 100, &first), 1);
        EXPECT_EQ(psx_mod_replace_disc_file("FILE.BIN", b.data(), 3000, &second), 1);
    });
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(detail::state().derived_patches.size(), 1u);
    Bytes buf(3000);
    std::uint32_t size = 0;
    EXPECT_EQ(psx_mod_read_disc_file("FILE.BIN", buf.data(), 3000, &size), 1);
    EXPECT_EQ(buf, b);
}

}  // namespace
}  // namespace TessaryV4
