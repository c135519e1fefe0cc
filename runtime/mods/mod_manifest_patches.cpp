// Manifest reading, continued: guarded patches of the main executable and
// the disc image, in their literal, option-encoded and sparse forms, with
// their conditions and integer predicates.
#include "mods/mod_manifest_reader.h"
#include "mods/mod_patch_values.h"
#include "mods/mod_rules.h"

namespace TessaryV4::manifest_detail {

namespace {

// Leaves out untouched on unknown text and returns false, so each caller can fault with its own
// message.
bool parse_encoding(const std::string& text, ModValueEncoding& out) {
    if (text == "u8") {
        out = ModValueEncoding::u8;
    } else if (text == "u16le") {
        out = ModValueEncoding::u16le;
    } else if (text == "u32le") {
        out = ModValueEncoding::u32le;
    } else if (text == "mips_lui_ori_u32") {
        out = ModValueEncoding::mips_lui_ori_u32;
    } else {
        return false;
    }
    return true;
}

// The index in names is cast straight to the enum, so the list must keep the order of
// ModIntegerPredicateOp, with eq as 0 and ge as 5. Reordering either one alone would silently
// change what a predicate means.
bool parse_predicate(const std::string& text, ModIntegerPredicateOp& out) {
    static const char* const names[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int i = 0; i < 6; ++i) {
        if (text == names[i]) {
            out = static_cast<ModIntegerPredicateOp>(i);
            return true;
        }
    }
    return false;
}

// Folds "no such option" and "option of another type" into one null result, so callers need a
// single check before they use min, max and step.
const ModOption* integer_option(const ModPackage& package, const std::string& feature,
                                const std::string& id) {
    const ModOption* option = find_option(package, feature, id);
    return option != nullptr && option->type == ModOptionType::integer ? option : nullptr;
}

// Describes a patch whose bytes come from an integer option rather than from the manifest. It
// relies on target, offset, feature and expected being set in patch already. The option's whole
// range is checked here, so no selectable value can fail to fit the encoding later.
void read_replace_from(const Toml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 2) fault("replace_from requires format_version 2");
    const Toml& table = toml::find(entry, "replace_from");
    check_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    patch.replace_from_option = required_text(table, "option");
    const std::string encoding = required_text(table, "encoding");
    const std::int64_t offset = fallback_integer(table, "offset", 0);
    if (offset < 0) fault("replace_from offset must not be negative");
    patch.replace_from_offset = static_cast<std::uint64_t>(offset);
    patch.addend = fallback_integer(table, "addend", 0);
    patch.omit_when_default = fallback_boolean(table, "omit_when_default", false);
    if (!parse_encoding(encoding, patch.encoding)) fault("replace_from encoding is unsupported");
    const bool mips = patch.encoding == ModValueEncoding::mips_lui_ori_u32;
    // Two features of the format arrived one version after replace_from itself, so this gate can
    // only be tested once the encoding and the flag are known.
    if ((mips || patch.omit_when_default) && package.format_version < 3) {
        fault("typed MIPS encodings and omit_when_default require format_version 3");
    }
    const ModOption* option = integer_option(package, patch.feature, patch.replace_from_option);
    if (option == nullptr) fault("replace_from must reference a same-feature integer option");
    // The encoded value may cover just part of the guard. With four expected bytes, a two-byte
    // value at offset 2 ends at 4 and fits; at offset 3 it would end at 5 and faults.
    if (patch.replace_from_offset + mod_encoding_width(patch.encoding) > patch.expected.size()) {
        fault("replace_from value exceeds expected byte range");
    }
    if (!option_range_fits_encoding(option->min, option->max, patch.encoding, patch.addend)) {
        fault("replace_from option range/addend does not fit encoding");
    }
    // A LUI/ORI pair is two four-byte instructions that build one 32-bit value in halves. The
    // guard must therefore be exactly eight bytes, start on an instruction boundary and lie in the
    // executable, not on the disc.
    if (mips) {
        if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.offset % 4 != 0 ||
            patch.addend != 0 || patch.replace_from_offset != 0) {
            fault(
                "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at "
                "offset zero "
                "without an addend");
        }
        // Reads eight bytes from expected, which the size test just above guarantees. It inspects
        // the guard, so a pair that does not work on linked registers is refused before any value
        // is encoded into it.
        if (!is_linked_lui_ori(patch.expected.data())) {
            fault("typed MIPS encoding guard is not a linked LUI/ORI register pair");
        }
    }
}

// Half-open: end is the first byte after the range, so ranges that merely touch do not overlap.
struct ByteRange {
    std::uint64_t start;
    std::uint64_t end;
};

// Reads several small writes that share one guard. Offsets are relative to the start of
// patch.expected, and guard bytes that no field covers are not written. As with replace_from, the
// target, offset and guard must be set in patch beforehand.
void read_fields(const Toml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 4) fault("sparse patch fields require format_version 4");
    const auto& fields = toml::find(entry, "fields").as_array();
    if (fields.empty()) fault("sparse patch fields must not be empty");
    std::vector<ByteRange> written;
    for (const Toml& f : fields) {
        check_keys(f, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
        ModPatchField field;
        const std::int64_t offset = fallback_integer(f, "offset", 0);
        if (offset < 0) fault("sparse patch field offset must not be negative");
        field.offset = static_cast<std::uint64_t>(offset);
        const bool literal = has(f, "replace");
        // Any one of the three keys marks the field as dynamic. A literal with a stray addend is
        // therefore rejected, as is a field with neither form, because in both cases the two flags
        // are equal.
        const bool dynamic = has(f, "option") || has(f, "encoding") || has(f, "addend");
        if (literal == dynamic)
            fault("sparse patch field requires exactly one of literal replace or option encoding");
        std::uint64_t width = 0;
        if (literal) {
            if (!parse_hex_bytes(required_text(f, "replace"), field.replace) || field.replace.empty()) {
                fault("sparse patch literal field must be non-empty hex");
            }
            width = field.replace.size();
        } else {
            if (!has(f, "option") || !has(f, "encoding"))
                fault("sparse dynamic field requires option and encoding");
            field.option = required_text(f, "option");
            if (!parse_encoding(required_text(f, "encoding"), field.encoding)) {
                fault("sparse dynamic field encoding is unsupported");
            }
            field.addend = fallback_integer(f, "addend", 0);
            const ModOption* option = integer_option(package, patch.feature, field.option);
            if (option == nullptr) fault("sparse dynamic field must reference a same-feature integer option");
            if (!option_range_fits_encoding(option->min, option->max, field.encoding, field.addend)) {
                fault("sparse dynamic field option range/addend does not fit encoding");
            }
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The first comparison protects the subtraction, which is unsigned and would wrap
                // for an offset past the end. With a 12-byte guard, offset 4 leaves 8 bytes and
                // fits, while offset 8 leaves 4 and does not.
                const bool fits =
                    field.offset <= patch.expected.size() && patch.expected.size() - field.offset >= 8;
                // Alignment is judged on the sum of both offsets, since the guard itself may start
                // off an instruction boundary. The order of the tests is needed too: !fits ends
                // the chain before is_linked_lui_ori would read beyond the guard.
                if (patch.target != ModPatchTarget::main_exe || field.addend != 0 ||
                    (patch.offset + field.offset) % 4 != 0 || !fits ||
                    !is_linked_lui_ori(patch.expected.data() + field.offset)) {
                    fault(
                        "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without "
                        "an addend");
                }
            }
            width = mod_encoding_width(field.encoding);
        }
        if (field.offset + width > patch.expected.size()) fault("sparse patch field exceeds expected guard");
        std::vector<ByteRange> ranges;
        // A typed MIPS field changes only the 16-bit immediates, which are the low two bytes of
        // each little-endian instruction. At offset 0 it claims bytes 0-1 and 4-5, so a literal of
        // two bytes at offset 2 is accepted, while one at offset 4 overlaps.
        if (!literal && field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            ranges = {{field.offset, field.offset + 2}, {field.offset + 4, field.offset + 6}};
        } else {
            ranges = {{field.offset, field.offset + width}};
        }
        for (const ByteRange& r : ranges) {
            for (const ByteRange& w : written) {
                if (r.start < w.end && w.start < r.end) fault("sparse patch fields overlap");
            }
        }
        // Added only after all ranges of this field have been compared, so a field is tested
        // against earlier fields and never against itself.
        written.insert(written.end(), ranges.begin(), ranges.end());
        patch.fields.push_back(std::move(field));
    }
}

// Judges the whole guard, not just the bytes written, so a sparse patch with a long guard is held
// to the same limits as a literal one.
void check_guard_extent(const ModPatch& patch) {
    const std::uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // The offset is tested first so that the sum cannot wrap. Four bytes at 0xFFFFFFFC end
        // exactly at 0x100000000 and pass; five bytes there fault.
        if (patch.offset > 0xFFFFFFFFull || patch.offset + length > 0x100000000ull) {
            fault("main_exe patch exceeds 32-bit guest address space");
        }
        return;
    }
    // Offsets count in 2352-byte sectors for raw access and 2048-byte sectors for user data. A raw
    // patch at offset 2340 has 12 bytes left in its sector, so a 13-byte guard faults.
    const std::uint64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    if (patch.offset % sector + length > sector) fault("disc patch may not cross a sector boundary");
    if (patch.offset / sector > 0xFFFFFFFFull) fault("disc patch LBA exceeds runtime index range");
}

// Adds a numeric condition on an option of the patch's own feature, next to the general conditions
// from read_conditions. The value must lie within the option's bounds for every operator.
void read_when_integer(const Toml& entry, const ModPackage& package, ModPatch& patch) {
    if (package.format_version < 4) fault("when_integer requires format_version 4");
    const Toml& table = toml::find(entry, "when_integer");
    check_keys(table, {"option", "op", "value"}, "when_integer");
    patch.when_integer_option = required_text(table, "option");
    if (!parse_predicate(required_text(table, "op"), patch.when_integer_op))
        fault("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required_integer(table, "value");
    const ModOption* option = integer_option(package, patch.feature, patch.when_integer_option);
    if (option == nullptr) fault("when_integer must reference a same-feature integer option");
    const std::int64_t value = patch.when_integer_value;
    if (value < option->min || value > option->max) fault("when_integer value is outside option bounds");
    // Equality needs a value the option can really take, whereas an ordering test also makes sense
    // between steps. With min 10 and step 5, value 20 passes (10 % 5 = 0) and 22 faults (12 % 5 =
    // 2). The step test comes first to avoid dividing by zero, and the unsigned subtraction stays
    // correct even when min and value are too far apart for a signed difference.
    if (patch.when_integer_op == ModIntegerPredicateOp::eq ||
        patch.when_integer_op == ModIntegerPredicateOp::ne) {
        if (option->step < 1 ||
            (static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(option->min)) %
                    static_cast<std::uint64_t>(option->step) !=
                0) {
            fault("when_integer equality value is not selectable");
        }
    }
    patch.has_when_integer = true;
}

}  // namespace

// Reads each patch in a fixed order: feature, target and offset, guard, then one of the three
// replacement forms, because the form readers check themselves against what was set before.
// Features must already be in the package; one named "legacy" has to exist for packages without
// [[feature]] tables.
void read_patches(const Toml& root, ModPackage& package) {
    const bool feature_style = has(root, "feature");
    std::int64_t position = 0;
    for (const Toml& entry : array_of(root, "patch")) {
        ModPatch patch;
        patch.feature = feature_style ? required_text(entry, "feature") : std::string("legacy");
        if (find_feature(package, patch.feature) == nullptr) fault("patch references unknown feature");
        const std::string target = required_text(entry, "target");
        if (target == "main_exe") {
            patch.target = ModPatchTarget::main_exe;
            const std::int64_t address = required_integer(entry, "address");
            if (address < 0) fault("patch address is negative");
            patch.offset = static_cast<std::uint64_t>(address);
        } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
            patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
            const std::int64_t offset = required_integer(entry, "offset");
            if (offset < 0) fault("patch offset is negative");
            patch.offset = static_cast<std::uint64_t>(offset);
        } else {
            fault("patch target must be main_exe, disc_raw, or disc_user");
        }
        if (!parse_hex_bytes(required_text(entry, "expected"), patch.expected) || patch.expected.empty()) {
            fault("patch expected must be non-empty hex");
        }
        // Counting the keys rejects both a patch without any form and one with several, which lets
        // the branches below test for one key at a time.
        const int forms =
            int(has(entry, "replace")) + int(has(entry, "replace_from")) + int(has(entry, "fields"));
        if (forms != 1) fault("patch requires exactly one of replace, replace_from, or fields");
        if (has(entry, "replace")) {
            // A literal replacement covers the guard byte for byte. To change only part of a
            // guarded range, a patch uses fields or replace_from.
            if (!parse_hex_bytes(required_text(entry, "replace"), patch.replace) ||
                patch.replace.size() != patch.expected.size()) {
                fault("patch expected/replace must be equal-length non-empty hex");
            }
        } else if (has(entry, "replace_from")) {
            read_replace_from(entry, package, patch);
        } else {
            read_fields(entry, package, patch);
        }
        check_guard_extent(patch);
        patch.order = fallback_integer(entry, "order", position);
        patch.conditions = read_conditions(entry, package, patch.feature, "patch");
        // Only the first condition goes into the when_option and when_value pair; patch.conditions
        // keeps the full set.
        if (!patch.conditions.empty()) {
            patch.when_option = patch.conditions.begin()->first;
            patch.when_value = patch.conditions.begin()->second;
        }
        if (has(entry, "when_integer")) read_when_integer(entry, package, patch);
        package.patch.push_back(std::move(patch));
        ++position;
    }
}

}  // namespace TessaryV4::manifest_detail
