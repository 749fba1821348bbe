// The program as the end-to-end suite runs it: the same main routine, the
// suite's own test page, and one more command, `prova_emetti`, which sends
// an event from a worker thread so the suite can watch it reach a listener.
#include "app/comandi.h"
#include "main/pagina.h"
#include "main/programma.h"

namespace {

void comandi_di_prova(ql::app::TabellaComandi& t) {
  using namespace ql::app;
  t.aggiungi("prova_emetti", Tipo::Asincrono, [](Argomenti& a, Iniettati& i) -> Risposta {
    auto nome = a.richiedi<std::string>("nome");
    if (!nome.ok()) return ql::fail(nome.error());
    auto dati = a.richiedi<nlohmann::json>("dati");
    if (!dati.ok()) return ql::fail(dati.error());
    i.app->emetti(*nome, nlohmann::ordered_json::parse(dati->dump()));
    return nullptr;
  });
}

}  // namespace

int main(int argc, char** argv) {
  return ql::main::programma(argc, argv, tabella_asset_pagina, comandi_di_prova);
}
