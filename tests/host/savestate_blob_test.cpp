// The state blob: a guest program interrupted, saved, disturbed and
// restored continues to its known results; every byte of the machine comes
// back; the layout read by an independent reader; the checker's reasons;
// and the reader's refusals of malformed or oversized blobs.

#include "savestate_test_util.h"

#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "core/ram_geometry.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "host/savestate_blob.h"
#include "psx_interrupts.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

#include <regex>

#include "platform/process.h"

using namespace savestate_test;

namespace {

// The sections of a raw capture, and of a file or compressed buffer saved
// with no disc in the drive (which ends with its checksum).
const char *kOrder = "1,2,3,4,5,6,7,8,9,10,11,12,13,15,16,14,18,21,20";
const char *kFileOrder = "1,2,3,4,5,6,7,8,9,10,11,12,13,15,16,14,18,21,20,24";

struct BlobTest : ::testing::Test {
    Machine m;
    core_test::GuestProgram prog;

    void SetUp() override {
        m.boot_all();
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
    }

    // Interprets from pc for at most n instructions; returns the next pc
    // (0 once the program has returned).
    uint32_t run(uint32_t pc, uint64_t n) {
        for (uint64_t i = 0; i < n && pc != 0; ++i) {
            uint32_t next;
            int r = exec_one_fetched(&m.cpu, pc, fetch_word(pc), &next);
            if (r) {
                pc = m.cpu.pc;
                m.cpu.pc = 0;
            } else {
                pc = next;
            }
        }
        return pc;
    }

    // Pokes every device and the CPU record away from the saved state.
    void disturb() {
        for (int i = 1; i < 32; ++i) m.cpu.gpr[i] ^= 0x5A5A0000u + uint32_t(i);
        m.cpu.hi = 0x11111111u;
        m.cpu.lo = 0x22222222u;
        m.cpu.gte_data[5] = 0x1234u;
        m.cpu.gte_ctrl[7] = 0x7777u;
        m.cpu.ld_credit[3] = 2;
        m.cpu.hilo_ready_cycle = psx_get_cycle_count() + 40;
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t a = 0x100000; a < 0x100400; ++a) ram[a] = uint8_t(a * 13);
        std::memset(memory_get_scratchpad_ptr(), 0xEE, 64);
        std::vector<uint16_t> px(64 * 32, 0x7C1F);
        gr_vram_transfer_in(100, 200, 64, 32, px.data());
        std::memset(spu_get_ram_ptr() + 0x1000, 0x33, 256);
        i_mask = 0x7Fu;
        psx_irq_pending_refresh();
        g_psx_icache_tv[5] ^= 0x80000000u;
        timers_write(0x1F801108u, 0x0123u);              // counter 0 target
        timers_write(0x1F801114u, 0x0058u);              // counter 1 mode
        dma_write(0x1F8010F0u, 0x07654321u);             // DPCR
        dma_write(0x1F8010A0u, 0x00123450u);             // channel 2 base address
        spu_write(0x1F801D80u, 0x3FFFu);                 // main volume left
        gpu_write_gp1(0x08000001u);                      // display mode
        gpu_write_gp1(0x05000000u | (17u << 10) | 40u);  // display start
    }

    std::filesystem::path dir = scratch("blob");
};

TEST_F(BlobTest, GuestProgramResumesFromARestoreWithEveryByteBack) {
    uint32_t pc = run(prog.entry, 3000);
    ASSERT_NE(pc, 0u) << "the program ended before the save point";
    m.cpu.pc = pc;
    const std::vector<uint8_t> raw_before = capture(m.cpu, true);
    const std::vector<uint8_t> packed = capture(m.cpu, false);
    EXPECT_LT(packed.size(), raw_before.size() / 4);

    for (bool from_raw : {false, true}) {
        SCOPED_TRACE(from_raw ? "raw blob" : "compressed blob");
        // Run on and disturb everything, then restore.
        m.cpu.pc = 0;
        uint32_t later = run(pc, 20000);
        EXPECT_NE(later, pc);
        disturb();
        const std::vector<uint8_t> &blob = from_raw ? raw_before : packed;
        ASSERT_EQ(boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &m.cpu), 1);
        EXPECT_EQ(m.cpu.pc, pc);
        const std::vector<uint8_t> raw_after = capture(m.cpu, true);
        ASSERT_EQ(raw_after.size(), raw_before.size());
        for (auto &s : sections(raw_before))
            EXPECT_EQ(
                0, std::memcmp(raw_before.data() + s.payload, raw_after.data() + s.payload, size_t(s.length)))
                << "section " << s.id << " differs after the restore";
    }

    // The restored program runs to its known results.
    m.cpu.pc = 0;
    ASSERT_EQ(run(pc, 50000000), 0u);
    const uint32_t result = prog.symbol("result");
    const uint32_t want[9] = {0x600DC0DEu, 5050u, 3628800u, 142857u, 1u, 747u, 42u, 0u, 6765u};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(core_test::ram_word(result + 4u * uint32_t(i)), want[i]) << "result " << i;
}

// A CPU record whose Cause holds a software interrupt comes back with the
// block ends' gate up, so the next block end takes the whole check (which
// delivers it once SR enables it); a record without one takes the gate's
// bit down again.
TEST_F(BlobTest, RestoredSoftwareInterruptReachesTheBlockEndGate) {
    const uint32_t pc = run(prog.entry, 3000);
    ASSERT_NE(pc, 0u);
    m.cpu.pc = pc;
    psx_cop0_write_cause(&m.cpu, 0x200u);
    const std::vector<uint8_t> raised = capture(m.cpu, true);
    psx_cop0_write_cause(&m.cpu, 0);
    const std::vector<uint8_t> clear = capture(m.cpu, true);
    ASSERT_EQ(g_psx_irq_check_gate & PSX_IRQ_GATE_SOFTWARE, 0u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(boot_state_load_buffer(raised.data(), raised.size(), kBios, kEntry, &m.cpu), 1);
        EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] & 0x300u, 0x200u);
        EXPECT_NE(g_psx_irq_check_gate & PSX_IRQ_GATE_SOFTWARE, 0u) << "round " << round;
        ASSERT_EQ(boot_state_load_buffer(clear.data(), clear.size(), kBios, kEntry, &m.cpu), 1);
        EXPECT_EQ(g_psx_irq_check_gate & PSX_IRQ_GATE_SOFTWARE, 0u) << "round " << round;
    }
}

// A restore made from inside running code that has counted cycles it has not
// committed yet: the restored clock is the whole clock, so every section,
// the sound unit's position within its current sample too, comes back as
// saved (were the uncommitted cycles added, one copy of a match would mix
// its samples later than its peer).
TEST_F(BlobTest, RestoreFromInsideRunningCodeKeepsEveryDeviceOnTheRestoredClock) {
    uint32_t pc = run(prog.entry, 3000);
    ASSERT_NE(pc, 0u);
    // Saved 500 cycles into a sample of the sound unit.
    spu_catch_up();
    psx_cycle_count += 500;
    m.cpu.pc = pc;
    const std::vector<uint8_t> before = capture(m.cpu, true);
    m.cpu.pc = 0;
    run(pc, 20000);
    int32_t uncommitted = 300;
    g_psx_cyc_local_acc = &uncommitted;
    const int loaded = boot_state_load_buffer(before.data(), before.size(), kBios, kEntry, &m.cpu);
    g_psx_cyc_local_acc = nullptr;
    ASSERT_EQ(loaded, 1);
    const std::vector<uint8_t> after = capture(m.cpu, true);
    ASSERT_EQ(after.size(), before.size());
    for (auto &s : sections(before))
        EXPECT_EQ(0, std::memcmp(before.data() + s.payload, after.data() + s.payload, size_t(s.length)))
            << "section " << s.id << " differs after the restore";
}

// A restore puts back RAM from before a fixed-address text patch; the load
// re-arms translation, so the patch is written again at the next pass.
TEST_F(BlobTest, RestoreLetsTextPatchesApplyAgain) {
    const std::filesystem::path game = dir / "xlate_game";
    std::filesystem::create_directories(game / "translations");
    std::ofstream(game / "translations" / "sep.toml") << "[[msg_sep]]\naddr = 0x80120000\n";
    text_xlate_init(game.c_str(), "en");
    uint8_t *sep = memory_get_ram_ptr() + 0x120000;
    sep[0] = 0x40;
    sep[1] = 0x81;
    const std::vector<uint8_t> blob = capture(m.cpu, false);
    CPUState caller{};
    const auto next_pass = [&] {
        do text_xlate_on_dispatch(&caller, 0x80010000u);
        while ((text_xlate_detail::g_calls.load() - 1) % 512 != 0);
    };
    next_pass();
    ASSERT_EQ(sep[0], 0xFF);
    ASSERT_EQ(boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &m.cpu), 1);
    EXPECT_EQ(sep[0], 0x40);
    next_pass();
    EXPECT_EQ(sep[0], 0xFF);
    EXPECT_EQ(sep[1], 0xFF);
    text_xlate_detail::reset_for_test();
}

TEST_F(BlobTest, IndependentReaderAcceptsTheLayoutOfBothForms) {
    m.cpu.pc = prog.entry;
    for (bool raw : {false, true}) {
        auto blob = capture(m.cpu, raw);
        auto path = dir / (raw ? "raw.bin" : "packed.bin");
        write_bytes(path, blob);
        bool ok = false;
        std::string out = python_check(path, raw ? kOrder : kFileOrder, raw, &ok);
        EXPECT_TRUE(ok) << out;
        EXPECT_EQ(rd32(blob, 8), kBios);
        EXPECT_EQ(rd32(blob, 12), kEntry);
        EXPECT_EQ(rd32(blob, 32), boot_state_integrity_word());
    }
}

TEST_F(BlobTest, FileSaveIsReadByTheFileLoader) {
    m.cpu.pc = prog.entry;
    auto path = (dir / "a.pst").string();
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, path.c_str()), 1);
    bool ok = false;
    std::string out = python_check(path, kFileOrder, false, &ok);
    EXPECT_TRUE(ok) << out;
    memory_get_ram_ptr()[0x1234] ^= 0xFF;
    ASSERT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 1);
    auto blob = read_bytes(path);
    EXPECT_EQ(boot_state_load(nullptr, kBios, kEntry, &m.cpu), 0);
    write_bytes(dir / "short.pst", std::vector<uint8_t>(blob.begin(), blob.begin() + 20));
    testing::internal::CaptureStderr();
    EXPECT_EQ(boot_state_load((dir / "short.pst").c_str(), kBios, kEntry, &m.cpu), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("boot_state: reject — bad size 20 for"),
              std::string::npos);
}

// A slot file written before states named their disc and carried a
// checksum (version 9, no such sections): it still loads and the program
// it holds runs on to its known results.
TEST_F(BlobTest, OlderStateFileStillLoadsAndRunsOn) {
    const std::filesystem::path older =
        std::filesystem::path(TESSARY_FIXTURE_DIR) / "savestate" / "older_hello_v9.pst";
    auto blob = read_bytes(older);
    ASSERT_GT(blob.size(), 36u);
    ASSERT_EQ(rd32(blob, 4), 9u);
    disturb();
    ASSERT_EQ(boot_state_load(older.c_str(), kBios, kEntry, &m.cpu), 1);
    const uint32_t pc = m.cpu.pc;
    ASSERT_NE(pc, 0u);
    m.cpu.pc = 0;
    ASSERT_EQ(run(pc, 50000000), 0u);
    const uint32_t result = prog.symbol("result");
    const uint32_t want[9] = {0x600DC0DEu, 5050u, 3628800u, 142857u, 1u, 747u, 42u, 0u, 6765u};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(core_test::ram_word(result + 4u * uint32_t(i)), want[i]) << "result " << i;
}

std::string reasons(const std::vector<uint8_t> &b, uint32_t bios, uint32_t entry, int *result);

// A disc of the hello program made by mkdisc; `extra` adds a file, which
// changes the track table.
std::filesystem::path make_disc(const std::filesystem::path &dir, const std::string &stem,
                                const std::string &volume, bool extra = false) {
    PlatProcessOptions o;
    o.argv = {(std::filesystem::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(),
              "--out",
              (dir / stem).string(),
              "--volume-id",
              volume,
              "--exe",
              "HELLO.EXE=" + (std::filesystem::path(TESSARY_GUEST_DIR) / "hello.exe").string()};
    if (extra) {
        write_bytes(dir / "extra.bin", std::vector<uint8_t>(300000, 0x11));
        o.argv.push_back("--file");
        o.argv.push_back("EXTRA.BIN=" + (dir / "extra.bin").string());
    }
    o.timeout_ms = 60000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    EXPECT_TRUE(r.started && !r.timed_out && r.exit_code == 0) << r.output;
    return dir / (stem + ".cue");
}

// A slot file names the disc in the drive and loads only with that disc in
// it: another disc of the same layout (the discs of a set differ in their
// volume name), a disc of another layout or an empty drive refuse it with
// nothing changed. Raw captures, which never leave the program, name none.
TEST_F(BlobTest, FilesNameTheirDiscAndLoadOnlyOnIt) {
    const auto one = make_disc(dir, "one", "SKYREND_1"), two = make_disc(dir, "two", "SKYREND_2");
    const auto other = make_disc(dir, "other", "SKYREND_1", true);
    cdrom_init(one.c_str());
    m.cpu.pc = prog.entry;
    const std::string path = (dir / "disc.pst").string();
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, path.c_str()), 1);
    bool ok = false;
    std::string out = python_check(path, std::string(kOrder) + ",23,24", false, &ok);
    EXPECT_TRUE(ok) << out;
    const auto blob = read_bytes(path);
    const auto raw = capture(m.cpu, true);
    EXPECT_EQ(sections(raw).size(), 19u) << "a raw capture names no disc and carries no checksum";

    const std::regex other_disc("disc=[0-9A-F]{8}\\(want [0-9A-F]{8}\\)");
    int r;
    for (const auto &[disc, name] : {std::pair{two, "same layout, other volume"}, {other, "other layout"}}) {
        cdrom_init(disc.c_str());
        const std::string why = reasons(blob, kBios, kEntry, &r);
        EXPECT_TRUE(std::regex_match(why, other_disc)) << name << ": " << why;
        EXPECT_NE(why.substr(5, 8), why.substr(19, 8)) << name;
        EXPECT_EQ(r, 0) << name;
        std::memset(memory_get_ram_ptr(), 0x5C, 4096);
        testing::internal::CaptureStderr();
        EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 0) << name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "boot_state: reject — " + why + "\n") << name;
        EXPECT_STREQ(boot_state_last_refusal(), "saved from another disc") << name;
        EXPECT_EQ(memory_get_ram_ptr()[100], 0x5C) << name;
        // Raw captures are not held to a disc.
        EXPECT_EQ(boot_state_load_buffer_quiet(raw.data(), raw.size(), kBios, kEntry, &m.cpu), 1) << name;
    }
    cdrom_init("");  // no disc opens at an empty path: the drive is empty
    EXPECT_TRUE(
        std::regex_match(reasons(blob, kBios, kEntry, &r), std::regex("disc=[0-9A-F]{8}\\(want none\\)")));
    cdrom_init(one.c_str());
    EXPECT_EQ(reasons(blob, kBios, kEntry, &r), "");
    EXPECT_EQ(boot_state_load(path.c_str(), kBios, kEntry, &m.cpu), 1);
    EXPECT_STREQ(boot_state_last_refusal(), "");
    cdrom_init("");
}

// Any one bit changed in a slot file refuses it, with nothing changed:
// every bit of the payloads stored as they are (interrupts, cycle count,
// DMA, dirty RAM, CPU timing), every bit of the header (a version 9 read
// as 8 among them) and a bit of each compressed payload.
TEST_F(BlobTest, AnyBitChangedInAFileRefusesIt) {
    m.cpu.pc = prog.entry;
    const auto blob = capture(m.cpu, false);
    std::vector<size_t> bits;
    for (uint32_t id : {BS_SEC_IRQ, BS_SEC_CYCLES, BS_SEC_DMA, BS_SEC_DIRTY_RAM, BS_SEC_CPU_TIMING}) {
        const SectionRef s = find_section(blob, id);
        ASSERT_EQ(rd32(blob, s.head + 4), 0u) << "section " << id << " is stored as it is";
        for (size_t b = 0; b < s.length * 8; ++b) bits.push_back(s.payload * 8 + b);
    }
    for (size_t b = 0; b < 36 * 8; ++b) bits.push_back(b);
    for (const SectionRef &s : sections(blob))
        if (rd32(blob, s.head + 4) == 1) bits.push_back((s.payload + s.length / 2) * 8 + 3);
    std::memset(memory_get_ram_ptr(), 0x5C, 4096);
    size_t loaded = 0, not_damaged = 0;
    testing::internal::CaptureStderr();
    for (size_t bit : bits) {
        auto b = blob;
        b[bit / 8] ^= uint8_t(1u << (bit % 8));
        if (boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &m.cpu) != 0) ++loaded;
        if (std::string(boot_state_last_refusal()) != "the file is damaged") ++not_damaged;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, 0u) << "of " << bits.size() << " single-bit changes";
    EXPECT_EQ(not_damaged, 0u);
    EXPECT_EQ(memory_get_ram_ptr()[100], 0x5C);
    EXPECT_EQ(boot_state_load_buffer(blob.data(), blob.size(), kBios, kEntry, &m.cpu), 1);
}

// The checksum closes the blob: a checksum section that is not the last,
// not four bytes, or missing from a blob that names its disc refuses it.
TEST_F(BlobTest, MisplacedOrMissingChecksumRefusesTheBlob) {
    m.cpu.pc = prog.entry;
    const auto blob = capture(m.cpu, false);
    const SectionRef sum = find_section(blob, BS_SEC_CHECKSUM);
    ASSERT_EQ(sum.payload + sum.length, blob.size());
    // Moved ahead of the CPU timing section.
    auto moved = std::vector<uint8_t>(blob.begin(), blob.begin() + std::ptrdiff_t(sum.head));
    wr32(moved, 28, rd32(moved, 28) - 1);
    insert_section(moved, 16, BS_SEC_CHECKSUM,
                   std::vector<uint8_t>(blob.begin() + std::ptrdiff_t(sum.payload), blob.end()));
    // A disc named, no checksum.
    auto unsigned_disc = std::vector<uint8_t>(blob.begin(), blob.begin() + std::ptrdiff_t(sum.head));
    wr32(unsigned_disc, 28, rd32(unsigned_disc, 28) - 1);
    insert_section(unsigned_disc, 18, BS_SEC_DISC, std::vector<uint8_t>(32, 7));
    int r;
    for (const auto *b : {&moved, &unsigned_disc}) {
        EXPECT_EQ(reasons(*b, kBios, kEntry, &r), "checksum_section");
        EXPECT_EQ(r, 0);
    }
    // Without both, it is a blob as older writers made it, and loads.
    auto older = std::vector<uint8_t>(blob.begin(), blob.begin() + std::ptrdiff_t(sum.head));
    wr32(older, 28, rd32(older, 28) - 1);
    EXPECT_EQ(reasons(older, kBios, kEntry, &r), "");
    EXPECT_EQ(r, 1);
}

// What the player is told for each refusal of the file loader.
TEST_F(BlobTest, EachRefusalHasItsWordsForThePlayer) {
    m.cpu.pc = prog.entry;
    const std::string path = (dir / "words.pst").string();
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, path.c_str()), 1);
    const auto good = read_bytes(path);
    const SectionRef sum = find_section(good, BS_SEC_CHECKSUM);
    auto older = std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(sum.head));
    wr32(older, 28, rd32(older, 28) - 1);
    auto version = older, magic = older, build = older;
    wr32(version, 4, 8);
    wr32(magic, 0, 0x46464952u);
    wr32(build, 24, 17);
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        uint32_t bios, entry;
        const char *words;
    } cases[] = {
        {"another BIOS", good, 0xCAFEu, kEntry, "saved with another BIOS"},
        {"another game", good, kBios, 0x80020000u, "saved from another game"},
        {"a version not read", version, kBios, kEntry, "made by a version this one cannot read"},
        {"not a state", magic, kBios, kEntry, "not a save state"},
        {"another build", build, kBios, kEntry, "made by another build"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 100), kBios, kEntry,
         "the file is damaged"},
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        write_bytes(path, c.file);
        EXPECT_EQ(boot_state_load(path.c_str(), c.bios, c.entry, &m.cpu), 0) << c.name;
        EXPECT_STREQ(boot_state_last_refusal(), c.words) << c.name;
    }
    EXPECT_EQ(boot_state_load((dir / "none.pst").c_str(), kBios, kEntry, &m.cpu), 0);
    EXPECT_STREQ(boot_state_last_refusal(), "the slot is empty");
    testing::internal::GetCapturedStderr();
}

std::string reasons(const std::vector<uint8_t> &b, uint32_t bios, uint32_t entry, int *result) {
    char buf[256];
    *result = boot_state_check_buffer(b.data(), b.size(), bios, entry, buf, sizeof buf);
    return buf;
}

TEST_F(BlobTest, CheckerNamesEveryReason) {
    m.cpu.pc = prog.entry;
    auto blob = capture(m.cpu, true);
    int r;
    EXPECT_EQ(reasons(blob, kBios, kEntry, &r), "");
    EXPECT_EQ(r, 1);

    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        uint32_t bios, entry;
        std::string want;
    };
    std::vector<uint8_t> wrong_version = blob, wrong_magic = blob, wrong_hash = blob, wrong_abi = blob;
    std::vector<uint8_t> older_version = blob;
    wr32(wrong_version, 4, 11);
    wr32(older_version, 4, 8);  // a version this reader never wrote and does not read
    wr32(wrong_magic, 0, 0x12345678u);
    wr32(wrong_hash, 16, boot_state_codegen_hash ^ 1u);
    wr32(wrong_abi, 20, 34);
    std::vector<uint8_t> wrong_integrity = blob;
    wr32(wrong_integrity, 32, rd32(blob, 32) ^ 0x00F00000u);
    char bios_entry[128];
    std::snprintf(bios_entry, sizeof bios_entry, "bios=%08X(want %08X),entry=%08X(want %08X)", kBios, 0xCAFEu,
                  kEntry, 0x80020000u);
    char hash[64];
    std::snprintf(hash, sizeof hash, "codegen_hash=%08X(want %08X)", boot_state_codegen_hash ^ 1u,
                  boot_state_codegen_hash);
    const std::vector<Case> cases = {
        {"truncated", std::vector<uint8_t>(blob.begin(), blob.begin() + 35), kBios, kEntry,
         "missing_or_truncated"},
        {"oversize", std::vector<uint8_t>(BOOT_STATE_MAX_BYTES + 1u, 0), kBios, kEntry, "too_large"},
        {"bios and entry", blob, 0xCAFEu, 0x80020000u, bios_entry},
        {"version", wrong_version, kBios, kEntry, "version=11(want 9..10)"},
        {"older version", older_version, kBios, kEntry, "version=8(want 9..10)"},
        {"magic", wrong_magic, kBios, kEntry, "magic=12345678(want 50535842)"},
        {"codegen hash", wrong_hash, kBios, kEntry, hash},
        {"abi", wrong_abi, kBios, kEntry, "abi_tag=34(want 35)"},
        {"integrity", wrong_integrity, kBios, kEntry,
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reasons(c.data, c.bios, c.entry, &r), c.want) << c.name;
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(boot_state_check_buffer(c.data.data(), c.data.size(), c.bios, c.entry, nullptr, 0), 0)
            << c.name;
    }
    // A reason that does not fit the buffer is dropped, not cut.
    char tiny[8] = "x";
    EXPECT_EQ(boot_state_check_buffer(wrong_abi.data(), wrong_abi.size(), kBios, kEntry, tiny, sizeof tiny),
              0);
    EXPECT_STREQ(tiny, "");
}

TEST_F(BlobTest, BlobOfTwoMiBIsRefusedByAnEightMiBRunWithOnlyTheRamReason) {
    m.cpu.pc = prog.entry;
    auto blob = capture(m.cpu, true);
    core_test::boot(true);
    int r;
    EXPECT_EQ(reasons(blob, 0xCAFEu, kEntry, &r), "main_ram=2MiB(want 8MiB)");
    EXPECT_EQ(r, 0);
    core_test::boot(false);
}

struct ReaderRefusals : BlobTest {
    std::vector<uint8_t> blob;
    void SetUp() override {
        BlobTest::SetUp();
        m.cpu.pc = prog.entry;
        blob = capture(m.cpu, true);
        std::memset(memory_get_ram_ptr(), 0x5C, 4096);  // differs from the blob
    }
    bool ram_untouched() { return memory_get_ram_ptr()[100] == 0x5C; }
    int load(const std::vector<uint8_t> &b, std::string *err) {
        testing::internal::CaptureStderr();
        int r = boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &m.cpu);
        *err = testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(ReaderRefusals, UnknownSectionIdsAreSkipped) {
    insert_section(blob, 2, 40, std::vector<uint8_t>(100, 0xAB));
    insert_section(blob, 5, 25, std::vector<uint8_t>(8, 0xCD));
    std::string err;
    EXPECT_EQ(load(blob, &err), 1) << err;
    EXPECT_FALSE(ram_untouched());
}

TEST_F(ReaderRefusals, MalformedBlobsChangeNothing) {
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        const char *message;
    };
    std::vector<Case> cases;
    {
        auto b = blob;
        uint32_t one = 1;
        insert_section(
            b, 17, 18,
            std::vector<uint8_t>(reinterpret_cast<uint8_t *>(&one), reinterpret_cast<uint8_t *>(&one) + 4));
        cases.push_back({"second game-started section", b, "duplicate section 18"});
    }
    {
        auto b = blob;
        auto s = find_section(b, 3);
        insert_section(b, 5, 3,
                       std::vector<uint8_t>(b.begin() + std::ptrdiff_t(s.payload),
                                            b.begin() + std::ptrdiff_t(s.payload + s.length)));
        cases.push_back({"second scratchpad section", b, "duplicate section 3"});
    }
    {
        // A compressed RAM section that claims 64 MiB inflated: refused on
        // the claim, before anything is allocated or inflated.
        auto b = blob;
        auto s = find_section(b, 2);
        wr32(b, s.head + 4, 1);
        wr32(b, s.payload, BOOT_STATE_MAX_BYTES);
        cases.push_back({"oversize claim", b, "section 2 claims 67108864 bytes (at most 2097152)"});
    }
    {
        auto b = blob;
        auto s = find_section(b, 21);
        wr32(b, s.head + 4, 1);
        wr32(b, s.payload, 60u * 1024 * 1024);
        cases.push_back({"oversize CD audio claim", b, "section 21 claims"});
    }
    {
        auto b = blob;
        wr32(b, 28, rd32(b, 28) + 1);
        cases.push_back({"count past the end", b, "truncated section head"});
    }
    {
        auto b = blob;
        auto s = find_section(b, 18);
        wr32(b, s.payload, 2);
        cases.push_back({"game-started value 2", b, "section 18 refused"});
    }
    {
        auto b = blob;
        auto s = find_section(b, 15);
        wr32(b, s.head, 27);  // the MDEC section goes missing
        cases.push_back({"missing MDEC section", b, "missing section 15"});
    }
    {
        auto b = blob;
        auto s = find_section(b, 1);
        wr32(b, s.head + 4, 2);
        cases.push_back({"unknown flag", b, "section flag"});
    }
    {
        auto b = blob;
        insert_section(b, 18, 22, std::vector<uint8_t>(16, 1));
        cases.push_back({"mod block in a version-9 blob", b, "section 22 length 16"});
    }
    {
        // 5 KB of junk after the last section used to load as good.
        auto b = blob;
        b.insert(b.end(), 5120, 0x5A);
        cases.push_back({"junk after the last section", b, "5120 bytes after the last section"});
        auto one = blob;
        one.push_back(0);
        cases.push_back({"one byte after the last section", one, "1 bytes after the last section"});
    }
    for (const Case &c : cases) {
        std::string err;
        EXPECT_EQ(load(c.data, &err), 0) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_TRUE(ram_untouched()) << c.name;
    }
}

TEST_F(ReaderRefusals, RefusingDeviceReaderLeavesEarlierSectionsApplied) {
    // Root counter 0's prescaler remainder far beyond any divider.
    auto s = find_section(blob, 5);
    wr32(blob, s.payload + 36, 0xFFFFFFF0u);
    std::vector<uint16_t> px(16, 0x1234);
    gr_vram_transfer_in(0, 0, 16, 1, px.data());
    std::string err;
    EXPECT_EQ(load(blob, &err), 0);
    EXPECT_NE(err.find("section 5 could not be applied"), std::string::npos) << err;
    EXPECT_FALSE(ram_untouched());  // section 2 came before it
    uint16_t back[16];
    gr_vram_transfer_out(0, 0, 16, 1, back);
    EXPECT_EQ(back[3], 0x1234);  // section 8 came after it
}

TEST_F(ReaderRefusals, ShortInterruptSectionLoadsWithNoVblankDistance) {
    auto s = find_section(blob, 4);
    std::vector<uint8_t> eight(blob.begin() + std::ptrdiff_t(s.payload),
                               blob.begin() + std::ptrdiff_t(s.payload + 8));
    auto b = blob;
    b.erase(b.begin() + std::ptrdiff_t(s.head), b.begin() + std::ptrdiff_t(s.payload + s.length));
    wr32(b, 28, rd32(b, 28) - 1);
    insert_section(b, 2, 4, eight);
    interrupts_set_cycles_since_vblank(1000);
    std::string err;
    EXPECT_EQ(load(b, &err), 1) << err;
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(BlobTest, TrackedRawCapturesCopyOnlyDirtyRows) {
    m.cpu.pc = prog.entry;
    gpu_vram_dirty_set_tracking(1);
    auto first = capture(m.cpu, true);
    auto second = capture(m.cpu, true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    auto a = find_section(first, 8), b = find_section(second, 8);
    EXPECT_EQ(0, std::memcmp(first.data() + a.payload, second.data() + b.payload, BOOT_STATE_VRAM_BYTES));

    // Two rows written: only they are copied, and the section shows them.
    std::vector<uint16_t> px(1024 * 2, 0x4321);
    gr_vram_transfer_in(0, 300, 1024, 2, px.data());
    auto third = capture(m.cpu, true);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 2u);
    auto c = find_section(third, 8);
    uint16_t word;
    std::memcpy(&word, third.data() + c.payload + (301 * 1024 + 7) * 2, 2);
    EXPECT_EQ(word, 0x4321);
    gpu_vram_dirty_set_tracking(0);
    capture(m.cpu, false);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
}

TEST_F(BlobTest, RawCaptureReusesTheCallersBuffer) {
    m.cpu.pc = prog.entry;
    uint8_t *data = nullptr;
    size_t cap = 0, len = 0;
    ASSERT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &cap, &len), 1);
    EXPECT_EQ(cap % 65536, 0u);
    EXPECT_GE(cap, len);
    uint8_t *first = data;
    for (int i = 0; i < 3; ++i) {
        memory_get_ram_ptr()[i] ^= 1;
        ASSERT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &cap, &len), 1);
        EXPECT_EQ(data, first);
    }
    size_t none = 0;
    EXPECT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &none, &len), 0);
    std::free(data);
}

}  // namespace
