/*
 * Kernel entry points in low RAM: the general exception handler and the
 * three call-table dispatchers reached through the vectors at 0xA0, 0xB0
 * and 0xC0 (function number in t1, arguments in a0-a3, result in v0).
 */
#include "bootrom.h"

        .set    noreorder
        .set    noat
        .section .kernel.text, "ax", @progbits

/*
 * General exception handler (vector 0x80000080 jumps here). Only k0/k1 are
 * used, except for interrupts and system calls:
 *   interrupt: saves the registers (all but r0, k0 and k1), hi, lo, EPC, SR
 *     and Cause in the thread record, runs kernel_interrupt (kernel.c) on
 *     the kernel's exception stack, puts everything back and returns to EPC;
 *   syscall 1: disables interrupts on return (EnterCriticalSection), v0 = 1;
 *   syscall 2: enables interrupts on return (ExitCriticalSection);
 *   anything else: resumes after the faulting instruction.
 */
#define TR_REG(n) (8 + 4 * (n))
#define TR_EPC 0x88
#define TR_HI 0x8C
#define TR_LO 0x90
#define TR_SR 0x94
#define TR_CAUSE 0x98
#define EXC_STACK_TOP (kernel_exception_stack + 4096 - 16)

        .globl  kernel_exception
        .type   kernel_exception, @function
kernel_exception:
        mfc0    $k0, $13                /* cause */
        nop
        andi    $k0, $k0, 0x7C
        beq     $k0, $zero, ke_interrupt
        li      $k1, 0x20
        beq     $k0, $k1, ke_syscall
        nop
ke_skip:
        mfc0    $k0, $14
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe
ke_interrupt:
        lui     $k0, %hi(kernel_thread_record)
        addiu   $k0, $k0, %lo(kernel_thread_record)
        sw      $1, TR_REG(1)($k0)
        sw      $2, TR_REG(2)($k0)
        sw      $3, TR_REG(3)($k0)
        sw      $4, TR_REG(4)($k0)
        sw      $5, TR_REG(5)($k0)
        sw      $6, TR_REG(6)($k0)
        sw      $7, TR_REG(7)($k0)
        sw      $8, TR_REG(8)($k0)
        sw      $9, TR_REG(9)($k0)
        sw      $10, TR_REG(10)($k0)
        sw      $11, TR_REG(11)($k0)
        sw      $12, TR_REG(12)($k0)
        sw      $13, TR_REG(13)($k0)
        sw      $14, TR_REG(14)($k0)
        sw      $15, TR_REG(15)($k0)
        sw      $16, TR_REG(16)($k0)
        sw      $17, TR_REG(17)($k0)
        sw      $18, TR_REG(18)($k0)
        sw      $19, TR_REG(19)($k0)
        sw      $20, TR_REG(20)($k0)
        sw      $21, TR_REG(21)($k0)
        sw      $22, TR_REG(22)($k0)
        sw      $23, TR_REG(23)($k0)
        sw      $24, TR_REG(24)($k0)
        sw      $25, TR_REG(25)($k0)
        sw      $28, TR_REG(28)($k0)
        sw      $29, TR_REG(29)($k0)
        sw      $30, TR_REG(30)($k0)
        sw      $31, TR_REG(31)($k0)
        mfhi    $k1
        sw      $k1, TR_HI($k0)
        mflo    $k1
        sw      $k1, TR_LO($k0)
        mfc0    $k1, $14
        nop
        sw      $k1, TR_EPC($k0)
        mfc0    $k1, $12
        nop
        sw      $k1, TR_SR($k0)
        mfc0    $k1, $13
        nop
        sw      $k1, TR_CAUSE($k0)
        lui     $sp, %hi(EXC_STACK_TOP)
        jal     kernel_interrupt
        addiu   $sp, $sp, %lo(EXC_STACK_TOP)
        lui     $k0, %hi(kernel_thread_record)
        addiu   $k0, $k0, %lo(kernel_thread_record)
        lw      $k1, TR_HI($k0)
        nop
        mthi    $k1
        lw      $k1, TR_LO($k0)
        nop
        mtlo    $k1
        lw      $k1, TR_SR($k0)
        nop
        mtc0    $k1, $12
        lw      $1, TR_REG(1)($k0)
        lw      $2, TR_REG(2)($k0)
        lw      $3, TR_REG(3)($k0)
        lw      $4, TR_REG(4)($k0)
        lw      $5, TR_REG(5)($k0)
        lw      $6, TR_REG(6)($k0)
        lw      $7, TR_REG(7)($k0)
        lw      $8, TR_REG(8)($k0)
        lw      $9, TR_REG(9)($k0)
        lw      $10, TR_REG(10)($k0)
        lw      $11, TR_REG(11)($k0)
        lw      $12, TR_REG(12)($k0)
        lw      $13, TR_REG(13)($k0)
        lw      $14, TR_REG(14)($k0)
        lw      $15, TR_REG(15)($k0)
        lw      $16, TR_REG(16)($k0)
        lw      $17, TR_REG(17)($k0)
        lw      $18, TR_REG(18)($k0)
        lw      $19, TR_REG(19)($k0)
        lw      $20, TR_REG(20)($k0)
        lw      $21, TR_REG(21)($k0)
        lw      $22, TR_REG(22)($k0)
        lw      $23, TR_REG(23)($k0)
        lw      $24, TR_REG(24)($k0)
        lw      $25, TR_REG(25)($k0)
        lw      $28, TR_REG(28)($k0)
        lw      $29, TR_REG(29)($k0)
        lw      $30, TR_REG(30)($k0)
        lw      $31, TR_REG(31)($k0)
        lw      $k0, TR_EPC($k0)
        nop
        jr      $k0
        rfe
ke_syscall:
        li      $k1, 1
        beq     $a0, $k1, ke_enter_critical
        li      $k1, 2
        bne     $a0, $k1, ke_skip
        nop
        mfc0    $k0, $12                /* exit critical: IEp and IM2 on */
        nop
        ori     $k0, $k0, 0x0404
        mtc0    $k0, $12
        b       ke_skip
        move    $v0, $zero
ke_enter_critical:
        mfc0    $k0, $12                /* enter critical: IEp off */
        li      $k1, 0xFFFFFFFB
        and     $k0, $k0, $k1
        mtc0    $k0, $12
        b       ke_skip
        li      $v0, 1
        .size   kernel_exception, . - kernel_exception

/*
 * Table dispatch: t1 < count and a non-zero entry -> jump; anything else
 * goes to kernel_unimplemented(table letter, t1), which reports it and
 * returns 0 to the caller.
 */
        .macro  CALL_TABLE name, table, count, letter
        .globl  \name
        .type   \name, @function
\name:
        sltiu   $t0, $t1, \count
        beq     $t0, $zero, 1f
        sll     $t2, $t1, 2
        lui     $t0, %hi(\table)
        addu    $t0, $t0, $t2
        lw      $t0, %lo(\table)($t0)
        nop
        beq     $t0, $zero, 1f
        nop
        jr      $t0
        nop
1:      move    $a1, $t1
        j       kernel_unimplemented
        li      $a0, \letter
        .size   \name, . - \name
        .endm

        CALL_TABLE kernel_call_a0, kernel_table_a0, 0x40, 0x41
        CALL_TABLE kernel_call_b0, kernel_table_b0, 0x60, 0x42
        CALL_TABLE kernel_call_c0, kernel_table_c0, 0x20, 0x43

/*
 * Calls an event handler (a0) with no arguments. The instruction after the
 * call is the return address the host uses when it serves DeliverEvent
 * itself, so both paths return to the same place.
 */
        .globl  kernel_call_event_handler
        .type   kernel_call_event_handler, @function
kernel_call_event_handler:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jalr    $a0
        nop
        .globl  kernel_event_handler_return
kernel_event_handler_return:
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop
        .size   kernel_call_event_handler, . - kernel_call_event_handler
