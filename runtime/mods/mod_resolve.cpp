// Resolving the store's selection into a plan for one game image: the
// effective selection, the packages that take part and their checks, the
// dependency order, and the expansion of each package's patches, overlays,
// plugins and resources. The plan-wide conflict checks follow in
// mod_resolve_conflicts.cpp.
#include "mods/mod_archive.h"
#include "mods/mod_fingerprint.h"
#include "mods/mod_media.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve_conflicts.h"
#include "mods/mod_resource_paths.h"
#include "mods/mod_rules.h"
#include "mods/mod_selection_lookup.h"
#include "mods/mod_version.h"

#include <algorithm>
#include <limits>

namespace TessaryV4 {
namespace {

using Selections = std::map<std::string, ModSelection>;
using Active = std::map<std::string, const ModPackage*>;
using SharedBytes = std::shared_ptr<const ModBytes>;

using mod_selection_lookup::selection_of;

using mod_selection_lookup::any_feature_on;

// The entry's feature exists, is on, and its conditions hold.
bool applies(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
             const ModConditions& conditions) {
    // An id that find_feature cannot resolve makes the entry inapplicable without an error, so
    // callers simply skip it. The null test must come first because the next call dereferences the
    // feature.
    const ModFeature* f = find_feature(package, feature_id);
    return f != nullptr && is_feature_enabled(package, selection, *f) &&
           conditions_match(package, selection, feature_id, conditions);
}

// Sorts pointers, so the package's own vectors stay untouched. Stability matters: entries with an
// equal order value keep their position in the package's list, which keeps the resulting plan
// repeatable.
template <typename Entry>
void sort_by_order(std::vector<const Entry*>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
}

// A target has to match on all three parts, but a part may be left open: "*" accepts any game id,
// and an empty hash accepts any executable or disc. A target with game id "*" and both hashes
// empty therefore matches every image.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe,
                    const std::string& disc) {
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc);
}

// Marks for the depth-first walk below. visiting means the package is on the current recursion
// path, so meeting it again closes a cycle; done means it is already in plan.packages. A missing
// map entry value-initializes to fresh, the first enumerator.
enum class Visit { fresh, visiting, done };

// Appends a package after the active packages it depends on, so plan.packages ends up dependency
// first. If a requires c and b, the walk gives b, c, a. The id must be a key of active, since at()
// throws otherwise.
void visit(const std::string& id, const Active& active, std::map<std::string, Visit>& state,
           ModResolution& plan) {
    Visit& s = state[id];
    if (s == Visit::done) return;
    if (s == Visit::visiting) {
        // For a requiring b and b requiring a, starting at a, the second arrival at a lands here.
        // The recursion then unwinds and both packages are still appended, but the recorded error
        // makes resolve clear the list before expansion.
        plan.errors.push_back("dependency cycle includes " + id);
        return;
    }
    s = Visit::visiting;
    const ModPackage* package = active.at(id);
    std::vector<std::string> deps;
    for (const ModRequirement& d : package->dependency) {
        // Requirements that are not active are passed over here, because resolve has already
        // reported them and active.at would throw on them.
        if (active.count(d.id) != 0) deps.push_back(d.id);
    }
    // Siblings are visited by id rather than in the order the package lists them, so reordering
    // its dependency entries does not change the plan.
    std::sort(deps.begin(), deps.end());
    for (const std::string& d : deps) visit(d, active, state, plan);
    state[id] = Visit::done;
    plan.packages.push_back(package);
}

// The option's value is the left operand and the patch's constant the right: value 3 with lt and
// constant 5 holds because 3 < 5. An operator outside the listed ones falls through to false,
// which leaves the patch out.
bool integer_predicate_holds(const ModPatch& patch, std::int64_t v) {
    const std::int64_t w = patch.when_integer_value;
    switch (patch.when_integer_op) {
        case ModIntegerPredicateOp::eq:
            return v == w;
        case ModIntegerPredicateOp::ne:
            return v != w;
        case ModIntegerPredicateOp::lt:
            return v < w;
        case ModIntegerPredicateOp::le:
            return v <= w;
        case ModIntegerPredicateOp::gt:
            return v > w;
        case ModIntegerPredicateOp::ge:
            return v >= w;
    }
    return false;
}

// value + addend in the encoding's range, or false.
bool encoded_value(std::int64_t n, std::int64_t addend, ModValueEncoding encoding, std::uint64_t& out) {
    // The overflow test comes before the range test because a wrapped sum could look valid. With
    // u8, 250 + 5 gives 255 and passes, while 250 + 6 gives 256 and fails. Negative results are
    // rejected too, and encodings other than u8 and u16le get the full 32-bit limit. out is left
    // untouched on failure.
    std::int64_t v = 0;
    if (__builtin_add_overflow(n, addend, &v) || v < 0) return false;
    std::uint64_t max = 0xFFFFFFFFu;
    if (encoding == ModValueEncoding::u8) max = 0xFF;
    if (encoding == ModValueEncoding::u16le) max = 0xFFFF;
    if (static_cast<std::uint64_t>(v) > max) return false;
    out = static_cast<std::uint64_t>(v);
    return true;
}

// Appends the low byte first: 0x1234 with a count of 2 adds 34 12. The count must not exceed 8,
// because a shift by 64 or more is undefined.
void little_endian(std::uint64_t v, std::size_t count, ModBytes& out) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Adds a field unless its bytes equal the guard at its place.
void add_field(const ModPatch& patch, std::uint64_t offset, ModBytes bytes,
               std::vector<ModResolution::Write::Field>& fields) {
    // Comparing the offset first keeps the subtraction from wrapping. With guard 00 11 22 33,
    // bytes 11 22 at offset 1 change nothing and are dropped. A field that does not fit inside the
    // guard is kept on purpose of this test's shape, and valid_write rejects it during the
    // conflict checks.
    if (offset <= patch.expected.size() && bytes.size() <= patch.expected.size() - offset &&
        std::equal(bytes.begin(), bytes.end(), patch.expected.begin() + static_cast<std::ptrdiff_t>(offset)))
        return;
    fields.push_back({offset, std::move(bytes)});
}

// One patch into at most one write; false with a message when an option
// value cannot be encoded.
void expand_patch(const std::string& id, const ModPackage& p, const ModSelection& s, const ModPatch& patch,
                  ModResolution& plan) {
    ModResolution::Write w;
    // The guard, target and address are the same for all three forms a patch can take: sparse
    // fields, a value taken from an option, or literal replacement bytes. The package and feature
    // ids travel along so that later conflict messages can name the source.
    w.target = patch.target;
    w.address = patch.offset;
    w.expected = patch.expected;
    w.package_id = id;
    w.feature_id = patch.feature;
    if (!patch.fields.empty()) {
        for (const ModPatchField& field : patch.fields) {
            // A field with literal bytes takes precedence over its option; the option is consulted
            // only when replace is empty.
            if (!field.replace.empty()) {
                add_field(patch, field.offset, field.replace, w.fields);
                continue;
            }
            std::int64_t n = 0;
            std::uint64_t v = 0;
            if (!parse_canonical_int64(effective_option_value(p, s, patch.feature, field.option), n) ||
                !encoded_value(n, field.addend, field.encoding, v)) {
                plan.errors.push_back(id + "/" + patch.feature + ": could not encode sparse field option " +
                                      field.option);
                // Leaving here discards the local write, so fields that were already encoded do
                // not reach the plan as a partial patch.
                return;
            }
            // The constant is split over two instructions, with the upper half in the first word's
            // immediate and the lower half in the second's, four bytes on. For 0x80123456 the
            // fields are 12 80 at the offset and 56 34 at offset + 4. ori zero-extends its
            // immediate, so the upper half needs no carry correction.
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                ModBytes high;
                ModBytes low;
                little_endian(v >> 16, 2, high);
                little_endian(v & 0xFFFF, 2, low);
                add_field(patch, field.offset, std::move(high), w.fields);
                add_field(patch, field.offset + 4, std::move(low), w.fields);
            } else {
                ModBytes bytes;
                little_endian(v, mod_encoding_width(field.encoding), bytes);
                add_field(patch, field.offset, std::move(bytes), w.fields);
            }
        }
        // Every field matched the guard, so the patch would change nothing and yields no write.
        if (w.fields.empty()) return;
        // valid_write demands ascending, non-overlapping fields, while the package may list them
        // in any order and a split constant can straddle another field.
        std::stable_sort(w.fields.begin(), w.fields.end(),
                         [](const auto& a, const auto& b) { return a.offset < b.offset; });
        plan.writes.push_back(std::move(w));
        return;
    }
    if (!patch.replace_from_option.empty()) {
        const std::string text = effective_option_value(p, s, patch.feature, patch.replace_from_option);
        const ModOption* option = find_option(p, patch.feature, patch.replace_from_option);
        // The comparison is on text, before any parsing, so an option left at its default emits
        // nothing and claims no bytes in the conflict checks.
        if (patch.omit_when_default && option != nullptr && text == option->default_value) return;
        std::int64_t n = 0;
        std::uint64_t v = 0;
        // Starting from the guard bytes keeps everything around the encoded value as it was,
        // including the opcode and register halves of a lui/ori pair.
        w.replace = patch.expected;
        const std::uint64_t width = mod_encoding_width(patch.encoding);
        const std::uint64_t at =
            patch.encoding == ModValueEncoding::mips_lui_ori_u32 ? 0 : patch.replace_from_offset;
        // Testing at against the size before subtracting avoids unsigned wraparound. With 4 guard
        // bytes and a width of 2, an offset of 2 fits, while 3 leaves a single byte and is
        // reported as an error.
        if (!parse_canonical_int64(text, n) || !encoded_value(n, patch.addend, patch.encoding, v) ||
            at > w.replace.size() || width > w.replace.size() - at) {
            plan.errors.push_back(id + "/" + patch.feature + ": could not encode replace_from option " +
                                  patch.replace_from_option);
            return;
        }
        if (patch.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // Only the two immediates are overwritten. For 0x80123456, bytes 0 and 1 become 12 80
            // and bytes 4 and 5 become 56 34; bytes 2, 3, 6 and 7 keep the instructions' upper
            // halves.
            w.replace[0] = static_cast<std::uint8_t>(v >> 16);
            w.replace[1] = static_cast<std::uint8_t>(v >> 24);
            w.replace[4] = static_cast<std::uint8_t>(v);
            w.replace[5] = static_cast<std::uint8_t>(v >> 8);
        } else {
            for (std::uint64_t i = 0; i < width; ++i)
                w.replace[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
        // A result equal to the guard is normally dropped. With omit_when_default set, reaching
        // this point means the option is not at its default text, so the write is kept and still
        // takes part in the conflict checks.
        if (w.replace == w.expected && !patch.omit_when_default) return;
        plan.writes.push_back(std::move(w));
        return;
    }
    // Literal bytes are passed on unchecked here; valid_write later requires them to be as long as
    // the guard.
    w.replace = patch.replace;
    plan.writes.push_back(std::move(w));
}

// Verified resource bytes of one package, each read once per resolution.
class ResourceLoader {
public:
    // Keeps references only, so the package and the selection must outlive the loader.
    // expand_package creates one loader per package and shares it between overlays and resources.
    ResourceLoader(const ModPackage& package, const ModSelection& selection)
        : package_(package), selection_(selection) {}

    // The feature is part of the key because two features may use the same resource id. Only
    // successful loads enter the cache, so a failed resource is tried again, and reported again,
    // by the next entry that needs it.
    bool load(const ModResource& r, SharedBytes& out, std::string& message) {
        const auto key = std::make_pair(r.feature, r.id);
        const auto cached = cache_.find(key);
        if (cached != cache_.end()) {
            out = cached->second;
            return true;
        }
        const std::filesystem::path path = effective_resource_path(package_, selection_, r.feature, r.id, {});
        if (!load_mod_media(path, r.format, static_cast<std::uint64_t>(r.size), r.sha256, out, &message))
            return false;
        cache_[key] = out;
        return true;
    }

private:
    const ModPackage& package_;
    const ModSelection& selection_;
    std::map<std::pair<std::string, std::string>, SharedBytes> cache_;
};

// Expands one active package into the plan: patches or a built-in resolver first, then overlays,
// plugins and resources. Problems are appended to plan.errors and the loop moves on, so one run
// can report several. It must leave plan.packages alone, because resolve is iterating over that
// vector during the call.
void expand_package(const ModPackageManager& store, const std::string& id, const ModPackage& p,
                    const ModSelection& s, const Active& active, const Selections& effective,
                    const ModBuiltinResolverContext& context, bool preview, ModResolution& plan) {
    // In a preview, a package with prepare steps has its resource-backed overlays and its whole
    // resource list left out. Patches, overlays read from a file and plugins are still expanded.
    const bool skip_prepared = preview && !p.prepare.empty();
    ResourceLoader loader(p, s);
    if (p.resolver != "declarative") {
        const std::string name = p.resolver.size() > 8 ? p.resolver.substr(8) : std::string();
        const auto found = builtin_resolvers().find(name);
        if (found != builtin_resolvers().end()) {
            // The generic message is added only when no error has been recorded yet. Either way a
            // false return leaves plan.errors non-empty, so the plan cannot come out ok.
            if (!found->second(p, s, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(id + ": built-in resolver failed");
        }
    } else {
        // Derived discs are taken only when the package's first feature covers the whole package
        // and the selection itself is enabled. Their conditions are evaluated under the fixed
        // feature id "legacy".
        if (!p.feature.empty() && p.feature.front().whole_package && s.enabled) {
            for (const ModDerivedDisc& d : p.derived_disc) {
                if (!conditions_match(p, s, "legacy", d.conditions)) continue;
                plan.derived_discs.push_back(
                    {d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, id});
            }
        }
        std::vector<const ModPatch*> patches;
        for (const ModPatch& patch : p.patch) {
            if (!applies(p, s, patch.feature, patch.conditions)) continue;
            // The predicate gates the patch before expansion. An option value that is not a
            // canonical integer counts as a predicate that does not hold, so the patch is skipped
            // without an error.
            if (patch.has_when_integer) {
                std::int64_t v = 0;
                if (!parse_canonical_int64(
                        effective_option_value(p, s, patch.feature, patch.when_integer_option), v) ||
                    !integer_predicate_holds(patch, v))
                    continue;
            }
            patches.push_back(&patch);
        }
        sort_by_order(patches);
        for (const ModPatch* patch : patches) expand_patch(id, p, s, *patch, plan);
    }

    std::vector<const ModOverlay*> overlays;
    for (const ModOverlay& o : p.overlay) {
        if (!applies(p, s, o.feature, o.conditions)) continue;
        if (skip_prepared && !o.resource.empty()) continue;
        // The gate may look at a feature of another package. A package that is not active counts
        // as off, so an overlay asking for when_feature_enabled false applies when the other
        // package is absent as well as when its feature is switched off.
        if (o.has_when_feature) {
            bool on = false;
            const auto other = active.find(o.when_feature_package);
            if (other != active.end()) {
                const ModFeature* f = find_feature(*other->second, o.when_feature_id);
                on = f != nullptr &&
                     is_feature_enabled(*other->second, selection_of(effective, o.when_feature_package), *f);
            }
            if (on != o.when_feature_enabled) continue;
        }
        overlays.push_back(&o);
    }
    sort_by_order(overlays);
    for (const ModOverlay* o : overlays) {
        ModBytes payload;
        std::string reason;
        if (!o->resource.empty()) {
            const ModResource* r = find_resource(p, o->feature, o->resource);
            SharedBytes bytes;
            std::string message;
            if (r == nullptr || !loader.load(*r, bytes, message)) {
                // message stays empty when the resource id was not found, since the loader was not
                // called then; the general text covers that case.
                reason = message.empty() ? "overlay resource is unavailable or out of bounds" : message;
            } else if (o->resource_offset > bytes->size() || o->size > bytes->size() - o->resource_offset) {
                reason = "overlay resource is unavailable or out of bounds";
            } else {
                const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(o->resource_offset);
                payload.assign(first, first + static_cast<std::ptrdiff_t>(o->size));
            }
        } else if (!read_file(o->file, payload, &reason) && reason.empty()) {
            reason = "cannot read " + o->file.string();
        }
        if (!reason.empty()) {
            plan.errors.push_back(id + "/" + o->feature + ": " + reason);
            continue;
        }
        // Both sources pass through this check, and for a resource the hash covers just the slice
        // that was cut out, not the whole resource. The payload is hashed before it is moved into
        // the plan.
        if (payload.size() != o->size || fingerprint_text(payload.data(), payload.size()) != o->sha256) {
            plan.errors.push_back(id + "/" + o->feature + ": overlay payload changed after installation");
            continue;
        }
        plan.overlays.push_back(
            {o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, id, o->feature});
    }

    std::vector<const ModPlugin*> plugins;
    for (const ModPlugin& plugin : p.plugin) {
        if (applies(p, s, plugin.feature, plugin.conditions)) plugins.push_back(&plugin);
    }
    sort_by_order(plugins);
    for (const ModPlugin* plugin : plugins) {
        // An unregistered plugin is an error rather than a silent omission, so a plan that comes
        // out ok names only plugins that passed this lookup.
        if (!mod_plugin_registered(plugin->id)) {
            plan.errors.push_back(id + "/" + plugin->feature +
                                  ": trusted plugin is unavailable: " + plugin->id);
            continue;
        }
        plan.plugins.push_back({plugin->id, id, plugin->feature, plugin->netplay_local_view,
                                plugin->netplay_input, plugin->netplay_host_output,
                                plugin->netplay_host_only});
    }

    if (skip_prepared) return;
    for (const ModResource& r : p.resource) {
        if (r.input_only || !applies(p, s, r.feature, r.conditions)) continue;
        const std::filesystem::path path = effective_resource_path(
            p, s, r.feature, r.id, store.generated_resource_default(id, r.feature, r.id));
        // An empty path means that neither the selection nor the generated default supplied a
        // file. That is an error for a required resource, while an optional one is just left out.
        if (path.empty()) {
            if (r.required)
                plan.errors.push_back(id + "/" + r.feature + ": required resource not selected: " + r.id);
            continue;
        }
        ModResolution::Resource resource{id, r.feature, r.id, path, r.format, r.sha256, nullptr};
        // Without a hash nothing is read and data stays null, so users of the plan must be ready
        // to work from the path alone. With a hash the loaded bytes are attached, shared with the
        // loader's cache.
        if (!r.sha256.empty()) {
            std::string message;
            if (!loader.load(r, resource.data, message)) {
                plan.errors.push_back(id + "/" + r.feature + ": " + r.id + ": " + message);
                continue;
            }
        }
        plan.resources.push_back(std::move(resource));
    }
}

}  // namespace

// Works in stages: choose the active packages, check them against each other, order them, expand
// them, then check the whole plan. Errors are gathered within a stage instead of stopping at the
// first. ok and the fingerprint are set only if no stage recorded an error; otherwise the caller
// gets the messages without plan entries.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool preview) const {
    ModResolution plan;
    Selections effective = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    Active active;
    for (const auto& [id, versions] : packages) {
        (void)versions;
        const ModSelection& s = selection_of(effective, id);
        const ModPackage* p = find_selected(packages, id, s);
        // No match is an error only when the effective selection has an entry for this id. An
        // installed package without one is passed over.
        if (p == nullptr) {
            if (effective.count(id) != 0)
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the targets, so a package with nothing switched on cannot raise an error
        // about the wrong game or image.
        if (!any_feature_on(*p, s)) continue;
        const bool targeted = std::any_of(p->target.begin(), p->target.end(), [&](const ModTarget& t) {
            return target_matches(t, game_id, exe_sha256, disc_sha256);
        });
        if (!targeted) {
            plan.errors.push_back("package does not target this game/image: " + id);
            continue;
        }
        active[id] = p;
    }

    for (const auto& [id, p] : active) {
        const ModSelection& s = selection_of(effective, id);
        for (const ModRequirement& d : p->dependency) {
            // The lookup is in active, so a package that is installed but switched off, or that
            // failed its target check, counts as missing.
            const auto dep = active.find(d.id);
            if (dep == active.end()) {
                plan.errors.push_back(id + " requires enabled package " + d.id);
            } else if (!version_satisfies(dep->second->version, d.version)) {
                plan.errors.push_back(id + " requires " + d.id + " " + d.version);
            }
        }
        for (const std::string& c : p->conflicts) {
            // A conflict needs to be declared by just one side. If both packages list each other,
            // two errors are recorded.
            if (active.count(c) != 0) plan.errors.push_back(id + " conflicts with " + c);
        }
        std::string failing;
        std::string message;
        if (!package_constraints_satisfied(*p, s, failing, message))
            plan.errors.push_back(id + "/" + failing + ": " + message);
        if (effective.count(id) != 0) {
            for (const ModOption& o : p->option) {
                const ModFeature* f = find_feature(*p, o.feature);
                if (f == nullptr || !is_feature_enabled(*p, s, *f)) continue;
                const std::map<std::string, std::string>* values = nullptr;
                // Stored values live in different places: a whole-package feature uses the
                // selection's own map, other features use the map of their own entry. An option
                // without a stored value is not checked.
                if (f->whole_package) {
                    values = &s.values;
                } else {
                    const auto fs = s.features.find(f->id);
                    if (fs == s.features.end()) continue;
                    values = &fs->second.values;
                }
                const auto v = values->find(o.id);
                if (v != values->end() && !valid_option_value(o, v->second))
                    plan.errors.push_back(id + "/" + f->id + ": invalid value for " + o.id);
            }
        }
        // rfind with position 0 is a prefix test, and 8 is the length of "builtin:", so
        // "builtin:abc" looks up "abc". Checking here stops the run before expansion starts.
        if (p->resolver.rfind("builtin:", 0) == 0) {
            const std::string name = p->resolver.substr(8);
            if (builtin_resolvers().count(name) == 0)
                plan.errors.push_back(id + ": built-in resolver is unavailable: " + name);
        }
    }

    std::map<std::string, Visit> state;
    // Starting points are taken in id order, as active is a sorted map. Together with the sorted
    // dependencies this makes the package order depend only on which packages are active and what
    // they require.
    for (const auto& [id, p] : active) {
        (void)p;
        visit(id, active, state, plan);
    }
    // Expansion assumes present dependencies, valid option values and known resolvers, so it does
    // not start after an error. The messages and diagnostics stay in the returned plan.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    const ModBuiltinResolverContext context{active, effective};
    for (const ModPackage* p : plan.packages)
        expand_package(*this, p->id, *p, selection_of(effective, p->id), active, effective, context, preview,
                       plan);

    // Has to run before the fingerprint, since it removes duplicate plugins, writes and overlays
    // and the fingerprint should describe what remains.
    check_plan_conflicts(plan);
    if (plan.errors.empty()) {
        plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, effective, plan.writes,
                                                                 plan.overlays, plan.derived_discs,
                                                                 plan.plugins, plan.resources, disc_sha256));
        // Moved only now because both the expansion context and the fingerprint read from
        // effective.
        plan.selections = std::move(effective);
        plan.ok = true;
    } else {
        // Drops the partly built entries so that a failed plan cannot be applied by mistake;
        // errors, diagnostics and implicit features remain for display.
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
    }
    return plan;
}

}  // namespace TessaryV4
