// The process-wide GLib main context on which every ICE agent's sockets,
// timers and library callbacks run, served by one thread of its own.
#pragma once

typedef struct _GMainContext GMainContext;

// The shared context; its thread is started on first use and runs until the
// process ends.
GMainContext* znet_ice_loop_context();

// Runs fn(arg) on the context's thread and returns once it has run.
void znet_ice_loop_call(void (*fn)(void*), void* arg);
