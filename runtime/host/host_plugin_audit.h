// The plug-in audit mode of start-up: `--audit-mod-plugins [manifest|folder
// ...]` reports which compiled-in plug-ins the manifests declare and ends
// the process.
#pragma once

// -1 when "--audit-mod-plugins" is not among the arguments; else prints
// the audit on standard output and returns the exit code (0 PASS, 1 FAIL).
// The paths are the arguments after the option up to the next one that
// begins with "--".
int host_plugin_audit_mode(int argc, char** argv);
