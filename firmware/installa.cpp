#include "firmware/installa.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/firmware_file.h"
#include "device/finder.h"
#include "firmware/scarica.h"
#include "library/oggetti.h"
#include "sessions/unita.h"
#include "trivo/per_app.h"
#include "trivo/verbi.h"

namespace ql::firmware {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNienteInviato = " Nothing was sent to the instrument.";

// The image to install, as the checks found it.
struct ImmagineScelta {
  fs::path percorso;  // links resolved: what was checked is what TRIVO reads
  std::uint64_t blocchi = 0;
};

std::string non_letta(const std::string& perche) {
  return "The image could not be read: " + perche;
}

std::string troppo_grande() {
  return non_letta("it is larger than any firmware image can be (at most " +
                   std::to_string(kMassimoImmagine) + " bytes).");
}

// The fingerprint beside the file itself: a link there is refused, not
// followed, and nothing but a plain file of a fingerprint's length is read.
bool impronta_confermata(library::Disco& disco, const fs::path& file, const std::string& byte) {
  const std::string impronta = library::impronta_esadecimale(library::impronta_di(byte));
  auto attesa = disco.leggi_file(file_impronta(file), impronta.size());
  return attesa.ok() && *attesa == impronta;
}

// The image must be a file of this unit's firmware folder, no larger than
// any image can be, and the one downloaded and checked there: its SHA-256
// equals the fingerprint written beside it. The folder is checked on the
// path with its links resolved; the file is then opened once, without
// following a link in its place, and its kind and size are those of that
// descriptor, so whatever is put there after the check (a fifo, a device, a
// huge file) is refused rather than read, and never more than one byte past
// the largest image is read.
Result<ImmagineScelta, std::string> immagine_da_installare(app::Stato& stato,
                                                           const sessions::Servizi& servizi,
                                                           const std::string& percorso) {
  if (percorso.find('\0') != std::string::npos) {
    return fail(non_letta("its path holds a NUL character, which no file name can hold."));
  }
  std::error_code ec;
  const fs::path file = fs::canonical(percorso, ec);
  if (ec) return fail(non_letta(library::errore_io(ec.value()).text()));
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  const fs::path cartella = fs::canonical(library::percorso_unita(*unita) / kCartellaFirmware, ec);
  const bool nella_cartella = !ec && file.parent_path() == cartella;
  if (!nella_cartella) {
    return fail(
        std::string("Only an image downloaded for this unit, in its firmware folder, can be "
                    "installed.") +
        kNienteInviato);
  }

  library::Disco& disco = *servizi.ambiente->disco;
  auto byte = disco.leggi_file(file, kMassimoImmagine);
  if (!byte.ok()) {
    if (byte.error().codice == EFBIG) return fail(troppo_grande());
    return fail(non_letta(byte.error().text()));
  }

  ImmagineScelta scelta{file, 0};
  {
    const core::ByteView vista(reinterpret_cast<const std::uint8_t*>(byte->data()), byte->size());
    auto immagine = core::parse_firmware_file(vista);
    if (!immagine.ok()) return fail("this file is not a valid update: " + immagine.error().text());
    scelta.blocchi = immagine->pieces;
  }
  if (!impronta_confermata(disco, file, *byte)) {
    return fail(
        std::string("This image is not the one that was downloaded and checked. Download it "
                    "again.") +
        kNienteInviato);
  }
  return scelta;
}

// The board waiting in update mode must be this unit, alone.
Result<void, std::string> controlla_porta(app::Stato& stato, const sessions::Servizi& servizi) {
  auto porte = device::list_update_ports(servizi.porte);
  if (!porte.ok()) return fail(porte.error().text());
  if (porte->size() != 1) {
    return fail("There is not exactly one Quiverel in update mode (" +
                std::to_string(porte->size()) + " found)." + kNienteInviato);
  }
  if (!device::uid_matches_serial(*stato.uid_scheda.blocca(), porte->front())) {
    return fail(std::string("The Quiverel in update mode is not the unit in use.") +
                kNienteInviato);
  }
  return {};
}

}  // namespace

Result<std::uint64_t, std::string> firmware_immagine(app::Stato& stato,
                                                     const sessions::Servizi& servizi,
                                                     const std::string& percorso) {
  auto immagine = immagine_da_installare(stato, servizi, percorso);
  if (!immagine.ok()) return fail(immagine.error());
  return immagine->blocchi;
}

std::chrono::nanoseconds limite_installazione(std::uint64_t blocchi) {
  const double stima = static_cast<double>(blocchi) * kSecondiPerBlocco;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(kMarginePerInstallare) +
         std::chrono::nanoseconds(
             static_cast<std::int64_t>(std::llround(stima * kFattoreStima * 1e9)));
}

Result<std::uint32_t, std::string> firmware_spedisci(
    app::Applicazione& app, app::Stato& stato, const sessions::Servizi& servizi,
    const std::string& percorso, std::optional<std::chrono::milliseconds> limite_dato) {
  auto tool = trivo::trova_trivo(app);
  if (!tool) return fail(std::string("Cannot find TRIVO, the tool that installs the firmware."));
  auto immagine = immagine_da_installare(stato, servizi, percorso);
  if (!immagine.ok()) return fail(immagine.error());
  if (auto ok = controlla_porta(stato, servizi); !ok.ok()) return fail(ok.error());

  const auto limite = limite_dato.value_or(
      std::chrono::ceil<std::chrono::milliseconds>(limite_installazione(immagine->blocchi)));
  std::uint32_t ultimo_percento = 0;
  try {
    trivo::DestinoAvanzamento destino = trivo::destino_firmware(app, &ultimo_percento);
    QL_TRY(trivo::aggiorna_firmware(tool->string(), immagine->percorso.string(), limite, &destino));
  } catch (const std::exception& e) {
    return fail(std::string("The installation ended without a result: ") + e.what());
  }
  return ultimo_percento;
}

}  // namespace ql::firmware
