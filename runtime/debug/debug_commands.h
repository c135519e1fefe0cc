#pragma once
// Inside the debug server: the command row type, the family tables, reply
// helpers shared by the handlers and the state the families share. Not for
// use outside runtime/debug.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "cpu_state.h"

typedef void (*DebugCommandHandler)(int id, const char *line);

typedef struct DebugCommand {
    const char *name;  // null ends a table
    DebugCommandHandler handler;
} DebugCommand;

// Family tables, each ended by a row whose name is null.
extern const DebugCommand debug_cmds_session[];
extern const DebugCommand debug_cmds_input[];
extern const DebugCommand debug_cmds_capture[];
extern const DebugCommand debug_cmds_memory[];
extern const DebugCommand debug_cmds_load_accel[];
extern const DebugCommand debug_cmds_widescreen[];
extern const DebugCommand debug_cmds_dispatch[];
extern const DebugCommand debug_cmds_freeze[];
extern const DebugCommand debug_cmds_bios[];
extern const DebugCommand debug_cmds_probes[];
extern const DebugCommand debug_cmds_sampler[];
extern const DebugCommand debug_cmds_overlay[];
extern const DebugCommand debug_cmds_dirty_ram[];
extern const DebugCommand debug_cmds_mods[];
extern const DebugCommand debug_cmds_cdrom[];
extern const DebugCommand debug_cmds_serial[];
extern const DebugCommand debug_cmds_wtrace[];
extern const DebugCommand debug_cmds_io_traces[];
extern const DebugCommand debug_cmds_threads[];
extern const DebugCommand debug_cmds_host_profile[];
extern const DebugCommand debug_cmds_gpu[];
extern const DebugCommand debug_cmds_gte[];
extern const DebugCommand debug_cmds_video[];
extern const DebugCommand debug_cmds_stereo[];
extern const DebugCommand debug_cmds_frame_reports[];

// The handler of a command word, or null when the table has none.
DebugCommandHandler debug_command_find(const char *word);

// {"id":<id>,"ok":false,"error":"<text>"} (text is escaped).
void debug_reply_error(int id, const char *text);

// The CPU state bound with debug_server_set_cpu, or null.
CPUState *debug_server_cpu(void);

// Marks that the command now running changed the session's exit state:
// after its reply has been handed to the client, the program takes its
// normal exit path.
void debug_server_request_quit_after_reply(void);

// Opens a file for writing inside the server's output folder: path must be
// relative, without "." or ".." components, and no link is followed on the
// way. The bytes go to a fresh temporary in the file's folder, which
// debug_out_close puts in place under the name, so whatever was at the name
// (a hard link to a file elsewhere, say) is replaced, never written
// through. A name held by anything but a regular file is refused. Returns
// null and fills err (a reply error text) on refusal or failure. One file
// at a time.
FILE *debug_out_open(const char *path, const char **err);
// Closes the file debug_out_open gave. With keep, and when every write and
// the close succeeded, the file takes its name (1); otherwise the temporary
// is removed and the name is left as it was (0).
int debug_out_close(FILE *f, int keep);

// Parses an address field of a request (quoted hex with optional 0x, or a
// bare decimal number which the reader turns into 0x text). Returns 0 when
// the field is absent, 1 with *out set otherwise (text that is not hex gives 0).
int debug_read_addr(const char *line, const char *key, uint32_t *out);

// Frame history (session family) and display ring (capture family) hooks
// used by debug_server_record_frame and server start.
void debug_session_reset_at_start(void);
void debug_session_env_at_start(void);
void debug_capture_record_display(uint64_t frame);
// The freeze dump's frame-history piece: the newest cap recorded frames,
// oldest first, as one JSON array ("[]" before server start).
void debug_frame_history_write_json(FILE *f, uint32_t cap);
void debug_memory_reset_at_start(void);
void debug_input_env_at_start(void);

// Request time-out of the I/O thread, in milliseconds (30 000 unless
// changed); a test seam.
void debug_server_set_request_timeout_ms(int ms);
// Time a connection has to send its whole request line, in milliseconds
// (5 000 unless changed); a test seam.
void debug_server_set_read_deadline_ms(int ms);
// Reply size limit in bytes (64 MiB unless changed; 0 restores it); a test seam.
void debug_server_set_reply_cap(size_t bytes);
// The reply size limit in force, in bytes.
size_t debug_server_reply_cap(void);
