// The code-generation host's toolchain: version order, the compile-and-link
// smoke test with Debian's cmake, clang and lld, installation from a zip
// into the shared cache with pruning of older packs, and the opt-in
// download checked against its pinned SHA-256.

#include <gtest/gtest.h>

#include "native/codegen_fixture.h"

using namespace codegen_test;
namespace cd = codegen_detail;

namespace {

TEST(CodegenToolchain, VersionOrder) {
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {{"v1.0.14", "1.0.14", 0}, {"1.0.9", "1.0.14", -1},
                 {"1.0", "1", 1},          {"1.0.14-rc1", "1.0.14", 0},
                 {"2", "1.99.99", 1},      {"V3", "v3", 0},
                 {"1.0.14", "1.0.15", -1}, {nullptr, "", 0},
                 {"007", "7", 0},          {"1.99999999999999999999", "1.2", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(cd::version_cmp(c.a, c.b), c.want) << (c.a ? c.a : "null") << " vs " << c.b;
        EXPECT_EQ(cd::version_cmp(c.b, c.a), -c.want) << c.b << " vs " << (c.a ? c.a : "null");
    }
}

TEST(CodegenToolchain, SmokeTestCompilesAndLinksWithDebiansToolsAndFailsWithABrokenClang) {
    Project p;
    make_pack(p.base() / "good", "1.0.15");
    make_pack(p.base() / "bad", "1.0.15", false);
    EXPECT_TRUE(cd::toolchain_bin_is_healthy((p.base() / "good/bin").string()));
    EXPECT_FALSE(cd::toolchain_bin_is_healthy((p.base() / "bad/bin").string()));
    fs::remove(p.base() / "good/bin/ld.lld");
    EXPECT_FALSE(cd::toolchain_bin_is_healthy((p.base() / "good/bin").string())) << "the linker is required";
}

TEST(CodegenToolchain, ReadinessFollowsTheMinimumVersion) {
    Project p;
    make_pack(p.root() / "toolchain", "1.0.13");
    p.apply();
    EXPECT_EQ(cd::host_toolchain_is_ready(), 0) << "below the minimum 1.0.14";
    ::setenv("ORVANE_TOOLCHAIN_MIN_VERSION", "OFF", 1);
    EXPECT_EQ(cd::host_toolchain_is_ready(), 1);
    ::setenv("ORVANE_TOOLCHAIN_MIN_VERSION", "1.0.13", 1);
    EXPECT_EQ(cd::host_toolchain_is_ready(), 1);
    // The children started afterwards find the pack first on PATH.
    EXPECT_EQ(cd::find_in_path("clang"), (p.root() / "toolchain/bin/clang").string());
}

TEST(CodegenToolchain, TagsFromTheVersionFile) {
    Project p;
    struct Case {
        const char* version;
        const char* tag;
    } cases[] = {
        {"1.0.14+win/x64", "1.0.14_win_x64"}, {"latest", "offline"}, {"", "offline"}, {"..", "offline"}};
    for (const Case& c : cases) {
        make_pack(p.base() / "pack", "x");
        write_text(p.base() / "pack/orvane-toolchain.json",
                   std::string("{\"version\": \"") + c.version + "\"}");
        EXPECT_EQ(cd::version_tag_of((p.base() / "pack").string()), c.tag) << c.version;
    }
    fs::remove(p.base() / "pack/orvane-toolchain.json");
    EXPECT_EQ(cd::version_tag_of((p.base() / "pack").string()), "offline");
}

TEST(CodegenInstall, AZipWithOneTopFolderInstallsAndPrunesOnlyOlderPacks) {
    Project p;
    p.apply();
    // What the cache held before: an older pack, a dot folder, a folder that
    // is no pack, a version-named folder without a pack manifest and a link
    // to a pack elsewhere.
    make_pack(p.cache() / "1.0.14", "1.0.14");
    make_pack(p.cache() / ".keep", "0.1");
    write_text(p.cache() / "notes/readme.txt", "mine");
    write_text(p.cache() / "2.0/data.txt", "not a pack");
    make_pack(p.base() / "elsewhere", "1.0.1");
    fs::create_directory_symlink(p.base() / "elsewhere", p.cache() / "1.0.1");

    make_pack(p.base() / "src/cmake-clang-v1", "1.0.15");
    const fs::path zip = p.base() / "pack.zip";
    ASSERT_TRUE(make_zip(zip, p.base() / "src"));
    Progress progress;
    char err[256] = "untouched";
    // An update (mode 2) installs the zip although the 1.0.14 pack is usable.
    ASSERT_EQ(
        cd::host_ensure_toolchain_with_progress(2, zip.c_str(), err, sizeof err, Progress::fn, &progress), 1)
        << err;
    EXPECT_TRUE(cd::is_file((p.cache() / "1.0.15/bin/cmake").string()));
    EXPECT_TRUE(fs::is_symlink(p.cache() / "latest"));
    EXPECT_EQ(fs::canonical(p.cache() / "latest"), fs::canonical(p.cache() / "1.0.15"));
    EXPECT_EQ(fs::canonical(p.root() / "toolchain"), fs::canonical(p.cache() / "1.0.15"));
    EXPECT_EQ(read_text(p.root() / "toolchain/.tessary-bin"), (p.cache() / "1.0.15/bin").string() + "\n");
    EXPECT_FALSE(fs::exists(p.cache() / "1.0.14")) << "the older pack is pruned";
    for (const char* kept : {".keep", "notes", "2.0"}) EXPECT_TRUE(fs::exists(p.cache() / kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(p.cache() / "1.0.1"));
    EXPECT_TRUE(fs::exists(p.base() / "elsewhere/bin/cmake")) << "a link is never followed";
    for (const auto& e : fs::directory_iterator(p.cache()))
        EXPECT_NE(e.path().filename().string().rfind(".staging", 0), 0u) << "staging left: " << e.path();
    // The job reported its steps in order.
    std::vector<float> fractions;
    for (const auto& c : progress.calls) fractions.push_back(c.first);
    EXPECT_EQ(fractions, (std::vector<float>{0.03f, 0.05f, 0.45f, 0.70f, 0.85f, 0.92f}));
    EXPECT_EQ(cd::host_toolchain_is_ready(), 1);
}

TEST(CodegenInstall, APackTwoFoldersDeepIsRefusedAndLeavesNoStaging) {
    Project p;
    p.apply();
    make_pack(p.base() / "src/outer/inner", "1.0.15");
    const fs::path zip = p.base() / "deep.zip";
    ASSERT_TRUE(make_zip(zip, p.base() / "src"));
    std::string err;
    EXPECT_FALSE(cd::host_install_toolchain_from_zip(zip.string(), nullptr, nullptr, &err));
    EXPECT_EQ(err, "Extracted toolchain but cmake was not found.");
    write_text(p.base() / "empty/readme.txt", "no pack");
    ASSERT_TRUE(make_zip(p.base() / "none.zip", p.base() / "empty"));
    EXPECT_FALSE(
        cd::host_install_toolchain_from_zip((p.base() / "none.zip").string(), nullptr, nullptr, &err));
    EXPECT_EQ(err, "Toolchain zip missing bin/cmake.");
    EXPECT_TRUE(fs::is_empty(p.cache())) << "nothing staged or installed remains";
    EXPECT_FALSE(
        cd::host_install_toolchain_from_zip((p.base() / "absent.zip").string(), nullptr, nullptr, &err));
    EXPECT_EQ(err, "Toolchain zip not found: " + (p.base() / "absent.zip").string());
}

// A shared base so deep that the staging folder, or the version folder of
// a long tag, would pass the paths' 1400 bytes: nothing is extracted or
// installed.
TEST(CodegenInstall, PathsPastTheirCapacityAreRefused) {
    Project p;
    p.apply();
    make_pack(p.base() / "src/cmake-clang-v1", "1.0.15-" + std::string(60, 'r'));
    const fs::path zip = p.base() / "pack.zip";
    ASSERT_TRUE(make_zip(zip, p.base() / "src"));
    auto base_of_length = [&](std::size_t n) {
        std::string b = (p.base() / "orvane-deep").string();
        while (b.size() + 101 < n) b += "/" + std::string(100, 'd');
        b += "/" + std::string(n - b.size() - 1, 'e');
        return b;
    };
    struct Case {
        std::size_t base_length;
        const char* error;
    } cases[] = {{1385, "Staging path too long."}, {1340, "Install path too long."}};
    for (const Case& c : cases) {
        const std::string base = base_of_length(c.base_length);
        ASSERT_EQ(base.size(), c.base_length);
        ::setenv("ORVANE_TOOLCHAIN_CACHE", base.c_str(), 1);
        std::string err;
        EXPECT_FALSE(cd::host_install_toolchain_from_zip(zip.string(), nullptr, nullptr, &err));
        EXPECT_EQ(err, c.error);
        EXPECT_TRUE(fs::is_empty(base)) << "nothing staged or installed remains";
    }
}

// A pack in the data folder's older "tessary" cache becomes the shared
// base's "latest" and the job uses it without installing anything.
TEST(CodegenInstall, ThePackOfTheOlderCacheIsAdopted) {
    Project p;
    const fs::path legacy = p.base() / "home/.local/share/tessary/toolchains/cmake-clang-v1";
    make_pack(legacy / "1.0.15", "1.0.15");
    fs::create_directory_symlink(legacy / "1.0.15", legacy / "latest");
    p.apply();
    char err[256] = {};
    ASSERT_EQ(cd::host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 1)
        << err;
    EXPECT_EQ(fs::canonical(p.cache() / "latest"), fs::canonical(legacy / "1.0.15"));
    // An existing pack of the shared base is left as it is.
    make_pack(p.base() / "other", "1.0.16");
    fs::remove(p.cache() / "latest");
    fs::create_directory_symlink(p.base() / "other", p.cache() / "latest");
    cd::migrate_legacy_tessary_toolchain();
    EXPECT_EQ(fs::canonical(p.cache() / "latest"), fs::canonical(p.base() / "other"));
}

// Python is the interpreter a command name starts, as it names itself.
TEST(CodegenToolchain, PythonIsTheProgramTheCommandNameRuns) {
    Project p;
    write_text(p.base() / "real/python3.11", "");
    write_text(p.base() / "bin/python3",
               "#!/bin/sh\necho '" + (p.base() / "real/python3.11").string() + "'\n", 0755);
    ::setenv("PATH", ((p.base() / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    p.apply();
    ASSERT_TRUE(cd::find_python());
    EXPECT_EQ(cd::state().python, (p.base() / "real/python3.11").string());
    // Names that answer with no existing file: the first one found on PATH.
    for (const char* name : {"python3", "python"})
        write_text(p.base() / "bin" / name, "#!/bin/sh\necho /nonexistent/python\n", 0755);
    ASSERT_TRUE(cd::find_python());
    EXPECT_EQ(cd::state().python, (p.base() / "bin/python3").string());
}

TEST(CodegenInstall, WithoutAZipOrADownloadNothingIsFetched) {
    Project p;
    p.apply();
    // A curl that leaves a trace when anything runs it; the download is
    // configured, yet mode 0 must not reach it.
    write_text(p.base() / "bin/curl", "#!/bin/sh\ntouch \"$0.ran\"\nexit 7\n", 0755);
    ::setenv("PATH", ((p.base() / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("ORVANE_TOOLCHAIN_WEB_HOST", "http://127.0.0.1:9", 1);
    ::setenv("ORVANE_TOOLCHAIN_REPO", "owner/packs", 1);
    ::setenv("ORVANE_TOOLCHAIN_SHA256", std::string(64, 'a').c_str(), 1);
    p.apply();
    char err[256] = {};
    EXPECT_EQ(cd::host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err,
                 "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                 "ORVANE_TOOLCHAIN_DIR.");
    EXPECT_FALSE(fs::exists(p.base() / "bin/curl.ran"));
    // Mode 1 without a configured pin does not download either.
    ::unsetenv("ORVANE_TOOLCHAIN_SHA256");
    EXPECT_EQ(cd::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_NE(std::string(err).find("not configured"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(p.base() / "bin/curl.ran"));
}

// A web server on loopback serving the files of `dir`; a path whose file
// "<path>.redirect" exists answers with a redirect to the address that
// file holds. The port it listens on.
struct Server {
    explicit Server(const fs::path& dir) {
        PlatChildOptions o;
        o.argv = {"python3", "-c",
                  "import functools,http.server,os,sys\n"
                  "class H(http.server.SimpleHTTPRequestHandler):\n"
                  "  def send_head(self):\n"
                  "    r=os.path.join(sys.argv[1],self.path.lstrip('/')+'.redirect')\n"
                  "    if os.path.isfile(r):\n"
                  "      self.send_response(302)\n"
                  "      self.send_header('Location',open(r).read().strip())\n"
                  "      self.send_header('Content-Length','0')\n"
                  "      self.end_headers()\n"
                  "      return None\n"
                  "    return super().send_head()\n"
                  "h=functools.partial(H,directory=sys.argv[1])\n"
                  "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
                  "print(s.server_address[1],flush=True)\n"
                  "s.serve_forever()\n",
                  dir.string()};
        o.env = plat_environment_with({});
        std::string error;
        if (!plat_child_start(o, &child, &error)) return;
        std::string line;
        char c;
        while (plat_child_read(&child, &c, 1) == 1 && c != '\n') line += c;
        port = line;
    }
    ~Server() {
        if (child.pid < 0) return;
        plat_child_kill_group(&child);
        plat_child_close_output(&child);
        plat_child_wait_ended(&child);
        plat_child_collect(&child);
    }
    PlatChild child;
    std::string port;
};

int g_extract_calls = 0;
bool counting_extract(const std::string& zip, const std::string& folder, std::string* error) {
    ++g_extract_calls;
    return python_extract(zip, folder, error);
}

TEST(CodegenInstall, ADownloadIsExtractedOnlyWhenItMatchesThePinnedDigest) {
    Project p;
    // The pack where the release service's latest-release download path
    // puts it for the repository owner/packs.
    const fs::path asset =
        p.base() / "site/owner/packs/releases/latest/download/cmake-clang-v1-linux-x64.zip";
    make_pack(p.base() / "site-src/cmake-clang-v1", "1.0.16");
    fs::create_directories(asset.parent_path());
    ASSERT_TRUE(make_zip(asset, p.base() / "site-src"));
    std::string digest;
    ASSERT_TRUE(
        run_python("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                   {asset.string()}, &digest));
    digest.resize(64);
    Server server(p.base() / "site");
    ASSERT_FALSE(server.port.empty());
    ::setenv("ORVANE_TOOLCHAIN_WEB_HOST", ("http://127.0.0.1:" + server.port).c_str(), 1);
    ::setenv("ORVANE_TOOLCHAIN_REPO", "owner/packs", 1);
    p.apply();
    codegen_set_zip_extractor(counting_extract);

    ::setenv("ORVANE_TOOLCHAIN_SHA256", std::string(64, '0').c_str(), 1);
    char err[256] = {};
    EXPECT_EQ(cd::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Downloaded toolchain does not match the pinned SHA-256; it was not installed.");
    EXPECT_EQ(g_extract_calls, 0) << "refused before extraction";
    EXPECT_TRUE(!fs::exists(p.cache()) || fs::is_empty(p.cache()));

    ::setenv("ORVANE_TOOLCHAIN_SHA256", digest.c_str(), 1);
    EXPECT_EQ(cd::host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 1)
        << err;
    EXPECT_EQ(g_extract_calls, 1);
    EXPECT_TRUE(cd::is_file((p.cache() / "1.0.16/bin/clang").string()));
}

TEST(CodegenInstall, ABrokenLatestPointerIsRemovedWithANote) {
    Project p;
    make_pack(p.cache() / "1.0.15", "1.0.15", false);
    fs::create_directory_symlink(p.cache() / "1.0.15", p.cache() / "latest");
    p.apply();
    EXPECT_EQ(cd::host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.cache() / "latest")));
    ASSERT_NE(cd::host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::string(cd::host_toolchain_repair_note()).find("smoke test"), std::string::npos);
    // A broken pack outside "latest" is set aside.
    make_pack(p.root() / "toolchain", "1.0.15", false);
    EXPECT_EQ(cd::host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(p.root() / "toolchain.broken/bin/cmake"));
}

}  // namespace

namespace {

TEST(CodegenToolchain, AnUpdateIsOfferedWhenThePublishedTagIsNewer) {
    Project p;
    make_pack(p.root() / "toolchain", "1.0.15");
    // The release interface's answer for owner/packs, and the release page
    // that redirects to the tag page of the release it shows.
    write_text(p.base() / "api/repos/owner/packs/releases/latest",
               "{\"url\": \"x\", \"tag_name\": \"v1.0.16\", \"name\": \"pack\"}");
    write_text(p.base() / "web/owner/packs/releases/latest.redirect", "/owner/packs/releases/tag/1.0.14\n");
    write_text(p.base() / "web/owner/packs/releases/tag/1.0.14", "release page");
    Server api(p.base() / "api"), web(p.base() / "web");
    ASSERT_FALSE(api.port.empty());
    ASSERT_FALSE(web.port.empty());
    p.apply();
    ::setenv("ORVANE_TOOLCHAIN_WEB_HOST", ("http://127.0.0.1:" + web.port).c_str(), 1);
    struct Step {
        const char* what;
        const char* repo;  // nullptr: unset
        const Server* api;
        const char* skip;  // ORVANE_TOOLCHAIN_SKIP_UPDATE, nullptr: unset
        int offered;
        const char* remote;
    } steps[] = {
        {"no repository: nothing is asked", nullptr, &api, nullptr, 0, ""},
        {"a repository that is not owner/name is not used", "owner/packs/../../x", &api, nullptr, 0, ""},
        {"the release interface names a newer tag", "owner/packs", &api, nullptr, 1, "v1.0.16"},
        {"without an interface answer the page's redirect names the tag", "owner/packs", &web, nullptr, 0,
         "1.0.14"},
        {"skipping asks nothing", "owner/packs", &api, "1", 0, ""},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.repo)
            ::setenv("ORVANE_TOOLCHAIN_REPO", st.repo, 1);
        else
            ::unsetenv("ORVANE_TOOLCHAIN_REPO");
        if (st.skip)
            ::setenv("ORVANE_TOOLCHAIN_SKIP_UPDATE", st.skip, 1);
        else
            ::unsetenv("ORVANE_TOOLCHAIN_SKIP_UPDATE");
        ::setenv("ORVANE_TOOLCHAIN_API_HOST", ("http://127.0.0.1:" + st.api->port).c_str(), 1);
        char local[32], remote[32];
        EXPECT_EQ(cd::host_toolchain_update_available(local, sizeof local, remote, sizeof remote),
                  st.offered);
        EXPECT_STREQ(remote, st.remote);
        if (!st.skip) EXPECT_STREQ(local, "1.0.15");
    }
    ::unsetenv("ORVANE_TOOLCHAIN_SKIP_UPDATE");
}

}  // namespace
