// Debug commands of the native overlay loader, its capture and background
// compilation, and the two on-screen panels (save-state menu, rewind
// browser): rescans, switches for native execution, the shadow diff and
// interrupt-check suppression, the loader's rings and status, and a PNG of
// an open panel.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_json.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_png.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "native/autocompile.h"
#include "native/overlay_autocapture.h"
#include "native/overlay_backend.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_capture.h"
#include "native/overlay_diagnostics.h"
#include "native/overlay_image_warm.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_status.h"
#include "native/overlay_shadow.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

// The handlers are thin fronts over the overlay loader, its capture and compile helpers and the
// host's panels: they parse arguments, call one or a few functions there and format what comes
// back. Larger dumps are first written into static buffers, then measured and copied into an
// allocated reply, with an empty JSON value put in when the dump left nothing. Since those buffers
// are reused, they are emptied before a dump. The loader status is the widest reply and is put
// together in stages from several getters. The panel image takes another path, from host pixels
// through an RGB copy to a PNG file in the output folder.
constexpr int kNativeBlockMax = 64;

// Static reply buffers, used by one handler at a time on the emulation thread.
char s_candidates_buf[65536];
// At 2 MiB this is too large to be a local array on a usual thread stack.
char s_native_ring_buf[2097152];
char s_shadow_buf[262144];
char s_shadow_detail_buf[8192];

using debug_cmd_helpers::reply_ok;

void cmd_overlay_rescan(int id, const char *) {
    overlay_loader_rescan();
    reply_ok(id);
}

void cmd_autocompile_run(int id, const char *) {
    // There may be no active provider, or one without a request function. The reply is then still
    // ok, with started at 0, so a client has to look at started to learn whether anything began.
    const CodeProviderOps *ops = code_provider_active();
    const int started = (ops && ops->request) ? ops->request() : 0;
    char name[128];
    json_escape_string(name, sizeof name, ops && ops->name ? ops->name : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}", id, started, name);
}

void cmd_autocompile_status(int id, const char *) {
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    int capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    uint32_t job_attempts = 0, provider_attempts = 0;
    overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts,
                                  &provider_pending, &provider_attempts);
    // Read once into a local, so the reported age and the wedged flag below rest on the same
    // sample.
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    compile[0] = '\0';
    autocompile_status_json(compile, sizeof compile);
    // The text goes into the reply unquoted as a JSON value, so an empty one would break the
    // object; an empty object takes its place.
    if (!compile[0]) std::snprintf(compile, sizeof compile, "{}");
    const char *gate = overlay_autocapture_gate_name();
    // The wedged flag needs capture to be enabled and the last sample to be more than 30 seconds
    // old: 30000 ms still gives 0, 30001 gives 1. While capture is disabled the age is reported
    // but the flag stays 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":"
        "%d,"
        "\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,"
        "\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u}"
        ","
        "\"compile\":%s}",
        id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
        (unsigned long long)overlay_autocapture_last_insns_delta(), (enabled && since > 30000) ? 1 : 0,
        gate ? gate : "none", (unsigned long long)since, capture_active, write_state, job_pending,
        job_attempts, provider_pending, provider_attempts, compile);
}

void cmd_overlay_capture_dump(int id, const char *) {
    // The file is written before the count is read. The reply gives the number of entries and says
    // nothing about how the write went.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id, overlay_capture_count());
}

// The candidate-selection probe: armed by an address (its results reset),
// read back in any case.
void cmd_overlay_cps_probe(int id, const char *line) {
    uint32_t addr = 0;
    // The mask drops the top three address bits, which on this machine select a segment, so
    // 0x80012345 and 0xA0012345 both become 0x00012345.
    if (debug_read_addr(line, "addr", &addr)) overlay_loader_cps_probe_set(addr & 0x1FFFFFFFu);
    uint32_t pc = 0, chosen = 0;
    uint64_t count = 0;
    int32_t ci = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
    // The getter fills its outputs by position, and the order differs from the reply: in_range
    // comes last here but is sent ahead of matched.
    overlay_loader_cps_probe_get(&pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
        "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, pc, (unsigned long long)count, chosen, int(ci), int(nranges), int(in_range), int(matched),
        int(outcome));
}

void cmd_overlay_native_block(int id, const char *line) {
    // Clearing comes before adding, so a request with both clear and addr replaces the list with
    // that single address. With neither, the command only reads the list.
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    // The same mask as for the probe, so an address may be given in any of its segment forms.
    if (debug_read_addr(line, "addr", &addr)) overlay_loader_native_block_add(addr & 0x1FFFFFFFu);
    uint32_t list[kNativeBlockMax];
    int count = overlay_loader_native_block_list(list, kNativeBlockMax);
    if (count < 0) count = 0;
    // The count sent is the one the loader returned, while the array stops at the 64 addresses the
    // local list can hold, so count may be larger than the array.
    const int shown = count < kNativeBlockMax ? count : kNativeBlockMax;
    // 64 addresses of at most 13 characters take 832 bytes, which leaves ample room for the head
    // with its counters.
    char block[1200];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
                (unsigned long long)overlay_loader_native_block_hits());
    for (int i = 0; i < shown; ++i) out.appendf("%s\"0x%08X\"", i ? "," : "", list[i]);
    out.append("]}");
    out.send();
}

void cmd_overlay_native_off(int id, const char *) {
    // This and its counterpart below answer with the value just passed on, not with one read back
    // from the loader.
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}", id);
}

void cmd_overlay_native_on(int id, const char *) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}", id);
}

void cmd_overlay_native_event_granularity(int id, const char *line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode))
        return debug_reply_error(id, "missing mode (conservative|normal)");
    // Only the exact word conservative selects that mode; any other text selects the normal one.
    // The reply is taken from the flag itself, so a misspelt mode shows up as normal.
    psx_event_step_set_conservative(std::strcmp(mode, "conservative") == 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void cmd_overlay_fp_dump(int id, const char *line) {
    char path[512];
    // Without a path a fixed name is used, and it goes through the same check as one from the
    // client.
    if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "overlay_fp.json");
    // The loader writes by name: only a plain relative name whose folders
    // exist inside the output folder is passed on.
    if (!debug_out_path_stays_inside(path))
        return debug_reply_error(id, "path refused: give a relative name inside the output folder");
    const int entries = overlay_loader_write_fp_file(path);
    // The name comes from the request, so it is escaped before it is echoed inside a JSON string.
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, esc, entries);
}

void cmd_overlay_shadow_detail(int id, const char *) {
    // The static buffer still holds the previous call's text, which would be sent again if the
    // dump wrote nothing.
    s_shadow_detail_buf[0] = '\0';
    overlay_loader_dump_shadow_detail(s_shadow_detail_buf, sizeof s_shadow_detail_buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}", id,
                          s_shadow_detail_buf[0] ? s_shadow_detail_buf : "{}");
}

void cmd_overlay_shadow_dump(int id, const char *) {
    s_shadow_buf[0] = '\0';
    overlay_loader_dump_shadow(s_shadow_buf, sizeof s_shadow_buf);
    DebugReplyText out;
    // The dump may be as large as 256 KiB, so the reply is sized from its actual length, with 128
    // bytes for the wrapper and the terminator.
    if (!out.alloc(std::strlen(s_shadow_buf) + 128)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"shadow\":%s}", id, s_shadow_buf[0] ? s_shadow_buf : "{}");
    out.send();
}

void cmd_overlay_diff_off(int id, const char *) {
    // Sets the mode to a fixed value, so repeating the command has no further effect on the
    // argument passed; the one below does the same with 1.
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}

void cmd_overlay_diff_on(int id, const char *) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

void cmd_overlay_irq_ratelimit(int id, const char *line) {
    int n = json_get_int(line, "n", 1);
    // A value below 1 is raised to 1, because 0 is what the plain suppression command passes;
    // without this, n=0 would make the same call as that command.
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, uint32_t(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

void cmd_overlay_irq_suppress_on(int id, const char *) {
    // The second argument is the rate limit, so this also replaces one set earlier by the
    // ratelimit command with 0.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

void cmd_overlay_irq_suppress_off(int id, const char *) {
    int on = 0;
    uint32_t ratelimit = 0;
    uint64_t suppressed = 0;
    // The count is fetched before the switch goes off, so it covers the time up to this command
    // whatever the setter does to the counter.
    overlay_loader_get_irq_suppress(&on, &ratelimit, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          (unsigned long long)suppressed);
}

void cmd_overlay_native_ring(int id, const char *) {
    s_native_ring_buf[0] = '\0';
    int n = overlay_loader_dump_native_ring(s_native_ring_buf, sizeof s_native_ring_buf);
    // A negative result and an empty buffer are handled alike. The empty object overwrites any
    // partial text, so the strlen below measures exactly what is sent.
    if (n < 0 || !s_native_ring_buf[0]) n = std::snprintf(s_native_ring_buf, sizeof s_native_ring_buf, "{}");
    DebugReplyText out;
    if (!out.alloc(std::strlen(s_native_ring_buf) + 128)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, s_native_ring_buf);
    out.send();
}

void cmd_overlay_candidates(int id, const char *line) {
    uint32_t pc = 0;
    s_candidates_buf[0] = '\0';
    // Three dumps share the buffer: without pc the general one, with pc the candidates at that
    // address, and with pc and a nonzero lazy the lazy dump there. A lazy key without pc has no
    // effect. The address is passed on unmasked, unlike in the probe and block commands.
    if (!debug_read_addr(line, "pc", &pc)) {
        overlay_loader_dump_candidates(s_candidates_buf, sizeof s_candidates_buf);
    } else if (json_get_int(line, "lazy", 0) == 0) {
        overlay_loader_dump_candidates_at(pc, s_candidates_buf, sizeof s_candidates_buf);
    } else {
        overlay_loader_dump_lazy_at(pc, s_candidates_buf, sizeof s_candidates_buf);
    }
    DebugReplyText out;
    if (!out.alloc(std::strlen(s_candidates_buf) + 128)) return debug_reply_error(id, "oom");
    // An empty dump is sent as an empty array here, where the other dumps use an empty object.
    out.appendf("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id,
                s_candidates_buf[0] ? s_candidates_buf : "[]");
    out.send();
}

// Copies text into out with each backslash doubled (and, with quotes, a
// backslash put before each double quote), cut to fit out_size.
void escape_text(char *out, size_t out_size, const char *text, bool quotes) {
    size_t n = 0;
    // The margin of 3 covers a prefix, the character and the terminator. A null text gives an
    // empty result.
    for (const char *p = text ? text : ""; *p && n + 3 < out_size; ++p) {
        if (*p == '\\' || (quotes && *p == '"'))
            out[n++] = '\\';
        else if (!quotes && static_cast<unsigned char>(*p) < 0x20)
            continue;
        // Control characters are left out in both modes: without quotes by the branch above, with
        // quotes by this line. A prefixed character gets here as well and is then copied itself,
        // so a\b comes out as a\\b.
        if (quotes && static_cast<unsigned char>(*p) < 0x20) continue;
        out[n++] = *p;
    }
    out[n] = '\0';
}

// One JSON object is built in stages in a single block: the first part leaves the object open and
// only the last one closes it. A field added in between must therefore begin with a comma, and
// block has to have room for it.
void cmd_overlay_loader_status(int id, const char *) {
    int active = 0, registered = 0, checked_total = 0, checked_count = 0, file_found = 0;
    char cache_dir[512] = {}, game_id[64] = {};
    uint32_t checked[8] = {}, last_crc = 0;
    // The 8 is the size of checked and has to change together with it and with the loop bound
    // below. The total is a separate output, so regions_checked may be larger than the list that
    // is sent.
    overlay_loader_get_status(&active, &registered, &checked_total, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, checked, 8, &checked_count, &last_crc, &file_found);
    char dir_esc[768], msg_esc[512], id_esc[160];
    escape_text(dir_esc, sizeof dir_esc, cache_dir, false);
    escape_text(msg_esc, sizeof msg_esc, overlay_loader_last_msg(), true);
    json_escape_string(id_esc, sizeof id_esc, game_id);
    char block[4096];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,"
        "\"last_crc\":\"0x%08X\",\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\","
        "\"last_msg\":\"%s\"",
        id, active, registered, checked_total, last_crc, file_found, dir_esc, id_esc, msg_esc);
    // The key is omitted when nothing was checked, so a client must not rely on its presence.
    if (checked_count > 0) {
        out.append(",\"checked\":[");
        // The second test keeps the loop inside the array even if the reported count is above 8.
        for (int i = 0; i < checked_count && i < 8; ++i)
            out.appendf("%s\"0x%08X\"", i ? "," : "", checked[i]);
        out.append("]");
    }
    int32_t modules = 0, modules_again = 0;
    uint32_t invalidations = 0, wpc = 0, waddr = 0, wsize = 0, revalidations = 0;
    uint64_t no_manifest = 0, native = 0, interp = 0, stale = 0;
    // Eleven outputs are filled by position. Some locals go out under other names: no_manifest as
    // unregistered_funcs, modules as regions and modules_again as loads.
    overlay_loader_get_counters(&modules, &invalidations, &no_manifest, &native, &interp, &stale, &wpc,
                                &waddr, &wsize, &modules_again, &revalidations);
    out.appendf(
        ",\"regions\":%d,\"loads\":%d,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%llu,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        modules, modules_again, invalidations, revalidations, (unsigned long long)no_manifest,
        (unsigned long long)native, (unsigned long long)interp, (unsigned long long)stale, wpc, waddr, wsize);
    int32_t r0_valid = 0, fn_lo = 0, fn_hi = 0;
    uint32_t writes = 0, crc_live = 0, attempts = 0, miss = 0, last_reval = 0;
    overlay_loader_get_reload_debug(&r0_valid, &writes, &fn_lo, &fn_hi, &crc_live, &attempts, &miss,
                                    &last_reval);
    // The two function bounds arrive as signed values and are cast because the hex format expects
    // unsigned ones.
    out.appendf(
        ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%"
        "08X\","
        "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
        "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
        r0_valid, writes, uint32_t(fn_lo), uint32_t(fn_hi), crc_live, attempts, miss, last_reval,
        (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
        (unsigned long long)overlay_loader_pair_aliases(),
        (unsigned long long)overlay_loader_segment_alias_interp(),
        (unsigned long long)overlay_loader_segment_native());
    uint64_t irq[6] = {};
    psx_interrupt_delivery_diag(irq);
    uint64_t unit = 0, supp = 0, none = 0, sr = 0, deliv = 0, enter = 0;
    overlay_loader_get_ci_skip_diag(&unit, &supp, &none, &sr, &deliv, &enter);
    // The six interrupt counters are matched to their keys by index alone, so the key order here
    // must follow the order in which the diagnostic call fills the array.
    out.appendf(
        ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,"
        "\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,"
        "\"call_unit_depth\":%u",
        (unsigned long long)irq[0], (unsigned long long)irq[1], (unsigned long long)irq[2],
        (unsigned long long)irq[3], (unsigned long long)irq[4], (unsigned long long)irq[5],
        (unsigned long long)unit, (unsigned long long)supp, (unsigned long long)none, (unsigned long long)sr,
        (unsigned long long)deliv, (unsigned long long)enter, overlay_loader_call_unit_depth());
    // The two figures are loaded one after the other, so an image that finishes loading in between
    // can make them disagree for a moment. This part also closes the object.
    out.appendf(",\"image_warm_loaded\":%d,\"image_warm_pending\":%d}", int(g_overlay_image_warm_loaded.load()),
                int(g_overlay_image_warm_pending.load()));
    out.send();
}

// Despite the shared prefix this concerns the on-screen panels, not the native overlay loader; the
// state comes through the host's function table.
void cmd_overlay_status(int id, const char *) {
    const DebugHostServices *h = debug_host_services();
    int open = 0, slot = 0, unavailable = 0;
    h->psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
        "\"rewind_open\":%s,\"rewind_blocked\":%s}",
        id, open ? "true" : "false", slot, unavailable ? "true" : "false",
        h->psx_rewind_is_open() ? "true" : "false", h->psx_rewind_title_blocked() ? "true" : "false");
}

// Answers with the same error whatever the request holds, so a client gets a reason back for this
// name.
void cmd_overlay_static_entries(int id, const char *) {
    debug_reply_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void cmd_overlay_image(int id, const char *line) {
    char panel[32], path[1024];
    if (!json_get_str(line, "panel", panel, sizeof panel) || !json_get_str(line, "path", path, sizeof path))
        return debug_reply_error(id, "panel and path required");
    const DebugHostServices *h = debug_host_services();
    // Choosing a function first lets both panels share the checks, the conversion and the file
    // handling below.
    int (*image)(uint32_t **, int *, int *) = nullptr;
    if (std::strcmp(panel, "save_states") == 0)
        image = h->psx_savestate_menu_overlay_image;
    else if (std::strcmp(panel, "rewind") == 0)
        image = h->psx_rewind_overlay_image;
    else
        return debug_reply_error(id, "panel must be save_states or rewind");
    uint32_t *pixels = nullptr;
    int w = 0, hgt = 0;
    // A failed call, a null image and sizes outside 1 to 2048 get the same answer. The bounds also
    // cap the RGB copy at 2048 * 2048 * 3 = 12582912 bytes, so the size computation can't
    // overflow.
    if (!image(&pixels, &w, &hgt) || !pixels || w < 1 || w > 2048 || hgt < 1 || hgt > 2048)
        return debug_reply_error(id, "overlay is not open");
    const size_t count = size_t(w) * size_t(hgt);
    // The host's pixels are only read and are not freed here; the handler owns just this copy and
    // has to free it on each way out.
    uint8_t *rgb = static_cast<uint8_t *>(std::malloc(count * 3));
    if (!rgb) return debug_reply_error(id, "overlay allocation failed");
    for (size_t i = 0; i < count; ++i) {
        // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF102030 gives
        // the bytes 10 20 30 in hex. The top byte is dropped.
        rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    const char *err = nullptr;
    // Opened only once the image and the copy exist, so asking for a closed panel does not reach
    // the file at all.
    FILE *f = debug_out_open(path, &err);
    if (!f) {
        std::free(rgb);
        return debug_reply_error(id, err ? err : "overlay PNG write failed");
    }
    const int wrote = png_write_channels(f, rgb, uint32_t(w), uint32_t(hgt));
    std::free(rgb);
    // The close must stand first: with the operands swapped, a failed write would skip it and
    // leave the file open. The separate test of wrote makes a failed write an error whatever the
    // close returns.
    if (!debug_out_close(f, wrote) || !wrote) return debug_reply_error(id, "overlay PNG write failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, hgt);
}

}  // namespace

// Among these names overlay_status and overlay_image deal with the panels, while the rest belong
// to native overlays. The null pair ends the table and has to stay last.
const DebugCommand debug_cmds_overlay[] = {
    {"overlay_rescan", cmd_overlay_rescan},
    {"autocompile_run", cmd_autocompile_run},
    {"autocompile_status", cmd_autocompile_status},
    {"overlay_capture_dump", cmd_overlay_capture_dump},
    {"overlay_cps_probe", cmd_overlay_cps_probe},
    {"overlay_native_block", cmd_overlay_native_block},
    {"overlay_native_off", cmd_overlay_native_off},
    {"overlay_native_on", cmd_overlay_native_on},
    {"overlay_native_event_granularity", cmd_overlay_native_event_granularity},
    {"overlay_fp_dump", cmd_overlay_fp_dump},
    {"overlay_shadow_detail", cmd_overlay_shadow_detail},
    {"overlay_shadow_dump", cmd_overlay_shadow_dump},
    {"overlay_diff_off", cmd_overlay_diff_off},
    {"overlay_diff_on", cmd_overlay_diff_on},
    {"overlay_irq_ratelimit", cmd_overlay_irq_ratelimit},
    {"overlay_irq_suppress_on", cmd_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", cmd_overlay_irq_suppress_off},
    {"overlay_native_ring", cmd_overlay_native_ring},
    {"overlay_candidates", cmd_overlay_candidates},
    {"overlay_loader_status", cmd_overlay_loader_status},
    {"overlay_status", cmd_overlay_status},
    {"overlay_static_entries", cmd_overlay_static_entries},
    {"overlay_image", cmd_overlay_image},
    {nullptr, nullptr},
};
