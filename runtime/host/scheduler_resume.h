// The default way the save state and rewind loads go back to the guest:
// the scheduler resumes at the loaded PC.
#pragma once

#include <stdint.h>

#include "psx_scheduler.h"

namespace scheduler_resume {

[[noreturn]] inline void resume_scheduler(uint32_t pc) { psx_scheduler_resume_at(pc); }

}  // namespace scheduler_resume
