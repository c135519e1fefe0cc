// The GP0/GP1 replay fixtures of the OpenGL benchmarks: a port name and
// hexadecimal words a line, '#' starting a comment; and the software GL
// driver with a core context for their hidden windows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_renderer.h"

namespace bench_gp0 {

struct PortWrite {
    bool gp1;
    uint32_t word;
};

inline std::vector<PortWrite> load_stream(const std::string &path) {
    std::vector<PortWrite> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string port, word;
        if (!(ls >> port) || (port != "gp0" && port != "gp1")) continue;
        while (ls >> word) out.push_back({port == "gp1", uint32_t(std::stoul(word, nullptr, 16))});
    }
    return out;
}

// The textured replay fixture of the OpenGL benchmarks (empty when missing).
inline std::vector<PortWrite> textured_fixture() {
    return load_stream(std::string(TESSARY_FIXTURE_DIR) + "/gpu/gp0_replay_textured.txt");
}

// Writes the stream to the GPU's ports in order.
inline void replay(const std::vector<PortWrite> &stream) {
    for (const PortWrite &w : stream) {
        if (w.gp1)
            gpu_write_gp1(w.word);
        else
            gpu_write_gp0(w.word);
    }
}

inline bool prepare_software_gl() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    configure_core_gl_context_attributes();
    return true;
}

// The hidden window of the OpenGL benchmarks, on the software GL driver.
inline SDL_Window *software_gl_window(const char *title) {
    return bench_window::hidden(title, SDL_WINDOW_OPENGL, prepare_software_gl);
}

}  // namespace bench_gp0
