// libFuzzer entry over the .chd reader: the input is written out as a
// .chd file and opened both as a disc (track metadata, LBA map, sector
// reads) and as a bare CHD whose hunks are decoded one by one, so damaged
// headers, maps, metadata and codec data all get exercised.
#include "disc/chd_file.h"
#include "disc/iso_reader.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& image_path() {
    static const fs::path p = [] {
        char tmpl[] = "/tmp/tessary-chd-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        return fs::path(made) / "fuzz.chd";
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    {
        std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PS1::ISOReader r;
    if (r.Open(image_path().string())) {
        uint8_t buf[2352];
        bool valid = false;
        const uint32_t n = r.GetSectorCount();
        for (uint32_t lba = 0; lba < n && lba < 64; ++lba) {
            r.ReadRawSector(lba, buf);
            r.ReadSector(lba, buf);
        }
        for (uint32_t lba : {n ? n - 1 : 0u, n, 0xFFFFFFFFu}) {
            r.ReadRawSector(lba, buf);
            r.ReadSubChannelQ(lba, buf, &valid);
        }
        r.ListFiles("");
    }
    PS1::ChdFilePtr chd;
    if (PS1::chd_open(image_path().string(), chd, nullptr) == PS1::ChdError::None) {
        const PS1::ChdHeader& h = PS1::chd_get_header(*chd);
        std::vector<uint8_t> hunk(h.hunk_bytes);
        for (uint32_t i = 0; i < h.hunk_count && i < 32; ++i) PS1::chd_read(*chd, i, hunk.data());
        char meta[64];
        uint32_t len = 0;
        PS1::chd_get_metadata(*chd, 0x43485432u, 0, meta, sizeof meta, &len);
    }
    return 0;
}
