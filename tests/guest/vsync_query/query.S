/*
 * A vertical-blank counter query of the shape the load accelerator replays:
 * with a0 = -1 it reads the GPU status register and root counter 1 through
 * pointers kept at 0x80090100 and 0x80090104, computes the counter's
 * distance from the value cached at 0x80090108, and returns the vertical-
 * blank count kept at 0x8009010C. Other a0 values take the far branch
 * (unused by the tests). main calls it once with a0 = -1.
 */
        .set    noreorder
        .set    nomacro
        .set    noat

        .text
        .globl  main
main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     vsync_query
        addiu   $a0, $zero, -1
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

        .balign 16
        .globl  vsync_query
vsync_query:
        lui     $v0, 0x8009             /* +0x00 */
        lw      $v0, 0x0100($v0)        /* +0x04 GPU status pointer */
        lui     $v1, 0x8009             /* +0x08 */
        lw      $v1, 0x0104($v1)        /* +0x0C counter 1 pointer */
        addiu   $sp, $sp, -32           /* +0x10 */
        sw      $ra, 24($sp)            /* +0x14 */
        sw      $s1, 20($sp)            /* +0x18 */
        sw      $s0, 16($sp)            /* +0x1C */
        lw      $s0, 0($v0)             /* +0x20 GPU status */
        lw      $v0, 0($v1)             /* +0x24 counter 1 */
        lui     $v1, 0x8009             /* +0x28 */
        lw      $v1, 0x0108($v1)        /* +0x2C cached counter */
        nop                             /* +0x30 */
        subu    $v0, $v0, $v1           /* +0x34 */
        bgez    $a0, far                /* +0x38 */
        andi    $s1, $v0, 0xFFFF        /* +0x3C */
        lui     $v0, 0x8009             /* +0x40 */
        lw      $v0, 0x010C($v0)        /* +0x44 vertical-blank count */
        b       done                    /* +0x48 */
        nop                             /* +0x4C */
far:
        .rept   (0x130 - 0x50) / 4
        nop
        .endr
done:
        lw      $ra, 24($sp)            /* +0x130 */
        lw      $s1, 20($sp)            /* +0x134 */
        lw      $s0, 16($sp)            /* +0x138 */
        addiu   $sp, $sp, 32            /* +0x13C */
        jr      $ra                     /* +0x140 */
        nop                             /* +0x144 */
