// The plan's disc sector patches: guarded writes, overlays and the
// runtime's directory-record patches applied to every sector the drive
// reads, the effective user sectors built on them, the ISO 9660 lookup on
// the effective disc and the installation-time check of every write guard.

#include "base/messages.h"
#include "disc/iso_reader.h"
#include "mods/mod_disc.h"
#include "mods/mod_little_endian.h"
#include "mods/mod_runtime_detail.h"

#include <algorithm>
#include <cstring>

namespace TessaryV4 {

using namespace mod_runtime_detail;

namespace {

// What one pass over a sector consults: a plan, its four sector indexes
// and the runtime's own directory patches.
struct PatchSet {
    // PatchSet holds references and copies nothing, so the plan, indexes and derived list it is
    // built from must outlive it. Each use here builds the set on the stack for one call.
    const ModResolution& plan;
    const SectorIndex& raw_writes;
    const SectorIndex& user_writes;
    const SectorIndex& raw_overlays;
    const SectorIndex& user_overlays;
    // Derived patches carry user-data addresses, counted at 2048 bytes per sector, and are applied
    // in user passes alone. They have no index, so each user pass scans the whole list.
    const std::vector<DerivedDiscPatch>& derived;
};

// Where a guard failed: the sector and the offset inside the pass's window.
struct GuardMiss {
    std::uint32_t lba = 0;
    std::uint64_t offset = 0;
};

// One pass (raw or user) over a sector; false when a write guard fails, in
// which case nothing of this pass's writes or overlays was applied.
bool patch_pass(const PatchSet& set, std::uint32_t lba, bool raw, std::uint8_t* buffer, std::uint32_t length,
                GuardMiss* miss) {
    // Plan addresses are byte offsets into the whole disc, so the window is found by multiplying
    // the LBA by the buffer length. That lines up only if length is the sector unit of the pass:
    // 2352 for raw, 2048 for user data. For LBA 10 in a user pass the window is 20480 to 22528.
    const std::uint64_t start = static_cast<std::uint64_t>(lba) * length;
    const std::uint64_t end = start + length;
    const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;

    // Derived patches go in first, so the write guards below are compared with bytes that already
    // contain them.
    if (!raw) {
        const std::uint64_t user_start = static_cast<std::uint64_t>(lba) * 2048;
        const std::uint64_t user_end = user_start + length;
        for (const DerivedDiscPatch& p : set.derived) {
            const std::uint64_t from = std::max(user_start, p.address);
            const std::uint64_t to = std::min(user_end, p.address + p.bytes.size());
            if (from >= to) continue;
            std::memcpy(buffer + (from - user_start), p.bytes.data() + (from - p.address), to - from);
        }
    }

    const SectorIndex& writes = raw ? set.raw_writes : set.user_writes;
    if (auto it = writes.find(lba); it != writes.end()) {
        // A write belongs to this window only when its whole expected range lies inside. The
        // target test also keeps raw and user addresses, which count in different units, from
        // being mixed.
        auto applies = [&](const ModResolution::Write& w) {
            return w.target == target && w.address >= start && w.address + w.expected.size() <= end;
        };
        // All guards of the sector are checked before any write is applied. With a single loop, an
        // early write could change bytes a later guard compares, and a failure could leave the
        // sector half patched.
        for (std::uint64_t i : it->second) {
            const ModResolution::Write& w = set.plan.writes[i];
            if (!applies(w)) continue;
            if (std::memcmp(buffer + (w.address - start), w.expected.data(), w.expected.size()) != 0) {
                if (miss) *miss = GuardMiss{lba, w.address - start};
                return false;
            }
        }
        // Writes are applied in index order, so where two overlap the later one in the list wins.
        for (std::uint64_t i : it->second) {
            const ModResolution::Write& w = set.plan.writes[i];
            if (!applies(w)) continue;
            // Without fields the replacement goes in as one block, cut to the guarded length so
            // that no byte outside the checked range changes.
            if (w.fields.empty()) {
                std::memcpy(buffer + (w.address - start), w.replace.data(),
                            std::min(w.replace.size(), w.expected.size()));
                continue;
            }
            for (const ModResolution::Write::Field& f : w.fields) {
                // Skipping a field that starts at or past the guarded end also keeps the
                // subtraction on the next line from wrapping. With 16 expected bytes, a field at
                // offset 12 with 8 replacement bytes writes 4.
                if (f.offset >= w.expected.size()) continue;
                const std::size_t n = std::min<std::uint64_t>(f.replace.size(), w.expected.size() - f.offset);
                std::memcpy(buffer + (w.address - start + f.offset), f.replace.data(), n);
            }
        }
    }

    // Overlays carry no guard and follow the writes, so they win where both touch a byte. Unlike
    // writes they may span sectors, and each sector takes its own slice: in the window 20480 to
    // 22528, an overlay of 1000 bytes at 22000 copies 528 bytes to buffer offset 1520.
    const SectorIndex& overlays = raw ? set.raw_overlays : set.user_overlays;
    if (auto it = overlays.find(lba); it != overlays.end()) {
        for (std::uint64_t i : it->second) {
            const ModResolution::Overlay& o = set.plan.overlays[i];
            const std::uint64_t from = std::max(start, o.offset);
            const std::uint64_t to = std::min(end, o.offset + o.payload.size());
            if (from >= to) continue;
            std::memcpy(buffer + (from - start), o.payload.data() + (from - o.offset), to - from);
        }
    }
    return true;
}

// A full raw Mode 2 Form 1 sector, whose user data also gets the user pass.
bool raw_form1(const std::uint8_t* buffer, std::uint32_t length) {
    // The length is tested first, which keeps the header reads inside the buffer and leaves room
    // for 2048 user bytes at offset 24 (24 + 2048 = 2072). Byte 15 is the sector mode, and bit
    // 0x20 of the submode byte 18 marks Form 2.
    return length >= 2072 && buffer[15] == 2 && (buffer[18] & 0x20) == 0;
}

// The raw pass and, for a raw Form 1 sector, the user pass at +24.
bool patch_sector(const PatchSet& set, std::uint32_t lba, bool raw, std::uint8_t* buffer,
                  std::uint32_t length, GuardMiss* miss) {
    // The form is decided before the raw pass, because raw writes and overlays may change the
    // header bytes it is read from.
    const bool more = raw && raw_form1(buffer, length);
    if (!patch_pass(set, lba, raw, buffer, length, miss)) return false;
    if (more) return patch_pass(set, lba, false, buffer + 24, 2048, miss);
    return true;
}

PatchSet committed_set(const RuntimeMods& mods) {
    return PatchSet{mods.plan,
                    mods.raw_write_index,
                    mods.user_write_index,
                    mods.raw_overlay_index,
                    mods.user_overlay_index,
                    mods.derived_patches};
}

// Patches one sector in place for the committed plan. The first failed guard sets
// disc_plan_rejected, and from then on this function returns early, so the message is printed once
// and later sectors pass through unpatched.
void patch_committed(std::uint32_t lba, bool raw, std::uint8_t* buffer, std::uint32_t length) {
    RuntimeMods& mods = state();
    if (!mods.initialized || mods.disc_plan_rejected || !buffer || length == 0) return;
    GuardMiss miss;
    if (patch_sector(committed_set(mods), lba, raw, buffer, length, &miss)) return;
    mods.disc_plan_rejected = true;
    psx_message(
        "disc mod plan %s rejected at LBA %u+%llu (expected-byte guard failed; disc overlay disabled)",
        mods.plan.fingerprint.c_str(), miss.lba, static_cast<unsigned long long>(miss.offset));
}

// The effective user bytes from an image sector read through `reader`,
// patched by `set`.
bool effective_image_sector(const PatchSet& set, PS1::ISOReader& reader, std::uint32_t lba, std::uint8_t* out,
                            GuardMiss* miss) {
    std::uint8_t raw[2352];
    // The raw sector is preferred because raw patches can then reach the user bytes. If it can't
    // be read, the plain user sector is used and gets the user pass alone.
    if (reader.ReadRawSector(lba, raw)) {
        const bool mode1 = raw[15] == 1;
        // Returning here leaves miss untouched, as do failed reads. Callers preset its LBA to
        // 0xFFFFFFFF and so can tell a sector without usable data from a failed guard.
        if (!mode1 && !raw_form1(raw, sizeof raw)) return false;
        if (!patch_sector(set, lba, true, raw, sizeof raw, miss)) return false;
        std::memcpy(out, raw + (mode1 ? 16 : 24), 2048);
        // Mode 1 user data starts at 16 and patch_sector gave it no user pass, so that pass runs
        // on the copied bytes. A Form 1 sector already had its user pass inside patch_sector, and
        // a second one would compare guards with replaced bytes.
        return mode1 ? patch_pass(set, lba, false, out, 2048, miss) : true;
    }
    if (!reader.ReadSector(lba, out)) return false;
    return patch_pass(set, lba, false, out, 2048, miss);
}

using mod_little_endian::le32;

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

void mod_runtime_detail::clear_disc_additions(RuntimeMods& mods) {
    mods.extents.clear();
    mods.extent_storage.clear();
    mods.audio_tracks.clear();
    mods.derived_patches.clear();
    mods.extent_start = 0;
}

// Tries every indexed sector on scratch buffers and reports the first failed guard; neither the
// disc nor the runtime state changes. A plan without disc writes, an empty path or an image that
// can't be opened counts as a match.
bool mod_runtime_detail::disc_write_guards_match(const ModResolution& plan, const std::filesystem::path& disc,
                                                 std::string* error) {
    if (disc.empty()) return true;
    bool any = false;
    for (const ModResolution::Write& w : plan.writes) any = any || w.target != ModPatchTarget::main_exe;
    if (!any) return true;
    PS1::ISOReader reader;
    if (!reader.Open(disc.string())) return true;  // the drive cannot mount it either
    SectorIndex rw, uw, ro, uo;
    build_disc_index_of(plan, rw, uw, ro, uo);
    const std::vector<DerivedDiscPatch> none;
    const PatchSet set{plan, rw, uw, ro, uo, none};
    const std::uint32_t sectors = reader.GetSectorCount();

    auto refuse = [&](const GuardMiss& miss) {
        for (const ModResolution::Write& w : plan.writes) {
            // The address is turned back into a sector using the unit of its target: raw address
            // 47040 is sector 20 (47040 / 2352). The first disc write starting in the failed
            // sector lends its package and feature to the message.
            const std::uint64_t unit = w.target == ModPatchTarget::disc_raw ? 2352 : 2048;
            if (w.target == ModPatchTarget::main_exe || w.address / unit != miss.lba) continue;
            if (error)
                *error = w.package_id + "/" + w.feature_id +
                         ": disc write guard does not match the disc at LBA " + std::to_string(miss.lba) +
                         "+" + std::to_string(miss.offset);
            return false;
        }
        if (error) *error = "disc write guard does not match the disc at LBA " + std::to_string(miss.lba);
        return false;
    };

    for (const auto& [lba, list] : rw) {
        (void)list;
        std::uint8_t raw[2352];
        if (lba >= sectors || !reader.ReadRawSector(lba, raw)) continue;  // served by an extent, or cooked
        GuardMiss miss;
        if (!patch_sector(set, lba, true, raw, sizeof raw, &miss)) return refuse(miss);
    }
    for (const auto& [lba, list] : uw) {
        (void)list;
        std::uint8_t user[2048];
        if (lba >= sectors) continue;
        // The sentinel LBA lets unreadable or non-data sectors pass, so that only a real guard
        // failure refuses the plan.
        GuardMiss miss{0xFFFFFFFFu, 0};
        if (!effective_image_sector(set, reader, lba, user, &miss) && miss.lba != 0xFFFFFFFFu)
            return refuse(miss);
    }
    return true;
}

// Extent sectors take precedence over the image. False means a rejected plan, a null buffer or a
// sector without usable user data, and out may have been partly written by then.
bool read_effective_user_sector(PS1::ISOReader& reader, std::uint32_t lba, std::uint8_t* out) {
    RuntimeMods& mods = state();
    if (!out || mods.disc_plan_rejected) return false;
    const PatchSet set = committed_set(mods);
    GuardMiss miss;
    bool ok = true;
    bool in_extent = false;
    for (const DiscExtent& e : mods.extents) {
        // The lower bound is tested first because lba - e.first is unsigned and would wrap. Stored
        // extent sectors are 2336 bytes long, with user data after an 8-byte subheader.
        if (lba < e.first || lba - e.first >= e.count) continue;
        std::memcpy(out, e.sectors + static_cast<std::size_t>(lba - e.first) * 2336 + 8, 2048);
        ok = patch_pass(set, lba, false, out, 2048, &miss);
        in_extent = true;
        break;
    }
    if (!in_extent) {
        miss.lba = 0xFFFFFFFFu;
        ok = effective_image_sector(set, reader, lba, out, &miss);
        if (!ok && miss.lba == 0xFFFFFFFFu) return false;  // unreadable or not a data sector
    }
    if (!ok) {
        mods.disc_plan_rejected = true;
        psx_message(
            "disc mod plan %s rejected at LBA %u+%llu (expected-byte guard failed; disc overlay disabled)",
            mods.plan.fingerprint.c_str(), miss.lba, static_cast<unsigned long long>(miss.offset));
    }
    return !mods.disc_plan_rejected;
}

// Walks the path from the root directory one component at a time, reusing lba, size and
// is_directory as the current position. They hold the result only on true, since a failed lookup
// leaves them at the last step reached. An empty path yields the root and leaves record_offset
// unset.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, std::uint32_t& lba,
                         std::uint32_t& size, bool& is_directory, std::uint64_t* record_offset) {
    std::uint8_t sector[2048];
    if (!read_effective_user_sector(reader, 16, sector)) return false;
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    // The root directory record sits at offset 156 of the volume descriptor, with its extent LBA
    // at +2 and its size at +10, hence 158 and 166.
    lba = le32(sector + 158);
    size = le32(sector + 166);
    is_directory = true;

    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find_first_of("/\\", pos);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        if (!is_directory) return false;
        const std::string want = upper_ascii(part);
        // Rounds up to whole sectors: 2049 bytes take 2. The count is fixed before the scan
        // because a match overwrites size.
        const std::uint32_t count = static_cast<std::uint32_t>(size + 2047u) / 2048u;
        if (count == 0) return false;
        bool found = false;
        for (std::uint32_t s = 0; s < count && !found; ++s) {
            if (!read_effective_user_sector(reader, lba + s, sector)) return false;
            std::uint32_t at = 0;
            while (at < 2048) {
                const std::uint32_t len = sector[at];
                // Records don't cross sector boundaries, so a zero length means the rest of this
                // sector is padding and the scan goes on with the next one.
                if (len == 0) break;
                const std::uint32_t name_len = at + 32 < 2048 ? sector[at + 32] : 0;
                // A malformed record ends the lookup. These bounds keep the name copy inside the
                // sector and, as len is at least 34, make the scan advance.
                if (len < 34 || at + len > 2048 || len < name_len + 33) return false;
                std::string name(reinterpret_cast<const char*>(sector + at + 33), name_len);
                // The one-byte names 0 and 1 are the directory's own entry and its parent;
                // clearing them keeps them from matching. The version suffix is then cut, so
                // "FILE.TXT;1" matches "file.txt".
                if (name_len == 1 && (name[0] == 0 || name[0] == 1)) name.clear();
                if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                name = upper_ascii(name);
                if (!name.empty() && name == want) {
                    // This must come before lba is overwritten, as it needs the directory's own
                    // LBA. With the directory at 22, s = 1 and at = 96 the offset is 23 * 2048 +
                    // 96 = 47200, a user-data address.
                    if (record_offset) *record_offset = (static_cast<std::uint64_t>(lba) + s) * 2048 + at;
                    const std::uint8_t* r = sector + at;
                    lba = le32(r + 2);
                    size = le32(r + 10);
                    is_directory = (r[25] & 0x02) != 0;
                    found = true;
                    break;
                }
                at += len;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace TessaryV4

extern "C" {

void mod_runtime_enable_disc_patches(void) {
    TessaryV4::mod_runtime_detail::state().disc_patches_enabled = true;
}

// Until mod_runtime_enable_disc_patches has been called, sectors pass through unchanged and no
// guard is checked, so reads before that point can't reject the plan.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    if (!TessaryV4::mod_runtime_detail::state().disc_patches_enabled) return;
    TessaryV4::patch_committed(lba, raw != 0, buffer, length);
}

}  // extern "C"
