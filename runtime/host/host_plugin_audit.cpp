// The plug-in audit mode: counts, manifest errors, undeclared plug-ins and
// the verdict, on standard output.

#include "host/host_plugin_audit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mods/mod_plugin_audit.h"
#include "mods/mod_registry.h"

// Finds the option, gathers the paths after it, has the mod code audit the registered plug-ins
// against them, and prints the counts, the problems and a verdict.
int host_plugin_audit_mode(int argc, char** argv) {
    int at = -1;
    for (int i = 1; i < argc && at < 0; ++i) {
        if (std::strcmp(argv[i], "--audit-mod-plugins") == 0) at = i;
    }
    if (at < 0) return -1;
    std::vector<std::filesystem::path> paths;
    // From "--audit-mod-plugins a b --x c" this takes a and b, not c.
    for (int i = at + 1; i < argc && std::strncmp(argv[i], "--", 2) != 0; ++i) paths.emplace_back(argv[i]);
    const TessaryV4::ModPluginAudit audit = TessaryV4::mod_audit_registered_plugins(paths);
    std::printf("mod plugin audit: %zu manifest(s), %zu declared id(s), %zu registered id(s)\n",
                static_cast<std::size_t>(audit.manifests), audit.declared.size(), TessaryV4::mod_registered_plugin_ids().size());
    for (const std::string& e : audit.errors) std::printf("  manifest error: %s\n", e.c_str());
    for (const std::string& id : audit.undeclared)
        std::printf("  UNDECLARED (can never run): %s\n", id.c_str());
    // An audit without paths fails even when it reports no problem, so a forgotten argument cannot
    // pass for a good result.
    const bool pass = !paths.empty() && audit.errors.empty() && audit.undeclared.empty();
    std::printf("mod plugin audit: %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass ? 0 : 1;
}
