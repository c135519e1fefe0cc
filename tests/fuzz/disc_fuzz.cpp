// libFuzzer entry over the cue sheet parser, the image layout built from a
// sheet, and the ISO 9660 directory walk. The first byte picks the target:
//   even: the rest is cue sheet text, parsed and then mounted against a
//         few small track files;
//   odd:  the rest is directory data of a generated image whose volume
//         descriptor points its root at LBA 18 (bit 1 picks raw 2352-byte
//         sectors instead of cooked ones; the next two bytes give the
//         root's listed size).
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    static fs::path dir = [] {
        char tmpl[] = "/tmp/tessary-disc-fuzz-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) std::abort();
        fs::path d(made);
        // Track files a fuzzed sheet can name.
        std::vector<char> raw(2352 * 40, 0);
        for (int s = 0; s < 40; ++s) {
            raw[s * 2352] = 0;
            std::memset(&raw[s * 2352 + 1], 0xFF, 10);
        }
        std::ofstream(d / "a.bin", std::ios::binary)
            .write(raw.data(), static_cast<std::streamsize>(raw.size()));
        std::ofstream(d / "B.BIN", std::ios::binary).write(raw.data(), 2048 * 7);
        std::ofstream(d / "c.iso", std::ios::binary).write(raw.data(), 100);
        return d;
    }();
    return dir;
}

void write(const fs::path& p, const uint8_t* data, std::size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void exercise(PS1::ISOReader& r) {
    uint8_t buf[2352];
    bool valid = false;
    const uint32_t n = r.GetSectorCount();
    for (uint32_t lba : {0u, 1u, 16u, 150u, n ? n - 1 : 0u, n, 0xFFFFFFFFu}) {
        r.ReadSector(lba, buf);
        r.ReadRawSector(lba, buf);
        r.ReadSubChannelQ(lba, buf, &valid);
    }
    for (int t = 0; t <= r.TrackCount() + 1; ++t) {
        r.TrackStartLBA(t);
        r.TrackPregapLBA(t);
        r.TrackIsAudio(t);
    }
}

void fuzz_cue(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TessaryV4::CueSheet sheet = TessaryV4::parse_cue_text(text, scratch());
    sheet.usable();
    sheet.data_file_index();
    const fs::path cue = scratch() / "fuzz.cue";
    write(cue, data, size);
    PS1::ISOReader r;
    if (r.Open(cue.string())) exercise(r);
    bool raw = false;
    PS1::ISOReader::FirstFileIsRaw(cue.string(), &raw);
}

void fuzz_iso(uint8_t flags, const uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const uint32_t root_size = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8;
    data += 2;
    size -= 2;
    const std::size_t user_sectors = 18 + (size + 2047) / 2048 + 1;
    std::vector<uint8_t> user(user_sectors * 2048, 0);
    uint8_t* pvd = &user[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "FUZZ VOLUME", 11);
    pvd[156] = 34;
    pvd[156 + 2] = 18;
    pvd[156 + 10] = static_cast<uint8_t>(root_size);
    pvd[156 + 11] = static_cast<uint8_t>(root_size >> 8);
    pvd[156 + 25] = 2;
    pvd[156 + 32] = 1;
    std::memcpy(&user[18 * 2048], data, size);

    const bool raw = (flags & 2) != 0;
    const fs::path image = scratch() / (raw ? "fuzz.bin" : "fuzz.iso");
    if (raw) {
        std::vector<uint8_t> bin(user_sectors * 2352, 0);
        for (std::size_t s = 0; s < user_sectors; ++s) {
            uint8_t* sec = &bin[s * 2352];
            std::memset(sec + 1, 0xFF, 10);
            sec[15] = 2;
            std::memcpy(sec + 24, &user[s * 2048], 2048);
        }
        write(image, bin.data(), bin.size());
    } else {
        write(image, user.data(), user.size());
    }

    PS1::ISOReader r;
    if (!r.Open(image.string())) return;
    exercise(r);
    std::vector<uint8_t> file(64 * 1024);
    for (const PS1::ISOFileEntry& e : r.ListFiles("")) {
        if (e.is_directory) {
            for (const PS1::ISOFileEntry& inner : r.ListFiles(e.name)) {
                r.ReadFile(e.name + "/" + inner.name, file.data(), file.size());
            }
        } else {
            r.ReadFile(e.name, file.data(), file.size());
        }
        r.GetFileSize(e.name);
    }
    PS1::ISOFileEntry found;
    r.FindFile("SYSTEM.CNF", found);
    r.FindFile("/A/B", found);
    r.ListFilesByLBA(18, root_size);
    // The parser's contract: the whole record (its length byte) is readable.
    if (size >= 34 && data[0] <= size) r.ParseDirectoryRecord(data, found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        fuzz_iso(data[0], data + 1, size - 1);
    } else {
        fuzz_cue(data + 1, size - 1);
    }
    return 0;
}
