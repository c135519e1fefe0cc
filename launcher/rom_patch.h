// The cartridge patch formats the launcher applies: IPS, IPS32 and BPS,
// and the dispatcher that picks one by the patch's header. The appliers
// work on caller buffers and fill `out` only on success; they never say why
// a patch was refused.
#pragma once

#include <cstdint>
#include <vector>

// 1 IPS, 2 IPS32, 3 BPS, 0 anything else (with exactly 4 bytes only
// "BPS1" is recognised).
int ips_detect_format(const std::uint8_t* patch, std::uint64_t patch_size);

// Each returns 1 with the patched bytes in *out, or 0 leaving *out as it was.
int ips_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
              std::uint64_t patch_size, std::vector<std::uint8_t>* out);
int bps_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
              std::uint64_t patch_size, std::vector<std::uint8_t>* out);
int rom_patch_apply(const std::uint8_t* source, std::uint64_t source_size, const std::uint8_t* patch,
                    std::uint64_t patch_size, std::vector<std::uint8_t>* out);
