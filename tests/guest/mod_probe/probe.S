/*
 * Guest program of the mod hook tests. The functions the tests hook sit at
 * fixed addresses right after the load address (0x80010000), so compiled-in
 * test plugins can name them from static initialisers:
 *
 *   0x80010040  boot_probe   out[0] = 0x1111 from one ORI (at 0x80010044)
 *                            whose immediate the boot writes patch when
 *                            the program's entry is dispatched
 *   0x80010080  hooked_fn    v0 = a0 * 2 + 1, with an ordinary prologue
 *   0x800100C0  plain_fn     v0 = a0 + 0x100 (replaced in the tests)
 *   0x80010100  calling_fn   v0 = plain_fn(a0) + 1: a call inside, so the
 *                            body is re-entered at the call's return
 *
 *   out[1]  hooked_fn(20)  = 41 unless a hook finished it (then its v0)
 *   out[2]  plain_fn(5)    = 0x105 unless a replacement handled it
 *   out[3]  0x600DC0DE when main ran to its end
 *   out[4]  calling_fn(2)  = 0x103 unless plain_fn was replaced
 */
        .set    noreorder
        .set    nomacro
        .set    noat

        .section .text.start, "ax", @progbits
        .globl  _start
        .type   _start, @function
_start:
        j       main
        nop
        .size   _start, . - _start

        .org    0x40
        .globl  boot_probe
        .type   boot_probe, @function
boot_probe:
        lui     $t0, %hi(out)
        ori     $v0, $zero, 0x1111
        jr      $ra
        sw      $v0, %lo(out)($t0)
        .size   boot_probe, . - boot_probe

        .org    0x80
        .globl  hooked_fn
        .type   hooked_fn, @function
hooked_fn:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        sll     $v0, $a0, 1
        addiu   $v0, $v0, 1
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .size   hooked_fn, . - hooked_fn

        .org    0xC0
        .globl  plain_fn
        .type   plain_fn, @function
plain_fn:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        addiu   $v0, $a0, 0x100
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .size   plain_fn, . - plain_fn

        .org    0x100
        .globl  calling_fn
        .type   calling_fn, @function
calling_fn:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     plain_fn
        nop
        addiu   $v0, $v0, 1
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
        .size   calling_fn, . - calling_fn

        .text
        .globl  main
        .type   main, @function
main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        lui     $s0, %hi(out)
        addiu   $s0, $s0, %lo(out)
        jal     hooked_fn
        ori     $a0, $zero, 20
        sw      $v0, 4($s0)
        jal     plain_fn
        ori     $a0, $zero, 5
        sw      $v0, 8($s0)
        jal     boot_probe
        nop
        jal     calling_fn
        ori     $a0, $zero, 2
        sw      $v0, 16($s0)
        lui     $t0, 0x600D
        ori     $t0, $t0, 0xC0DE
        sw      $t0, 12($s0)
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        addu    $v0, $zero, $zero
        .size   main, . - main

        .data
        .align  2
        .globl  out
        .type   out, @object
out:
        .word   0, 0, 0, 0, 0
        .size   out, 20
