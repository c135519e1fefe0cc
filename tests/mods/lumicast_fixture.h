/*
 * Builds the payloads in memory, writes them into image files and takes the hashes from the same
 * vectors, so images, identities and recipe agree by construction. The order in the Discs
 * constructor matters: payloads first, then the archive tables that point at them, then the
 * identities and last the recipe, whose cues hash slices of the finished payloads. The expected
 * pack is worked out from the same vectors with the codecs, so a test can compare a built pack
 * with it.
 */
#pragma once
// Synthetic discs for the dub's builder and preparer: sparse images of the
// supported sizes holding one Form 1 file with two SPU samples, one raw XA
// file with two interleaved channels, a donor volume descriptor, both
// archive tables and three donor entries (two ADX streams and an SPU bank);
// the disc identity table computed from them, installed while the fixture
// lives; and a recipe model rendered to TOML.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/psx_sha256.h"
#include "mods/lumicast_builder.h"
#include "mods/lumicast_codecs.h"
#include "mods/mod_zip_fixture.h"

namespace lumicast_test {

namespace fs = std::filesystem;
namespace lc = ironveil::lumicast;
using Bytes = std::vector<std::uint8_t>;

inline std::string sha(const Bytes& b) {
    std::uint8_t out[32];
    psx_sha256_compute(b.data(), b.size(), out);
    return psx_sha256_hex(out);
}

// The period is counted in samples. The amplitude must stay within the 16-bit range because the
// cast does not clamp.
inline std::vector<std::int16_t> tone(std::size_t n, double amplitude, double period) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::int16_t(std::lround(amplitude * std::sin(6.283185307179586 * double(i) / period)));
    return out;
}

// Opening with in and out together keeps the existing content and needs the file to exist, which
// is why the images are created and sized first.
inline void put(const fs::path& p, std::uint64_t at, const Bytes& b) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using zip_fixture::put32;

// One TOML table as ordered key = literal pairs.
struct Table {
    std::vector<std::pair<std::string, std::string>> kv;
    // The literal goes into the file as it stands. An existing key is changed where it is, so a
    // test can override one value without a duplicate key, which TOML forbids.
    Table& set(const std::string& key, const std::string& literal) {
        for (auto& [k, v] : kv)
            if (k == key) {
                v = literal;
                return *this;
            }
        kv.emplace_back(key, literal);
        return *this;
    }
    Table& set(const std::string& key, long long v) { return set(key, std::to_string(v)); }
    Table& str(const std::string& key, const std::string& v) { return set(key, "\"" + v + "\""); }
    Table& erase(const std::string& key) {
        for (auto it = kv.begin(); it != kv.end(); ++it)
            if (it->first == key) {
                // Erasing invalidates the iterator, so the loop has to stop here; set keeps keys
                // unique, so there is no second match to look for.
                kv.erase(it);
                break;
            }
        return *this;
    }
    std::string render() const {
        std::string out;
        for (const auto& [k, v] : kv) out += k + " = " + v + "\n";
        return out;
    }
};

struct Recipe {
    Table top;
    std::vector<Table> files, cues;
    std::string render() const {
        std::string out = top.render();
        // An empty list still gets its key. These lines come before the first double-bracket
        // header, because a bare key after a header would belong to that table.
        if (files.empty()) out += "file = []\n";
        if (cues.empty()) out += "cue = []\n";
        for (const Table& f : files) out += "\n[[file]]\n" + f.render();
        for (const Table& c : cues) out += "\n[[cue]]\n" + c.render();
        return out;
    }
};

// An ADX stream of `total` samples at 24000 Hz from a fixed pattern.
inline Bytes adx_stream(std::uint32_t total, std::uint8_t seed) {
    // The header takes 40 bytes: the big-endian value 36 in bytes 2 and 3 plus 4 gives the start
    // of the audio data.
    Bytes f(40, 0);
    f[0] = 0x80, f[3] = 36, f[4] = 3, f[5] = 18, f[6] = 4, f[7] = 1;
    put32(f, 8, 0);
    f[8] = 0, f[9] = 0, f[10] = 0x5D, f[11] = 0xC0;  // 24000
    for (int i = 0; i < 4; ++i) f[12 + i] = std::uint8_t(total >> (24 - 8 * i));
    f[16] = 0x01, f[17] = 0xF4;  // 500
    f[18] = 4;
    const char* marker = "(c)CRI";
    for (int i = 0; i < 6; ++i) f[34 + i] = std::uint8_t(marker[i]);
    // A block holds 32 samples in 18 bytes, two of scale and 16 of packed 4-bit values, and a
    // partial last block is rounded up. For 1200 samples that makes 38 blocks, 684 bytes, and a
    // stream of 724 bytes.
    for (std::uint32_t b = 0; b < (total + 31) / 32; ++b) {
        f.push_back(0x00);
        f.push_back(std::uint8_t(0x40 + (b * 7 + seed) % 64));
        for (int i = 0; i < 16; ++i)
            f.push_back(std::uint8_t((b * 37 + std::uint32_t(i) * 11 + seed) & 0xFF));
    }
    return f;
}

// 5096 is two full 2048-byte sectors plus 1000 bytes, so the last sector of this file is only
// partly filled.
constexpr std::uint64_t kVoicesLba = 1000, kVoicesSize = 5096;
constexpr std::uint64_t kAttackLba = 2000, kAttackSectors = 4;
// Relative to the start of the archive that holds the entry, not to the image; the first two
// belong to the first archive, the third to the second.
constexpr std::uint32_t kAdx1Offset = 0x100000, kBankOffset = 0x200000, kAdx2Offset = 0x300000;

struct Discs {
    fs::path dir, game, donor, recipe_path;
    Bytes voices, attack, pvd, tables[2], adx1, bank, adx2;
    // Starts from the default table, whose image sizes and archive positions are kept; install
    // replaces just the hashes.
    lc::DiscIdentities ids = lc::disc_identities_defaults();
    Recipe recipe;

    explicit Discs(const fs::path& folder) : dir(folder) {
        fs::create_directories(dir);
        game = dir / "ironveil.bin";
        donor = dir / "quorvex.iso";
        recipe_path = dir / "recipe.toml";
        std::ofstream(game, std::ios::binary | std::ios::trunc).close();
        std::ofstream(donor, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(game, ids.game_image_bytes);
        fs::resize_file(donor, ids.donor_image_bytes);

        // The Form 1 file: a pattern with two SPU samples at 64 and 384.
        voices.resize(kVoicesSize);
        for (std::size_t i = 0; i < voices.size(); ++i) voices[i] = std::uint8_t(i * 13 + 1);
        // SPU ADPCM packs 28 samples into 16 bytes: 1120 samples fill 40 blocks, or 640 bytes. Cut
        // in the middle, that gives the two cue targets of 320 bytes and 560 samples each.
        const Bytes samples = lc::encode_spu(lc::Sound{22050, tone(1120, 9000.0, 41.0)}, Bytes(640, 0));
        std::copy(samples.begin(), samples.end(), voices.begin() + 64);
        for (std::uint64_t s = 0; s * 2048 < kVoicesSize; ++s) {
            // A raw sector is 2352 bytes: mode at byte 15, a subheader at 16 that is repeated at
            // 20, and user data from byte 24. That is why the submode is set twice.
            Bytes sector(2352, 0);
            sector[15] = 2;
            sector[18] = sector[22] = 0x08;
            // Takes 2048, 2048 and 1000 bytes in turn; without the limit the third copy would read
            // past the end of voices.
            const std::size_t take = std::min<std::size_t>(2048, kVoicesSize - s * 2048);
            std::copy_n(voices.begin() + std::ptrdiff_t(s * 2048), take, sector.begin() + 24);
            put(game, (kVoicesLba + s) * 2352, sector);
        }
        // The raw file: channel 3 of XA file 1 in sectors 0 and 2, channel 4 between.
        const std::vector<std::int16_t> speech = tone(4032 * 4, 7000.0, 23.0);
        lc::History h;
        for (std::uint64_t k = 0; k < kAttackSectors; ++k) {
            lc::XaSector s{};
            s[15] = 2;
            s[16] = s[20] = 1;
            // Sectors 0 to 3 get channels 3, 4, 3, 4, so the target channel is not contiguous and
            // its neighbour must come through a build unchanged.
            s[17] = s[21] = std::uint8_t(k % 2 == 0 ? 3 : 4);
            s[18] = s[22] = 0x64;
            s[2348] = 1;  // an EDC is present
            const lc::XaSector coded = lc::encode_xa_mono(s, speech.data() + 4032 * k, 4032, h);
            attack.insert(attack.end(), coded.begin(), coded.end());
        }
        put(game, kAttackLba * 2352, attack);

        pvd.assign(2048, 0x20);
        pvd[0] = 1;
        for (int i = 0; i < 5; ++i) pvd[1 + std::size_t(i)] = std::uint8_t("CD001"[i]);
        put(donor, 16 * 2048, pvd);
        adx1 = adx_stream(1200, 3);
        adx2 = adx_stream(2400, 9);
        // The sample sits inside the bank at bytes 128 to 608: 840 samples are 30 blocks, 480
        // bytes. With filler around it, a wrong source offset would pick up other bytes.
        bank.assign(1024, 0x11);
        const Bytes short_sample = lc::encode_spu(lc::Sound{11025, tone(840, 12000.0, 17.0)}, Bytes(480, 0));
        std::copy(short_sample.begin(), short_sample.end(), bank.begin() + 128);
        for (int a = 0; a < 2; ++a) {
            tables[a].assign(16 + 8 * std::size_t(ids.archives[a].entries), 0);
            tables[a][0] = 'Q', tables[a][1] = std::uint8_t('1' + a);
        }
        // The pair for entry n lies at 8 + 8n for the offset and 12 + 8n for the size, so entry 5
        // uses bytes 48 and 52 and entry 100 bytes 808 and 812.
        put32(tables[0], 8 + 8 * 5, kAdx1Offset);
        put32(tables[0], 12 + 8 * 5, std::uint32_t(adx1.size()));
        put32(tables[0], 8 + 8 * 6, kBankOffset);
        put32(tables[0], 12 + 8 * 6, std::uint32_t(bank.size()));
        put32(tables[1], 8 + 8 * 100, kAdx2Offset);
        put32(tables[1], 12 + 8 * 100, std::uint32_t(adx2.size()));
        write_donor();
        install();

        recipe.top.set("format_version", 2).str("codec", "kz-integer-audio-1");
        recipe.files.push_back(Table{}
                                   .str("id", "voices")
                                   .set("lba", kVoicesLba)
                                   .set("size", kVoicesSize)
                                   .str("sha256", sha(voices)));
        recipe.files.push_back(Table{}
                                   .str("id", "attack")
                                   .set("lba", kAttackLba)
                                   .set("size", kAttackSectors * 2352)
                                   .str("layout", "disc_raw")
                                   .str("sha256", sha(attack)));
        // Takes samples 0 to 600 of a 24000 Hz stream, 25 ms, which come to about 551 samples at
        // 22050 Hz and so fit the 560 of the target.
        recipe.cues.push_back(Table{}
                                  .str("id", "hero-1")
                                  .str("target_character", "Hero")
                                  .str("target_file", "voices")
                                  .set("target_offset", 64)
                                  .set("target_size", 320)
                                  .str("target_sha256", sha(Bytes(voices.begin() + 64, voices.begin() + 384)))
                                  .set("archive", 1)
                                  .set("entry", 5)
                                  .str("entry_sha256", sha(adx1))
                                  .str("source_codec", "adx")
                                  .set("target_samples", 560)
                                  .set("target_rate_numerator", 22050)
                                  .set("target_rate_denominator", 1)
                                  .set("first_sample", 0)
                                  .set("end_sample", 600)
                                  .set("gain_q16", 65536)
                                  .set("fade_ms", 5));
        recipe.cues.push_back(
            Table{}
                .str("id", "rival-1")
                .str("target_file", "voices")
                .set("target_offset", 384)
                .set("target_size", 320)
                .str("target_sha256", sha(Bytes(voices.begin() + 384, voices.begin() + 704)))
                .set("archive", 1)
                .set("entry", 6)
                .str("entry_sha256", sha(bank))
                .str("source_codec", "spu")
                .set("source_offset", 128)
                .set("source_size", 480)
                .str("source_sha256", sha(Bytes(bank.begin() + 128, bank.begin() + 608)))
                .set("source_rate", 11025)
                .set("target_samples", 560)
                .set("target_rate_numerator", 11025)
                .set("target_rate_denominator", 1)
                .set("first_sample", 100)
                .set("end_sample", 600)
                .set("gain_q16", 50000)
                .set("fade_ms", 20));
        Bytes channel(attack.begin(), attack.begin() + 2352);
        channel.insert(channel.end(), attack.begin() + 2 * 2352, attack.begin() + 3 * 2352);
        // The replaced range 1000 to 5000 crosses the sector boundary at 4032, so both sectors
        // change. The clip starts 500 samples in, which leaves 3500; its 2000 samples at 24000 Hz
        // become 3150 at 37800 Hz and fit.
        recipe.cues.push_back(Table{}
                                  .str("id", "attack-1")
                                  .str("target_character", "Boss")
                                  .str("target_kind", "xa_mono")
                                  .str("target_file", "attack")
                                  .set("target_xa_file", 1)
                                  .set("target_channel", 3)
                                  .set("target_coding", 0)
                                  .set("target_sector_count", 2)
                                  .set("target_replace_first_sample", 1000)
                                  .set("target_replace_end_sample", 5000)
                                  .set("target_samples", 4000)
                                  .set("target_insert_offset_samples", 500)
                                  .str("target_sha256", sha(channel))
                                  .set("archive", 2)
                                  .set("entry", 100)
                                  .str("entry_sha256", sha(adx2))
                                  .str("source_codec", "adx")
                                  .set("target_rate_numerator", 37800)
                                  .set("target_rate_denominator", 1)
                                  .set("first_sample", 0)
                                  .set("end_sample", 2000)
                                  .set("gain_q16", 65536)
                                  .set("fade_ms", 0));
        write_recipe();
    }
    ~Discs() { lc::set_disc_identities(nullptr); }
    // A copy's destructor would withdraw the identities while the first object still needs them.
    Discs(const Discs&) = delete;
    Discs& operator=(const Discs&) = delete;

    std::uint64_t archive_base(int a) const { return std::uint64_t(ids.archives[a].first_sector) * 2048; }
    void write_donor() {
        put(donor, archive_base(0), tables[0]);
        put(donor, archive_base(1), tables[1]);
        put(donor, archive_base(0) + kAdx1Offset, adx1);
        put(donor, archive_base(0) + kBankOffset, bank);
        put(donor, archive_base(1) + kAdx2Offset, adx2);
    }
    // The identities of the discs as written now.
    void install() {
        // The hashes come from the vectors, not from the image, so after a change to the tables
        // write_donor has to run as well.
        ids.volume_descriptor_sha256 = sha(pvd);
        ids.archives[0].table_sha256 = sha(tables[0]);
        ids.archives[1].table_sha256 = sha(tables[1]);
        lc::set_disc_identities(&ids);
    }
    void write_recipe() const {
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return.
        std::ofstream(recipe_path, std::ios::binary | std::ios::trunc) << recipe.render();
    }

    // The pack the recipe describes, assembled from the codecs directly.
    Bytes expected_pack() const {
        Bytes pack = voices;
        pack.insert(pack.end(), attack.begin(), attack.end());
        auto spu_cue = [&](const lc::Sound& clip, std::uint64_t first, std::uint64_t end, std::uint32_t rate,
                           std::int32_t gain, std::uint32_t fade, std::size_t at) {
            lc::Sound rep = lc::edit(clip, first, end, rate, 560, gain, fade, 1);
            const Bytes coded = lc::encode_spu(
                rep, Bytes(pack.begin() + std::ptrdiff_t(at), pack.begin() + std::ptrdiff_t(at + 320)));
            std::copy(coded.begin(), coded.end(), pack.begin() + std::ptrdiff_t(at));
        };
        spu_cue(lc::decode_adx(adx1), 0, 600, 22050, 65536, 5, 64);
        spu_cue(lc::decode_spu(Bytes(bank.begin() + 128, bank.begin() + 608), 11025), 100, 600, 11025, 50000,
                20, 384);
        // Sectors 0 and 2 of attack, at 5096 and 9800 in the pack.
        const std::size_t members[2] = {kVoicesSize, kVoicesSize + 2 * 2352};
        std::vector<std::int16_t> channel;
        // ADPCM predicts from earlier samples, so one history runs through both sectors; the
        // encoding loop below starts a fresh one for the same reason.
        lc::History h;
        for (const std::size_t at : members) {
            lc::XaSector s;
            std::copy_n(pack.begin() + std::ptrdiff_t(at), 2352, s.begin());
            const auto part = lc::decode_xa_mono(s, h).samples;
            channel.insert(channel.end(), part.begin(), part.end());
        }
        const lc::Sound rep = lc::edit(lc::decode_adx(adx2), 0, 2000, 37800, 3500, 65536, 0, 1);
        // The 500 samples before the insert point become silence; the clip then fills 1500 to
        // 5000.
        std::fill(channel.begin() + 1000, channel.begin() + 1500, 0);
        std::copy(rep.samples.begin(), rep.samples.end(), channel.begin() + 1500);
        lc::History e;
        for (std::size_t k = 0; k < 2; ++k) {
            lc::XaSector s;
            std::copy_n(pack.begin() + std::ptrdiff_t(members[k]), 2352, s.begin());
            const lc::XaSector out = lc::encode_xa_mono(s, channel.data() + 4032 * k, 4032, e);
            std::copy(out.begin(), out.end(), pack.begin() + std::ptrdiff_t(members[k]));
        }
        return pack;
    }
};

}  // namespace lumicast_test
