// Reads a wide-surface reference file (a size line, then rectangles in the
// 32-bit scan-out colour over black) into the image it describes at an
// internal scale; shared by the software and OpenGL wide-scene tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wideref {

// The reference image of a scene at scale s: black, then each rectangle.
inline std::vector<uint32_t> load(const std::string &path, int s, int *w, int *h) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<uint32_t> img;
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string kind;
        if (!(ls >> kind)) continue;
        if (kind == "size") {
            ls >> *w >> *h;
            *w *= s;
            *h *= s;
            img.assign(size_t(*w) * size_t(*h), 0xFF000000u);
        } else if (kind == "rect") {
            int x, y, rw, rh;
            std::string colour;
            ls >> x >> y >> rw >> rh >> colour;
            const uint32_t c = uint32_t(std::stoul(colour, nullptr, 16));
            for (int j = s * y; j < s * (y + rh); ++j)
                for (int i = s * x; i < s * (x + rw); ++i) img[size_t(j) * size_t(*w) + size_t(i)] = c;
        }
    }
    return img;
}

}  // namespace wideref
