// Shared-library loading (missing libraries, symbols) and kernel random bytes, small and large.

#include "platform/dynlib.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Failures are judged by both the null result and the text left in the caller's string, while the
// random source is judged by its return of 1 and by simple statistics on the bytes, since their
// values cannot be predicted.
TEST(DynLib, MissingLibraryGivesTheLoaderText) {
    std::string error;
    EXPECT_EQ(plat_dynlib_open("/nonexistent/libtessary_missing.so", &error), nullptr);
    EXPECT_NE(error.find("cannot load /nonexistent/libtessary_missing.so: "), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // The string still holds the first failure's text; without clearing it, the non-empty check
    // below would pass even if the empty name reported nothing.
    error.clear();
    EXPECT_EQ(plat_dynlib_open("", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(DynLib, SymbolsOfALoadedLibrary) {
    std::string error;
    PlatDynLib *lib = plat_dynlib_open("libm.so.6", &error);
    ASSERT_NE(lib, nullptr) << error;
    auto *cosine = reinterpret_cast<double (*)(double)>(plat_dynlib_symbol(lib, "cos", &error));
    ASSERT_NE(cosine, nullptr) << error;
    EXPECT_EQ(cosine(0.0), 1.0);
    // A failed lookup leaves the library open, so it still has to be closed; closing null must be
    // harmless.
    EXPECT_EQ(plat_dynlib_symbol(lib, "tessary_no_such_symbol", &error), nullptr);
    EXPECT_NE(error.find("tessary_no_such_symbol"), std::string::npos);
    plat_dynlib_close(lib);
    plat_dynlib_close(nullptr);
}

TEST(Random, BytesAreFilledAndDiffer) {
    std::vector<unsigned char> a(64, 0), b(64, 0);
    ASSERT_EQ(plat_random_bytes(a.data(), a.size()), 1);
    ASSERT_EQ(plat_random_bytes(b.data(), b.size()), 1);
    // Comparing with the first byte catches any constant fill, not just zeros.
    EXPECT_FALSE(std::all_of(a.begin(), a.end(), [&](unsigned char c) { return c == a[0]; }));
    EXPECT_NE(a, b);
    EXPECT_EQ(plat_random_bytes(nullptr, 0), 1);
}

TEST(Random, LargeRequestIsFilledToTheEnd) {
    // Larger than the kernel hands out in one call, so the tail only gets
    // filled if short reads are continued.
    std::vector<unsigned char> big((size_t{33} << 20) + 100, 0);
    ASSERT_EQ(plat_random_bytes(big.data(), big.size()), 1);
    const auto tail = big.end() - 4096;
    // About one random byte in 256 is zero, so roughly 4080 of 4096 should be nonzero; 3900 leaves
    // ample room for chance.
    EXPECT_GT(std::count_if(tail, big.end(), [](unsigned char c) { return c != 0; }), 3900);
}

}  // namespace
