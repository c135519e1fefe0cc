// Memory-card claims: one open lock file per card this copy uses, holding
// an exclusive advisory lock (flock) for as long as the card is in use. The
// lock is on a file of its own, since publishing a card replaces the card
// file itself.

#include "host/host_card_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "base/messages.h"
#include "host/host_osd.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, int> s_card_claims;  // lock path -> open descriptor
// Cards another copy held when this one started: a shared lock on the
// card's ".users" file for as long as this copy uses them, which tells the
// holder it is not alone.
std::map<std::string, int> s_card_users;  // users path -> open descriptor
std::map<std::string, std::string> s_claimed_card;  // lock path -> card, for the holder's look
std::map<std::string, bool> s_told_shared;  // card -> told already

std::string users_path(const std::string& lock) { return lock.substr(0, lock.size() - 5) + ".users"; }

// One line and a notice for a card two copies use; once per card.
void tell_shared(const std::string& card) {
    if (s_told_shared[card]) return;
    s_told_shared[card] = true;
    const std::string name = fs::path(card).filename().string();
    psx_message(
        "memory card %s is in use by another running copy of Tessary; whichever copy saves last replaces "
        "the other's saves on it (%s)",
        name.c_str(), card.c_str());
    char text[160];
    std::snprintf(text, sizeof text, "Memory card %s is in use by another copy of Tessary", name.c_str());
    host_osd_notice(text, 6000);
}

std::string card_claim_key(const std::string& card) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(card), ec);
    return host_card_lock_path(ec ? card : absolute.lexically_normal().string());
}

void card_claim_drop(std::map<std::string, int>::iterator it) {
    ::close(it->second);  // closing lets the lock go
    s_claimed_card.erase(it->first);
    s_card_claims.erase(it);
}

}  // namespace

std::string host_card_lock_path(const std::string& card) {
    const fs::path p(card);
    return (p.parent_path() / ("." + p.filename().string() + ".lock")).string();
}

int host_claim_card_files(const std::string (&paths)[2]) {
    std::map<std::string, std::string> wanted;  // lock path -> card
    for (const std::string& card : paths)
        if (!card.empty()) wanted.emplace(card_claim_key(card), card);
    for (auto it = s_card_claims.begin(); it != s_card_claims.end();) {
        const auto next = std::next(it);
        if (wanted.count(it->first) == 0) card_claim_drop(it);
        it = next;
    }
    int shared = 0;
    for (const auto& [lock, card] : wanted) {
        if (s_card_claims.count(lock) != 0) continue;
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;  // a folder that cannot hold it: nothing to tell
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            s_card_claims.emplace(lock, fd);
            s_claimed_card[lock] = card;
            continue;
        }
        ::close(fd);
        ++shared;
        // The holder learns of this copy from the users file's lock.
        const std::string users = users_path(lock);
        if (s_card_users.count(users) == 0) {
            const int ufd = ::open(users.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (ufd >= 0 && ::flock(ufd, LOCK_SH | LOCK_NB) == 0) {
                s_card_users.emplace(users, ufd);
            } else if (ufd >= 0) {
                ::close(ufd);
            }
        }
        tell_shared(card);
    }
    return shared;
}

void host_card_claims_look() {
    for (const auto& [lock, card] : s_claimed_card) {
        if (s_told_shared[card]) continue;
        const int fd = ::open(users_path(lock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;  // no other copy ever came
        // Another copy holds its shared lock while it runs on this card.
        const bool others = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (others) tell_shared(card);
    }
}

void host_release_card_files() {
    while (!s_card_claims.empty()) card_claim_drop(s_card_claims.begin());
    for (const auto& [users, fd] : s_card_users) ::close(fd);
    s_card_users.clear();
}
