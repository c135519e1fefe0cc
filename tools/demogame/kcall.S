/*
 * Kernel calls through the call-table vectors: the function number in t1,
 * the arguments where the C caller left them.
 */
        .set    noreorder
        .text
        .globl  kprintf
        .type   kprintf, @function
kprintf:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x3F
        .size   kprintf, . - kprintf
