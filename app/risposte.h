// The answer records of the page's commands and the payloads of the events
// `avanzamento` and `firmware_avanzamento`, with their JSON form.
//
// Rules every record follows: one JSON object; fields in the order declared
// here, under the keys named after the members; every field always present;
// an absent optional value (std::optional) is written as null; an f64 that is
// not finite is written as null; arrays keep their order; compact JSON.
// The bodies that fill the records live in their own subsystems; this file
// only fixes the form. Convert with `nlohmann::ordered_json j = record;`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ql::app {

using Json = nlohmann::ordered_json;

// Library view --------------------------------------------------------------

struct Tag {
  uint8_t bit = 0;
  std::string id;
  std::string etichetta;
  std::string tipo;
};

struct StrumentoTrovato {
  std::string porta;
  std::string serie;
  std::string nome;
  std::optional<std::string> versione_firmware;
  bool versione_chiesta = false;
  // Only when the caller asked whether another program holds the port.
  std::optional<bool> occupata;
};

struct Avanzamento {
  uint32_t fatte = 0;
  uint32_t totali = 0;
  // "read", "backup", "write", "verifica"; of file work: "import", "export"
  // and "folder"
  std::string fase;
};

struct Riga {
  uint16_t slot = 0;
  std::string etichetta;
  std::string nome;
  std::optional<std::string> voicing;
  std::optional<std::array<bool, 2>> arp;  // [Part A, Part B]
  std::vector<std::string> tags;
  std::vector<uint8_t> bit;
  bool vuoto = false;
  std::string contatore;
  std::string impronta;
  std::string stato;
  std::optional<std::string> nome_dopo;
  std::optional<std::vector<std::string>> tags_dopo;
  // The pending Program's voicing and arpeggiator, set only when the sound
  // changes ("suono", "nuovo"): a row shows one Program per column group.
  // Null there means the pending Program holds no valid value.
  std::optional<std::string> voicing_dopo;
  std::optional<std::array<bool, 2>> arp_dopo;
  // A write since the rows' snapshot sent this slot and never read it
  // back: it may hold the Program shown or the one sent.
  bool in_dubbio = false;
};

// A backup that could not be loaded: its name, its date as the backups
// list shows it, and why.
struct CopiaDanneggiata {
  std::string id;
  std::string quando;
  std::string motivo;
};

// carica_cache when the unit has backups and none of them could be loaded:
// how many there are, and the newest with why it could not be.
struct NessunaCaricabile {
  uint64_t copie = 0;
  CopiaDanneggiata ultima;
};

// A Program of the backup taken before a write cut short that no slot of
// the instrument as known holds for certain now: its slot in that backup
// ("P003") and its name.
struct ProgrammaMancante {
  std::string etichetta;
  std::string nome;
  // The pending changes put it back on a slot: writing them (or Carry on,
  // which writes them) brings it back, with no backup restored.
  bool torna = false;
};

// A write cut short, in the three counts every line about it uses:
// reached (read back), in doubt (sent, never read back), not sent.
struct ScritturaInterrotta {
  std::string quando;
  // Slots it wrote and read back.
  uint64_t confermate = 0;
  std::vector<uint16_t> in_dubbio;
  // Slots of its plan not read back: in doubt, and never sent.
  uint64_t da_rifare = 0;
  std::string backup;
  // The slots that write was to write.
  uint64_t pianificate = 0;
  // The backup as the backups list names it.
  std::string quando_backup;
  // Some of the slots it had still to do are pending changes now, so a
  // write now carries it on (`continua` is not empty).
  bool da_continuare = false;
  // Its journal's file name, which closing its record names.
  std::string giornale;
  // That write ran in this run of the program.
  bool stessa_esecuzione = false;
  // Of the current plan: the slots that write had still to do (in doubt or
  // never sent), and the other pending changes.
  std::vector<uint16_t> continua;
  std::vector<uint16_t> altre;
  // Programs of the backup before that write, at the slots it was to write
  // (all slots when its journal does not list them), that no slot holds
  // for certain now; in slot order, empty Programs left out.
  std::vector<ProgrammaMancante> mancanti;
};

// A write journal the instrument as known could not vouch for, wholly or
// in part: its file name, why (another instrument's, or its first line that
// does not count), and the slots it leaves in doubt.
struct GiornaleNonCreduto {
  std::string giornale;
  std::string perche;
  std::vector<uint16_t> in_dubbio;
};

struct Lettura {
  std::vector<Riga> righe;
  int64_t letto = 0;
  std::optional<std::string> fotografia;
  // carica_cache: the newest backup, when it could not be loaded and an
  // older one was; always null for a reading.
  std::optional<CopiaDanneggiata> ultima_danneggiata;
  // A reading that no backup holds: why none was kept; always null for
  // carica_cache, and while `fotografia` names one.
  std::optional<std::string> copia_non_tenuta;
  // The rows' board's last write, when it was cut short.
  std::optional<ScritturaInterrotta> interrotta;
  // carica_cache: the journals since the backup shown that count only in
  // part or not at all; always empty for a reading.
  std::vector<GiornaleNonCreduto> giornali_non_creduti;
};

struct Sottocartella {
  std::string nome;
  std::string percorso;
  uint64_t quanti = 0;
};

struct Rinominato {
  std::optional<uint16_t> slot;
  std::string file;
  std::string prima;
  std::string dopo;
  bool accorciato = false;
};

// What kind of refusal a dropped path met, as the page tells them apart:
// a folder; a file that does not read as a Program (not a .quiverel file,
// unreadable, not valid); a Program that could not be taken in (its copy
// failed, the pane had no number left for it).
enum class TipoScartato { Cartella, NonProgramma, NonPreso };

// A dropped path that was not taken in: its file name, why, and the kind
// of refusal.
struct Scartato {
  std::string nome;
  std::string motivo;
  TipoScartato tipo = TipoScartato::NonProgramma;
};

// `scartati` is filled by a drop alone, one for each of `saltati`; a
// folder's listing counts what it skipped and names none. `copiati`: the
// dropped files whose copy now stands in Imports (a drop of files already
// in the working folder takes them where they lie); 0 for a listing.
// `righe` holds the first `kRighePerPezzo` rows of the `righe_in_tutto`
// the listing has; the page asks for the rest in pieces of as many
// (`righe_cartella`, naming `elenco`), so that no one answer holds the
// window for long. `rinominati` comes the same way: its first
// `kRighePerPezzo` of `rinominati_in_tutto`, the rest from
// `rinominati_cartella`.
struct ElencoCartella {
  std::string cartella;
  std::vector<Riga> righe;
  uint64_t saltati = 0;
  std::vector<Scartato> scartati;
  uint64_t copiati = 0;
  std::vector<Rinominato> rinominati;
  std::vector<Sottocartella> cartelle;
  std::optional<std::string> su;
  std::vector<std::string> briciole;
  uint64_t righe_in_tutto = 0;
  uint64_t elenco = 0;
  uint64_t rinominati_in_tutto = 0;
};

inline constexpr std::size_t kRighePerPezzo = 1000;

struct Limiti {
  std::string versione;
  uint16_t posizioni = 0;
  std::string massimo;
  std::string massimo_fisico;
  double secondi_lettura = 0;
  uint16_t tetto_selezione = 0;
  std::string firmware_minimo;
  std::string gestore_file;
  bool menu_prende_i_tasti = false;
};

struct SchedaBuild {
  std::string nome;
  std::string copyright;
  std::string versione;
  std::string canale;
  std::string firmware_minimo;
  std::string posizioni;
  std::string libreria;
  std::string cartella;
  std::optional<std::string> trivo;
};

struct Bilancio {
  uint64_t identici = 0;
  uint64_t da_scrivere = 0;
  uint64_t sostituzioni = 0;
  uint64_t solo_metadati = 0;
  double secondi = 0;
  std::vector<std::string> coperti;
  std::optional<std::string> undo;
  std::optional<std::string> rifai;
};

// Backups and export ---------------------------------------------------------

struct Copia {
  std::string id;
  std::string quando;
  uint64_t posizioni = 0;
  uint64_t diversi = 0;
  std::optional<uint64_t> dalla_precedente;
  std::vector<uint16_t> quali;
  bool strumento_noto = false;
  uint64_t verificate = 0;
  std::optional<std::string> ereditata_da;
  // Why its file cannot be read: such a backup is listed but not loaded.
  std::optional<std::string> danneggiata;
  // Back Up Now found the instrument as this earlier backup holds it, and
  // kept no new one.
  bool gia_tenuta = false;
};

struct DifferenzaCopia {
  uint16_t slot = 0;
  std::string prima;
  std::string dopo;
  std::string cosa;
};

struct DettaglioCopia {
  std::string quando;
  std::vector<DifferenzaCopia> righe;
  bool contro_strumento = false;
};

struct Esportazione {
  std::string cartella;
  uint64_t scritti = 0;
  uint64_t saltati = 0;
};

// Write ----------------------------------------------------------------------

struct PianoSync {
  uint64_t da_scrivere = 0;
  uint64_t sostituzioni = 0;
  uint64_t solo_metadati = 0;
  uint64_t identici = 0;
  std::vector<std::string> coperti;
  double secondi_scrittura = 0;
  double secondi_backup = 0;
  // The safety copy the write takes: none when it reads the whole
  // instrument, else the slots it reads (those in doubt, then the plan's),
  // `copia_in_dubbio` being the ones in doubt the plan does not name.
  std::optional<std::vector<uint16_t>> copia_slot;
  std::vector<uint16_t> copia_in_dubbio;
  std::string cartella;
  std::optional<ScritturaInterrotta> interrotta;
  // The board whose Programs the rows are (its USB serial and its name in
  // the list of instruments), and the refusal the write would meet while
  // another board is on the cable.
  std::string scheda;
  std::string nome_scheda;
  std::optional<std::string> altra_scheda;
  // The plan's fingerprint: the write carries it and runs only this plan.
  std::string impronta;
};

struct EsitoSync {
  uint64_t scritte = 0;
  uint64_t gia_identiche = 0;
  std::string backup;
  // The backup as the backups list names it.
  std::string quando_backup;
  // When this run carried on a write cut short: the backup taken before
  // that write, as id and as the backups list names it.
  std::optional<std::string> backup_prima;
  std::optional<std::string> quando_backup_prima;
  // The safety copy found the instrument as `backup` already held it, an
  // older backup, and kept no new one.
  bool gia_tenuta = false;
  std::vector<uint16_t> cambiate_da_altri;
  std::vector<Riga> righe;
};

// Set Lists ------------------------------------------------------------------

struct VoceVista {
  std::optional<uint16_t> slot;
  std::string programma;
  std::string nome;
  std::string etichetta;
  bool orfana = false;
};

struct ListaVista {
  uint8_t numero = 0;
  std::string nome;
  std::vector<std::optional<VoceVista>> voci;  // nullopt: an empty position
  uint64_t quante = 0;
  std::optional<uint64_t> prima_libera;
  uint64_t capienza = 0;
  // Per position: for an empty one, the slot the instrument still holds
  // there when that is not the unset value and holds no sound a write
  // would put in its place (an empty slot); null otherwise.
  std::vector<std::optional<uint16_t>> vuote;
};

struct VoceRiparata {
  std::string etichetta;
  std::string nome;
};

struct ListeFuori {
  std::vector<ListaVista> liste;
  bool mai_lette = false;
  std::vector<VoceRiparata> riparate;
};

struct VoceCambiata {
  uint64_t slot = 0;
  std::string etichetta;
  uint16_t prima = 0;
  uint16_t dopo = 0;
  std::string nome_prima;
  std::string nome_dopo;
};

struct ListaCambiata {
  uint8_t numero = 0;
  std::string nome_prima;
  std::string nome_dopo;
  bool nome_cambia = false;
  std::vector<VoceCambiata> voci;
  uint64_t svuotate = 0;
  // What changed on the instrument since its lists were last read or
  // written, and the write would cover: position labels, "name" for the
  // list's name, or the list's own label when which positions is not known.
  std::vector<std::string> dal_pannello;
};

struct ListaFerma {
  uint8_t numero = 0;
  std::string nome;
  std::vector<std::string> perche;
};

struct PianoListe {
  std::string impronta;
  std::vector<ListaCambiata> cambi;
  uint64_t invariate = 0;
  std::vector<ListaFerma> ferme;
  bool toccate_dal_pannello = false;
  // The fingerprint of what the write would do: the instrument's lists,
  // the library's and the numbers planned for each. A write re-plans and
  // refuses when it differs.
  std::string impronta_piano;
};

struct ListeScritte {
  uint64_t liste_scritte = 0;
  uint64_t voci_scritte = 0;
  uint64_t nomi_scritti = 0;
  std::vector<uint8_t> ferme;
  // The lists were sent but could not be read back: why; null when every
  // list came back as sent.
  std::optional<std::string> non_confermate;
};

// Firmware -------------------------------------------------------------------

struct PortaAggiornamento {
  std::string porta;
  bool e_la_mia = false;
  std::optional<std::string> serie_corta;
};

struct SituazioneFirmware {
  bool collegato = false;
  std::optional<PortaAggiornamento> bootloader;
  bool trivo_presente = false;
  std::optional<std::string> ultima_installata;
};

struct AvanzamentoFirmware {
  uint32_t percento = 0;
  uint64_t secondi = 0;
};

struct FirmwareScaricato {
  std::string versione;
  std::string percorso;
  uint64_t byte = 0;
  uint64_t record = 0;
  uint64_t blocchi = 0;
  double secondi_stimati = 0;
  std::string primo_indirizzo;
  std::string ultimo_indirizzo;
  uint32_t bootloader_intatto_kb = 0;
  // Saved whole, but something after that failed (the folder's flush).
  std::optional<std::string> avviso;
};

struct ProgrammaCambiato {
  std::string slot;  // three digits
  std::string nome;
  std::string cosa;
};

struct EsitoVerifica {
  uint64_t identici = 0;
  uint64_t diversi = 0;
  std::vector<ProgrammaCambiato> cambiati;
  uint64_t voci_sistemate = 0;
  std::optional<bool> curve_uguali;
};

// JSON forms (nlohmann's to_json hook; vectors of records convert too).
void to_json(Json& j, const Tag& r);
void to_json(Json& j, const StrumentoTrovato& r);
void to_json(Json& j, const Avanzamento& r);
void to_json(Json& j, const Riga& r);
void to_json(Json& j, const Lettura& r);
void to_json(Json& j, const GiornaleNonCreduto& r);
void to_json(Json& j, const Sottocartella& r);
void to_json(Json& j, const Rinominato& r);
void to_json(Json& j, const Scartato& r);
void to_json(Json& j, const ElencoCartella& r);
void to_json(Json& j, const Limiti& r);
void to_json(Json& j, const SchedaBuild& r);
void to_json(Json& j, const Bilancio& r);
void to_json(Json& j, const Copia& r);
void to_json(Json& j, const CopiaDanneggiata& r);
void to_json(Json& j, const NessunaCaricabile& r);
void to_json(Json& j, const DifferenzaCopia& r);
void to_json(Json& j, const DettaglioCopia& r);
void to_json(Json& j, const Esportazione& r);
void to_json(Json& j, const ProgrammaMancante& r);
void to_json(Json& j, const ScritturaInterrotta& r);
void to_json(Json& j, const PianoSync& r);
void to_json(Json& j, const EsitoSync& r);
void to_json(Json& j, const VoceVista& r);
void to_json(Json& j, const ListaVista& r);
void to_json(Json& j, const VoceRiparata& r);
void to_json(Json& j, const ListeFuori& r);
void to_json(Json& j, const VoceCambiata& r);
void to_json(Json& j, const ListaCambiata& r);
void to_json(Json& j, const ListaFerma& r);
void to_json(Json& j, const PianoListe& r);
void to_json(Json& j, const ListeScritte& r);
void to_json(Json& j, const PortaAggiornamento& r);
void to_json(Json& j, const SituazioneFirmware& r);
void to_json(Json& j, const AvanzamentoFirmware& r);
void to_json(Json& j, const FirmwareScaricato& r);
void to_json(Json& j, const ProgrammaCambiato& r);
void to_json(Json& j, const EsitoVerifica& r);

// An f64 as the records write it: null when not finite.
Json numero_f64(double v);

}  // namespace ql::app
