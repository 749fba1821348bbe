/*
 * Builds the app's answer records in memory, turns each into Json and compares the dumped text or
 * the keys with literals, so key names, key order and the form of missing values are all fixed. An
 * unset optional must appear as null rather than be left out, an empty vector as [] and an empty
 * string as "". The value tests fill in fields first and check the text; one table walks
 * default-built records and checks only their keys. A change to a record's fields or to their
 * order has to be made here too.
 */
#include "app/risposte.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ql::app {
namespace {

TEST(Risposte, EmptyRowKeepsEveryKeyInOrderWithNulls) {
  Riga r;
  r.slot = 7;
  r.etichetta = "P007";
  // Set by hand because the default is false: FullRow below never touches this field and expects
  // "vuoto":false.
  r.vuoto = true;
  r.stato = "identico";
  // Three kinds of nothing appear side by side: nome is a plain string and gives "", voicing and
  // arp are unset and give null, tags and bit are empty vectors and give [].
  EXPECT_EQ(
      Json(r).dump(),
      R"({"slot":7,"etichetta":"P007","nome":"","voicing":null,"arp":null,"tags":[],)"
      R"("bit":[],"vuoto":true,"contatore":"","impronta":"","stato":"identico",)"
      R"("nome_dopo":null,"tags_dopo":null,"voicing_dopo":null,"arp_dopo":null,"in_dubbio":false})");
}

TEST(Risposte, FullRow) {
  Riga r;
  r.slot = 12;
  r.etichetta = "P012";
  r.nome = "Bass";
  r.voicing = "Dual";
  r.arp = std::array<bool, 2>{true, false};
  r.tags = {"bass"};
  r.bit = {3, 40};
  // The counter travels as text, so its leading zeros survive; as a JSON number they would be
  // lost.
  r.contatore = "0000002A";
  r.impronta = "0123456789ab";
  r.stato = "suono";
  r.nome_dopo = "Bass 2";
  // Set but empty, which must stay distinct from unset: here tags_dopo gives [], while in the
  // empty row above the same key gives null.
  r.tags_dopo = std::vector<std::string>{};
  r.voicing_dopo = "Split";
  r.arp_dopo = std::array<bool, 2>{false, true};
  r.in_dubbio = true;
  EXPECT_EQ(Json(r).dump(),
            R"({"slot":12,"etichetta":"P012","nome":"Bass","voicing":"Dual","arp":[true,false],)"
            R"("tags":["bass"],"bit":[3,40],"vuoto":false,"contatore":"0000002A",)"
            R"("impronta":"0123456789ab","stato":"suono","nome_dopo":"Bass 2","tags_dopo":[],)"
            R"("voicing_dopo":"Split","arp_dopo":[false,true],"in_dubbio":true})");
}

TEST(Risposte, NonFiniteNumbersAreNullAndFloatsShortest) {
  Bilancio b;
  // JSON has no spelling for NaN or infinity, so a field holding one has to come out as null for
  // the text to stay parseable.
  b.secondi = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Json(b).dump(),
            R"({"identici":0,"da_scrivere":0,"sostituzioni":0,"solo_metadati":0,"secondi":null,)"
            R"("coperti":[],"undo":null,"rifai":null})");
  Limiti l;
  // Catches a detour through float: 0.1f widened to double would print as 0.10000000149011612.
  l.secondi_lettura = 0.1;
  l.menu_prende_i_tasti = false;
  // The comma closing the searched text matters, since without it a longer number starting with
  // 0.1 would match as well.
  EXPECT_NE(Json(l).dump().find(R"("secondi_lettura":0.1,)"), std::string::npos);
  PianoSync p;
  p.secondi_backup = std::numeric_limits<double>::infinity();
  // Only a stretch of the text is searched, but it runs on through the next keys, so it also fixes
  // what follows secondi_backup and that copia_slot is null by default.
  EXPECT_NE(
      Json(p).dump().find(
          R"("secondi_backup":null,"copia_slot":null,"copia_in_dubbio":[],"cartella":"","interrotta":null,)"),
      std::string::npos);
}

TEST(Risposte, TextEscapesControlCharactersInLowerCaseHex) {
  // The \x01 escape ends at the following backslash; a hex digit right after it would be read as
  // part of the same character.
  Tag t{5, "a\x01\"\\", "é", "x\n"};
  EXPECT_EQ(Json(t).dump(),
            "{\"bit\":5,\"id\":\"a\\u0001\\\"\\\\\",\"etichetta\":\"é\",\"tipo\":\"x\\n\"}");
}

TEST(Risposte, NestedOptionalRecordsAndEmptyPositions) {
  ListaVista l;
  l.numero = 1;
  l.nome = "Live";
  // The first position is empty and must still be written as null: dropping it would move Pad from
  // index 1 to index 0. The second entry exists but has no slot, so the null sits inside its
  // object.
  l.voci = {std::nullopt, VoceVista{std::nullopt, "P003", "Pad", "L1:02", true}};
  l.quante = 1;
  l.capienza = 99;
  l.vuote = {uint16_t{20}, std::nullopt};
  EXPECT_EQ(Json(l).dump(),
            R"({"numero":1,"nome":"Live","voci":[null,{"slot":null,"programma":"P003",)"
            R"("nome":"Pad","etichetta":"L1:02","orfana":true}],"quante":1,"prima_libera":null,)"
            R"("capienza":99,"vuote":[20,null]})");
  SituazioneFirmware s;
  // Once set, the optional record is written as a nested object that keeps all its own keys, so
  // serie_corta still shows up as null within it.
  s.bootloader = PortaAggiornamento{"/dev/ttyACM1", true, std::nullopt};
  EXPECT_EQ(Json(s).dump(),
            R"({"collegato":false,"bootloader":{"porta":"/dev/ttyACM1","e_la_mia":true,)"
            R"("serie_corta":null},"trivo_presente":false,"ultima_installata":null})");
}

// Every record, default-built, has exactly its keys in order; a table so a
// key dropped or reordered in any record shows up here.
TEST(Risposte, KeyOrderOfEveryRecord) {
  // Joins the top-level keys in the order the object yields them, each followed by a comma, which
  // is why the expected strings end in one. A missing, extra or moved key changes the string; keys
  // of nested records are not visited, so those records need their own rows.
  auto chiavi = [](const Json& j) {
    std::string s;
    for (auto it = j.begin(); it != j.end(); ++it) s += it.key() + ",";
    return s;
  };
  struct Caso {
    Json j;
    const char* atteso;
  };
  const Caso casi[] = {
      {Json(StrumentoTrovato{}), "porta,serie,nome,versione_firmware,versione_chiesta,"},
      {Json(Avanzamento{}), "fatte,totali,fase,"},
      {Json(Lettura{}),
       "righe,letto,fotografia,ultima_danneggiata,copia_non_tenuta,interrotta,giornali_non_creduti,"},
      {Json(GiornaleNonCreduto{}), "giornale,perche,in_dubbio,"},
      {Json(CopiaDanneggiata{}), "id,quando,motivo,"},
      {Json(Sottocartella{}), "nome,percorso,quanti,"},
      {Json(Rinominato{}), "slot,file,prima,dopo,accorciato,"},
      {Json(Scartato{}), "nome,motivo,tipo,"},
      {Json(ElencoCartella{}),
       "cartella,righe,saltati,scartati,copiati,rinominati,cartelle,su,briciole,righe_in_tutto,"
       "elenco,rinominati_in_tutto,"},
      {Json(Limiti{}),
       "versione,posizioni,massimo,massimo_fisico,secondi_lettura,tetto_selezione,"
       "firmware_minimo,gestore_file,menu_prende_i_tasti,"},
      {Json(SchedaBuild{}),
       "nome,copyright,versione,canale,firmware_minimo,posizioni,libreria,cartella,trivo,"},
      {Json(Copia{}),
       "id,quando,posizioni,diversi,dalla_precedente,quali,strumento_noto,verificate,"
       "ereditata_da,danneggiata,gia_tenuta,"},
      {Json(DettaglioCopia{}), "quando,righe,contro_strumento,"},
      {Json(DifferenzaCopia{}), "slot,prima,dopo,cosa,"},
      {Json(Esportazione{}), "cartella,scritti,saltati,"},
      {Json(PianoSync{}),
       "da_scrivere,sostituzioni,solo_metadati,identici,coperti,secondi_scrittura,"
       "secondi_backup,copia_slot,copia_in_dubbio,cartella,interrotta,scheda,nome_scheda,"
       "altra_scheda,impronta,"},
      {Json(ScritturaInterrotta{}),
       "quando,confermate,in_dubbio,da_rifare,backup,pianificate,quando_backup,da_continuare,"
       "giornale,stessa_esecuzione,continua,altre,mancanti,"},
      {Json(ProgrammaMancante{}), "etichetta,nome,torna,"},
      {Json(EsitoSync{}),
       "scritte,gia_identiche,backup,quando_backup,backup_prima,quando_backup_prima,gia_tenuta,"
       "cambiate_da_altri,righe,"},
      {Json(ListeFuori{}), "liste,mai_lette,riparate,"},
      {Json(VoceRiparata{}), "etichetta,nome,"},
      {Json(PianoListe{}), "impronta,cambi,invariate,ferme,toccate_dal_pannello,impronta_piano,"},
      {Json(ListaCambiata{}),
       "numero,nome_prima,nome_dopo,nome_cambia,voci,svuotate,dal_pannello,"},
      {Json(VoceCambiata{}), "slot,etichetta,prima,dopo,nome_prima,nome_dopo,"},
      {Json(ListaFerma{}), "numero,nome,perche,"},
      {Json(ListeScritte{}), "liste_scritte,voci_scritte,nomi_scritti,ferme,non_confermate,"},
      {Json(AvanzamentoFirmware{}), "percento,secondi,"},
      {Json(FirmwareScaricato{}),
       "versione,percorso,byte,record,blocchi,secondi_stimati,primo_indirizzo,"
       "ultimo_indirizzo,bootloader_intatto_kb,avviso,"},
      {Json(EsitoVerifica{}), "identici,diversi,cambiati,voci_sistemate,curve_uguali,"},
      {Json(ProgrammaCambiato{}), "slot,nome,cosa,"},
  };
  // Rows carry no record name, so a failure prints the whole JSON to tell which one it was.
  for (const auto& c : casi) EXPECT_EQ(chiavi(c.j), c.atteso) << c.j.dump();
}

TEST(Risposte, ListOfRecordsIsAnArray) {
  std::vector<Copia> copie(2);
  // Only the second copy gets a value; the first stays default-built to show that null and 4 can
  // stand in the same list.
  copie[1].dalla_precedente = 4;
  copie[1].quali = {1, 2};
  Json j = copie;
  ASSERT_TRUE(j.is_array());
  EXPECT_TRUE(j[0]["dalla_precedente"].is_null());
  EXPECT_EQ(j[1]["dalla_precedente"], 4);
  EXPECT_EQ(j[1]["quali"].dump(), "[1,2]");
  // A list without records must be [], not null, so a reader can loop over it without a special
  // case.
  EXPECT_EQ(Json(std::vector<Riga>{}).dump(), "[]");
}

}  // namespace
}  // namespace ql::app
