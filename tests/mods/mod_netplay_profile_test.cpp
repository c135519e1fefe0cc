// The title netplay profile: what registration refuses, the aspect it
// starts from, the answers with and without a profile, the options
// identity, and the session id and content identity against values
// computed apart from the program (FNV-1a and SHA-256 over the listed
// bytes).

#include "mods/mod_netplay.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct TitleProfile : ::testing::Test {
    PSXModNetplayProfile p{};
    void SetUp() override {
        TessaryV4::mod_netplay_profile_reset_for_tests();
        p.simulation_plugin = "title.sim";
        p.version = "skyrend-np-3";
        p.rollback = 1;
        p.aspect_mask = 6;
        p.renderer_plugin = "title.wide";
        p.settings_package = "rules";
        p.settings_feature = "match";
        p.renderer_option = "view";
        p.renderer_option_value = "wide";
    }
    void TearDown() override { TessaryV4::mod_netplay_profile_reset_for_tests(); }
};

TEST_F(TitleProfile, WithoutAProfileNothingIsConstrained) {
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
    EXPECT_STREQ(psx_mod_netplay_version("1.0"), "1.0");
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_session_id(77), 77u);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(1), 0);
    char out[65];
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'A').c_str(), out), 1);
    EXPECT_EQ(std::string(out), std::string(64, 'a'));
    EXPECT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_netplay_content_identity("abc", out), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0);
}

TEST_F(TitleProfile, RegistrationRefusesBrokenRecords) {
    struct Case {
        const char *what;
        void (*edit)(PSXModNetplayProfile &);
    };
    const Case cases[] = {
        {"version of 64 characters", [](PSXModNetplayProfile &q) { q.version = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"; }},
        {"empty version", [](PSXModNetplayProfile &q) { q.version = ""; }},
        {"no simulation plugin", [](PSXModNetplayProfile &q) { q.simulation_plugin = nullptr; }},
        {"aspect mask 8", [](PSXModNetplayProfile &q) { q.aspect_mask = 8; }},
        {"empty renderer", [](PSXModNetplayProfile &q) { q.renderer_plugin = ""; }},
        {"settings feature alone", [](PSXModNetplayProfile &q) { q.settings_package = nullptr; q.renderer_option = nullptr; q.renderer_option_value = nullptr; }},
        {"renderer option without value", [](PSXModNetplayProfile &q) { q.renderer_option_value = nullptr; }},
        {"renderer option without renderer", [](PSXModNetplayProfile &q) { q.renderer_plugin = nullptr; }},
        {"loading with settings", [](PSXModNetplayProfile &q) { q.loading_package = "res"; q.loading_feature = "f"; q.loading_plugin = "res.loader"; }},
        {"loading feature without package", [](PSXModNetplayProfile &q) { q.loading_feature = "f"; }},
    };
    for (const Case &c : cases) {
        PSXModNetplayProfile q = p;
        c.edit(q);
        EXPECT_EQ(psx_mod_register_netplay_profile(&q), 0) << c.what;
        EXPECT_EQ(psx_mod_netplay_profile(), nullptr) << c.what;
    }
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST_F(TitleProfile, OnePointerRegistersAndMaskSixStartsFixed) {
    PSXModNetplayProfile q = p;
    q.version = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";  // 63 characters
    ASSERT_EQ(psx_mod_register_netplay_profile(&q), 1);
    TessaryV4::mod_netplay_profile_reset_for_tests();

    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&p), 1) << "the same pointer again";
    EXPECT_EQ(psx_mod_register_netplay_profile(&q), 0) << "a second profile";
    EXPECT_EQ(psx_mod_netplay_profile(), &p);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1) << "mask 6 selects fixed";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0) << "native is not allowed";
    EXPECT_EQ(psx_mod_netplay_aspect(), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(1), 1);

    // Save states are allowed until the title state is active.
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0) << "the profile has no state digest";
    psx_mod_netplay_set_active(0);
}

TEST_F(TitleProfile, OptionsIdentityFoldsCaseAndRefusesOtherLengths) {
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'F').c_str()), 1);
    EXPECT_EQ(std::string(psx_mod_netplay_options_identity()), std::string(64, 'f'));
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'a').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(65, 'a').c_str()), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity((std::string(63, 'a') + "g").c_str()), 0);
    EXPECT_EQ(std::string(psx_mod_netplay_options_identity()), std::string(64, 'f')) << "failures keep it";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
}

TEST_F(TitleProfile, SessionIdAndContentIdentityMatchAnIndependentComputation) {
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // FNV-1a 32 of "skyrend-np-3", then (h ^ 1) * prime for the fixed aspect.
    EXPECT_EQ(psx_mod_netplay_session_id(1), 0x308a9ff8u);

    ASSERT_EQ(psx_mod_netplay_set_options_identity(
                  "abababababababababababababababababababababababababababababababab"),
              1);
    char empty[65], null_digest[65], lower[65], upper[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", empty), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, null_digest), 1);
    EXPECT_STREQ(empty, "98b7f71583fc52814531714ad19eb45511deff812ab8c9e700f40a50ffedbee2");
    EXPECT_STREQ(null_digest, empty);
    const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string shout = digest;
    for (char &c : shout) c = char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(psx_mod_netplay_content_identity(digest.c_str(), lower), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(shout.c_str(), upper), 1);
    EXPECT_STREQ(lower, "fa869b0f492718387908997b7ce6ffc2851a03a9e7ec82a300bf2de88ec1be54");
    EXPECT_STREQ(upper, lower);
}

}  // namespace
