/*
 * Checks that an update package was signed with the expected key and reads the version its
 * signature names. The key is decoded first, then verifica_firma checks the package and the
 * comment. Only the comment it returns belongs in versione_firmata, which parses text and checks
 * no signature. Key and signature share one layout, two algorithm bytes, eight of key id, then the
 * key or signature itself, which is why the offsets 2 and 10 recur.
 */
#include "online/firma.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/text.h"

namespace ql::online {

namespace {

constexpr std::string_view kCommentoNonFidato = "untrusted comment: ";
constexpr std::string_view kCommentoFidato = "trusted comment: ";
// 42 bytes with libsodium's 32-byte public keys; the signature below takes 74 with its 64 bytes.
// Both sizes are tested for equality, which keeps the reads at fixed offsets inside the decoded
// text.
constexpr std::size_t kByteChiave = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kByteFirma = 2 + 8 + crypto_sign_BYTES;
constexpr std::string_view kCampoFile = "file:";
constexpr std::string_view kPrefissoPacchetto = "quiverel-librarian-";
constexpr std::string_view kSuffissoPacchetto = ".tar.gz";
constexpr std::string_view kFileNonNominato =
    "the update's signature does not name the package it signs (its trusted comment must hold "
    "file:quiverel-librarian-X.Y.Z.tar.gz, as minisign writes it), so the package's version is "
    "not vouched for. Nothing was installed.";
constexpr std::string_view kNonCorrisponde =
    "the update's signature does not match: the package is damaged or was not published by Narv. "
    "Nothing was installed.";

// Byte 7 comes first: an id stored as 01 02 03 04 05 06 07 08 is shown as 0807060504030201.
std::string esadecimale_id(const std::uint8_t* id) {
  // minisign shows the key id as the little-endian 64-bit number in hex.
  std::string out;
  for (int i = 7; i >= 0; --i) {
    out += core::kHexDigitsUpper[id[i] >> 4];
    out += core::kHexDigitsUpper[id[i] & 15];
  }
  return out;
}

bool pronto() {
  // Set once, even when several threads arrive together; a failed start is remembered and not
  // tried again. sodium_init answers 1 when the library is already started, hence the test for >=
  // 0.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<std::string, std::string> decodifica_base64(std::string_view testo) {
  // Room for the decoded bytes and a little over: 100 characters get 78 bytes, of which a
  // signature uses 74. The resize below cuts the rest.
  std::string out(testo.size() / 4 * 3 + 3, '\0');
  std::size_t lunghezza = 0;
  const char* fine = nullptr;
  // No character is ignored, so a space or line break is refused. Given `fine`, libsodium can stop
  // at a foreign character and still report success; comparing it with the end of the text catches
  // that.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), testo.data(),
                        testo.size(), nullptr, &lunghezza, &fine,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fine != testo.data() + testo.size()) {
    return fail(std::string("not base64"));
  }
  out.resize(lunghezza);
  return out;
}

Result<ChiavePubblica, std::string> leggi_chiave_pubblica(std::string_view testo) {
  const std::string errore = "the update public key is not a minisign public key";
  auto righe = core::split_lines(testo);
  if (righe.size() < 2 || !righe[0].starts_with(kCommentoNonFidato)) return fail(errore);
  auto byte = decodifica_base64(righe[1]);
  // The key carries "Ed" with a small d, while a signature must carry "ED": the two tests are not
  // interchangeable.
  if (!byte.ok() || byte->size() != kByteChiave || (*byte)[0] != 'E' || (*byte)[1] != 'd') {
    return fail(errore);
  }
  ChiavePubblica c;
  std::memcpy(c.id.data(), byte->data() + 2, c.id.size());
  std::memcpy(c.chiave.data(), byte->data() + 10, c.chiave.size());
  return c;
}

// There are two layers of base64: the outer one holds the whole key file, and the file's second
// line holds the key bytes.
Result<ChiavePubblica, std::string> chiave_da_configurazione(std::string_view base64) {
  auto testo = decodifica_base64(base64);
  if (!testo.ok()) return fail(std::string("the update public key is not a minisign public key"));
  return leggi_chiave_pubblica(*testo);
}

Result<std::string, std::string> verifica_firma(const ChiavePubblica& chiave, std::string_view dati,
                                                std::string_view firma) {
  if (!pronto())
    return fail(std::string("the signature could not be checked: libsodium did not start"));
  std::string testo(firma);
  // The file form is known by its first line; anything else is taken as base64 of that file.
  // `testo` has to live to the end, because `commento` is a view cut from its lines.
  if (!firma.starts_with(kCommentoNonFidato)) {
    auto decodificata = decodifica_base64(firma);
    if (!decodificata.ok())
      return fail(std::string("the update's signature is not a minisign signature"));
    testo = std::move(*decodificata);
  }
  auto righe = core::split_lines(testo);
  if (righe.size() < 4 || !righe[0].starts_with(kCommentoNonFidato) ||
      !righe[2].starts_with(kCommentoFidato)) {
    return fail(std::string("the update's signature is not a minisign signature"));
  }
  auto firma_byte = decodifica_base64(righe[1]);
  auto globale = decodifica_base64(righe[3]);
  if (!firma_byte.ok() || firma_byte->size() != kByteFirma || !globale.ok() ||
      globale->size() != crypto_sign_BYTES) {
    return fail(std::string("the update's signature is not a minisign signature"));
  }
  const auto* s = reinterpret_cast<const std::uint8_t*>(firma_byte->data());
  if (s[0] != 'E' || s[1] != 'D') {
    return fail(std::string(
        "the update's signature is not of the prehashed kind (\"ED\") this program accepts. Nothing was "
        "installed."));
  }
  // This gives a clearer message for a wrong key. Equal ids prove nothing until both checks below
  // have passed.
  if (std::memcmp(s + 2, chiave.id.data(), chiave.id.size()) != 0) {
    return fail("the update is signed with another key (" + esadecimale_id(s + 2) +
                "), not the one this program trusts (" + esadecimale_id(chiave.id.data()) +
                "). Nothing was installed.");
  }
  // 64 bytes, hashed without a key: this digest is what was signed, so another length or a key
  // would make genuine signatures fail.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(dati.data()),
                     dati.size(), nullptr, 0);
  if (crypto_sign_verify_detached(s + 10, digest, sizeof digest, chiave.chiave.data()) != 0) {
    return fail(std::string(kNonCorrisponde));
  }
  // The trusted comment is signed together with the signature itself.
  std::string_view commento = righe[2].substr(kCommentoFidato.size());
  // The second signature covers the 64 bytes of the first, then the comment without its "trusted
  // comment: " label. This ties the comment to this package: one taken from another release does
  // not fit.
  std::string firmato(reinterpret_cast<const char*>(s + 10), crypto_sign_BYTES);
  firmato += commento;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(globale->data()),
                                  reinterpret_cast<const unsigned char*>(firmato.data()),
                                  firmato.size(), chiave.chiave.data()) != 0) {
    return fail(std::string(kNonCorrisponde));
  }
  return std::string(commento);
}

Result<std::string, std::string> versione_firmata(std::string_view commento) {
  std::optional<std::string_view> file;
  std::size_t da = 0;
  // With no tab left, `a` is the end of the text and the next step goes past it, which ends the
  // loop after the last field.
  while (da <= commento.size()) {
    const std::size_t a = std::min(commento.find('\t', da), commento.size());
    const std::string_view campo = commento.substr(da, a - da);
    if (campo.starts_with(kCampoFile)) {
      // Two file fields would leave open which name is meant, so the comment is refused.
      if (file) return fail(std::string(kFileNonNominato));
      file = campo.substr(kCampoFile.size());
    }
    da = a + 1;
  }
  if (!file || !file->starts_with(kPrefissoPacchetto) || !file->ends_with(kSuffissoPacchetto) ||
      file->size() <= kPrefissoPacchetto.size() + kSuffissoPacchetto.size()) {
    return fail(std::string(kFileNonNominato));
  }
  // "quiverel-librarian-1.2.3.tar.gz" has 31 characters: from offset 19, 31 - 19 - 7 = 5 are
  // taken, "1.2.3". The length test above ensures at least one.
  return std::string(
      file->substr(kPrefissoPacchetto.size(),
                   file->size() - kPrefissoPacchetto.size() - kSuffissoPacchetto.size()));
}

}  // namespace ql::online
