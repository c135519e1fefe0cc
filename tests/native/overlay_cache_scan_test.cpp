// The overlay cache scan and the lazy manifest index over real shared
// libraries built by the test build (ABI 35 and a stale ABI 34): the ABI
// sweep and its marker, the other-build warning, the inventory, lookups by
// address, loadability against RAM, and the refusal of folders others can
// write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/core_harness.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_fixture.h"
#include "native/overlay_cache_names.h"
#include "psx_memory.h"

namespace {

using namespace overlay_test;

// Builds small caches from real shared libraries and text manifests, scans them, and reads the
// resulting index through its query functions. A scan turns module files into cache entries and
// their manifests into function records, which lookups then find by physical address. Whether a
// record may be loaded is decided later, against the current contents of RAM. The index, the last
// message and the list of loaded paths are shared state, so the fixture resets the index and the
// list around each test, and the checks follow the scan they belong to.
TEST_F(CacheTest, ModuleExportsAreWhatTheLoaderLooksFor) {
    std::string cmd = "nm -D --defined-only " + module_lib(35);
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // pclose returns the exit status of nm, so a missing tool or library fails here instead of
    // looking like missing exports.
    ASSERT_EQ(pclose(p), 0) << cmd;
    // The leading space and trailing newline make each search match a whole symbol at the end of
    // an nm line, so a longer name with the same beginning does not pass.
    for (const char *name : {" overlay_abi\n", " overlay_init\n", " overlay_flush_cycles\n",
                             " func_80010000\n", " func_80010040\n"})
        EXPECT_NE(out.find(name), std::string::npos) << name << " missing from\n" << out;
}

TEST_F(CacheTest, StaleAbiLeavesTheIndexUntilReplaced) {
    const std::string dir = tag_dir();
    const std::string good = place(dir, "00010000_1A2B3C4D", 35, functions(0x80010000u, 2));
    const std::string stale = place(dir, "00020000_00000001", 34, functions(0x80020000u, 1));
    // The marker name holds the ABI in hexadecimal: 0x23 is 35.
    const std::string marker = dir + "/.abi_00000023.ok";

    scan_cache_dir();
    ASSERT_EQ(overlay_cache_entry_count(), 1);
    EXPECT_EQ(std::string(overlay_cache_entry(0)->path), good);
    EXPECT_EQ(overlay_cache_entry(0)->tier, 2);
    EXPECT_EQ(overlay_cache_entry(0)->region, 0x10000u);
    EXPECT_EQ(overlay_cache_entry(0)->tag, 0x1A2B3C4Du);
    // A rejected module leaves the index but stays on disk. As one was rejected, no marker is
    // written, and the next scan sweeps the folder again.
    EXPECT_TRUE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "abi preflight: rejected 1 stale DLL(s), kept 1 in " + dir);

    place(dir, "00020000_00000001", 35, functions(0x80020000u, 1));
    scan_cache_dir();
    // The second scan runs without a reset, so a count of 2 also shows that the module found
    // before is not entered twice.
    EXPECT_EQ(overlay_cache_entry_count(), 2);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_GE(overlay_lazy_find(0x20000u), 0);

    // With the marker present a stale module is no longer swept.
    place(dir, "00030000_00000001", 34, functions(0x80030000u, 1));
    scan_cache_dir();
    // The ABI 34 module is counted because the marker stands for the whole folder, not for the
    // files that were in it when it was written.
    EXPECT_EQ(overlay_cache_entry_count(), 3);
}

TEST_F(CacheTest, SameNameInBothTiersIsTwoEntries) {
    place(tag_dir("gcc"), "00010000_1A2B3C4D", 35, functions(0x80010000u, 1));
    place(tag_dir("tcc"), "00010000_1A2B3C4D", 35, functions(0x80010000u, 1));
    scan_cache_dir();
    ASSERT_EQ(overlay_cache_entry_count(), 2);
    // The gcc tier is 2 and the tcc tier is 1, so the sum checks both without depending on the
    // order of the entries.
    EXPECT_EQ(overlay_cache_entry(0)->tier + overlay_cache_entry(1)->tier, 3);
}

TEST_F(CacheTest, WarnsWhenOnlyAnotherBuildHasModules) {
    const std::string other = root + "/GAME/gcc/linux-x64/cg18_00000000_gc00000000_f0";
    make_private_dirs(other);
    place(other, "00010000_1A2B3C4D", 35, functions(0x80010000u, 1));
    scan_cache_dir();
    EXPECT_EQ(overlay_cache_entry_count(), 0);
    char running[64];
    overlay_cache_tag_name(running, sizeof running, kConfigHash);
    const std::string msg = overlay_loader_last_msg();
    // A search limited to position 0 returns 0 just when the message starts with this text, which
    // leaves the rest of the wording free.
    EXPECT_EQ(msg.rfind("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + std::string(running) +
                            " but shards exist under gcc/cg18_00000000_gc00000000_f0.",
                        0),
              0u)
        << msg;
}

TEST_F(CacheTest, InventoryListsEveryModuleWhenAsked) {
    const std::string dir = tag_dir();
    const std::string path = place(dir, "00010000_1A2B3C4D", 35, functions(0x80010000u, 2));
    // A .resident file with the module's base name is what adds "BIOS-resident" to its inventory
    // line; the second module has none.
    write_text(dir + "/00010000_1A2B3C4D.resident", "tessary bios resident shard v1\n");
    // The S line must name the segment of the folder, here 0 for seg-kuseg, or the manifest would
    // not be indexed.
    place(tag_dir("gcc", "/seg-kuseg"), "00040000_00000002_0000abcd", 35,
          "S 00000000\n" + functions(0x00040000u, 1));

    // The value "0" counts as off, so being set is not enough to turn the listing on.
    setenv("PSX_OVERLAY_CACHE_INVENTORY", "0", 1);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    overlay_cache_reset();
    setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("] 00010000_1A2B3C4D.dll (region=0x00010000, functions=2, BIOS-resident)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("] 00040000_00000002_0000abcd.dll (region=0x00040000, functions=1)\n"),
              std::string::npos)
        << err;
}

TEST_F(CacheTest, LazyIndexFindsEveryCachedFunction) {
    const std::string dir = tag_dir();
    place(dir, "00010000_00000001", 35, functions(0x80010000u, 300));
    place(dir, "00100000_00000002", 35, functions(0x80100000u, 200));
    place(tag_dir("gcc", "/seg-kseg1"), "00180000_00000003", 35, "S A0000000\n" + functions(0xA0180000u, 50));
    scan_cache_dir();
    ASSERT_EQ(overlay_cache_entry_count(), 3);
    // The three manifests add up to 300 + 200 + 50 = 550 records.
    EXPECT_EQ(overlay_lazy_record_count(), 550);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
    struct Block {
        uint32_t first;
        int count;
        uint32_t region;
    };
    for (Block b : {Block{0x10000u, 300, 0x10000u}, Block{0x100000u, 200, 0x100000u},
                    Block{0x180000u, 50, 0x180000u}}) {
        for (int i = 0; i < b.count; ++i) {
            uint32_t phys = b.first + 0x40u * uint32_t(i);
            int r = overlay_lazy_find(phys);
            ASSERT_GE(r, 0) << std::hex << phys;
            // Lookups take physical addresses while a record may keep its segment bits, so the
            // mask is needed: 0xA0180000 compares as 0x00180000.
            EXPECT_EQ(overlay_lazy_record(r)->entry.address & 0x1FFFFFFFu, phys);
            EXPECT_EQ(overlay_cache_entry(overlay_lazy_record(r)->cache_index)->region, b.region);
            EXPECT_EQ(overlay_exact_entry_bit(phys), 1);
            // The bit marks entry points alone; the next instruction of the same function has
            // none.
            EXPECT_EQ(overlay_exact_entry_bit(phys + 4), 0);
        }
    }
    // 0x10020 lies inside the first function's range of 0x40 bytes, but a lookup needs the exact
    // start.
    EXPECT_EQ(overlay_lazy_find(0x10020u), -1);
    // Pages link the records whose ranges touch them.
    int n = 0;
    for (int l = overlay_lazy_page_head(0x10); l >= 0; l = overlay_lazy_link_next(l)) ++n;
    // Page 0x10 covers 0x10000 to 0x10FFF, and 0x1000 / 0x40 gives 64 records, although the module
    // has 300.
    EXPECT_EQ(n, 64);
}

TEST_F(CacheTest, SegmentOfTheManifestMustMatchItsFolder) {
    const std::string dir = tag_dir();
    place(dir, "00010000_00000001", 35, "S A0000000\n" + functions(0xA0010000u, 1));
    scan_cache_dir();
    ASSERT_EQ(overlay_cache_entry_count(), 1);
    // The module keeps its cache entry, but its manifest is dropped whole, so no address leads to
    // it.
    EXPECT_EQ(overlay_cache_entry(0)->manifest_indexed, 0);
    EXPECT_EQ(overlay_lazy_record_count(), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "manifest " + dir +
                  "/00010000_00000001.ranges names segment 0xA0000000, its "
                  "directory 0x80000000 -- left to the interpreter");
}

TEST_F(CacheTest, LoadableOnlyWhileRamHoldsTheCode) {
    const uint32_t code[4] = {0x24420001u, 0x24420002u, 0x03E00008u, 0};
    std::memcpy(memory_get_ram_ptr() + 0x10000, code, sizeof code);
    // The inner call returns the starting value of zlib's checksum. The result goes into the F
    // line and covers the same 16 bytes that the R line gives as hexadecimal 10.
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(code), sizeof code);
    char manifest[128];
    snprintf(manifest, sizeof manifest, "F 80010000 %08lX\nR 80010000 10\n", crc);
    const std::string path = place(tag_dir(), "00010000_1A2B3C4D", 35, manifest);
    scan_cache_dir();
    int r = overlay_lazy_find(0x10000u);
    ASSERT_GE(r, 0);
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10000u, 1), 1);
    // The address may lie anywhere in the range, not just at the entry: 0x10008 passes, while
    // 0x10010, the first byte after the range, is refused below.
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10008u, 1), 1);
    // With a last argument of 1 the second argument has to match, so 0x20000 fails; with 0 the
    // same call passes.
    EXPECT_EQ(lazy_is_loadable(r, 0x20000u, 0x80000000u, 0x10000u, 1), 0);
    EXPECT_EQ(lazy_is_loadable(r, 0x20000u, 0x80000000u, 0x10000u, 0), 1);
    // The segment must match even though the physical address is the same.
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0xA0000000u, 0x10000u, 1), 0);
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10010u, 1), 0);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x10000u, 0x1A2B3C4Du), 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x10000u, 0x1A2B3C4Eu), 0);

    // A guest store into the watched page changes the generation sum.
    psx_write_word(0x80010004u, 0x24420003u);
    // The second word now ends in 3 instead of 2, so the checksum of the range no longer fits the
    // manifest.
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10000u, 1), 0);
    EXPECT_EQ(overlay_lazy_record(r)->match_state, 1);
    EXPECT_EQ(overlay_loader_has_cached_crc(0x10000u, 0x1A2B3C4Du), 0);
    psx_write_word(0x80010004u, 0x24420002u);
    // A mismatch is not final: putting the old word back makes the record loadable again.
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10000u, 1), 1);

    // A module whose path is listed as loaded is not offered a second time, even while RAM still
    // matches.
    overlay_loaded_paths_add(path.c_str());
    EXPECT_EQ(lazy_is_loadable(r, 0x10000u, 0x80000000u, 0x10000u, 1), 0);
}

TEST_F(CacheTest, FoldersOthersCanWriteAreNotLoaded) {
    const std::string dir = tag_dir();
    place(dir, "00010000_1A2B3C4D", 35, functions(0x80010000u, 1));
    // The folder's owner stays the same, so the mode alone causes the refusal.
    chmod(dir.c_str(), 0777);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(overlay_cache_entry_count(), 0);
    EXPECT_NE(err.find("tessary: overlay cache: " + dir + " is not owned by you or root, or others can write it"),
              std::string::npos)
        << err;
    // A refused folder gets no marker, so its modules still face the ABI sweep once the folder is
    // accepted.
    EXPECT_FALSE(fs::exists(dir + "/.abi_00000023.ok"));

    // A parent folder open to others refuses the whole chain below it.
    chmod(dir.c_str(), 0700);
    const std::string game = root + "/GAME";
    // Mode 0770 opens the folder to the group alone, and that is already enough to refuse it.
    chmod(game.c_str(), 0770);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(overlay_cache_entry_count(), 0);
    // Each step undoes its change before the next one, so that each refusal has a single cause.
    chmod(game.c_str(), 0700);

    // A module file others can write is not loaded and leaves the index.
    chmod((dir + "/00010000_1A2B3C4D.dll").c_str(), 0666);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(overlay_cache_entry_count(), 0);
    EXPECT_NE(err.find("00010000_1A2B3C4D.dll is not a file owned by you or root and closed to others"),
              std::string::npos)
        << err;

    // A symbolic link in the chain is refused too.
    chmod((dir + "/00010000_1A2B3C4D.dll").c_str(), 0644);
    const std::string real_game = root + "/REAL";
    // The folder is moved and linked back under its old name, so contents and modes stay the same
    // and the link is the one difference.
    fs::rename(game, real_game);
    fs::create_directory_symlink(real_game, game);
    testing::internal::CaptureStderr();
    scan_cache_dir();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(overlay_cache_entry_count(), 0);
    // This removes the link itself, not the folder it points to, which is then moved back.
    fs::remove(game);
    fs::rename(real_game, game);

    // Closed to others, the chain is trusted when its owner is this user
    // or root (a system-wide install); another user's folder is not.
    scan_cache_dir();
    // With everything restored the module is found again, which shows that the zero counts above
    // came from the changes and not from a broken cache.
    EXPECT_EQ(overlay_cache_entry_count(), 1);
    overlay_cache_reset();
    // Giving a folder to another owner normally needs root, so this part is skipped for ordinary
    // users.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        testing::internal::CaptureStderr();
        scan_cache_dir();
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(overlay_cache_entry_count(), 0);
        EXPECT_NE(err.find(dir + " is not owned by you or root"), std::string::npos) << err;
        ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    }
}

}  // namespace
