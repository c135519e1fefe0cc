#pragma once
// Recorded GPU port streams: each line is a port name (gp0 or gp1) and the
// 32-bit words written to it, in hexadecimal; text after '#' is a comment.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/core/gpu.h"

namespace replay {

// The GPU fixture file of that name.
inline std::string fixture(const char *name) { return std::string(TESSARY_FIXTURE_DIR) + "/gpu/" + name; }

struct PortWrite {
    bool gp1;
    uint32_t word;
};

inline std::vector<PortWrite> load(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<PortWrite> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string port;
        if (!(ls >> port)) continue;
        if (port != "gp0" && port != "gp1") {
            ADD_FAILURE() << "unknown port '" << port << "' in " << path;
            continue;
        }
        std::string word;
        while (ls >> word) out.push_back({port == "gp1", uint32_t(std::stoul(word, nullptr, 16))});
    }
    return out;
}

inline void run(const std::vector<PortWrite> &stream) {
    for (const PortWrite &w : stream) {
        if (w.gp1)
            gpu_write_gp1(w.word);
        else
            gpu_write_gp0(w.word);
    }
}

}  // namespace replay
