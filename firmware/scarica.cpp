#include "firmware/scarica.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/firmware_file.h"
#include "core/text.h"
#include "firmware/catalogo.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "platform/https/https_client.h"
#include "sessions/unita.h"

namespace ql::firmware {
namespace {

constexpr std::size_t kInizioImpronta = 16;

constexpr platform::DownloadName kListaFirmware{
    "the firmware list answered ",
    "The firmware list could not be reached: ", "the list is too long"};
constexpr platform::DownloadName kImmagine{"the download answered ",
                                           "It could not be downloaded: "};

// The entry of a catalogue that is JSON and has the shape of one, but whose
// entry could not be read: which one (counted from 1), how many there are,
// the version it names when it names one as text, and why. None when the
// text is not such a catalogue (an error page, a list cut off) or every
// entry reads on its own (what is wrong lies between them).
struct VoceGuasta {
  std::size_t posizione = 0;
  std::size_t totale = 0;
  std::string versione;
  std::string perche;
};

std::optional<VoceGuasta> voce_guasta(std::string_view testo) {
  const nlohmann::json j = nlohmann::json::parse(testo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto elenco = j.find("firmware");
  if (elenco == j.end() || !elenco->is_array()) return std::nullopt;
  for (std::size_t k = 0; k < elenco->size(); ++k) {
    const nlohmann::json& voce = (*elenco)[k];
    auto letta = voce_firmware_da_valore(voce);
    if (letta.ok()) continue;
    VoceGuasta g{k + 1, elenco->size(), "", letta.error()};
    if (voce.is_object()) {
      if (auto v = voce.find("versione"); v != voce.end() && v->is_string())
        g.versione = v->get<std::string>();
    }
    return g;
  }
  return std::nullopt;
}

std::string testo_voce_guasta(const VoceGuasta& g) {
  std::string chi = "entry " + std::to_string(g.posizione) + " of " + std::to_string(g.totale);
  if (!g.versione.empty()) chi += " (version " + g.versione + ")";
  return "the firmware list is not readable: its " + chi + " is wrong (" + g.perche +
         "). No version is offered until the list is mended, so that none is installed from a "
         "list that is not as published.";
}

std::string inizio(std::string_view testo) {
  return std::string(testo.substr(0, std::min(testo.size(), kInizioImpronta)));
}

// The image and its fingerprint are two files and no one rename replaces
// both. Both are first written whole under temporary names; then the image
// is renamed into place, then the fingerprint. Until the image's rename
// every failure leaves the earlier pair as it was. A stop between the two
// renames leaves the new image beside the earlier fingerprint, which the
// installation refuses until the download is made again; the fingerprint
// in place always belongs to an image that passed every check, so it never
// vouches for bytes that did not.
library::RisultatoIo<void> salva_con_impronta(const library::Ambiente& ambiente,
                                              const library::Percorso& percorso,
                                              std::string_view byte, std::string_view impronta) {
  // Two downloads of the same file in this process take turns.
  std::error_code ec;
  library::Percorso chiave = std::filesystem::absolute(percorso, ec);
  if (ec) chiave = percorso;
  library::BloccoBersagli::Guardia turno(*ambiente.blocchi, chiave.lexically_normal().native());

  library::Disco& disco = *ambiente.disco;
  const library::Percorso cartella = percorso.parent_path();
  const std::string nome = percorso.filename().native();
  const std::string pid = std::to_string(ambiente.pid);
  // Named as the atomic writer names its own, and made as it makes them:
  // only where nothing stands. Neither ends in ".sha256", so neither is
  // ever taken for a fingerprint.
  const library::Percorso file_dell_impronta = file_impronta(percorso);
  auto impronta_nuova = library::scrivi_in_nome_libero(
      disco, cartella / ("." + nome + kEstensioneImpronta + "." + pid + ".tmp"), impronta);
  if (!impronta_nuova.ok()) return fail(impronta_nuova.error());
  auto immagine_nuova =
      library::scrivi_in_nome_libero(disco, cartella / ("." + nome + "." + pid + ".tmp"), byte);
  if (!immagine_nuova.ok()) {
    // That failure is what the user is told; what is left is only ours.
    (void)disco.rimuovi_file(*impronta_nuova);
    return fail(immagine_nuova.error());
  }
  if (auto r = disco.rinomina(*immagine_nuova, percorso); !r.ok()) {
    (void)disco.rimuovi_file(*immagine_nuova);
    (void)disco.rimuovi_file(*impronta_nuova);
    return r;
  }
  if (auto r = disco.rinomina(*impronta_nuova, file_dell_impronta); !r.ok()) {
    (void)disco.rimuovi_file(*impronta_nuova);
    return r;
  }
  return {};
}

}  // namespace

bool nome_file_semplice(std::string_view nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  if (nome.ends_with(kEstensioneImpronta)) return false;
  return std::all_of(nome.begin(), nome.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::filesystem::path file_impronta(const std::filesystem::path& immagine) {
  std::filesystem::path p = immagine;
  p += kEstensioneImpronta;
  return p;
}

Result<std::vector<VoceFirmware>, std::string> firmware_disponibili(
    const library::Ambiente& ambiente, std::chrono::milliseconds limite) {
  platform::HttpsRequest richiesta;
  richiesta.url = indirizzo_catalogo_firmware(ambiente);
  richiesta.timeout = limite;
  richiesta.body_limit = kMassimoCatalogo;
  auto risposta = platform::https_send(richiesta);
  if (!risposta.ok())
    return fail(platform::download_failure_text(kListaFirmware, risposta.error(), limite));
  if (!platform::status_succeeded(risposta->status)) {
    return fail(platform::refused_status_text(kListaFirmware, risposta->status));
  }
  const std::string testo = risposta->text();
  auto catalogo = decodifica_catalogo_firmware(testo);
  if (!catalogo.ok()) {
    if (auto g = voce_guasta(testo)) return fail(testo_voce_guasta(*g));
    return fail("the firmware list is not readable (" + catalogo.error() +
                "). The server answered " + std::to_string(testo.size()) +
                " bytes that are not a catalogue \xE2\x80\x94 most likely an error page.");
  }
  return std::move(catalogo->firmware);
}

Result<app::FirmwareScaricato, std::string> firmware_scarica(const library::Ambiente& ambiente,
                                                             const VoceFirmware& voce,
                                                             const std::string& cartella) {
  // The name lands in a path: anything but one plain name could write
  // outside the firmware folder.
  if (!nome_file_semplice(voce.file)) {
    return fail("the list names the image \"" + voce.file +
                "\", which is not a plain file name. Nothing was downloaded.");
  }
  platform::HttpsRequest richiesta;
  richiesta.url = voce.url;
  richiesta.timeout = kLimiteImmagine;
  const bool come_dice_la_lista = voce.byte <= kMassimoImmagine;
  richiesta.body_limit = come_dice_la_lista ? voce.byte : kMassimoImmagine;
  const std::string fermato = "The download of firmware " + voce.versione;
  const platform::DownloadName immagine_scaricata{
      kImmagine.refused, kImmagine.not_arrived,
      come_dice_la_lista ? "the image is longer than the list says"
                         : "the image is longer than any firmware image",
      fermato};
  auto risposta = platform::https_send(richiesta);
  if (!risposta.ok()) {
    return fail(
        platform::download_failure_text(immagine_scaricata, risposta.error(), richiesta.timeout));
  }
  if (!platform::status_succeeded(risposta->status)) {
    return fail(platform::refused_status_text(immagine_scaricata, risposta->status));
  }
  const std::string& byte = risposta->body;

  if (byte.size() != voce.byte) {
    return fail("it arrived " + std::to_string(byte.size()) + " bytes long, the list says " +
                std::to_string(voce.byte) + ". Stopped here.");
  }
  const std::string impronta = library::impronta_esadecimale(library::impronta_di(byte));
  if (impronta != voce.sha256) {
    return fail("the fingerprint does not match. Expected " + inizio(voce.sha256) +
                "\xE2\x80\xA6, got " + inizio(impronta) +
                "\xE2\x80\xA6. Either the download is damaged or the file is not the one that was "
                "published.");
  }
  const core::ByteView vista(reinterpret_cast<const std::uint8_t*>(byte.data()), byte.size());
  auto immagine = core::parse_firmware_file(vista);
  if (!immagine.ok()) return fail("this file is not a valid update: " + immagine.error().text());
  if (immagine->records.size() != voce.record || immagine->pieces != voce.blocchi) {
    return fail("the file does not match what the list says about it (" +
                std::to_string(immagine->records.size()) + " records and " +
                std::to_string(immagine->pieces) + " blocks, the list says " +
                std::to_string(voce.record) + " and " + std::to_string(voce.blocchi) +
                "). I stopped here.");
  }

  const library::Percorso cartella_immagini = library::Percorso(cartella) / kCartellaFirmware;
  if (auto fatta = ambiente.disco->crea_cartelle(cartella_immagini); !fatta.ok()) {
    return fail(fatta.error().text());
  }
  const library::Percorso percorso = cartella_immagini / voce.file;
  if (auto scritto = salva_con_impronta(ambiente, percorso, byte, impronta); !scritto.ok()) {
    return fail(scritto.error().text());
  }

  app::FirmwareScaricato r;
  // Both files are whole under their names: the download succeeded, and
  // only how soon the names reach the disk is in doubt.
  if (auto forzata = ambiente.disco->forza_cartella(cartella_immagini); !forzata.ok()) {
    r.avviso = "The image is saved, but the folder " + library::testo_percorso(cartella_immagini) +
               " could not be flushed to disk (" + forzata.error().text() +
               "). Should the computer stop before it writes it by itself, download the image "
               "again.";
  }
  r.versione = voce.versione;
  r.percorso = library::testo_percorso(percorso);
  r.byte = byte.size();
  r.record = immagine->records.size();
  r.blocchi = immagine->pieces;
  r.secondi_stimati = static_cast<double>(immagine->pieces) * kSecondiPerBlocco;
  r.primo_indirizzo = core::hex_address(immagine->lowest_address);
  r.ultimo_indirizzo = core::hex_address(immagine->highest_end);
  r.bootloader_intatto_kb = (immagine->lowest_address - kInizioFlash) / 1024;
  return r;
}

Result<std::string, std::string> cartella_firmware(app::Stato& stato,
                                                   const sessions::Servizi& servizi) {
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  return library::testo_percorso(library::percorso_unita(*unita));
}

}  // namespace ql::firmware
