// gameassets: generates every asset of the demo game's disc into a folder:
//   MOVIE.STR  the intro: MDEC frames in Form 1 sectors, XA-ADPCM sound
//              interleaved in Form 2 sectors (a stream file for mkdisc)
//   MUSIC.XA   four XA music channels interleaved (a stream file)
//   TITLE.BS   the title backdrop as MDEC code words
//   GFX.BIN    textures, colour tables and the fixed label
//   SFX.BIN    sound-processor ADPCM sound effects
//   TRACK2.PCM the title theme as CD-DA (16-bit stereo, 44,100 Hz)
//   game_assets.h  the constants the game is built with
//
//   gameassets <out-dir>
//
// A stream file holds one record per sector: the four subheader bytes (file,
// channel, submode, coding) and 2324 data bytes, of which a Form 1 sector
// (submode bit 5 clear) uses the first 2048.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adpcm_encoder.h"
#include "font.h"
#include "mdec_encoder.h"
#include "pictures.h"
#include "synth.h"

namespace {

using namespace gameassets;

constexpr int kMovieFrames = 40;
constexpr int kMovieFps = 15;
constexpr int kSectorsPerFrame = 150 / kMovieFps;  // at double speed
constexpr int kAudioEvery = 8;                     // 37,800 Hz stereo at double speed
constexpr int kVideoHeader = 32;
constexpr int kVideoPayload = 2048 - kVideoHeader;
constexpr int kMovieSectors = kMovieFrames * kSectorsPerFrame;
constexpr int kMusicChannels = 4;
constexpr double kMusicSeconds = 6.0;
constexpr int kCddaSeconds = 8;
constexpr int kSfxRate = 22050;
constexpr uint16_t kVideoMagic = 0x4D56;

constexpr uint8_t kSubData = 0x08, kSubAudio = 0x04, kSubForm2 = 0x20, kSubRealTime = 0x40, kSubEof = 0x80,
                  kSubEor = 0x01;
constexpr uint8_t kCodingStereo37800 = 0x01;

struct Record {
    uint8_t sub[4];
    uint8_t data[kXaSectorData];
};

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
void add16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void add32(std::vector<uint8_t>& b, uint32_t v) {
    add16(b, v);
    add16(b, v >> 16);
}

bool write_file(const std::filesystem::path& p, const void* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    if (!out) std::fprintf(stderr, "tessary: gameassets: cannot write %s\n", p.string().c_str());
    return bool(out);
}
bool write_records(const std::filesystem::path& p, const std::vector<Record>& r) {
    return write_file(p, r.data(), r.size() * sizeof(Record));
}

std::string c_array(const char* type, const char* name, const std::vector<int>& v) {
    std::ostringstream o;
    o << "static const " << type << " " << name << "[" << v.size() << "] = {";
    for (size_t i = 0; i < v.size(); ++i) o << (i % 16 ? " " : "\n    ") << v[i] << ",";
    o << "\n};\n";
    return o.str();
}

// The intro: frame k fills the video sectors among sectors [10k, 10k + 10)
// (every eighth sector of the file carries sound).
bool make_movie(std::vector<Record>& out, int* largest_frame) {
    const int rate = 37800;
    const int audio_sectors = (kMovieSectors + kAudioEvery - 1) / kAudioEvery;
    std::vector<int16_t> sound = synth_intro(rate, audio_sectors * kXaStereoFrames);
    XaEncoder xa(true);
    out.assign(kMovieSectors, Record{});
    int audio = 0;
    *largest_frame = 0;
    for (int k = 0; k < kMovieFrames; ++k) {
        std::vector<int> video;
        for (int s = k * kSectorsPerFrame; s < (k + 1) * kSectorsPerFrame; ++s) {
            if (s % kAudioEvery == 0) {
                Record& r = out[size_t(s)];
                r.sub[0] = 1;
                r.sub[1] = 1;
                r.sub[2] = kSubAudio | kSubForm2 | kSubRealTime;
                r.sub[3] = kCodingStereo37800;
                xa.encode_sector(&sound[size_t(audio++) * kXaStereoFrames * 2], r.data);
            } else {
                video.push_back(s);
            }
        }
        std::vector<uint16_t> words;
        int qscale = 0;
        if (!mdec_encode_to_fit(movie_frame(k, kMovieFrames), video.size() * kVideoPayload, words, &qscale)) {
            std::fprintf(stderr, "tessary: gameassets: intro frame %d does not fit its sectors\n", k);
            return false;
        }
        const size_t bytes = words.size() * 2;
        *largest_frame = std::max(*largest_frame, int(bytes));
        const uint8_t* src = reinterpret_cast<const uint8_t*>(words.data());
        for (size_t c = 0; c < video.size(); ++c) {
            Record& r = out[size_t(video[c])];
            const bool last = k + 1 == kMovieFrames && c + 1 == video.size();
            r.sub[0] = 1;
            r.sub[1] = 1;
            r.sub[2] = uint8_t(kSubData | kSubRealTime | (last ? kSubEof | kSubEor : 0));
            put16(r.data + 0, kVideoMagic);
            put16(r.data + 2, uint32_t(c));
            put16(r.data + 4, uint32_t(video.size()));
            put16(r.data + 6, uint32_t(k));
            put32(r.data + 8, uint32_t(bytes));
            put16(r.data + 12, kMovieWidth);
            put16(r.data + 14, kMovieHeight);
            put16(r.data + 16, uint32_t(qscale));
            const size_t off = c * kVideoPayload;
            if (off < bytes)
                std::memcpy(r.data + kVideoHeader, src + off, std::min<size_t>(kVideoPayload, bytes - off));
        }
    }
    return true;
}

std::vector<Record> make_music(int* chunks_out) {
    const int rate = 37800;
    const int chunks = int((kMusicSeconds * rate + kXaStereoFrames - 1) / kXaStereoFrames);
    std::vector<Record> out(size_t(chunks) * kMusicChannels, Record{});
    for (int ch = 0; ch < kMusicChannels; ++ch) {
        std::vector<int16_t> pcm = synth_level_theme(ch, rate, kMusicSeconds);
        pcm.resize(size_t(chunks) * kXaStereoFrames * 2, 0);
        XaEncoder xa(true);
        for (int c = 0; c < chunks; ++c) {
            Record& r = out[size_t(c) * kMusicChannels + size_t(ch)];
            r.sub[0] = 1;
            r.sub[1] = uint8_t(ch);
            r.sub[2] = uint8_t(kSubAudio | kSubForm2 | kSubRealTime | (c + 1 == chunks ? kSubEof : 0));
            r.sub[3] = kCodingStereo37800;
            xa.encode_sector(&pcm[size_t(c) * kXaStereoFrames * 2], r.data);
        }
    }
    *chunks_out = chunks;
    return out;
}

// The title picture as the game's cover for the launcher: a 32-bit TGA,
// rows from the top.
int write_cover(const std::filesystem::path& path) {
    const RgbImage picture = title_picture();
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(picture.width), bytes[13] = uint8_t(picture.width >> 8);
    bytes[14] = uint8_t(picture.height), bytes[15] = uint8_t(picture.height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, y);
            bytes.insert(bytes.end(), {p[2], p[1], p[0], 255});
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return write_file(path, bytes.data(), bytes.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--cover") return write_cover(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gameassets <out-dir> | gameassets --cover <file.tga>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);

    std::vector<Record> movie;
    int largest_frame = 0;
    if (!make_movie(movie, &largest_frame) || !write_records(dir / "MOVIE.STR", movie)) return 1;
    int music_chunks = 0;
    if (!write_records(dir / "MUSIC.XA", make_music(&music_chunks))) return 1;

    // The title backdrop, decoded by the game at 15 bits a pixel.
    std::vector<uint16_t> title = mdec_encode_picture(title_picture(), 2);
    while (title.size() % 64) title.push_back(0xFE00);
    std::vector<uint8_t> bs;
    add32(bs, 0x35315342u);  // "BS15"
    add16(bs, kMovieWidth);
    add16(bs, kMovieHeight);
    add32(bs, uint32_t(title.size() / 2));
    add32(bs, 2);
    for (uint16_t w : title) add16(bs, w);
    if (!write_file(dir / "TITLE.BS", bs.data(), bs.size())) return 1;

    // Pictures: kind 1 goes to VRAM at boot, kind 2 stays in RAM.
    std::vector<VramPicture> pics = game_textures();
    pics.push_back(title_label());
    std::vector<uint8_t> gfx;
    add32(gfx, 0x31584647u);  // "GFX1"
    add32(gfx, uint32_t(pics.size()));
    for (const VramPicture& p : pics) {
        add16(gfx, std::strcmp(p.name, "label") == 0 ? 2 : 1);
        add16(gfx, uint32_t(p.x));
        add16(gfx, uint32_t(p.y));
        add16(gfx, uint32_t(p.w));
        add16(gfx, uint32_t(p.h));
        add16(gfx, 0);
        for (uint16_t px : p.pixels) add16(gfx, px);
        if (p.pixels.size() & 1) add16(gfx, 0);
    }
    if (!write_file(dir / "GFX.BIN", gfx.data(), gfx.size())) return 1;

    // Sound effects: a table of (offset, bytes) and 16-byte-aligned blocks.
    std::vector<uint8_t> sfx_data;
    std::vector<uint8_t> sfx;
    add32(sfx, 0x31584653u);  // "SFX1"
    add32(sfx, kSfxCount);
    for (int i = 0; i < kSfxCount; ++i) {
        const std::vector<uint8_t> blocks = spu_adpcm_encode(synth_sfx(SfxId(i), kSfxRate), false);
        add32(sfx, uint32_t(sfx_data.size()));
        add32(sfx, uint32_t(blocks.size()));
        sfx_data.insert(sfx_data.end(), blocks.begin(), blocks.end());
    }
    sfx.insert(sfx.end(), sfx_data.begin(), sfx_data.end());
    if (!write_file(dir / "SFX.BIN", sfx.data(), sfx.size())) return 1;

    const std::vector<int16_t> cdda = synth_title_theme(44100, kCddaSeconds);
    if (!write_file(dir / "TRACK2.PCM", cdda.data(), cdda.size() * 2)) return 1;

    // The game's constants.
    const MdecTables& t = mdec_tables();
    std::ostringstream h;
    h << "/* Generated by gameassets; do not edit. The demo game's asset constants. */\n"
      << "#ifndef GAME_ASSETS_H\n#define GAME_ASSETS_H\n\n#include <stdint.h>\n\n"
      << "#define MOVIE_FRAMES " << kMovieFrames << "\n"
      << "#define MOVIE_FPS " << kMovieFps << "\n"
      << "#define MOVIE_WIDTH " << kMovieWidth << "\n#define MOVIE_HEIGHT " << kMovieHeight << "\n"
      << "#define MOVIE_SECTORS " << kMovieSectors << "\n"
      << "#define MOVIE_VIDEO_MAGIC 0x" << std::hex << kVideoMagic << std::dec << "\n"
      << "#define MOVIE_VIDEO_HEADER " << kVideoHeader << "\n"
      << "#define MOVIE_VIDEO_PAYLOAD " << kVideoPayload << "\n"
      << "#define MOVIE_MAX_FRAME_BYTES " << ((kSectorsPerFrame - 1) * kVideoPayload) << "\n"
      << "#define MOVIE_LARGEST_FRAME_BYTES " << largest_frame << "\n"
      << "#define MUSIC_CHANNELS " << kMusicChannels << "\n"
      << "#define MUSIC_CHUNKS " << music_chunks << "\n"
      << "#define CDDA_SECONDS " << kCddaSeconds << "\n"
      << "#define SFX_RATE " << kSfxRate << "\n"
      << "#define SFX_JUMP " << kSfxJump << "\n#define SFX_COIN " << kSfxCoin << "\n#define SFX_SHOT "
      << kSfxShot << "\n#define SFX_SAVE " << kSfxSave << "\n#define SFX_SELECT " << kSfxSelect << "\n"
      << "#define SFX_COUNT " << kSfxCount << "\n"
      << "#define FONT_FIRST_KANA " << kFontFirstKana << "\n\n";
    for (const VramPicture& p : pics) {
        std::string n = p.name;
        for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
        h << "#define TEX_" << n << "_X " << p.x << "\n#define TEX_" << n << "_Y " << p.y << "\n#define TEX_"
          << n << "_W " << p.w << "\n#define TEX_" << n << "_H " << p.h << "\n";
    }
    std::vector<int> luma(t.luma, t.luma + 64), chroma(t.chroma, t.chroma + 64), idct(t.idct, t.idct + 64);
    h << "\n"
      << c_array("uint8_t", "asset_luma_quant", luma) << c_array("uint8_t", "asset_chroma_quant", chroma)
      << c_array("int16_t", "asset_idct", idct);
    std::vector<int> codes, glyphs;
    for (const SjisGlyph& g : font_sjis_map()) {
        codes.push_back(g.code);
        glyphs.push_back(g.glyph);
    }
    h << "#define FONT_SJIS_COUNT " << codes.size() << "\n"
      << c_array("uint16_t", "asset_sjis_codes", codes) << c_array("uint8_t", "asset_sjis_glyphs", glyphs)
      << "\n#endif\n";
    const std::string header = h.str();
    return write_file(dir / "game_assets.h", header.data(), header.size()) ? 0 : 1;
}
