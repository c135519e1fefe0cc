// Bring-up: the real program runs headless on a disc of ours with a
// game.toml and a settings.toml that set every field whose consumer is
// built, and the state it leaves (read back by its entry's report, see
// child/bringup_child.cpp) is compared with the files. The disc's program
// reads sectors the way a game loads and measures the time, so the disc
// speed, the instant budget and a warm route show in the load time.
//
// kWaitingForConsumer names, in one place, the fields that are read and
// checked but whose consumers are not built yet; a field leaves that list
// (and gains a check in kApplied) when its consumer lands.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "common/precondition.h"
#include "config/user_settings.h"
#include "host/host_input_config.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_file;
using host_test::ScratchDir;
using host_test::write_file;

// One field written into a file, with what the run must show for it: lines
// of the report ("key=value") and lines of the program's output, in any
// order.
struct Field {
    const char* file;   // "game.toml" or "settings.toml"
    const char* table;  // "[runtime]", or "" for a line that carries its own table
    const char* line;   // the key and its value
    std::vector<std::string> state;
    std::vector<std::string> output;
    // For a field whose effect another test of this file shows (a window,
    // or a run without the fields that replace it): that test's name.
    const char* checked_by = nullptr;
};

// The OpenGL-only options this headless run sets, named once as the
// software renderer draws.
constexpr const char* kGlOnlyLine =
    "tessary: dithering, accurate blending off, texture LOD, anisotropic filtering, texture-window batching, "
    "movie chroma smoothing, movie filter, scanlines, PGXP depth buffer, PGXP colour correction, PGXP seams, "
    "post anti-aliasing, bloom, post shader: OpenGL only; not applied on the software renderer\n";

// Fields whose consumers are built and reached in a headless run.
const std::vector<Field> kApplied = {
    {"game.toml", "[game]", "id = \"SLUS-99999\"", {}, {"tessary: loaded game config "}},
    {"game.toml", "[game]", "players = 1", {"pads.offline=1"}, {}},
    {"game.toml",
     "[runtime]",
     "disc_speed = \"2x\"",
     {"cd.divisor=2"},
     {"tessary: disc speed divisor=2 (applied post-BIOS, instant budget 64/frame)"}},
    {"game.toml", "[runtime]", "instant_max_per_frame = 64", {"cd.instant_rate=64"}, {}},
    {"game.toml",
     "",
     "[[runtime.warm_cd_routes]]\narm_lba = 23\nlbas = [24, 40]\ninstant_max_per_frame = 8",
     {},
     {"tessary: warm CD route armed at LBA 23 (2 entries, 8 sectors/frame)"}},
    {"game.toml", "[runtime]", "fast_boot = true", {}, {}},  // replaced by the settings below
    // The vertical-blank query shortcut, at an address the program never
    // calls: the table arms it with its horizon switch and sites.
    {"game.toml",
     "[load_accel.vsync_query]",
     "func = \"0x801FFF00\"\ncounter_addr = \"0x801FFF80\"\ngpustat_ptr_addr = \"0x801FFF84\"\n"
     "timer1_ptr_addr = \"0x801FFF88\"\ntimer1_cache_addr = \"0x801FFF8C\"\n"
     "event_horizon_sites = [\"0x80010000\", \"0x80010004\"]\nevent_horizon_any = true",
     {"vsq.horizon_any=1", "vsq.horizon_sites=2", "native.bios_cd_read=1"},
     {}},
    {"game.toml",
     "[netplay]",
     "content_negotiation = true",
     {"net.content_negotiation=1", "lobby.room_file_beside_exe=1", "lobby.settings_beside_exe=1",
      "mods.netplay_negotiation=1"},
     {}},
    {"game.toml", "[runtime]", "bios_hle = false", {"bios.call_hle=0"}, {}},
    // The address-echo service the netplay page asks for the public address.
    {"settings.toml",
     "[netplay]",
     "address_echo = \"echo.test:8080\"",
     {"lobby.address_echo=echo.test:8080"},
     {}},
    // The gamepad shortcuts the launcher saved; an invalid code (500) is
    // the shortcut's default.
    {"settings.toml", "[hotkeys]", "rewind_pad = 1005", {"hk.pads=1005,2040,1528,1016"}, {}},
    {"settings.toml", "[hotkeys]", "save_state_menu_pad = 500", {}, {}},
    {"settings.toml", "[hotkeys]", "fast_forward_toggle_pad = 1016", {}, {}},
    // The name the netplay pages remembered is the launcher's starting name.
    {"settings.toml", "[netplay]", "player_name = \"tester\"", {"lobby.display_name=tester"}, {}},
    {"game.toml", "[runtime]", "hide_hidden_mod_features = true", {"mods.hide_hidden=1"}, {}},
    {"game.toml", "[runtime]", "overlay_cache = true", {"overlay.active=1"}, {}},
    {"game.toml",
     "[runtime]",
     "overlay_native_block = [\"0x80030000\"]",
     {"overlay.blocked=1", "overlay.block0=0x00030000"},
     {"tessary: overlay native blocklist seeded with 1 entry"}},
    {"game.toml", "[runtime]", "bios_hle_keep_intro = true", {"bios.boot_skip=0"}, {}},
    {"game.toml", "[runtime]", "overlay_capture_history = true", {}, {}},
    {"game.toml",
     "[runtime]",
     "overlay_capture_persist_dir = \"captures\"",
     {},
     {"tessary: durable overlay capture history enabled ("}},
    {"game.toml", "[runtime]", "overlay_autocompile_cmd = \"make overlays\"", {}, {}},  // the gcc tier's
    {"game.toml",
     "[runtime]",
     "overlay_autocompile_cmd_tcc = \"tcc overlays\"",
     {"autocapture.enabled=1"},
     {"tessary: overlay autocompile interpreter: "}},
    {"game.toml",
     "[runtime]",
     "overlay_backend = \"tcc\"",
     {},
     {"tessary: overlay autocompile enabled (tcc); cache="}},
    {"game.toml",
     "[runtime]",
     "hle_scheduler = false",
     {"scheduler.hle=0"},
     {"tessary: thread scheduler = LLE (host fibers) (PSX_HLE_SCHEDULER)"}},
    {"game.toml",
     "[runtime]",
     "turbo_loads = true",
     {},
     {"tessary: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored;"}},
    {"game.toml", "[runtime]", "offer_turbo_loads = true", {}, {}},
    {"game.toml", "[runtime]", "turbo_audio_sink = true", {}, {"tessary: turbo_audio_sink enabled (opt-in)"}},
    {"game.toml", "[runtime]", "idle_skip = true", {"idle_skip=1"}, {"tessary: idle_skip enabled"}},
    {"game.toml", "[runtime]", "idle_skip_store_counters = true", {}, {}},
    {"game.toml",
     "[runtime]",
     "idle_skip_store_counter_sites = [\"0x80010100\"]",
     {},
     {"tessary: idle_skip store-counter loops on, 1 audited site(s)"}},
    {"game.toml",
     "[timing]",
     "guest_cycle_scale = 2",
     {"cycle_scale=2"},
     {"[timing] guest_cycle_scale 2, RAM gate (instructions charge 1/2"}},
    {"game.toml", "[timing]", "guest_cycle_scale_batch = true", {}, {}},
    {"game.toml", "[timing]", "guest_cycle_scale_gate = { addr = 0x80000000, value = 0, mask = 0 }", {}, {}},
    {"game.toml", "[video]", "fov_scale = 1.25", {"gte.fov=1000/1250"}, {}},
    {"game.toml", "[video]", "supersampling = 2", {"video.scale=2"}, {}},
    {"game.toml",
     "[video]",
     "supersample = 1.5",
     {"video.ss_milli=1500"},
     {"tessary: supersample 1.5x on the internal-resolution target"}},
    {"game.toml", "[video]", "internal_resolution = \"1080p\"", {"video.internal_res=1080"}, {}},
    {"game.toml", "[video]", "dynamic_resolution = true", {"video.dynres=1"}, {}},
    {"game.toml",
     "[video]",
     "resolution_reference_lines = 480",
     {"video.ref_lines=480"},
     {"tessary: internal resolution 1080p (reference 480 lines)"}},
    {"game.toml", "[video]", "match_display_max_lines = 720", {"video.match_max_lines=720"}, {}},
    {"game.toml", "[video]", "supersample_disable_at_lines = 960", {"video.ss_disable_at_lines=960"}, {}},
    {"game.toml", "[video]", "antialiasing = false", {"video.aa=0"}, {}},
    {"game.toml", "[video]", "antialiasing_mode = \"fxaa\"", {"video.post_aa=1"}, {}},
    {"game.toml", "[video]", "renderer = \"opengl\"", {}, {}},  // replaced by the settings below
    {"game.toml", "[video]", "offer_vulkan = true", {"video.renderer=2"}, {}},
    {"game.toml",
     "[video]",
     "render_thread = true",
     {"video.render_thread=1"},
     {"tessary: render thread requested but not started"}},
    {"game.toml", "[video]", "present_thread = true", {}, {}},  // replaced by the settings below
    {"game.toml",
     "[video]",
     "frame_generation = true",
     {"video.frame_generation=1"},
     {"tessary: Smooth motion (frame generation) needs the render thread; off"}},
    {"game.toml",
     "[video]",
     "frame_generation_method = \"reprojection\"",
     {"video.frame_generation_method=1"},
     {}},
    {"game.toml",
     "[video]",
     "auto_skip_fmv = true",
     {"video.auto_skip_fmv=0"},
     {"tessary: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value"}},
    {"game.toml",
     "[video]",
     "frame_interpolation = true",
     {"video.frame_interpolation=0"},
     {"tessary: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value"}},
    {"game.toml", "[video]", "frame_interpolation_fps = 120", {"video.frame_interpolation_fps=0"}, {}},
    {"game.toml", "[video]", "fmv_chroma_smoothing = true", {"video.fmv_chroma=1"}, {}},
    {"game.toml",
     "[video]",
     "aspect_ratio = \"16:9\"",
     {"video.aspect=4:3"},
     {"tessary: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3"}},
    {"game.toml", "[video]", "window_width = 1600", {}, {}},  // replaced by the settings below
    {"game.toml", "[video]", "vsync = \"off\"", {}, {}},      // replaced by the settings below
    {"game.toml", "[controller]", "p1_mode = \"digital\"", {"pad1.connected=1", "pad1.analog=0"}, {}},
    {"game.toml", "[controller]", "p2_device = \"keyboard\"", {"pad2.connected=1"}, {}},
    {"game.toml", "[controller]", "multitap_analog = false", {}, {}},  // replaced by the settings below
    {"game.toml", "[controller]", "legacy_pad_config = true", {"sio.legacy_cfg=1"}, {}},
    {"game.toml", "[controller]", "direct_shortcut = \"rewind\"", {"shortcut.kind=0"}, {}},
    {"game.toml", "[controller]", "direct_shortcut_button = \"back\"", {"shortcut.button=4"}, {}},
    {"game.toml", "[controller]", "anti_deadzone = 500", {"input.anti_deadzone=500"}, {}},
    {"game.toml",
     "[widescreen]",
     "sprite_anchor_addr = \"0x80012340\"",
     {"ws.anchor=0x80012340", "ws.mode=0"},
     {}},
    {"game.toml", "[widescreen]", "hud_sprt_squash = true", {"ws.hud_sprt=1"}, {}},
    {"game.toml", "[widescreen]", "full_2d = true", {"ws.full_2d=1"}, {}},
    {"game.toml", "[widescreen]", "gte_game_mode = true", {"ws.gte_game_mode=1", "ws.gte_hooks=1"}, {}},
    {"game.toml", "[widescreen]", "precise_nclip = true", {"ws.precise_nclip=1"}, {}},
    {"game.toml", "[widescreen]", "auto_ui_squash = true", {"ws.auto_ui_squash=1"}, {}},
    {"game.toml", "[widescreen]", "auto_ui_anchor = \"in_place\"", {"ws.auto_ui_in_place=1"}, {}},
    {"game.toml", "[widescreen]", "auto_ui_size = \"proportional\"", {"ws.auto_ui_proportional=1"}, {}},
    {"game.toml", "[widescreen]", "clear_reveal = true", {"ws.clear_reveal=1"}, {}},
    {"game.toml", "[widescreen]", "native_wide = false", {"ws.native_wide=0"}, {}},
    {"game.toml", "[widescreen]", "gameplay_state_addr = \"0x800F0000\"", {"ws.gate=0x800F0000:3,5"}, {}},
    {"game.toml", "[widescreen]", "gameplay_state_values = [\"0x3\", \"0x5\"]", {}, {}},
    {"game.toml", "[widescreen.cull]", "guard_pixels = 8", {"ws.guard=8"}, {}},
    {"game.toml", "[widescreen.cull]", "activation_guard_pixels = 12", {"ws.activation_guard=12"}, {}},
    {"game.toml",
     "[widescreen.cull]",
     "screen_x_sites = [\"0x00012000\", \"0xA0012000\"]",
     {"ws.sites=1", "ws.screen_x_site=1", "ws.sites_live=0"},
     {}},
    {"game.toml", "[widescreen.backdrop]", "x_sites = [\"0x80031000\"]", {"ws.backdrop_site=1"}, {}},
    {"game.toml",
     "[widescreen.dome]",
     "call_sites = [\"0x80031200\", \"0x80031240\"]",
     {"ws.dome_sites=2:0x00031200"},
     {}},
    {"game.toml", "[widescreen.bg2d]", "ring_cols = 32", {"ws.bg2d=0x800A21B8:32:3:84:1000"}, {}},
    {"game.toml", "[widescreen]", "nw_backdrop = true", {"ws.nw_backdrop=1,1,1"}, {}},
    {"game.toml", "[widescreen]", "nw_flat_backdrop = true", {}, {}},
    {"game.toml", "[widescreen]", "nw_phase_backdrop = true", {}, {}},
    {"game.toml", "[widescreen]", "nw_textured_edges = true", {"ws.textured_edges=1:150"}, {}},
    {"game.toml", "[widescreen]", "nw_textured_edge_scale = 150", {}, {}},
    {"game.toml", "[widescreen]", "nw_hud_corners = true", {"ws.nw_hud=1:0x00050000-0x00050100"}, {}},
    {"game.toml", "[widescreen]", "nw_left_hud_packet_lo = \"0x80050000\"", {}, {}},
    {"game.toml", "[widescreen]", "nw_left_hud_packet_hi = \"0x80050100\"", {}, {}},
    {"game.toml",
     "[netplay]",
     "local_viewport = \"vertical_split\"",
     {"ws.own_view=1:1", "ws.local_native=0"},
     {}},
    {"game.toml", "[netplay]", "local_viewport_renderer = \"projection\"", {}, {}},
    // The own view's aspect, given to each seat when a match starts
    // (NetplayDemo.ASplitScreenTitleGivesEachSeatsOwnViewItsAspect).
    {"game.toml", "[netplay]", "local_viewport_aspect = \"16:9\"", {"ws.own_view_aspect=1"}, {}},
    {"game.toml",
     "[netplay]",
     "local_viewport_width_sites = [\"0x80012340\"]",
     {"ws.local_width_site=1"},
     {}},
    {"game.toml",
     "[netplay]",
     "local_viewport_state_addr = \"0x800F1000\"",
     {"ws.local_gate=0x800F1000:2"},
     {}},
    {"game.toml", "[netplay]", "local_viewport_state_values = [\"0x1\", \"0x2\"]", {}, {}},
    // With the built-in BIOS refused, the settings' BIOS below is still the
    // run's; the refusal's own case is OpenBiosRefusedAsksForThePlayersBios.
    {"game.toml", "[runtime]", "openbios = false", {}, {}},

    {"settings.toml", "[bios]", "path = \"rom/boot.bin\"", {}, {"tessary runtime: loading BIOS from "}},
    {"settings.toml", "[disc]", "path = \"cdtime.cue\"", {"game.started=1"}, {}},
    {"settings.toml", "[memcard]", "card1 = \"cards/one.mcd\"", {"card1.present=1"}, {}},
    {"settings.toml", "[memcard]", "card2 = \"cards/two.mcd\"", {}, {}},
    {"settings.toml", "[memcard]", "enable2 = false", {"card2.present=0"}, {}},
    // The folder of the cards without a path of their own (made ready at
    // start-up; both cards here have their own path or are off).
    {"settings.toml", "[memcard]", "dir = \"settings-cards\"", {}, {}},
    {"settings.toml", "[video]", "renderer = \"vulkan\"", {"video.renderer=2"}, {}},
    {"settings.toml", "[video]", "window_width = 1920", {"video.window_width=1920"}, {}},
    {"settings.toml", "[video]", "vsync = \"adaptive\"", {"video.vsync=-1"}, {}},
    {"settings.toml", "[video]", "fullscreen = 1", {"video.fullscreen=1"}, {}},
    {"settings.toml", "[video]", "present_thread = false", {"video.present_thread=0"}, {}},
    {"settings.toml",
     "[video]",
     "fast_boot = false",
     {"bios.boot_skip=0"},
     {"tessary: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=OPENBIOS"}},
    {"settings.toml", "[video]", "bios_hle = false", {"bios.call_hle=0"}, {}},
    {"settings.toml", "[controller]", "p2_mode = \"digital\"", {"pad2.analog=0"}, {}},
    {"settings.toml", "[controller]", "multitap_analog = true", {"sio.multitap_analog=1"}, {}},
    {"game.toml", "[video]", "pgxp_depth_buffer = true", {"gl.pgxp_depth=1"}, {}},  // PGXP on OpenGL
    {"game.toml", "[video]", "pgxp_color_correction = true", {"gl.pgxp_color_perspective=1"}, {}},
    {"game.toml", "[video]", "pgxp_depth_threshold = 2048.0", {"gl.pgxp_depth_threshold=2048"}, {}},
    // The renderer's options of the title: stored in the OpenGL renderer even
    // while another one draws, which names them in one line.
    {"game.toml", "[video]", "texture_lod = \"mipmap\"", {"gl.texture_lod=1"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "anisotropic_filtering = 8", {"gl.aniso=8"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "accurate_blending = false", {"gl.accurate_blending=0"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "dithering = \"fine\"", {"gl.dithering=2"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "pgxp_seam = \"fine\"", {"gl.pgxp_seam=1"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "texture_window_batching = true", {"gl.texwin_batching=1"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "depth24_trailing_margin = 4", {"video.depth24_margin=4"}, {}},
    {"game.toml", "[video]", "dynamic_resolution_min = \"720p\"", {"video.dynres_min=720"}, {}},
    // The title's look.
    {"game.toml",
     "[video]",
     "texture_filtering = \"bilinear\"",
     {"video.texfilter=1"},
     {"tessary: supersampling 4x (antialiasing off, texture filter bilinear)\n"}},
    {"game.toml", "[video]", "fmv_filter = \"sharp\"", {"video.fmv_filter=2"}, {kGlOnlyLine}},
    {"game.toml",
     "[video]",
     "crt_filter = \"crt\"",
     {"video.screen=1"},
     {"tessary: screen-colour model crt\n"}},
    {"game.toml", "[video]", "scanlines = true", {"video.scanlines=1"}, {kGlOnlyLine}},
    {"game.toml", "[video]", "scanline_strength = 0.25", {"video.scanline_strength=0.25"}, {}},
    {"game.toml",
     "[audio]",
     "spu_hq = true",
     {"spu.shadow=1"},
     {"tessary: SPU float-shadow enabled (verified-enhancement)\n"}},
    // How a movie is skipped once a mod turns skipping on.
    {"game.toml", "[video]", "fmv_skip_total_table = 100", {"fmv.total_table=0x00000064"}, {}},
    {"game.toml", "[video]", "fmv_skip_movie_id = 3", {"fmv.movie_id=0x00000003"}, {}},
    {"game.toml", "[video]", "fmv_skip_end_total = 200", {"fmv.end_total=200"}, {}},
    {"game.toml", "[video]", "fmv_skip_no_xa = true", {"fmv.no_xa=1"}, {}},
    {"game.toml", "[video]", "fmv_skip_no_xa_hold = 30", {"fmv.no_xa_hold=30"}, {}},
    {"game.toml",
     "[video]",
     "offer_skip_fmv = false",
     {},
     {"tessary: game.toml [video] offer_skip_fmv / offer_frame_interpolation = false changes nothing: the "
      "launcher never offers them here (mod-owned)\n"}},
    {"game.toml",
     "[video]",
     "offer_frame_interpolation = false",
     {},
     {"tessary: game.toml [video] offer_skip_fmv / offer_frame_interpolation = false changes nothing: the "
      "launcher never offers them here (mod-owned)\n"}},
    // JogCon force feedback: the title's default, its direction, and the
    // player's setting over it.
    {"game.toml",
     "[controller]",
     "experimental_jogcon_force_feedback = true",
     {"jogcon.ffb=1"},
     {"tessary: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
      "setting "
      "overrides)\n"}},
    {"game.toml",
     "[controller]",
     "experimental_jogcon_force_feedback_invert = true",
     {"jogcon.invert=1"},
     {}},
    {"settings.toml", "[controller]", "jogcon_force_feedback = true", {"jogcon.ffb=1"}, {}},
    // The game's text in the language the player chose over the game's own.
    {"game.toml", "[localization]", "language = \"fr\"", {}, {}},  // replaced by the settings below
    {"settings.toml", "[localization]", "language = \"de\"", {"xlate.lang=de"}, {}},
    {"settings.toml", "[video]", "adaptive_view = true", {"ws.adaptive_view=1"}, {}},
    // Rewind as the player chose it: on, snapped to its steps.
    {"settings.toml",
     "[rewind]",
     "enabled = true",
     {"rewind.enabled=1"},
     {"tessary: rewind on (interval=4 fmv=4 depth=100 ~6.7s) \xE2\x80\x94 F8 / View / L3\n"}},
    // Said once, with the step rewind runs with.
    {"settings.toml",
     "[rewind]",
     "depth = 120",
     {"rewind.depth=100"},
     {"tessary: settings.toml: [rewind] depth = 120 is not 50, 100, 150 or 200 snapshots; rewind keeps "
      "100\n"}},
    {"settings.toml",
     "[rewind]",
     "interval = 5",
     {"rewind.interval=4"},
     {"tessary: settings.toml: [rewind] interval = 5 is not 1, 4, 8, 12 or 15 frames; rewind takes a "
      "snapshot "
      "every 4\n"}},
    {"settings.toml",
     "[controller]",
     "p3_device = \"keyboard\"",
     {},
     {"tessary: settings.toml [controller] players 3 to 5 not used: two controller ports here, no "
      "multitap\n"}},
};

// Fields whose consumers are built but reached only with a window (the SDL
// window's title, the audio device, gamepads, the late pad delivery): the
// headless run reads them without reaching their consumers (the input ones
// are checked in a window below).
const std::vector<Field> kReachedInAWindow = {
    {"game.toml", "[runtime]", "window_title = \"Bring-up window\"", {}, {}},
    {"game.toml", "[audio]", "buffer_ms = 100", {}, {}},
    {"game.toml", "[controller]", "deadzone = 1000", {}, {}, "InputSettingsReachAWindowedSession"},
    {"game.toml", "[video]", "low_latency_input = false", {}, {}, "InputSettingsReachAWindowedSession"},
    {"settings.toml", "[controller]", "p1_deadzone = 2000", {}, {}, "InputSettingsReachAWindowedSession"},
    {"settings.toml", "[controller]", "deadzone = 3000", {}, {}, "KeysOneRunEach"},
    {"settings.toml", "[video]", "low_latency_input = false", {}, {}, "InputSettingsReachAWindowedSession"},
    {"settings.toml", "[audio]", "device = \"Bring-up Speakers\"", {}, {}},
    // Precise geometry: with pgxp_mod_only and no mod asking, the user's
    // three switches are read and set aside (PrecisionSettingsArmTheSession
    // shows them on).
    {"game.toml", "[video]", "geometry_correction = true", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "perspective_texturing = true", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "pgxp_cpu_mode = true", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "pgxp_mod_only = true", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "pgxp_tolerance = 1.0", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "pgxp_position_fallback = false", {}, {}, "PrecisionSettingsArmTheSession"},
    {"game.toml", "[video]", "pgxp_preserve_projection = true", {}, {}, "PrecisionSettingsArmTheSession"},
    // Post effects: applied to the OpenGL renderer (OpenGlPostEffectsReachTheRenderer).
    {"game.toml", "[video]", "bloom = 0.5", {}, {}, "OpenGlPostEffectsReachTheRenderer"},
    {"game.toml",
     "[video]",
     "post_shader = \"shaders/crt.glsl\"",
     {},
     {},
     "OpenGlPostEffectsReachTheRenderer"},
    // Offered in the launcher, which shows its rows for it.
    {"game.toml",
     "[video]",
     "offer_render_pipeline = false",
     {},
     {},
     "LauncherSettingsShowTheOffersAndKeepRewind"},
    {"game.toml",
     "[localization]",
     "languages = [{ code = \"de\", label = \"Deutsch\" }, { code = \"fr\" }]",
     {},
     {},
     "LauncherKeepsTheLanguageAndOneDeadZone"},
};

// Fields (and switches) that are read but whose consumers are not built
// yet. Each is written into the files so that the run shows they are read
// without harm.
const std::vector<Field> kWaitingForConsumer = {
    {"game.toml", "[runtime]", "debug_port = 4370", {}, {}},  // the debug server's start-up option
    {"game.toml", "[runtime]", "controller = \"dualshock\"", {}, {}},
    {"game.toml", "[runtime]", "memcard_dir = \"runtime-cards\"", {}, {}},
    {"game.toml", "[runtime]", "overlay_region_floor = \"0x80020000\"", {}, {}},
    {"game.toml", "[tamblo_timing]", "mode = \"medium\"", {}, {}},  // rhythm timing
    {"game.toml", "[tamblo_timing]", "extra_early = 3", {}, {}},
    {"game.toml", "[tamblo_timing]", "extra_late = 4", {}, {}},
    {"game.toml", "[launcher]", "quick_controls = true", {}, {}},  // the launcher
    // Handed to the launcher as its controller column flag, for which the
    // PlayStation launcher draws nothing.
    {"game.toml", "[controller]", "lock_device = true", {}, {}},
    {"game.toml", "[controller]", "multitap = false", {}, {}},  // no multitap is emulated
    {"game.toml", "[controller]", "multitap_port = 2", {}, {}},
    // Also waiting: the [widescreen] site tables, backdrops and native-wide
    // keys (the rest of the widescreen engine) and the rest of [netplay] (the
    // netplay session).
    {"settings.toml",
     "[hotkeys]",
     "fast_forward_speed = 2.5",
     {"ff.preference=2.5", "ff.multiplier=2.5"},
     {}},
    {"settings.toml", "[hotkeys]", "fast_forward_mode = \"toggle\"", {"ff.toggle_mode=1"}, {}},
    {"settings.toml", "[launcher]", "skip_launcher = true", {}, {}},
    {"settings.toml", "[tamblo_timing]", "mode = \"easy\"", {}, {}},
};
// Environment switches that are read but not acted on yet, with a value
// each. PSX_GL_MAX_DIM, PSX_GL_VRAM_BUDGET_MB, PSX_GL_HIRES_WINDOW and
// PSX_HD_GL_CACHE_MIB act in a window (see the OpenGL case below).
const std::vector<std::pair<std::string, std::string>> kWaitingSwitches = {{"PSX_AA_MODE", "fxaa"},
                                                                           {"PSX_DYNRES", "1"}};

// The text of one file from the field lists, table by table.
std::string file_text(const char* file, const std::string& head) {
    std::vector<std::string> order;
    std::map<std::string, std::string> tables;
    std::string loose;
    for (const auto* list : {&kApplied, &kReachedInAWindow, &kWaitingForConsumer}) {
        for (const Field& f : *list) {
            if (std::string(f.file) != file) continue;
            if (!*f.table) {
                loose += std::string(f.line) + "\n";
                continue;
            }
            if (!tables.count(f.table)) order.push_back(f.table);
            tables[f.table] += std::string(f.line) + "\n";
        }
    }
    std::string text = head;
    for (const std::string& t : order) {
        if (t == "[game]") continue;
        text += t + "\n" + tables[t];
    }
    return text + loose;
}

// Guest cycles from the CD-ROM's timing rules: a sector at double speed,
// the first sector's delay in that mode, and one video frame.
constexpr int64_t kSectorDouble = 225792;
constexpr int64_t kFirstSectorDouble = 451584;
constexpr int64_t kVideoFrame = 564480;
constexpr int64_t kSectors = 16;

struct RunOutcome {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> state;
    int64_t plain_cycles = 0;  // the program's plain read
    int64_t route_cycles = 0;  // its read along the warm route
};

// A folder with the program (its entry with the report) and the boot ROM
// under rom/, and the disc: the timing program and enough sectors to read.
class BringUp : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path child = fs::path(TESSARY_BINARY_DIR) / "tests" / "bringup_child";
        const fs::path rom = fs::path(TESSARY_BINARY_DIR) / "bios" / "openbios.bin";
        const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "cd_timing.exe";
        if (!fs::exists(child) || !fs::exists(rom) || !fs::exists(exe)) GTEST_SKIP() << "not built";
        std::error_code ec;
        fs::create_hard_link(child, dir / "tessary", ec);
        if (ec) fs::copy_file(child, dir / "tessary");
        host_test::install_boot_rom(dir / "rom" / "boot.bin");
        write_file(dir / "pad.bin", std::string(2048 * 40, '\0'));
        PlatProcessOptions o;
        o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(),
                  "--out",
                  (dir / "cdtime").string(),
                  "--exe",
                  "CDTIME.EXE=" + exe.string(),
                  "--file",
                  "PAD.BIN=" + (dir / "pad.bin").string()};
        PlatProcessResult r;
        plat_process_run(o, &r);
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::string error;
        auto elf =
            tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "cd_timing.elf").string(), error);
        ASSERT_TRUE(elf && elf->symbol("result")) << error;
        result_addr = *elf->symbol("result");
        game_head = "[game]\nname = \"Bring-up\"\nexe = \"" + exe.string() + "\"\n";
        for (const Field& f : kApplied)
            if (std::string(f.file) == "game.toml" && std::string(f.table) == "[game]")
                game_head += std::string(f.line) + "\n";
        game_head += "[recompiler]\nseeds = \"seeds.txt\"\n";
        fs::create_directories(dir / "cards");
    }

    RunOutcome run(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env) {
        RunOutcome out;
        PlatProcessOptions o;
        o.argv = {(dir / "tessary").string()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.working_dir = dir.path().string();
        o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                       {"TESSARY_BRINGUP_STATE", (dir / "state.txt").string()},
                       {"TESSARY_BRINGUP_RESULT", std::to_string(result_addr)}};
        o.extra_env.insert(o.extra_env.end(), env.begin(), env.end());
        o.timeout_ms = 120000;
        std::error_code ec;
        fs::remove(dir / "state.txt", ec);
        PlatProcessResult r;
        plat_process_run(o, &r);
        out.status = r.started && !r.timed_out ? r.exit_code : -1;
        out.output = r.output;
        out.state = host_test::read_key_values(dir / "state.txt");
        EXPECT_EQ(out.state["result0"], "0xCD71AE00") << out.output;
        EXPECT_EQ(out.state["result3"], "0x00000000") << "a command or sector of the program failed";
        out.plain_cycles = 8 * int64_t(std::stoul(out.state["result1"], nullptr, 16));
        out.route_cycles = 8 * int64_t(std::stoul(out.state["result2"], nullptr, 16));
        return out;
    }

    ScratchDir dir;
    uint32_t result_addr = 0;
    std::string game_head;
};

// The measured load time against the controller's timing rules; what the
// guest adds (commands, polling) stays far below one sector.
void expect_load_time(int64_t measured, int64_t expected, const char* what) {
    EXPECT_GE(measured, expected - 2048) << what;
    EXPECT_LE(measured, expected + 8192) << what;
}

TEST_F(BringUp, EveryFieldWhoseConsumerIsBuiltReachesTheSession) {
    write_file(dir / "game.toml", file_text("game.toml", game_head));
    write_file(dir / "settings.toml", file_text("settings.toml", ""));
    // No --game, --bios or --disc: the game description beside the program
    // and the settings' BIOS and disc are the run's.
    const RunOutcome r = run({"--headless"}, kWaitingSwitches);
    ASSERT_EQ(r.status, 0) << r.output;

    for (const Field& f : kApplied) {
        for (const std::string& kv : f.state) {
            const std::size_t eq = kv.find('=');
            const std::string key = kv.substr(0, eq);
            ASSERT_TRUE(r.state.count(key)) << key;
            EXPECT_EQ(r.state.at(key), kv.substr(eq + 1))
                << key << ": " << f.file << " " << f.table << " " << f.line;
        }
        for (const std::string& line : f.output)
            EXPECT_NE(r.output.find(line), std::string::npos) << f.file << " " << f.line << "\n" << r.output;
    }
    EXPECT_NE(r.output.find("tessary runtime: loading BIOS from " + (dir / "rom" / "boot.bin").string()),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.state.at("card1.path"), (dir / "cards" / "one.mcd").string());
    EXPECT_EQ(fs::file_size(dir / "cards" / "one.mcd"), 131072u);
    EXPECT_FALSE(fs::exists(dir / "cards" / "two.mcd"));
    EXPECT_TRUE(fs::is_directory(dir / "settings-cards"));

    // The warm route was followed: armed by the program's first Setloc,
    // matched by its second, 16 sectors delivered along it.
    const std::string& routes = r.state.at("cd.warm_routes");
    for (const char* part : {"\"configured\":1", "\"routes\":1", "\"arm_lba\":23", "\"route_entries\":2",
                             "\"rate\":8", "\"matches\":1", "\"mismatches\":0", "\"sectors\":16"})
        EXPECT_NE(routes.find(part), std::string::npos) << part << " in " << routes;

    // Double speed divided by 2 after the BIOS; the warm route at 8 sectors
    // per video frame.
    expect_load_time(r.plain_cycles, kFirstSectorDouble / 2 + (kSectors - 1) * (kSectorDouble / 2), "2x");
    expect_load_time(r.route_cycles, kSectors * (kVideoFrame / 8), "warm route");

    // Without config.ini the hotkeys are the built-in ones.
    EXPECT_EQ(r.state.at("keymap.Fullscreen"), "Alt+RETURN");
    EXPECT_EQ(r.state.at("keymap.Rewind"), "F8");
    EXPECT_EQ(r.state.at("keymap.OpenLauncher"), "Ctrl+L");
    // The audio path reads the host's master volume; the pause stack
    // refuses pushes through the netplay probe (none outside netplay).
    EXPECT_EQ(r.state.at("volume.hook"), "host");
    EXPECT_EQ(r.state.at("pause.push"), "1");
    // The mod runtime's commit stages are timed in the host's ring.
    EXPECT_EQ(r.state.at("mods.stage_timing"), "1");
    // The launcher lists and edits mods through the mod runtime's own table.
    EXPECT_EQ(r.state.at("mods.launcher_provider"), "1");
    EXPECT_EQ(r.state.at("mods.netplay_profile_services"), "1");
    // The Vulkan presenter copies the host's overlays over its frames.
    EXPECT_EQ(r.state.at("vk.present_services"), "1");
    // The mod runtime answers the core's hooks and sees every vblank.
    EXPECT_EQ(r.state.at("mods.entry_hooks"), "1");
    EXPECT_NE(r.state.at("mods.vblanks"), "0");
    // The disc reader asks the mod runtime for the plan's sectors.
    EXPECT_EQ(r.state.at("mods.disc_hooks"), "1");
    EXPECT_EQ(r.state.at("render_pass.hooks"), "1");
    EXPECT_EQ(r.state.at("mods.texture_packets"), "1");
    // Mods see the drive's disc: the session's disc is disc 1.
    EXPECT_EQ(r.state.at("mods.mounted_disc"), "1");
    // The built-in enhancement plugins are registered and reach the host's
    // load and disc speed setters.
    EXPECT_EQ(r.state.at("mods.builtin_setters"), "1");
    EXPECT_EQ(r.state.at("mods.builtins"), "1");
    EXPECT_EQ(r.state.at("mods.aspect_setters"), "1");
    EXPECT_EQ(r.state.at("mods.ironveil"), "1");

    // The GTE reads the machine's frame and store counters.
    EXPECT_NE(r.state.at("frames"), "0");
    EXPECT_EQ(r.state.at("gte.frame_count"), r.state.at("frames"));
    EXPECT_NE(r.state.at("last_store_pc"), "0x00000000");
    EXPECT_EQ(r.state.at("gte.last_store_pc"), r.state.at("last_store_pc"));
}

// Keys that each need a run of their own: the settings' video and
// controller keys (one over the defaults, with nothing else that could
// show the same), and the game description's keys that the settings
// replace in the run above. A window row runs with a hidden software
// window, where the players' input comes up.
struct OneRun {
    Field field;
    bool window = false;
};
const char* const kPlayers3To5Line =
    "tessary: settings.toml [controller] players 3 to 5 not used: two controller ports here, no multitap\n";
const std::vector<OneRun> kOneRunEach = {
    {{"settings.toml", "[video]", "renderer = \"software\"", {"video.renderer=0"}, {}}},
    {{"settings.toml", "[video]", "window_width = 1024", {"video.window_width=1024"}, {}}},
    // The player's internal resolution replaces the title's as the base of the run.
    {{"settings.toml", "[video]", "internal_resolution = \"3x\"", {"video.internal_res=-103"}, {}}},
    {{"settings.toml", "[video]", "fov_scale = 1.5", {"gte.fov=1000/1500"}, {}}},
    {{"settings.toml",
      "[video]",
      "auto_skip_fmv = true",
      {"video.auto_skip_fmv=0"},
      {"tessary: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"}}},
    {{"settings.toml",
      "[video]",
      "turbo_loads = true",
      {},
      {"tessary: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
       "Loading "
       "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n",
       "tessary: Turbo loads is mod-owned on PSX; ignoring the legacy value\n"}}},
    {{"settings.toml", "[video]", "fast_boot = true", {"bios.boot_skip=1"}, {}}},
    {{"settings.toml", "[video]", "bios_hle = false", {"bios.call_hle=0"}, {}}},
    {{"settings.toml", "[video]", "fullscreen = 2", {"video.fullscreen=2"}, {}}},
    {{"settings.toml", "[video]", "low_latency_input = false", {"pads.late=0"}, {}}, true},
    {{"settings.toml",
      "[video]",
      "render_thread = true",
      {"video.render_thread=1"},
      {"tessary: render thread requested but not started"}}},
    {{"settings.toml", "[video]", "present_thread = true", {"video.present_thread=1"}, {}}},
    {{"settings.toml",
      "[video]",
      "frame_generation = true",
      {"video.frame_generation=1"},
      {"tessary: Smooth motion (frame generation) needs the render thread; off\n"}}},
    {{"settings.toml", "[video]", "vsync = \"off\"", {"video.vsync=0"}, {}}},
    {{"settings.toml",
      "[video]",
      "frame_interpolation = true",
      {"video.frame_interpolation=0"},
      {"tessary: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"}}},
    {{"settings.toml",
      "[video]",
      "frame_interpolation_fps = 120",
      {"video.frame_interpolation_fps=0"},
      {"tessary: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"}}},
    {{"settings.toml",
      "[video]",
      "aspect_ratio = \"21:9\"",
      {"video.aspect=4:3"},
      {"tessary: widescreen is mod-owned on PSX; clamping display aspect 21:9 -> 4:3\n"}}},
    {{"settings.toml", "[video]", "adaptive_view = true", {"ws.adaptive_view=1"}, {}}},
    {{"settings.toml", "[controller]", "p1_device = \"none\"", {"pad1.connected=0"}, {}}},
    {{"settings.toml", "[controller]", "p2_device = \"keyboard\"", {"pad2.connected=1"}, {}}},
    {{"settings.toml", "[controller]", "p1_analog = false", {"pad1.analog=0"}, {}}},
    {{"settings.toml", "[controller]", "p2_analog = false\np2_device = \"keyboard\"", {"pad2.analog=0"}, {}}},
    {{"settings.toml", "[controller]", "p1_mode = \"digital\"", {"pad1.analog=0"}, {}}},
    {{"settings.toml",
      "[controller]",
      "p2_mode = \"digital\"\np2_device = \"keyboard\"",
      {"pad2.analog=0"},
      {}}},
    {{"settings.toml", "[controller]", "p1_deadzone = 2000", {"input.p1_deadzone=2000"}, {}}, true},
    {{"settings.toml", "[controller]", "p2_deadzone = 1500", {"input.p2_deadzone=1500"}, {}}, true},
    {{"settings.toml",
      "[controller]",
      "deadzone = 3000",
      {"input.deadzone=3000", "input.p2_deadzone=3000"},
      {}},
     true},
    {{"settings.toml", "[controller]", "p3_device = \"keyboard\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p4_device = \"keyboard\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p5_device = \"keyboard\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p3_analog = false", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p4_analog = false", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p5_analog = false", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p3_mode = \"digital\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p4_mode = \"digital\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p5_mode = \"digital\"", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p3_deadzone = 100", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p4_deadzone = 100", {}, {kPlayers3To5Line}}},
    {{"settings.toml", "[controller]", "p5_deadzone = 100", {}, {kPlayers3To5Line}}},
    {{"settings.toml",
      "[controller]",
      "multitap = true",
      {},
      {"tessary: settings.toml [controller] multitap = true not used: two controller ports here, no "
       "multitap\n"}}},
    {{"settings.toml", "[controller]", "multitap_analog = false", {"sio.multitap_analog=0"}, {}}},
    {{"settings.toml",
      "[controller]",
      "jogcon_force_feedback = true",
      {"jogcon.ffb=1"},
      {"tessary: EXPERIMENTAL JogCon wheel force feedback on (player setting)\n"}}},
    {{"game.toml", "[video]", "renderer = \"software\"", {"video.renderer=0"}, {}}},
    {{"game.toml", "[video]", "window_width = 1600", {"video.window_width=1600"}, {}}},
    {{"game.toml", "[video]", "vsync = \"off\"", {"video.vsync=0"}, {}}},
    {{"game.toml", "[video]", "present_thread = true", {"video.present_thread=1"}, {}}},
};

TEST_F(BringUp, KeysOneRunEach) {
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    const std::vector<std::pair<std::string, std::string>> window = {{"SDL_VIDEODRIVER", "dummy"},
                                                                     {"SDL_AUDIODRIVER", "dummy"}};
    for (const OneRun& row : kOneRunEach) {
        const Field& f = row.field;
        SCOPED_TRACE(std::string(f.file) + " " + f.table + " " + f.line);
        const std::string text = std::string(f.table) + "\n" + f.line + "\n";
        const bool game = std::string(f.file) == "game.toml";
        std::string game_text = game_head + (game ? text : "");
        if (row.window && !game) game_text += "[video]\nrenderer = \"software\"\n";
        write_file(dir / "game.toml", game_text);
        write_file(dir / "settings.toml", media + (game ? "" : text));
        const RunOutcome r = run({row.window ? "--hidden-window" : "--headless"},
                                 row.window ? window : std::vector<std::pair<std::string, std::string>>{});
        ASSERT_EQ(r.status, 0) << r.output;
        for (const std::string& kv : f.state) {
            const std::size_t eq = kv.find('=');
            ASSERT_TRUE(r.state.count(kv.substr(0, eq))) << kv;
            EXPECT_EQ(r.state.at(kv.substr(0, eq)), kv.substr(eq + 1)) << kv;
        }
        for (const std::string& line : f.output)
            EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    }
}

// The keys the readers take from a table, from their source: the string
// literals the reading function names as keys.
std::vector<std::string> keys_read_by(const char* source, const char* function) {
    const std::string text = read_file(fs::path(TESSARY_SOURCE_DIR) / source);
    const std::size_t at = text.find(function);
    EXPECT_NE(at, std::string::npos) << function << " in " << source;
    if (at == std::string::npos) return {};
    const std::size_t end = text.find("\n}\n", at);
    const std::string body = text.substr(at, end - at);
    std::vector<std::string> keys;
    static const std::regex key(
        R"re(\(t, "([a-z0-9_]+)"|t\.contains\("([a-z0-9_]+)"\)|analog\("([a-z0-9_]+)"|mode\("([a-z0-9_]+)"|std::tuple\{"([a-z0-9_]+)")re");
    for (std::sregex_iterator it(body.begin(), body.end(), key), e; it != e; ++it) {
        for (std::size_t g = 1; g < it->size(); ++g) {
            if (!(*it)[g].matched) continue;
            if (std::find(keys.begin(), keys.end(), (*it)[g].str()) == keys.end())
                keys.push_back((*it)[g].str());
        }
    }
    // The per-player key tables of the settings.
    if (body.find("kDevKeys[p]") != std::string::npos) {
        for (const auto* table :
             {TessaryV4::kDevKeys, TessaryV4::kAnalogKeys, TessaryV4::kModeKeys, TessaryV4::kDzKeys})
            for (int p = 0; p < TessaryV4::kSettingsPlayers; ++p) keys.push_back(table[p]);
    }
    return keys;
}

// Nothing the player writes in these tables is silently dropped: every key
// that the readers take from the game description's [video] and the
// settings' [video] and [controller] has a row above whose run shows its
// effect (a state, a line), or names the test that shows it.
TEST(BringUpKeys, EveryVideoAndControllerKeyHasAConsumerInARun) {
    std::set<std::string> tests;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) tests.insert(suite.GetTestInfo(j)->name());
    }
    std::vector<const Field*> shown;
    for (const Field& f : kApplied)
        if (!f.state.empty() || !f.output.empty()) shown.push_back(&f);
    for (const OneRun& r : kOneRunEach) shown.push_back(&r.field);
    for (const auto* list : {&kApplied, &kReachedInAWindow})
        for (const Field& f : *list)
            if (f.checked_by) {
                EXPECT_TRUE(tests.count(f.checked_by)) << f.line << ": no test " << f.checked_by;
                shown.push_back(&f);
            }
    const struct {
        const char* file;
        const char* table;
        const char* source;
        const char* function;
    } tables[] = {
        {"game.toml", "[video]", "runtime/config/runtime_block_video.cpp", "void read_video_table("},
        {"settings.toml", "[video]", "runtime/config/user_settings.cpp", "void read_video("},
        {"settings.toml", "[controller]", "runtime/config/user_settings.cpp", "void read_controller("},
    };
    for (const auto& t : tables) {
        const std::vector<std::string> keys = keys_read_by(t.source, t.function);
        EXPECT_GT(keys.size(), 10u) << t.function;
        for (const std::string& key : keys) {
            bool found = false;
            for (const Field* f : shown) {
                found = found || (std::string(f->file) == t.file && std::string(f->table) == t.table &&
                                  std::string(f->line).rfind(key + " = ", 0) == 0);
            }
            EXPECT_TRUE(found) << t.file << " " << t.table << " " << key
                               << " has no run that shows its effect";
        }
    }
}

// The environment's video overrides, read once as the session starts: each
// row is one variable with its value and what the OpenGL run shows for it.
// They are all set in the same run; the render and present threads that
// some of them shape run with it.
struct EnvRow {
    const char* name;
    const char* value;
    std::vector<std::string> state;
    std::vector<std::string> output;
};
const std::vector<EnvRow> kVideoEnvironment = {
    {"PSX_RENDER_THREAD",
     "1",
     {"video.render_thread=1"},
     {"tessary: render thread on (OpenGL, 3 frame(s) in flight)\n"}},
    {"PSX_RENDER_THREAD_FRAMES", "3", {"video.render_thread_frames=3"}, {}},
    {"PSX_PRESENT_THREAD", "1", {"video.present_thread=1"}, {"tessary: present thread on (2 slots)\n"}},
    {"PSX_PRESENT_THREAD_SLOTS", "2", {"video.present_thread_slots=2"}, {}},
    {"PSX_FRAME_GEN",
     "1",
     {"video.frame_generation=1", "fg.enabled=1"},
     {"tessary: Smooth motion (frame generation) on (render thread, from surplus only)\n"}},
    {"PSX_FRAME_GEN_METHOD", "reprojection", {"video.frame_generation_method=1", "fg.method=1"}, {}},
    {"PSX_SCANLINES", "1", {"video.scanlines=1"}, {}},
    {"PSX_SCANLINE_STRENGTH", "0.25", {"video.scanline_strength=0.25"}, {}},
    {"PSX_DITHERING", "2", {"gl.dithering=2"}, {}},
    {"PSX_ACCURATE_BLENDING", "0", {"gl.accurate_blending=0"}, {}},
    {"PSX_TEXTURE_FILTER", "1", {"video.texfilter=1"}, {}},
    {"PSX_TEXTURE_LOD", "1", {"gl.texture_lod=1"}, {}},
    {"PSX_ANISO", "8", {"gl.aniso=8"}, {}},
    {"PSX_PGXP_DEPTH", "1", {"gl.pgxp_depth=1"}, {}},
    {"PSX_PGXP_COLOR", "1", {"gl.pgxp_color_perspective=1"}, {}},
    {"PSX_PGXP_SEAM", "2", {"gl.pgxp_seam=2"}, {}},
    {"PSX_PGXP_DEPTH_THRESHOLD", "1024.5", {"gl.pgxp_depth_threshold=1024.5"}, {}},
    {"PSX_FMV_CHROMA", "1", {"video.fmv_chroma=1"}, {}},
    {"PSX_GL_TEXWIN_BATCH", "1", {"gl.texwin_batching=1"}, {}},
    {"PSX_SMOOTH_60FPS", "1", {"video.smooth_60fps=1"}, {}},
    {"PSX_GL_FORCE_CPU_PRESENT", "1", {"video.gl_fbo_present=0"}, {}},
};

// Values the start-up does not understand: the one line each, and the run
// goes on with what it had.
const std::vector<EnvRow> kVideoEnvironmentNotUnderstood = {
    {"PSX_FRAME_GEN_METHOD",
     "sideways",
     {"video.frame_generation_method=0"},
     {"tessary: PSX_FRAME_GEN_METHOD=sideways ignored (redraw|reprojection)\n"}},
    {"PSX_INTERNAL_RESOLUTION",
     "huge",
     {},
     {"tessary: PSX_INTERNAL_RESOLUTION=huge not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
      "display, or lines)\n"}},
    {"PSX_SUPERSAMPLE",
     "9",
     {"video.ss_milli=1000"},
     {"tessary: PSX_SUPERSAMPLE=9 not understood (1.0..4.0)\n"}},
    {"PSX_AA_MODE",
     "smaa",
     {"video.post_aa=0"},
     {"tessary: PSX_AA_MODE=smaa not understood (off, fxaa, fxaa_hq)\n"}},
    {"PSX_DYNRES_MIN",
     "tiny",
     {},
     {"tessary: PSX_DYNRES_MIN=tiny not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
      "lines)\n"}},
    {"PSX_SCANLINE_STRENGTH", "1.5", {"video.scanline_strength=0.5"}, {}},
    {"PSX_PRESENT_THREAD_SLOTS", "0", {"video.present_thread_slots=3"}, {}},
    {"PSX_RENDER_THREAD_FRAMES", "-4", {"video.render_thread_frames=2"}, {}},
};

void expect_rows(const std::vector<EnvRow>& rows, const std::map<std::string, std::string>& state,
                 const std::string& output) {
    for (const EnvRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.value);
        for (const std::string& kv : row.state) {
            const std::size_t eq = kv.find('=');
            ASSERT_TRUE(state.count(kv.substr(0, eq))) << kv;
            EXPECT_EQ(state.at(kv.substr(0, eq)), kv.substr(eq + 1)) << kv;
        }
        for (const std::string& line : row.output)
            EXPECT_NE(output.find(line), std::string::npos) << line << output;
    }
}

TEST_F(BringUp, VideoEnvironmentOverridesReachTheOpenGlSession) {
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\n");
    std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", x.display()},
                                                            {"SDL_VIDEODRIVER", "x11"},
                                                            {"SDL_AUDIODRIVER", "dummy"},
                                                            {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    for (const EnvRow& row : kVideoEnvironment) env.emplace_back(row.name, row.value);
    const RunOutcome r = run({"--hidden-window"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    expect_rows(kVideoEnvironment, r.state, r.output);
    EXPECT_EQ(r.output.find("OpenGL only"), std::string::npos) << r.output;
}

TEST_F(BringUp, VideoEnvironmentValuesNotUnderstoodAreNamedAndTheRunGoesOn) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    std::vector<std::pair<std::string, std::string>> env;
    for (const EnvRow& row : kVideoEnvironmentNotUnderstood) env.emplace_back(row.name, row.value);
    const RunOutcome r = run({"--headless"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    expect_rows(kVideoEnvironmentNotUnderstood, r.state, r.output);
}

// The launcher of a real run: its settings page follows the title's
// render-pipeline offer (the page differs with the offer on and off), and
// the player's rewind choice goes through the launcher's record and back
// into settings.toml as the launcher keeps it (120 snapshots are not one
// of its depths and read as 50; 40 frames is not one of its intervals and
// reads as 15).
TEST_F(BringUp, LauncherSettingsShowTheOffersAndKeepRewind) {
    host_test::Xvfb x("1280x720x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    std::string shots[2];
    for (int offer = 0; offer < 2; ++offer) {
        SCOPED_TRACE(offer);
        write_file(dir / "settings.toml", media + "[rewind]\nenabled = true\ndepth = 120\ninterval = 40\n");
        write_file(dir / "game.toml",
                   game_head + "[video]\noffer_render_pipeline = " + (offer ? "true" : "false") + "\n");
        const fs::path shot = dir / ("settings" + std::to_string(offer) + ".png");
        const auto r =
            host_test::run_program(dir.path(), {"--renderer", "opengl"},
                                   {{"DISPLAY", x.display()},
                                    {"SDL_VIDEODRIVER", "x11"},
                                    {"SDL_AUDIODRIVER", "dummy"},
                                    {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                    {"LNG_SCRIPT", "view:settings;wait:30;shot:" + shot.string() + ";quit"}});
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("tessary: launcher closed; exiting.\n"), std::string::npos) << r.output;
        shots[offer] = read_file(shot);
        EXPECT_FALSE(shots[offer].empty()) << r.output;
        const std::string saved = read_file(dir / "settings.toml");
        EXPECT_NE(saved.find("[rewind]\nenabled = true\ndepth = 50\ninterval = 15\n"), std::string::npos)
            << saved;
    }
    EXPECT_NE(shots[0], shots[1]) << "the settings page does not follow the render-pipeline offer";
}

// The launcher of a real run offers the game's languages with the player's
// choice among them, and keeps one stick dead zone for both players in its
// steps of five percent: closed untouched, it saves the language as it was
// and 12 percent as 10 for both.
TEST_F(BringUp, LauncherKeepsTheLanguageAndOneDeadZone) {
    host_test::Xvfb x("1280x720x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml",
               "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n[localization]\nlanguage = "
               "\"jp\"\n[controller]\np1_deadzone = 4000\np2_deadzone = 9830\n");
    write_file(dir / "game.toml", game_head +
                                      "[localization]\nlanguages = [{ code = \"en\", label = \"English\" }, "
                                      "{ code = \"jp\", label = \"Japanese\" }]\n");
    const auto r = host_test::run_program(dir.path(), {"--renderer", "software"},
                                          {{"DISPLAY", x.display()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                           {"LNG_SCRIPT", "view:settings;wait:30;quit"}});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: launcher closed; exiting.\n"), std::string::npos) << r.output;
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir / "settings.toml");
    EXPECT_EQ(saved.language, "jp") << read_file(dir / "settings.toml");
    EXPECT_EQ(saved.player_deadzone[0], 3276u);
    EXPECT_EQ(saved.player_deadzone[1], 3276u);
}

// The stereo settings of the environment reach the pair driver when the
// session starts: the shed policy clamped to its ranges, the pair budget
// and the second eye's checkpoint reuse.
TEST_F(BringUp, StereoShedSettingsComeFromTheEnvironment) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    const RunOutcome r = run({"--headless"}, {{"PSX_STEREO_SHED", "0"},
                                              {"PSX_STEREO_SHED_PROBE_MS", "abc"},
                                              {"PSX_STEREO_SHED_MAX_STREAK", "0x20"},
                                              {"PSX_STEREO_SHED_HYSTERESIS", "2"},
                                              {"PSX_STEREO_SHED_BUDGET_MS", "10"},
                                              {"PSX_STEREO_BASELINE", "0"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("stereo_shed.budget_ms"), "10.0");
    EXPECT_EQ(r.state.at("stereo.baseline"), "0");
    EXPECT_EQ(r.state.at("stereo_shed.enabled"), "0");
    EXPECT_EQ(r.state.at("stereo_shed.probe_ms"), "10.0");
    EXPECT_EQ(r.state.at("stereo_shed.max_streak"), "32");
    EXPECT_EQ(r.state.at("stereo_shed.hysteresis"), "1.00");
}

// The netplay diagnostic switches are read at bring-up: the JSON-lines
// file and its rate, the CD crumb range and arm span, the delay-sync
// fallback switch and the pad log.
TEST_F(BringUp, NetplayDiagnosticSwitchesComeFromTheEnvironment) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    const RunOutcome r = run({"--headless"}, {{"PSX_NET_DIAG", "1"},
                                              {"PSX_NET_DIAG_HZ", "100"},
                                              {"PSX_RB_CD_BISECT", "20-40"},
                                              {"PSX_RB_CD_BISECT_ARM", "7"},
                                              {"PSX_NET_STARVATION_DIAG", "1"},
                                              {"PSX_RB_PAD_LOG", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("netdiag.file"), "1");
    EXPECT_EQ(r.state.at("netdiag.interval_ms"), "33");
    EXPECT_EQ(r.state.at("netdiag.cd_bisect"), "20..40+7");
    EXPECT_EQ(r.state.at("netdiag.delay_sync"), "1");
    EXPECT_EQ(r.state.at("netdiag.pad"), "1");
    EXPECT_NE(r.output.find("tessary: rb CD bisect ON sim=20..40 +arm=7"), std::string::npos) << r.output;
}

// The determinism self-check starts with the session: its span and
// interval clamped to their ranges.
TEST_F(BringUp, SelfcheckSettingsComeFromTheEnvironment) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    const RunOutcome r = run(
        {"--headless"},
        {{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "200"}, {"PSX_RB_SELFCHECK_INTERVAL", "10"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("selfcheck.enabled"), "1");
    EXPECT_EQ(r.state.at("selfcheck.span"), "120");
    EXPECT_EQ(r.state.at("selfcheck.interval"), "120");
}

// Media keyframes are switched off and the snapshot spacing during media
// set from the environment at bring-up.
TEST_F(BringUp, MediaKeyframeSwitchesComeFromTheEnvironment) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    RunOutcome r = run({"--headless"}, {{"PSX_NET_FMV_MEDIA_KF", "0"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("netmedia.kf"), "0");
    EXPECT_EQ(r.state.at("netmedia.snap_interval"), "4");
    r = run({"--headless"}, {{"PSX_NET_FMV_SNAP_INTERVAL", "3"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("netmedia.kf"), "1");
    EXPECT_EQ(r.state.at("netmedia.snap_interval"), "3");
}

// The render-pass settings of the environment are read when the session
// starts: a watchdog limit in range, a budget share and verification.
TEST_F(BringUp, RenderPassSettingsComeFromTheEnvironment) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    const RunOutcome r = run({"--headless"}, {{"PSX_RENDER_PASS_WATCHDOG", "5000"},
                                              {"PSX_RENDER_PASS_BUDGET", "50"},
                                              {"PSX_RENDER_PASS_VERIFY", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("render_pass.watchdog"), "5000");
    EXPECT_EQ(r.state.at("render_pass.budget"), "50");
    EXPECT_EQ(r.state.at("render_pass.verify"), "1");
    EXPECT_NE(r.output.find("render pass watchdog lowered to 5000 guest cycles"), std::string::npos)
        << r.output;
}

// The precise-geometry switches of the game description arm the session,
// the environment adds precise culling, and the GTE feeds PGXP.
TEST_F(BringUp, PrecisionSettingsArmTheSession) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[video]\ngeometry_correction = true\npgxp_cpu_mode = true\n");
    const RunOutcome r = run({"--headless"}, {{"PSX_PGXP_CULLING", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("pgxp.enabled"), "1");
    EXPECT_EQ(r.state.at("pgxp.cpu_mode"), "1");
    EXPECT_EQ(r.state.at("pgxp.culling"), "1");
    EXPECT_EQ(r.state.at("pgxp.tolerance"), "0.5");
    EXPECT_EQ(r.state.at("pgxp.position_fallback"), "1");
    EXPECT_EQ(r.state.at("pgxp.gte_hooks"), "1");
    EXPECT_EQ(r.state.at("pgxp.geometry_correction"), "1");
    EXPECT_NE(
        r.output.find("tessary: geometry correction on, perspective texturing off, precise culling (needs "
                      "an internal resolution of 2x or more to be visible)\n"),
        std::string::npos)
        << r.output;

    // The PGXP tuning of the description, and its switches set aside while
    // only a mod may turn precise geometry on.
    write_file(dir / "game.toml", game_head +
                                      "[video]\ngeometry_correction = true\nperspective_texturing = true\n"
                                      "pgxp_cpu_mode = true\npgxp_mod_only = true\npgxp_tolerance = 1.0\n"
                                      "pgxp_position_fallback = false\npgxp_preserve_projection = true\n");
    const RunOutcome only = run({"--headless"}, {});
    ASSERT_EQ(only.status, 0) << only.output;
    EXPECT_NE(only.output.find("tessary: geometry correction off, perspective texturing off\n"),
              std::string::npos)
        << only.output;
    EXPECT_EQ(only.state.at("pgxp.cpu_mode"), "0");
    EXPECT_EQ(only.state.at("pgxp.tolerance"), "1");
    EXPECT_EQ(only.state.at("pgxp.position_fallback"), "0");
    EXPECT_EQ(only.state.at("pgxp.preserve_projection"), "1");
}

// The shadow-comparison switches of the environment reach the overlay
// loader, and the DMA controller reports its transfers to the capture.
TEST_F(BringUp, OverlayShadowSwitchesAndCaptureHooks) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[runtime]\noverlay_cache = true\n");
    const RunOutcome r =
        run({"--headless"}, {{"PSX_OVERLAY_DIFF", "1"}, {"PSX_OVERLAY_DIFF_ADDR", "0x80030000"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("overlay.active"), "1");
    EXPECT_EQ(r.state.at("overlay.diff"), "1");
    EXPECT_EQ(r.state.at("overlay.diff_addr"), "0x80030000");
    EXPECT_EQ(r.state.at("overlay.capture_hooks"), "1");
}

// The overlay worker's environment switches: the capture store path, the
// command override with its working folder and back end, and the switch
// that turns the background compiler off ("0..." does not).
TEST_F(BringUp, OverlayWorkerEnvironmentSwitches) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[runtime]\noverlay_cache = true\n");
    const std::string store = (dir / "caps" / "store.json").string();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"PSX_OVERLAY_CAPTURES", store},
        {"PSX_OVERLAY_AUTOCOMPILE_CMD", "true"},
        {"PSX_OVERLAY_AUTOCOMPILE_CWD", dir.path().string()},
        {"PSX_OVERLAY_BACKEND", "gcc"},
        {"PSX_OVERLAY_AUTOCOMPILE_OFF", "0"}};
    const RunOutcome on = run({"--headless"}, env);
    ASSERT_EQ(on.status, 0) << on.output;
    const std::string enabled =
        "tessary: overlay autocompile enabled (gcc); cache=" + (dir / "cache").string() +
        "; captures=" + store;
    for (const std::string& line :
         {"tessary: additive overlay capture store = " + store + " (+ .d history)",
          std::string("tessary: overlay autocompile command overridden by environment"), enabled})
        EXPECT_NE(on.output.find(line), std::string::npos) << line << "\n" << on.output;
    EXPECT_EQ(on.state.at("autocapture.enabled"), "1");
    EXPECT_TRUE(fs::is_directory(dir / "caps")) << "the store's folder is made at start-up";

    // Off, with per-game stores under a root in place of the store path.
    std::vector<std::pair<std::string, std::string>> off = env;
    off.front() = {"PSX_OVERLAY_CAPTURE_ROOT", (dir / "roots").string()};
    off.back().second = "1";
    const RunOutcome r = run({"--headless"}, off);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: overlay autocompile disabled by environment"), std::string::npos)
        << r.output;
    const std::string rooted = (dir / "roots" / "SLUS-99999" / "overlay_captures.json").string();
    EXPECT_NE(r.output.find("tessary: additive overlay capture store = " + rooted), std::string::npos)
        << r.output;
    EXPECT_EQ(r.state.at("autocapture.enabled"), "0");
}

// The disc speed the game description names and its instant budget set the
// load time of the game's reads; the BIOS boot always reads at normal speed.
TEST_F(BringUp, DiscSpeedAndInstantBudgetSetTheLoadTime) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    struct Case {
        const char* runtime;
        int64_t cycles;
        const char* line;  // nullptr: no disc speed line
    } cases[] = {
        {"", kFirstSectorDouble + (kSectors - 1) * kSectorDouble, nullptr},
        {"disc_speed = \"4x\"\n", kFirstSectorDouble / 4 + (kSectors - 1) * (kSectorDouble / 4),
         "tessary: disc speed divisor=4 (applied post-BIOS, instant budget 32/frame)"},
        {"disc_speed = \"instant\"\ninstant_max_per_frame = 64\n", kSectors * (kVideoFrame / 64),
         "tessary: disc speed divisor=0 (applied post-BIOS, instant budget 64/frame)"},
        {"disc_speed = \"8x\"\n", kFirstSectorDouble + (kSectors - 1) * kSectorDouble, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime);
        write_file(dir / "game.toml", game_head + "[runtime]\n" + c.runtime);
        const RunOutcome r = run({"--headless"}, {});
        ASSERT_EQ(r.status, 0) << r.output;
        expect_load_time(r.plain_cycles, c.cycles, c.runtime);
        // Without a route the second read times like the first.
        expect_load_time(r.route_cycles, c.cycles, c.runtime);
        if (c.line)
            EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        else
            EXPECT_EQ(r.output.find("disc speed divisor="), std::string::npos) << r.output;
    }
}

// The sidecar files beside the program: disc.cfg names the remembered disc
// (relative to the program's folder); a build that runs only its built-in
// BIOS uses the image beside it and never reads bios.cfg.
TEST_F(BringUp, RememberedDiscAndTheBuiltInBios) {
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    write_file(dir / "game.toml", game_head);
    write_file(dir / "disc.cfg", "cdtime.cue\n");
    write_file(dir / "bios.cfg", "pad.bin\n");
    // Without [widescreen] keys, the environment alone makes every frame a
    // game frame.
    const RunOutcome r = run({"--headless"}, {{"PSX_WS_FORCE_2D", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("ws.game_mode"), "1");
    EXPECT_EQ(r.state.at("ws.full_2d"), "0");
    EXPECT_NE(r.output.find("tessary runtime: loading BIOS from " + (dir / "bios" / "openbios.bin").string()),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("BIOS Mismatch"), std::string::npos) << r.output;
    EXPECT_EQ(r.state.at("game.started"), "1");
}

// The game's own options beside the game description are armed at start-up
// with the serial's file in the writable-state folder, and the exit writer
// publishes the guest's values over the remembered ones.
TEST_F(BringUp, GameOptionsBesideTheDescriptionAreArmedAndWrittenAtExit) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game_options.toml",
               "[[option]]\nname = \"volume\"\naddr = \"0x80010000\"\nsize = 1\nmax = 10\n");
    write_file(dir / "SLUS-99999.options", "volume=5\n");
    const RunOutcome r = run({"--headless"}, {});
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path file = dir / "SLUS-99999.options";
    EXPECT_NE(r.output.find("tessary: game options persistence armed (1 field(s)) -> " + file.string()),
              std::string::npos)
        << r.output;
    std::ifstream in(file);
    std::string first, version;
    std::getline(in, first);
    std::getline(in, version);
    EXPECT_EQ(first, "# Persistent game options (issue #5). Written by the runtime on exit.");
    EXPECT_EQ(version, "format_version=1");
}

// A game description that refuses the built-in BIOS: with no BIOS of the
// player's the run asks for one (a headless run only says which option to
// pass) and ends.
TEST_F(BringUp, OpenBiosRefusedAsksForThePlayersBios) {
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    write_file(dir / "game.toml", game_head + "[runtime]\nopenbios = false\n");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n");
    const auto r = host_test::run_program(dir.path(), {"--headless"});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string line :
         {"Bring-up \xE2\x80\x94 PlayStation BIOS needed: Bring-up requires a PlayStation BIOS.\n\nStep 1 of "
          "2 "
          "\xE2\x80\x94 PlayStation BIOS\n\nIn the next window, select your PlayStation BIOS dump. This "
          "build "
          "requires the exact image it was compiled from: OPENBIOS (512 KB). Usually named .BIN and exactly "
          "512 "
          "KB.",
          "tessary: headless \xE2\x80\x94 cannot prompt for 'Bring-up \xE2\x80\x94 Step 1 of 2: select "
          "PlayStation BIOS (OPENBIOS (512 KB))'.\n  Supply it on the command line:  --bios <path>",
          "tessary: no BIOS selected; exiting.\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

// The netplay start record of a real run: its defaults, the environment
// over them and the command line over both. The record's listen port is
// held here, so the start fails naming the record's seat and addresses,
// and the run ends without playing offline.
TEST_F(BringUp, NetplayStartRecordFromTheEnvironmentAndTheCommandLine) {
    // Netplay takes only the disc a game id names; the test disc has none.
    std::string game = game_head;
    game.erase(game.find("id = \"SLUS-99999\"\n"), 19);
    write_file(dir / "game.toml", game);
    write_file(dir / "settings.toml", "[bios]\npath = \"rom/boot.bin\"\n");
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(7001);
    if (bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(held);
        GTEST_SKIP() << "loopback port 7001 is in use";
    }
    PlatProcessOptions o;
    o.argv = {(dir / "tessary").string(),
              "--headless",
              "--disc",
              (dir / "cdtime.cue").string(),
              "--net-slot",
              "1",
              "--net-bind",
              "127.0.0.1:7001"};
    o.working_dir = dir.path().string();
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                   {"TESSARY_BRINGUP_STATE", (dir / "state.txt").string()},
                   {"PSX_NETPLAY", "1"},
                   {"PSX_NET_SLOT", "0"},
                   {"PSX_NET_SLOTS", "3"},
                   {"PSX_NET_DELAY", "6"},
                   {"PSX_NET_MODE", "rb"},
                   {"PSX_NET_TRANSPORT", "lan"},
                   {"PSX_NET_SESSION_ID", "4242"},
                   {"PSX_NET_BIND", "0.0.0.0:9999"},
                   {"PSX_NET_PEER", "127.0.0.1:7002"}};
    o.timeout_ms = 120000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    close(held);
    ASSERT_TRUE(r.started && !r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(
                  "tessary: netplay start failed (-3) \xE2\x80\x94 Netplay could not open UDP port 7001 on "
                  "127.0.0.1 (system error 98). Another program or the operating system holds that port. "
                  "Choose another port and start again. [system: Address already in use] (slot=1 "
                  "bind=127.0.0.1:7001 peer=127.0.0.1:7002)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("tessary runtime: executing from"), std::string::npos);
    const std::map<std::string, std::string> state = host_test::read_key_values(dir / "state.txt");
    const std::pair<const char*, const char*> want[] = {
        {"net.enabled", "1"},
        {"net.slot", "1"},
        // Three seats asked for without a spectating host: the start opens two.
        {"net.seats", "2"},
        {"net.delay", "6"},
        {"net.mode", "1"},
        {"net.transport", "2"},
        {"net.session_id", "4242"},
        {"net.bind", "127.0.0.1:7001"},
        {"net.peer", "127.0.0.1:7002"},
        {"net.rb_hooks", "1"},
        {"net.rb_overlay_freeze", "1"},
    };
    for (const auto& [key, value] : want) {
        ASSERT_TRUE(state.count(key)) << key << "\n" << r.output;
        EXPECT_EQ(state.at(key), value) << key;
    }
}

// A load staged at start with the load trace on: the digests are printed
// before the load is applied (here the slot file is missing, so the load
// then fails and the run goes on), with the SPU digest over its registers
// only when asked.
TEST_F(BringUp, LoadTraceAndSpuDigestSwitchesReachTheStateLoader) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const RunOutcome r =
        run({"--headless"},
            {{"PSX_LOAD_SLOT", "3"}, {"PSX_NETPLAY_LOAD_TRACE", "1"}, {"PSX_RB_SPU_DIG_REGS_ONLY", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    const size_t trace =
        r.output.find("savestate: load_trace gen=1 stage=before_apply source=file slot=3 sim=0 pc=");
    ASSERT_NE(trace, std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" ram=", trace), std::string::npos);
    EXPECT_NE(r.output.find("savestate: LOAD FAILED slot 4 ", trace), std::string::npos) << r.output;
    EXPECT_NE(
        r.output.find("tessary: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU "
                      "RAM in spu/aux)"),
        std::string::npos)
        << r.output;
}

// The diagnostics the environment arms at start: the parity trace with its
// watch list (an empty item skipped), the device trace with it, and the
// guest cycle profile's period; the freeze watchdog runs during the game,
// leaves its heartbeat and is joined at the end. The frame trace takes its
// switch and capacity (100 rounds up to 128), and every vblank leaves a
// frame stamp.
TEST_F(BringUp, DiagnosticsArmedFromTheEnvironmentAndTheWatchdogHeartbeat) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const RunOutcome r = run({"--headless"}, {{"PSX_PARITY_TRACE", "1"},
                                              {"PSX_PARITY_TCB", "0"},
                                              {"PSX_PARITY_WATCH", "0x80010000,,0x80010010"},
                                              {"PSX_GCP_PERIOD", "0x800"},
                                              {"PSX_FRAME_TRACE", "1"},
                                              {"PSX_FRAME_TRACE_CAP", "100"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: parity trace ARMED tcb=0x00000000 trigger=0x800CD3F8 (2 watch)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("tessary: device-event trace ARMED"), std::string::npos) << r.output;
    EXPECT_EQ(r.state.at("parity.armed"), "1");
    EXPECT_EQ(r.state.at("parity.watches"), "2");
    EXPECT_EQ(r.state.at("devtrace.armed"), "1");
    // Every vblank is a device event.
    EXPECT_NE(r.state.at("devtrace.total"), "0");
    EXPECT_EQ(r.state.at("gcp.period"), "2048");
    EXPECT_NE(r.state.at("gcp.total"), "0");
    EXPECT_EQ(r.state.at("watchdog.running"), "0");
    EXPECT_EQ(r.state.at("frametrace.enabled"), "1");
    EXPECT_EQ(r.state.at("frametrace.capacity"), "128");
    EXPECT_NE(r.state.at("framestamps"), "0");
    const std::string heartbeat = read_file(dir / "psx_freeze_heartbeat.json");
    EXPECT_NE(heartbeat.find("\"backend\":\"psx-runtime\""), std::string::npos) << heartbeat.substr(0, 300);
    EXPECT_FALSE(fs::exists(dir / "psx_freeze_heartbeat.json.tmp"));
}

// The CD-ROM flight recorder in a real run: the guest's reads leave trace
// entries and timing records, and the debug server reaches the host's disc
// tray. With PSX_CD_DMA_TRACE every DMA word joins the trace: the same run
// then traces whole sectors' worth (512 words of a 2,048-byte sector) more.
TEST_F(BringUp, CdromDiagnosticsFollowTheRunAndTheDmaTraceSwitch) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const RunOutcome off = run({"--headless"}, {{"PSX_CD_DMA_TRACE", "0"}});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_NE(off.state.at("cdtiming.total"), "0");
    EXPECT_EQ(off.state.at("debug.tray"), "1");
    const RunOutcome on = run({"--headless"}, {{"PSX_CD_DMA_TRACE", "1"}});
    ASSERT_EQ(on.status, 0) << on.output;
    const long long traced_off = std::stoll(off.state.at("cdtrace.total"));
    const long long traced_on = std::stoll(on.state.at("cdtrace.total"));
    EXPECT_GT(traced_off, 0);
    EXPECT_GT(traced_on, traced_off);
    EXPECT_EQ((traced_on - traced_off) % 512, 0) << traced_on << " vs " << traced_off;
    EXPECT_EQ(on.state.at("cdtiming.total"), off.state.at("cdtiming.total"));
}

// A debug port starts the debug server at bring-up: the server takes its
// extra boot write-trace ranges from the environment as it starts, and its
// traces observe the guest's stores and register writes from then on;
// without the port nothing observes them.
TEST_F(BringUp, DebugServerTakesBootWriteRangesFromTheEnvironment) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    const std::string port = std::to_string(ntohs(addr.sin_port));
    const RunOutcome r =
        run({"--headless", "--debug-port", port}, {{"PSX_WTRACE_BOOT_RANGES", "1000-2000, 3000-4000"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: debug server LISTENING on 127.0.0.1:" + port), std::string::npos)
        << r.output;
    EXPECT_EQ(r.state.at("wtrace.env_ranges"), "2");
    EXPECT_EQ(r.state.at("wtrace.boot_ranges"), "3");
    EXPECT_EQ(r.state.at("debug.stores_observed"), "1");
    EXPECT_GT(std::stoll(r.state.at("wtrace.all_total")), 0);
    EXPECT_GT(std::stoll(r.state.at("mmio.write_total")), 0);
    const RunOutcome off = run({"--headless"}, {});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.state.at("debug.stores_observed"), "0");
    EXPECT_EQ(off.state.at("wtrace.all_total"), "0");
}

// The rewind switches reach the ring set up with the save states: the
// interval, movie interval and depth snapped and clamped as the start-up
// line shows.
TEST_F(BringUp, RewindSwitchesShapeTheRing) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const RunOutcome r = run({"--headless"}, {{"PSX_REWIND", "1"},
                                              {"PSX_REWIND_INTERVAL", "10"},
                                              {"PSX_REWIND_DEPTH", "2"},
                                              {"PSX_REWIND_FMV_INTERVAL", "0"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(
        r.output.find("tessary: rewind on (interval=8 fmv=1 depth=50 ~6.7s) \xE2\x80\x94 F8 / View / L3\n"),
        std::string::npos)
        << r.output;
    const RunOutcome off = run({"--headless"}, {{"PSX_REWIND", "0"}});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.output.find("tessary: rewind on"), std::string::npos);
}

// The texture pack folder of the environment becomes the HD texture
// session with replacements on; a plain folder opens as the layout pack
// and gets its replacements and dumps folders.
TEST_F(BringUp, TexturePackFolderFromTheEnvironmentStartsTheSession) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const fs::path pack = dir / "pack";
    fs::create_directories(pack);
    const RunOutcome r = run({"--headless"}, {{"TESSARY_HD_TEXTURE_ROOT", pack.string()}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("hd.root"), pack.string());
    EXPECT_EQ(r.state.at("hd.format"), "2");
    EXPECT_EQ(r.state.at("hd.replacements"), "1");
    EXPECT_TRUE(fs::is_directory(pack / "replacements"));
    EXPECT_NE(r.output.find("tessary: texture pack '" + pack.string() +
                            "': 0 replacements, 0 ambiguous, 0 ignored\n"),
              std::string::npos)
        << r.output;
    const RunOutcome off = run({"--headless"}, {});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.state.at("hd.format"), "0");
}

// Netplay's admit-stall time-out, timing counters and hash-confirmed
// mispredict promotion are what the environment asks for (the stall only
// within its range), and the rumble
// trace runs even headless.
TEST_F(BringUp, NetplayAndRumbleSwitchesFromTheEnvironment) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const RunOutcome r = run({"--headless"}, {{"PSX_NET_ADMIT_STALL_MS", "2000"},
                                              {"PSX_NETPLAY_TIMING", "1"},
                                              {"PSX_RUMBLE_TRACE", "1"},
                                              {"PSX_RB_HC_SILENT", "0"},
                                              {"PSX_RB_SPU_PARTS", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("net.admit_stall_ms"), "2000");
    EXPECT_EQ(r.state.at("net.hc_silent"), "0");
    EXPECT_EQ(r.state.at("net.spu_parts"), "1");
    EXPECT_EQ(r.state.at("net.timing"), "1");
    EXPECT_EQ(r.state.at("net.content_negotiation"), "0");
    const std::string trace = "tessary rumble: slot=1 small=0 large=0 host=none\n";
    const std::size_t at = r.output.find(trace);
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(trace, at + 1), std::string::npos) << "printed only when it changes";

    const RunOutcome off =
        run({"--headless"}, {{"PSX_NET_ADMIT_STALL_MS", "700000"}, {"PSX_NETPLAY_TIMING", "0"}});
    ASSERT_EQ(off.status, 0) << off.output;
    EXPECT_EQ(off.state.at("net.admit_stall_ms"), "20000");
    EXPECT_EQ(off.state.at("net.timing"), "0");
    EXPECT_EQ(off.state.at("net.hc_silent"), "1");  // on unless asked off
    EXPECT_EQ(off.state.at("net.spu_parts"), "0");
    EXPECT_EQ(off.output.find("tessary rumble:"), std::string::npos);
}

// In a window the OpenGL renderer comes up with the scale the game asks
// for, within the size limit, memory budget and window-mode choice the
// environment sets, takes the HD texture cache's budget (clamped to its
// least), presents through OpenGL, asks for the playback device the
// settings name, and the session ends normally.
TEST_F(BringUp, OpenGlLimitsFromTheEnvironmentShapeTheInternalScale) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml",
               "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n[audio]\ndevice = \"Bring-up "
               "Speakers\"\n");
    write_file(dir / "game.toml",
               game_head + "[video]\nrenderer = \"opengl\"\nsupersampling = 8\npgxp_seam = \"wide\"\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                   {"PSX_GL_MAX_DIM", "4096"},
                                                   {"PSX_GL_VRAM_BUDGET_MB", "40"},
                                                   {"PSX_GL_HIRES_WINDOW", "0"},
                                                   {"PSX_HD_GL_CACHE_MIB", "10"}});
    ASSERT_EQ(r.status, 0) << r.output;
    // 4096 pixels allow 4x; 40 MiB allow 3x (36 MiB of colour and depth).
    for (const char* line :
         {"tessary: renderer = opengl (opengl)\n", "tessary: OpenGL context created (",
          "tessary: GL internal scale 8x clamped to 3x (texture limit memory budget ; GPU max texture 4096, "
          "budget 40 MiB)\n",
          "tessary: GL GPU pipeline ready (internal scale 3x, mask-bit stencil, texture window, GPU "
          "copy/upload)\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.state.at("video.scale"), "8");  // the game's request
    EXPECT_EQ(r.state.at("gl.hd_cache_mib"), "64");
    EXPECT_EQ(r.state.at("gl.pgxp_seam"), "2");
    // The chosen playback device is asked for; the dummy driver has only its
    // default device, which plays instead.
    EXPECT_EQ(r.state.at("audio.device"), "Bring-up Speakers");
    EXPECT_NE(r.output.find("audio device \"Bring-up Speakers\" could not be opened"), std::string::npos)
        << r.output;
    // The program never switches its display on: the OpenGL present shows
    // one black frame for that spell, and nothing else.
    EXPECT_EQ(r.state.at("gl.present_swaps"), "1");
    EXPECT_EQ(r.state.at("gl.present_kinds"), "0x8");
}

// A game of two discs on the OpenGL renderer: the drive holds both, the
// runtime disc menu is made for them and the built-in in-game menu attaches
// to the window; PSX_OVERLAY=0 keeps that menu off.
TEST_F(BringUp, TwoDiscGameGetsTheInGameMenuUnlessSwitchedOff) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    fs::copy_file(dir / "cdtime.cue", dir / "cdtime2.cue");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    std::string head = game_head;
    head.insert(head.find("[recompiler]"), "discs = [\"cdtime.cue\", \"cdtime2.cue\"]\n");
    write_file(dir / "game.toml", head + "[video]\nrenderer = \"opengl\"\n");
    for (const char* overlay : {"1", "0"}) {
        SCOPED_TRACE(overlay);
        const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                       {"SDL_VIDEODRIVER", "x11"},
                                                       {"SDL_AUDIODRIVER", "dummy"},
                                                       {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                       {"PSX_OVERLAY", overlay}});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.state.at("tray.discs"), "2");
        EXPECT_EQ(r.state.at("runtime_menu"), "1");
        const bool ready = r.output.find("tessary: in-game menu ready (loom-kit)\n") != std::string::npos;
        EXPECT_EQ(ready, overlay[0] == '1') << r.output;
    }
}

// Dynamic resolution asked for on an OpenGL session: the renderer's scale
// becomes the ceiling and the 720-line minimum the floor; the anti-aliasing
// mode reaches the renderer.
TEST_F(BringUp, OpenGlDynamicResolutionIsSetUpOnTheRenderer) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\nsupersampling = 4\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                   {"PSX_GL_HIRES_WINDOW", "0"},
                                                   {"PSX_DYNRES", "1"},
                                                   {"PSX_DYNRES_MIN", "720"},
                                                   {"PSX_AA_MODE", "fxaa_hq"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("gl.post_aa"), "2");
    EXPECT_NE(r.output.find("tessary: dynamic resolution on: 3x..4x (720..960 lines)\n"), std::string::npos)
        << r.output;
}

// Frame interpolation asked for by the environment reaches the OpenGL
// renderer when its context comes up: 120 presents a second from the
// guest's NTSC rate.
TEST_F(BringUp, OpenGlFrameInterpolationIsSetUpOnTheRenderer) {
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                   {"PSX_FRAME_INTERPOLATION", "1"},
                                                   {"PSX_FRAME_INTERPOLATION_FPS", "120"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: GL temporal frame blending enabled: 120.0 presents/s from 59.940 guest "
                            "frames/s on the render thread (linear blend; no motion vectors)\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.state.at("gl.interp"), "1");
    EXPECT_EQ(r.state.at("gl.interp_target"), "120.0");
}

// The bloom strength and the user preset of [video] reach the OpenGL
// renderer; PSX_BLOOM replaces the strength and PSX_POST_SHADER the preset.
TEST_F(BringUp, OpenGlPostEffectsReachTheRenderer) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    fs::create_directories(dir / "fx");
    write_file(dir / "fx" / "tint.pfx", "pfx 1\npass tint\n  shader tint.glsl\n  input u_tex source\n");
    write_file(dir / "fx" / "tint.glsl", "void main() { o = vec4(texture(u_tex, v_uv).rgb * 0.5, 1.0); }\n");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    const std::string preset = (dir / "fx" / "tint.pfx").string();
    write_file(dir / "game.toml",
               game_head + "[video]\nrenderer = \"opengl\"\nbloom = 0.5\npost_shader = \"" + preset + "\"\n");
    const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", x.display()},
                                                                  {"SDL_VIDEODRIVER", "x11"},
                                                                  {"SDL_AUDIODRIVER", "dummy"},
                                                                  {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    const RunOutcome r = run({"--hidden-window"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("gl.bloom"), "0.5");
    EXPECT_EQ(r.state.at("gl.post_shader_loaded"), "1");
    EXPECT_NE(r.output.find("tessary: post shader '" + preset + "' (1 passes)\n"), std::string::npos)
        << r.output;

    auto with = env;
    with.push_back({"PSX_BLOOM", "1.5"});
    with.push_back({"PSX_POST_SHADER", "missing.pfx"});
    with.push_back({"XDG_DATA_HOME", (dir / "data").string()});
    const RunOutcome e = run({"--hidden-window"}, with);
    ASSERT_EQ(e.status, 0) << e.output;
    EXPECT_EQ(e.state.at("gl.bloom"), "1.5");
    EXPECT_EQ(e.state.at("gl.post_shader_loaded"), "0");
    const std::string missing = (dir / "data" / "tessary" / "presets" / "missing.pfx").string();
    EXPECT_NE(e.output.find("tessary: post effect 'missing.pfx' not loaded: cannot open '" + missing + "'\n"),
              std::string::npos)
        << e.output;
}

// Where the full VRAM cannot have the requested scale, the session draws
// in the high-resolution window mode at that scale and ends normally.
TEST_F(BringUp, OpenGlHighResolutionWindowModeWhenTheFullSurfaceDoesNotFit) {
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\nsupersampling = 8\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                   {"PSX_GL_MAX_DIM", "4096"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: GL GPU pipeline ready (internal scale 8x windowed, "),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("clamped"), std::string::npos) << r.output;
    EXPECT_EQ(r.state.at("gl.present_swaps"), "1");
}

// With the render thread asked for, the OpenGL session starts it on the
// first vblank, marks a frame boundary every vblank and ends normally.
TEST_F(BringUp, OpenGlRenderThreadStartsOnTheFirstVblank) {
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    write_file(dir / "settings.toml", media + "[video]\nrender_thread = true\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: render thread on (OpenGL, 2 frame(s) in flight)\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.state.at("video.render_thread"), "1");
    EXPECT_NE(r.state.at("gl.rt_frames"), "0");
}

// Frame generation asked for with the render thread running: it is switched
// on with the configured method, PSX_FRAME_GEN_FORCE forces it, and the run
// ends normally.
TEST_F(BringUp, OpenGlFrameGenerationRunsOnTheRenderThread) {
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    write_file(dir / "settings.toml", media + "[video]\nrender_thread = true\nframe_generation = true\n");
    write_file(dir / "game.toml",
               game_head + "[video]\nrenderer = \"opengl\"\nframe_generation_method = \"reprojection\"\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                   {"PSX_FG_MAX_UNPLACED", "0.25"},
                                                   {"PSX_RP_DEBUG", "2"},
                                                   {"PSX_RP_NOPREV", "1"},
                                                   {"PSX_FRAME_GEN_FORCE", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(
        r.output.find("tessary: Smooth motion (frame generation) on (render thread, from surplus only)\n"),
        std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("needs the render thread"), std::string::npos) << r.output;
    EXPECT_EQ(r.state.at("fg.enabled"), "1");
    EXPECT_EQ(r.state.at("fg.forced"), "1");
    EXPECT_EQ(r.state.at("fg.method"), "1");
    // The reprojection's tuning and debug variables are read as it starts.
    EXPECT_EQ(r.state.at("fg.max_unplaced"), "0.25");
    EXPECT_EQ(r.state.at("fg.rp_debug"), "2");
    EXPECT_EQ(r.state.at("fg.rp_noprev"), "1");
}

// With the present thread asked for as well, it starts beside the render
// thread with three slots and the run ends normally.
TEST_F(BringUp, OpenGlPresentThreadStartsWithTheRenderThread) {
    host_test::Xvfb x("1024x768x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    write_file(dir / "settings.toml", media + "[video]\nrender_thread = true\npresent_thread = true\n");
    write_file(dir / "game.toml", game_head + "[video]\nrenderer = \"opengl\"\n");
    const RunOutcome r = run({"--hidden-window"}, {{"DISPLAY", x.display()},
                                                   {"SDL_VIDEODRIVER", "x11"},
                                                   {"SDL_AUDIODRIVER", "dummy"},
                                                   {"LIBGL_ALWAYS_SOFTWARE", "1"}});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("tessary: present thread on (3 slots)\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.state.at("video.present_thread"), "1");
}

// config.ini beside the program sets the hotkeys: its KeyMap section (any
// case) rebinds and unbinds actions, an unknown key is reported and binds
// nothing, and the actions it leaves alone keep their built-in chords.
TEST_F(BringUp, KeyMapOfConfigIniSetsTheHotkeys) {
    write_file(dir / "settings.toml", "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n");
    write_file(dir / "game.toml", game_head);
    write_file(dir / "config.ini",
               "[Video]\nRewind = F2\n[keymap]\nrewind = ctrl+F5\nSaveStateMenu = None\n"
               "Fullscreen = F11, Alt+Return\nTurboToggle = Bogus\n");
    const RunOutcome r = run({"--headless"}, {});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("keymap.Rewind"), "Ctrl+F5");
    EXPECT_EQ(r.state.at("keymap.SaveStateMenu"), "");
    EXPECT_EQ(r.state.at("keymap.Fullscreen"), "F11");
    EXPECT_EQ(r.state.at("keymap.TurboToggle"), "");
    EXPECT_EQ(r.state.at("keymap.Turbo"), "TAB");
    EXPECT_EQ(r.state.at("keymap.CaptureMark"), "Ctrl+M");
    EXPECT_NE(r.output.find("tessary: host_keymap: unknown key 'Bogus'"), std::string::npos) << r.output;
}

// In a window the players' input comes up: input.ini is created beside the
// program with its default text, the dead zones of the files reach the
// players (the global one follows player 1's), and with low-latency input
// (settings over the game description, the environment over both) the pads
// are delivered a second time in every frame, without it never.
TEST_F(BringUp, InputSettingsReachAWindowedSession) {
    const std::vector<std::pair<std::string, std::string>> window = {{"SDL_VIDEODRIVER", "dummy"},
                                                                     {"SDL_AUDIODRIVER", "dummy"}};
    const std::string media = "[disc]\npath = \"cdtime.cue\"\n[bios]\npath = \"rom/boot.bin\"\n";
    write_file(dir / "settings.toml",
               media + "[controller]\np1_deadzone = 2000\n[video]\nlow_latency_input = true\n");
    const std::string software = "[video]\nrenderer = \"software\"\n";
    write_file(dir / "game.toml",
               game_head + "[controller]\ndeadzone = 1000\n" + software + "low_latency_input = false\n");
    RunOutcome r = run({"--hidden-window"}, window);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir / "input.ini"), input_config_default_text());
    EXPECT_EQ(r.state.at("input.p1_deadzone"), "2000");
    EXPECT_EQ(r.state.at("input.p2_deadzone"), "1000");
    EXPECT_EQ(r.state.at("input.deadzone"), "2000");
    EXPECT_NE(r.state.at("frames"), "0");
    EXPECT_EQ(r.state.at("pads.late"), r.state.at("frames"));

    write_file(dir / "settings.toml", media);
    write_file(dir / "game.toml", game_head + software);
    auto quiet = window;
    quiet.emplace_back("PSX_LOW_LATENCY_INPUT", "0");
    r = run({"--hidden-window"}, quiet);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.state.at("frames"), "0");
    EXPECT_EQ(r.state.at("pads.late"), "0");
}

// A run that crashes after presenting frames leaves the host stack profile
// the present path recorded in its report: the stack in use now, the most,
// and the sample taken every 128th frame.
TEST(BringUpCrash, CrashReportHoldsTheStackProfile) {
    const fs::path exe = fs::path(TESSARY_GUEST_DIR) / "late_break.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "not built";
    ScratchDir dir;
    host_test::install_program(dir.path());
    host_test::install_boot_rom(dir / "bios" / "openbios.bin");
    PlatProcessOptions o;
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(), "--out",
              (dir / "late").string(), "--exe", "LATE.EXE=" + exe.string()};
    PlatProcessResult made;
    plat_process_run(o, &made);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const auto r = host_test::run_program(dir.path(), {"--headless", "--disc", (dir / "late.cue").string()});
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("tessary: FATAL: BREAK @ PC="), std::string::npos) << r.output;
    const std::string report = read_file(dir / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"BREAK @ PC="), std::string::npos) << report.substr(0, 400);
    std::smatch m;
    const std::regex profile(
        "\"stack_profile\": \\{\"now\":\\{\"f\":(\\d+),\"kb\":(\\d+)\\},\"max_kb\":(\\d+),\"stride\":128,"
        "\"count\":(\\d+),\"samples\":\\[\\{\"f\":128,\"kb\":(\\d+)\\}");
    ASSERT_TRUE(std::regex_search(report, m, profile)) << report.substr(0, 2000);
    EXPECT_GE(std::stoul(m[1]), 140u);  // the frame of the crash
    EXPECT_GT(std::stoul(m[2]), 0u);
    EXPECT_GE(std::stoul(m[3]), std::stoul(m[2]));
    EXPECT_EQ(std::stoul(m[4]), 1u);
    EXPECT_GT(std::stoul(m[5]), 0u);
}

// A package with a regional catalog beside the program and the selection
// record of an earlier start: without --disc, the recorded disc (this
// release's own) is the run's, and the record is written again.
TEST_F(BringUp, RegionalSelectionRecordGivesTheDisc) {
    write_file(dir / "game.toml", game_head);
    write_file(dir / "settings.toml", "[bios]\npath = \"rom/boot.bin\"\n");
    PlatProcessOptions o;
    o.argv = {(fs::path(TESSARY_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc").string(),
              "--out",
              (dir / "release").string(),
              "--exe",
              "SLUS_999.99=" + (fs::path(TESSARY_GUEST_DIR) / "cd_timing.exe").string(),
              "--file",
              "PAD.BIN=" + (dir / "pad.bin").string()};
    PlatProcessResult made;
    ASSERT_TRUE(plat_process_run(o, &made)) << made.output;
    o = PlatProcessOptions{};
    o.argv = {"sha256sum", (dir / "release.bin").string()};
    PlatProcessResult digest;
    ASSERT_TRUE(plat_process_run(o, &digest)) << digest.output;
    write_file(dir / "regional-launch.toml",
               "[[profile]]\nid = \"SLUS-99999\"\nsha256 = \"" + digest.output.substr(0, 64) + "\"\nsize = " +
                   std::to_string(fs::file_size(dir / "release.bin")) + "\nbackend = \"tessary\"\n");
    const std::string cue = (dir / "release.cue").string();
    write_file(dir / "europe-selection.toml", "profile = 'earlier'\ndisc = '" + cue + "'\n");
    const RunOutcome r = run({"--headless"}, {});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.state.at("game.started"), "1");
    const std::string record = read_file(dir / "europe-selection.toml");
    EXPECT_NE(record.find("profile = \"SLUS-99999\""), std::string::npos) << record;
    EXPECT_NE(record.find(cue), std::string::npos) << record;
}

// An ICE start in a real run reads its STUN and TURN settings from the
// environment: without a TURN server it is refused, never falling back to
// LAN. (A run with TURN through a relay is the two-copy demo test's.)
TEST_F(BringUp, IceStartReadsTurnSettingsFromTheEnvironment) {
    std::string game = game_head;
    game.erase(game.find("id = \"SLUS-99999\"\n"), 19);  // netplay takes only a disc a game id names
    write_file(dir / "game.toml", game);
    write_file(dir / "settings.toml", "[bios]\npath = \"rom/boot.bin\"\n");
    PlatProcessOptions o;
    o.argv = {(dir / "tessary").string(), "--headless", "--disc", (dir / "cdtime.cue").string()};
    o.working_dir = dir.path().string();
    o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                   {"PSX_NETPLAY", "1"},
                   {"PSX_NET_SLOT", "1"},
                   {"PSX_NET_TRANSPORT", "ice"},
                   {"PSX_NET_STUN_HOST", "127.0.0.1"},
                   {"PSX_NET_STUN_PORT", "3479"}};
    o.timeout_ms = 120000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    ASSERT_TRUE(r.started && !r.timed_out);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("psx_netplay: ICE STUN-only (no TURN) stun=127.0.0.1:3479"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Netplay could not start the online connection."), std::string::npos) << r.output;
}

}  // namespace
