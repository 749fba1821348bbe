// Registers the commands of every body subsystem into the table. One line
// per body in corpi.cpp; a body not yet built simply has no line, and its
// names answer "Command {} not found".
#pragma once

#include "app/comandi.h"

namespace ql::main {

void registra_corpi(app::TabellaComandi& tabella);

}  // namespace ql::main
