// The commands of the maker's online services, registered into the command
// table: pacchi_disponibili, pacco_scarica, invia_curve,
// controlla_aggiornamento and installa_aggiornamento, all asynchronous (a
// worker thread each).
//
// The program registers with the system's library surroundings and HTTPS
// client; tests hand in a temporary library, a client that trusts their
// loopback server, and for the self-update their own endpoint and key.
#pragma once

#include "app/comandi.h"
#include "online/aggiornamenti.h"
#include "online/pacchi.h"
#include "online/rete.h"
#include "sessions/servizi.h"

namespace ql::online {

struct DipendenzeOnline {
  sessions::Servizi servizi;
  Rete rete;
  // Tests only: the update endpoint and key they trust instead of the
  // compiled-in ones.
  std::optional<FiduciaAggiornamento> fiducia;
  ProgrammaInUso programma_in_uso = programma_in_uso_sistema;
};

DipendenzeOnline dipendenze_di_sistema();

void registra_comandi(app::TabellaComandi& tabella, DipendenzeOnline dip = dipendenze_di_sistema());

}  // namespace ql::online
