// Finding a BIOS image by its model token when it is not where a
// configuration file says: "SCPH-1001.BIN" and "1001.rom" share the token
// "1001".
#pragma once

#include <filesystem>
#include <string>

namespace TessaryV4 {

// The file's stem, cut to the part after its last '-', ASCII upper-cased.
std::string bios_model_token(const std::filesystem::path& p);

// `p` when it names an existing non-folder (or is empty); otherwise the
// first regular file with the extension .bin or .rom (any case) and the
// same model token in p's folder, then in its "bios" sub-folder; else `p`.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);

}  // namespace TessaryV4
