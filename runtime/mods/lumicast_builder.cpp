// The voice-pack pipeline: image identity checks, extraction of the game's
// audio files (user data of Form 1 sectors or whole raw sectors), then per
// cue the replaced bytes' checksum, the donor clip (read once per entry
// through a byte-capped cache), the edit, and in build mode the re-encoded
// SPU sample or XA channel written over the pack.

#include "mods/lumicast_builder.h"

#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "config/toml_reader.h"
#include "mods/lumicast_codecs.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

namespace ironveil::lumicast {
namespace {

// Turns two disc images and a TOML recipe into one in-memory pack, or proves that the inputs match
// without encoding anything. One routine identifies both images, appends the recipe's files to the
// pack, then takes the cues in recipe order. Later steps lean on earlier ones: a cue finds its
// original bytes through records of pack positions, and its donor clip through archive tables
// whose digests were already compared. Failed checks and cancel requests leave as exceptions, so
// the caller gets no partial result.
constexpr std::uint64_t kRecipeLimit = 1048576;
constexpr std::uint64_t kReadLimit = 134217728;
constexpr std::uint64_t kPackLimit = 134217728;
constexpr std::uint64_t kRawSector = 2352;
constexpr std::uint64_t kUserBytes = 2048;
constexpr std::size_t kMaxFiles = 8;
constexpr std::size_t kMaxCues = 1024;
constexpr std::size_t kMaxXaMembers = 1024;

using Bytes = std::vector<std::uint8_t>;

// Borrowed, not copied: a replacement table must stay alive and unchanged through a run, because
// build_impl holds a reference to it throughout. Null selects the built-in table.
const DiscIdentities* s_identities = nullptr;

// Code after a call may rely on the condition. Where one test must shield the next, callers join
// them with && inside a single call.
void need(bool condition, const char* message) {
    if (!condition) throw std::runtime_error(message);
}

// An empty callback means no reports and no way to cancel. A report inside a long loop is
// therefore also its cancel point.
void report(const Progress& progress, float fraction, const std::string& text) {
    if (progress && !progress(fraction, text)) throw std::runtime_error("Preparation canceled.");
}

std::string digest(const std::uint8_t* data, std::size_t size) {
    std::uint8_t out[32];
    psx_sha256_compute(data, size, out);
    return psx_sha256_hex(out);
}
std::string digest(const Bytes& b) { return digest(b.data(), b.size()); }

// The size is bounded before the buffer is allocated, so a bad extent cannot ask for more than 128
// MiB. The range test subtracts because offset + size could wrap in 64 bits. A zero size at a
// valid offset gives an empty buffer without a file read.
Bytes read(const psx::RegularFile& file, std::uint64_t offset, std::uint64_t size) {
    need(size <= kReadLimit, "Audio resource exceeds its preparation bound");
    need(offset <= file.size() && size <= file.size() - offset, "Audio source extent is outside the image");
    Bytes out(size);
    need(size == 0 || file.read_at(offset, out.data(), size), "Cannot read audio source");
    return out;
}

// Both numbers come straight from the recipe, hence the same subtracting range test as in read. An
// empty slice passes here and is refused by decode_spu.
Bytes slice(const Bytes& b, std::uint64_t offset, std::uint64_t size) {
    need(offset <= b.size() && size <= b.size() - offset, "Audio sample is outside its bank");
    return Bytes(b.begin() + std::ptrdiff_t(offset), b.begin() + std::ptrdiff_t(offset + size));
}

// TOML integers are signed, so a negative value is stopped before the cast would turn it into a
// huge offset. A missing key or another type throws from toml::find.
std::uint64_t number(const toml::value& table, const std::string& key) {
    const std::int64_t v = toml::find<std::int64_t>(table, key);
    need(v >= 0, "Negative audio recipe extent");
    return std::uint64_t(v);
}

std::string text(const toml::value& table, const std::string& key) {
    return toml::find<std::string>(table, key);
}

std::string text_or(const toml::value& table, const std::string& key, const char* fallback) {
    return table.contains(key) ? text(table, key) : std::string(fallback);
}

// Assembled byte by byte, so host byte order and alignment do not matter: 10 27 00 00 (hex) gives
// 10000.
std::uint32_t le32(const Bytes& b, std::uint64_t at) {
    need(at + 4 <= b.size(), "Truncated archive integer");
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Donor entries by (archive, entry), at most `cap` bytes in all; the least
// recently used go first. An entry larger than the cap is used uncached.
class DonorCache {
public:
    explicit DonorCache(std::uint64_t cap) : cap_(cap) {}
    using Entry = std::shared_ptr<const Bytes>;

    // A hit moves the key to the front of the list. splice relinks the node instead of copying it,
    // so the iterator stored in map_ stays valid.
    Entry find(std::pair<std::uint64_t, std::uint64_t> key) {
        const auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second.second);
        return it->second.first;
    }
    // Call only after find returned null for this key: emplace would keep an older entry, while
    // the list and the byte total would count the key twice.
    void put(std::pair<std::uint64_t, std::uint64_t> key, const Entry& entry) {
        if (entry->size() > cap_) return;
        // With a cap of 100 and entries of 60 (older) and 30, adding 50 drops the 60 and ends at
        // 80. A clip still in use outlives its eviction through the caller's shared_ptr.
        while (total_ + entry->size() > cap_ && !order_.empty()) {
            const auto last = map_.find(order_.back());
            total_ -= last->second.first->size();
            map_.erase(last);
            order_.pop_back();
        }
        order_.push_front(key);
        map_.emplace(key, std::make_pair(entry, order_.begin()));
        total_ += entry->size();
    }

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    std::uint64_t cap_;
    std::uint64_t total_ = 0;
    // Most recently used first. The list, the map and total_ describe the same set of entries and
    // must change together.
    std::list<Key> order_;
    std::map<Key, std::pair<Entry, std::list<Key>::iterator>> map_;
};

// start is an offset in the pack, not on the disc. A raw record keeps whole 2352-byte sectors with
// their headers, which the XA channel search reads.
struct FileRecord {
    std::uint64_t start, size;
    bool raw;
};

// Both modes run the same checks, decodes and edits; build_mode adds the encoding and the
// write-back. pack must arrive empty. The returned digest covers the same buffer that is parsed,
// so the two cannot disagree.
std::string build_impl(const std::filesystem::path& game_path, const std::filesystem::path& donor_path,
                       const std::filesystem::path& recipe_path, const Progress& progress, bool build_mode,
                       Bytes& pack) {
    const DiscIdentities& ids = disc_identities();
    report(progress, 0.0f, "Checking supported game images");
    psx::RegularFile game, donor, recipe_file;
    need(game.open(game_path) && donor.open(donor_path),
         "Select the original Ironveil disc and a supported Quorvex USA ISO");
    need(recipe_file.open(recipe_path), "Lumicast recipe is missing; reinstall the mod");
    need(recipe_file.size() <= kRecipeLimit, "Lumicast recipe exceeds its preparation bound");

    const Bytes recipe_bytes = read(recipe_file, 0, recipe_file.size());
    const std::string recipe_sha256 = digest(recipe_bytes);
    // The recipe's only caps are its size and the parser's work: a line may
    // be as long as the whole.
    const toml::value recipe = TessaryV4::toml_parse_text(
        std::string_view(reinterpret_cast<const char*>(recipe_bytes.data()), recipe_bytes.size()),
        recipe_path.string(), TessaryV4::TomlLimits{kRecipeLimit, kRecipeLimit});

    const std::uint64_t version = number(recipe, "format_version");
    need(version == 1 || version == 2, "Unsupported Lumicast recipe version");
    need(text(recipe, "codec") == "kz-integer-audio-1", "Unsupported Lumicast recipe version");

    // Comparing sizes first turns away a wrong image before its content is read. It also makes the
    // sector count derived below from the table true of the opened game image.
    need(game.size() == ids.game_image_bytes && donor.size() == ids.donor_image_bytes,
         "Unsupported game image size");
    // The donor is addressed in 2048-byte sectors, so sector 16, where ISO 9660 puts its first
    // volume descriptor, begins at byte 32768. The game image is addressed in raw 2352-byte
    // sectors instead.
    need(digest(read(donor, 16 * kUserBytes, kUserBytes)) == ids.volume_descriptor_sha256,
         "Unsupported Quorvex USA content; image label alone is insufficient");
    Bytes tables[2];
    // Both tables are kept once verified, because the cue loop takes entry offsets and sizes from
    // them. A table of 3399 entries is 16 + 8 x 3399 = 27208 bytes long.
    for (int a = 0; a < 2; ++a) {
        const DonorArchive& row = ids.archives[a];
        tables[a] =
            read(donor, std::uint64_t(row.first_sector) * kUserBytes, 16 + 8 * std::uint64_t(row.entries));
        need(digest(tables[a]) == row.table_sha256,
             "Quorvex archive table fingerprint does not match the supported release");
    }

    const std::uint64_t sectors = ids.game_image_bytes / kRawSector;
    const toml::array& files = toml::find<toml::array>(recipe, "file");
    need(!files.empty() && files.size() <= kMaxFiles, "Unsupported Lumicast resource count");
    std::map<std::string, FileRecord> records;
    for (const toml::value& file : files) {
        report(progress, 0.05f, "Reading original audio resources");
        const std::string id = text(file, "id");
        const std::uint64_t lba = number(file, "lba");
        const std::uint64_t size = number(file, "size");
        const std::string layout = text_or(file, "layout", "disc_user");
        const bool raw = layout == "disc_raw";
        need(layout == "disc_user" || (raw && version == 2), "Unsupported original audio resource layout");
        // This test itself keeps pack.size() within kPackLimit, so the subtraction cannot wrap on
        // the next file. Ids must be unique because cues look their file up by id.
        need(size > 0 && size <= kPackLimit - pack.size() && records.count(id) == 0,
             "Invalid target file layout");
        // User data may end inside a sector, so the count rounds up: 5000 bytes need 3 sectors,
        // the last giving 904 bytes. Raw files must be whole sectors.
        const std::uint64_t needed = raw ? size / kRawSector : (size + kUserBytes - 1) / kUserBytes;
        need((!raw || size % kRawSector == 0) && lba < sectors && sectors - lba >= needed,
             "Original resource exceeds disc geometry");
        Bytes bytes;
        if (raw) {
            bytes = read(game, lba * kRawSector, size);
        } else {
            bytes.reserve(size);
            for (std::uint64_t s = 0; s < size; s += kUserBytes) {
                const Bytes sector = read(game, (lba + s / kUserBytes) * kRawSector, kRawSector);
                // Byte 15 is the sector mode and bit 0x20 of the submode at byte 18 marks Form 2.
                // Only in Mode 2 Form 1 do 2048 user bytes start at byte 24, after sync, header
                // and subheader.
                need(sector[15] == 2 && (sector[18] & 0x20) == 0, "Expected original Form1 resource sector");
                const std::uint64_t take = std::min(kUserBytes, size - s);
                bytes.insert(bytes.end(), sector.begin() + 24, sector.begin() + 24 + std::ptrdiff_t(take));
            }
        }
        need(digest(bytes) == text(file, "sha256"), "Original Ironveil resource checksum failed");
        // The record must be made before the append, while pack.size() is still the start of this
        // file.
        records.emplace(id, FileRecord{pack.size(), size, raw});
        pack.insert(pack.end(), bytes.begin(), bytes.end());
    }

    const toml::array& cues = toml::find<toml::array>(recipe, "cue");
    need(!cues.empty() && cues.size() <= kMaxCues, "Unsupported Lumicast cue count");
    const std::string prefix = build_mode ? "Preparing " : "Checking ";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spu_ranges;
    std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> xa_channels;
    DonorCache cache(ids.donor_cache_bytes);
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const toml::value& cue = cues[i];
        // Cues share the band from 0.10 to 0.95: the third of four starts at 0.525. Reports within
        // a cue repeat its fraction.
        const float fraction = 0.10f + 0.85f * float(i) / float(cues.size());
        (void)text(cue, "id");
        report(progress, fraction, prefix + text_or(cue, "target_character", "character") + " voices");
        const std::string target_file = text(cue, "target_file");
        const auto rec = records.find(target_file);
        need(rec != records.end(), "Unknown target audio file");
        const FileRecord& file = rec->second;
        const std::string kind = text_or(cue, "target_kind", "spu");
        const bool xa = kind == "xa_mono";
        need(kind == "spu" || (xa && version == 2), "Unsupported target audio encoding");

        Bytes replaced;
        std::uint64_t spu_position = 0, spu_size = 0, window_first = 0, window_end = 0, channel_rate = 0;
        std::vector<std::uint64_t> members;
        if (!xa) {
            need(!file.raw, "SPU voices require an original user-data resource");
            const std::uint64_t offset = number(cue, "target_offset");
            spu_size = number(cue, "target_size");
            need(offset <= file.size && spu_size <= file.size - offset,
                 "Target audio sample exceeds its file");
            spu_position = file.start + offset;
            need(spu_size > 0 && spu_size % 16 == 0, "Invalid original ADPCM sample length");
            // Ranges are half-open, so 0 to 160 and 160 to 320 may touch. Overlaps must be refused
            // because an earlier cue may already have overwritten its bytes, while the checksum
            // below is meant for the originals.
            for (const auto& [start, end] : spu_ranges)
                need(spu_position >= end || spu_position + spu_size <= start, "Two Lumicast cues overlap");
            spu_ranges.emplace_back(spu_position, spu_position + spu_size);
            replaced.assign(pack.begin() + std::ptrdiff_t(spu_position),
                            pack.begin() + std::ptrdiff_t(spu_position + spu_size));
        } else {
            need(file.raw, "XA voices require an original raw-sector resource");
            const std::uint64_t xa_file = number(cue, "target_xa_file");
            const std::uint64_t channel = number(cue, "target_channel");
            const std::uint64_t coding = number(cue, "target_coding");
            need(xa_file <= 255 && channel <= 31 && (coding == 0 || coding == 4),
                 "Unsupported XA channel identity");
            // The set insertion doubles as the duplicate test. One cue per channel is the limit
            // because a build rewrites all of the channel's sectors.
            need(xa_channels.emplace(target_file, xa_file, channel).second,
                 "Two Lumicast cues replace one XA channel");
            // Sectors of several channels can be interleaved, so the whole file is scanned for
            // Mode 2 audio sectors with the wanted file and channel numbers. members and replaced
            // grow together, so index k means the same sector in both.
            for (std::uint64_t k = 0; k < file.size / kRawSector; ++k) {
                if (k % 256 == 0) report(progress, fraction, "Locating original attack audio");
                const std::uint64_t at = file.start + k * kRawSector;
                if (pack[at + 15] != 2 || (pack[at + 18] & 0x04) == 0 || pack[at + 16] != xa_file ||
                    pack[at + 17] != channel)
                    continue;
                need(pack[at + 19] == coding, "Original XA channel changes encoding");
                need(members.size() < kMaxXaMembers, "Original XA channel exceeds its preparation bound");
                members.push_back(at);
                replaced.insert(replaced.end(), pack.begin() + std::ptrdiff_t(at),
                                pack.begin() + std::ptrdiff_t(at + kRawSector));
            }
            need(!members.empty() && members.size() == number(cue, "target_sector_count"),
                 "Original XA channel sector count changed");
            window_first = number(cue, "target_replace_first_sample");
            window_end = number(cue, "target_replace_end_sample");
            // Samples count from the start of the joined channel. A sector decodes to 18 groups x
            // 8 units x 28 samples = 4032, so 10 sectors allow an end of at most 40320. The length
            // must equal target_samples because the edited clip is later copied in without another
            // range check.
            need(window_first < window_end && window_end <= kXaSectorSamples * members.size() &&
                     number(cue, "target_samples") == window_end - window_first,
                 "XA replacement exceeds its original cue window");
            channel_rate = coding == 4 ? 18900 : 37800;
            need(number(cue, "target_rate_numerator") == channel_rate &&
                     number(cue, "target_rate_denominator") == 1,
                 "XA cue rate does not match its original channel");
        }
        need(digest(replaced) == text(cue, "target_sha256"), "Original voice cue checksum failed");

        std::vector<std::int16_t> channel;
        if (xa) {
            // Prediction runs on across sectors, so one History passes through them in order,
            // starting at the channel's first sector even when the window begins later. Validation
            // decodes too, for the format checks, but keeps no samples.
            History history;
            for (std::size_t k = 0; k < members.size(); ++k) {
                if (k % 16 == 0) report(progress, fraction, "Checking original attack audio");
                XaSector sector;
                std::copy_n(replaced.begin() + std::ptrdiff_t(k * kRawSector), kRawSector, sector.begin());
                const Sound decoded = decode_xa_mono(sector, history);
                need(decoded.rate == channel_rate, "Original XA channel rate changed");
                if (build_mode) channel.insert(channel.end(), decoded.samples.begin(), decoded.samples.end());
            }
        }

        const std::uint64_t archive = number(cue, "archive");
        const std::uint64_t entry = number(cue, "entry");
        // The recipe numbers archives from 1. Testing archive first keeps archive - 1 from
        // indexing outside the two rows.
        need((archive == 1 || archive == 2) && entry < ids.archives[archive - 1].entries,
             "Unknown donor archive entry");
        DonorCache::Entry bytes = cache.find({archive, entry});
        if (!bytes) {
            const DonorArchive& row = ids.archives[archive - 1];
            const Bytes& table = tables[archive - 1];
            // Entry records are 8 bytes each, starting at byte 8: entry 3 has its offset at byte
            // 32 and its size at byte 36. The offset counts from the archive's first sector.
            const std::uint64_t offset = le32(table, 8 + 8 * entry);
            const std::uint64_t size = le32(table, 8 + 8 * entry + 4);
            need(offset <= row.bytes && size <= row.bytes - offset,
                 "Donor archive entry exceeds its archive");
            bytes = std::make_shared<const Bytes>(
                read(donor, std::uint64_t(row.first_sector) * kUserBytes + offset, size));
            cache.put({archive, entry}, bytes);
        }
        // Compared on a cache hit as well, so two cues sharing an entry must both state its
        // digest.
        need(digest(*bytes) == text(cue, "entry_sha256"), "Donor voice entry checksum failed");

        const std::string codec = text(cue, "source_codec");
        Sound clip;
        if (codec == "adx") {
            clip = decode_adx(*bytes);
        } else if (codec == "spu") {
            const Bytes part = slice(*bytes, number(cue, "source_offset"), number(cue, "source_size"));
            need(digest(part) == text(cue, "source_sha256"), "Donor short-sample checksum failed");
            const std::uint64_t rate = number(cue, "source_rate");
            // A rate beyond 32 bits becomes 0, which decode_spu refuses; a bare cast would turn
            // 4294991296 into a believable 24000.
            clip = decode_spu(part, rate > 0xFFFFFFFFu ? 0 : std::uint32_t(rate));
        } else {
            need(false, "Unsupported donor codec");
        }

        const std::uint64_t target_samples = number(cue, "target_samples");
        // Each 16-byte block holds 28 samples, so 1600 bytes hold 2800. For XA spu_size is still
        // 0, and the window check above sets the limit instead.
        const std::uint64_t capacity = spu_size / 16 * 28;
        need(xa || capacity >= target_samples, "Audible voice capacity exceeds original extent");
        const std::uint64_t rate_num = number(cue, "target_rate_numerator");
        const std::uint64_t rate_den = number(cue, "target_rate_denominator");
        need(rate_num < (std::uint64_t(1) << 32) && rate_den <= 65536, "Unsupported target voice pitch");
        const std::uint64_t first = number(cue, "first_sample");
        const std::uint64_t end = number(cue, "end_sample");
        const std::uint64_t gain = number(cue, "gain_q16");
        const std::uint64_t fade = number(cue, "fade_ms");
        // gain is in 65536ths: 65536 leaves the level alone and 262144 is four times as loud.
        // These bounds also keep the narrowing casts in the edit call exact.
        need(first < end && end <= clip.samples.size() && gain <= 262144 && fade <= 1000,
             "Invalid Lumicast edit bounds");
        std::int64_t insert = 0;
        if (cue.contains("target_insert_offset_samples"))
            insert = toml::find<std::int64_t>(cue, "target_insert_offset_samples");
        // The insert delays the clip inside an XA window and shrinks its room: 4000 target samples
        // with an insert of 500 leave 3500. An insert equal to target_samples leaves none, and
        // edit then throws, as an excerpt yields at least one sample.
        need(insert >= 0 && std::uint64_t(insert) <= target_samples && (insert == 0 || xa),
             "Invalid attack voice insertion offset");
        const Sound replacement =
            edit(clip, first, end, std::uint32_t(rate_num), target_samples - std::uint64_t(insert),
                 std::int32_t(gain), std::uint32_t(fade), std::uint32_t(rate_den));
        // Stopping only after edit lets validation catch an excerpt too long for its slot without
        // paying for the encoder search.
        if (!build_mode) continue;

        if (!xa) {
            // Silence fills the slot to its full capacity, because encode_spu accepts exactly 28
            // samples per block. The original bytes go along for their flag bytes.
            Sound fitted{replacement.rate, replacement.samples};
            fitted.samples.resize(capacity, 0);
            const Bytes encoded = encode_spu(fitted, replaced);
            std::copy(encoded.begin(), encoded.end(), pack.begin() + std::ptrdiff_t(spu_position));
        } else {
            // For a window at 1000 with 4000 samples and an insert of 500, zeros go to 1000-1499
            // and the clip to 1500-4999, which replaces the original voice completely within the
            // window.
            std::fill(channel.begin() + std::ptrdiff_t(window_first),
                      channel.begin() + std::ptrdiff_t(window_first + std::uint64_t(insert)), 0);
            std::copy(replacement.samples.begin(), replacement.samples.end(),
                      channel.begin() + std::ptrdiff_t(window_first + std::uint64_t(insert)));
            // The whole channel is encoded again, not just the window: new samples change the
            // history that later units are predicted from, so the old bytes after the window would
            // decode differently.
            History history;
            for (std::size_t k = 0; k < members.size(); ++k) {
                if (k % 16 == 0) report(progress, fraction, "Preparing attack audio");
                XaSector sector;
                std::copy_n(replaced.begin() + std::ptrdiff_t(k * kRawSector), kRawSector, sector.begin());
                const XaSector out =
                    encode_xa_mono(sector, channel.data() + k * kXaSectorSamples, kXaSectorSamples, history);
                // Sectors go back to their own pack offsets, leaving the other channels between
                // them untouched.
                std::copy(out.begin(), out.end(), pack.begin() + std::ptrdiff_t(members[k]));
            }
        }
    }
    report(progress, 1.0f, build_mode ? "Voice pack prepared" : "Voice sources verified");
    return recipe_sha256;
}

}  // namespace

DiscIdentities disc_identities_defaults() {
    // The donor digests stay empty until the supported release is known: an
    // empty digest never equals a computed one, so every donor is refused.
    return DiscIdentities{158811744ull,
                          3020816384ull,
                          "",
                          {{1990, 3399, 0x57249800ull, ""}, {715866, 65201, 0x48BCE000ull, ""}},
                          256ull << 20};
}

// The built-in table is constructed on first use and lives until the program ends, so the returned
// reference stays usable after the call.
const DiscIdentities& disc_identities() {
    static const DiscIdentities shipped = disc_identities_defaults();
    return s_identities ? *s_identities : shipped;
}

void set_disc_identities(const DiscIdentities* identities) { s_identities = identities; }

BuildResult build(const std::filesystem::path& game_image, const std::filesystem::path& donor_image,
                  const std::filesystem::path& recipe, const Progress& progress) {
    BuildResult result;
    result.recipe_sha256 = build_impl(game_image, donor_image, recipe, progress, true, result.pack);
    return result;
}

std::string validate_sources(const std::filesystem::path& game_image,
                             const std::filesystem::path& donor_image, const std::filesystem::path& recipe,
                             const Progress& progress) {
    // The cue checks read original bytes from the pack, so it is assembled here too and dropped on
    // return.
    Bytes pack;
    return build_impl(game_image, donor_image, recipe, progress, false, pack);
}

}  // namespace ironveil::lumicast
