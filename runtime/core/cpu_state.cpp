// Start-up contents of the guest CPU state record.

#include "cpu_state.h"

#include <cstring>

#include "psx_interrupts.h"
#include "psx_memory.h"

extern "C" uint32_t g_psx_last_fn_entry;
uint32_t g_psx_last_fn_entry;

extern "C" void psx_cpu_state_reset(CPUState *cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_pending_reg = PSX_LD_NO_REG;
    cpu->pc = PSX_RESET_VECTOR;
    cpu->cop0[PSX_COP0_SR] = PSX_RESET_SR;
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
    psx_irq_software_refresh();  // Cause is clear now
}
