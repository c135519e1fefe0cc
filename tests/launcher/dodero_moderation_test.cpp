// The moderation list: its file format both ways, the set/remove rules,
// the blocked list for the lobby, and what a hostile name or id can do.

#include "launcher/dodero_moderation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/temp_dir.h"

namespace {

// Drives the moderation list through its C functions against a real file in a temporary folder,
// then compares the bytes on disk or the entries read back. The list lives behind those functions
// and not in an object, so the load before each test is what makes it start from that test's own
// folder. Setting an entry also writes the file, which is why tests can slurp or reload straight
// after a set. This text has to equal what the launcher writes byte for byte, down to the blank
// last line.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n"
    "\n";

// Binary mode keeps line ends as they are on disk, since the result is compared byte for byte. A
// file that cannot be opened gives an empty string, so a missing file shows up as a mismatch.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::filesystem::path& p, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the next load.
    std::ofstream(p, std::ios::binary) << text;
}

struct Entry {
    std::string id, label;
    int level;
};

Entry entry(int i) {
    // The label buffer is larger than the 63 characters a stored label keeps, so a cut label seen
    // by a test was cut by the list and not here.
    char id[64] = {}, label[80] = {};
    int level = -1;
    EXPECT_EQ(dodero_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    return {id, label, level};
}

class Moderation : public ::testing::Test {
protected:
    void SetUp() override { dodero_moderation_load(dir.path().string().c_str()); }
    std::filesystem::path file() const { return dir.path() / "moderation.ini"; }
    void reload() { dodero_moderation_load(dir.path().string().c_str()); }
    test_common::TempDir dir{"moderation"};
};

TEST_F(Moderation, SavedFileMatchesTheFixedLayoutAndReadsBack) {
    // The blocked player is set first on purpose: the file groups by level, so b1 comes out last,
    // and after the reload it is entry 2 instead of entry 0.
    dodero_moderation_set("b1", "Bea", 2);
    dodero_moderation_set("i1", "Ivo", 1);
    dodero_moderation_set("i2", "", 1);
    const std::string golden = std::string(kHeader) +
                               "\n[ignored]\ni1 = Ivo\ni2 = \n"
                               "\n[blocked]\nb1 = Bea\n";
    EXPECT_EQ(slurp(file()), golden);
    reload();
    ASSERT_EQ(dodero_moderation_count(), 3);
    // Sections are read in file order: ignored first, then blocked.
    EXPECT_EQ(entry(0).id, "i1");
    EXPECT_EQ(entry(2).label, "Bea");
    EXPECT_EQ(entry(2).level, 2);
    ASSERT_EQ(dodero_moderation_save(), 0);
    EXPECT_EQ(slurp(file()), golden);
}

TEST_F(Moderation, EmptyListSavesOnlyTheHeaderAndSaveNeedsALoad) {
    ASSERT_EQ(dodero_moderation_save(), 0);
    EXPECT_EQ(slurp(file()), kHeader);
}

TEST_F(Moderation, ReaderAcceptsLooseLinesAndSkipsWhatItMust) {
    // One character past the longest key that is read, 39; the line is dropped whole, while the
    // 80-character label is cut to 63.
    const std::string long_key(40, 'k');
    const std::string long_label(80, 'L');
    spit(file(),
         "stray = before any section\n"
         "[ignored]\n"
         "  abc=Bob  \r\n"
         "def = Dee\n"
         "abc\n"
         "; comment\n"
         "\n" +
             long_key + " = too long\n" + std::string(39, 'm') + " = " + long_label +
             "\n"
             "[friends]\n"
             "f1 = Fay\n"
             "[blocked]\n"
             "b = \n");
    reload();
    // The five are abc, def, the second abc, the 39 m's and b. The stray line, the 40-character
    // key and f1 in the unknown section are gone.
    ASSERT_EQ(dodero_moderation_count(), 5);
    EXPECT_EQ(entry(0).id, "abc");
    EXPECT_EQ(entry(0).label, "Bob");
    EXPECT_EQ(entry(1).label, "Dee");
    // A key without "=" has an empty label; duplicates stay, the first wins.
    EXPECT_EQ(entry(2).id, "abc");
    EXPECT_EQ(entry(2).label, "");
    EXPECT_EQ(entry(3).id.size(), 39u);
    EXPECT_EQ(entry(3).label, std::string(63, 'L'));
    EXPECT_EQ(entry(4).level, 2);
    EXPECT_EQ(dodero_moderation_level("f1"), 0);
    EXPECT_EQ(dodero_moderation_level(long_key.c_str()), 0);
    EXPECT_EQ(dodero_moderation_level("stray"), 0);
}

TEST_F(Moderation, SetChangesLevelsKeepsLabelsAndRemovesByMovingTheLast) {
    dodero_moderation_set("a", "Ann", 2);
    // Level 2 includes level 1, so a blocked player answers yes to both questions.
    EXPECT_EQ(dodero_moderation_is_ignored("a"), 1);
    EXPECT_EQ(dodero_moderation_is_blocked("a"), 1);
    // An empty label means no new name: the level drops from 2 to 1 and "Ann" stays.
    dodero_moderation_set("a", "", 1);
    EXPECT_EQ(entry(0).label, "Ann");
    EXPECT_EQ(dodero_moderation_is_blocked("a"), 0);
    dodero_moderation_set("b", "Ben", 1);
    dodero_moderation_set("c", "Cy", 2);
    // Level 0 removes. From a, b, c the last entry fills the gap, leaving c, b, so an index does
    // not stay valid across a removal.
    dodero_moderation_set("a", "", 0);
    ASSERT_EQ(dodero_moderation_count(), 2);
    EXPECT_EQ(entry(0).id, "c");
    EXPECT_EQ(entry(1).id, "b");
    dodero_moderation_set("zz", "", 0);  // removing an unknown id changes nothing
    EXPECT_EQ(dodero_moderation_count(), 2);
    EXPECT_EQ(dodero_moderation_get(2, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(dodero_moderation_level(nullptr), 0);
}

TEST_F(Moderation, BlockedListJoinsWholeIdsAndReportsTheFullLength) {
    dodero_moderation_set("a", "", 2);
    dodero_moderation_set("x", "", 1);
    dodero_moderation_set("bb", "", 2);
    // A null buffer measures: "a;bb" is 4 characters without the terminator, and x is left out at
    // level 1.
    EXPECT_EQ(dodero_moderation_blocked_list(nullptr, 0), 4);
    char buf[8];
    EXPECT_EQ(dodero_moderation_blocked_list(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "a;bb");
    // Three characters and the terminator would hold "a;b", but a cut id would name somebody else,
    // so the list ends after "a".
    char small[4];
    EXPECT_EQ(dodero_moderation_blocked_list(small, sizeof small), 4);
    EXPECT_STREQ(small, "a");
}

TEST_F(Moderation, FullListKeeps512AndTheLobbyGetsEveryBlockedId) {
    std::string text = "[blocked]\n";
    // Each id is 7 + 28 + 4 = 39 characters, the longest accepted, so the joined text is as long
    // as 512 entries can make it.
    for (int i = 0; i < 520; ++i)
        text += "player-" + std::string(28, 'x') + std::to_string(1000 + i) + " = n\n";
    spit(file(), text);
    reload();
    ASSERT_EQ(dodero_moderation_count(), 512);
    dodero_moderation_set("one-more", "n", 2);  // a full list takes no more
    EXPECT_EQ(dodero_moderation_level("one-more"), 0);
    const std::string all = dodero_moderation_blocked_text();
    // 512 ids and 511 separators make 20479 characters; the last id ending in 1511 shows that the
    // first 512 lines were the ones kept.
    EXPECT_EQ(all.size(), 512u * 39u + 511u);
    EXPECT_EQ(all.substr(all.size() - 4), "1511");
}

TEST_F(Moderation, NetworkNamesAndIdsCannotAddEntries) {
    // Written as it stands, this label would read back as a new section with a victim entry; the
    // line breaks are dropped and the rest stays on one line.
    dodero_moderation_set("evil", "Eve\n[blocked]\nvictim = x\r", 1);
    // None of these three ids survives: a line break would split the line, ";" separates ids in
    // the blocked list, and "=" ends the key.
    dodero_moderation_set("bad\nid", "x", 2);
    dodero_moderation_set("a;b", "x", 2);
    dodero_moderation_set("k = v", "x", 2);
    reload();
    ASSERT_EQ(dodero_moderation_count(), 1);
    EXPECT_EQ(entry(0).label, "Eve[blocked]victim = x");
    EXPECT_EQ(dodero_moderation_level("victim"), 0);
}

TEST_F(Moderation, FailedSaveKeepsTheListAndSaysSo) {
    dodero_moderation_set("a", "Ann", 1);
    const std::string before = slurp(file());
    // A directory at the temporary name blocks the publication.
    std::filesystem::remove(file());
    // The folder takes the list's own path, so the save inside the next set has nowhere to put its
    // file. The old file has to go first, or no folder could be made there.
    std::filesystem::create_directory(file());
    dodero_moderation_set("b", "Ben", 2);
    // The entry is kept in memory although it did not reach the disk, so a later save can still
    // write it.
    EXPECT_EQ(dodero_moderation_count(), 2);
    EXPECT_NE(std::string(dodero_moderation_status()), "");
    std::filesystem::remove(file());
    ASSERT_EQ(dodero_moderation_save(), 0);
    EXPECT_STREQ(dodero_moderation_status(), "");
    (void)before;
}

}  // namespace
