// The lazy manifest index: every function entry of every indexed module's
// manifest, hashed by guest address and linked to the code pages its ranges
// touch, so a dispatch miss finds a matching cached function without disk
// access. Fixed tables; rebuilding allocates only the transient manifests.

#include <stdio.h>
#include <string.h>

#include "core/dirty_ram.h"
#include "core/core_native_hooks.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_cache_names.h"
#include "psx_memory.h"

namespace {

// Records name each other by index, with -1 ending a chain. An index means something only until
// the next rebuild, which fills the table again from zero.
OverlayLazyManifest s_lazy_man[OVERLAY_LAZY_MAN_CAP];
int s_lazy_man_n;
int s_lazy_man_overflow;

// One head for each 16-bit value that lazy_bucket_of can return.
int32_t s_lazy_entry_head[65536];
int32_t s_lazy_entry_tail[65536];
int32_t s_lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];

struct RangeLink {
    int32_t record;
    int32_t next;
};
RangeLink s_lazy_range_links[OVERLAY_LAZY_LINK_CAP];
int s_lazy_range_link_n;
int32_t s_lazy_page_head[OVERLAY_LAZY_PAGES];
int32_t s_lazy_page_tail[OVERLAY_LAZY_PAGES];

// One bit for each aligned word of the first 8 MiB: 0x200000 bits in 65536 words.
uint32_t s_exact_entry_bitmap[(0x800000u / 4u) / 32u];

char s_loaded_paths[OVERLAY_CACHE_IDX_CAP][768];
int s_nloaded_paths;

// The bucket of an address: the segment bits never change it. The high half
// of the product is used, since its low half depends only on the address's
// low 16 bits and would pile every 64 KiB alias of an address into one
// chain.
inline uint32_t lazy_bucket_of(uint32_t address) { return ((address & 0x1FFFFFFFu) * 0x9E3779B1u) >> 16; }

// The address walk's view of each record: its physical address and the
// next record of its bucket, packed so a chain walk stays in few cache
// lines instead of touching whole records.
struct BucketLink {
    // Copies of the record's masked address and its next_in_bucket; the rebuild writes both at
    // once, and they have to stay equal.
    uint32_t physical;
    int32_t next;
};
BucketLink s_lazy_bucket_links[OVERLAY_LAZY_MAN_CAP];

// Links a record to every page its ranges touch, once per page; false when
// the link table is full.
bool link_pages(int record, const OverlayManifestEntry &e) {
    // Page spans of this record's earlier ranges, first and last page inclusive, used to skip
    // pages already linked.
    uint32_t linked[OVERLAY_MANIFEST_MAX_RANGES * 2][2];
    int nlinked = 0;
    for (int i = 0; i < e.range_count; ++i) {
        uint32_t s = e.range_start[i] & 0x1FFFFFFFu;
        uint32_t len = e.range_len[i];
        if (s >= 0x800000u || len == 0) continue;
        if (overlay_range_fits(e.range_start[i], len)) overlay_watch_set_range(s & g_psx_ram_mask, len);
        // Worked out in 64 bits because a long range could wrap a 32-bit sum. A start of 0x1FFC
        // with length 8 ends at 0x2003, so pages 1 and 2 are linked.
        uint64_t last = uint64_t(s) + len - 1;
        if (last > 0x7FFFFFu) last = 0x7FFFFFu;
        for (uint32_t page = s >> 12; page <= uint32_t(last >> 12); ++page) {
            bool seen = false;
            for (int k = 0; k < nlinked && !seen; ++k) seen = page >= linked[k][0] && page <= linked[k][1];
            if (seen) continue;
            if (s_lazy_range_link_n >= OVERLAY_LAZY_LINK_CAP) return false;
            int link = s_lazy_range_link_n++;
            s_lazy_range_links[link] = {record, -1};
            // Appending at the tail keeps each page's records in the order they were indexed.
            if (s_lazy_page_tail[page] >= 0)
                s_lazy_range_links[s_lazy_page_tail[page]].next = link;
            else
                s_lazy_page_head[page] = link;
            s_lazy_page_tail[page] = link;
        }
        if (nlinked < OVERLAY_MANIFEST_MAX_RANGES * 2) {
            linked[nlinked][0] = s >> 12;
            linked[nlinked][1] = uint32_t(last >> 12);
            ++nlinked;
        }
    }
    return true;
}

}  // namespace

// Builds everything anew from the cache entries. It also clears the exact-entry bits of functions
// that are already loaded, which the loader's mark_candidate_bits sets again.
void rebuild_lazy_manifest_index(void) {
    memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    ++g_core_native_candidates_gen;
    s_lazy_man_n = 0;
    s_lazy_man_overflow = 0;
    s_lazy_range_link_n = 0;
    // Filling with 0xFF bytes makes each 32-bit head and tail -1, the empty chain.
    memset(s_lazy_entry_head, 0xFF, sizeof s_lazy_entry_head);
    memset(s_lazy_entry_tail, 0xFF, sizeof s_lazy_entry_tail);
    memset(s_lazy_bundle_head, 0xFF, sizeof s_lazy_bundle_head);
    memset(s_lazy_page_head, 0xFF, sizeof s_lazy_page_head);
    memset(s_lazy_page_tail, 0xFF, sizeof s_lazy_page_tail);

    const int count = overlay_cache_entry_count();
    for (int ci = 0; ci < count && !s_lazy_man_overflow; ++ci) {
        OverlayCacheEntry *ce = overlay_cache_entry(ci);
        // Cleared before the manifest is read, so a module whose manifest is missing or refused
        // counts as having no functions.
        ce->function_count = 0;
        ce->indexed_count = 0;
        ce->manifest_indexed = 0;
        char mpath[800];
        OverlayManifest m;
        if (!overlay_manifest_path(ce->path, mpath, sizeof mpath) || !overlay_manifest_read(mpath, &m))
            continue;
        if (m.segment != ce->segment) {
            overlay_loader_set_msg(
                "manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", mpath,
                m.segment, ce->segment);
            continue;
        }
        ce->manifest_indexed = 1;
        // Counts all manifest entries, while indexed_count counts only those that got a record. An
        // entry without ranges or a full table leaves the two unequal, and the whole-module checks
        // then turn the module down.
        ce->function_count = int32_t(m.entries.size());
        for (const OverlayManifestEntry &e : m.entries) {
            if (e.range_count < 1) continue;
            // The mask passes only word-aligned addresses in the first 8 MiB: 0x80012340 passes,
            // 0x80012342 and 0x80812340 do not. The bit is set before the capacity check, so it
            // does not depend on a record being free.
            if ((e.address & 0x1F800003u) == 0) overlay_exact_entry_set(e.address & 0x1FFFFFFFu);
            if (s_lazy_man_n >= OVERLAY_LAZY_MAN_CAP) {
                s_lazy_man_overflow = 1;
                break;
            }
            int r = s_lazy_man_n++;
            OverlayLazyManifest &rec = s_lazy_man[r];
            rec.cache_index = ci;
            rec.entry = e;
            rec.gen_sum = 0;
            // Neither 0 (matches) nor 1 (differs), so the first lazy_man_matches compares the code
            // whatever the sum is.
            rec.match_state = 255;
            rec.next_in_module = s_lazy_bundle_head[ci];
            s_lazy_bundle_head[ci] = r;
            uint32_t b = lazy_bucket_of(e.address);
            rec.next_in_bucket = s_lazy_entry_head[b];
            s_lazy_bucket_links[r] = {e.address & 0x1FFFFFFFu, s_lazy_entry_head[b]};
            // New records go in at the head, so the first record of a bucket stays its tail.
            if (s_lazy_entry_head[b] < 0) s_lazy_entry_tail[b] = r;
            s_lazy_entry_head[b] = r;
            ++ce->indexed_count;
            if (!link_pages(r, e)) {
                s_lazy_man_overflow = 1;
                break;
            }
        }
    }
}

int overlay_lazy_record_count(void) { return s_lazy_man_n; }

OverlayLazyManifest *overlay_lazy_record(int index) {
    return index >= 0 && index < s_lazy_man_n ? &s_lazy_man[index] : nullptr;
}

int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_man_overflow; }

int overlay_lazy_bucket_head(uint32_t address) { return s_lazy_entry_head[lazy_bucket_of(address)]; }

// Finds the most recently indexed record of the address, since records are put in at the head of
// their bucket.
int overlay_lazy_find(uint32_t physical) {
    for (int r = s_lazy_entry_head[lazy_bucket_of(physical)]; r >= 0; r = s_lazy_bucket_links[r].next)
        if (s_lazy_bucket_links[r].physical == physical) return r;
    return -1;
}

int overlay_lazy_page_head(uint32_t page) { return page < OVERLAY_LAZY_PAGES ? s_lazy_page_head[page] : -1; }
int overlay_lazy_link_record(int link) {
    return link >= 0 && link < s_lazy_range_link_n ? s_lazy_range_links[link].record : -1;
}
int overlay_lazy_link_next(int link) {
    return link >= 0 && link < s_lazy_range_link_n ? s_lazy_range_links[link].next : -1;
}
int overlay_lazy_bundle_head(int cache_index) {
    return cache_index >= 0 && cache_index < OVERLAY_CACHE_IDX_CAP ? s_lazy_bundle_head[cache_index] : -1;
}

int overlay_exact_entry_bit(uint32_t physical) {
    if (physical >= 0x800000u) return 0;
    // Address 0x10004 is word 0x4001, which is bit 1 of bitmap word 0x200. The low two address
    // bits are dropped, so an unaligned address reads the bit of the word that holds it.
    uint32_t w = physical >> 2;
    return int(s_exact_entry_bitmap[w >> 5] >> (w & 31) & 1u);
}

void overlay_exact_entry_set(uint32_t physical) {
    if (physical >= 0x800000u || (physical & 3u)) return;
    uint32_t w = physical >> 2;
    s_exact_entry_bitmap[w >> 5] |= 1u << (w & 31);
    ++g_core_native_candidates_gen;
}

// Remembers the last comparison together with the generation sum it was made at. While the sum is
// unchanged the old answer is returned, and the code is compared again only when the sum differs.
int lazy_man_matches(OverlayLazyManifest *rec) {
    if (!overlay_manifest_entry_structural_ok(&rec->entry)) {
        rec->match_state = 1;
        return 0;
    }
    int32_t sum = int32_t(overlay_entry_gen_sum(&rec->entry));
    if (rec->match_state == 1 && sum == rec->gen_sum) return 0;
    if (rec->match_state == 0 && sum == rec->gen_sum) return 1;
    int ok = overlay_entry_code_matches(&rec->entry);
    rec->gen_sum = sum;
    rec->match_state = ok ? 0 : 1;
    return ok;
}

// The cheap refusals come first and the code comparison last, since dispatch misses may ask this
// of many records.
int lazy_is_loadable(int record, uint32_t region, uint32_t segment, uint32_t physical, int need_region) {
    OverlayLazyManifest *rec = overlay_lazy_record(record);
    if (!rec) return 0;
    OverlayCacheEntry *ce = overlay_cache_entry(rec->cache_index);
    if (!ce) return 0;
    if (need_region && ce->region != region) return 0;
    if (ce->load_failed || ce->suppressed) return 0;
    // The stamp is the number of loaded paths at the last look, so the path list is searched again
    // only after that number has changed.
    if (ce->loaded_stamp != s_nloaded_paths) {
        ce->loaded = 0;
        for (int i = 0; i < s_nloaded_paths && !ce->loaded; ++i)
            ce->loaded = cache_path_equal(ce->path, s_loaded_paths[i]);
        ce->loaded_stamp = s_nloaded_paths;
    }
    if (ce->loaded) return 0;
    const OverlayManifestEntry &e = rec->entry;
    if ((e.address & 0xE0000000u) != segment) return 0;
    bool inside = (e.address & 0x1FFFFFFFu) == physical;
    for (int i = 0; i < e.range_count && !inside; ++i) {
        uint32_t s = e.range_start[i] & 0x1FFFFFFFu;
        // The end is exclusive: a range at 0x10000 of length 0x20 holds 0x1001C but not 0x10020.
        inside = s <= physical && physical < s + e.range_len[i];
    }
    if (!inside) return 0;
    return lazy_man_matches(rec);
}

// True only when one module of this region and tag is indexed in full and the code of each of its
// functions matches memory now; the tag alone is not enough.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t tag) {
    const int count = overlay_cache_entry_count();
    for (int ci = 0; ci < count; ++ci) {
        const OverlayCacheEntry *ce = overlay_cache_entry(ci);
        if (!ce->manifest_indexed || ce->load_failed || ce->region != region || ce->tag != tag) continue;
        if (ce->function_count <= 0 || ce->indexed_count != ce->function_count) continue;
        int walked = 0;
        bool all = true;
        for (int r = s_lazy_bundle_head[ci]; r >= 0 && all; r = s_lazy_man[r].next_in_module) {
            // Compares directly, without using or changing the remembered match state of the
            // record.
            all = overlay_entry_code_matches(&s_lazy_man[r].entry) != 0;
            ++walked;
        }
        // The count guards against a chain shorter than the manifest, which would otherwise pass
        // as a full match.
        if (all && walked == ce->function_count) return 1;
    }
    return 0;
}

void overlay_loaded_paths_add(const char *path) {
    // A full table drops the path without a word; load_one_dll_impl refuses further modules before
    // it comes to that.
    if (!path || s_nloaded_paths >= OVERLAY_CACHE_IDX_CAP) return;
    snprintf(s_loaded_paths[s_nloaded_paths], sizeof s_loaded_paths[0], "%s", path);
    ++s_nloaded_paths;
}

int overlay_loaded_paths_contains(const char *path) {
    for (int i = 0; path && i < s_nloaded_paths; ++i)
        if (cache_path_equal(s_loaded_paths[i], path)) return 1;
    return 0;
}

int overlay_loaded_paths_count(void) { return s_nloaded_paths; }

// Resetting the count is enough, since no reader goes past it and the old strings are overwritten.
void overlay_loaded_paths_reset(void) { s_nloaded_paths = 0; }
