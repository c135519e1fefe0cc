/*
 * Load-overlap timing across block boundaries: blocks of plain operations
 * entered once every load's credit is spent, and blocks entered while a
 * load's credit is still being paid out or a load is still in flight
 * (ending right after a load, or after a GTE register read, which leaves
 * a load of its own), and blocks whose pipeline drains part way through
 * or keeps credit in an entry no slot names. Also multiplies read back
 * (one at once, while a load's credit is paid out), a store, scratchpad
 * and byte loads and two loads into one register, all in a loop of 64
 * iterations, after a short one run while a software interrupt is pending.
 *
 *   drain_out[0..3]  running results
 */
        .set    noreorder
        .set    nomacro

        .text
        .globl  main
main:
        mfc0    $t0, $12
        lui     $t1, 0x4000             /* GTE on */
        or      $t0, $t0, $t1
        mtc0    $t0, $12
        /* A short loop while a software interrupt is pending and unmasked
           with interrupts off: each check at its transfer has something to
           look at (and takes nothing). */
        ori     $t0, $t0, 0x0101
        xori    $t0, $t0, 1
        mtc0    $t0, $12
        ori     $t1, $zero, 0x0100
        mtc0    $t1, $13
        ori     $t2, $zero, 8
6:      addiu   $t2, $t2, -1
        bne     $t2, $zero, 6b
        nop
        mtc0    $zero, $13
        lui     $t0, %hi(drain_buf)
        addiu   $t0, $t0, %lo(drain_buf)
        ori     $t2, $zero, 64
        addu    $t1, $zero, $zero
        addu    $s1, $zero, $zero
        addu    $s2, $zero, $zero
        addu    $t8, $zero, $zero
        lui     $a0, 0x1F80             /* the scratchpad */
loop:
        /* Plain operations only, paying out the last iteration's credit. */
        addiu   $t1, $t1, 1
        xor     $t3, $t1, $t2
        sll     $t4, $t3, 3
        /* A multiply read back at once while a load's credit is being paid
           out: the wait spends what is left of it. */
        lw      $a2, 8($t0)
        nop
        mult    $t1, $t3
        mfhi    $v1
        addu    $s2, $s2, $v1
        beq     $t4, $zero, 1f
        or      $t5, $t4, $t1
1:      /* Entered with every credit spent; a load in the middle, its credit
           outstanding at the block's end. */
        addu    $t5, $t4, $t1
        lw      $t6, 0($t0)
        addu    $t7, $t5, $t5
        bgez    $t7, 2f
        sltu    $t8, $t7, $t1
2:      /* Entered with part of that credit left. */
        or      $t9, $t8, $t3
        addiu   $s1, $s1, 1
        bne     $s1, $zero, 3f
        lw      $t6, 4($t0)             /* in flight across the transfer */
3:      addu    $s2, $s2, $t9
        mtc2    $t1, $9
        andi    $t9, $t1, 1
        beq     $t9, $zero, 4f
        mfc2    $t6, $9                 /* the GTE read leaves a load in flight */
4:      /* Entered with that read's load in flight, or drained. */
        mult    $t1, $t3
        addu    $s2, $s2, $t6
        sw      $t1, 0($a0)
        lw      $a1, 0($a0)             /* the scratchpad: no access cost */
        addu    $v0, $t1, $t3
        xor     $v1, $v0, $t1
        addu    $s2, $s2, $a1
        lbu     $a2, 1($t0)             /* a byte from RAM */
        addu    $v0, $v0, $v1
        lh      $a3, 2($a0)
        lb      $a2, 2($t0)
        mflo    $t9
        addu    $s2, $s2, $a3
        sw      $t9, 8($t0)
        lw      $t6, 8($t0)
        lw      $t6, 12($t0)            /* back to back into one register */
        addu    $s2, $s2, $t9
        beq     $zero, $zero, 5f
        nop
5:      /* A load, then plain operations past its credit in one block: the
           rest of the block runs with the pipeline drained. */
        lw      $t6, 0($t0)
        addu    $v0, $v0, $t1
        xor     $v1, $v1, $v0
        sll     $a1, $v1, 2
        or      $a2, $a1, $t1
        addiu   $a3, $a2, 7
        subu    $v0, $a3, $v1
        andi    $v1, $v0, 0xff
        sra     $a1, $v0, 3
        addu    $s2, $s2, $v1
        /* A load whose credit a GTE read moves away from (the read's own
           load leaves the credit in an entry the slot no longer names): the
           block runs on with that credit left; then a use of the loaded
           register clears it. */
        lw      $a1, 4($t0)
        nop
        mfc2    $t6, $9
        addu    $v0, $v0, $t1
        xor     $v1, $v0, $t3
        sll     $v1, $v1, 1
        or      $v0, $v1, $t3
        addiu   $v0, $v0, 3
        sltu    $a2, $v0, $t1
        slti    $a3, $v0, 100
        addu    $s2, $s2, $a1
        xor     $v0, $v0, $a2
        addu    $s2, $s2, $a3
        bne     $t1, $t2, loop
        addu    $s1, $s1, $t1

        lui     $t0, %hi(drain_out)
        addiu   $t0, $t0, %lo(drain_out)
        sw      $s1, 0($t0)
        sw      $s2, 4($t0)
        sw      $t6, 8($t0)
        sw      $t8, 12($t0)
        addu    $v0, $s1, $s2           /* ends after plain operations */
        xor     $v1, $v0, $t1
        jr      $ra
        nop

        .data
        .align  12                      /* data in its own page, apart from the code */
drain_buf:
        .word   0x11, 0x22, 0x33, 0x44
        .globl  drain_out
drain_out:
        .space  16
