// Accessory paks on controller ports: the pak kind table and picker, the
// pak card with the Transfer Pak body (cartridge, battery save) and the
// dashboard's separate pak panel. The PlayStation profile has no pak ports,
// so this game never shows them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher_cards.h"
#include "launcher_imgui_controls.h"
#include "launcher_imgui_pick.h"
#include "launcher_services.h"
#include "launcher_text_helpers.h"
#include "launcher_view_helpers.h"

// Shows and edits what is plugged into each pak port. pak_kind turns the model's on/off answer
// into 0 or 1 and uses it as an index into this table, so a row's position must equal its id. A
// null body means there is nothing to draw: draw_pak_card returns at once and panel_tpak_draw
// leaves the port out. Changes go through the launcher_model_* calls, and the next frame reads the
// result back from the model.
const LauncherPakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

namespace {

using launcher_view_helpers::tr;

int pak_kind(const LauncherModel* m, int port) { return launcher_model_tpak_enabled(m, port) ? 1 : 0; }

using launcher_text_helpers::file_part;

// The host's pak answer, read as the cartridge header record.
struct PakCartridge {
    // The host's bytes are copied straight over this struct, so field order and sizes are a fixed
    // layout: the strings start at bytes 4, 100 and 132, kind at 148, 152 bytes in all. Zero here
    // means that the other fields say nothing.
    std::int32_t valid;
    char title[96];
    char name[32];
    char id[16];
    std::int32_t kind;  // 1..4
};

// Returns an all-zero record, hence valid == 0, for a port outside 0..3 or one not inspected yet,
// so callers need to test just valid.
PakCartridge cartridge(const LauncherModel* m, int port) {
    PakCartridge c{};
    if (port >= 0 && port < 4 && m->paks[port].inspected) {
        // Copies no more than the smaller of the two sizes. A shorter answer leaves the remaining
        // fields at zero.
        std::memcpy(&c, m->paks[port].answer, std::min(sizeof c, sizeof m->paks[port].answer));
        // The strings come from outside and may fill their arrays to the last byte. They are read
        // later as C strings, so each is ended here.
        c.title[sizeof c.title - 1] = c.name[sizeof c.name - 1] = c.id[sizeof c.id - 1] = '\0';
    } else {
        c.valid = 0;
    }
    return c;
}

void elided_text(const LauncherRgba& colour, const char* text, float width, int size) {
    char shown[160];
    // A caller may ask for a shorter limit but never for more than the buffer: 128 stays 128, 200
    // would become 160.
    elide_left(text, width, shown, std::min(size, static_cast<int>(sizeof shown)));
    ui_text_colored(colour, shown);
}

}  // namespace

void pak_kind_picker(LauncherModel* m, int port, float width) {
    // This ID is the same for every port. Pickers that share a window need a port-specific ID
    // pushed by the caller.
    ImGui::PushID("pak");
    const int kind = pak_kind(m, port);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(kind != 0 ? "Transfer Pak" : "None"))) {
        for (const LauncherPakKind& row : kPakKinds) {
            const bool chosen = ImGui::Selectable(tr(row.label), (kind != 0) == (row.id != 0));
            ui_probe_item(0, row.label, true);
            // The model call flips the state instead of setting it, so picking the row that is
            // already active must do nothing, or it would unplug the pak.
            if (chosen && row.id != kind) launcher_model_toggle_tpak(m, port);
        }
        ImGui::EndCombo();
    } else {
        ui_probe_item(0, "##pakkind", true);
    }
    ImGui::PopID();
}

// Leaves before anything is pushed when the kind has no body, so no pop is owed on that path.
// Otherwise the card is two nested containers, "pk0" around "pak0" for port 0.
void draw_pak_card(LauncherModel* m, const LauncherTheme& t, int port, float width) {
    const LauncherPakKind& kind = kPakKinds[pak_kind(m, port)];
    if (kind.body == nullptr) return;
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_container(id, ImVec2(width, 0.0f), false, 0, true);
    std::snprintf(id, sizeof id, "pak%d", port);
    begin_container(id, ImVec2(width, 0.0f), true, 0, true);
    ImGui::PushID(port);
    char title[96];
    std::snprintf(title, sizeof title, "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
    // Changes plain ASCII letters only. Bytes of multi-byte UTF-8 characters lie outside a..z and
    // pass through unharmed. Port 0 with a Transfer Pak reads "PLAYER 1 - TRANSFER PAK" in
    // English.
    for (char* c = title; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    eyebrow_tracked(title);
    kind.body(m, t, port);
    ImGui::PopID();
    end_container();
    end_container();
    ImGui::PopStyleColor();
}

// Everything is placed by offsets from origin: the picture at the left, a column 100 pixels in,
// and the battery save below at 122. Changing one height means checking the offsets after it.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& t, int port) {
    const ImVec2 origin = ImGui::GetCursorPos();
    const float line = ImGui::GetTextLineHeight();
    image_fit(g_tpak, 88.0f, 112.0f);
    const float x1 = origin.x + 100.0f;
    const char* rom = m->settings.pak_rom_path[port];
    const bool has_rom = rom[0] != '\0';
    const PakCartridge cart = cartridge(m, port);
    const bool info = cart.valid != 0;
    // Index into g_cart. Entry 0 serves for no cartridge, no valid header and a kind outside 1..4,
    // so a kind of 7 cannot run past the icons.
    const int icon = info && has_rom && cart.kind >= 1 && cart.kind <= 4 ? cart.kind : 0;
    ImGui::SetCursorPos(ImVec2(x1, origin.y));
    image_fit(g_cart[icon], 28.0f, 28.0f);
    // d is the whole body, u the column beside the picture, v that column without the 32 pixels
    // for the icon. With 500 available they are 420, 320 and 288; with 150 they are 150, 80 and
    // 48.
    const float d = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    const float u = std::max(80.0f, d - 100.0f);
    const float v = u - 32.0f;

    ImGui::SetCursorPos(ImVec2(x1 + 32.0f, origin.y + 2.0f));
    if (has_rom)
        elided_text(t.text, info && cart.title[0] != '\0' ? cart.title : file_part(rom), v, 128);
    else
        ui_text_colored(t.text_dim, tr("Empty"));
    ImGui::SetCursorPos(ImVec2(x1 + 32.0f, origin.y + 2.0f + line + 4.0f));
    char detail[160];
    if (!has_rom)
        std::snprintf(detail, sizeof detail, "%s", tr("No cartridge"));
    else if (!info || cart.name[0] == '\0')
        std::snprintf(detail, sizeof detail, "%s", tr("No save data"));
    else if (cart.id[0] != '\0')
        std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", cart.name, cart.id);
    else
        std::snprintf(detail, sizeof detail, "%s", cart.name);
    elided_text(t.text_dim, detail, v, 128);

    ImGui::SetCursorPos(ImVec2(x1, origin.y + 48.0f));
    if (ui_button(tr(has_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(u, 28.0f)))
        ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path != nullptr) launcher_model_set_tpak_rom(m, port, path);
                     });
    if (!has_rom) {
        ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122.0f));
        // Moving the cursor alone does not enlarge the container. This empty item makes its height
        // reach below the picture.
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 80.0f));
    // has_rom was read before the click, so the save section below is still drawn in this frame
    // and disappears in the next.
    if (ui_button(tr("Remove"), ImVec2(u, 26.0f))) {
        launcher_model_clear_tpak(m, port);
        // The pak stays plugged in, empty.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122.0f));
    ui_text_colored(t.text_dim, tr("Battery save"));
    const char* save = m->settings.pak_save_path[port];
    // An empty path stands for the default save, which is why "Use default" below sends "".
    elided_text(t.text, save[0] != '\0' ? file_part(save) : tr("Default (runtime chooses)"), d, 160);
    const float bw = (d - t.item_gap) * 0.5f;
    if (ui_button(tr("Browse save..."), ImVec2(bw, 26.0f)))
        ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                     [m, port](const char* path) {
                         if (path != nullptr) launcher_model_set_tpak_save(m, port, path);
                     });
    ImGui::SameLine(0.0f, t.item_gap);
    if (ui_button(tr("Use default"), ImVec2(bw, 26.0f))) launcher_model_set_tpak_save(m, port, "");
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* theme) {
    const int ports = launcher_model_pak_ports(m);
    int shown[4];
    int count = 0;
    // Gathers the ports to draw first, since the column count depends on how many there are. It
    // stops at four, the size of shown.
    for (int port = 0; port < ports && count < 4; ++port)
        if (kPakKinds[pak_kind(m, port)].body != nullptr) shown[count++] = port;
    if (count == 0) return;
    const float g = theme->panel_gap;
    const float w_all = ImGui::GetContentRegionAvail().x;
    // As many columns as fit at 300 pixels each, but no more than there are cards. With 940 pixels
    // and a gap of 20, 960 / 320 gives 3; two cards reduce that to 2, each 460 wide. The early
    // return above ensures count >= 1, which std::clamp needs for its bounds.
    const int c = std::clamp(static_cast<int>(std::floor((w_all + g) / (300.0f + g))), 1, count);
    float w = (w_all - static_cast<float>(c - 1) * g) / static_cast<float>(c);
    if (w < 1.0f) w = w_all;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Card numbers divisible by c start a new row. With two columns, cards 0 and 1 share a
            // row and card 2 opens the next.
            if (i % c == 0)
                ImGui::Dummy(ImVec2(0.0f, g));
            else
                ImGui::SameLine(0.0f, g);
        }
        draw_pak_card(m, *theme, shown[i], w);
    }
    ui_probe_item(2, "tpak", true);
}
