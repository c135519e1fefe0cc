#pragma once
// Services of other subsystems that the state blob and the save-state
// service call, each declared in its owner's header: the mod runtime's
// snapshot providers, the netplay session, the front end's notices, text
// translation's re-arm after a restore, and the core's mod memory arenas
// and guest cycle scale.

#include "core/arena_journal.h"
#include "core/cycle_scale.h"
#include "host/savestate_notices.h"
#include "mods/mod_snapshot.h"
#include "netplay/netplay_session.h"
#include "text/text_xlate.h"
