/*
 * Checks the rows shown for programs: their state against a pending change, their single fields,
 * and which slots make it into a list. A row is built from the instrument's program and, where
 * there is one, the working program for the same slot. The list functions apply this to whole
 * banks, and the last test covers the choice between the two banks for a single slot.
 */
#include "working/righe.h"

#include <gtest/gtest.h>

#include "testing/supporto/programmi.h"

namespace ql::working {
namespace {

using ql::prova::programma;
using Testi = std::vector<std::string>;

// Writes one raw byte into a copy, for values that programma() has no argument for. pos must lie
// inside the program, and the bytes must still parse, since the result is dereferenced unchecked.
core::Program con_byte(core::Program p, size_t pos, uint8_t valore) {
  core::Bytes b = p.to_bytes();
  b[pos] = valore;
  return *core::from_bytes(b);
}

TEST(Righe, StateOfEachKindOfPendingChange) {
  const uint64_t pad = 1;          // type.pad
  const uint64_t bass = 1u << 12;  // type.bass
  core::Program base = programma("Lead", 3, pad);
  core::Program rinominato = programma("Solo", 3, pad);
  core::Program rinominato_e_taggato = programma("Solo", 3, pad | bass);
  core::Program taggato = programma("Lead", 3, bass);
  core::Program altro_suono = programma("Lead", 9, pad);
  core::Program vuoto = programma("", 3);

  struct Caso {
    const char* nome;
    core::Program strumento;
    std::optional<core::Program> lavoro;
    std::string stato;
    std::optional<std::string> nome_dopo;
    std::optional<Testi> tags_dopo;
  };
  // One state is given per row, so order matters: a rename wins over a tag change, though
  // tags_dopo still reports the new tags. A change of sound fills in both name and tags even when
  // the name is the same, and an empty instrument slot turns any of this into "nuovo".
  const Caso casi[] = {
      {"untouched", base, std::nullopt, "identico", std::nullopt, std::nullopt},
      {"same", base, base, "identico", std::nullopt, std::nullopt},
      {"rename", base, rinominato, "nome", "Solo", std::nullopt},
      {"rename and tag", base, rinominato_e_taggato, "nome", "Solo",
       Testi{"type.pad", "type.bass"}},
      {"tag only", base, taggato, "tag", std::nullopt, Testi{"type.bass"}},
      {"other sound", base, altro_suono, "suono", "Lead", Testi{"type.pad"}},
      {"filled empty slot", vuoto, altro_suono, "nuovo", "Lead", Testi{"type.pad"}},
  };
  for (const Caso& c : casi) {
    app::Riga r = riga_di(7, c.strumento, c.lavoro ? &*c.lavoro : nullptr);
    EXPECT_EQ(r.stato, c.stato) << c.nome;
    EXPECT_EQ(r.nome_dopo, c.nome_dopo) << c.nome;
    EXPECT_EQ(r.tags_dopo, c.tags_dopo) << c.nome;
    EXPECT_EQ(r.nome, core::name_of(c.strumento)) << c.nome;
    std::vector<uint8_t> bit;
    // The bits follow the working program when there is one, while r.nome stays that of the
    // instrument.
    uint64_t campo = core::tags_of(c.lavoro ? *c.lavoro : c.strumento);
    for (uint8_t b = 0; b < 64; ++b) {
      if ((campo >> b) & 1u) bit.push_back(b);
    }
    EXPECT_EQ(r.bit, bit) << c.nome;
  }
  app::Riga nuovo = riga_di(7, vuoto, &altro_suono);
  EXPECT_TRUE(nuovo.vuoto);
  EXPECT_EQ(nuovo.nome, "");
}

TEST(Righe, FieldsOfOneRow) {
  core::Program p = programma("Pad", 4, (1ull << 40) | (1ull << 25));
  // 42 is 2A in hexadecimal, padded to eight digits.
  core::set_save_counter(p, 42);
  p = con_byte(p, core::kVoicingOffset, 4);
  p = con_byte(p, core::kArpAOffset, 2);
  app::Riga r = riga_di(5, p, nullptr);
  EXPECT_EQ(r.etichetta, "P005");
  EXPECT_EQ(r.contatore, "0000002A");
  EXPECT_EQ(r.voicing, std::nullopt);
  EXPECT_EQ(r.arp, std::nullopt);
  // Two tag bits are set but only one has a text; the other still appears in r.bit.
  EXPECT_EQ(r.tags, Testi{"attr.dark"});
  EXPECT_EQ(r.bit, (std::vector<uint8_t>{25, 40}));
  EXPECT_EQ(r.impronta.size(), 12u);
  // Labels are padded to three digits, so 5 gives "P005", but a longer number is not cut.
  EXPECT_EQ(riga_di(1000, p, nullptr).etichetta, "P1000");

  core::Program q = con_byte(programma("Pad", 4), core::kVoicingOffset, 3);
  app::Riga rq = riga_di(1, q, nullptr);
  EXPECT_EQ(rq.voicing, "Split");
  ASSERT_TRUE(rq.arp.has_value());
  EXPECT_EQ(*rq.arp, (std::array<bool, 2>{false, true}));
}

TEST(Righe, ListsFollowTheInstrumentBank) {
  app::Banco strumento = ql::prova::banco({1, 3});
  app::Banco lavoro = ql::prova::banco({3, 4});
  // Slot 4 exists only in the working bank and gets no row. Slot 3 is in doubt because it is in
  // the third argument.
  std::vector<app::Riga> righe = righe_del_banco(strumento, lavoro, {3});
  ASSERT_EQ(righe.size(), 2u);
  EXPECT_EQ(righe[0].slot, 1);
  EXPECT_EQ(righe[0].stato, "identico");
  EXPECT_FALSE(righe[0].in_dubbio);
  EXPECT_EQ(righe[1].slot, 3);
  EXPECT_TRUE(righe[1].in_dubbio);
  EXPECT_TRUE(righe_del_banco({}, lavoro, {}).empty());

  std::vector<app::Riga> cartella = righe_della_cartella(ql::prova::banco({12, 1000}), {1000});
  ASSERT_EQ(cartella.size(), 2u);
  EXPECT_EQ(cartella[0].etichetta, "P012");
  // A slot in the set passed along loses its label here, whereas righe_senza_lavoro labels the
  // same slot "P1000".
  EXPECT_EQ(cartella[1].etichetta, "");
  EXPECT_EQ(righe_senza_lavoro(ql::prova::banco({1000}))[0].etichetta, "P1000");
}

TEST(Righe, ProgramOfTheSlotPrefersTheWorkingEntry) {
  app::Stato stato;
  *stato.banco_strumento.blocca() = ql::prova::banco({1, 2});
  stato.banco_lavoro.blocca()->insert_or_assign(2, programma("Nuovo", 9));
  EXPECT_EQ(core::name_of(*programma_dello_slot(stato, 2)), "Nuovo");
  EXPECT_EQ(core::name_of(*programma_dello_slot(stato, 1)), "N1");
  EXPECT_EQ(programma_dello_slot(stato, 3), std::nullopt);
}

}  // namespace
}  // namespace ql::working
