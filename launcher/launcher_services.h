// Small services of the launcher pages: free UDP ports for netplay, the
// port of a "host:port" endpoint, the text lookup for translations, the
// rules that hide concealed mod features and packages, file URLs of
// folders and opening a URL in the system browser.
#pragma once

#include <string>

#include "launcher_records.h"

int lng_net_startup();
int launcher_udp_port_available(int port);
int launcher_udp_find_free_port(int start, int tries);
int launcher_udp_prepare_guest_bind(char* buffer, int size);

int launcher_endpoint_port(const char* text);
int launcher_endpoint_set_port(char* buffer, int size, int port);

const char* launcher_i18n_language();
const char* launcher_i18n_text(const char* text);

int launcher_mod_feature_concealed(const DoderoLauncherCModProvider* provider, const DoderoLauncherCModFeature* feature);
int launcher_mod_feature_listed(const DoderoLauncherCModProvider* provider, const DoderoLauncherCModFeature* feature);
int launcher_mod_package_listed(const DoderoLauncherCModProvider* provider, const char* package_id);
int launcher_mod_listed_feature_count(const DoderoLauncherCModProvider* provider);

bool launcher_directory_url(const std::string& folder, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& path);

// Hands an http, https or file URL to xdg-open (argument vector, no shell);
// any other scheme is refused with a line on standard error. 1 when started.
int launcher_open_url(const char* url);
