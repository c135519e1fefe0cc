// The BIOS of a run: another spelling of the same model found by its token, the refusal that names
// the image and the accepted ones, a retail image prepared once through the native module builder
// (a double), the built-in image beside the program, and a netplay match's agreed BIOS.

#include "host/host_bios_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "bios_module_double.h"
#include "disc/bios_rom_scan.h"
#include "e2e_util.h"
#include "host_test_util.h"
#include "netplay/lobby_session_bios.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

using e2e::kBootRom;

// 512 KiB that no backend runs; Python's zlib.crc32 of it is 6C0811E4.
constexpr std::uint32_t kStrangeCrc = 0x6C0811E4u;
std::string strange_image() {
    std::string bytes(524288, '\0');
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 24);
    return bytes;
}

std::string mismatch(const std::string& accepted) {
    return "BIOS Mismatch: That BIOS (524288 bytes, CRC32 6C0811E4) is not an image this build was compiled "
           "from.\n\nThis build accepts: " +
           accepted + "\n\nThe compiled-in code would execute against mismatched data and crash.\n";
}

struct BiosChoice : testing::Test {
    void SetUp() override { forget(); }
    void TearDown() override { forget(); }
    static void forget() {
        psx_bios_registry_reset_for_tests();
        bios_module_double::reset();
        s_openbios_allowed = true;
        g_lnch_session_bios[0] = '\0';
    }
    ScratchDir dir;
};

TEST_F(BiosChoice, AnotherSpellingOfTheSameModelIsFoundByItsToken) {
    struct Token {
        const char* file;
        const char* token;
    } tokens[] = {{"SCPH-1001.BIN", "1001"}, {"scph1001.bin", "SCPH1001"}, {"bios.rom", "BIOS"}};
    for (const Token& t : tokens) EXPECT_EQ(TessaryV4::bios_model_token(t.file), t.token) << t.file;

    const fs::path named = dir / "bios" / "SCPH-1001.BIN";
    write_file(dir / "bios" / "scph-1001.rom", "x");
    EXPECT_EQ(resolve_bios_path(named.c_str(), nullptr), dir / "bios" / "scph-1001.rom");
    // Token SCPH1001 is another model: the name stays as given.
    fs::remove(dir / "bios" / "scph-1001.rom");
    write_file(dir / "bios" / "scph1001.rom", "x");
    EXPECT_EQ(resolve_bios_path(named.c_str(), nullptr), named);
    EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
}

TEST_F(BiosChoice, AnImageNoBackendRunsIsRefusedNamingWhatIsAccepted) {
    write_file(dir / "strange.bin", strange_image());
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime((dir / "strange.bin").c_str(), nullptr, true), fs::path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), mismatch("OPENBIOS (512 KB)"));

    // A copy of the built-in image anywhere runs the built-in backend.
    fs::copy_file(kBootRom, dir / "copy.bin");
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime((dir / "copy.bin").c_str(), nullptr, true), dir / "copy.bin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_bios_active, psx_bios_bundled());
}

TEST_F(BiosChoice, AKnownRetailImageIsPreparedOnceAndThenRuns) {
    auto& modules = bios_module_double::state();
    modules.supported = true;
    modules.known_crc = kStrangeCrc;
    const fs::path image = dir / "SCPH1001.BIN";
    write_file(image, strange_image());

    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(image.c_str(), nullptr, true), image);
    // The session's own check (before the memory map loads it) finds the
    // module built.
    EXPECT_TRUE(validate_bios_for_launch(image));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Preparing your BIOS: SCPH-1001 is not part of this build, so it will be compiled from your own "
        "image now. This happens once and can take a minute; the game starts when it finishes.\n");
    EXPECT_EQ(modules.acquired, 1);
    ASSERT_NE(psx_bios_active, nullptr);
    EXPECT_STREQ(psx_bios_active->image->image_id, "SCPH-1001");
    // A registered module's own name takes the place of its label.
    EXPECT_EQ(
        bios_accepted_images(),
        "OPENBIOS (512 KB), SCPH-1001 (512 KB), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, "
        "built on first use), SCPH-5552 (512 KB, built on first use)");
}

TEST_F(BiosChoice, AModuleThatCannotBeBuiltFallsBackToTheBuiltInWhenAllowed) {
    auto& modules = bios_module_double::state();
    modules.supported = true;
    modules.known_crc = kStrangeCrc;
    modules.build_fails = true;
    const fs::path image = dir / "SCPH1001.BIN";
    write_file(image, strange_image());
    const std::string not_prepared =
        "BIOS Not Prepared: Could not build a backend for this BIOS: the toolchain beside the executable is "
        "missing\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled "
        "OpenBIOS.\n";

    // The test program lives in the build tree's tests folder: the built-in
    // image is the build's own, one folder up.
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(image.c_str(), nullptr, true), kBootRom);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Preparing your BIOS: SCPH-1001 is not part of this build, so it will be compiled from your own "
        "image now. This happens once and can take a minute; the game starts when it finishes.\n" +
            not_prepared);
    EXPECT_EQ(psx_bios_active, psx_bios_bundled());
    EXPECT_EQ(
        bios_accepted_images(),
        "OPENBIOS (512 KB), SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), "
        "SCPH-5501 (512 KB, built on first use), SCPH-5552 (512 KB, built on first use)");

    s_openbios_allowed = false;
    modules.cached = true;  // no notice this time
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime(image.c_str(), nullptr, true), fs::path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), not_prepared);
}

TEST_F(BiosChoice, TheBuiltInImageBesideTheProgramAndNothingElse) {
    // Outside the build tree, so that the build's own image is not above it.
    ScratchDir outside(true);
    host_test::install_program(outside.path());
    const fs::path disc = host_test::make_quick_disc(outside.path());
    // A build that runs only its built-in BIOS never reads bios.cfg.
    write_file(outside / "strange.bin", strange_image());
    write_file(outside / "bios.cfg", "strange.bin\n");

    auto r = host_test::run_program(outside.path(), {"--headless", "--disc", disc.string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.output.find("Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled "
                      "image is missing or does not match.\n\nExpected next to the executable:\n"
                      "bios/openbios.bin\n\nReinstall or rebuild.\ntessary: no BIOS selected; exiting.\n"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("BIOS Mismatch"), std::string::npos) << r.output;

    host_test::install_boot_rom(outside / "bios" / "openbios.bin");
    r = host_test::run_program(outside.path(), {"--headless", "--disc", disc.string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(
        r.output.find("tessary runtime: loading BIOS from " + (outside / "bios" / "openbios.bin").string()),
        std::string::npos)
        << r.output;
}

TEST_F(BiosChoice, AMatchAgreedBiosIsFoundByItsToken) {
    // A selectable backend for the strange image, as a retail module is.
    static PsxBiosImage retail{};
    retail.size = 524288;
    retail.crc32 = kStrangeCrc;
    retail.image_id = "SCPH1001";
    static PsxBiosBackend backend{};
    backend.image = &retail;
    psx_bios_register(&backend);
    write_file(dir / "retail.bin", strange_image());
    fs::copy_file(kBootRom, dir / "open.bin");

    struct Case {
        const char* token;
        std::uint32_t crc;
        fs::path current;
        bool handled;
        fs::path out;
        const char* name;
    } cases[] = {
        {"", 0, dir / "retail.bin", false, "before", nullptr},
        {"scph5501", 0, dir / "retail.bin", false, "before", nullptr},
        {"openbios", 0, dir / "retail.bin", true, "", nullptr},
        {"scph1001", 0, dir / "retail.bin", true, dir / "retail.bin", "SCPH1001"},
        {"scph1001", kStrangeCrc, dir / "retail.bin", true, dir / "retail.bin", "SCPH1001"},
        {"scph1001", 0x12345678u, dir / "retail.bin", true, "", nullptr},
        // The built-in image is no retail image.
        {"scph1001", 0, dir / "open.bin", true, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + c.current.filename().string());
        std::snprintf(g_lnch_session_bios, sizeof g_lnch_session_bios, "%s", c.token);
        g_lnch_session_bios_crc = c.crc;
        fs::path out = "before";
        const char* name = "stale";
        EXPECT_EQ(resolve_match_session_bios_path(c.crc, c.current, "", nullptr, &out, &name), c.handled);
        EXPECT_EQ(out, c.out);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
}

}  // namespace
