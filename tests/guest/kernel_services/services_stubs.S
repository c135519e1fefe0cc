/*
 * Calls into the kernel's tables the way SDK-built programs make them: jump
 * to the vector (0xA0, 0xB0 or 0xC0) with the function number in t1; the
 * kernel returns to ra with the result in v0. Arguments past the fourth
 * stay where the caller put them, on its stack.
 */
        .set    noreorder
        .text
        .macro  KCALL name, vector, number
        .globl  \name
        .type   \name, @function
\name:
        li      $t2, \vector
        jr      $t2
        li      $t1, \number
        .size   \name, . - \name
        .endm

        KCALL   k_putchar, 0xA0, 0x3C
        KCALL   k_printf, 0xA0, 0x3F
        KCALL   k_a_unknown, 0xA0, 0x70
        KCALL   k_a_beyond, 0xA0, 0x1FF
        KCALL   k_b_putchar, 0xB0, 0x3D
        KCALL   k_b_puts, 0xB0, 0x3F
        KCALL   k_init_pad, 0xB0, 0x12
        KCALL   k_start_pad, 0xB0, 0x13
        KCALL   k_stop_pad, 0xB0, 0x14
        KCALL   k_pad_init_and_start, 0xB0, 0x15
        KCALL   k_pad_buttons, 0xB0, 0x16
        KCALL   k_change_clear_pad, 0xB0, 0x5B
        KCALL   k_b_unknown, 0xB0, 0x4F
        KCALL   k_enqueue_intr, 0xC0, 0x02
        KCALL   k_dequeue_intr, 0xC0, 0x03
        KCALL   k_change_clear_rcnt, 0xC0, 0x0A
        KCALL   k_c_unknown, 0xC0, 0x1F

/* System call 2: interrupts on (IEc and IM2) when it returns. */
        .globl  k_exit_critical
        .type   k_exit_critical, @function
k_exit_critical:
        li      $a0, 2
        syscall
        jr      $ra
        nop
        .size   k_exit_critical, . - k_exit_critical
