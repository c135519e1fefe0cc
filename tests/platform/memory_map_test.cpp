// The process's own memory map against what the dynamic linker and
// binutils say of it: regions of code, data, stack and mapped files, the
// image base of a file's regions, and the code section of the program.

#include "platform/memory_map.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

PlatMemoryMap &map_storage() {
    static auto *map = new PlatMemoryMap;
    return *map;
}

int g_data_word = 1;

TEST(MemoryMap, RegionsNameTheirKindAndFile) {
    PlatMemoryMap &map = map_storage();
    ASSERT_GT(plat_memory_map_read(&map), 10u);
    for (uint32_t i = 1; i < map.count; ++i) EXPECT_LE(map.regions[i - 1].end, map.regions[i].start);

    // Code of this program: readable, executable, from its file.
    const auto code = reinterpret_cast<uintptr_t>(&map_storage);
    const PlatMemoryRegion *r = plat_memory_map_find(&map, code);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & (PLAT_REGION_READ | PLAT_REGION_EXEC | PLAT_REGION_FILE),
              PLAT_REGION_READ | PLAT_REGION_EXEC | PLAT_REGION_FILE);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_STREQ(plat_memory_map_path(&map, r), exe);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(code), &info), 0);
    EXPECT_EQ(plat_memory_map_image_base(&map, r), reinterpret_cast<uintptr_t>(info.dli_fbase));

    // Its data: writable, not executable; the stack: anonymous.
    r = plat_memory_map_find(&map, reinterpret_cast<uintptr_t>(&g_data_word));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & PLAT_REGION_WRITE);
    EXPECT_FALSE(r->flags & PLAT_REGION_EXEC);
    int local = 0;
    r = plat_memory_map_find(&map, reinterpret_cast<uintptr_t>(&local));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags & (PLAT_REGION_READ | PLAT_REGION_WRITE | PLAT_REGION_FILE),
              PLAT_REGION_READ | PLAT_REGION_WRITE);
    EXPECT_EQ(plat_memory_map_image_base(&map, r), r->start);

    // A page mapped without access is listed but not readable; once it is
    // unmapped nothing holds its address.
    const long page = sysconf(_SC_PAGESIZE);
    void *none = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    plat_memory_map_read(&map);
    r = plat_memory_map_find(&map, reinterpret_cast<uintptr_t>(none));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->flags, 0u);
    munmap(none, size_t(page));
    plat_memory_map_read(&map);
    EXPECT_EQ(plat_memory_map_find(&map, reinterpret_cast<uintptr_t>(none)), nullptr);
    EXPECT_EQ(plat_memory_map_find(&map, 0), nullptr);
}

// The code section as binutils reads it from the program's headers.
TEST(MemoryMap, ProgramCodeSectionMatchesItsHeaders) {
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string cmd = std::string("readelf -SW '") + exe + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    unsigned long long addr = 0, size = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe.get())) {
        char name[64];
        const char *at = std::strchr(line, ']');
        if (at && std::sscanf(at + 1, " %63s %*s %llx %*s %llx", name, &addr, &size) == 3 &&
            std::string(name).rfind(".text", 0) == 0)
            break;
        addr = size = 0;
    }
    ASSERT_GT(size, 0u) << "readelf lists no code section";
    uintptr_t load = 1, lo = 0, hi = 0;
    ASSERT_EQ(plat_image_text_range(reinterpret_cast<const void *>(&map_storage), &load, &lo, &hi), 1);
    EXPECT_EQ(lo, addr);
    EXPECT_EQ(hi, addr + size);
    const auto fn = reinterpret_cast<uintptr_t>(&map_storage);
    EXPECT_GE(fn - load, lo);
    EXPECT_LT(fn - load, hi);
    int local = 0;
    EXPECT_EQ(plat_image_text_range(&local, &load, &lo, &hi), 0) << "no image holds the stack";
}

}  // namespace
