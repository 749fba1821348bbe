// Shared by the command files of the working model; not a public header.
#pragma once

#include "app/comandi.h"
#include "working/comandi.h"

// Decodes one page argument into `nome`, or answers the decoder's text.
#define ARGOMENTO(nome, espressione)                   \
  auto nome##_letto = (espressione);                   \
  if (!nome##_letto.ok()) return ql::fail(nome##_letto.error()); \
  auto nome = std::move(*nome##_letto)

namespace ql::working {

void registra_comandi_modello(app::TabellaComandi& t);
void registra_comandi_cartelle(app::TabellaComandi& t, const Servizi& s);
void registra_comandi_presenza(app::TabellaComandi& t, const Servizi& s);

}  // namespace ql::working
