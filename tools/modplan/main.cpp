// modplan: prints the canonical text of a mod plan, or with --fingerprint
// its SHA-256 fingerprint. Without --root the plan selects nothing; with
// it, the packages and state.toml of that mods root are resolved for the
// given image, and a plan that fails prints its errors and exits 1.
//
//   modplan [--fingerprint] DISC_SHA256
//   modplan [--fingerprint] --root MODS_ROOT GAME_ID EXE_SHA256 DISC_SHA256
#include "mods/mod_fingerprint.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: modplan [--fingerprint] DISC_SHA256\n"
                 "       modplan [--fingerprint] --root MODS_ROOT GAME_ID EXE_SHA256 DISC_SHA256\n");
    return 2;
}

void print(const std::string& text, bool fingerprint) {
    if (fingerprint) {
        std::printf("%s\n", TessaryV4::fingerprint_text(text).c_str());
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool fingerprint = false;
    const char* root = nullptr;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fingerprint") == 0) {
            fingerprint = true;
        } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (root == nullptr) {
        if (args.size() != 1) return usage();
        print(TessaryV4::canonical_resolution({}, {}, {}, {}, {}, {}, {}, args[0]), fingerprint);
        return 0;
    }
    if (args.size() != 3) return usage();
    TessaryV4::ModPackageManager store(root);
    std::string error;
    if (!store.scan(&error) || !store.load_state(&error)) {
        std::fprintf(stderr, "tessary: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& note : store.ignored_manifests)
        std::fprintf(stderr, "tessary: %s\n", note.c_str());
    const TessaryV4::ModResolution plan = store.resolve(args[0], args[1], args[2], false);
    if (!plan.ok) {
        for (const std::string& e : plan.errors) std::fprintf(stderr, "tessary: %s\n", e.c_str());
        return 1;
    }
    print(TessaryV4::canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays,
                                          plan.derived_discs, plan.plugins, plan.resources, args[2]),
          fingerprint);
    return 0;
}
