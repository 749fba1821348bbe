// Signatures of the program's update packages, in the minisign format:
// Ed25519 over the BLAKE2b-512 digest of the package ("ED", the prehashed
// form), with the key id of the signing key and a signed trusted comment.
//
// A public key is the two-line minisign public key file; the configuration
// carries it base64-encoded (152 characters). A signature is the four-line
// minisign signature file, given as it is or base64-encoded. Only the
// prehashed form is accepted: the legacy form signs the bytes themselves.
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ql::online {

struct ChiavePubblica {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> chiave{};
};

// The public key file's text.
Result<ChiavePubblica, std::string> leggi_chiave_pubblica(std::string_view testo);
// The configuration's form: the key file's text, base64-encoded.
Result<ChiavePubblica, std::string> chiave_da_configurazione(std::string_view base64);

// Proves that `firma` signs `dati` with `chiave`, and answers the trusted
// comment, which the same key signed. The error is a sentence for the user.
Result<std::string, std::string> verifica_firma(const ChiavePubblica& chiave, std::string_view dati,
                                                std::string_view firma);

// The version a package's signature vouches for: minisign's own trusted
// comment names the signed file ("timestamp:<seconds>\tfile:<name>\t..."),
// and a release's package is signed as
// "quiverel-librarian-<version>.tar.gz". The error is a sentence for the
// user.
Result<std::string, std::string> versione_firmata(std::string_view commento_fidato);

// Standard base64 with padding; none for anything else.
Result<std::string, std::string> decodifica_base64(std::string_view testo);

}  // namespace ql::online
