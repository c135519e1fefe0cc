// A BIOS profile: the TOML description of one BIOS image (where the file
// is, how its code lies in memory, what its translation needs to know
// about the kernel's vector tables, copies and install slots).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TessaryV4 {

// One function-vector table of the BIOS kernel.
struct BiosVector {
    std::uint32_t ram_addr = 0;
    std::uint32_t index_reg = 0;
    std::uint32_t table_rom_addr = 0;
    std::uint32_t table_count = 0;
    std::uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    std::uint32_t ram_addr = 0;
    std::uint32_t target_key = 0;
};

// A ROM range the BIOS copies into RAM, and whether code in it is keyed
// by its RAM address (true) or its ROM address for dispatch.
struct AddressCopy {
    std::string name;
    std::uint32_t rom_lo = 0;
    std::uint32_t rom_hi = 0;
    std::uint32_t ram_lo = 0;
    std::uint32_t runtime_base = 0;
    bool dispatch_ram = false;
    bool kernel_bless = false;
};

// A RAM slot into which the BIOS installs code; resume 0 "jalr",
// 1 "fallthrough", 2 "none".
struct InstallSlot {
    std::uint32_t ram_addr = 0;
    std::uint32_t len = 16;
    std::uint32_t resume = 0;
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    std::uint32_t load_address = 0;
    std::uint32_t entry_pc = 0;
    std::uint32_t text_size = 0;
    std::string image_sha256;
    bool image_redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<AddressCopy> address_copies;
    std::vector<InstallSlot> install_slots;
    std::uint32_t shell_entry_phys = 0;
    std::uint32_t deliver_event_ret = 0;
};

// Reads the profile at `path`. Throws std::runtime_error (or the TOML
// library's own key and type errors) at the first fault; the file is read
// within the caps of config/config_file.h, as the game description is.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace TessaryV4
