#pragma once
// What the disc in the drive boots: SYSTEM.CNF's BOOT file (at any depth)
// and the entry point of that PS-X EXE, read from the image on the host
// before the guest runs and checked by the rules the built-in boot ROM
// loads it by. The built-in boot ROM boots nothing else, so with it a disc
// that cannot boot ends the run with one line instead of a guest that stops.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct HostDiscBoot {
    bool ok = false;          // the boot file was found and is a PS-X EXE
    std::string boot_path;    // as SYSTEM.CNF names it, without "cdrom:" and ";1"
    std::uint32_t entry = 0;  // the EXE's entry point
    std::string error;        // one line (without "tessary: ") when !ok

    // The EXE's text and its load address (text empty when the file is cut short).
    std::uint32_t text_addr = 0;
    std::vector<std::uint8_t> text;
};

// The BOOT path of SYSTEM.CNF text ("BOOT = cdrom:\NAME.EXE;1"): the path
// without device and version, or empty when there is no usable BOOT line.
std::string host_system_cnf_boot_path(const std::string& text);

// Why the built-in boot ROM would refuse a PS-X EXE with this 2048-byte
// header in a file of `file_size` bytes (its text size and placement, its
// entry point, its BSS), as the end of a sentence about the file; empty
// when the ROM loads it.
std::string host_boot_exe_refusal(const std::uint8_t* header, std::uint32_t file_size);

// Reads the disc image (any form the drive mounts).
HostDiscBoot host_disc_boot_probe(const std::filesystem::path& image);

// Session check: sets *entry to the boot EXE's entry point (0 when it is not
// known). With the built-in ROM active, a missing disc or one that cannot
// boot prints its line to standard error and returns false; with any other
// BIOS it never fails. A disc that boots also chooses, among the translated
// games built into the program, the one made from the boot EXE's text
// (psx_dispatch_choose_game).
bool host_disc_boot_check(const std::filesystem::path& image, std::uint32_t* entry);
