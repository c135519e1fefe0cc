/*
 * Code-site fixture: one instruction of each kind the interpreter may
 * rewrite at a configured site (immediate patch, draw-distance clamp,
 * widescreen replacements, the backdrop parallax step), each labelled so
 * that the test can install sites at its address. Results land in
 * result[]; the index map is in tests/core/interp_sites_fixture_test.cpp.
 * When ws_cases is non-zero a second block runs one instruction of each
 * widened-culling site kind (results [12] to [32], index map in
 * tests/core/ws_sites_fixture_test.cpp); it is skipped otherwise so that
 * the first block's tests see only their own instructions.
 */
        .set    noreorder
        .set    nomacro
        .set    noat

#define OUT(reg, idx) sw reg, ((idx) * 4)($s0)

        .text
        .globl  main
        .type   main, @function
main:
        lui     $s0, %hi(result)
        addiu   $s0, $s0, %lo(result)

        /* [0] immediate patch site: addiu t0, zero, 0x11 */
        .globl  site_imm
site_imm:
        addiu   $t0, $zero, 0x0011
        OUT($t0, 0)

        /* [1] draw-distance clamp site on t2 (holding 250) */
        ori     $t2, $zero, 250
        .globl  site_clamp
site_clamp:
        addu    $t3, $t2, $zero
        OUT($t3, 1)

        /* [2] SUBU from r0 at a negate-subtract site */
        ori     $t5, $zero, 10
        .globl  site_negsub
site_negsub:
        subu    $t4, $zero, $t5
        OUT($t4, 2)

        /* [3] LUI at a screen-x site */
        .globl  site_lui
site_lui:
        lui     $t6, 0x0140
        OUT($t6, 3)

        /* [4] BLTZ of -1 at a branch-keep site: 1 taken, 0x101 not taken */
        addiu   $t7, $zero, -1
        ori     $t8, $zero, 0
        .globl  site_bltz
site_bltz:
        bltz    $t7, 1f
        ori     $t8, $t8, 1
        ori     $t8, $t8, 0x100
1:      OUT($t8, 4)

        /* [5] LW at a local-viewport-width site (loads 320 from result[10]) */
        ori     $t0, $zero, 320
        sw      $t0, 40($s0)
        .globl  site_lw
site_lw:
        lw      $t1, 40($s0)
        OUT($t1, 5)

        /* [6] SH of 0x1234 at a backdrop site into result[6] */
        ori     $t0, $zero, 0x1234
        .globl  site_sh
site_sh:
        sh      $t0, 24($s0)

        /* [7] SLTI 300 < 320 with a screen-width immediate */
        addiu   $t1, $zero, 300
        addu    $t2, $t1, $zero
        .globl  site_slti
site_slti:
        slti    $t0, $t1, 320
        OUT($t0, 7)

        /* [11] ADDIU from r0 at a signed-x-bound site */
        .globl  site_bound
site_bound:
        addiu   $t0, $zero, -160
        OUT($t0, 11)

        /* [8], [9] backdrop parallax step: camera 1000 in the scratchpad
         * halfword 0x1F800176, quotient (hi(camera * 0x66666667)) >> 5 = 12,
         * then two offsets +16 and -16. s7 (count) = 2 and s4 = bd_table
         * give the backdrop column-table range. */
        ori     $s7, $zero, 2
        lui     $s4, %hi(bd_table)
        addiu   $s4, $s4, %lo(bd_table)
        lui     $t1, 0x1F80
        ori     $t7, $zero, 1000
        sh      $t7, 0x0176($t1)
        lui     $t0, 0x6666
        ori     $t0, $t0, 0x6667
        lh      $t2, 0x0176($t1)
        mult    $t2, $t0
        mfhi    $t3
        sra     $t4, $t3, 5
        .globl  site_bd1
site_bd1:
        addiu   $t5, $t4, 16
        .globl  site_bd2
site_bd2:
        addiu   $t6, $t4, -16
        OUT($t5, 8)
        OUT($t6, 9)

        lui     $t0, %hi(ws_cases)
        lw      $t0, %lo(ws_cases)($t0)
        nop
        beq     $t0, $zero, 9f
        nop

        /* [12] SLTI 360 < 320 at an slti site */
        addiu   $t1, $zero, 360
        .globl  ws_slti
ws_slti:
        slti    $t0, $t1, 320
        OUT($t0, 12)

        /* [13] SLTI -200 < -160 at an slti-lower site */
        addiu   $t1, $zero, -200
        .globl  ws_slti_lower
ws_slti_lower:
        slti    $t0, $t1, -160
        OUT($t0, 13)

        /* [14] SLTIU -40 < 320 at a screen-x site */
        addiu   $t1, $zero, -40
        .globl  ws_sltiu
ws_sltiu:
        sltiu   $t0, $t1, 320
        OUT($t0, 14)

        /* [15], [16] SLTU -200 and -213 against 320 at screen-x sites */
        addiu   $t1, $zero, -200
        addiu   $t2, $zero, 320
        .globl  ws_sltu
ws_sltu:
        sltu    $t0, $t1, $t2
        OUT($t0, 15)
        addiu   $t1, $zero, -213
        .globl  ws_sltu2
ws_sltu2:
        sltu    $t0, $t1, $t2
        OUT($t0, 16)

        /* [17] BLTZ -40 at a bltz site: 1 taken, 0x101 not taken */
        addiu   $t7, $zero, -40
        ori     $t8, $zero, 0
        .globl  ws_bltz
ws_bltz:
        bltz    $t7, 1f
        ori     $t8, $t8, 1
        ori     $t8, $t8, 0x100
1:      OUT($t8, 17)

        /* [18] BGEZ -40 at a bgez site */
        ori     $t8, $zero, 0
        .globl  ws_bgez
ws_bgez:
        bgez    $t7, 1f
        ori     $t8, $t8, 1
        ori     $t8, $t8, 0x100
1:      OUT($t8, 18)

        /* [19] BEQ 5 == 5 at a branch-keep site */
        ori     $t1, $zero, 5
        ori     $t2, $zero, 5
        ori     $t8, $zero, 0
        .globl  ws_beq
ws_beq:
        beq     $t1, $t2, 1f
        ori     $t8, $t8, 1
        ori     $t8, $t8, 0x100
1:      OUT($t8, 19)

        /* [20], [21] ADDIU 100 + 10 at a bias and a bias-lower site */
        ori     $t1, $zero, 100
        .globl  ws_bias
ws_bias:
        addiu   $t0, $t1, 10
        OUT($t0, 20)
        .globl  ws_bias_lower
ws_bias_lower:
        addiu   $t0, $t1, 10
        OUT($t0, 21)

        /* [22] SLTIU 400 < 320 at a range site */
        ori     $t1, $zero, 400
        .globl  ws_range
ws_range:
        sltiu   $t0, $t1, 320
        OUT($t0, 22)

        /* [23] SLTIU -40 < 320 at a vertex-x-range site */
        addiu   $t1, $zero, -40
        .globl  ws_vxrange
ws_vxrange:
        sltiu   $t0, $t1, 320
        OUT($t0, 23)

        /* [24] SLTI 1100 < 1000 at a depth site */
        ori     $t1, $zero, 1100
        .globl  ws_depth
ws_depth:
        slti    $t0, $t1, 1000
        OUT($t0, 24)

        /* [25] LW of 320 at an x-clip load site */
        lui     $t3, %hi(ws_words)
        addiu   $t3, $t3, %lo(ws_words)
        .globl  ws_xclip
ws_xclip:
        lw      $t0, 0($t3)
        nop
        OUT($t0, 25)

        /* [26], [27] LH of 320 and of 0 at clip-edge load sites */
        .globl  ws_clip_edge
ws_clip_edge:
        lh      $t0, 4($t3)
        nop
        OUT($t0, 26)
        .globl  ws_clip_edge0
ws_clip_edge0:
        lh      $t0, 6($t3)
        nop
        OUT($t0, 27)

        /* [28] ADDIU zero, 512 at an angle site */
        .globl  ws_angle
ws_angle:
        addiu   $t0, $zero, 512
        OUT($t0, 28)

        /* [29] SLT 5 < 3 at a keep site forcing 1 */
        ori     $t1, $zero, 5
        ori     $t2, $zero, 3
        .globl  ws_keep
ws_keep:
        slt     $t0, $t1, $t2
        OUT($t0, 29)

        /* [30] ORI zero, 160 at a signed-x-bound site */
        .globl  ws_ori_bound
ws_ori_bound:
        ori     $t0, $zero, 160
        OUT($t0, 30)

        /* [31] LW of 4096 at a plane-normal site */
        .globl  ws_plane
ws_plane:
        lw      $t0, 8($t3)
        nop
        OUT($t0, 31)

        /* [32] end marker */
        lui     $t0, 0x600D
        ori     $t0, $t0, 0xC0DE
        OUT($t0, 32)

9:      jr      $ra
        nop
        .size   main, . - main

        .data
        .align  2
        .globl  bd_table
bd_table:
        .word   0, 0, 0x100, 0
        .globl  ws_cases
ws_cases:
        .word   0
        /* x-clip bound 320; clip-edge halfwords 320 and 0; plane normal 4096 */
        .globl  ws_words
ws_words:
        .word   320
        .half   320, 0
        .word   4096
