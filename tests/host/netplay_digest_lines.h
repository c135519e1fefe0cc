// The state digests a netplay copy logs ("tessary: rb live dig local sim=N
// ...") and the comparison of two copies' digests: the tests that run two
// copies of the demo together judge their agreement with these.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace netplay_digests {

// sim -> the rest of its digest line. A copy logs a tick's digest when it
// first runs it, often on a guess of the other's input; a rollback that
// loads a snapshot (or arms a replay) below it runs it again, and what was
// logged before is of a future the match replaced: those lines are
// dropped (a replay that logs the tick again puts it back). When the peer
// refuses to follow an episode and the copy has run far past the ticks it
// guessed wrong, it keeps its live state without a rewind ("NACK keep-live
// deep"): the ticks from the episode's mismatch up to its live tick then
// ran on a guess the copy knows was wrong and stand unconfirmed; their
// lines are dropped too (a state left apart shows in the ticks after them).
// A log read while its copy runs may end inside a line: that line is left
// out.
inline std::map<unsigned, std::string> digests(const std::string& log) {
    std::map<unsigned, std::string> out;
    std::istringstream in(log.substr(0, log.rfind('\n') + 1));
    const std::string prefix = "tessary: rb live dig local sim=";
    const std::string loaded = "tessary: rb snap applied tick=", armed = "tessary: rb arm sim=";
    const std::string begun = "tessary: rb begin epoch=", kept = "tessary: rb NACK keep-live deep ";
    unsigned mismatch = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(begun, 0) == 0) {
            const size_t at = line.find(" mismatch=");
            if (at != std::string::npos) mismatch = unsigned(std::stoul(line.substr(at + 10)));
            continue;
        }
        if (line.rfind(kept, 0) == 0) {
            const size_t at = line.find(" live=");
            if (at != std::string::npos)
                out.erase(out.lower_bound(mismatch),
                          out.lower_bound(unsigned(std::stoul(line.substr(at + 6)))));
            continue;
        }
        if (line.rfind(loaded, 0) == 0) {
            out.erase(out.upper_bound(unsigned(std::stoul(line.substr(loaded.size())))), out.end());
            continue;
        }
        if (line.rfind(armed, 0) == 0) {
            out.erase(out.lower_bound(unsigned(std::stoul(line.substr(armed.size())))), out.end());
            continue;
        }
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
