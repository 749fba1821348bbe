/*
 * Turns catalogue entries from JSON into structs and back. Whole catalogues arrive as text and
 * single entries as an already parsed value, but both are wrapped as an app::Sorgente and end in
 * the same leggi_voce, so they obey the same rules. The record reader reports a field by its index
 * in the table of names, and that index alone decides which member is filled.
 */
#include "firmware/catalogo.h"

#include <array>

#include "app/lettore_json.h"
#include "core/utf8.h"

namespace ql::firmware {
namespace {

// The flag says whether the field is required. The order is binding: leggi_voce works by these
// positions, and a record in positional form follows them too.
constexpr std::array<app::Campo, kCampiVoce> kCampiVoceFirmware{{{"versione", true},
                                                                 {"file", true},
                                                                 {"url", true},
                                                                 {"sha256", true},
                                                                 {"byte", true},
                                                                 {"record", true},
                                                                 {"blocchi", true},
                                                                 {"secondi_stimati", true},
                                                                 {"note", false}}};
constexpr std::array<app::Campo, 1> kCampiCatalogo{{{"firmware", true}}};

// Fields 0 to 3 and 8 are texts, 4 to 6 counts and 7 the one floating-point number. Field 5,
// `record`, lands in conti[5 - 4]. Moving a name in the table means changing these ranges as well.
Esito<VoceFirmware> leggi_voce(app::Sorgente& s) {
  VoceFirmware v;
  std::string* testi[] = {&v.versione, &v.file, &v.url, &v.sha256};
  std::uint64_t* conti[] = {&v.byte, &v.record, &v.blocchi};
  QL_TRY(app::leggi_record(s, kCampiVoceFirmware, "Voce", true, [&](std::size_t i) -> Esito<> {
    if (i < 4 || i == 8) {
      auto t = app::leggi_testo(s);
      if (!t.ok()) return fail(std::move(t).error());
      *(i == 8 ? &v.note : testi[i]) = std::move(*t);
    } else if (i == 7) {
      auto d = app::leggi_f64(s);
      if (!d.ok()) return fail(std::move(d).error());
      v.secondi_stimati = *d;
    } else {
      auto n = app::leggi_u64(s);
      if (!n.ok()) return fail(std::move(n).error());
      *conti[i - 4] = *n;
    }
    return {};
  }));
  return v;
}

}  // namespace

Esito<CatalogoFirmware> decodifica_catalogo_firmware(std::string_view testo) {
  return app::leggi_intero_testo<CatalogoFirmware>(
      testo, [](app::Sorgente& s) -> Esito<CatalogoFirmware> {
        CatalogoFirmware c;
        QL_TRY(app::leggi_record(s, kCampiCatalogo, "Catalogo", true, [&](std::size_t) -> Esito<> {
          c.firmware.clear();
          return app::leggi_sequenza(s, [&]() -> Esito<> {
            auto v = leggi_voce(s);
            // One bad entry ends the whole reading, so no partial list is given back.
            if (!v.ok()) return fail(std::move(v).error());
            c.firmware.push_back(std::move(*v));
            return {};
          });
        }));
        return c;
      });
}

Esito<VoceFirmware> voce_firmware_da_valore(const nlohmann::json& valore) {
  app::SorgenteValore s(valore);
  return leggi_voce(s);
}

void to_json(nlohmann::ordered_json& j, const VoceFirmware& v) {
  // Starting from a new object drops whatever `j` held, and the ordered type keeps the keys as
  // inserted.
  j = nlohmann::ordered_json::object();
  j["versione"] = v.versione;
  j["file"] = v.file;
  j["url"] = v.url;
  j["sha256"] = v.sha256;
  j["byte"] = v.byte;
  j["record"] = v.record;
  j["blocchi"] = v.blocchi;
  j["secondi_stimati"] = v.secondi_stimati;
  j["note"] = v.note;
}

std::string indirizzo_catalogo_firmware(const library::Ambiente& ambiente) {
  if (auto valore = ambiente.variabile(kVariabileCatalogo); valore && core::utf8_valid(*valore)) {
    return *valore;
  }
  return std::string(kHostAggiornamenti) + std::string(kPercorsoCatalogo);
}

}  // namespace ql::firmware
