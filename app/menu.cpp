/*
 * Builds the menu bar as a tree of plain values, passes clicked ids on to the page, and keeps the
 * Undo and Redo items in step with their descriptions. The ids written in the tree are the
 * contract: `inoltra_menu` sends them unchanged, so renaming one also changes what the page
 * receives. The two live items are reached through locked pointers that may still be null, in
 * which case an update does nothing.
 */
#include "app/menu.h"

namespace ql::app {

namespace {

using platform::shell::VoceModello;

// Entries start enabled and without children; one that must start otherwise is changed afterwards,
// as `costruisci_menu` does for Undo and Redo.
VoceModello voce(const char* id, const char* testo, const char* acceleratore = "") {
  return VoceModello{VoceModello::Tipo::Voce, id, testo, acceleratore, true, {}};
}

VoceModello separatore() {
  return VoceModello{VoceModello::Tipo::Separatore, "", "", "", true, {}};
}

// A submenu's children may themselves be submenus: Backups sits inside Instrument this way.
VoceModello sottomenu(const char* testo, std::vector<VoceModello> figli) {
  return VoceModello{VoceModello::Tipo::Sottomenu, "", testo, "", true, std::move(figli)};
}

}  // namespace

std::vector<VoceModello> costruisci_menu() {
  // Disabled before the tree is built, because the braces below copy `undo` and `rifai`; a later
  // change to these locals would not reach the menu.
  VoceModello undo = voce(kIdUndo, "Undo", "CmdOrCtrl+Z");
  undo.abilitata = false;
  VoceModello rifai = voce(kIdRifai, "Redo", "CmdOrCtrl+Shift+Z");
  rifai.abilitata = false;
  return {
      sottomenu("File", {voce("apri_cartella", "Open Folder…", "CmdOrCtrl+O"), separatore(),
                         voce("esporta", "Export All Programs…"),
                         voce("esporta_scelti", "Export Selected Programs…", "CmdOrCtrl+E"),
                         separatore(), voce("apri_export", "Show Exports Folder")}),
      sottomenu("Edit", {undo, rifai, separatore(), voce("rinomina", "Rename", "Enter"),
                         voce("tag", "Tags…", "CmdOrCtrl+T"),
                         voce("sposta", "Move to Slot…", "CmdOrCtrl+M"), separatore(),
                         voce("scarta", "Discard My Changes"), separatore(),
                         voce("seleziona_tutto", "Select All", "CmdOrCtrl+A"),
                         voce("trova", "Find…", "CmdOrCtrl+F")}),
      sottomenu("Instrument", {voce("leggi", "Read from Quiverel", "CmdOrCtrl+R"),
                               voce("sync", "Write to Quiverel…", "CmdOrCtrl+S"), separatore(),
                               sottomenu("Backups", {voce("backup", "Back Up Now"),
                                                     voce("ripristina", "Restore from a Backup…")}),
                               separatore(), voce("firmware", "Firmware Update…")}),
      sottomenu("View", {voce("vista_libreria", "Library", "CmdOrCtrl+1"),
                         voce("vista_liste", "Set Lists", "CmdOrCtrl+2"), separatore(),
                         voce("colonne_default", "Reset Column Widths")}),
      sottomenu("Help",
                {voce("manuale", "Quiverel Manual"), voce("aggiornamenti", "Check for Updates…"),
                 separatore(), voce("info", "About Quiverel Librarian")}),
  };
}

// Building the JSON value from the string does the quoting and escaping. The id is not checked
// against the model.
void inoltra_menu(Applicazione& app, const std::string& id) {
  app.emetti("menu", nlohmann::ordered_json(id));
}

namespace {

// The lock is held from the null test to the last setter, so text and enabled state change
// together. A description that is present but empty still enables the item, since only its
// presence is tested. The `std::string(base)` is needed because two C strings cannot be joined
// with `+`.
void imposta(Bloccato<ElementoMenu*>& b, const char* base, const std::optional<std::string>& d) {
  auto g = b.blocca();
  ElementoMenu* v = *g;
  if (v == nullptr) return;
  v->imposta_testo(d ? std::string(base) + " — " + *d : std::string(base));
  v->imposta_abilitata(d.has_value());
}

}  // namespace

// The two items are independent: a null Undo pointer does not stop Redo from being set.
void aggiorna_undo(Bloccato<ElementoMenu*>& voce, Bloccato<ElementoMenu*>& voce_rifai,
                   const std::optional<std::string>& descrizione,
                   const std::optional<std::string>& rifai) {
  imposta(voce, "Undo", descrizione);
  imposta(voce_rifai, "Redo", rifai);
}

}  // namespace ql::app
