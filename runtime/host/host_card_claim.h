// Which running copy of the program uses a memory-card file: each session
// claims its card files with an advisory lock beside them, so a second copy
// started on the same cards (two copies in one folder share card1.mcd) is
// told before either loses saves to the other.
#pragma once

#include <string>

// Claims the given card files (empty paths are skipped) and lets go of the
// ones this copy held and no longer uses. A card another running copy holds
// is named in one "tessary: " line and on the on-screen display. Returns
// the number of such cards.
int host_claim_card_files(const std::string (&paths)[2]);

// For a copy that holds its cards: tells (as above, once per card) of a
// copy started on them since, which runs on them as this one does. Called
// now and then from the frame loop.
void host_card_claims_look();

// Lets go of every card this copy holds.
void host_release_card_files();

// The lock file that stands for a card: ".<card name>.lock" beside it.
std::string host_card_lock_path(const std::string& card);
