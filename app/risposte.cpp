/*
 * Turns the records answered to the page into JSON objects, one `to_json` overload per record,
 * which nlohmann finds by argument type. Nesting works by itself: `lista` and `opz` build a `Json`
 * from each inner value, and that calls the inner record's own overload. Keys keep a steady shape:
 * an absent optional is written as null and an empty vector as [], with `occupata` the one key
 * that is left out when unset. The key strings are the contract with the reader and are
 * independent of the C++ field names. Nothing here checks or recomputes the values; they are
 * written as the records hold them.
 */
#include "app/risposte.h"

#include <cmath>

namespace ql::app {

namespace {

// None becomes JSON null, so the key using it stays in the object. A value that is present but
// empty or zero is still written as itself.
template <class T>
Json opz(const std::optional<T>& v) {
  if (!v) return nullptr;
  // Parentheses, not braces: with nlohmann, `Json{x}` may wrap the value in an array of one
  // element.
  return Json(*v);
}

// Keeps positions: {A, none, B} becomes [A, null, B], so an index in the array is the same index
// in the vector. Skipping the empty elements would shift those after them.
template <class T>
Json lista_opz(const std::vector<std::optional<T>>& v) {
  Json a = Json::array();
  for (const auto& e : v) a.push_back(opz(e));
  return a;
}

// An empty vector must still be written as [], never as null.
template <class T>
Json lista(const std::vector<T>& v) {
  // A default `Json` is null and turns into an array only at its first `push_back`, so the array
  // is created explicitly before the loop.
  Json a = Json::array();
  for (const auto& e : v) a.push_back(Json(e));
  return a;
}

// Either null or exactly two booleans in the order of the C++ array. Absent is thus distinct from
// [false, false].
Json arp_di(const std::optional<std::array<bool, 2>>& arp) {
  if (!arp) return nullptr;
  return Json::array({(*arp)[0], (*arp)[1]});
}

}  // namespace

// JSON has no NaN or infinity. Both become null here, in the value itself and not just when it is
// written out, so the reader must accept null wherever this is used; 2.5 stays 2.5.
Json numero_f64(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

void to_json(Json& j, const Tag& r) {
  // Each inner pair begins with a string, which is what makes nlohmann read the outer braces as an
  // object rather than an array. The assignment replaces whatever `j` held before.
  j = Json{{"bit", r.bit}, {"id", r.id}, {"etichetta", r.etichetta}, {"tipo", r.tipo}};
}

void to_json(Json& j, const StrumentoTrovato& r) {
  j = Json{{"porta", r.porta},
           {"serie", r.serie},
           {"nome", r.nome},
           {"versione_firmware", opz(r.versione_firmware)},
           {"versione_chiesta", r.versione_chiesta}};
  // Added after the object is built so that the key is missing when unset. A reader has to test
  // for the key here, whereas `versione_firmware` is always there and may be null.
  if (r.occupata) j["occupata"] = *r.occupata;
}

void to_json(Json& j, const Avanzamento& r) {
  j = Json{{"fatte", r.fatte}, {"totali", r.totali}, {"fase", r.fase}};
}

void to_json(Json& j, const Riga& r) {
  // Three outcomes must stay distinct: null when there is no `tags_dopo`, [] when there is one
  // with no tags, and the list otherwise. Starting from null covers the first.
  Json tags_dopo = nullptr;
  if (r.tags_dopo) tags_dopo = lista(*r.tags_dopo);
  // The `_dopo` values are written beside the current ones, not merged into them; each is null on
  // its own when absent, so one row may carry a new name and a null `voicing_dopo`.
  j = Json{{"slot", r.slot},
           {"etichetta", r.etichetta},
           {"nome", r.nome},
           {"voicing", opz(r.voicing)},
           {"arp", arp_di(r.arp)},
           {"tags", lista(r.tags)},
           {"bit", lista(r.bit)},
           {"vuoto", r.vuoto},
           {"contatore", r.contatore},
           {"impronta", r.impronta},
           {"stato", r.stato},
           {"nome_dopo", opz(r.nome_dopo)},
           {"tags_dopo", tags_dopo},
           {"voicing_dopo", opz(r.voicing_dopo)},
           {"arp_dopo", arp_di(r.arp_dopo)},
           {"in_dubbio", r.in_dubbio}};
}

// The same seven keys appear for each reading: the two lists are [] when empty, and the four
// optional values are null when absent, independently of one another.
void to_json(Json& j, const Lettura& r) {
  j = Json{{"righe", lista(r.righe)},
           {"letto", r.letto},
           {"fotografia", opz(r.fotografia)},
           {"ultima_danneggiata", opz(r.ultima_danneggiata)},
           {"copia_non_tenuta", opz(r.copia_non_tenuta)},
           {"interrotta", opz(r.interrotta)},
           {"giornali_non_creduti", lista(r.giornali_non_creduti)}};
}

void to_json(Json& j, const GiornaleNonCreduto& r) {
  j = Json{{"giornale", r.giornale}, {"perche", r.perche}, {"in_dubbio", lista(r.in_dubbio)}};
}

void to_json(Json& j, const Sottocartella& r) {
  j = Json{{"nome", r.nome}, {"percorso", r.percorso}, {"quanti", r.quanti}};
}

// `slot` may be null, so a reader cannot rely on it to identify the entry; `file` is always
// written.
void to_json(Json& j, const Rinominato& r) {
  j = Json{{"slot", opz(r.slot)},
           {"file", r.file},
           {"prima", r.prima},
           {"dopo", r.dopo},
           {"accorciato", r.accorciato}};
}

void to_json(Json& j, const Scartato& r) {
  // The last branch has no test of its own: anything other than `Cartella` and `NonProgramma` is
  // written as "non_preso". A new enumerator needs its own branch here, or it will be reported
  // under that text.
  const char* tipo = r.tipo == TipoScartato::Cartella       ? "cartella"
                     : r.tipo == TipoScartato::NonProgramma ? "non_programma"
                                                            : "non_preso";
  j = Json{{"nome", r.nome}, {"motivo", r.motivo}, {"tipo", tipo}};
}

// The `_in_tutto` values are copied from the record, not counted from the arrays written beside
// them, so a reader should not assume they equal the array lengths.
void to_json(Json& j, const ElencoCartella& r) {
  j = Json{{"cartella", r.cartella},
           {"righe", lista(r.righe)},
           {"saltati", r.saltati},
           {"scartati", lista(r.scartati)},
           {"copiati", r.copiati},
           {"rinominati", lista(r.rinominati)},
           {"cartelle", lista(r.cartelle)},
           {"su", opz(r.su)},
           {"briciole", lista(r.briciole)},
           {"righe_in_tutto", r.righe_in_tutto},
           {"elenco", r.elenco},
           {"rinominati_in_tutto", r.rinominati_in_tutto}};
}

// `secondi_lettura` goes through `numero_f64` and may therefore reach the page as null.
void to_json(Json& j, const Limiti& r) {
  j = Json{{"versione", r.versione},
           {"posizioni", r.posizioni},
           {"massimo", r.massimo},
           {"massimo_fisico", r.massimo_fisico},
           {"secondi_lettura", numero_f64(r.secondi_lettura)},
           {"tetto_selezione", r.tetto_selezione},
           {"firmware_minimo", r.firmware_minimo},
           {"gestore_file", r.gestore_file},
           {"menu_prende_i_tasti", r.menu_prende_i_tasti}};
}

void to_json(Json& j, const SchedaBuild& r) {
  j = Json{{"nome", r.nome},
           {"copyright", r.copyright},
           {"versione", r.versione},
           {"canale", r.canale},
           {"firmware_minimo", r.firmware_minimo},
           {"posizioni", r.posizioni},
           {"libreria", r.libreria},
           {"cartella", r.cartella},
           {"trivo", opz(r.trivo)}};
}

// `secondi` is null when not finite, while `undo` and `rifai` are null when absent; the lists and
// the other values are written directly.
void to_json(Json& j, const Bilancio& r) {
  j = Json{{"identici", r.identici},
           {"da_scrivere", r.da_scrivere},
           {"sostituzioni", r.sostituzioni},
           {"solo_metadati", r.solo_metadati},
           {"secondi", numero_f64(r.secondi)},
           {"coperti", lista(r.coperti)},
           {"undo", opz(r.undo)},
           {"rifai", opz(r.rifai)}};
}

// The three optional keys are present for each copy, so a reader tests them against null and not
// for existence.
void to_json(Json& j, const Copia& r) {
  j = Json{{"id", r.id},
           {"quando", r.quando},
           {"posizioni", r.posizioni},
           {"diversi", r.diversi},
           {"dalla_precedente", opz(r.dalla_precedente)},
           {"quali", lista(r.quali)},
           {"strumento_noto", r.strumento_noto},
           {"verificate", r.verificate},
           {"ereditata_da", opz(r.ereditata_da)},
           {"danneggiata", opz(r.danneggiata)},
           {"gia_tenuta", r.gia_tenuta}};
}

void to_json(Json& j, const CopiaDanneggiata& r) {
  j = Json{{"id", r.id}, {"quando", r.quando}, {"motivo", r.motivo}};
}

// Here the keys differ from the fields: `copie` is written as `nessuna_caricabile` and `ultima` as
// `ultima_danneggiata`. Renaming a field is harmless to the page, renaming a key is not.
void to_json(Json& j, const NessunaCaricabile& r) {
  j = Json{{"nessuna_caricabile", r.copie}, {"ultima_danneggiata", r.ultima}};
}

void to_json(Json& j, const DifferenzaCopia& r) {
  j = Json{{"slot", r.slot}, {"prima", r.prima}, {"dopo", r.dopo}, {"cosa", r.cosa}};
}

void to_json(Json& j, const DettaglioCopia& r) {
  j = Json{
      {"quando", r.quando}, {"righe", lista(r.righe)}, {"contro_strumento", r.contro_strumento}};
}

void to_json(Json& j, const Esportazione& r) {
  j = Json{{"cartella", r.cartella}, {"scritti", r.scritti}, {"saltati", r.saltati}};
}

void to_json(Json& j, const ProgrammaMancante& r) {
  j = Json{{"etichetta", r.etichetta}, {"nome", r.nome}, {"torna", r.torna}};
}

// The four lists are arrays even when empty, so the reader can loop over them without a null test.
// Whoever fills the record must keep them consistent with the values beside them, since no
// comparison is made here.
void to_json(Json& j, const ScritturaInterrotta& r) {
  j = Json{{"quando", r.quando},
           {"confermate", r.confermate},
           {"in_dubbio", lista(r.in_dubbio)},
           {"da_rifare", r.da_rifare},
           {"backup", r.backup},
           {"pianificate", r.pianificate},
           {"quando_backup", r.quando_backup},
           {"da_continuare", r.da_continuare},
           {"giornale", r.giornale},
           {"stessa_esecuzione", r.stessa_esecuzione},
           {"continua", lista(r.continua)},
           {"altre", lista(r.altre)},
           {"mancanti", lista(r.mancanti)}};
}

void to_json(Json& j, const PianoSync& r) {
  // `copia_slot` tells null (no list given) from [] (a list with nothing in it). Both branches of
  // its conditional are spelled as `Json` so that they share one type.
  j = Json{{"da_scrivere", r.da_scrivere},
           {"sostituzioni", r.sostituzioni},
           {"solo_metadati", r.solo_metadati},
           {"identici", r.identici},
           {"coperti", lista(r.coperti)},
           {"secondi_scrittura", numero_f64(r.secondi_scrittura)},
           {"secondi_backup", numero_f64(r.secondi_backup)},
           {"copia_slot", r.copia_slot ? Json(lista(*r.copia_slot)) : Json(nullptr)},
           {"copia_in_dubbio", lista(r.copia_in_dubbio)},
           {"cartella", r.cartella},
           {"interrotta", opz(r.interrotta)},
           {"scheda", r.scheda},
           {"nome_scheda", r.nome_scheda},
           {"altra_scheda", opz(r.altra_scheda)},
           {"impronta", r.impronta}};
}

// `backup_prima` and `quando_backup_prima` become null separately; whoever fills the record has to
// set or leave out both together if the reader is to see them as a pair.
void to_json(Json& j, const EsitoSync& r) {
  j = Json{{"scritte", r.scritte},
           {"gia_identiche", r.gia_identiche},
           {"backup", r.backup},
           {"quando_backup", r.quando_backup},
           {"backup_prima", opz(r.backup_prima)},
           {"quando_backup_prima", opz(r.quando_backup_prima)},
           {"gia_tenuta", r.gia_tenuta},
           {"cambiate_da_altri", lista(r.cambiate_da_altri)},
           {"righe", lista(r.righe)}};
}

void to_json(Json& j, const VoceVista& r) {
  j = Json{{"slot", opz(r.slot)},
           {"programma", r.programma},
           {"nome", r.nome},
           {"etichetta", r.etichetta},
           {"orfana", r.orfana}};
}

// `voci` and `vuote` keep their empty places as null, so the length of `voci` includes the gaps:
// {A, none} has length 2. `quante` is copied as the record gives it, not taken from that length.
void to_json(Json& j, const ListaVista& r) {
  j = Json{{"numero", r.numero},
           {"nome", r.nome},
           {"voci", lista_opz(r.voci)},
           {"quante", r.quante},
           {"prima_libera", opz(r.prima_libera)},
           {"capienza", r.capienza},
           {"vuote", lista_opz(r.vuote)}};
}

void to_json(Json& j, const VoceRiparata& r) {
  j = Json{{"etichetta", r.etichetta}, {"nome", r.nome}};
}

void to_json(Json& j, const ListeFuori& r) {
  j = Json{{"liste", lista(r.liste)}, {"mai_lette", r.mai_lette}, {"riparate", lista(r.riparate)}};
}

void to_json(Json& j, const VoceCambiata& r) {
  j = Json{{"slot", r.slot}, {"etichetta", r.etichetta},   {"prima", r.prima},
           {"dopo", r.dopo}, {"nome_prima", r.nome_prima}, {"nome_dopo", r.nome_dopo}};
}

// `nome_cambia` is copied, not worked out by comparing `nome_prima` with `nome_dopo`, so the code
// filling the record must set all three in agreement.
void to_json(Json& j, const ListaCambiata& r) {
  j = Json{{"numero", r.numero},
           {"nome_prima", r.nome_prima},
           {"nome_dopo", r.nome_dopo},
           {"nome_cambia", r.nome_cambia},
           {"voci", lista(r.voci)},
           {"svuotate", r.svuotate},
           {"dal_pannello", lista(r.dal_pannello)}};
}

void to_json(Json& j, const ListaFerma& r) {
  j = Json{{"numero", r.numero}, {"nome", r.nome}, {"perche", lista(r.perche)}};
}

// `impronta` and `impronta_piano` are two separate values under similar keys; swapping them would
// still compile and give a well-formed answer.
void to_json(Json& j, const PianoListe& r) {
  j = Json{{"impronta", r.impronta},
           {"cambi", lista(r.cambi)},
           {"invariate", r.invariate},
           {"ferme", lista(r.ferme)},
           {"toccate_dal_pannello", r.toccate_dal_pannello},
           {"impronta_piano", r.impronta_piano}};
}

void to_json(Json& j, const ListeScritte& r) {
  j = Json{{"liste_scritte", r.liste_scritte},
           {"voci_scritte", r.voci_scritte},
           {"nomi_scritti", r.nomi_scritti},
           {"ferme", lista(r.ferme)},
           {"non_confermate", opz(r.non_confermate)}};
}

void to_json(Json& j, const PortaAggiornamento& r) {
  j = Json{{"porta", r.porta}, {"e_la_mia", r.e_la_mia}, {"serie_corta", opz(r.serie_corta)}};
}

// `bootloader` and `ultima_installata` are null when absent, whatever `collegato` says; no key
// depends on another here.
void to_json(Json& j, const SituazioneFirmware& r) {
  j = Json{{"collegato", r.collegato},
           {"bootloader", opz(r.bootloader)},
           {"trivo_presente", r.trivo_presente},
           {"ultima_installata", opz(r.ultima_installata)}};
}

void to_json(Json& j, const AvanzamentoFirmware& r) {
  j = Json{{"percento", r.percento}, {"secondi", r.secondi}};
}

// `avviso` gives null when absent, since a default `Json` is null, the same result as `opz`.
// `secondi_stimati` may be null too, when it is not finite.
void to_json(Json& j, const FirmwareScaricato& r) {
  j = Json{{"versione", r.versione},
           {"percorso", r.percorso},
           {"byte", r.byte},
           {"record", r.record},
           {"blocchi", r.blocchi},
           {"secondi_stimati", numero_f64(r.secondi_stimati)},
           {"primo_indirizzo", r.primo_indirizzo},
           {"ultimo_indirizzo", r.ultimo_indirizzo},
           {"bootloader_intatto_kb", r.bootloader_intatto_kb},
           {"avviso", r.avviso ? Json(*r.avviso) : Json()}};
}

void to_json(Json& j, const ProgrammaCambiato& r) {
  j = Json{{"slot", r.slot}, {"nome", r.nome}, {"cosa", r.cosa}};
}

// `curve_uguali` is null when the record holds no value, which a reader must keep apart from a
// value that is present and false.
void to_json(Json& j, const EsitoVerifica& r) {
  j = Json{{"identici", r.identici},
           {"diversi", r.diversi},
           {"cambiati", lista(r.cambiati)},
           {"voci_sistemate", r.voci_sistemate},
           {"curve_uguali", opz(r.curve_uguali)}};
}

}  // namespace ql::app
