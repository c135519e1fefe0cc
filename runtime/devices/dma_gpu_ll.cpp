// The linked-list walk. A list of N nodes carrying W packet words in total
// ends N + W cycles after its start: each header and each word is one step,
// and a node's begin step shares its header's cycle.

#include "devices/dma_gpu_ll.h"

#include <cstring>

namespace {

uint32_t resolve(const GpuLinkedListOps *ops, uint64_t ctx, uint32_t a) {
    return ops->resolve ? ops->resolve(ctx, a) : a;
}

void finish(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx, bool aborted) {
    if (aborted) w->error = 1;
    w->wait = 0;
    w->active = 0;
    w->state = 0;
    if (ops->complete) ops->complete(ctx, w->error);
}

bool begin_node(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx, uint32_t words) {
    return ops->begin_node ? ops->begin_node(ctx, w->node, words) != 0 : true;
}

// One word or begin step of the walk (header steps go through
// header_run); returns false once the walk has ended.
bool step(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx) {
    switch (w->state) {
        case 2:
            w->emit = begin_node(w, ops, ctx, w->node_words) ? 1 : 0;
            w->state = 3;
            break;
        case 3: {
            const uint32_t address = resolve(ops, ctx, w->node + 4 + 4 * w->words_done);
            if (w->emit) {
                const uint32_t word = ops->read(ctx, address);
                if (ops->emit_word) ops->emit_word(ctx, address, word);
            }
            ++w->steps;
            ++w->words_done;
            if (w->words_done >= w->node_words) {
                if (w->next == GPU_LL_END) {
                    finish(w, ops, ctx, false);
                    return false;
                }
                w->state = 1;
                w->node = resolve(ops, ctx, w->next);
            }
            break;
        }
        default:
            finish(w, ops, ctx, true);
            return false;
    }
    w->wait = 1;
    return w->active != 0;  // a callback may have ended the walk
}

// The word steps of the current node that the budget b covers beyond the
// one whose wait was just paid, taken together: the words are read in
// order and handed on as one run. Returns the cycles spent past that
// first step, or 0 when the steps are left to step() one by one.
uint32_t word_run(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx, uint32_t b) {
    if (w->state != 3 || !w->emit || !ops->emit_words || w->words_done >= w->node_words) return 0;
    const uint32_t left = w->node_words - w->words_done;
    const uint32_t n = left - 1 < b ? left : b + 1;
    if (n < 2) return 0;
    const uint32_t first = w->node + 4 + 4 * w->words_done;
    if (!ops->emit_run || !ops->emit_run(ctx, first, n)) {
        uint32_t addresses[256], words[256];
        if (ops->read_words) {
            ops->read_words(ctx, first, n, addresses, words);
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                addresses[k] = resolve(ops, ctx, first + 4 * k);
                words[k] = ops->read(ctx, addresses[k]);
            }
        }
        ops->emit_words(ctx, addresses, words, n);
    }
    w->steps += n;
    w->words_done += n;
    if (w->words_done >= w->node_words) {
        if (w->next == GPU_LL_END) {
            finish(w, ops, ctx, false);
            return n - 1;
        }
        w->state = 1;
        w->node = resolve(ops, ctx, w->next);
    }
    w->wait = 1;
    return n - 1;
}

// The header at the unresolved address node: resolved into w->node and
// read there.
uint32_t read_header(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx, uint32_t node) {
    if (ops->read_resolved) return ops->read_resolved(ctx, node, &w->node);
    w->node = resolve(ops, ctx, node);
    return ops->read(ctx, w->node);
}

// The header steps the budget b covers from the one whose wait was just
// paid, taken together: after an empty node the next header is read at
// once, its address resolved only there (resolving twice gives what once
// does), until a node with words, the list's end or the budget. Each step
// leaves the walk as step() does where the run stops. Returns the cycles
// spent past the first step.
uint32_t header_run(GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx, uint32_t b) {
    uint32_t spent = 0;
    uint32_t node = w->node;  // unresolved after an empty node within the run
    for (;;) {
        if (w->nodes >= w->node_limit) {
            w->node = resolve(ops, ctx, node);
            finish(w, ops, ctx, true);
            return spent;
        }
        const uint32_t header = read_header(w, ops, ctx, node);
        // Both callbacks in one where the table takes them so; the begin
        // step shares the header's cycle.
        int taken = -1;
        if (ops->take_header)
            taken = ops->take_header(ctx, w->node, header) ? 1 : 0;
        else if (ops->observe_header)
            ops->observe_header(ctx, w->node, header);
        ++w->nodes;
        ++w->steps;
        w->node_words = header >> 24;
        w->words_done = 0;
        w->next = header & 0xFFFFFFu;
        if (w->node_words > 0) {
            w->state = 2;
            w->emit = 0;
            w->emit = taken >= 0 ? uint8_t(taken) : begin_node(w, ops, ctx, w->node_words) ? 1 : 0;
            w->state = 3;
            w->wait = 1;
            return spent;
        }
        w->ot_slot = w->ot_slot == -1 ? 0 : w->ot_slot + 1;
        w->emit = taken >= 0 ? uint8_t(taken) : begin_node(w, ops, ctx, 0) ? 1 : 0;
        if (w->next == GPU_LL_END) {
            finish(w, ops, ctx, false);
            return spent;
        }
        if (!w->active || spent == b) {
            w->node = resolve(ops, ctx, w->next);
            w->wait = 1;
            return spent;
        }
        ++spent;
        node = w->next;
        // The empty nodes that follow in one call where the table takes
        // them so, as many as the budget and the node limit let through
        // the steps above; the header it stops before takes those steps.
        if (ops->take_empty_run && spent < b && w->nodes < w->node_limit) {
            const uint32_t nodes_left = w->node_limit - w->nodes;
            const uint32_t room = b - spent < nodes_left ? b - spent : nodes_left;
            uint32_t next = 0;
            if (const uint32_t k = ops->take_empty_run(ctx, node, room, &next)) {
                w->nodes += k;
                w->steps += k;
                w->next = next;
                w->ot_slot += int32_t(k);
                w->emit = 1;
                spent += k;
                node = next;
            }
        }
    }
}

}  // namespace

extern "C" {

void dma_gpu_ll_start(GpuLinkedListWalk *walk, uint32_t head, uint32_t node_limit) {
    std::memset(walk, 0, sizeof *walk);
    walk->active = 1;
    walk->state = 1;
    walk->wait = 1;
    walk->head = walk->node = head;
    walk->node_limit = node_limit;
    walk->ot_slot = -1;
}

void dma_gpu_ll_cancel(GpuLinkedListWalk *walk) { std::memset(walk, 0, sizeof *walk); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListWalk *walk) {
    if (!walk->active) return 0xFFFFFFFFu;
    return walk->wait ? walk->wait : 1;
}

uint32_t dma_gpu_ll_cycles_to_end(const GpuLinkedListWalk *w, const GpuLinkedListOps *ops, uint64_t ctx,
                                  int (*peek)(uint32_t address, uint32_t *word), uint32_t max_steps) {
    if (!w->active) return 0xFFFFFFFFu;
    const uint32_t first = w->wait ? w->wait : 1;
    // Step j (from 1) comes first + j - 1 cycles from now.
    auto at = [first](uint64_t j) {
        const uint64_t c = first + j - 1;
        return c > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(c);
    };
    // A header is read at the resolved node address; the step that reads it
    // resolves the address it is given (resolving twice gives what once
    // does), so the look ahead leaves next unresolved until then.
    uint32_t state = w->state, node = w->node, next = w->next, nodes = w->nodes;
    uint32_t left = w->node_words > w->words_done ? w->node_words - w->words_done : 1;
    uint64_t j = 1;
    while (j <= max_steps) {
        switch (state) {
            case 1: {
                if (nodes >= w->node_limit) return at(j);
                uint32_t header = 0;
                if (ops->peek_run) {
                    // A run of headers in one call: the steps of its empty
                    // nodes, then where it stopped.
                    const uint64_t steps_left = max_steps - j + 1;
                    const uint32_t nodes_left = w->node_limit - nodes;
                    const uint32_t limit = steps_left < nodes_left ? uint32_t(steps_left) : nodes_left;
                    const uint32_t k = ops->peek_run(ctx, node, limit, &header);
                    if (k == 0) return at(j);
                    nodes += k;
                    j += k;
                    next = header & 0xFFFFFFu;
                    if ((header >> 24) > 0) {
                        left = header >> 24;
                        state = 3;
                        break;
                    }
                    if (next == GPU_LL_END) return at(j - 1);
                    if (k < limit) return at(j);  // the next header cannot be read
                    node = next;
                    break;
                }
                node = resolve(ops, ctx, node);
                if (!peek || !peek(node, &header)) return at(j);
                ++nodes;
                next = header & 0xFFFFFFu;
                if ((header >> 24) > 0) {
                    left = header >> 24;
                    state = 3;
                } else {
                    if (next == GPU_LL_END) return at(j);
                    node = next;
                }
                ++j;
                break;
            }
            case 2:
                state = 3;
                ++j;
                break;
            case 3:
                // The node's last word ends the walk when it is the list's end.
                if (next == GPU_LL_END) return at(j + left - 1);
                j += left;
                state = 1;
                node = next;
                break;
            default:
                return at(j);
        }
    }
    return at(max_steps);
}

void dma_gpu_ll_advance(GpuLinkedListWalk *w, uint32_t cycles, const GpuLinkedListOps *ops, uint64_t ctx) {
    if (!w->active || cycles == 0 || !ops || !ops->read) return;
    uint32_t b = cycles;
    if (b < w->wait) {
        w->wait -= b;
        return;
    }
    for (;;) {
        b -= w->wait;
        w->wait = 0;
        if (w->state == 1) {
            b -= header_run(w, ops, ctx, b);
            if (!w->active) return;
        } else if (const uint32_t spent = w->state == 3 ? word_run(w, ops, ctx, b) : 0) {
            b -= spent;
            if (!w->active) return;
        } else if (!step(w, ops, ctx)) {
            return;
        }
        if (b == 0) return;  // the next step waits its cycle
        if (b < w->wait) {
            w->wait -= b;
            return;
        }
    }
}

}  // extern "C"
