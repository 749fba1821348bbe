#include "firmware/installa.h"

#include <cmath>
#include <exception>
#include <filesystem>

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

// True when `immagine` is a file directly inside `cartella`, links resolved.
bool dentro(const fs::path& immagine, const fs::path& cartella) {
  std::error_code ec;
  const fs::path file = fs::canonical(immagine, ec);
  if (ec || !fs::is_regular_file(file, ec)) return false;
  const fs::path dove = fs::canonical(cartella, ec);
  return !ec && file.parent_path() == dove;
}

// The image must be the one downloaded and checked for this unit, and the
// board waiting in update mode must be this unit.
Result<void, std::string> controlla_destinazione(app::Stato& stato,
                                                 const sessions::Servizi& servizi,
                                                 const fs::path& percorso,
                                                 const std::string& byte) {
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  if (!dentro(percorso, library::percorso_unita(*unita) / kCartellaFirmware)) {
    return fail(
        std::string("Only an image downloaded for this unit, in its firmware folder, can be "
                    "installed.") +
        kNienteInviato);
  }
  auto attesa = servizi.ambiente->disco->leggi(file_impronta(percorso));
  if (!attesa.ok() || *attesa != library::impronta_esadecimale(library::impronta_di(byte))) {
    return fail(
        std::string("This image is not the one that was downloaded and checked. Download it "
                    "again.") +
        kNienteInviato);
  }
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
  auto byte = servizi.ambiente->disco->leggi(percorso);
  if (!byte.ok()) return fail("The image could not be read: " + byte.error().text());
  std::uint64_t blocchi = 0;
  {
    const core::ByteView vista(reinterpret_cast<const std::uint8_t*>(byte->data()), byte->size());
    auto immagine = core::parse_firmware_file(vista);
    if (!immagine.ok()) return fail("this file is not a valid update: " + immagine.error().text());
    blocchi = immagine->pieces;
  }
  if (auto ok = controlla_destinazione(stato, servizi, percorso, *byte); !ok.ok()) {
    return fail(ok.error());
  }
  byte->clear();
  byte->shrink_to_fit();

  const auto limite = limite_dato.value_or(
      std::chrono::ceil<std::chrono::milliseconds>(limite_installazione(blocchi)));
  std::uint32_t ultimo_percento = 0;
  try {
    trivo::DestinoAvanzamento destino = trivo::destino_firmware(app, &ultimo_percento);
    QL_TRY(trivo::aggiorna_firmware(tool->string(), percorso, limite, &destino));
  } catch (const std::exception& e) {
    return fail(std::string("The installation ended without a result: ") + e.what());
  }
  return ultimo_percento;
}

}  // namespace ql::firmware
