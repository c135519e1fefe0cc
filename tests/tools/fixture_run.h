#pragma once
// A fixture program of the translator's tests booted on a guest machine,
// interpreted (no tables) or with its translated game tables registered,
// with its text registered as the reference image of the translated text.

#include <cstdint>
#include <vector>

#include "core/dirty_ram.h"
#include "core/guest_runner.h"
#include "psx_dispatch.h"

namespace tools_test {

struct FixtureRun {
    core_test::GuestMachine m;
    core_test::GuestProgram p;

    bool start(const char *name, void (*register_tables)()) {
        m.boot();
        if (!core_test::load_guest_program(name, p)) return false;
        // The host registers the executable's text as loaded as the
        // reference image of the translated text.
        const uint8_t *ram = memory_get_ram_ptr() + (p.load & 0x1FFFFFFFu & g_psx_ram_mask);
        image.assign(ram, ram + p.size);
        dirty_ram_register_text_image(p.load & 0x1FFFFFFFu, image.data(), p.size);
        if (register_tables) register_tables();
        m.start(p);
        return true;
    }
    std::vector<uint8_t> image;
    ~FixtureRun() {
        psx_dispatch_register_game_tables(nullptr);
        text_ref_image = nullptr;
    }
};

}  // namespace tools_test
