// The dub's media preparer ("ironveil.lumicast.prepare"): finds the voice
// pack prepared earlier for the package's recipe and declared pack, or
// builds it from the player's discs, verifies it and publishes it with a
// receipt in the media cache. Its one output is "pack".
#pragma once

#include "mods/mod_registry.h"

#include <filesystem>
#include <map>
#include <string>

namespace ironveil::lumicast {

using Outputs = std::map<std::string, std::filesystem::path>;

// Only looks for a valid prepared pack; false with `error` untouched when
// there is none.
bool probe(const TessaryV4::ModPrepareContext& ctx, Outputs& outputs, std::string& error);
bool prepare(const TessaryV4::ModPrepareContext& ctx, Outputs& outputs, std::string& error);

// The receipt published beside a pack: exactly six lines.
std::string receipt_text(const std::string& recipe_sha256, const std::string& pack_sha256);

}  // namespace ironveil::lumicast

// Registers the preparer; 1 when stored.
extern "C" int iron_veil_register_lumicast(void);
