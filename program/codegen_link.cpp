// This game's code-generation host configuration and the joining of the
// host's launcher offer to the launcher's game description.

#include "program/codegen_link.h"

#include <cstddef>

#include "launcher/launcher_entry.h"
#include "mods/mod_archive.h"

// Binds the shared code-generation host to this game and passes what it offers on to the launcher.
// Setup registers the zip extractor, has the host fill an offer from the configuration record,
// then copies the enabled parts into the game description. Disc entries are passed by pointer
// cast, which is why their layouts are compared here at compile time.
static_assert(sizeof(DoderoLauncherCDisc) == sizeof(CodegenDiscEntry) &&
                  offsetof(DoderoLauncherCDisc, label) == offsetof(CodegenDiscEntry, label) &&
                  offsetof(DoderoLauncherCDisc, path) == offsetof(CodegenDiscEntry, path),
              "the host's disc entries are handed to the launcher as they are");

// The initialisers are positional and all plain strings, so two swapped entries would still
// compile; keep them in the order CodegenHostConfig declares.
const CodegenHostConfig kCodegenConfig = {
    "Skyrend: Ironveil",
    "SKYRENDIRONVEILDODERO_PROJECT_ROOT",
    "SKYRENDIRONVEILDODERO_BUILD_DIR",
    "SKYRENDIRONVEILDODERO_FORCE_SETUP",
    "tessary/tessary_cli.py",
    "game.toml",
    "game.toml",
    "generated/SLUS_907.31_dispatch.c",
    "build-release",
    "psx-runtime",
    "SkyrendIronveil_Doderoiled",
    "Uses your legal disc with the local tessary SDK to generate BIOS + game C, then cmake --build. The "
    "product lives under build-release/.",
    "Uses your legal disc with the local tessary SDK to generate BIOS + game C, then quits and rebuilds via "
    "a "
    "helper. Afterward the rebuilt program under build-release/ opens its launcher.",
    "Uses your legal disc with the local tessary SDK to generate BIOS + game C. Rebuild into build-release/, "
    "then start the rebuilt program.",
};

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    tessary_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

// Each group is written only when its flag, callback or count is present, and nothing is cleared
// otherwise, so values from the earlier fill survive. Texts and callbacks are copied as pointers,
// so what they point to must outlive the launcher's use of `info`.
void psx_game_codegen_offer_to_info(const CodegenLauncherOffer& o, DoderoLauncherCGameInfo* info) {
    if (!o.codegen_enabled) return;
    info->codegen_host_present = 1;
    if (o.setup_required) info->setup_required = 1;
    if (o.generate_required) info->sources_missing = 1;
    if (o.persist_setup) {
        info->persist_setup = o.persist_setup;
        info->persist_setup_user = o.persist_setup_user;
        info->host_persists_setup = 1;
    }
    // A roster of none or one leaves the discs already in `info` alone. A longer one replaces them
    // without copying the entries, so the host's array must stay in place while the launcher reads
    // it.
    if (o.disc_roster_count > 1) {
        // Same layout: number, label, path.
        info->discs = reinterpret_cast<const DoderoLauncherCDisc*>(o.disc_roster);
        info->disc_count = o.disc_roster_count;
        info->persist_setup_discs = o.persist_setup_discs;
    }
    if (o.generate_available) {
        info->generate_offered = 1;
        info->prepare_generate = o.prepare_generate;
        info->generate_label = o.generate_title;
        info->generate_progress_text = o.generate_progress_text;
        info->generate_done_text = o.generate_done_text;
        info->setup_button_label = o.generate_button_label;
        info->setup_note = o.generate_hint;
    }
    if (o.build_available) {
        info->rebuild_offered = 1;
        info->toolchain_offered = 1;
        info->rebuild_game = o.rebuild_game;
        info->rebuild_progress_text = o.rebuild_progress_text;
        info->rebuild_exit_text = o.rebuild_done_text;
        // The names differ on the two sides here: the offer's restart_after_build fills
        // rebuild_confirm, and its done texts fill the exit texts.
        info->rebuild_confirm = o.restart_after_build;
        info->pgo_optimize = o.pgo_optimize;
        info->pgo_progress_text = o.pgo_progress_text;
        info->pgo_exit_text = o.pgo_done_text;
        info->toolchain_is_ready = o.toolchain_is_ready;
        info->ensure_toolchain = o.ensure_toolchain;
        info->toolchain_update_available = o.toolchain_update_available;
        info->toolchain_repair_note = o.toolchain_repair_note;
    }
}

bool psx_game_toolchain_zip_extract(const std::string& zip, const std::string& folder, std::string* error) {
    // A portable cmake/clang pack is far larger than a mod package and its
    // programs must stay executable.
    TessaryV4::ZipExtractOptions options;
    // The limits are 1 GiB packed and 4 GiB unpacked. The ull suffix matters: 4 << 30 is
    // 4294967296, which overflows a 32-bit int.
    options.archive_bytes = 1ull << 30;
    options.entries = 65535;
    options.expanded_bytes = 4ull << 30;
    options.keep_executable = true;
    return TessaryV4::extract_zip_archive(zip, folder, options, error);
}

void psx_game_codegen_setup_apply(DoderoLauncherCGameInfo* info) {
    // With a null `info` the extractor is not registered either.
    if (info == nullptr) return;
    codegen_set_zip_extractor(psx_game_toolchain_zip_extract);
    // Zero-initialised, so any flag the host leaves unset reads as not offered.
    CodegenLauncherOffer offer{};
    tessary_codegen_host_apply(&offer, &kCodegenConfig);
    psx_game_codegen_offer_to_info(offer, info);
}

int psx_game_codegen_relaunch(const char* disc) {
    char path[512] = {};
    // On failure the path is emptied again, so the host receives an empty string and not a partly
    // written one.
    if (!dodero_launcher_relaunch_exe(path, sizeof path)) path[0] = '\0';
    return tessary_codegen_host_relaunch(path, disc);
}
