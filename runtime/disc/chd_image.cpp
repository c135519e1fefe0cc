// CD images in .chd files: the track list from the CD track metadata, the
// LBA map that puts a pregap the file does not store back in as silence,
// and frame reads through a one-hunk cache.
#include "disc/chd_image.h"

#include "disc/chd_codecs.h"
#include "disc/chd_file.h"
#include "disc/iso_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace PS1 {

namespace {

// Presents a .chd file as a disc that can be read by LBA. Opening walks the track metadata once
// and builds two things from it: the track table for the caller and a list of spans that follow
// each other from LBA 0 without gaps. A read looks up the span of its LBA, derives the file's
// frame and hunk, and decodes that hunk only if the state does not already hold it. Reads
// overwrite this shared buffer, so two threads must not read through one state at the same time.
constexpr int kMaxTracks = 99;
constexpr uint32_t kMetadataBytes = 256;

// The match is exact, including case. When no name fits, mode is left untouched, so the caller
// must test the result.
bool mode_from_text(const char* text, CHDTrackMode& mode) {
    static const struct {
        const char* name;
        CHDTrackMode mode;
    } kModes[] = {
        {"MODE1", CHDTrackMode::Mode1},
        {"MODE1_RAW", CHDTrackMode::Mode1Raw},
        {"MODE2", CHDTrackMode::Mode2},
        {"MODE2_FORM1", CHDTrackMode::Mode2Form1},
        {"MODE2_FORM2", CHDTrackMode::Mode2Form2},
        {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix},
        {"MODE2_RAW", CHDTrackMode::Mode2Raw},
        {"AUDIO", CHDTrackMode::Audio},
    };
    for (const auto& m : kModes) {
        if (std::strcmp(text, m.name) == 0) {
            mode = m.mode;
            return true;
        }
    }
    return false;
}

// One line per refusal in the run: the image is opened by the disc check,
// the fingerprint and the drive, and each would say the same.
void report(const std::string& path, const std::string& why, const char* what_to_do = "") {
    disc_reader_refuse(why, "cannot read the CHD image %s: %s%s", path.c_str(), why.c_str(), what_to_do);
}

}  // namespace

// A run of disc frames with one mode that also lie in a row in the file: LBA lba + k is file frame
// chd_frame + k.
struct CHDSpan {
    uint32_t lba = 0;
    uint32_t count = 0;
    uint64_t chd_frame = 0;  // CHD frame at lba
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool has_data = false;  // false: a pregap the file does not store
};

struct CHDState {
    ChdFilePtr file;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    // -1 means the buffer holds no usable hunk. The signed 64-bit type keeps that mark apart from
    // every 32-bit hunk number.
    int64_t cached_hunk = -1;
    uint32_t frame_count = 0;
    std::vector<uint8_t> hunk;
    std::vector<CHDSpan> spans;
    std::string path;
    int64_t reported_hunk = -1;  // last hunk whose read failure was printed
};

// Deleting needs the complete type, and the header only declares CHDState, so its deleter calls in
// here.
void chd_state_destroy(CHDState* state) { delete state; }

bool chd_open_image(const std::string& path, std::unique_ptr<CHDState, CHDStateDeleter>& state,
                    std::vector<CDTrack>& tracks, uint32_t& frame_count) {
    // The outputs are emptied first and filled only at the end, so a false return leaves no state,
    // no tracks and a count of 0. Until then st owns the open file and releases it on an early
    // return.
    state.reset();
    tracks.clear();
    frame_count = 0;
    std::unique_ptr<CHDState, CHDStateDeleter> st;
    try {
        st.reset(new CHDState);
    } catch (const std::bad_alloc&) {
        report(path, "not enough memory");
        return false;
    }
    st->path = path;
    std::string why;
    if (chd_open(path, st->file, &why) != ChdError::None) {
        report(path, why);
        return false;
    }
    const ChdHeader& header = chd_get_header(*st->file);
    // Zero needs its own test because 0 % kChdFrameBytes is 0 and would pass; frames_per_hunk
    // would then be 0 and read_chd_raw would divide by it.
    if (header.hunk_bytes == 0 || header.hunk_bytes % kChdFrameBytes != 0) {
        report(path, "its hunk size " + std::to_string(header.hunk_bytes) +
                         " is not a whole number of 2448-byte frames");
        return false;
    }
    st->hunk_bytes = header.hunk_bytes;
    st->frames_per_hunk = header.hunk_bytes / kChdFrameBytes;
    st->hunk.assign(st->hunk_bytes, 0);
    st->cached_hunk = -1;

    std::vector<CDTrack> table;
    uint64_t cur = 0;  // LBA
    uint64_t frame = 0;
    for (int i = 0; i < kMaxTracks; ++i) {
        char meta[kMetadataBytes] = {};
        int track = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        uint32_t length = 0;
        // One byte less than the buffer is offered, so the zeroed last byte always ends the text
        // for sscanf.
        ChdError e = chd_get_metadata(*st->file, chd_tag('C', 'H', 'T', '2'), static_cast<uint32_t>(i), meta,
                                      kMetadataBytes - 1, &length);
        if (e == ChdError::None) {
            if (std::sscanf(
                    meta,
                    "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                    &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8) {
                report(path, "its track " + std::to_string(i + 1) + " metadata is malformed");
                return false;
            }
        } else {
            std::memset(meta, 0, sizeof meta);
            e = chd_get_metadata(*st->file, chd_tag('C', 'H', 'T', 'R'), static_cast<uint32_t>(i), meta,
                                 kMetadataBytes - 1, &length);
            // Neither tag gave an entry for this index, so the track list is complete.
            if (e == ChdError::MetadataNotFound) break;
            if (e != ChdError::None) {
                report(path, chd_last_error(*st->file));
                return false;
            }
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &track, type, subtype,
                            &frames) != 4) {
                report(path, "its track " + std::to_string(i + 1) + " metadata is malformed");
                return false;
            }
            pregap = 0;
        }
        CHDTrackMode mode{};
        // Track numbers must run 1, 2, 3 in step with the metadata index. Requiring at least one
        // frame also makes the unsigned cast below lossless.
        if (track != i + 1 || frames < 1 || !mode_from_text(type, mode)) {
            report(path, "its track " + std::to_string(i + 1) +
                             " metadata is out of order or names an unknown mode");
            return false;
        }
        const uint32_t n = static_cast<uint32_t>(frames);
        CDTrack entry;
        entry.number = track;
        entry.audio = mode == CHDTrackMode::Audio;
        entry.pregap_lba = static_cast<uint32_t>(cur);
        if (pregap <= 0) {
            st->spans.push_back({static_cast<uint32_t>(cur), n, frame, mode, true});
            entry.start_lba = static_cast<uint32_t>(cur);
        } else if (std::toupper(static_cast<unsigned char>(pgtype[0])) == 'V') {
            // The pregap is stored: it is the first frames of the track.
            st->spans.push_back({static_cast<uint32_t>(cur), n, frame, mode, true});
            // FRAMES already includes a stored pregap, so cur moves on by n alone. With cur 1000,
            // a pregap of 150 and 5000 frames, the track starts at 1150 and the next one at 6000.
            // The minimum keeps the start from passing the end of the track.
            entry.start_lba =
                static_cast<uint32_t>(cur + std::min<uint32_t>(static_cast<uint32_t>(pregap), n));
        } else {
            const uint32_t p = static_cast<uint32_t>(pregap);
            // The silent span takes up disc addresses but no file frames, so cur grows by the
            // pregap while frame does not. With cur 1000, a pregap of 150 and 5000 frames, silence
            // covers 1000 to 1149, data starts at 1150 and the next track at 6150.
            st->spans.push_back({static_cast<uint32_t>(cur), p, 0, mode, false});
            st->spans.push_back({static_cast<uint32_t>(cur + p), n, frame, mode, true});
            entry.start_lba = static_cast<uint32_t>(cur + p);
            cur += p;
        }
        table.push_back(entry);
        cur += n;
        // Tracks are padded to a multiple of four frames in the file.
        frame = (frame + n + 3) / 4 * 4;
        // cur has 64 bits, so the sum itself cannot wrap. Testing it after each track keeps the
        // 32-bit casts of the next round exact.
        if (cur > UINT32_MAX) {
            report(path, "its tracks run past the largest disc address");
            return false;
        }
    }
    if (table.empty()) {
        report(path, "it has no CD track metadata");
        return false;
    }
    st->frame_count = static_cast<uint32_t>(cur);
    frame_count = st->frame_count;
    tracks = std::move(table);
    state = std::move(st);
    return true;
}

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* out, CHDTrackMode* mode) {
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : state.spans) {
        // Subtracting after the lower bound is known avoids computing s.lba + s.count, which could
        // wrap in 32 bits.
        if (lba >= s.lba && lba - s.lba < s.count) {
            span = &s;
            break;
        }
    }
    if (!span) return false;
    if (mode) *mode = span->mode;
    if (!span->has_data) {
        std::memset(out, 0, kChdSectorBytes);
        return true;
    }
    const uint64_t frame = span->chd_frame + (lba - span->lba);
    // With 8 frames per hunk, file frame 21 is in hunk 2 at frame 5, which is byte 5 * 2448 =
    // 12240.
    const uint64_t hunk = frame / state.frames_per_hunk;
    if (hunk > UINT32_MAX) return false;
    const std::size_t offset = static_cast<std::size_t>(frame % state.frames_per_hunk) * kChdFrameBytes;
    if (offset + kChdSectorBytes > state.hunk.size()) return false;
    if (state.cached_hunk != static_cast<int64_t>(hunk)) {
        if (chd_read(*state.file, static_cast<uint32_t>(hunk), state.hunk.data()) != ChdError::None) {
            // A failed decode may have overwritten part of the buffer, so the hunk held before
            // must not be served from it any more.
            state.cached_hunk = -1;
            // Reading on through a damaged hunk reports it once, not once per frame; only the
            // latest failing hunk is remembered.
            if (state.reported_hunk != static_cast<int64_t>(hunk)) {
                state.reported_hunk = static_cast<int64_t>(hunk);
                report(state.path, chd_last_error(*state.file),
                       "; the image is damaged: make it again from your disc, or give the disc's .cue sheet "
                       "and track files");
            }
            return false;
        }
        state.cached_hunk = static_cast<int64_t>(hunk);
    }
    const uint8_t* src = state.hunk.data() + offset;
    if (span->mode == CHDTrackMode::Audio) {
        // Audio frames hold big-endian samples; the disc's are little-endian.
        for (uint32_t i = 0; i < kChdSectorBytes; i += 2) {
            out[i] = src[i + 1];
            out[i + 1] = src[i];
        }
    } else {
        std::memcpy(out, src, kChdSectorBytes);
    }
    return true;
}

uint32_t chd_user_data_offset(CHDTrackMode mode) {
    switch (mode) {
        case CHDTrackMode::Mode1Raw:
            return 16;
        case CHDTrackMode::Mode1:
        case CHDTrackMode::Mode2Form1:
        case CHDTrackMode::Mode2Form2:
            return 0;
        case CHDTrackMode::Mode2:
        case CHDTrackMode::Mode2FormMix:
            return 8;
        case CHDTrackMode::Mode2Raw:
        case CHDTrackMode::Audio:
            break;
    }
    // Mode2Raw and Audio arrive here through the break. For audio the value has no meaning as a
    // user data offset.
    return 24;
}

bool chd_mode_is_raw(CHDTrackMode mode) {
    return mode == CHDTrackMode::Mode1Raw || mode == CHDTrackMode::Mode2Raw || mode == CHDTrackMode::Audio;
}

// Needs a state from a successful open, since file is dereferenced. Frames served from the cached
// hunk or from silence add nothing to the count.
uint64_t chd_hunk_decode_count(const CHDState& state) { return chd_hunks_decoded(*state.file); }

}  // namespace PS1
