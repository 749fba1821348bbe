/*
 * Checks the menu bar's model, the event a click sends, and the command that relabels Undo and
 * Redo. The model is a tree, which conta flattens into lines so that one comparison covers order,
 * nesting, labels, shortcuts and enabled state. The click test needs only an ApplicazioneProva to
 * record the event, while the aggiorna_undo tests go through ProvaComandi and then read its two
 * menu items.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include "app/comandi_app.h"
#include "app/test/prova_comandi.h"

namespace ql::app {
namespace {

using platform::shell::VoceModello;

// Walks the tree depth first, adding to the caller's counters and list without resetting them, so
// they must start at zero and empty. An item becomes "id|text|accelerator|on" or "off", a
// separator "-". A submenu is not counted as an item; it is written as "[" plus its title, then
// its children, then "]", so an item moved into or out of a submenu changes the list.
void conta(const std::vector<VoceModello>& voci, int& elementi, int& separatori,
           std::vector<std::string>& ordine) {
  for (const auto& v : voci) {
    switch (v.tipo) {
      case VoceModello::Tipo::Voce:
        ++elementi;
        ordine.push_back(v.id + "|" + v.testo + "|" + v.acceleratore + "|" +
                         (v.abilitata ? "on" : "off"));
        break;
      case VoceModello::Tipo::Separatore:
        ++separatori;
        ordine.push_back("-");
        break;
      case VoceModello::Tipo::Sottomenu:
        ordine.push_back("[" + v.testo);
        conta(v.figli, elementi, separatori, ordine);
        ordine.push_back("]");
        break;
    }
  }
}

TEST(Menu, ModelMatchesTheBar) {
  auto barra = costruisci_menu();
  int elementi = 0, separatori = 0;
  std::vector<std::string> ordine;
  conta(barra, elementi, separatori, ordine);
  EXPECT_EQ(elementi, 23);
  EXPECT_EQ(separatori, 9);
  // Undo and Redo are the only entries that start disabled, as there is no step to take back or
  // repeat yet.
  const std::vector<std::string> atteso = {
      "[File",
      "apri_cartella|Open Folder…|CmdOrCtrl+O|on",
      "-",
      "esporta|Export All Programs…||on",
      "esporta_scelti|Export Selected Programs…|CmdOrCtrl+E|on",
      "-",
      "apri_export|Show Exports Folder||on",
      "]",
      "[Edit",
      "undo|Undo|CmdOrCtrl+Z|off",
      "rifai|Redo|CmdOrCtrl+Shift+Z|off",
      "-",
      "rinomina|Rename|Enter|on",
      "tag|Tags…|CmdOrCtrl+T|on",
      "sposta|Move to Slot…|CmdOrCtrl+M|on",
      "-",
      "scarta|Discard My Changes||on",
      "-",
      "seleziona_tutto|Select All|CmdOrCtrl+A|on",
      "trova|Find…|CmdOrCtrl+F|on",
      "]",
      "[Instrument",
      "leggi|Read from Quiverel|CmdOrCtrl+R|on",
      "sync|Write to Quiverel…|CmdOrCtrl+S|on",
      "-",
      "[Backups",
      "backup|Back Up Now||on",
      "ripristina|Restore from a Backup…||on",
      "]",
      "-",
      "firmware|Firmware Update…||on",
      "]",
      "[View",
      "vista_libreria|Library|CmdOrCtrl+1|on",
      "vista_liste|Set Lists|CmdOrCtrl+2|on",
      "-",
      "colonne_default|Reset Column Widths||on",
      "]",
      "[Help",
      "manuale|Quiverel Manual||on",
      "aggiornamenti|Check for Updates…||on",
      "-",
      "info|About Quiverel Librarian||on",
      "]",
  };
  EXPECT_EQ(ordine, atteso);
}

TEST(Menu, ClickIsForwardedAsEventWithTheId) {
  ApplicazioneProva app;
  inoltra_menu(app, "backup");
  auto e = app.eventi();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].first, "menu");
  // The payload is the bare id as a JSON string, hence the quotes in the dumped text.
  EXPECT_EQ(e[0].second.dump(), "\"backup\"");
}

TEST(Menu, AggiornaUndoThroughTheCommandLayer) {
  struct Caso {
    nlohmann::json args;
    const char* undo;
    bool undo_on;
    const char* rifai;
    bool rifai_on;
  };
  // A description enables its item and is appended to the label; null or an absent key disables it
  // and restores the bare label. The rows share one ProvaComandi, so the last row also shows that
  // the "a" and "b" set just before are cleared.
  const Caso casi[] = {
      {{{"descrizione", "rename P003"}, {"rifai", nullptr}},
       "Undo — rename P003",
       true,
       "Redo",
       false},
      {{{"descrizione", nullptr}, {"rifai", "move P001"}}, "Undo", false, "Redo — move P001", true},
      {{{"descrizione", "a"}, {"rifai", "b"}}, "Undo — a", true, "Redo — b", true},
      {nlohmann::json::object(), "Undo", false, "Redo", false},
  };
  ProvaComandi p;
  registra_comandi_app(p.tabella(), {});
  for (const auto& c : casi) {
    auto r = p.chiama("aggiorna_undo", c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(p.voce_undo().testo(), c.undo);
    EXPECT_EQ(p.voce_undo().abilitata(), c.undo_on);
    EXPECT_EQ(p.voce_rifai().testo(), c.rifai);
    EXPECT_EQ(p.voce_rifai().abilitata(), c.rifai_on);
  }
}

TEST(Menu, AggiornaUndoRefusesAWrongKindAndChangesNothing) {
  ProvaComandi p;
  registra_comandi_app(p.tabella(), {});
  ASSERT_TRUE(p.chiama("aggiorna_undo", nlohmann::json{{"descrizione", "x"}}).ok());
  // The first argument is valid and the second is not. Both must be decoded before either item is
  // touched, or Undo would already read "Undo — y" when the error is returned.
  auto r = p.chiama("aggiorna_undo", nlohmann::json{{"descrizione", "y"}, {"rifai", 3}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid args `rifai` for command `aggiorna_undo`: ", 0), 0u);
  EXPECT_EQ(p.voce_undo().testo(), "Undo — x");
}

}  // namespace
}  // namespace ql::app
