// The plain records and function tables through which the launcher and the
// program hosting it meet: the game description the host fills, the
// settings record passed in and out of the launcher, the verdict records of
// the host's disc, BIOS and memory-card checks, the discs of a multi-disc
// set, and the mod catalogue provider with its records. Texts pointed to
// are host-owned; inline texts belong to the record and are always
// terminated. A null function pointer means the feature is not offered.
#pragma once

#include <cstdint>

// Carries data both ways between launcher and host in flat, C-style records. The game description
// brings in offers, label lists and callbacks through borrowed pointers, while the settings record
// holds the user's choices by value, with the negotiated netplay match embedded in it. The host's
// checks answer through small records passed as out pointers, and longer jobs report through text
// buffers and a progress callback. Lists travel as a pointer with a separate count, and some share
// one count between parallel arrays, so these have to be changed together. A forward declaration
// is enough for the netplay table, because only a pointer to it is held here.
struct DoderoLauncherCNetplayCallbacks;  // the host's netplay table, declared with the netplay pages

// The negotiated match handed to the game session; embedded in the
// settings record.
struct DoderoLauncherCNetplayLaunch {
    // Lies inside the settings record by value, so copying the settings copies the match as well,
    // and a change to this record moves each settings field declared after it.
    std::int32_t valid;
    std::int32_t slot;
    std::int32_t input_player;
    // Room for 63 characters and the terminator, as for the peer text below.
    char bind[64];
    char peer[64];
    std::uint32_t session_id;
    std::int32_t input_delay;
    std::int32_t input_prediction;
    std::int32_t slots;
    std::int32_t participants;
    std::uint32_t participant_mask;
    std::int32_t force_input_relay;
    std::int32_t force_turn;
    std::int32_t rollback;
    std::int32_t spectator;
    std::int32_t spectator_wire_slot;
    std::int32_t guest_memcard;
    std::int32_t host_spectates;
    std::int32_t seats_valid;
    // Nine entries, one more than the per-player arrays of eight in the settings. Index 8 is valid
    // here but would run past the end of those arrays.
    std::int32_t seats[9];
    std::int32_t host_relay;
};

// One disc of a multi-disc set (host-owned array).
struct DoderoLauncherCDisc {
    // For example, the entry at position 1 with number 0 and an empty label is shown as "Disc 2".
    std::int32_t number;  // shown number; position + 1 when not positive
    const char* label;    // empty: "Disc <number>"
    const char* path;     // remembered or suggested image path
};

// The host's answer about a chosen disc image (zeroed by the host first).
struct DoderoLauncherCDiscVerify {
    // Holds at most 15 characters besides the terminator; the region text below holds 7.
    char serial[16];
    char region[8];
    std::int32_t recognised;
    // Zeroing the record first leaves 0 here, which is none of the three verdicts, so an answer
    // that was not filled in can be told from a rejection.
    std::int32_t verdict;  // 1 accepted, 2 usable but not the expected copy, 3 rejected
    std::int32_t track_count;
    std::int32_t netplay_ok;
    // Room for 64 characters and the terminator.
    char fingerprint[65];
    char message[160];
    std::int32_t regional_handoff;
};

// One usable local address of this machine as the netplay table lists it.
struct DoderoLauncherCNetplayLocalAddress {
    char address[64];
    char label[64];
};

// The host's answer about a chosen BIOS file (zeroed first).
struct DoderoLauncherCBiosVerify {
    // Zeroing first makes "not accepted" the starting answer, so a check that returns early
    // without filling the record does not pass the file.
    std::int32_t accepted;
    std::int32_t unrecognised;
    char message[160];
    std::int32_t needs_prepare;
    std::int32_t builtin_usable;
};

// The host's summary of a memory-card file.
struct DoderoLauncherCMemcard {
    std::int32_t valid;
    std::int32_t used_blocks;
    // One byte per block. A PlayStation card has sixteen blocks and the first holds the directory,
    // which leaves fifteen for saves. The memcard_probe of a system profile answers with an
    // unsigned short mask instead, so the two forms have to be converted.
    std::uint8_t block_used[15];
};

// A known dump of a cartridge medium.
struct DoderoLauncherCAcceptedMedia {
    const char* name;
    // The three digests are hexadecimal texts, unlike expected_sha256 in the game description,
    // which points to raw bytes. Comparing one with the other needs a conversion first.
    const char* sha256_hex;
    const char* sha1_hex;
    const char* crc32_hex;
    std::int32_t accepted;
    const char* note;
};

// Progress report of a background job: fraction 0..1 and a status text.
using DoderoLauncherCProgressFn = void (*)(void* user, float fraction, const char* status);
// Job callbacks: (media path, result buffer of 512, message buffer of 256,
// progress, progress user) -> non-zero on success.
using DoderoLauncherCJobFn = int (*)(const char* media_path, char* result, int result_size, char* message,
                                     int message_size, DoderoLauncherCProgressFn progress,
                                     void* progress_user);
using DoderoLauncherCJobNoProgressFn = int (*)(const char* media_path, char* result, int result_size,
                                               char* message, int message_size);

// Contains only numbers, inline texts and the embedded match, with no pointers, so plain
// assignment makes a complete and independent copy. The order and size of the fields form the
// memory layout shared by launcher and host, so both have to be built against the same
// declaration. Arrays of eight are indexed by player 0..7, however many players the game takes.
struct DoderoLauncherCSettings {
    std::int32_t output_method;
    std::int32_t window_scale;
    std::int32_t fullscreen;
    std::int32_t ignore_aspect_ratio;
    std::int32_t linear_filtering;
    std::int32_t widescreen;
    std::int32_t audio_enabled;
    std::int32_t audio_frequency;
    std::int32_t volume;
    std::int32_t player_source[8];
    // The cycling control moves players 1 and 2 together in steps of 5, so 45 is followed by 50
    // and then by 0.
    std::int32_t deadzone[8];
    std::int32_t skip_launcher;
    std::int32_t msu1_enabled;
    char msu1_dir[512];
    std::int32_t pad_mode[8];
    std::int32_t display_aspect;
    std::int32_t window_size;
    // A position in this host's renderer list, or 0 and 1 for the two built-in renderers. When the
    // host supplies ids, renderer_id decides on applying the settings and this index is worked out
    // again from it.
    std::int32_t renderer;
    std::int32_t supersampling;
    std::int32_t antialiasing;
    std::int32_t texture_filter;
    std::int32_t screen_kind;
    std::int32_t frame_interpolation;
    std::int32_t interpolation_fps;
    std::int32_t spu_hq;
    std::int32_t skip_fmv;
    std::int32_t turbo_loads;
    std::int32_t language;
    char bios_path[512];
    // Two card paths of up to 511 characters each, with the matching switches in memcard_enabled;
    // both take index 0 or 1, not a player index up to 7.
    char memcard_path[2][512];
    std::int32_t memcard_enabled[2];
    char audio_device[128];
    // The accessory pak arrays have four entries, so a player index has to be checked against 4
    // before it is used here.
    char pak_rom_path[4][512];
    char pak_save_path[4][512];
    std::int32_t pak_enabled[4];
    std::int32_t mouse_player;
    float mouse_sensitivity;
    std::int32_t mouse_invert_x;
    std::int32_t mouse_invert_y;
    std::int32_t mouse_binds[3];
    std::int32_t integer_scale;
    std::int32_t hd_pack;
    char hd_pack_dir[512];
    std::int32_t widescreen_cells;
    std::int32_t adaptive_view;
    char netplay_name[64];
    DoderoLauncherCNetplayLaunch netplay_launch;
    char pad_guid[8][40];
    float gyro_sensitivity;
    std::int32_t scaling_filter;
    std::int32_t affine_filter;
    char solar_zip[16];
    char solar_country[8];
    std::int32_t solar_source;
    std::int32_t solar_manual_step;
    std::int32_t solar_full_sun;
    std::int32_t display_layout;
    std::int32_t multitap;
    std::int32_t multitap_analog;
    std::int32_t shortcut_mode;
    // The first index selects key codes (0) or pad codes (1), then come player and control. For
    // the third player's Cross, control 6, the key is at [0][2][6] and the pad code at [1][2][6].
    // Pad button 0 is stored as 1, because 0 means unbound; a chord of buttons 0 and 1 has mask 3
    // and is stored as 1003.
    std::int32_t player_bindings[2][8][24];
    std::int32_t fast_forward_speed;
    // Keys and pads have eight slots each, so an index taken from the host's shortcut_count must
    // stay below 8 here.
    std::int32_t shortcut_keys[8];
    std::int32_t shortcut_pads[8];
    std::int32_t rewind_depth;
    std::int32_t rewind_interval;
    char identity[64];
    char shader_path[512];
    std::int32_t fmv_filter;
    std::int32_t vsync;
    std::int32_t rom_patch_enabled;
    char rom_patch_path[512];
    char patched_rom_path[512];
    // Sized for the 40 hexadecimal digits of a SHA-1 and a terminator; the CRC-32 text below takes
    // 8 digits and a terminator.
    char patched_rom_digest[41];
    char patched_rom_crc32[9];
    std::int32_t rewind_enabled;
    std::int32_t selected_disc;
    std::int32_t virtual_stylus;
    std::int32_t frame_blend;
    std::int32_t run_ahead;
    // An inline copy of the host's id, so it stays meaningful when a later host lists its
    // renderers in another order. Ids have to fit in 63 characters, or the exact comparison on
    // applying the settings cannot find them again. Empty means that no id was chosen.
    char renderer_id[64];
    std::int32_t source_device[8];
    std::int32_t scanlines;
    std::int32_t scanline_strength;
    std::int32_t netplay_mode;
    // Holds the value from the host's list, not its position. With values 1, 2 and 4, picking the
    // third row stores 4, so the choice survives a reordered list.
    std::int32_t internal_resolution;
    std::int32_t zapper_mouse;
    std::int32_t zapper_crosshair;
    std::int32_t render_thread;
    std::int32_t present_thread;
    std::int32_t frame_generation;
    std::int32_t shortcut_chord_mode;
};

// Declared ahead because the game description holds only a pointer to it; the full definition
// comes with the include at the end.
struct DoderoLauncherCModProvider;

// The launcher reads the host's tables through these pointers, so they have to stay valid for as
// long as the launcher uses them. An "offered" flag alone may not be enough to show a row: the
// renderer row also needs ids and a positive count, and the internal-resolution row needs labels,
// values and a positive count.
struct DoderoLauncherCGameInfo {
    const char* title;
    const char* subtitle;
    std::uint32_t expected_crc32;
    // Kept apart from the checksum because 0 is a possible CRC-32 and cannot stand for "none".
    std::int32_t has_expected_crc32;
    // Points to rows of 32 raw bytes, so expected_sha256[i] is one whole digest and i stays below
    // the count that follows. The SHA-1 list is an array of text pointers instead.
    const std::uint8_t (*expected_sha256)[32];
    std::uint64_t expected_sha256_count;
    const char* const* expected_sha1;
    std::uint64_t expected_sha1_count;
    std::int32_t widescreen_offered;
    std::int32_t player_count;
    std::int32_t msu1_offered;
    const char* msu1_note;
    const char* msu1_patch_path;
    const char* sram_path;
    // Looked up in the profile table ignoring ASCII case, so "PlayStation" finds the "PLAYSTATION"
    // row.
    const char* system_name;
    const char* system_id;
    const char* config_path;
    const char* keybinds_path;
    std::int32_t pad_modes_offered;
    std::int32_t multitap_analog_offered;
    std::int32_t multitap_analog_default;
    std::int32_t controller_extra_offered;
    std::int32_t aspect_offered;
    std::int32_t display_controls_offered;
    std::int32_t renderer_offered;
    std::int32_t internal_resolution_offered;
    std::int32_t antialiasing_offered;
    std::int32_t texture_quality_offered;
    std::int32_t screen_kind_offered;
    std::int32_t frame_interpolation_offered;
    std::int32_t audio_controls_offered;
    std::int32_t skip_fmv_offered;
    std::int32_t bios_selectable;
    std::int32_t deadzone_offered;
    const char* media_noun;
    const char* const* languages;
    std::int32_t language_count;
    int (*disc_verify)(const char* path, DoderoLauncherCDiscVerify* out);
    int (*memcard_inspect)(const char* path, DoderoLauncherCMemcard* out);
    const char* const* aspect_labels;
    std::int32_t aspect_count;
    std::int32_t aspect_experimental;
    const char* const* audio_devices;
    std::int32_t audio_device_count;
    // Shares renderer_count with renderer_ids, so entry i of both describes the same renderer.
    // Labels may be null when ids are given, and the ids are then shown. With neither list, two
    // renderers named by the profile or built in are used.
    const char* const* renderer_labels;
    std::int32_t renderer_count;
    const char* const* renderer_ids;
    const char* renderer_note;
    std::int32_t pak_port_count;
    // The answer is untyped, so the compiler cannot catch a mismatch; caller and host have to
    // agree on the record behind it.
    int (*pak_inspect)(const char* cart_path, const char* save_path, void* answer);
    std::int32_t controller_view_extra_offered;
    std::int32_t mouse_source_offered;
    std::int32_t integer_scale_offered;
    std::int32_t hd_pack_offered;
    const char* password_save_path;
    const char* password_title;
    const char* password_file_path;
    const char* password_label;
    std::int32_t password_area_size;
    std::int32_t password_offset;
    std::int32_t zapper_offered;
    std::int32_t solar_sensor_offered;
    std::int32_t adaptive_view_offered;
    std::int32_t netplay_available;
    const DoderoLauncherCNetplayCallbacks* netplay;
    std::int32_t join_lan_on_start;
    const char* lan_endpoint;
    std::int32_t setup_required;
    int (*bios_verify)(const char* path, DoderoLauncherCBiosVerify* out);
    DoderoLauncherCJobNoProgressFn prepare_media;
    const char* setup_button_label;
    const char* setup_note;
    const char* rom_cache_name;
    int (*persist_setup)(void* user, const char* disc_path, const char* bios_path);
    void* persist_setup_user;
    const DoderoLauncherCModProvider* mod_provider;
    std::int32_t gyro_offered;
    std::int32_t scaling_filter_offered;
    std::int32_t affine_filter_offered;
    const char* const* display_layout_labels;
    std::int32_t display_layout_count;
    std::int32_t generate_offered;
    const char* generate_label;
    const char* generate_progress_text;
    const char* generate_done_text;
    DoderoLauncherCJobFn prepare_generate;
    DoderoLauncherCJobFn rebuild_game;
    std::int32_t rebuild_offered;
    std::int32_t rebuild_confirm;
    const char* rebuild_progress_text;
    const char* rebuild_exit_text;
    DoderoLauncherCJobFn pgo_optimize;
    const char* pgo_progress_text;
    const char* pgo_exit_text;
    DoderoLauncherCJobFn fmv_timing_optimize;
    const char* fmv_timing_progress_text;
    const char* fmv_timing_exit_text;
    std::int32_t sources_missing;
    std::int32_t toolchain_offered;
    int (*toolchain_is_ready)(void);
    int (*ensure_toolchain)(int mode, const char* archive_path, char* message, int message_size,
                            DoderoLauncherCProgressFn progress, void* progress_user);
    std::int32_t rewind_offered;
    std::int32_t vsync_offered;
    std::int32_t codegen_host_present;
    int (*toolchain_update_available)(char* label, int label_size, char* note, int note_size);
    const char* (*toolchain_repair_note)(void);
    const char* aspect_row_label;
    const char* aspect_row_note;
    // A complete settings record that is read-only through this pointer; it has to be copied
    // before a value is changed.
    const DoderoLauncherCSettings* default_settings;
    std::int32_t assist_tools_offered;
    const char* assist_tools_note;
    const char* credits_text;
    std::int32_t shortcuts_offered;
    const char* const* shortcut_labels;
    std::int32_t shortcut_count;
    std::int32_t identity_offered;
    const char* identity_label;
    std::int32_t shader_offered;
    std::int32_t fmv_filter_offered;
    const std::int32_t* shortcut_key_defaults;
    const std::int32_t* shortcut_pad_defaults;
    std::int32_t fast_forward_min;
    std::int32_t fast_forward_max;
    std::int32_t rom_patch_offered;
    const char* rom_patch_note;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    // Position i in this array, from 0 to disc_count - 1, also supplies the shown number when an
    // entry has none.
    const DoderoLauncherCDisc* discs;
    std::int32_t disc_count;
    const char* icon_path;
    int (*persist_setup_discs)(void* user, const char* const* disc_paths, int count, const char* bios_path);
    std::int32_t virtual_stylus_offered;
    std::int32_t frame_blend_offered;
    std::int32_t run_ahead_offered;
    std::int32_t display_aspect_offered;
    std::int32_t host_owns_settings;
    std::int32_t open_launcher_hotkey_offered;
    std::int32_t scanlines_offered;
    const char* netplay_mode_hint;
    std::int32_t netplay_mode_limit;
    const char* const* media_kinds;
    std::int32_t media_kind_count;
    const char* media_kind_note;
    const char* bios_hint;
    const char* const* bios_filters;
    std::int32_t bios_filter_count;
    const char* bios_picker_hint;
    // Takes the media path as well, so the verdict on one BIOS file can differ from disc to disc.
    int (*bios_verify_for_media)(void* user, const char* bios_path, const char* media_path,
                                 DoderoLauncherCBiosVerify* out);
    void* bios_verify_for_media_user;
    std::int32_t host_persists_setup;
    const char* const* internal_resolution_labels;
    // Runs parallel to the labels: the label at i is shown and the value at i is stored. The first
    // value replaces a stored one that is no longer listed, so the order of the list also sets the
    // fallback.
    const std::int32_t* internal_resolution_values;
    std::int32_t internal_resolution_count;
    const char* internal_resolution_note;
    std::int32_t render_pipeline_offered;
    void (*set_netplay_lobby_view)(int showing);
    int (*bios_prepare)(const char* bios_path, char* message, int message_size,
                        DoderoLauncherCProgressFn progress, void* progress_user);
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    std::int32_t direct_shortcut;
    const char* const* texture_filter_labels;
    // One count covers both labels and values, so the two arrays need the same length.
    const std::int32_t* texture_filter_values;
    std::int32_t texture_filter_count;
    const DoderoLauncherCAcceptedMedia* accepted_media;
    std::int32_t accepted_media_count;
    const char* requirement_note;
    int (*dump_hint)(void* user, const void* data, std::uint64_t length, char* buffer,
                     std::uint64_t buffer_size);
    void* dump_hint_user;
    std::int32_t fast_forward_scale;
    std::int32_t disc_selection_locked;
    const char* regional_artwork;
    std::int32_t quick_controls;
    std::int32_t linear_filter_row_hidden;
    std::int32_t spu_hq_offered;
};

// The mod records and the provider table belong to the mod runtime, which
// fills them.
#include "mods/mod_launcher_records.h"
