// The timing objects of frame interpolation: the present schedule (when
// each in-between picture of a source frame interval is due and with what
// blend weight) and the guest frame-flip tracker (whether a present starts
// a new guest frame, how many vblanks a guest frame lasts (1..4), and the
// blend weights at the current and the next vblank). Times are in the
// caller's tick unit (performance-counter ticks in the presenter).
#pragma once

#include <stdint.h>

struct FrameInterpolationSchedule {
    double anchor_end;            // end of the last source interval begun
    double next_due;              // time of the next in-between present
    double src_start, src_end;    // the current source interval
    double present_interval;      // ticks between presents, 0 = inactive
    double phase_from, phase_to;  // blend weights at the interval's ends
};

// Each ignores a null schedule.
void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// Begins the source interval of a frame presented at `now` (`unit` ticks
// a second, rates in frames a second, phases the weights at its ends): 1
// when begun; 0 with the schedule reset for unusable rates.
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, double now, double unit,
                                             double source_hz, double present_hz, double phase_from,
                                             double phase_to);
// The same with weights 0 .. 1.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, double now, double unit,
                                       double source_hz, double present_hz);
// 1 while another in-between present is due in this source interval: its
// time (never before now, never after the interval's end) and weight.
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, double now, uint64_t* out_time,
                                      float* out_weight);
// Render-pass cadence: 1 when a present is due at or before both `now`
// and `limit` (missed ones skipped, never past the limit), with its time.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, double now, double limit,
                                     uint64_t* out_time);
// Moves the next present one interval on (after the caller presented).
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
// The end of the current source interval in whole ticks (0 when not
// positive).
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

struct FrameFlipTracker {
    uint32_t vblanks_since_flip;  // saturates at 65535
    uint32_t flip_interval;       // vblanks per guest frame, 1..4
    int32_t flips_seen;
};

void frame_flip_tracker_reset(FrameFlipTracker* t);
// 1 when any flag is set or the display origin moved.
int frame_flip_is_new_frame(int changed, int first, int forced, int x, int y, int prev_x, int prev_y);
// Counts one vblank (a flip or not) and gives the weights now and at the
// next vblank (0..1); returns the vblanks since the last flip before this
// one's update. A null tracker gives 0 and 1 and returns 0.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* w_now, double* w_next);
