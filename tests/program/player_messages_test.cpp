// What the player is told when a file of theirs is wrong, through the real
// program: each case names what is wrong and what to do in one message,
// said once, and the run ends or goes on as the case calls for. A folder of
// the program that its user cannot write is tried as an unprivileged user.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/precondition.h"
#include "common/text_count.h"
#include "host/e2e_util.h"
#include "host/host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;
using host_test::write_file;

using test_common::count_of;

// A file of exactly `bytes` bytes.
void write_size(const fs::path& p, std::size_t bytes) { write_file(p, std::string(bytes, '#')); }

// Cases fill these fields by position, so their order is part of the table's format. The fields
// after the forbidden texts have defaults, and a case that needs only a late one must spell out
// those before it: the damaged .chd case writes false, {} and then "chdman" to reach the last
// field.
struct MessageCase {
    // Goes into the trace of a failing check, which is how a failure in the shared loop is tied to
    // its case.
    const char* name;
    // Puts the case's files into the program's folder; returns the
    // arguments after the program's name.
    std::function<std::vector<std::string>(const fs::path& dir, const fs::path& disc)> setup;
    // The status the program itself must end with: 1 where the problem stops the run, 0 where the
    // program says its line and carries on.
    int exit_code;
    // Each must appear exactly once; the second list must not appear.
    std::function<std::vector<std::string>(const fs::path& dir)> once;
    // Matched as plain substrings anywhere in the run's output, so a short entry such as "mods"
    // forbids every line that holds those letters. Mostly used to rule out a second, vaguer
    // message about the same problem.
    std::vector<std::string> never;
    // Runs with a window (the launcher's, or the game's) on a screen of its own.
    bool window = false;
    // Files the run leaves in the program's folder.
    std::vector<std::string> files = {};
    // The demo game's disc, made into a .chd by chdman when "chdman".
    const char* needs = nullptr;
};

// The demo game's data track, and the demo disc as a .chd with one hunk of
// its data track damaged (empty when chdman failed).
const fs::path kDemoGameBin = fs::path(TESSARY_BINARY_DIR) / "demo" / "game.bin";
// Builds the image from the demo's cue sheet and then spoils it in place. An empty result makes
// the case's argument helper leave out --disc, so a failed conversion shows up as a run without
// the expected damage message.
fs::path damaged_chd(const fs::path& dir) {
    const fs::path chd = dir / "damaged.chd";
    // The command goes through a shell, so both paths are quoted to survive spaces, and the tool's
    // own chatter is discarded to keep it out of the test log.
    const std::string cmd = "chdman createcd -i \"" + (fs::path(TESSARY_BINARY_DIR) / "demo" / "game.cue").string() +
                            "\" -o \"" + chd.string() + "\" >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    // The length stays as it was and 64 bytes change, starting one eighth into the file: in an
    // image of 800000 bytes, offsets 100000 to 100063. XOR with 0x55 alters every byte it touches
    // whatever its value, so the damage cannot happen to leave the data as it was.
    std::string bytes = host_test::read_file(chd);
    // A stretch in the middle of the compressed hunks, well before the map.
    for (std::size_t i = bytes.size() / 8; i < bytes.size() / 8 + 64; ++i) bytes[i] = char(bytes[i] ^ 0x55);
    write_file(chd, bytes);
    return chd;
}

// The demo game's data track cut to its first `sectors` sectors, as
// cut.bin/.cue in `dir`; the cue sheet's path.
fs::path cut_demo_disc(const fs::path& dir, std::size_t sectors) {
    // Works on raw sectors of 2352 bytes, the size the cue sheet declares, so 900 sectors come to
    // 2116800 bytes.
    std::string bytes = host_test::read_file(kDemoGameBin);
    // The minimum matters because resize would otherwise pad a short file with zero bytes up to
    // the wanted length, and the result would no longer be a cut file.
    bytes.resize(std::min(bytes.size(), sectors * 2352));
    write_file(dir / "cut.bin", bytes);
    // The sheet names its track file without a folder, so it has to stand beside cut.bin.
    write_file(dir / "cut.cue", "FILE \"cut.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return dir / "cut.cue";
}

// One loop runs the whole table: a fresh program folder, the case's files, one run of the program,
// then the checks. The lambdas hold references to the locals declared before the table, so those
// locals must stay declared ahead of it and live as long as it does.
TEST(PlayerMessages, EachProblemIsNamedOnceWithWhatToDo) {
    // The general advice that follows a refused disc. A case that lists it beside its specific
    // message checks that the advice, too, is given once and not repeated by a second stage of the
    // program.
    const std::string kGive =
        "Give your game disc's .cue sheet (with its track files beside it), or its .bin, .iso or .chd image, "
        "with --disc or in the launcher.";
    const std::vector<std::string> headless = {"--headless", "--no-launcher"};
    // Puts the headless options first and --disc last: with({}, "/d/bad.cue") yields --headless
    // --no-launcher --disc /d/bad.cue. An empty path drops --disc altogether, which leaves the
    // program to find its disc through its own files.
    auto with = [&](std::vector<std::string> args, const fs::path& disc) {
        args.insert(args.begin(), headless.begin(), headless.end());
        if (!disc.empty()) args.insert(args.end(), {"--disc", disc.string()});
        return args;
    };
    // Setup and expectation are functions and not plain values because both need the scratch
    // folder's path, which exists only once the loop reaches the case.
    const MessageCase cases[] = {
        {"a cue sheet whose track file is missing",
         [&](const fs::path& dir, const fs::path&) {
             // The sheet itself is well formed and missing.bin is never created, so the absent
             // track file is the one thing wrong.
             write_file(dir / "bad.cue",
                        "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             return with({}, dir / "bad.cue");
         },
         1,
         [&](const fs::path&) {
             return std::vector<std::string>{
                 "The cue sheet \"bad.cue\" references files that are not next to it: \"missing.bin\".",
                 kGive};
         },
         {"No ISO9660", "will try to run it anyway"}},
        {"a file that is no disc, read through its cue sheet",
         [&](const fs::path& dir, const fs::path&) {
             // Forty whole raw sectors, 94080 bytes of '#'. The size divides evenly into sectors,
             // so it is the content that gives no volume to find.
             write_size(dir / "junk.bin", 2352 * 40);
             write_file(dir / "junk.cue",
                        "FILE \"junk.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             // The .bin is given here, not the sheet, yet the message must say it was read through
             // junk.cue: the program finds the sheet of the same name by itself, and the player
             // has to be told which file was used.
             return with({}, dir / "junk.bin");
         },
         1,
         [&](const fs::path& dir) {
             return std::vector<std::string>{(dir / "junk.bin").string() + " (read through " +
                                                 (dir / "junk.cue").string() +
                                                 ") has no ISO 9660 volume, so it cannot be booted",
                                             kGive};
         },
         {"will try to run it anyway", "No ISO9660"}},
        {"the same refused disc in the settings and in disc.cfg",
         [&](const fs::path& dir, const fs::path&) {
             // Forty sectors of 2048 bytes, the sector size of a plain .iso, which has no raw
             // sector headers.
             write_size(dir / "junk.iso", 2048 * 40);
             write_file(
                 dir / "game.toml",
                 "[game]\nname = \"Skyrend\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\n"
                 "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"s.txt\"\n");
             // Both files name the disc by a relative path, while the expected message holds the
             // full path under the program's folder. Two sources leading to the same refused file
             // must still produce one message.
             write_file(dir / "settings.toml", "[disc]\npath = \"junk.iso\"\n");
             write_file(dir / "disc.cfg", "junk.iso\n");
             // No --disc is passed, so the disc can come only from the files just written.
             return with({}, {});
         },
         1,
         [&](const fs::path& dir) {
             return std::vector<std::string>{(dir / "junk.iso").string() + " has no ISO 9660 volume"};
         },
         {}},
        {"input.ini over its limit",
         [&](const fs::path& dir, const fs::path& disc) {
             // The pad maps are read where the game opens its window.
             write_size(dir / "input.ini", (1u << 20) + 1);
             // The argument helper is not used here, since it would add --headless and no window
             // would open. --no-launcher still applies, so the run goes straight to the game.
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             // The file is one byte over: 1 << 20 is 1048576, and one more is the 1048577 in the
             // message. A limit check that is off by one would let this file through and the
             // message would be absent.
             return std::vector<std::string>{
                 (dir / "input.ini").string() +
                 " is 1048577 bytes, over the 1048576-byte limit, so it is ignored and the built-in gamepad "
                 "bindings are used; shorten or remove the file"};
         },
         {},
         true},
        {"input.ini that is a folder",
         [&](const fs::path& dir, const fs::path& disc) {
             // A directory takes the file's name. The advice for a file that is too long makes no
             // sense for it, hence "shorten" among the forbidden texts.
             fs::create_directories(dir / "input.ini");
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 (dir / "input.ini").string() +
                 " is not a regular file (a folder), so it is ignored and the built-in gamepad bindings are "
                 "used; move it away to have the file made there"};
         },
         {"shorten"},
         true},
        {"input.ini that is a link loop",
         [&](const fs::path& dir, const fs::path& disc) {
             // A link's target is resolved from the link's own folder, so this one names itself
             // and can never be followed to a file. Creating it succeeds, because the target is
             // not looked at when a link is made.
             fs::create_symlink("input.ini", dir / "input.ini");
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 (dir / "input.ini").string() +
                 " is a symbolic link that leads round in a loop, so it is ignored and the built-in gamepad "
                 "bindings are used; point the link at your input.ini, or remove it"};
         },
         {"shorten"},
         true},
        {"input.ini that is a link leading nowhere",
         [&](const fs::path& dir, const fs::path& disc) {
             // The target is stored as written and the message must repeat it as written,
             // gone/pads.ini, not as a full path. Neither the folder nor the file exists, so
             // following the link fails.
             fs::create_symlink("gone/pads.ini", dir / "input.ini");
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 (dir / "input.ini").string() +
                 " is a symbolic link to gone/pads.ini, which does not exist, so it is ignored and the built-in "
                 "gamepad bindings are used; point the link at your input.ini, or remove it"};
         },
         {"shorten"},
         true},
        {"keybinds.ini that is a link loop",
         [&](const fs::path& dir, const fs::path& disc) {
             // Two links that point at each other, so the loop has two steps, where the input.ini
             // case has a link that names itself.
             fs::create_symlink("keys.ini", dir / "keybinds.ini");
             fs::create_symlink("keybinds.ini", dir / "keys.ini");
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             // The second entry is the bare file name. The long message already holds it once, so
             // a count of one means that no other line of the output mentions the file at all.
             return std::vector<std::string>{
                 "tessary: key bindings " + (dir / "keybinds.ini").string() +
                     " is a symbolic link that leads round in a loop, so the key bindings are not saved; point "
                     "the link at a file, or remove it to have the file made there",
                 "keybinds.ini"};
         },
         {"cannot read"},
         true},
        {"keybinds.ini that is a link leading nowhere",
         [&](const fs::path& dir, const fs::path& disc) {
             // The target's name does not contain "keybinds.ini", so quoting it in the message
             // leaves the count of the bare file name at one.
             fs::create_symlink("gone/keys.ini", dir / "keybinds.ini");
             return std::vector<std::string>{"--no-launcher", "--renderer", "software", "--disc",
                                             disc.string()};
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 "tessary: key bindings " + (dir / "keybinds.ini").string() +
                     " is a symbolic link to gone/keys.ini, which does not exist, so the key bindings are not "
                     "saved; point the link at a file, or remove it to have the file made there",
                 "keybinds.ini"};
         },
         {"cannot read"},
         true},
        {"config.ini over its limit",
         [&](const fs::path& dir, const fs::path& disc) {
             // The same limit as for input.ini, but this file is read without a window too, so a
             // headless run is enough.
             write_size(dir / "config.ini", (1u << 20) + 1);
             return with({}, disc);
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 (dir / "config.ini").string() +
                 " is 1048577 bytes, over the 1048576-byte limit, so it is ignored "
                 "and the built-in host keys are used; shorten or remove the file"};
         },
         {}},
        {"a cards' folder in the settings that is a file",
         [&](const fs::path& dir, const fs::path& disc) {
             // A plain file stands where the setting needs a folder. Using it as one fails with
             // the system's text "Not a directory", which the message has to pass on.
             write_file(dir / "afile", "x");
             write_file(dir / "settings.toml", "[memcard]\ndir = \"afile\"\n");
             return with({}, disc);
         },
         0,
         [&](const fs::path& dir) {
             // The message must name the folder used in its place as well as the bad one, since
             // the cards now lie somewhere the player did not ask for.
             return std::vector<std::string>{
                 "settings.toml [memcard] dir " + (dir / "afile").string() +
                 " cannot hold the memory cards (Not a directory), so they are kept "
                 "in " +
                 dir.string() + "; make the key name a folder, or remove it"};
         },
         {}},
        {"a cards' folder in the settings",
         [&](const fs::path& dir, const fs::path& disc) {
             // Neither saves nor saves/cards exists beforehand, so the program has to make both
             // levels. There is no message to expect; the proof is the two card files found
             // afterwards, together with the absence of any complaint that names the [memcard]
             // section.
             write_file(dir / "settings.toml", "[memcard]\ndir = \"saves/cards\"\n");
             return with({}, disc);
         },
         0,
         [&](const fs::path&) { return std::vector<std::string>{}; },
         {"[memcard]"},
         false,
         {"saves/cards/card1.mcd", "saves/cards/card2.mcd"}},
        {"a card link whose card is gone",
         [&](const fs::path& dir, const fs::path& disc) {
             // The run goes on with exit status 0 although the slot stays empty: a broken link is
             // reported, and no new card is made through it.
             fs::create_symlink("gone/card.mcd", dir / "card1.mcd");
             return with({}, disc);
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{
                 "memory card 1: " + (dir / "card1.mcd").string() +
                 " is a symbolic link to gone/card.mcd, which does not exist, so the slot stays empty; point "
                 "the link at a card file, or remove it to have a new card made there"};
         },
         {}},
        {"a card made read-only",
         [&](const fs::path& dir, const fs::path& disc) {
             // 128 KiB of 0xFF bytes. The content is written before the mode is changed, because a
             // file without write permission could not be filled by an ordinary user.
             write_file(dir / "card1.mcd", std::string(131072, '\xFF'));
             ::chmod((dir / "card1.mcd").c_str(), 0444);
             return with({}, disc);
         },
         0,
         [&](const fs::path& dir) {
             // A card that cannot be written can still be read, so the run goes on, and the
             // message says what the player loses: saves made to it.
             return std::vector<std::string>{
                 "memory card 1: " + (dir / "card1.mcd").string() +
                 " is read-only, so the game's saves to it are not kept; make the "
                 "file writable to save on this card"};
         },
         {}},
        {"a cue sheet whose data track file is missing while its audio track is there",
         [&](const fs::path& dir, const fs::path& disc) {
             // The audio track gets a real file, so only the data track is absent. A program that
             // looked no further than the first file it could open would take this one for the
             // disc.
             fs::copy_file(disc.parent_path() / "quick.bin", dir / "audio.bin");
             // Track 1 is the data track the game boots from. Without it the run must end, and
             // must not go on to complain about a volume in the audio file.
             write_file(dir / "data_gone.cue",
                        "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                        "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             return with({}, dir / "data_gone.cue");
         },
         1,
         [&](const fs::path&) {
             return std::vector<std::string>{
                 "The cue sheet \"data_gone.cue\" references files that are not next to it: \"data.bin\"."};
         },
         {"ISO 9660", "falling back"}},
        {"a cue sheet whose audio track file is missing",
         [&](const fs::path& dir, const fs::path& disc) {
             // The reverse of the case before: quick.bin is already in this folder because the
             // loop makes the quick disc there, so the data track resolves and just the audio is
             // absent. The game can boot, hence status 0 and a message that asks for the file
             // without ending the run.
             write_file(dir / "audio_gone.cue",
                        "FILE \"quick.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                        "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             (void)disc;
             return with({}, dir / "audio_gone.cue");
         },
         0,
         [&](const fs::path&) {
             return std::vector<std::string>{
                 "The cue sheet \"audio_gone.cue\" references files that are not next to it: \"music.bin\". Put "
                 "them beside the cue sheet to have them."};
         },
         {}},
        {"a cue sheet naming a folder",
         [&](const fs::path& dir, const fs::path&) {
             // The name "." leads to the sheet's own folder, which exists, so a test for existence
             // alone would accept it.
             write_file(dir / "dot.cue", "FILE \".\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             return with({}, dir / "dot.cue");
         },
         1,
         [&](const fs::path&) {
             return std::vector<std::string>{
                 "The cue sheet \"dot.cue\" names track files that cannot be read: \".\" (a folder)."};
         },
         {"not a regular file", "ISO 9660"}},
        {"a cue sheet naming a web address",
         [&](const fs::path& dir, const fs::path&) {
             // An address can never be a file beside the sheet. The message has to say so, since
             // asking the player to put it there would not help.
             write_file(dir / "url.cue",
                        "FILE \"http://example.com/game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             return with({}, dir / "url.cue");
         },
         1,
         [&](const fs::path&) {
             return std::vector<std::string>{"\"http://example.com/game.bin\" (a web address, not a file)."};
         },
         {"ISO 9660"}},
        {"a cue sheet naming a network path",
         [&](const fs::path& dir, const fs::path&) {
             // Each pair of backslashes in the source is one in the file, so the sheet names
             // \\server\share\game.bin, and the message must show it with the same backslashes.
             write_file(dir / "unc.cue",
                        "FILE \"\\\\server\\share\\game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             return with({}, dir / "unc.cue");
         },
         1,
         [&](const fs::path&) {
             return std::vector<std::string>{
                 "\"\\\\server\\share\\game.bin\" (a network path, which is not reachable here)."};
         },
         {"ISO 9660"}},
        {"a cue sheet of more than 99 tracks",
         [&](const fs::path& dir, const fs::path&) {
             // One hundred tracks in a single FILE entry, the lowest count that breaks the limit
             // of 99. They share one existing file, so nothing else about the sheet's files is at
             // fault.
             std::string text = "FILE \"quick.bin\" BINARY\n";
             for (int i = 1; i <= 100; ++i) text += "  TRACK " + std::to_string(i) + " AUDIO\n    INDEX 01 00:00:00\n";
             write_file(dir / "tracks.cue", text);
             return with({}, dir / "tracks.cue");
         },
         1,
         [&](const fs::path& dir) {
             // The first entry is the whole sentence, which already holds the second, so the
             // reason may not be repeated elsewhere. The sentence gives only the sheet's name, so
             // its full path must turn up exactly once outside it.
             return std::vector<std::string>{"The cue sheet \"tracks.cue\" could not be read: more than 99 tracks.",
                                             "more than 99 tracks", (dir / "tracks.cue").string()};
         },
         {}},
        {"a cue sheet with a position past the disc's end",
         [&](const fs::path& dir, const fs::path&) {
             // At 75 frames a second, 9999999 minutes are 44999995500 frames, more than 32 bits
             // can hold. The limit has to be applied without wrapping round to a small, believable
             // position.
             write_file(dir / "far.cue",
                        "FILE \"quick.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n    INDEX 01 9999999:00:00\n");
             return with({}, dir / "far.cue");
         },
         1,
         [&](const fs::path&) {
             // The last position allowed, 99:59:74, is frame 449999: 99 * 4500 + 59 * 75 + 74.
             return std::vector<std::string>{
                 "The cue sheet \"far.cue\" could not be read: \"INDEX 01 9999999:00:00\" names a position past "
                 "the end of any disc (99:59:74 is the last)."};
         },
         {"ISO 9660"}},
        {"a cue sheet of more than 99 files",
         [&](const fs::path& dir, const fs::path&) {
             // The limit counts entries, not different files: the same name a hundred times is
             // still over 99.
             std::string text;
             for (int i = 1; i <= 100; ++i) text += "FILE \"quick.bin\" BINARY\n";
             write_file(dir / "files.cue", text);
             return with({}, dir / "files.cue");
         },
         1,
         [&](const fs::path&) { return std::vector<std::string>{"more than 99 FILE entries"}; },
         {}},
        {"a cue sheet over the size limit",
         [&](const fs::path& dir, const fs::path&) {
             // A single remark line, so nothing in it is wrong but its size: 4 + 1048576 + 1 =
             // 1048581 bytes, five over the limit.
             write_file(dir / "big.cue", "REM " + std::string(1u << 20, 'x') + "\n");
             return with({}, dir / "big.cue");
         },
         1,
         [&](const fs::path&) { return std::vector<std::string>{"over the 1048576-byte limit"}; },
         {}},
        {"a disc image that is not a regular file",
         [&](const fs::path& dir, const fs::path&) {
             // The name ends like an image's, but it is a folder, so the extension alone must not
             // decide that it can be opened.
             fs::create_directories(dir / "folder.bin");
             return with({}, dir / "folder.bin");
         },
         1,
         [&](const fs::path& dir) {
             return std::vector<std::string>{"Could not open the disc image or its CUE-referenced BIN file. " +
                                             (dir / "folder.bin").string() + ": not a regular file (a folder)."};
         },
         {}},
        {"a CHD image that is not one",
         [&](const fs::path& dir, const fs::path&) {
             // The extension promises a CHD and the content is 4096 letters, so the failure comes
             // when the file is decoded, not when it is opened.
             write_file(dir / "junk.chd", std::string(4096, 'j'));
             return with({}, dir / "junk.chd");
         },
         1,
         [&](const fs::path& dir) {
             // The text stops after the colon, which leaves the wording of the reason that follows
             // free to change.
             return std::vector<std::string>{"Could not open or decode the CHD disc image. " +
                                             (dir / "junk.chd").string() + ": "};
         },
         {"will try to run it anyway"}},
        {"a .chd with a damaged hunk",
         [&](const fs::path& dir, const fs::path&) { return with({}, damaged_chd(dir)); },
         1,
         [&](const fs::path& dir) {
             // The number of the hunk is left open, since it depends on how the image was
             // compressed. The first entry runs across the end of a sentence, so it also fixes
             // that the damage is told directly after the failed scan.
             return std::vector<std::string>{"could not be scanned. The CHD image " + (dir / "damaged.chd").string() +
                                                 " is damaged: hunk ",
                                             "Make the image again from your disc"};
         },
         {"will try to run it anyway", "mods", "cannot read the CHD image"},
         false,
         {},
         "chdman"},
        {"a data track file cut to half its size",
         [&](const fs::path& dir, const fs::path&) {
             std::string bytes = host_test::read_file(kDemoGameBin);
             // Dividing and multiplying by 2352 rounds the half down to whole sectors, so the file
             // ends on a sector boundary. For a file of 1071 sectors, half is 535.5 and 535 are
             // kept.
             bytes.resize(bytes.size() / 2 / 2352 * 2352);
             write_file(dir / "half.bin", bytes);
             write_file(dir / "half.cue", "FILE \"half.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             return with({}, dir / "half.cue");
         },
         1,
         [&](const fs::path& dir) {
             return std::vector<std::string>{"The disc's data track file " + (dir / "half.bin").string() +
                                             " is cut short: it holds "};
         },
         {"SYSTEM.CNF"},
         false,
         {},
         "demo"},
        // The demo's volume has 921 sectors, the last of them the end of its
        // last file, TITLE.BS (sectors 908 to 920); a 150-sector postgap follows.
        {"a data track file cut to 900 of its volume's 921 sectors",
         [&](const fs::path& dir, const fs::path&) { return with({}, cut_demo_disc(dir, 900)); },
         1,
         [&](const fs::path& dir) {
             // At 900 sectors TITLE.BS, which begins at sector 908, is gone entirely. The message
             // must give both counts, and the shortage must be found before the run fails on some
             // file inside the volume.
             return std::vector<std::string>{"The disc's data track file " + (dir / "cut.bin").string() +
                                             " is cut short: it holds 900 sectors, but its volume has 921."};
         },
         {"SYSTEM.CNF"},
         false,
         {},
         "demo"},
        {"a data track file without the last sector of its last file",
         [&](const fs::path& dir, const fs::path&) { return with({}, cut_demo_disc(dir, 920)); },
         1,
         [&](const fs::path& dir) {
             // Counting from 0, the 920 sectors kept are 0 to 919, so just sector 920 is lost.
             // This is the smallest cut that must be refused.
             return std::vector<std::string>{"The disc's data track file " + (dir / "cut.bin").string() +
                                             " is cut short: it holds 920 sectors, but its volume has 921."};
         },
         {},
         false,
         {},
         "demo"},
        {"a data track file without its postgap",
         [&](const fs::path& dir, const fs::path&) {
             // The other side of the boundary: with 921 sectors the volume is complete and just
             // the postgap is gone, so the disc must be accepted. The check is asked for its
             // verdict directly, with the demo's own game.toml, so no game has to run.
             return std::vector<std::string>{"--launcher-disc-check", "--game",
                                             (fs::path(TESSARY_BINARY_DIR) / "demo" / "game.toml").string(),
                                             "--disc", cut_demo_disc(dir, 921).string()};
         },
         0,
         [&](const fs::path&) { return std::vector<std::string>{" verdict=1 iso=1 "}; },
         {"cut short"},
         false,
         {},
         "demo"},
        {"a --disc that is not there, in the launcher",
         [&](const fs::path& dir, const fs::path&) {
             // --no-launcher is left out, so the launcher opens, and the message must reach the
             // player there. The run ends with 0 because closing the launcher is an ordinary end,
             // even though the disc was not found.
             return std::vector<std::string>{"--renderer", "software", "--disc",
                                             (dir / "nowhere.cue").string()};
         },
         0,
         [&](const fs::path& dir) {
             return std::vector<std::string>{"the disc image " + (dir / "nowhere.cue").string() +
                                             " given with --disc does not exist; choose your disc in the "
                                             "launcher (Browse) or give its path with --disc"};
         },
         {},
         true},
    };
    // Looked up once for the whole table, through the shell's own search of the PATH.
    const bool have_chdman = std::system("command -v chdman >/dev/null 2>&1") == 0;
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds of need include the demo's disc, because the .chd is made from it. With
        // "demo" the tool is not asked for, so its check counts as passed.
        if (c.needs) {
            const bool demo = fs::is_regular_file(kDemoGameBin);
            const bool chdman = std::string(c.needs) != "chdman" || have_chdman;
            if (!demo || !chdman) {
                const std::string what = !demo ? "the demo game's disc" : "chdman (package mame-tools)";
                // On CI an absent tool or disc is a failure, so the cases cannot drop out
                // unnoticed; elsewhere the case is passed over. It is a continue and not a skip of
                // the test, which would end the loop and lose the cases that follow.
                if (test_common::on_ci()) ADD_FAILURE() << test_common::missing_precondition_line(what);
                continue;
            }
        }
        // A new folder for each case, so settings, cards and links left by one cannot change what
        // the next one reports.
        ScratchDir dir;
        host_test::install_program(dir.path());
        host_test::install_boot_rom(dir / "bios" / "openbios.bin");
        // The quick disc must exist before setup runs, because some cases copy its quick.bin or
        // name it in their own cue sheets.
        const fs::path disc = host_test::make_quick_disc(dir.path());
        ASSERT_FALSE(disc.empty());
        // Runs after the install, so a case's files are put into a finished program folder and are
        // not overwritten by it.
        const std::vector<std::string> args = c.setup(dir.path(), disc);
        std::vector<std::pair<std::string, std::string>> env;
        // Declared outside the branch so that the display lives until the run is over; inside it,
        // the server would be gone before the program started.
        std::unique_ptr<host_test::Xvfb> x;
        if (c.window) {
            x = std::make_unique<host_test::Xvfb>("1280x720x24");
            ASSERT_TRUE(x->ok());
            // The launcher's own script closes its window at once; the
            // game's ends with its disc's program.
            env = {{"DISPLAY", x->display()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"LNG_SCRIPT", "wait:5;quit"}};
        }
        // For a headless case the list of variables is still empty here; the display and the
        // launcher's script are passed only with a window.
        const host_test::RunResult r = host_test::run_program(dir.path(), args, env);
        // Whether the program could be run at all is asked first and ends the test if not, since
        // its status and output would mean nothing. The checks after it do not stop the loop, so
        // one failing case does not hide the others.
        ASSERT_TRUE(r.ran) << r.output;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        // The count must be exactly one, so a message said twice fails as surely as one not said
        // at all.
        for (const std::string& line : c.once(dir.path()))
            EXPECT_EQ(count_of(r.output, line), 1u) << line << "\n" << r.output;
        for (const std::string& text : c.never)
            EXPECT_EQ(count_of(r.output, text), 0u) << text << "\n" << r.output;
        // The names are relative to the program's folder, and a link or a directory of that name
        // does not stand in for the file, except that a link to a regular file is followed.
        for (const std::string& file : c.files) EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
    }
}

// A copy of the program in a folder its user cannot write (a system-wide
// install), run by a user without root's rights: the player's files and
// the writable state go to the player's own folder, one line says where,
// and the game plays without complaint; --memcard-dir names that folder
// instead; only when no folder can be written at all does the run end, with
// one line naming both folders and --memcard-dir.
TEST(PlayerMessages, AProgramFolderThatCannotBeWrittenKeepsThePlayersFilesInAFolderOfTheirOwn) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) TESSARY_MISSING("setpriv is not installed");
    ScratchDir dir(true);
    const fs::path program = dir / "program";
    fs::create_directories(program);
    host_test::install_program(program);
    host_test::install_boot_rom(program / "bios" / "openbios.bin");
    const fs::path disc = host_test::make_quick_disc(program);
    ASSERT_FALSE(disc.empty());
    const fs::path home = dir / "home";
    const fs::path cards = dir / "cards";
    // Both folders go to user 65534, the one the program will run as, so they are the places it
    // can write. Giving files away needs root's rights; without them the assertion ends the test
    // here.
    for (const fs::path& p : {home, cards}) {
        fs::create_directories(p);
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
    ::chmod(dir.path().c_str(), 0755);
    // The program itself may be a hard link of the build's: its mode stays.
    for (const auto& e : fs::recursive_directory_iterator(program)) {
        // A mode belongs to the file and not to its name, so changing it through a hard link would
        // change the build's own program too. Folders keep their execute bit, without which
        // nothing inside them could be reached.
        if (e.path().filename() != "tessary") ::chmod(e.path().c_str(), e.is_directory() ? 0555 : 0444);
    }
    ::chmod(program.c_str(), 0555);
    // Listed after the modes are set and before the first run, so a later difference can only come
    // from the program.
    const std::vector<std::string> installed = host_test::entries_under(program);
    // Put before the program on the command line. Clearing the supplementary groups matters as
    // much as the two ids: a group kept from the test's user could still grant access the player
    // would not have.
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    const std::vector<std::string> play = {"--headless", "--no-launcher", "--disc", disc.string()};
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.string()}, {"XDG_DATA_HOME", ""}};

    host_test::RunResult r = host_test::run_program(program, play, env, nobody);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Status 0 alone would not show that the game was played; this line shows that the disc's
    // program ran to its end.
    EXPECT_NE(r.output.find("tessary runtime: execution completed, PC="), std::string::npos) << r.output;
    // The place expected under the player's home. Nothing creates it beforehand, so the program
    // has to make the missing levels itself.
    const fs::path own = home / ".local" / "share" / "tessary";
    const std::string where = "tessary: the program's folder " + program.string() +
                              " cannot be written, so your settings, memory cards and save states are kept in " +
                              own.string();
    EXPECT_EQ(count_of(r.output, where), 1u) << r.output;
    EXPECT_EQ(host_test::trouble_lines(r.output, where), std::vector<std::string>{}) << r.output;
    // The run report is checked with the cards, since it is also state that would otherwise be
    // written beside the program.
    for (const char* name : {"card1.mcd", "card2.mcd", "psx_last_run_report.json"})
        EXPECT_TRUE(fs::is_regular_file(own / name)) << name;
    // The install is read where it is and left as it was.
    EXPECT_EQ(host_test::entries_under(program), installed);

    // With a folder named on the command line the program has nowhere to fall back from, so the
    // line about the unwritable folder must not appear at all.
    r = host_test::run_program(program, {"--headless", "--no-launcher", "--memcard-dir", cards.string(), "--disc",
                                         disc.string()},
                               env, nobody);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tessary runtime: execution completed, PC="), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("cannot be written"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("mods unavailable"), std::string::npos) << r.output;
    EXPECT_EQ(host_test::trouble_lines(r.output, ""), std::vector<std::string>{}) << r.output;
    EXPECT_TRUE(fs::is_regular_file(cards / "card1.mcd"));
    EXPECT_TRUE(fs::is_regular_file(cards / "card2.mcd"));
    EXPECT_EQ(host_test::entries_under(program), installed);

    // No folder to write to: one line names both, and the way out.
    r = host_test::run_program(program, play, {{"HOME", "/proc/nowhere"}, {"XDG_DATA_HOME", ""}}, nobody);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 1) << r.output;
    // Nobody can make folders under /proc, so the second choice fails as well. The text stops at
    // the open bracket because the system's reason for that failure is left open.
    const std::string told = "tessary: The program's folder " + program.string() +
                             " cannot be written (Permission denied), and /proc/nowhere/.local/share/tessary "
                             "cannot be used either (";
    EXPECT_EQ(count_of(r.output, told), 1u) << r.output;
    EXPECT_EQ(count_of(r.output, "start the program with --memcard-dir and a folder you can write"), 1u)
        << r.output;
    // The two texts above are looked for separately; exactly one line of trouble shows that they
    // belong to the same line and that nothing follows it.
    EXPECT_EQ(host_test::trouble_lines(r.output, "").size(), 1u) << r.output;
    ::chmod(program.c_str(), 0755);
}

// A full disk, made as a small filled tmpfs in a mount namespace of the run's
// own (the player's folder, named with --memcard-dir): each kind of save
// names its file and the reason, once.
TEST(PlayerMessages, AFullDiskIsNamedWithTheFileOfEachSave) {
    if (::access("/usr/bin/unshare", X_OK) != 0) TESSARY_MISSING("unshare is not installed");
    ScratchDir dir;
    host_test::install_program(dir.path());
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    const fs::path disc = host_test::make_quick_disc(dir.path());
    ASSERT_FALSE(disc.empty());
    // The mount point for the small disk. The mount is private to the run's own namespace, so the
    // test and the rest of the system never see it.
    const fs::path full = dir / "full";
    fs::create_directories(full);
    // Kept beside the mount point, because a mount hides what the folder held. The script takes it
    // from $0/.. after mounting and before filling, while there is still room. sh -c gives the
    // first argument after the script the name $0, here the folder, and the program with its
    // options follows as "$@". Writing 1 MiB into 256 KiB is meant to fail, so the program is
    // started after a semicolon, whatever head returned.
    write_file(dir / "settings.seed", "[video]\nwindow_width = 1000\n");
    // The folder is filled before the program starts; the mount ends with it.
    const std::vector<std::string> on_full_disk = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs -o size=256k tmpfs \"$0\" && cp \"$0/../settings.seed\" \"$0/settings.toml\" && "
        "{ head -c 1048576 /dev/zero > \"$0/filler\" 2>/dev/null; exec \"$@\"; }",
        full.string()};
    // The second half is the system's own text for a full device, so the message must pass on the
    // real cause and not just say that a write failed.
    const std::string reason = "temporary write failed: No space left on device";

    // The cards' folder is the full disk while the program and disc stay on the ordinary one, so
    // the saves are what fails. Status 0 is expected: a card that cannot be saved does not end the
    // game.
    host_test::RunResult r = host_test::run_program(
        dir.path(), {"--headless", "--no-launcher", "--memcard-dir", full.string(), "--disc", disc.string()}, {},
        on_full_disk);
    ASSERT_TRUE(r.ran) << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    for (const char* card : {"card1.mcd", "card2.mcd"})
        EXPECT_EQ(count_of(r.output, "tessary: memory card " + (full / card).string() + ": " + reason +
                                         "; the card is not saved until it can be written\n"),
                  1u)
            << r.output;

    // The launcher saves the settings in the program's own folder: the
    // program, its boot ROM and the settings are copied onto the filled
    // disk and run from there.
    const fs::path game = dir / "game";
    fs::create_directories(game);
    // Here the program's path arrives as $1 and is copied onto the disk under the name tessary;
    // shift then drops it, so "$@" holds just the options for the copy that is started. The
    // copying must come before the filling. The disk has 256 MiB, 268435456 bytes, so a filler of
    // 300000000 bytes cannot fit and takes whatever the copies left.
    const std::vector<std::string> from_full_disk = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs -o size=256m tmpfs \"$0\" && cp \"$1\" \"$0/tessary\" && cp -r \"$0/../bios\" \"$0/\" && "
        "cp \"$0/../settings.seed\" \"$0/settings.toml\" && "
        "{ head -c 300000000 /dev/zero > \"$0/filler\" 2>/dev/null; shift; exec \"$0/tessary\" \"$@\"; }",
        game.string()};
    host_test::Xvfb x("1280x720x24");
    ASSERT_TRUE(x.ok());
    // No --no-launcher this time: the launcher has to open, and its script closes it after a short
    // wait.
    r = host_test::run_program(dir.path(), {"--renderer", "software"},
                               {{"DISPLAY", x.display()},
                                {"SDL_VIDEODRIVER", "x11"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"LNG_SCRIPT", "wait:5;quit"}},
                               from_full_disk);
    ASSERT_TRUE(r.ran) << r.output;
    // The newline at the end fixes where the message stops, so nothing may be added after "not
    // saved".
    EXPECT_EQ(count_of(r.output, "tessary: settings " + (game / "settings.toml").string() + " could not be written (" +
                                     reason + "), so the settings are not saved\n"),
              1u)
        << r.output;
}

// SIGTERM or SIGINT while the launcher is open (here after --help, which
// opens it) ends the program as closing the launcher's window does: the
// launcher closes, the program exits with the status of a close, and
// nothing aborts on the way.
TEST(PlayerMessages, ASignalEndsTheLauncherAsItsCloseDoes) {
    // Each signal gets its own folder, display and process, so the second does not start from what
    // the first left behind.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ScratchDir dir;
        host_test::install_program(dir.path());
        host_test::install_boot_rom(dir / "bios" / "openbios.bin");
        host_test::Xvfb x("1280x720x24");
        ASSERT_TRUE(x.ok());
        // A child that can be watched while it runs is needed, because the signal has to arrive in
        // the middle of the run. It is declared after the display and so destroyed before it,
        // which keeps the window's server up for as long as the child lives.
        e2e::Child run;
        // No LNG_SCRIPT is passed, so the launcher does not close by itself and the signal is what
        // ends it.
        ASSERT_TRUE(run.start({(dir / "tessary").string(), "--help"}, dir.path(),
                              {{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}}));
        // The launcher draws its first frame once it has chosen its fonts.
        ASSERT_TRUE(run.wait_for("[lmk] color emoji backend")) << run.output();
        // Sent only after the line above has appeared. A signal that came earlier could meet a
        // program still starting up, and the test would then say nothing about an open launcher.
        ASSERT_EQ(::kill(run.pid(), sig), 0);
        ASSERT_TRUE(run.wait_exit()) << run.output();
        // A process killed by the signal's default action has no exit status of its own, so 0
        // together with the closing line shows that the program left by its normal way out.
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        EXPECT_EQ(count_of(run.output(), "tessary: launcher closed; exiting."), 1u) << run.output();
        // The words the C++ runtime prints when std::terminate is reached, for example by a thread
        // still joinable when it is destroyed.
        EXPECT_EQ(run.output().find("terminate called"), std::string::npos) << run.output();
    }
}

}  // namespace
