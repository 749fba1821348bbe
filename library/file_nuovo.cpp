#include "library/file_nuovo.h"

#include <cerrno>
#include <string>

#include "library/scrivi_atomico.h"

namespace ql::library {

namespace {

// The most the writer adds to a taken temporary name ("-100").
constexpr std::size_t kCodaTemporaneo = 4;

bool continuazione(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string accorcia_nome(std::string_view nome, std::size_t massimo) {
  if (nome.size() <= massimo) return std::string(nome);
  std::size_t fine = massimo;
  // Back to the first byte of the sequence cut through, which goes too.
  while (fine > 0 && continuazione(nome[fine])) --fine;
  return std::string(nome.substr(0, fine));
}

Percorso temporaneo_accorciato(const Percorso& bersaglio, std::int64_t pid) {
  const std::size_t attorno = nome_temporaneo("", pid).size();
  const std::size_t spazio = kNomeFileMassimo - kCodaTemporaneo - attorno;
  return bersaglio.parent_path() /
         nome_temporaneo(accorcia_nome(bersaglio.filename().native(), spazio), pid);
}

RisultatoIo<FileNuovo> scrivi_nuovo(const Ambiente& a, const Percorso& cartella,
                                    const NomeNuovo& nome, unsigned da, unsigned fino,
                                    std::string_view byte, const NomePreso& preso,
                                    const std::function<void(const std::string&)>& passato) {
  Disco& disco = *a.disco;
  auto provvisorio =
      scrivi_in_nome_libero(disco, temporaneo_accorciato(cartella / nome(da), a.pid), byte);
  if (!provvisorio.ok()) return fail(provvisorio.error());
  for (unsigned n = da; n <= fino; ++n) {
    const std::string candidato = nome(n);
    if (preso && preso(candidato)) continue;
    auto r = disco.rinomina_se_libero(*provvisorio, cartella / candidato);
    if (r.ok()) return FileNuovo{cartella / candidato, n};
    if (r.error().codice != EEXIST) {
      // The rename's failure is the one to report; the temporary holds
      // nobody's data.
      (void)disco.rimuovi_file(*provvisorio);
      return fail(r.error());
    }
    if (passato) passato(candidato);
  }
  (void)disco.rimuovi_file(*provvisorio);
  return fail(errore_io(EEXIST));
}

}  // namespace ql::library
