// The rules a resolved plan keeps: well-formed writes that agree with each
// other and with overlays wherever they meet, unique plugins, at most one
// derived disc, and a failed plan that carries errors and nothing to apply.
#include "mods/mod_byte_span.h"
#include "mods/mod_package.h"
#include "mods/mod_resolution.h"

#include <algorithm>
#include <set>

namespace TessaryV4 {
namespace {

using mod_byte_span::Span;

// Whether the end of [start, start + size) fits in 64 bits.
bool fits(std::uint64_t start, std::uint64_t size) { return size <= UINT64_MAX - start; }

// Equal bytes wherever the two spans overlap.
bool agree(const Span& a, const Span& b) {
    const std::uint64_t lo = std::max(a.start, b.start);
    const std::uint64_t hi = std::min(a.start + a.size, b.start + b.size);
    for (std::uint64_t p = lo; p < hi; ++p) {
        if (a.bytes[p - a.start] != b.bytes[p - b.start]) return false;
    }
    return true;
}

std::vector<Span> owned_spans(const ModResolution::Write& w) {
    std::vector<Span> out;
    if (w.fields.empty()) {
        out.push_back({w.address, w.replace.data(), w.replace.size()});
    } else {
        for (const ModResolution::Write::Field& f : w.fields)
            out.push_back({w.address + f.offset, f.replace.data(), f.replace.size()});
    }
    return out;
}

bool same_content(const ModResolution::Write& a, const ModResolution::Write& b) {
    if (a.target != b.target || a.address != b.address || a.expected != b.expected ||
        a.replace != b.replace || a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].replace != b.fields[i].replace)
            return false;
    }
    return true;
}

const char* write_shape_fault(const ModResolution::Write& w) {
    if (w.expected.empty()) return "a write has an empty guard";
    if (!fits(w.address, w.expected.size())) return "a write runs past the end of its target";
    if (w.fields.empty()) {
        if (w.replace.size() != w.expected.size())
            return "a whole write's new bytes differ in length from its guard";
        return nullptr;
    }
    if (!w.replace.empty()) return "a sparse write carries whole new bytes";
    std::uint64_t previous_end = 0;
    for (const ModResolution::Write::Field& f : w.fields) {
        if (f.replace.empty()) return "a sparse write has an empty field";
        if (f.offset < previous_end) return "sparse write fields overlap or are out of order";
        if (f.offset > w.expected.size() || f.replace.size() > w.expected.size() - f.offset)
            return "a sparse write field lies outside its guard";
        previous_end = f.offset + f.replace.size();
    }
    return nullptr;
}

const char* success_fault(const ModResolution& plan) {
    if (!plan.errors.empty()) return "a plan that succeeded has errors";
    if (!is_lowercase_sha256(plan.fingerprint)) return "a plan that succeeded has no fingerprint";
    for (const ModResolution::Write& w : plan.writes) {
        if (const char* fault = write_shape_fault(w)) return fault;
    }
    for (std::size_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& a = plan.writes[i];
        for (std::size_t j = i + 1; j < plan.writes.size(); ++j) {
            const ModResolution::Write& b = plan.writes[j];
            if (a.target != b.target) continue;
            if (same_content(a, b)) return "two writes are the same";
            if (!agree({a.address, a.expected.data(), a.expected.size()},
                       {b.address, b.expected.data(), b.expected.size()}))
                return "two writes guard the same bytes differently";
            for (const Span& sa : owned_spans(a)) {
                for (const Span& sb : owned_spans(b)) {
                    if (!agree(sa, sb)) return "two writes change the same bytes differently";
                }
            }
        }
    }
    for (std::size_t i = 0; i < plan.overlays.size(); ++i) {
        const ModResolution::Overlay& a = plan.overlays[i];
        if (!fits(a.offset, a.payload.size())) return "an overlay runs past the end of its target";
        const Span sa{a.offset, a.payload.data(), a.payload.size()};
        for (std::size_t j = i + 1; j < plan.overlays.size(); ++j) {
            const ModResolution::Overlay& b = plan.overlays[j];
            if (a.target != b.target) continue;
            if (a.offset == b.offset && a.payload == b.payload && a.expected_sha256 == b.expected_sha256)
                return "two overlays are the same";
            if (!fits(b.offset, b.payload.size()) ||
                !agree(sa, {b.offset, b.payload.data(), b.payload.size()}))
                return "two overlays place different bytes in one range";
        }
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != a.target) continue;
            for (const Span& sw : owned_spans(w)) {
                if (!agree(sa, sw)) return "an overlay and a write place different bytes in one range";
            }
        }
    }
    std::set<std::string> plugin_ids;
    for (const ModResolution::Plugin& p : plan.plugins) {
        if (!plugin_ids.insert(p.id).second) return "a plugin is listed twice";
    }
    if (plan.derived_discs.size() > 1) return "a plan has more than one derived disc";
    return nullptr;
}

const char* failure_fault(const ModResolution& plan) {
    if (plan.errors.empty()) return "a failed plan has no errors";
    if (!plan.packages.empty() || !plan.writes.empty() || !plan.overlays.empty() ||
        !plan.derived_discs.empty() || !plan.plugins.empty() || !plan.resources.empty() ||
        !plan.selections.empty() || !plan.fingerprint.empty())
        return "a failed plan carries something to apply";
    return nullptr;
}

}  // namespace

bool mod_resolution_well_formed(const ModResolution& plan, std::string* why) {
    const char* fault = plan.ok ? success_fault(plan) : failure_fault(plan);
    if (fault != nullptr && why != nullptr) *why = fault;
    return fault == nullptr;
}

}  // namespace TessaryV4
