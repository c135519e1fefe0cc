// Process-wide host state, with the values the program starts with.

#include "host/host_globals.h"

int g_main_argc;
char** g_main_argv;

std::int32_t g_offline_pad_count = 2;

std::int32_t g_hotkey_pad_rewind = 1272;
std::int32_t g_hotkey_pad_save_state_menu = 2040;
std::int32_t g_hotkey_pad_fast_forward = 1528;
std::int32_t g_hotkey_pad_fast_forward_toggle = 0;
std::int32_t g_title_direct_shortcut = -1;
std::int32_t g_title_direct_button = -1;
std::uint32_t g_direct_shortcut_allowed;

std::string g_active_config_path;

std::int32_t g_host_message_boxes_allowed;

std::int32_t g_netplay_from_lobby;
std::int32_t g_ovl_launch_to_start;
std::string g_netplay_exit_reason_text;
