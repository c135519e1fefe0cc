// The ICE agents' shared GLib main context and the thread that serves it.

#include "net/znet_ice_loop.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Starts one detached thread running a GLib loop, and lets other threads run a function on it and
// wait. The first call to znet_ice_loop_context creates both under the once flag, so g_context is
// set before a caller reads it.
GMainContext* g_context = nullptr;
std::once_flag g_once;

void start() {
    g_context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(g_context, FALSE);
    std::thread([loop] {
        // Code on this thread that asks GLib for the thread-default context now gets this one.
        g_main_context_push_thread_default(g_context);
        g_main_loop_run(loop);
    }).detach();
}

struct Call {
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

gboolean run_call(gpointer p) {
    auto* c = static_cast<Call*>(p);
    c->fn(c->arg);
    {
        std::lock_guard<std::mutex> g(c->m);
        c->done = true;
    }
    c->cv.notify_one();
    return G_SOURCE_REMOVE;
}

}  // namespace

GMainContext* znet_ice_loop_context() {
    std::call_once(g_once, start);
    return g_context;
}

void znet_ice_loop_call(void (*fn)(void*), void* arg) {
    GMainContext* ctx = znet_ice_loop_context();
    // On the loop's own thread the call runs directly; queueing and waiting there would block the
    // thread that must serve it.
    if (g_main_context_is_owner(ctx)) {
        fn(arg);
        return;
    }
    Call c;
    c.fn = fn;
    c.arg = arg;
    GSource* src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_HIGH);
    g_source_set_callback(src, run_call, &c, nullptr);
    g_source_attach(src, ctx);
    g_source_unref(src);
    std::unique_lock<std::mutex> g(c.m);
    c.cv.wait(g, [&] { return c.done; });
}
