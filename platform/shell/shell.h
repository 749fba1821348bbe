// The desktop shell: one GTK window `main` holding a native menu bar and a
// WebKit web view that shows the page compiled into the program.
//
// esegui() runs everything on the calling (main) thread: it starts GTK, runs
// the plug-in checks, builds the window (hidden), then, once the event loop
// runs, calls the start-up hook; only after the hook has succeeded is the
// window shown and the page loaded, so no command arrives before the hook
// has returned. It returns when the window is closed, or with an error text
// when the shell cannot start.
//
// The page reaches the engine through window.__SHELL__ (core.invoke,
// event.listen). Only the page served by the program's own scheme may use
// it; the view never navigates elsewhere (outside links open in the user's
// browser). "plugin:" commands are checked against the permission set
// (permessi.h); every other name goes to the command handler. A message is
// read and checked first (messaggio_pagina.h): a malformed one, or one whose
// handling throws, is answered as refused when it names its call, and is
// otherwise logged and dropped; none ends the program.
//
// Closing the window: while the page listens for kEventoChiusura, a close
// request of the window (its close button, the window manager) is handed to
// the page instead, which may have unwritten work to ask about or work on
// the instrument to let end. The page answers with the command
// kComandoChiusura, {"chiudi": true} to close now or {"chiudi": false} while
// it asks the user or waits for that work; a later {"chiudi": true} closes.
// A page that does not answer within kAttesaChiusuraMs, or does not listen
// (still loading), never keeps the window open: its web process is ended
// and the window closes as it would without a page. Closing ends esegui()
// normally either way.
//
// Asked to end by the system (SIGTERM, SIGINT, SIGHUP), the program ends as
// a close the page has agreed to: Ganci::fine_chiesta is told, the window
// closes at once, with no question (nobody may be there to answer), and
// esegui() returns normally. The signal is only noted where it arrives and
// handled on the main loop; a second one, while what runs winds down, ends
// the process at once, as the signal does by default.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "platform/shell/asset.h"
#include "platform/shell/menu_modello.h"

namespace ql::platform::shell {

struct Impostazioni {
  std::string titolo;
  int larghezza = 0;
  int altezza = 0;
  int larghezza_minima = 0;
  int altezza_minima = 0;
  std::string pagina = "index.html";
  std::string politica;  // the Content-Security-Policy of HTML answers
  TabellaAsset asset;
  std::string cartella_dati_web;         // local storage and cache of the web view
  std::vector<std::uint8_t> icona_rgba;  // square, 8-bit RGBA; empty: none
  int lato_icona = 0;
  bool automazione = false;  // allow WebKitWebDriver to drive the view
};

// A command message from the page.
struct Richiesta {
  std::string nome;
  std::optional<nlohmann::json> payload;  // nullopt: a raw byte payload
  // Answers the page once: a JSON text, or an error text. Any thread.
  std::function<void(Result<std::string, std::string>)> rispondi;
};

class Shell;

struct Ganci {
  // Checks each plug-in makes when the shell starts; the first error stops
  // the start and is what esegui() returns.
  std::vector<std::function<Result<void, std::string>()>> controlli_plugin;
  // The start-up hook: once, on the main thread, when the loop is ready.
  std::function<Result<void, std::string>(Shell&)> avvio;
  // The command handler: false when it does not know the name.
  std::function<bool(Richiesta)> comando;
  // SIGTERM, SIGINT or SIGHUP arrived (a logout, a shutdown, Ctrl+C): on
  // the main thread, just before the window closes, so that work under way
  // can stop where it safely can.
  std::function<void()> fine_chiesta;
};

// The running shell as the start-up hook and the engine see it.
class Shell {
 public:
  virtual ~Shell() = default;
  // Builds the menu bar from the model; gives the items by id.
  virtual Result<std::map<std::string, ElementoMenu*>, std::string> imposta_menu(
      const std::vector<VoceModello>& barra) = 0;
  // Called on the main thread with the id of each clicked item.
  virtual void ascolta_menu(std::function<void(const std::string& id)> ascoltatore) = 0;
  // Sends an event with a JSON payload to the page. Any thread.
  virtual void emetti(const std::string& nome, const std::string& payload_json) = 0;
  // The same, as a function that stays safe to call after the shell has
  // ended (it then does nothing): for workers that may outlive the window.
  virtual std::function<void(const std::string&, const std::string&)> emettitore() = 0;
};

// The name of the shell's file-drop event; its payload is {"paths": [...]}.
inline constexpr const char* kEventoDrop = "shell://drag-drop";

// The close request handed to the page (payload {}), the page's answer, and
// how long the window waits for that answer.
inline constexpr const char* kEventoChiusura = "shell://close-requested";
inline constexpr const char* kComandoChiusura = "shell://close";
inline constexpr int kAttesaChiusuraMs = 2000;

Result<void, std::string> esegui(const Impostazioni& impostazioni, Ganci ganci);

}  // namespace ql::platform::shell
