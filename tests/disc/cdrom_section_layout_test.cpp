// Golden layout of the CD-ROM state section: the full section (base part,
// extension block with the eight ring slots, tail) built from its layout
// table alone must be accepted, show in the controller's state, and come
// back byte for byte.

#include <gtest/gtest.h>

#include <vector>

#include "cdrom_test_util.h"
#include "common/section_golden.h"
#include "disc/cdrom.h"
#include "psx_cycles.h"

using section_golden::bytes;
using section_golden::Field;
using section_golden::zeros;

namespace {

using cdrom_test::kSectionBytes;

std::vector<Field> cdrom_fields() {
    std::vector<Field> f = {
        bytes("index", 0, 1, 2),
        bytes("status", 1, 1, 0x42),
        bytes("request", 2, 1),
        bytes("interrupt enable", 3, 1, 0x1F),
        bytes("interrupt flag", 4, 1, 5),
        bytes("request latched", 5, 4),
        bytes("interrupt generation", 9, 4),
        bytes("latched generation", 13, 4),
        bytes("presentation delay", 17, 4, 1234),
        bytes("parameter FIFO", 21, 1, 0x50, 16),
        bytes("parameter count", 37, 4, 16),
        bytes("response FIFO", 41, 1, 0x60, 16),
        bytes("response read", 57, 4, 7),
        bytes("response count", 61, 4, 9),
        bytes("data FIFO", 65, 1, 0x11, 2340),
        bytes("data FIFO position", 2405, 4, 100),
        bytes("data FIFO unread", 2409, 4, 1),
        bytes("data FIFO size", 2413, 4, 2048),
        bytes("last sector", 2417, 1, 0x22, 2340),
        bytes("last sector LBA", 4757, 4),
        bytes("last sector size", 4761, 4, 2340),
        zeros("reserved", 4765, 16),
        zeros("last sector frame", 4781, 4),
        bytes("last sector mode", 4785, 1),
        bytes("last sector has raw", 4786, 1),
        bytes("last sector raw mode", 4787, 1),
        bytes("last sector XA file", 4788, 1),
        bytes("last sector XA channel", 4789, 1),
        bytes("last sector XA submode", 4790, 1),
        bytes("last sector XA coding", 4791, 1),
        bytes("seek minute", 4792, 1, 99),
        bytes("seek second", 4793, 1, 59),
        bytes("seek sector", 4794, 1, 74),
        bytes("Setloc LBA", 4795, 4),
        bytes("Setloc seek far", 4799, 4),
        bytes("reading", 4803, 4, 1),
        bytes("read minute", 4807, 4, 99),
        bytes("read second", 4811, 4, 59),
        bytes("read sector", 4815, 4, 74),
        bytes("mode", 4819, 1),
        bytes("read command", 4820, 1),
        bytes("read delay", 4821, 4, 4321),
        bytes("filter file", 4825, 1),
        bytes("filter channel", 4826, 1),
        bytes("muted", 4827, 1),
        bytes("CD-DA playing", 4828, 4),
        bytes("CD-DA track", 4832, 4),
        bytes("CD-DA LBA", 4836, 4),
        bytes("CD-DA delay", 4840, 4),
        bytes("CD-DA data end", 4844, 4),
        bytes("XA data end", 4848, 4),
        bytes("CD-DA sectors played", 4852, 8),
        bytes("XA history left 0", 4860, 4, uint32_t(-32768)),
        bytes("XA history left 1", 4864, 4, 32767),
        bytes("XA history right 0", 4868, 4, uint32_t(-5)),
        bytes("XA history right 1", 4872, 4, 1000),
        bytes("XA stream file", 4876, 1),
        bytes("XA stream channel", 4877, 1),
        bytes("XA stream coding", 4878, 1),
        bytes("XA stream active", 4879, 4),
        bytes("disc speed divisor", 4883, 4, 3),
        bytes("game divisor", 4887, 4, 0),
        bytes("instant sectors per frame", 4891, 4, 4096),
        bytes("pending command", 4895, 1),
        bytes("pending active", 4896, 4, 1),
        bytes("pending remaining", 4900, 4, 777),
        bytes("pending stage", 4904, 4),
        bytes("queued command", 4908, 1),
        bytes("queued parameters", 4909, 1, 0x70, 16),
        bytes("queued count", 4925, 4, 16),
        bytes("queued valid", 4929, 4),
        bytes("pending data ready", 4933, 1),
        bytes("pending data ready status", 4934, 1),
        bytes("extension tag", 4935, 4, 'C' | 'D' << 8 | 'F' << 16 | uint32_t('2') << 24),
        bytes("ring read", 4939, 4, 3),
        bytes("ring write", 4943, 4, 7),
        bytes("held slot", 4947, 4, 5),
        bytes("held presentation", 4951, 4, 501),
        bytes("tail tag", 23739, 4, 'C' | 'D' << 8 | 'F' << 16 | uint32_t('3') << 24),
        bytes("Setloc pending", 23743, 1, 1),
    };
    for (uint32_t s = 0; s < 8; ++s) {
        const uint32_t at = 4955 + s * 2348;
        f.push_back(bytes("slot data", at, 1, 0x80 + s, 2340));
        f.push_back(bytes("slot position", at + 2340, 4, 100 * s));
        f.push_back(bytes("slot size", at + 2344, 4, 2048 + s));
    }
    return f;
}

TEST(CdromSectionLayout, FullSectionFieldsSitWhereTheLayoutPutsThem) {
    const std::vector<uint8_t> section = section_golden::build(cdrom_fields(), kSectionBytes);
    cdrom_init(nullptr);
    psx_cycle_count = 5000000;
    ASSERT_EQ(cdrom_snapshot_validate(section.data(), kSectionBytes), 1);
    ASSERT_EQ(cdrom_snapshot_read(section.data(), kSectionBytes), 1);

    CdromDebugSnapshot d;
    cdrom_debug_snapshot(&d);
    EXPECT_EQ(d.index_reg, 2);
    EXPECT_EQ(d.stat_reg, 0x42);
    EXPECT_EQ(d.irq_enable, 0x1F);
    EXPECT_EQ(d.irq_flag, 5);
    EXPECT_EQ(d.param_count, 16u);
    EXPECT_EQ(d.response_read, 7u);
    EXPECT_EQ(d.response_count, 9u);
    EXPECT_EQ(d.data_pos, 100u);
    EXPECT_EQ(d.data_size, 2048u);
    EXPECT_EQ(d.last_sector_size, 2340);
    EXPECT_EQ(d.last_sector_frame, 0u);
    EXPECT_EQ(d.seek_min, 99);
    EXPECT_EQ(d.seek_sec, 59);
    EXPECT_EQ(d.seek_sect, 74);
    EXPECT_EQ(d.reading, 1u);
    EXPECT_EQ(d.read_min, 99u);
    EXPECT_EQ(d.read_sec, 59u);
    EXPECT_EQ(d.read_sect, 74u);
    EXPECT_EQ(d.read_delay, 4321);
    EXPECT_EQ(d.irq_present_in, 1234u);
    EXPECT_EQ(d.pending_active, 1u);
    EXPECT_EQ(d.pending_due_in, 777u);
    EXPECT_EQ(d.disc_speed_divisor, 3);
    EXPECT_EQ(d.queued_count, 16);

    std::vector<uint8_t> back(cdrom_snapshot_bytes());
    ASSERT_EQ(back.size(), kSectionBytes);
    ASSERT_TRUE(cdrom_snapshot_write(back.data()));
    EXPECT_EQ(back, section);
}

}  // namespace
