// The interpreter's block cache. A block is a run of simple instructions in
// one 4 KiB page of RAM (ALU operations, multiply and divide with the HI/LO
// moves, loads, stores, GTE commands and register moves, branches, jumps
// and calls with their delay slot folded in; a call ends the block through
// the dirty-RAM dispatch's call protocol, as the instruction step's does),
// decoded once into a slot of a direct-mapped table together with the words
// it was decoded from. Before a
// block runs, its words are compared with RAM (any store, DMA or host write
// since the decode sends the code back through the decoder) and, while the
// instruction cache model is on, its lines are checked to be resident, so
// the block's fetches cost what the instruction step's would: nothing.
//
// Going on. A block that ends where the dirty-RAM dispatch's run loop would
// do nothing but check interrupts (finding nothing to do) and enter the next
// block does that itself: at a branch or jump (the check at the target made
// as the loop makes it, with the loop's exits tested first), straight on in
// its page, or after a call whose callee ran natively. A check that has
// something to do at a branch or jump is made the loop's way, by the loop's
// own call, and the block goes on when the run would. Anything else about
// the transfer goes back to the loop, told how much of it was done.
//
// Per instruction the block does what the instruction step does (execution
// evidence, the load-overlap credit, the instruction itself) in the same
// order; what it does once per block is the work the step repeats for
// nothing: decoding, the hook, patch and cache tests, and committing time.
//
// Charging. The step charges each cycle into the clock's batch, which is
// committed, and the devices serviced, on the exact instruction that reaches
// the device deadline. A block instead adds its cycles up locally and hands
// them to the clock before anything that can look at the time (a store or
// load through the bus, a byte load, an out-of-line timing call, the block's
// end). That is exact only while the block cannot reach the deadline, so a
// block is entered only when the worst-case cost of all its instructions
// stays short of it, and after a bus access (which may move the deadline)
// the block stops where the rest no longer fits. Near the deadline, and
// whenever the guest cycle scale, conservative stepping or a local
// accumulator is in force, the instruction step runs those instructions and
// charges each one as it goes.

#include "core/interp_blocks.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "core/core_native_hooks.h"
#include "core/interp_diag.h"
#include "core/interpreter_step.h"
#include "core/memory_timing.h"
#include "psx_interrupts.h"

namespace {

using namespace interp_detail;

constexpr uint32_t kSlots = 4096;
constexpr uint32_t kMaxOps = 32;
constexpr uint32_t kSink = 32;  // credit entry nothing reads

enum Kind : uint8_t {
    kNop,
    kSll,
    kSrl,
    kSra,
    kSllv,
    kSrlv,
    kSrav,
    kAdd,
    kSub,
    kAnd,
    kOr,
    kXor,
    kNor,
    kSlt,
    kSltu,
    kAddi,
    kSlti,
    kSltiu,
    kAndi,
    kOri,
    kXori,
    kLui,
    kMfhi,
    kMflo,
    kMthi,
    kMtlo,
    kMult,
    kMultu,
    kDiv,
    kDivu,
    kLb,
    kLbu,
    kLh,
    kLhu,
    kLw,
    kLwl,
    kLwr,
    kSb,
    kSh,
    kSw,
    kSwl,
    kSwr,
    kGteCmd,
    kMfc2,
    kCfc2,
    kMtc2,
    kCtc2,
    kBeq,
    kBne,
    kBlez,
    kBgtz,
    kBltz,
    kBgez,
    kBltzal,
    kBgezal,
    kJ,
    kJr,
    kJal,
    kJalr,
    kEnd,  // past the block's last operation: the block is over
};

inline bool is_load(uint8_t k) { return k >= kLb && k <= kLwr; }
inline bool is_store(uint8_t k) { return k >= kSb && k <= kSwr; }
inline bool is_transfer_kind(uint8_t k) { return k >= kBeq && k <= kJalr; }

struct Op {
    uint8_t kind, rs, rt, rd;
    uint8_t clear[3];  // credit entries the step clears (the instruction's registers)
    // Sign-extended, or zero-extended for logic, or shift amount; the target
    // of a branch, J or JAL.
    uint32_t imm;
    uint16_t rest;  // worst-case locally charged cycles from here to the block's end
};

// What a run tests before it starts, in a table of its own (32 bytes a
// slot, so the tests stay in the cache); the operations and the words they
// were decoded from sit in a second table under the same slot number.
// pc and ok_gen, then code_gen and page_gen, are each compared as one pair.
struct alignas(32) Block {
    uint32_t pc;  // guest address of the first instruction, 0 = empty slot
    // gen while its execution evidence is known to be set under code_gen
    // and page_gen, else 0
    uint32_t ok_gen;
    uint32_t code_gen, page_gen;  // dirty-RAM code generation and the page's store generation
    uint32_t gen;                 // interp_blocks_forget generation
    uint32_t icache_stamp;
    // While a native overlay loader is installed: its candidates' generation
    // plus one when the block's address was last found a plain branch target
    // (dirty, no overlay entry) under code_gen; 0 = not known.
    uint32_t plain_cand;
    uint16_t page;  // index of the block's page in g_dirty_ram_exec_page_gen
    uint8_t count;  // instructions, delay slot included
    uint8_t flags;  // kLeadNotLoad, kPlainNoLoader
};
// Its first operation is no load (it always steps the pipeline).
constexpr uint8_t kLeadNotLoad = 1;
// With no overlay loader installed: the block's address was found a plain
// branch target (dirty) under code_gen.
constexpr uint8_t kPlainNoLoader = 2;
static_assert(sizeof(Block) == 32, "a block's tests fill half a cache line");
static_assert(offsetof(Block, ok_gen) == offsetof(Block, pc) + 4 &&
                  offsetof(Block, page_gen) == offsetof(Block, code_gen) + 4,
              "paired fields side by side");

// 704 bytes a slot (its fields fill 672 of them): an odd number of cache
// lines, so that the first lines of the slots, where a run starts reading,
// fall in every set of the caches. With a power of two they all fell in
// one sixteenth of the sets and pushed each other out.
struct alignas(64) InterpBlockBody {
    Op ops[kMaxOps + 1];  // the block's operations, then kEnd
    uint32_t words[kMaxOps];
    uint32_t evidence_word[2], evidence_mask[2];  // the block's execution-evidence bits
};

static_assert(sizeof(InterpBlockBody) % 128 == 64, "a body's slot is an odd number of cache lines");

Block s_blocks[kSlots];
InterpBlockBody s_interp_block_bodies[kSlots];

inline InterpBlockBody &interp_block_body(const Block &b) { return s_interp_block_bodies[&b - s_blocks]; }
uint32_t s_gen = 1;
uint64_t s_runs, s_decodes, s_fallbacks;

inline uint32_t credit_of(uint32_t reg) { return reg ? reg : kSink; }

// The credit entries the step clears for an instruction with these roles.
// No instruction names both rd and the link register r31 (the links of the
// block's kinds are BLTZAL and BGEZAL), so three entries hold them all.
void set_clears(Op &o, uint32_t role, uint32_t rs, uint32_t rt, uint32_t rd) {
    o.clear[0] = uint8_t((role & kRoleRs) ? credit_of(rs) : kSink);
    o.clear[1] = uint8_t((role & kRoleRt) ? credit_of(rt) : kSink);
    o.clear[2] = uint8_t((role & kRoleRd) ? credit_of(rd) : (role & kRoleRa) ? 31 : kSink);
}

// Decodes one word into a simple operation; false for everything the block
// leaves to the instruction step (system control, system calls, undefined
// encodings).
bool decode_op(uint32_t w, Op &o) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, rd = (w >> 11) & 31u;
    const uint32_t funct = w & 0x3Fu;
    o = Op{};
    o.rs = uint8_t(rs);
    o.rt = uint8_t(rt);
    o.rd = uint8_t(rd);
    o.imm = uint32_t(int32_t(int16_t(w & 0xFFFFu)));
    uint32_t role = op == 0 ? kSpecialRoles.v[funct] : kPrimaryRoles.v[op];
    switch (op) {
        case 0x00:
            switch (funct) {
                case 0x00:
                    o.kind = kSll, o.imm = (w >> 6) & 31u;
                    break;
                case 0x02:
                    o.kind = kSrl, o.imm = (w >> 6) & 31u;
                    break;
                case 0x03:
                    o.kind = kSra, o.imm = (w >> 6) & 31u;
                    break;
                case 0x04:
                    o.kind = kSllv;
                    break;
                case 0x06:
                    o.kind = kSrlv;
                    break;
                case 0x07:
                    o.kind = kSrav;
                    break;
                case 0x08:
                    o.kind = kJr;
                    break;
                case 0x20:
                case 0x21:
                    o.kind = kAdd;
                    break;
                case 0x22:
                case 0x23:
                    o.kind = kSub;
                    break;
                case 0x24:
                    o.kind = kAnd;
                    break;
                case 0x25:
                    o.kind = kOr;
                    break;
                case 0x26:
                    o.kind = kXor;
                    break;
                case 0x27:
                    o.kind = kNor;
                    break;
                case 0x2A:
                    o.kind = kSlt;
                    break;
                case 0x2B:
                    o.kind = kSltu;
                    break;
                case 0x10:
                    o.kind = kMfhi;
                    break;
                case 0x11:
                    o.kind = kMthi;
                    break;
                case 0x12:
                    o.kind = kMflo;
                    break;
                case 0x13:
                    o.kind = kMtlo;
                    break;
                case 0x18:
                    o.kind = kMult;
                    break;
                case 0x19:
                    o.kind = kMultu;
                    break;
                case 0x1A:
                    o.kind = kDiv;
                    break;
                case 0x1B:
                    o.kind = kDivu;
                    break;
                case 0x09:
                    o.kind = kJalr;
                    break;
                case 0x0C:
                case 0x0D:
                    return false;
                default:
                    o.kind = kNop;
                    break;  // undefined functions do nothing
            }
            break;
        case 0x01:
            if (rt == 0x00)
                o.kind = kBltz;
            else if (rt == 0x01)
                o.kind = kBgez;
            else if (rt == 0x10)
                o.kind = kBltzal, role |= kRoleRa;
            else if (rt == 0x11)
                o.kind = kBgezal, role |= kRoleRa;
            else
                return false;
            break;
        case 0x02:
            o.kind = kJ, o.imm = (w & 0x03FFFFFFu) << 2;
            break;
        case 0x03:
            o.kind = kJal, o.imm = (w & 0x03FFFFFFu) << 2;
            break;
        case 0x12:
            if (rs & 0x10u)
                o.kind = kGteCmd, o.imm = w & 0x1FFFFFFu;
            else if (rs == 0x00)
                o.kind = kMfc2;
            else if (rs == 0x02)
                o.kind = kCfc2;
            else if (rs == 0x04)
                o.kind = kMtc2;
            else if (rs == 0x06)
                o.kind = kCtc2;
            else
                return false;
            break;
        case 0x04:
            o.kind = kBeq;
            break;
        case 0x05:
            o.kind = kBne;
            break;
        case 0x06:
            o.kind = kBlez;
            break;
        case 0x07:
            o.kind = kBgtz;
            break;
        case 0x08:
        case 0x09:
            o.kind = kAddi;
            break;
        case 0x0A:
            o.kind = kSlti;
            break;
        case 0x0B:
            o.kind = kSltiu;
            break;
        case 0x0C:
            o.kind = kAndi, o.imm = w & 0xFFFFu;
            break;
        case 0x0D:
            o.kind = kOri, o.imm = w & 0xFFFFu;
            break;
        case 0x0E:
            o.kind = kXori, o.imm = w & 0xFFFFu;
            break;
        case 0x0F:
            o.kind = kLui, o.imm = (w & 0xFFFFu) << 16;
            break;
        case 0x20:
            o.kind = kLb;
            break;
        case 0x21:
            o.kind = kLh;
            break;
        case 0x22:
            o.kind = kLwl;
            break;
        case 0x23:
            o.kind = kLw;
            break;
        case 0x24:
            o.kind = kLbu;
            break;
        case 0x25:
            o.kind = kLhu;
            break;
        case 0x26:
            o.kind = kLwr;
            break;
        case 0x28:
            o.kind = kSb;
            break;
        case 0x29:
            o.kind = kSh;
            break;
        case 0x2A:
            o.kind = kSwl;
            break;
        case 0x2B:
            o.kind = kSw;
            break;
        case 0x2E:
            o.kind = kSwr;
            break;
        default:
            return false;  // calls, coprocessors, refused opcodes
    }
    if ((role & kRoleRd) && (role & kRoleRa)) return false;
    set_clears(o, role, rs, rt, rd);
    // An operation whose only result goes to r0 changes nothing but time:
    // the block never writes r0, so it never has to put it back.
    const bool writes_rd = o.kind >= kSll && o.kind <= kSltu;
    const bool writes_rt = o.kind >= kAddi && o.kind <= kLui;
    if ((writes_rd && rd == 0) || (writes_rt && rt == 0)) o.kind = kNop;
    return true;
}

// Worst-case cycles an operation charges locally: the step's one cycle, and
// for a halfword or word load from RAM its access (7 with no load pending).
// A byte load or a load through the bus hands its issue cycle to the clock
// together with its access, so it is counted as a RAM load: what was
// counted before it, plus that cycle, stays short of the deadline. Stores
// and GTE operations hand the count to the clock and charge there.
inline uint32_t local_cost(uint8_t kind) {
    if (is_store(kind) || (kind >= kGteCmd && kind <= kCtc2)) return 0;
    return is_load(kind) ? 8 : 1;
}

inline uint32_t ram_offset_of(uint32_t pc) { return pc & 0x1FFFFFFFu & g_psx_ram_mask; }

// Blocks live in cached RAM above the kernel area (whose loads keep the
// interpreter's load delay slot); one block never leaves its page.
bool decode_block(uint32_t pc, Block &b) {
    ++s_decodes;
    InterpBlockBody &body = interp_block_body(b);
    b.pc = 0;
    if ((pc & 3u) || pc >= 0xA0000000u) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys & 0x1F800000u) return false;
    const uint32_t off = phys & g_psx_ram_mask;
    if (off < 0x10000u || off >= g_psx_ram_size) return false;
    const uint32_t page_end = (off | 0xFFFu) + 1;
    // A segment-miss run may hand over to translated code at a function
    // entry reached in a straight line: the block stops before it. Under
    // forced interpretation no run hands over, so entries split nothing.
    const bool stop_at_entries = !dirty_ram_force_interp();
    uint32_t n = 0;
    while (n < kMaxOps && off + 4 * n < page_end) {
        const uint32_t at = pc + 4 * n;
        if (n > 0 && stop_at_entries && psx_game_is_function_entry(at)) break;
        uint32_t w;
        std::memcpy(&w, g_psx_ram + off + 4 * n, 4);
        Op o;
        if (!decode_op(w, o)) break;
        if (is_transfer_kind(o.kind)) {
            if (n + 2 > kMaxOps || off + 4 * n + 4 >= page_end) break;
            uint32_t slot_word;
            std::memcpy(&slot_word, g_psx_ram + off + 4 * n + 4, 4);
            Op s;
            if (!decode_op(slot_word, s) || is_transfer_kind(s.kind)) break;
            // A branch's or jump's target is known here, where its address is.
            if (o.kind >= kBeq && o.kind <= kBgezal)
                o.imm = at + 4 + (o.imm << 2);
            else if (o.kind == kJ || o.kind == kJal)
                o.imm |= (at + 4) & 0xF0000000u;
            body.words[n] = w;
            body.ops[n] = o;
            body.words[n + 1] = slot_word;
            body.ops[n + 1] = s;
            n += 2;
            break;
        }
        body.words[n] = w;
        body.ops[n] = o;
        ++n;
    }
    if (n == 0) return false;
    body.ops[n] = Op{};
    body.ops[n].kind = kEnd;
    uint32_t rest = 0;
    for (uint32_t i = n; i-- > 0;) {
        rest += local_cost(body.ops[i].kind);
        body.ops[i].rest = uint16_t(rest);
    }
    // A block of at most 32 words lies in at most two evidence words.
    body.evidence_word[0] = off >> 7;
    body.evidence_word[1] = (off + 4 * (n - 1)) >> 7;
    body.evidence_mask[0] = body.evidence_mask[1] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t a = pc + 4 * i;
        body.evidence_mask[((off + 4 * i) >> 7) == body.evidence_word[0] ? 0 : 1] |= 1u << ((a >> 2) & 31u);
    }
    b.pc = pc;
    b.gen = s_gen;
    b.code_gen = g_dirty_ram_code_gen;
    b.page = uint16_t((off >> 12) & 2047);
    b.page_gen = g_dirty_ram_exec_page_gen[b.page];
    b.ok_gen = 0;
    b.icache_stamp = g_psx_icache_stamp - 1;  // tags not checked yet
    b.count = uint8_t(n);
    b.flags = is_load(body.ops[0].kind) ? 0 : kLeadNotLoad;
    b.plain_cand = 0;
    return true;
}

// Whether RAM still holds the words a block was decoded from (a short
// compare: blocks are a few words long).
inline bool same_words(const uint32_t *words, const uint8_t *ram, uint32_t count) {
    uint32_t diff = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w;
        std::memcpy(&w, ram + 4 * i, 4);
        diff |= w ^ words[i];
    }
    return diff == 0;
}

inline bool evidence_set(const Block &b);

inline uint32_t page_gen_of(uint32_t pc) {
    return g_dirty_ram_exec_page_gen[(ram_offset_of(pc) >> 12) & 2047];
}

// The block at pc (decoded again when RAM no longer holds its words); *mark
// is set when its execution evidence must be set as it runs.
// A block decoded under the current generations whose evidence is known to
// be set (the common case, tested inline by the caller first).
inline bool block_current(const Block &b, uint32_t pc) {
    uint64_t at, gens;
    std::memcpy(&at, &b.pc, 8);
    std::memcpy(&gens, &b.code_gen, 8);
    const uint64_t want_at = uint64_t(s_gen) << 32 | pc;
    const uint64_t want_gens = uint64_t(g_dirty_ram_exec_page_gen[b.page]) << 32 | g_dirty_ram_code_gen;
    return ((at ^ want_at) | (gens ^ want_gens)) == 0;
}

__attribute__((noinline)) Block *find_block(uint32_t pc, bool *mark) {
    Block &b = s_blocks[(pc >> 2) & (kSlots - 1)];
    if (b.pc == pc && b.gen == s_gen) {
        // Evidence once set stays set until a store to the page or a boot,
        // which move the generations.
        if (b.code_gen == g_dirty_ram_code_gen && b.page_gen == g_dirty_ram_exec_page_gen[b.page] &&
            (b.ok_gen == s_gen || evidence_set(b))) {
            b.ok_gen = s_gen;
            *mark = false;
            return &b;
        }
        if (same_words(interp_block_body(b).words, g_psx_ram + ram_offset_of(pc), b.count)) {
            b.code_gen = g_dirty_ram_code_gen;
            b.page_gen = g_dirty_ram_exec_page_gen[b.page];
            b.ok_gen = 0;
            b.plain_cand = 0;
            b.flags &= uint8_t(~kPlainNoLoader);
            *mark = true;
            return &b;
        }
    }
    if (!decode_block(pc, b)) return nullptr;
    *mark = true;
    return &b;
}

// Whether the four tags from tags[0] hold the addresses from a on (each
// word's tag is its own address while its line is resident).
inline bool four_tags_hold(const uint32_t *tags, uint32_t a) {
    const __m128i want = _mm_add_epi32(_mm_set1_epi32(int(a)), _mm_setr_epi32(0, 4, 8, 12));
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tags));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(have, want)) == 0xFFFF;
}

// Whether every line of the block is in the cache (the step would charge a
// miss otherwise); remembered until the cache's tags change. The tag array
// maps a 4 KiB page word for word and a block never leaves its page, so the
// block's tags lie side by side: four at a time, the last four overlapping
// the ones before when the count is not a multiple of four.
__attribute__((noinline)) bool lines_resident_check(Block &b) {
    const uint32_t n = b.count;
    const uint32_t *const tags = &g_psx_icache_tv[(b.pc >> 2) & 0x3FFu];
    if (n < 4) {
        for (uint32_t i = 0; i < n; ++i)
            if (tags[i] != b.pc + 4 * i) return false;
    } else {
        for (uint32_t i = 0; i + 4 < n; i += 4)
            if (!four_tags_hold(tags + i, b.pc + 4 * i)) return false;
        if (!four_tags_hold(tags + n - 4, b.pc + 4 * (n - 4))) return false;
    }
    b.icache_stamp = g_psx_icache_stamp;
    return true;
}

__attribute__((always_inline)) inline bool lines_resident(Block &b) {
    return g_psx_icache_active == 0 || b.icache_stamp == g_psx_icache_stamp || lines_resident_check(b);
}

// Execution evidence of the block's words (what the step sets on each
// instruction it runs).
inline bool evidence_set(const Block &b) {
    const InterpBlockBody &d = interp_block_body(b);
    return (g_dirty_ram_exec_pc_bitmap[d.evidence_word[0]] & d.evidence_mask[0]) == d.evidence_mask[0] &&
           (g_dirty_ram_exec_pc_bitmap[d.evidence_word[1]] & d.evidence_mask[1]) == d.evidence_mask[1];
}

inline void mark_evidence(uint32_t pc) {
    const uint32_t off = ram_offset_of(pc);
    uint32_t &w = g_dirty_ram_exec_pc_bitmap[off >> 7];
    const uint32_t bit = 1u << ((pc >> 2) & 31u);
    if (!(w & bit)) {
        w |= bit;
        g_dirty_ram_exec_page_bitmap[off >> 17] |= 1u << ((off >> 12) & 31u);
        g_ram_store_note_pages[off >> 12] = 1;
    }
}

// Cycles to the device deadline from the time already charged.
__attribute__((always_inline)) inline uint64_t room() {
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    return psx_next_service_cycle > now ? psx_next_service_cycle - now : 0;
}

// The clock's own conditions for a plain batched charge.
__attribute__((always_inline)) inline bool clock_plain() {
    return g_psx_gcs_recip_q16 == 0x10000u && !g_event_step_conservative && !psx_in_device_service &&
           g_psx_cyc_local_acc == nullptr;
}

// The cycles a block counts locally, and the scalar fields of the load-
// overlap pipeline kept in registers while it runs (each instruction step
// reads and writes them; through memory they would chain every step to the
// one before). Written back before anything outside the block runs.
struct Charger {
    uint32_t acc = 0;
    uint32_t slot, last, pending, value;
    // Set while nothing but block code has run since a chained transfer
    // found the machine's run conditions as a plain chain needs them (the
    // hook, replay, bail and gate flags, the clock's mode): only code
    // outside the block changes them, and every call out of the block goes
    // through hand_over, so the next transfer need not test them again.
    bool calm = false;
    __attribute__((always_inline)) void add(uint32_t n) { acc += n; }
    // Hands the local count to the clock (before anything looks at the
    // time), committed with the open batch: the deadline lies beyond it (see
    // fits), so no device is serviced and when the cycles are committed is
    // not seen by anything.
    __attribute__((always_inline)) void sync() {
        if (acc) {
            psx_advance_cycles(acc);
            acc = 0;
        }
    }
    // The same while calm: the clock's mode is plain and the count short of
    // the deadline (the block was entered so), so with no batch open the
    // count only moves on.
    __attribute__((always_inline)) void sync_calm() {
        if (acc) {
            if (__builtin_expect((g_psx_cyc_batch | g_psx_cyc_batch_limit) == 0, 1))
                psx_cycle_count += acc;
            else
                psx_advance_cycles(acc);
            acc = 0;
        }
    }
    // Whether the rest of the block (worst case `rest`) may be counted
    // locally; if not, what remains runs through the instruction step.
    __attribute__((always_inline)) static bool fits(uint32_t rest) { return clock_plain() && rest < room(); }
    // Whether the load-overlap pipeline is drained: no load in flight and
    // every register's credit spent. The step then charges one cycle and
    // changes nothing else (its clears find zeros, the retirement writes
    // only the sink entry and "none" as the last register), which a block
    // starting with anything but a load settles once on entry.
    __attribute__((always_inline)) bool drained(const CPUState *cpu) const {
        if (pending != PSX_LD_NO_REG) return false;
        uint64_t q0, q1, q2, q3;
        std::memcpy(&q0, cpu->ld_credit, 8);
        std::memcpy(&q1, cpu->ld_credit + 8, 8);
        std::memcpy(&q2, cpu->ld_credit + 16, 8);
        std::memcpy(&q3, cpu->ld_credit + 24, 8);
        return (q0 | q1 | q2 | q3) == 0;
    }
    __attribute__((always_inline)) void take(const CPUState *cpu) {
        slot = cpu->ld_slot;
        last = cpu->ld_last_reg;
        pending = cpu->ld_pending_reg;
        value = uint32_t(cpu->ld_pending_value);
    }
    __attribute__((always_inline)) void put(CPUState *cpu) const {
        cpu->ld_slot = uint8_t(slot);
        cpu->ld_last_reg = uint8_t(last);
        cpu->ld_pending_reg = uint8_t(pending);
        cpu->ld_pending_value = int32_t(value);
    }
    // Before a call out of the block: the time and the pipeline as the
    // instruction step would have left them.
    __attribute__((always_inline)) void hand_over(CPUState *cpu) {
        calm = false;
        sync();
        put(cpu);
    }
};

// The instruction step for everything but the loads. Its cost stays per
// instruction, counted into the block's local total: while a RAM load is
// outstanding, the instructions that follow it are paid for out of its
// overlap credit, and that credit arrives from whichever load ran last (in
// this block or the one before it), so no block has one fixed cost. Loads
// through the bus and byte loads go out to the clock's own timing calls.
__attribute__((always_inline)) inline void step(CPUState *cpu, const Op &o, Charger &ch) {
    uint8_t *c = cpu->ld_credit;
    const uint32_t slot = ch.slot;
    const uint8_t credit = c[slot];
    if (credit)
        c[slot] = uint8_t(credit - 1);
    else
        ch.add(1);
    c[o.clear[0]] = 0;
    c[o.clear[1]] = 0;
    c[o.clear[2]] = 0;
    const uint32_t pending = ch.pending;
    c[pending] = uint8_t(ch.value);
    ch.last = pending;
    ch.slot = slot | (pending & 31);
    ch.pending = PSX_LD_NO_REG;
}

// The timed RAM load's issue, retirement and access cost (as
// psx_cyc_timed_load_issue), charged through the block's charger.
__attribute__((always_inline)) inline void timed_load(CPUState *cpu, uint32_t dest, uint32_t rs,
                                                      Charger &ch) {
    uint8_t *c = cpu->ld_credit;
    const uint32_t slot = ch.slot;
    uint32_t j = ch.pending;
    const uint8_t credit = c[slot];
    if (credit)
        c[slot] = uint8_t(credit - 1);
    else
        ch.add(1);
    c[rs] = 0;
    const bool was_pending = j < 32;
    if (j == dest) {
        c[0] = uint8_t(ch.value);
        j = 0;
    } else {
        c[j] = uint8_t(ch.value);
    }
    ch.last = j;
    c[slot | (j & 31)] = 0;
    ch.slot = 0;
    ch.add(was_pending ? 5 : 7);
    ch.pending = dest;
    ch.value = 5;
}

// Whether a timed load from addr goes through the out-of-line timed loads:
// with load timing off, and from the scratchpad, whose load leaves its
// issue cycle in the clock's open batch.
inline bool load_out_of_line(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return !psx_load_delay_on() || (p >= 0x1F800000u && p <= 0x1F8003FFu);
}

// A timed load through the bus (not from the scratchpad) or a byte load, as
// the out-of-line timed loads time it: the issue and the previous load's
// retirement in the charger, then the access cost (two more with no load
// pending), all handed to the clock at once before the access, which may
// look at the time. The block's worst case kept the deadline beyond the
// issue cycle, so committing it with the access is committing it first.
__attribute__((always_inline)) inline void bus_load_timing(CPUState *cpu, uint32_t addr, uint32_t width,
                                                           const Op &o, Charger &ch) {
    uint8_t *c = cpu->ld_credit;
    const uint32_t slot = ch.slot;
    const uint8_t credit = c[slot];
    if (credit)
        c[slot] = uint8_t(credit - 1);
    else
        ch.add(1);
    if (o.rs) c[o.rs] = 0;
    const uint32_t j = ch.pending;
    if (j == o.rt) {
        c[0] = uint8_t(ch.value);
        ch.last = 0;
        c[slot] = 0;
    } else {
        c[j] = uint8_t(ch.value);
        ch.last = j;
        c[(j & 31) | slot] = 0;
    }
    ch.slot = 0;
    ch.pending = o.rt;
    const uint32_t p = addr & 0x1FFFFFFFu;
    const uint32_t cost = psx_mem_access_cost(addr, width);
    ch.value = cost;
    ch.add(cost + (ch.last == PSX_LD_NO_REG ? 2 : 0));
    ch.hand_over(cpu);
    if ((p & 0x1F800000u) == 0) psx_cyc_readmem();
}

// A halfword or word load: RAM directly under the bus rules, else the bus.
template <uint32_t kBytes>
__attribute__((always_inline)) inline uint32_t block_load(CPUState *cpu, uint32_t addr, const Op &o,
                                                          Charger &ch, bool *through_bus) {
    if (direct_ram_load_ok(addr, kBytes)) {
        if (psx_load_delay_on()) timed_load(cpu, o.rt, o.rs, ch);
        if (kBytes == 4) {
            uint32_t v;
            std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
            return v;
        }
        uint16_t h;
        std::memcpy(&h, g_psx_ram + (addr & g_psx_ram_mask), 2);
        return h;
    }
    *through_bus = true;
    if (load_out_of_line(addr)) {
        ch.hand_over(cpu);
        const uint32_t v = kBytes == 4 ? psx_cyc_load_word_slow(cpu, addr, o.rt, 1u << o.rs)
                                       : psx_cyc_load_half_slow(cpu, addr, o.rt, 1u << o.rs);
        ch.take(cpu);
        return v;
    }
    bus_load_timing(cpu, addr, kBytes, o, ch);
    const uint32_t v = kBytes == 4 ? psx_read_word(addr) : psx_read_half(addr);
    ch.take(cpu);
    return v;
}

// Hands one instruction of the block to the instruction step and ends the
// block after it (what the block does not do itself: address errors).
__attribute__((noinline)) int one_step(CPUState *cpu, const uint32_t *words, uint32_t i, uint32_t at,
                                       uint32_t *next, uint32_t *ran) {
    uint32_t after;
    const int transfer = exec_one(cpu, at, words[i], &after);
    ++i;
    g_dirty_ram_insns_run += i;
    *ran = i;
    if (transfer) return INTERP_BLOCK_TRANSFER;
    *next = after;
    return INTERP_BLOCK_STRAIGHT;
}

}  // namespace

extern "C" {

// The generation is never 0, which marks evidence not known to be set.
void interp_blocks_forget(void) {
    if (++s_gen == 0) s_gen = 1;
}

void interp_blocks_stats(uint64_t *runs, uint64_t *decodes, uint64_t *fallbacks) {
    if (runs) *runs = s_runs;
    if (decodes) *decodes = s_decodes;
    if (fallbacks) *fallbacks = s_fallbacks;
}

}  // extern "C"

namespace {

// Whether the block at pc may run now: within the instruction guard, not
// holding the run's return address, and its worst case short of the device
// deadline. Lines not resident in the instruction cache are fetched by the
// block as it reaches them (see run_block).
__attribute__((always_inline)) inline bool interp_block_enterable(Block &b, const InterpBlockBody &body,
                                                                  uint32_t pc, uint32_t ret,
                                                                  uint64_t max_insns, bool calm = false) {
    return b.count <= max_insns && !(ret && ret - pc - 1 < 4u * b.count) && (calm || clock_plain()) &&
           body.ops[0].rest < room();
}

enum BlockChainHow { kChainNot, kChainChecked, kChainGo, kChainPump };

// The fields of a chain that stay fixed for the whole run, kept by the run
// itself so that its transfers do not load them again.
struct ChainRun {
    uint32_t ret;
    uint64_t start;
    uint64_t *last_pump_insns;
};

// Whether dest (not 0, at RAM offset tram) is dirty and no overlay entry
// the native loader (when one is installed) takes: one look at the memo
// entry when it holds both answers for the current generations.
__attribute__((always_inline)) inline bool interp_target_plain(InterpBlockChain *chain, uint32_t dest,
                                                               uint32_t tram, bool loader) {
    const InterpDirtyMemo &m = chain->memo[interp_memo_slot(dest)];
    if (m.target == dest && m.gen == g_dirty_ram_code_gen &&
        (!loader || m.cand_gen == g_core_native_candidates_gen + 1u))
        return true;
    return interp_target_dirty(chain, dest) && (!loader || interp_target_not_candidate(chain, dest, tram));
}

// Whether a native overlay loader is installed.
inline bool native_loader_installed() {
    return g_core_native_hooks.overlay_loader_is_candidate !=
           kCoreNativeHookDefaults.overlay_loader_is_candidate;
}

// Whether a current block's address is remembered as a plain branch target
// under its generations (and the loader's candidates, with a loader). Only
// a block found so with a loader installed holds a candidates' generation
// (with none it keeps 0, which no generation plus one matches), so the
// common answer needs no look at whether one is installed.
inline bool block_known_plain(const Block &nb) {
    return nb.plain_cand == g_core_native_candidates_gen + 1u ||
           (!native_loader_installed() && (nb.flags & kPlainNoLoader) != 0);
}

// Whether dest, whose block nb is not known to be a plain target, is one (in
// RAM above the kernel, dirty, no overlay entry); a current block remembers
// the answer.
__attribute__((noinline)) bool block_chain_plain(InterpBlockChain *chain, uint32_t dest, Block &nb,
                                                 bool current) {
    const bool loader = native_loader_installed();
    const uint32_t phys = dest & 0x1FFFFFFFu;
    const uint32_t tram = (dest & 0x1F800000u) == 0 ? (phys & g_psx_ram_mask) : phys;
    if (tram < 0x10000u || !interp_target_plain(chain, dest, tram, loader)) return false;
    if (current) {
        if (loader)
            nb.plain_cand = g_core_native_candidates_gen + 1u;
        else
            nb.flags |= kPlainNoLoader;
    }
    return true;
}

// A block's branch or jump to dest, taken the way the dirty-RAM dispatch's
// run loop takes it when nothing in it acts: no bail, escape or refusal
// pending, an interrupt check at dest that finds nothing to do, and a
// target that is dirty RAM above the kernel, not the run's return address,
// not a native overlay entry, with no mod function hook, no debug poll and
// no guard due. kChainNot: nothing done, the loop takes the whole
// transfer; kChainPump: the same, but all the loop would test before its
// interrupt check found as a chain needs it and the check has something to
// do (or must take the whole path); kChainChecked: the check is made (as
// the loop makes it) and the loop takes the rest; kChainGo: all of it
// done, cpu->pc is 0. calm:
// the flags that only code outside the block changes are known to be as a
// plain chain needs them (no batch is open then either: nothing in a block
// opens one, so the commit before the check has nothing to do). With
// kChainGo, *current tells whether the block decoded at dest was found
// current on the way. run_of: the chain's fixed fields, held by the run.
__attribute__((always_inline)) inline BlockChainHow block_chain_rest(CPUState *cpu, InterpBlockChain *chain,
                                                                     const ChainRun &run_of, uint32_t dest,
                                                                     bool calm, bool *current);

__attribute__((always_inline)) inline BlockChainHow block_chain_transfer(
    CPUState *cpu, InterpBlockChain *chain, const ChainRun &run_of, uint32_t dest, bool calm, bool *current) {
    if ((!calm && (g_unsupported_seen | g_psx_call_bail | g_rfe_escape_pending)) || dest == 0)
        return kChainNot;
    // While calm the clock keeps no local count (its mode is plain).
    if (!psx_interrupts_checked_at_cycle(dest,
                                         calm ? psx_cycle_count + g_psx_cyc_batch : psx_get_cycle_count())) {
        // The block-end limit answers for the gate, the commit and what
        // the quiet test reads when it is set (as at a translated block's
        // end); else the whole test.
        if (!psx_check_interrupts_limit_quiet()) {
            if (!calm) {
                if (psx_check_interrupts_gated()) return kChainPump;
                psx_cyc_batch_flush();
            }
            if (!psx_check_interrupts_quiet(cpu)) return kChainPump;
        }
        dirty_ram_pump_mark(run_of.last_pump_insns);
        ++g_psx_irq_quiet_checks;
    }
    return block_chain_rest(cpu, chain, run_of, dest, calm, current);
}

// What the run's loop does after its interrupt check at dest found the run
// goes on there (see block_chain_transfer).
__attribute__((always_inline)) inline BlockChainHow block_chain_rest(CPUState *cpu, InterpBlockChain *chain,
                                                                     const ChainRun &run_of, uint32_t dest,
                                                                     bool calm, bool *current) {
    const uint64_t run = g_dirty_ram_insns_run - run_of.start;
    if ((run_of.ret && dest == run_of.ret) ||
        (!calm && (g_interp_ld_pend_armed || g_psx_mod_function_entry_hooks ||
                   g_psx_mod_function_replacements != 0)) ||
        (run & 4095u) == 0 || run >= DIRTY_RAM_INSN_GUARD)
        return kChainChecked;
    // A current block at dest lies in RAM above the kernel, and remembers
    // whether its address was found a plain target under its generations.
    Block &nb = s_blocks[(dest >> 2) & (kSlots - 1)];
    *current = block_current(nb, dest);
    if (__builtin_expect(!*current || !block_known_plain(nb), 0) &&
        !block_chain_plain(chain, dest, nb, *current))
        return kChainChecked;
    cpu->pc = 0;
    return kChainGo;
}

// Whether dest lies in RAM above the kernel, in the page of the block that
// starts at pc.
inline bool block_chain_same_page(uint32_t dest, uint32_t pc) {
    const uint32_t d = dest & 0x1FFFFFFFu, p = pc & 0x1FFFFFFFu;
    if ((dest | pc) & 0x1F800000u) return false;
    const uint32_t dram = d & g_psx_ram_mask;
    return dram >= 0x10000u && (dram >> 12) == ((p & g_psx_ram_mask) >> 12);
}

// The block at dest, when the run's loop would run it now as it stands
// (decoded, its evidence set, enterable); *bp and *bd are set to it. The
// caller counts the run and leaves its address in chain->block_pc.
// current: the block at dest is known to be current.
__attribute__((always_inline)) inline bool block_chain_enter(CPUState *cpu, const ChainRun &run_of,
                                                             uint32_t dest, const Block **bp,
                                                             const InterpBlockBody **bd, bool calm,
                                                             bool current = false) {
    const uint32_t slot = (dest >> 2) & (kSlots - 1);
    Block *const nb = &s_blocks[slot];
    const InterpBlockBody *const nbody = &s_interp_block_bodies[slot];
    if (!((calm || interp_blocks_usable(cpu)) && (current || block_current(*nb, dest)) &&
          interp_block_enterable(*nb, *nbody, dest, run_of.ret,
                                 DIRTY_RAM_INSN_GUARD - (g_dirty_ram_insns_run - run_of.start), calm)))
        return false;
    *bp = nb;
    *bd = nbody;
    return true;
}

// The block's run; kMark: its execution evidence is set as it goes. Each
// operation's handler ends in its own jump to the next one (an indirect
// jump per handler predicts far better than one shared by all of them).
template <bool kMark>
int run_block(CPUState *cpu, const Block *bp, const InterpBlockBody *bd, uint32_t pc, uint32_t *next,
              uint32_t *ran, InterpBlockChain *chain) {
    // The handler of each operation kind, in kind order: the plain ALU
    // operations take the handler of the run's state (prefix op_, dr_ or
    // st_), every other kind its full handler in all three tables.
#define INTERP_BLOCK_HANDLERS(P)                                                                           \
    &&P##nop, &&P##sll, &&P##srl, &&P##sra, &&P##sllv, &&P##srlv, &&P##srav, &&P##add, &&P##sub, &&P##and, \
        &&P##or, &&P##xor, &&P##nor, &&P##slt, &&P##sltu, &&P##addi, &&P##slti, &&P##sltiu, &&P##andi,     \
        &&P##ori, &&P##xori, &&P##lui, &&op_mfhi, &&op_mfhi, &&op_mthi, &&op_mthi, &&op_mult, &&op_mult,   \
        &&op_mult, &&op_mult, &&op_lb, &&op_lb, &&op_lh, &&op_lh, &&op_lw, &&op_lwl, &&op_lwr, &&op_sb,    \
        &&op_sh, &&op_sw, &&op_swl, &&op_swr, &&op_cop2, &&op_cop2, &&op_cop2, &&op_cop2, &&op_cop2,       \
        &&op_beq, &&op_bne, &&op_blez, &&op_bgtz, &&op_bltz, &&op_bgez, &&op_bltzal, &&op_bgezal, &&op_j,  \
        &&op_jr, &&op_jal, &&op_jalr, &&op_end
    static const void *const kHandlers[] = {INTERP_BLOCK_HANDLERS(op_)};
    static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kEnd + 1, "one handler per operation kind");
    // The same while the pipeline is drained: plain operations charge their
    // cycle and nothing else; loads and GTE moves (which start a load of
    // their own) take the full handlers, which leave the drained run.
    static const void *const kDrainedHandlers[] = {INTERP_BLOCK_HANDLERS(dr_)};
    // The same while no load is in flight (every step after the one that
    // retires a load): plain operations take a step that knows there is
    // nothing to retire, and look for the drained run once the credit runs
    // out; everything else takes its full handler.
    static const void *const kSettledHandlers[] = {INTERP_BLOCK_HANDLERS(st_)};
#undef INTERP_BLOCK_HANDLERS
    // While the block's lines are not all in the instruction cache: every
    // operation first fetches its word as the instruction step does.
#define INTERP_BLOCK_FETCH_8                                                                                 \
    &&fetch_check, &&fetch_check, &&fetch_check, &&fetch_check, &&fetch_check, &&fetch_check, &&fetch_check, \
        &&fetch_check
    static const void *const kFetchHandlers[] = {
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        INTERP_BLOCK_FETCH_8,
        &&fetch_check,
        &&fetch_check,
        &&fetch_check,
        &&op_end,
    };
#undef INTERP_BLOCK_FETCH_8
    static_assert(sizeof(kFetchHandlers) == sizeof(kHandlers), "one fetch entry per operation kind");
    const void *const *handlers = kHandlers;
    // What a plain operation's full handler hands the next one to (the
    // settled handlers, or the fetch checks while fetching).
    const void *const *settled = kSettledHandlers;
    bool drained = false;
    // Whether the settled run still looks for the drained one (cleared when
    // a look finds credit left elsewhere, set again by the next load).
    bool drain_look = true;
    bool fetching = false;  // some line of the current block was not resident at its start
    Charger ch;
    ch.take(cpu);
    uint32_t *const r = cpu->gpr;
    uint32_t total = 0;  // instructions of the blocks run before this one
    uint32_t i, s, t;
    // Set by every transfer (with transfer or call_at), read only after one.
    uint32_t target = 0;
    uint32_t dest;                  // where the run goes on after this block
    uint32_t call_sp = 0, call_at;  // a call's stack pointer before it, and its own address
    bool transfer, taken = false;
    bool dest_current;  // the block at dest was found current on the way there
    bool pumped;        // the last transfer's interrupt check was made by dirty_ram_transfer_pump
    const Op *ops;
    const Op *o;
    uint32_t chained = 0;  // blocks entered from the one before (the last one's address is pc)
    ChainRun run_of = {0, 0, nullptr};
    if (chain) run_of = {chain->ret, chain->start, chain->last_pump_insns};

// Leaves the run, with the blocks it went on to counted and the last one's
// address where the run's loop looks for it.
#define INTERP_BLOCK_RETURN(result) \
    do {                            \
        if (chained) {              \
            s_runs += chained;      \
            chain->block_pc = pc;   \
        }                           \
        return (result);            \
    } while (0)

// The guest address of the current operation.
#define INTERP_BLOCK_AT (pc + (uint32_t(o - ops) << 2))
// Decodes nothing: loads the operation's rs register (which most of them
// read; the handlers that read rt load it themselves) and jumps to its
// handler.
#define INTERP_BLOCK_DISPATCH()                    \
    do {                                           \
        if (kMark) mark_evidence(INTERP_BLOCK_AT); \
        s = r[o->rs];                              \
        goto *handlers[o->kind];                   \
    } while (0)
// The next operation, or the block's end (the end marker's handler; while
// marking, the end is tested first, so that no word past the block is
// marked).
#define INTERP_BLOCK_NEXT()                      \
    do {                                         \
        ++o;                                     \
        if (kMark && o->kind == kEnd) goto done; \
        INTERP_BLOCK_DISPATCH();                 \
    } while (0)
// After a bus access (which may have moved the deadline): too near the
// deadline to count locally, the rest runs through the instruction step,
// which charges every cycle as it goes (the service must come on the exact
// instruction). A delay slot is the block's last operation.
#define INTERP_BLOCK_NEXT_AFTER_BUS()                                                        \
    do {                                                                                     \
        ++o;                                                                                 \
        if (o->kind != kEnd) {                                                               \
            if (__builtin_expect(!Charger::fits(o[-1].rest), 0) && !transfer) goto straight; \
            INTERP_BLOCK_DISPATCH();                                                         \
        }                                                                                    \
        goto done;                                                                           \
    } while (0)
// The instruction step, or its one cycle while the pipeline is drained.
#define INTERP_BLOCK_STEP()    \
    do {                       \
        if (drained)           \
            ch.add(1);         \
        else                   \
            step(cpu, *o, ch); \
    } while (0)
// Leaves the drained or settled run (a load is issued, or may have been).
#define INTERP_BLOCK_UNDRAIN()                            \
    do {                                                  \
        drained = false;                                  \
        drain_look = true;                                \
        handlers = fetching ? kFetchHandlers : kHandlers; \
    } while (0)
// The step of a plain operation with no load in flight: the full step but
// for the retirement, which finds nothing (it writes the sink entry and
// "none" as the last register and leaves the slot). When the credit is
// spent and every other entry is found spent too, the pipeline is drained:
// the operation goes on as the drained run's first (as at a block's start).
#define INTERP_BLOCK_SETTLED_STEP(name)                   \
    do {                                                  \
        uint8_t *const c = cpu->ld_credit;                \
        const uint8_t credit = c[ch.slot];                \
        if (credit) {                                     \
            c[ch.slot] = uint8_t(credit - 1);             \
        } else {                                          \
            if (drain_look) {                             \
                drain_look = false;                       \
                if (ch.drained(cpu)) {                    \
                    drained = true;                       \
                    ch.last = PSX_LD_NO_REG;              \
                    c[PSX_LD_NO_REG] = uint8_t(ch.value); \
                    handlers = kDrainedHandlers;          \
                    goto dr_##name;                       \
                }                                         \
            }                                             \
            ch.add(1);                                    \
        }                                                 \
        c[o->clear[0]] = 0;                               \
        c[o->clear[1]] = 0;                               \
        c[o->clear[2]] = 0;                               \
        c[PSX_LD_NO_REG] = uint8_t(ch.value);             \
        ch.last = PSX_LD_NO_REG;                          \
    } while (0)
// An ALU operation writing `reg`: its full handler (after which no load is
// in flight), its settled one and its drained one.
#define INTERP_BLOCK_ALU(name, reg, value)       \
    op_##name : step(cpu, *o, ch);               \
    handlers = settled;                          \
    r[reg] = (value);                            \
    INTERP_BLOCK_NEXT();                         \
    st_##name : INTERP_BLOCK_SETTLED_STEP(name); \
    r[reg] = (value);                            \
    INTERP_BLOCK_NEXT();                         \
    dr_##name : ch.add(1);                       \
    r[reg] = (value);                            \
    INTERP_BLOCK_NEXT();
// The same for an operation that also reads rt.
#define INTERP_BLOCK_ALU_RT(name, reg, value) \
    op_##name : t = r[o->rt];                 \
    step(cpu, *o, ch);                        \
    handlers = settled;                       \
    r[reg] = (value);                         \
    INTERP_BLOCK_NEXT();                      \
    st_##name : t = r[o->rt];                 \
    INTERP_BLOCK_SETTLED_STEP(name);          \
    r[reg] = (value);                         \
    INTERP_BLOCK_NEXT();                      \
    dr_##name : t = r[o->rt];                 \
    ch.add(1);                                \
    r[reg] = (value);                         \
    INTERP_BLOCK_NEXT();

block_start:
    ops = bd->ops;
    o = ops;
    call_at = 0;
    transfer = false;
    fetching = !lines_resident(*const_cast<Block *>(bp));
    if (!drained && (bp->flags & kLeadNotLoad) && ch.drained(cpu)) {
        // What the block's first step leaves besides its cycle.
        drained = true;
        ch.last = PSX_LD_NO_REG;
        cpu->ld_credit[PSX_LD_NO_REG] = uint8_t(ch.value);
    }
    handlers = fetching ? kFetchHandlers : drained ? kDrainedHandlers : kHandlers;
    settled = fetching ? kFetchHandlers : kSettledHandlers;
    INTERP_BLOCK_DISPATCH();
fetch_check:
    // The fetch of the step: a miss is charged to the clock (which may reach
    // the deadline) and resets the overlap slot; when the rest of the block
    // no longer fits, the instruction step runs this instruction, whose
    // fetch now hits.
    if (g_psx_icache_active && g_psx_icache_tv[(INTERP_BLOCK_AT >> 2) & 0x3FFu] != INTERP_BLOCK_AT) {
        ch.hand_over(cpu);
        psx_icache_fetch_miss(cpu, INTERP_BLOCK_AT);
        ch.take(cpu);
        if (__builtin_expect(!Charger::fits(o->rest), 0)) goto step_it;
    }
    goto *(drained ? kDrainedHandlers : kHandlers)[o->kind];
op_end:
    goto done;
op_nop:
    step(cpu, *o, ch);
    handlers = settled;
    INTERP_BLOCK_NEXT();
st_nop:
    INTERP_BLOCK_SETTLED_STEP(nop);
    INTERP_BLOCK_NEXT();
dr_nop:
    ch.add(1);
    INTERP_BLOCK_NEXT();
    INTERP_BLOCK_ALU_RT(sll, o->rd, t << o->imm)
    INTERP_BLOCK_ALU_RT(srl, o->rd, t >> o->imm)
    INTERP_BLOCK_ALU_RT(sra, o->rd, uint32_t(int32_t(t) >> o->imm))
    INTERP_BLOCK_ALU_RT(sllv, o->rd, t << (s & 31u))
    INTERP_BLOCK_ALU_RT(srlv, o->rd, t >> (s & 31u))
    INTERP_BLOCK_ALU_RT(srav, o->rd, uint32_t(int32_t(t) >> (s & 31u)))
    INTERP_BLOCK_ALU_RT(add, o->rd, s + t)
    INTERP_BLOCK_ALU_RT(sub, o->rd, s - t)
    INTERP_BLOCK_ALU_RT(and, o->rd, s & t)
    INTERP_BLOCK_ALU_RT(or, o->rd, s | t)
    INTERP_BLOCK_ALU_RT(xor, o->rd, s ^ t)
    INTERP_BLOCK_ALU_RT(nor, o->rd, ~(s | t))
    INTERP_BLOCK_ALU_RT(slt, o->rd, int32_t(s) < int32_t(t) ? 1u : 0u)
    INTERP_BLOCK_ALU_RT(sltu, o->rd, s < t ? 1u : 0u)
    INTERP_BLOCK_ALU(addi, o->rt, s + o->imm)
    INTERP_BLOCK_ALU(slti, o->rt, int32_t(s) < int32_t(o->imm) ? 1u : 0u)
    INTERP_BLOCK_ALU(sltiu, o->rt, s < o->imm ? 1u : 0u)
    INTERP_BLOCK_ALU(andi, o->rt, s & o->imm)
    INTERP_BLOCK_ALU(ori, o->rt, s | o->imm)
    INTERP_BLOCK_ALU(xori, o->rt, s ^ o->imm)
    INTERP_BLOCK_ALU(lui, o->rt, o->imm)
op_mfhi:
    // The read of HI or LO waits for a multiply or divide still running:
    // that wait is charged to the clock and may reach the deadline.
    INTERP_BLOCK_STEP();
    // The common wait (nothing pending, ready before the deadline) only
    // moves the count on and spends the slot's credit: it calls nothing, so
    // the pipeline and the run's conditions stay where they are.
    ch.sync();
    cpu->ld_slot = uint8_t(ch.slot);
    if (__builtin_expect(!psx_muldiv_stall_quick(cpu), 0)) {
        ch.hand_over(cpu);
        psx_muldiv_stall(cpu);
        ch.take(cpu);
    }
    if (o->rd) r[o->rd] = o->kind == kMfhi ? cpu->hi : cpu->lo;
    if (__builtin_expect(bp->page_gen != g_dirty_ram_exec_page_gen[bp->page], 0) && !transfer &&
        o[1].kind != kEnd) {
        ++o;
        goto straight;
    }
    INTERP_BLOCK_NEXT_AFTER_BUS();
op_mthi:
    INTERP_BLOCK_STEP();
    if (o->kind == kMthi)
        cpu->hi = s;
    else
        cpu->lo = s;
    INTERP_BLOCK_NEXT();
op_mult:
    // The result at once, the unit busy from the current count on (the
    // clock records when HI and LO are ready; nothing is charged here).
    t = r[o->rt];
    INTERP_BLOCK_STEP();
    {
        const uint32_t latency = muldiv_result(cpu, 0x18u + (o->kind - kMult), s, t);
        // The clock's quick form calls nothing (see op_mfhi).
        ch.sync();
        if (__builtin_expect(!psx_muldiv_set_quick(cpu, latency), 0)) {
            ch.hand_over(cpu);
            psx_muldiv_set(cpu, latency);
        }
    }
    INTERP_BLOCK_NEXT();
op_lb : {
    INTERP_BLOCK_UNDRAIN();
    const uint32_t a = s + o->imm;
    uint32_t v;
    if (__builtin_expect(!load_out_of_line(a), 1)) {
        bus_load_timing(cpu, a, 1, *o, ch);
        v = psx_native_span_ok(a, 1) ? g_psx_ram[a & g_psx_ram_mask] : psx_read_byte(a);
    } else {
        ch.hand_over(cpu);
        v = psx_cyc_load_byte(cpu, a, o->rt, 1u << o->rs);
    }
    ch.take(cpu);
    if (o->rt) r[o->rt] = o->kind == kLb ? uint32_t(int32_t(int8_t(v))) : (v & 0xFFu);
    INTERP_BLOCK_NEXT_AFTER_BUS();
}
op_lh : {
    INTERP_BLOCK_UNDRAIN();
    const uint32_t a = s + o->imm;
    if (a & 1u) goto step_it;  // address error
    bool bus = false;
    const uint32_t v = block_load<2>(cpu, a, *o, ch, &bus);
    if (o->rt) r[o->rt] = o->kind == kLh ? uint32_t(int32_t(int16_t(v))) : v;
    if (bus) INTERP_BLOCK_NEXT_AFTER_BUS();
    INTERP_BLOCK_NEXT();
}
op_lw : {
    INTERP_BLOCK_UNDRAIN();
    const uint32_t a = s + o->imm;
    if (a & 3u) goto step_it;  // address error
    bool bus = false;
    const uint32_t v = block_load<4>(cpu, a, *o, ch, &bus);
    if (o->rt) r[o->rt] = v;
    if (bus) INTERP_BLOCK_NEXT_AFTER_BUS();
    INTERP_BLOCK_NEXT();
}
op_lwl : {
    INTERP_BLOCK_UNDRAIN();
    const uint32_t a = s + o->imm;
    bool bus = false;
    const uint32_t w = block_load<4>(cpu, a & ~3u, *o, ch, &bus);
    const uint32_t sh = (3u - (a & 3u)) * 8u;
    const uint32_t keep = sh ? (0xFFFFFFFFu >> (32u - sh)) : 0u;
    if (o->rt) r[o->rt] = (r[o->rt] & keep) | (w << sh);
    if (bus) INTERP_BLOCK_NEXT_AFTER_BUS();
    INTERP_BLOCK_NEXT();
}
op_lwr : {
    INTERP_BLOCK_UNDRAIN();
    const uint32_t a = s + o->imm;
    bool bus = false;
    const uint32_t w = block_load<4>(cpu, a & ~3u, *o, ch, &bus);
    if (o->rt) r[o->rt] = psx_lwr_merge(w, r[o->rt], a);
    if (bus) INTERP_BLOCK_NEXT_AFTER_BUS();
    INTERP_BLOCK_NEXT();
}
// A store through the bus, `write` the store itself.
#define INTERP_BLOCK_STORE(misaligned, write)                                                        \
    do {                                                                                             \
        const uint32_t a = s + o->imm;                                                               \
        if (misaligned) goto step_it; /* address error */                                            \
        INTERP_BLOCK_STEP();                                                                         \
        ch.hand_over(cpu);                                                                           \
        g_debug_last_store_pc = INTERP_BLOCK_AT;                                                     \
        write;                                                                                       \
        ch.take(cpu);                                                                                \
        /* A store into this page (or a DMA it started) may have rewritten the */                    \
        /* rest of the block: its words go back through the decoder. */                              \
        if (__builtin_expect(bp->page_gen != g_dirty_ram_exec_page_gen[bp->page], 0) && !transfer && \
            o[1].kind != kEnd) {                                                                     \
            ++o;                                                                                     \
            goto straight;                                                                           \
        }                                                                                            \
        INTERP_BLOCK_NEXT_AFTER_BUS();                                                               \
    } while (0)
// A plain store into main RAM (the route translated code takes inline:
// nothing watches, redirects or filters it, no DMA or host store runs and
// the CPU's callback is the map's own) only counts itself and writes its
// bytes, which is what the map's store does with it; it neither looks at
// the time nor moves a deadline, and its page holds no code the tracking
// follows, so the block goes on as after any plain operation.
#define INTERP_BLOCK_STORE_RAM(bytes, callback, own)                              \
    do {                                                                          \
        const uint32_t a = s + o->imm;                                            \
        const uint32_t v = bytes == 4 ? t : t & ((1u << (8 * bytes)) - 1u);       \
        if (callback == own && !(a & (bytes - 1u)) &&                             \
            __builtin_expect(psx_store_route(a, v, bytes) == PSX_STORE_RAM, 1)) { \
            INTERP_BLOCK_STEP();                                                  \
            g_debug_last_store_pc = INTERP_BLOCK_AT;                              \
            ++g_guest_store_count;                                                \
            std::memcpy(g_psx_ram_backing + (a & g_psx_ram_mask), &v, bytes);     \
            INTERP_BLOCK_NEXT();                                                  \
        }                                                                         \
    } while (0)
op_sb:
    t = r[o->rt];
    INTERP_BLOCK_STORE_RAM(1u, cpu->write8, psx_write_byte);
    INTERP_BLOCK_STORE(false, cpu->write8(a, t & 0xFFu));
op_sh:
    t = r[o->rt];
    INTERP_BLOCK_STORE_RAM(2u, cpu->write16, psx_write_half);
    INTERP_BLOCK_STORE(a & 1u, cpu->write16(a, t & 0xFFFFu));
op_sw:
    t = r[o->rt];
    INTERP_BLOCK_STORE_RAM(4u, cpu->write32, psx_write_word);
    INTERP_BLOCK_STORE(a & 3u, cpu->write32(a, t));
op_swl:
    t = r[o->rt];
    INTERP_BLOCK_STORE(false, psx_swl(cpu, a, t));
op_swr:
    t = r[o->rt];
    INTERP_BLOCK_STORE(false, psx_swr(cpu, a, t));
op_cop2:
    t = r[o->rt];
    // The GTE: its command or register move with the timing calls the step
    // makes (a wait for a command still running is charged to the clock).
    // Precise-vertex tracking follows GTE values through the step's own form.
    INTERP_BLOCK_UNDRAIN();
    if (__builtin_expect(g_pgxp_active != 0, 0)) goto step_it;
    step(cpu, *o, ch);
    ch.hand_over(cpu);
    switch (o->kind) {
        case kGteCmd:
            gte_execute(cpu, o->imm);
            break;
        case kMfc2:
            psx_gte_read(cpu, o->rt);
            r[o->rt] = gte_read_data(cpu, o->rd);
            r[0] = 0;
            break;
        case kCfc2:
            psx_gte_read(cpu, o->rt);
            r[o->rt] = gte_read_ctrl(cpu, o->rd);
            r[0] = 0;
            break;
        case kMtc2:
            psx_gte_stall(cpu);
            gte_write_data(cpu, o->rd, t);
            break;
        default:
            psx_gte_stall(cpu);
            gte_write_ctrl(cpu, o->rd, t);
            break;
    }
    ch.take(cpu);
    INTERP_BLOCK_NEXT_AFTER_BUS();
// Branches and jumps: the condition or target before the delay slot (the
// next and last op), then the pending pc; a call's link before the delay
// slot and the call protocol after it.
#define INTERP_BLOCK_BRANCH(cond) \
    do {                          \
        taken = (cond);           \
        target = o->imm;          \
        goto branch_tail;         \
    } while (0)
op_beq:
    t = r[o->rt];
    INTERP_BLOCK_BRANCH(s == t);
op_bne:
    t = r[o->rt];
    INTERP_BLOCK_BRANCH(s != t);
op_blez:
    INTERP_BLOCK_BRANCH(int32_t(s) <= 0);
op_bgtz:
    INTERP_BLOCK_BRANCH(int32_t(s) > 0);
op_bltz:
    INTERP_BLOCK_BRANCH(int32_t(s) < 0);
op_bgez:
    INTERP_BLOCK_BRANCH(int32_t(s) >= 0);
op_bltzal:
    taken = int32_t(s) < 0;
    target = o->imm;
    INTERP_BLOCK_STEP();
    r[31] = INTERP_BLOCK_AT + 8;
    goto transfer_tail;
op_bgezal:
    taken = int32_t(s) >= 0;
    target = o->imm;
    INTERP_BLOCK_STEP();
    r[31] = INTERP_BLOCK_AT + 8;
    goto transfer_tail;
op_j:
    taken = true, target = o->imm;
    goto branch_tail;
op_jr:
    if (s & 3u) goto step_it;  // address error
    taken = true, target = s;
    goto branch_tail;
op_jal:
    taken = true, target = o->imm;
    INTERP_BLOCK_STEP();
    call_sp = r[29];
    call_at = INTERP_BLOCK_AT;
    r[31] = INTERP_BLOCK_AT + 8;
    goto transfer_tail;
op_jalr:
    if (s & 3u) goto step_it;  // address error
    taken = true, target = s;
    INTERP_BLOCK_STEP();
    call_sp = r[29];
    call_at = INTERP_BLOCK_AT;
    r[o->rd] = INTERP_BLOCK_AT + 8;
    r[0] = 0;
    goto transfer_tail;
branch_tail:
    INTERP_BLOCK_STEP();
transfer_tail:
    // Its delay slot follows in the block (a transfer is decoded with it).
    transfer = true;
    ++o;
    INTERP_BLOCK_DISPATCH();
step_it:
    ch.hand_over(cpu);
    if (!transfer) {
        const int stepped = one_step(cpu, bd->words, uint32_t(o - ops), INTERP_BLOCK_AT, next, ran);
        *ran += total;
        INTERP_BLOCK_RETURN(stepped);
    }
    {
        // The delay slot: the step runs it as exec_delay_slot would.
        uint32_t unused;
        exec_one(cpu, INTERP_BLOCK_AT, bd->words[o - ops], &unused);
        ch.take(cpu);
        // Whatever it left (an exception, say), the next block looks again.
        INTERP_BLOCK_UNDRAIN();
    }
    ++o;
done:
    i = uint32_t(o - ops);
    // The time is committed here; the load-overlap pipeline stays in the
    // charger while the run goes on into the next block (the interrupt
    // check and the tests on the way read none of it) and is written back
    // before anything else runs.
    if (ch.calm)
        ch.sync_calm();
    else
        ch.sync();
    // The instructions run so far, left in *ran as the run returns.
    total += i;
    if (call_at) {
        // As the step runs a call: the delay slot counted, the call
        // protocol, then the call itself counted.
        ch.put(cpu);
        ch.calm = false;
        g_dirty_ram_insns_run += i - 1;
        cpu->pc = target;
        const uint32_t w = bd->words[(call_at - pc) >> 2];
        const int kind = (w >> 26) == 0x03         ? DIRTY_RAM_CALL_JAL
                         : ((w >> 11) & 31u) == 31 ? DIRTY_RAM_CALL_JALR
                                                   : DIRTY_RAM_CALL_JALR_OTHER;
        const int left = dirty_ram_call_protocol(cpu, call_at, target, call_sp, kind, next);
        ++g_dirty_ram_insns_run;
        if (!chain) {
            *ran = total;
            return left ? INTERP_BLOCK_TRANSFER : INTERP_BLOCK_STRAIGHT;
        }
        // The callee is followed by interpretation (a transfer to it), or
        // it ran natively and the run goes on after the call (which left
        // the pipeline as it left it).
        ch.take(cpu);
        INTERP_BLOCK_UNDRAIN();
        dest = left ? cpu->pc : *next;
        if (left) goto chain_transfer_to_dest;
        goto chain_straight_to_dest;
    }
    g_dirty_ram_insns_run += i;
    if (transfer) {
        dest = taken ? target : INTERP_BLOCK_AT;
        cpu->pc = dest;
        if (!chain) {
            ch.put(cpu);
            *ran = total;
            return INTERP_BLOCK_TRANSFER;
        }
    chain_transfer_to_dest : {
        BlockChainHow how = block_chain_transfer(cpu, chain, run_of, dest, ch.calm, &dest_current);
        pumped = how == kChainPump;
        if (__builtin_expect(pumped, 0)) {
            // The check at dest is made here as the loop makes it (a loop
            // that polls a device while an idle watch observes every check
            // takes this way at each pass); the rest goes on as after any
            // check, with no flag known.
            ch.hand_over(cpu);
            if (dirty_ram_transfer_pump(cpu, dest)) {
                *ran = total;
                INTERP_BLOCK_RETURN(INTERP_BLOCK_FINISH);
            }
            ch.take(cpu);
            INTERP_BLOCK_UNDRAIN();
            how = (g_unsupported_seen | g_psx_call_bail | g_rfe_escape_pending)
                      ? kChainChecked
                      : block_chain_rest(cpu, chain, run_of, dest, false, &dest_current);
        }
        if (how != kChainGo) {
            ch.put(cpu);
            *ran = total;
            INTERP_BLOCK_RETURN(pumped                 ? INTERP_BLOCK_PUMPED
                                : how == kChainChecked ? INTERP_BLOCK_TRANSFER_CHECKED
                                                       : INTERP_BLOCK_TRANSFER);
        }
    }
        // The run goes on at dest: with the block there when it can be
        // entered as the run's loop would enter it, else through the loop.
        if (block_chain_enter(cpu, run_of, dest, &bp, &bd, ch.calm, dest_current)) {
            // Every flag tested on the way as a plain chain needs it; after a
            // check made here, the check's gate too.
            ch.calm = !pumped || !psx_check_interrupts_gated();
            pc = dest;
            ++chained;
            goto enter_next;
        }
        ch.put(cpu);
        *next = dest;
        *ran = total;
        INTERP_BLOCK_RETURN(INTERP_BLOCK_CONTINUE);
    }
    *next = INTERP_BLOCK_AT;
    if (!chain) {
        ch.put(cpu);
        *ran = total;
        return INTERP_BLOCK_STRAIGHT;
    }
    dest = INTERP_BLOCK_AT;
chain_straight_to_dest:
    // Straight on at dest: the run's loop would only enter the block there
    // when it is not the return address, stays in this block's page (above
    // the kernel) and the guard is not due.
    if (!(g_unsupported_seen || (run_of.ret && dest == run_of.ret) || !block_chain_same_page(dest, pc) ||
          g_dirty_ram_insns_run - run_of.start >= DIRTY_RAM_INSN_GUARD)) {
        if (block_chain_enter(cpu, run_of, dest, &bp, &bd, ch.calm)) {
            pc = dest;
            ++chained;
            goto enter_next;
        }
    }
    ch.put(cpu);
    *ran = total;
    INTERP_BLOCK_RETURN(INTERP_BLOCK_STRAIGHT);
enter_next:
    if (kMark) {
        // A block the run goes on to is current, its evidence set (marking
        // it would change nothing): the rest of the run marks nothing, as
        // when the loop enters that block itself.
        ch.put(cpu);
        s_runs += chained;
        chain->block_pc = pc;
        const int result = run_block<false>(cpu, bp, bd, pc, next, ran, chain);
        *ran += total;
        return result;
    }
    goto block_start;
straight:
    // The rest of the block is not run here: a store changed its words
    // (they go back through the decoder), or the deadline is too near.
    i = uint32_t(o - ops);
    ch.hand_over(cpu);
    g_dirty_ram_insns_run += i;
    *ran = total + i;
    *next = INTERP_BLOCK_AT;
    INTERP_BLOCK_RETURN(INTERP_BLOCK_STRAIGHT);
#undef INTERP_BLOCK_RETURN
#undef INTERP_BLOCK_ALU
#undef INTERP_BLOCK_ALU_RT
#undef INTERP_BLOCK_STEP
#undef INTERP_BLOCK_UNDRAIN
#undef INTERP_BLOCK_SETTLED_STEP
#undef INTERP_BLOCK_STORE
#undef INTERP_BLOCK_BRANCH
#undef INTERP_BLOCK_NEXT_AFTER_BUS
#undef INTERP_BLOCK_NEXT
#undef INTERP_BLOCK_DISPATCH
#undef INTERP_BLOCK_AT
}

}  // namespace

extern "C" {

int interp_block_run(CPUState *cpu, uint32_t pc, uint32_t ret, uint64_t max_insns, uint32_t *next,
                     uint32_t *ran, InterpBlockChain *chain) {
    *ran = 0;
    bool mark = false;
    const uint32_t slot = (pc >> 2) & (kSlots - 1);
    Block *bp = &s_blocks[slot];
    if (__builtin_expect(!block_current(*bp, pc), 0)) bp = find_block(pc, &mark);
    const InterpBlockBody &body = s_interp_block_bodies[slot];
    if (!bp || !interp_block_enterable(*bp, body, pc, ret, max_insns)) {
        ++s_fallbacks;
        return INTERP_BLOCK_NOT_RUN;
    }
    ++s_runs;
    return mark ? run_block<true>(cpu, bp, &body, pc, next, ran, chain)
                : run_block<false>(cpu, bp, &body, pc, next, ran, chain);
}

}  // extern "C"
