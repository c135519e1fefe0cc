/*
 * ROM image with the BIOS's disc read routine at 0xBFC03A78 (cd_read:
 * a0 = sector count, a1 = first block, a2 = destination; returns the count
 * or -1), laid out so that every step and every return point of its calls
 * sits at the address the native version resumes at. Its services are
 * fakes driven by a state block in RAM at 0x80008000 (word offsets):
 *    0 set when the read-done event has fired
 *    4 / 8 cycles from a seek / a read start to the read-done event: 0 fires
 *      it at once, else root counter 2 is armed to interrupt (I_STAT bit 6)
 *      after that many cycles and the event fires when that has happened
 *   12 / 16 seek / read-start calls still to fail (service returns 0)
 *   20 / 24 failure events (descriptors at 0x4BD4 / 0x4BD8) still to fire
 *   28 the last seek target (BCD minutes | seconds << 8 | frames << 16)
 *   32 / 36 / 40 the last read start's count, destination and mode
 *   44 system-error calls, 48.. their codes
 *   112 / 116 / 120 seek, read-start and event-test calls
 * The read start fills count * 16 words at the destination with the seek
 * target word plus the word's index (the fixture disc's contents).
 * The test installs the call vectors and the B0 table in RAM: 0xA0 jumps
 * to a0_services, B0 function 0Bh is test_event at 0xBFC0574C.
 */
        .set    noreorder
        .set    nomacro
        .set    noat

        .section .text.start, "ax", @progbits
        .globl  _start
        .type   _start, @function
_start:
        jr      $ra
        nop
        .size   _start, . - _start

/* ---- the disc read routine ------------------------------------------- */
        .org    0x3A78
        .globl  cd_read
        .type   cd_read, @function
cd_read:
        addiu   $sp, $sp, -64
        sw      $ra, 60($sp)
        sw      $s7, 56($sp)
        sw      $s6, 52($sp)
        sw      $s5, 48($sp)
        sw      $s4, 44($sp)
        sw      $s3, 40($sp)
        sw      $s2, 36($sp)
        sw      $s1, 32($sp)
        sw      $s0, 28($sp)
        sw      $a2, 72($sp)
        /* seek target: block + 150 as BCD minutes, seconds, frames */
        addiu   $t0, $a1, 150
        addiu   $t1, $zero, 4500
        divu    $zero, $t0, $t1
        mflo    $t2
        mfhi    $t3
        addiu   $t1, $zero, 75
        divu    $zero, $t3, $t1
        mflo    $t4
        mfhi    $t5
        addiu   $t1, $zero, 10
        divu    $zero, $t2, $t1
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        or      $t2, $t6, $t7
        divu    $zero, $t4, $t1
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        or      $t4, $t6, $t7
        divu    $zero, $t5, $t1
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        or      $t5, $t6, $t7
        sb      $t2, 16($sp)
        sb      $t4, 17($sp)
        sb      $t5, 18($sp)
        lui     $s4, 1
        addu    $s0, $a0, $zero
        addiu   $s2, $zero, 10
        b       .Lrestart
        addiu   $s3, $zero, 0xA0

        .org    0x3B68
.Lrestart:                                /* 0x3B68 */
        lui     $s1, 1
        ori     $s1, $s1, 0x869F        /* 99999 */
.Lseek:                                   /* 0x3B70 */
        jal     seek_stub
        addiu   $a0, $sp, 16
        beqz    $v0, .Lseek_failed        /* 0x3B78 */
        nop
        addiu   $s1, $zero, 176
        addu    $s5, $zero, $zero
        addu    $s6, $zero, $zero
        nop
.Lseek_wait:                              /* 0x3B90 */
        lw      $a0, 0x4BE0($zero)
        jal     test_stub
        nop
        beqz    $v0, .Lseek_check_failure /* 0x3B9C */
        nop
        lui     $s1, 1
        ori     $s1, $s1, 0x869F
        addiu   $s6, $zero, 0xA0
        nop
.Lread_start:                             /* 0x3BB4 */
        lw      $a1, 72($sp)
        addu    $a0, $s0, $zero
        jal     read_stub
        addiu   $a2, $zero, 0x80
        beqz    $v0, .Lread_failed        /* 0x3BC4 */
        nop
        addiu   $s1, $zero, 176
        addu    $s6, $zero, $zero
        addu    $s7, $zero, $zero
        nop
.Lread_wait:                              /* 0x3BDC */
        lw      $a0, 0x4BE0($zero)
        jal     test_stub
        nop
        bnez    $v0, .Ldone               /* 0x3BE8 */
        nop
        lw      $a0, 0x4BD4($zero)
        jal     test_stub
        nop
        bnez    $v0, .Lread_failure_event /* 0x3BFC */
        nop
        lw      $a0, 0x4BD8($zero)
        jal     test_stub
        nop
        beqz    $v0, .Lread_wait          /* 0x3C10 */
        nop
        b       .Lerror_call
        addiu   $a1, $zero, 0x17
        nop
        nop
        nop
.Lseek_error:                             /* 0x3C2C */
        addiu   $a0, $zero, 0x44
        jal     error_stub
        addiu   $a1, $zero, 0x0B
        b       .Lfailed                  /* 0x3C38 */
        nop

        .org    0x3C6C
.Lseek_check_failure:
        lw      $a0, 0x4BD4($zero)
        jal     test_stub
        nop
        beqz    $v0, .Lseek_wait          /* 0x3C78 */
        nop
        addiu   $a1, $zero, 0x0C
.Lerror_call:                             /* 0x3C84 */
        addiu   $a0, $zero, 0x44
        jal     error_stub
        nop
        b       .Lfailed                  /* 0x3C90 */
        nop

        .org    0x3CA0
.Lread_error:
        addiu   $a0, $zero, 0x44
        addiu   $a1, $zero, 0x0C
        jal     error_stub
        nop
        b       .Lfailed                  /* 0x3CB0 */
        nop

        .org    0x3CC0
.Ltransfer_error:
        addiu   $a0, $zero, 0x44
        addiu   $a1, $zero, 0x16
        jal     error_stub
        nop
        bnez    $s2, .Lrestart            /* 0x3CD0 */
        nop
        addiu   $a0, $zero, 0x44
        jal     error_stub
        addiu   $a1, $zero, 0x0C
        b       .Lfailed                  /* 0x3CE4 */
        nop

        .org    0x3D00
.Lseek_failed:
        addiu   $s1, $s1, -1
        bnez    $s1, .Lseek
        nop
        b       .Lseek_error
        nop
.Lread_failed:
        addiu   $s1, $s1, -1
        bnez    $s1, .Lread_start
        nop
        b       .Lread_error
        nop
.Lread_failure_event:
        b       .Ltransfer_error
        addiu   $s2, $s2, -1
.Ldone:
        b       .Lepilogue
        addu    $v0, $s0, $zero
.Lfailed:
        addiu   $v0, $zero, -1
.Lepilogue:
        lw      $ra, 60($sp)
        lw      $s0, 28($sp)
        lw      $s1, 32($sp)
        lw      $s2, 36($sp)
        lw      $s3, 40($sp)
        lw      $s4, 44($sp)
        lw      $s5, 48($sp)
        lw      $s6, 52($sp)
        lw      $s7, 56($sp)
        jr      $ra
        addiu   $sp, $sp, 64
        .size   cd_read, . - cd_read

/* ---- call stubs: function number in t1, then the table vector --------- */
        .org    0x3E00
        .globl  seek_stub
        .type   seek_stub, @function
seek_stub:
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x78
        .size   seek_stub, . - seek_stub
        .globl  read_stub
        .type   read_stub, @function
read_stub:
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0x7E
        .size   read_stub, . - read_stub
        .globl  error_stub
        .type   error_stub, @function
error_stub:
        addiu   $t2, $zero, 0xA0
        jr      $t2
        addiu   $t1, $zero, 0xA1
        .size   error_stub, . - error_stub
        .globl  test_stub
        .type   test_stub, @function
test_stub:
        addiu   $t2, $zero, 0xB0
        jr      $t2
        addiu   $t1, $zero, 0x0B
        .size   test_stub, . - test_stub

/* ---- A0 services: seek, read start, system error ---------------------- */
        .org    0x5000
        .globl  a0_services
        .type   a0_services, @function
a0_services:
        lui     $t3, 0x8000
        ori     $t3, $t3, 0x8000
        addiu   $t0, $zero, 0x78
        beq     $t1, $t0, .Lsvc_seek
        addiu   $t0, $zero, 0x7E
        beq     $t1, $t0, .Lsvc_read
        addiu   $t0, $zero, 0xA1
        beq     $t1, $t0, .Lsvc_error
        nop
        jr      $ra
        addu    $v0, $zero, $zero
.Lsvc_seek:
        lw      $t0, 112($t3)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, 112($t3)
        lw      $t0, 12($t3)
        nop
        beqz    $t0, 1f
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 12($t3)
        jr      $ra
        addu    $v0, $zero, $zero
1:      lbu     $t0, 0($a0)
        lbu     $t1, 1($a0)
        lbu     $t2, 2($a0)
        sll     $t1, $t1, 8
        sll     $t2, $t2, 16
        or      $t0, $t0, $t1
        or      $t0, $t0, $t2
        sw      $t0, 28($t3)
        lw      $t0, 4($t3)
        b       .Larm_done
        nop
.Lsvc_read:
        lw      $t0, 116($t3)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, 116($t3)
        lw      $t0, 16($t3)
        nop
        beqz    $t0, 1f
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 16($t3)
        jr      $ra
        addu    $v0, $zero, $zero
1:      sw      $a0, 32($t3)
        sw      $a1, 36($t3)
        sw      $a2, 40($t3)
        lw      $t1, 28($t3)
        sll     $t2, $a0, 4
        beqz    $t2, 3f
        addu    $t4, $a1, $zero
2:      sw      $t1, 0($t4)
        addiu   $t1, $t1, 1
        addiu   $t2, $t2, -1
        bnez    $t2, 2b
        addiu   $t4, $t4, 4
3:      lw      $t0, 8($t3)
        b       .Larm_done
        nop
.Lsvc_error:
        lw      $t0, 44($t3)
        nop
        sll     $t1, $t0, 2
        addu    $t1, $t1, $t3
        sw      $a1, 48($t1)
        addiu   $t0, $t0, 1
        sw      $t0, 44($t3)
        jr      $ra
        addu    $v0, $zero, $zero
/* the read-done event after t0 cycles; the service returns 1 */
.Larm_done:
        bnez    $t0, 1f
        addiu   $t1, $zero, 1
        sw      $t1, 0($t3)
        jr      $ra
        addiu   $v0, $zero, 1
1:      sw      $zero, 0($t3)
        lui     $t2, 0x1F80
        sw      $t0, 0x1128($t2)        /* target */
        addiu   $t1, $zero, 0x18        /* reset and interrupt at the target, once */
        sw      $t1, 0x1124($t2)        /* (the mode write restarts the count) */
        addiu   $t1, $zero, -65
        sw      $t1, 0x1070($t2)        /* no stale timer 2 request */
        jr      $ra
        addiu   $v0, $zero, 1
        .size   a0_services, . - a0_services

/* ---- B0 function 0Bh: TestEvent(descriptor) --------------------------- */
        .org    0x574C
        .globl  test_event
        .type   test_event, @function
test_event:
        lui     $t3, 0x8000
        ori     $t3, $t3, 0x8000
        lw      $t0, 120($t3)
        nop
        addiu   $t0, $t0, 1
        sw      $t0, 120($t3)
        lui     $t1, 0xF000
        ori     $t2, $t1, 0x11
        beq     $a0, $t2, .Lev_done
        ori     $t2, $t1, 0x12
        beq     $a0, $t2, .Lev_failure
        addiu   $t4, $t3, 20
        ori     $t2, $t1, 0x13
        beq     $a0, $t2, .Lev_failure
        addiu   $t4, $t3, 24
        jr      $ra
        addu    $v0, $zero, $zero
.Lev_done:
        lw      $t0, 0($t3)
        nop
        bnez    $t0, 1f
        lui     $t2, 0x1F80
        lw      $t0, 0x1070($t2)
        nop
        andi    $t0, $t0, 0x40
        beqz    $t0, 2f
        addiu   $t1, $zero, 1
        sw      $t1, 0($t3)
        addiu   $t1, $zero, -65
        sw      $t1, 0x1070($t2)        /* acknowledge the timer */
1:      jr      $ra
        addiu   $v0, $zero, 1
2:      jr      $ra
        addu    $v0, $zero, $zero
.Lev_failure:
        lw      $t0, 0($t4)
        nop
        beqz    $t0, 1f
        nop
        addiu   $t0, $t0, -1
        sw      $t0, 0($t4)
        jr      $ra
        addiu   $v0, $zero, 1
1:      jr      $ra
        addu    $v0, $zero, $zero
        .size   test_event, . - test_event
