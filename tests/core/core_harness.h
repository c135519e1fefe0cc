#pragma once
// Shared helpers of the core tests: a booted memory map over a generated
// BIOS image, and device tables that record what the core asks of them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/device_bus.h"
#include "core/io_registers.h"
#include "core/ram_geometry.h"
#include "cpu_state.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace core_test {

// A folder of this test process, removed when the process ends.
inline std::filesystem::path temp_dir() {
    struct Owned {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("tessary_core_" + std::to_string(::getpid()));
        pid_t owner = ::getpid();
        ~Owned() {
            // A forked child that exits leaves the folder to its parent.
            if (::getpid() != owner) return;
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static Owned owned;
    std::filesystem::create_directories(owned.dir);
    return owned.dir;
}

// Writes a BIOS image of `size` bytes whose byte i is (i * 7 + 3) & 0xFF.
inline std::string write_bios(const std::string &name, size_t size) {
    auto path = temp_dir() / name;
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path.string();
}

// Boots the map with 2 MiB (or 8 MiB) of RAM and a valid BIOS image, and
// resets the clock.
inline void boot(bool ram_8mb = false) {
    static const std::string bios = write_bios("bios_ok.bin", PSX_BIOS_BYTES);
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    ASSERT_EQ(memory_init(bios.c_str()), 0) << memory_init_error();
    psx_ram_reset_size_request();
    memory_set_sr_ptr(nullptr);
    psx_cycles_reset_for_boot();
    // The interrupt controller powers on with the machine: no vblank left
    // a few cycles away, no handler left open by an earlier run.
    interrupts_init();
}

// Device tables that log every call as text and answer reads with fixed values.
struct Recorder {
    std::vector<std::string> calls;
    uint32_t sio_value = 0xA1B2C3D4u;
    uint32_t dma_value = 0x55667788u;
    uint32_t timers_value = 0x11223344u;
    uint32_t cdrom_value = 0x000000C5u;
    uint32_t gpuread_value = 0x0BADF00Du;
    uint32_t gpustat_value = 0x1C000000u;
    uint32_t mdec_value = 0x11223344u;
    uint32_t spu_value = 0x0000ABCDu;
    int allow_reads = 1;
};

Recorder &recorder();
const PsxIoDevices *recording_io_devices();

std::string hex(uint32_t v);

// Installs the recording device table for the lifetime of the object.
struct RecordingDevices {
    RecordingDevices() {
        recorder() = Recorder{};
        g_psx_io_devices = recording_io_devices();
    }
    ~RecordingDevices() { g_psx_io_devices = &kPsxIoDevices; }
};

}  // namespace core_test
