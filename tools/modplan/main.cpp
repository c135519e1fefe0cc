// modplan: prints the canonical text of the mod plan that selects nothing
// for a disc, or with --fingerprint its SHA-256 fingerprint.
//
//   modplan [--fingerprint] DISC_SHA256
#include "mods/mod_fingerprint.h"
#include "mods/mod_resolution.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    bool fingerprint = false;
    const char* disc = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fingerprint") == 0) {
            fingerprint = true;
        } else if (disc == nullptr) {
            disc = argv[i];
        } else {
            disc = nullptr;
            break;
        }
    }
    if (disc == nullptr) {
        std::fprintf(stderr, "usage: modplan [--fingerprint] DISC_SHA256\n");
        return 2;
    }
    const std::string text = TessaryV4::canonical_resolution({}, {}, {}, {}, {}, {}, {}, disc);
    if (fingerprint) {
        std::printf("%s\n", TessaryV4::fingerprint_text(text).c_str());
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
}
