/*
 * A pure guest function for the data-shard tests and benchmark:
 * table_digest reads a 4 KiB table (words, then one halfword and one byte),
 * multiplies (leaving HI/LO), writes a four-word result block and stores
 * one byte into shard_flag.
 */
#include "guest.h"

uint32_t shard_table[1024];
uint32_t shard_out[4];
volatile uint8_t shard_flag[4];

uint32_t table_digest(uint32_t count, uint32_t scale) __attribute__((noinline));
uint32_t table_digest(uint32_t count, uint32_t scale) {
    uint32_t sum = 0, mix = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += shard_table[i];
        mix ^= shard_table[i] * scale;
    }
    const volatile uint16_t *halves = (const volatile uint16_t *)shard_table;
    const volatile uint8_t *bytes = (const volatile uint8_t *)shard_table;
    uint64_t wide = (uint64_t)sum * scale;
    shard_out[0] = sum;
    shard_out[1] = mix;
    shard_out[2] = halves[3] + bytes[GUEST_OPAQUE(9)];
    shard_out[3] = (uint32_t)(wide >> 32);
    shard_flag[1] = (uint8_t)(sum | 1);
    return sum + mix;
}

int main(void) {
    for (uint32_t i = 0; i < 1024; ++i) shard_table[i] = i * 2654435761u;
    result[0] = table_digest(1024, 3);
    return 0;
}
