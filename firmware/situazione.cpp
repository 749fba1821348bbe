/*
 * Matches the serial ports against the board uid held in stato, reopens the instrument's link, and
 * appends to or reads back the unit's log. The writer firmware_annota and the reader
 * ultima_installata get the log's path from file_firmware_installati, so a line just appended is
 * what the next firmware_situazione reports. firmware_situazione only copies the uid, while
 * firmware_riconnetti checks the port against it and fills it in when it is empty. Failures to
 * read the log become an absent value; failures to write it go back to the caller as text.
 */
#include "firmware/situazione.h"

#include "core/text.h"
#include "core/utf8.h"
#include "device/finder.h"
#include "device/link.h"
#include "library/oggetti.h"
#include "library/tempo.h"
#include "library/testo.h"
#include "sessions/unita.h"
#include "trivo/per_app.h"
#include "working/presenza.h"

namespace ql::firmware {
namespace {

constexpr std::size_t kCampoImpronta = 16;

// Works on decoded code points, so a no-break space (U+00A0) or an ideographic space (U+3000)
// counts as blank too. U+200B lies just past the 2000-200A range and counts as text.
bool spazio_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool riga_vuota(std::string_view riga) {
  // The loop has no step of its own: it ends because next_code_point moves i past what it decoded.
  // An empty line never enters it and is blank.
  for (std::size_t i = 0; i < riga.size();) {
    if (!spazio_unicode(core::next_code_point(riga, i))) return false;
  }
  return true;
}

std::optional<std::string> ultima_installata(app::Stato& stato, const sessions::Servizi& servizi) {
  auto file = file_firmware_installati(stato, servizi);
  if (!file.ok()) return std::nullopt;
  auto testo = servizi.ambiente->disco->leggi(*file, kMassimoInstallati);
  // Checked over the whole file, so one invalid byte anywhere hides the log instead of passing
  // broken text on to the answer.
  if (!testo.ok() || !core::utf8_valid(*testo)) return std::nullopt;
  const auto righe = core::split_lines(*testo);
  // Searched from the end because new lines are appended there; blank lines at the tail are passed
  // over, and the line found is returned untrimmed.
  for (auto it = righe.rbegin(); it != righe.rend(); ++it) {
    if (!riga_vuota(*it)) return std::string(*it);
  }
  return std::nullopt;
}

// At most `n` bytes, never ending inside a UTF-8 sequence.
std::string primi_byte(const std::string& testo, std::size_t n) {
  if (testo.size() <= n) return testo;
  // testo[fine] is the first byte to be dropped. If it continues a sequence, the cut moves back to
  // that sequence's lead byte: with n = 16 and a two-byte character at 15 and 16, fine becomes 15
  // and the whole character goes.
  std::size_t fine = n;
  while (fine > 0 && (static_cast<unsigned char>(testo[fine]) & 0xC0) == 0x80) --fine;
  return testo.substr(0, fine);
}

// A line break inside a field would split one log entry in two, and ultima_installata would then
// report only its tail. Each byte is replaced singly, so CR LF becomes two spaces and the length
// stays the same.
std::string su_una_riga(std::string testo) {
  for (char& c : testo) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return testo;
}

}  // namespace

Result<std::filesystem::path, std::string> file_firmware_installati(
    app::Stato& stato, const sessions::Servizi& servizi) {
  auto unita = sessions::cartella_unita(stato, servizi);
  if (!unita.ok()) return fail(unita.error());
  return library::percorso_unita(*unita) / kFileInstallati;
}

Result<app::SituazioneFirmware, std::string> firmware_situazione(app::Stato& stato,
                                                                 const app::Applicazione& app,
                                                                 const sessions::Servizi& servizi) {
  // Only a copy is kept, so the lock is not held while the ports are listed and the log is read.
  const std::string uid = *stato.uid_scheda.blocca();
  auto aggiornamento = device::list_update_ports(servizi.porte);
  if (!aggiornamento.ok()) return fail(aggiornamento.error().text());

  app::SituazioneFirmware s;
  // Points into *aggiornamento, which must stay unchanged until the bootloader answer has been
  // built.
  const device::PortCandidate* scelta = nullptr;
  if (!uid.empty()) {
    for (const auto& p : *aggiornamento) {
      if (device::uid_matches_serial(uid, p)) {
        scelta = &p;
        break;
      }
    }
  }
  // With no uid known, or none that matches, the first update port is still offered, but the match
  // computed below is then false, which tells the caller it may be another unit.
  if (scelta == nullptr && !aggiornamento->empty()) scelta = &aggiornamento->front();
  if (scelta != nullptr) {
    s.bootloader = app::PortaAggiornamento{
        scelta->port, !uid.empty() && device::uid_matches_serial(uid, *scelta), scelta->serial};
  }
  // Unlike the update listing above, a failure here does not end the call; it reads as not
  // connected.
  auto normali = device::list_instrument_ports(servizi.porte);
  s.collegato = normali.ok() && !normali->empty();
  s.trivo_presente = trivo::trova_trivo(app).has_value();
  s.ultima_installata = ultima_installata(stato, servizi);
  return s;
}

Result<std::string, std::string> firmware_riconnetti(app::Stato& stato,
                                                     const sessions::Servizi& servizi) {
  // Dropped before anything can fail, so each error return below leaves no link, and the old one
  // no longer holds the port when it is opened again.
  stato.collegamento.blocca()->reset();
  auto porte = device::list_instrument_ports(servizi.porte);
  if (!porte.ok()) return fail(porte.error().text());
  if (porte->empty()) return fail(std::string("The Quiverel is still not there. Is it turned on?"));
  const device::PortCandidate porta = porte->front();
  // A port without a serial gives "", which differs from a known uid and is therefore refused
  // below; it is accepted only while no uid is known.
  const std::string seriale = porta.serial.value_or("");

  auto link = device::InstrumentLink::open(porta);
  if (!link.ok()) return fail(link.error().text());
  {
    auto uid = stato.uid_scheda.blocca();
    if (!uid->empty() && *uid != seriale) {
      // The new link closes here, unused: what it would read belongs to
      // another unit than the one the update started on.
      return fail("this is a different Quiverel (" + seriale +
                  "), not the one the update started on (" + *uid +
                  "). I stopped here: the check belongs to the other unit.");
    }
    if (uid->empty()) *uid = working::uid_della_porta(porta);
  }
  // Declared outside the lock's scope so that whatever link it takes over is destroyed after the
  // lock is released.
  app::Collegamento vecchio;
  {
    auto c = stato.collegamento.blocca();
    vecchio = std::move(*c);
    working::metti_link(*c, std::move(*link));
  }
  return seriale;
}

Result<std::string, std::string> firmware_annota(app::Stato& stato,
                                                 const sessions::Servizi& servizi,
                                                 const std::string& versione,
                                                 const std::string& sha256) {
  auto file = file_firmware_installati(stato, servizi);
  if (!file.ok()) return fail(file.error());
  library::Disco& disco = *servizi.ambiente->disco;
  if (auto fatta = disco.crea_cartelle(file->parent_path()); !fatta.ok()) {
    return fail(fatta.error().text());
  }
  // Two spaces separate the fields. The fingerprint is cut by bytes and not checked to be
  // hexadecimal, hence the care for UTF-8 in primi_byte; a shorter one is kept whole.
  const std::string riga = library::data_leggibile(library::secondi_adesso(*servizi.ambiente)) +
                           "  " + su_una_riga(versione) + "  " +
                           su_una_riga(primi_byte(sha256, kCampoImpronta));
  auto fd = disco.apri(*file, library::Apertura::Aggiungi);
  if (!fd.ok()) return fail(fd.error().text());
  auto scritto = disco.scrivi(*fd, riga + "\n");
  // Closed whether or not the write succeeded, so the descriptor is not leaked. The write's error
  // is reported first; a failed close alone also counts as a failure, since the line may not have
  // been stored.
  auto chiuso = disco.chiudi(*fd);
  if (!scritto.ok()) return fail(scritto.error().text());
  if (!chiuso.ok()) return fail(chiuso.error().text());
  return riga;
}

}  // namespace ql::firmware
