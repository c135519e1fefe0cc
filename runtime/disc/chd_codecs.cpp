// .chd hunk decoders: deflate, LZMA, Zstandard, FLAC and Huffman bytes, and the CD-ROM wrappers
// that rejoin sector data and sub-code and rebuild flagged sectors' sync and parity.

#include "disc/chd_codecs.h"

#include "disc/cd_ecc.h"
#include "disc/chd_huffman.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace PS1 {

namespace {

// FLAC frames are stored bare; the decoder is fed a stream header first
// that announces 16-bit stereo at 44,100 Hz with any block size.
constexpr std::size_t kFlacHeaderBytes = 42;

struct FlacJob {
    uint8_t header[kFlacHeaderBytes] = {};
    const uint8_t* src = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;  // in the stream of header + src
    uint8_t* out = nullptr;
    std::size_t samples_wanted = 0;
    std::size_t samples_done = 0;
    bool big_endian = true;
    bool failed = false;
};

void flac_stream_header(uint8_t* h) {
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // last metadata block, STREAMINFO
    h[5] = 0;
    h[6] = 0;
    h[7] = 34;
    uint8_t* si = h + 8;
    si[0] = 0;  // minimum block size 16
    si[1] = 16;
    si[2] = 0xFF;  // maximum block size 65535
    si[3] = 0xFF;
    // Frame sizes unknown (6 zero bytes), then sample rate (20 bits),
    // channels - 1 (3 bits), bits per sample - 1 (5 bits), 36 bits of
    // total samples (unknown), and an MD5 of zeros (not checked).
    const uint64_t packed = uint64_t{44100} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36;
    for (int i = 0; i < 8; ++i) si[10 + i] = static_cast<uint8_t>(packed >> (56 - 8 * i));
}

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* client) {
    auto* job = static_cast<FlacJob*>(client);
    const std::size_t total = kFlacHeaderBytes + job->size;
    std::size_t n = 0;
    while (n < *bytes && job->pos < total) {
        if (job->pos < kFlacHeaderBytes) {
            const std::size_t k = std::min(*bytes - n, kFlacHeaderBytes - job->pos);
            std::memcpy(buffer + n, job->header + job->pos, k);
            n += k;
            job->pos += k;
        } else {
            const std::size_t at = job->pos - kFlacHeaderBytes;
            const std::size_t k = std::min(*bytes - n, job->size - at);
            std::memcpy(buffer + n, job->src + at, k);
            n += k;
            job->pos += k;
        }
    }
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<const FlacJob*>(client)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* client) {
    auto* job = static_cast<FlacJob*>(client);
    const std::size_t n = frame->header.blocksize;
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        n > job->samples_wanted - job->samples_done) {
        job->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = job->out + job->samples_done * 4;
    for (std::size_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(buffer[ch][i]));
            const uint8_t hi = static_cast<uint8_t>(v >> 8);
            const uint8_t lo = static_cast<uint8_t>(v);
            out[0] = job->big_endian ? hi : lo;
            out[1] = job->big_endian ? lo : hi;
            out += 2;
        }
    }
    job->samples_done += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<FlacJob*>(client)->failed = true;
}

uint32_t read_be(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

struct ChdCodecState {
    z_stream z{};
    bool z_ready = false;
    lzma_stream lz = LZMA_STREAM_INIT;
    bool lz_used = false;
    ZSTD_DCtx* zd = nullptr;
    FLAC__StreamDecoder* flac = nullptr;
    ChdHuffman huff;
    std::vector<uint8_t> sectors;
    std::vector<uint8_t> subcode;

    ~ChdCodecState() {
        if (z_ready) inflateEnd(&z);
        if (lz_used) lzma_end(&lz);
        if (zd) ZSTD_freeDCtx(zd);
        if (flac) FLAC__stream_decoder_delete(flac);
    }
};

void ChdCodecStateDeleter::operator()(ChdCodecState* s) const { delete s; }

ChdCodecStatePtr chd_codec_state_create() { return ChdCodecStatePtr(new ChdCodecState); }

bool chd_codec_known(uint32_t tag) {
    switch (tag) {
        case kChdCodecZlib:
        case kChdCodecLzma:
        case kChdCodecZstd:
        case kChdCodecFlac:
        case kChdCodecHuff:
        case kChdCodecCdZlib:
        case kChdCodecCdLzma:
        case kChdCodecCdZstd:
        case kChdCodecCdFlac:
            return true;
        default:
            return false;
    }
}

std::string chd_codec_name(uint32_t tag) {
    if (!tag) return "none";
    std::string s;
    for (int i = 3; i >= 0; --i) {
        const char c = static_cast<char>(tag >> (8 * i));
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

namespace {

bool inflate_raw(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst, std::size_t len,
                 std::string& error) {
    if (!st.z_ready) {
        if (inflateInit2(&st.z, -15) != Z_OK) {
            error = "deflate decoder could not start";
            return false;
        }
        st.z_ready = true;
    } else if (inflateReset(&st.z) != Z_OK) {
        error = "deflate decoder could not restart";
        return false;
    }
    st.z.next_in = const_cast<Bytef*>(src);
    st.z.avail_in = static_cast<uInt>(size);
    st.z.next_out = dst;
    st.z.avail_out = static_cast<uInt>(len);
    const int rc = inflate(&st.z, Z_FINISH);
    if ((rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) || st.z.avail_out != 0) {
        error = "deflate data is damaged or short";
        return false;
    }
    return true;
}

bool lzma_raw(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst, std::size_t len,
              std::string& error) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 0)) {
        error = "LZMA decoder could not start";
        return false;
    }
    // Bare LZMA with lc=3, lp=0, pb=2 and no end marker; a dictionary as
    // large as the hunk holds every distance the data can use.
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.dict_size = std::max<uint32_t>(static_cast<uint32_t>(len), LZMA_DICT_SIZE_MIN);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    st.lz_used = true;
    if (lzma_raw_decoder(&st.lz, filters) != LZMA_OK) {
        error = "LZMA decoder could not start";
        return false;
    }
    st.lz.next_in = src;
    st.lz.avail_in = size;
    st.lz.next_out = dst;
    st.lz.avail_out = len;
    lzma_ret rc = lzma_code(&st.lz, LZMA_RUN);
    if (rc == LZMA_OK && st.lz.avail_out != 0) rc = lzma_code(&st.lz, LZMA_FINISH);
    if ((rc != LZMA_OK && rc != LZMA_STREAM_END) || st.lz.avail_out != 0) {
        error = "LZMA data is damaged or short";
        return false;
    }
    return true;
}

bool zstd_frame(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst, std::size_t len,
                std::string& error) {
    if (!st.zd) {
        st.zd = ZSTD_createDCtx();
        // A hunk is at most 1 MiB; refuse frames that ask for far larger
        // windows instead of allocating them.
        if (st.zd) ZSTD_DCtx_setParameter(st.zd, ZSTD_d_windowLogMax, 24);
    }
    if (!st.zd) {
        error = "zstd decoder could not start";
        return false;
    }
    ZSTD_DCtx_reset(st.zd, ZSTD_reset_session_only);
    ZSTD_inBuffer in{src, size, 0};
    ZSTD_outBuffer out{dst, len, 0};
    while (out.pos < out.size) {
        const std::size_t in_before = in.pos;
        const std::size_t out_before = out.pos;
        const std::size_t rc = ZSTD_decompressStream(st.zd, &out, &in);
        if (ZSTD_isError(rc)) {
            error = std::string("zstd data is damaged (") + ZSTD_getErrorName(rc) + ")";
            return false;
        }
        if (rc == 0 || (in.pos == in_before && out.pos == out_before)) break;
    }
    if (out.pos != len) {
        error = "zstd data is short";
        return false;
    }
    return true;
}

// Decodes FLAC frames into `samples` 16-bit stereo sample pairs; reports
// how many bytes of src the frames took.
bool flac_frames(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst, std::size_t samples,
                 bool big_endian, std::size_t* used, std::string& error) {
    if (!st.flac) st.flac = FLAC__stream_decoder_new();
    if (!st.flac) {
        error = "FLAC decoder could not start";
        return false;
    }
    FlacJob job;
    flac_stream_header(job.header);
    job.src = src;
    job.size = size;
    job.out = dst;
    job.samples_wanted = samples;
    job.big_endian = big_endian;
    if (FLAC__stream_decoder_init_stream(st.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, &job) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        error = "FLAC decoder could not start";
        return false;
    }
    // Every call decodes the stream header or one frame of at least 16
    // samples, so this bounds the calls.
    std::size_t calls = samples / 16 + 4;
    while (job.samples_done < samples && !job.failed && calls-- > 0) {
        if (!FLAC__stream_decoder_process_single(st.flac)) break;
        const FLAC__StreamDecoderState s = FLAC__stream_decoder_get_state(st.flac);
        if (s == FLAC__STREAM_DECODER_END_OF_STREAM || s == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 position = 0;
    const bool have_position = FLAC__stream_decoder_get_decode_position(st.flac, &position);
    FLAC__stream_decoder_finish(st.flac);
    if (job.failed || job.samples_done != samples) {
        error = "FLAC data is damaged or short";
        return false;
    }
    if (used) {
        if (!have_position || position < kFlacHeaderBytes || position - kFlacHeaderBytes > size) {
            error = "FLAC data end could not be found";
            return false;
        }
        *used = static_cast<std::size_t>(position - kFlacHeaderBytes);
    }
    return true;
}

bool huffman_bytes(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst, std::size_t len,
                   std::string& error) {
    ChdBitReader in(src, size);
    st.huff.reset(256, 16);
    if (!chd_huffman_import_coded(in, st.huff)) {
        error = "Huffman table is damaged";
        return false;
    }
    for (std::size_t i = 0; i < len; ++i) {
        const int v = st.huff.decode(in);
        if (v < 0) {
            error = "Huffman data is damaged";
            return false;
        }
        dst[i] = static_cast<uint8_t>(v);
    }
    if (in.overrun()) {
        error = "Huffman data is short";
        return false;
    }
    return true;
}

using RawDecoder = bool (*)(ChdCodecState&, const uint8_t*, std::size_t, uint8_t*, std::size_t, std::string&);

// Sector data and sub-code of the hunk's frames put back together; data
// sectors whose flag bit is set get their sync and parity regenerated.
void interleave_frames(const ChdCodecState& st, uint32_t frames, const uint8_t* ecc_flags, uint8_t* dst) {
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dst + std::size_t{f} * kChdFrameBytes;
        std::memcpy(frame, st.sectors.data() + std::size_t{f} * kChdSectorBytes, kChdSectorBytes);
        std::memcpy(frame + kChdSectorBytes, st.subcode.data() + std::size_t{f} * kChdSubcodeBytes,
                    kChdSubcodeBytes);
        if (ecc_flags && (ecc_flags[f / 8] >> (f % 8) & 1)) cd_ecc_regenerate(frame);
    }
}

bool cd_frames_layout(uint32_t hunk_bytes, uint32_t& frames, std::string& error) {
    if (hunk_bytes == 0 || hunk_bytes % kChdFrameBytes != 0) {
        error = "CD codec on a hunk that is not whole frames";
        return false;
    }
    frames = hunk_bytes / kChdFrameBytes;
    return true;
}

bool cd_decode(ChdCodecState& st, RawDecoder data_codec, RawDecoder subcode_codec, const uint8_t* src,
               std::size_t size, uint8_t* dst, uint32_t hunk_bytes, std::string& error) {
    uint32_t frames = 0;
    if (!cd_frames_layout(hunk_bytes, frames, error)) return false;
    // Header: one ECC flag bit per frame, then the byte length of the
    // sector data part (two bytes, or three for hunks of 64 KiB or more).
    const std::size_t flag_bytes = (frames + 7) / 8;
    const int length_bytes = hunk_bytes < 65536 ? 2 : 3;
    const std::size_t header = flag_bytes + static_cast<std::size_t>(length_bytes);
    if (size < header) {
        error = "CD hunk header is short";
        return false;
    }
    const std::size_t data_size = read_be(src + flag_bytes, length_bytes);
    if (data_size > size - header) {
        error = "CD hunk data length runs past the hunk";
        return false;
    }
    st.sectors.resize(std::size_t{frames} * kChdSectorBytes);
    st.subcode.resize(std::size_t{frames} * kChdSubcodeBytes);
    if (!data_codec(st, src + header, data_size, st.sectors.data(), st.sectors.size(), error)) return false;
    const std::size_t sub_at = header + data_size;
    if (sub_at == size) {
        std::fill(st.subcode.begin(), st.subcode.end(), uint8_t{0});
    } else if (!subcode_codec(st, src + sub_at, size - sub_at, st.subcode.data(), st.subcode.size(), error)) {
        return false;
    }
    interleave_frames(st, frames, src, dst);
    return true;
}

bool cd_flac_decode(ChdCodecState& st, const uint8_t* src, std::size_t size, uint8_t* dst,
                    uint32_t hunk_bytes, std::string& error) {
    uint32_t frames = 0;
    if (!cd_frames_layout(hunk_bytes, frames, error)) return false;
    st.sectors.resize(std::size_t{frames} * kChdSectorBytes);
    st.subcode.resize(std::size_t{frames} * kChdSubcodeBytes);
    std::size_t used = 0;
    if (!flac_frames(st, src, size, st.sectors.data(), st.sectors.size() / 4, true, &used, error))
        return false;
    if (used == size) {
        std::fill(st.subcode.begin(), st.subcode.end(), uint8_t{0});
    } else if (!inflate_raw(st, src + used, size - used, st.subcode.data(), st.subcode.size(), error)) {
        return false;
    }
    interleave_frames(st, frames, nullptr, dst);
    return true;
}

}  // namespace

bool chd_codec_decode(ChdCodecState& st, uint32_t tag, const uint8_t* src, std::size_t size, uint8_t* dst,
                      uint32_t hunk_bytes, std::string& error) {
    switch (tag) {
        case kChdCodecZlib:
            return inflate_raw(st, src, size, dst, hunk_bytes, error);
        case kChdCodecLzma:
            return lzma_raw(st, src, size, dst, hunk_bytes, error);
        case kChdCodecZstd:
            return zstd_frame(st, src, size, dst, hunk_bytes, error);
        case kChdCodecHuff:
            return huffman_bytes(st, src, size, dst, hunk_bytes, error);
        case kChdCodecFlac:
            // One byte tells the sample byte order of the output: 'L' or 'B'.
            if (size < 1 || (src[0] != 'L' && src[0] != 'B') || hunk_bytes % 4 != 0) {
                error = "FLAC hunk header is damaged";
                return false;
            }
            return flac_frames(st, src + 1, size - 1, dst, hunk_bytes / 4, src[0] == 'B', nullptr, error);
        case kChdCodecCdZlib:
            return cd_decode(st, inflate_raw, inflate_raw, src, size, dst, hunk_bytes, error);
        case kChdCodecCdLzma:
            return cd_decode(st, lzma_raw, inflate_raw, src, size, dst, hunk_bytes, error);
        case kChdCodecCdZstd:
            return cd_decode(st, zstd_frame, zstd_frame, src, size, dst, hunk_bytes, error);
        case kChdCodecCdFlac:
            return cd_flac_decode(st, src, size, dst, hunk_bytes, error);
        default:
            error = "unknown codec " + chd_codec_name(tag);
            return false;
    }
}

}  // namespace PS1
