// TRIVO's Set List file (FileListe) and the three verbs that work on the
// file alone: describe a list, rename it, replace its entries. The verbs run
// TRIVO as a plain child process (no terminal, no port menu) and never open
// the instrument's port. The two changing operations read the list back and
// fail unless the file now says what was asked.
//
// Blocking and stateless; any thread but the main one. Two operations on the
// same file at once are not guarded against: callers run them one by one.
// Every error is a text for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "trivo/verbi.h"

namespace ql::trivo {

// FileListe: kDimensioneFileListe bytes as downloaded; list n's name in the
// kCampoNome bytes at kCampoNome * n, zero-padded. Every other byte is
// TRIVO's own and is changed only through TRIVO.
inline constexpr size_t kCampoNome = 16;
inline constexpr unsigned kPrimaLista = 1;
inline constexpr size_t kVociPerLista = 100;
inline constexpr std::chrono::milliseconds kLimiteSemplice{20'000};

struct DescrizioneLista {
  std::string nome;
  // Entry 0 (no position; carried unchanged), then positions 1 to 99.
  std::vector<uint16_t> voci;
};

// Standard output then standard error, as UTF-8 (invalid bytes become
// U+FFFD). The exit status is not looked at.
Esito<std::string> esegui_semplice(const std::string& tool,
                                   const std::vector<std::string>& argomenti,
                                   std::chrono::milliseconds limite = kLimiteSemplice);

// What describe_setlist printed, read into a DescrizioneLista.
Esito<DescrizioneLista> leggi_descrizione(std::string_view stampato);

Esito<DescrizioneLista> descrivi_lista(const std::string& tool, const std::string& file,
                                       uint8_t lista,
                                       std::chrono::milliseconds limite = kLimiteSemplice);

Esito<> rinomina_lista(const std::string& tool, const std::string& file, uint8_t lista,
                       const std::string& nome, std::chrono::milliseconds limite = kLimiteSemplice);

Esito<> sostituisci_lista(const std::string& tool, const std::string& file, uint8_t lista,
                          const std::vector<uint16_t>& voci,
                          std::chrono::milliseconds limite = kLimiteSemplice);

// Each entry in decimal and a line feed, appended to `testo`.
void numeri_per_trivo(const std::vector<uint16_t>& voci, std::string& testo);

// The numbers file of a replacement: the Set List file's extension replaced
// by "lista<n>.<pid>.txt" (followed by "-2", "-3"... when something already
// stands at that name, which is left alone).
std::filesystem::path percorso_numeri(const std::filesystem::path& file, uint8_t lista, long pid);

}  // namespace ql::trivo
