// mkdisc: builds a PlayStation-style fixture disc from files on the host.
//
//   mkdisc --out STEM [--volume-id ID] [--exe [NAME=]PATH]
//          [--system-cnf TEXT | --system-cnf-file PATH]
//          [--file DISCPATH=PATH]... [--xa DISCPATH=PATH]...
//          [--stream DISCPATH=PATH]...
//          [--cdda PATH | --cdda-seconds N] [--iso]
//
// Writes STEM.bin (raw Mode 2 sectors) and STEM.cue; "STEM (Track 2).bin"
// with a CD-DA track (the data track then ends with a 2-second postgap and
// the audio track opens with a 2-second pregap); STEM.iso (cooked sectors)
// with --iso. The boot
// executable goes into the root (as PSX.EXE unless NAME is given) and
// SYSTEM.CNF boots it unless its text is given. A --stream file holds one
// record per sector: four subheader bytes (file, channel, submode, coding)
// and 2324 data bytes, of which a Form 1 sector uses the first 2048.
#include "disc_writer.h"

#include "config/ps1_exe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxInputBytes = 512u << 20;

bool read_all(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxInputBytes) {
        error = "cannot use " + path + " (unreadable or larger than a disc)";
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), size);
    if (in.gcount() != size) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool split_pair(const std::string& arg, std::string& name, std::string& path) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= arg.size()) return false;
    name = arg.substr(0, eq);
    path = arg.substr(eq + 1);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: mkdisc --out STEM [--volume-id ID] [--exe [NAME=]PATH]\n"
                 "              [--system-cnf TEXT | --system-cnf-file PATH]\n"
                 "              [--file DISCPATH=PATH]... [--xa DISCPATH=PATH]...\n"
                 "              [--stream DISCPATH=PATH]...\n"
                 "              [--cdda PATH | --cdda-seconds N] [--iso]\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tessary: mkdisc: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    mkdisc::DiscSpec spec;
    std::string stem;
    std::string exe_arg;
    std::string cnf_text;
    bool have_cnf = false;
    std::string error;

    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (opt == "--iso") {
            spec.write_iso = true;
        } else if (opt == "--out" && value(v)) {
            stem = v;
        } else if (opt == "--volume-id" && value(v)) {
            spec.volume_id = v;
        } else if (opt == "--exe" && value(v)) {
            exe_arg = v;
        } else if (opt == "--system-cnf" && value(v)) {
            cnf_text = v;
            have_cnf = true;
        } else if (opt == "--system-cnf-file" && value(v)) {
            std::vector<uint8_t> bytes;
            if (!read_all(v, bytes, error)) return fail(error);
            cnf_text.assign(bytes.begin(), bytes.end());
            have_cnf = true;
        } else if ((opt == "--file" || opt == "--xa" || opt == "--stream") && value(v)) {
            mkdisc::DiscFile f;
            std::string path;
            if (!split_pair(v, f.disc_path, path)) return fail(opt + " takes DISCPATH=PATH");
            if (!read_all(path, f.data, error)) return fail(error);
            f.xa_audio = opt == "--xa";
            f.stream = opt == "--stream";
            spec.files.push_back(std::move(f));
        } else if (opt == "--cdda" && value(v)) {
            if (!read_all(v, spec.cdda_pcm, error)) return fail(error);
            if (spec.cdda_pcm.empty()) return fail("CD-DA file " + v + " is empty");
        } else if (opt == "--cdda-seconds" && value(v)) {
            char* end = nullptr;
            const long seconds = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || seconds < 1 || seconds > 600) return fail("--cdda-seconds takes 1 to 600");
            // A plain 16-bit stereo saw tooth: audible, and the same every run.
            const std::size_t samples = static_cast<std::size_t>(seconds) * 44100;
            spec.cdda_pcm.resize(samples * 4);
            for (std::size_t s = 0; s < samples; ++s) {
                const uint16_t value16 = static_cast<uint16_t>((s * 600) & 0xFFFF);
                for (int ch = 0; ch < 2; ++ch) {
                    spec.cdda_pcm[s * 4 + ch * 2] = static_cast<uint8_t>(value16);
                    spec.cdda_pcm[s * 4 + ch * 2 + 1] = static_cast<uint8_t>(value16 >> 8);
                }
            }
        } else {
            return usage();
        }
    }
    if (stem.empty()) return usage();

    if (!exe_arg.empty()) {
        mkdisc::DiscFile exe;
        std::string path = exe_arg;
        exe.disc_path = "PSX.EXE";
        std::string name;
        if (split_pair(exe_arg, name, path)) exe.disc_path = name;
        if (!read_all(path, exe.data, error)) return fail(error);
        std::string reason;
        if (!Tessary::PS1ExeParser::parse_buffer(exe.data, reason)) {
            return fail("boot executable " + path + " is not a usable PS-X EXE: " + reason);
        }
        if (!have_cnf) {
            cnf_text = mkdisc::default_system_cnf(exe.disc_path);
            have_cnf = true;
        }
        spec.files.push_back(std::move(exe));
    }
    if (have_cnf) {
        mkdisc::DiscFile cnf;
        cnf.disc_path = "SYSTEM.CNF";
        cnf.data.assign(cnf_text.begin(), cnf_text.end());
        spec.files.push_back(std::move(cnf));
    }

    mkdisc::WrittenDisc written;
    if (!mkdisc::write_disc(spec, stem, written, error)) return fail(error);
    std::printf("%s\n", written.cue_path.c_str());
    return 0;
}
