#!/usr/bin/env python3
"""The launcher model (its records, media, BIOS, gates, profiles, digests,
settings rows, players, cards, patches and settings file)
must build without SDL, GL or ImGui: none of its objects in the launcher
library may refer to an SDL_, gl or ImGui symbol."""
import subprocess
import sys

MODEL_OBJECTS = ("launcher_model.cpp.o", "launcher_model_files.cpp.o", "launcher_media.cpp.o",
                 "launcher_bios.cpp.o", "launcher_gates.cpp.o", "launcher_profiles.cpp.o",
                 "loomkit_digest.cpp.o",
                 "launcher_views.cpp.o", "launcher_display.cpp.o", "launcher_renderer.cpp.o",
                 "launcher_players.cpp.o", "launcher_capture.cpp.o", "launcher_cards.cpp.o",
                 "launcher_accessories.cpp.o", "launcher_rom_patch.cpp.o", "rom_patch.cpp.o",
                 "launcher_settings_file.cpp.o")


def main():
    library = sys.argv[1]
    out = subprocess.run(["nm", "-A", "-u", library], check=True, capture_output=True, text=True).stdout
    seen = set()
    bad = []
    for line in out.splitlines():
        head, _, symbol = line.rpartition(" ")
        member = head.split(":")[1] if ":" in head else ""
        if member not in MODEL_OBJECTS:
            continue
        seen.add(member)
        if symbol.startswith(("SDL_", "gl")) or "ImGui" in symbol:
            bad.append(f"{member}: {symbol}")
    missing = [o for o in MODEL_OBJECTS if o not in seen]
    if missing:
        print("tessary: launcher model objects not found in the library: " + ", ".join(missing))
        return 1
    if bad:
        print("tessary: the launcher model refers to window-system symbols:\n  " + "\n  ".join(bad))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
