// Conflict checks over a whole expanded plan. Every new entry is compared
// with the kept entries of the same target whose ranges meet its own, in
// plan order; the first differing byte names the conflict.
#include "mods/mod_resolve_conflicts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <optional>

#include "mods/mod_byte_span.h"

namespace TessaryV4 {
namespace {

using mod_byte_span::Span;

// A dense write owns its whole replacement, a sparse one just the bytes of its fields. Field
// offsets are relative to the write, so offset 4 in a write at 0x100 starts at 0x104. The spans
// point into the write's buffers and must not be used after those change.
template <typename Visit>
void for_each_owned_span(const ModResolution::Write& w, Visit&& visit) {
    if (w.fields.empty()) {
        visit(Span{w.address, w.replace.data(), w.replace.size()});
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields)
        visit(Span{w.address + f.offset, f.replace.data(), f.replace.size()});
}

// The first address in the overlap of two spans where their bytes differ.
std::optional<std::uint64_t> first_difference(const Span& a, const Span& b) {
    // Ranges are half-open. If the spans do not meet, lo is not below hi, the loop does not run
    // and the result is the same as for equal bytes.
    const std::uint64_t lo = std::max(a.start, b.start);
    const std::uint64_t hi = std::min(a.start + a.size, b.start + b.size);
    for (std::uint64_t p = lo; p < hi; ++p) {
        if (a.bytes[p - a.start] != b.bytes[p - b.start]) return p;
    }
    return std::nullopt;
}

// Spans that merely touch do not overlap: 0x10-0x14 and 0x14-0x18 give 0x14 < 0x14, which is
// false. An empty span overlaps nothing.
bool overlaps(const Span& a, const Span& b) {
    return std::max(a.start, b.start) < std::min(a.start + a.size, b.start + b.size);
}

// The first address where the kept write's and the new write's owned
// spans meet with different guard or new bytes.
std::optional<std::uint64_t> write_overlap_mismatch(const ModResolution::Write& kept,
                                                    const ModResolution::Write& added) {
    // Both writes must have passed valid_write: owned spans then lie inside their guards, which is
    // what makes the guard indexing below stay in bounds.
    const Span kept_guard{kept.address, kept.expected.data(), kept.expected.size()};
    const Span added_guard{added.address, added.expected.data(), added.expected.size()};
    std::optional<std::uint64_t> found;
    for_each_owned_span(kept, [&](const Span& k) {
        // The span visitor cannot be stopped early, so once an address is found the remaining
        // callbacks return at once. Fields are in ascending order, so the address kept is the
        // lowest one that differs.
        if (found) return;
        for_each_owned_span(added, [&](const Span& a) {
            if (found || !overlaps(k, a)) return;
            const std::uint64_t lo = std::max(k.start, a.start);
            const std::uint64_t hi = std::min(k.start + k.size, a.start + a.size);
            for (std::uint64_t p = lo; p < hi && !found; ++p) {
                if (kept_guard.bytes[p - kept_guard.start] != added_guard.bytes[p - added_guard.start] ||
                    k.bytes[p - k.start] != a.bytes[p - a.start])
                    found = p;
            }
        });
    });
    return found;
}

// Establishes what the later checks rely on without testing again: a non-empty guard, an end
// address that does not wrap, and replacement bytes that stay within the guard. It matters most
// for built-in resolvers, which append writes directly.
bool valid_write(const ModResolution::Write& w) {
    if (w.expected.empty()) return false;
    if (w.expected.size() > UINT64_MAX - w.address) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    std::uint64_t previous_end = 0;
    for (const ModResolution::Write::Field& f : w.fields) {
        // Fields must be non-empty, ascending and disjoint. With an 8-byte guard and a first field
        // of 2 bytes at 0, previous_end is 2: a field at 4 passes, one at 1 is refused, and 2
        // bytes at 7 are refused because one byte is left.
        if (f.replace.empty() || f.offset < previous_end || f.offset > w.expected.size() ||
            f.replace.size() > w.expected.size() - f.offset)
            return false;
        previous_end = f.offset + f.replace.size();
    }
    return true;
}

// Ignores package and feature, so the same change from two sources counts as one. The target is
// not compared either; the caller only passes writes from the same target.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.address != b.address || a.expected != b.expected || a.replace != b.replace ||
        a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].replace != b.fields[i].replace)
            return false;
    }
    return true;
}

// Kept entries by target and start address, so a new entry is compared
// only with those whose range can meet its own; candidates come back in
// the order the entries were kept, which decides which finding is first.
class RangeIndex {
public:
    // index is the entry's position in the caller's own vector. longest only grows, and it sets
    // how far back a query has to look.
    void add(ModPatchTarget target, std::uint64_t start, std::uint64_t size, std::size_t index) {
        Lane& lane = lanes_[static_cast<int>(target)];
        lane.starts.emplace(start, Entry{start + size, index});
        lane.longest = std::max(lane.longest, size);
    }
    std::vector<std::size_t> meeting(ModPatchTarget target, std::uint64_t start, std::uint64_t size) const {
        std::vector<std::size_t> out;
        const auto lane = lanes_.find(static_cast<int>(target));
        if (lane == lanes_.end() || size == 0) return out;
        // A range that starts more than longest bytes before start cannot reach it. With longest
        // 16 and a query at 0x100 the scan begins at 0xF0; an entry of 16 bytes there ends at
        // 0x100 and is filtered out, one at 0xF8 ends at 0x108 and is returned. Starts not above
        // longest scan from 0 instead of wrapping.
        const std::uint64_t from = start > lane->second.longest ? start - lane->second.longest : 0;
        const std::uint64_t end = start + size;
        for (auto it = lane->second.starts.lower_bound(from);
             it != lane->second.starts.end() && it->first < end; ++it) {
            if (it->second.end > start) out.push_back(it->second.index);
        }
        // The scan yields address order; sorting the indexes restores the order in which entries
        // were kept.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    struct Entry {
        std::uint64_t end;
        std::size_t index;
    };
    struct Lane {
        // A multimap, because several kept entries may begin at the same address.
        std::multimap<std::uint64_t, Entry> starts;
        std::uint64_t longest = 0;
    };
    std::map<int, Lane> lanes_;
};

// Records the finding twice: as text in errors, which is what makes the plan fail, and with its
// parts in diagnostics. The newly examined entry is named first and the kept one second.
void conflict(ModResolution& plan, const std::string& package, const std::string& feature,
              const std::string& relation, const std::string& resource, const std::string& other_package,
              const std::string& other_feature) {
    const std::string message =
        package + "/" + feature + relation + resource + " with " + other_package + "/" + other_feature;
    plan.errors.push_back(message);
    plan.diagnostics.push_back({message, resource, package, feature, other_package, other_feature});
}

// Names a single byte by passing the same one-byte range twice: address 0x8001 is printed as
// 0x8001-0x8002 after the target's name.
std::string byte_resource(ModPatchTarget target, std::uint64_t address) {
    return overlap_resource(target, address, address + 1, address, address + 1);
}

void check_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& p : plan.plugins) {
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const ModResolution::Plugin& k) { return k.id == p.id; });
        // The first plugin with an id is kept, along with its netplay flags. A repeat from the
        // same package and feature is dropped quietly, while one from another source is a
        // conflict.
        if (same == kept.end()) {
            kept.push_back(std::move(p));
        } else if (same->package_id != p.package_id || same->feature_id != p.feature_id) {
            conflict(plan, p.package_id, p.feature_id, " collides at ", "plugin:" + p.id, same->package_id,
                     same->feature_id);
        }
    }
    plan.plugins = std::move(kept);
}

void check_writes(ModResolution& plan) {
    std::vector<ModResolution::Write> kept;
    RangeIndex index;
    for (ModResolution::Write& w : plan.writes) {
        if (!valid_write(w)) {
            plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        // The search uses the full guard ranges, not just the owned bytes, so two sparse writes
        // with separate fields are still checked for agreeing on the bytes they expect.
        for (const std::size_t i : index.meeting(w.target, w.address, w.expected.size())) {
            const ModResolution::Write& k = kept[i];
            if (same_write(k, w)) {
                keep = false;
                break;
            }
            // Both writes have to describe the same original bytes. If one at 0x100 expects 01 02
            // 03 04 and another at 0x102 expects 03 05, they agree at 0x102 and differ at 0x103,
            // so no image could satisfy both.
            const auto guard = first_difference({w.address, w.expected.data(), w.expected.size()},
                                                {k.address, k.expected.data(), k.expected.size()});
            if (guard) {
                conflict(plan, w.package_id, w.feature_id, " has an incompatible guard at ",
                         byte_resource(w.target, *guard), k.package_id, k.feature_id);
                keep = false;
                break;
            }
            // The guards agree by now, so what can still differ is the new bytes. Writes that
            // overlap but want equal bytes both stay in the plan.
            if (const auto clash = write_overlap_mismatch(k, w)) {
                conflict(plan, w.package_id, w.feature_id, " collides at ", byte_resource(w.target, *clash),
                         k.package_id, k.feature_id);
                keep = false;
                break;
            }
        }
        if (keep) {
            // kept.size() is the slot the write is about to take, so it must be read before
            // push_back. Rejected writes are not indexed and therefore cause no further findings.
            index.add(w.target, w.address, w.expected.size(), kept.size());
            kept.push_back(std::move(w));
        }
    }
    plan.writes = std::move(kept);
}

void check_overlays(ModResolution& plan) {
    // Built from the writes that check_writes left in the plan, so their ranges are already
    // validated and this check has to come after it.
    RangeIndex writes;
    for (std::size_t i = 0; i < plan.writes.size(); ++i)
        writes.add(plan.writes[i].target, plan.writes[i].address, plan.writes[i].expected.size(), i);
    std::vector<ModResolution::Overlay> kept;
    for (ModResolution::Overlay& o : plan.overlays) {
        const Span payload{o.offset, o.payload.data(), o.payload.size()};
        bool keep = true;
        for (const std::size_t i : writes.meeting(o.target, o.offset, o.payload.size())) {
            if (!keep) break;
            const ModResolution::Write& w = plan.writes[i];
            // The index matches on guard ranges, so the hit is narrowed to owned bytes here. An
            // overlay may cover bytes a write only guards, and it may cover owned bytes if its
            // payload holds the same values.
            for_each_owned_span(w, [&](const Span& s) {
                if (!keep) return;
                if (const auto at = first_difference(payload, s)) {
                    conflict(plan, o.package_id, o.feature_id, " collides at ", byte_resource(o.target, *at),
                             w.package_id, w.feature_id);
                    keep = false;
                }
            });
        }
        for (const ModResolution::Overlay& k : kept) {
            if (!keep) break;
            if (k.target != o.target || !overlaps(payload, {k.offset, k.payload.data(), k.payload.size()}))
                continue;
            // An exact repeat is dropped. If only expected_sha256 differs, the byte comparison
            // below finds nothing and both overlays are kept.
            if (k.offset == o.offset && k.payload == o.payload && k.expected_sha256 == o.expected_sha256) {
                keep = false;
                break;
            }
            if (const auto at = first_difference(payload, {k.offset, k.payload.data(), k.payload.size()})) {
                conflict(plan, o.package_id, o.feature_id, " collides at ", byte_resource(o.target, *at),
                         k.package_id, k.feature_id);
                keep = false;
            }
        }
        // The payload span refers to this overlay's buffer, so the move has to wait until all
        // comparisons are finished.
        if (keep) kept.push_back(std::move(o));
    }
    plan.overlays = std::move(kept);
}

}  // namespace

// Prints the intersection of two half-open ranges: 0x100-0x110 and 0x108-0x120 give 0x108-0x110.
// The ranges are expected to meet, as otherwise the printed start would not lie below the end.
std::string overlap_resource(ModPatchTarget target, std::uint64_t a_start, std::uint64_t a_end,
                             std::uint64_t b_start, std::uint64_t b_end) {
    char text[64];
    std::snprintf(text, sizeof text, "%s:0x%" PRIx64 "-0x%" PRIx64, mod_patch_target_name(target),
                  std::max(a_start, b_start), std::min(a_end, b_end));
    return text;
}

void check_plan_conflicts(ModResolution& plan) {
    // The count alone decides, so two discs from one package are refused as well and that
    // package's id then appears twice in the message.
    if (plan.derived_discs.size() > 1) {
        std::string ids;
        for (const ModResolution::DerivedDisc& d : plan.derived_discs) {
            if (!ids.empty()) ids += ", ";
            ids += d.package_id;
        }
        plan.errors.push_back("more than one derived-disc provider is active: " + ids);
    }
    // Each check runs even if an earlier one found errors, so conflicts of different kinds are
    // reported together. Writes go before overlays because the overlay check compares against the
    // reduced write list.
    check_plugins(plan);
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace TessaryV4
