/* Kernel entry points shared by the kernel and the shell. */
#ifndef TESSARY_BOOTROM_KERNEL_H
#define TESSARY_BOOTROM_KERNEL_H

#include <stdint.h>

void kernel_exception(void);
void kernel_call_a0(void);
void kernel_call_b0(void);
void kernel_call_c0(void);
void kernel_call_event_handler(uint32_t handler);

/* Writes the exception and call vectors and the kernel words in low RAM. */
void kernel_install(void);

/* Used by the exception handler and the call-table dispatchers. */
extern uint32_t kernel_thread_record[48];
extern uint32_t kernel_exception_stack[1024];
void kernel_interrupt(void);
uint32_t kernel_unimplemented(uint32_t table, uint32_t number);

#endif
