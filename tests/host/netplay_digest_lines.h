// The state digests a netplay copy logs ("tessary: rb live dig local sim=N
// ...") and the comparison of two copies' digests: the tests that run two
// copies of the demo together judge their agreement with these.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace netplay_digests {

// sim -> the rest of its digest line.
inline std::map<unsigned, std::string> digests(const std::string& log) {
    std::map<unsigned, std::string> out;
    std::istringstream in(log);
    const std::string prefix = "tessary: rb live dig local sim=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const unsigned sim = unsigned(std::stoul(line.substr(prefix.size())));
        out[sim] = line.substr(line.find(' ', prefix.size()));
    }
    return out;
}

// Expects the digests of every tick both copies logged to be equal and
// answers how many ticks that was.
inline int expect_equal_where_both(const std::map<unsigned, std::string>& d0,
                                   const std::map<unsigned, std::string>& d1) {
    int common = 0;
    for (const auto& [sim, line] : d0) {
        const auto it = d1.find(sim);
        if (it == d1.end()) continue;
        ++common;
        EXPECT_EQ(line, it->second) << "sim " << sim;
    }
    return common;
}

}  // namespace netplay_digests
