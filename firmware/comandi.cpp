/*
 * Binds the firmware functions to the command names the application calls them by. Registration
 * runs once through the table; later each handler takes its arguments out of the call, passes them
 * on with the injected state and the captured services, and gives the result to risposta, which
 * makes it JSON or a failure text. The time limits are captured at registration, so changing them
 * afterwards has no effect on commands already in the table.
 */
#include "firmware/comandi.h"

#include "firmware/catalogo.h"
#include "firmware/curve.h"
#include "firmware/installa.h"
#include "firmware/scarica.h"
#include "firmware/situazione.h"

namespace ql::firmware {

namespace {

using app::Argomenti;
using app::Iniettati;
using app::Risposta;
using app::Tipo;
using Json = nlohmann::ordered_json;

// An answer or a failure text, as the command layer wants it.
template <class T>
Risposta risposta(Result<T, std::string> r) {
  // The error text goes out unchanged, so what the firmware functions write is what the caller of
  // the command gets.
  if (!r.ok()) return fail(std::move(r).error());
  return Json(std::move(*r));
}

}  // namespace

void registra_comandi(app::TabellaComandi& t, Dipendenze dip) {
  registra_comandi_programma(
      t, DipendenzeProgramma{dip.servizi.porte, dip.limite_verbo, dip.limite_sorveglianza});
  // Handlers capture a copy of this, because `dip` is gone once registration returns and they run
  // later.
  const sessions::Servizi s = dip.servizi;

  t.aggiungi("firmware_disponibili", Tipo::Asincrono,
             [s, limite = dip.limite_catalogo](Argomenti&, Iniettati&) -> Risposta {
               return risposta(firmware_disponibili(*s.ambiente, limite));
             });
  t.aggiungi("firmware_scarica", Tipo::Asincrono, [s](Argomenti& a, Iniettati&) -> Risposta {
    // The entry goes through the same strict reader as the catalogue, so a `voce` with a missing
    // or repeated field is refused before any download starts.
    ARGOMENTO(voce, a.richiedi_con<VoceFirmware>("voce", voce_firmware_da_valore));
    ARGOMENTO(cartella, a.richiedi<std::string>("cartella"));
    return risposta(firmware_scarica(*s.ambiente, voce, cartella));
  });
  t.aggiungi("cartella_firmware", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return risposta(cartella_firmware(*i.stato, s));
  });
  // It reads the image and its fingerprint, so it keeps the disk off the
  // window's thread.
  t.aggiungi("firmware_immagine", Tipo::Asincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(percorso, a.richiedi<std::string>("percorso"));
    return risposta(firmware_immagine(*i.stato, s, percorso));
  });
  // Synchronous, so the caller's thread is held until it returns; slow work added here belongs in
  // an asynchronous command.
  t.aggiungi("firmware_situazione", Tipo::Sincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return risposta(firmware_situazione(*i.stato, *i.app, s));
  });
  t.aggiungi_strumento("firmware_riconnetti", Tipo::Sincrono,
                       [s](Argomenti&, Iniettati& i) -> Risposta {
                         return risposta(firmware_riconnetti(*i.stato, s));
                       });
  t.aggiungi("firmware_annota", Tipo::Sincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
    ARGOMENTO(versione, a.richiedi<std::string>("versione"));
    ARGOMENTO(sha256, a.richiedi<std::string>("sha256"));
    return risposta(firmware_annota(*i.stato, s, versione, sha256));
  });
  t.aggiungi_strumento(
      "firmware_spedisci", Tipo::Asincrono,
      [s, limite = dip.limite_installazione](Argomenti& a, Iniettati& i) -> Risposta {
        // The caller gives only the path of the image; the time limit comes from the registration
        // and cannot be set by the call.
        ARGOMENTO(percorso, a.richiedi<std::string>("percorso"));
        return risposta(firmware_spedisci(*i.app, *i.stato, s, percorso, limite));
      });
  t.aggiungi_strumento(
      "firmware_verifica", Tipo::Asincrono, [s](Argomenti& a, Iniettati& i) -> Risposta {
        ARGOMENTO(fotografia, a.richiedi<std::string>("fotografia"));
        // The keys are `curvePrima` and `curveDopo`, unlike the local names, and the caller must
        // use them as spelled here. Either may be left out, while `fotografia` may not.
        ARGOMENTO(prima, a.facoltativo<std::string>("curvePrima"));
        ARGOMENTO(dopo, a.facoltativo<std::string>("curveDopo"));
        return risposta(firmware_verifica(*i.app, *i.stato, s, fotografia, prima, dopo));
      });
  t.aggiungi_strumento("firmware_liste", Tipo::Asincrono,
                       [s, limiti = dip.limiti_liste](Argomenti& a, Iniettati& i) -> Risposta {
                         ARGOMENTO(fotografia, a.richiedi<std::string>("fotografia"));
                         return risposta(firmware_liste(*i.app, *i.stato, s, fotografia, limiti));
                       });
  t.aggiungi_strumento("leggi_curve", Tipo::Asincrono, [s](Argomenti&, Iniettati& i) -> Risposta {
    return risposta(leggi_curve(*i.stato, s));
  });
}

}  // namespace ql::firmware
