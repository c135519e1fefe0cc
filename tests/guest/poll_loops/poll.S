/*
 * Loops that wait for the vertical blank by polling device registers with
 * interrupts off, in the shapes games use: a countdown beside the status
 * read (two blocks), a count up to a bound, a timeout that runs out before
 * the blank, a byte read of I_STAT beside GPUSTAT and a RAM flag, and two
 * loops idle skipping must leave running (a root-counter read, a store).
 * Each records what it counted; the whole run must leave the same words,
 * registers and cycle count with and without idle skipping.
 *
 *   poll_out[0]  countdown left when the blank came (from 50,000,000)
 *   poll_out[1]  iterations counted up before the blank
 *   poll_out[2]  iterations of the loop that timed out (1000)
 *   poll_out[3]  I_STAT seen when the timeout loop ended (0: no blank yet)
 *   poll_out[4]  iterations of the byte/GPUSTAT/flag loop, counted down by 3
 *   poll_out[5]  the last GPUSTAT it read
 *   poll_out[6]  iterations until root counter 0 passed 0x8000
 *   poll_out[7]  iterations of the loop that stores its count
 *   poll_out[8]  0x600DC0DE when the program ran to its end
 */
        .set    noreorder
        .set    nomacro
        .set    noat

#define LA(reg, sym) lui reg, %hi(sym); addiu reg, reg, %lo(sym)

        .text
        .globl  main
main:
        LA($s6, poll_out)
        lui     $a3, 0x1F80
        sw      $zero, 0x1074($a3)      /* no interrupt is delivered */
        addiu   $t9, $zero, -2          /* ~1: acknowledges the blank */
        sw      $t9, 0x1070($a3)

        /* 1: the demo's wait, a countdown in the delay slot. */
        lui     $v1, 0x2FA
        b       11f
        ori     $v1, $v1, 0xF080        /* 50,000,000 */
10:     beq     $v1, $zero, 12f
        addiu   $v0, $zero, -2
11:     lw      $v0, 0x1070($a3)
        nop
        andi    $v0, $v0, 1
        beq     $v0, $zero, 10b
        addiu   $v1, $v1, -1
12:     sw      $v1, 0($s6)
        sw      $t9, 0x1070($a3)

        /* 2: for (i = 0; i < 50,000,000 && !(I_STAT & 1); ++i). */
        addu    $t0, $zero, $zero
        lui     $t1, 0x2FA
        ori     $t1, $t1, 0xF080
20:     sltu    $t2, $t0, $t1
        beq     $t2, $zero, 21f
        nop
        lw      $t3, 0x1070($a3)
        nop
        andi    $t3, $t3, 1
        beq     $t3, $zero, 20b
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, -1
21:     sw      $t0, 4($s6)
        sw      $t9, 0x1070($a3)

        /* 3: the same with a bound of 1000: it times out first. */
        addu    $t0, $zero, $zero
        ori     $t1, $zero, 1000
30:     sltu    $t2, $t0, $t1
        beq     $t2, $zero, 31f
        nop
        lw      $t3, 0x1070($a3)
        nop
        andi    $t3, $t3, 1
        beq     $t3, $zero, 30b
        addiu   $t0, $t0, 1
        addiu   $t0, $t0, -1
31:     sw      $t0, 8($s6)
        lw      $t3, 0x1070($a3)
        nop
        sw      $t3, 12($s6)

        /* 4: I_STAT's low byte, GPUSTAT and a RAM flag that stays 0. */
        LA($s0, poll_flag)
        addu    $t4, $zero, $zero
40:     lw      $t5, 0x1814($a3)
        lw      $t6, 0($s0)
        lbu     $t7, 0x1070($a3)
        bne     $t6, $zero, 41f
        andi    $t7, $t7, 1
        beq     $t7, $zero, 40b
        addiu   $t4, $t4, -3
41:     sw      $t4, 16($s6)
        sw      $t5, 20($s6)
        sw      $t9, 0x1070($a3)

        /* 5: root counter 0 (system clock) up to 0x8000: not skipped. */
        sw      $zero, 0x1104($a3)      /* mode 0: count reset */
        addu    $t0, $zero, $zero
        ori     $t1, $zero, 0x8000
50:     lhu     $t2, 0x1100($a3)
        nop
        sltu    $t2, $t2, $t1
        bne     $t2, $zero, 50b
        addiu   $t0, $t0, 1
        sw      $t0, 24($s6)

        /* 6: a wait that stores its count on every pass: not skipped. */
        addu    $t0, $zero, $zero
60:     sw      $t0, 28($s6)
        lw      $t3, 0x1070($a3)
        nop
        andi    $t3, $t3, 1
        beq     $t3, $zero, 60b
        addiu   $t0, $t0, 1
        sw      $t9, 0x1070($a3)

        lui     $t0, 0x600D
        ori     $t0, $t0, 0xC0DE
        sw      $t0, 32($s6)
        jr      $ra
        addu    $v0, $zero, $zero

        .bss
        .align  2
        .globl  poll_out
poll_out:
        .space  36
poll_flag:
        .space  4
