// The launcher's small services: free UDP ports (inside a network namespace
// of the test's own), endpoint texts, folder URLs, mod visibility and the
// schemes allowed to reach the system browser.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "launcher/launcher_services.h"

namespace {

// Binds UDP 0.0.0.0:port; the socket stays bound until closed.
int bind_udp(int port) {
    // The caller owns the returned descriptor and must close it to free the port. On failure it is
    // closed here and -1 is returned.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(LauncherPorts, FreePortsAroundBoundOnesInAPrivateNamespace) {
    // A network namespace belongs to the thread that makes it, so the ports
    // of this machine are never touched.
    std::string endpoint, guest_full;
    // The checks run after the thread has ended, so results travel through these locals. unshared
    // starts at -1 so that only a successful call can make it 0.
    int unshared = -1, free_from_7777 = 0, guest_free = 0, guest_full_rc = 0, out_of_range = 0;
    std::thread t([&] {
        // Needs the right to create namespaces. When that is refused the thread leaves at once,
        // before binding anything in the machine's own network.
        unshared = ::unshare(CLONE_NEWNET);
        if (unshared != 0) return;
        std::vector<int> fds;
        for (int p = 7777; p <= 7789; ++p) fds.push_back(bind_udp(p));
        // Ports 7777 to 7789 are taken, so the search from 7777 must pass 13 bound ports to reach
        // 7790. The second argument of 0 does not stop it from getting that far.
        free_from_7777 = launcher_udp_find_free_port(launcher_endpoint_port(":7777"), 0);
        char buf[64] = ":7777";
        launcher_endpoint_set_port(buf, sizeof buf, free_from_7777);
        endpoint = buf;
        char guest[32];
        // A failure is recorded as -1, which cannot be mistaken for a port.
        guest_free = launcher_udp_prepare_guest_bind(guest, sizeof guest) == 0 ? launcher_endpoint_port(guest) : -1;
        // These 20 ports follow directly on the first 13, so 7777 to 7809 are all bound. The guest
        // bind then gives up, although 7810 is still free.
        for (int p = 7790; p <= 7809; ++p) fds.push_back(bind_udp(p));
        guest_full_rc = launcher_udp_prepare_guest_bind(guest, sizeof guest);
        // The start port itself is free, so it is returned even though ten more ports would run
        // past 65535.
        out_of_range = launcher_udp_find_free_port(65534, 10);
        for (int fd : fds) ::close(fd);
    });
    // The thread writes to this function's locals by reference, so they may be read only after the
    // join.
    t.join();
    // Ends the test here, because the values below mean nothing unless the thread did its work.
    ASSERT_EQ(unshared, 0) << "cannot make a network namespace";
    EXPECT_EQ(free_from_7777, 7790);
    EXPECT_EQ(endpoint, "0.0.0.0:7790");
    EXPECT_EQ(guest_free, 7790);
    EXPECT_EQ(guest_full_rc, -1);
    EXPECT_EQ(out_of_range, 65534);
    // Binding to port 0 would let the system pick any port, and 65536 would wrap to 0 in 16 bits,
    // so both must be turned down.
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    // This runs outside the namespace, where the ports may or may not be in use, so it relies on
    // the size alone being refused.
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
}

TEST(LauncherEndpoints, PortReadingAndRewriting) {
    // A port of 0, one above 65535 or none at all falls back to 7777. In "[::1]:9000" the colons
    // inside the brackets do not count.
    const struct {
        const char* text;
        int port;
    } reads[] = {{"192.168.1.5:7790", 7790}, {"host:0", 7777}, {"host:70000", 7777}, {"host", 7777},
                 {"", 7777},                 {"[::1]:9000", 9000}};
    for (const auto& c : reads) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << c.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);

    const struct {
        const char* before;
        const char* after;
    } writes[] = {{"192.168.1.5:7777", "192.168.1.5:7790"}, {":7777", "0.0.0.0:7790"}, {"myhost", "myhost:7790"},
                  {"", "0.0.0.0:7790"}};
    for (const auto& c : writes) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s", c.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 7790), 0);
        EXPECT_STREQ(buf, c.after);
    }
    char tiny[12] = "10.0.0.1:1";
    EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 7790), -1);  // does not fit
    EXPECT_STREQ(tiny, "10.0.0.1:1");
    EXPECT_EQ(launcher_endpoint_set_port(tiny, 3, 7790), -1);
    EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 0), -1);
    // A long host part is cut to 63 characters.
    char longer[128];
    std::snprintf(longer, sizeof longer, "%s:1", std::string(80, 'h').c_str());
    EXPECT_EQ(launcher_endpoint_set_port(longer, sizeof longer, 5), 0);
    EXPECT_EQ(std::string(longer), std::string(63, 'h') + ":5");
}

TEST(LauncherFolderUrls, PercentEncodingAndPrefixes) {
    // Backslashes become slashes, and two at the start make the next part the host. The colon
    // stays plain after a drive letter but is encoded in "a:b". Text beyond ASCII is encoded byte
    // by byte, so one accented letter gives two codes.
    const struct {
        const char* path;
        const char* url;
    } cases[] = {{"C:\\Games\\My Disc", "file:///C:/Games/My%20Disc"},
                 {"\\\\server\\share", "file://server/share"},
                 {"/home/p/a b#c", "file:///home/p/a%20b%23c"},
                 {"rel/ok-._~", "file:///rel/ok-._~"},
                 {"a:b", "file:///a%3Ab"},
                 {"", "file:///"},
                 {"/caf\xc3\xa9", "file:///caf%C3%A9"}};
    for (const auto& c : cases) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;

    // The space in the name makes the encoding show in the result.
    test_common::TempDir dir("launcher url");
    std::string url, error;
    EXPECT_TRUE(launcher_directory_url(dir.path().string(), &url, &error));
    EXPECT_EQ(url, launcher_directory_path_url(dir.path().string()));
    EXPECT_NE(url.find("launcher%20url"), std::string::npos);
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    // The address from the successful call must not remain after a failure.
    EXPECT_EQ(url, "");
    EXPECT_FALSE(launcher_directory_url((dir.path() / "missing").string(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
}

// The provider takes plain function pointers, which cannot capture anything, so the list they
// serve is global. An index outside it returns 0 and leaves the output untouched.
std::vector<DoderoLauncherCModFeature> g_features;
int feature_count(void*) { return static_cast<int>(g_features.size()); }
int feature_get(void*, int i, DoderoLauncherCModFeature* out) {
    if (i < 0 || i >= static_cast<int>(g_features.size())) return 0;
    *out = g_features[static_cast<std::size_t>(i)];
    return 1;
}
DoderoLauncherCModFeature feature(const char* pkg, int hidden, int enabled) {
    DoderoLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}

TEST(LauncherModVisibility, ConcealedFeaturesAndPackages) {
    // By position: hidden and on, hidden and off, hidden and on, visible and off. Without
    // concealing only the second drops out, giving 3; with concealing only the last remains,
    // giving 1.
    g_features = {feature("all_hidden", 1, 1), feature("all_hidden", 1, 0), feature("mixed", 1, 1),
                  feature("mixed", 0, 0)};
    DoderoLauncherCModProvider p{};
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    // Not concealing: hidden features show while enabled.
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 3);
    EXPECT_EQ(launcher_mod_package_listed(&p, "all_hidden"), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &g_features[0]), 0);
    p.conceal_hidden = 1;
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &g_features[0]), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &g_features[3]), 0);
    EXPECT_EQ(launcher_mod_package_listed(&p, "all_hidden"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&p, "mixed"), 1);
    // A package is left out only when it has features and all of them are concealed, so one
    // without features stays listed.
    EXPECT_EQ(launcher_mod_package_listed(&p, "no_features"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, nullptr), 1);
    EXPECT_EQ(launcher_mod_feature_listed(&p, nullptr), 0);
    // Without the getter no feature can be read: the count is 0 although feature_count still
    // reports four, and the package is listed as if it had none.
    p.feature_get = nullptr;
    EXPECT_EQ(launcher_mod_package_listed(&p, "all_hidden"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 0);
}

TEST(LauncherOpenUrl, OnlyWebAndFileSchemesReachTheBrowser) {
    for (const char* url : {"javascript:alert(1)", "ftp://example.org/", "smb://server/share", "-e foo",
                            "http://x\n--bad", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_open_url(url), 0) << url;
        const std::string err = testing::internal::GetCapturedStderr();
        // The empty address must return 0 too, but whether it prints a message is left open.
        if (*url) {
            EXPECT_NE(err.find("tessary: refusing to open"), std::string::npos) << url;
        }
    }
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    EXPECT_STREQ(launcher_i18n_text("Play"), "Play");
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
