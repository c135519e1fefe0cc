// The disc tray: what each request does to the roster and what the log
// keeps of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disc/cdrom.h"
#include "host/host_disc_tray.h"

namespace fs = std::filesystem;

namespace {

// A raw image of two Mode 1 sectors (sync pattern first, so it reads raw).
fs::path tiny_image(const fs::path &path) {
    std::string img(2 * 2352, '\0');
    for (int s = 0; s < 2; ++s)
        for (int i = 1; i < 11; ++i) img[size_t(s) * 2352 + size_t(i)] = '\xFF';
    std::ofstream(path, std::ios::binary).write(img.data(), std::streamsize(img.size()));
    return path;
}

const PsxDiscTrayEvent &last_event() {
    const PsxDiscTrayEvent *ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    EXPECT_GT(total, 0u);
    return ring[(total - 1) % 32];
}

TEST(HostDiscTray, EveryRequestIsDecidedAndLogged) {
    const fs::path dir = fs::temp_directory_path() / ("tessary_tray_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string a = tiny_image(dir / "a.bin").string(), b = tiny_image(dir / "b.bin").string();
    int changed_to = 0;
    static int *seen = nullptr;
    seen = &changed_to;
    psx_disc_tray_set_changed_callback([](int disc) { *seen = disc; });

    const char *one[8] = {a.c_str()};
    cdrom_disc_roster_set(one, 1, 1);
    cdrom_init(a.c_str());
    EXPECT_EQ(psx_disc_tray_cycle(1, kTrayOriginMenu), kTrayNoRoster);
    EXPECT_EQ(psx_disc_tray_cycle(0, kTrayOriginHotkeyReinsert), kTrayOk);
    EXPECT_EQ(last_event().origin, kTrayOriginHotkeyReinsert);

    const char *two[8] = {a.c_str(), b.c_str()};
    cdrom_disc_roster_set(two, 2, 1);
    struct Case {
        int n, result, to;
    } cases[] = {
        {3, kTrayOutOfRange, 1}, {-1, kTrayOutOfRange, 1}, {2, kTrayOk, 2}, {2, kTrayOk, 2}, {0, kTrayOk, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const uint64_t before = psx_disc_tray_log(nullptr);
        EXPECT_EQ(psx_disc_tray_cycle(c.n, kTrayOriginDebugSelect), c.result);
        EXPECT_EQ(psx_disc_tray_log(nullptr), before + 1);
        const PsxDiscTrayEvent &e = last_event();
        EXPECT_EQ(e.seq, before);
        EXPECT_EQ(e.requested, c.n);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.to, c.to);
        EXPECT_EQ(e.origin, kTrayOriginDebugSelect);
        EXPECT_EQ(cdrom_disc_selected(), c.to);
    }
    EXPECT_EQ(changed_to, 2);  // only the real change told the callback

    psx_disc_tray_set_changed_callback(nullptr);
    cdrom_disc_roster_set(nullptr, 0, 0);
    cdrom_init("/nonexistent/tessary-no-disc.cue");
    fs::remove_all(dir);
}

}  // namespace
