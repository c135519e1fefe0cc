// What the mods' disc tests share: seeded pattern bytes and putting the mod
// runtime's disc state back to "no plan" between cases.
#pragma once

#include "mods/mod_disc.h"
#include "mods/mod_hooks_detail.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace mod_disc_test {

// Writes bytes as the whole of the file at path.
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(size);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

inline void reset_disc_state() {
    namespace detail = TessaryV4::mod_runtime_detail;
    detail::RuntimeMods& mods = detail::state();
    mods.plan = TessaryV4::ModResolution{};
    detail::build_disc_index(mods);
    detail::clear_disc_additions(mods);
    detail::clear_disc_request_provider();
    mods.initialized = false;
    mods.activating = false;
    mods.own_features_only = false;
    mods.disc_patches_enabled = false;
    mods.disc_plan_rejected = false;
    mods.stock_disc_path.clear();
    mods.effective_disc_path.clear();
    TessaryV4::mod_hooks_detail::context() = TessaryV4::mod_hooks_detail::HookContext{};
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
}

}  // namespace mod_disc_test
