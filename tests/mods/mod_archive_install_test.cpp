// Installing mod packages from ZIP archives: archives made by libzip, by the
// zip command writing to a pipe and by byte-edited copies, extraction
// compared with Python's zipfile, every refusal with its message and what it
// leaves of the staging folder, and the raw DEFLATE decoder against zlib.
#include "mods/mod_archive_inflate.h"
#include "mods/mod_package_manager.h"

#include "common/command_output.h"
#include "common/temp_dir.h"
#include "mods/mod_zip_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace TessaryV4 {
namespace {

namespace fs = std::filesystem;
using test_common::command_output;
using zip_fixture::Entry;

const std::string kManifest =
    "format_version = 4\nid = \"zipmod\"\nversion = \"1.2.0\"\nname = \"Zip mod\"\n"
    "description = \"Installed from an archive\"\n\n[[target]]\ngame_id = \"SKYR-00001\"\n";

std::string text_block(std::size_t bytes) {
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i % 97) + " of the payload\n";
    s.resize(bytes);
    return s;
}

std::vector<Entry> good_entries() {
    return {{"manifest.toml", kManifest, true},
            {"data/", "", false},
            {"data/text.bin", text_block(20000), true},
            {"data/raw.bin", text_block(300), false},
            {"empty.txt", "", false}};
}

struct Store {
    test_common::TempDir dir{"mod-install"};
    ModPackageManager manager{dir.path() / "mods"};
    fs::path staging_root() const { return dir.path() / "mods" / ".staging"; }
    // Nothing staged: the staging root, once made, stays in place empty.
    bool nothing_staged() const { return !fs::exists(staging_root()) || fs::is_empty(staging_root()); }
    // The staging folder an install of `archive` by process `pid` uses.
    fs::path staging_for(const fs::path& archive, long pid = ::getpid()) const {
        const std::vector<std::uint8_t> bytes = zip_fixture::read_bytes(archive);
        return staging_root() / ("install-" + std::to_string(::crc32(0, bytes.data(), bytes.size())) + "." +
                                 std::to_string(pid) + ".tmp");
    }
    fs::path version_dir() const { return dir.path() / "mods" / "installed" / "zipmod" / "1.2.0"; }
};

// Each installed file's SHA-256 equals what Python's zipfile reads for the
// entry of that (normalised) name.
void expect_matches_python(const fs::path& archive, const fs::path& installed) {
    const std::string listing = command_output(
        "python3 -c \"import zipfile,hashlib,posixpath,sys\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "  n=i.filename.replace(chr(92),'/')\n"
        "  if not n.endswith('/'): print(hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read(i)).hexdigest(), "
        "posixpath.normpath(n))\" '" +
        archive.string() + "'");
    std::istringstream lines(listing);
    std::string hex, name;
    int files = 0;
    while (lines >> hex >> name) {
        ++files;
        const std::string ours = command_output("sha256sum '" + (installed / name).string() + "'");
        EXPECT_EQ(ours.substr(0, 64), hex) << name;
    }
    EXPECT_GT(files, 0) << listing;
}

TEST(ModArchiveInstall, InstallsPublishesAndMatchesPython) {
    Store s;
    std::vector<Entry> entries = good_entries();
    entries.push_back({"a/../b.txt", "parent step that stays inside", true});
    const fs::path archive = s.dir.path() / "good.zip";
    ASSERT_TRUE(zip_fixture::write_zip(archive, entries, std::string(65535, 'c')));

    std::string id, version, error = "untouched";
    ASSERT_TRUE(s.manager.install_archive(archive, &id, &version, &error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(id, "zipmod");
    EXPECT_EQ(version, "1.2.0");
    expect_matches_python(archive, s.version_dir());
    EXPECT_EQ(fs::file_size(s.version_dir() / "empty.txt"), 0u);
    EXPECT_TRUE(fs::is_regular_file(s.version_dir() / "b.txt"));
    ASSERT_EQ(s.manager.packages.count("zipmod"), 1u);
    const ModPackage& package = s.manager.packages["zipmod"]["1.2.0"];
    EXPECT_EQ(package.directory, s.version_dir());
    EXPECT_EQ(package.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(s.nothing_staged());
    EXPECT_TRUE(s.manager.selections.empty());
    EXPECT_FALSE(fs::exists(s.dir.path() / "mods" / "state.toml"));

    // The same archive again is extracted and checked, then refused.
    id = "kept";
    EXPECT_FALSE(s.manager.install_archive(archive, &id, nullptr, &error));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_EQ(id, "kept");
    EXPECT_TRUE(s.nothing_staged());

    // A scan finds what the install published.
    ASSERT_TRUE(s.manager.scan(&error)) << error;
    EXPECT_EQ(s.manager.packages["zipmod"].count("1.2.0"), 1u);
}

TEST(ModArchiveInstall, ArchiveStreamedByZipWithDataDescriptors) {
    Store s;
    const fs::path src = s.dir.path() / "src";
    fs::create_directories(src / "data");
    std::ofstream(src / "manifest.toml") << kManifest;
    std::ofstream(src / "data" / "text.bin") << text_block(50000);
    const fs::path archive = s.dir.path() / "piped.zip";
    command_output("cd '" + src.string() + "' && zip -q -r - manifest.toml data | cat > '" +
                   archive.string() + "'");
    const std::vector<std::uint8_t> bytes = zip_fixture::read_bytes(archive);
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_NE(zip_fixture::get16(bytes, 6) & 8, 0) << "zip did not write a data descriptor";

    std::string error;
    ASSERT_TRUE(s.manager.install_archive(archive, nullptr, nullptr, &error)) << error;
    expect_matches_python(archive, s.version_dir());
}

enum class Staging { not_created, removed, left };

struct Refusal {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::string message;  // the whole message, or its start when `prefix`
    Staging staging;
    bool prefix = false;
};

TEST(ModArchiveInstall, RefusalsFromByteEditedArchives) {
    using namespace zip_fixture;
    const auto at = [](const std::vector<std::uint8_t>& b, const char* name) {
        const std::size_t p = central_header(b, name);
        EXPECT_NE(p, std::string::npos) << name;
        return p;
    };
    const auto local = [&](const std::vector<std::uint8_t>& b, const char* name) {
        return static_cast<std::size_t>(get32(b, at(b, name) + 42));
    };
    const std::vector<Refusal> rows = {
        {"21 bytes", [](auto& b) { b.resize(21); }, "not a ZIP archive", Staging::not_created},
        {"no end record", [](auto& b) { put32(b, end_record(b), 0); }, "ZIP end record is missing",
         Staging::not_created},
        {"0 entries", [](auto& b) { put16(b, end_record(b) + 10, 0); },
         "archive root does not contain manifest.toml", Staging::not_created},
        {"4097 entries", [](auto& b) { put16(b, end_record(b) + 10, 4097); },
         "ZIP central directory is invalid", Staging::not_created},
        {"directory past the end",
         [](auto& b) { put32(b, end_record(b) + 12, get32(b, end_record(b) + 12) + 23); },
         "ZIP central directory is invalid", Staging::not_created},
        {"header signature", [&](auto& b) { b[at(b, "data/raw.bin")] ^= 0xFF; },
         "ZIP entry record is invalid", Staging::not_created},
        {"encrypted stored entry",
         [&](auto& b) { put16(b, at(b, "data/raw.bin") + 8, get16(b, at(b, "data/raw.bin") + 8) | 1); },
         "encrypted ZIP entries are not supported", Staging::not_created},
        {"method 12", [&](auto& b) { put16(b, at(b, "data/text.bin") + 10, 12); },
         "ZIP compression method is not supported", Staging::not_created},
        {"comment past the end", [&](auto& b) { put16(b, at(b, "empty.txt") + 32, 0xFFFF); },
         "ZIP entry name is truncated", Staging::not_created},
        {"entry size kept in a zip64 record",
         [&](auto& b) { put32(b, at(b, "data/raw.bin") + 20, 0xFFFFFFFF); },
         "zip64 archives are not supported", Staging::not_created},
        {"entry count kept in a zip64 record", [](auto& b) { put16(b, end_record(b) + 10, 0xFFFF); },
         "zip64 archives are not supported", Staging::not_created},
        {"sizes over the limit", [&](auto& b) { put32(b, at(b, "data/raw.bin") + 24, 0x10000000); },
         "expanded archive exceeds the size limit", Staging::not_created},
        // Exactly at the limit passes it and fails later, at extraction.
        {"sizes at the limit",
         [&](auto& b) {
             put32(b, at(b, "data/raw.bin") + 24,
                   0x10000000 - 20000 - static_cast<std::uint32_t>(kManifest.size()));
         },
         "stored ZIP entry has inconsistent size", Staging::removed},
        {"local signature", [&](auto& b) { b[local(b, "data/text.bin")] ^= 0xFF; },
         "ZIP local entry is invalid", Staging::removed},
        {"payload past the end", [&](auto& b) { put32(b, at(b, "data/text.bin") + 20, 0x00FFFFFF); },
         "ZIP entry payload is invalid", Staging::removed},
        {"stream one byte short", [&](auto& b) { put32(b, at(b, "data/text.bin") + 24, 20001); },
         "cannot inflate ZIP entry: data/text.bin", Staging::removed},
        {"stream one byte long", [&](auto& b) { put32(b, at(b, "data/text.bin") + 24, 19999); },
         "cannot inflate ZIP entry: data/text.bin", Staging::removed},
        {"flipped checksum", [&](auto& b) { b[at(b, "data/raw.bin") + 16] ^= 1; },
         "ZIP entry checksum failed: data/raw.bin", Staging::removed},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.what);
        Store s;
        const fs::path archive = s.dir.path() / "bad.zip";
        ASSERT_TRUE(write_zip(archive, good_entries()));
        std::vector<std::uint8_t> bytes = read_bytes(archive);
        row.edit(bytes);
        write_bytes(archive, bytes);
        std::string id = "kept", error;
        EXPECT_FALSE(s.manager.install_archive(archive, &id, nullptr, &error));
        EXPECT_EQ(error, row.message);
        EXPECT_EQ(id, "kept");
        EXPECT_TRUE(s.manager.packages.empty());
        EXPECT_FALSE(fs::exists(s.dir.path() / "mods" / "installed"));
        if (row.staging == Staging::not_created) {
            EXPECT_FALSE(fs::exists(s.staging_for(archive)));
        }
        if (row.staging == Staging::removed) {
            EXPECT_TRUE(s.nothing_staged());
        }
    }
}

TEST(ModArchiveInstall, UnsafeAndMisplacedNamesAreRefusedBeforeStaging) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/x", "unsafe ZIP path: /x"},
        {"\\x", "unsafe ZIP path: /x"},
        {"C:x", "unsafe ZIP path: C:x"},
        {"../x", "unsafe ZIP path: ../x"},
        {"a/../../x", "unsafe ZIP path: a/../../x"},
        {".", "unsafe ZIP path: ."},
        {"/", "unsafe ZIP path: /"},
        {"ctl\x01name", "unsafe ZIP path: ctl\x01name"},
        {std::string(513, 'n'), "unsafe ZIP path: " + std::string(513, 'n')},
        // Names must be UTF-8 (the bytes are shown as \xNN): Latin-1, and
        // an overlong form of "/".
        {"caf\xe9.png", "ZIP entry name is not valid UTF-8: caf\\xE9.png"},
        {"a\xc0\xaf"
         "b",
         "ZIP entry name is not valid UTF-8: a\\xC0\\xAF"
         "b"},
    };
    for (const auto& [name, message] : rows) {
        SCOPED_TRACE(name);
        Store s;
        const fs::path archive = s.dir.path() / "unsafe.zip";
        ASSERT_TRUE(
            zip_fixture::write_zip(archive, {{"manifest.toml", kManifest, true}, {name, "x", false}}));
        std::string error;
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_EQ(error, message);
        EXPECT_TRUE(s.nothing_staged());
    }
    // A 512-byte name is within the limit.
    Store s;
    const fs::path archive = s.dir.path() / "long.zip";
    ASSERT_TRUE(zip_fixture::write_zip(
        archive,
        {{"manifest.toml", kManifest, true},
         {std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(110, 'f'), "x", false}}));
    std::string error;
    EXPECT_TRUE(s.manager.install_archive(archive, nullptr, nullptr, &error)) << error;

    // The manifest must be a file at the archive's root, named exactly.
    for (const std::vector<Entry>& entries :
         {std::vector<Entry>{{"pkg/manifest.toml", kManifest, true}},
          std::vector<Entry>{{"manifest.toml/", "", false}, {"Manifest.toml", kManifest, true}}}) {
        Store t;
        const fs::path nested = t.dir.path() / "nested.zip";
        ASSERT_TRUE(zip_fixture::write_zip(nested, entries));
        EXPECT_FALSE(t.manager.install_archive(nested, nullptr, nullptr, &error));
        EXPECT_EQ(error, "archive root does not contain manifest.toml");
        EXPECT_TRUE(t.nothing_staged());
    }
}

// Renames entry `from` to `to` (of the same length) in both its headers.
void rename_entry(std::vector<std::uint8_t>& b, const std::string& from, const std::string& to) {
    using namespace zip_fixture;
    const std::size_t central = central_header(b, from);
    ASSERT_NE(central, std::string::npos) << from;
    ASSERT_EQ(from.size(), to.size());
    const std::size_t local = get32(b, central + 42);
    std::copy(to.begin(), to.end(), b.begin() + std::ptrdiff_t(central + 46));
    std::copy(to.begin(), to.end(), b.begin() + std::ptrdiff_t(local + 30));
}

// Two entries for one file (the later would win, so an archive could show
// one manifest to a reviewer and install another) and zip64 archives, as
// the zip command writes them when asked, are refused with their own line
// before anything is staged.
TEST(ModArchiveInstall, DuplicateNamesAndZip64AreRefused) {
    struct Row {
        const char* what;
        std::vector<Entry> entries;
        std::pair<std::string, std::string> rename;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"manifest twice, the first one invalid",
         {{"manifest.toml", "format_version = \"x\"\n", true}, {"manifest.tomx", kManifest, true}},
         {"manifest.tomx", "manifest.toml"},
         "ZIP archive holds two entries named manifest.toml"},
        {"one file under two spellings",
         {{"manifest.toml", kManifest, true}, {"a/x.bin", "1", false}, {"a/./x.bin", "2", false}},
         {},
         "ZIP archive holds two entries named a/./x.bin"},
        {"a folder and a file of one name",
         {{"manifest.toml", kManifest, true}, {"data/", "", false}, {"data", "x", false}},
         {},
         "ZIP archive holds two entries named data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Store s;
        const fs::path archive = s.dir.path() / "dup.zip";
        ASSERT_TRUE(zip_fixture::write_zip(archive, row.entries));
        if (!row.rename.first.empty()) {
            std::vector<std::uint8_t> bytes = zip_fixture::read_bytes(archive);
            rename_entry(bytes, row.rename.first, row.rename.second);
            zip_fixture::write_bytes(archive, bytes);
        }
        std::string error;
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_EQ(error, row.message);
        EXPECT_TRUE(s.nothing_staged());
        EXPECT_FALSE(fs::exists(s.dir.path() / "mods" / "installed"));
    }

    Store s;
    const fs::path src = s.dir.path() / "src";
    fs::create_directories(src);
    std::ofstream(src / "manifest.toml") << kManifest;
    const fs::path archive = s.dir.path() / "zip64.zip";
    command_output("cd '" + src.string() + "' && zip -q -fz '" + archive.string() + "' manifest.toml");
    ASSERT_TRUE(fs::exists(archive));
    std::string error;
    EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
    EXPECT_EQ(error, "zip64 archives are not supported");
    EXPECT_TRUE(s.nothing_staged());
}

TEST(ModArchiveInstall, StagingAndPublicationFailures) {
    std::string error;
    {
        // A staging folder of a running install of the same archive (this
        // process's own) stays untouched.
        Store s;
        const fs::path archive = s.dir.path() / "good.zip";
        ASSERT_TRUE(zip_fixture::write_zip(archive, good_entries()));
        fs::create_directories(s.staging_for(archive) / "partial");
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_EQ(error, "install staging path already exists; remove " + s.staging_for(archive).string());
        EXPECT_TRUE(fs::is_directory(s.staging_for(archive) / "partial"));
    }
    {
        // An invalid manifest is reported by the manifest reader, against
        // the archive: the staging folder is gone when the player reads it.
        Store s;
        const fs::path archive = s.dir.path() / "badmanifest.zip";
        ASSERT_TRUE(zip_fixture::write_zip(archive, {{"manifest.toml", "format_version = \"x\"\n", true}}));
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        const std::string head = archive.string() + ": manifest.toml: ";
        EXPECT_EQ(error.rfind(head, 0), 0u) << error;
        EXPECT_NE(error.find(" at line 1"), std::string::npos) << error;
        EXPECT_EQ(error.find(".staging"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(s.nothing_staged());
    }
    {
        // installed/<id> blocked by a file.
        Store s;
        const fs::path archive = s.dir.path() / "good.zip";
        ASSERT_TRUE(zip_fixture::write_zip(archive, good_entries()));
        fs::create_directories(s.dir.path() / "mods" / "installed");
        std::ofstream(s.dir.path() / "mods" / "installed" / "zipmod") << "in the way";
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_EQ(error.rfind("cannot create package directory: ", 0), 0u) << error;
        EXPECT_TRUE(s.nothing_staged());
        EXPECT_TRUE(s.manager.packages.empty());
    }
    {
        // The staging root blocked by a file.
        Store s;
        const fs::path archive = s.dir.path() / "good.zip";
        ASSERT_TRUE(zip_fixture::write_zip(archive, good_entries()));
        fs::create_directories(s.dir.path() / "mods");
        std::ofstream(s.staging_root()) << "in the way";
        EXPECT_FALSE(s.manager.install_archive(archive, nullptr, nullptr, &error));
        EXPECT_EQ(error.rfind("cannot create install staging root: ", 0), 0u) << error;
    }
}

// A process id that no process holds: a child that has exited and been
// reaped.
long finished_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Every file under `root` with its contents, and every folder (as "<path>/").
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        if (e.is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[rel + "/"] = "";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// A staging folder whose installer no longer runs is removed before the next
// install starts, with what it holds (a link in it is removed, not
// followed); a running installer's folder and anything not named like a
// staging folder stay.
TEST(ModArchiveInstall, StagingOfAnInstallThatDiedIsRemovedFirst) {
    Store s;
    const fs::path archive = s.dir.path() / "good.zip";
    ASSERT_TRUE(zip_fixture::write_zip(archive, good_entries()));
    const fs::path outside = s.dir.path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "not the installer's";
    const std::string dead = std::to_string(finished_pid());
    const fs::path root = s.staging_root();
    struct Row {
        std::string name;
        bool folder;  // else a file; a link when `link` is set
        bool link;
        bool removed;
    };
    const std::vector<Row> rows = {
        {"install-7." + dead + ".tmp", true, false, true},
        {"install-8." + dead + ".tmp", true, false, true},
        {"install-9.1.tmp", true, false, false},  // pid 1 runs
        {"install-10.tmp", true, false, false},
        {"notes", true, false, false},
        {"install-11." + dead + ".tmp.keep", true, false, false},
        {"install-12." + dead + ".tmp", false, false, false},  // a file, not a staging folder
        {"install-13." + dead + ".tmp", false, true, false},   // a link to a folder
        {"other-14." + dead + ".tmp", true, false, false},
    };
    for (const Row& row : rows) {
        if (row.link) {
            fs::create_directories(root);
            fs::create_directory_symlink(outside, root / row.name);
        } else if (row.folder) {
            fs::create_directories(root / row.name / "partial");
            std::ofstream(root / row.name / "partial" / "manifest.toml") << kManifest;
            fs::create_directory_symlink(outside, root / row.name / "partial" / "escape");
        } else {
            std::ofstream(root / row.name) << "x";
        }
    }
    std::string error;
    ASSERT_TRUE(s.manager.install_archive(archive, nullptr, nullptr, &error)) << error;
    for (const Row& row : rows)
        EXPECT_EQ(fs::exists(fs::symlink_status(root / row.name)), !row.removed) << row.name;
    EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"keep.txt", "not the installer's"}}));
    expect_matches_python(archive, s.version_dir());
}

// An install killed at any moment leaves nothing that stops the same
// install: run again, it succeeds (or, when the kill came after the
// package was published, finds it whole), and the mods folder then holds
// the installed package and the empty staging root, nothing else.
TEST(ModArchiveInstall, InstallKilledAtRandomMomentsThenRunAgain) {
    test_common::TempDir dir("mod-install-kill");
    std::vector<Entry> entries = {{"manifest.toml", kManifest, true}};
    std::map<std::string, std::string> expected = {{".staging/", ""},
                                                   {"installed/", ""},
                                                   {"installed/zipmod/", ""},
                                                   {"installed/zipmod/1.2.0/", ""},
                                                   {"installed/zipmod/1.2.0/manifest.toml", kManifest},
                                                   {"installed/zipmod/1.2.0/data/", ""}};
    for (int i = 0; i < 48; ++i) {
        const std::string name = "data/part" + std::to_string(i) + ".bin";
        const std::string data = std::to_string(i) + text_block(96 * 1024);
        entries.push_back({name, data, i % 4 != 0});
        expected["installed/zipmod/1.2.0/" + name] = data;
    }
    const fs::path archive = dir.path() / "big.zip";
    ASSERT_TRUE(zip_fixture::write_zip(archive, entries));
    const fs::path mods = dir.path() / "mods";

    // One install in a child of its own, killed after `delay` (when given)
    // unless it is done by then; true when the kill ended it.
    const auto install_in_child = [&](const std::chrono::microseconds* delay) {
        const pid_t child = ::fork();
        if (child == 0) {
            ModPackageManager store(mods);
            ::_exit(store.install_archive(archive) ? 0 : 1);
        }
        if (delay != nullptr) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };

    // How long a whole install takes here. On a busy machine one install
    // may take many times as long as the next: an install that ends before
    // its kill shortens the span the moments are drawn from, and attempts go
    // on (200 at most) until ten kills have landed inside an install.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(install_in_child(nullptr));
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(tree(mods), expected);
    fs::remove_all(mods);

    std::mt19937 random(136);
    long span = long(whole.count() * 9 / 10);
    int interrupted = 0;
    for (int attempt = 0; attempt < 200 && (attempt < 20 || interrupted < 10); ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::chrono::microseconds delay(std::uniform_int_distribution<long>(0, span)(random));
        if (install_in_child(&delay))
            ++interrupted;
        else
            span = std::min(span, long(delay.count() * 9 / 10));
        const bool published = fs::exists(mods / "installed" / "zipmod" / "1.2.0");
        ModPackageManager store(mods);
        std::string error;
        if (published) {
            EXPECT_FALSE(store.install_archive(archive, nullptr, nullptr, &error));
            EXPECT_EQ(error, "package version is already installed");
        } else {
            EXPECT_TRUE(store.install_archive(archive, nullptr, nullptr, &error)) << error;
        }
        EXPECT_EQ(tree(mods), expected);
        fs::remove_all(mods);
    }
    // Kills must land inside the install for the test to mean anything.
    EXPECT_GE(interrupted, 10) << "a whole install took " << whole.count() << " us";
}

// Raw DEFLATE (no wrapper) from zlib at `level` with `strategy`.
std::vector<std::uint8_t> zlib_raw(const std::string& input, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, input.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(ModArchiveInflate, ZlibStreamsOfEveryLevelDecodeExactly) {
    std::mt19937 random(7);
    std::string input = text_block(150000);
    for (int i = 0; i < 70000; ++i)
        input += static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 4);
    input += std::string(40000, 'z');  // long overlapping matches
    const std::vector<std::uint8_t> expected(input.begin(), input.end());
    std::vector<std::uint8_t> out;
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + " strategy " + std::to_string(strategy));
            const std::vector<std::uint8_t> stream = zlib_raw(input, level, strategy);
            ASSERT_TRUE(inflate_deflate(stream.data(), stream.size(), input.size(), out));
            EXPECT_TRUE(out == expected);
            // Output of another length than declared, and a cut stream.
            EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), input.size() - 1, out));
            EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), input.size() + 1, out));
            EXPECT_FALSE(inflate_deflate(stream.data(), stream.size() - 1, input.size(), out));
        }
    }
    // Trailing bytes after the last block are ignored; an empty stream of
    // nothing decodes to nothing.
    std::vector<std::uint8_t> padded = zlib_raw("abc", 6, Z_DEFAULT_STRATEGY);
    padded.push_back(0xFF);
    EXPECT_TRUE(inflate_deflate(padded.data(), padded.size(), 3, out));
    const std::vector<std::uint8_t> nothing = zlib_raw("", 6, Z_DEFAULT_STRATEGY);
    EXPECT_TRUE(inflate_deflate(nothing.data(), nothing.size(), 0, out));
    EXPECT_TRUE(out.empty());
}

TEST(ModArchiveInflate, MalformedBlocksFail) {
    std::vector<std::uint8_t> out;
    const std::vector<std::vector<std::uint8_t>> streams = {
        {0x07},                                    // last block of type 3
        {0x01, 0x03, 0x00, 0xFC, 0xFF},            // stored block whose NLEN is not ~LEN
        {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},  // stored block cut short
        {0x63, 0x00, 0x02, 0x00},                  // a fixed block that never yields 5 bytes
    };
    for (const auto& stream : streams) EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), 5, out));
}

}  // namespace
}  // namespace TessaryV4
