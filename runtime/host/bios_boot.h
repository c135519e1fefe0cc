#pragma once
// Host side of booting the memory map from the run's BIOS: the image is
// checked again (its backend becomes active), mapped, and the mapped bytes
// must be the checked ones. A refusal prints "tessary: BIOS activate failed
// for <path>" after the check's own warning and ends the program with 1.

void host_memory_init_or_exit(const char *bios_path, bool rematch = false);
