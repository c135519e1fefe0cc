// The player's own list of ignored and blocked players, kept in
// "moderation.ini": one store for the run, keyed by the lobby's opaque
// account ids, saved whole after every change. Main thread only.
#pragma once

#include <string>

inline constexpr int kModerationMaxEntries = 512;
inline constexpr int kModerationIdSize = 40;     // ids of 1..39 characters
inline constexpr int kModerationLabelSize = 64;  // labels of up to 63 characters

// Points the store at "<directory>/moderation.ini" (null or empty: "."),
// empties it, marks it loaded and reads the file when there is one.
void dodero_moderation_load(const char* directory);
// Publishes the whole file atomically; -1 before a load or when the file
// cannot be written (the reason is kept for dodero_moderation_status), 0.
int dodero_moderation_save();
// The level of the first entry with this id: 0 none, 1 ignored, 2 blocked.
int dodero_moderation_level(const char* account_id);
int dodero_moderation_is_ignored(const char* account_id);
int dodero_moderation_is_blocked(const char* account_id);
// Adds, changes (level 1 or 2) or removes (level 0) an entry and saves.
// Ids outside the account-id character set are refused; control
// characters are dropped from the label.
void dodero_moderation_set(const char* account_id, const char* label, int level);
int dodero_moderation_count();
// 1 and the entry's fields (each copied only when its buffer is given,
// truncated to its size) for index 0..count-1; 0 otherwise.
int dodero_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level);
// The blocked ids joined by ";" in store order into buffer (whole ids only,
// always NUL-terminated); the result is the full list's length, so a result
// of at least size means the list was cut. A null buffer only measures.
int dodero_moderation_blocked_list(char* buffer, int size);
// The whole blocked list, sized from the length query.
std::string dodero_moderation_blocked_text();
// The last failed save as a status line; empty after a good save.
const char* dodero_moderation_status();
// True for a usable account id: 1..39 letters, digits, '-', '_', '.' or ':'.
bool dodero_moderation_id_valid(const char* account_id);
