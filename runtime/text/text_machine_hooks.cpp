// Connects text translation to the machine: the core's per-dispatch hook
// and the GPU core's check after each CPU-to-VRAM upload.

#include "core/core_session_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "text/text_xlate.h"

extern "C" void text_attach_machine_hooks(void) {
    g_core_text_hooks.text_xlate_on_dispatch = text_xlate_on_dispatch;
    g_gpu_service_hooks.text_xlate_vram_upload = text_xlate_vram_upload;
}
