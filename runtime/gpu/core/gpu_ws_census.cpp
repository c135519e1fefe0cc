// The draw census (a ring of the last 2^21 drawing commands with their
// positions, written out as CSV for tuning widescreen site tables) and the
// GTE projection counts that tell the per-frame activation how much 3D
// geometry each frame projects.

#include <cstdio>
#include <cstdlib>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"

namespace {

// Members are ordered so that the record packs into 24 bytes without padding; 2^21 of them make
// the ring's 48 MiB.
struct CensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t cam_x, cam_y;
    int16_t x, y;
    int16_t xmin, xmax;
    int16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
};
static_assert(sizeof(CensusRecord) == 24);

// Must stay a power of two, because slots are picked by masking the sequence number with
// kCensusSlots - 1.
constexpr uint64_t kCensusSlots = 0x200000;

// The game keeps its camera position in the scratchpad.
constexpr uint32_t kCameraX = 0x1F800176, kCameraY = 0x1F800186;

CensusRecord *ws_census = nullptr;
// Counts every record since start and is never wrapped itself; only its low 21 bits select a slot.
uint64_t ws_census_seq = 0;

}  // namespace

// Off until asked for: the ring costs 48 MiB and a few stores per draw.
int32_t ws_census_on = 0;

void gpu_ws_census_record(uint8_t opcode) {
    // The ring is allocated by the first recorded draw. If that fails, the switch goes off.
    if (!ws_census) {
        ws_census = static_cast<CensusRecord *>(std::calloc(kCensusSlots, sizeof(CensusRecord)));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    const uint32_t *w = g_gpu.gp0_cmd_buf;
    int x, y;
    parse_vertex(w[1], &x, &y);
    int xmin = x, xmax = x;
    // Polygons only: bit 3 selects four vertices, and bits 4 and 2 each add a word per vertex.
    // Opcode 0x3C gives n = 4 and stride 3, so positions sit in words 1, 4, 7 and 10. Other
    // commands keep xmin = xmax = x, whatever their real width.
    if (opcode <= 0x3F) {
        const int n = (opcode & 0x08) ? 4 : 3;
        const int stride = 1 + ((opcode >> 4) & 1) + ((opcode >> 2) & 1);
        for (int k = 1; k < n; ++k) {
            int vx, vy;
            parse_vertex(w[1 + k * stride], &vx, &vy);
            if (vx < xmin) xmin = vx;
            if (vx > xmax) xmax = vx;
        }
    }
    CensusRecord &r = ws_census[ws_census_seq & (kCensusSlots - 1)];
    r.frame = uint32_t(s_frame_count);
    r.src_addr = g_gpu.gp0_cmd_source_addr;
    r.cam_x = int16_t(psx_read_half(kCameraX));
    r.cam_y = int16_t(psx_read_half(kCameraY));
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.xmin = int16_t(xmin);
    r.xmax = int16_t(xmax);
    r.base_x = int16_t(g_gpu.draw_area_left);
    r.opcode = opcode;
    r.tagged = uint8_t(psx_ws_prim_is_tagged());
    ws_census_seq += 1;
}

extern "C" {

int gpu_ws_census_set(int on) {
    ws_census_on = on != 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

// Both frame bounds are inclusive. Returns the rows written, 0 also when nothing was ever
// recorded, and 0xFFFFFFFF when the file can't be opened or its close reports failure.
uint32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path) {
    if (!ws_census) return 0;
    FILE *f = path ? g_gpu_diagnostics_hooks.diag_file_open(path) : nullptr;
    if (!f) return 0xFFFFFFFFu;
    bool ok = std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f) >= 0;
    const uint64_t end = ws_census_seq;
    // Starts at the oldest surviving record: with 0x200005 recorded, begin is 5, since the first
    // five were overwritten.
    const uint64_t begin = end - (end < kCensusSlots ? end : kCensusSlots);
    uint32_t rows = 0;
    for (uint64_t i = begin; i < end && ok; ++i) {
        const CensusRecord &r = ws_census[i & (kCensusSlots - 1)];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        ok = std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x,
                          r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, unsigned(r.opcode),
                          unsigned(r.tagged)) > 0;
        rows += 1;
    }
    if (!g_gpu_diagnostics_hooks.diag_file_close(f, ok ? 1 : 0)) return 0xFFFFFFFFu;
    return rows;
}

void psx_ws_note_gte_project(int vertices) {
    const uint32_t f = ws_frame_now();
    if (ws_gte_frame != f) {
        // The finished count is kept only if it belongs to the frame directly before; after a gap
        // the previous count is 0.
        ws_gte_prev_verts = ws_gte_frame + 1 == f ? ws_gte_count : 0;
        ws_gte_frame = f;
        ws_gte_count = 0;
    }
    const uint32_t count = ws_gte_count + uint32_t(vertices);
    ws_gte_count = count;
    if (count >= 512) {
        if (ws_world_scale[0] != f) {
            // Tested before entry 0 is overwritten: entry 1 advances only when two successive
            // frames reach 512 vertices.
            if (ws_world_scale[0] == f - 1) ws_world_scale[1] = f;
            ws_world_scale[0] = f;
        }
        if (ws_gte_game_mode_cfg) ws_last_gte_stamp = f;
    } else {
        // With the game mode configured, 3 vertices are enough for the GTE stamp, while the world
        // stamps below still need 48.
        if (ws_gte_game_mode_cfg) {
            if (count < 3) return;
            ws_last_gte_stamp = f;
        }
        if (count < 48) return;
    }
    if (ws_last_world3d_stamp != f) {
        if (ws_last_world3d_stamp == f - 1) ws_sust_world3d_stamp = f;
        ws_last_world3d_stamp = f;
    }
}

}  // extern "C"
