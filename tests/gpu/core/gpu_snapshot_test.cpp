// The GPU's 288-byte state record: layout of a reset GPU, size checks, the
// 24-bit present word, a load in the middle of an upload, and the
// render-pass checkpoint and hash.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

uint32_t word_at(const std::vector<uint8_t> &b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}
uint16_t half_at(const std::vector<uint8_t> &b, size_t off) { return uint16_t(b[off] | b[off + 1] << 8); }
void put_word(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> save() {
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

TEST(GpuSnapshot, ResetRecordLayout) {
    reset_with_recorder();
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    EXPECT_EQ(gpu_snapshot_write(nullptr), 1);
    const std::vector<uint8_t> b = save();
    EXPECT_EQ(word_at(b, 216), 0xFFFFFFFFu);
    EXPECT_EQ(word_at(b, 220), 0xFFFFFFFFu);
    EXPECT_EQ(word_at(b, 96), 1u);
    EXPECT_EQ(word_at(b, 120), 512u);
    EXPECT_EQ(word_at(b, 124), 3072u);
    EXPECT_EQ(word_at(b, 128), 16u);
    EXPECT_EQ(word_at(b, 132), 256u);
    EXPECT_EQ(word_at(b, 280), 0x200u);
    for (size_t off : {size_t(0), size_t(48), size_t(108), size_t(140), size_t(284)})
        EXPECT_EQ(word_at(b, off), 0u) << off;
}

TEST(GpuSnapshot, FieldsSitAtTheirOffsets) {
    reset_with_recorder();
    gp0({0xE3000000u | 7 | (9u << 10)});      // draw area top-left
    gp0({0xE5000000u | 0x7FF | (3u << 11)});  // offset x -1, y 3
    gpu_write_gp1(0x05000000u | 64 | (32u << 10));
    gpu_write_gp1(0x08000001u | 0x08);  // 320, PAL
    // A poly-line in progress and a part of an upload.
    gp0({0x48112233u, 0x00050004u});
    const std::vector<uint8_t> b = save();
    EXPECT_EQ(word_at(b, 48), 7u);
    EXPECT_EQ(word_at(b, 52), 9u);
    EXPECT_EQ(word_at(b, 64), 0xFFFFFFFFu);
    EXPECT_EQ(word_at(b, 68), 3u);
    EXPECT_EQ(word_at(b, 72), 1u);
    EXPECT_EQ(word_at(b, 84), 1u);
    EXPECT_EQ(word_at(b, 112), 64u);
    EXPECT_EQ(word_at(b, 116), 32u);
    EXPECT_EQ(word_at(b, 140), uint32_t(GP0_POLYLINE_MONO));
    EXPECT_EQ(half_at(b, 224), uint16_t((0x33 >> 3) | ((0x22 >> 3) << 5) | ((0x11 >> 3) << 10)));
    EXPECT_EQ(word_at(b, 226), 3u);       // 4 + offset -1
    EXPECT_EQ(word_at(b, 230), 5u + 3u);  // the offset applies
    EXPECT_EQ(word_at(b, 240), 1u);
}

TEST(GpuSnapshot, WrongSizesAreRefusedWithNothingChanged) {
    reset_with_recorder();
    std::vector<uint8_t> other = save();
    put_word(other, 112, 100);  // display x
    gpu_write_gp1(0x05000000u | 5);
    const std::vector<uint8_t> before = save();
    for (uint32_t size : {287u, 289u, 0u}) {
        std::vector<uint8_t> buf(other);
        buf.resize(size + 1, 0);
        EXPECT_EQ(gpu_snapshot_read(buf.data(), size), 0) << size;
        EXPECT_EQ(save(), before) << size;
    }
    EXPECT_EQ(gpu_snapshot_read(other.data(), 288), 1);
    EXPECT_EQ(g_gpu.display_area_x, 100u);
}

TEST(GpuSnapshot, PresentWordOldAndNewForms) {
    reset_with_recorder();
    std::vector<uint8_t> b = save();
    put_word(b, 280, 0x00000003);  // no skip bit stored: skip follows the hold
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
    EXPECT_EQ(g_gpu.s_d24_present_skip, 1);
    put_word(b, 280, 0x00000203);
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 3);
    EXPECT_EQ(g_gpu.s_d24_present_skip, 0);
    put_word(b, 280, 0x00000300);
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(g_gpu.s_d24_present_hold, 0);
    EXPECT_EQ(g_gpu.s_d24_present_skip, 1);
    EXPECT_EQ(word_at(save(), 280), 0x300u);
}

TEST(GpuSnapshot, LoadInTheMiddleOfAnUploadContinuesIt) {
    reset_with_recorder();
    // 4 x 2 upload at (100, 50): four words, two sent before the save.
    gp0({0xA0000000u, 100u | (50u << 16), 4u | (2u << 16), 0x00020001u, 0x00040003u});
    const std::vector<uint8_t> mid = save();
    gp0({0x11111111u, 0x22222222u});  // this run finishes differently
    reset_with_recorder();
    calls().clear();
    ASSERT_EQ(gpu_snapshot_read(mid.data(), 288), 1);
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_CPU_TO_VRAM));
    EXPECT_EQ(named("vram_upload_open"), (std::vector<Call>{{"vram_upload_open", {1}}}));
    gp0({0x00060005u, 0x00080007u});
    EXPECT_EQ(g_gpu.gp0_state, uint32_t(GP0_IDLE));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vram[51 * 1024 + 100 + i], 5 + i) << i;
    // The first row came before the save and is not in the record (VRAM is
    // stored separately); it stays as the reset left it.
    EXPECT_EQ(vram[50 * 1024 + 100], 0);
    const auto in = named("vram_transfer_in");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].a[0], 100);
    EXPECT_EQ(in[0].a[2], 4);
}

// Outside native-wide mode a load or a checkpoint restore leaves the
// backend without a wide target, after the restored draw area is pushed.
TEST(GpuSnapshot, LoadAndRestoreSelectTheWideTargetAgain) {
    reset_with_recorder();
    gp0({0xE3000000u | 320u, 0xE4000000u | 639u | (239u << 10)});
    const std::vector<uint8_t> rec = save();
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    for (int restore = 0; restore < 2; ++restore) {
        calls().clear();
        ASSERT_EQ(restore ? gpu_pass_checkpoint_restore() : gpu_snapshot_read(rec.data(), 288), 1);
        std::vector<std::string> ops;
        for (const Call &c : calls())
            if (c.op == "set_draw_area" || c.op.rfind("wide_", 0) == 0) ops.push_back(c.op);
        EXPECT_EQ(ops, (std::vector<std::string>{"set_draw_area", "wide_set_view", "wide_disable_target"}))
            << (restore ? "checkpoint" : "load");
        EXPECT_EQ(named("wide_set_view"), (std::vector<Call>{{"wide_set_view", {0, 0, 0, 0}}}));
    }
}

TEST(GpuSnapshot, PassCheckpointRestoresOnceAndHashSeesThePollCount) {
    reset_with_recorder();
    gpu_write_gp1(0x05000000u | 8);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);  // none yet
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    const uint64_t h = gpu_pass_state_hash();
    gpu_write_gp1(0x05000000u | 9);
    gp0({0xE6000003u});
    EXPECT_NE(gpu_pass_state_hash(), h);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(g_gpu.display_area_x, 8u);
    EXPECT_EQ(g_gpu.set_mask_bit, 0u);
    EXPECT_EQ(named("set_mask_bits").back(), (Call{"set_mask_bits", {0, 0}}));
    EXPECT_EQ(gpu_pass_state_hash(), h);
    gpu_write_gp1(0x05000000u | 10);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    EXPECT_EQ(g_gpu.display_area_x, 10u);
    // Only the poll count differs: the hash differs.
    const uint64_t a = gpu_pass_state_hash();
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), a);
}

// A pass drawn again must see the widescreen state the first drawing saw:
// the checkpoint brings back the tag tables, the roles and the pre-pass
// result, whose node lookup then finds the saved nodes, not the ones the
// pass left behind.
TEST(GpuSnapshot, PassCheckpointKeepsTheWidescreenTablesAndPrepass) {
    reset_with_recorder();
    ws_hud_anchor_tags[7] = WsPacketTag{0x1234u, 5, 1, 1, 0, 4, 0x99u};
    ws_primitive_roles[9] = WsRoleEntry{0x5678u, 5, 0xFF, 1};
    ws_ui_prepass_nodes[0] = WsUiNode{0x100u, 0x01000110u, 1, 11};
    ws_ui_prepass_nodes[1] = WsUiNode{0x110u, 0x00FFFFFFu, 0, kWsEmptyFingerprint};
    ws_ui_prepass_node_count = 2;
    ws_ui_prepass[0] = WsUiItem{};
    ws_ui_prepass[0].key = 3;
    ws_ui_prepass[0].src = 0x104u;
    ws_ui_prepass_count = 1;
    ws_ui_prepass_rank = 4;
    ws_auto_ui_dense = 1;
    ASSERT_NE(ws_ui_prepass_find_node(0x100u), nullptr);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);

    // The pass changes all of it, and looks its own nodes up.
    ws_hud_anchor_tags[7].used = 0;
    ws_primitive_roles[9] = WsRoleEntry{};
    ws_ui_prepass_nodes[0].key = 0x200u;
    ws_ui_prepass_nodes[1].key = 0x210u;
    ASSERT_NE(ws_ui_prepass_find_node(0x200u), nullptr);
    ws_ui_prepass_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_dense = 0;

    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(ws_hud_anchor_tags[7].used, 1);
    EXPECT_EQ(ws_hud_anchor_tags[7].key, 0x1234u);
    EXPECT_EQ(ws_primitive_roles[9].key, 0x5678u);
    EXPECT_EQ(ws_ui_prepass_count, 1u);
    EXPECT_EQ(ws_ui_prepass[0].src, 0x104u);
    EXPECT_EQ(ws_ui_prepass_rank, 4);
    EXPECT_EQ(ws_auto_ui_dense, 1);
    const WsUiNode *n = ws_ui_prepass_find_node(0x100u);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->header, 0x01000110u);
    EXPECT_EQ(ws_ui_prepass_find_node(0x200u), nullptr);

    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
    ws_auto_ui_dense = 0;
    ws_hud_anchor_tags[7] = WsPacketTag{};
    ws_primitive_roles[9] = WsRoleEntry{};
}

}  // namespace
