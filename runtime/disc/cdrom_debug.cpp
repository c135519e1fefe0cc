// CD-ROM debug snapshot: the controller's registers, stream position,
// deadlines and data-path counters in one record, and the part of it the
// DMA controller's CD-ROM history keeps.
#include "disc/cdrom_diagnostics.h"
#include "disc/cdrom_internal.h"

#include <cstring>

#include "core/io_registers.h"
#include "devices/dma_neighbours.h"

using namespace cdrom_detail;

// Plain copies of the controller state at the moment of the call. A null out is ignored. The
// durations among them are cycles left from now, worked out by cycles_until, and not absolute
// deadlines.
extern "C" void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
    if (!out) return;
    // Padding and any field not assigned below read as 0 instead of the caller's old bytes.
    std::memset(out, 0, sizeof *out);
    // A null ring asks for the count alone, so a snapshot does not turn trace records into
    // entries.
    out->trace_seq = cdrom_debug_get_trace(nullptr);
    out->index_reg = g.index_reg;
    out->stat_reg = g.stat_reg;
    out->request_reg = g.request_reg;
    out->irq_enable = g.irq_enable;
    out->irq_flag = g.irq_flag;
    out->mode_reg = g.mode_reg;
    out->seek_min = g.seek_min;
    out->seek_sec = g.seek_sec;
    out->seek_sect = g.seek_sect;
    out->pending_cmd = g.pending.cmd;
    out->queued_cmd = g.queued_cmd.cmd;
    out->queued_valid = g.queued_cmd.valid ? 1 : 0;
    out->queued_count = static_cast<uint8_t>(g.queued_cmd.count);
    out->has_disc = static_cast<uint32_t>(cdrom_has_disc());
    out->param_count = static_cast<uint32_t>(g.param_count);
    out->response_read = static_cast<uint32_t>(g.response_read);
    out->response_count = static_cast<uint32_t>(g.response_count);
    out->data_pos = static_cast<uint32_t>(g.fifo.pos);
    // A negative position counts as 0. With a size of 2048, position 2047 gives 1 and position
    // 2048 gives 0; an empty FIFO gives 0 at any position.
    out->data_avail = g.fifo.size > (g.fifo.pos > 0 ? g.fifo.pos : 0) ? 1 : 0;
    out->data_size = static_cast<uint32_t>(g.fifo.size);
    out->reading = static_cast<uint32_t>(g.reading);
    out->read_min = static_cast<uint32_t>(g.read_min);
    out->read_sec = static_cast<uint32_t>(g.read_sec);
    out->read_sect = static_cast<uint32_t>(g.read_sect);
    out->read_cmd = g.read_cmd;
    out->filter_file = g.filter_file;
    out->filter_channel = g.filter_channel;
    out->cd_muted = g.cd_muted;
    out->read_delay = g.read_delay;
    out->irq_present_in = cycles_until(g.irq_present_due);
    out->pending_active = static_cast<uint32_t>(g.pending.active);
    // The due cycle is used only while a command is pending. pending_cmd and pending_stage are
    // copied regardless, so read them together with pending_active.
    out->pending_due_in = g.pending.active ? cycles_until(g.pending.due) : 0;
    out->pending_stage = static_cast<uint32_t>(g.pending.stage);
    out->disc_speed_divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = g.last_sector_lba;
    out->last_sector_size = g.last_sector_size;
    out->last_sector_frame = g.last_sector_frame;
    out->last_sector_mode = g.last_sector_mode;
    out->last_sector_have_raw = g.last_sector_have_raw;
    out->int1_pended = g.int1_pended;
    out->int1_lost = g.int1_lost;
    out->ring_starved = g.ring_starved;
    out->ring_dropped = g.ring_dropped;
    out->accel_consumer_waits = g.accel_consumer_waits;
    out->accel_consumer_wait_cycles = g.accel_consumer_wait_cycles;
    out->pending_dataready = g.pending_dataready;
}

// The part of the snapshot that the DMA controller's CD-ROM history keeps.
extern "C" void cdrom_dma_view(CdromDmaView *out) {
    // Goes through the full snapshot, so that both records follow the same rules, data_avail above
    // all. A field added to CdromDmaView has to be copied here as well.
    if (!out) return;
    CdromDebugSnapshot snap{};
    cdrom_debug_snapshot(&snap);
    out->last_sector_lba = snap.last_sector_lba;
    out->last_sector_size = snap.last_sector_size;
    out->data_pos = snap.data_pos;
    out->data_avail = snap.data_avail;
    out->mode_reg = snap.mode_reg;
}
