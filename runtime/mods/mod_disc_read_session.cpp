// The per-thread disc reader that whole-file reads share while a read
// session is open, so a run of file reads opens the disc image once.

#include "disc/iso_reader.h"
#include "mods/mod_disc.h"

namespace TessaryV4 {

ModDiscReadSessionState::~ModDiscReadSessionState() { delete reader; }

ModDiscReadSessionState& mod_disc_read_session_state() {
    thread_local ModDiscReadSessionState state;
    return state;
}

ModDiscReadSession::ModDiscReadSession() { ++mod_disc_read_session_state().depth; }

ModDiscReadSession::~ModDiscReadSession() {
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (--s.depth > 0) return;
    s.depth = 0;
    if (s.reader) s.reader->Close();
    delete s.reader;
    s.reader = nullptr;
    s.path.clear();
}

PS1::ISOReader* mod_disc_read_reader(const std::string& disc, PS1::ISOReader& fallback) {
    if (disc.empty()) return nullptr;
    ModDiscReadSessionState& s = mod_disc_read_session_state();
    if (s.depth <= 0) return fallback.Open(disc) ? &fallback : nullptr;
    if (s.reader && s.path == disc) return s.reader;
    if (!s.reader) s.reader = new PS1::ISOReader();
    s.reader->Close();
    s.path.clear();
    if (!s.reader->Open(disc)) return nullptr;
    s.path = disc;
    return s.reader;
}

}  // namespace TessaryV4
