// The memory-card read summary and the card data-write watch.

#include "debug/card_read_summary.h"

#include <cstring>

#include "core/core_debug_hooks.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

CardReadRecord s_reads[CARD_READ_SUMMARY_SLOTS];
uint32_t s_count;
uint64_t s_card_seq;

CardDataWrite s_writes[CARD_DATA_WRITES_CAPACITY];
uint32_t s_card_head;
uint64_t s_write_seq;
int s_card_armed;
uint8_t s_armed_value;
uint16_t s_armed_state;
uint8_t s_armed_idx;
uint8_t s_armed_slot;

void set_armed(int on) {
    s_card_armed = on;
    g_core_debug_hooks.card_data_writes_check =
        on ? card_data_writes_check : kCoreDebugHookDefaults.card_data_writes_check;
    core_debug_hooks_changed();
}

}  // namespace

extern "C" {

void card_read_summary_record(uint8_t slot, uint8_t command, int16_t sector, uint8_t checksum, uint8_t bytes,
                              const uint8_t data[16]) {
    // The summary keeps the first reads after a reset, not the latest.
    if (s_count >= CARD_READ_SUMMARY_SLOTS) return;
    CardReadRecord &r = s_reads[s_count++];
    std::memset(&r, 0, sizeof r);
    r.seq = s_card_seq++;
    r.cycle = psx_get_cycle_count();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = slot;
    r.command = command;
    r.checksum = checksum;
    r.bytes = bytes;
    if (data) std::memcpy(r.data, data, sizeof r.data);
}

void card_read_summary_set_dest(uint32_t dest) {
    if (s_count) s_reads[s_count - 1].dest = dest;
}

uint32_t card_read_summary_get(CardReadRecord **records) {
    if (records) *records = s_reads;
    return s_count;
}

void card_read_summary_reset(void) {
    std::memset(s_reads, 0, sizeof s_reads);
    s_count = 0;
    s_card_seq = 0;
}

void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot) {
    s_armed_value = value;
    s_armed_state = state;
    s_armed_idx = idx;
    s_armed_slot = slot;
    set_armed(1);
}

int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size) {
    if (!s_card_armed || uint8_t(value) != s_armed_value) return 0;
    CardDataWrite &w = s_writes[s_card_head];
    w.seq = s_write_seq++;
    w.cycle = psx_get_cycle_count();
    w.address = address;
    w.store_pc = g_debug_last_store_pc;
    w.func = g_debug_current_func_addr;
    w.value = value;
    w.state = s_armed_state;
    w.idx = s_armed_idx;
    w.size = size;
    w.slot = s_armed_slot;
    s_card_head = (s_card_head + 1) % CARD_DATA_WRITES_CAPACITY;
    // Each arming catches one store.
    set_armed(0);
    return 1;
}

uint32_t card_data_writes_get(CardDataWrite **ring, uint64_t *total, uint32_t *head) {
    if (ring) *ring = s_writes;
    if (total) *total = s_write_seq;
    if (head) *head = s_card_head;
    return s_write_seq < CARD_DATA_WRITES_CAPACITY ? uint32_t(s_write_seq) : CARD_DATA_WRITES_CAPACITY;
}

void card_data_writes_reset(void) {
    std::memset(s_writes, 0, sizeof s_writes);
    s_card_head = 0;
    s_write_seq = 0;
    s_armed_value = 0;
    s_armed_state = 0;
    s_armed_idx = 0;
    s_armed_slot = 0;
    set_armed(0);
}

}  // extern "C"
