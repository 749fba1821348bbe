// Crash tests of the two installations into a folder: the program's folder
// swapped for an update, and a pack's folder, put in place whole or, when it
// is there already, given the files it misses. A child process is killed at
// every single disk operation of the installation; afterwards, and after at
// most one start-up's recovery, there is exactly one folder of the program,
// whole (the old one or the new one, never a mixture), and one of the pack
// holding everything it held before and whole files of the pack, with
// nothing else beside it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/program.h"
#include "library/test/aiuti_test.h"
#include "library/oggetti.h"
#include "online/pacchetto.h"
#include "online/pacchi.h"
#include "online/test/prova_aggiornamento.h"
#include "online/ripristino.h"
#include "testing/supporto/disco_guasto.h"

namespace ql::online {
namespace {

namespace fs = std::filesystem;
using library::prova::AmbienteDiProva;
using library::prova::CartellaTemporanea;
using library::prova::leggi_tutto;
using library::prova::nomi_in;
using library::prova::scrivi_tutto;
using ::testing::ElementsAre;

using Albero = std::map<std::string, std::string>;

using prova::albero;

// Runs `fai` in a child process that kills itself at its changing disk
// operation `passo` (on `sotto`, the real disk unless told); answers true
// when it was killed.
bool uccidi_al_passo(std::uint64_t passo, const std::function<void(const library::Ambiente&)>& fai,
                     AmbienteDiProva& p, library::Disco* sotto = nullptr) {
  const pid_t figlio = ::fork();
  if (figlio == 0) {
    library::DiscoGuasto guasto(
        sotto ? *sotto : p.reale(), [passo](std::uint64_t n) { return n == passo; },
        library::Guasto::Uccidi);
    p.usa_disco(guasto);
    fai(p.ambiente());
    ::_exit(0);
  }
  int stato = 0;
  ::waitpid(figlio, &stato, 0);
  return WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL;
}

std::uint64_t conta_operazioni(const std::function<void(const library::Ambiente&)>& fai,
                               AmbienteDiProva& p, library::Disco* sotto = nullptr) {
  library::DiscoGuasto contatore(sotto ? *sotto : p.reale(), [](std::uint64_t) { return false; });
  p.usa_disco(contatore);
  fai(p.ambiente());
  p.usa_disco(p.reale());
  return contatore.operazioni();
}

// The process the leftovers name has ended: the child was killed.
bool nessuno_vivo(std::int64_t) { return false; }

// An installed program folder and a package of a newer version.
struct Programma {
  explicit Programma(const fs::path& radice) : cartella(radice / "lib" / "quiverel-librarian") {
    scrivi_tutto(cartella / "quiverel-librarian", "version 1.0.0");
    fs::permissions(cartella / "quiverel-librarian", fs::perms(0755));
    scrivi_tutto(cartella / std::string(kSegnoInstallazione),
                 std::string(kIntestazioneInstallazione) + "\n");
    scrivi_tutto(cartella / "quiverel-librarian.svg", "<svg/>");
    scrivi_tutto(cartella / "trivo" / "quiverel", "the maker's tool");
    const fs::path nuova = radice / "pkg" / "quiverel-librarian";
    scrivi_tutto(nuova / "quiverel-librarian", "version 1.1.0");
    fs::permissions(nuova / "quiverel-librarian", fs::perms(0755));
    scrivi_tutto(nuova / "quiverel-librarian.svg", "<svg version='2'/>");
    scrivi_tutto(nuova / "share" / "notes.txt", "what is new");
    fs::create_directories(nuova / "trivo");
    pacchetto = prova::pacchetto_di(nuova);
  }
  fs::path programma() const { return cartella / "quiverel-librarian"; }
  fs::path cartella;
  std::string pacchetto;
};

TEST(Crash, TheProgramsFolderSwapKilledAtEveryStep) {
  Albero vecchio, nuovo;
  std::uint64_t operazioni = 0;
  {
    CartellaTemporanea t;
    AmbienteDiProva p;
    Programma prog(t.percorso());
    vecchio = albero(prog.cartella);
    operazioni = conta_operazioni(
        [&](const library::Ambiente& a) {
          auto r = sostituisci_cartella(a, prog.cartella, "quiverel-librarian", prog.pacchetto);
          ASSERT_TRUE(r.ok()) << r.error();
        },
        p);
    nuovo = albero(prog.cartella);
  }
  ASSERT_GT(operazioni, 10u);
  ASSERT_NE(vecchio, nuovo);
  std::uint64_t rimasti_vecchi = 0, rimasti_nuovi = 0;
  for (std::uint64_t passo = 1; passo <= operazioni; ++passo) {
    SCOPED_TRACE("killed at operation " + std::to_string(passo));
    CartellaTemporanea t;
    AmbienteDiProva p;
    Programma prog(t.percorso());
    ASSERT_TRUE(uccidi_al_passo(
        passo,
        [&](const library::Ambiente& a) {
          (void)sostituisci_cartella(a, prog.cartella, "quiverel-librarian", prog.pacchetto);
        },
        p));
    // Already before any start-up the program's folder is whole.
    const Albero prima = albero(prog.cartella);
    EXPECT_TRUE(prima == vecchio || prima == nuovo);

    ripristina_installazioni(p.ambiente(), prog.programma(), nessuno_vivo);
    EXPECT_THAT(nomi_in(prog.cartella.parent_path()), ElementsAre("quiverel-librarian"));
    const Albero dopo = albero(prog.cartella);
    EXPECT_EQ(dopo, prima);
    rimasti_vecchi += dopo == vecchio;
    rimasti_nuovi += dopo == nuovo;
    if (HasFailure()) break;
  }
  EXPECT_EQ(rimasti_vecchi + rimasti_nuovi, operazioni);
  std::printf("program folder: killed at %llu operations; whole afterwards: %llu old, %llu new\n",
              static_cast<unsigned long long>(operazioni),
              static_cast<unsigned long long>(rimasti_vecchi),
              static_cast<unsigned long long>(rimasti_nuovi));
}

std::string pacco_di(int quanti, int generazione) {
  std::string byte;
  for (int i = 1; i <= quanti; ++i) {
    auto p = library::prova::programma(static_cast<std::uint8_t>(generazione * 10 + i),
                                       "Pad " + std::to_string(generazione) + std::to_string(i));
    byte.append(reinterpret_cast<const char*>(p.bytes().data()), p.bytes().size());
  }
  return byte;
}

VocePacco voce_di(const std::string& byte) {
  VocePacco v;
  v.id = "pads";
  v.nome = "Pads";
  v.versione = "1.0";
  v.file = "pads.bin";
  v.url = "https://updates.test/pads.bin";
  v.sha256 = library::impronta_esadecimale(library::impronta_di(byte));
  v.byte = byte.size();
  v.quanti = byte.size() / core::kProgramSize;
  return v;
}

TEST(Crash, APackInstallationKilledAtEveryStep) {
  const std::string vecchi = pacco_di(2, 1), nuovi = pacco_di(3, 2);
  struct Caso {
    const char* nome;
    bool copia_precedente;
  } casi[] = {{"over an earlier copy", true}, {"a first installation", false}};
  for (const auto& c : casi) {
    library::Disco* sotto = nullptr;
    SCOPED_TRACE(c.nome);
    // The Packs folder of a library with an earlier copy of the pack, which
    // the user added a file of their own to.
    auto prepara = [&](AmbienteDiProva& p, const fs::path& casa) -> fs::path {
      p.variabili["HOME"] = (casa / "casa").string();
      p.variabili["LOCALAPPDATA"] = (casa / "dati").string();
      const fs::path packs = *cartella_pacchi(p.ambiente());
      if (c.copia_precedente) {
        auto r = installa_pacco(p.ambiente(), voce_di(vecchi), vecchi, packs);
        EXPECT_TRUE(r.ok()) << r.error();
        scrivi_tutto(packs / "Pads 1.0" / "mine.txt", "my own notes");
      }
      return packs;
    };
    auto installa = [&](const fs::path& packs) {
      return [&, packs](const library::Ambiente& a) {
        (void)installa_pacco(a, voce_di(nuovi), nuovi, packs);
      };
    };
    std::optional<Albero> vecchio;
    Albero nuovo;
    std::uint64_t operazioni = 0;
    {
      CartellaTemporanea t;
      AmbienteDiProva p;
      const fs::path packs = prepara(p, t.percorso());
      if (c.copia_precedente) vecchio = albero(packs / "Pads 1.0");
      operazioni = conta_operazioni(installa(packs), p, sotto);
      nuovo = albero(packs / "Pads 1.0");
    }
    ASSERT_GT(operazioni, 10u);
    // Everything the folder held stays as it was, and a file of the pack is
    // there whole or not at all.
    auto tiene = [&](const Albero& dopo) {
      if (vecchio) {
        for (const auto& [nome, byte] : *vecchio) {
          auto it = dopo.find(nome);
          if (it == dopo.end() || it->second != byte) return false;
        }
      }
      for (const auto& [nome, byte] : dopo) {
        auto it = nuovo.find(nome);
        if (it == nuovo.end() || it->second != byte) return false;
      }
      return true;
    };
    std::uint64_t rimasti_vecchi = 0, rimasti_nuovi = 0, nessuno = 0;
    for (std::uint64_t passo = 1; passo <= operazioni; ++passo) {
      SCOPED_TRACE("killed at operation " + std::to_string(passo));
      CartellaTemporanea t;
      AmbienteDiProva p;
      const fs::path packs = prepara(p, t.percorso());
      ASSERT_TRUE(uccidi_al_passo(passo, installa(packs), p, sotto));
      const fs::path pacco = packs / "Pads 1.0";
      if (c.copia_precedente) {
        EXPECT_TRUE(tiene(albero(pacco)));
      }

      ripristina_installazioni(p.ambiente(), fs::path(), nessuno_vivo);
      if (fs::exists(pacco)) {
        EXPECT_THAT(nomi_in(packs), ElementsAre("Pads 1.0"));
        const Albero dopo = albero(pacco);
        EXPECT_TRUE(tiene(dopo));
        // A first installation is whole or not there at all.
        if (!c.copia_precedente) {
          EXPECT_EQ(dopo, nuovo);
        }
        rimasti_vecchi += vecchio && dopo == *vecchio;
        rimasti_nuovi += dopo == nuovo;
      } else {
        // Only a first installation may be found not to have happened.
        EXPECT_FALSE(c.copia_precedente);
        EXPECT_THAT(nomi_in(packs), ::testing::IsEmpty());
        ++nessuno;
      }
      if (HasFailure()) break;
    }
    if (!c.copia_precedente) {
      EXPECT_EQ(rimasti_nuovi + nessuno, operazioni);
    }
    std::printf(
        "pack folder, %s: killed at %llu operations; afterwards %llu as before, %llu with every "
        "file of the pack, %llu not installed\n",
        c.nome, static_cast<unsigned long long>(operazioni),
        static_cast<unsigned long long>(rimasti_vecchi),
        static_cast<unsigned long long>(rimasti_nuovi), static_cast<unsigned long long>(nessuno));
  }
}

}  // namespace
}  // namespace ql::online
