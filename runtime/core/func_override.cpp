// Function overrides: a table of at most 128 native handlers keyed by guest
// physical address, and the dispatcher hook that runs them.

#include "core/func_override.h"

#include <cstring>

#include "core/direct_gate.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace {

struct FuncOverrideEntry {
    char owner[64];
    uint32_t phys;
    FuncOverrideHandler handler;
    FuncOverrideScopeWrapper wrapper;
    void *context;
    uint64_t calls;
    uint64_t mismatches;
    uint32_t guard[4];
    uint32_t kind;
    uint32_t package;
    int32_t cycles;
};

FuncOverrideEntry s_entries[FUNC_OVERRIDE_MAX];
int s_count;
uint32_t s_active_phys;
uint32_t s_bypass_phys;

int add_override(const char *owner, uint32_t addr, FuncOverrideHandler handler, const uint32_t *guard,
        uint32_t kind, int cycles, uint32_t package, FuncOverrideScopeWrapper wrapper, void *context) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (!handler || cycles < -1 || phys == 0 || kind > 4 || (kind > 0 && !guard))
        return FUNC_OVERRIDE_INVALID;
    if (s_count >= FUNC_OVERRIDE_MAX) return FUNC_OVERRIDE_FULL;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].phys == phys) return FUNC_OVERRIDE_DUPLICATE;
    FuncOverrideEntry &e = s_entries[s_count++];
    e = FuncOverrideEntry{};
    if (owner) {
        std::strncpy(e.owner, owner, sizeof e.owner - 1);
        e.owner[sizeof e.owner - 1] = '\0';
    }
    e.phys = phys;
    e.handler = handler;
    e.wrapper = wrapper;
    e.context = context;
    for (uint32_t j = 0; j < kind; ++j) e.guard[j] = guard[j];
    e.kind = kind;
    e.package = package;
    e.cycles = cycles;
    return FUNC_OVERRIDE_OK;
}

}  // namespace

extern "C" {

int func_override_add(const char *owner, uint32_t addr, FuncOverrideHandler handler, int cycles) {
    return add_override(owner, addr, handler, nullptr, 0, cycles, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                              const uint32_t *guard, uint32_t kind, int cycles) {
    if (!guard || kind < 1 || kind > 4) return FUNC_OVERRIDE_INVALID;
    return add_override(owner, addr, handler, guard, kind, cycles, 0, nullptr, nullptr);
}

int func_override_add_package(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                              const uint32_t *guard, uint32_t kind, int cycles) {
    if (kind > 4) return FUNC_OVERRIDE_INVALID;
    return add_override(owner, addr, handler, kind ? guard : nullptr, kind, cycles, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                                     const uint32_t *guard, uint32_t kind, int cycles,
                                     FuncOverrideScopeWrapper wrapper, void *context) {
    if (kind > 4 || !wrapper || !context) return FUNC_OVERRIDE_INVALID;
    return add_override(owner, addr, handler, kind ? guard : nullptr, kind, cycles, 1, wrapper, context);
}

int func_override_hook(CPUState *cpu, uint32_t phys) {
    FuncOverrideEntry *e = nullptr;
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].phys == phys) {
            e = &s_entries[i];
            break;
        }
    }
    if (!e) return 0;
    if (phys == s_bypass_phys) {
        s_bypass_phys = 0;
        return 0;
    }
    for (uint32_t j = 0; j < e->kind; ++j) {
        if (psx_peek_word_untraced((phys | 0x80000000u) + 4 * j) != e->guard[j]) {
            ++e->mismatches;
            return 0;
        }
    }
    uint32_t previous = s_active_phys;
    s_active_phys = phys;
    ++e->calls;
    int handled = e->wrapper ? e->wrapper(cpu, e->handler, e->context) : e->handler(cpu);
    s_active_phys = previous;
    if (!handled) return 0;
    if (e->cycles > 0) {
        psx_cyc_batch_flush();
        psx_advance_cycles(uint32_t(e->cycles));
    }
    return 1;
}

void func_override_install(void) {
    g_psx_func_override_hook = s_count > 0 ? func_override_hook : nullptr;
    psx_direct_gate_refresh();
}

int func_override_reset_package_armed(void) {
    int kept = 0, removed = 0;
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].package) {
            ++removed;
            continue;
        }
        if (kept != i) s_entries[kept] = s_entries[i];
        ++kept;
    }
    s_count = kept;
    if (removed) {
        s_active_phys = 0;
        s_bypass_phys = 0;
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_active_phys != 0; }

void func_override_call_original(CPUState *cpu) {
    if (!s_active_phys) return;
    uint32_t previous_bypass = s_bypass_phys;
    uint32_t ra = cpu->gpr[31];
    s_bypass_phys = s_active_phys;
    psx_dispatch_call(cpu, s_active_phys | 0x80000000u, ra);
    cpu->gpr[31] = ra;
    s_bypass_phys = previous_bypass;
}

void func_override_guest_call(CPUState *cpu, uint32_t addr, uint32_t return_ra) {
    uint32_t ra = cpu->gpr[31];
    cpu->gpr[31] = return_ra;
    psx_dispatch_call(cpu, addr, return_ra);
    cpu->gpr[31] = ra;
}

int func_override_count(void) { return s_count; }

int func_override_get_ex(int i, char *owner, size_t len, uint32_t *addr, uint64_t *calls,
                         uint64_t *mismatches, uint32_t *kind, int32_t *cycles) {
    if (i < 0 || i >= s_count) return 0;
    const FuncOverrideEntry &e = s_entries[i];
    if (owner && len > 0) {
        size_t n = std::strlen(e.owner);
        if (n > len - 1) n = len - 1;
        std::memcpy(owner, e.owner, n);
        owner[n] = '\0';
    }
    if (addr) *addr = e.phys;
    if (calls) *calls = e.calls;
    if (mismatches) *mismatches = e.mismatches;
    if (kind) *kind = e.kind;
    if (cycles) *cycles = e.cycles;
    return 1;
}

int func_override_get(int i, char *owner, size_t len, uint32_t *addr, uint64_t *calls) {
    return func_override_get_ex(i, owner, len, addr, calls, nullptr, nullptr, nullptr);
}

}  // extern "C"
