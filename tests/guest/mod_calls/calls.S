/*
 * Guest functions that the mod guest-call tests call from host code:
 *
 *   sum_pair(a0, a1)  v0 = a0 + a1 + a2 + a3; clobbers t0, hi and lo
 *   spin(a0)          runs a0 rounds of a four-instruction loop, v0 = a0
 *   main              returns at once (the tests call the functions only)
 */
        .set    noreorder
        .set    nomacro

        .text
        .globl  main
        .type   main, @function
main:
        jr      $ra
        nop
        .size   main, . - main

        .globl  sum_pair
        .type   sum_pair, @function
sum_pair:
        addu    $v0, $a0, $a1
        addu    $v0, $v0, $a2
        addu    $v0, $v0, $a3
        ori     $t0, $zero, 7
        mult    $t0, $t0
        jr      $ra
        nop
        .size   sum_pair, . - sum_pair

        .globl  spin
        .type   spin, @function
spin:
        addu    $t1, $zero, $zero
1:      addiu   $t1, $t1, 1
        nop
        bne     $t1, $a0, 1b
        nop
        jr      $ra
        addu    $v0, $t1, $zero
        .size   spin, . - spin
