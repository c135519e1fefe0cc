/*
 * Layout of the built-in boot ROM (512 KiB at 0xBFC00000).
 *
 *   ROM 0xBFC00000  reset code, then the image's info block at 0xBFC00300
 *                   (read by the host build to describe the image)
 *   ROM 0xBFC04000  kernel image, copied to RAM 0x80000500 at reset and run
 *                   from there (exception handler and call tables)
 *   ROM 0xBFC10000  the shell, run from ROM; its intro routine sits first
 *   RAM 0x80006000  kernel variables (event control blocks, thread record,
 *                   interrupt chains, pad buffers, the 4 KiB exception stack)
 *   RAM 0x80008000  shell variables; the shell's stack ends at 0x8000FF00
 *
 * Kernel code is marked with the section names .kernel.text/.kernel.rodata;
 * everything else belongs to the shell. Programs load from 0x80010000 up,
 * so nothing the boot leaves in RAM is in their way.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_reset)
MEMORY
{
  ROM   (rx)  : ORIGIN = 0xBFC00000, LENGTH = 0x4000
  KROM  (rx)  : ORIGIN = 0xBFC04000, LENGTH = 0xC000
  SROM  (rx)  : ORIGIN = 0xBFC10000, LENGTH = 0xE000
  KRAM  (rwx) : ORIGIN = 0x80000500, LENGTH = 0x5B00
  KVAR  (rw)  : ORIGIN = 0x80006000, LENGTH = 0x2000
  SRAM  (rw)  : ORIGIN = 0x80008000, LENGTH = 0x7F00
}
SECTIONS
{
  .reset : { KEEP(*(.text.reset)) } > ROM
  .rominfo 0xBFC00300 : { KEEP(*(.rominfo)) } > ROM

  .kernel : {
    __kernel_start = .;
    KEEP(*(.kernel.text))
    *(.kernel.rodata)
    . = ALIGN(16);
    __kernel_end = .;
  } > KRAM AT > KROM
  __kernel_load = LOADADDR(.kernel);

  .kvar (NOLOAD) : {
    __kvar_start = .;
    *(.kernel.bss)
    . = ALIGN(4);
    __kvar_end = .;
  } > KVAR

  .text : {
    KEEP(*(.shell.entry))
    *(.text .text.*)
  } > SROM
  .rodata : { *(.rodata .rodata.* .rodata1) } > SROM

  .data : { *(.data .data.* .sdata .sdata.*) } > SRAM AT > SROM
  __data_start = ADDR(.data);
  __data_end = ADDR(.data) + ((SIZEOF(.data) + 3) & ~3);
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.sbss .sbss.* .bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > SRAM

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}
