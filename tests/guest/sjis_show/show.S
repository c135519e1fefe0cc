/*
 * A game's text call in miniature: main passes a Shift-JIS string (the
 * hiragana "a i", 82 A0 82 A2, NUL-terminated) in a0 to show, which prints
 * it into the `shown` buffer byte by byte up to and with its NUL, and keeps
 * the pointer it received in shown_ptr.
 */
        .set    noreorder
        .set    nomacro
        .set    noat

#define LA(reg, sym) lui reg, %hi(sym); addiu reg, reg, %lo(sym)

        .text
        .globl  main
main:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        LA($a0, greeting)
        jal     show
        nop
        lw      $ra, 12($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 16

        .globl  show
show:
        LA($t0, shown_ptr)
        sw      $a0, 0($t0)
        LA($t1, shown)
        addiu   $t3, $t1, 63            /* room for 63 bytes and a NUL */
1:      lbu     $t2, 0($a0)
        addiu   $a0, $a0, 1
        sb      $t2, 0($t1)
        beq     $t2, $zero, 2f
        addiu   $t1, $t1, 1
        bne     $t1, $t3, 1b
        nop
2:      jr      $ra
        nop

        .data
greeting:
        .byte   0x82, 0xA0, 0x82, 0xA2, 0x00
        .align  2
        .globl  shown_ptr
shown_ptr:
        .word   0
        .globl  shown
shown:
        .space  64
