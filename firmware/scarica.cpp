#include "firmware/scarica.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/firmware_file.h"
#include "core/text.h"
#include "library/oggetti.h"
#include "library/scrivi_atomico.h"
#include "library/testo.h"
#include "platform/https/https_client.h"
#include "sessions/unita.h"

namespace ql::firmware {
namespace {

constexpr std::size_t kInizioImpronta = 16;

bool successo(int status) { return status >= 200 && status <= 299; }

std::string inizio(std::string_view testo) {
  return std::string(testo.substr(0, std::min(testo.size(), kInizioImpronta)));
}

}  // namespace

bool nome_file_semplice(std::string_view nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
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
  auto risposta = platform::https_send(richiesta);
  if (!risposta.ok()) {
    return fail("The firmware list could not be reached: " + risposta.error().text());
  }
  if (!successo(risposta->status)) {
    return fail("the firmware list answered " + platform::status_text(risposta->status));
  }
  const std::string testo = risposta->text();
  auto catalogo = decodifica_catalogo_firmware(testo);
  if (!catalogo.ok()) {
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
  richiesta.body_limit = std::min<std::uint64_t>(voce.byte, kMassimoImmagine);
  auto risposta = platform::https_send(richiesta);
  if (!risposta.ok()) return fail("It could not be downloaded: " + risposta.error().text());
  if (!successo(risposta->status)) {
    return fail("the download answered " + platform::status_text(risposta->status));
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
  if (auto scritto = library::scrivi_atomico(ambiente, percorso, byte); !scritto.ok()) {
    return fail(scritto.error().text());
  }
  if (auto scritto = library::scrivi_atomico(ambiente, file_impronta(percorso), impronta);
      !scritto.ok()) {
    return fail(scritto.error().text());
  }

  app::FirmwareScaricato r;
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
