// Translated games offered at start-up and the choice among them by the
// text of the EXE that boots: the chosen game's tables and text image are
// what the dispatcher and the dirty-RAM text check use.

#include <cstring>

#include "psx_dispatch.h"

namespace {

// Plain zero-initialised storage: offers arrive from static initialisers of
// other files in any order.
PsxGameOffer s_offers[PSX_GAME_OFFERS_MAX];
uint32_t s_offer_count;
// The text of the booting program when no offer was made from it, physical
// [lo, hi); empty when lo == hi.
uint32_t s_untranslated_lo, s_untranslated_hi;

void register_offer(const PsxGameOffer &o) {
    psx_cps_mark_game_ctor();
    psx_dispatch_register_game_tables(o.tables);
    dirty_ram_register_text_image(o.text_lo, o.text, o.text_size);
}

}  // namespace

extern "C" {

void psx_dispatch_offer_game(const PsxGameOffer *offer) {
    if (!offer || !offer->tables || !offer->text || offer->text_size == 0) return;
    if (s_offer_count >= PSX_GAME_OFFERS_MAX) return;
    s_offers[s_offer_count++] = *offer;
    if (s_offer_count == 1) register_offer(*offer);
}

int psx_dispatch_choose_game(uint32_t text_lo, const uint8_t *text, uint32_t text_size) {
    if (!text || text_size == 0) return 0;
    for (uint32_t i = 0; i < s_offer_count; ++i) {
        const PsxGameOffer &o = s_offers[i];
        if (o.text_lo != text_lo || o.text_size != text_size || std::memcmp(o.text, text, text_size) != 0)
            continue;
        register_offer(o);
        s_untranslated_lo = s_untranslated_hi = 0;
        return 1;
    }
    s_untranslated_lo = text_lo;
    s_untranslated_hi = text_lo + text_size < text_lo ? 0xFFFFFFFFu : text_lo + text_size;
    return 0;
}

int psx_dispatch_untranslated_text(uint32_t phys) {
    return phys >= s_untranslated_lo && phys < s_untranslated_hi ? 1 : 0;
}

uint32_t psx_dispatch_game_offer_count(void) { return s_offer_count; }

}  // extern "C"
