// Shared by the command files of the working model; not a public header.
#pragma once

#include "app/comandi.h"
#include "working/comandi.h"

namespace ql::working {

void registra_comandi_modello(app::TabellaComandi& t);
void registra_comandi_cartelle(app::TabellaComandi& t, const Servizi& s);
void registra_comandi_presenza(app::TabellaComandi& t, const Servizi& s);

}  // namespace ql::working
