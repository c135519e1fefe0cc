// The in-game menus' link between the host and the launcher library: the
// launcher's PlayStation menu provider as the host's built-in provider, and
// the launcher's menu model behind the host's runtime disc menu.
#pragma once

// Installs both into the host (start-up, before the session).
void program_attach_menus();
