// The host's services for the debug server and the crash report, installed
// into the debug layer's service table at bring-up.
#pragma once

// Fills the debug service table with the host services that exist (the
// save-state requests and status); the rest keep their neutral answers.
void host_debug_link_install();
