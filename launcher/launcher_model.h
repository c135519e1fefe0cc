// The launcher's whole state in one flat record with no heap memory: the
// game facts and host services copied from the game description, a working
// copy of the settings, the chosen medium, disc set and BIOS with their
// verdicts, the setup and job flow, the netplay page state, cached labels,
// and the players' sources and binding labels the binding editor draws.
// Every text is an inline buffer filled by truncating copies; every list is
// a pointer into host-owned data plus a count. The launcher UI reads it and
// changes it only through the launcher_model_ operations.
#pragma once

#include <cstdint>

#include "launcher_profiles.h"
#include "launcher_records.h"

inline constexpr int kLauncherMaxPlayers = 8;
inline constexpr int kLauncherControls = 24;
inline constexpr int kLauncherHotkeys = 19;
inline constexpr int kLauncherMaxAttachedPads = 8;
inline constexpr int kLauncherMaxDiscs = 8;

// The console family as the binding editor tests it.
struct LauncherSystemProfile {
    char system_id[16];  // "psx", "snes", "n64", "nes", "genesis", "gb", "gbc", "gba"
};

struct LauncherPlayer {
    std::int32_t source_kind;  // 0 none, 1 keyboard, 2 gamepad
    char pad_key[40];          // SDL GUID text of the player's gamepad; "" none
    char pad_label[64];        // name shown for it
    std::int32_t pad_device;   // SDL joystick id while attached, else 0
    std::int32_t deadzone;     // stick dead zone, percent
    char key_label[kLauncherControls][32];
    char alt_key_label[kLauncherControls][32];
    char pad_source_label[kLauncherControls][32];
};

// How the chosen medium was judged.
enum LauncherRomStatus : std::int32_t {
    kRomStatusNone = 0,
    kRomStatusVerified = 1,
    kRomStatusNotVerified = 2,
    kRomStatusWrongMedium = 3,
    kRomStatusNotRecognised = 4,
    kRomStatusArchive = 5,
    kRomStatusUnreadable = 6,
};

// Launcher views.
enum LauncherView : std::int32_t {
    kViewDashboard = 0,
    kViewSettings = 1,
    kViewController = 2,
    kViewNetplay = 3,
    kViewMods = 4,
    kViewAssistTools = 5,
    kViewCredits = 6,
    kViewLobby = 7,
};

struct LauncherPakCache {
    bool inspected;
    std::uint8_t answer[256];  // the host's answer record, opaque here
};

struct LauncherModel {
    // Game facts.
    const char* title;
    const char* subtitle;
    const char* system_name;
    const char* rom_cache_name;
    const SystemProfile* profile;
    std::int32_t player_count;  // players the game offers (1..8)
    const char* media_noun;

    // Expected identity of a cartridge medium.
    std::uint32_t expected_crc32;
    bool has_expected_crc32;
    const std::uint8_t (*expected_sha256)[32];
    std::uint64_t expected_sha256_count;
    const char* const* expected_sha1;
    std::uint64_t expected_sha1_count;
    const DoderoLauncherCAcceptedMedia* accepted_media;
    std::int32_t accepted_media_count;
    int (*dump_hint)(void* user, const void* data, std::uint64_t length, char* buffer, std::uint64_t size);
    void* dump_hint_user;
    const char* requirement_note;

    // Host services.
    int (*disc_verify)(const char* path, DoderoLauncherCDiscVerify* out);
    int (*memcard_inspect)(const char* path, DoderoLauncherCMemcard* out);
    int (*bios_verify)(const char* path, DoderoLauncherCBiosVerify* out);
    int (*bios_check)(void* user, const char* bios_path, const char* media_path,
                      DoderoLauncherCBiosVerify* out);
    void* bios_check_user;
    const char* bios_hint;
    int (*persist_setup)(void* user, const char* disc_path, const char* bios_path);
    int (*persist_setup_discs)(void* user, const char* const* disc_paths, int count, const char* bios_path);
    void* persist_setup_user;
    bool host_keeps_sidecars;
    DoderoLauncherCJobNoProgressFn prepare_media;
    DoderoLauncherCJobFn prepare_generate;
    int (*bios_prepare)(const char* bios_path, char* message, int message_size,
                        DoderoLauncherCProgressFn progress, void* progress_user);
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    DoderoLauncherCJobFn rebuild_game;
    DoderoLauncherCJobFn pgo_optimize;
    DoderoLauncherCJobFn fmv_timing_optimize;
    int (*toolchain_is_ready)(void);
    int (*ensure_toolchain)(int mode, const char* archive_path, char* message, int message_size,
                            DoderoLauncherCProgressFn progress, void* progress_user);
    int (*toolchain_update_available)(char* label, int label_size, char* note, int note_size);
    const char* (*toolchain_repair_note)(void);
    int (*pak_inspect)(const char* cart_path, const char* save_path, void* answer);
    const DoderoLauncherCNetplayCallbacks* netplay;
    void (*set_netplay_lobby_view)(int showing);
    const DoderoLauncherCModProvider* mod_provider;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    const char* setup_button_label;
    const char* setup_note;
    const char* rebuild_progress_text;
    const char* rebuild_exit_text;
    const char* pgo_progress_text;
    const char* pgo_exit_text;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_exit_text;

    // Offer flags.
    bool codegen_host_present;
    bool bios_selectable;
    bool netplay_available;
    // The view sizes offered for netplay (the "Your display" combo; none
    // when null or fewer than two) and the chosen one.
    const char* const* netplay_view_names;
    std::int32_t netplay_view_count;
    std::int32_t netplay_view;
    bool setup_required;
    bool sources_missing;
    bool generate_offered;
    bool toolchain_offered;
    bool rebuild_offered;
    bool rebuild_confirm;
    bool rom_patch_offered;
    bool pad_modes_offered;
    bool multitap_analog_offered;
    bool widescreen_offered;
    bool aspect_experimental;
    const char* aspect_row_label;  // the aspect row's label; null or empty: "Aspect ratio"
    const char* aspect_tooltip;    // the aspect row's tooltip; may be null
    bool display_controls_offered;
    bool renderer_offered;
    bool internal_resolution_offered;
    bool antialiasing_offered;
    bool texture_quality_offered;
    bool screen_kind_offered;
    bool frame_interpolation_offered;
    bool audio_controls_offered;
    bool skip_fmv_offered;
    bool deadzone_offered;
    bool rewind_offered;
    bool vsync_offered;
    bool shader_offered;
    bool fmv_filter_offered;
    bool run_ahead_offered;
    bool frame_blend_offered;
    bool scanlines_offered;
    bool scaling_filter_offered;
    bool affine_filter_offered;
    bool gyro_offered;
    bool mouse_source_offered;
    bool zapper_offered;
    bool solar_sensor_offered;
    bool virtual_stylus_offered;
    bool adaptive_view_offered;
    bool integer_scale_offered;
    bool hd_pack_offered;
    bool controller_extra_offered;
    bool controller_view_extra_offered;
    bool shortcuts_offered;
    bool assist_tools_offered;
    std::int32_t aspect_offered;  // bit 1: 16:9, bit 2: 21:9

    // Choice lists.
    const char* const* languages;
    std::int32_t language_count;
    const char* const* renderer_labels;
    const char* const* renderer_ids;
    std::int32_t renderer_count;
    const char* const* internal_resolution_labels;
    const std::int32_t* internal_resolution_values;
    std::int32_t internal_resolution_count;
    const char* const* texture_filter_labels;
    const std::int32_t* texture_filter_values;
    std::int32_t texture_filter_count;
    const char* const* aspect_labels;
    std::int32_t aspect_count;
    const char* const* display_layout_labels;
    std::int32_t display_layout_count;
    const char* const* media_kinds;
    std::int32_t media_kind_count;
    const char* const* bios_filters;
    std::int32_t bios_filter_count;
    const char* const* shortcut_labels;
    std::int32_t shortcut_count;  // 0..8
    const std::int32_t* shortcut_key_defaults;
    const std::int32_t* shortcut_pad_defaults;
    std::int32_t direct_shortcut;  // zero-based, -1 none
    std::int32_t multitap_analog_default;
    std::int32_t pak_port_count;
    std::int32_t fast_forward_min;
    std::int32_t fast_forward_max;
    std::int32_t fast_forward_scale;
    std::int32_t netplay_mode_limit;

    // Settings.
    DoderoLauncherCSettings settings;
    DoderoLauncherCSettings defaults;
    bool has_defaults;

    // Medium.
    bool rom_loaded;
    char rom_path[512];
    char prepared_rom_path[512];
    char rom_file_name[128];
    char rom_size_text[48];
    char rom_sha1[41];
    char rom_sha256[65];
    char rom_crc32[9];
    char rom_identified_as[128];
    LauncherRomStatus rom_status;
    char rom_message[1024];
    bool rom_crc_match;
    bool rom_sha256_match;
    bool rom_sha1_match;
    DoderoLauncherCDiscVerify disc_check;
    bool media_locked;
    const char* regional_artwork;
    bool quick_controls;
    bool regional_handoff;
    char patch_output_path[512];

    // Disc set.
    const DoderoLauncherCDisc* discs;
    std::int32_t disc_count;
    std::int32_t disc_selected;
    char disc_paths[kLauncherMaxDiscs][512];
    char disc_labels[kLauncherMaxDiscs][32];

    // BIOS.
    bool bios_usable;
    bool bios_unrecorded;
    bool bios_needs_prepare;
    bool bios_builtin;
    bool bios_rejected;
    char bios_message[256];
    bool bios_confirm_open;
    char bios_pending_path[512];
    bool setup_resume_after_bios;
    bool bios_previous_saved;
    char bios_previous_path[512];
    bool bios_play_prompt_open;

    // Flow and jobs.
    std::int32_t view;
    std::int32_t exit_request;  // 0 stay, 1 launch, 2 leave, 3 relaunch after a rebuild
    bool setup_open;
    std::int32_t setup_step;  // 0 toolchain, 1 BIOS and disc
    bool prep_busy;
    float prep_spinner;
    float prep_progress;
    char prep_title[128];
    char prep_status[256];
    char prep_error[256];
    bool sources_generated;
    char relaunch_path[512];
    bool toolchain_auto_download;
    bool toolchain_present;
    bool toolchain_has_update;
    bool toolchain_update_skipped;
    char toolchain_update_label[64];
    char toolchain_update_note[64];
    char toolchain_zip_path[512];
    bool pgo_confirm_open;
    bool fmv_timing_confirm_open;
    bool skip_confirm_open;

    // Netplay page state.
    char lobby_player_name[64];
    char lobby_url[256];
    char lobby_room_name[96];
    char lan_port_text[16];
    char external_address_text[64];
    char direct_address_text[96];
    char direct_port_text[16];
    std::int32_t room_selected;
    std::int32_t input_delay;
    std::int32_t input_prediction;
    bool rollback_enabled;
    std::int32_t room_max_players;
    bool netplay_autostart;
    bool lan_join_pending;
    char lan_join_address[96];
    bool lobby_view_told;

    // Caches.
    LauncherPakCache paks[4];
    // Per memory-card slot: the host's inspector answered; bit n set when
    // directory block n + 1 is in use; the inspector called the card
    // formatted; the card was just created by launcher_model_new_memcard.
    bool memcard_inspected[2];
    std::uint16_t memcard_used_mask[2];
    bool memcard_formatted[2];
    bool memcard_fresh[2];
    char binding_labels[4][kLauncherControls][32];

    // The binding editor's view of the players. A player's source, gamepad
    // key and dead zone mirror the settings record; pad_device and pad_label
    // are the gamepad's device index and name as last chosen.
    LauncherSystemProfile system;
    LauncherPlayer players[kLauncherMaxPlayers];
    char hotkey_label[kLauncherHotkeys][32];

    // Settings pages: the player whose controls are open and the
    // confirmations.
    std::int32_t config_player;
    bool restore_confirm_open;
    bool render_pipeline_offered;
    const char* renderer_note;
    const char* internal_resolution_note;

    // Binding capture, driven by the UI with raw input events.
    bool capture_active;
    std::int32_t capture_button;  // button, or shortcut in a shortcut capture
    std::int32_t capture_slot;    // 0 primary, 1 secondary
    bool capture_pad;             // expects a gamepad input
    bool capture_accepts_mouse;
    bool assist_capture;  // the capture targets a host shortcut
    bool map_all_active;
    bool map_all_pad;
    std::int32_t map_all_step;  // 0..23
    bool hotkey_capture_active;
    std::int32_t hotkey_capture_index;  // 0..18
    bool camera_capture_active;
    std::int32_t camera_capture_index;  // 0..11

    // Accessories of the consoles this library serves.
    const char* sram_path;
    const char* password_save_path;  // text file of the password row
    const char* password_title;      // the password row's label, else password_label, else "Password"
    const char* password_label;
    const char* password_file_path;  // binary save holding the record
    std::int32_t password_area_size;
    std::int32_t password_offset;
    bool zapper_mouse_on;
    bool zapper_crosshair_on;
    char camera_label[12][32];  // NES free-camera keys as the binding store holds them
    char password_text[128];
    char sram_message[256];  // status line of the battery-save row

    // ROM patches and the MSU-1 copy.
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    bool msu1_offered;
    const char* msu1_patch_path;
    bool msu1_offer_pending;
    bool msu1_offer_handled;
    char prepared_rom_sha1[41];
    char rom_patch_message[256];

    // Launcher UI: the game it was opened over, the credits page, the
    // online identity row and the last mod status line.
    bool resume_mode;  // opened over a running game: PLAY resumes, closing resumes
    const char* credits;
    bool identity_offered;
    char mod_status[256];
    bool mods_show_packages;
    // Mods view: the selected package and feature (provider indices) and the
    // search text shared by the packages and features pages.
    std::int32_t mod_selected_package;
    std::int32_t mod_selected_feature;
    char mod_search[96];
    // Netplay page requests the footer and the header raise: the mode (1 LAN
    // and direct IP), the LAN room joined, the lobby list request, the
    // dialogs to open and the status line.
    std::int32_t netplay_mode;
    bool lan_room;
    bool lobby_list_requested;
    bool network_settings_open;
    bool join_direct_open;
    bool host_modal_open;
    bool automatch_open;
    char lobby_status[160];
    // Folder holding one cover-art folder per disc serial; null or empty:
    // "artwork" beside the program.
    const char* artwork_dir;
    // Dialog requests: the moderation list, the server-room password prompt
    // and the direct join with its typed host, port and password; the LAN
    // room joined ("host:port").
    bool moderation_list_open;
    bool join_lobby_open;
    char join_password[64];
    char direct_host[64];
    char direct_port[16];
    char lan_room_address[96];
    // A join waiting for its host's answer: where it was asked (0 none, 1
    // the room list, 2 the password dialog, 3 the direct join dialog), the
    // room asked for and the seats its list row gave (0: none given).
    std::int32_t join_wait_from;
    char join_wait_target[96];
    std::int32_t join_wait_room_max;
    // Binding editor: a pad capture waits until the pad is at rest before it
    // listens (the button that started it is still held); the assist mode
    // switch and the host's description of it.
    bool capture_wait_release;
    std::int32_t assist_enabled;
    const char* assist_description;
    // Settings rows of the host: the open-launcher hotkey, the note under
    // the online name, the audio output devices (the host's list, null and
    // 0 without one), the high-quality SPU switch and the MSU-1 help text.
    bool open_launcher_hotkey_offered;
    const char* identity_note;
    const char* const* audio_devices;
    std::int32_t audio_device_count;
    bool spu_hq_offered;
    const char* msu1_help;
    bool linear_filter_hidden;
    // The host's cover picture for the dashboard (null or empty: the
    // bundled box art) and whether the binding tables of the controller
    // view are hidden; this host sets neither.
    const char* boxart_path;
    bool bindings_hidden;
    // The dashboard's controller card is hidden; the pak cards then get a
    // card of their own. This host never hides it.
    bool controller_panel_hidden;
    bool window_size_mode;  // the window is sized by width presets, not a scale
    // The player-name dialog (its edit buffer and error line; whether the
    // netplay page has asked once this run) and the advertised address of
    // a hosted room with the one the player prefers (network settings).
    bool name_modal_open;
    bool name_prompted;
    char name_edit[64];
    char name_error[128];
    char host_ip[64];
    char preferred_ip[64];
    bool network_settings_loaded;  // the netplay page has read its file this run
    // The Report Message dialog: the chat line reported, its sender, the
    // reason (0..6), the player's note and the dialog's error line; and
    // whether the Match found offer has been shown.
    bool report_open;
    char report_message_id[40];
    char report_sender[64];
    std::int32_t report_reason;
    char report_note[512];
    char report_error[160];
    bool match_found_shown;
    // The Host Lobby dialog: a LAN or direct IP room, its seats, password
    // and name error line; this machine's usable addresses (at most 8).
    bool host_lan;
    std::int32_t max_players;
    char host_password[64];
    char host_name_error[128];
    std::int32_t local_address_count;
    DoderoLauncherCNetplayLocalAddress local_addresses[8];
    // The lobby room: the host's manual delay and prediction switches, the
    // room's settings and mods dialogs (the settings read once per opening
    // for the host), a start the host service reports as ready to launch,
    // the public address asked for once per run, the relay line and the
    // match settings mirrored from the host service.
    bool manual_input_delay;
    bool manual_input_prediction;
    bool lobby_settings_open;
    bool lobby_settings_synced;
    bool lobby_mods_open;
    bool lobby_launch_ready;
    bool public_ip_queried;
    char public_ip[64];
    char relay_status_text[200];
    bool force_input_relay;
    bool force_turn;
    std::int32_t multitap_analog;
    // The lobby chat panel: its input, the messages seen and the request to
    // focus the input next frame.
    char lobby_chat_input[256];
    unsigned lobby_chat_seen;
    bool lobby_chat_refocus;
    // The netplay page's server chat: its input, the messages seen and the
    // request to focus the input next frame.
    char server_chat_input[256];
    unsigned server_chat_seen;
    bool server_chat_refocus;
};

// One attached gamepad.
struct PadAttached {
    std::uint32_t device_id;  // SDL joystick id
    char name[64];            // SDL's name, or "Gamepad"
    char guid[48];            // SDL GUID text, 32 lower-case hexadecimal digits
};

// Fills the model before the launcher's first frame. `settings`,
// `game_info` and `start_media_path` may each be null.
void launcher_model_init(LauncherModel* model, const DoderoLauncherCSettings* settings,
                         const DoderoLauncherCGameInfo* game_info, const char* start_media_path);
// Copies the settings back over `settings_out` (when given), then stores
// the cartridge sidecar.
void launcher_model_commit(LauncherModel* model, DoderoLauncherCSettings* settings_out);

// Sets a player's source (player clamped to 0..7). Kind below 0: none, with
// the gamepad fields cleared; kinds above 2 are 2, a gamepad with its device
// index (stored as index + 1 in source_device), name (null: "Gamepad") and
// GUID (null: ""); kinds 0 and 1 clear the gamepad fields. Then keyboard
// players get the D-Pad mode and gamepad players the analog mode where the
// host offers pad modes and the profile lists no pad kinds.
void launcher_model_set_source(LauncherModel* model, int player, int kind, std::uint32_t device_id,
                               const char* name, const char* guid);
// Players shown, 1..8: the player count clamped, 2 for a PlayStation with
// more than two players and the multitap off; 1 for a null model.
int launcher_model_visible_player_count(const LauncherModel* model);

// Medium and disc set.
void launcher_model_set_rom(LauncherModel* model, const char* path);
void launcher_model_select_disc(LauncherModel* model, int index);
void launcher_model_set_disc_path(LauncherModel* model, int index, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int index);
const char* launcher_model_disc_label(LauncherModel* model, int index);
const char* launcher_model_disc_path(const LauncherModel* model, int index);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int index);
bool launcher_model_disc_ready(const LauncherModel* model, int index);
int launcher_model_discs_ready_count(const LauncherModel* model);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);
bool launcher_model_rom_has_fingerprint(const LauncherModel* model);
void launcher_model_rom_headline(const LauncherModel* model, char* buffer, int size);
int launcher_model_rom_report(const LauncherModel* model, char* buffer, int size);

// BIOS.
void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
bool launcher_model_bios_applies(const LauncherModel* model);
bool launcher_model_bios_missing(const LauncherModel* model);
bool launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
bool launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);

// Setup completion and play gates.
bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* model);
bool launcher_model_can_start_bios_regen(const LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
bool launcher_model_can_open_mods(const LauncherModel* model);
bool launcher_model_can_launch(const LauncherModel* model);
bool launcher_model_netplay_disc_ok(const LauncherModel* model);
