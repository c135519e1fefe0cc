// Fixture-disc writer: the ISO 9660 layout (directory records, path tables, descriptors), Mode 2
// Form 1 and Form 2 sectors with EDC and ECC, stream files with a subheader per sector, the cue
// sheet, a CD-DA track and an .iso copy.

#include "disc_writer.h"

#include "base/host_paths.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace mkdisc {

namespace {

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Fixed layout of the volume's first sectors.
constexpr uint32_t kPvdLba = 16;
constexpr uint32_t kTerminatorLba = 17;
constexpr uint32_t kPathTableL = 18;
constexpr uint32_t kPathTableM = 19;
// layout_volume appends sectors one after another and never seeks to an address, so these numbers
// hold only while it pushes 16 blank sectors, the volume descriptor, the terminator, the two path
// tables and then the directories, in that order.
constexpr uint32_t kFirstDirectoryLba = 20;
// A data track followed by an audio track ends with a 2-second postgap of
// empty data sectors (the change of track type needs it: the last sectors
// before it would otherwise not read), and the CD-DA file starts with a
// 2-second pregap of silence (INDEX 00).
constexpr uint32_t kDataPostgap = 150;
// At 75 sectors a second this is the 00:02:00 that write_disc puts in the cue sheet as INDEX 01 of
// track 2; the two must change together.
constexpr uint32_t kAudioPregap = 150;

// Entry i is the remainder of the single byte i, worked out lowest bit first, so the polynomial
// appears bit-reversed and the register shifts right. For i = 0x80, seven shifts leave 1 and the
// eighth turns it into 0xD8018001.
struct EdcTable {
    std::array<uint32_t, 256> t{};
    EdcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
            t[i] = r;
        }
    }
};

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
uint8_t gf_mul2(uint8_t v) { return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

// Shift-and-add multiplication: a is doubled in the field for each bit of b and added with XOR
// where that bit is set. The result stays within 8 bits because gf_mul2 reduces at every doubling,
// e.g. 0x80 times 2 is 0x1D.
uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = gf_mul2(a);
        b >>= 1;
    }
    return r;
}

// Division by (alpha + 1) = 3: the multiplicative inverse of 3 found once.
uint8_t gf_div3(uint8_t v) {
    // The search runs on the first call only and finds 0xF4: doubling 0xF4 gives 0xF5, and 0xF5 ^
    // 0xF4 = 1.
    static const uint8_t inv3 = [] {
        for (int x = 1; x < 256; ++x) {
            if (gf_mul(3, static_cast<uint8_t>(x)) == 1) return static_cast<uint8_t>(x);
        }
        // Not reached, since 3 has an inverse in this field; it only gives the lambda a value on
        // every path.
        return uint8_t{0};
    }();
    return gf_mul(v, inv3);
}

// Two parity bytes for one Reed-Solomon code word whose data bytes are
// read at sector[12 + 2 * word(i) + plane]; the parity bytes make both
// syndromes (plain sum, and the sum weighted by alpha^(n-1-i)) zero.
template <typename WordOf>
void rs_parity(const uint8_t* sector, int plane, int count, WordOf word_of, uint8_t& p0, uint8_t& p1) {
    uint8_t a = 0;
    uint8_t b = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t d = sector[12 + 2 * word_of(i) + plane];
        // Doubling after the XOR weights the last data byte by alpha and the first by alpha^count.
        // The doubling in the p0 formula adds the one further power needed to leave room for the
        // two parity bytes.
        a = gf_mul2(static_cast<uint8_t>(a ^ d));
        b ^= d;
    }
    // Solves both syndromes for the two unknowns. With a single data byte 1, a = 2 and b = 1, so
    // p0 = (4 ^ 1) / 3 = 3 and p1 = 3 ^ 1 = 2. The plain sum 1 ^ 3 ^ 2 is 0, and so is the
    // weighted sum 4 ^ 6 ^ 2.
    p0 = gf_div3(static_cast<uint8_t>(gf_mul2(a) ^ b));
    p1 = static_cast<uint8_t>(p0 ^ b);
}

// Two decimal digits in one byte, 59 becoming 0x59; v must be 0 to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

void write_sync_header(uint8_t* sector, uint32_t lba, uint8_t mode) {
    std::memcpy(sector, kSync, 12);
    // Sector addresses count from absolute time 00:02:00, with 75 sectors a second and 4500 a
    // minute. LBA 16 is 166, stored as the BCD bytes 00 02 16.
    const uint32_t abs = lba + 150;
    sector[12] = bcd(abs / 4500);
    sector[13] = bcd((abs / 75) % 60);
    sector[14] = bcd(abs % 75);
    sector[15] = mode;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void put_both32(uint8_t* p, uint32_t v) {
    put_le32(p, v);
    put_be32(p + 4, v);
}
// ISO 9660 stores many numbers in both byte orders, little-endian first: 2048 becomes 00 08 08 00.
void put_both16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// Fixed-width field padded with spaces, without a terminator; longer text is cut at width, and an
// empty string gives a blank field.
void put_text(uint8_t* p, std::size_t width, const std::string& text) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

// Lower case is refused here, so callers pass the name through upper first. The limit of 30 counts
// the dot; with the ";1" added later, an identifier has at most 32 bytes.
bool valid_d_name(const std::string& name) {
    if (name.empty() || name.size() > 30) return false;
    int dots = 0;
    for (char c : name) {
        if (c == '.') {
            ++dots;
            continue;
        }
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return dots <= 1 && name.front() != '.';
}

// Changes ASCII letters only, whatever the locale. Other bytes pass through for valid_d_name to
// judge.
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// One directory record: length, extent, size, date, flags, identifier.
std::vector<uint8_t> directory_record(const std::vector<uint8_t>& id, uint32_t lba, uint32_t size,
                                      bool directory) {
    // 33 fixed bytes plus the identifier, rounded up to an even length: "AB.BIN;1" gives 41 and so
    // 42. The one-byte identifiers of a directory itself and its parent give 34. The pad byte is
    // not counted in the identifier length at offset 32.
    std::size_t len = 33 + id.size();
    if (len % 2) ++len;
    std::vector<uint8_t> r(len, 0);
    r[0] = static_cast<uint8_t>(len);
    put_both32(&r[2], lba);
    put_both32(&r[10], size);
    // 2000-01-01 00:00:00 GMT, fixed so that fixtures are reproducible.
    r[18] = 100;
    r[19] = 1;
    r[20] = 1;
    r[25] = directory ? 0x02 : 0x00;
    put_both16(&r[28], 1);
    r[32] = static_cast<uint8_t>(id.size());
    std::memcpy(&r[33], id.data(), id.size());
    return r;
}

std::vector<uint8_t> id_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// file points into the DiscSpec being laid out, so the spec must outlive the tree and its file
// list must not change meanwhile. lba stays 0 until the directory extents have been placed.
struct Node {
    std::string name;  // identifier without version
    const DiscFile* file = nullptr;
    uint32_t lba = 0;
    uint32_t size = 0;  // bytes as listed in the directory record
    uint32_t sectors = 0;
};

// Relations are held as full paths and looked up in the DirTree, not as pointers. lba and sectors
// are filled in by layout_volume after the whole tree is known.
struct Dir {
    std::string name;                   // identifier; empty for the root
    std::string parent;                 // full path of the parent ("" for the root and its children)
    std::map<std::string, Node> files;  // sorted by identifier
    std::vector<std::string> children;  // full paths of the subdirectories
    int level = 1;                      // 1 for the root
    uint32_t lba = 0;
    uint32_t sectors = 0;
};

// Directories by full path ("" is the root, "A/B" a directory two levels
// down).
using DirTree = std::map<std::string, Dir>;

// Directory contents in sectors; records never straddle a sector.
std::vector<uint8_t> directory_bytes(const Dir& dir, const DirTree& tree) {
    // The root's parent path is "", which is the root again, so its parent record points back to
    // itself as ISO 9660 requires.
    const Dir& parent = tree.at(dir.parent);
    std::vector<std::vector<uint8_t>> records;
    // The identifiers 0 and 1 stand for the directory itself and its parent. They are put in
    // before the sorted entries because they must be the first two records.
    records.push_back(directory_record({0}, dir.lba, dir.sectors * kForm1Data, true));
    records.push_back(directory_record({1}, parent.lba, parent.sectors * kForm1Data, true));
    // Identifiers in byte order, directories and files together.
    std::map<std::string, std::vector<uint8_t>> sorted;
    for (const std::string& path : dir.children) {
        const Dir& sub = tree.at(path);
        sorted[sub.name] = directory_record(id_bytes(sub.name), sub.lba, sub.sectors * kForm1Data, true);
    }
    for (const auto& [name, node] : dir.files) {
        sorted[name + ";1"] = directory_record(id_bytes(name + ";1"), node.lba, node.size, false);
    }
    for (auto& [name, rec] : sorted) records.push_back(std::move(rec));

    std::vector<uint8_t> out;
    std::size_t used = 0;
    for (const auto& rec : records) {
        // A record that would cross the sector end starts the next sector, and the gap is
        // zero-filled. With 2020 bytes used and a 42-byte record, 28 zeros are added and the count
        // restarts. A record that ends exactly at 2048 still fits.
        if (used + rec.size() > kForm1Data) {
            out.resize(out.size() + (kForm1Data - used), 0);
            used = 0;
        }
        out.insert(out.end(), rec.begin(), rec.end());
        used += rec.size();
    }
    out.resize((out.size() + kForm1Data - 1) / kForm1Data * kForm1Data, 0);
    if (out.empty()) out.resize(kForm1Data, 0);
    return out;
}

// The directories in path-table order: by level, then by the number of the
// parent, then by identifier.
std::vector<std::string> path_table_order(const DirTree& tree) {
    std::vector<std::string> order{""};
    // order is both the result and the work queue. The loop goes by index because the insert below
    // can reallocate the vector, and it sorts a copy of the children so the tree stays unchanged.
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::vector<std::string> kids = tree.at(order[i]).children;
        std::sort(kids.begin(), kids.end(), [&](const std::string& a, const std::string& b) {
            return tree.at(a).name < tree.at(b).name;
        });
        order.insert(order.end(), kids.begin(), kids.end());
    }
    // Breadth-first from sorted children already lists each level in parent
    // order; a stable sort by level keeps that order.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return tree.at(a).level < tree.at(b).level;
    });
    return order;
}

std::vector<uint8_t> path_table(const DirTree& tree, const std::vector<std::string>& order, bool big_endian) {
    std::vector<uint8_t> t;
    std::map<std::string, uint16_t> number;
    // Directory numbers start at 1 with the root, and a parent is stored by this number. The order
    // passed in must therefore be the one the entries are written in, and d.lba must already be
    // final.
    for (std::size_t i = 0; i < order.size(); ++i) number[order[i]] = static_cast<uint16_t>(i + 1);
    for (const std::string& path : order) {
        const Dir& d = tree.at(path);
        // The root has no name, so its identifier is a single zero byte, which makes its entry 8 +
        // 1 + 1 = 10 bytes long.
        const std::vector<uint8_t> id = path.empty() ? std::vector<uint8_t>{0} : id_bytes(d.name);
        const uint16_t parent = number[d.parent];
        t.push_back(static_cast<uint8_t>(id.size()));
        t.push_back(0);
        uint8_t extent[4];
        if (big_endian) {
            put_be32(extent, d.lba);
            t.insert(t.end(), extent, extent + 4);
            t.push_back(static_cast<uint8_t>(parent >> 8));
            t.push_back(static_cast<uint8_t>(parent));
        } else {
            put_le32(extent, d.lba);
            t.insert(t.end(), extent, extent + 4);
            t.push_back(static_cast<uint8_t>(parent));
            t.push_back(static_cast<uint8_t>(parent >> 8));
        }
        t.insert(t.end(), id.begin(), id.end());
        // Keeps the next entry on an even offset; the length byte at the start of the entry does
        // not count this pad.
        if (id.size() % 2) t.push_back(0);
    }
    return t;
}

void add_sector(std::vector<LaidSector>& out, const uint8_t* data, uint8_t submode) {
    LaidSector s;
    s.data.assign(data, data + kForm1Data);
    s.submode = submode;
    out.push_back(std::move(s));
}

// Expects a whole number of 2048-byte sectors, as directory_bytes returns; a shorter tail would
// not be written. Only the final sector gets last_submode, which marks the end of the extent.
void add_extent(std::vector<LaidSector>& out, const std::vector<uint8_t>& bytes, uint8_t last_submode) {
    const std::size_t n = bytes.size() / kForm1Data;
    for (std::size_t i = 0; i < n; ++i) {
        add_sector(out, bytes.data() + i * kForm1Data, i + 1 == n ? last_submode : kSubmodeData);
    }
}

// Each image file is published whole: a player or test reading the disc
// while it is being rebuilt sees the old image or the new one, never a
// shortened file.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string why;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!psx::atomic_write_file(path, view, &why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace

uint32_t edc_compute(const uint8_t* data, std::size_t len) {
    static const EdcTable table;
    // The register starts at 0 and is not inverted at the end, so a run of zero bytes gives 0.
    uint32_t edc = 0;
    for (std::size_t i = 0; i < len; ++i) edc = (edc >> 8) ^ table.t[(edc ^ data[i]) & 0xFF];
    return edc;
}

void ecc_generate(uint8_t* sector) {
    // The sector is treated as 16-bit words from byte 12, and the low and high bytes form two
    // independent planes. P must be finished before Q, because the Q words run over the P parity
    // too: words 0 to 1031 are header, data and EDC, 1032 to 1117 P, and 1118 to 1169 Q, ending at
    // byte 2351.
    for (int plane = 0; plane < 2; ++plane) {
        // P parity: 43 columns of 24 words (26, 24 code).
        for (int np = 0; np < 43; ++np) {
            uint8_t p0 = 0, p1 = 0;
            rs_parity(
                sector, plane, 24, [np](int mp) { return 43 * mp + np; }, p0, p1);
            sector[12 + 2 * (43 * 24 + np) + plane] = p0;
            sector[12 + 2 * (43 * 25 + np) + plane] = p1;
        }
        // Q parity: 26 diagonals of 43 words over data and P parity (45, 43 code).
        for (int nq = 0; nq < 26; ++nq) {
            uint8_t p0 = 0, p1 = 0;
            // A step of 44 goes one row down and one column right in the 43-wide grid, wrapping at
            // 1118 words. For diagonal 0 the words are 0, 44, 88 and so on up to 1100, then 1144
            // wraps to 26.
            rs_parity(
                sector, plane, 43, [nq](int mq) { return (44 * mq + 43 * nq) % 1118; }, p0, p1);
            sector[12 + 2 * (1118 + nq) + plane] = p0;
            sector[12 + 2 * (1144 + nq) + plane] = p1;
        }
    }
}

void encode_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t* data, uint8_t submode, uint8_t file,
                        uint8_t channel) {
    std::memset(sector, 0, kRawSector);
    write_sync_header(sector, lba, 2);
    uint8_t sub[4] = {file, channel, submode, 0};
    std::memcpy(sector + 16, sub, 4);
    // The four subheader bytes are stored twice in a row, so user data starts at byte 24.
    std::memcpy(sector + 20, sub, 4);
    std::memcpy(sector + 24, data, kForm1Data);
    // Covers both subheader copies and the data, 8 + 2048 bytes, and not the header. It has to be
    // stored before ecc_generate runs, since P and Q parity cover these four bytes as well.
    put_le32(sector + 2072, edc_compute(sector + 16, 2056));
    // The parity of a Mode 2 sector does not cover its address: compute
    // it with the header zeroed, then put the header back.
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    ecc_generate(sector);
    std::memcpy(sector + 12, header, 4);
}

void encode_mode2_form2(uint8_t* sector, uint32_t lba, const uint8_t* data, uint8_t submode, uint8_t coding,
                        uint8_t file, uint8_t channel) {
    std::memset(sector, 0, kRawSector);
    write_sync_header(sector, lba, 2);
    // The Form 2 bit is added here, so a caller may leave it out of submode, as layout_volume does
    // for XA audio.
    uint8_t sub[4] = {file, channel, static_cast<uint8_t>(submode | kSubmodeForm2), coding};
    std::memcpy(sector + 16, sub, 4);
    std::memcpy(sector + 20, sub, 4);
    std::memcpy(sector + 24, data, kForm2Data);
    // 8 + 2324 bytes are covered, and the code fills the last four bytes of the sector. Form 2
    // gives the space of the parity to data, so no ECC step follows.
    put_le32(sector + 2348, edc_compute(sector + 16, 2332));
}

std::string default_system_cnf(const std::string& boot_name) {
    // boot_name is inserted as given, without upper-casing or checking. The ";1" matches the
    // version that directory_bytes adds to file identifiers.
    return "BOOT = cdrom:\\" + boot_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
}

// Works in two passes: the first checks names and builds the tree, then sizes and addresses are
// assigned; only after that are sectors appended. Every failure return comes before the first
// append, so a false result leaves sectors empty.
bool layout_volume(const DiscSpec& spec, std::vector<LaidSector>& sectors, std::string& error) {
    sectors.clear();
    if (spec.volume_id.size() > 32) {
        error = "volume identifier longer than 32 characters";
        return false;
    }
    DirTree tree;
    tree[""];  // the root, its own parent
    for (const DiscFile& f : spec.files) {
        const std::string path = upper(f.disc_path);
        const std::size_t slash = path.rfind('/');
        const std::string dir_path = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Every directory on the way, created as needed.
        std::string at;
        int level = 1;
        // The test uses <= so that an empty last part is still looked at: for "A//B" the directory
        // path is "A/", and its second part is "", which valid_d_name refuses.
        for (std::size_t from = 0; !dir_path.empty() && from <= dir_path.size();) {
            std::size_t to = dir_path.find('/', from);
            if (to == std::string::npos) to = dir_path.size();
            const std::string part = dir_path.substr(from, to - from);
            // level goes up only when the name has passed, and the root counts as 1, so the limit
            // of 8 allows seven directories below it.
            if (part.find('.') != std::string::npos || !valid_d_name(part) || ++level > 8) {
                error = "disc path '" + f.disc_path +
                        "' must be NAME or DIR/.../NAME (at most 7 directory levels)";
                return false;
            }
            const std::string next_path = at.empty() ? part : at + "/" + part;
            if (!tree.count(next_path)) {
                Dir& d = tree[next_path];
                d.name = part;
                d.parent = at;
                d.level = level;
                // Inserting into a std::map leaves references to other elements valid, so d and
                // the parent can be used side by side.
                tree[at].children.push_back(next_path);
            }
            at = next_path;
            from = to + 1;
        }
        if (!valid_d_name(name)) {
            error = "disc name '" + f.disc_path + "' must use A-Z, 0-9, '_' and at most one '.'";
            return false;
        }
        Dir& dir = tree[dir_path];
        const std::string as_dir = dir_path.empty() ? name : dir_path + "/" + name;
        // Names are compared after upper-casing, so "a.bin" and "A.BIN" clash. This also catches a
        // file named like a directory that exists already; the opposite order, "A" followed by
        // "A/B", is caught by the loop after this one.
        if (dir.files.count(name) || tree.count(as_dir)) {
            error = "disc path '" + f.disc_path + "' given twice";
            return false;
        }
        Node node;
        node.name = name;
        node.file = &f;
        const uint32_t unit = f.stream ? kStreamRecord : f.xa_audio ? kForm2Data : kForm1Data;
        // Checked in 64 bits before the casts below, so that the sector count and byte size fit in
        // 32 bits.
        if (f.data.size() > uint64_t{200000} * unit) {
            error = "file '" + f.disc_path + "' does not fit on a disc";
            return false;
        }
        if (f.stream && (f.data.empty() || f.data.size() % kStreamRecord != 0)) {
            error = "stream file '" + f.disc_path + "' is not a whole number of " +
                    std::to_string(kStreamRecord) + "-byte sector records";
            return false;
        }
        // Rounds up, so 5000 bytes take 3 sectors, whether plain or XA. The plain file is listed
        // as 5000 bytes and the XA one as 3 * 2048 = 6144. An empty plain file takes no sector.
        node.sectors = static_cast<uint32_t>((f.data.size() + unit - 1) / unit);
        // XA audio and stream files are listed with 2048 bytes per sector,
        // as on pressed discs.
        node.size = f.xa_audio || f.stream ? node.sectors * kForm1Data : static_cast<uint32_t>(f.data.size());
        dir.files[name] = node;
    }
    for (const auto& [path, d] : tree) {
        if (path.empty()) continue;
        if (tree.at(d.parent).files.count(d.name)) {
            error = "'" + path + "' is both a file and a directory";
            return false;
        }
    }

    // Directory extents first, in path-table order, then the files in
    // directory order.
    const std::vector<std::string> order = path_table_order(tree);
    uint32_t next = kFirstDirectoryLba;
    for (const std::string& path : order) {
        Dir& d = tree[path];
        // The addresses are still missing or partly set here, but the size depends only on the
        // identifiers, so it is already right. The bytes are built again with final addresses when
        // the extents are written.
        d.sectors = static_cast<uint32_t>(directory_bytes(d, tree).size() / kForm1Data);
        d.lba = next;
        next += d.sectors;
    }
    for (const std::string& path : order) {
        for (auto& [name, node] : tree[path].files) {
            // emit_files must visit directories and files in this same order, or the recorded
            // addresses would point at the wrong sectors. A file of zero sectors shares its
            // address with whatever follows.
            node.lba = next;
            next += node.sectors;
        }
    }
    const Dir& root = tree.at("");
    const uint32_t volume_sectors = next;

    const std::vector<uint8_t> table_l = path_table(tree, order, false);
    const std::vector<uint8_t> table_m = path_table(tree, order, true);
    // The two tables differ only in byte order, so one length check covers both, and it also
    // bounds the copies into the one-sector buffers below.
    if (table_l.size() > kForm1Data) {
        error = "too many directories for one path table sector";
        return false;
    }

    std::vector<uint8_t> zero(kForm1Data, 0);
    for (uint32_t i = 0; i < kPvdLba; ++i) add_sector(sectors, zero.data(), kSubmodeData);

    std::vector<uint8_t> pvd(kForm1Data, 0);
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    put_text(&pvd[8], 32, "PLAYSTATION");
    put_text(&pvd[40], 32, spec.volume_id);
    put_both32(&pvd[80], volume_sectors);
    // A set of one disc, this being disc 1, with logical blocks of 2048 bytes.
    put_both16(&pvd[120], 1);
    put_both16(&pvd[124], 1);
    put_both16(&pvd[128], static_cast<uint16_t>(kForm1Data));
    // The length of the table's real contents, without the zero fill of its sector.
    put_both32(&pvd[132], static_cast<uint32_t>(table_l.size()));
    put_le32(&pvd[140], kPathTableL);
    put_be32(&pvd[148], kPathTableM);
    const std::vector<uint8_t> root_record = directory_record({0}, root.lba, root.sectors * kForm1Data, true);
    // The root record is 34 bytes long and exactly fills offsets 156 to 189, just before the next
    // text field.
    std::memcpy(&pvd[156], root_record.data(), root_record.size());
    put_text(&pvd[190], 128, "");
    put_text(&pvd[318], 128, "");
    put_text(&pvd[446], 128, "");
    put_text(&pvd[574], 128, "");
    put_text(&pvd[702], 37, "");
    put_text(&pvd[739], 37, "");
    put_text(&pvd[776], 37, "");
    // Sixteen digits: year, month, day, hour, minute, second and hundredths. The seventeenth byte
    // of each date field, the time zone, keeps its zero fill.
    const char* stamp = "2000010100000000";
    std::memcpy(&pvd[813], stamp, 16);
    std::memcpy(&pvd[830], stamp, 16);
    // Sixteen '0' digits mean that no date is given, here for expiry and effective date.
    std::memcpy(&pvd[847], "0000000000000000", 16);
    std::memcpy(&pvd[864], "0000000000000000", 16);
    pvd[881] = 1;
    // The marker in the application area by which readers recognise a CD-ROM XA volume.
    std::memcpy(&pvd[1024], "CD-XA001", 8);
    add_sector(sectors, pvd.data(), kSubmodeData | kSubmodeEndOfRecord);

    std::vector<uint8_t> term(kForm1Data, 0);
    term[0] = 255;
    std::memcpy(&term[1], "CD001", 5);
    term[6] = 1;
    add_sector(sectors, term.data(), kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile);

    std::vector<uint8_t> tl(kForm1Data, 0), tm(kForm1Data, 0);
    std::memcpy(tl.data(), table_l.data(), table_l.size());
    std::memcpy(tm.data(), table_m.data(), table_m.size());
    add_sector(sectors, tl.data(), kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile);
    add_sector(sectors, tm.data(), kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile);

    const uint8_t dir_end = kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile;
    for (const std::string& path : order) add_extent(sectors, directory_bytes(tree.at(path), tree), dir_end);

    auto emit_files = [&](const Dir& dir) {
        for (const auto& [name, node] : dir.files) {
            const DiscFile& f = *node.file;
            for (uint32_t i = 0; i < node.sectors; ++i) {
                const bool last = i + 1 == node.sectors;
                LaidSector s;
                if (f.stream) {
                    const uint8_t* rec = f.data.data() + static_cast<std::size_t>(i) * kStreamRecord;
                    // A stream record supplies its own subheader, so no end-of-file bit is added
                    // on the last sector. A Form 1 record still takes 2328 bytes in the input, and
                    // its bytes after the first 2048 of data are dropped.
                    s.file = rec[0];
                    s.channel = rec[1];
                    s.submode = rec[2];
                    s.coding = rec[3];
                    s.form2 = (rec[2] & kSubmodeForm2) != 0;
                    s.data.assign(rec + 4, rec + 4 + (s.form2 ? kForm2Data : kForm1Data));
                } else if (f.xa_audio) {
                    s.form2 = true;
                    s.data.assign(kForm2Data, 0);
                    const std::size_t off = static_cast<std::size_t>(i) * kForm2Data;
                    // The last sector may be only partly filled; the rest stays zero from the
                    // assign above.
                    std::copy_n(f.data.begin() + off, std::min<std::size_t>(kForm2Data, f.data.size() - off),
                                s.data.begin());
                    s.submode = kSubmodeAudio | kSubmodeRealTime | (last ? kSubmodeEndOfFile : 0);
                    s.coding = 0x01;  // stereo, 37.8 kHz, 4-bit ADPCM
                    s.channel = 1;
                } else {
                    s.data.assign(kForm1Data, 0);
                    const std::size_t off = static_cast<std::size_t>(i) * kForm1Data;
                    std::copy_n(f.data.begin() + off, std::min<std::size_t>(kForm1Data, f.data.size() - off),
                                s.data.begin());
                    s.submode =
                        last ? (kSubmodeData | kSubmodeEndOfRecord | kSubmodeEndOfFile) : kSubmodeData;
                }
                sectors.push_back(std::move(s));
            }
        }
    };
    for (const std::string& path : order) emit_files(tree.at(path));
    return true;
}

bool write_disc(const DiscSpec& spec, const std::string& stem, WrittenDisc& out, std::string& error) {
    out = WrittenDisc{};
    std::vector<LaidSector> laid;
    if (!layout_volume(spec, laid, error)) return false;
    // True for Form 2 sectors from stream files as well as XA audio. The check stands before any
    // write, so a refused request leaves existing images untouched.
    const bool has_xa = std::any_of(laid.begin(), laid.end(), [](const LaidSector& s) { return s.form2; });
    if (spec.write_iso && has_xa) {
        error = "an .iso holds only 2048-byte sectors and cannot carry Form 2 sectors";
        return false;
    }

    if (!spec.cdda_pcm.empty()) {
        // The postgap: Form 1 sectors of zeros with an empty subheader, after
        // the volume's last sector.
        for (uint32_t i = 0; i < kDataPostgap; ++i) {
            LaidSector gap;
            gap.data.assign(kForm1Data, 0);
            gap.submode = 0;
            laid.push_back(std::move(gap));
        }
    }
    std::vector<uint8_t> bin(laid.size() * kRawSector);
    for (std::size_t i = 0; i < laid.size(); ++i) {
        uint8_t* sector = bin.data() + i * kRawSector;
        const LaidSector& s = laid[i];
        if (s.form2) {
            // The index in laid is the sector's address, so the postgap had to be appended before
            // this loop for its sectors to get proper headers.
            encode_mode2_form2(sector, static_cast<uint32_t>(i), s.data.data(), s.submode, s.coding, s.file,
                               s.channel);
        } else {
            encode_mode2_form1(sector, static_cast<uint32_t>(i), s.data.data(), s.submode, s.file, s.channel);
        }
    }
    out.data_sectors = static_cast<uint32_t>(laid.size());
    out.bin_path = stem + ".bin";
    out.cue_path = stem + ".cue";
    if (!write_bytes(out.bin_path, bin, error)) return false;

    // The cue sheet names the track files without their directory, so the set can be moved
    // together.
    const std::string bin_name = std::filesystem::path(out.bin_path).filename().string();
    std::string cue =
        "FILE \"" + bin_name + "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";

    if (!spec.cdda_pcm.empty()) {
        // Rounded up to whole sectors, with silence in the tail: 5000 bytes of samples take 3
        // sectors, and cdda_sectors becomes 153 with the pregap.
        const std::size_t audio = (spec.cdda_pcm.size() + kRawSector - 1) / kRawSector;
        std::vector<uint8_t> pcm((kAudioPregap + audio) * kRawSector, 0);
        std::copy(spec.cdda_pcm.begin(), spec.cdda_pcm.end(), pcm.begin() + kAudioPregap * kRawSector);
        out.cdda_sectors = static_cast<uint32_t>(kAudioPregap + audio);
        out.cdda_path = stem + " (Track 2).bin";
        if (!write_bytes(out.cdda_path, pcm, error)) return false;
        const std::string name = std::filesystem::path(out.cdda_path).filename().string();
        cue += "FILE \"" + name +
               "\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n";
    }
    // Written after the track files, so a failure on one of them leaves the cue sheet as it was.
    if (!write_bytes(out.cue_path, std::vector<uint8_t>(cue.begin(), cue.end()), error)) return false;

    if (spec.write_iso) {
        std::vector<uint8_t> iso;
        iso.reserve(laid.size() * kForm1Data);
        // These sectors hold 2048 bytes each because Form 2 was refused above, so sector n starts
        // at byte n * 2048. With a CD-DA track the zeros of the postgap are copied too.
        for (const auto& s : laid) iso.insert(iso.end(), s.data.begin(), s.data.end());
        out.iso_path = stem + ".iso";
        if (!write_bytes(out.iso_path, iso, error)) return false;
    }
    return true;
}

}  // namespace mkdisc
