#pragma once
// Memory-card diagnostics: the first 32 completed card sector reads after a
// reset, and the data-write watch that records the guest RAM store which
// next writes a byte just read from a card (where card data lands).
// Emulation thread only.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARD_READ_SUMMARY_SLOTS 32u
#define CARD_DATA_WRITES_CAPACITY 4096u

typedef struct CardReadRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;
    uint32_t store_pc;
    int16_t sector;
    uint8_t slot;
    uint8_t command;
    uint8_t checksum;
    uint8_t bytes;
    uint32_t dest;
    uint8_t data[16];
} CardReadRecord;

typedef struct CardDataWrite {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t state;
    uint8_t idx;
    uint8_t size;
    uint8_t slot;
} CardDataWrite;

void card_read_summary_record(uint8_t slot, uint8_t command, int16_t sector, uint8_t checksum, uint8_t bytes,
                              const uint8_t data[16]);
void card_read_summary_set_dest(uint32_t dest);
uint32_t card_read_summary_get(CardReadRecord **records);
void card_read_summary_reset(void);

// Arms the watch for one store of value (low 8 bits); the RAM-store check
// is placed in the machine's table only while armed.
void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot);
int card_data_writes_check(uint32_t address, uint32_t value, uint8_t size);
uint32_t card_data_writes_get(CardDataWrite **ring, uint64_t *total, uint32_t *head);
void card_data_writes_reset(void);

#ifdef __cplusplus
}
#endif
