// Command dispatch: unpack the register file, run the command, pack it back
// in canonical form, and charge the command's latency. The commands guest
// code issues most move only the registers they read and write.

#include <cstring>

#include "base/fatal_halt.h"
#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "devices/gte_projection_state.h"
#include "devices/gte_slots.h"
#include "devices/gte_state.h"
#include "devices/gte_trace.h"
#include "psx_cycles.h"

namespace Tessary::GTE {

bool gte_run_command(GTEState &s, uint32_t command) {
    switch (command & 0x3F) {
        case 0x01:
            gte_rtps(s, command);
            return true;
        case 0x06:
            gte_nclip(s, command);
            return true;
        case 0x0C:
            gte_op(s, command);
            return true;
        case 0x10:
            gte_dpcs(s, command);
            return true;
        case 0x11:
            gte_intpl(s, command);
            return true;
        case 0x12:
            gte_mvmva(s, command);
            return true;
        case 0x13:
            gte_ncds(s, command);
            return true;
        case 0x14:
            gte_cdp(s, command);
            return true;
        case 0x16:
            gte_ncdt(s, command);
            return true;
        case 0x1B:
            gte_nccs(s, command);
            return true;
        case 0x1C:
            gte_cc(s, command);
            return true;
        case 0x1E:
            gte_ncs(s, command);
            return true;
        case 0x20:
            gte_nct(s, command);
            return true;
        case 0x28:
            gte_sqr(s, command);
            return true;
        case 0x29:
            gte_dpcl(s, command);
            return true;
        case 0x2A:
            gte_dpct(s, command);
            return true;
        case 0x2D:
            gte_avsz3(s, command);
            return true;
        case 0x2E:
            gte_avsz4(s, command);
            return true;
        case 0x30:
            gte_rtpt(s, command);
            return true;
        case 0x3D:
            gte_gpf(s, command);
            return true;
        case 0x3E:
            gte_gpl(s, command);
            return true;
        case 0x3F:
            gte_ncct(s, command);
            return true;
        default:
            return false;
    }
}

// The general dispatch; a command it does not know halts the machine.
static void run_any_command(GTEState &s, uint32_t command) {
    if (!gte_run_command(s, command))
        psx_fatal_haltf("GTE: undefined command op 0x%02X (command word 0x%08X)", command & 0x3F, command);
}

// One command with the register groups kIn unpacked and kOut packed back,
// run by kRun.
template <uint32_t kIn, uint32_t kOut, void (*kRun)(GTEState &, uint32_t) = run_any_command>
inline __attribute__((always_inline)) uint32_t execute_groups(CPUState *cpu, uint32_t command, bool timed) {
    const uint32_t op = command & 0x3F;
    const bool projection = op == 0x01 || op == 0x30;

    uint32_t saved_ctrl[8];
    bool restore_ctrl = false;
    if (projection && g_gte_hooks.projection_command) {
        std::memcpy(saved_ctrl, cpu->gte_ctrl, sizeof saved_ctrl);
        restore_ctrl = g_gte_hooks.projection_command(cpu, command, timed ? 1 : 0) != 0;
    }

    // A projection the guest issues is filed under its call site (the
    // return address of the routine that issued it) while sky-dome sites or
    // the dome probe listen; a host-issued command has no call site.
    if (projection && timed && (s_ws_dome_call_sites_n | s_dome_probe_on)) gte_set_caller_ra(cpu->gpr[31]);

    GTEState s;
    gte_unpack_groups<kIn>(cpu, s);
    const bool replay = gte_replaying();
    if (projection && !replay && g_gte_hooks.note_project) g_gte_hooks.note_project(op == 0x30 ? 3 : 1);
    gte_nclip_clear_zero_safe();

    kRun(s, command);

    if (g_gte_hooks.pgxp_op_end) g_gte_hooks.pgxp_op_end(op);
    gte_pack_groups<kOut>(cpu, s);
    if (projection && !replay && g_gte_hooks.frame_source_note) g_gte_hooks.frame_source_note(cpu, op);
    if (restore_ctrl) std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof saved_ctrl);

    // The previous command finishes first; this one keeps the GTE busy.
    if (timed) psx_gte_set(cpu, psx_gte_cmd_latency(command));
    return 0;
}

// What the commands guest code issues most read and write of the file. The
// projections write every IR, SXY, SZ and MAC entry and FLAG; NCLIP and the
// averages write MAC0 (MAC1..3 go back as they came) and FLAG, the averages
// OTZ too. NCLIP's precise sign reads SZ1..SZ3 and H.
constexpr uint32_t kProjectIn = kGroupV | kGroupSxy | kGroupSz | kGroupRt | kGroupProj | kGroupMac;
constexpr uint32_t kProjectOut = kGroupIr | kGroupSxy | kGroupSz | kGroupMac | kGroupFlag;
constexpr uint32_t kNclipIn = kGroupSxy | kGroupSz | kGroupProj | kGroupMac;
constexpr uint32_t kNclipOut = kGroupMac | kGroupFlag;
constexpr uint32_t kAverageIn = kGroupSz | kGroupZsf | kGroupMac;
constexpr uint32_t kAverageOut = kGroupOtz | kGroupMac | kGroupFlag;

static uint32_t gte_execute_impl(CPUState *cpu, uint32_t command, bool timed) {
    switch (command & 0x3F) {
        case 0x01:
            return execute_groups<kProjectIn, kProjectOut, gte_rtps>(cpu, command, timed);
        case 0x30:
            return execute_groups<kProjectIn, kProjectOut, gte_rtpt>(cpu, command, timed);
        case 0x06:
            return execute_groups<kNclipIn, kNclipOut, gte_nclip>(cpu, command, timed);
        case 0x2D:
            return execute_groups<kAverageIn, kAverageOut, gte_avsz3>(cpu, command, timed);
        case 0x2E:
            return execute_groups<kAverageIn, kAverageOut, gte_avsz4>(cpu, command, timed);
        default:
            return execute_groups<kGroupsAll, kGroupsResults>(cpu, command, timed);
    }
}

}  // namespace Tessary::GTE

using namespace Tessary::GTE;

extern "C" uint32_t gte_execute(CPUState *cpu, uint32_t command) {
    if (__builtin_expect(g_gte_trace_on != 0, 0)) return gte_trace_execute(cpu, command, 1);
    return gte_execute_impl(cpu, command, true);
}

extern "C" void psx_hle_gte_execute(CPUState *cpu, uint32_t command) {
    if (__builtin_expect(g_gte_trace_on != 0, 0)) {
        gte_trace_execute(cpu, command, 0);
        return;
    }
    gte_execute_impl(cpu, command, false);
}

extern "C" uint32_t gte_execute_untraced(CPUState *cpu, uint32_t command) {
    return gte_execute_impl(cpu, command, true);
}

extern "C" void psx_hle_gte_execute_untraced(CPUState *cpu, uint32_t command) {
    gte_execute_impl(cpu, command, false);
}
