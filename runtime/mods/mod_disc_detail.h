// What the mod runtime's disc files share: the current plugin's resource
// bytes, the effective disc image and the end of the appended extension.
#pragma once

#include "mods/mod_runtime_detail.h"

#include <cstddef>
#include <cstdint>

namespace PS1 {
class ISOReader;
}

namespace TessaryV4::mod_disc_detail {

// The bytes of resource `id` of the plugin whose callback runs; false when
// there is no such verified resource.
bool current_resource(const char* id, const std::uint8_t** data, std::size_t* size);
// Opens the derived disc image when the plan has one, else the player's.
bool open_effective_disc(PS1::ISOReader& reader);
// The first LBA after the last extent (0 without extents).
std::uint32_t extension_end(const mod_runtime_detail::RuntimeMods& mods);

}  // namespace TessaryV4::mod_disc_detail
