// Moving, placing and inserting Programs in the working bank.
#include <algorithm>
#include <set>

#include "core/program.h"
#include "working/modifiche.h"
#include "working/storia.h"

namespace ql::working {

namespace {

constexpr const char* kSlotZeroNonSiMuove = "slot 000 is the Default State and does not move";
constexpr const char* kSlotZeroNienteprima =
    "slot 000 is the Default State: nothing is inserted before it";
constexpr const char* kNonLetto = "that slot has not been read yet";
constexpr const char* kNonNellaCartella = "that Program is not in the open folder";

std::string fuori_memoria(uint32_t slot) { return core::SlotBeyondMemory{slot}.text(); }

std::string oltre_la_fine(size_t n, uint32_t inizio) {
  return std::to_string(n) + " Programs starting at " + core::slot_text(inizio) +
         " would run past the end of the memory (" + core::slot_text(core::kMaxSlot) + ").";
}

// Both ends are included, and da above a gives an empty list. The counter is wider than a slot
// number, so the loop ends even when a is 65535.
std::vector<uint16_t> intervallo(uint32_t da, uint32_t a) {
  std::vector<uint16_t> slot;
  for (uint32_t s = da; s <= a; ++s) slot.push_back(static_cast<uint16_t>(s));
  return slot;
}

std::string nome_in(const app::Banco& banco, uint16_t slot) {
  auto it = banco.find(slot);
  return it == banco.end() ? std::string() : core::name_of(it->second);
}

// Copies of the folder Programs under `chiavi`, in order; refuses at the
// first key the folder lacks.
Result<std::vector<core::Program>, std::string> dalla_cartella(
    const app::Banco& cartella, const std::vector<uint16_t>& chiavi) {
  std::vector<core::Program> presi;
  for (uint16_t k : chiavi) {
    auto it = cartella.find(k);
    if (it == cartella.end()) return fail(std::string(kNonNellaCartella));
    presi.push_back(it->second);
  }
  return presi;
}

// Both nodes leave the bank before either goes back, because inserting a node under a key still
// present would not replace that entry. If just one slot has an entry, it changes place and the
// other slot is left with none.
void scambia(app::Banco& banco, uint16_t x, uint16_t y) {
  auto nx = banco.extract(x);
  auto ny = banco.extract(y);
  if (nx) {
    nx.key() = y;
    banco.insert(std::move(nx));
  }
  if (ny) {
    ny.key() = x;
    banco.insert(std::move(ny));
  }
}

}  // namespace

// Free means no working entry, or an entry whose byte at kNameOffset is zero. The cast would wrap
// a slot above 65535 to a smaller key, but the range test comes first in the return, so the entry
// found there is not read.
bool slot_libero(const app::Banco& lavoro, uint32_t slot) {
  auto it = lavoro.find(static_cast<uint16_t>(slot));
  return slot > UINT16_MAX || it == lavoro.end() || it->second.bytes()[core::kNameOffset] == 0;
}

// Scans upwards and stops at quanti. A shorter result tells the callers that room is lacking; the
// order is ascending, so back() is the furthest free slot they need.
std::vector<uint16_t> slot_liberi(const app::Banco& lavoro, uint32_t da, uint32_t a,
                                  size_t quanti) {
  std::vector<uint16_t> liberi;
  for (uint32_t s = da; s <= a && liberi.size() < quanti; ++s) {
    if (slot_libero(lavoro, s)) liberi.push_back(static_cast<uint16_t>(s));
  }
  return liberi;
}

// The working entry wins over the instrument's, so an edited slot shows its edited content. The
// result is a copy, unaffected by later changes to either bank.
std::optional<core::Program> programma_dello_slot(const app::Banco& strumento,
                                                  const app::Banco& lavoro, uint16_t slot) {
  if (auto it = lavoro.find(slot); it != lavoro.end()) return it->second;
  if (auto it = strumento.find(slot); it != strumento.end()) return it->second;
  return std::nullopt;
}

// Without inserisci the two slots exchange contents; with it the Program lands at a and its
// neighbours shift one place towards da. Every refusal comes before registra_passo, so a failed
// call leaves both bank and history as they were.
Esito<> sposta(app::Banco& lavoro, app::Storia& storia, uint16_t da, uint16_t a, bool inserisci) {
  if (da == 0 || a == 0) return fail(std::string(kSlotZeroNonSiMuove));
  if (da > core::kMaxSlot) return fail(fuori_memoria(da));
  if (a > core::kMaxSlot) return fail(fuori_memoria(a));
  // Succeeds without recording a step, so a move onto itself neither adds an undo nor empties
  // redo.
  if (da == a) return {};
  auto sorgente = lavoro.find(da);
  if (sorgente == lavoro.end()) return fail(std::string(kNonLetto));
  // A copy is needed: the entry at da is overwritten or erased before the Program is written at a.
  core::Program m = sorgente->second;
  std::string nome = core::name_of(m);

  if (!inserisci) {
    const uint16_t coppia[] = {da, a};
    registra_passo(storia, lavoro, "move " + nome + " to " + core::slot_text(a), coppia);
    // A target without an entry passes its absence back: da is erased rather than left holding a
    // second copy of the moved Program.
    if (auto it = lavoro.find(a); it != lavoro.end()) {
      lavoro.insert_or_assign(da, it->second);
    } else {
      lavoro.erase(da);
    }
    lavoro.insert_or_assign(a, std::move(m));
    return {};
  }

  registra_passo(storia, lavoro, "insert " + nome + " at " + core::slot_text(a),
                 intervallo(std::min(da, a), std::max(da, a)));
  // Moving up, with da = 3 and a = 6 and all slots present: 4 goes to 3, 5 to 4, 6 to 5, then the
  // Program to 6. Ascending order reads each neighbour before it is overwritten.
  if (da < a) {
    for (uint32_t s = da; s < a; ++s) {
      if (auto vicino = lavoro.find(static_cast<uint16_t>(s + 1)); vicino != lavoro.end()) {
        lavoro.insert_or_assign(static_cast<uint16_t>(s), vicino->second);
      }
    }
  } else {
    // Moving down mirrors this, from the top: with da = 6 and a = 3, 5 goes to 6, 4 to 5, 3 to 4.
    for (uint32_t s = da; s > a; --s) {
      if (auto vicino = lavoro.find(static_cast<uint16_t>(s - 1)); vicino != lavoro.end()) {
        lavoro.insert_or_assign(static_cast<uint16_t>(s), vicino->second);
      }
    }
  }
  lavoro.insert_or_assign(a, std::move(m));
  return {};
}

// The sources are sorted and made unique, then packed into consecutive slots from a: 9, 3, 3, 5
// moved to 20 gives 3 to 20, 5 to 21 and 9 to 22. The Programs displaced from the targets go to
// the slots left empty.
Esito<> sposta_molti(app::Banco& lavoro, app::Storia& storia, std::vector<uint16_t> da,
                     uint16_t a) {
  std::sort(da.begin(), da.end());
  da.erase(std::unique(da.begin(), da.end()), da.end());
  const size_t n = da.size();
  if (n == 0) return fail(std::string("nothing to move"));
  if (a == 0 || da.front() == 0) return fail(std::string(kSlotZeroNonSiMuove));
  if (da.back() > core::kMaxSlot) {
    auto primo = std::find_if(da.begin(), da.end(), [](uint16_t s) { return s > core::kMaxSlot; });
    return fail(fuori_memoria(*primo));
  }
  // The sum is computed as size_t, so it cannot wrap at 16 bits, and n is at least 1 here.
  if (a + n - 1 > core::kMaxSlot) return fail(oltre_la_fine(n, a));

  std::vector<uint16_t> bersagli = intervallo(a, static_cast<uint32_t>(a + n - 1));
  // The step must hold sources and targets alike, since both change; the set merges slots that are
  // in both.
  std::set<uint16_t> toccati(da.begin(), da.end());
  toccati.insert(bersagli.begin(), bersagli.end());
  std::string descrizione =
      n == 1 ? "move " + nome_in(lavoro, da[0]) + " to " + core::slot_text(a)
             : "move " + std::to_string(n) + " Programs to " + core::slot_text(a);
  registra_passo(storia, lavoro, std::move(descrizione),
                 std::vector<uint16_t>(toccati.begin(), toccati.end()));

  // A target that is a later source (a group moved up by less than its own
  // length) would make ascending exchanges move Programs twice and scramble
  // the group; then the final places are computed directly instead.
  bool sorgente_piu_avanti = false;
  // The search starts after i and relies on da being sorted. Sources 5, 6 moved to 6 have targets
  // 6, 7: target 6 is a later source, so plain exchanges would leave 5's Program at 7 and 6's at
  // 5.
  for (size_t i = 0; i < n; ++i) {
    if (std::binary_search(da.begin() + static_cast<std::ptrdiff_t>(i) + 1, da.end(),
                           bersagli[i])) {
      sorgente_piu_avanti = true;
    }
  }
  if (!sorgente_piu_avanti) {
    // No earlier target is a later source, so each source still holds its own Program when its
    // turn comes. Sources 6, 7 moved to 5 end as 6, 7, 5.
    for (size_t i = 0; i < n; ++i) {
      if (da[i] != bersagli[i]) scambia(lavoro, da[i], bersagli[i]);
    }
    return {};
  }

  std::set<uint16_t> sorgenti(da.begin(), da.end());
  std::set<uint16_t> posti(bersagli.begin(), bersagli.end());
  std::vector<std::optional<core::Program>> gruppo;
  for (uint16_t s : da) {
    auto it = lavoro.find(s);
    gruppo.push_back(it == lavoro.end() ? std::nullopt : std::optional<core::Program>(it->second));
  }
  std::vector<std::optional<core::Program>> spostati;
  // Only targets outside the group hold Programs that need a new home; the others are already in
  // gruppo.
  for (uint16_t t : bersagli) {
    if (sorgenti.count(t) != 0) continue;
    auto it = lavoro.find(t);
    spostati.push_back(it == lavoro.end() ? std::nullopt
                                          : std::optional<core::Program>(it->second));
  }
  std::vector<uint16_t> liberati;
  for (uint16_t s : da) {
    if (posti.count(s) == 0) liberati.push_back(s);
  }
  auto metti_in = [&lavoro](uint16_t slot, std::optional<core::Program> voce) {
    if (voce) {
      lavoro.insert_or_assign(slot, std::move(*voce));
    } else {
      lavoro.erase(slot);
    }
  };
  // Targets and sources both number n, so the displaced entries and the vacated slots are equally
  // many and pair off by index. For 5, 6 moved to 6: 6 gets 5's, 7 gets 6's and 5 gets 7's.
  for (size_t i = 0; i < n; ++i) metti_in(bersagli[i], std::move(gruppo[i]));
  for (size_t i = 0; i < liberati.size(); ++i) metti_in(liberati[i], std::move(spostati[i]));
  return {};
}

Esito<> metti(const app::Banco& strumento, app::Banco& lavoro, app::Storia& storia,
              const app::Banco& cartella, uint16_t destinazione, uint16_t sorgente) {
  if (destinazione > core::kMaxSlot) return fail(fuori_memoria(destinazione));
  auto it = cartella.find(sorgente);
  if (it == cartella.end()) return fail(std::string(kNonNellaCartella));
  core::Program p = it->second;
  // This looks through to the instrument's bank, so the step is described as a replacement even
  // when the slot has no working entry yet.
  std::optional<core::Program> ora = programma_dello_slot(strumento, lavoro, destinazione);
  std::string nome_ora = ora ? core::name_of(*ora) : std::string();
  std::string descrizione =
      !nome_ora.empty() ? "replace " + core::slot_text(destinazione) + " " + nome_ora
                        : "place " + core::name_of(p) + " in " + core::slot_text(destinazione);
  const uint16_t slot[] = {destinazione};
  // The step keeps the working entry alone. If there was none, undoing erases the new one and
  // programma_dello_slot falls back to the instrument's Program.
  registra_passo(storia, lavoro, std::move(descrizione), slot);
  lavoro.insert_or_assign(destinazione, std::move(p));
  return {};
}

Esito<> metti_molti(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                    uint16_t destinazione, const std::vector<uint16_t>& sorgenti) {
  if (sorgenti.empty()) return fail(std::string("nothing to place"));
  const size_t n = sorgenti.size();
  // With n at least 1, this also refuses a destination that is itself beyond the memory.
  if (destinazione + n - 1 > core::kMaxSlot) {
    return fail(oltre_la_fine(n, destinazione) + " Drop them further up.");
  }
  // All copies are gathered before the step is recorded, so one missing key changes nothing.
  auto presi = dalla_cartella(cartella, sorgenti);
  if (!presi.ok()) return fail(presi.error());
  std::string descrizione =
      n == 1 ? "replace " + core::slot_text(destinazione) + " " + nome_in(lavoro, destinazione)
             : "replace " + std::to_string(n) + " Programs from " + core::slot_text(destinazione);
  registra_passo(storia, lavoro, std::move(descrizione),
                 intervallo(destinazione, static_cast<uint32_t>(destinazione + n - 1)));
  for (size_t i = 0; i < n; ++i) {
    lavoro.insert_or_assign(static_cast<uint16_t>(destinazione + i), std::move((*presi)[i]));
  }
  return {};
}

Esito<> inserisci(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                  uint16_t destinazione, uint16_t sorgente) {
  if (destinazione > core::kMaxSlot) return fail(fuori_memoria(destinazione));
  if (destinazione == 0) return fail(std::string(kSlotZeroNienteprima));
  auto it = cartella.find(sorgente);
  if (it == cartella.end()) return fail(std::string(kNonNellaCartella));
  // The first free slot absorbs the shift: Programs beyond it stay where they are.
  std::vector<uint16_t> libero = slot_liberi(lavoro, destinazione, core::kMaxSlot, 1);
  if (libero.empty()) {
    return fail("there is no free slot between " + core::slot_text(destinazione) +
                " and the end of the memory. Inserting here would push the last Program out, "
                "so I will not do it: free a slot first, or replace instead of inserting.");
  }
  const uint16_t ultimo = libero[0];
  core::Program p = it->second;
  registra_passo(storia, lavoro,
                 "insert " + core::name_of(p) + " at " + core::slot_text(destinazione),
                 intervallo(destinazione, ultimo));
  // Slots below ultimo are not free, so each has an entry to copy. Going downwards keeps each one
  // from being overwritten before it is copied.
  for (uint32_t s = ultimo; s > destinazione; --s) {
    if (auto sopra = lavoro.find(static_cast<uint16_t>(s - 1)); sopra != lavoro.end()) {
      lavoro.insert_or_assign(static_cast<uint16_t>(s), sopra->second);
    }
  }
  lavoro.insert_or_assign(destinazione, std::move(p));
  return {};
}

Esito<> inserisci_molti(app::Banco& lavoro, app::Storia& storia, const app::Banco& cartella,
                        uint16_t destinazione, const std::vector<uint16_t>& sorgenti) {
  if (sorgenti.empty()) return fail(std::string("nothing to insert"));
  if (destinazione == 0) return fail(std::string(kSlotZeroNienteprima));
  auto presi = dalla_cartella(cartella, sorgenti);
  if (!presi.ok()) return fail(presi.error());
  const size_t n = presi->size();
  // A destination beyond the memory finds no free slots and is refused below.
  std::vector<uint16_t> liberi = slot_liberi(lavoro, destinazione, core::kMaxSlot, n);
  if (liberi.size() < n) {
    return fail("there are only " + std::to_string(liberi.size()) + " free slots between " +
                core::slot_text(destinazione) + " and the end of the memory, and " +
                std::to_string(n) +
                " Programs to insert. Inserting here would push Programs out, so I will not do "
                "it: free some slots, or replace instead of inserting.");
  }
  const uint16_t ultimo = liberi.back();
  std::string descrizione =
      n == 1 ? "insert " + core::name_of((*presi)[0]) + " at " + core::slot_text(destinazione)
             : "insert " + std::to_string(n) + " Programs at " + core::slot_text(destinazione);
  registra_passo(storia, lavoro, std::move(descrizione), intervallo(destinazione, ultimo));

  // From destinazione to ultimo exactly n slots are free. Inserting 2 at 10 with 12 and 14 free
  // sets aside 10, 11 and 13; the new ones take 10 and 11, the others 12, 13 and 14 in their old
  // order.
  std::vector<core::Program> spinti;
  for (uint32_t s = destinazione; s <= ultimo; ++s) {
    if (!slot_libero(lavoro, s)) spinti.push_back(lavoro.at(static_cast<uint16_t>(s)));
  }
  uint32_t s = destinazione;
  for (core::Program& p : *presi) lavoro.insert_or_assign(static_cast<uint16_t>(s++), std::move(p));
  for (core::Program& p : spinti) lavoro.insert_or_assign(static_cast<uint16_t>(s++), std::move(p));
  return {};
}

// Counts the Programs that inserisci_molti would push along, without changing the bank; zero
// quanti counts as one.
Result<uint16_t, std::string> quanto_scorre(const app::Banco& lavoro, uint16_t destinazione,
                                            uint16_t quanti) {
  const size_t m = quanti == 0 ? 1 : quanti;
  std::vector<uint16_t> liberi = slot_liberi(lavoro, destinazione, core::kMaxSlot, m);
  if (liberi.size() < m) return fail(std::string("not enough free slots after here"));
  // The span up to the last free slot needed, less its m free slots: 2 at 10 with 12 and 14 free
  // gives 14 + 1 - 2 - 10 = 3.
  return static_cast<uint16_t>(liberi.back() + 1 - m - destinazione);
}

}  // namespace ql::working
