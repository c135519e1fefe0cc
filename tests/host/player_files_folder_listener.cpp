// The host suite's tests each keep the player's files in a folder of their own.

#include "host/player_files_folder.h"

namespace {
const bool g_host_suite_player_files_folder = player_files_test::install_per_test_player_files_folder();
}  // namespace
