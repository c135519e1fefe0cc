#pragma once
// Host side of booting the memory map: on a BIOS image the map cannot use,
// print the map's message to standard error and end the program with 1;
// on an image no registered backend runs, print "tessary: BIOS activate
// failed for <path>: ..." and end with 1. Otherwise the image's backend is
// active.

void host_memory_init_or_exit(const char *bios_path);
