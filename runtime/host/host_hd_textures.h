// The texture pack of a run: the folder named by TESSARY_HD_TEXTURE_ROOT
// becomes the HD texture session at bring-up, with replacements on.
#pragma once

// Configures the session from the environment; nothing when it is unset or
// empty. A folder that cannot be opened is reported and the run goes on.
void host_hd_textures_configure_from_env();
