// Two running copies on one memory card: the card another copy holds is
// named once, on standard error and on the on-screen display; a card let go
// is claimed again without a word.

#include "host/host_card_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "host/host_osd.h"
#include "host_test_util.h"

namespace {

// What another copy holding the card does: an exclusive lock on its own
// open of the lock file. -1 when the lock is taken already.
int card_claim_other_copy(const std::string& card) {
    const int fd = ::open(host_card_lock_path(card).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

TEST(CardClaim, ACardAnotherCopyHoldsIsNamedOnceAndALetGoCardIsFree) {
    host_test::ScratchDir dir;
    const std::string card1 = (dir.path() / "card1.mcd").string(),
                      card2 = (dir.path() / "card2.mcd").string();
    const int other = card_claim_other_copy(card1);
    ASSERT_GE(other, 0);
    host_osd_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_claim_card_files({card1, card2}), 1);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "tessary: memory card card1.mcd is in use by another running copy of Tessary; whichever copy saves "
        "last replaces the other's saves on it (" +
            card1 + ")\n");
    EXPECT_STREQ(host_osd_message(), "Memory card card1.mcd is in use by another copy of Tessary");
    EXPECT_EQ(card_claim_other_copy(card2), -1);  // this copy holds card2 now

    // The other copy ends; the next session uses card1 only: card1 is
    // claimed without a word and card2 is free for anyone.
    ::close(other);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_claim_card_files({card1, ""}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(card_claim_other_copy(card1), -1);
    const int free2 = card_claim_other_copy(card2);
    EXPECT_GE(free2, 0);
    if (free2 >= 0) ::close(free2);
    host_release_card_files();
    const int free1 = card_claim_other_copy(card1);
    EXPECT_GE(free1, 0);
    if (free1 >= 0) ::close(free1);
}

}  // namespace
