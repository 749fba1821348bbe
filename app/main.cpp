/*
 * Hands the command line and `tabella_asset_pagina` to `programma`, whose result becomes the exit
 * code.
 */
#include "app/pagina.h"
#include "app/programma.h"

int main(int argc, char** argv) { return ql::app::programma(argc, argv, tabella_asset_pagina); }
