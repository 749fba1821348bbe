/*
 * Checks the table that registra_corpi fills against lists kept by hand. One test compares each
 * registered name and its kind with the program's command map; the other compares each command's
 * strumento flag with the set of names that must hold the instrument. Both walk the names found in
 * the table, so a new command has to be entered in the map, and in the set too if it holds the
 * instrument, before these tests pass.
 */
#include "main/corpi.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace ql::main {
namespace {

using app::TabellaComandi;
using app::Tipo;

// The program's commands and how each runs; a body registering a name not
// here, or with the other kind, is a mistake the page would pay for.
const std::map<std::string, Tipo>& comandi_del_programma() {
  // Built once, on the first call, and shared by later calls. The reference stays valid until the
  // process ends, so iterators from separate calls belong to the same map and can be compared.
  static const std::map<std::string, Tipo> m = [] {
    std::map<std::string, Tipo> t;
    for (const char* n : {"aggiorna_undo",
                          "annulla",
                          "apri_manuale",
                          "bilancio",
                          "carica_cache",
                          "carica_copia",
                          "cartella_firmware",
                          "cartella_program",
                          "cartella_scegli",
                          "cartella_stato",
                          "cerca",
                          "chiudi_interrotta",
                          "copia_dettaglio",
                          "copie",
                          "elenco",
                          "firmware_annota",
                          "firmware_riconnetti",
                          "firmware_situazione",
                          "imposta_tag",
                          "inserisci",
                          "inserisci_molti",
                          "limiti",
                          "lista_aggiungi",
                          "lista_da_tag",
                          "lista_metti",
                          "lista_muovi",
                          "lista_nome",
                          "lista_togli",
                          "liste_da_scrivere",
                          "liste_leggi",
                          "liste_quante",
                          "metti",
                          "metti_molti",
                          "mostra_nel_finder",
                          "prepara_sync",
                          "quanto_scorre",
                          "ricorda_unita",
                          "rifai",
                          "righe_cartella",
                          "rinomina",
                          "rinomina_cartella",
                          "rinominati_cartella",
                          "scarta",
                          "scheda_build",
                          "sposta",
                          "sposta_molti",
                          "tassonomia",
                          "unita_registra",
                          "unita_stato"}) {
      // Assigning by name means a repeated name adds no entry. A name put in both lists would end
      // up Asincrono, as that loop runs second.
      t[n] = Tipo::Sincrono;
    }
    for (const char* n : {"apri_cartella",
                          "controlla_aggiornamento",
                          "copia_adesso",
                          "esporta",
                          "firmware_chiedi_versione",
                          "firmware_disponibili",
                          "firmware_immagine",
                          "firmware_liste",
                          "firmware_scarica",
                          "firmware_spedisci",
                          "firmware_verifica",
                          "importa_file",
                          "installa_aggiornamento",
                          "invia_curve",
                          "leggi",
                          "leggi_curve",
                          "liste_dallo_strumento",
                          "liste_piano",
                          "liste_scrivi",
                          "pacchi_disponibili",
                          "pacco_scarica",
                          "programma_cambia",
                          "programma_corrente",
                          "sincronizza"}) {
      t[n] = Tipo::Asincrono;
    }
    return t;
  }();
  return m;
}

TEST(Corpi, EveryRegisteredNameIsAProgramCommandOfItsKind) {
  // 49 synchronous and 24 asynchronous names make 73. A name listed twice would leave 72, so this
  // catches a slip in the lists above before they are used; adding a command means raising the
  // number.
  ASSERT_EQ(comandi_del_programma().size(), 73u);
  TabellaComandi t;
  registra_corpi(t);
  for (const auto& nome : t.nomi()) {
    auto it = comandi_del_programma().find(nome);
    // Has to be an ASSERT: the next line reads through the iterator, which must not be the end of
    // the map.
    ASSERT_NE(it, comandi_del_programma().end()) << nome << " is not a program command";
    // trova gives a pointer; the name was just taken from the same table, so it is expected to be
    // there.
    EXPECT_EQ(t.trova(nome)->tipo, it->second) << nome << " registered with the wrong kind";
  }
  // The loop above would pass on an empty table, since it checks only what it finds. These three
  // names must be present, which shows that registration took place.
  for (const char* proprio : {"aggiorna_undo", "liste_quante", "scheda_build"}) {
    EXPECT_NE(t.trova(proprio), nullptr) << proprio;
  }
}

// The commands that talk to the instrument, through the engine's link or
// through TRIVO, and the update installation, which replaces the program
// under them: each holds the instrument for its run. Port listing does not.
TEST(Corpi, EveryCommandThatReachesTheInstrumentHoldsItForItsRun) {
  // Holding the instrument does not depend on the kind: firmware_riconnetti is the one synchronous
  // name here, and the other fourteen are asynchronous.
  const std::set<std::string> dello_strumento = {"copia_adesso",
                                                 "firmware_chiedi_versione",
                                                 "firmware_liste",
                                                 "firmware_riconnetti",
                                                 "firmware_spedisci",
                                                 "firmware_verifica",
                                                 "installa_aggiornamento",
                                                 "leggi",
                                                 "leggi_curve",
                                                 "liste_dallo_strumento",
                                                 "liste_piano",
                                                 "liste_scrivi",
                                                 "programma_cambia",
                                                 "programma_corrente",
                                                 "sincronizza"};
  TabellaComandi t;
  registra_corpi(t);
  for (const auto& nome : t.nomi()) {
    // The comparison works both ways. A listed command without the flag fails, and so does an
    // unlisted one that has it: firmware_disponibili, for example, counts 0 in the set, so its
    // flag must be false.
    EXPECT_EQ(t.trova(nome)->strumento, dello_strumento.count(nome) == 1) << nome;
  }
}

}  // namespace
}  // namespace ql::main
