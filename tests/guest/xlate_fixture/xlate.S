/*
 * Fixture of the translator stand-in: code shapes the translated tables must
 * describe (an alias stretch with two entry points, a function that runs on
 * into the next one, calls with their return points, a counted loop, a
 * function the tests patch at run time, stores of every width and one
 * function kept untranslated).
 *
 *   xl_out[0]  alias_fn(5)       = 0x16 (entered at its start)
 *   xl_out[1]  alias_fn_tail(5)  = 6    (entered at its second entry)
 *   xl_out[2]  runon_a(3)        = 106  (3 * 2, then runon_b adds 100)
 *   xl_out[3]  sum_loop(1000)    = 500500
 *   xl_out[4]  value_fn()        = 1
 *   xl_out[5]  0x600DC0DE when main ran to its end
 */
        .set    noreorder
        .set    nomacro
        .set    noat

#define LA(reg, sym) lui reg, %hi(sym); addiu reg, reg, %lo(sym)

        .text
        .globl  main
        .type   main, @function
main:
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        LA($s0, xl_out)
        jal     alias_fn
        ori     $a0, $zero, 5
        sw      $v0, 0($s0)
        jal     alias_fn_tail
        ori     $a0, $zero, 5
        sw      $v0, 4($s0)
        jal     runon_a
        ori     $a0, $zero, 3
        sw      $v0, 8($s0)
        jal     sum_loop
        ori     $a0, $zero, 1000
        sw      $v0, 12($s0)
        jal     value_fn
        nop
        sw      $v0, 16($s0)
        lui     $t0, 0x600D
        ori     $t0, $t0, 0xC0DE
        sw      $t0, 20($s0)
        lw      $ra, 0($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $v0, $zero, $zero
        .size   main, . - main

        .globl  alias_fn
        .globl  alias_fn_tail
        .type   alias_fn, @function
alias_fn:
        addiu   $a0, $a0, 0x10
alias_fn_tail:
        jr      $ra
        addiu   $v0, $a0, 1
        .size   alias_fn, . - alias_fn

        .globl  runon_a
        .globl  runon_b
runon_a:
        sll     $v0, $a0, 1
runon_b:
        jr      $ra
        addiu   $v0, $v0, 100

/* v0 = a0 + (a0 - 1) + ... + 1 for a0 >= 1: four instructions a round. */
        .globl  sum_loop
        .type   sum_loop, @function
sum_loop:
        addu    $v0, $zero, $zero
1:      addu    $v0, $v0, $a0
        addiu   $a0, $a0, -1
        bne     $a0, $zero, 1b
        nop
        jr      $ra
        nop
        .size   sum_loop, . - sum_loop

        .globl  value_fn
        .type   value_fn, @function
value_fn:
        jr      $ra
        ori     $v0, $zero, 1
        .size   value_fn, . - value_fn

/* One block of 5 instructions with 2 loads: v0 = word at a0 + byte at a0+4. */
        .globl  load_block
        .type   load_block, @function
load_block:
        lw      $t0, 0($a0)
        lbu     $t1, 4($a0)
        addu    $v0, $t0, $t1
        jr      $ra
        nop
        .size   load_block, . - load_block

/* Raises software interrupt 0 with interrupts enabled; it is taken right
 * after the MTC0 that sets the Cause bit (EPC = swi_after). */
        .globl  swi_probe
        .type   swi_probe, @function
swi_probe:
        ori     $t0, $zero, 0x0101      /* IEc, IM0 */
        mtc0    $t0, $12
        ori     $t0, $zero, 0x0100      /* Cause IP0 */
        mtc0    $t0, $13
        .globl  swi_after
swi_after:
        addiu   $v0, $zero, 5
        jr      $ra
        nop
        .size   swi_probe, . - swi_probe

/* Exception handler for swi_probe: swi_seen[0] = EPC, swi_seen[1] counts
 * the exceptions; clears the software interrupt and returns with RFE. */
        .globl  swi_handler
        .type   swi_handler, @function
swi_handler:
        LA($k1, swi_seen)
        mfc0    $k0, $14
        nop
        sw      $k0, 0($k1)
        lw      $k0, 4($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 4($k1)
        mtc0    $zero, $13
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
        .size   swi_handler, . - swi_handler

/* The three store widths: a1 as a word at a0, its low half at a0 + 4 and
 * its low byte at a0 + 6. */
        .globl  store_fn
        .type   store_fn, @function
store_fn:
        sw      $a1, 0($a0)
        sh      $a1, 4($a0)
        jr      $ra
        sb      $a1, 6($a0)
        .size   store_fn, . - store_fn

/* One word store, in the delay slot of the return: a1 at a0. */
        .globl  store_word_fn
        .type   store_word_fn, @function
store_word_fn:
        jr      $ra
        sw      $a1, 0($a0)
        .size   store_word_fn, . - store_word_fn

/* Stores read back inside one body: a1 at a0 and read back; twice that at
 * a0 + 4, read back as a signed half, a signed byte and a word; v0 = the
 * sum of the three, v1 = the first word read back. */
        .globl  reload_fn
        .type   reload_fn, @function
reload_fn:
        sw      $a1, 0($a0)
        lw      $v1, 0($a0)
        addu    $t0, $v1, $v1
        sw      $t0, 4($a0)
        lh      $t1, 4($a0)
        lb      $t2, 4($a0)
        lw      $t3, 4($a0)
        addu    $v0, $t1, $t2
        jr      $ra
        addu    $v0, $v0, $t3
        .size   reload_fn, . - reload_fn

/* a1 at a0; then, with the cache isolated, a2 at a0 + 4 (into the cache,
 * not RAM); then, with SR put back, a1 at a0 + 8. One body, three blocks. */
        .globl  isolated_store_fn
        .type   isolated_store_fn, @function
isolated_store_fn:
        mfc0    $t1, $12
        sw      $a1, 0($a0)
        lui     $t0, 0x0001             /* IsC, interrupts off */
        mtc0    $t0, $12
        sw      $a2, 4($a0)
        mtc0    $t1, $12
        sw      $a1, 8($a0)
        jr      $ra
        nop
        .size   isolated_store_fn, . - isolated_store_fn

        .globl  stub_fn
        .type   stub_fn, @function
stub_fn:
        jr      $ra
        ori     $v0, $zero, 7
        .size   stub_fn, . - stub_fn

        .bss
        .align  2
        .globl  xl_out
xl_out:
        .space  8 * 4
        .globl  swi_seen
swi_seen:
        .space  2 * 4
