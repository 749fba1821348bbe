// The commands of firmware update and calibration, registered into the
// command table: programma_cambia, programma_corrente,
// firmware_chiedi_versione, firmware_disponibili, firmware_scarica,
// cartella_firmware, firmware_situazione, firmware_riconnetti,
// firmware_annota, firmware_spedisci, firmware_verifica, firmware_liste and
// leggi_curve.
//
// cartella_firmware, firmware_situazione, firmware_riconnetti and
// firmware_annota run on the main thread; the others are async. The program
// registers with the system's services; tests hand in a temporary library,
// their own port listing and shorter limits.
#pragma once

#include <chrono>
#include <optional>

#include "app/comandi.h"
#include "firmware/programma.h"
#include "firmware/scarica.h"
#include "firmware/verifica.h"
#include "sessions/servizi.h"

namespace ql::firmware {

struct Dipendenze {
  sessions::Servizi servizi = sessions::servizi_di_sistema();
  std::chrono::milliseconds limite_verbo = trivo::kLimiteVerboBreve;
  std::chrono::milliseconds limite_sorveglianza = trivo::kSorveglianzaBreve;
  LimitiListe limiti_liste;
  std::chrono::milliseconds limite_catalogo = kLimiteCatalogo;
  // None: the installation's limit grows with the image.
  std::optional<std::chrono::milliseconds> limite_installazione;
};

void registra_comandi(app::TabellaComandi& tabella, Dipendenze dip = {});

}  // namespace ql::firmware
