/*
 * The smallest guest test program: a few computations that touch code,
 * read-only data, initialised data, the BSS and the stack, each stored in
 * the result block.
 *
 *   result[0]  0x600DC0DE                      reached main
 *   result[1]  1 + 2 + ... + 100 = 5050        loop and add
 *   result[2]  10! = 3628800                   MULTU
 *   result[3]  1000000 / 7 = 142857            DIVU
 *   result[4]  1000000 % 7 = 1                 remainder
 *   result[5]  sum of the bytes of "Tessary" = 747   byte loads from rodata
 *   result[6]  counter = 41 + 1 = 42           initialised data, read and written
 *   result[7]  zeroed = 0                      a BSS word left untouched
 *   result[8]  fib(20) = 6765                  recursion (stack and ra)
 */
#include "guest.h"

static const char k_name[] = "Tessary";
static volatile uint32_t counter = 41;
static volatile uint32_t zeroed;

static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

int main(void) {
    result[0] = 0x600DC0DEu;

    uint32_t sum = 0;
    for (uint32_t i = 1; i <= GUEST_OPAQUE(100u); ++i) sum += i;
    result[1] = sum;

    uint32_t fact = 1;
    for (uint32_t i = 2; i <= GUEST_OPAQUE(10u); ++i) fact *= i;
    result[2] = fact;

    uint32_t n = GUEST_OPAQUE(1000000u);
    uint32_t d = GUEST_OPAQUE(7u);
    result[3] = n / d;
    result[4] = n % d;

    uint32_t bytes = 0;
    for (const volatile char *p = k_name; *p; ++p) bytes += (uint8_t)*p;
    result[5] = bytes;

    counter = counter + 1;
    result[6] = counter;
    result[7] = zeroed;
    result[8] = fib(GUEST_OPAQUE(20u));
    return 0;
}
