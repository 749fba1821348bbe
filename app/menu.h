// The native menu: its model (five submenus, 23 items, 9 separators), the
// listener that forwards every click to the page as the event `menu`, and
// the command `aggiorna_undo` that sets the Undo and Redo items. The engine
// handles no menu command itself. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/applicazione.h"
#include "app/bloccato.h"
#include "app/menu_voce.h"
#include "platform/shell/menu_modello.h"

namespace ql::app {

inline constexpr const char* kIdUndo = "undo";
inline constexpr const char* kIdRifai = "rifai";

// The menu bar, in bar order; Undo and Redo are created disabled.
std::vector<platform::shell::VoceModello> costruisci_menu();

// Sends `menu` with the item's id as payload (a JSON text); a failure to
// send is dropped.
void inoltra_menu(Applicazione& app, const std::string& id);

// Sets each item to "Undo"/"Redo", disabled, when its description is none,
// else to "Undo — {}"/"Redo — {}", enabled. Each lock is released before
// the next is taken.
void aggiorna_undo(Bloccato<ElementoMenu*>& voce, Bloccato<ElementoMenu*>& voce_rifai,
                   const std::optional<std::string>& descrizione,
                   const std::optional<std::string>& rifai);

}  // namespace ql::app
