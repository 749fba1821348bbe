/*
 * Decides whether a plug-in command the page names may run, and words the refusals. The shell
 * first asks whether the name has the plug-in prefix, since the program's own commands skip this
 * check, then looks the rest up in a fixed table. What the table lacks is refused. The refusal
 * texts pass the name through one shortening step, because it comes from the page. Nothing here
 * keeps state between calls.
 */
#include "platform/shell/permessi.h"

#include <array>

namespace ql::platform::shell {

namespace {

// Resolved default permission sets; the last app entry is the query of the
// shell's own version.
constexpr std::string_view kConcessi[] = {
    "app|bundle_type",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|version",
    "app|shell_version",
    "dialog|open",
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    "image|from_bytes",
    "image|from_path",
    "image|new",
    "image|rgba",
    "image|size",
    "menu|append",
    "menu|create_default",
    "menu|get",
    "menu|insert",
    "menu|is_checked",
    "menu|is_enabled",
    "menu|items",
    "menu|new",
    "menu|popup",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_as_app_menu",
    "menu|set_as_help_menu_for_nsapp",
    "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp",
    "menu|set_checked",
    "menu|set_enabled",
    "menu|set_icon",
    "menu|set_text",
    "menu|text",
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_directory",
    "resources|close",
    "tray|get_by_id",
    "tray|new",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_as_template",
    "tray|set_icon_with_as_template",
    "tray|set_menu",
    "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    "webview|get_all_webviews",
    "webview|internal_toggle_devtools",
    "webview|webview_position",
    "webview|webview_size",
    "window|activity_name",
    "window|available_monitors",
    "window|current_monitor",
    "window|cursor_position",
    "window|get_all_windows",
    "window|inner_position",
    "window|inner_size",
    "window|internal_toggle_maximize",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|monitor_from_point",
    "window|outer_position",
    "window|outer_size",
    "window|primary_monitor",
    "window|scale_factor",
    "window|scene_identifier",
    "window|theme",
    "window|title",
};
// Pins the table's size: granting or dropping a command does not build until this number changes
// too.
static_assert(std::size(kConcessi) == 93);  // the 97 of the set, less the updater's 4

}  // namespace

bool e_comando_plugin(std::string_view nome) {
  // substr clamps its count, so a name shorter than the prefix compares unequal and does not
  // throw.
  return nome.substr(0, kPrefissoPlugin.size()) == kPrefissoPlugin;
}

// Matches whole names, case included: "plugin:dialog|open" leaves "dialog|open", which is listed,
// while "plugin:dialog|save" is refused. A name without the prefix is refused too, so callers sort
// those out first.
Permesso permesso(std::string_view nome) {
  if (!e_comando_plugin(nome)) return Permesso::Rifiutato;
  auto resto = nome.substr(kPrefissoPlugin.size());
  for (auto c : kConcessi) {
    if (resto == c) return Permesso::Ammesso;
  }
  return Permesso::Rifiutato;
}

std::string nome_nel_rifiuto(std::string_view nome) {
  std::size_t caratteri = 0;
  for (std::size_t i = 0; i < nome.size(); ++i) {
    // A character begins at every byte that does not continue a sequence.
    if ((static_cast<unsigned char>(nome[i]) & 0xC0) == 0x80) continue;
    // Tested before counting, so a name of exactly 100 characters comes back whole and only the
    // start of a 101st cuts it. With 101 two-byte letters, i is 200 here: the first 200 bytes stay
    // and no letter is split.
    if (caratteri == kNomeNelRifiuto) return std::string(nome.substr(0, i)) + "\xE2\x80\xA6";
    ++caratteri;
  }
  return std::string(nome);
}

std::string testo_rifiuto_acl(std::string_view nome) {
  return "Command " + nome_nel_rifiuto(nome) + " not allowed by ACL";
}

std::string testo_comando_sconosciuto(std::string_view nome) {
  return "Command " + nome_nel_rifiuto(nome) + " not found";
}

// For commands that pass the permission check but have no handler: "plugin:app|version" is
// granted, yet ends here.
std::string testo_non_supportato(std::string_view nome) {
  return "Command " + nome_nel_rifiuto(nome) + " is not supported on this platform";
}

}  // namespace ql::platform::shell
