/*
 * Sound processor: reset, volumes and the CD input, uploads of sample
 * blocks by DMA channel 4, and key-on of the effect voices.
 */
#include "spu.h"

#include "game_assets.h"
#include "hw.h"
#include "sys.h"

#define BANK_ADDR 0x1010u /* after a silent block at 0x1000 */
#define MAX_EFFECTS 16

uint32_t spu_effects_played;
static uint32_t s_effect_addr[MAX_EFFECTS];
static int s_effects;
static int s_next_voice = 1;
static const uint32_t kSilence[4] = {0x00000500u, 0, 0, 0}; /* loops on itself, silent */

static void wait_transfer_mode(uint16_t mode) {
    for (uint32_t i = 0; i < 100000u && (SPU16(0x1AE) & 0x30u) != mode; ++i) {
    }
}

static void upload(uint32_t addr, const void *data, uint32_t bytes) {
    const uint16_t cnt = SPU16(0x1AA) & (uint16_t)~0x30u;
    SPU16(0x1AA) = cnt;
    wait_transfer_mode(0);
    SPU16(0x1AC) = 0x0004;
    SPU16(0x1A6) = (uint16_t)(addr >> 3);
    SPU16(0x1AA) = (uint16_t)(cnt | 0x20u); /* DMA write */
    wait_transfer_mode(0x20);
    const uint32_t words = (bytes + 3) / 4;
    DMA_MADR(DMA_SPU) = (uint32_t)data;
    DMA_BCR(DMA_SPU) = (words % 16) ? ((words << 16) | 1u) : (((words / 16) << 16) | 16u);
    DMA_CHCR(DMA_SPU) = 0x01000201u;
    sys_dma_wait(DMA_SPU);
    SPU16(0x1AA) = cnt;
    wait_transfer_mode(0);
}

void spu_setup(void) {
    SPU16(0x1AA) = 0;
    SPU16(0x180) = 0;
    SPU16(0x182) = 0;
    SPU16(0x188) = 0xFFFF; /* key off everything */
    SPU16(0x18A) = 0x00FF;
    SPU16(0x190) = 0; /* no pitch modulation, noise or reverb */
    SPU16(0x192) = 0;
    SPU16(0x194) = 0;
    SPU16(0x196) = 0;
    SPU16(0x198) = 0;
    SPU16(0x19A) = 0;
    SPU16(0x184) = 0;
    SPU16(0x186) = 0;
    SPU16(0x1AA) = 0xC001; /* on, unmuted, CD audio in */
    SPU16(0x180) = 0x3FFF;
    SPU16(0x182) = 0x3FFF;
    SPU16(0x1B0) = 0x6000; /* CD input volume */
    SPU16(0x1B2) = 0x6000;
    upload(0x1000, kSilence, sizeof kSilence);
}

int spu_load_effects(const uint8_t *bank, uint32_t size) {
    uint32_t magic, count;
    memcpy(&magic, bank, 4);
    memcpy(&count, bank + 4, 4);
    if (magic != 0x31584653u || count > MAX_EFFECTS || 8 + 8 * count > size) return 0;
    const uint32_t data = 8 + 8 * count;
    upload(BANK_ADDR, bank + data, size - data);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off;
        memcpy(&off, bank + 8 + 8 * i, 4);
        s_effect_addr[i] = BANK_ADDR + off;
    }
    s_effects = (int)count;
    return 1;
}

void spu_play_effect(int id) {
    if (id < 0 || id >= s_effects) return;
    const int v = s_next_voice;
    s_next_voice = s_next_voice == 7 ? 1 : s_next_voice + 1;
    SPU_VOICE(v, 0x0) = 0x2800;
    SPU_VOICE(v, 0x2) = 0x2800;
    SPU_VOICE(v, 0x4) = (uint16_t)(SFX_RATE * 4096u / 44100u);
    SPU_VOICE(v, 0x6) = (uint16_t)(s_effect_addr[id] >> 3);
    SPU_VOICE(v, 0x8) = 0x00FF;
    SPU_VOICE(v, 0xA) = 0x0000;
    SPU_VOICE(v, 0xE) = 0x1000 >> 3;
    SPU16(0x188) = (uint16_t)(1u << v);
    ++spu_effects_played;
}
