// Comparing two video settings records into live-change and restart bits.

#include "host/host_video_bits.h"

// Turns the differences between two settings records into bit masks: one for changes a running
// session can take, one for changes that wait for a restart. Several differences add up in one
// mask, and a missing record gives the same 0 as two equal ones.
int psx_host_video_live_changes(const PsxHostVideoSettings* c, const PsxHostVideoSettings* w) {
    if (!c || !w) return 0;
    int bits = 0;
    if (c->window_fullscreen != w->window_fullscreen) bits |= 0x01;
    if (c->frame_generation != w->frame_generation) bits |= 0x40;
    if (c->internal_res != w->internal_res || c->ss_milli != w->ss_milli) bits |= 0x80;
    return bits;
}

int psx_host_video_restart_bits(const PsxHostVideoSettings* c, const PsxHostVideoSettings* w) {
    if (!c || !w) return 0;
    int bits = 0;
    if (c->renderer != w->renderer) bits |= 0x1;
    if (c->scale != w->scale) bits |= 0x2;
    if (c->render_thread != w->render_thread || c->present_thread != w->present_thread) bits |= 0x4;
    return bits;
}

int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* c, const PsxHostVideoSettings* w,
                                        int resolution_live_ok) {
    if (!c || !w) return 0;
    int bits = psx_host_video_restart_bits(c, w);
    // When ss_milli alone goes from 1000 to 2000, the plain restart mask is 0; with
    // resolution_live_ok 0 it becomes 0x2 here.
    if (!resolution_live_ok && (c->internal_res != w->internal_res || c->ss_milli != w->ss_milli))
        bits |= 0x2;
    return bits;
}
