// The linked-list walk on its own, driven through a recording callback table
// over a small word-addressed memory.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "devices/dma_gpu_ll.h"

namespace {

struct Recorder {
    std::map<uint32_t, uint32_t> mem;
    std::vector<std::pair<uint32_t, uint32_t>> emitted;  // (address, word)
    std::vector<std::pair<uint32_t, uint32_t>> begun;    // (node, words)
    int completes = 0;
    int aborted = -1;
    int refuse_emit = 0;
};

Recorder *g_rec;

uint32_t recorded_word(uint64_t, uint32_t a) { return g_rec->mem.count(a) ? g_rec->mem[a] : 0; }
int begin(uint64_t, uint32_t node, uint32_t words) {
    g_rec->begun.push_back({node, words});
    return g_rec->refuse_emit ? 0 : 1;
}
void emit(uint64_t, uint32_t a, uint32_t w) { g_rec->emitted.push_back({a, w}); }
void done(uint64_t, int aborted) {
    ++g_rec->completes;
    g_rec->aborted = aborted;
}
uint32_t mask24(uint64_t, uint32_t a) { return a & 0xFFFFFCu; }

const GpuLinkedListOps kOps = {mask24, recorded_word, nullptr, begin, emit, done};

struct WalkTest : ::testing::Test {
    Recorder rec;
    GpuLinkedListWalk walk{};
    void SetUp() override { g_rec = &rec; }
    // Advances one cycle at a time; returns the cycle at which the walk ended.
    int run_to_end(int limit = 100000) {
        for (int c = 1; c <= limit; ++c) {
            dma_gpu_ll_advance(&walk, 1, &kOps, 0);
            if (!walk.active) return c;
        }
        return -1;
    }
};

TEST_F(WalkTest, TerminatorOnlyEndsAfterOneCycle) {
    rec.mem[0x100] = 0x00FFFFFFu;
    dma_gpu_ll_start(&walk, 0x100, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 1u);
    EXPECT_EQ(run_to_end(), 1);
    EXPECT_EQ(walk.ot_slot, 0);
    EXPECT_EQ(rec.completes, 1);
    EXPECT_EQ(rec.aborted, 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&walk), 0xFFFFFFFFu);
}

TEST_F(WalkTest, PacketWordsReachTheEmitterWithTheirAddresses) {
    rec.mem[0x200] = 0x02FFFFFFu;
    rec.mem[0x204] = 0xAAAA0001u;
    rec.mem[0x208] = 0xBBBB0002u;
    dma_gpu_ll_start(&walk, 0x200, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_to_end(), 3);
    ASSERT_EQ(rec.emitted.size(), 2u);
    EXPECT_EQ(rec.emitted[0], std::make_pair(0x204u, 0xAAAA0001u));
    EXPECT_EQ(rec.emitted[1], std::make_pair(0x208u, 0xBBBB0002u));
    ASSERT_EQ(rec.begun.size(), 1u);
    EXPECT_EQ(rec.begun[0], std::make_pair(0x200u, 2u));
    EXPECT_EQ(walk.steps, 3u);
    EXPECT_EQ(walk.ot_slot, -1);
}

TEST_F(WalkTest, ChainTimingIsNodesPlusWordsWhateverTheBudget) {
    // Three nodes: empty, 1 word, empty end: 3 + 1 cycles.
    rec.mem[0x300] = 0x00000310u;
    rec.mem[0x310] = 0x01000320u;
    rec.mem[0x314] = 0x12345678u;
    rec.mem[0x320] = 0x00FFFFFFu;
    dma_gpu_ll_start(&walk, 0x300, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_to_end(), 4);
    EXPECT_EQ(walk.ot_slot, 1);
    for (uint32_t budget : {3u, 4u, 1000u}) {
        rec = Recorder{};
        rec.mem = {{0x300, 0x00000310u}, {0x310, 0x01000320u}, {0x314, 0x12345678u}, {0x320, 0x00FFFFFFu}};
        dma_gpu_ll_start(&walk, 0x300, GPU_LL_NODE_LIMIT);
        dma_gpu_ll_advance(&walk, budget, &kOps, 0);
        EXPECT_EQ(walk.active, budget < 4 ? 1 : 0) << budget;
    }
}

// With a run emitter the words a budget covers go on as runs within one
// node, in order with their addresses (a budget that covers one word of a
// node sends it alone), and the walk keeps its timing: each header and
// each word one cycle. Runs handed on where they lie go on the same way.
std::vector<std::vector<uint32_t>> g_runs;
void emit_run(uint64_t, const uint32_t *addresses, const uint32_t *words, uint32_t n) {
    g_runs.emplace_back(words, words + n);
    for (uint32_t k = 0; k < n; ++k) g_rec->emitted.push_back({addresses[k], words[k]});
}

// A table that hands runs on where they lie takes the runs of the first
// node and leaves the others to the two calls.
int emit_in_place(uint64_t ctx, uint32_t address, uint32_t n) {
    if (address >= 0x600) return 0;
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t a = mask24(ctx, address + 4 * k);
        words.push_back(recorded_word(ctx, a));
        g_rec->emitted.push_back({a, words.back()});
    }
    g_runs.push_back(words);
    return 1;
}

TEST_F(WalkTest, RunsCarryTheWordsTheBudgetCoversWithinANode) {
    GpuLinkedListOps two_calls = kOps;
    two_calls.emit_words = emit_run;
    GpuLinkedListOps in_place = two_calls;
    in_place.emit_run = emit_in_place;
    // Two nodes of four and two words: 2 + 6 cycles.
    const std::map<uint32_t, uint32_t> mem = {{0x500, 0x04000600u}, {0x504, 0xA1u}, {0x508, 0xA2u},
                                              {0x50C, 0xA3u},       {0x510, 0xA4u}, {0x600, 0x02FFFFFFu},
                                              {0x604, 0xB1u},       {0x608, 0xB2u}};
    const std::vector<std::pair<uint32_t, uint32_t>> all = {{0x504, 0xA1}, {0x508, 0xA2}, {0x50C, 0xA3},
                                                            {0x510, 0xA4}, {0x604, 0xB1}, {0x608, 0xB2}};
    struct Case {
        std::vector<uint32_t> budgets;  // the last one ends the walk
        std::vector<std::vector<uint32_t>> runs;
    } cases[] = {
        {{1000}, {{0xA1, 0xA2, 0xA3, 0xA4}, {0xB1, 0xB2}}},
        // Header and A1 alone, then A2 to A4; header and both B words.
        {{2, 3, 3}, {{0xA2, 0xA3, 0xA4}, {0xB1, 0xB2}}},
        // Header, A1 and A2; A3, A4, header and B1 alone; B2 alone.
        {{3, 4, 1}, {{0xA1, 0xA2}, {0xA3, 0xA4}}},
    };
    for (const Case &c : cases) {
        for (const GpuLinkedListOps *ops : {&two_calls, &in_place}) {
            SCOPED_TRACE(testing::Message() << c.budgets.size() << (ops == &in_place ? " in place" : ""));
            rec = Recorder{};
            rec.mem = mem;
            g_runs.clear();
            dma_gpu_ll_start(&walk, 0x500, GPU_LL_NODE_LIMIT);
            for (size_t i = 0; i < c.budgets.size(); ++i) {
                EXPECT_EQ(walk.active, 1) << i;
                dma_gpu_ll_advance(&walk, c.budgets[i], ops, 0);
            }
            EXPECT_EQ(walk.active, 0);
            EXPECT_EQ(rec.completes, 1);
            EXPECT_EQ(walk.steps, 8u);
            EXPECT_EQ(g_runs, c.runs);
            EXPECT_EQ(rec.emitted, all);
        }
    }
}

// A budget spanning several headers leaves the walk, after each advance,
// where as many one-cycle advances leave it, and hands on the same nodes
// and words.
TEST_F(WalkTest, HeaderRunsStopWhereSingleCyclesDo) {
    // Three empty nodes, a node of two words and two empty nodes, the last
    // the end (two links with unresolved addresses): 6 headers + 2 words.
    const std::map<uint32_t, uint32_t> mem = {
        {0x800, 0x00000810u}, {0x810, 0x00000822u}, {0x820, 0x00000830u}, {0x830, 0x02000840u},
        {0x834, 0xD1u},       {0x838, 0xD2u},       {0x840, 0x00000851u}, {0x850, 0x00FFFFFFu}};
    for (const std::vector<uint32_t> &budgets :
         {std::vector<uint32_t>{1000}, {2, 3, 4}, {3, 1, 5}, {4, 5}, {1, 2, 1, 7}}) {
        SCOPED_TRACE(budgets.size() * 100 + budgets[0]);
        Recorder single;
        single.mem = mem;
        GpuLinkedListWalk expected{};
        dma_gpu_ll_start(&expected, 0x800, GPU_LL_NODE_LIMIT);
        rec = Recorder{};
        rec.mem = mem;
        dma_gpu_ll_start(&walk, 0x800, GPU_LL_NODE_LIMIT);
        for (uint32_t budget : budgets) {
            g_rec = &single;
            for (uint32_t c = 0; c < budget; ++c) dma_gpu_ll_advance(&expected, 1, &kOps, 0);
            g_rec = &rec;
            dma_gpu_ll_advance(&walk, budget, &kOps, 0);
            EXPECT_EQ(std::memcmp(&walk, &expected, sizeof walk), 0) << budget;
        }
        EXPECT_EQ(walk.active, 0);
        EXPECT_EQ(walk.ot_slot, 4);
        EXPECT_EQ(rec.emitted, single.emitted);
        EXPECT_EQ(rec.begun, single.begun);
        EXPECT_EQ(rec.completes, 1);
    }
}

// A table that resolves and reads each header in one call and takes it in
// one call walks as the plain table does: the same headers seen, in the
// same order with the nodes begun, the same words and the same walk after
// every advance, a refused node included.
std::vector<std::pair<uint32_t, uint32_t>> g_seen;  // (node, header), then (node, words) as begun
void observe(uint64_t, uint32_t node, uint32_t header) { g_seen.push_back({node, header}); }
int begin_seen(uint64_t ctx, uint32_t node, uint32_t words) {
    g_seen.push_back({node, words});
    return begin(ctx, node, words);
}
int take(uint64_t ctx, uint32_t node, uint32_t header) {
    observe(ctx, node, header);
    return begin_seen(ctx, node, header >> 24);
}
uint32_t read_resolved(uint64_t ctx, uint32_t address, uint32_t *resolved) {
    *resolved = mask24(ctx, address);
    return recorded_word(ctx, *resolved);
}

TEST_F(WalkTest, HeadersTakenInOneCallWalkAsTheSeparateCallbacks) {
    GpuLinkedListOps plain = kOps;
    plain.observe_header = observe;
    plain.begin_node = begin_seen;
    plain.emit_words = emit_run;
    GpuLinkedListOps fused = plain;
    fused.read_resolved = read_resolved;
    fused.take_header = take;
    // Links with unresolved low bits, empty nodes between packets.
    const std::map<uint32_t, uint32_t> mem = {
        {0x800, 0x00000813u}, {0x810, 0x02000822u}, {0x814, 0xC1u}, {0x818, 0xC2u},
        {0x820, 0x00000830u}, {0x830, 0x01000841u}, {0x834, 0xD1u}, {0x840, 0x00FFFFFFu}};
    for (int refuse : {0, 1}) {
        for (const std::vector<uint32_t> &budgets :
             {std::vector<uint32_t>{1000}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {2, 5, 2}}) {
            SCOPED_TRACE(refuse * 1000 + budgets.size());
            std::vector<std::pair<uint32_t, uint32_t>> seen[2], emitted[2];
            GpuLinkedListWalk walks[2]{};
            for (int t = 0; t < 2; ++t) {
                rec = Recorder{};
                rec.mem = mem;
                rec.refuse_emit = refuse;
                g_seen.clear();
                dma_gpu_ll_start(&walks[t], 0x800, GPU_LL_NODE_LIMIT);
                for (uint32_t budget : budgets) dma_gpu_ll_advance(&walks[t], budget, t ? &fused : &plain, 0);
                seen[t] = g_seen;
                emitted[t] = rec.emitted;
            }
            EXPECT_EQ(std::memcmp(&walks[0], &walks[1], sizeof walks[0]), 0);
            EXPECT_EQ(walks[1].active, 0);
            EXPECT_EQ(walks[1].ot_slot, 2);
            EXPECT_EQ(seen[1], seen[0]);
            ASSERT_EQ(seen[1].size(), 10u);
            EXPECT_EQ(seen[1][2], std::make_pair(0x810u, 0x02000822u));
            EXPECT_EQ(seen[1][3], std::make_pair(0x810u, 2u));
            EXPECT_EQ(emitted[1], emitted[0]);
            EXPECT_EQ(emitted[1].size(), refuse ? 0u : 3u);
        }
    }
}

// Runs of empty nodes taken in one call walk as header by header: the
// same headers taken in the same order, the same words and the same walk
// after every advance, whether a run stops at a packet, at the list's end,
// at the budget or at the node limit, and when the table declines a run.
int g_decline_runs = 0, g_empty_runs = 0;
uint32_t take_empty_recorded(uint64_t ctx, uint32_t address, uint32_t limit, uint32_t *next) {
    if (g_decline_runs) return 0;
    uint32_t k = 0;
    for (; k < limit; ++k) {
        const uint32_t node = mask24(ctx, address);
        const uint32_t header = recorded_word(ctx, node);
        if ((header >> 24) != 0 || (header & 0xFFFFFFu) == GPU_LL_END) break;
        take(ctx, node, header);
        address = header & 0xFFFFFFu;
    }
    if (k) {
        *next = address;
        ++g_empty_runs;
    }
    return k;
}

TEST_F(WalkTest, EmptyRunsTakenInOneCallWalkAsHeaderByHeader) {
    GpuLinkedListOps single = kOps;
    single.observe_header = observe;
    single.begin_node = begin_seen;
    single.emit_words = emit_run;
    single.read_resolved = read_resolved;
    single.take_header = take;
    GpuLinkedListOps runs = single;
    runs.take_empty_run = take_empty_recorded;
    // Four empty nodes (links with unresolved low bits), a packet, three
    // empty nodes and the end: 9 headers and 2 words.
    const std::map<uint32_t, uint32_t> mem = {
        {0x800, 0x00000811u}, {0x810, 0x00000822u}, {0x820, 0x00000830u}, {0x830, 0x00000840u},
        {0x840, 0x02000850u}, {0x844, 0xE1u},       {0x848, 0xE2u},       {0x850, 0x00000863u},
        {0x860, 0x00000870u}, {0x870, 0x00000880u}, {0x880, 0x00FFFFFFu}};
    struct Case {
        std::vector<uint32_t> budgets;
        uint32_t node_limit;
        int decline;
        bool runs;  // whether any run is taken (one-cycle advances leave no room)
    } cases[] = {
        {{1000}, GPU_LL_NODE_LIMIT, 0, true},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, GPU_LL_NODE_LIMIT, 0, false},
        {{2, 3, 1, 4, 9}, GPU_LL_NODE_LIMIT, 0, true},
        {{3, 2, 6}, GPU_LL_NODE_LIMIT, 0, true},
        {{1000}, 3, 0, true},
        {{2, 1000}, 8, 0, true},
        {{1000}, GPU_LL_NODE_LIMIT, 1, false},
        {{2, 5, 4}, GPU_LL_NODE_LIMIT, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.budgets.size() << " advances from " << c.budgets[0] << ", limit "
                                        << c.node_limit << (c.decline ? ", declined" : ""));
        std::vector<std::pair<uint32_t, uint32_t>> seen[2], emitted[2];
        GpuLinkedListWalk walks[2]{};
        rec = Recorder{};
        rec.mem = mem;
        g_decline_runs = c.decline;
        g_empty_runs = 0;
        for (int t = 0; t < 2; ++t) dma_gpu_ll_start(&walks[t], 0x800, c.node_limit);
        for (uint32_t budget : c.budgets) {
            for (int t = 0; t < 2; ++t) {
                rec.emitted.clear();
                g_seen.clear();
                dma_gpu_ll_advance(&walks[t], budget, t ? &runs : &single, 0);
                seen[t].insert(seen[t].end(), g_seen.begin(), g_seen.end());
                emitted[t].insert(emitted[t].end(), rec.emitted.begin(), rec.emitted.end());
            }
            EXPECT_EQ(std::memcmp(&walks[0], &walks[1], sizeof walks[0]), 0) << budget;
        }
        EXPECT_EQ(walks[1].active, 0);
        EXPECT_EQ(walks[1].error, c.node_limit < 9 ? 1 : 0);
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(emitted[1], emitted[0]);
        EXPECT_EQ(g_empty_runs > 0, c.runs);
    }
    g_decline_runs = 0;
    // The whole list in one advance: 9 headers (ranks 0-7 for the empty
    // nodes) and 2 words.
    rec = Recorder{};
    rec.mem = mem;
    dma_gpu_ll_start(&walk, 0x800, GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&walk, 11, &runs, 0);
    EXPECT_EQ(walk.active, 0);
    EXPECT_EQ(walk.nodes, 9u);
    EXPECT_EQ(walk.steps, 11u);
    EXPECT_EQ(walk.ot_slot, 7);
    EXPECT_EQ(rec.emitted, (std::vector<std::pair<uint32_t, uint32_t>>{{0x844, 0xE1u}, {0x848, 0xE2u}}));
}

TEST_F(WalkTest, RefusedNodeIsWalkedButNotEmitted) {
    rec.refuse_emit = 1;
    rec.mem[0x200] = 0x02FFFFFFu;
    dma_gpu_ll_start(&walk, 0x200, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_to_end(), 3);
    EXPECT_TRUE(rec.emitted.empty());
}

TEST_F(WalkTest, SelfLoopAbortsAtTheNodeLimit) {
    rec.mem[0x400] = 0x00000400u;
    dma_gpu_ll_start(&walk, 0x400, GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&walk, 0xFFFFFFFFu, &kOps, 0);
    EXPECT_EQ(walk.active, 0);
    EXPECT_EQ(walk.error, 1);
    EXPECT_EQ(walk.nodes, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(walk.node, 0x400u);
    EXPECT_EQ(rec.aborted, 1);
}

TEST_F(WalkTest, NothingHappensWithoutBudgetOrReader) {
    rec.mem[0x100] = 0x00FFFFFFu;
    dma_gpu_ll_start(&walk, 0x100, GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&walk, 0, &kOps, 0);
    GpuLinkedListOps no_read = kOps;
    no_read.read = nullptr;
    dma_gpu_ll_advance(&walk, 10, &no_read, 0);
    dma_gpu_ll_advance(&walk, 10, nullptr, 0);
    EXPECT_EQ(walk.active, 1);
    EXPECT_EQ(walk.nodes, 0u);
    dma_gpu_ll_cancel(&walk);
    EXPECT_EQ(walk.active, 0);
    EXPECT_EQ(rec.completes, 0);
}

int peek_recorded(uint32_t a, uint32_t *w) {
    if (!g_rec->mem.count(a)) return 0;
    *w = g_rec->mem[a];
    return 1;
}

// A look ahead that peeks runs of headers in one call answers as one that
// peeks them one by one, for every bound: lists of empty and packet nodes,
// a header that cannot be read, and the node limit.
uint32_t peek_run_recorded(uint64_t, uint32_t address, uint32_t limit, uint32_t *last) {
    uint32_t k = 0;
    while (k < limit && peek_recorded(address & 0xFFFFFCu, last)) {
        ++k;
        if ((*last >> 24) != 0 || (*last & 0xFFFFFFu) == GPU_LL_END) break;
        address = *last & 0xFFFFFFu;
    }
    return k;
}

TEST_F(WalkTest, ReadAheadByRunsAnswersAsHeaderByHeader) {
    GpuLinkedListOps runs = kOps;
    runs.peek_run = peek_run_recorded;
    const std::map<uint32_t, uint32_t> empties_then_packet = {
        {0x100, 0x00000110u}, {0x110, 0x00000121u}, {0x120, 0x00000130u}, {0x130, 0x02000140u},
        {0x134, 1u},          {0x138, 2u},          {0x140, 0x00000150u}, {0x150, 0x00FFFFFFu}};
    struct Case {
        const char *name;
        std::map<uint32_t, uint32_t> mem;
        uint32_t limit;
    } cases[] = {
        {"empties then a packet", empties_then_packet, GPU_LL_NODE_LIMIT},
        {"unreadable link", {{0x100, 0x00000110u}, {0x110, 0x00000120u}}, GPU_LL_NODE_LIMIT},
        {"node limit", {{0x100, 0x00000100u}}, 5},
    };
    for (const Case &c : cases) {
        for (uint32_t from = 0; from < 4; ++from) {
            for (uint32_t bound = 1; bound <= 12; ++bound) {
                rec = Recorder{};
                rec.mem = c.mem;
                dma_gpu_ll_start(&walk, 0x100, c.limit);
                if (from) dma_gpu_ll_advance(&walk, from, &kOps, 0);
                if (!walk.active) continue;
                EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &runs, 0, nullptr, bound),
                          dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, peek_recorded, bound))
                    << c.name << " from " << from << " bound " << bound;
            }
        }
    }
    // The ends themselves: 6 headers and 2 words; the node limit reached
    // at its sixth step; the unreadable header's step.
    rec = Recorder{};
    rec.mem = empties_then_packet;
    dma_gpu_ll_start(&walk, 0x100, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &runs, 0, nullptr, 64), 8u);
    rec.mem = {{0x100, 0x00000100u}};
    dma_gpu_ll_start(&walk, 0x100, 5);
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &runs, 0, nullptr, 64), 6u);
    rec.mem = {{0x100, 0x00000110u}, {0x110, 0x00000120u}};
    dma_gpu_ll_start(&walk, 0x100, GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &runs, 0, nullptr, 64), 3u);
}

// Read ahead from any point of a walk, the end lies where stepping cycle by
// cycle ends it (a list of N nodes and W words ends N + W cycles after its
// start); a bound or a word that cannot be read ahead only brings the
// answer nearer.
TEST_F(WalkTest, ReadAheadFindsTheEndingStepFromAnyPoint) {
    struct Shape {
        const char *name;
        std::map<uint32_t, uint32_t> mem;
        uint32_t head, cycles;
    };
    const Shape shapes[] = {
        {"terminator", {{0x100, 0x00FFFFFFu}}, 0x100, 1},
        {"one packet", {{0x200, 0x02FFFFFFu}}, 0x200, 3},
        {"empty, packet, empty end",
         {{0x300, 0x00000310u}, {0x310, 0x01000320u}, {0x314, 0x12345678u}, {0x320, 0x00FFFFFFu}},
         0x300,
         4},
        {"packet ends the list", {{0x400, 0x00000410u}, {0x410, 0x03FFFFFFu}}, 0x400, 5},
    };
    for (const Shape &sh : shapes) {
        for (uint32_t from = 0; from < sh.cycles; ++from) {
            rec = Recorder{};
            rec.mem = sh.mem;
            dma_gpu_ll_start(&walk, sh.head, GPU_LL_NODE_LIMIT);
            if (from) dma_gpu_ll_advance(&walk, from, &kOps, 0);
            ASSERT_EQ(walk.active, 1) << sh.name << " " << from;
            EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, peek_recorded, 64), sh.cycles - from)
                << sh.name << " from " << from;
            const uint32_t bounded = dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, peek_recorded, 1);
            EXPECT_GE(bounded, 1u) << sh.name << " from " << from;
            EXPECT_LE(bounded, sh.cycles - from) << sh.name << " from " << from;
            const uint32_t unread = dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, nullptr, 64);
            EXPECT_GE(unread, 1u) << sh.name << " from " << from;
            EXPECT_LE(unread, sh.cycles - from) << sh.name << " from " << from;
        }
    }
    // The node limit ends a looping list at the step that reaches it.
    rec = Recorder{};
    rec.mem[0x500] = 0x00000500u;
    dma_gpu_ll_start(&walk, 0x500, 10);
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, peek_recorded, 64), 11u);
    EXPECT_EQ(run_to_end(), 11);
    EXPECT_EQ(walk.error, 1);
    EXPECT_EQ(dma_gpu_ll_cycles_to_end(&walk, &kOps, 0, peek_recorded, 64), 0xFFFFFFFFu);
}

}  // namespace
