// The computer's clock moved while the program runs its readings and
// writes: what the rows show, what a write takes as its own and which write
// cut short is told of go by the order things were done in, never by the
// times stamped on them.
#include <gtest/gtest.h>

#include <string>

#include "sessions/test/prova_sessioni.h"
#include "working/righe.h"

namespace ql::sessions {
namespace {

using prova::Sessione;

constexpr std::int64_t kDueOre = 2 * 3600;

class Orologio : public Sessione {
 protected:
  void rinomina(std::uint16_t slot, const std::string& nome) {
    const core::Program p = p_.stato().banco_lavoro.blocca()->at(slot);
    modifica_lavoro(slot, prova::rinominato(p, nome));
  }

  nlohmann::json piano() {
    auto r = chiama("prepara_sync");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nlohmann::json();
  }

  Result<nlohmann::json, std::string> scrivi() {
    return chiama("sincronizza", {{"forza", false}, {"impronta", piano().value("impronta", "")}});
  }

  // The rows show what the instrument holds at `slot`, named `nome`, with
  // nothing pending and no slot in doubt.
  void righe_come_lo_strumento(std::uint16_t slot, const std::string& nome) {
    const core::Program tiene = emu_->slot(slot);
    EXPECT_EQ(core::name_of(tiene), nome);
    EXPECT_TRUE(p_.stato().banco_strumento.blocca()->at(slot) == tiene);
    // The working bank keeps the save counter it was edited with.
    EXPECT_FALSE(core::compare(p_.stato().banco_lavoro.blocca()->at(slot), tiene).any());
    EXPECT_TRUE(p_.stato().origine_strumento.blocca()->in_dubbio.empty());
    EXPECT_EQ(piano()["da_scrivere"], 0);
    for (const app::Riga& r : working::righe_dello_stato(p_.stato())) {
      EXPECT_FALSE(r.in_dubbio) << r.slot;
    }
  }

  // A reading, then 040 renamed "Ahead" and written while the clock is two
  // hours ahead; the clock is then put right, ten seconds after the reading.
  void scrivi_con_l_orologio_avanti() {
    const std::int64_t giusto = adesso_.load();
    leggi_ok();
    adesso_ = giusto + kDueOre;
    rinomina(40, "Ahead");
    ASSERT_TRUE(scrivi().ok());
    adesso_ = giusto + 10;
  }

  // The program starts again: its rows come from the library alone.
  nlohmann::json riparti() {
    auto r = chiama("carica_cache");
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : nlohmann::json();
  }
};

// The automatic reading was stamped two hours ahead; with the clock put
// right, a write of 040 sticks in the rows, the next write of 040 is not
// taken for someone else's save, and the next start shows it.
TEST_F(Orologio, UnaLetturaAvantiNonFaTornareIndietroLaScrittura) {
  const std::int64_t giusto = adesso_.load();
  adesso_ = giusto + kDueOre;
  leggi_ok();
  adesso_ = giusto;
  rinomina(40, "Clock Right");
  auto r = scrivi();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["scritte"], 1);
  righe_come_lo_strumento(40, "Clock Right");

  adesso_ += 60;
  rinomina(40, "Again");
  auto ancora = scrivi();
  ASSERT_TRUE(ancora.ok()) << ancora.error();
  EXPECT_EQ((*ancora)["scritte"], 1);
  righe_come_lo_strumento(40, "Again");

  riparti();
  righe_come_lo_strumento(40, "Again");
}

// A write made while the clock was ahead, then a later write of the same
// slot with the clock right: the later one is what the rows show.
TEST_F(Orologio, UnaScritturaAvantiNonScavalcaQuellaDopo) {
  ASSERT_NO_FATAL_FAILURE(scrivi_con_l_orologio_avanti());
  rinomina(40, "Later");
  auto r = scrivi();
  ASSERT_TRUE(r.ok()) << r.error();
  righe_come_lo_strumento(40, "Later");
  riparti();
  righe_come_lo_strumento(40, "Later");
}

// A write that finished while the clock was ahead, then a write stopped
// with the clock right: the stopped one is told of.
TEST_F(Orologio, UnaScritturaFinitaAvantiNonNascondeQuellaFermataDopo) {
  ASSERT_NO_FATAL_FAILURE(scrivi_con_l_orologio_avanti());
  rinomina(41, "Stopped");
  emu_->set_memory_protection(true);
  ASSERT_FALSE(scrivi().ok());
  emu_->set_memory_protection(false);

  const nlohmann::json interrotta = piano()["interrotta"];
  ASSERT_FALSE(interrotta.is_null());
  EXPECT_EQ(interrotta["in_dubbio"], nlohmann::json({41}));
  EXPECT_EQ(interrotta["da_continuare"], true);
  const nlohmann::json cache = riparti();
  ASSERT_FALSE(cache["interrotta"].is_null());
  EXPECT_EQ(cache["interrotta"]["giornale"], interrotta["giornale"]);
}

// A write of 040, a save on the panel over it, then Back Up Now within
// the same second as the write's journal: the next start shows the
// panel's Program, not in doubt.
TEST_F(Orologio, UnBackupNelSecondoDellaScritturaVieneDopo) {
  leggi_ok();
  adesso_ += 1;
  rinomina(40, "Ours");
  ASSERT_TRUE(scrivi().ok());
  core::Program pannello = prova::rinominato(emu_->slot(40), "Panel");
  core::set_save_counter(pannello, core::save_counter_of(pannello) + 1);
  emu_->set_slot(40, pannello);
  auto copia = chiama("copia_adesso");
  ASSERT_TRUE(copia.ok()) << copia.error();
  riparti();
  righe_come_lo_strumento(40, "Panel");
}

// A write stopped part way, then a write with nothing to write: the stopped
// one is still told of, by the plan and at the next start.
TEST_F(Orologio, UnPianoVuotoNonNascondeLaScritturaFermata) {
  leggi_ok();
  adesso_ += 1;
  rinomina(40, "Stopped");
  rinomina(41, "Never Sent");
  emu_->set_memory_protection(true);
  ASSERT_FALSE(scrivi().ok());
  emu_->set_memory_protection(false);
  const std::string giornale = piano()["interrotta"].value("giornale", "");
  ASSERT_FALSE(giornale.empty());

  *p_.stato().banco_lavoro.blocca() = *p_.stato().banco_strumento.blocca();
  adesso_ += 1;
  auto vuota = scrivi();
  ASSERT_TRUE(vuota.ok()) << vuota.error();
  EXPECT_EQ((*vuota)["scritte"], 0);

  EXPECT_EQ(piano()["interrotta"].value("giornale", ""), giornale);
  const nlohmann::json cache = riparti();
  ASSERT_FALSE(cache["interrotta"].is_null());
  EXPECT_EQ(cache["interrotta"]["giornale"], giornale);
}

}  // namespace
}  // namespace ql::sessions
