// Finding a BIOS image by its model token when it is not where a path says:
// "SCPH-1001.BIN" and "1001.rom" share the token "1001".
#pragma once

#include <filesystem>
#include <string>

namespace TessaryV4 {

// The file's stem, cut to the part after its last '-', ASCII upper-cased:
// SCPH-1001.BIN gives 1001, scph1001.bin SCPH1001, bios.rom BIOS.
std::string bios_model_token(const std::filesystem::path& p);

// `p` when it is empty or names an existing non-folder; otherwise the first
// regular file (links followed) with the extension .bin or .rom (any case)
// and the same model token in p's folder, then in its "bios" sub-folder, one
// level each, in listing order; else `p`. A folder that cannot be listed
// ends the search.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& p);

}  // namespace TessaryV4
