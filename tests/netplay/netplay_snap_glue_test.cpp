// The snapshot glue through the real state blob: a live guest state
// captured into the ring comes back byte for byte after the machine ran on
// and was disturbed; steady-state captures reuse the ring's buffers; the
// telemetry line every 64th capture; the audit file line per capture and
// the blobs it refuses to describe.

#include "netplay/netplay_snap_glue.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/crc32.h"
#include "core/interpreter.h"
#include "host/host_netplay_link.h"
#include "host/savestate_test_util.h"

using namespace savestate_test;

namespace {

// Read by the glue at the first capture of a run.
const std::filesystem::path& audit_dir() {
    static const std::filesystem::path dir = [] {
        auto d = scratch("snap_audit");
        setenv("PSX_RB_SNAP_AUDIT", d.c_str(), 1);
        return d;
    }();
    return dir;
}

struct RingDeleter {
    void operator()(RbeSnapRing* r) const { rbe_snap_ring_destroy(r); }
};

struct SnapGlue : ::testing::Test {
    Machine m;
    core_test::GuestProgram prog;
    std::unique_ptr<RbeSnapRing, RingDeleter> ring{rbe_snap_ring_create(4)};

    void SetUp() override {
        audit_dir();
        netplay_snap_audit_forget();  // as a run starts
        host_netplay_attach_services();
        m.boot_all();
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
    }

    uint32_t run(uint32_t pc, uint64_t n) {
        for (uint64_t i = 0; i < n && pc != 0; ++i) {
            pc = m.step_one(pc);
        }
        return pc;
    }
};

TEST_F(SnapGlue, ACapturedTickLoadsBackByteForByte) {
    const uint32_t pc = run(prog.entry, 3000);
    ASSERT_NE(pc, 0u);
    m.cpu.pc = pc;
    ASSERT_EQ(netplay_snap_ring_save(ring.get(), 5, &m.cpu, kBios, kEntry), 1);
    const std::vector<uint8_t> before = capture(m.cpu, true);
    uint64_t size = 0;
    const uint8_t* stored = rbe_snap_ring_peek(ring.get(), 5, &size);
    ASSERT_EQ(size, before.size());
    for (const SectionRef& s : sections(before))
        if (s.id != BS_SEC_VRAM) {  // VRAM: the mirror stores dirty rows only
            EXPECT_EQ(0, std::memcmp(stored + s.payload, before.data() + s.payload, size_t(s.length)))
                << "section " << s.id;
        }

    // Run on and disturb RAM, VRAM, the CPU and the devices.
    m.cpu.pc = 0;
    EXPECT_NE(run(pc, 20000), pc);
    for (int i = 1; i < 32; ++i) m.cpu.gpr[i] ^= 0xA5A50000u + uint32_t(i);
    std::memset(memory_get_ram_ptr() + 0x100000, 0x6D, 4096);
    gpu_get_vram()[1024 * 200 + 300] ^= 0x7FFF;
    std::memset(spu_get_ram_ptr() + 0x2000, 0x44, 128);
    dma_write(0x1F8010F0u, 0x01234567u);
    gpu_write_gp1(0x08000001u);

    ASSERT_EQ(netplay_snap_ring_load(ring.get(), 5, &m.cpu, kBios, kEntry), 1);
    EXPECT_EQ(m.cpu.pc, pc);
    const std::vector<uint8_t> after = capture(m.cpu, true);
    ASSERT_EQ(after.size(), before.size());
    for (const SectionRef& s : sections(before))
        EXPECT_EQ(0, std::memcmp(before.data() + s.payload, after.data() + s.payload, size_t(s.length)))
            << "section " << s.id << " differs after the load";

    EXPECT_EQ(netplay_snap_ring_load(ring.get(), 6, &m.cpu, kBios, kEntry), 0);
    EXPECT_EQ(netplay_snap_ring_load(ring.get(), 5, nullptr, kBios, kEntry), 0);
    EXPECT_EQ(netplay_snap_ring_save(nullptr, 5, &m.cpu, kBios, kEntry), 0);
    EXPECT_EQ(netplay_snap_ring_save(ring.get(), 5, nullptr, kBios, kEntry), 0);
}

// The SPU's CD-audio input after a rollback load: what the blob restored
// stays; input left over from the abandoned future is emptied.
TEST_F(SnapGlue, CdAudioInputAfterALoad) {
    m.cpu.pc = prog.entry;
    spu_cd_audio_reset();
    const int16_t frames[6] = {100, -100, 200, -200, 300, -300};
    spu_cd_audio_push(frames, 3);
    ASSERT_EQ(spu_cd_snapshot_bytes(), 4u + 3u * 4u);
    ASSERT_EQ(netplay_snap_ring_save(ring.get(), 9, &m.cpu, kBios, kEntry), 1);
    spu_cd_audio_reset();
    ASSERT_EQ(netplay_snap_ring_load(ring.get(), 9, &m.cpu, kBios, kEntry), 1);
    netplay_spu_cd_after_restore();
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 3u * 4u);
    // A second restore step without a blob in between: nothing restored it.
    spu_cd_audio_push(frames, 1);
    netplay_spu_cd_after_restore();
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u);
}

TEST_F(SnapGlue, SteadyCapturesReuseTheRingsBuffersAndReportEvery64th) {
    m.cpu.pc = prog.entry;
    NetplaySnapTelemetry t0;
    netplay_snap_telemetry(&t0);
    // Fill the ring and the scratch buffer once.
    for (uint32_t t = 0; t < 5; ++t)
        ASSERT_EQ(netplay_snap_ring_save(ring.get(), t, &m.cpu, kBios, kEntry), 1);
    std::set<const uint8_t*> buffers{ring->scratch.blob};
    for (uint32_t i = 0; i < ring->depth; ++i) buffers.insert(ring->slots[i].blob);
    ASSERT_EQ(buffers.size(), 5u);

    // Up to the next multiple of 64 captures, and one line for it.
    const uint32_t upto = ((t0.captures + 5) / 64 + 1) * 64;
    testing::internal::CaptureStderr();
    for (uint32_t n = t0.captures + 5, t = 5; n < upto; ++n, ++t) {
        memory_get_ram_ptr()[t & 0xFFFF] ^= 1;
        ASSERT_EQ(netplay_snap_ring_save(ring.get(), t, &m.cpu, kBios, kEntry), 1);
        for (uint32_t i = 0; i < ring->depth; ++i) ASSERT_TRUE(buffers.count(ring->slots[i].blob));
        ASSERT_TRUE(buffers.count(ring->scratch.blob));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    NetplaySnapTelemetry t1;
    netplay_snap_telemetry(&t1);
    EXPECT_EQ(t1.captures, upto);
    const std::string line = "tessary: rb snap tele n=" + std::to_string(upto) + " last=";
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("tele n=", at + line.size()), std::string::npos) << err;
    EXPECT_NE(err.find(" dirty_rows=", at), std::string::npos) << err;
    EXPECT_GT(t1.bytes_sum, t0.bytes_sum);
}

TEST_F(SnapGlue, AuditLinesDescribeEverySectionOfACheckedBlob) {
    m.cpu.pc = prog.entry;
    ASSERT_EQ(netplay_snap_ring_save(ring.get(), 777, &m.cpu, kBios, kEntry), 1);
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(ring.get(), 777, &size);
    const std::vector<uint8_t> b(blob, blob + size);

    // Five sections, or a head that runs past the blob: no line.
    std::vector<uint8_t> five(36, 0);
    wr32(five, 0, BOOT_STATE_MAGIC);
    for (uint32_t id = 1; id <= 5; ++id) insert_section(five, int(id) - 2, id, {1, 2, 3, 4});
    ASSERT_EQ(rd32(five, 28), 5u);
    netplay_snap_audit_note(778, five.data(), five.size());
    std::vector<uint8_t> cut = b;
    cut.resize(cut.size() - 1);
    netplay_snap_audit_note(779, cut.data(), cut.size());

    std::ifstream in(audit_dir() / "snap-audit-p-1.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("L 778"), std::string::npos);
    EXPECT_EQ(text.find("L 779"), std::string::npos);
    const size_t at = text.find("L 777 ");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 200);
    const std::string line = text.substr(at, text.find('\n', at) - at);

    std::ostringstream want;
    want << "L 777";
    for (const SectionRef& s : sections(b)) {
        char item[32];
        std::snprintf(item, sizeof item, " %x:%08x", s.id,
                      crc32_compute(b.data() + s.payload, size_t(s.length)));
        want << item;
        if (s.id != 16 && s.length <= 4096) {
            want << '=';
            for (uint64_t i = 0; i < s.length; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b[s.payload + i]);
                want << hex;
            }
        }
    }
    EXPECT_EQ(line, want.str());
}

}  // namespace
