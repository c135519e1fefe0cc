// Whole-file reads for the mod archive reader and the manifest reader,
// capped at 256 MiB.
#include "mods/mod_archive.h"

#include "base/regular_file.h"

namespace TessaryV4 {

bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string* error,
               std::uint64_t max_bytes) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return false;
    };
    psx::RegularFile file;
    if (!file.open(path, max_bytes)) {
        if (file.refusal() == psx::FileRefusal::kTooLarge) return fail("archive is too large");
        return fail("cannot open " + path.string());
    }
    bytes.resize(static_cast<std::size_t>(file.size()));
    if (!bytes.empty() && !file.read_at(0, bytes.data(), bytes.size()))
        return fail("cannot read " + path.string());
    return true;
}

}  // namespace TessaryV4
