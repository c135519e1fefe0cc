// Readers of the last-run report's host-stack member for the suites that
// crash or end a run: the member parsed into its runs and histogram, and
// the rules that tie them together checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_common {

struct NativeStack {
    bool found = false;
    uint64_t module_base = 0, text_lo = 0, text_hi = 0;
    std::vector<std::pair<uint32_t, long>> runs;  // rva, n
    long total_frames = -1, runs_emitted = -1;
    std::vector<std::pair<uint32_t, long>> histogram;
};

inline std::vector<std::pair<uint32_t, long>> rva_list(const std::string &text) {
    std::vector<std::pair<uint32_t, long>> out;
    static const std::regex entry(R"re(\{"rva":"0x([0-9A-F]+)","n":([0-9]+)\})re");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
        out.emplace_back(uint32_t(std::stoul((*it)[1], nullptr, 16)), std::stol((*it)[2]));
    return out;
}

inline NativeStack native_stack_of(const std::string &report) {
    NativeStack s;
    static const std::regex member(
        "  \"native_stack\": \\{\n    \"module_base\": \"0x([0-9A-F]+)\",\n    \"text_lo_rva\": "
        "\"0x([0-9A-F]+)\",\n    \"text_hi_rva\": \"0x([0-9A-F]+)\",\n    \"frames\": \\[([^\\]]*)\\],\n"
        "    \"total_frames\": ([0-9]+),\n    \"runs_emitted\": ([0-9]+),\n    \"histogram\": "
        "\\[([^\\]]*)\\]\n"
        "  \\},\n");
    std::smatch m;
    if (!std::regex_search(report, m, member)) return s;
    s.found = true;
    s.module_base = std::stoull(m[1], nullptr, 16);
    s.text_lo = std::stoull(m[2], nullptr, 16);
    s.text_hi = std::stoull(m[3], nullptr, 16);
    s.runs = rva_list(m[4]);
    s.total_frames = std::stol(m[5]);
    s.runs_emitted = std::stol(m[6]);
    s.histogram = rva_list(m[7]);
    return s;
}

// The walk found return addresses into the program's own code section:
// equal neighbours folded into runs that add up to the frames counted, the
// closing run not counted as emitted, and the histogram counting the first
// distinct addresses in the order they were met.
inline void expect_native_stack_walked(const std::string &report) {
    const NativeStack s = native_stack_of(report);
    ASSERT_TRUE(s.found) << report.substr(report.find("\"native_stack\""), 600);
    EXPECT_LT(s.text_lo, s.text_hi);
    ASSERT_GT(s.total_frames, 0);
    ASSERT_FALSE(s.runs.empty());
    ASSERT_LT(s.runs.size(), 256u);
    long sum = 0;
    for (size_t i = 0; i < s.runs.size(); ++i) {
        const auto &[rva, n] = s.runs[i];
        EXPECT_GE(rva, s.text_lo + 7);
        EXPECT_LT(rva, s.text_hi);
        EXPECT_GE(n, 1);
        if (i) EXPECT_NE(rva, s.runs[i - 1].first) << "neighbouring runs differ";
        sum += n;
    }
    EXPECT_EQ(sum, s.total_frames);
    EXPECT_EQ(s.runs_emitted, long(s.runs.size()) - 1);
    ASSERT_FALSE(s.histogram.empty());
    EXPECT_LE(s.histogram.size(), 24u);
    EXPECT_EQ(s.histogram.front().first, s.runs.front().first);
    std::set<uint32_t> seen;
    long counted = 0;
    for (const auto &[rva, n] : s.histogram) {
        EXPECT_TRUE(seen.insert(rva).second) << "each address once";
        counted += n;
    }
    EXPECT_LE(counted, s.total_frames);
    if (s.histogram.size() < 24) EXPECT_EQ(counted, s.total_frames);
}

}  // namespace test_common
